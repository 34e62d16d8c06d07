// Several images of one size pasted into one composite picture at half
// resolution, each placed by its distance from the first; where images
// overlap the larger sample stays. The image pasting mode builds one per
// pasting and shows the composite.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

struct image_pasting_parameters {
    // 0 signed 16-bit, 1 unsigned 16-bit, 2 signed 8-bit, 3 unsigned 8-bit.
    uint8_t pixel_type = 0;
    // Millimetres between consecutive positions along the rows and across
    // the columns; shift count entries each.
    std::vector<double> row_shifts;
    std::vector<double> column_shifts;
    // Per image, the entry of the summed shifts that places it.
    std::vector<int32_t> shift_index;
    double column_spacing = 0;  // millimetres per column
    double row_spacing = 0;     // millimetres per row
    int32_t rows = 0;
    int32_t columns = 0;
    int16_t image_count = 0;
    int16_t shift_count = 0;
    // Per image, rows x columns samples of the pixel type, row after row.
    std::vector<norva_ref_ptr<base_memory_class>> pixel_buffers;
};

class image_pasting_class {
public:
    explicit image_pasting_class(image_pasting_parameters parameters);
    ~image_pasting_class();
    image_pasting_class(const image_pasting_class&) = delete;
    image_pasting_class& operator=(const image_pasting_class&) = delete;

    // Builds the composite: 0, also when there is no image or when the
    // painted height reached the height of screen 0 before the last image
    // (the user is told how many were pasted); -1 (logged, nothing pasted)
    // for a pixel type not known, a size below 1, a count its list does not
    // hold, a shift index off the shifts, a spacing not finite or not above
    // 0, an offset or composite past 32 bits, a pixel buffer shorter than an
    // image, no screen 0, or memory the heap refuses.
    int pasting_image();
    int compose() { return pasting_image(); }

    // The composite: the row table of a work array of the pixel type
    // (int16_t**, uint16_t**, int8_t** or uint8_t**), width x height; null
    // before a pasting.
    void* composite() const { return composite_; }
    int32_t composite_width() const { return composite_width_; }
    int32_t composite_height() const { return composite_height_; }
    // How many images the last pasting placed, and the height they painted.
    int32_t images_pasted() const { return images_pasted_; }
    int64_t painted_height() const { return painted_height_; }
    int32_t min_row_offset() const { return min_row_offset_; }
    int32_t max_row_offset() const { return max_row_offset_; }
    int32_t min_column_offset() const { return min_column_offset_; }
    int32_t max_column_offset() const { return max_column_offset_; }

private:
    // -1 (logged) when the parameters cannot be pasted.
    int check_parameters(const char* name) const;
    int place_images(const char* name);
    template <class T>
    void paste_all(int64_t screen_limit);
    void show_limit_message(int32_t pasted) const;

    image_pasting_parameters parameters_;
    norva_buffer_ptr<double[]> cumulative_row_shifts_;
    norva_buffer_ptr<double[]> cumulative_column_shifts_;
    norva_buffer_ptr<int32_t[]> row_offsets_;
    norva_buffer_ptr<int32_t[]> column_offsets_;
    int32_t min_row_offset_ = 0;
    int32_t max_row_offset_ = 0;
    int32_t min_column_offset_ = 0;
    int32_t max_column_offset_ = 0;
    int32_t composite_width_ = 0;
    int32_t composite_height_ = 0;
    int32_t images_pasted_ = 0;
    int64_t painted_height_ = 0;
    malloc_memory_class composite_block_, composite_table_;
    malloc_memory_class mask_block_, mask_table_;
    malloc_memory_class image_table_;
    void* composite_ = nullptr;
    uint8_t** mask_ = nullptr;
    // Row starts of the image being pasted, in its own buffer.
    void* image_ = nullptr;
};
