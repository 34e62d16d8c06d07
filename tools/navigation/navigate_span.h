// What the navigation's files share about a series cell: the screens its
// series spans and the positions its view shows on them.
#pragma once
#include <cstdint>

#include "display/controller/image_controller.h"
#include "display/widgets/widget_series.h"

struct series_span {
    int32_t screen = 0;  // the series cell's own
    int32_t first = 0;   // the span's first and last screens
    int32_t last = 0;
    bool spans = false;  // the series goes on over another screen
};

series_span span_of(const widget_series_class& series);
// The cells of the series cell, over its span when it spans; its layout's
// image cells when it was never laid out.
int32_t page_size_of(const widget_series_class& series);
// Images of the series view (0 without one).
int32_t image_count_of(const widget_series_class& series);
// The first position shown on a screen (the view's; -4 when none, -1
// without a view or outside the views' screens).
int32_t first_shown_on(const widget_series_class& series, int32_t screen);
// The first position shown on the span's first screen.
int32_t first_shown_of_span(const widget_series_class& series);
// The image of the series view at a position; null when none.
image_tree_ref image_at(const widget_series_class& series, int32_t position);

// The program's controller, or null after a line under name.
image_controller_class* navigate_controller_of(const char* name);
