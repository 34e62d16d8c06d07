/*
 * Carries a value from the input range to the output range through a straight, power,
 * luminance-spaced or supplied curve, and back again. The setters choose a curve and replace bad
 * parameters; the video and optical-density types are kept side by side, and use_od_curve_ decides
 * which one counts. evaluate inverts and clamps the input, applies the curve, then inverts and
 * clamps the output, and evaluate_inverse undoes these steps in the opposite order. Range changes
 * are passed on to a supplied table, and line describes the straight cases as a scale and a shift.
 */
#include "imaging/presentation/presentation_curve.h"

#include <cmath>
#include <cstdio>

#include "base/norva_log.h"
#include "imaging/presentation/display_response.h"

namespace {

// Numbers in this stage's messages read as printf's %g writes them.
struct g_text {
    // %g writes at most 13 characters for a finite double, as in -1.23457e-308, so the 40 are
    // ample.
    explicit g_text(double v) { std::snprintf(text, sizeof text, "%g", v); }
    char text[40];
};

norva_log_stream_class& operator<<(norva_log_stream_class& s, const g_text& g) { return s << g.text; }

double clamp_to(double v, double maximum) {
    // The negated test sends a NaN to 0 along with the negative values.
    if (!(v >= 0.0)) return 0.0;
    return v > maximum ? maximum : v;
}

// Exponents this close to 1 take the straight path in evaluate, evaluate_inverse and line alike,
// so the three agree with each other.
bool near_linear(double exponent) { return exponent > 0.999 && exponent < 1.001; }

}  // namespace

// The two JND bounds belong to the luminance bounds: 151.5 is the minimum 1.5 plus the span 150.
// Changing one of these without the others would shift the ends of the luminance-spaced curves.
// Both ranges start at 255 and then go through the setters, which check the arguments.
dicom_presentation_lut_class::dicom_presentation_lut_class(double input_range, double output_range)
    : video_type_(PRES_LUT_TYPE_LINEAR),
      od_type_(PRES_LUT_OD_TYPE_DISPLAY_OLD_WAY),
      alpha_(2.1),
      density_range_(2.0),
      adc_h_(0.01),
      exponent_(1.0),
      inverse_exponent_(1.0),
      output_range_(255.0),
      input_range_(255.0),
      fixed_minimum_transmission_(0),
      use_od_curve_(0),
      invert_input_first_(0),
      invert_input_second_(0),
      invert_output_(0),
      minimum_luminance_(1.5),
      luminance_span_(150.0),
      jnd_at_minimum_(gsdf_jnd_from_luminance(1.5)),
      jnd_at_maximum_(gsdf_jnd_from_luminance(151.5)) {
    set_input_range(input_range);
    set_output_range(output_range);
}

void dicom_presentation_lut_class::set_input_range(double range) {
    static const char name[] = "dicom_presentation_lut_class::set_input_range";
    if (!(range > 0)) {
        norva_log_error() << name << ": invalid input range.  Must be > 0, not " << g_text(range)
                          << ".  Trying 255.0." << norva_log_eol;
        range = 255.0;
    }
    input_range_ = range;
    // evaluate hands the supplied table values on this scale, so the table must work with the same
    // maximum.
    if (supplied_) supplied_->set_input_range_maximum(range);
}

void dicom_presentation_lut_class::set_output_range(double range) {
    static const char name[] = "dicom_presentation_lut_class::set_output_range";
    if (!(range > 0)) {
        norva_log_error() << name << ": invalid output range.  Must be > 0, not " << g_text(range)
                          << ".  Trying 255.0." << norva_log_eol;
        range = 255.0;
    }
    output_range_ = range;
    if (supplied_) supplied_->set_output_range_maximum(range);
}

// A null or invalid table changes nothing, so the earlier curve stays in force. The table gets its
// ranges from set_input_range and set_output_range, which pass them on only while supplied_ is
// set.
void dicom_presentation_lut_class::set_lut_type_supplied(const norva_ref_ptr<base_dicom_presentation_lut_class>& table) {
    static const char name[] = "dicom_presentation_lut_class::set_lut_type_supplied";
    if (!table) {
        norva_log_error() << name << ": DICOM presentation LUT passed in NULL" << norva_log_eol;
        return;
    }
    if (!table->is_valid()) {
        norva_log_info() << name << ": DICOM presentation LUT is not valid.  "
                         << "Ignoring, and using previous default." << norva_log_eol;
        return;
    }
    // Both types are switched, so the table is used whatever use_od_curve_ says.
    video_type_ = od_type_ = PRES_LUT_TYPE_SUPPLIED;
    supplied_ = table;
}

void dicom_presentation_lut_class::set_video_lut_type_display_old_way(double alpha) {
    static const char name[] = "dicom_presentation_lut_class::set_video_lut_type_display_old_way";
    alpha_ = alpha;
    video_type_ = PRES_LUT_TYPE_DISPLAY_OLD_WAY;
    if (!(alpha >= 0.1 && alpha <= 10.0)) {
        norva_log_error() << name << "alpha value of " << g_text(alpha) << " is invalid.  Setting to 2.1"
                          << norva_log_eol;
        alpha_ = 2.1;
    }
}

