// Bitmaps for output: windows cut out of bitmaps, stretched copies, packed
// device-independent bitmaps in global memory and Windows bitmap files of a
// canvas's picture. Handles returned belong to the caller. GUI thread only.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/pixels/pixel_info.h"
#include "port/gdi/gdi.h"
#include "port/ole/global.h"

class NTnorvaImageCanvas;

// A new width x height bitmap in the screen's format holding the source so
// that its pixel (u, v) lands at (u + x, v + y): negative offsets cut a
// window out of it. 0 (a failed copy only logged), or -1 when no bitmap
// can be made.
int frame_bitmap(port::win::HBITMAP source, int32_t ignored, port::win::HBITMAP& out, int32_t x, int32_t y,
                 int32_t width, int32_t height);

// A new bitmap of (int)width x (int)height with the whole source stretched
// into it; the source itself when that fails (never deleted here).
port::win::HBITMAP resize_bitmap(port::win::HBITMAP bitmap, double width, double height);

// The bitmap as a packed DIB of bits per pixel (8: 256 colours) in movable
// global memory, bottom-up, uncompressed; null when it cannot be made.
port::win::HGLOBAL bitmap_to_dib(port::win::HBITMAP bitmap, port::win::WORD bits);

// A Windows bitmap file of the bitmap (with its palette, or the stock one)
// at its own depth; compression 3 (bit fields) is written as 0. 0 or -1.
int write_bitmap_to_bmp_file(port::win::HBITMAP bitmap, port::win::HPALETTE palette, const char* path,
                             int32_t compression);
// The same of the bitmap the canvas holds after its last paint.
int write_image_canvas_to_bmp_file(NTnorvaImageCanvas* canvas, const char* path, int32_t compression);

class caption_class;
class image_tree_class;
class widget_image_class;

// The face of a screen-format button: each of screens boxes side by side,
// its grids (image lines dotted, series lines medium, study lines thick),
// the free dockable areas shaded, and bitmap 591 or 592 for a one-image
// kind 6 or 7 layout when it fits. A layout that cannot be read gives an
// empty box. A new bitmap the caller deletes, or null.
port::win::HBITMAP create_screen_format_bitmap(int32_t screens, int32_t format, int32_t width, int32_t height);

// The default caption font of a target: height target_height / 20 capped at
// 40 (high resolution) or 25, width target_width / 60, the one shrunk to
// keep 2.5 : 1; at least 12 x 4.
void display_caption_font_size(int32_t target_width, int32_t target_height, bool high_resolution,
                               int32_t& height_out, int32_t& width_out);

// The annotation items of captions drawn onto bitmap as a cell draws them,
// laid out for the image area (width x height at x, y) inside the target
// and the image's pixel layout. 0 (also without captions), or -1.
int display_caption(const pixel_info_class* layout, caption_class* captions, int32_t width, int32_t height,
                    int32_t x, int32_t y, int32_t target_width, int32_t target_height, int32_t ignored,
                    port::win::HBITMAP bitmap);

// The image rendered in the cell as the cell shows it, under the screen
// format key: the canvas's bitmap and (8-bit canvases) palette, both the
// canvas's, valid until the cell is drawn again. Without a present modality
// or body part "DEFAULT" stands in. 0 or -1.
int bitmap_from_widget_image(const norva_ref_ptr<widget_image_class>& cell,
                             const norva_ref_ptr<image_tree_class>& image, port::win::HBITMAP& bitmap,
                             port::win::HPALETTE& palette, int32_t* key);
