// The last stage of every grey-scale chain: how the output device renders
// values (calibrated to the Grayscale Standard Display Function, a power law
// of known gamma, or film densities on a light box).
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/presentation/base_lut.h"

enum display_response_enum {
    DISPLAY_RESPONSE_GAMMA = 0,
    DISPLAY_RESPONSE_BARTEN = 1,
    DISPLAY_RESPONSE_OD = 2,
};

// The Grayscale Standard Display Function: luminance (cd/m2) of a JND index,
// indexes below 1 taken as 1; and the JND index of a luminance, luminances
// below 0.05 taken as 0.05. Neither is bounded above.
double gsdf_luminance_from_jnd(double j);
double gsdf_jnd_from_luminance(double luminance);

class display_response_lut_class;
// An 8-bit display calibrated to the standard function, the response a
// record without one of the station's own is shown through.
norva_ref_ptr<display_response_lut_class> standard_display_response();

class display_response_lut_class : public norva_refable_class, public base_lut_class {
public:
    display_response_lut_class(int32_t response, int32_t output_bits, double gamma, double minimum_luminance,
                               double luminance_span, double minimum_density, double maximum_density);
    display_response_lut_class(const display_response_lut_class& other) = default;
    display_response_lut_class& operator=(const display_response_lut_class&) = delete;
    ~display_response_lut_class() override = default;

    // The same curve: every setting equal.
    bool same_curve(const display_response_lut_class& other) const;

    void set_output_bits(double maximum);
    void set_output_bits(int32_t bits);
    void set_input_bits(double maximum);
    void set_input_bits(int32_t bits);
    void set_response_and_parameters(int32_t response, double minimum_luminance, double luminance_span, double gamma,
                                     double minimum_density, double maximum_density);
    void set_barten_response(double minimum_luminance, double luminance_span);
    void set_gamma_response(double gamma, double minimum_luminance, double luminance_span);
    void set_luminance(double minimum, double span);
    void set_od_response(double ambient_luminance, double light_box_luminance, double minimum_density,
                         double maximum_density);

    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;
    double evaluate_inverse(double y);
    // The straight response carries its input range onto its output range:
    // scale * x there.
    bool line(double& scale, double& shift) const;

    int32_t get_response() const { return response_; }
    double get_output_maximum() const { return output_maximum_; }
    double get_input_maximum() const { return input_maximum_; }
    double get_minimum_luminance() const { return minimum_luminance_; }
    double get_luminance_span() const { return luminance_span_; }
    double get_gamma() const { return gamma_; }
    double get_minimum_density() const { return minimum_density_; }
    double get_maximum_density() const { return maximum_density_; }
    double get_lowest_jnd_index() const { return lowest_jnd_index_; }
    double get_highest_jnd_index() const { return highest_jnd_index_; }

private:
    int32_t response_;
    double output_maximum_;
    double input_maximum_;
    double minimum_luminance_;
    double luminance_span_;
    double gamma_;
    double minimum_density_;
    double maximum_density_;
    double lowest_jnd_index_;
    double highest_jnd_index_;
};
