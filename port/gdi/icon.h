// Icons and cursors: an AND mask (1 where the destination shows through), a
// colour picture XORed over what the mask leaves, and a hot spot. Icon and
// cursor handles are one kind, 32-bit ids like every handle. Shared icons
// (loaded with LR_SHARED, the system cursors) belong to their module: the
// caller never destroys them, and they go stale when their module unloads.
#pragma once
#include <cstdint>
#include <vector>

#include "port/gdi/gdi.h"

namespace port {
namespace win {

struct ICONINFO {
    BOOL fIcon;  // FALSE: a cursor
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;   // monochrome; with no colour bitmap twice as high (AND over XOR)
    HBITMAP hbmColor;  // 32 bits a pixel
};

// Copies of the mask and colour bitmaps, which the caller deletes. FALSE
// with 1414 for a handle that is not a live icon or cursor.
BOOL GetIconInfo(HICON icon, ICONINFO* out);
// A new icon or cursor with copies of the bitmaps; null with 87 when the
// mask's size does not match the colour bitmap's.
HICON CreateIconIndirect(const ICONINFO* info);
// No-ops (TRUE) for shared icons; FALSE with 1414 (1402 for a cursor call)
// for a stale or wrong-kind handle.
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);

enum : UINT { DI_MASK = 0x1, DI_IMAGE = 0x2, DI_NORMAL = 0x3 };
// Draws the icon scaled to w x h (0: its own size) at (x, y): the
// destination ANDed with the mask (DI_MASK), then XORed with the colour
// (DI_IMAGE); DI_IMAGE alone copies the colour.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int w, int h, UINT step, HBRUSH flicker_free, UINT flags);

}  // namespace win

// The pixels of an icon: mask 1 where the destination shows through, colour
// 0x00RRGGBB, rows top first.
struct icon_picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> colour;
    int32_t hot_x = 0;
    int32_t hot_y = 0;
    bool cursor = false;
};

// An icon from 0xAARRGGBB pixels, rows top first: alpha below 128 is
// transparent (mask 1, colour 0), the rest opaque (mask 0, its colour).
// Null (logged, last error) for a size outside 1..1024.
win::HICON icon_from_argb(int32_t width, int32_t height, const uint32_t* argb, int32_t hot_x, int32_t hot_y,
                          bool cursor, bool shared);
// Takes a shared icon out of the table (its module is going away); later
// calls on the handle fail.
bool icon_release_shared(win::HICON icon);
// The pixels of a live icon (the backend shows a cursor from them).
bool icon_picture_of(win::HICON icon, icon_picture* out);

// A bitmap in the screen's format from 0x00RRGGBB pixels, rows top first.
win::HBITMAP bitmap_from_rgb(int32_t width, int32_t height, const uint32_t* rgb);

}  // namespace port
