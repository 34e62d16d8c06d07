// The program's concrete image controller. The window-side slots (image
// display, true size, toolbar buttons, mode buttons) belong to the window
// subsystems; until they fill them, these answer without effect.
#pragma once
#include "display/controller/image_controller.h"

class interface_controller_class : public image_controller_class {
public:
    interface_controller_class() = default;
    ~interface_controller_class() override = default;

    int display_image_widgets(int32_t* screen_formats, float max_scale_factor, widget_list& cells, int32_t unused,
                              int32_t implants_shown, int32_t demographics_shown, int32_t this_cell_only) override;
    int release_mode_button(int32_t mode) override;
    // Stores the scope under state 2400, then announces it.
    int set_global_scope(int32_t scope) override;
    int display_true_size_check(int32_t screen);
    int display_true_size_check(const widget_image_ref& cell);
};

// The program's one controller as its concrete class; start-up sets it
// with the_image_controller().
interface_controller_class*& the_interface_controller();
