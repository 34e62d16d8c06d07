// The window-level preset tool, operating mode 6 (its editor mode 32): a
// pick of the preset menu sets what the next click on an image does (copy
// its window into the editor, apply a stored preset, or apply a window cut
// from the histogram of the image or of its series' middle image) to every
// image the global scope gathers with it. The pick stays until the mode
// ends or a right click cancels it. Stored presets are the logged-in
// user's, else the "system" user's. Its window half adds the menu and the
// editor (wl_preset_dialog_nt.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "base/norva_string.h"
#include "imaging/presentation/wl_preset.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    WL_PRESET_MODE = 6,
    WL_PRESET_EDITOR_MODE = 32,
    WL_PRESET_FEATURE = 2065,
    WL_PRESET_TEMPLATE = 130,
    WL_PRESET_FIRST_COMMAND = 33797,
    // Twenty presets, two automatic entries and the add entry.
    WL_PRESET_LAST_COMMAND = 33819,
    WL_PRESET_MAXIMUM = 20,
    WL_PRESET_SLOTS = 21,
    WL_PRESET_CHANGE_KIND = 63,
};

// What the next click on an image does.
enum wl_preset_action {
    WL_PRESET_NOTHING = 0,
    WL_PRESET_CAPTURE = 1,
    WL_PRESET_APPLY = 2,
    WL_PRESET_AUTO_IMAGE = 3,
    WL_PRESET_AUTO_SERIES = 4,
};

extern const char WL_PRESET_DIALOG_NAME[];

// The presets of one list in the order read, with room for the 21st slot.
struct wl_preset_list {
    int32_t count = 0;
    wl_preset_values values[WL_PRESET_SLOTS];
};

// MR lists carry a second name; the comparison is exact for clicks and the
// menu, without case for replays and the editor.
bool wl_preset_is_mr(const char* modality, bool ignore_case);

// At most maximum bytes of text, never cut inside a UTF-8 character.
norva_string_class wl_preset_cut(const char* text, size_t maximum);

// The entry text of a preset (its labels, at most 31 bytes) and its menu
// item ("<entry>[ - NONLINEAR] W:%4d L: %4d").
void wl_preset_menu_texts(const wl_preset_values& preset, norva_string_class& entry, std::string& item);
// A list row's text with the default mark: "*" ends row 0 of a non-MR list
// and no other row.
std::string wl_preset_marked_row(const std::string& text, bool first, bool mr);
// An MR label split at its first " - ": before it the label, after it the
// second label (empty without one).
void wl_preset_split_label(const std::string& label, std::string& first, std::string& second);

// The pair a study's presets are read for: 16 bytes of its modality and 32
// of its body part, an unknown body part read as "DEFAULT".
void wl_preset_pair_of(study_tree_class* study, norva_string_class& modality, norva_string_class& body_part);

class wl_preset_dialog_class : public controller_mode_dialog_class {
public:
    wl_preset_dialog_class();
    ~wl_preset_dialog_class() override;

    // The preset set made again when the logged-in user changed: 0 or -1.
    int initialize_wl_preset();
    int OnInitializeUser(shell_word* w, int count);
    int OnZeltoExit(shell_word* w, int count);

    int register_wizard_actions() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    // A pending pick cancelled (the base mode back); 1.
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    // The pending pick on the cell of uid cell: 1, or -1 (logged).
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;

    // Preset number of the modality and body part on each image, nothing
    // redrawn: 0 or -1 (logged).
    int automate(const std::vector<image_tree_ref>& images, const char* modality, const char* body_part,
                 int32_t preset_number);
    // The editor's copy of a clicked image's window; -1 here.
    virtual int set_window_center_and_level_values(int32_t centre, int32_t width);

    // The presets of a modality and body part into list (MR through its
    // reader, exact or caseless as asked): 0 or -1 (logged by the reader).
    int read_presets(const char* modality, const char* body_part, bool mr, wl_preset_list& list);

    wl_preset_object_class* preset_set() const { return preset_set_.get(); }

    int32_t pending_action = WL_PRESET_NOTHING;
    norva_string_class preset_user;
    norva_string_class modality;
    norva_string_class body_part;
    int32_t selected_preset = 0;
    int32_t parameter_value = 1;
    wl_preset_list presets;

protected:
    norva_ref_ptr<wl_preset_object_class> preset_set_;
};

// The automatic window of one image: its frame fetched whole, its histogram
// cut through the rescale, the lowest value -2048 for CT Image Storage and
// -65535 otherwise. 0, or non-zero (logged).
int get_window_level_values_from_image(const image_tree_ref& image, int32_t& width, int32_t& centre,
                                       wl_preset_dialog_class* dialog);

// "window_level_preset_number": the number of the preset of the context's
// study's modality and body part.
class wl_preset_wizard_class : public wizard_step<wl_preset_wizard_class> {
public:
    explicit wl_preset_wizard_class(int32_t number = 0);
    int get_parameter_count() override { return 1; }
    int specific_apply(wizard_object_lists_ref context) override;
};

// "window_level_preset": the number, modality and body part the step holds.
class wl_preset_mb_wizard_class : public wizard_step<wl_preset_mb_wizard_class> {
public:
    explicit wl_preset_mb_wizard_class(int32_t number = 0);
    int get_parameter_count() override { return 3; }
    int get_parameter_type(int32_t index) override { return index == 0 ? PARAMETER_INTEGER : PARAMETER_STRING; }
    int specific_apply(wizard_object_lists_ref context) override;
};

// The program's preset dialog through the controller-mode map (mode 6,
// named WL_PRESET_DIALOG_NAME): null (logged under name) when there is none.
wl_preset_dialog_class* find_wl_preset_dialog(const char* name);
