// The graphics library: the station's cursors, icons and toolbar pictures,
// and the composed cursors and bitmaps built from them. The program links
// it; the exports have C linkage and are found by GetProcAddress as well.
//
// Ids use their low 16 bits. Every export gives null (0) while the module
// handle is unset, for an unknown id and for a negative size, and logs
// nothing. Sizes of 0 take a picture's own size.
#pragma once
#include "port/gdi/gdi.h"
#include "port/gdi/icon.h"
#include "port/sys/modules.h"

// The handles are one 32-bit id in a trivially copyable class, passed as the
// id itself; only C++ calls these, C linkage keeps the names plain.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

extern "C" {

// Shared images of the library: the caller never destroys them.
port::win::HICON get_icon(int id, int width, int height);
port::win::HCURSOR get_cursor(int id, int width, int height);

// New cursors (hot spot of the first), which the caller destroys. Masked: the
// cursor transparent wherever the mask cursor is. Overlaid: opaque where
// either is, the colours ORed.
port::win::HCURSOR get_cursor_with_mask(int id, int width, int height, int mask_id);
port::win::HCURSOR get_cursor_with_overlay(int id, int width, int height, int overlay_id);
port::win::HCURSOR get_cursor_with_mask_and_overlay(int id, int width, int height, int overlay_id, int mask_id);

// New bitmaps in the screen's format, which the caller deletes: the picture
// with every pixel of from_colour made to_colour, then stretched to width x
// height. A size of 0 gives the mapped picture at its own size (and without
// the overlay). The overlay's pixels replace the picture's, from the top
// left, except those of the device's nearest colour to overlay_transparent.
port::win::HBITMAP get_scaled_bitmap(int id, int width, int height);
port::win::HBITMAP get_scaled_mapped_bitmap(int id, int width, int height, port::win::COLORREF from_colour,
                                            port::win::COLORREF to_colour);
port::win::HBITMAP get_scaled_mapped_bitmap_ex(int id, int width, int height, port::win::COLORREF from_colour,
                                               port::win::COLORREF to_colour);
port::win::HBITMAP get_scaled_bitmap_with_overlay(int id, int width, int height, port::win::COLORREF from_colour,
                                                  port::win::COLORREF to_colour, int overlay_id,
                                                  port::win::COLORREF overlay_transparent);
// A new width x height bitmap of fill_colour with the picture centred on it,
// or cut to its centre when larger; a size of 0 gives the picture as it is.
port::win::HBITMAP get_filled_bitmap(int id, int width, int height, port::win::COLORREF fill_colour);

// 1 with the toolbar pictures' id table for kind 1, else 0 with an empty
// table; the table ends with 0, and *count (when asked) is its length
// before the 0.
int get_graphics_id_list(int kind, const int** table, int* count);
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace zeltog32 {

// The module handle the exports load from, recorded by the library's
// start-up code; tests set it (null: every export gives null).
port::win::HMODULE module_handle();
void set_module_handle(port::win::HMODULE module);

}  // namespace zeltog32
