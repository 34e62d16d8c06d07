/*
 * Turns grey values into device output values through one of three responses: a straight line, a
 * power law or film density. The last two spread the input range evenly over the JND indexes
 * between a lowest and a highest one, convert the index to luminance and then find the output
 * value that produces it. The setters correct out-of-range settings and derive both index bounds;
 * evaluate and evaluate_inverse only read them, so settings must be in place before values are
 * computed.
 */
#include "imaging/presentation/display_response.h"

#include <cmath>

#include "base/norva_log.h"

// A ratio of two polynomials in ln(j) gives the base-10 logarithm of the luminance, hence the
// final power of ten. At j = 1 only the constant a is left: 10^-1.3011877, about 0.05. The negated
// test sends NaN to 1 as well.
double gsdf_luminance_from_jnd(double j) {
    if (!(j >= 1.0)) j = 1.0;
    const double a = -1.3011877, b = -2.5840191e-2, c = 8.0242636e-2, d = -1.0320229e-1, e = 1.3646699e-1,
                 f = 2.8745620e-2, g = -2.5468404e-2, h = -3.1978977e-3, k = 1.2992634e-4, m = 1.3635334e-3;
    const double x = std::log(j);
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    const double num = a + c * x + e * x2 + g * x3 + m * x4;
    const double den = 1.0 + b * x + d * x2 + f * x3 + h * x4 + k * x5;
    return std::pow(10.0, num / den);
}

// Evaluates a polynomial in log10(luminance) from its highest coefficient down; c[0], about 71.5,
// is the result at luminance 1. It is a separate fit, so going there and back through
// gsdf_luminance_from_jnd returns nearly, not exactly, the starting value.
double gsdf_jnd_from_luminance(double luminance) {
    if (!(luminance >= 0.05)) luminance = 0.05;
    static const double c[9] = {71.498068,  94.593053,   41.912053,  9.8247004,   0.28175407,
                                -1.1878455, -0.18014349, 0.14710899, -0.017046845};
    const double l = std::log10(luminance);
    double r = 0.0;
    for (int i = 8; i >= 0; --i) r = r * l + c[i];
    return r;
}

namespace {

double clamp_output(double v, double maximum) {
    // NaN fails the comparison and becomes 0 too.
    if (!(v >= 0.0)) return 0.0;
    return v > maximum ? maximum : v;
}

// Largest unsigned value of that many bits: 8 gives 255. Zero or fewer bits give 0, which the
// range setters refuse and replace by 255.
double maximum_of_bits(int32_t bits) {
    if (bits < 0) bits = 0;
    if (bits > 62) bits = 62;
    return std::ldexp(1.0, bits) - 1.0;
}

}  // namespace

norva_ref_ptr<display_response_lut_class> standard_display_response() {
    return new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3);
}

display_response_lut_class::display_response_lut_class(int32_t response, int32_t output_bits, double gamma,
                                                       double minimum_luminance, double luminance_span,
                                                       double minimum_density, double maximum_density)
    : response_(DISPLAY_RESPONSE_BARTEN),
      output_maximum_(255.0),
      input_maximum_(255.0),
      minimum_luminance_(1.5),
      luminance_span_(150.0),
      gamma_(2.1),
      minimum_density_(0.0),
      maximum_density_(2.3),
      lowest_jnd_index_(100.0),
      highest_jnd_index_(500.0) {
    static const char name[] = "display_response_lut_class::display_response_lut_class";
    norva_log_debug() << name << ": constructing" << norva_log_eol;
    set_output_bits(output_bits);
    norva_log_debug() << name << ": output bits set" << norva_log_eol;
    // The cast picks the bit-count overload; a double argument would be taken as the maximum
    // itself.
    set_input_bits(static_cast<int32_t>(8));
    norva_log_debug() << name << ": input bits set" << norva_log_eol;
    // An unknown response code changes nothing here, so the object then keeps the initialiser
    // list's straight response with JND indexes 100 to 500.
    set_response_and_parameters(response, minimum_luminance, luminance_span, gamma, minimum_density,
                                maximum_density);
    norva_log_debug() << name << ": response and parameters set" << norva_log_eol;
}

void display_response_lut_class::set_output_bits(double maximum) {
    static const char name[] = "display_response_lut_class::set_output_bits";
    if (maximum > 0) {
        output_maximum_ = maximum;
        return;
    }
    norva_log_error() << name << ": invalid output range.  Must be > 0, not " << maximum << ".  Trying 255.0."
                      << norva_log_eol;
    output_maximum_ = 255.0;
}

void display_response_lut_class::set_output_bits(int32_t bits) { set_output_bits(maximum_of_bits(bits)); }

void display_response_lut_class::set_input_bits(double maximum) {
    static const char name[] = "display_response_lut_class::set_input_bits";
    if (maximum > 0) {
        input_maximum_ = maximum;
        return;
    }
    norva_log_error() << name << ": invalid input range.  Must be > 0, not " << maximum << ".  Trying 255.0."
                      << norva_log_eol;
    input_maximum_ = 255.0;
}

