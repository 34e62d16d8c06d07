/*
 * Works out the cine panel's layout as plain values. A static table describes the buttons; a
 * lookup by tool id returns an entry of it, which the face and visibility functions then take
 * together with the caller's layout or flags. Row and column numbers come from a small slot
 * object, the one piece of changing state here, so the order in which tools are asked for decides
 * their columns. Button size and panel position depend on their arguments alone.
 */
#include "tools/cine/cine_panel_layout.h"

namespace {

// Repeats one face for the four layouts, for buttons whose picture depends on the state only.
#define ONE(f) {f, f, f, f}
const cine_panel_button buttons[] = {
    {CINE_TOOL_PLAY, 0, false, {{562, 556, 568, 574}, {563, 557, 569, 575}}, {1605, 1304}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_LOOP, CINE_PANEL_LOOP, false, {ONE(255), ONE(251)}, {1572, 1571}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_PIN, CINE_PANEL_PIN, false, {ONE(254), ONE(253)}, {0, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_DIRECTION, CINE_PANEL_DIRECTION, false, {ONE(124), ONE(141)}, {2750, 2750}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_ALL_SERIES, CINE_PANEL_ALL_SERIES, false, {ONE(327), ONE(328)}, {3648, 3649}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_INVERT, CINE_PANEL_INVERT, false, {ONE(17), ONE(0)}, {1290, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_SHIFT_UP, CINE_PANEL_PANNING, true, {ONE(149), ONE(0)}, {869, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_SHIFT_DOWN, CINE_PANEL_PANNING, true, {ONE(110), ONE(0)}, {868, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_SHIFT_LEFT, CINE_PANEL_PANNING, true, {ONE(124), ONE(0)}, {2849, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_SHIFT_RIGHT, CINE_PANEL_PANNING, true, {ONE(141), ONE(0)}, {2847, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_NEXT_FRAME, 0, false, {ONE(141), ONE(0)}, {380, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_PREVIOUS_FRAME, 0, false, {ONE(124), ONE(0)}, {448, 0}, {nullptr, nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_PREVIOUS_SERIES, CINE_PANEL_SERIES_NAVIGATION, false, {{558, 552, 564, 570}, ONE(0)}, {6624, 0},
     {"*Navigate previous series", nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_NEXT_SERIES, CINE_PANEL_SERIES_NAVIGATION, false, {{559, 553, 565, 571}, ONE(0)}, {6622, 0},
     {"*Navigate next series", nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_PREVIOUS_SERIES_PAGE, CINE_PANEL_SERIES_NAVIGATION, false, {{560, 554, 566, 572}, ONE(0)}, {6625, 0},
     {"*Navigate previous series by page", nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_NEXT_SERIES_PAGE, CINE_PANEL_SERIES_NAVIGATION, false, {{561, 555, 567, 573}, ONE(0)}, {6623, 0},
     {"*Navigate next series by page", nullptr}, {nullptr, nullptr}},
    {CINE_TOOL_INDIVIDUAL, CINE_PANEL_INDIVIDUAL, false, {ONE(504), ONE(503)}, {0, 0}, {nullptr, nullptr},
     {"Switch to individual series", "Switch back to all series"}},
};
#undef ONE

}  // namespace

// The returned pointer refers to the static table, so it stays valid and must not be freed.
const cine_panel_button* cine_panel_button_of(int tool) {
    for (const cine_panel_button& b : buttons)
        if (b.tool == tool) return &b;
    return nullptr;
}

int cine_panel_button_face(const cine_panel_button& b, int state, bool vertical, bool wide) {
    if (state < 0 || state > 1) return 0;
    // Vertical adds 2 and wide adds 1: state 1 of Play on a wide vertical panel reads index 3 of
    // its second row, face 575.
    return b.faces[state][(vertical ? 2 : 0) + (wide ? 1 : 0)];
}

bool cine_panel_has_button(uint32_t flags, const cine_panel_button& b) {
    // The layout test comes first, so the panning flag alone does not bring the shift buttons into
    // a horizontal panel.
    if (b.vertical_only && !(flags & CINE_PANEL_VERTICAL)) return false;
    return b.flag == 0 || (flags & b.flag) != 0;
}

cine_panel_size_key cine_panel_button_size_key(int screen_width) {
    if (screen_width > 1024)
        return {"CINE_PANEL_BUTTON_SIZE_1280", 38, ": could not get default panel ratio, set as 0.4 "};
    return {"CINE_PANEL_BUTTON_SIZE_1024", 28, ": could not get default panel ratio, set as 0.5 "};
}

// In a vertical panel Play takes column 0, or column 1 when Pin holds column 0, so the counter
// starts at the first column left free.
cine_panel_slots::cine_panel_slots(uint32_t flags)
    : flags_(flags), column_counter_((flags & CINE_PANEL_PIN) ? 2 : 1) {}

int cine_panel_slots::slot(int tool) {
    const bool vertical = (flags_ & CINE_PANEL_VERTICAL) != 0;
    switch (tool) {
    case CINE_TOOL_PLAY:
        return vertical && (flags_ & CINE_PANEL_PIN) ? 1 : 0;
    case CINE_TOOL_PIN:
        return 0;
    case CINE_TOOL_LOOP:
    case CINE_TOOL_DIRECTION:
    case CINE_TOOL_ALL_SERIES:
    case CINE_TOOL_INVERT:
    case CINE_TOOL_PREVIOUS_SERIES:
    case CINE_TOOL_NEXT_SERIES:
    case CINE_TOOL_PREVIOUS_SERIES_PAGE:
    case CINE_TOOL_NEXT_SERIES_PAGE:
    case CINE_TOOL_INDIVIDUAL:
        if (!vertical) return 0;
        // With Pin the successive buttons get 2, 3, 0, 1 and so on. Ask once for each shown
        // button, in panel order, as an extra call shifts the ones after it.
        return column_counter_++ % 4;
    case CINE_TOOL_TOOL_BAR:
    case CINE_TOOL_FRAME:
    case CINE_TOOL_BRIGHTNESS:
        return 0;
    case CINE_TOOL_SHARPEN:
    case CINE_TOOL_SERIES:
    case CINE_TOOL_CONTRAST:
    case CINE_TOOL_ZOOM:
        return vertical ? 0 : 1;
    case CINE_TOOL_SPEED:
        if (vertical) return 0;
        // Beside the tool bar in the first row when the second row has company.
        if ((flags_ & CINE_PANEL_TOOL_BAR) &&
            (flags_ & (CINE_PANEL_SHARPEN | CINE_PANEL_SERIES | CINE_PANEL_ZOOM)))
            return 0;
        return 1;
    default:
        // The shift and frame step buttons are in the table but end here too, so a caller must
        // place them by other means.
        return -1;
    }
}

// Left and top carry the monitor's own offset: with left 1920, width 1920 and a panel 400 wide, a
// horizontal panel gets x = 1920 + 760 = 2680.
void cine_panel_place(uint32_t flags, const cine_panel_monitor& m, int panel_width, int panel_height, int* x, int* y) {
    if (flags & CINE_PANEL_VERTICAL) {
        *x = m.left + m.width - panel_width;
        *y = m.top + (m.height - panel_height) / 2;
    } else {
        *x = m.left + (m.width - panel_width) / 2;
        *y = m.top + m.height - panel_height;
    }
}
