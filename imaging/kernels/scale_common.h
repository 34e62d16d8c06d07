// Shared steps of the scaling kernels: slots, maps, the produced range and the
// buffer checks. Internal to the kernels.
#pragma once
#include <cstdint>
#include <limits>

#include "base/norva_log.h"
#include "imaging/kernels/int_scale.h"

namespace scale_detail {

template <class T>
struct sample_traits {
    static constexpr int32_t min = std::numeric_limits<T>::min();
    static constexpr int32_t max = std::numeric_limits<T>::max();
    // Accumulator of the final two-pass sums; 16-bit sums can pass 32 bits with
    // large negative lobes.
    typedef typename std::conditional<(sizeof(T) > 1), int64_t, int32_t>::type wide;
};

inline int32_t clamp_to(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

// Puts a fresh map into a slot that is empty or keyed otherwise; -1 when no map
// object can be made.
int prepare_slot(scaling_weight_map_slot& slot, int32_t source_length, int32_t destination_length,
                 int32_t weight_total, int32_t algorithm);

// Both slots in the order rows, columns.
int prepare_slots(scaling_weight_map_slot& row_slot, scaling_weight_map_slot& column_slot, int32_t source_rows,
                  int32_t source_columns, int32_t destination_rows, int32_t destination_columns,
                  int32_t weight_total, int32_t algorithm);

// Builds the map in the slot, logging the kernel's line when it fails.
int build_column_map(const char* log_name, scaling_weight_map_slot& slot, int32_t source_columns,
                     int32_t destination_columns, int32_t weight_total, int32_t algorithm);
int build_row_map(const char* log_name, scaling_weight_map_slot& slot, int32_t source_rows,
                  int32_t destination_rows, int32_t weight_total, int32_t algorithm);

struct produced_range {
    int32_t row0, row1;        // scaled rows [row0, row1)
    int32_t column0, column1;  // scaled columns [column0, column1)
    bool empty() const { return row0 >= row1 || column0 >= column1; }
};

produced_range produced(int32_t destination_rows, int32_t destination_columns, int32_t x, int32_t y,
                        int32_t width, int32_t height);

// Refuses null buffers and row lengths shorter than the rows they must hold,
// which would read or write past the caller's buffers.
int check_buffers(const char* log_name, const void* source, int32_t source_columns, int32_t source_row_length,
                  const void* destination, int64_t produced_units, int32_t destination_row_length);

// Value 7 runs the two-tap kernel when neither direction shrinks.
bool adaptive_runs_two_tap(int32_t destination_rows, int32_t source_rows, int32_t destination_columns,
                           int32_t source_columns);

// The kernels one family (plain or vector) runs for each algorithm.
template <class T>
struct scale_kernel_family {
    int (*replication)(RQ_INT_SCALE_ARGS(T));
    int (*two_tap)(RQ_INT_SCALE_ARGS(T));
    int (*four_tap)(RQ_INT_SCALE_ARGS(T));
};

// The typed dispatch both families share: the algorithm picks the kernel,
// value 7 the two-tap one when neither direction shrinks.
template <class T>
int dispatch_scale(const scale_kernel_family<T>& family, RQ_INT_SCALE_ARGS(T)) {
    static const char name[] = "general_int_scale_dispatcher";
    int (*kernel)(RQ_INT_SCALE_ARGS(T)) = nullptr;
    switch (algorithm) {
    case GENERAL_REPLICATION:
        kernel = family.replication;
        break;
    case GENERAL_AVERAGING_REPLICATION:
    case GENERAL_BILINEAR:
        kernel = family.two_tap;
        break;
    case GENERAL_BELL:
        norva_log_error() << name << "Can't do BILINEAR OR BELL yet" << norva_log_eol;
        return -1;
    case GENERAL_CUBIC_BSPLINE:
    case GENERAL_CUBIC_SINC1:
    case GENERAL_CUBIC_SINC2:
        kernel = family.four_tap;
        break;
    case GENERAL_CUBIC_ADAPTIVE:
        if (destination_rows <= 0 || destination_columns <= 0) return -1;
        if (adaptive_runs_two_tap(destination_rows, source_rows, destination_columns, source_columns)) {
            kernel = family.two_tap;
            algorithm = GENERAL_BILINEAR;
        } else {
            kernel = family.four_tap;
        }
        break;
    default:
        norva_log_error() << name << ": unknown scaling type " << algorithm << norva_log_eol;
        return -1;
    }
    return kernel(source, source_rows, source_columns, source_row_length, destination, destination_rows,
                  destination_columns, destination_row_length, x, y, width, height, algorithm, row_slot,
                  column_slot);
}

void log_temporary_row_failure(const char* log_name, int64_t bytes);
void log_table_failure(const char* log_name, int32_t destination_columns);

}  // namespace scale_detail
