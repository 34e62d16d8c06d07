// Palette colour frames to 8-bit grey or to three 8-bit planes, through
// tables built from the image's palette once per conversion.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "imaging/conversion/ip_base_image_convert.h"

typedef norva_ref_ptr<malloc_memory_class> ip_lut_ref;

// Table builders: 256 entries for 8-bit samples, 65,536 for wider ones, each
// entry at its sample's bit pattern. 0, or -1 with the table(s) empty.
int pseudo_to_grey(is_raw_dicom_palette_class* palette, int32_t is_signed, int32_t bytes_per_sample,
                   ip_lut_ref& grey);
int pseudo_to_rgb_separate(is_raw_dicom_palette_class* palette, int32_t is_signed, int32_t bytes_per_sample,
                           ip_lut_ref& red, ip_lut_ref& green, ip_lut_ref& blue);
// Frame mappers over n samples of width 1 or 2: 0 or -1.
int pseudo_to_grey(int32_t sample_width, const uint8_t* in, uint8_t* out, const uint8_t* table, int64_t n);
int pseudo_to_rgb_separate(int32_t sample_width, const uint8_t* in, uint8_t* out, const uint8_t* red,
                           const uint8_t* green, const uint8_t* blue, int64_t n);

class ip_convert_pseudo_to_grey_class : public ip_base_image_convert_class {
public:
    explicit ip_convert_pseudo_to_grey_class(const is_allocation_context& context);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
    const ip_lut_ref& grey_table() const { return grey_; }

private:
    ip_lut_ref grey_;
};

class ip_convert_pseudo_to_rgb_class : public ip_base_image_convert_class {
public:
    explicit ip_convert_pseudo_to_rgb_class(const is_allocation_context& context);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

private:
    ip_lut_ref red_;
    ip_lut_ref green_;
    ip_lut_ref blue_;
};
