#include "markup/captions/clipped_line.h"

clipped_line_class::clipped_line_class(double dx, double dy, double px, double py, const region_rect& rect)
    : x0(0), x1(0), y0(0), y1(0) {
    double xs[2] = {0, 0};
    double ys[2] = {0, 0};
    int found = 0;
    // Edges in double so that a rectangle at the end of the int range cannot overflow.
    const double left = rect.x;
    const double top = rect.y;
    const double right = left + rect.width - 1.0;
    const double bottom = top + rect.height - 1.0;
    const double x_end = left + rect.width;
    const double y_end = top + rect.height;

    // A crossing that misses the border is overwritten by the next one tried.
    auto on_row = [&](double row) {
        xs[found] = px + dx * (row - py) / dy;
        ys[found] = row;
        if (left <= xs[found] && xs[found] < x_end) ++found;
    };
    auto on_column = [&](double column) {
        xs[found] = column;
        ys[found] = py + dy * (column - px) / dx;
        if (top <= ys[found] && ys[found] < y_end) ++found;
    };

    if (dy != 0) {
        on_row(top);
        if (found < 2) on_row(bottom);
    }
    if (found < 2 && dx != 0) {
        on_column(left);
        if (found < 2) on_column(right);
    }
    if (found < 2) {
        xs[0] = xs[1] = px;
        ys[0] = ys[1] = py;
    }
    x0 = xs[0];
    y0 = ys[0];
    x1 = xs[1];
    y1 = ys[1];
}
