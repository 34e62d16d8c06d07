/*
 * Builds a cumulative distribution curve from an image histogram and maps pixel values through it,
 * spreading the fractions found between two window ends over the values between those ends. A
 * caller fills the curve with create_lut, then calls set_value_range to cache the fractions at the
 * window's ends, and only then evaluates. evaluate and evaluate_inverse both rest on those cached
 * fractions, so set_value_range has to follow whatever changes the curve, make_invertible
 * included.
 */
#include "imaging/presentation/histogram_equalization.h"

#include <algorithm>
#include <cstdio>

#include "base/norva_log.h"

namespace {

// Negating the comparison sends a NaN to the low end, where v < low would let it through.
double clamp_between(double v, double low, double high) {
    if (!(v >= low)) return low;
    return v > high ? high : v;
}

}  // namespace

histogram_equalization_lut_class::histogram_equalization_lut_class()
    : number_of_points_(0), range_low_(0.0), range_high_(255.0), cumulative_low_(0.0), cumulative_high_(255.0) {}

// Only an object without curves can be filled, so a second call fails and leaves the first curves
// as they are. A count of zero or less allocates nothing and ends in the same failure as a refused
// allocation.
int histogram_equalization_lut_class::initialize(int32_t points) {
    static const char name[] = "histogram_equalization_lut_class::initialize";
    if (exists()) {
        norva_log_error() << name << ": histogram LUT already exists. " << norva_log_eol;
        return -1;
    }
    values_.reset();
    cumulative_.reset();
    number_of_points_ = 0;
    if (points > 0) {
        values_ = norva_alloc_buffer<float>(static_cast<size_t>(points));
        cumulative_ = norva_alloc_buffer<float>(static_cast<size_t>(points));
    }
    if (!values_ || !cumulative_) {
        values_.reset();
        cumulative_.reset();
        norva_log_error() << name << ": error getting new memory of size "
                          << static_cast<long long>(points) * 4 << " to store histogram LUT object" << norva_log_eol;
        return -1;
    }
    number_of_points_ = points;
    return 0;
}

int histogram_equalization_lut_class::create_lut(norva_ref_ptr<histogram_class> histogram) {
    static const char name[] = "histogram_equalization_lut_class::create_lut";
    if (!histogram) {
        norva_log_error() << name << ": NULL histogram passed in" << norva_log_eol;
        return -1;
    }
    if (!histogram->exists() || !histogram->get_addr_hist()) {
        norva_log_error() << name << ": histogram does not exist. "
                          << " Cannot create histogram equalization transform "
                          << " without histogram!" << norva_log_eol;
        return -1;
    }
    int32_t left = 0, top = 0, height = 0, width = 0;
    histogram->get_region(left, top, height, width);
    const int64_t pixels = static_cast<int64_t>(width) * height;
    // Every fraction divides by the pixel count.
    if (pixels <= 0) {
        norva_log_error() << name << ": histogram region holds no pixels (" << width << " x " << height << ")"
                          << norva_log_eol;
        return -1;
    }
    const int32_t n = histogram->get_number_of_entries();
    if (initialize(n) != 0) {
        norva_log_error() << name << ": could not create histogram LUT" << norva_log_eol;
        return -1;
    }
    const int32_t* h = histogram->get_addr_hist();
    const float inverse = 1.0f / static_cast<float>(pixels);
    values_[0] = static_cast<float>(histogram->get_minimum_value());
    cumulative_[0] = static_cast<float>(h[0]) * inverse;
    // A running sum of each bin's share of the pixels. Counts of 2, 0 and 6 in a region of 8
    // pixels give 0.25, 0.25 and 1.0; the empty bin leaves a flat step, which is what
    // make_invertible removes.
    for (int32_t i = 1; i < n; ++i) {
        values_[i] = values_[i - 1] + 1.0f;
        cumulative_[i] = cumulative_[i - 1] + static_cast<float>(h[i]) * inverse;
    }
    return 0;
}

// Reads the curve between its points by linear interpolation. With values_[0] = 10, a value of
// 12.25 gives u = 2.25, k = 2 and f = 0.25, so three quarters of entry 2 plus one quarter of entry
// 3.
double histogram_equalization_lut_class::cumulative_at(double value) const {
    if (!exists()) return 0.0;
    const int32_t n = number_of_points_;
    const double u = value - values_[0];
    if (!(u > -1.0)) return cumulative_[0];
    // From the last point on the curve keeps its final fraction; returning here also keeps k + 1
    // within the buffer at the upper end.
    if (u >= n - 1) return cumulative_[n - 1];
    const int32_t k = static_cast<int32_t>(u);
    const double f = u - k;
    return cumulative_[k] * (1.0 - f) + cumulative_[k + 1] * f;
}

