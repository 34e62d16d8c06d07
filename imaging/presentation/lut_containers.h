// The two stages through which the lookup chain sees an image's modality
// transform (rescale or table) and its value of interest (window or table).
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/voi_lut.h"

class modality_lut_container_class final : public norva_refable_class, public base_lut_class {
public:
    modality_lut_container_class(const norva_ref_ptr<base_modality_lut_class>& lut, double slope, double intercept);
    ~modality_lut_container_class() override = default;

    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;
    double evaluate_inverse(double y);
    int is_invertible();
    // Rescaled without a table, the output is scale * x + shift.
    bool line(double& scale, double& shift) const;

    int32_t uses_lut() const { return uses_lut_; }

private:
    norva_ref_ptr<base_modality_lut_class> lut_;
    int32_t uses_lut_;
    double slope_;
    double intercept_;
};

class voi_lut_container_class final : public norva_refable_class, public base_lut_class {
public:
    voi_lut_container_class(const norva_ref_ptr<dicom_voi_lut_class>& lut, int32_t centre, int32_t width);
    ~voi_lut_container_class() override = default;

    void set_window(int32_t centre, int32_t width);
    void set_output_range(double range);
    void get_input_range(int32_t& low, int32_t& high) const;
    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;
    double evaluate_inverse(double y);
    int is_invertible();
    // A window without a table: scale * x + shift, clamped to 0 and the output range.
    bool line(double& scale, double& shift) const;

    int32_t uses_lut() const { return uses_lut_; }
    double get_output_range() const { return output_range_; }

private:
    norva_ref_ptr<dicom_voi_lut_class> lut_;
    int32_t uses_lut_;
    int32_t window_centre_;
    int32_t window_width_;
    int32_t window_low_;
    int32_t window_high_;
    double output_range_;
};

// A double as a float argument of the table lookups: clamped to the float
// range, so that no conversion is out of range.
float lut_to_float(double x);
