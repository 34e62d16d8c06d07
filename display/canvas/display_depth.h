// How the screen stores a pixel (the display depth codes the lookup tables
// and painters share) and the false-colour tables that turn an 8-bit grey
// value into a screen pixel through a pseudo-colour palette.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "display/canvas/canvas_external_palette.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/gdi.h"

enum {
    DISPLAY_DEPTH_32_BIT = 0,
    DISPLAY_DEPTH_24_BIT = 1,
    DISPLAY_DEPTH_16_BIT = 2,  // red 5, green 6, blue 5
    DISPLAY_DEPTH_15_BIT = 3,  // red 5, green 5, blue 5
    DISPLAY_DEPTH_8_BIT_FIXED_PALETTE = 4,
    DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE = 5,
    DISPLAY_DEPTH_UNSUPPORTED = 6,
    DISPLAY_DEPTH_UYVY = 7,  // set by the painter for YUV overlay surfaces
    DISPLAY_DEPTH_YUY2 = 8,
};

// The depth code of the primary surface: only the pixel format's bit count
// and green mask are read, and on 8 bits the DC's system palette.
int32_t find_display_depth(port::win::HDC dc, const port::win::DDSURFACEDESC& description);

// 32, 24 or 16 bits for the codes that have them, 8 for every other code.
int32_t display_depth_bits_per_pixel(int32_t depth);
bool display_depth_is_yuv(int32_t depth);

// The pair form of a table of 256 16-bit pixels: entry h * 256 + l of the
// 65536 32-bit words holds pixel l in its low half and pixel h in its high
// half, so that two 8-bit pixels read as one little-endian word (first pixel
// low) give both screen pixels in one read.
void expand_to_pair_table(const uint16_t* single, uint32_t* pairs);

// 256 16-bit words: grey value i in the palette's colour i as a 5-5-5 or
// 5-6-5 pixel. Replaces what table held; 0, or -1 (logged) when memory or the
// palette is missing.
int find_single_8gray_to_15or16rgb_false_palette(int32_t fifteen_bit, const canvas_external_palette_class* palette,
                                                 norva_ref_ptr<base_memory_class>& table);
// The pair form of the single table.
int find_dual_8gray_to_15or16rgb_false_palette(int32_t fifteen_bit, const canvas_external_palette_class* palette,
                                               norva_ref_ptr<base_memory_class>& table);
// 256 32-bit words 0x00RRGGBB.
int find_single_8gray_to_32rgb_false_palette(const canvas_external_palette_class* palette,
                                             norva_ref_ptr<base_memory_class>& table);
