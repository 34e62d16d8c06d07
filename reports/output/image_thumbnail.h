// Thumbnails: one image of the study model fetched at a wanted size and
// shown through its own window and lookup tables as a bottom-up
// device-independent bitmap (8-bit grey with a palette that leaves the
// twenty static colours alone, or 24-bit BGR). GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "port/gdi/gdi.h"

class image_tree_class;
class presentation_lut_class;

// The grey bitmap's palette indices run 10..245: display value i maps to
// (int)(i x 235 / 255 + 10).
void thumbnail_grey_mapping(uint8_t table[256]);
// The grey colour table: entry i is v(i) = 0 up to 9, 255 from 246, else
// (255 i - 2550) / 235.
uint8_t thumbnail_grey_level(int32_t index);

// The table from stored value to display value of the presentation
// (bits_per_sample 8: 256 bytes; 16: 65536 bytes), through output_map (256
// entries, the grey bitmaps' indices) for grey frames and straight for
// colour ones. 0, or -1 (logged).
int build_display_lookup_table(const presentation_lut_class& presentation, int32_t screen, const uint8_t* output_map,
                               void* table, int32_t bits_per_sample, int32_t byte_order_inverted, int32_t grey);

// The image fetched synchronously at width x height (its natural size for
// -1 x -1) as a new DIB section in bitmap (the caller deletes it) and, for
// grey frames, a new logical palette in palette (the caller's too). header
// points into one buffer shared by every call: it holds this bitmap's header
// and colour table until the next call. bits are the bitmap's, image_size
// its stride x rows bytes; request_argument reaches the image server
// untouched. 0, also for a frame the server marks as a problem (then no
// bitmap: bitmap stays null); -1 (logged) on failure.
int bitmap_from_image_tree(const norva_ref_ptr<image_tree_class>& image, int32_t width, int32_t height,
                           port::win::HBITMAP& bitmap, port::win::HPALETTE& palette,
                           norva_ref_ptr<pixel_info_class>& layout, int32_t size[2],
                           port::win::BITMAPINFOHEADER*& header, void*& bits, int32_t& image_size,
                           int32_t request_argument);