void dicom_presentation_lut_class::set_od_lut_type_display_old_way(double density_range, double h) {
    static const char name[] = "dicom_presentation_lut_class::set_od_lut_type_display_old_way";
    density_range_ = density_range;
    adc_h_ = h;
    od_type_ = PRES_LUT_OD_TYPE_DISPLAY_OLD_WAY;
    if (!(h >= 0.0 && h <= 0.1)) {
        norva_log_error() << name << ":h for ADC calculation has bad value: " << g_text(h) << " . setting to 0.01"
                          << norva_log_eol;
        adc_h_ = 0.01;
    }
    if (!(density_range >= 0.2 && density_range <= 10.0)) {
        norva_log_error() << name << ":density range of : " << g_text(density_range) << " is bad. setting to 2.0"
                          << norva_log_eol;
        density_range_ = 2.0;
    }
}

void dicom_presentation_lut_class::set_video_lut_type_exponent_parameter(double exponent) {
    static const char name[] = "dicom_presentation_lut_class::set_video_lut_type_exponent_parameter";
    exponent_ = exponent;
    video_type_ = PRES_LUT_TYPE_EXPONENT;
    if (!(exponent >= 0.1 && exponent <= 10.0)) {
        norva_log_error() << name << ": exponential parameter of " << g_text(exponent)
                          << " is a bad value.  Setting to 1.3" << norva_log_eol;
        exponent_ = 1.3;
    }
    // Taken after the correction, so that it fits the exponent in use: an exponent of 20 becomes
    // 1.3 and its inverse about 0.769.
    inverse_exponent_ = 1.0 / exponent_;
}

double dicom_presentation_lut_class::minimum_transmission() const {
    // A density range of 2 gives 10^-2 = 0.01, the same as the fixed value; a range of 3 gives
    // 0.001 unless the flag pins it.
    return fixed_minimum_transmission_ ? 0.01 : std::pow(10.0, -density_range_);
}

// The doubles are compared exactly. A new setting that shapes the curve must be added here, or two
// different curves would count as the same.
bool dicom_presentation_lut_class::same_curve(const dicom_presentation_lut_class& o) const {
    return video_type_ == o.video_type_ && od_type_ == o.od_type_ && alpha_ == o.alpha_ &&
           density_range_ == o.density_range_ && adc_h_ == o.adc_h_ && exponent_ == o.exponent_ &&
           inverse_exponent_ == o.inverse_exponent_ && output_range_ == o.output_range_ &&
           input_range_ == o.input_range_ && fixed_minimum_transmission_ == o.fixed_minimum_transmission_ &&
           use_od_curve_ == o.use_od_curve_ && invert_input_first_ == o.invert_input_first_ &&
           invert_input_second_ == o.invert_input_second_ && invert_output_ == o.invert_output_ &&
           minimum_luminance_ == o.minimum_luminance_ && luminance_span_ == o.luminance_span_ &&
           jnd_at_minimum_ == o.jnd_at_minimum_ && jnd_at_maximum_ == o.jnd_at_maximum_ && supplied_ == o.supplied_;
}

double dicom_presentation_lut_class::evaluate(double x) {
    const double j0 = jnd_at_minimum_, j1 = jnd_at_maximum_;
    // Each flag mirrors the input, so two set flags cancel out: with a range of 255, 40 becomes
    // 215 and then 40 again. The clamp comes afterwards and covers both directions.
    if (invert_input_first_) x = input_range_ - x;
    if (invert_input_second_) x = input_range_ - x;
    x = clamp_to(x, input_range_);
    const double b = x / input_range_;
    // Places a luminance by its JND index between the two bounds, so equal steps in the output are
    // equal steps in JND. The minimum luminance gives 0 and the maximum the full output range.
    const auto spaced = [&](double luminance) {
        return (gsdf_jnd_from_luminance(luminance) - j0) / (j1 - j0) * output_range_;
    };
    // The number 3 means the old-way curve among the density types but the exponent curve among
    // the video types. The type therefore cannot be read without use_od_curve_; only the supplied
    // type, 0 in both, can be tested first.
    const int32_t type = use_od_curve_ ? od_type_ : video_type_;
    double e = 0.0;
    if (type == PRES_LUT_TYPE_SUPPLIED) {
        e = supplied_ ? supplied_->evaluate(x) : 0.0;
    } else if (use_od_curve_) {
        if (type == PRES_LUT_OD_TYPE_DISPLAY_OLD_WAY) {
            // With a density range of 2, b = 0.5 gives g = 0.1, t = 0.01 and l = 0.09 / 0.99,
            // about 0.091. b = 0 gives l = 0 and b = 1 gives l = 1.
            const double g = std::pow(10.0, -(1.0 - b) * density_range_);
            const double t = minimum_transmission();
            double l = (g - t) / (1.0 - t);
            // With the fixed minimum of 0.01 and a density range above 2, g starts below t and l
            // would be negative.
            if (!(l >= 0.0)) l = 0.0;
            e = spaced(minimum_luminance_ + l * luminance_span_);
        }
    } else if (type == PRES_LUT_TYPE_LINEAR) {
        e = b * output_range_;
    } else if (type == PRES_LUT_TYPE_DISPLAY_OLD_WAY) {
        // With alpha 2.1, b = 0.5 gives about 0.233 of the span, a luminance near 36.5.
        e = spaced(minimum_luminance_ + std::pow(b, alpha_) * luminance_span_);
    } else if (type == PRES_LUT_TYPE_EXPONENT) {
        e = near_linear(exponent_) ? b * output_range_ : std::pow(b, exponent_) * output_range_;
    }
    if (invert_output_) e = output_range_ - e;
    return clamp_to(e, output_range_);
}