void display_response_lut_class::set_input_bits(int32_t bits) { set_input_bits(maximum_of_bits(bits)); }

void display_response_lut_class::set_response_and_parameters(int32_t response, double minimum_luminance,
                                                             double luminance_span, double gamma,
                                                             double minimum_density, double maximum_density) {
    static const char name[] = "display_response_lut_class::set_response_and_parameters";
    switch (response) {
    case DISPLAY_RESPONSE_GAMMA:
        norva_log_debug() << name << ": setting gamma response" << norva_log_eol;
        set_gamma_response(gamma, minimum_luminance, luminance_span);
        break;
    case DISPLAY_RESPONSE_BARTEN:
        norva_log_debug() << name << ": setting barten response" << norva_log_eol;
        set_barten_response(1.5, 150.0);
        break;
    case DISPLAY_RESPONSE_OD:
        norva_log_debug() << name << ": setting od response" << norva_log_eol;
        set_od_response(minimum_luminance, luminance_span, minimum_density, maximum_density);
        break;
    default:
        norva_log_error() << name << ": invalid display_response_enum : " << response << norva_log_eol;
        break;
    }
}

void display_response_lut_class::set_barten_response(double minimum_luminance, double luminance_span) {
    static const char name[] = "display_response_lut_class::set_barten_response";
    response_ = DISPLAY_RESPONSE_BARTEN;
    norva_log_debug() << name << ": min " << minimum_luminance << " max " << luminance_span << norva_log_eol;
    set_luminance(minimum_luminance, luminance_span);
}

void display_response_lut_class::set_gamma_response(double gamma, double minimum_luminance, double luminance_span) {
    static const char name[] = "display_response_lut_class::set_gamma_response";
    response_ = DISPLAY_RESPONSE_GAMMA;
    set_luminance(minimum_luminance, luminance_span);
    gamma_ = gamma;
    // Negated range test, so that NaN is replaced as well.
    if (!(gamma <= 10.0 && gamma >= 0.1)) {
        norva_log_error() << name << ": ERROR -- Gamma value is outrageous: " << gamma << " -- setting to " << 2.1
                          << ", but this is probably WRONG." << norva_log_eol;
        gamma_ = 2.1;
    }
}

// The span is added to the minimum and is not an upper limit: 1.5 and 150 reach from 1.5 to 151.5.
// Both are corrected before the JND indexes are derived, so the indexes follow the stored values,
// not the arguments.
void display_response_lut_class::set_luminance(double minimum, double span) {
    static const char name[] = "display_response_lut_class::set_luminance";
    norva_log_debug() << name << ": setting luminance" << norva_log_eol;
    norva_log_debug() << name << ": this " << static_cast<const void*>(this) << norva_log_eol;
    minimum_luminance_ = minimum;
    luminance_span_ = span;
    norva_log_debug() << name << ": min " << minimum << " max " << span << norva_log_eol;
    if (!(minimum >= 0.05)) {
        norva_log_error() << name << ": minimum luminescence too low: " << minimum << " -- setting to 0.05"
                          << norva_log_eol;
        minimum_luminance_ = 0.05;
    }
    if (!(span <= 4000.0)) {
        norva_log_error() << name << ": maximum luminescence too high: " << span << " -- setting to 4000.0"
                          << norva_log_eol;
        luminance_span_ = 4000.0;
    }
    norva_log_debug() << name << ": setting jnd index from luminance" << norva_log_eol;
    lowest_jnd_index_ = gsdf_jnd_from_luminance(minimum_luminance_);
    norva_log_debug() << name << ": min " << lowest_jnd_index_ << norva_log_eol;
    highest_jnd_index_ = gsdf_jnd_from_luminance(minimum_luminance_ + luminance_span_);
    norva_log_debug() << name << ": max " << highest_jnd_index_ << norva_log_eol;
}

void display_response_lut_class::set_od_response(double ambient_luminance, double light_box_luminance,
                                                 double minimum_density, double maximum_density) {
    static const char name[] = "display_response_lut_class::set_od_response";
    response_ = DISPLAY_RESPONSE_OD;
    set_luminance(ambient_luminance, light_box_luminance);
    minimum_density_ = minimum_density;
    maximum_density_ = maximum_density;
    if (!(minimum_density >= 0.0)) {
        norva_log_error() << name << ": minimum density too low: " << minimum_density << " -- setting to 0.0"
                          << norva_log_eol;
        minimum_density_ = 0.0;
    }
    if (!(maximum_density <= 4.096)) {
        norva_log_error() << name << ": maximum density too high: " << maximum_density << " -- setting to 4.096"
                          << norva_log_eol;
        maximum_density_ = 4.096;
    }
    // Film of density D passes 10^-D of the light, so the largest density gives the lowest index.
    // With ambient 10, light box 2000 and densities 0 to 3, the luminances are 10 + 2 = 12 and 10
    // + 2000 = 2010. These replace the bounds set_luminance derived without densities, so they
    // must come after it and after the corrections above.
    lowest_jnd_index_ =
        gsdf_jnd_from_luminance(minimum_luminance_ + luminance_span_ * std::pow(10.0, -maximum_density_));
    highest_jnd_index_ =
        gsdf_jnd_from_luminance(minimum_luminance_ + luminance_span_ * std::pow(10.0, -minimum_density_));
}

