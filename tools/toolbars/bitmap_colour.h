// Bitmap helpers of the buttons: colour replacement in place (the greyed
// faces of the multi-state buttons and the pictures the station saves and
// prints), and new bitmaps in the screen's format.
#pragma once
#include "port/gdi/gdi.h"

// Sets every pixel of the bitmap whose colour is exactly the device's
// nearest colour to from (in a memory DC compatible with the screen) to
// to, row by row: 0, or -1 for a null bitmap or one that cannot be
// selected.
int replace_bitmap_colour(port::win::HBITMAP bitmap, port::win::COLORREF from, port::win::COLORREF to);

// A new width x height bitmap in the screen's planes and bits per pixel;
// null when none can be made.
port::win::HBITMAP screen_compatible_bitmap(int width, int height);