int32_t dicom_presentation_lut_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

double dicom_presentation_lut_class::evaluate_inverse(double y) {
    static const char name[] = "dicom_presentation_lut_class::evaluate_inverse";
    const double j0 = jnd_at_minimum_, j1 = jnd_at_maximum_;
    // The output inversion came last in evaluate, so it is undone first.
    double v = invert_output_ ? output_range_ - y : y;
    v = clamp_to(v, output_range_);
    const double c = v / output_range_;
    const double linear = v * input_range_ / output_range_;
    double r = 0.0;
    if (use_od_curve_) {
        // A supplied table is not searched backwards: a straight line stands in for its inverse.
        // Callers can ask is_invertible beforehand.
        if (od_type_ == PRES_LUT_TYPE_SUPPLIED) {
            norva_log_debug() << name << ": Presentation LUT supplied: how to invert?" << norva_log_eol;
            r = linear;
        } else if (od_type_ == PRES_LUT_OD_TYPE_DISPLAY_OLD_WAY) {
            const double luminance = gsdf_luminance_from_jnd(j0 + c * (j1 - j0));
            const double t = minimum_transmission();
            // Solves the density formula of evaluate for g, and the logarithm then gives back b.
            // For l = 0.091 and a density range of 2, g is 0.1, its logarithm -1, and -1 / 2 + 1 =
            // 0.5 of the input range.
            const double g = t + (1.0 - t) * (luminance - minimum_luminance_) / luminance_span_;
            r = (std::log10(g) / density_range_ + 1.0) * input_range_;
        } else {
            r = linear;
        }
    } else if (video_type_ == PRES_LUT_TYPE_SUPPLIED || video_type_ == PRES_LUT_TYPE_LINEAR) {
        r = linear;
    } else if (video_type_ == PRES_LUT_TYPE_DISPLAY_OLD_WAY) {
        const double luminance = gsdf_luminance_from_jnd(j0 + c * (j1 - j0));
        // Rounding on the way through the JND index can end just below the minimum luminance, and
        // pow of a negative number with a fractional exponent is NaN.
        r = luminance < minimum_luminance_ + 0.00001
                ? 0.0
                : std::pow((luminance - minimum_luminance_) / luminance_span_, 1.0 / alpha_) * input_range_;
    } else if (video_type_ == PRES_LUT_TYPE_EXPONENT) {
        r = near_linear(exponent_) ? c * input_range_ : std::pow(c, inverse_exponent_) * input_range_;
    }
    if (invert_input_first_) r = input_range_ - r;
    if (invert_input_second_) r = input_range_ - r;
    return clamp_to(r, input_range_);
}

// When it returns false, scale and shift are left untouched, so the caller must test the result
// before using them.
bool dicom_presentation_lut_class::line(double& scale, double& shift) const {
    if (use_od_curve_) return false;
    if (video_type_ != PRES_LUT_TYPE_LINEAR && !(video_type_ == PRES_LUT_TYPE_EXPONENT && near_linear(exponent_)))
        return false;
    // Two input inversions cancel out, so only a difference between the flags matters.
    const bool inverted = (invert_input_first_ != 0) != (invert_input_second_ != 0);
    scale = output_range_ / input_range_;
    shift = 0.0;
    // (input range - x) * scale equals output range - x * scale, hence the changed sign and the
    // new shift.
    if (inverted) {
        scale = -scale;
        shift = output_range_;
    }
    // Mirrors whatever line has been built so far. After an inverted input this brings back the
    // positive scale and a shift of 0.
    if (invert_output_) {
        scale = -scale;
        shift = output_range_ - shift;
    }
    return true;
}

bool dicom_presentation_lut_class::is_invertible() const {
    static const char name[] = "display_response_lut_class::is_invertible";
    const int32_t type = use_od_curve_ ? od_type_ : video_type_;
    if (type != PRES_LUT_TYPE_SUPPLIED) return true;
    norva_log_info() << name << ": do not know how to invert "
                     << "PRES_LUT_TYPE_SUPPLIED" << norva_log_eol;
    return false;
}
