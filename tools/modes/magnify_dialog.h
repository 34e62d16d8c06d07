// The magnify mode, operating mode 12: clicks magnify (button 1) or reduce
// (button 2) the clicked image and, by the global scope, its series or
// study; dragging roams inside a magnified image. The window half (tools
// dialogs) maps the clicks and the wheel onto perform_magnification. The
// "magnify" and "magnify_center" wizard steps replay a magnification.
#pragma once
#include <cstdint>

#include "port/ui/cursor.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum { MAGNIFY_MODE = 12, CINE_DIALOG_MODE = 36 };
enum { ROAM_CURSOR = 10011, ROAM_OVERLAY_IMAGE = 10044, ROAM_OVERLAY_SERIES = 10081, ROAM_OVERLAY_OTHER = 10088 };

// What the magnify mode asks of the cine tool's dialog (the mode-36
// dialog of the map, by its name): a press pauses a playing loop and the
// end of the roam restarts it.
class cine_playback_control {
public:
    virtual ~cine_playback_control() = default;
    virtual int is_cine_playing() = 0;
    virtual int stop_cine_loop() = 0;
    virtual int start_cine_loop() = 0;
};

class magnify_dialog_class : public controller_mode_dialog_class {
public:
    magnify_dialog_class();
    ~magnify_dialog_class() override;

    int start_mode(int32_t mode) override;
    int register_wizard_actions() override;
    int stop_mode() override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_left_down(int32_t x, int32_t y, int32_t cell) override;
    int image_mouse_move(int32_t x, int32_t y, int32_t cell) override;
    // The window class's hook: the next level's at-limit answer (nothing
    // here: at-limit cleared, 0).
    virtual int scale_coordinates_proportionately(int32_t screen, int32_t button, const widget_image_ref& cell,
                                                  int32_t& x, int32_t& y, int32_t& at_limit);

    // One step: 1 done or ignored, 0 at the limit, -1 on failure.
    int perform_magnification(int32_t x, int32_t y, int32_t cell, int32_t button);
    int end_roam(int32_t screen, const widget_image_ref& cell);
    // 1173: the magnification of the clicked cell's study reset.
    int OnReset(int32_t cell);

    int32_t pressed = 0;
    int32_t moved = 0;
    int32_t pressed_cell = 0;
    int32_t started = 0;
    int32_t cine_was_playing = 0;

private:
    cine_playback_control* cine_dialog();
    int may_magnify(const char* name, int32_t cell);
    // The roam cursor of a scope, made once.
    port::win::HCURSOR roam_cursor(int32_t scope);
    port::win::HCURSOR cursors_[3] = {};
};

class magnify_wizard_class : public wizard_step<magnify_wizard_class> {
public:
    magnify_wizard_class(float level = 1.0f, float x = 0.0f, float y = 0.0f);
    int get_parameter_count() override { return 3; }
    int get_parameter_type(int32_t) override { return PARAMETER_REAL; }
    int specific_apply(wizard_object_lists_ref context) override;
};

class magnify_center_wizard_class : public wizard_step<magnify_center_wizard_class> {
public:
    explicit magnify_center_wizard_class(float level = 1.0f);
    int get_parameter_count() override { return 1; }
    int get_parameter_type(int32_t) override { return PARAMETER_REAL; }
    int specific_apply(wizard_object_lists_ref context) override;
};
