// The two annotation tools that change how an image is shown rather than
// marking it: the smooth rotation draws an angle whose second arm is turned
// upright, and the collimation applies a drawn rectangle as a shutter. Both
// remove the caption that served as their input. GUI thread only.
#pragma once
#include <cstdint>

#include "tools/markup_modes/markup_tool_modes.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    MARKUP_SMOOTH_ROTATION_MODE = 25,
    MARKUP_COLLIMATION_MODE = 27,
};

// The turn in degrees (within -90 ... 90) that makes the arm from
// (x2, y2) to (x3, y3), image pixels with y down, point straight up: its
// direction truncated to whole degrees first.
float smooth_rotation_for_arm(double x2, double y2, double x3, double y3);

class markup_smooth_rotation_dialog_class : public markup_angle_dialog_class {
public:
    markup_smooth_rotation_dialog_class() : markup_angle_dialog_class(1) {}
    int start_mode(int32_t mode) override;
    int register_wizard_actions() override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int proceed_if_smooth_rotated(const image_tree_ref&) override { return 1; }
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int apply_current_caption_to_study(int32_t, int32_t, widget_image_ref) override { return 0; }
    int update_save(int32_t) override { return 0; }

private:
    // The completed angle turned into a rotation of the clicked scope.
    int rotate_by_last_angle(const char* name, int32_t screen, const widget_image_ref& cell);
};

class markup_collimation_dialog_class : public markup_rectangle_dialog_class {
public:
    markup_collimation_dialog_class() : markup_rectangle_dialog_class(0) {}
    int register_wizard_actions() override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int proceed_if_smooth_rotated(const image_tree_ref&) override { return 1; }
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int update_save(int32_t) override { return 0; }
    int notify_mode_started() override;
    int notify_mode_stopped() override;
};

// "smooth_rotate": the turn in degrees added to each context image, as the
// tool does, without an undo action or a redisplay of its own. A turn that
// is not a finite number changes nothing: -1.
class smooth_rotate_wizard_class : public wizard_step<smooth_rotate_wizard_class> {
public:
    explicit smooth_rotate_wizard_class(float degrees = 0.0f);
    int specific_apply(wizard_object_lists_ref context) override;
};

// "collimate": the rectangle x1, y1, x2, y2 in stored pixels and its angle
// set on each context image. A negative corner or an angle that is not a
// finite number changes nothing: -1.
class collimate_wizard_class : public wizard_step<collimate_wizard_class> {
public:
    collimate_wizard_class(int32_t x1 = 0, int32_t y1 = 0, int32_t x2 = 0, int32_t y2 = 0, float angle = 0.0f);
    int specific_apply(wizard_object_lists_ref context) override;
};
