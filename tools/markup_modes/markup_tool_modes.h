// The annotation tools' modes: each forwards the left release and the move
// with an action in progress to its engine tool, and changes the mouse
// protocol where the tool needs it (the freeform closes by the right button
// and drops a point by the middle one, the eraser filters by owner, the
// profile follows the wheel, the arrow and text previews follow the pointer
// unpressed, the line arrow has two styles). The handle edit mode reshapes
// any caption the user may edit. GUI thread only.
#pragma once
#include <cstdint>

#include "tools/markup_modes/markup_base_dialog.h"

// The tools' operating modes.
enum markup_tool_mode {
    MARKUP_CALIPER_MODE = 14,
    MARKUP_ANGLE_MODE = 15,
    MARKUP_ELLIPSE_MODE = 16,
    MARKUP_ANNOTATE_MODE = 17,
    MARKUP_ERASER_MODE = 18,
    MARKUP_ARROW_MODE = 20,
    MARKUP_ROI_MODE = 21,
    MARKUP_FREEFORM_MODE = 28,
    MARKUP_EDIT_MODE = 44,
    MARKUP_RECTANGLE_MODE = 45,
    MARKUP_LINE_ARROW_BOLD_MODE = 76,
    MARKUP_LINE_ARROW_MODE = 77,
    MARKUP_ORTHO_ANGLE_MODE = 93,
    MARKUP_PROFILE_MODE = 107,
};

class markup_caliper_dialog_class : public markup_base_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
};

class markup_angle_dialog_class : public markup_base_dialog_class {
public:
    explicit markup_angle_dialog_class(int32_t variant = 0) : angle_variant(variant) {}
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;

protected:
    int32_t angle_variant;
};

// The middle button of the angles: a pending second arm or a preview goes
// with the drawing, under name.
int angle_middle_up(const char* name, markup_base_dialog_class& mode, int32_t x, int32_t y, int32_t uid);

class markup_ellipse_dialog_class : public markup_editable_dialog_class {
public:
    explicit markup_ellipse_dialog_class(int32_t statistics = 0) : statistics_flag(statistics) {}
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int get_edit_flag() override;
    int set_edit_flag(int32_t value) override;

protected:
    int32_t statistics_flag;
};

class markup_roi_dialog_class : public markup_ellipse_dialog_class {
public:
    markup_roi_dialog_class() : markup_ellipse_dialog_class(1) {}
};

class markup_rectangle_dialog_class : public markup_editable_dialog_class {
public:
    explicit markup_rectangle_dialog_class(int32_t statistics = 1) : statistics_flag(statistics) {}
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int get_edit_flag() override;
    int set_edit_flag(int32_t value) override;

protected:
    int32_t statistics_flag;
};

// The arrow and the text annotation: the preview follows the pointer
// before any press.
class markup_preview_dialog_class : public markup_base_dialog_class {
public:
    int may_continue_motion(const widget_image_ref& cell) override { return has_displayable(cell); }
    int is_action_in_progress() override { return 1; }
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;

protected:
    // The tool's preview motion: the engine's answer.
    virtual int preview_motion(int32_t screen, int32_t x, int32_t y, const widget_image_ref& cell,
                               int32_t format) = 0;
    virtual const char* log_name() const = 0;
    virtual const char* motion_failure() const = 0;
};

class markup_arrow_dialog_class : public markup_preview_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;

protected:
    int preview_motion(int32_t screen, int32_t x, int32_t y, const widget_image_ref& cell, int32_t format) override;
    const char* log_name() const override { return "markup_arrow_dialog_class"; }
    const char* motion_failure() const override { return ": could not perform arrow motion"; }
};

// The text annotation's logic; its window (the panel of texts) derives
// from it.
class markup_annotate_dialog_class : public markup_preview_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;

protected:
    int preview_motion(int32_t screen, int32_t x, int32_t y, const widget_image_ref& cell, int32_t format) override;
    const char* log_name() const override { return "markup_annotate_dialog_class"; }
    const char* motion_failure() const override { return ": could not perform annotate motion"; }
};

class markup_freeform_dialog_class : public markup_editable_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int get_edit_flag() override;
    int set_edit_flag(int32_t value) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    // Each point is no change of the study: only the acceptance is.
    int update_save(int32_t) override { return 0; }
    int update_freeform_save(int32_t screen);
};

class markup_eraser_dialog_class : public markup_base_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t, int32_t, int32_t, widget_image_ref) override { return 0; }
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int apply_current_caption_to_study(int32_t, int32_t, widget_image_ref) override { return 0; }
};

class markup_line_arrow_dialog_class : public markup_base_dialog_class {
public:
    int start_mode(int32_t mode) override;
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int32_t get_line_style() const { return line_style; }

private:
    int32_t line_style = 1;
};

class markup_profile_dialog_class : public markup_base_dialog_class {
public:
    markup_profile_dialog_class();
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int image_middle_up(int32_t, int32_t, int32_t) override { return 1; }
    int notify_mode_started() override;
    int notify_mode_stopped() override;
    // The wheel over a cell while the profile is drawn: 1 when it changed
    // the profile, else 0.
    int OnImageMouseWheel(int32_t x, int32_t y, int32_t uid, int32_t delta);
};

class markup_edit_dialog_class : public markup_base_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int image_left_down(int32_t x, int32_t y, int32_t uid) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;
    int reset_mode() override;
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int apply_current_caption_to_study(int32_t, int32_t, widget_image_ref) override { return 0; }

    int32_t get_left_button_down() const { return left_button_down; }
    int32_t get_may_edit_others() const { return may_edit_others; }

private:
    // Whose captions the handles are offered for: everyone's ("") when the
    // user may edit others' and the screen shows all markup.
    norva_string_class user_filter(int32_t screen) const;
    // The handles of the selected image erased, when there is one.
    static void erase_handles();
    int32_t left_button_down = 0;
    int32_t may_edit_others = 0;
};

class markup_ortho_angle_dialog_class : public markup_editable_dialog_class {
public:
    explicit markup_ortho_angle_dialog_class(int32_t variant = 0) : drawing_variant(variant) {}
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int get_edit_flag() override;
    int set_edit_flag(int32_t value) override;
    int image_middle_up(int32_t x, int32_t y, int32_t uid) override;

private:
    int32_t drawing_variant;
};
