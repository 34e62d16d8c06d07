// Generic bodies of the fixed-ratio resampling kernels, shared by the inline
// modes of the dispatchers and the named kernels.
#pragma once
#include <cstddef>
#include <cstdint>

namespace resample_detail {

// How the outputs at two-sample phases depart from plain bilinear weights.
enum bilinear_variant {
    BILINEAR_PLAIN = 0,
    // The last output row and column take the first sample of their phase alone.
    BILINEAR_LAST_SINGLE,
    // 7:4: at row and column phase 2 only the upper-left and lower-right samples.
    BILINEAR_DIAGONAL_MIDDLE,
    // 4:3 cheaper weights: where both axes have two samples, (2 n + the two
    // neighbours of n) / 4 around the nearest sample n.
    BILINEAR_NEAREST_FOUR,
    // 4:3 exact: as plain, except the column at phase 1 of an incomplete last
    // group of two, which takes the four-weight form.
    BILINEAR_EXACT_FOUR_AT_END,
};

struct axis_phase {
    int first;   // first sample, relative to N * group
    int weight;  // weight of the second sample in units of 1/M; 0 reads one sample
};

// Output k of an N:M axis lies at k * N / M.
template <int N, int M>
constexpr axis_phase phase_of(int m) {
    return axis_phase{m * N / M, m * N % M};
}

// Whether output k of n, at this phase, reads its second sample.
inline bool reads_second(const axis_phase& p, int k, int n, bool last_single) {
    return p.weight != 0 && !(last_single && k == n - 1);
}

// Highest index an N:M axis of n outputs reads; -1 when it reads none.
template <int N, int M>
int bilinear_extent(int n, bool last_single) {
    int top = -1;
    for (int k = n - 2; k < n; ++k) {
        if (k < 0) continue;
        const axis_phase p = phase_of<N, M>(k % M);
        const int at = N * (k / M) + p.first + (reads_second(p, k, n, last_single) ? 1 : 0);
        if (at > top) top = at;
    }
    return top;
}

template <class T, int M>
inline T four_weight(const T* r0, const T* r1, int c, bool row_near_first, bool column_near_first) {
    const T* near_row = row_near_first ? r0 : r1;
    const T* other_row = row_near_first ? r1 : r0;
    const int cn = column_near_first ? c : c + 1;
    const int co = column_near_first ? c + 1 : c;
    const int32_t sum = 2 * static_cast<int32_t>(near_row[cn]) + other_row[cn] + near_row[co];
    return static_cast<T>(sum / 4);
}

// One output from the row samples r0 (and r1 when two rows are read) at
// column phase m of the group starting at c0; `last` marks the area's last column.
template <class T, int N, int M, bilinear_variant V, bool TwoRows>
inline T bilinear_pixel(const T* r0, const T* r1, int32_t wr1, int c0, int m, bool last, bool short_group) {
    const axis_phase cp = phase_of<N, M>(m);
    const int c = c0 + cp.first;
    const int32_t wr0 = M - wr1;
    const bool two_columns = cp.weight != 0 && !(V == BILINEAR_LAST_SINGLE && last);
    if (!two_columns) {
        int32_t v = wr0 * static_cast<int32_t>(r0[c]);
        if (TwoRows) v += wr1 * static_cast<int32_t>(r1[c]);
        return static_cast<T>(v * M / (M * M));
    }
    if (TwoRows) {
        if (V == BILINEAR_DIAGONAL_MIDDLE && 2 * wr1 == M && 2 * cp.weight == M)
            return static_cast<T>((static_cast<int32_t>(r0[c]) + r1[c + 1]) / 2);
        if (V == BILINEAR_NEAREST_FOUR || (V == BILINEAR_EXACT_FOUR_AT_END && m == 1 && short_group))
            return four_weight<T, M>(r0, r1, c, 2 * wr1 < M, 2 * cp.weight < M);
    }
    const int32_t wc1 = cp.weight, wc0 = M - wc1;
    int32_t v = wr0 * (wc0 * static_cast<int32_t>(r0[c]) + wc1 * static_cast<int32_t>(r0[c + 1]));
    if (TwoRows) v += wr1 * (wc0 * static_cast<int32_t>(r1[c]) + wc1 * static_cast<int32_t>(r1[c + 1]));
    return static_cast<T>(v / (M * M));
}

template <class T, int N, int M, bilinear_variant V, bool TwoRows>
void bilinear_row(const T* r0, const T* r1, int32_t wr1, T* d, int area_columns) {
    // Whole groups none of whose outputs is the last column, then the rest.
    const int groups = (area_columns - 1) / M;
    int c0 = 0, j = 0;
    for (int g = 0; g < groups; ++g, c0 += N, j += M) {
        for (int m = 0; m < M; ++m) d[j + m] = bilinear_pixel<T, N, M, V, TwoRows>(r0, r1, wr1, c0, m, false, false);
    }
    const int rest = area_columns - j;
    for (int m = 0; m < rest; ++m)
        d[j + m] = bilinear_pixel<T, N, M, V, TwoRows>(r0, r1, wr1, c0, m, m == rest - 1, rest < M);
}

// Bilinear interpolation at the fixed phases of an N:M ratio on both axes; one
// division by M * M per output, truncating toward zero.
template <class T, int N, int M, bilinear_variant V>
void bilinear_fixed_typed(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns,
                          int destination_row_length) {
    if (area_rows <= 0 || area_columns <= 0) return;
    const ptrdiff_t S = source_row_length;
    for (int i = 0; i < area_rows; ++i) {
        const axis_phase rp = phase_of<N, M>(i % M);
        const T* r0 = source + (static_cast<ptrdiff_t>(N) * (i / M) + rp.first) * S;
        T* d = area_start + static_cast<ptrdiff_t>(i) * destination_row_length;
        if (reads_second(rp, i, area_rows, V == BILINEAR_LAST_SINGLE))
            bilinear_row<T, N, M, V, true>(r0, r0 + S, rp.weight, d, area_columns);
        else
            bilinear_row<T, N, M, V, false>(r0, r0, 0, d, area_columns);
    }
}

template <class T, int N, int M>
void bilinear_fixed(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns,
                    int destination_row_length, bilinear_variant variant) {
    switch (variant) {
    case BILINEAR_LAST_SINGLE:
        return bilinear_fixed_typed<T, N, M, BILINEAR_LAST_SINGLE>(source, source_row_length, area_start, area_rows,
                                                                   area_columns, destination_row_length);
    case BILINEAR_DIAGONAL_MIDDLE:
        return bilinear_fixed_typed<T, N, M, BILINEAR_DIAGONAL_MIDDLE>(source, source_row_length, area_start,
                                                                       area_rows, area_columns, destination_row_length);
    case BILINEAR_NEAREST_FOUR:
        return bilinear_fixed_typed<T, N, M, BILINEAR_NEAREST_FOUR>(source, source_row_length, area_start, area_rows,
                                                                    area_columns, destination_row_length);
    case BILINEAR_EXACT_FOUR_AT_END:
        return bilinear_fixed_typed<T, N, M, BILINEAR_EXACT_FOUR_AT_END>(
            source, source_row_length, area_start, area_rows, area_columns, destination_row_length);
    default:
        return bilinear_fixed_typed<T, N, M, BILINEAR_PLAIN>(source, source_row_length, area_start, area_rows,
                                                             area_columns, destination_row_length);
    }
}

}  // namespace resample_detail
