// Whole frames through a display table into bitmap rows: grey frames of one
// or two bytes per sample straight into a bottom-up 8-bit bitmap, colour
// frames of one byte per sample into interleaved red-green-blue.
#pragma once
#include <cstdint>

// The lookup kinds of the tables below.
enum {
    FRAME_LOOKUP_GREY_8 = 0,   // 256 bytes, one-byte grey samples
    FRAME_LOOKUP_COLOUR = 1,   // 256 bytes, applied to each colour sample
    FRAME_LOOKUP_GREY_16 = 2,  // 65536 bytes, two-byte grey samples
};

// Destination row k from source row source_y + rows - 1 - k, so that a
// top-down frame lands upright in a bottom-up bitmap. 0, or -1 (logged) for
// a null buffer or table, a table of another kind or a block that does not
// fit its strides.
int lookup_8_to_8_grey(const void* source, void* destination, const uint8_t* table, int32_t kind, int32_t source_x,
                       int32_t source_y, int32_t columns, int32_t rows, int32_t source_stride,
                       int32_t destination_stride);
// The same for two-byte little-endian samples; a null table, or a kind other
// than FRAME_LOOKUP_GREY_16 (logged), takes each sample's low byte.
int lookup_16_to_8_grey(const void* source, void* destination, const uint8_t* table, int32_t kind,
                        int32_t source_x, int32_t source_y, int32_t columns, int32_t rows, int32_t source_stride,
                        int32_t destination_stride);
// Colour samples, planar (planar_type 0: three planes of rows x
// source_stride bytes, red first) or interleaved (2: source_stride bytes per
// row of red-green-blue), each through the table into top-down interleaved
// red-green-blue rows of destination_stride bytes. 0, or -1 (logged).
int lookup_8_to_8_colour(const void* source, void* destination, const uint8_t* table, int32_t kind,
                         int32_t planar_type, int32_t columns, int32_t rows, int32_t source_stride,
                         int32_t destination_stride);
