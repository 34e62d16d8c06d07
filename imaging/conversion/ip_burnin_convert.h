// Overlay planes burnt into the pixels: graphics set their pixels to the
// largest sample (or the overlay's own colour), regions of interest set every
// pixel outside them to the smallest. The plain converter works on grey and
// on separate-plane colour; the composites change the colour form first and
// burn into their own output in place.
#pragma once
#include <cstdint>

#include "imaging/conversion/ip_base_image_convert.h"
#include "imaging/conversion/ip_pseudo_convert.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/conversion/ip_ybr_convert.h"
#include "imaging/planes/region_rect.h"

class ip_convert_burnin_overlay_class : public ip_base_image_convert_class {
public:
    // native_order: 16-bit output goes into the machine's byte order.
    ip_convert_burnin_overlay_class(const is_allocation_context& context, int32_t native_order);

    void update_output_image_info(ip_returned_data_class& output) override;
    int input_type_okay(const ip_returned_data_class& input) override;
    int missing_input_allowed() override { return 1; }
    // Drops the overlays and marks the output as burnt in.
    void post_conversion(ip_returned_data_class& output) override;
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override;

    // Burns info's overlays into destination: copied from source first, or
    // cleared without one, unless in_place. 0 or -1.
    int burn_in_frame(const ip_returned_data_class& info, const uint8_t* source, uint8_t* destination,
                      int32_t in_place);

    int32_t swap_output() const { return swap_output_; }

private:
    int32_t native_order_;
    int32_t swap_output_;
    region_rect image_rect_;
    int32_t output_frame_size_;
};

// The four bytes of a four-sample pixel as the RGB converters lay it out:
// the opaque alpha first, then the three colour samples.
uint32_t ip_four_sample_value(uint8_t s1, uint8_t s2, uint8_t s3);

// One overlay into one plane. container_width: bytes from pixel to pixel
// (1, 2 or 4); sample_width: bytes of a sample (1 or 2); overlay x and y
// relative to the image. own_colour_value: a whole container value for
// container width 4, else its low byte. 0 or -1.
int do_all_overlay_burnin(void* image_plane, int32_t container_width, int32_t image_width, int32_t image_height,
                          const void* overlay_bitmap, int32_t overlay_columns, int32_t overlay_rows,
                          int32_t overlay_x, int32_t overlay_y, int32_t overlay_type, int32_t sample_width,
                          int32_t overlay_bits_allocated, int32_t is_signed, int32_t swap, int32_t use_own_colour,
                          uint32_t own_colour_value);

// The kernels: one-bit overlays (16-bit words, least significant bit first,
// rows packed) and eight-bit overlays (a byte a pixel, set from 128 up), by
// container width. Overlay type 1 graphics, 2 region of interest. 0 or -1.
int burn_in(uint8_t* image, int32_t image_width, int32_t image_height, const uint16_t* overlay, int32_t columns,
            int32_t rows, int32_t x, int32_t y, int32_t overlay_type, uint8_t region_value, uint8_t graphics_value);
int burn_in(uint16_t* image, int32_t image_width, int32_t image_height, const uint16_t* overlay, int32_t columns,
            int32_t rows, int32_t x, int32_t y, int32_t overlay_type, uint16_t region_value, uint16_t graphics_value);
int burn_in(uint32_t* image, int32_t image_width, int32_t image_height, const uint16_t* overlay, int32_t columns,
            int32_t rows, int32_t x, int32_t y, int32_t overlay_type, uint32_t region_value, uint32_t graphics_value);
int add_overlay_image(uint8_t* image, int32_t image_width, int32_t image_height, const uint8_t* overlay,
                      int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type, uint8_t region_value,
                      uint8_t graphics_value);
int add_overlay_image(int8_t* image, int32_t image_width, int32_t image_height, const uint8_t* overlay,
                      int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type, int8_t region_value,
                      int8_t graphics_value);
