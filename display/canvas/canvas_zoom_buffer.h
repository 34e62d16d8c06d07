// The software-zoomed copy of a canvas's frame: only the part of the zoomed
// image that the window shows, scaled by the pixel kernels' dispatchers and,
// when the user pans, moved in place so that only the newly exposed strips
// are scaled.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/kernels/int_scale.h"
#include "imaging/planes/region_rect.h"
#include "imaging/presentation/presentation_record.h"

class image_canvas_zoom_buffer_class : public norva_refable_class {
public:
    image_canvas_zoom_buffer_class();
    ~image_canvas_zoom_buffer_class() = default;
    image_canvas_zoom_buffer_class(const image_canvas_zoom_buffer_class&) = delete;
    image_canvas_zoom_buffer_class& operator=(const image_canvas_zoom_buffer_class&) = delete;

    void reset();
    // The frame to scale: the record that describes it (copied), its layout
    // (copied), the frames' memory (shared) and the frame number. Bad input
    // resets the object; -1.
    int set_original_data_test_if_changed(const presentation_lut_class* data, const pixel_info_class* descriptor,
                                          base_memory_class* source, int32_t frame);
    // -1 when a value had to be replaced (the replacement is applied).
    int set_output_dimensions(float zoom_value, int32_t algorithm_value, int32_t window_width_value,
                              int32_t window_height_value);
    void image_canvas_zoom_clear() { output_valid = 0; }
    const uint8_t* get_source_addr() const;
    // translation: old start minus new start; changed areas: what was scaled
    // afresh; whole: the buffer was made anew.
    int get_buffer_fast_scale(double centre_x, double centre_y, norva_ref_ptr<presentation_lut_class>& data_out,
                              norva_ref_ptr<pixel_info_class>& descriptor_out,
                              norva_ref_ptr<base_memory_class>& buffer_out, int32_t& frame_out, int32_t pan_mode,
                              int32_t& x_offset, int32_t& y_offset, int32_t translation[2], region_rect& changed,
                              region_rect& second_changed, int32_t& whole);

    int32_t frame;
    float zoom;
    int32_t algorithm;
    norva_ref_ptr<presentation_lut_class> source_data;
    norva_ref_ptr<pixel_info_class> source_descriptor;
    norva_ref_ptr<base_memory_class> source_buffer;
    int32_t window_width;
    int32_t window_height;
    norva_ref_ptr<malloc_memory_class> output_buffer;
    int32_t output_valid;
    norva_ref_ptr<pixel_info_class> output_descriptor;
    int32_t start_x;
    int32_t start_y;
    scaling_weight_map_slot work[4];

private:
    // Scales the window (x, y, w, h) of the zoomed image (zw x zh) into the
    // output at (ox, oy). 0 or -1 (logged with the plane).
    int scale_area(int32_t zw, int32_t zh, int32_t x, int32_t y, int32_t w, int32_t h, int32_t out_width,
                   int32_t out_height, int32_t ox, int32_t oy);
};

// Where the buffer's top-left goes in the window for pan modes 0 to 2.
void position_buffer_in_window(int32_t start_x, int32_t start_y, int32_t buffer_width, int32_t buffer_height,
                               int32_t zoomed_width, int32_t zoomed_height, int32_t window_width,
                               int32_t window_height, double centre_x, double centre_y, int32_t pan_mode,
                               int32_t& x_offset, int32_t& y_offset);
// Moves a buffer that leaves a gap at one end and overhangs the other by the smaller amount.
void keep_buffer_covering_window(int32_t& x, int32_t& y, int32_t buffer_width, int32_t buffer_height,
                                 int32_t window_width, int32_t window_height);
// Moves the rows still visible by (dx, dy) in every plane; 1, or 0 without data.
int translate_buffer(uint8_t* data, int32_t bytes_per_sample, int32_t planes, int32_t plane_size, int32_t width,
                     int32_t height, int32_t dx, int32_t dy);
