/*
 * Maps whole frames to display bytes, refusing unusable arguments before a single destination byte
 * is written. The two grey functions check the table kind and the block, then hand the work to the
 * bottom-up block kernels of line_lookup with the destination origin at 0, 0. The colour function
 * makes the same checks but runs its own top-down loop. No state is kept between calls.
 */
#include "imaging/kernels/frame_lookups.h"

#include "base/norva_log.h"
#include "imaging/kernels/line_lookup.h"

namespace {

// Row sizes arrive as 64-bit byte counts, so callers can form 2 * (x + columns) or 3 * columns
// without overflow before the comparison. Zero columns or rows pass. Only widths are compared with
// strides; that the buffers hold enough rows is up to the caller.
bool block_ok(const char* name, const void* source, const void* destination, int32_t columns, int32_t rows,
              int64_t source_row_bytes, int32_t source_stride, int64_t destination_row_bytes,
              int32_t destination_stride) {
    if (!source || !destination) {
        norva_log_error() << name << ": input or output data pointers are NULL" << norva_log_eol;
        return false;
    }
    if (columns < 0 || rows < 0 || source_row_bytes > source_stride || destination_row_bytes > destination_stride) {
        norva_log_error() << name << ": a block of " << columns << " x " << rows << " does not fit the strides "
                          << source_stride << " and " << destination_stride << norva_log_eol;
        return false;
    }
    return true;
}

}  // namespace

int lookup_8_to_8_grey(const void* source, void* destination, const uint8_t* table, int32_t kind, int32_t source_x,
                       int32_t source_y, int32_t columns, int32_t rows, int32_t source_stride,
                       int32_t destination_stride) {
    static const char name[] = "lookup_8_to_8_grey";
    if (!table || kind != FRAME_LOOKUP_GREY_8) {
        norva_log_error() << name << ": no byte table (kind " << kind << ")" << norva_log_eol;
        return -1;
    }
    // The origin is tested apart because block_ok sees only the sum: source_x = -4 with 10 columns
    // would look like a row of 6 bytes.
    if (source_x < 0 || source_y < 0 ||
        !block_ok(name, source, destination, columns, rows, static_cast<int64_t>(source_x) + columns, source_stride,
                  columns, destination_stride))
        return -1;
    return do_double_pixel_lookup_bottom_up(source, destination, table, DOUBLE_LOOKUP_BYTE_TABLE, source_x, source_y,
                                            0, 0, columns, rows, source_stride, destination_stride) == 0
               ? 0
               : -1;
}

int lookup_16_to_8_grey(const void* source, void* destination, const uint8_t* table, int32_t kind,
                        int32_t source_x, int32_t source_y, int32_t columns, int32_t rows, int32_t source_stride,
                        int32_t destination_stride) {
    static const char name[] = "lookup_16_to_8_grey";
    // A table of another kind may hold just 256 bytes, which a 16-bit index would overrun, so it
    // is dropped and the call goes on without it.
    if (table && kind != FRAME_LOOKUP_GREY_16) {
        norva_log_error() << name << ": wrong lookup type for 16-8.  Not using lookup table" << norva_log_eol;
        table = nullptr;
    }
    if (source_x < 0 || source_y < 0 ||
        !block_ok(name, source, destination, columns, rows, 2 * (static_cast<int64_t>(source_x) + columns),
                  source_stride, columns, destination_stride))
        return -1;
    // The kernel returns no status, so the checks above are what lets this function report -1.
    single_pixel_16_8_lookup(source, destination, table, source_x, source_y, 0, 0, columns, rows, source_stride,
                             destination_stride);
    return 0;
}

int lookup_8_to_8_colour(const void* source, void* destination, const uint8_t* table, int32_t kind,
                         int32_t planar_type, int32_t columns, int32_t rows, int32_t source_stride,
                         int32_t destination_stride) {
    static const char name[] = "lookup_8_to_8_colour";
    if (!table || kind != FRAME_LOOKUP_COLOUR || (planar_type != 0 && planar_type != 2)) {
        norva_log_error() << name << ": no colour table (kind " << kind << ", planar type " << planar_type << ")"
                          << norva_log_eol;
        return -1;
    }
    const int64_t source_row = planar_type == 0 ? columns : 3 * static_cast<int64_t>(columns);
    if (!block_ok(name, source, destination, columns, rows, source_row, source_stride,
                  3 * static_cast<int64_t>(columns), destination_stride))
        return -1;
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    // Distance in bytes from a red sample to the green one of the same pixel; blue lies twice as
    // far. With 512 rows of stride 512 that is 262144 and 524288.
    const int64_t plane = static_cast<int64_t>(rows) * source_stride;
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* out = d + static_cast<int64_t>(y) * destination_stride;
        const uint8_t* row = s + static_cast<int64_t>(y) * source_stride;
        if (planar_type == 2) {
            for (int64_t i = 0; i < 3 * static_cast<int64_t>(columns); ++i) out[i] = table[row[i]];
        } else {
            for (int32_t x = 0; x < columns; ++x) {
                // 3 * x can't overflow, as the block check held 3 * columns to the 32-bit
                // destination_stride.
                out[3 * x] = table[row[x]];
                out[3 * x + 1] = table[row[plane + x]];
                out[3 * x + 2] = table[row[2 * plane + x]];
            }
        }
    }
    return 0;
}
