/*
 * Sharpens or smooths one plane of 8- or 16-bit samples from a source into a destination.
 * sharpen_plane picks the plain or the mmx dispatcher, and both hand a kernel table to one shared
 * dispatch, which checks the arguments and selects by strength group and sample type. The plain
 * kernels copy border samples unchanged and filter the rest through scratch rows allocated per
 * call. Rows are packed, so the row length equals the column count. A result of 0 also covers
 * cases where nothing was written, so it does not prove that the destination holds a picture.
 */
#include "imaging/kernels/sharpen_plane.h"

#include <memory>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "imaging/kernels/pixel_cpu.h"
#include "imaging/kernels/sharpen_common.h"

using namespace sharpen_detail;

namespace {

// Unsharp masking: p + floor((total * p - K) / 2^S), clamped, with K the
// separable weighted sum. Each source row's horizontal sums are made once and
// kept in a ring of 2r + 1 scratch rows.
template <class T, int R>
int sharpen_portable(const T* source, T* destination, int rows, int columns, int strength) {
    sharpen_row p;
    // Too few rows, or a strength that belongs to another radius, returns 0 with the destination
    // untouched. With exactly 2R rows the two border copies below cover the whole plane and the
    // main loop does not run.
    if (rows < 2 * R || !sharpen_parameters(strength, &p) || p.radius != R) return 0;
    const int ring = 2 * R + 1;
    uint32_t bytes = 0;
    malloc_memory_class scratch;
    if (!scratch_bytes(ring, columns, sizeof(int32_t), &bytes) || !scratch.malloc(bytes)) return -1;
    int32_t* sums = static_cast<int32_t*>(scratch.data());
    const int* w = sharpen_weights(R);
    const size_t C = static_cast<size_t>(columns);

    copy_rows(source, destination, 0, R, columns);
    copy_rows(source, destination, rows - R, R, columns);

    // Row y goes to slot y % ring, replacing row y - ring. The outer R entries of a slot stay
    // unset; the vertical pass skips the same columns.
    auto horizontal = [&](int y) {
        const T* s = source + static_cast<size_t>(y) * C;
        int32_t* h = sums + static_cast<size_t>(y % ring) * C;
        for (int x = R; x < columns - R; ++x) {
            int32_t v = 0;
            for (int j = -R; j <= R; ++j) v += w[j + R] * static_cast<int32_t>(s[x + j]);
            h[x] = v;
        }
    };
    // The main loop adds just one new row per step, so the first 2R rows must already be in the
    // ring.
    for (int y = 0; y < 2 * R && y < rows; ++y) horizontal(y);
    for (int y = R; y < rows - R; ++y) {
        horizontal(y + R);
        const T* s = source + static_cast<size_t>(y) * C;
        T* d = destination + static_cast<size_t>(y) * C;
        copy_row_borders(s, d, columns, R);
        // Puts the slots back in picture order so that w[i] meets row y - R + i. For R = 1, y = 5
        // the rows 4, 5, 6 sit in slots 1, 2, 0.
        const int32_t* h[2 * R + 1];
        for (int i = -R; i <= R; ++i) h[i + R] = sums + static_cast<size_t>((y + i) % ring) * C;
        for (int x = R; x < columns - R; ++x) {
            int32_t k = 0;
            for (int i = 0; i < ring; ++i) k += w[i] * h[i][x];
            // At strength 1 (weight 32, shift 4) a flat 100 gives (3200 - 1600) >> 4 = 100,
            // unchanged. A lone 110 among 100s gives (3520 - 1640) >> 4 = 117. Overshoot can leave
            // the sample range, hence the clamp.
            d[x] = clamp_sample<T>(floor_shift(p.weight * static_cast<int32_t>(s[x]) - k, p.shift));
        }
    }
    return 0;
}

// Separable [a b a] smoothing; each pass takes its own floor.
template <class T>
int smooth_portable(const T* source, T* destination, int rows, int columns, int strength) {
    smooth_row p;
    if (rows < 2 || !smooth_parameters(strength, &p)) return 0;
    copy_rows(source, destination, 0, 1, columns);
    copy_rows(source, destination, rows - 1, 1, columns);
    uint32_t bytes = 0;
    malloc_memory_class scratch;
    // A failure here returns -1 after the first and last rows have been written; the sharpen
    // kernel allocates before it writes.
    if (!scratch_bytes(1, columns, sizeof(int32_t), &bytes) || !scratch.malloc(bytes)) return -1;
    int32_t* v = static_cast<int32_t*>(scratch.data());
    const size_t C = static_cast<size_t>(columns);
    for (int y = 1; y < rows - 1; ++y) {
        const T* s = source + static_cast<size_t>(y) * C;
        // Reads the unfiltered row above from the source, so the destination must not be the same
        // buffer: that row has already been written there.
        const T* above = s - C;
        const T* below = s + C;
        T* d = destination + static_cast<size_t>(y) * C;
        copy_row_borders(s, d, columns, 1);
        // The vertical pass includes the first and last columns because the horizontal pass reads
        // them as neighbours.
        for (int x = 0; x < columns; ++x)
            v[x] = floor_shift((static_cast<int32_t>(above[x]) + below[x]) * p.outer + s[x] * p.middle, p.shift);
        // No clamp is needed, since the weights sum to 2^shift and the result stays between the
        // smallest and largest input. At strength 10 a lone 110 among 100s becomes (1000 + 2420)
        // >> 5 = 106 vertically, then (1000 + 2332) >> 5 = 104.
        for (int x = 1; x < columns - 1; ++x)
            d[x] = static_cast<T>(floor_shift((v[x - 1] + v[x + 1]) * p.outer + v[x] * p.middle, p.shift));
    }
    return 0;
}

// Fixes the radius so that the entry-point macro, which supplies only the sample type, can name
// the kernel.
template <class T>
int sharpen_r1(const T* s, T* d, int rows, int columns, int strength) {
    return sharpen_portable<T, 1>(s, d, rows, columns, strength);
}
template <class T>
int sharpen_r2(const T* s, T* d, int rows, int columns, int strength) {
    return sharpen_portable<T, 2>(s, d, rows, columns, strength);
}
template <class T>
int sharpen_r3(const T* s, T* d, int rows, int columns, int strength) {
    return sharpen_portable<T, 3>(s, d, rows, columns, strength);
}

}  // namespace

