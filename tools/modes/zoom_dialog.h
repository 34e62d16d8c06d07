// The zoom tool, operating modes 47 (one to one), 48 (full screen) and 49
// (true size): a left click switches the clicked cell's screen to the
// mode's automatic format, centred where the click was; dragging over a
// zoomed image moves the view (the panning object, over the magnify
// controller's roaming); a right click switches back, a second one returns
// to the base mode. Any change of the current mode restores the zoomed
// screens. A finished drag is recorded as a "pan" step.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum { ZOOM_ONE_TO_ONE_MODE = 47, ZOOM_FULL_SCREEN_MODE = 48, ZOOM_TRUE_SIZE_MODE = 49 };
enum { AUTO_FORMAT_TRUE_SIZE = 1, AUTO_FORMAT_FULL_SCREEN = 2, AUTO_FORMAT_ONE_TO_ONE = 3 };

class panning_dialog_class : public norva_refable_class {
public:
    int image_left_down(int32_t x, int32_t y, int32_t cell);
    int image_mouse_move(int32_t x, int32_t y, int32_t cell);
    int end_roam(int32_t screen, const widget_image_ref& cell);
    // The clicked study's images on the screen's study slot take the
    // magnification of automatic format type (3 one to one, 1 true size)
    // and the view centre under canvas point (x, y). 0 or -1.
    int setup_for_panning(int32_t x, int32_t y, int32_t screen, int32_t type, const widget_image_ref& cell);
    // The replay of a pan step on one cell. 0 or -1.
    int automate_panning_to_point(int32_t cell, int32_t x, int32_t y);

    int32_t pressed = 0;
    int32_t roaming = 0;
    int32_t pressed_cell = 0;
};

class zoom_dialog_class : public controller_mode_dialog_class {
public:
    zoom_dialog_class();

    int start_mode(int32_t mode) override;
    int register_wizard_actions() override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_left_down(int32_t x, int32_t y, int32_t cell) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t cell) override;

    int perform_zoom(int32_t x, int32_t y, int32_t screen, const widget_image_ref& cell);
    int OnViewModeChange();
    int OnStudyChange(int32_t screen);
    int OnAllStudyChange();

    panning_dialog_class& panning() { return panning_; }
    int32_t zoomed() const { return zoomed_; }

private:
    panning_dialog_class panning_;
    int32_t zoomed_ = 0;
};

// The replayed pan: the zoom tool's panning object prepares and moves the
// view of each cell of the context around (centre x, centre y).
class pan_wizard_class : public wizard_step<pan_wizard_class> {
public:
    pan_wizard_class(int32_t x = 0, int32_t y = 0);
    int get_parameter_count() override { return 2; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    int specific_apply(wizard_object_lists_ref context) override;
};

// The cell of the uid and its screen, verified as every tool does before
// it acts: 0, or -1 (logged under name).
int find_verified_cell(const char* name, int32_t uid, int32_t& screen, int32_t& index, widget_image_ref& cell);

// The window-level scope of the selected study of the screen made the
// global scope (a mode that does not keep the scope was chosen): 0, or -1
// (logged under name).
int apply_window_level_scope(const char* name, int32_t screen);

// The zoom tool's window made under parent (it goes with its window), its
// keys entered into the program's controller-mode map. 0 or -1 (logged).
int make_zoom_dialog(port::afx::CWnd* parent);
