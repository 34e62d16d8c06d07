// Blocks of YBR frames to UYVY (for video overlay surfaces) or to BGR / BGRX
// bitmaps, with the luminance mapped through the canvas's table on the way, and
// the two 4:2:2 reorderings of the JPEG decoder.
//
// Block arguments: source base, destination base, table, source x and y,
// destination x and y, width, height, plane size (bytes from the Y plane to the
// Cb plane; unused for interleaved layouts), input and output bytes per line.
#pragma once
#include <cstdint>

// 256 entries: 16 + ((112 x c) >> 7), full-range chroma into the video range.
const uint8_t* uyvy_chroma_table();

#define RQ_UYVY_BLOCK_ARGS(TableType)                                                                         \
    const uint8_t *source, uint8_t *destination, const TableType *table, int32_t source_x, int32_t source_y, \
        int32_t destination_x, int32_t destination_y, int32_t width, int32_t height, int32_t plane_size,     \
        int32_t input_bytes_per_line, int32_t output_bytes_per_line

// With a 256-byte luminance table.
int ybr_full_separate_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t));
int ybr_full_interleaved_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t));
int ybr_full_422_interleaved_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t));
// partial: the chroma is already video range and is copied.
int ybr_422_separate_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t partial);

// With a pair table (65536 entries: table(b1) << 8 | table(b0) at b1 << 8 | b0):
// the plain form below when the processor test says no, else the vector form.
int ybr_full_separate_to_UYVY_double_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint16_t));
int ybr_full_422_separate_to_UYVY_double_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint16_t), int32_t partial);
int ybr_full_separate_to_UYVY_double_byte_lookup_mmx(RQ_UYVY_BLOCK_ARGS(uint16_t));
int ybr_full_422_separate_to_UYVY_double_byte_lookup_mmx(RQ_UYVY_BLOCK_ARGS(uint16_t), int32_t partial);

// To bitmaps; a null table takes the luminance unchanged.
int ybr_422_separate_to_bgrx_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t partial);
int ybr_422_separate_to_bgr_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t bottom_up, int32_t partial);
int ybr_full_separate_to_bgrx_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t));
int ybr_full_separate_to_bgr_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t bottom_up);

// One row of groups Y0, Cb, Y1, Cr: split into planes, or reordered to Y0, Y1,
// Cb, Cr. Only whole groups are converted.
int ycbycr_to_separate(const uint8_t* source, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width);
int ycbycr_to_yycbcr(const uint8_t* source, uint8_t* destination, int32_t width);
