// Separable scaling of one plane of 8- or 16-bit samples (signed or unsigned)
// and of interleaved 3-byte pixels into a sub-image of the scaled result, with
// replication, two-tap and four-tap kernels in a plain and a vector family.
//
// Geometry common to every call: the source (first sample, rows, columns, row
// length in samples), the size of the whole scaled image, and the sub-image
// x, y, width, height in its coordinates. The destination buffer holds only the
// produced part: buffer row 0 is scaled row max(y, 0), buffer column 0 is scaled
// column max(x, 0). Each call takes two caller-owned weight-map slots (rows,
// columns) that keep their maps between calls.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/kernels/weight_map.h"

typedef norva_ref_ptr<scaling_sub_weight_map_class> scaling_weight_map_slot;

// Untyped entry: bytes_per_sample 1 or 2, signed_flag non-zero for signed samples.
int general_int_scale_dispatcher(const void* source, int32_t source_rows, int32_t source_columns,
                                 int32_t source_row_length, void* destination, int32_t destination_rows,
                                 int32_t destination_columns, int32_t destination_row_length, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t algorithm, int32_t bytes_per_sample,
                                 int32_t signed_flag, scaling_weight_map_slot& row_slot,
                                 scaling_weight_map_slot& column_slot);

#define RQ_INT_SCALE_ARGS(T)                                                                                    \
    const T *source, int32_t source_rows, int32_t source_columns, int32_t source_row_length, T *destination,  \
        int32_t destination_rows, int32_t destination_columns, int32_t destination_row_length, int32_t x,      \
        int32_t y, int32_t width, int32_t height, int32_t algorithm, scaling_weight_map_slot &row_slot,        \
        scaling_weight_map_slot &column_slot

#define RQ_INT_SCALE_FAMILY(name)           \
    int name(RQ_INT_SCALE_ARGS(uint8_t));  \
    int name(RQ_INT_SCALE_ARGS(int8_t));   \
    int name(RQ_INT_SCALE_ARGS(uint16_t)); \
    int name(RQ_INT_SCALE_ARGS(int16_t));

// Typed entries; each asks the processor test and goes to its vector twin when it says yes.
RQ_INT_SCALE_FAMILY(general_int_scale_dispatcher)
// Plain kernels, weight total 128.
RQ_INT_SCALE_FAMILY(general_int_replication)
RQ_INT_SCALE_FAMILY(general_int_bilinear)
RQ_INT_SCALE_FAMILY(general_bicubic)

// Vector twins: route as the plain dispatchers without a processor test of their own.
int general_mmx_int_scale_dispatcher(const void* source, int32_t source_rows, int32_t source_columns,
                                     int32_t source_row_length, void* destination, int32_t destination_rows,
                                     int32_t destination_columns, int32_t destination_row_length, int32_t x,
                                     int32_t y, int32_t width, int32_t height, int32_t algorithm,
                                     int32_t bytes_per_sample, int32_t signed_flag, scaling_weight_map_slot& row_slot,
                                     scaling_weight_map_slot& column_slot);
RQ_INT_SCALE_FAMILY(general_mmx_int_scale_dispatcher)
// Vector kernels with 16-bit intermediates: two-tap and replication with weight
// total 128, four-tap with 64.
RQ_INT_SCALE_FAMILY(general_int2_replication)
RQ_INT_SCALE_FAMILY(general_int2_bilinear)
RQ_INT_SCALE_FAMILY(general_int2_bicubic)

// Interleaved 3-byte pixels, always scaled bilinearly. The source row length is
// in pixels, the destination row length in bytes.
#define RQ_RGB_SCALE_ARGS                                                                                        \
    const uint8_t *source, int32_t source_rows, int32_t source_columns, int32_t source_row_length,             \
        uint8_t *destination, int32_t destination_rows, int32_t destination_columns, int32_t x, int32_t y,     \
        int32_t width, int32_t height, int32_t algorithm, int32_t destination_row_length,                      \
        scaling_weight_map_slot &row_slot, scaling_weight_map_slot &column_slot

int general_subimage_RGB_scale_dispatcher(RQ_RGB_SCALE_ARGS);
int general_mmx_subimage_RGB_scale_dispatcher(RQ_RGB_SCALE_ARGS);
int general_subimage_RGB_bilinear(RQ_RGB_SCALE_ARGS);
int general_mmx_subimage_RGB_bilinear(RQ_RGB_SCALE_ARGS);
