// Chooses how a frame is resampled to the size the display asked for: a cheap
// fixed ratio when the pixels are square and the asked scale is near one, a
// general weight-map mode otherwise.
#pragma once
#include <cstdint>

#include "imaging/planes/scaling_algorithms.h"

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

// Fills `info` and the asked size (in/out; -1 stands for the source length).
// Always 0.
int calculate_scaling_info(int32_t source_rows, int32_t source_columns, float row_factor, float column_factor,
                           int32_t* requested_rows, int32_t* requested_columns, scaled_info* info, float max_zoom,
                           float reduction_upper, float magnification_upper, float reduction_lower,
                           float magnification_lower, int32_t forced_class);

// Normalised distance of the row step from `target`: 0 there, 1 at either
// bound (the bounds already multiplied by the target); 999 for bad bounds.
float get_match_difference(double column_step, double row_step, float target, float lower_bound,
                           float upper_bound);
