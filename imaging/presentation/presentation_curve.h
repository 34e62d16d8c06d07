// The presentation stage of the lookup chain: a supplied presentation table
// or a built-in video or optical-density curve.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/presentation_lut_table.h"

enum presentation_curve_type_enum {
    PRES_LUT_TYPE_SUPPLIED = 0,
    PRES_LUT_TYPE_LINEAR = 1,
    PRES_LUT_TYPE_DISPLAY_OLD_WAY = 2,
    PRES_LUT_TYPE_EXPONENT = 3,
};

// The optical-density curve's own type (its other value is supplied).
enum { PRES_LUT_OD_TYPE_DISPLAY_OLD_WAY = 3 };

class dicom_presentation_lut_class : public norva_refable_class, public base_lut_class {
public:
    dicom_presentation_lut_class(double input_range, double output_range);
    // Shares the supplied table.
    dicom_presentation_lut_class(const dicom_presentation_lut_class& other) = default;
    dicom_presentation_lut_class& operator=(const dicom_presentation_lut_class&) = delete;
    ~dicom_presentation_lut_class() override = default;

    // The same curve: every setting equal and the same supplied table.
    bool same_curve(const dicom_presentation_lut_class& other) const;

    void set_input_range(double range);
    void set_output_range(double range);
    void set_lut_type_supplied(const norva_ref_ptr<base_dicom_presentation_lut_class>& table);
    void set_video_lut_type_display_old_way(double alpha);
    void set_od_lut_type_display_old_way(double density_range, double h);
    void set_video_lut_type_exponent_parameter(double exponent);
    void set_use_od_curve(int32_t flag) { use_od_curve_ = flag ? 1 : 0; }
    void set_fixed_minimum_transmission(int32_t flag) { fixed_minimum_transmission_ = flag ? 1 : 0; }
    void set_invert_input_first(int32_t flag) { invert_input_first_ = flag ? 1 : 0; }
    void set_inversion(int32_t invert_input_second, int32_t invert_output) {
        invert_input_second_ = invert_input_second ? 1 : 0;
        invert_output_ = invert_output ? 1 : 0;
    }

    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;
    double evaluate_inverse(double y);
    bool is_invertible() const;
    // A straight curve carries its input range onto its output range:
    // scale * x + shift there.
    bool line(double& scale, double& shift) const;

    int32_t get_video_type() const { return video_type_; }
    int32_t get_od_type() const { return od_type_; }
    double get_alpha() const { return alpha_; }
    double get_density_range() const { return density_range_; }
    double get_adc_h() const { return adc_h_; }
    double get_exponent() const { return exponent_; }
    double get_input_range() const { return input_range_; }
    double get_output_range() const { return output_range_; }
    double get_jnd_at_minimum() const { return jnd_at_minimum_; }
    double get_jnd_at_maximum() const { return jnd_at_maximum_; }
    const norva_ref_ptr<base_dicom_presentation_lut_class>& get_supplied() const { return supplied_; }

private:
    // The transmission of the film at its densest.
    double minimum_transmission() const;

    int32_t video_type_;
    int32_t od_type_;
    double alpha_;
    double density_range_;
    double adc_h_;
    double exponent_;
    double inverse_exponent_;
    double output_range_;
    double input_range_;
    int32_t fixed_minimum_transmission_;
    int32_t use_od_curve_;
    int32_t invert_input_first_;
    int32_t invert_input_second_;
    int32_t invert_output_;
    double minimum_luminance_;
    double luminance_span_;
    double jnd_at_minimum_;
    double jnd_at_maximum_;
    norva_ref_ptr<base_dicom_presentation_lut_class> supplied_;
};
