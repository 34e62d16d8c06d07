// The per-image record of everything that turns stored grey values into
// screen values: depth, rescale, window, inversions, the image's stages and
// one display response per screen. Shared by counted references, copied for
// snapshots and compared to see whether a built screen table still holds.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/presentation/display_response.h"
#include "imaging/presentation/histogram_equalization.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/presentation_curve.h"
#include "imaging/presentation/voi_lut.h"

enum { PRESENTATION_SCREEN_COUNT = 10 };

class presentation_lut_class : public norva_refable_class {
public:
    explicit presentation_lut_class(int32_t bit_depth);
    // Copies share the stages and display responses.
    presentation_lut_class(const presentation_lut_class& other) = default;
    presentation_lut_class& operator=(const presentation_lut_class& other) = default;
    // A private copy for a holder that must not see later changes.
    presentation_lut_class* presentation_lut_class_copy() const { return new presentation_lut_class(*this); }
    virtual ~presentation_lut_class() = default;

    // Stage references compare by identity.
    bool operator==(const presentation_lut_class& other) const;
    bool operator!=(const presentation_lut_class& other) const { return !(*this == other); }
    // The same screen table: equal, except that the presentation stages and
    // display responses may be other objects with the same curves (each
    // image holds its own stage, and the images of a series share tables).
    bool same_table(const presentation_lut_class& other) const;

    void set_presentation_lut(const norva_ref_ptr<dicom_presentation_lut_class>& stage) { presentation_lut = stage; }
    void set_equalization_lut(const norva_ref_ptr<histogram_equalization_lut_class>& stage) {
        equalization_lut = stage;
    }
    // By value: the caller's reference is released once, when this returns.
    void set_display_response(int32_t screen, norva_ref_ptr<display_response_lut_class> response);

    // The window as fractions of the value range, in the displayed
    // orientation.
    int set_frac_wl(float centre_fraction, float width_fraction);
    int get_frac_wl(float& centre_fraction, float& width_fraction) const;
    // The same fractions as the cine controls' brightness and contrast.
    int get_window_level_fractions(float& brightness, float& contrast) const {
        return get_frac_wl(brightness, contrast);
    }
    // The same window, width first, as the canvas store sets it.
    int set_window_level(float width_fraction, float centre_fraction) {
        return set_frac_wl(centre_fraction, width_fraction);
    }
    // The window from the lowest to the highest stored value an image holds,
    // both through the modality stage (its table, else slope and
    // intercept): the lowest shows black, the highest white. 0, or -1 with
    // the window unchanged when the two give no finite range.
    int set_min_max_window(int32_t lowest_stored, int32_t highest_stored);
    // The window mirrored in the range of slope and intercept.
    int get_inverted_wl(float& centre, float& width) const;
    // The window as the captions show it.
    int get_data_window_strings(norva_string_class& centre_text, norva_string_class& width_text) const;
    bool is_display_inverted() const;
    // The lowest and highest value the stored bits hold (signed or not):
    // 0, or -1 for a depth outside 1 to 32.
    int get_stored_value_range(int32_t& lowest, int32_t& highest) const;

    float screen_gamma[PRESENTATION_SCREEN_COUNT];
    float gamma_parameters[4];
    norva_ref_ptr<dicom_presentation_lut_class> presentation_lut;
    norva_ref_ptr<display_response_lut_class> display_response[PRESENTATION_SCREEN_COUNT];
    norva_ref_ptr<histogram_equalization_lut_class> equalization_lut;
    norva_ref_ptr<base_modality_lut_class> modality_lut;
    norva_ref_ptr<dicom_voi_lut_class> voi_lut;
    int32_t window_width;
    int32_t window_center;
    float rescale_slope;
    float rescale_intercept;
    int32_t invert_on_input;
    int32_t invert_on_output;
    int32_t use_od_curve;
    int32_t is_od;
    int32_t is_monochrome1;
    int32_t bits_stored;
    int32_t is_signed;
    int32_t lowest_stored_value;

private:
    // Lowest and highest modality value; with_modality_table lets a usable
    // modality table give 0 .. 2^bits - 1 instead.
    void value_range(bool with_modality_table, int64_t& lowest, int64_t& highest) const;
    // Refuses depths the window operations cannot hold, with the caller's name.
    bool bits_usable(const char* name) const;
    bool equal(const presentation_lut_class& other, bool by_curve) const;
};
