// What a toolbar button is (its description), the word-wrapped text face,
// and the multi-state button whose faces come from the graphics library.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "port/afx/wnd.h"
#include "port/gdi/gdi.h"

enum {
    BUTTON_DETAILS_STATES = 4,
    // Wizard buttons carry this group; -1 marks a button toolbars show locked.
    BUTTON_GROUP_WIZARDS = 4096,
    BUTTON_GROUP_NOT_AVAILABLE = -1,
};

// The 13 button groups, each a bit of a description's group mask; the
// customisation page shows a tab per group and the feature menu a sub-menu.
enum button_group_bit {
    G_ALL_TOOLS = 0x1,
    G_ADVANCED = 0x2,
    G_BASIC = 0x4,
    G_GEOMETRY = 0x8,
    G_INFORMATION = 0x10,
    G_MAGNIFY = 0x20,
    G_MARKUP = 0x40,
    G_NAVIGATION = 0x80,
    G_ORGANIZATION = 0x100,
    G_STORAGE = 0x200,
    G_STUDY = 0x400,
    G_WINDOW_LEVEL = 0x800,
    G_WIZARDS = 0x1000,
};
enum { BUTTON_GROUP_COUNT = 13 };
// A group: its bit, the customisation page's list control, its name's
// text id and the name used when that text cannot be loaded.
struct button_group_row {
    int32_t bit;
    int32_t list_control;
    int32_t text_id;
    char fallback[16];
};
extern const button_group_row button_group_table[BUTTON_GROUP_COUNT];

// A row of the built-in catalogue of feature buttons; the catalogue ends
// with a row whose button id is 0.
struct button_catalogue_row {
    int32_t button_id;
    int32_t group_mask;
    int32_t number_of_states;
    int32_t face_ids[BUTTON_DETAILS_STATES];
    const char* labels[BUTTON_DETAILS_STATES];  // may be null
    int32_t tooltip_string_ids[BUTTON_DETAILS_STATES];
    int32_t description_string_id;
    int32_t list_face_overlay_id;
};

// A feature button's description. Faces and the list face are graphics
// library ids until the description is loaded, bitmap handles after; the
// owner of a loaded description owns those bitmaps (copies share them).
class button_details : public norva_refable_class {
public:
    button_details() = default;
    // Every field; the bitmaps are shared, not duplicated.
    button_details(const button_details& other) = default;
    explicit button_details(const button_catalogue_row& row);
    button_details& operator=(const button_details& other) = default;
    virtual ~button_details() = default;

    // By the first state's tooltip text, without regard to case; a
    // description whose text is empty (or cannot be loaded) comes last.
    bool operator<(const button_details& other) const;

    port::win::HBITMAP face_bitmap(int32_t state) const;

    int32_t button_id = 0;
    int32_t group_mask = 0;
    int32_t number_of_states = 1;
    uint32_t state_faces[BUTTON_DETAILS_STATES] = {};
    norva_string_class state_labels[BUTTON_DETAILS_STATES];
    int32_t tooltip_string_ids[BUTTON_DETAILS_STATES] = {};
    int32_t description_string_id = 0;
    uint32_t list_face = 0;
    int32_t wizard_group = 0;
    int32_t enabled = 1;
};

// The shared list of descriptions: counted references, released when the
// list goes.
class button_details_list : public norva_list_class {
public:
    ~button_details_list() override;
    void append(button_details* details) { norva_ref_list_push_back(*this, details); }
    // The description of a button id, or null.
    button_details* find(int32_t button_id) const;
    // Takes out the first description of the button id in the group: 1 with
    // its state-0 face, which the caller deletes once no toolbar shows it;
    // 0 when there is none.
    int remove(int32_t button_id, int32_t group_mask, port::win::HBITMAP& face);
};

// A bitmap showing a text, word-wrapped at blanks and centred, in the largest
// point size (from the height down to 3) at which the words fit.
class button_face_text : public norva_refable_class {
public:
    button_face_text(int32_t width, int32_t height, port::win::COLORREF background_colour,
                     port::win::COLORREF text_colour, const norva_wide_string_class& font_name);
    virtual ~button_face_text() = default;

    // Words split at runs of blanks; an empty or blank text gives one empty word.
    void set_text(const norva_wide_string_class& text);
    void set_font_name(const norva_wide_string_class& name) { font_name = name; }
    void set_size(int32_t w, int32_t h) {
        width = w;
        height = h;
    }
    void set_background_colour(port::win::COLORREF colour) { background_colour = colour; }
    void set_text_colour(port::win::COLORREF colour) { text_colour = colour; }

    // A new bitmap the caller owns, in the screen's format; null when none
    // can be made.
    port::win::HBITMAP get_bitmap();
    // The point size get_bitmap draws at: the largest from the height down
    // to 3 at which the words fit, else 2.
    int32_t fitting_point_size();

    const std::vector<norva_wide_string_class>& get_words() const { return words; }

private:
    struct line {
        int32_t first, count, height;
    };
    // Lays the words out in the font selected in dc: true when they fit;
    // answer_only stops at the first line that shows they do not (the lines
    // are then not all laid).
    bool lay_out(port::win::HDC dc, std::vector<line>& lines, bool answer_only = false) const;
    port::win::HFONT make_font(port::win::HDC dc, int32_t points) const;
    // choose_point_size remembers what try_point_sizes finds.
    int32_t choose_point_size(port::win::HDC dc);
    int32_t try_point_sizes(port::win::HDC dc);

    norva_wide_string_class font_name;
    std::vector<norva_wide_string_class> words;
    int32_t word_count = 0;
    int32_t width;
    int32_t height;
    port::win::COLORREF background_colour;
    port::win::COLORREF text_colour;
};

// A CMultibutton of side size at (x, y) whose faces are the graphics
// library's bitmaps of the ids (key colour mapped to the button face; a
// later state without an id repeats the one before in light grey) and whose
// states all carry the label: 0; -1 when the button cannot be made or has
// more than 4 states; 0 without a face for state 0 (the button stays
// without faces).
int create_multibutton_from_dll(int32_t control_id, int32_t x, int32_t y, int32_t number_of_states, int32_t face_0,
                                int32_t face_1, int32_t face_2, int32_t face_3, port::afx::CWnd* parent,
                                const char* label, int32_t size);
// The same at the station's button size (70 with large controls, else 40).
int create_multibutton_from_dll_default_size(int32_t control_id, int32_t x, int32_t y, int32_t number_of_states,
                                             int32_t face_0, int32_t face_1, int32_t face_2, int32_t face_3,
                                             port::afx::CWnd* parent, const char* label);