int add_overlay_image(uint16_t* image, int32_t image_width, int32_t image_height, const uint8_t* overlay,
                      int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type,
                      uint16_t region_value, uint16_t graphics_value);
int add_overlay_image(int16_t* image, int32_t image_width, int32_t image_height, const uint8_t* overlay,
                      int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type, int16_t region_value,
                      int16_t graphics_value);
int add_overlay_image(uint32_t* image, int32_t image_width, int32_t image_height, const uint8_t* overlay,
                      int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type,
                      uint32_t region_value, uint32_t graphics_value);
int add_overlay_image(int32_t* image, int32_t image_width, int32_t image_height, const uint8_t* overlay,
                      int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t overlay_type, int32_t region_value,
                      int32_t graphics_value);

// What every composite shares: the contained burn-in converter (native
// order off) and the output info of the current conversion.
class ip_burnin_stage {
public:
    explicit ip_burnin_stage(const is_allocation_context& context) : burn_(context, 0), output_(nullptr) {}

    void update(ip_returned_data_class& output) {
        burn_.update_output_image_info(output);
        output_ = &output;
    }
    void post_conversion(ip_returned_data_class& output) { burn_.post_conversion(output); }
    // The colour step's result (0 or -1) followed by the burn-in in place;
    // each failure is a line under name.
    int burn(const char* name, int colour_result, const char* colour_failure, uint8_t* out);

private:
    ip_convert_burnin_overlay_class burn_;
    const ip_returned_data_class* output_;
};

#define RQ_BURNIN_COMPOSITE_MEMBERS                                                                  \
    void update_output_image_info(ip_returned_data_class& output) override;                        \
    int missing_input_allowed() override { return 0; }                                               \
    void post_conversion(ip_returned_data_class& output) override { stage_.post_conversion(output); } \
    int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) override; \
                                                                                                     \
private:                                                                                             \
    ip_burnin_stage stage_

class ip_convert_pseudo_to_grey_burnin_overlay_class : public ip_convert_pseudo_to_grey_class {
public:
    explicit ip_convert_pseudo_to_grey_burnin_overlay_class(const is_allocation_context& context);
    RQ_BURNIN_COMPOSITE_MEMBERS;
};

class ip_convert_pseudo_to_rgb_burnin_overlay_class : public ip_convert_pseudo_to_rgb_class {
public:
    explicit ip_convert_pseudo_to_rgb_burnin_overlay_class(const is_allocation_context& context);
    RQ_BURNIN_COMPOSITE_MEMBERS;
};

class ip_convert_ybr_to_grey_burnin_overlay_class : public ip_convert_ybr_to_grey_class {
public:
    explicit ip_convert_ybr_to_grey_burnin_overlay_class(const is_allocation_context& context);
    RQ_BURNIN_COMPOSITE_MEMBERS;
};

class ip_convert_ybr_to_rgb_burnin_overlay_class : public ip_convert_ybr_to_rgb_class {
public:
    // target: a separate-plane RGB form.
    ip_convert_ybr_to_rgb_burnin_overlay_class(const is_allocation_context& context, int32_t target_planar_type);
    RQ_BURNIN_COMPOSITE_MEMBERS;
};

class ip_convert_rgb_to_grey_burnin_overlay_class : public ip_convert_rgb_to_grey_class {
public:
    explicit ip_convert_rgb_to_grey_burnin_overlay_class(const is_allocation_context& context);
    RQ_BURNIN_COMPOSITE_MEMBERS;
};

class ip_convert_rgb_interleaved_to_separate_burnin_overlay_class : public ip_convert_rgb_interleaved_to_separate_class {
public:
    // target: XDISPLAY_RGB_SEPARATE or XDISPLAY_BGR_SEPARATE.
    ip_convert_rgb_interleaved_to_separate_burnin_overlay_class(const is_allocation_context& context,
                                                                int32_t target_planar_type);
    RQ_BURNIN_COMPOSITE_MEMBERS;
};

#undef RQ_BURNIN_COMPOSITE_MEMBERS