bool display_response_lut_class::same_curve(const display_response_lut_class& o) const {
    return response_ == o.response_ && output_maximum_ == o.output_maximum_ && input_maximum_ == o.input_maximum_ &&
           minimum_luminance_ == o.minimum_luminance_ && luminance_span_ == o.luminance_span_ && gamma_ == o.gamma_ &&
           minimum_density_ == o.minimum_density_ && maximum_density_ == o.maximum_density_ &&
           lowest_jnd_index_ == o.lowest_jnd_index_ && highest_jnd_index_ == o.highest_jnd_index_;
}

double display_response_lut_class::evaluate(double x) {
    const double j0 = lowest_jnd_index_, j1 = highest_jnd_index_;
    double r = 0.0;
    switch (response_) {
    case DISPLAY_RESPONSE_GAMMA: {
        const double l = gsdf_luminance_from_jnd(j0 + x / input_maximum_ * (j1 - j0));
        // Inverts the power law: with gamma_ 2, a luminance a quarter of the span above the
        // minimum gives sqrt(0.25), half of output_maximum_. The guard covers the low end, where
        // the two fits may land just under the minimum and pow of a negative base could give NaN.
        r = l < minimum_luminance_ + 0.00001
                ? 0.0
                : output_maximum_ * std::pow((l - minimum_luminance_) / luminance_span_, 1.0 / gamma_);
        break;
    }
    case DISPLAY_RESPONSE_BARTEN:
        r = x / input_maximum_ * output_maximum_;
        break;
    case DISPLAY_RESPONSE_OD: {
        const double l = gsdf_luminance_from_jnd(j0 + x / input_maximum_ * (j1 - j0));
        // At or below ambient no finite density exists and the logarithm would be infinite or NaN,
        // so the output is the maximum, the densest film.
        if (l < minimum_luminance_ + 0.00001) {
            r = output_maximum_;
        } else {
            // A luminance 20 above ambient from a light box of 2000 is density 2; with densities 0
            // to 3 and an output maximum of 4095 that gives 2730.
            const double density = -std::log10((l - minimum_luminance_) / luminance_span_);
            r = output_maximum_ * (density - minimum_density_) / (maximum_density_ - minimum_density_);
        }
        break;
    }
    default:
        break;
    }
    return clamp_output(r, output_maximum_);
}

int32_t display_response_lut_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

// Lets a caller replace evaluate by a multiplication; unlike evaluate, the line does not clamp.
// Maxima of 1023 and 255 give a scale of about 4.01. On false both outputs are left untouched.
bool display_response_lut_class::line(double& scale, double& shift) const {
    if (response_ != DISPLAY_RESPONSE_BARTEN) return false;
    scale = output_maximum_ / input_maximum_;
    shift = 0.0;
    return true;
}

// Runs evaluate backwards: output value to luminance, luminance to JND index, index to input. The
// straight response is not clamped, so a y above output_maximum_ gives an input above
// input_maximum_.
double display_response_lut_class::evaluate_inverse(double y) {
    const double j0 = lowest_jnd_index_, j1 = highest_jnd_index_;
    const auto position = [&](double l) {
        // A span of no JND indexes has nothing to spread the input over.
        if (!(j1 > j0)) return 0.0;
        double j = gsdf_jnd_from_luminance(l);
        // The fit may land just outside the bounds; clamping keeps the result within
        // 0..input_maximum_, and the negated test sends NaN to the low end.
        if (!(j >= j0)) j = j0;
        if (j > j1) j = j1;
        return (j - j0) / (j1 - j0) * input_maximum_;
    };
    switch (response_) {
    case DISPLAY_RESPONSE_BARTEN:
        return y * input_maximum_ / output_maximum_;
    case DISPLAY_RESPONSE_GAMMA: {
        const double l = y > 0 ? minimum_luminance_ + luminance_span_ * std::pow(y / output_maximum_, gamma_)
                               : minimum_luminance_;
        return position(l);
    }
    case DISPLAY_RESPONSE_OD: {
        // Undoes the film case of evaluate: 2730 of 4095 over densities 0 to 3 is density 2, a
        // hundredth of the light box above ambient.
        const double density = minimum_density_ + y / output_maximum_ * (maximum_density_ - minimum_density_);
        return position(minimum_luminance_ + luminance_span_ * std::pow(10.0, -density));
    }
    default:
        return 0.0;
    }
}