// Until this is called the constructor's 0 to 255 stand on both scales, and evaluate returns the
// bare fraction.
void histogram_equalization_lut_class::set_value_range(double low, double high) {
    range_low_ = low;
    range_high_ = high;
    cumulative_low_ = cumulative_at(low);
    cumulative_high_ = cumulative_at(high);
    // A window in which no pixel lies has equal fractions at its ends; the gap of 1e-9 keeps
    // evaluate from dividing by zero.
    if (!(cumulative_high_ > cumulative_low_ + 1e-9)) cumulative_high_ = cumulative_low_ + 1e-9;
}

// With a range of 0 to 100 and cached fractions 0.2 and 0.8, a value whose fraction is 0.5 becomes
// 0.3 * 100 / 0.6 = 50. Values outside the window can have fractions beyond the cached ones, hence
// the clamp.
double histogram_equalization_lut_class::evaluate(double x) {
    const double r = range_low_ + (cumulative_at(x) - cumulative_low_) * (range_high_ - range_low_) /
                                      (cumulative_high_ - cumulative_low_);
    return clamp_between(r, range_low_, range_high_);
}

int32_t histogram_equalization_lut_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

// Turns y back into a fraction, then returns the value of the first point that reaches it, without
// interpolating. For values 10, 11, 12 with fractions 0.25, 0.25, 1.0, a fraction of 0.25 gives 10
// and 0.5 gives 12.
double histogram_equalization_lut_class::evaluate_inverse(double y) const {
    if (!exists()) return clamp_between(y, range_low_, range_high_);
    double c = 0.0;
    if (range_high_ != range_low_)
        c = cumulative_low_ + (cumulative_high_ - cumulative_low_) * (y - range_low_) / (range_high_ - range_low_);
    c = clamp_between(c, cumulative_low_, cumulative_high_);
    // The curve never falls, so the first point at or above c is found by halving.
    const float* first = cumulative_.get();
    const float* last = first + number_of_points_;
    const float* at = std::lower_bound(first, last, c, [](float p, double v) { return p < v; });
    const int32_t i = at == last ? number_of_points_ - 1 : static_cast<int32_t>(at - first);
    return clamp_between(values_[i], range_low_, range_high_);
}

bool histogram_equalization_lut_class::is_invertible() const {
    if (!exists()) return false;
    for (int32_t i = 1; i < number_of_points_; ++i)
        if (cumulative_[i] == cumulative_[i - 1]) return false;
    return true;
}

int histogram_equalization_lut_class::make_invertible() {
    static const char name[] = "histogram_equalization_lut_class::make_invertible";
    if (!exists()) {
        norva_log_error() << name << ": no histogram LUT to make invertible" << norva_log_eol;
        return -1;
    }
    const int32_t n = number_of_points_;
    float* cum = cumulative_.get();
    const float* val = values_.get();
    int32_t a = 1;
    while (a < n) {
        if (cum[a] != cum[a - 1]) {
            ++a;
            continue;
        }
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(cum[a]));
        norva_log_debug() << name << ": Not invertible at " << (a - 1) << " (" << value << ")" << norva_log_eol;
        int32_t r = 1;
        while (a + r < n && cum[a + r] == cum[a + r - 1]) ++r;
        const int32_t lo = a - 1, hi = a + r;
        double hi_value = 0.0, hi_cumulative = 0.0;
        if (hi < n) {
            hi_value = val[hi];
            hi_cumulative = cum[hi];
        } else {
            // Single-precision sums can leave the last points flat: the run
            // then climbs toward the whole count one value past the end.
            hi_value = static_cast<double>(val[n - 1]) + 1.0;
            hi_cumulative = cum[lo] < 1.0f ? 1.0 : static_cast<double>(cum[lo]);
            if (!(hi_cumulative > cum[lo])) {
                norva_log_error() << name << ": cannot make histogram monotonically increasing."
                                  << " The curve is flat at its end" << norva_log_eol;
                return -1;
            }
        }
        // Float values stop moving at 2^24, where adding 1.0f gives the same number, so two points
        // can share a value.
        if (hi_value == val[lo]) {
            norva_log_error() << name << ": cannot make histogram monotonically increasing."
                              << " Division by zero error will result" << norva_log_eol;
            return -1;
        }
        const double s = (hi_cumulative - cum[lo]) / (hi_value - val[lo]);
        for (int32_t p = a; p < a + r; ++p)
            cum[p] = static_cast<float>((static_cast<double>(val[p]) - val[lo]) * s + cum[lo]);
        // Point hi ended the run, so the next pair to compare is hi and hi + 1.
        a = a + r + 1;
    }
    return 0;
}
