/*
 * Computes, for scaling along one axis, which source pixel each destination pixel starts reading
 * from and the integer weights of the pixels it reads. make_weight_map is the way in: it returns
 * at once when the stored key matches, otherwise it sizes the arrays and has
 * make_bilinear_weight_map fill them. That step takes the window position from first_tap and the
 * weights from weight_function, then turns them into integers aimed at the requested total. The
 * key is stored before the arrays are filled, so a failed build must end in empty(), or a later
 * call would take the unfinished map for a valid one.
 */
#include "imaging/kernels/weight_map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/norva_log.h"

namespace {

// Sizes the array to count zeroed elements; -1 (logged by the array) when the
// room cannot be had.
int size_zeroed(array_storage_class<int32_t>& a, int32_t count) {
    // A count of zero or less is a success that leaves the array empty.
    if (count <= 0) {
        a.set_array_length(0);
        return 0;
    }
    int32_t* p = a.set_array_length(count);
    if (!p) return -1;
    std::memset(p, 0, static_cast<size_t>(count) * sizeof(int32_t));
    return 0;
}

}  // namespace

namespace {

const char* const k_build = "scaling_sub_weight_map_class::make_bilinear_weight_map";

// The cast cuts toward zero, so negative values need 0.5 taken off instead of added: 2.5 gives 3
// and -2.5 gives -3.
inline int32_t round_half_away(double v) {
    return v >= 0 ? static_cast<int32_t>(v + 0.5) : static_cast<int32_t>(v - 0.5);
}

double bilinear_f(double a) { return a < 1.0 ? 1.0 - a : 0.0; }

// Both pieces equal 1/6 at distance 1, so the curve has no jump there. x is the signed distance
// and a its absolute value.
double bspline_f(double x, double a) {
    if (a <= 1.0) return x * x * (a / 2.0 - 1.0) + 2.0 / 3.0;
    if (a < 2.0) return (2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0;
    return 0.0;
}

// The value is 1 at distance 0 and 0 at distances 1 and 2, so a tap right on the centre takes the
// whole weight. Between 1 and 2 a negative A gives negative weights: -0.125 at 1.5 for A = -1.
double cubic_f(double a, double A) {
    if (a <= 1.0) return ((A + 2.0) * a - (A + 3.0)) * a * a + 1.0;
    if (a < 2.0) return A * (((a - 5.0) * a + 8.0) * a - 4.0);
    return 0.0;
}

double q_f(double x, double a) {
    if (a <= 1.0) return 0.5 - x * x / 4.0;
    if (a < 2.0) return (a - 2.0) * (a - 2.0) / 4.0;
    return 0.0;
}

double p_f(double a) {
    if (a <= 1.0) return 3.0 / 7.0 - a / 7.0;
    if (a < 2.0) return 2.0 / 7.0 - (a - 1.0) * 2.0 / 7.0;
    return 0.0;
}

// The weight of a sample at distance x from the centre; r is the scale ratio
// that the adaptive blend depends on.
double weight_function(int32_t algorithm, double x, float r) {
    double a = std::fabs(x);
    switch (algorithm) {
    case GENERAL_REPLICATION:
        return 1.0;
    case GENERAL_BILINEAR:
        return bilinear_f(a);
    case GENERAL_BELL:
        if (a < 0.5) return 0.75 - a * a;
        if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
        return 0.0;
    case GENERAL_CUBIC_BSPLINE:
        return bspline_f(x, a);
    case GENERAL_CUBIC_SINC1:
        return cubic_f(a, -1.0);
    case GENERAL_CUBIC_SINC2:
        return cubic_f(a, -0.5);
    case GENERAL_CUBIC_ADAPTIVE: {
        // Neighbouring bands meet without a jump because t runs from 0 to 1 across each blended
        // band. At r = 0.61, t is about 0.5, an even mix of bspline_f and q_f; at 0.72 both
        // adjoining formulas give bspline_f alone.
        if (r >= 1.0f) return bilinear_f(a);
        if (r >= 0.72f) {
            float t = (r - 0.72f) * 3.571429f;
            return (1.0 - t) * bspline_f(x, a) + t * bilinear_f(a);
        }
        if (r >= 0.5f) {
            float t = (r - 0.5f) * 4.545454f;
            return t * bspline_f(x, a) + (1.0 - t) * q_f(x, a);
        }
        if (r >= 0.38f) {
            float t = (r - 0.38f) * 8.333333f;
            return t * q_f(x, a) + (1.0 - t) * p_f(a);
        }
        return p_f(a);
    }
    default:
        return 0.0;
    }
}

// First tap of the window centred on c, before clamping; false for an algorithm
// without a rule.
bool first_tap(int32_t algorithm, float c, int32_t* k0) {
    // Rounds down for negative centres too, where a plain cast would go up to zero: -0.3 becomes
    // -1.29999 and is cut to -1.
    int32_t bilinear = c >= 0 ? static_cast<int32_t>(c) : static_cast<int32_t>(c - 0.99999);
    switch (algorithm) {
    case GENERAL_REPLICATION:
        *k0 = round_half_away(c);
        return true;
    case GENERAL_BILINEAR:
        *k0 = bilinear;
        return true;
    case GENERAL_BELL:
        *k0 = round_half_away(c) - 1;
        return true;
    case GENERAL_CUBIC_BSPLINE:
    case GENERAL_CUBIC_SINC1:
    case GENERAL_CUBIC_SINC2:
    case GENERAL_CUBIC_ADAPTIVE:
        *k0 = bilinear - 1;
        return true;
    // This answer is what exposes an unknown algorithm, because taps_for gives 4 for one.
    default:
        return false;
    }
}

}  // namespace

scaling_sub_weight_map_class::scaling_sub_weight_map_class()
    : destination_length_(0), source_length_(0), weight_total_(0), algorithm_(GENERAL_CUBIC_SINC2) {}

scaling_sub_weight_map_class::~scaling_sub_weight_map_class() = default;

int32_t scaling_sub_weight_map_class::taps_for(int32_t algorithm) {
    switch (algorithm) {
    case GENERAL_REPLICATION:
        return 1;
    case GENERAL_BILINEAR:
        return 2;
    case GENERAL_BELL:
        return 3;
    default:
        return 4;
    }
}

// Compares the key only and does not look at the arrays.
bool scaling_sub_weight_map_class::has_key(int32_t source_length, int32_t destination_length,
                                           int32_t weight_total, int32_t algorithm) const {
    return source_length_ == source_length && destination_length_ == destination_length &&
           weight_total_ == weight_total && algorithm_ == algorithm;
}

void scaling_sub_weight_map_class::empty() {
    step_.set_array_length(0);
    for (auto& w : weight_) w.set_array_length(0);
    start_.set_array_length(0);
    source_map_.set_array_length(0);
    destination_length_ = 0;
    source_length_ = 0;
    weight_total_ = 0;
    algorithm_ = GENERAL_CUBIC_SINC2;
}

int scaling_sub_weight_map_class::set_sizes(int32_t source_length, int32_t destination_length,
                                            int32_t weight_total, int32_t algorithm) {
    source_length_ = source_length;
    destination_length_ = destination_length;
    weight_total_ = weight_total;
    algorithm_ = algorithm;
    int32_t taps = taps_for(algorithm);
    int rc = 0;
    if (size_zeroed(step_, destination_length) != 0) rc = -1;
    if (size_zeroed(start_, destination_length) != 0) rc = -1;
    // Arrays beyond the algorithm's taps are released, so a map changed from cubic to bilinear
    // keeps no old weights for taps 2 and 3.
    for (int32_t k = 0; k < MAX_TAPS; ++k) {
        if (k < taps) {
            if (size_zeroed(weight_[k], destination_length) != 0) rc = -1;
        } else {
            weight_[k].set_array_length(0);
        }
    }
    if (size_zeroed(source_map_, source_length) != 0) rc = -1;
    return rc;
}

int scaling_sub_weight_map_class::make_weight_map(int32_t source_length, int32_t destination_length,
                                                  int32_t weight_total, int32_t algorithm) {
    if (has_key(source_length, destination_length, weight_total, algorithm)) return 1;
    int sized = set_sizes(source_length, destination_length, weight_total, algorithm);
    // A map whose arrays could not all be had is never filled.
    if (sized != 0 || make_bilinear_weight_map() != 1) {
        empty();
        return 0;
    }
    return 1;
}

int scaling_sub_weight_map_class::make_bilinear_weight_map() {
    const int32_t n = source_length_, m = destination_length_, total = weight_total_;
    const int32_t taps = taps_for(algorithm_);
    if (m <= 0 || total <= 1) return 0;
    // With fewer source pixels than taps, last_start would be negative and no window would fit.
    if (n < taps) {
        norva_log_error() << k_build << ": Cubic method does not work for source image "
                          << "as small as " << n << ".  It must be at least " << taps << " pixels in size"
                          << norva_log_eol;
        return 0;
    }
    int32_t probe = 0;
    if (!first_tap(algorithm_, 0.0f, &probe)) {
        norva_log_error() << k_build << ": unknown algorithm type: " << algorithm_ << norva_log_eol;
        return 0;
    }
    if (start_.length() != m || step_.length() != m || source_map_.length() != n) return 0;
    for (int32_t k = 0; k < taps; ++k)
        if (weight_[k].length() != m) return 0;

    const float r = static_cast<float>(m) / static_cast<float>(n);
    const int32_t last_start = n - taps;
    int32_t previous = -1;
    for (int32_t d = 0; d < m; ++d) {
        // Maps the middle of destination pixel d to a source position. For 4 source and 8
        // destination pixels, d = 3 gives 3.5 / 2 - 0.499 = 1.251; bilinear then starts at 1, and
        // a total of 128 splits into 96 and 32.
        const float c = static_cast<float>((d + 0.5) / static_cast<double>(r) - 0.499);
        int32_t k0 = 0;
        first_tap(algorithm_, c, &k0);
        int32_t s0 = k0 < 0 ? 0 : (k0 > last_start ? last_start : k0);
        start_[d] = s0;
        step_[d] = d == 0 ? s0 : s0 - previous;
        // Records for a source pixel the first destination pixel whose window starts at or after
        // it. In the 4 to 8 bilinear case the starts are 0, 0, 0, 1, 1, 2, 2, 2 and the map
        // becomes 0, 3, 5, 8, the last entry coming from the loop after this one.
        for (int32_t j = previous + 1; j <= s0; ++j) source_map_[j] = d;
        previous = s0;

        const int32_t offset = k0 - s0;
        double pending = 0.0, carry = 0.0;
        for (int32_t t = 0; t < taps; ++t) {
            const float x = static_cast<float>(k0 + t);
            const double g = weight_function(algorithm_, static_cast<double>(x - c), r);
            const int32_t slot = offset + t;
            // A tap off the edge of the source hands its weight to the next tap inside, and the
            // slot left over at the other end is zeroed. For d = 0 above, the centre is -0.249, so
            // the 0.249 of pixel -1 joins the 0.751 of pixel 0 and the weights are 128 and 0.
            if (slot < 0 || slot >= taps) {
                weight_[((slot % taps) + taps) % taps][d] = 0;
                pending += g;
                continue;
            }
            const double h = (g + pending) * total + carry;
            int32_t q;
            // Only the two SINC forms have negative weights. For the others a carry could push h
            // just below zero, so it is held at 0.
            if (algorithm_ == GENERAL_CUBIC_SINC1 || algorithm_ == GENERAL_CUBIC_SINC2)
                q = round_half_away(h);
            else
                q = h < 0 ? 0 : static_cast<int32_t>(h + 0.5);
            weight_[slot][d] = q;
            // Passing the rounding error to the next tap keeps the sum on the total: 95.872 rounds
            // to 96, and the -0.128 left over turns the following 32.128 into 32.
            carry = h - q;
            pending = 0.0;
        }
        // Weight from taps past the right edge has no later tap to go to, so the last one takes
        // it.
        if (pending != 0.0) weight_[taps - 1][d] += round_half_away(pending * total + carry);

        int32_t sum = 0;
        for (int32_t t = 0; t < taps; ++t) sum += weight_[t][d];
        if (sum != total) {
            norva_log_error() << k_build << ": Coefficient total is " << sum << " instead of " << total
                              << norva_log_eol;
        }
    }
    for (int32_t j = previous + 1; j < n; ++j) source_map_[j] = m;
    if (previous > last_start) {
        norva_log_error() << k_build << ": CODING error in calculating weight map.  "
                          << "Incriments out of range of source data" << norva_log_eol;
        return 0;
    }
    return 1;
}
