// The device-independent bitmaps a canvas composes its picture in when it
// paints through GDI: the header for the screen's pixel format, the DIB
// section, and for 8 bits the colour table and its logical palette. A bitmap
// is made again only when its size, format or orientation changes; a new
// palette touches only the logical palette. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "port/gdi/gdi.h"

class image_canvas_bitmap_class : public norva_refable_class {
public:
    image_canvas_bitmap_class();
    virtual ~image_canvas_bitmap_class();
    image_canvas_bitmap_class(const image_canvas_bitmap_class&) = delete;
    image_canvas_bitmap_class& operator=(const image_canvas_bitmap_class&) = delete;

    // Deletes the DIB section and logical palette and forgets everything.
    void reset();
    // Keeps the bitmap when it already has the rectangle's size, the depth
    // type (a display depth code 0..5) and the orientation, refreshing an
    // 8-bit palette; else makes it anew (recreated and palette_changed 1).
    // The palette is 256 entries, or null. 0 or -1.
    int verify_bitmap(port::win::HDC dc, const port::win::RECT& rect, int32_t depth_type, int32_t bottom_up_flag,
                      int32_t palette_key, const port::win::RGBQUAD* palette, int32_t& recreated,
                      int32_t& palette_changed);
    int set_DIB_header(int32_t palette_key, const port::win::RGBQUAD* palette);
    int create_DIB(port::win::HDC dc);
    // Keeps a copy of the palette when its key is new or no logical palette
    // exists; changed 1 for a new key.
    int set_palette_mapping(int32_t palette_key, const port::win::RGBQUAD* palette, int32_t& changed);
    int make_palette();

    // Bits, size, row length and bytes per pixel; -1 without a DIB section.
    int get_bitmap_info(uint8_t*& bits_out, int32_t& height_out, int32_t& width_out, int32_t& stride_out,
                        int32_t& bytes_per_pixel) const;
    int get_header(port::win::BITMAPINFOHEADER*& out) const;
    int get_bitmap_block(port::win::BITMAPINFO*& out) const;
    int get_palette_data(const port::win::RGBQUAD*& out) const;
    int get_palette_handle(port::win::HPALETTE& out) const;
    int get_bitmap_handle(port::win::HBITMAP& out) const;
    int is_top_down_fixed_palette() const;

    int32_t depth() const { return depth_type; }
    int32_t is_bottom_up() const { return bottom_up; }

private:
    port::win::BITMAPINFOHEADER* header;
    port::win::RGBQUAD* palette_entries;
    port::win::HPALETTE logical_palette;
    port::win::HBITMAP dib_section;
    port::win::BITMAPINFO* header_block;
    int32_t stride;
    int32_t width;
    int32_t height;
    int32_t created;
    uint8_t* bits;
    int32_t depth_type;
    int32_t bottom_up;
    norva_ref_ptr<malloc_memory_class> header_memory;
    norva_ref_ptr<malloc_memory_class> palette_memory;
    int32_t palette_key_;
};

// Copies the source rectangle (left, top, right, bottom) of one bitmap to
// the destination rectangle of another of the same depth, row by row in
// image order whatever either's orientation. Both rectangles must have one
// size and lie inside their bitmaps. 0 or -1.
int blit_between_dibs(const norva_ref_ptr<image_canvas_bitmap_class>& source,
                      const norva_ref_ptr<image_canvas_bitmap_class>& destination,
                      const port::win::RECT& source_rect, const port::win::RECT& destination_rect);
// Sets the rectangle's bytes to 0; it must lie inside the bitmap. 0 or -1.
int zero_region_of_dib(const norva_ref_ptr<image_canvas_bitmap_class>& bitmap, const port::win::RECT& rect);
