/*
 * Changes one colour of a bitmap in place, pixel by pixel through a memory DC, and makes new
 * bitmaps in the screen's format.
 */
#include "tools/toolbars/bitmap_colour.h"

#include "base/norva_log.h"

using namespace port::win;

int replace_bitmap_colour(HBITMAP bitmap, COLORREF from, COLORREF to) {
    static const char name[] = "replace_bitmap_colour";
    BITMAP bm{};
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm)) {
        norva_log_error() << name << ": no bitmap" << norva_log_eol;
        return -1;
    }
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = dc ? SelectObject(dc, bitmap) : HGDIOBJ();
    // A bitmap can be selected into only one DC at a time, so one that is in use elsewhere fails
    // here.
    if (!old) {
        norva_log_error() << name << ": the bitmap cannot be selected" << norva_log_eol;
        if (dc) DeleteDC(dc);
        return -1;
    }
    const COLORREF match = GetNearestColor(dc, from);
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x)
            if (GetPixel(dc, x, y) == match) SetPixel(dc, x, y, to);
    // The bitmap must be out of the DC before its owner can select it again or delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return 0;
}

HBITMAP screen_compatible_bitmap(int width, int height) {
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    if (!screen) return HBITMAP();
    HBITMAP made = CreateCompatibleBitmap(screen, width, height);
    DeleteDC(screen);
    return made;
}
