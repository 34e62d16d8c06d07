// Checked arithmetic shared by the plane operations: the lengths a plane's
// operations divide by, and conversions of computed positions to ints.
#pragma once
#include <cstdint>

#include "base/norva_vector.h"

class image_plane_class;

enum {
    PLANE_NEEDS_NORMAL = 1,   // row x column has a length
    PLANE_NEEDS_AXES = 2,     // row and column have lengths
    PLANE_NEEDS_SPACING = 4,  // x and y spacing are finite and not 0
    PLANE_NEEDS_ALL = 7,
};

struct plane_frame {
    triplet_class normal;
    triplet_class unit_normal;
    double normal_length = 0;
    double row_length = 0;
    double column_length = 0;
};

// 0, or -1 with a line under the caller's name when a length or spacing the
// caller divides by is 0 or not finite.
int plane_frame_of(const image_plane_class& plane, const char* name, int needs, plane_frame& out);

// Truncation toward zero: 0, or -1 for a value that is not finite or does not
// fit an int.
int plane_to_int(double value, int& out);
