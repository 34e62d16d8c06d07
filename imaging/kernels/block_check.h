// The bounds test of the block kernels, which are given no buffer sizes: a
// block whose rows start before a line or run past its end would read or write
// outside the caller's buffers, and is refused with one error line.
#pragma once
#include <cstdint>

// source_end and destination_end: the byte just past the block's row within a
// line, counted from the line's start.
bool block_fits(const char* name, int32_t source_x, int32_t source_y, int32_t destination_x,
                int32_t destination_y, int32_t width, int64_t source_end, int32_t input_bytes_per_line,
                int64_t destination_end, int32_t output_bytes_per_line);
