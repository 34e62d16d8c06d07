/*
 * Runs a stored pixel value through a chain of grey-scale stages and back. Forward, the optional
 * equalisation comes first, then modality, VOI, presentation and display; the inverse visits them
 * in the opposite order. The four stages given to the constructor must be set, while a missing
 * equalisation stage is skipped. When the stages are straight lines, line() folds the chain into a
 * single scale and shift.
 */
#include "imaging/presentation/image_chain.h"

#include <cmath>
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

// Without equalisation the result is rounded to a whole stored value; with it, and within its
// range, the curve supplies the value and no rounding follows.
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

bool image_chain_lut_class::line(double extent, double& scale, double& shift, double& tolerance) const {
    if (equalization_) return false;
    double m = 0, mb = 0, v = 0, vb = 0, p = 0, pb = 0, d = 0, db = 0;
    if (!modality_->line(m, mb) || !voi_->line(v, vb) || !presentation_->line(p, pb) || !display_->line(d, db))
        return false;
    // One stage's output limit must be exactly the next stage's input limit; otherwise a later
    // stage could clamp at a place where the window does not.
    if (voi_->get_output_range() != presentation_->get_input_range() ||
        presentation_->get_output_range() != display_->get_input_maximum())
        return false;
    // Each line is substituted into the next. With m = 2, mb = -1000, v = 0.5, vb = 100 and the
    // later stages at scale 1 and shift 0, scale is 1 and shift is 0.5 * -1000 + 100 = -400.
    scale = d * p * v * m;
    shift = d * (p * (v * mb + vb) + pb) + db;
    // Each of the stages' dozen operations rounds by a part in 2^53 of the
    // largest magnitude it meets; a margin a hundred times their sum.
    const double after_window = std::fabs(d * p * v);
    const double largest = after_window * (std::fabs(m) * extent + std::fabs(mb)) + std::fabs(d * p * vb) +
                           std::fabs(d) * presentation_->get_output_range() + std::fabs(d * pb) + std::fabs(db) +
                           display_->get_output_maximum();
    tolerance = largest * 1e-13;
    // The three results are written even when one of them is not finite; then only the return
    // value tells the caller not to use them.
    return std::isfinite(scale) && std::isfinite(shift) && std::isfinite(tolerance);
}
