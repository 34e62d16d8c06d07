// Enlargement by two, three and four: the cubic kernels (four Catmull-Rom taps,
// columns first into rows of exact sums, then across) and the linear kernels.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Enlargement by two, one source row at a time. Along a row the outputs are
// the sample (even columns) and 9 (r[c] + r[c+1]) - (r[c-1] + r[c+2]) (odd
// columns) of a row made once: the source row itself for the even output row,
// the half-way row of the same taps for the odd one. Both rows are padded
// with their edge values, which is what clamping the taps' columns gives, so
// every column takes the same loop. Divisors 1 and 16 (even output row), 16
// and 256 (odd): for unsigned pixels the floor of a shift clamps to the same
// pixel as the truncating division, so the vector forms shift.
template <class W>
inline int32_t double_tap(const W* r, int c) {
    return 9 * (static_cast<int32_t>(r[c]) + r[c + 1]) - (static_cast<int32_t>(r[c - 1]) + r[c + 2]);
}

template <class T, class W, int32_t EvenDivisor, int32_t OddDivisor>
void double_row_tail(const W* r, T* out, int from, int nc) {
    for (int c = from; c < nc; ++c) {
        out[2 * c] = clamp_pixel<T>(static_cast<int32_t>(r[c]) / EvenDivisor);
        out[2 * c + 1] = clamp_pixel<T>(double_tap(r, c) / OddDivisor);
    }
}

#if defined(__SSE2__)
// The row from one place before the lanes to two after them.
struct tap_vectors {
    __m128i before, at, next, after;
};

template <class W>
inline tap_vectors load_taps(const W* b) {
    auto at = [b](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)); };
    return {at(-1), at(0), at(1), at(2)};
}

// 8-bit rows in 16-bit lanes; the odd row's odd sums leave 16 bits, so they
// are multiplied and added into 32-bit lanes.
template <int EvenShift, bool Wide>
int double_row_8u(const int16_t* r, uint8_t* out, int nc) {
    const __m128i nine = _mm_set1_epi16(9), nine_minus_one = _mm_set1_epi32(0xFFFF0009);
    int c = 0;
    for (; c + 16 <= nc; c += 16) {
        __m128i e[2], o[2];
        for (int h = 0; h < 2; ++h) {
            const tap_vectors v = load_taps(r + c + 8 * h);
            const __m128i inner = _mm_add_epi16(v.at, v.next), outer = _mm_add_epi16(v.before, v.after);
            e[h] = _mm_srai_epi16(v.at, EvenShift);
            if (Wide) {
                const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(inner, outer), nine_minus_one);
                const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(inner, outer), nine_minus_one);
                o[h] = _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
            } else {
                o[h] = _mm_srai_epi16(_mm_sub_epi16(_mm_mullo_epi16(inner, nine), outer), 4);
            }
        }
        const __m128i E = _mm_packus_epi16(e[0], e[1]), O = _mm_packus_epi16(o[0], o[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c), _mm_unpacklo_epi8(E, O));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c + 16), _mm_unpackhi_epi8(E, O));
    }
    return c;
}

// 16-bit rows in 32-bit lanes, clamped to 0..65535 by a signed pack of the
// values less 32768.
inline __m128i pack_u16(__m128i a, __m128i b) {
    const __m128i half = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, half), _mm_sub_epi32(b, half)), _mm_set1_epi16(-32768));
}

template <int EvenShift, int OddShift>
int double_row_16u(const int32_t* r, uint16_t* out, int nc) {
    int c = 0;
    for (; c + 8 <= nc; c += 8) {
        __m128i e[2], o[2];
        for (int h = 0; h < 2; ++h) {
            const tap_vectors v = load_taps(r + c + 4 * h);
            const __m128i inner = _mm_add_epi32(v.at, v.next), outer = _mm_add_epi32(v.before, v.after);
            e[h] = _mm_srai_epi32(v.at, EvenShift);
            o[h] = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(inner, 3), inner), outer), OddShift);
        }
        const __m128i E = pack_u16(e[0], e[1]), O = pack_u16(o[0], o[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c), _mm_unpacklo_epi16(E, O));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * c + 8), _mm_unpackhi_epi16(E, O));
    }
    return c;
}
#endif

// Both output rows of source row k from its padded rows p (the row) and h
// (half-way, weights 16).
template <class T, class W>
void double_rows(const W* p, const W* h, T* even, T* odd, int nc) {
    int ce = 0, co = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same<T, uint8_t>::value) {
        ce = double_row_8u<0, false>(p, even, nc);
        co = double_row_8u<4, true>(h, odd, nc);
    } else if constexpr (std::is_same<T, uint16_t>::value) {
        ce = double_row_16u<0, 4>(p, even, nc);
        co = double_row_16u<4, 8>(h, odd, nc);
    }
#endif
    double_row_tail<T, W, 1, 16>(p, even, ce, nc);
    double_row_tail<T, W, 16, 256>(h, odd, co, nc);
}

// The padding: one column before the row, two after.
template <class W>
inline void pad_row(W* r, int nc) {
    r[-1] = r[0];
    r[nc] = r[nc + 1] = r[nc - 1];
}

template <class T>
void cubic_double(const char* name, const T* source, int source_row_length, T* area_start, int area_rows,
                  int area_columns, int destination_row_length) {
    const int nr = area_rows / 2, nc = area_columns / 2;
    if (nr <= 0 || nc <= 0) return;
    // 8-bit rows fit 16 bits: the half-way row lies within -510..4590.
    using W = typename std::conditional<sizeof(T) == 1, int16_t, int32_t>::type;
    malloc_memory_class block;
    const uint64_t stride = static_cast<uint64_t>(nc) + 4;
    const uint64_t bytes = 2u * sizeof(W) * stride;
    if (2u * 4u * static_cast<uint64_t>(nc) > 0xFFFFFFFFull || bytes > 0xFFFFFFFFull ||
        !block.malloc(static_cast<uint32_t>(bytes))) {
        norva_log_error() << name << ": couldn't malloc " << 4 * static_cast<int64_t>(nc)
                          << " bytes for temporary row buffer" << norva_log_eol;
        return;
    }
    W* p = static_cast<W*>(block.data()) + 1;
    W* h = p + stride;
    const ptrdiff_t S = source_row_length;
    for (int k = 0; k < nr; ++k) {
        const T* t0 = source + clamp_index(k - 1, nr) * S;
        const T* t1 = source + k * S;
        const T* t2 = source + clamp_index(k + 1, nr) * S;
        const T* t3 = source + clamp_index(k + 2, nr) * S;
        for (int c = 0; c < nc; ++c) {
            p[c] = static_cast<W>(t1[c]);
            h[c] = static_cast<W>(9 * (static_cast<int32_t>(t1[c]) + t2[c]) - (static_cast<int32_t>(t0[c]) + t3[c]));
        }
        pad_row(p, nc);
        pad_row(h, nc);
        T* even = area_start + static_cast<ptrdiff_t>(2 * k) * destination_row_length;
        double_rows<T, W>(p, h, even, even + destination_row_length, nc);
    }
}

template <class T, int F>
void cubic_enlarge(const char* name, const T* source, int source_row_length, T* area_start, int area_rows,
                   int area_columns, int destination_row_length) {
    if constexpr (F == 2) {
        cubic_double<T>(name, source, source_row_length, area_start, area_rows, area_columns,
                        destination_row_length);
        return;
    }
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
