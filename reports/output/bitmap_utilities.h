// Bitmaps for output: windows cut out of bitmaps, stretched copies, packed
// device-independent bitmaps in global memory and Windows bitmap files of a
// canvas's picture. Handles returned belong to the caller. GUI thread only.
#pragma once
#include <cstdint>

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
