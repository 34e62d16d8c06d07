// YBR frames to grey (the luminance as stored) or to RGB in a chosen layout,
// and RGB frames to separate Y, Cb and Cr planes. One byte per sample.
#pragma once
#include <cstdint>

#include "imaging/conversion/ip_base_image_convert.h"

// Whether a planar type is one of the six YBR forms.
int ip_planar_type_is_ybr(int32_t planar);

class ip_convert_ybr_to_grey_class : public ip_base_image_convert_class {
public:
    explicit ip_convert_ybr_to_grey_class(const is_allocation_context& context);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
};

class ip_convert_ybr_to_rgb_class : public ip_base_image_convert_class {
public:
    // The best form for display is RGB separate.
    ip_convert_ybr_to_rgb_class(const is_allocation_context& context, int32_t target_planar_type);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;
    int32_t target() const { return target_; }

private:
    int32_t target_;
};

class ip_convert_rgb_to_ybr_full_class : public ip_base_image_convert_class {
public:
    explicit ip_convert_rgb_to_ybr_full_class(const is_allocation_context& context);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

private:
    int32_t target_;
};
