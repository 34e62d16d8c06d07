/*
 * Holds one segment and works out the slope and intercept of its line on first demand, then
 * answers from the stored values until set_points marks them stale. The end points are public, so
 * code that writes them directly must also clear line_computed.
 */
#include "markup/captions/roi_line_segment.h"

#include <cmath>

namespace {
const double k_vertical_slope = 999999.0;
const double k_tolerance = 1e-7;
}  // namespace

roi_line_segment_class::roi_line_segment_class()
    : line_computed(0), vertical(0), tag(0), intercept(0), slope(0), start{0, 0}, end{0, 0} {}

roi_line_segment_class::roi_line_segment_class(const roi_point_f& start_point, const roi_point_f& end_point)
    : line_computed(0), vertical(0), tag(0), intercept(0), slope(0), start(start_point), end(end_point) {}

void roi_line_segment_class::set_points(const roi_point_f& start_point, const roi_point_f& end_point) {
    start = start_point;
    end = end_point;
    line_computed = 0;
}

int roi_line_segment_class::compute_line() {
    const double dx = static_cast<double>(end.x) - start.x;
    // From (2, 1) to (4, 5) the slope is 4 / 2 = 2 and the intercept 1 - 2 * 2 = -3.
    if (std::fabs(dx) >= k_tolerance) {
        vertical = 0;
        slope = (static_cast<double>(end.y) - start.y) / dx;
        intercept = start.y - slope * start.x;
    } else {
        // The intercept of a vertical line means nothing; it keeps its value.
        vertical = 1;
        slope = k_vertical_slope;
    }
    line_computed = 1;
    return 0;
}

int roi_line_segment_class::get_line(double& slope_out, int32_t& vertical_out, double& intercept_out) {
    if (line_computed != 1) compute_line();
    slope_out = slope;
    vertical_out = vertical;
    intercept_out = intercept;
    return 0;
}

// The crossing is on the endless line, so a caller that wants the segment itself checks
// get_y_range too. A vertical line passes the slope test because its stored slope is 999999.
int roi_line_segment_class::get_x_at_y(double y, double& x) {
    if (line_computed != 1) compute_line();
    if (std::fabs(slope) < k_tolerance) {
        x = 0;
        return -1;
    }
    if (vertical)
        x = start.x;
    else
        x = (y - intercept) / slope;
    return 0;
}

int roi_line_segment_class::get_y_range(float& low, float& high) const {
    low = start.y < end.y ? start.y : end.y;
    high = start.y < end.y ? end.y : start.y;
    return 0;
}
