// Lossy 8-bit JPEG frames for the image server, from memory to memory, with
// the output in the planar configuration asked for and the DICOM 4:2:2 forms
// kept at their stored chroma resolution. Where the output must be
// rearranged the frame is decoded in bands of 16 lines.
#pragma once
#include <cstdint>

// 0 decoded, 1 failure (logged). planar_configuration is the one wanted for
// the output: 0 colour-by-pixel, 1 colour-by-plane.
int32_t jpeg_decompress_8_with_planar_conversion(const uint8_t* jpeg, int32_t jpeg_size, uint8_t* output,
                                                 int32_t output_size, uint16_t samples_per_pixel,
                                                 const char* photometric, uint16_t rows, uint16_t columns,
                                                 uint16_t planar_configuration);

// Rearrangements of n decoded pixels.
// Three interleaved samples a pixel into three planes.
void split_three_planes(const uint8_t* in, int32_t n, uint8_t* p0, uint8_t* p1, uint8_t* p2);
void split_four_planes(const uint8_t* in, int32_t n, uint8_t* p0, uint8_t* p1, uint8_t* p2, uint8_t* p3);
// (Y, Cb, Cr) pixels into a Y plane of n bytes and Cb and Cr planes of n / 2,
// the chroma of the first pixel of each pair.
void split_422_planes(const uint8_t* in, int32_t n, uint8_t* y, uint8_t* cb, uint8_t* cr);
// (Y, Cb, Cr) pixels into n / 2 groups of Y, Y, Cb, Cr.
void pack_422_band(const uint8_t* in, int32_t n, uint8_t* out);
