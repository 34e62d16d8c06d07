// Grey frames on their way into the cache: 8-bit samples stored as big-endian
// words put back in order, samples masked to their stored bits with the sign
// extended, and the cached copy in the host's byte order. Also the masking
// helpers and the table fill the palette builders use.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "imaging/conversion/ip_base_image_convert.h"

class dicom_base_data_class;

class ip_convert_grey_to_grey_class : public ip_base_image_convert_class {
public:
    // share: the output may use the input's pixel memory; byte_order: 2-byte
    // samples go into the host's order.
    ip_convert_grey_to_grey_class(const is_allocation_context& context, int32_t share, int32_t byte_order);

    int convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                int32_t buffer_type) override;
    void update_output_image_info(ip_returned_data_class& output) override { (void)output; }
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

private:
    int32_t share_;
    int32_t byte_order_;
};

class ip_convert_bit_mask_class : public ip_base_image_convert_class {
public:
    // The header is read here once; null leaves the defaults (8 stored, high bit 7).
    ip_convert_bit_mask_class(const is_allocation_context& context, dicom_base_data_class* data);

    int convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                int32_t buffer_type) override;
    void update_output_image_info(ip_returned_data_class& output) override { (void)output; }
    int input_type_okay(const ip_returned_data_class& input) override { (void)input; return 1; }
    int missing_input_allowed() override { return 1; }
    void post_conversion(ip_returned_data_class& output) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

    int32_t bits_stored() const { return bits_stored_; }
    int32_t high_bit() const { return high_bit_; }
    int32_t overlay_bit_mask() const { return overlay_bit_mask_; }

private:
    int frame_needs_mask(const ip_returned_data_class& input, const uint8_t* frame, int32_t frame_size) const;
    int manufacturer_case() const;

    int32_t bits_stored_;
    int32_t high_bit_;
    int32_t overlay_bit_mask_;
    int32_t byte_order_fixed_;
    norva_string_class manufacturer_;
    norva_string_class modality_;
};

class ip_convert_8bit_be_order_class : public ip_base_image_convert_class {
public:
    // odd_start: the block's first sample lies at an odd offset, so the read
    // began one byte early, at the start of the word that holds it.
    ip_convert_8bit_be_order_class(const is_allocation_context& context, int32_t flag_8bit_be, int32_t odd_start);

    int convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                int32_t buffer_type) override;
    void update_output_image_info(ip_returned_data_class& output) override { (void)output; }
    int input_type_okay(const ip_returned_data_class& input) override;
    int missing_input_allowed() override { return 1; }
    void post_conversion(ip_returned_data_class& output) override { output.byte_order = 2; }
    int convert_frame(const ip_returned_data_class&, const uint8_t*, uint8_t*) override { return -1; }

    // n samples out of the stored words in in (in_size bytes): 0 or -1.
    int convert_block(const uint8_t* in, uint8_t* out, int64_t in_size, int64_t n) const;

protected:
    // The whole portion in one block, not frame by frame.
    int convert_frames(const ip_returned_data_class& input, const uint8_t* in, int64_t in_size, int32_t offset,
                       int32_t frames, int32_t in_frame_size, uint8_t* out, int32_t out_frame_size) override;

private:
    int32_t flag_8bit_be_;
    int32_t odd_start_;
};

struct mask_test_result {
    int32_t bytes_per_sample;
    int32_t masking;
    int32_t bad_data;
    int32_t shift;
    int32_t sign_extension;
};

void mask_test_input_data(const void* samples, int64_t count, int32_t bits_allocated, int32_t bits_stored,
                          int32_t high_bit, int32_t is_signed, int32_t overlay_bit_mask, mask_test_result& result);
// 1 when the samples need masking.
int test_for_mask_needed(const void* samples, int64_t count, int32_t bits_allocated, int32_t bits_stored,
                         int32_t high_bit, int32_t is_signed, int32_t overlay_bit_mask, int32_t swapped);
// out in the host's byte order; in and out may be the same. 0, or -1 on bad data.
int mask_out_data(const void* in, void* out, int64_t count, int32_t bits_allocated, int32_t bits_stored,
                  int32_t high_bit, int32_t is_signed, int32_t overlay_bit_mask, int32_t swapped);
// Fills entries low..high of a 256 (1 byte per entry) or 65536 (2) entry byte
// table; with signed entries negative indices address it from its end.
void ip_set_lut_mem(uint8_t* table, int32_t low, int32_t high, uint8_t value, int32_t bytes_per_entry,
                    int32_t is_signed);
