// Two points of a line: given by the caller, or where a line through a point
// in a direction crosses the border of a rectangle.
#pragma once

#include "base/norva_refable.h"
#include "imaging/planes/region_rect.h"

class clipped_line_class : public norva_refable_class {
public:
    clipped_line_class() : x0(0), x1(0), y0(0), y1(0) {}
    clipped_line_class(double first_x, double first_y, double second_x, double second_y)
        : x0(first_x), x1(second_x), y0(first_y), y1(second_y) {}
    clipped_line_class(const clipped_line_class& other) = default;
    // The first two crossings with the border, tried top, bottom, left, right
    // on the inclusive edges; with fewer than two, both points are (px, py).
    clipped_line_class(double dx, double dy, double px, double py, const region_rect& rect);

    double x0;
    double x1;
    double y0;
    double y1;
};
