/*
 * Finds how many bits a value range needs and where a lookup table reaches its lowest and highest
 * entries.
 */
#include "imaging/presentation/base_lut.h"

#include <cmath>

namespace {
// Computed once at start-up; bit counts divide by it.
const double k_ln2 = std::log(2.0);
}  // namespace

int32_t lut_bit_count(double v) {
    // Written as a negation so that NaN also gives 0.
    if (!(v > 0)) return 0;
    const double b = std::log(v) / k_ln2 + 0.9999;
    if (b <= 0) return 0;
    if (b >= 64) return 64;
    return static_cast<int32_t>(b);
}

lut_output_range lut_scan_output_range(const uint16_t* table, int32_t entries, int32_t first) {
    lut_output_range r;
    r.minimum_input = r.maximum_input = first;
    if (!table || entries < 1) return r;
    r.minimum_output = r.maximum_output = table[0];
    for (int32_t i = 1; i < entries; ++i) {
        const int32_t e = table[i];
        // Strict comparisons keep the earliest of equal entries: {5, 2, 2} with first 10 gives
        // minimum_input 11.
        if (e < r.minimum_output) {
            r.minimum_output = e;
            r.minimum_input = first + i;
        }
        if (e > r.maximum_output) {
            r.maximum_output = e;
            r.maximum_input = first + i;
        }
    }
    return r;
}
