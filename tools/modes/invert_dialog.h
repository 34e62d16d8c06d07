// The invert tool, operating mode 5: each left click turns the grey scale
// of the clicked image, with the images the window level gathers with it
// under the global scope, upside down (a multi-frame series turns the scope
// to series first); the change counts as a window-level change of the study
// and is recorded as an "invert" step while a wizard records.
#pragma once
#include <cstdint>

#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum { INVERT_MODE = 5 };

class invert_dialog_class : public controller_mode_dialog_class {
public:
    int register_wizard_actions() override;
    // 1, or -1 when the clicked image's study cannot be found.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // 0, or -1 (logged).
    int perform_invert(int32_t screen, widget_image_ref cell);
    // Each image's inversion flipped with its own undo entry; nothing
    // redrawn or reported. 0.
    static int invert_image_list(const series_image_list& images);
};

// The replayed step: 1 ("true") inverts the context's images, 0 restores.
class invert_wizard_class : public wizard_step<invert_wizard_class, wizard_change_boolean_class> {
public:
    explicit invert_wizard_class(int32_t value = 1);
    int get_parameter_count() override { return 1; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    int specific_apply(wizard_object_lists_ref context) override;
};
