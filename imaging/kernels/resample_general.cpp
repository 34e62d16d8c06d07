/*
 * Gives the general integer scaler one plain signature per sample type, with the weight maps kept
 * inside the call.
 */
#include "imaging/kernels/int_scale.h"
#include "imaging/kernels/resample_plane.h"

namespace {

// Passes the scaler's result back unchanged, so judging a failure is left to the caller.
template <class T>
int general_typed(const T* source, int source_rows, int source_columns, int source_row_length, T* area_start,
                  int area_rows, int area_columns, int destination_row_length, int scaling_type) {
    // Fresh slots for each call mean that no weights carry over from one plane size to the next.
    scaling_weight_map_slot row_map, column_map;
    // The area's size goes in twice, first as rows then columns, later as columns then rows. Both
    // are int, so a swapped pair would still compile.
    const int result = general_int_scale_dispatcher(source, source_rows, source_columns, source_row_length, area_start,
                                                    area_rows, area_columns, destination_row_length, 0, 0,
                                                    area_columns, area_rows, scaling_type, row_map, column_map);
    // No map outlives the call; the slots would drop them anyway, this keeps the order.
    column_map.release();
    row_map.release();
    return result;
}

}  // namespace

#define RQ_GENERAL_MEMBER(name, T)                                                                              \
    int name(const T* source, int source_rows, int source_columns, int source_row_length, T* area_start,       \
             int area_rows, int area_columns, int destination_row_length, int scaling_type) {                  \
        return general_typed(source, source_rows, source_columns, source_row_length, area_start, area_rows,    \
                             area_columns, destination_row_length, scaling_type);                              \
    }
// The suffixes must match those that RQ_KERNEL_SET pastes together.
RQ_GENERAL_MEMBER(resample_general_8u, uint8_t)
RQ_GENERAL_MEMBER(resample_general_8s, int8_t)
RQ_GENERAL_MEMBER(resample_general_16u, uint16_t)
RQ_GENERAL_MEMBER(resample_general_16s, int16_t)
