// The general scaling algorithms a request may force, the scale planner
// chooses between and the weight maps and scaling kernels build.
#pragma once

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
