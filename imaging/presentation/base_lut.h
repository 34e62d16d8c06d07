// The common face of every grey-scale lookup stage, and the integer helpers
// the stages share.
#pragma once
#include <cstdint>

class base_lut_class {
public:
    base_lut_class() = default;
    virtual ~base_lut_class() = default;
    base_lut_class(const base_lut_class&) = default;
    base_lut_class& operator=(const base_lut_class&) = default;

    virtual double evaluate(double x) = 0;
    // evaluate rounded half away from zero.
    virtual int32_t evaluate_rounded(double x) = 0;
};

// Half away from zero, clamped to the 32-bit range; NaN gives 0. Inline: it
// runs once a value in every stage's evaluate_rounded.
inline int32_t lut_round_half_away(double y) {
    if (!(y == y)) return 0;
    const double r = y >= 0 ? y + 0.5 : y - 0.5;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}
// Integer part of log2(v) + 0.9999 (255 and 256 give 8, 1 gives 0); 0 for
// values of 0 or less.
int32_t lut_bit_count(double v);

// The extremes of a table's entries and the first inputs that reach them; an
// empty table leaves all four at 0 and `first`.
struct lut_output_range {
    int32_t minimum_output = 0, maximum_output = 0, minimum_input = 0, maximum_input = 0;
};
lut_output_range lut_scan_output_range(const uint16_t* table, int32_t entries, int32_t first);
