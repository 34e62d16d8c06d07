/*
 * Scales an image plane into an area centred in a destination buffer, or centres it there unscaled
 * in mode 9. The untyped entry point picks the sample type and fill value; the typed dispatcher
 * then checks sizes, fills the whole buffer, reports the centring offsets and runs the mode's
 * kernel. The size check trusts mode_extent to predict what a kernel reads, so a kernel and its
 * extent have to change together. Pixels that no kernel writes keep the fill. A refusal returns -1
 * before anything is written.
 */
#include "imaging/kernels/resample_plane.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/norva_log.h"
#include "imaging/kernels/resample_fixed.h"

using namespace resample_detail;

// Decides for each axis separately whether to crop the source or pad around it. The row starts are
// already multiplied by a row length and count samples, while the column starts count columns, so
// the caller adds the two. The shifts must be half of buffer minus source.
void compute_centred_copy_window(int row_shift, int column_shift, int source_rows, int source_columns,
                                 int buffer_rows, int buffer_columns, int* copy_rows, int* copy_columns,
                                 int* source_start, int* source_column_start, int* destination_start,
                                 int* destination_column_start) {
    // The shift is zero or negative when cropping, and its negation is the number of rows skipped.
    // Ten source rows in a buffer of seven give -3 / 2 = -1: one row is skipped at the top, seven
    // are copied and two are dropped at the bottom.
    if (source_rows > buffer_rows) {
        *copy_rows = buffer_rows;
        *source_start = source_columns * -row_shift;
        *destination_start = 0;
    } else {
        *copy_rows = source_rows;
        *source_start = 0;
        *destination_start = row_shift * buffer_columns;
    }
    // Columns may pad while rows crop. Four source columns in nine give a shift of 2, leaving two
    // fill columns on the left and three on the right.
    if (source_columns > buffer_columns) {
        *copy_columns = buffer_columns;
        *source_column_start = -column_shift;
        *destination_column_start = 0;
    } else {
        *copy_columns = source_columns;
        *source_column_start = 0;
        *destination_column_start = column_shift;
    }
}

