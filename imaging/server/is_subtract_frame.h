// Digital subtraction angiography: each contrast frame of a run is shown with
// a mask frame (taken before the contrast arrived), shifted by a sub-pixel
// amount, subtracted from it through lookup tables weighted by a landscaping
// percentage. The header's mask subtraction module says which frame masks
// which. Used on the display thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_data.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/server/ip_image_server.h"
#include "imaging/server/ip_image_server_request.h"

// The Mask Subtraction Sequence's items into the lists, one element per item
// (an absent array is appended empty, an absent averaging as 1); the last
// item's operation stays. Without the sequence: "AVG_SUB", frames 1 to n
// masked by frame 1 unshifted (no averaging element), for a header of more
// than one frame. 0 or -1.
int parse_mask_subtraction_module_from_header(dicom_base_data_class* header, norva_string_class& mask_operation,
                                              std::vector<norva_ref_ptr<dicom_short_array_class>>& frame_ranges,
                                              std::vector<norva_ref_ptr<dicom_short_array_class>>& mask_frames,
                                              std::vector<uint16_t>& contrast_averaging,
                                              std::vector<norva_ref_ptr<dicom_float_array_class>>& sub_pixel_shifts);

// Shifts one frame in place: horizontally by h columns (content towards
// higher columns when positive), vertically by v rows (towards lower rows
// when positive), with 12-bit weights. Rows and columns the shift cannot
// reach keep their values.
void horizontal_and_vertical_shift(int32_t rows, int32_t columns, uint8_t* frame, double h, double v);
void horizontal_and_vertical_shift(int32_t rows, int32_t columns, uint16_t* frame, double h, double v);

class is_subtract_frame_class : public norva_refable_class {
public:
    is_subtract_frame_class();
    is_subtract_frame_class(double vertical_shift, double horizontal_shift);
    virtual ~is_subtract_frame_class() = default;

    void set_pixel_shifts(double vertical_shift, double horizontal_shift);
    // Clamped to 0..100; the same value again changes nothing.
    void set_landscaping(int32_t percentage);
    int32_t get_landscaping() const { return landscaping_; }

    // One frame of (contrast - mask) weighted by the percentage into a new
    // buffer: (c + k (M - m)) / (1 + k), k the percentage / 100, M 255 for
    // bytes and 1023, or 2^bits_stored - 1 when more bits are stored, for
    // words. Frame i of a buffer starts at i x width x height samples.
    int subtract_frames(const pixel_info_class& layout, const base_memory_class* mask, int32_t mask_index,
                        const base_memory_class* contrast, int32_t contrast_index,
                        norva_ref_ptr<base_memory_class>& result, int32_t bits_stored = 0);
    // With a shift, mask becomes a one-frame copy of its frame, shifted, and
    // the index 0. 0 or -1 (mask untouched).
    int create_pixel_shifted_mask(const pixel_info_class& layout, norva_ref_ptr<base_memory_class>& mask,
                                  int32_t& mask_index);
    // Replaces the frame the request's cell is about to show by the
    // subtracted frame of the request's image: the contrast unsharpened, the
    // mask (the request's frame index mask_frame) fetched through the
    // server and shifted, sharpening last at the request's strength. On
    // success frame holds one frame and the index is 0. The request's
    // strength is as it was on return.
    int create_dsa_frame(int32_t mask_frame, ip_image_server_class* server, ip_image_server_request_class* request,
                         const pixel_info_class& layout, norva_ref_ptr<base_memory_class>& frame,
                         int32_t& frame_index);

private:
    double vertical_shift_;
    double horizontal_shift_;
    int32_t landscaping_;
};
