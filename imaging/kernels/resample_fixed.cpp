/*
 * Turns the shared bilinear template into ordinary functions, one for each listed ratio and sample
 * type, so that a table of function pointers can name them. N source samples become M outputs on
 * both axes. The variant given per ratio decides whether the last output row and column may blend
 * in a second sample.
 */
#include "imaging/kernels/resample_fixed.h"

#include "imaging/kernels/resample_plane.h"

using namespace resample_detail;

// The variant goes in as a run-time argument; bilinear_fixed switches on it once per call, not per
// pixel.
#define RQ_FIXED_MEMBER(name, T, N, M, variant)                                                                    \
    void name(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns,             \
              int destination_row_length) {                                                                        \
        bilinear_fixed<T, N, M>(source, source_row_length, area_start, area_rows, area_columns,                    \
                                destination_row_length, variant);                                                  \
    }
// Pastes the type suffix on, so resample_5to4 yields resample_5to4_8u and its siblings.
#define RQ_FIXED_FAMILY(name, N, M, variant)                 \
    RQ_FIXED_MEMBER(name##_8u, uint8_t, N, M, variant)      \
    RQ_FIXED_MEMBER(name##_8s, int8_t, N, M, variant)       \
    RQ_FIXED_MEMBER(name##_16u, uint16_t, N, M, variant)    \
    RQ_FIXED_MEMBER(name##_16s, int16_t, N, M, variant)

// Reductions close to one: every output reads the samples of its phases.
RQ_FIXED_FAMILY(resample_5to4, 5, 4, BILINEAR_PLAIN)
RQ_FIXED_FAMILY(resample_9to8, 9, 8, BILINEAR_PLAIN)
// Enlargements never read past the sample under their last output.
RQ_FIXED_FAMILY(resample_5to6, 5, 6, BILINEAR_LAST_SINGLE)
RQ_FIXED_FAMILY(resample_3to4, 3, 4, BILINEAR_LAST_SINGLE)
RQ_FIXED_FAMILY(resample_2to3, 2, 3, BILINEAR_LAST_SINGLE)
RQ_FIXED_FAMILY(resample_5to8, 5, 8, BILINEAR_LAST_SINGLE)
RQ_FIXED_FAMILY(resample_3to5, 3, 5, BILINEAR_LAST_SINGLE)
RQ_FIXED_FAMILY(resample_5to9, 5, 9, BILINEAR_LAST_SINGLE)
