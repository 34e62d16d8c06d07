// Resampling of one plane of 8- or 16-bit pixels (signed or unsigned) into a
// picture centred in a fill-initialised output buffer, by mode (the ratio) and
// filter (the variant). Row lengths are in pixels.
#pragma once
#include <cstdint>

// 0 when done; -1 when bits_per_pixel is not 8 or 16 (nothing touched), when
// the sizes would take a read or write outside the buffers (one log line,
// nothing touched), or when the general scaler refused its scaling type.
int resample_plane_into_centred_buffer(const void* source, int source_rows, int source_columns, void* destination,
                                       int buffer_rows, int buffer_columns, int area_rows, int area_columns,
                                       int bits_per_pixel, int is_signed, int* row_offset, int* column_offset,
                                       int mode, int filter, int fill_with_maximum);

#define RQ_RESAMPLE_DISPATCHER(name, T)                                                                          \
    int name(const T* source, int source_rows, int source_columns, T* destination, int buffer_rows,            \
             int buffer_columns, int area_rows, int area_columns, int* row_offset, int* column_offset, int mode, \
             int filter, T fill_value);
RQ_RESAMPLE_DISPATCHER(resample_plane_8u, uint8_t)
RQ_RESAMPLE_DISPATCHER(resample_plane_8s, int8_t)
RQ_RESAMPLE_DISPATCHER(resample_plane_16u, uint16_t)
RQ_RESAMPLE_DISPATCHER(resample_plane_16s, int16_t)
#undef RQ_RESAMPLE_DISPATCHER

// Mode 9: where a centred one-to-one copy starts and how much of it fits.
void compute_centred_copy_window(int row_shift, int column_shift, int source_rows, int source_columns,
                                 int buffer_rows, int buffer_columns, int* copy_rows, int* copy_columns,
                                 int* source_start, int* source_column_start, int* destination_start,
                                 int* destination_column_start);

// Fixed-ratio kernels: they read the source rows and columns their ratio maps
// the area onto and write exactly the area.
#define RQ_FIXED_KERNEL(name, T)                                                                             \
    void name(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns, \
              int destination_row_length);
#define RQ_FIXED_FAMILY(name)             \
    RQ_FIXED_KERNEL(name##_8u, uint8_t)   \
    RQ_FIXED_KERNEL(name##_8s, int8_t)    \
    RQ_FIXED_KERNEL(name##_16u, uint16_t) \
    RQ_FIXED_KERNEL(name##_16s, int16_t)
RQ_FIXED_FAMILY(resample_5to4)
RQ_FIXED_FAMILY(resample_9to8)
RQ_FIXED_FAMILY(resample_5to6)
RQ_FIXED_FAMILY(resample_3to4)
RQ_FIXED_FAMILY(resample_2to3)
RQ_FIXED_FAMILY(resample_5to8)
RQ_FIXED_FAMILY(resample_3to5)
RQ_FIXED_FAMILY(resample_5to9)
RQ_FIXED_FAMILY(resample_1to3)
RQ_FIXED_FAMILY(resample_1to4)
// Cubic enlargement by 2, 3 and 4: one name, one member per pixel type.
#define RQ_CUBIC_FAMILY(name)           \
    RQ_FIXED_KERNEL(name, uint8_t)      \
    RQ_FIXED_KERNEL(name, int8_t)       \
    RQ_FIXED_KERNEL(name, uint16_t)     \
    RQ_FIXED_KERNEL(name, int16_t)
RQ_CUBIC_FAMILY(cubic_sinc2_1_to_2)
RQ_CUBIC_FAMILY(cubic_sinc2_1_to_3)
RQ_CUBIC_FAMILY(cubic_sinc2_1_to_4)
#undef RQ_CUBIC_FAMILY
#undef RQ_FIXED_FAMILY
#undef RQ_FIXED_KERNEL

// General scaling of the whole source into the area by a scaling type of the
// general scale dispatcher; the weight maps it builds are released on return.
#define RQ_GENERAL_KERNEL(name, T)                                                                             \
    int name(const T* source, int source_rows, int source_columns, int source_row_length, T* area_start,      \
             int area_rows, int area_columns, int destination_row_length, int scaling_type);
RQ_GENERAL_KERNEL(resample_general_8u, uint8_t)
RQ_GENERAL_KERNEL(resample_general_8s, int8_t)
RQ_GENERAL_KERNEL(resample_general_16u, uint16_t)
RQ_GENERAL_KERNEL(resample_general_16s, int16_t)
#undef RQ_GENERAL_KERNEL