namespace {

// ---------------------------------------------------------------- source extent

// The highest source row (or column) a mode reads for an area of n rows (or
// columns); -1 when it reads none.
struct extent {
    int rows;
    int columns;
};

// Models the row reach of the linear 1:3 and 1:4 kernels. Output row 0 reads source row 0; after
// it, each run of factor rows starts exactly on a sample and then blends towards the next. With
// seven rows at factor 3, row 5 has b = 1 and p = 1, so it reads source rows 1 and 2 and the
// result is 2.
int linear_extent(int n, int factor) {
    int top = -1;
    // Number of trailing output rows that count as reading a single sample: one at factor 3, two
    // at factor 4.
    const int last_single_rows = factor == 3 ? 1 : 2;
    // b never falls as i grows, so the last 2 * factor rows are enough to find the top. With n at
    // zero the loop does not run and -1 stays.
    for (int i = std::max(0, n - 2 * factor); i < n; ++i) {
        const int b = i == 0 ? 0 : (i - 1) / factor;
        const int p = i == 0 ? 0 : (i - 1) % factor;
        const bool single = i == 0 || p == 0 || i + last_single_rows >= n;
        top = std::max(top, b + (single ? 0 : 1));
    }
    return top;
}

// The modes' reach by axis; general modes need a source of at least one sample.
bool mode_extent(int mode, int filter, int area_rows, int area_columns, extent* out) {
    // An empty axis is set to -1 before f is asked, and sizes_usable takes a negative extent as
    // nothing to read.
    auto both = [&](auto f) {
        out->rows = area_rows > 0 ? f(area_rows) : -1;
        out->columns = area_columns > 0 ? f(area_columns) : -1;
        return true;
    };
    switch (mode) {
    case 0:
        // The centre sample alone reaches one row and column short of the block's end.
        if (filter == 0) return both([](int n) { return 3 * n - 2; });
        // The cross around the centre touches the block's last row and column, so two outputs
        // reach index 5 instead of 4.
        return both([](int n) { return 3 * n - 1; });
    case 1:
        // n / 2 leaves out an odd last output, which mode_1 does not write. Five outputs therefore
        // reach no further than four, to index 9.
        return both([](int n) { return 5 * (n / 2) - 1; });
    case 2:
        // The flag must agree with the variant the kernel runs with. Four outputs stop at index 7,
        // not 8, because output 3 lies at 27 / 4 and blends samples 6 and 7.
        return both([](int n) { return bilinear_extent<9, 4>(n, false); });
    case 3:
        return both([](int n) { return 2 * n - 1; });
    case 4:
        return both([](int n) { return bilinear_extent<7, 4>(n, false); });
    case 5:
        return both([](int n) { return 3 * (n / 2) - 1; });
    case 6:
        return both([](int n) { return bilinear_extent<4, 3>(n, false); });
    case 7:
        return both([](int n) { return bilinear_extent<5, 4>(n, false); });
    case 8:
        return both([](int n) { return bilinear_extent<9, 8>(n, false); });
    case 11:
        // With the last output reading one sample, six outputs stay within five samples: output 5
        // lies at 25 / 6 and takes sample 4 alone. Passing false here would demand a sixth sample.
        return both([](int n) { return bilinear_extent<5, 6>(n, true); });
    case 12:
        return both([](int n) { return bilinear_extent<3, 4>(n, true); });
    case 13:
        return both([](int n) { return bilinear_extent<2, 3>(n, true); });
    case 14:
        return both([](int n) { return bilinear_extent<5, 8>(n, true); });
    case 15:
        return both([](int n) { return bilinear_extent<3, 5>(n, true); });
    case 16:
        return both([](int n) { return bilinear_extent<5, 9>(n, true); });
    case 17:
        // These branches follow the filter tests for mode 17 in resample_typed.
        if (filter == 0) return both([](int n) { return n / 2 - 1; });
        // Unlike replication, the bilinear form also writes an odd last output: five outputs reach
        // index 2, where n / 2 - 1 would give 1.
        if (filter == 1) return both([](int n) { return bilinear_extent<1, 2>(n, true); });
        return both([](int n) { return n / 2 - 1; });
    case 19:
    case 20: {
        const int f = mode == 19 ? 3 : 4;
        // The same three filters choose the linear kernels in resample_typed, so the two
        // conditions have to stay equal.
        if (filter == 0 || filter == 1 || filter == 3) {
            out->rows = area_rows > 0 ? linear_extent(area_rows, f) : -1;
            out->columns = area_columns > 0 ? (area_columns - 1) / f : -1;
            return true;
        }
        return both([f](int n) { return n / f - 1; });
    }
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
        // Index 0 merely demands a source that is not empty; the general scaler is given the
        // source size itself.
        return both([](int) { return 0; });
    // An unlisted mode has no reach to check. It is not refused: resample_typed reports the
    // offsets, leaves the fill and returns 0.
    default:
        return false;
    }
}

// ---------------------------------------------------------------- inline modes

template <class T>
inline int32_t px(const T* p) {
    // Weighted sums are made in signed 32 bits, where even a total weight of 8 on 65535, that is
    // 524280, fits easily.
    return static_cast<int32_t>(*p);
}

// Reduces each 3 x 3 block to one output. Filter 0 copies the centre; any other filter weights the
// centre 4 and its four direct neighbours 1 each, leaving the corners out. A centre of 10 among
// neighbours of 20 gives (40 + 80) / 8 = 15.
template <class T>
void mode_0(const T* s, int sc, T* a, int ar, int ac, int bc, int filter) {
    for (int i = 0; i < ar; ++i) {
        const T* r = s + static_cast<ptrdiff_t>(3 * i) * sc;
        T* d = a + static_cast<ptrdiff_t>(i) * bc;
        for (int j = 0; j < ac; ++j) {
            const T* c = r + sc + 3 * j + 1;  // block centre
            if (filter == 0) {
                d[j] = *c;
            } else {
                const int32_t v = 4 * px(c) + px(c - sc) + px(c + sc) + px(c - 1) + px(c + 1);
                d[j] = static_cast<T>(v / 8);
            }
        }
    }
}

// 5:2 and 3:2 work in 2 x 2 output blocks; an odd last row or column keeps the fill.
template <class T>
void mode_1(const T* s, int sc, T* a, int ar, int ac, int bc) {
    for (int i = 0; i + 1 < ar; i += 2) {
        for (int u = 0; u < 2; ++u) {
            // Of every five source rows or columns the middle one goes unread: output 0 averages
            // samples 0 and 1, output 1 averages samples 3 and 4.
            const T* r = s + static_cast<ptrdiff_t>(5 * (i / 2) + 3 * u) * sc;
            T* d = a + static_cast<ptrdiff_t>(i + u) * bc;
            for (int j = 0; j + 1 < ac; j += 2) {
                for (int v = 0; v < 2; ++v) {
                    const T* p = r + 5 * (j / 2) + 3 * v;
                    d[j + v] = static_cast<T>((px(p) + px(p + 1) + px(p + sc) + px(p + sc + 1)) / 4);
                }
            }
        }
    }
}

// Averages separate 2 x 2 blocks, so odd area sizes need no special case. The division truncates
// toward zero: a signed sum of -7 gives -1, not -2.
template <class T>
void mode_3(const T* s, int sc, T* a, int ar, int ac, int bc) {
    for (int i = 0; i < ar; ++i) {
        const T* r = s + static_cast<ptrdiff_t>(2 * i) * sc;
        T* d = a + static_cast<ptrdiff_t>(i) * bc;
        for (int j = 0; j < ac; ++j) {
            const T* p = r + 2 * j;
            d[j] = static_cast<T>((px(p) + px(p + 1) + px(p + sc) + px(p + sc + 1)) / 4);
        }
    }
}

// Makes 2 x 2 outputs from each 3 x 3 block. Each output weights its own corner 4 and the two edge
// samples beside that corner 2 each; the block's centre is not used. A corner of 8 with edge
// samples 16 and 24 gives (32 + 32 + 48) / 8 = 14.
template <class T>
void mode_5(const T* s, int sc, T* a, int ar, int ac, int bc) {
    for (int i = 0; i + 1 < ar; i += 2) {
        const T* block = s + static_cast<ptrdiff_t>(3 * (i / 2)) * sc;
        for (int u = 0; u < 2; ++u) {
            const T* r = block + static_cast<ptrdiff_t>(2 * u) * sc;
            // Both output rows take their vertical neighbour from this one row, since it lies
            // between source rows 0 and 2 of the block.
            const T* mid_row = block + sc;
            T* d = a + static_cast<ptrdiff_t>(i + u) * bc;
            for (int j = 0; j + 1 < ac; j += 2) {
                const int c = 3 * (j / 2);
                for (int v = 0; v < 2; ++v)
                    d[j + v] = static_cast<T>((4 * px(r + c + 2 * v) + 2 * px(r + c + 1) + 2 * px(mid_row + c + 2 * v)) / 8);
            }
        }
    }
}

// Doubles every sample it reads on both axes by building one output row and copying it to the row
// below. An odd last row or column is left at the fill.
template <class T>
void mode_17_replicate(const T* s, int sc, T* a, int ar, int ac, int bc) {
    for (int k = 0; k + 1 < ar; k += 2) {
        const T* r = s + static_cast<ptrdiff_t>(k / 2) * sc;
        T* d = a + static_cast<ptrdiff_t>(k) * bc;
        for (int j = 0; j + 1 < ac; j += 2) d[j] = d[j + 1] = r[j / 2];
        // The full area width is copied. With an odd ac the last column copies fill over fill,
        // which relies on the buffer having been filled beforehand.
        std::memcpy(d + bc, d, static_cast<size_t>(ac) * sizeof(T));
    }
}

// ---------------------------------------------------------------- dispatch

template <class T>
struct kernels {
    // RQ_KERNEL_SET initialises these members by position, so the order here must match it. The
    // ratio kernels share one signature, and a swapped pair would compile and scale wrongly. Their
    // arguments are source, source row length, area start, area rows, area columns and destination
    // row length.
    void (*k5to4)(const T*, int, T*, int, int, int);
    void (*k9to8)(const T*, int, T*, int, int, int);
    void (*k5to6)(const T*, int, T*, int, int, int);
    void (*k3to4)(const T*, int, T*, int, int, int);
    void (*k2to3)(const T*, int, T*, int, int, int);
    void (*k5to8)(const T*, int, T*, int, int, int);
    void (*k3to5)(const T*, int, T*, int, int, int);
    void (*k5to9)(const T*, int, T*, int, int, int);
    void (*k1to3)(const T*, int, T*, int, int, int);
    void (*k1to4)(const T*, int, T*, int, int, int);
    // Takes the source's rows and columns as well as its row length, and is the one kernel that
    // returns a result.
    int (*general)(const T*, int, int, int, T*, int, int, int, int);
};

// Chooses the scaling type handed to the general scaler. The source sizes must not be zero because
// mode 21 divides by them; the size check and the test for an empty area ensure that before the
// call.
int general_scaling_type(int mode, int filter, int area_rows, int area_columns, int source_rows,
                         int source_columns) {
    switch (mode) {
    case 21:
        if (filter == 0) return 0;
        if (filter == 1 || filter == 3) return 1;
        // Both axes must keep more than 0.4 of their size for type 2. Going from 1000 to 500 on
        // both axes gives 0.5 and type 2; if one axis shrinks to 300, its 0.3 selects type 1.
        return static_cast<double>(area_rows) / source_rows > 0.4 &&
                       static_cast<double>(area_columns) / source_columns > 0.4
                   ? 2
                   : 1;
    case 22:
        return filter == 0 ? 0 : 2;
    case 23:
        return 2;
    case 24:
        return 6;
    // Mode 25 arrives here, as the caller passes no other mode outside the cases above.
    default:
        return 7;
    }
}

// Refuses sizes that would take a read or a write outside the two planes.
template <class T>
bool sizes_usable(const char* name, const T* source, int source_rows, int source_columns, const T* destination,
                  int buffer_rows, int buffer_columns, int area_rows, int area_columns, const int* row_offset,
                  const int* column_offset, int mode, int filter) {
    // Negative sizes are refused first because the products and comparisons below assume there are
    // none.
    if (source_rows < 0 || source_columns < 0 || buffer_rows < 0 || buffer_columns < 0 || area_rows < 0 ||
        area_columns < 0) {
        norva_log_error() << name << ": negative size refused: source " << source_rows << " x " << source_columns
                          << ", buffer " << buffer_rows << " x " << buffer_columns << ", area " << area_rows << " x "
                          << area_columns << norva_log_eol;
        return false;
    }
    // A null destination is accepted when the buffer is empty, since nothing is then written to
    // it. The offset pointers are required in any case because every accepted call stores through
    // them.
    if (!row_offset || !column_offset || (buffer_rows > 0 && buffer_columns > 0 && !destination)) {
        norva_log_error() << name << ": NULL buffer or offset pointer" << norva_log_eol;
        return false;
    }
    // The product is taken in 64 bits so that the test itself cannot overflow: 46341 x 46341
    // already exceeds the limit. Below it, sample offsets into the buffer fit an int, as
    // compute_centred_copy_window needs.
    if (static_cast<int64_t>(buffer_rows) * buffer_columns > std::numeric_limits<int32_t>::max()) {
        norva_log_error() << name << ": buffer of " << buffer_rows << " x " << buffer_columns << " too large"
                          << norva_log_eol;
        return false;
    }
    // Mode 9 ignores the area and crops a source larger than the buffer, so neither the area test
    // nor the extent test applies to it.
    if (mode == 9) {
        if (source_rows > 0 && source_columns > 0 && !source) {
            norva_log_error() << name << ": NULL source" << norva_log_eol;
            return false;
        }
        return true;
    }
    if (area_rows > buffer_rows || area_columns > buffer_columns) {
        norva_log_error() << name << ": area of " << area_rows << " x " << area_columns << " exceeds the buffer of "
                          << buffer_rows << " x " << buffer_columns << norva_log_eol;
        return false;
    }
    extent e;
    // The order of the operands matters: e is left unset when mode_extent returns false. A
    // negative extent on either axis means that no pixel is read, so the source may even be null.
    if (!mode_extent(mode, filter, area_rows, area_columns, &e) || e.rows < 0 || e.columns < 0) return true;
    // The extents are highest indexes, not counts, so equality already fails: index 9 needs ten
    // rows. The message adds one to turn them back into counts.
    if (e.rows >= source_rows || e.columns >= source_columns || !source) {
        norva_log_error() << name << ": mode " << mode << " reads " << e.rows + 1 << " x " << e.columns + 1
                          << " source pixels for an area of " << area_rows << " x " << area_columns
                          << "; the source has " << source_rows << " x " << source_columns << norva_log_eol;
        return false;
    }
    return true;
}

// Runs one typed call from check to kernel. Once the sizes are accepted, the buffer is filled and
// both offsets are stored, even if the mode then copies or scales nothing.
template <class T>
int resample_typed(const char* name, const kernels<T>& k, const T* source, int source_rows, int source_columns,
                   T* destination, int buffer_rows, int buffer_columns, int area_rows, int area_columns,
                   int* row_offset, int* column_offset, int mode, int filter, T fill_value) {
    if (!sizes_usable(name, source, source_rows, source_columns, destination, buffer_rows, buffer_columns,
                      area_rows, area_columns, row_offset, column_offset, mode, filter))
        return -1;
    const ptrdiff_t bc = buffer_columns;
    // The fill must come before any kernel, because several of them skip an odd last row or column
    // and count on finding the fill there.
    std::fill_n(destination, static_cast<size_t>(buffer_rows) * static_cast<size_t>(buffer_columns), fill_value);

    if (mode == 9) {
        // Division truncates toward zero, so an odd difference leaves the extra row or column at
        // the bottom or right, whether padding or cropping.
        const int row_shift = (buffer_rows - source_rows) / 2, column_shift = (buffer_columns - source_columns) / 2;
        *row_offset = row_shift;
        *column_offset = column_shift;
        int copy_rows, copy_columns, source_start, source_column_start, destination_start, destination_column_start;
        compute_centred_copy_window(row_shift, column_shift, source_rows, source_columns, buffer_rows,
                                    buffer_columns, &copy_rows, &copy_columns, &source_start, &source_column_start,
                                    &destination_start, &destination_column_start);
        // With an empty source or buffer the call still succeeds, leaving just the fill and the
        // offsets.
        if (copy_rows <= 0 || copy_columns <= 0) return 0;
        // With equal row lengths and no column skipped, the rows lie end to end in both planes and
        // a single copy takes them all.
        if (source_column_start == 0 && destination_column_start == 0 && source_columns == buffer_columns &&
            copy_columns == buffer_columns) {
            std::memcpy(destination + destination_start, source + source_start,
                        static_cast<size_t>(copy_rows) * static_cast<size_t>(copy_columns) * sizeof(T));
            return 0;
        }
        // Adds the row start, in samples, to the column start to reach the first copied pixel; the
        // loop then steps each plane by its own row length.
        const T* s = source + source_start + source_column_start;
        T* d = destination + destination_start + destination_column_start;
        for (int r = 0; r < copy_rows; ++r, s += source_columns, d += bc)
            std::memcpy(d, s, static_cast<size_t>(copy_columns) * sizeof(T));
        return 0;
    }

    *column_offset = (buffer_columns - area_columns) / 2;
    *row_offset = (buffer_rows - area_rows) / 2;
    // The area fits the buffer, so both offsets are zero or more. bc is a ptrdiff_t, which makes
    // the product with the row offset that wide too.
    T* a = destination + *row_offset * bc + *column_offset;
    const T* s = source;
    // Source rows are taken to follow each other without padding, so the column count is also the
    // row length. On the destination side the row length is the buffer's width, not the area's.
    const int sc = source_columns, ar = area_rows, ac = area_columns;
    switch (mode) {
    case 0:
        mode_0(s, sc, a, ar, ac, buffer_columns, filter);
        break;
    case 1:
        mode_1(s, sc, a, ar, ac, buffer_columns);
        break;
    case 2:
        bilinear_fixed<T, 9, 4>(s, sc, a, ar, ac, buffer_columns, BILINEAR_PLAIN);
        break;
    case 3:
        mode_3(s, sc, a, ar, ac, buffer_columns);
        break;
    case 4:
        bilinear_fixed<T, 7, 4>(s, sc, a, ar, ac, buffer_columns, BILINEAR_DIAGONAL_MIDDLE);
        break;
    case 5:
        mode_5(s, sc, a, ar, ac, buffer_columns);
        break;
    case 6:
        // Filter 2 alone selects the exact weights. Both variants read within the same two-sample
        // neighbourhood, which is why mode_extent ignores the filter for this mode.
        bilinear_fixed<T, 4, 3>(s, sc, a, ar, ac, buffer_columns,
                                filter == 2 ? BILINEAR_EXACT_FOUR_AT_END : BILINEAR_NEAREST_FOUR);
        break;
    case 7:
        // Ratios from here on that come through k are reached by pointer, while the template calls
        // above are instantiated in place.
        k.k5to4(s, sc, a, ar, ac, buffer_columns);
        break;
    case 8:
        k.k9to8(s, sc, a, ar, ac, buffer_columns);
        break;
    case 11:
        k.k5to6(s, sc, a, ar, ac, buffer_columns);
        break;
    case 12:
        k.k3to4(s, sc, a, ar, ac, buffer_columns);
        break;
    case 13:
        k.k2to3(s, sc, a, ar, ac, buffer_columns);
        break;
    case 14:
        k.k5to8(s, sc, a, ar, ac, buffer_columns);
        break;
    case 15:
        k.k3to5(s, sc, a, ar, ac, buffer_columns);
        break;
    case 16:
        k.k5to9(s, sc, a, ar, ac, buffer_columns);
        break;
    case 17:
        // An unlisted filter value ends up with the cubic kernel rather than being refused.
        if (filter == 0)
            mode_17_replicate(s, sc, a, ar, ac, buffer_columns);
        else if (filter == 1)
            bilinear_fixed<T, 1, 2>(s, sc, a, ar, ac, buffer_columns, BILINEAR_LAST_SINGLE);
        else
            cubic_sinc2_1_to_2(s, sc, a, ar, ac, buffer_columns);
        break;
    case 19:
        if (filter == 0 || filter == 1 || filter == 3)
            k.k1to3(s, sc, a, ar, ac, buffer_columns);
        else
            cubic_sinc2_1_to_3(s, sc, a, ar, ac, buffer_columns);
        break;
    case 20:
        if (filter == 0 || filter == 1 || filter == 3)
            k.k1to4(s, sc, a, ar, ac, buffer_columns);
        else
            cubic_sinc2_1_to_4(s, sc, a, ar, ac, buffer_columns);
        break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
        // The size check lets an empty area through without looking at the source, so this must
        // come before general_scaling_type divides by the source sizes.
        if (ar == 0 || ac == 0) break;
        // A refused scaling type leaves the fill; passing -1 on keeps it from
        // being taken for a scaled plane.
        return k.general(s, source_rows, source_columns, source_columns, a, ar, ac, buffer_columns,
                         general_scaling_type(mode, filter, ar, ac, source_rows, source_columns));
    default:
        break;
    }
    return 0;
}

}  // namespace

