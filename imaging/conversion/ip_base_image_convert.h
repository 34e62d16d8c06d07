// The converter interface: one object per change of form, which checks its
// input, copies it with rewritten image info, allocates the output pixels
// against the server's memory budget and converts frame by frame.
#pragma once
#include <cstdint>

#include "base/norva_byte_order.h"
#include "base/norva_refable.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/is_counted_buffers.h"

typedef norva_ref_ptr<ip_returned_data_class> ip_returned_data_ref;

class ip_base_image_convert_class : public norva_refable_class {
public:
    explicit ip_base_image_convert_class(const is_allocation_context& context);
    virtual ~ip_base_image_convert_class();
    ip_base_image_convert_class(const ip_base_image_convert_class&) = delete;
    ip_base_image_convert_class& operator=(const ip_base_image_convert_class&) = delete;

    // Owns the input reference and drops it on every path; output is emptied
    // first and holds the new data on success. 0 or -1.
    virtual int convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                        int32_t buffer_type);
    virtual void update_output_image_info(ip_returned_data_class& output) = 0;
    // Nonzero accepts; may prepare what convert_frame needs.
    virtual int input_type_okay(const ip_returned_data_class& input) = 0;
    virtual int missing_input_allowed() { return 0; }
    virtual void post_conversion(ip_returned_data_class& output) { (void)output; }
    virtual int convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) = 0;

    const is_allocation_context& allocation_context() const { return context_; }

protected:
    // What every convert starts with: the output emptied, a missing input or
    // one input_type_okay turns down refused and logged under the caller's
    // name. 0 or -1.
    int check_input(const char* name, const ip_returned_data_ref& input, ip_returned_data_ref& output);

    // The frame loop of convert: frames output frames from the input portion
    // (in, in_size bytes, from frame offset on). Converters that work on the
    // whole block at once replace it.
    virtual int convert_frames(const ip_returned_data_class& input, const uint8_t* in, int64_t in_size,
                               int32_t offset, int32_t frames, int32_t in_frame_size, uint8_t* out,
                               int32_t out_frame_size);

    is_allocation_context context_;
    int32_t multiframe_constructor_mode_;
};
