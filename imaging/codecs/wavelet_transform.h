// The inverse wavelet transform: integer lifting kernels of the three filter
// families in 16- and 32-bit forms, one level of the 2-D transform, chroma
// replication and the Y, Cb, Cr to R, G, B step.
#pragma once
#include <cstdint>

enum { WAVELET_FILTER_TWO_TEN = 0, WAVELET_FILTER_TWO_TEN_WIDE = 1, WAVELET_FILTER_TWO_SIX = 2,
       WAVELET_FILTER_NINE_SEVEN = 3 };

// One vector of n (at least 8) in place: the ceil(n/2) low-pass values, then
// the floor(n/2) high-pass ones, become the rebuilt signal. low needs n/2 + 5
// entries, high n/2 + 1.
void inverse_two_ten(int16_t* x, int32_t n, int32_t* low, int32_t* high);
void inverse_two_ten(int32_t* x, int32_t n, int32_t* low, int32_t* high);
void inverse_two_six(int16_t* x, int32_t n, int32_t* low, int32_t* high);
void inverse_two_six(int32_t* x, int32_t n, int32_t* low, int32_t* high);
void inverse_nine_seven(int16_t* x, int32_t n, int32_t* low, int32_t* high);
void inverse_nine_seven(int32_t* x, int32_t n, int32_t* low, int32_t* high);

// One level on the top-left rows x columns of a plane: columns, then rows.
void inverse_wavelet_level(int16_t* const* plane, int32_t rows, int32_t columns, int32_t filter_kind);
// The same with the two-ten kernel on 32-bit samples, each row clamped to at
// most 2^bits_stored - 1 after its transform.
void inverse_wavelet_level_wide(int32_t* const* plane, int32_t rows, int32_t columns, int32_t bits_stored);

// Each sample of the top-left floor(rows/2) x floor(columns/2) becomes a 2 x 2
// square, in place.
void replicate_chroma(int16_t* const* plane, int32_t rows, int32_t columns);
// Planes Y, Cb, Cr become R, G, B in place.
void ycbcr_to_rgb(int32_t rows, int32_t columns, int16_t* const* y, int16_t* const* cb, int16_t* const* cr);
