// Sharpening (unsharp masking, strengths 1 to 9) and smoothing (strengths 10 to
// 12) of one plane of 8- or 16-bit samples into a second buffer of the same size.
#pragma once
#include <cstdint>

// 0 when done, also when the plane is too small or the depth or strength is
// outside the tables (nothing written then); -1 when scratch memory failed or
// the column count is negative. Picks the vector kernels when the processor
// test says so.
int sharpen_plane(const void* source, void* destination, int rows, int columns, int bits_per_pixel, int is_signed,
                  int strength);
int sharpen_dispatcher(const void* source, void* destination, int rows, int columns, int bits_per_pixel,
                       int is_signed, int strength);
int mmx_sharpen_dispatcher(const void* source, void* destination, int rows, int columns, int bits_per_pixel,
                           int is_signed, int strength);

#define RQ_SHARPEN_FAMILY(name)                                                           \
    int name##_8u(const uint8_t* source, uint8_t* destination, int rows, int columns, int strength);   \
    int name##_8s(const int8_t* source, int8_t* destination, int rows, int columns, int strength);     \
    int name##_16u(const uint16_t* source, uint16_t* destination, int rows, int columns, int strength); \
    int name##_16s(const int16_t* source, int16_t* destination, int rows, int columns, int strength);

// Portable kernels: integer arithmetic, no log lines.
RQ_SHARPEN_FAMILY(sharpen_3x3)
RQ_SHARPEN_FAMILY(sharpen_5x5)
RQ_SHARPEN_FAMILY(sharpen_7x7)
RQ_SHARPEN_FAMILY(smooth_3x3)
// Vector kernels: the portable destinations, except 8-bit 7x7 where a sample in
// the vector columns may be one more; each writes one trace line.
RQ_SHARPEN_FAMILY(mmx_sharpen_3x3)
RQ_SHARPEN_FAMILY(mmx_sharpen_5x5)
RQ_SHARPEN_FAMILY(mmx_sharpen_7x7)
RQ_SHARPEN_FAMILY(mmx_smooth_3x3)

#undef RQ_SHARPEN_FAMILY
