/*
 * Vets the lengths and spacings of a plane before callers divide by them, computing just the parts
 * selected by the needs bits, and narrows computed doubles to int without an out-of-range cast.
 */
#include "markup/geometry/plane_math.h"

#include <cmath>

#include "base/norva_log.h"
#include "markup/geometry/image_plane.h"

namespace {

// NaN fails the first test and infinity the second.
bool usable_length(double v) { return v > 0 && std::isfinite(v); }

}  // namespace

int plane_frame_of(const image_plane_class& plane, const char* name, int needs, plane_frame& out) {
    // Only what the caller divides by: the closest-slice search runs this per plane.
    if (needs & PLANE_NEEDS_NORMAL) {
        out.normal.cross(plane.row_direction, plane.column_direction);
        out.normal_length = out.normal.length();
    }
    if (needs & PLANE_NEEDS_AXES) {
        out.row_length = plane.row_direction.length();
        out.column_length = plane.column_direction.length();
    }
    const char* fault = nullptr;
    // Axis lengths come before the normal, since a zero-length row or column also gives a zero
    // cross product and would otherwise be reported as parallel.
    if ((needs & PLANE_NEEDS_AXES) && !usable_length(out.row_length))
        fault = ": row direction has no length";
    else if ((needs & PLANE_NEEDS_AXES) && !usable_length(out.column_length))
        fault = ": column direction has no length";
    else if ((needs & PLANE_NEEDS_NORMAL) && !usable_length(out.normal_length))
        fault = ": row and column directions are parallel";
    else if ((needs & PLANE_NEEDS_SPACING) && !(std::isfinite(plane.x_spacing) && std::isfinite(plane.y_spacing) &&
                                                plane.x_spacing != 0 && plane.y_spacing != 0))
        fault = ": pixel spacing is zero";
    if (fault) {
        norva_log_error() << name << fault << norva_log_eol;
        return -1;
    }
    // Divides only after the length has passed; on failure unit_normal keeps its earlier value.
    if (needs & PLANE_NEEDS_NORMAL) out.unit_normal = out.normal / out.normal_length;
    return 0;
}

int plane_to_int(double value, int& out) {
    // The bounds lie one beyond the int limits because the cast drops the fraction: -2147483648.5
    // still fits. NaN fails both comparisons, so the negated test rejects it.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return -1;
    out = static_cast<int>(value);
    return 0;
}
