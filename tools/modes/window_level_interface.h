// The display's side of the interactive window and level: the ratios onto
// the screen's cells, their redrawing with the "W ... : L ..." caption and
// the inversion marker, the pointer placed at the window's point in the
// image area, and the three ends of a drag: the fine steps, accept and
// cancel.
#pragma once
#include "tools/modes/window_level_base.h"

enum { WINDOW_LEVEL_CAPTION = 5, INVERT_MARKER = 12 };

class window_level_interface_class : public window_level_base_class {
public:
    window_level_interface_class() = default;

    int set_window_level_for_screen_image_list(int32_t screen, float centre_ratio, float width_ratio) override;
    int redraw_list() override;
    int set_initial_pointer_position(int32_t screen) override;
    int set_window_level_indicator(int32_t) override { return 0; }
    int refresh_screen_image(widget_image_ref cell) override;
    int set_cursor_position(int32_t x, int32_t y) override;

    // Level 0 turns the fine steps off, 1 to 3 on with a finer factor each
    // (x, y within the cell). 0.
    int toggle_window_level_fine_mode(int32_t screen, int32_t x, int32_t y, widget_image_ref cell, int32_t level);
    // The window into the image nodes (one undo action), recorded while a
    // wizard records, the pointer back. 0.
    int accept_window_level_changes();
    // The cells back to their nodes' windows; the pointer back when asked. 0.
    int cancel_window_level_changes(int32_t restore_pointer);
};

// Makes the controller's maker of the one object (start-up, tests).
void install_window_level();
