// The converters that change a frame's geometry or sharpness: rotation or
// mirroring by an orientation code, resampling to the planned size, and 3 x 3
// sharpening. Each works plane by plane, so colour must be in separate planes;
// the pixel kernels do the arithmetic.
#pragma once
#include <cstdint>

#include "imaging/conversion/ip_base_image_convert.h"
#include "imaging/planes/scaling_algorithms.h"

class ip_convert_using_rotation_class : public ip_base_image_convert_class {
public:
    // mode: the orientation code applied to the data (0..7).
    ip_convert_using_rotation_class(const is_allocation_context& context, int32_t mode);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

private:
    int32_t mode_;
};

class ip_convert_scale_class : public ip_base_image_convert_class {
public:
    // fill_flag 1 fills the margins with the sample type's largest value,
    // anything else with its smallest.
    ip_convert_scale_class(const is_allocation_context& context, const ::scaled_info& info, int32_t fill_flag);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

private:
    ::scaled_info info_;
    int32_t fill_flag_;
};

class ip_convert_sharpen_class : public ip_base_image_convert_class {
public:
    // strength 1..12, handed to the kernel unchanged.
    ip_convert_sharpen_class(const is_allocation_context& context, int32_t strength);
    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

private:
    int32_t strength_;
};
