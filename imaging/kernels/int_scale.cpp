/*
 * Scales a sub-image of a sample plane with plain C++ kernels, and routes typed and untyped calls
 * to these or to their vector twins. A kernel first has its two weight-map slots prepared and
 * filled, then gets the clipped destination range and a buffer check, and only then reads samples
 * through the starts and weights of the maps. The maps stay in the caller's slots, so a later call
 * with the same lengths, weight total and algorithm finds them again. The typed entries are
 * stamped out by macros from a few templates.
 */
#include <cstdlib>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "imaging/kernels/int_scale.h"
#include "imaging/kernels/pixel_cpu.h"
#include "imaging/kernels/scale_common.h"

namespace scale_detail {

// Leaves a map object in the slot on both paths: the present one if its key matches in both
// lengths, weight total and algorithm, else a fresh one that build_row_map or build_column_map
// still has to fill. A null slot counts as a mismatch, and testing it first keeps has_key from
// being called through null.
int prepare_slot(scaling_weight_map_slot& slot, int32_t source_length, int32_t destination_length,
                 int32_t weight_total, int32_t algorithm) {
    if (slot && slot->has_key(source_length, destination_length, weight_total, algorithm)) return 0;
    // A map in a slot may be shared with other slots, so it is replaced, never rebuilt.
    slot = new scaling_sub_weight_map_class();
    return 0;
}

// Each axis has its own key, so a call that changes only the column counts replaces the column map
// and keeps the row map.
int prepare_slots(scaling_weight_map_slot& row_slot, scaling_weight_map_slot& column_slot, int32_t source_rows,
                  int32_t source_columns, int32_t destination_rows, int32_t destination_columns,
                  int32_t weight_total, int32_t algorithm) {
    if (prepare_slot(row_slot, source_rows, destination_rows, weight_total, algorithm) != 0) return -1;
    if (prepare_slot(column_slot, source_columns, destination_columns, weight_total, algorithm) != 0) return -1;
    return 0;
}

// The slot must have been through prepare_slot, as it is dereferenced without a test.
// make_weight_map is called for a kept map as well as for a fresh one; its success value 1 becomes
// the 0 used by the setup functions here, and any other value is logged and becomes -1.
int build_column_map(const char* log_name, scaling_weight_map_slot& slot, int32_t source_columns,
                     int32_t destination_columns, int32_t weight_total, int32_t algorithm) {
    if (slot->make_weight_map(source_columns, destination_columns, weight_total, algorithm) == 1) return 0;
    norva_log_error() << log_name << ": could not make column map for scaling from " << source_columns << " to "
                      << destination_columns << norva_log_eol;
    return -1;
}

// Row twin of build_column_map, with the same precondition and return values.
int build_row_map(const char* log_name, scaling_weight_map_slot& slot, int32_t source_rows,
                  int32_t destination_rows, int32_t weight_total, int32_t algorithm) {
    if (slot->make_weight_map(source_rows, destination_rows, weight_total, algorithm) == 1) return 0;
    norva_log_error() << log_name << ": could not make row map for scaling from " << source_rows << " to "
                      << destination_rows << norva_log_eol;
    return -1;
}

// Clips the requested sub-image to the scaled image; row1 and column1 are exclusive. With 100
// destination columns, x = -10 and width = 50 give columns 0 to 40, and x = 80 with the same width
// gives 80 to 100. A request wholly outside gives an end at or below its start, so the range must
// be tested for emptiness before use.
produced_range produced(int32_t destination_rows, int32_t destination_columns, int32_t x, int32_t y,
                        int32_t width, int32_t height) {
    produced_range p;
    p.row0 = y > 0 ? y : 0;
    p.column0 = x > 0 ? x : 0;
    // Summed in 64 bits, so that x = 10 with a width of 2147483647 is cut to destination_columns
    // instead of overflowing.
    int64_t row_end = static_cast<int64_t>(y) + height, column_end = static_cast<int64_t>(x) + width;
    p.row1 = static_cast<int32_t>(row_end < destination_rows ? row_end : destination_rows);
    p.column1 = static_cast<int32_t>(column_end < destination_columns ? column_end : destination_columns);
    return p;
}

// Each row length must be in the same unit as the count it is compared with. The destination needs
// room for the produced part alone: 40 produced columns of a 1000-column scaled image need a row
// length of 40. Buffer heights are not known here and remain the caller's duty.
int check_buffers(const char* log_name, const void* source, int32_t source_columns, int32_t source_row_length,
                  const void* destination, int64_t produced_units, int32_t destination_row_length) {
    if (!source || !destination) {
        norva_log_error() << log_name << ": source or destination buffer is NULL" << norva_log_eol;
        return -1;
    }
    if (source_row_length < source_columns) {
        norva_log_error() << log_name << ": source row length " << source_row_length << " is shorter than its "
                          << source_columns << " columns" << norva_log_eol;
        return -1;
    }
    if (destination_row_length < produced_units) {
        norva_log_error() << log_name << ": destination row length " << destination_row_length
                          << " is shorter than the " << produced_units << " produced" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Logs only; the caller still has to return its own failure code.
void log_temporary_row_failure(const char* log_name, int64_t bytes) {
    norva_log_error() << log_name << ": couldn't malloc " << bytes << " bytes for temporary row buffer"
                      << norva_log_eol;
}

void log_table_failure(const char* log_name, int32_t destination_columns) {
    norva_log_error() << log_name << ": could not allocate " << destination_columns << " shorts for table"
                      << norva_log_eol;
}

}  // namespace scale_detail

using namespace scale_detail;

namespace {

// Equal lengths count as kept: 512 from 512 gives 1.0 and true, 511 from 512 gives false.
bool enlarged_or_kept(int32_t destination, int32_t source) {
    // An empty source counts as enlarged, as the quotient is then infinite.
    return source == 0 ? true : static_cast<double>(destination) / static_cast<double>(source) >= 1.0;
}

// The plain kernels' setup: both weight maps, the part of the destination
// this call produces and the buffer check. 1 to go on, 0 when nothing is
// produced, -1 after a logged failure.
template <class T>
int plain_setup(const char* log_name, produced_range& p, RQ_INT_SCALE_ARGS(T)) {
    // Both axes use this total, and 128 * 128 is the 16384 that plain_tap_kernel divides by, so
    // the two numbers must change together.
    const int32_t total = 128;
    // Preparing comes first because the build functions dereference the slots.
    if (prepare_slots(row_slot, column_slot, source_rows, source_columns, destination_rows, destination_columns,
                      total, algorithm) != 0)
        return -1;
    if (build_column_map(log_name, column_slot, source_columns, destination_columns, total, algorithm) != 0)
        return -1;
    if (build_row_map(log_name, row_slot, source_rows, destination_rows, total, algorithm) != 0) return -1;
    // Worked out after the maps and before the buffer check, so an empty range returns 0 with both
    // slots filled and without looking at the buffers.
    p = produced(destination_rows, destination_columns, x, y, width, height);
    if (p.empty()) return 0;
    if (check_buffers(log_name, source, source_columns, source_row_length, destination, p.column1 - p.column0,
                      destination_row_length) != 0)
        return -1;
    return 1;
}

// Names the parameters declared by RQ_INT_SCALE_ARGS, in the same order, so it works only inside
// functions declared with that macro.
#define RQ_FORWARD_ARGS                                                                                          \
    source, source_rows, source_columns, source_row_length, destination, destination_rows, destination_columns, \
        destination_row_length, x, y, width, height, algorithm, row_slot, column_slot

// Copies one source sample for each produced one, using only the starts of the maps and no
// weights. Column starts 0, 0, 1, 1 turn a source row 5, 9 into 5, 5, 9, 9. An empty request
// returns 0 before the slots are touched.
template <class T>
int replication_kernel(const char* log_name, RQ_INT_SCALE_ARGS(T)) {
    if (width <= 0 || height <= 0) return 0;
    produced_range p;
    const int ready = plain_setup(log_name, p, RQ_FORWARD_ARGS);
    // Passes on both early ends: 0 for an empty range, which is a success, and -1 for a failure
    // already logged.
    if (ready <= 0) return ready;
    const int32_t* row_start = row_slot->starts();
    const int32_t* column_start = column_slot->starts();
    for (int32_t i = p.row0; i < p.row1; ++i) {
        const T* s = source + static_cast<int64_t>(source_row_length) * row_start[i];
        // Shifted back by column0 so that d can be indexed by scaled column: with column0 = 30,
        // d[30] is the first sample of the buffer row.
        T* d = destination + static_cast<int64_t>(i - p.row0) * destination_row_length - p.column0;
        for (int32_t j = p.column0; j < p.column1; ++j) d[j] = s[column_start[j]];
    }
    return 0;
}

// The plain two-tap and four-tap kernels: 32-bit row sums, one division by
// 16384 toward zero at the end.
template <class T, int Taps>
int plain_tap_kernel(RQ_INT_SCALE_ARGS(T)) {
    static const char name[] = "general_bicubic";
    if (width <= 0 || height <= 0) return 0;
    // Only the four-tap form restricts the algorithm, and it does so before the slots are touched.
    // The range test needs the cubic enum values to stay contiguous between these two ends.
    if (Taps == 4 && (algorithm < GENERAL_CUBIC_BSPLINE || algorithm > GENERAL_CUBIC_ADAPTIVE)) {
        norva_log_error() << name << ": must use a bicubic algorithm enum, not " << algorithm << norva_log_eol;
        return -1;
    }
    produced_range p;
    const int ready = plain_setup(name, p, RQ_FORWARD_ARGS);
    if (ready <= 0) return ready;
    const int64_t bytes = static_cast<int64_t>(source_columns) * 4;
    // One entry per source column, so temp is indexed directly by source column, although only
    // c_first to c_last are filled for a given call.
    norva_buffer_ptr<int32_t[]> temp = norva_alloc_buffer<int32_t>(static_cast<size_t>(source_columns));
    if (!temp) {
        log_temporary_row_failure(name, bytes);
        return -1;
    }
    const scaling_sub_weight_map_class& rm = *row_slot;
    const scaling_sub_weight_map_class& cm = *column_slot;
    // rw[k][i] is the weight of tap k for scaled row i, and cw does the same for columns. The null
    // entries of the two-tap form are never read, as the loops stop at Taps.
    const int32_t* rw[4] = {rm.weights(0), rm.weights(1), Taps == 4 ? rm.weights(2) : nullptr,
                            Taps == 4 ? rm.weights(3) : nullptr};
    const int32_t* cw[4] = {cm.weights(0), cm.weights(1), Taps == 4 ? cm.weights(2) : nullptr,
                            Taps == 4 ? cm.weights(3) : nullptr};
    const int32_t* column_start = cm.starts();
    // Limits the vertical pass to source columns that the produced part needs. Starts running from
    // 10 to 14 with four taps need columns 10 to 17. This relies on starts that never decrease,
    // and on a non-empty range for column1 - 1 to be a valid index.
    const int32_t c_first = column_start[p.column0], c_last = column_start[p.column1 - 1] + Taps - 1;
    // Only the two sinc algorithms are limited to the sample range; for the others the quotient
    // goes straight into the cast.
    const bool clamp = Taps == 4 && (algorithm == GENERAL_CUBIC_SINC1 || algorithm == GENERAL_CUBIC_SINC2);
    typedef typename sample_traits<T>::wide wide;
    for (int32_t i = p.row0; i < p.row1; ++i) {
        const T* s = source + static_cast<int64_t>(source_row_length) * rm.starts()[i];
        for (int32_t c = c_first; c <= c_last; ++c) {
            int32_t sum = 0;
            // Vertical pass: tap k reads k source rows below the start row. Doing it first means
            // each column sum is computed once per scaled row and reused by neighbouring scaled
            // columns. The row offset is formed in 64 bits because k times the row length could
            // exceed 32.
            for (int k = 0; k < Taps; ++k) sum += rw[k][i] * static_cast<int32_t>(s[k * static_cast<int64_t>(source_row_length) + c]);
            temp[c] = sum;
        }
        T* d = destination + static_cast<int64_t>(i - p.row0) * destination_row_length - p.column0;
        for (int32_t j = p.column0; j < p.column1; ++j) {
            const int32_t* t = temp.get() + column_start[j];
            wide sum = 0;
            // Horizontal pass over the column sums. The product is formed in the wide type, since
            // t[k] already carries the row weights: a sample of 65535 in an even area gives a
            // column sum of 8388480 before the column weights multiply it again.
            for (int k = 0; k < Taps; ++k) sum += static_cast<wide>(cw[k][j]) * t[k];
            // Takes out both weight totals at once: an even area of 100 gives 12800 in temp,
            // 1638400 in sum and 100 again here. Keeping the row sums undivided until now avoids a
            // second rounding.
            wide v = sum / 16384;
            if (clamp) v = clamp_to(v, sample_traits<T>::min, sample_traits<T>::max);
            d[j] = static_cast<T>(v);
        }
    }
    return 0;
}

// Sends the call to the vector twin when the processor test says yes, otherwise lets
// dispatch_scale choose from the plain kernels. The overloads for T are picked by the argument or
// member types.
template <class T>
int plain_typed_dispatcher(RQ_INT_SCALE_ARGS(T)) {
    if (is_mmx_available())
        return general_mmx_int_scale_dispatcher(source, source_rows, source_columns, source_row_length, destination,
                                                destination_rows, destination_columns, destination_row_length, x,
                                                y, width, height, algorithm, row_slot, column_slot);
    // The order of the initialisers has to follow the members of scale_kernel_family. The
    // functions are defined further down; their declarations in the header are enough here.
    static const scale_kernel_family<T> family = {general_int_replication, general_int_bilinear, general_bicubic};
    return dispatch_scale(family, source, source_rows, source_columns, source_row_length, destination,
                          destination_rows, destination_columns, destination_row_length, x, y, width, height,
                          algorithm, row_slot, column_slot);
}

}  // namespace

namespace scale_detail {
// True only when neither axis shrinks: 512 x 512 to 1024 x 1024 gives true, to 1024 x 256 false.
bool adaptive_runs_two_tap(int32_t destination_rows, int32_t source_rows, int32_t destination_columns,
                           int32_t source_columns) {
    return enlarged_or_kept(destination_rows, source_rows) && enlarged_or_kept(destination_columns, source_columns);
}
}  // namespace scale_detail

// Defines the overloads for one sample type. The bilinear and bicubic entries are one template
// with 2 and 4 taps, so a change to plain_tap_kernel affects both.
#define RQ_DEFINE_PLAIN(T)                                                                              \
    int general_int_scale_dispatcher(RQ_INT_SCALE_ARGS(T)) { return plain_typed_dispatcher<T>(RQ_FORWARD_ARGS); } \
    int general_int_replication(RQ_INT_SCALE_ARGS(T)) {                                                \
        return replication_kernel<T>("general_int_replication", RQ_FORWARD_ARGS);                      \
    }                                                                                                  \
    int general_int_bilinear(RQ_INT_SCALE_ARGS(T)) { return plain_tap_kernel<T, 2>(RQ_FORWARD_ARGS); } \
    int general_bicubic(RQ_INT_SCALE_ARGS(T)) { return plain_tap_kernel<T, 4>(RQ_FORWARD_ARGS); }

// Each type listed in RQ_INT_SCALE_FAMILY needs a line here, or its declared overload has no
// definition at link time.
RQ_DEFINE_PLAIN(uint8_t)
RQ_DEFINE_PLAIN(int8_t)
RQ_DEFINE_PLAIN(uint16_t)
RQ_DEFINE_PLAIN(int16_t)

// The replication kernel of the vector family is the plain one under its own log name.
#define RQ_DEFINE_INT2_REPLICATION(T)                                             \
    int general_int2_replication(RQ_INT_SCALE_ARGS(T)) {                         \
        return replication_kernel<T>("general_int2_replication", RQ_FORWARD_ARGS); \
    }
RQ_DEFINE_INT2_REPLICATION(uint8_t)
RQ_DEFINE_INT2_REPLICATION(int8_t)
RQ_DEFINE_INT2_REPLICATION(uint16_t)
RQ_DEFINE_INT2_REPLICATION(int16_t)

namespace {
// The sample type of untyped buffers picks the typed entry of one family.
template <class Typed>
int untyped(const void* source, int32_t source_rows, int32_t source_columns, int32_t source_row_length,
            void* destination, int32_t destination_rows, int32_t destination_columns,
            int32_t destination_row_length, int32_t x, int32_t y, int32_t width, int32_t height, int32_t algorithm,
            int32_t bytes_per_sample, int32_t signed_flag, scaling_weight_map_slot& row_slot,
            scaling_weight_map_slot& column_slot, Typed typed) {
    static const char name[] = "general_int_scale_dispatcher";
// The casts give the pointers their sample type, and overload resolution inside typed then picks
// the matching entry.
#define RQ_UNTYPED_CALL(T)                                                                                        \
    typed(static_cast<const T*>(source), source_rows, source_columns, source_row_length, static_cast<T*>(destination), \
          destination_rows, destination_columns, destination_row_length, x, y, width, height, algorithm, row_slot,   \
          column_slot)
    // Row lengths count samples, not bytes, so they pass unchanged for either size. Any non-zero
    // signed_flag means signed.
    if (bytes_per_sample == 1) return signed_flag ? RQ_UNTYPED_CALL(int8_t) : RQ_UNTYPED_CALL(uint8_t);
    if (bytes_per_sample == 2) return signed_flag ? RQ_UNTYPED_CALL(int16_t) : RQ_UNTYPED_CALL(uint16_t);
#undef RQ_UNTYPED_CALL
    norva_log_error() << name << ": don't support bicubic scaling with " << "data of size "
                      << bytes_per_sample << " bytes per pixel" << norva_log_eol;
    return -1;
}
}  // namespace

// Matches the parameter order of both untyped entries and of untyped itself, which takes one
// further argument at the end.
#define RQ_UNTYPED_ARGS                                                                                           \
    source, source_rows, source_columns, source_row_length, destination, destination_rows, destination_columns, \
        destination_row_length, x, y, width, height, algorithm, bytes_per_sample, signed_flag, row_slot, column_slot

int general_int_scale_dispatcher(const void* source, int32_t source_rows, int32_t source_columns,
                                 int32_t source_row_length, void* destination, int32_t destination_rows,
                                 int32_t destination_columns, int32_t destination_row_length, int32_t x, int32_t y,
                                 int32_t width, int32_t height, int32_t algorithm, int32_t bytes_per_sample,
                                 int32_t signed_flag, scaling_weight_map_slot& row_slot,
                                 scaling_weight_map_slot& column_slot) {
    // Tested before the sample size is looked at, so on this path an unsupported size is reported
    // by the vector entry.
    if (is_mmx_available()) return general_mmx_int_scale_dispatcher(RQ_UNTYPED_ARGS);
    // The typed forms ask the processor test again; it answers no here as well.
    return untyped(RQ_UNTYPED_ARGS, [](auto&&... args) { return general_int_scale_dispatcher(args...); });
}

int general_mmx_int_scale_dispatcher(const void* source, int32_t source_rows, int32_t source_columns,
                                     int32_t source_row_length, void* destination, int32_t destination_rows,
                                     int32_t destination_columns, int32_t destination_row_length, int32_t x,
                                     int32_t y, int32_t width, int32_t height, int32_t algorithm,
                                     int32_t bytes_per_sample, int32_t signed_flag, scaling_weight_map_slot& row_slot,
                                     scaling_weight_map_slot& column_slot) {
    // An overloaded name can't be deduced as a template argument, so a generic lambda puts off the
    // choice until the typed pointers are known. The call inside has no size and sign arguments,
    // so it reaches a typed overload and not this function again.
    return untyped(RQ_UNTYPED_ARGS, [](auto&&... args) { return general_mmx_int_scale_dispatcher(args...); });
}
