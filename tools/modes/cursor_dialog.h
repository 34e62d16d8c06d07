// The cross-reference cursor tool, base-capable: operating mode 7 draws the
// clicked plane's centre line on the other series, mode 8 its centre and
// slab edges. A left click takes the stored pixel under the pointer to a
// point in patient space and has the cursor object page every other series
// to it; the tool remembers the screens it drew on and removes the lines
// on a middle click, on its reset and when it stops. With no MR study left
// on the screens the station returns to mode 1. The "cursor_mode" step
// replays a click in the centre of an MR cell.
#pragma once
#include <cstdint>

#include "display/controller/cursor_mode.h"
#include "shell/seam/display_station.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum { CONTROLLER_MODE_DEFAULT = 1, CURSOR_DEFAULT_MODE = 7, CURSOR_MULTILINE_MODE = 8 };

class cursor_dialog_class : public base_controller_mode_dialog_class {
public:
    cursor_dialog_class();
    ~cursor_dialog_class() override = default;

    // Mode 1 only sets the controller's mode; the tool stays inactive.
    int start_mode(int32_t mode) override;
    // The lines of every screen drawn on removed; 0.
    int reset_mode() override;
    int register_wizard_actions() override;
    // As the base, except that another tool over this base keeps the lines.
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    // 1 handled or ignored, -1 a failure once the cell was found.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The lines of the cell's screen removed; 1.
    int image_middle_up(int32_t x, int32_t y, int32_t cell) override;
    // Mode 1 when no screen shows a selected MR study.
    void OnZeltoStudyChange();
    // A click in the middle of an MR cell in the mode: 0 or -1.
    int automate(const widget_image_ref& cell, int32_t mode);

    // 1 while lines drawn by the tool stay on the screen.
    int16_t lines_shown(int32_t screen) const {
        return screen >= 0 && screen < STATION_MAX_SCREENS ? intersection_lines_shown[screen] : 0;
    }
    cursor_mode_base_class* cursor() const { return cursor_.get(); }

private:
    void set_lines_shown(int32_t screen, int16_t flag) {
        if (screen >= 0 && screen < STATION_MAX_SCREENS) intersection_lines_shown[screen] = flag;
    }

    norva_ref_ptr<cursor_mode_base_class> cursor_;
    int16_t intersection_lines_shown[STATION_MAX_SCREENS] = {0, 0, 0, 0};
};

// The replayed cursor: 7 "default" or 8 "multiline".
class cursor_mode_wizard_class : public wizard_step<cursor_mode_wizard_class, wizard_change_boolean_class> {
public:
    explicit cursor_mode_wizard_class(int32_t value = 0);
    int get_parameter_count() override { return 1; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    int specific_apply(wizard_object_lists_ref context) override;
};
