// The wizard steps "projection" and "compare": replayed, they open the
// projection window (or the compare window) for the context's image at a
// width and height (-1 or "screen": screen 0's size; at least 100) with the
// station's screen format of the index given as its layout.
#pragma once
#include <cstdint>

#include "tools/wizards/wizard_change_base.h"

class projection_mode_base_dialog_class_nt;

enum { PROJECTION_WIZARD_SCREEN = -1, PROJECTION_WIZARD_LEAST_SIDE = 100 };

class projection_base_wizard_class : public wizard_change_base_class {
public:
    projection_base_wizard_class(int32_t width, int32_t height, int32_t format);

    int get_parameter_count() override { return 3; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    // Whole numbers, and "screen" (any case) for width and height.
    int is_valid_script_value(int32_t index, const char* text) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    int get_parameter_script_value(int32_t index, norva_string_class& out) override;
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;

    // The window cleaned up, then shown for the context's first cell. 0 or -1.
    int run_dialog(wizard_object_lists_ref context, projection_mode_base_dialog_class_nt* window);
    // The sizes a step gives the window: negative is screen 0's, then at
    // least the least side.
    static int32_t window_side(int32_t value, int32_t screen_side);
};

class projection_wizard_class : public wizard_step<projection_wizard_class, projection_base_wizard_class> {
public:
    projection_wizard_class(int32_t width, int32_t height, int32_t format)
        : wizard_step(width, height, format) {}
    int specific_apply(wizard_object_lists_ref context) override;
};

class compare_wizard_class : public wizard_step<compare_wizard_class, projection_base_wizard_class> {
public:
    compare_wizard_class(int32_t width, int32_t height, int32_t format) : wizard_step(width, height, format) {}
    int specific_apply(wizard_object_lists_ref context) override;
};

// The index of the station's screen format whose layout text begins like
// the text given, 0 when none.
int32_t projection_layout_index(const char* layout);
// The actions with the wizard master (once each): 0, or -1.
int register_projection_wizard_action();
int register_compare_wizard_action();
// The step a click records while a wizard is recorded.
int record_projection_step(int32_t compare);
