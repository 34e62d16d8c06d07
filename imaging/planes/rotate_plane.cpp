#include "imaging/planes/rotate_plane.h"

#include <cstring>

#include "base/norva_log.h"
#include "imaging/planes/orientation_codes.h"

namespace {

// Refuses sizes and pointers that would move pixels outside the planes.
bool plane_usable(const char* name, const void* source, int rows, int columns, const void* destination,
                  const int* output_rows, const int* output_columns) {
    if (rows < 0 || columns < 0) {
        norva_log_error() << name << ": plane of " << rows << " x " << columns << " refused" << norva_log_eol;
        return false;
    }
    if (!output_rows || !output_columns || (rows > 0 && columns > 0 && (!source || !destination))) {
        norva_log_error() << name << ": NULL plane or size pointer" << norva_log_eol;
        return false;
    }
    return true;
}

template <class P>
int rotate_typed(const char* name, const void* source, int rows, int columns, void* destination, int* output_rows,
                 int* output_columns, int mode) {
    if (!orientation_code_is_valid(mode)) return 0;
    if (!plane_usable(name, source, rows, columns, destination, output_rows, output_columns)) return -1;
    const orientation_code_entry& e = k_orientation_codes[mode];
    const bool swaps = e.swaps_axes != 0;
    *output_rows = swaps ? columns : rows;
    *output_columns = swaps ? rows : columns;
    if (rows == 0 || columns == 0) return 0;
    const P* s = static_cast<const P*>(source);
    P* d = static_cast<P*>(destination);
    const int64_t R = rows, C = columns;
    if (!swaps && !e.flips_x && !e.flips_y) {
        std::memcpy(d, s, static_cast<size_t>(R * C) * sizeof(P));
        return 0;
    }
    // Where s(r, 0) lands and how far the write moves for each step down the
    // source (row_step) and along its row (step). The source column becomes
    // the output column unless the axes swap, when the source row does.
    const int64_t out_columns = swaps ? R : C;
    const int64_t out_rows = swaps ? C : R;
    const int64_t x_step = e.flips_x ? -1 : 1;
    const int64_t y_step = e.flips_y ? -out_columns : out_columns;
    const int64_t first = (e.flips_x ? out_columns - 1 : 0) + (e.flips_y ? (out_rows - 1) * out_columns : 0);
    const int64_t row_step = swaps ? x_step : y_step;
    const int64_t step = swaps ? y_step : x_step;
    if (!swaps) {
        for (int64_t r = 0; r < R; ++r, s += C) {
            int64_t o = first + r * row_step;
            for (int64_t c = 0; c < C; ++c, o += step) d[o] = s[c];
        }
        return 0;
    }
    // A quarter turn read along rows writes down columns, a cache line per
    // pixel. In small square tiles the tile's source rows and output rows all
    // stay in cache, also where a power-of-two row length would make long
    // columns evict each other.
    const int64_t tile = sizeof(P) >= 4 ? 8 : 16;
    for (int64_t r0 = 0; r0 < R; r0 += tile) {
        const int64_t r1 = r0 + tile < R ? r0 + tile : R;
        for (int64_t c0 = 0; c0 < C; c0 += tile) {
            const int64_t c1 = c0 + tile < C ? c0 + tile : C;
            for (int64_t r = r0; r < r1; ++r) {
                const P* in = static_cast<const P*>(source) + r * C + c0;
                P* out = d + first + r * row_step + c0 * step;
                for (int64_t c = c0; c < c1; ++c, ++in, out += step) *out = *in;
            }
        }
    }
    return 0;
}

}  // namespace

int rotate_plane(const void* source, int rows, int columns, void* destination, int* output_rows,
                 int* output_columns, int bits_per_pixel, int rotation_mode) {
    static const char name[] = "rotate_plane";
    switch (bits_per_pixel) {
    case 8:
        return rotate_typed<uint8_t>("rotate_plane", source, rows, columns, destination, output_rows,
                                     output_columns, rotation_mode);
    case 16:
        return rotate_plane_16(source, rows, columns, destination, output_rows, output_columns, rotation_mode);
    case 32:
        return rotate_plane_32(source, rows, columns, destination, output_rows, output_columns, rotation_mode);
    default:
        norva_log_error() << name << ": cannot rotate pixels of " << bits_per_pixel << " bits"
                          << norva_log_eol;
        return -1;
    }
}

int rotate_plane_16(const void* source, int rows, int columns, void* destination, int* output_rows,
                    int* output_columns, int rotation_mode) {
    return rotate_typed<uint16_t>("rotate_plane_16", source, rows, columns, destination, output_rows,
                                  output_columns, rotation_mode);
}

int rotate_plane_32(const void* source, int rows, int columns, void* destination, int* output_rows,
                    int* output_columns, int rotation_mode) {
    return rotate_typed<uint32_t>("rotate_plane_32", source, rows, columns, destination, output_rows,
                                  output_columns, rotation_mode);
}
