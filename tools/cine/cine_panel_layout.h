// What the cine panel builds from its flags, without a window: which tools
// it shows, the faces and texts of its buttons, the row or column each tool
// goes to, its button size setting and where it sits on its monitor.
#pragma once
#include <cstdint>

// Panel flags: exactly one of horizontal and vertical; 0x2 is not used.
enum : uint32_t {
    CINE_PANEL_HORIZONTAL = 0x1,
    CINE_PANEL_VERTICAL = 0x4,
    CINE_PANEL_LOOP = 0x8,
    CINE_PANEL_SHARPEN = 0x10,
    CINE_PANEL_PIN = 0x20,
    CINE_PANEL_SPEED = 0x40,
    CINE_PANEL_SERIES = 0x80,
    CINE_PANEL_TRIMS = 0x100,
    CINE_PANEL_DIRECTION = 0x200,
    CINE_PANEL_ALL_SERIES = 0x400,
    CINE_PANEL_INVERT = 0x800,
    CINE_PANEL_PANNING = 0x1000,
    CINE_PANEL_SERIES_NAVIGATION = 0x2000,
    CINE_PANEL_INDIVIDUAL = 0x4000,
    CINE_PANEL_BRIGHTNESS_CONTRAST = 0x8000,
    CINE_PANEL_ZOOM = 0x10000,
    CINE_PANEL_TOOL_BAR = 0x20000,
};

// Tool ids: the control ids of buttons, sliders and spin buttons; a value
// edit takes its tool's id + CINE_EDIT_ID_OFFSET.
enum : int {
    CINE_TOOL_PLAY = 11,
    CINE_TOOL_LOOP = 12,
    CINE_TOOL_PIN = 13,
    CINE_TOOL_DIRECTION = 14,
    CINE_TOOL_ALL_SERIES = 15,
    CINE_TOOL_INVERT = 16,
    CINE_TOOL_SHIFT_UP = 17,
    CINE_TOOL_SHIFT_DOWN = 18,
    CINE_TOOL_SHIFT_LEFT = 19,
    CINE_TOOL_SHIFT_RIGHT = 20,
    CINE_TOOL_NEXT_FRAME = 21,
    CINE_TOOL_PREVIOUS_FRAME = 22,
    CINE_TOOL_PREVIOUS_SERIES = 23,
    CINE_TOOL_NEXT_SERIES = 24,
    CINE_TOOL_PREVIOUS_SERIES_PAGE = 25,
    CINE_TOOL_NEXT_SERIES_PAGE = 26,
    CINE_TOOL_INDIVIDUAL = 27,
    CINE_TOOL_TOOL_BAR = 28,
    CINE_TOOL_SHARPEN = 110,
    CINE_TOOL_FRAME = 111,
    CINE_TOOL_SPEED = 114,
    CINE_TOOL_SERIES = 115,
    CINE_TOOL_BRIGHTNESS = 116,
    CINE_TOOL_CONTRAST = 117,
    CINE_TOOL_ZOOM = 118,
    CINE_EDIT_ID_OFFSET = 100,
};

// One button of the panel: the flag that asks for it (0: always, or placed
// with the Frame slider), its faces by layout and screen width, and the
// language string of each state's tooltip (0: none) with the text used
// when the string is missing (null: the tooltip stays empty).
struct cine_panel_button {
    int tool;
    uint32_t flag;
    bool vertical_only;
    // [state][0 horizontal narrow, 1 horizontal wide, 2 vertical narrow, 3 vertical wide]; 0: one state.
    int faces[2][4];
    uint32_t strings[2];
    const char* fallback[2];
    // A fixed text instead of a string number.
    const char* fixed[2];
};

// The button of a tool; null for a tool that is no button.
const cine_panel_button* cine_panel_button_of(int tool);
// The face of a state: W is a screen wider than 1024 pixels.
int cine_panel_button_face(const cine_panel_button& b, int state, bool vertical, bool wide);
// Whether the flags ask for the button.
bool cine_panel_has_button(uint32_t flags, const cine_panel_button& b);

// The button size setting for a screen width, and its built-in value.
struct cine_panel_size_key {
    const char* key;
    int fallback;
    const char* missing_line;
};
cine_panel_size_key cine_panel_button_size_key(int screen_width);

// The row (horizontal) or column (vertical) of each tool; the column
// counter spreads the buttons over four columns row by row.
class cine_panel_slots {
public:
    explicit cine_panel_slots(uint32_t flags);
    // -1 for a tool that is not in the panel. Advances the column counter
    // for the buttons that take the next column.
    int slot(int tool);
    int column_counter() const { return column_counter_; }

private:
    uint32_t flags_;
    int column_counter_;
};

// Where place_on_screen puts a panel of that size on a monitor: the bottom
// centre (horizontal) or the right middle (vertical).
struct cine_panel_monitor {
    int left, top, width, height;
};
void cine_panel_place(uint32_t flags, const cine_panel_monitor& monitor, int panel_width, int panel_height, int* x,
                      int* y);
