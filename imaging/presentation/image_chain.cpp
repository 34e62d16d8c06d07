#include "imaging/presentation/image_chain.h"

#include <utility>

#include "base/norva_log.h"

image_chain_lut_class::image_chain_lut_class(norva_ref_ptr<modality_lut_container_class> modality,
                                             norva_ref_ptr<voi_lut_container_class> voi,
                                             norva_ref_ptr<dicom_presentation_lut_class> presentation,
                                             norva_ref_ptr<display_response_lut_class> display)
    : modality_(std::move(modality)),
      voi_(std::move(voi)),
      presentation_(std::move(presentation)),
      display_(std::move(display)) {}

void image_chain_lut_class::set_equalization_stage(norva_ref_ptr<histogram_equalization_lut_class> stage) {
    equalization_ = stage;
    if (equalization_ && !equalization_->exists()) equalization_.release();
}

double image_chain_lut_class::evaluate(double x) {
    if (equalization_) x = equalization_->evaluate(x);
    return display_->evaluate(presentation_->evaluate(voi_->evaluate(modality_->evaluate(x))));
}

int32_t image_chain_lut_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

double image_chain_lut_class::evaluate_inverse(double y) {
    const double v = voi_->evaluate_inverse(presentation_->evaluate_inverse(display_->evaluate_inverse(y)));
    const double s = modality_->evaluate_inverse(v);
    if (!equalization_) return lut_round_half_away(s);
    // No stored value reaches a value beyond the equalised range: it stays
    // beyond, rather than being pulled onto the range's end.
    if (s < equalization_->get_range_low() || s > equalization_->get_range_high()) return lut_round_half_away(s);
    return equalization_->evaluate_inverse(s);
}

int32_t image_chain_lut_class::evaluate_inverse_rounded(double y) { return lut_round_half_away(evaluate_inverse(y)); }

int image_chain_lut_class::is_invertible() {
    static const char name[] = "image_chain_lut_class::is_invertible";
    if (modality_->is_invertible() && voi_->is_invertible() && presentation_->is_invertible()) return 1;
    norva_log_info() << name << ": at least one LUT in the chain is not "
                     << "invertible" << norva_log_eol;
    return 0;
}