// Lists the functions in the member order of kernels, with the type suffix pasted onto each name.
#define RQ_KERNEL_SET(t)                                                                                          \
    {resample_5to4_##t, resample_9to8_##t, resample_5to6_##t, resample_3to4_##t, resample_2to3_##t,            \
     resample_5to8_##t, resample_3to5_##t, resample_5to9_##t, resample_1to3_##t, resample_1to4_##t,            \
     resample_general_##t}
// Defines the public function of one sample type. Its kernel table and the name used in log
// messages are static, so they are set up once and not on each call.
#define RQ_DISPATCHER(t, T)                                                                                       \
    int resample_plane_##t(const T* source, int source_rows, int source_columns, T* destination,                 \
                           int buffer_rows, int buffer_columns, int area_rows, int area_columns, int* row_offset, \
                           int* column_offset, int mode, int filter, T fill_value) {                              \
        static const char name[] = "resample_plane_" #t;                                                          \
        static const kernels<T> set = RQ_KERNEL_SET(t);                                                           \
        return resample_typed(name, set, source, source_rows, source_columns, destination, buffer_rows,          \
                              buffer_columns, area_rows, area_columns, row_offset, column_offset, mode, filter,   \
                              fill_value);                                                                        \
    }
RQ_DISPATCHER(8u, uint8_t)
RQ_DISPATCHER(8s, int8_t)
RQ_DISPATCHER(16u, uint16_t)
RQ_DISPATCHER(16s, int16_t)
#undef RQ_DISPATCHER
#undef RQ_KERNEL_SET

