// The geometry tool: one dialog for five operating modes, one per toolbar
// button (turn by 270, 90 or 180 degrees, flip horizontally or
// vertically). A left or middle click applies the mode's code to the
// clicked image and the images gathered with it as one undo action (a
// multi-frame series turns the global scope to series first, and it stays
// there), reports a geometry change of the study and, while a wizard
// records, records a "rotate" or "flip" step.
#pragma once
#include <cstdint>

#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    GEOMETRY_ROTATE_270_MODE = 38,
    GEOMETRY_ROTATE_90_MODE = 39,
    GEOMETRY_FLIP_HORIZONTAL_MODE = 40,
    GEOMETRY_FLIP_VERTICAL_MODE = 41,
    GEOMETRY_ROTATE_180_MODE = 42,
};

class geometry_dialog_class : public controller_mode_dialog_class {
public:
    int register_wizard_actions() override;
    int reset_mode() override { return 0; }
    // 1 done or the cell not found, 0 nothing gathered, -1 a later failure.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_middle_up(int32_t x, int32_t y, int32_t cell) override { return image_left_up(x, y, cell); }
    // The code of an operating mode: 0 (logged) for a mode not the tool's.
    static int32_t code_of_mode(int32_t mode);
};

// The replayed turn: 0 to 3, by the script's degrees.
class geometry_rotate_wizard_class : public wizard_step<geometry_rotate_wizard_class, wizard_change_state_class> {
public:
    explicit geometry_rotate_wizard_class(int32_t value = 0);
    int get_parameter_count() override { return 1; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    // "0", "90", "180", "270" for 0 to 3; -1 for another index.
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    // 90, 180 and 270 give 1, 2 and 3, any other text 0.
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    // Any text of the first parameter: the ones not offered read as 0.
    int is_valid_script_value(int32_t index, const char* text) override { return index == 0 ? 1 : 0; }
    int specific_apply(wizard_object_lists_ref context) override;
};

// The replayed flip: 4 "horizontal" or 6 "vertical".
class geometry_flip_wizard_class : public wizard_step<geometry_flip_wizard_class, wizard_change_boolean_class> {
public:
    explicit geometry_flip_wizard_class(int32_t value = 0);
    int get_parameter_count() override { return 1; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    int specific_apply(wizard_object_lists_ref context) override;
};
