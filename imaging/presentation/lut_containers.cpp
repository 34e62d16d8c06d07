/*
 * Adapts two image transforms to the lookup chain: stored value to modality value, then modality
 * value to an output range. Each container uses its table if that was valid when the container was
 * built, and otherwise a formula: slope and intercept for the first, a window for the second.
 * uses_lut_ records that choice and the evaluating methods branch on it. The VOI stage keeps its
 * result between 0 and output_range_, which its inverse divides by.
 */
#include "imaging/presentation/lut_containers.h"

#include <cfloat>
#include <cmath>

#include "base/norva_log.h"

// A NaN passes through for the table lookup to deal with. 1e40 becomes FLT_MAX, since converting
// it directly would be undefined.
float lut_to_float(double x) {
    if (std::isnan(x)) return static_cast<float>(x);
    if (x > FLT_MAX) return FLT_MAX;
    if (x < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(x);
}

namespace {

int32_t clamp_to_int32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// ------------------------------------------------------------------ modality

modality_lut_container_class::modality_lut_container_class(const norva_ref_ptr<base_modality_lut_class>& lut,
                                                           double slope, double intercept)
    : lut_(lut), uses_lut_(0), slope_(slope), intercept_(intercept) {
    // Decided here for good: a table that becomes valid later is not picked up.
    uses_lut_ = lut_ && lut_->is_valid() ? 1 : 0;
}

double modality_lut_container_class::evaluate(double x) {
    if (uses_lut_) {
        float out = 0.0f;
        lut_->get_value(lut_to_float(x), out);
        return out;
    }
    return slope_ * x + intercept_;
}

int32_t modality_lut_container_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

double modality_lut_container_class::evaluate_inverse(double y) {
    static const char name[] = "modality_lut_container_class::evaluate_inverse";
    if (uses_lut_) {
        norva_log_info() << name << ": Use LUT to find inverse: not implemented yet." << norva_log_eol;
        return 0.0;
    }
    // A zero slope maps every input to the intercept, so no single inverse exists; returning y
    // avoids the division.
    if (slope_ == 0.0) {
        norva_log_info() << name << ": Error -- rescale slope is zero" << norva_log_eol;
        return y;
    }
    return (y - intercept_) / slope_;
}

bool modality_lut_container_class::line(double& scale, double& shift) const {
    if (uses_lut_) return false;
    scale = slope_;
    shift = intercept_;
    return true;
}

int modality_lut_container_class::is_invertible() {
    static const char name[] = "modality_lut_container_class::is_invertible";
    if (uses_lut_) {
        norva_log_debug() << name << ": cannot invert when using lut (yet!)" << norva_log_eol;
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ VOI

voi_lut_container_class::voi_lut_container_class(const norva_ref_ptr<dicom_voi_lut_class>& lut, int32_t centre,
                                                 int32_t width)
    : lut_(lut),
      uses_lut_(0),
      window_centre_(0),
      window_width_(0),
      window_low_(0),
      window_high_(0),
      output_range_(255.0) {
    uses_lut_ = lut_ && lut_->is_valid() ? 1 : 0;
    if (uses_lut_) {
        // The table's largest entry becomes 255, the output of the chain.
        lut_->set_scaling(VOI_LUT_SCALE_MAXIMUM_TO_BITS, 8);
        lut_->set_inversion(0, 0);
    }
    // uses_lut_ must be settled before this call, because set_window passes the window on to a
    // table in use.
    set_window(centre, width);
}

// The ends lie h either side of the centre, h being half of width + 1 cut to a whole number.
// Centre 40 and width 400 give h = 200 and ends -160 and 240; width 401 gives h = 201. The sums
// run in double and 64 bits and are then clamped, so extreme centres do not wrap.
void voi_lut_container_class::set_window(int32_t centre, int32_t width) {
    window_centre_ = centre;
    window_width_ = width;
    if (uses_lut_ && width > 0) lut_->set_window(centre, width);
    const int64_t h = static_cast<int64_t>((static_cast<double>(width) + 1.0) * 0.5);
    window_low_ = clamp_to_int32(static_cast<int64_t>(centre) - h);
    window_high_ = clamp_to_int32(static_cast<int64_t>(centre) + h);
}

void voi_lut_container_class::set_output_range(double range) {
    static const char name[] = "voi_lut_container_class::set_output_range";
    // A NaN fails this test as well and gets the default, which keeps output_range_ above zero.
    if (range > 0) {
        output_range_ = range;
        return;
    }
    norva_log_error() << name << ": output range '" << range << "'is incorrect.  Defaulting to 255.0" << norva_log_eol;
    output_range_ = 255.0;
}

void voi_lut_container_class::get_input_range(int32_t& low, int32_t& high) const {
    low = window_low_;
    high = window_high_;
}

double voi_lut_container_class::evaluate(double x) {
    double r = 0.0;
    if (uses_lut_) {
        float v = 0.0f;
        lut_->get_value(lut_to_float(x), v);
        // The factor is 1 / 255: the constructor had the table's largest entry scaled to 255, so
        // that entry reaches output_range_ here.
        r = v * 0.00392156862745098 * output_range_;
    } else if (window_width_ < 1) {
        // No width to divide by: a step at the centre.
        r = x > window_centre_ ? output_range_ : 0.0;
    } else {
        // With a low end of -160, width 400 and range 255, x = 40 gives 200 / 400 * 255 = 127.5.
        r = (x - window_low_) / window_width_ * output_range_;
    }
    // The negated test also turns a NaN into 0.
    if (!(r >= 0.0)) return 0.0;
    if (r > output_range_) return output_range_;
    return r;
}

int32_t voi_lut_container_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

double voi_lut_container_class::evaluate_inverse(double y) {
    static const char name[] = "voi_lut_container_class::evaluate_inverse";
    double x = 0.0;
    if (uses_lut_) {
        norva_log_info() << name << ": Use LUT to find inverse: not implemented yet." << norva_log_eol;
    } else {
        // Undoes the window formula: 127.5 / 255 * 400 - 160 = 40.
        x = y / output_range_ * window_width_ + window_low_;
    }
    if (!(x >= window_low_)) return window_low_;
    if (x > window_high_) return window_high_;
    return x;
}

bool voi_lut_container_class::line(double& scale, double& shift) const {
    // A width below 1 makes evaluate a step, which no scale and shift can describe.
    if (uses_lut_ || window_width_ < 1) return false;
    scale = output_range_ / window_width_;
    shift = -window_low_ * scale;
    return true;
}

int voi_lut_container_class::is_invertible() {
    static const char name[] = "voi_lut_container_class::is_invertible";
    if (uses_lut_) {
        norva_log_info() << name << ": cannot invert when using lut (yet!)" << norva_log_eol;
        return 0;
    }
    return 1;
}
