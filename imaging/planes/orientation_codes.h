// The eight orientation codes of a plane: 0 to 3 turn it clockwise by that
// many quarter turns, 4 to 7 mirror it left to right first. Odd codes
// exchange width and height.
#pragma once
#include <cstdint>

struct orientation_code_entry {
    // The output column comes from the stored row (and the row from the column).
    int32_t swaps_axes;
    // The output column or row counts from the far side.
    int32_t flips_x;
    int32_t flips_y;
};

// For a stored plane of W x H, stored (x, y) lands at:
//   0 (x, y)   1 (H-1-y, x)   2 (W-1-x, H-1-y)   3 (y, W-1-x)
//   4 (W-1-x, y)   5 (H-1-y, W-1-x)   6 (x, H-1-y)   7 (y, x)
constexpr orientation_code_entry k_orientation_codes[8] = {
    {0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0},
};

inline bool orientation_code_is_valid(int32_t code) { return code >= 0 && code <= 7; }

// The orientation of data in orientation current after applying mode: a
// turn adds its quarter turns; a mirrored mode mirrors and turns the other way.
constexpr int32_t orientation_compose(int32_t current, int32_t mode) {
    return mode < 4 ? (current & 4) | ((current + mode) & 3) : ((current & 4) ^ 4) | ((mode - current) & 3);
}

// The mode that brings data in orientation current to orientation wanted:
// orientation_compose(current, orientation_code_to_apply(current, wanted))
// is wanted. A turn subtracts the current turns; with a mirror between the
// two, the mirrored mode's turns add up instead.
constexpr int32_t orientation_code_to_apply(int32_t current, int32_t wanted) {
    return ((current ^ wanted) & 4) == 0 ? ((wanted - current) & 3) : 4 | ((wanted + current) & 3);
}
