// The general scaling algorithms a request may force, the scale planner
// chooses between and the weight maps and scaling kernels build; and the
// planned scaling of a request, which the scale converter carries out.
#pragma once
#include <cstdint>

enum general_scaling_algorithm {
    GENERAL_REPLICATION = 0,
    GENERAL_AVERAGING_REPLICATION = 1,
    GENERAL_BILINEAR = 2,
    GENERAL_BELL = 3,
    GENERAL_CUBIC_BSPLINE = 4,
    GENERAL_CUBIC_SINC1 = 5,
    GENERAL_CUBIC_SINC2 = 6,
    GENERAL_CUBIC_ADAPTIVE = 7,
};

// How a frame is resampled: the planner fills it, the scale converter
// follows it. All six reset values together mean nothing is planned yet.
struct scaled_info {
    int32_t mode = 9;    // scale type, the resampling mode code
    int32_t method = 3;  // scale algorithm handed on with the scale type
    int32_t output_width = -1;
    int32_t output_height = -1;
    float x_zoom = 1.0f;
    float y_zoom = 1.0f;

    void reset() { *this = scaled_info(); }
    bool is_reset() const {
        return mode == 9 && method == 3 && output_width == -1 && output_height == -1 && x_zoom == 1.0f &&
               y_zoom == 1.0f;
    }
};