int resample_plane_into_centred_buffer(const void* source, int source_rows, int source_columns, void* destination,
                                       int buffer_rows, int buffer_columns, int area_rows, int area_columns,
                                       int bits_per_pixel, int is_signed, int* row_offset, int* column_offset,
                                       int mode, int filter, int fill_with_maximum) {
    // Only the value 1 asks for the maximum; any other value, non-zero ones included, fills with
    // the type's minimum.
    const bool maximum = fill_with_maximum == 1;
    // Signedness changes both the arithmetic and the fill: the minimum is -128 for signed samples
    // and 0 for unsigned ones. All sizes passed on count samples, not bytes.
    if (bits_per_pixel == 8) {
        if (is_signed)
            return resample_plane_8s(static_cast<const int8_t*>(source), source_rows, source_columns,
                                     static_cast<int8_t*>(destination), buffer_rows, buffer_columns, area_rows,
                                     area_columns, row_offset, column_offset, mode, filter,
                                     static_cast<int8_t>(maximum ? 127 : -128));
        return resample_plane_8u(static_cast<const uint8_t*>(source), source_rows, source_columns,
                                 static_cast<uint8_t*>(destination), buffer_rows, buffer_columns, area_rows,
                                 area_columns, row_offset, column_offset, mode, filter,
                                 static_cast<uint8_t>(maximum ? 255 : 0));
    }
    if (bits_per_pixel == 16) {
        if (is_signed)
            return resample_plane_16s(static_cast<const int16_t*>(source), source_rows, source_columns,
                                      static_cast<int16_t*>(destination), buffer_rows, buffer_columns, area_rows,
                                      area_columns, row_offset, column_offset, mode, filter,
                                      static_cast<int16_t>(maximum ? 32767 : -32768));
        return resample_plane_16u(static_cast<const uint16_t*>(source), source_rows, source_columns,
                                  static_cast<uint16_t*>(destination), buffer_rows, buffer_columns, area_rows,
                                  area_columns, row_offset, column_offset, mode, filter,
                                  static_cast<uint16_t>(maximum ? 65535 : 0));
    }
    // Any other depth is refused without a log message, and neither the buffer nor the offsets are
    // touched.
    return -1;
}
