// One image's grey-scale stages on one screen composed into one lookup:
// equalisation, modality, VOI, presentation, display response.
#pragma once
#include <cstdint>

#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/display_response.h"
#include "imaging/presentation/histogram_equalization.h"
#include "imaging/presentation/lut_containers.h"
#include "imaging/presentation/presentation_curve.h"

class image_chain_lut_class : public base_lut_class {
public:
    image_chain_lut_class(norva_ref_ptr<modality_lut_container_class> modality,
                          norva_ref_ptr<voi_lut_container_class> voi,
                          norva_ref_ptr<dicom_presentation_lut_class> presentation,
                          norva_ref_ptr<display_response_lut_class> display);
    ~image_chain_lut_class() override = default;
    image_chain_lut_class(const image_chain_lut_class&) = delete;
    image_chain_lut_class& operator=(const image_chain_lut_class&) = delete;

    // A stage without its curves is not installed.
    void set_equalization_stage(norva_ref_ptr<histogram_equalization_lut_class> stage);
    const norva_ref_ptr<histogram_equalization_lut_class>& get_equalization_stage() const { return equalization_; }

    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;
    // The stored value at which the output reaches y.
    double evaluate_inverse(double y);
    int32_t evaluate_inverse_rounded(double y);
    int is_invertible();
    // Where every stage is straight and carries the range of the one before
    // onto its own, only the window clamps: for x within extent of 0,
    // evaluate(x) is scale * x + shift, clamped to the output's ends, give
    // or take tolerance (the rounding of the stages' arithmetic).
    bool line(double extent, double& scale, double& shift, double& tolerance) const;

private:
    norva_ref_ptr<modality_lut_container_class> modality_;
    norva_ref_ptr<voi_lut_container_class> voi_;
    norva_ref_ptr<dicom_presentation_lut_class> presentation_;
    norva_ref_ptr<display_response_lut_class> display_;
    norva_ref_ptr<histogram_equalization_lut_class> equalization_;
};
