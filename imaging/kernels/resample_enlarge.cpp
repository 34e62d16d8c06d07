// Enlargement by two, three and four: the cubic kernels (four Catmull-Rom taps,
// columns first into rows of exact sums, then across) and the linear kernels.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "imaging/kernels/resample_plane.h"

namespace {

struct cubic_taps {
    int first;       // offset of the first tap from sample k
    int count;       // 1 or 4
    int weight[4];
    int scale;       // sum of the weights
};

// Taps of output F * k + j along one axis; the row pass of F = 4 has its own
// half-way weights.
const cubic_taps& cubic_phase(int factor, int j, bool row_pass) {
    static const cubic_taps one = {0, 1, {1, 0, 0, 0}, 1};
    static const cubic_taps centre = {0, 1, {128, 0, 0, 0}, 128};
    static const cubic_taps half16 = {-1, 4, {-1, 9, 9, -1}, 16};
    static const cubic_taps half128 = {-1, 4, {-8, 72, 72, -8}, 128};
    static const cubic_taps minus_third = {-2, 4, {-5, 43, 99, -9}, 128};
    static const cubic_taps plus_third = {-1, 4, {-9, 99, 43, -5}, 128};
    static const cubic_taps minus_quarter = {-2, 4, {-3, 29, 111, -9}, 128};
    static const cubic_taps plus_quarter = {-1, 4, {-9, 111, 29, -3}, 128};
    if (factor == 2) return j == 0 ? one : half16;
    if (factor == 3) return j == 0 ? minus_third : j == 1 ? centre : plus_third;
    switch (j) {
    case 0:
        return minus_quarter;
    case 1:
        return centre;
    case 2:
        return plus_quarter;
    default:
        return row_pass ? half128 : half16;
    }
}

// The same taps as compile-time values, for the inner loops.
constexpr int tap_count(int factor, int j) { return (factor == 2 && j == 0) || (factor > 2 && j == 1) ? 1 : 4; }
constexpr int tap_first(int factor, int j) {
    return tap_count(factor, j) == 1 ? 0 : (factor == 3 && j == 0) || (factor == 4 && j == 0) ? -2 : -1;
}
constexpr int tap_weight(int factor, int j, bool row_pass, int t) {
    if (tap_count(factor, j) == 1) return factor == 2 ? 1 : 128;
    if (factor == 2 || (factor == 4 && j == 3 && !row_pass)) {
        const int w[4] = {-1, 9, 9, -1};
        return w[t];
    }
    if (factor == 4 && j == 3) {
        const int w[4] = {-8, 72, 72, -8};
        return w[t];
    }
    if (factor == 3) {
        const int w[2][4] = {{-5, 43, 99, -9}, {-9, 99, 43, -5}};
        return w[j == 0 ? 0 : 1][t];
    }
    const int w[2][4] = {{-3, 29, 111, -9}, {-9, 111, 29, -3}};
    return w[j == 0 ? 0 : 1][t];
}
constexpr int tap_scale(int factor, int j, bool row_pass) {
    return tap_count(factor, j) == 1 ? (factor == 2 ? 1 : 128)
                                      : (factor == 2 || (factor == 4 && j == 3 && !row_pass)) ? 16 : 128;
}

// A tap before the first or after the last sample weighs the nearest one.
inline int clamp_index(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

template <class T>
inline T clamp_pixel(int32_t v) {
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Column phase I of row phase J over n columns whose taps all lie inside the
// row; the divisor is a constant power of two.
template <class T, int F, int J, int I>
inline void cubic_phase_run(const int32_t* r, T* out, int n) {
    constexpr int first = tap_first(F, I);
    constexpr int32_t divisor = tap_scale(F, J, true) * tap_scale(F, I, false);
    constexpr int32_t w0 = tap_weight(F, I, false, 0);
    if (tap_count(F, I) == 1) {
        for (int x = 0; x < n; ++x) out[x] = clamp_pixel<T>(w0 * r[x] / divisor);
        return;
    }
    constexpr int32_t w1 = tap_weight(F, I, false, 1), w2 = tap_weight(F, I, false, 2),
                      w3 = tap_weight(F, I, false, 3);
    for (int x = 0; x < n; ++x) {
        const int32_t* t = r + x + first;
        out[x] = clamp_pixel<T>((w0 * t[0] + w1 * t[1] + w2 * t[2] + w3 * t[3]) / divisor);
    }
}

// Output row phase J: the F outputs of each source column together; the
// columns whose taps leave the row take the edge rule.
template <class T, int F, int J>
void cubic_column_pass(const int32_t* row, T* d, int nc) {
    constexpr int lo = 2, hi_margin = 2;  // widest reach of any tap
    auto edge = [&](int c) {
        for (int i = 0; i < F; ++i) {
            const cubic_taps& ct = cubic_phase(F, i, false);
            int32_t v = 0;
            for (int t = 0; t < ct.count; ++t) v += ct.weight[t] * row[clamp_index(c + ct.first + t, nc)];
            d[F * c + i] = clamp_pixel<T>(v / (tap_scale(F, J, true) * ct.scale));
        }
    };
    int c = 0;
    for (; c < lo && c < nc; ++c) edge(c);
    // Each phase over a run of columns into its own short row (these loops
    // vectorise), then the phases interleaved into the output.
    constexpr int run = 64;
    T phase_rows[F][run];
    while (c < nc - hi_margin) {
        const int n = nc - hi_margin - c < run ? nc - hi_margin - c : run;
        const int32_t* r = row + c;
        cubic_phase_run<T, F, J, 0>(r, phase_rows[0], n);
        cubic_phase_run<T, F, J, 1>(r, phase_rows[1], n);
        if (F > 2) cubic_phase_run<T, F, J, (F > 2 ? 2 : 0)>(r, phase_rows[F > 2 ? 2 : 0], n);
        if (F > 3) cubic_phase_run<T, F, J, (F > 3 ? 3 : 0)>(r, phase_rows[F > 3 ? 3 : 0], n);
        T* out = d + F * c;
        for (int x = 0; x < n; ++x)
            for (int i = 0; i < F; ++i) out[F * x + i] = phase_rows[i][x];
        c += n;
    }
    for (; c < nc; ++c) edge(c);
}

template <class T, int F>
void cubic_enlarge(const char* name, const T* source, int source_row_length, T* area_start, int area_rows,
                   int area_columns, int destination_row_length) {
    const int nr = area_rows / F, nc = area_columns / F;
    if (nr <= 0 || nc <= 0) return;
    // One intermediate row per row phase, plus one for F = 4 as the block was always sized.
    const int block_rows = F == 2 ? 2 : F == 3 ? 4 : 5;
    malloc_memory_class block;
    const uint64_t bytes = static_cast<uint64_t>(block_rows) * 4u * static_cast<uint64_t>(nc);
    if (bytes > 0xFFFFFFFFull || !block.malloc(static_cast<uint32_t>(bytes))) {
        norva_log_error() << name << ": couldn't malloc " << 4 * static_cast<int64_t>(nc)
                          << " bytes for temporary row buffer" << norva_log_eol;
        return;
    }
    int32_t* inter = static_cast<int32_t*>(block.data());
    const ptrdiff_t S = source_row_length;
    for (int k = 0; k < nr; ++k) {
        for (int j = 0; j < F; ++j) {
            const cubic_taps& rt = cubic_phase(F, j, true);
            int32_t* row = inter + static_cast<ptrdiff_t>(j) * nc;
            if (rt.count == 1) {
                const T* a = source + k * S;
                for (int c = 0; c < nc; ++c) row[c] = rt.weight[0] * static_cast<int32_t>(a[c]);
                continue;
            }
            const T* t0 = source + clamp_index(k + rt.first, nr) * S;
            const T* t1 = source + clamp_index(k + rt.first + 1, nr) * S;
            const T* t2 = source + clamp_index(k + rt.first + 2, nr) * S;
            const T* t3 = source + clamp_index(k + rt.first + 3, nr) * S;
            const int32_t w0 = rt.weight[0], w1 = rt.weight[1], w2 = rt.weight[2], w3 = rt.weight[3];
            for (int c = 0; c < nc; ++c)
                row[c] = w0 * static_cast<int32_t>(t0[c]) + w1 * static_cast<int32_t>(t1[c]) +
                         w2 * static_cast<int32_t>(t2[c]) + w3 * static_cast<int32_t>(t3[c]);
        }
        for (int j = 0; j < F; ++j) {
            const int32_t* row = inter + static_cast<ptrdiff_t>(j) * nc;
            T* d = area_start + static_cast<ptrdiff_t>(F * k + j) * destination_row_length;
            switch (j) {
            case 0:
                cubic_column_pass<T, F, 0>(row, d, nc);
                break;
            case 1:
                cubic_column_pass<T, F, (F > 1 ? 1 : 0)>(row, d, nc);
                break;
            case 2:
                cubic_column_pass<T, F, (F > 2 ? 2 : 0)>(row, d, nc);
                break;
            default:
                cubic_column_pass<T, F, (F > 3 ? 3 : 0)>(row, d, nc);
                break;
            }
        }
    }
}

// Linear enlargement: output F * k + 1 lies on sample k, output 0 takes sample 0.
template <class T, int F>
void linear_enlarge(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns,
                    int destination_row_length) {
    if (area_rows <= 0 || area_columns <= 0) return;
    const int J = (area_columns - 1) / F, d_tail = (area_columns - 1) % F;
    const int last_single_rows = F == 3 ? 1 : 2;
    const ptrdiff_t S = source_row_length;
    for (int i = 0; i < area_rows; ++i) {
        const int b = i == 0 ? 0 : (i - 1) / F;
        const int p = i == 0 ? 0 : (i - 1) % F;
        const bool single = i == 0 || p == 0 || i + last_single_rows >= area_rows;
        const T* a = source + b * S;
        T* out = area_start + static_cast<ptrdiff_t>(i) * destination_row_length;
        int x = 0;
        if (single) {
            out[x++] = a[0];
            for (int j = 0; j < J; ++j) {
                const int64_t s0 = a[j], s1 = a[j + 1];
                out[x++] = a[j];
                if (F == 3) {
                    out[x++] = static_cast<T>((171 * s0 + 85 * s1) / 256);
                    out[x++] = static_cast<T>((85 * s0 + 171 * s1) / 256);
                } else {
                    out[x++] = static_cast<T>((3 * s0 + s1) / 4);
                    out[x++] = static_cast<T>((s0 + s1) / 2);
                    out[x++] = static_cast<T>((s0 + 3 * s1) / 4);
                }
            }
            for (int t = 0; t < d_tail; ++t) out[x++] = a[J];
            continue;
        }
        const T* c = a + S;
        // Vertical weights of phase p, and the divisor of one vertical value.
        int64_t wa, wc, D;
        if (F == 3) {
            wa = p == 1 ? 171 : 85, wc = 256 - wa, D = 256;
        } else {
            wa = 4 - p, wc = p, D = 4;
            if (p == 2) wa = 1, wc = 1, D = 2;
        }
        auto v = [&](int j) { return wa * a[j] + wc * c[j]; };
        // The ends of a three-fold blended row divide by 3, the rest by 256 per axis.
        auto end_value = [&](int j) -> T {
            if (F == 3) return static_cast<T>((p == 1 ? 2 * int64_t(a[j]) + c[j] : int64_t(a[j]) + 2 * c[j]) / 3);
            return static_cast<T>(v(j) / D);
        };
        out[x++] = end_value(0);
        for (int j = 0; j < J; ++j) {
            const int64_t v0 = v(j), v1 = v(j + 1);
            out[x++] = static_cast<T>(v0 / D);
            if (F == 3) {
                out[x++] = static_cast<T>((171 * v0 + 85 * v1) / 65536);
                out[x++] = static_cast<T>((85 * v0 + 171 * v1) / 65536);
            } else {
                out[x++] = static_cast<T>((3 * v0 + v1) / (4 * D));
                out[x++] = static_cast<T>((v0 + v1) / (2 * D));
                out[x++] = static_cast<T>((v0 + 3 * v1) / (4 * D));
            }
        }
        for (int t = 0; t < d_tail; ++t) out[x++] = end_value(J);
    }
}

}  // namespace

#define RQ_CUBIC_MEMBER(name, T, F)                                                                             \
    void name(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns,          \
              int destination_row_length) {                                                                     \
        static const char log_name[] = #name;                                                                   \
        cubic_enlarge<T, F>(log_name, source, source_row_length, area_start, area_rows, area_columns,          \
                            destination_row_length);                                                            \
    }
#define RQ_CUBIC_FAMILY(name, F)           \
    RQ_CUBIC_MEMBER(name, uint8_t, F)      \
    RQ_CUBIC_MEMBER(name, int8_t, F)       \
    RQ_CUBIC_MEMBER(name, uint16_t, F)     \
    RQ_CUBIC_MEMBER(name, int16_t, F)
RQ_CUBIC_FAMILY(cubic_sinc2_1_to_2, 2)
RQ_CUBIC_FAMILY(cubic_sinc2_1_to_3, 3)
RQ_CUBIC_FAMILY(cubic_sinc2_1_to_4, 4)

#define RQ_LINEAR_MEMBER(name, T, F)                                                                            \
    void name(const T* source, int source_row_length, T* area_start, int area_rows, int area_columns,          \
              int destination_row_length) {                                                                     \
        linear_enlarge<T, F>(source, source_row_length, area_start, area_rows, area_columns,                   \
                             destination_row_length);                                                           \
    }
#define RQ_LINEAR_FAMILY(name, F)               \
    RQ_LINEAR_MEMBER(name##_8u, uint8_t, F)     \
    RQ_LINEAR_MEMBER(name##_8s, int8_t, F)      \
    RQ_LINEAR_MEMBER(name##_16u, uint16_t, F)   \
    RQ_LINEAR_MEMBER(name##_16s, int16_t, F)
RQ_LINEAR_FAMILY(resample_1to3, 3)
RQ_LINEAR_FAMILY(resample_1to4, 4)
