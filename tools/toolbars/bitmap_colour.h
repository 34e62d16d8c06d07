// Colour replacement in a bitmap, in place: the greyed faces of the
// multi-state buttons and the pictures the station saves and prints.
#pragma once
#include "port/gdi/gdi.h"

// Sets every pixel of the bitmap whose colour is exactly the device's
// nearest colour to from (in a memory DC compatible with the screen) to
// to, row by row: 0, or -1 for a null bitmap or one that cannot be
// selected.
int replace_bitmap_colour(port::win::HBITMAP bitmap, port::win::COLORREF from, port::win::COLORREF to);
