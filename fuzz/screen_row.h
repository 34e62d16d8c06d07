// The station's screens for the display targets and benchmarks: one screen
// of a headless display, or screens of one size laid side by side under a
// new top node given to the controller, their cells built under one format
// (one study cell of a square grid of image cells a screen, each screen's
// format set on the controller).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/controller/image_controller.h"
#include "display/widgets/widget_screen.h"
#include "port/afx/wnd.h"
#include "shell/seam/display_station.h"

inline widget_topnode_ref rq_fuzz_screen_row(image_controller_class& controller, int32_t screens, int32_t side,
                                             int32_t format, int32_t grid, port::win::HWND parent) {
    std::vector<screen_rectangle> rectangles;
    for (int32_t s = 0; s < screens; ++s) rectangles.push_back({s * side, 0, side, side});
    get_display_station().set_screens(rectangles);
    // Only now: the top node searches cells up to the station's last screen
    // as it stands when the node is made.
    widget_topnode_ref top(new widget_topnode_class(screens));
    controller.set_widget_hierarchy(top);
    for (int32_t s = 0; s < screens; ++s) {
        controller.set_current_screen_format(s, format);
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = s;
        layout->format_index = format;
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = grid;
        layout->compute_slots();
        top->build_tree_for_screen(layout, s * side, 0, side, side, port::afx::CWnd::FromHandle(parent));
    }
    return top;
}

// The headless display of one screen of width x height: true when set.
inline bool rq_fuzz_headless_screen(int32_t width, int32_t height) {
    return setenv("PORT_DISPLAY", "headless", 1) == 0 &&
           get_display_station().set_screens({{0, 0, width, height}}) == 0;
}
