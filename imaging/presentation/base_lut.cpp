#include "imaging/presentation/base_lut.h"

#include <cmath>

namespace {
// Computed once at start-up; bit counts divide by it.
const double k_ln2 = std::log(2.0);
}  // namespace

int32_t lut_bit_count(double v) {
    if (!(v > 0)) return 0;
    const double b = std::log(v) / k_ln2 + 0.9999;
    if (b <= 0) return 0;
    if (b >= 64) return 64;
    return static_cast<int32_t>(b);
}
