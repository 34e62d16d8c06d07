// A display shutter on the canvas: the shutter's shapes carried through the
// layout of the displayed frame into span regions of the display buffer,
// the visible pixels and the hidden ones, each with its row index.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "markup/captions/image_shutter.h"
#include "markup/captions/region_spans.h"

class shutter_cache_class : public norva_refable_class {
public:
    explicit shutter_cache_class(int32_t value) : value_(value) {}
    virtual ~shutter_cache_class() = default;

    // The visible and hidden regions of an output_width x output_height
    // buffer whose (0, 0) is display point (x_offset, y_offset), with their
    // row indexes. The rectangle, the optional clip rectangle (image
    // coordinates, right and bottom excluded), the circle, the polygon and
    // the bitmap each narrow what stays visible; a shape that cannot be made
    // is logged and left out. The visible region ends with one span per row
    // (pair-aligned when asked). All four outputs are released first and stay
    // empty without a shutter, a layout or an output.
    void get_region_list(int32_t pair_alignment, const image_shutter_class* shutter, const region_box* clip,
                         const pixel_info_class* layout, int32_t x_offset, int32_t y_offset, int32_t output_width,
                         int32_t output_height, norva_ref_ptr<region_list_class>& visible,
                         norva_ref_ptr<region_list_class>& hidden,
                         norva_ref_ptr<region_row_index_class>& visible_index,
                         norva_ref_ptr<region_row_index_class>& hidden_index);

    int32_t value() const { return value_; }

private:
    int32_t value_;
};

// Replaces the region by one span per row, from the row's first column to
// its last; an end reaching the last column of an odd width becomes width - 2.
// 0, or -1 (the region unchanged) when its row index cannot be had.
int change_to_one_region_per_line(norva_ref_ptr<region_list_class>& region, int32_t pair_alignment, int32_t width,
                                  int32_t height);

// The bitmap region (visible image pixels, unrotated image coordinates)
// carried through the layout's orientation, scale and origin into the
// width x height buffer at (x_offset, y_offset). 0 or -1.
int scale_bitmap_region_to_display(int32_t alignment, region_list_class& bitmap_region,
                                   const pixel_info_class& layout, int32_t x_offset, int32_t y_offset, int32_t width,
                                   int32_t height, norva_ref_ptr<region_list_class>& out);

// The region of a w x h image turned by an orientation code (0..7) into the
// image's displayed orientation; spans outside the image are cut. 0 or -1.
int rotate_region(region_list_class& region, int32_t w, int32_t h, int32_t code,
                  norva_ref_ptr<region_list_class>& out);
