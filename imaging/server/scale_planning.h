// Chooses how a frame is resampled to the size the display asked for: a cheap
// fixed ratio when the pixels are square and the asked scale is near one, a
// general weight-map mode otherwise.
#pragma once
#include <cstdint>

#include "imaging/planes/scaling_algorithms.h"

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
