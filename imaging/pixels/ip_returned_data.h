// The pixels of an image in one form, or its parsed header without pixels,
// with the geometry of its frames and planes. Copies share the pixel memory,
// the palette and the overlay planes.
#pragma once
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/pixels/is_raw_dicom_palette.h"
#include "imaging/pixels/multiframe_pixel_data.h"
#include "imaging/pixels/overlay_planes.h"
#include "imaging/pixels/xdisplay_types.h"

class ip_returned_data_class : public norva_refable_class {
public:
    ip_returned_data_class();
    // full 1: shares the pixels and duplicates the portion table; full 0: the
    // header only, with empty portions of the same layout.
    ip_returned_data_class(const ip_returned_data_class& source, int32_t full);
    ~ip_returned_data_class();
    ip_returned_data_class(const ip_returned_data_class&) = delete;
    ip_returned_data_class& operator=(const ip_returned_data_class&) = delete;

    // Bytes of one frame (two thirds for the 4:2:2 colour forms): 0 or -1.
    int get_expected_frame_buffer_size(int32_t& bytes) const;
    int get_plane_size_and_offset_in_frame(int32_t plane, int32_t& size, int32_t& offset) const;
    int is_interleaved() const { return xdisplay_planar_type_is_interleaved(planar_type); }
    int desired_frame_is_in_image(int32_t frame) const;
    int32_t get_overlay_count() const { return overlays.count(); }
    void add_overlay(overlay_holder_class* overlay);
    // The overlay at a list position, or null.
    overlay_holder_class* get_overlay(int32_t index) const;

    norva_string_class transfer_syntax;
    int32_t byte_swap_state;
    norva_ref_ptr<multiframe_pixel_data_class> multiframe;
    norva_ref_ptr<is_raw_dicom_palette_class> palette;
    int32_t image_ref;
    int32_t key_word_1;
    int32_t key_word_2;
    norva_ref_ptr<base_memory_class> pixel_memory;
    norva_list_class overlays;
    int32_t has_graphics_overlays;
    int32_t has_roi_overlays;
    int32_t has_overlays;
    // 0 for an object that has no Pixel Data (a standalone overlay).
    int32_t has_pixel_data;
    int32_t width;
    int32_t height;
    int32_t unrotated_width;
    int32_t unrotated_height;
    int32_t bytes_per_plane_per_pixel;
    int32_t num_planes;
    int32_t byte_order;
    int32_t pixel_representation;
    int32_t actual_x_origin;
    int32_t actual_y_origin;
    int32_t data_type;
    int32_t planar_type;
    int32_t rotation;
    float x_scale_factor;
    float y_scale_factor;
    int32_t unscaled_unrotated_width;
    int32_t unscaled_unrotated_height;
    float x_aspect_factor;
    float y_aspect_factor;
    int32_t overlay_burn_state;
    int32_t scale_method;
    int32_t scale_mode;
    int32_t sharpen_strength;
    int32_t bits_stored;
};