// These stay outside the unnamed namespace to give the entry points external linkage.
RQ_SHARPEN_TYPED(sharpen_3x3, sharpen_r1)
RQ_SHARPEN_TYPED(sharpen_5x5, sharpen_r2)
RQ_SHARPEN_TYPED(sharpen_7x7, sharpen_r3)
RQ_SHARPEN_TYPED(smooth_3x3, smooth_portable)

namespace {

// One strength group's kernels; table initialisers must follow this member order.
struct sharpen_family {
    int (*u8)(const uint8_t*, uint8_t*, int, int, int);
    int (*s8)(const int8_t*, int8_t*, int, int, int);
    int (*u16)(const uint16_t*, uint16_t*, int, int, int);
    int (*s16)(const int16_t*, int16_t*, int, int, int);
};

// Picks the kernel by type and strength group; anything outside the tables is
// not an error and writes nothing.
int dispatch(const char* name, const sharpen_family (&families)[4], const void* source, void* destination, int rows,
             int columns, int bits_per_pixel, int is_signed, int strength) {
    // Runs first, so an unsupported depth or strength returns 0 even with bad sizes or null
    // planes. It also keeps the table index below within 0 to 3.
    if ((bits_per_pixel != 8 && bits_per_pixel != 16) || strength < 1 || strength > 12) return 0;
    if (columns < 0) {
        norva_log_error() << name << ": plane of " << rows << " x " << columns << " refused" << norva_log_eol;
        return -1;
    }
    // Null planes pass when there is at most one row, as the plain kernels then return before
    // touching a sample.
    if (rows > 1 && columns > 0 && (!source || !destination)) {
        norva_log_error() << name << ": NULL plane" << norva_log_eol;
        return -1;
    }
    // Three strengths share a group: 1 to 3 give index 0, 4 to 6 index 1, 7 to 9 index 2, and 10
    // to 12 index 3, the smoothing kernels.
    const sharpen_family& f = families[(strength - 1) / 3];
    if (bits_per_pixel == 8)
        return is_signed ? f.s8(static_cast<const int8_t*>(source), static_cast<int8_t*>(destination), rows, columns,
                                strength)
                         : f.u8(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), rows,
                                columns, strength);
    return is_signed ? f.s16(static_cast<const int16_t*>(source), static_cast<int16_t*>(destination), rows, columns,
                             strength)
                     : f.u16(static_cast<const uint16_t*>(source), static_cast<uint16_t*>(destination), rows, columns,
                             strength);
}

}  // namespace

int sharpen_dispatcher(const void* source, void* destination, int rows, int columns, int bits_per_pixel,
                       int is_signed, int strength) {
    static const char name[] = "sharpen_dispatcher";
    // Entry order is the strength group order that dispatch indexes; swapping entries would send a
    // strength to a kernel of another radius, which returns 0 without writing.
    static const sharpen_family families[4] = {
        {sharpen_3x3_8u, sharpen_3x3_8s, sharpen_3x3_16u, sharpen_3x3_16s},
        {sharpen_5x5_8u, sharpen_5x5_8s, sharpen_5x5_16u, sharpen_5x5_16s},
        {sharpen_7x7_8u, sharpen_7x7_8s, sharpen_7x7_16u, sharpen_7x7_16s},
        {smooth_3x3_8u, smooth_3x3_8s, smooth_3x3_16u, smooth_3x3_16s}};
    return dispatch(name, families, source, destination, rows, columns, bits_per_pixel, is_signed, strength);
}

int mmx_sharpen_dispatcher(const void* source, void* destination, int rows, int columns, int bits_per_pixel,
                           int is_signed, int strength) {
    static const char name[] = "mmx_sharpen_dispatcher";
    // Must keep the same group order as the plain table, because dispatch computes one index for
    // both.
    static const sharpen_family families[4] = {
        {mmx_sharpen_3x3_8u, mmx_sharpen_3x3_8s, mmx_sharpen_3x3_16u, mmx_sharpen_3x3_16s},
        {mmx_sharpen_5x5_8u, mmx_sharpen_5x5_8s, mmx_sharpen_5x5_16u, mmx_sharpen_5x5_16s},
        {mmx_sharpen_7x7_8u, mmx_sharpen_7x7_8s, mmx_sharpen_7x7_16u, mmx_sharpen_7x7_16s},
        {mmx_smooth_3x3_8u, mmx_smooth_3x3_8s, mmx_smooth_3x3_16u, mmx_smooth_3x3_16s}};
    return dispatch(name, families, source, destination, rows, columns, bits_per_pixel, is_signed, strength);
}

int sharpen_plane(const void* source, void* destination, int rows, int columns, int bits_per_pixel, int is_signed,
                  int strength) {
    // Asked on each call; both branches take the same arguments and go through the same checks.
    if (is_mmx_available())
        return mmx_sharpen_dispatcher(source, destination, rows, columns, bits_per_pixel, is_signed, strength);
    return sharpen_dispatcher(source, destination, rows, columns, bits_per_pixel, is_signed, strength);
}
