// The two annotation tools that come with a window of their own. The
// calibrate tool draws a caliper over a structure of known size; its right
// click runs the calibration dialog, which stores the scale, and then takes
// the caliper off the image (2098: the station calibration, mode 19; 2290:
// the image's own, mode 149). The text tool's panel of texts, font and
// orientation stays on screen while the tool is current (2025, mode 17).
// Each pairs a logic class with a window class that owns the dialog or
// panel. GUI thread only.
#pragma once
#include <cstdint>

#include "tools/markup_modes/calibration_dialog.h"
#include "tools/markup_modes/markup_tool_modes.h"
#include "tools/markup_modes/text_annotation_dialog.h"

class markup_calibrate_dialog_class : public markup_editable_dialog_class {
public:
    int perform_markup_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t screen_format,
                              float magnification) override;
    int perform_drawing_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) override;
    int image_left_up(int32_t x, int32_t y, int32_t uid) override;
    int get_edit_flag() override;
    int set_edit_flag(int32_t value) override;
    int apply_current_caption_to_series(int32_t, int32_t, widget_image_ref) override { return 0; }
    int apply_current_caption_to_study(int32_t, int32_t, widget_image_ref) override { return 0; }
};

class markup_calibrate_dialog_class_nt : public markup_calibrate_dialog_class {
public:
    int start_mode(int32_t mode) override;
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;

    calibration_dialog& get_calibration_dialog() { return dialog_; }

private:
    calibration_dialog dialog_;
};

class markup_annotate_dialog_class_nt : public markup_annotate_dialog_class {
public:
    markup_annotate_dialog_class_nt();
    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int reset_mode() override;
    int image_right_up(int32_t x, int32_t y, int32_t uid) override;
    virtual void hide_panel();

    text_annotation_dialog_class_nt& get_panel() { return panel_; }

private:
    text_annotation_dialog_class_nt panel_;
};

// The three tools' objects made under parent, each with its keys in the
// program's map: 0, or the number that failed (each logged).
int make_markup_window_mode_dialogs(port::afx::CWnd* parent);
