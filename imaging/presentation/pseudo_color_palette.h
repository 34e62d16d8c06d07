// The catalogue of pseudo-colour palettes (numbers 0 to 54) that show an
// 8-bit display value in false colour, above all for nuclear medicine.
#pragma once
#include <cstdint>

enum { PSEUDO_COLOR_PALETTE_COUNT = 55 };

// Writes all 256 entries of each table for the palette of that number;
// numbers above 54 give palette 0, the grey ramp. No state, no allocation.
void get_pseudo_color_palette(uint32_t number, uint8_t* red, uint8_t* green, uint8_t* blue);

// The palette's name in the menu and the id of that name in the string
// library (those of palette 0 for numbers above 54).
const char* pseudo_color_palette_name(uint32_t number);
int32_t pseudo_color_palette_string_id(uint32_t number);
