// The two annotation tools that change how an image is shown rather than
// marking it: the smooth rotation draws an angle whose second arm is turned
// upright, and the collimation applies a drawn rectangle as a shutter. Both
// remove the caption that served as their input. GUI thread only.
#pragma once
#include <cstdint>

#include "tools/markup_modes/markup_tool_modes.h"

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
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int proceed_if_smooth_rotated(const image_tree_ref&) override { return 1; }
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int update_save(int32_t) override { return 0; }
    int notify_mode_started() override;
    int notify_mode_stopped() override;
};
