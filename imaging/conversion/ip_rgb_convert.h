// Colour frames narrowed from 16 to 8 bits, turned into grey, and moved
// between separate planes and three- or four-sample pixels; the any-RGB
// converter picks the right one for a wanted form.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "imaging/conversion/ip_base_image_convert.h"

class dicom_base_data_class;

// The grey output of the colour-to-grey converters.
void ip_rgb_to_grey_output_info(ip_returned_data_class& output);

class ip_convert_rgb_16to8_class : public ip_base_image_convert_class {
public:
    // Bits stored and high bit from the header when given; 8 and 7 otherwise.
    ip_convert_rgb_16to8_class(const is_allocation_context& context, dicom_base_data_class* data);
    void update_output_image_info(ip_returned_data_class& output) override;
    // Builds the table for this input's byte order, unless the last input's
    // order was the same.
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
    const uint8_t* table() const { return static_cast<const uint8_t*>(table_.data()); }

private:
    int32_t bits_stored_;
    int32_t high_bit_;
    malloc_memory_class table_;
    // The byte order table_ was made for; -1 before the first.
    int32_t table_byte_order_ = -1;
};

class ip_convert_rgb_to_grey_class : public ip_base_image_convert_class {
public:
    explicit ip_convert_rgb_to_grey_class(const is_allocation_context& context);
    void update_output_image_info(ip_returned_data_class& output) override { ip_rgb_to_grey_output_info(output); }
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
};

// What the five layout converters share: which forms they read and write and
// where each colour sample goes; the swap flag exchanges the first and third
// colour samples' sources.
struct ip_rgb_layout_rule;

class ip_rgb_layout_convert_class : public ip_base_image_convert_class {
public:
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
    int32_t swap_flag() const { return swap_; }

protected:
    ip_rgb_layout_convert_class(const is_allocation_context& context, const ip_rgb_layout_rule& rule,
                                int32_t selector);

private:
    const ip_rgb_layout_rule& rule_;
    int32_t selector_;
    int32_t swap_;
};

class ip_convert_rgb_separate_to_abgr_interleaved_class : public ip_rgb_layout_convert_class {
public:
    ip_convert_rgb_separate_to_abgr_interleaved_class(const is_allocation_context& context, int32_t selector);
};
class ip_convert_rgb_interleaved_to_separate_class : public ip_rgb_layout_convert_class {
public:
    ip_convert_rgb_interleaved_to_separate_class(const is_allocation_context& context, int32_t selector);
};
class ip_convert_rgb_separate_to_interleaved_class : public ip_rgb_layout_convert_class {
public:
    ip_convert_rgb_separate_to_interleaved_class(const is_allocation_context& context, int32_t selector);
};
class ip_convert_abgr_separate_to_abgr_interleaved_class : public ip_rgb_layout_convert_class {
public:
    ip_convert_abgr_separate_to_abgr_interleaved_class(const is_allocation_context& context, int32_t selector);
};
class ip_convert_abgr_interleaved_to_rgb_interleaved_class : public ip_rgb_layout_convert_class {
public:
    ip_convert_abgr_interleaved_to_rgb_interleaved_class(const is_allocation_context& context, int32_t selector);
};

class ip_convert_any_rgb_format_class : public ip_base_image_convert_class {
public:
    ip_convert_any_rgb_format_class(const is_allocation_context& context, int32_t output_data_type,
                                    int32_t target_planar_type);
    // Runs the chosen converter; an input already in the wanted form is
    // answered with itself.
    int convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                int32_t buffer_type) override;
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
    ip_base_image_convert_class* chosen() const { return chosen_.get(); }

private:
    void choose(ip_base_image_convert_class* converter);

    int32_t output_data_type_;
    int32_t target_;
    int32_t same_form_;
    norva_ref_ptr<ip_base_image_convert_class> chosen_;
};
