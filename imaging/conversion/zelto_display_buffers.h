// The display widget's two special ways of producing a cell's pixels from a
// frame's stored planes (8- or 16-bit samples, signed or not, one plane or
// several separate ones): collimation masks the frame to a rectangle, which
// may be turned, and scale-and-rotate resamples the window of the frame the
// view can show at any scale and angle about a centre. Each keeps its output
// until its inputs or parameters change. Used on the display thread only.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/presentation/presentation_record.h"

class zelto_collimate_buffer_class : public norva_refable_class {
public:
    zelto_collimate_buffer_class();
    zelto_collimate_buffer_class(const zelto_collimate_buffer_class&) = delete;
    zelto_collimate_buffer_class& operator=(const zelto_collimate_buffer_class&) = delete;

    // Keeps private copies of the record and the layout and a reference to
    // the frames; 0, or -1 (and nothing kept) for input it cannot work on.
    int set_original_data(const presentation_lut_class* lut, const pixel_info_class* layout,
                          base_memory_class* memory, int32_t frame_index);
    // The output size (the frame's own) and the rectangle's corners in the
    // stored image, turned by angle degrees about the first. -1 when a size
    // had to become 256.
    int set_output_dimensions(int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              float angle);
    // The collimated frame with a copy of the record and its layout.
    int get_buffer(norva_ref_ptr<presentation_lut_class>& lut_out, norva_ref_ptr<pixel_info_class>& layout_out,
                   norva_ref_ptr<base_memory_class>& memory_out);
    // The chosen frame's first byte; null without frames.
    uint8_t* get_source_addr() const;

private:
    int32_t frame_index_;
    norva_ref_ptr<presentation_lut_class> lut_;
    norva_ref_ptr<pixel_info_class> layout_;
    norva_ref_ptr<base_memory_class> memory_;
    int32_t output_width_;
    int32_t output_height_;
    norva_ref_ptr<base_memory_class> output_;
    bool valid_;
    norva_ref_ptr<pixel_info_class> output_layout_;
    int32_t x1_, y1_, x2_, y2_;
    float angle_;
};

class zelto_scale_and_rotate_buffer_class : public norva_refable_class {
public:
    zelto_scale_and_rotate_buffer_class();
    zelto_scale_and_rotate_buffer_class(const zelto_scale_and_rotate_buffer_class&) = delete;
    zelto_scale_and_rotate_buffer_class& operator=(const zelto_scale_and_rotate_buffer_class&) = delete;

    int set_original_data(const presentation_lut_class* lut, const pixel_info_class* layout,
                          base_memory_class* memory, int32_t frame_index);
    // scale 0 fits the frame into width x height; below 0.5 the frame is
    // replicated, else blended. -1 for a negative scale, no rotation or a
    // size that had to become 256.
    int set_output_dimensions(float scale, float rotation, int32_t width, int32_t height);
    // The window about the stored point (centre_x, centre_y) resampled, with
    // where the view's origin lies in it.
    int get_buffer(int32_t centre_x, int32_t centre_y, norva_ref_ptr<presentation_lut_class>& lut_out,
                   norva_ref_ptr<pixel_info_class>& layout_out, norva_ref_ptr<base_memory_class>& memory_out,
                   int32_t& origin_x, int32_t& origin_y);
    uint8_t* get_source_addr() const;
    float get_scale_factor() const { return scale_factor_; }

private:
    float rotation_;
    int32_t frame_index_;
    int32_t magnification_level_;
    float scale_factor_;
    int32_t scale_type_;
    norva_ref_ptr<presentation_lut_class> lut_;
    norva_ref_ptr<pixel_info_class> layout_;
    norva_ref_ptr<base_memory_class> memory_;
    int32_t output_width_;
    int32_t output_height_;
    norva_ref_ptr<base_memory_class> output_;
    bool valid_;
    norva_ref_ptr<pixel_info_class> output_layout_;
    int32_t x0_, y0_;
};

// Copies the rectangle (x1, y1)-(x2, y2) of a rows x columns plane, turned
// by angle degrees about (x1, y1), and fills the rest: the sample type's
// largest value with fill_high, else its smallest. The corners are in the
// plane's pixels. 0, or -1 for bits other than 8 or 16.
int integral_collimate(const void* source, void* destination, int32_t rows, int32_t columns, int32_t x1, int32_t y1,
                       int32_t x2, int32_t y2, float angle, int32_t bits, int32_t is_signed, int32_t fill_high);

// Resamples a window of a plane (rows, columns, row length in samples) into
// a destination, scaled by scale and turned by rotation degrees about both
// centres: scale type 0 replicates, 1 blends four samples. Positions outside
// the window take the fill value. 0 or -1.
int integral_scale_and_rotate(const void* source, int32_t source_rows, int32_t source_columns,
                              int32_t source_row_length, void* destination, int32_t rows, int32_t columns,
                              int32_t row_length, float scale, float rotation, int32_t bits, int32_t is_signed,
                              int32_t scale_type, int32_t fill_high);
int integral_scale_and_rotate_dispatcher(const void* source, int32_t source_rows, int32_t source_columns,
                                         int32_t source_row_length, void* destination, int32_t rows,
                                         int32_t columns, int32_t row_length, float scale, float rotation,
                                         int32_t bits, int32_t is_signed, int32_t scale_type, int32_t fill_high);

// The size of the box around width x height scaled and turned.
void calculate_rotated_buffer_dimensions(int32_t width, int32_t height, float scale, float rotation,
                                         int32_t& out_width, int32_t& out_height);
