// Quarter turns of one plane of 1-, 2- or 4-byte pixels, optionally mirrored
// left to right first, into a separate output plane.
#pragma once
#include <cstdint>

// rotation_mode is an orientation code (orientation_codes.h). Writes the
// output size; 0 on success, -1 when bits_per_pixel is not 8, 16 or 32. A
// code outside 0..7 moves nothing and returns 0.
int rotate_plane(const void* source, int rows, int columns, void* destination, int* output_rows,
                 int* output_columns, int bits_per_pixel, int rotation_mode);
int rotate_plane_16(const void* source, int rows, int columns, void* destination, int* output_rows,
                    int* output_columns, int rotation_mode);
int rotate_plane_32(const void* source, int rows, int columns, void* destination, int* output_rows,
                    int* output_columns, int rotation_mode);
