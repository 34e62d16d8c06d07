/*
 * Starts a palette as a plain grey ramp: entry 200 is 200 in each table.
 */
#include "display/canvas/canvas_external_palette.h"

canvas_external_palette_class::canvas_external_palette_class() : palette_number(0) {
    for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = static_cast<uint8_t>(i);
}
