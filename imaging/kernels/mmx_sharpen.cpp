// The vector sharpen kernels. They keep one row of vertical sums and combine it
// across; 8-bit samples work in unsigned 16-bit lanes on samples biased into
// 0..255, which is why the 8-bit 7x7 kernels scale W and K down by 8 in their
// vector columns. Everything else equals the portable result exactly.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "imaging/kernels/pixel_cpu.h"
#include "imaging/kernels/sharpen_common.h"
#include "imaging/kernels/sharpen_plane.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace sharpen_detail;

namespace {

// Produces sharpened or smoothed copies of a plane of 8-bit or 16-bit samples whose rows lie
// columns apart with no padding. Each driver checks the strength, takes one scratch row, copies
// the border rows and then, for each inner row, copies the border columns, fills the scratch row
// with vertical results and combines it across into the destination. Sharpening takes W times the
// sample less a weighted neighbourhood sum K and shifts by S; smoothing runs one three-tap mean
// down and the same one across. Later rows still read source rows above them, so source and
// destination must be separate buffers.
void trace_size(const char* name, int rows, int columns) {
    norva_log_info() << name << ": rows = " << rows << " columns = " << columns << norva_log_eol;
}

// What is added to an 8-bit sample to bring it into 0..255. Unsigned bytes need nothing; the
// 16-bit types also land here with 0 and take their real bias from word_bias.
template <class T>
struct bias_of {
    static constexpr int value = 0;
};
// Adding 128 maps -128..127 onto 0..255. The vector code gets the same result by flipping the top
// bit of each byte.
template <>
struct bias_of<int8_t> {
    static constexpr int value = 128;
};

// First column past the vector steps of the 8-bit 7x7 kernels.
inline int vector_end_7x7(int columns) { return 3 + 4 * ((columns - 6) / 4); }

// Needs at least 2 * R + 1 columns and writes only columns R to columns - R - 1. The three loops
// share x and run in order: whole lanes of eight, then single columns that imitate the lanes, then
// the exact formula. For 7x7 with 20 columns the vector part ends at 3 + 4 * 3 = 15, so columns
// 3..10 go through lanes, 11..14 through the imitation and 15..16 through the exact formula.
template <class T, int R>
void sharpen_row_8bit(const T* s, T* d, const uint16_t* u, int columns, const sharpen_row& p) {
    constexpr int bias = bias_of<T>::value;
    const int* w = sharpen_weights(R);
    // 8-bit 7x7: W * p leaves 16 bits, so the vector columns take W / 8 and K >> 3.
    const int vector_end = R == 3 ? vector_end_7x7(columns) : columns - R;
    // K itself still fits: the 7x7 weights sum to 16 along each axis, so it reaches at most 255 *
    // 16 * 16 = 65280.
    const int weight = R == 3 ? p.weight / 8 : p.weight;
    // Three of the S bits are already gone from W and K, so only the rest is shifted here; this
    // relies on S being at least 3 for 7x7.
    const int shift = R == 3 ? p.shift - 3 : p.shift;
    const int k_shift = R == 3 ? 3 : 0;
    int x = R;
#if defined(__SSE2__)
    {
        const __m128i vweight = _mm_set1_epi16(static_cast<short>(weight));
        const __m128i flip = _mm_set1_epi8(static_cast<char>(bias));
        const __m128i zero = _mm_setzero_si128();
        const __m128i shift_count = _mm_cvtsi32_si128(shift);
        const __m128i k_shift_count = _mm_cvtsi32_si128(k_shift);
        __m128i vw[2 * R + 1];
        for (int j = 0; j <= 2 * R; ++j) vw[j] = _mm_set1_epi16(static_cast<short>(w[j]));
        for (; x + 8 <= vector_end; x += 8) {
            __m128i k = zero;
            for (int j = 0; j <= 2 * R; ++j)
                k = _mm_add_epi16(
                    k, _mm_mullo_epi16(vw[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x - R + j))));
            // Flooring K by itself can leave the result one above the exact formula. With W = 264,
            // S = 3, q = 2 and K = 513 the exact value is (528 - 513) >> 3 = 1, while the lanes
            // give 33 * 2 - 64 = 2.
            k = _mm_srl_epi16(k, k_shift_count);
            __m128i q = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)), flip);
            q = _mm_unpacklo_epi8(q, zero);
            // The saturating subtraction turns a negative difference into 0, which is the lower
            // clamp. A plain subtraction would wrap to a large unsigned value and come out bright.
            __m128i v = _mm_srl_epi16(_mm_subs_epu16(_mm_mullo_epi16(q, vweight), k), shift_count);
            // The unsigned pack supplies the upper clamp at 255, and the flip then takes the bias
            // off again.
            __m128i out = _mm_xor_si128(_mm_packus_epi16(v, zero), flip);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), out);
        }
    }
#endif
    // The rest of the vector columns, element by element as the lanes do it.
    for (; x < vector_end; ++x) {
        int32_t k = 0;
        for (int j = 0; j <= 2 * R; ++j) k += w[j] * u[x - R + j];
        const int32_t q = static_cast<int32_t>(s[x]) + bias;
        // Must keep the lanes' reduced weight and floored K. With the exact formula here, a
        // column's value could depend on whether it fell into a whole step of eight.
        int32_t v = weight * q - (k >> k_shift);
        v = v < 0 ? 0 : v >> shift;
        d[x] = static_cast<T>((v > 255 ? 255 : v) - bias);
    }
    // Columns after the last whole vector step of the 7x7 kernels: the exact formula.
    for (; x < columns - R; ++x) {
        // Full W, K and S are used from here on, in 32-bit arithmetic where W * q cannot wrap as
        // it would in a 16-bit lane.
        int32_t k = 0;
        for (int j = 0; j <= 2 * R; ++j) k += w[j] * u[x - R + j];
        const int32_t q = static_cast<int32_t>(s[x]) + bias;
        // The bias adds bias * 2^S before the shift and comes off after it.
        const int32_t v = floor_shift(p.weight * q - k, p.shift) - bias;
        d[x] = clamp_sample<T>(v);
    }
}

// 16u samples are biased by -32768 into the signed range so that the lanes
// can take them as signed words; as with the 8-bit bias, W - total == 2^S
// carries the bias through the formula.
template <class T>
struct word_bias {
    static constexpr int32_t value = std::is_same<T, uint16_t>::value ? 32768 : 0;
};

#if defined(__SSE2__)
// x times a weight of 1 to 4, without a 32-bit lane multiply.
inline __m128i times_small(__m128i x, int k) {
    // Callers pass R + 1 down to 1 with R at most 3, so the default case stands for 4; a larger
    // radius would need more cases.
    switch (k) {
    case 1:
        return x;
    case 2:
        return _mm_slli_epi32(x, 1);
    case 3:
        return _mm_add_epi32(x, _mm_slli_epi32(x, 1));
    default:
        return _mm_slli_epi32(x, 2);
    }
}

// Eight words from `at`, biased into signed words.
template <class T>
inline __m128i load_words(const T* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Flipping the top bit equals subtracting 32768: 40000 becomes 7232, and 0 becomes -32768.
    return word_bias<T>::value ? _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000))) : v;
}
#endif

// U(x) = sum of w(i) x the biased sample of row y + i, rows taken two at a time.
template <class T, int R>
void vertical_16bit(const T* top, size_t row_step, int32_t* u, int columns) {
    const int* w = sharpen_weights(R);
    int x = 0;
#if defined(__SSE2__)
    __m128i pair_weights[R + 1];
    for (int i = 0; i <= R; ++i) {
        // The number of rows is odd, so the last one is paired with weight 0. For R = 2 the
        // weights 1 2 3 2 1 make the pairs (1, 2), (3, 2) and (1, 0).
        const int second = 2 * i + 1 <= 2 * R ? w[2 * i + 1] : 0;
        // The low word weighs the first row of the pair and the high word the second, matching the
        // order in which the unpack below interleaves a and b.
        pair_weights[i] = _mm_set1_epi32((second << 16) | w[2 * i]);
    }
    for (; x + 8 <= columns; x += 8) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int i = 0; i <= R; ++i) {
            const __m128i a = load_words(top + static_cast<size_t>(2 * i) * row_step + x);
            // Zero stands in for the missing partner row instead of a load, since for the last
            // inner row that load would start past the end of the source.
            const __m128i b = 2 * i + 1 <= 2 * R ? load_words(top + static_cast<size_t>(2 * i + 1) * row_step + x)
                                                 : _mm_setzero_si128();
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair_weights[i]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair_weights[i]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x + 4), hi);
    }
#endif
    for (; x < columns; ++x) {
        int32_t v = 0;
        const T* t = top + x;
        // The bias comes off each sample before weighting, so these tail entries are on the same
        // scale as the vector ones and the pass across can mix them.
        for (int i = 0; i <= 2 * R; ++i, t += row_step) v += w[i] * (static_cast<int32_t>(*t) - word_bias<T>::value);
        u[x] = v;
    }
}

// Same division of work as the 8-bit form, but 32-bit lanes hold the full W * q - K, so the vector
// and scalar columns follow one formula and no scaled middle loop is needed.
template <class T, int R>
void sharpen_row_16bit(const T* s, T* d, const int32_t* u, int columns, const sharpen_row& p) {
    constexpr int32_t bias = word_bias<T>::value;
    const int* w = sharpen_weights(R);
    int x = R;
#if defined(__SSE2__)
    // W sits in the low word of each lane with a zero above it. The multiply-add reads that word
    // as signed, so W has to stay below 32768.
    const __m128i weight = _mm_set1_epi32(p.weight & 0xFFFF);
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const __m128i zero = _mm_setzero_si128();
    // Gives four finished columns starting at `at`, still biased and not yet clamped. The weights
    // are written out as R + 1 - d and must agree with sharpen_weights, which the scalar tail
    // uses.
    auto half = [&](int at, __m128i q) {
        // K = w(0) U(x) + sum over d of w(d) (U(x - d) + U(x + d)).
        __m128i k = times_small(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + at)), R + 1);
        for (int dd = 1; dd <= R; ++dd)
            k = _mm_add_epi32(k, times_small(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + at - dd)),
                                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + at + dd))),
                                             R + 1 - dd));
        // The arithmetic shift floors negative differences, so -5 shifted by 1 gives -3, not -2.
        return _mm_sra_epi32(_mm_sub_epi32(_mm_madd_epi16(q, weight), k), shift);
    };
    for (; x + 8 <= columns - R; x += 8) {
        const __m128i q = load_words(s + x);
        // Each sample in the low word of a lane, so madd gives W x q.
        const __m128i lo = half(x, _mm_unpacklo_epi16(q, zero));
        const __m128i hi = half(x + 4, _mm_unpackhi_epi16(q, zero));
        // The signed pack clamps to -32768..32767. For biased unsigned samples that is exactly
        // 0..65535 once the top bit is flipped back, so one pack serves both types.
        __m128i out = _mm_packs_epi32(lo, hi);
        if (bias) out = _mm_xor_si128(out, _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
#endif
    for (; x < columns - R; ++x) {
        int32_t k = 0;
        for (int j = 0; j <= 2 * R; ++j) k += w[j] * u[x - R + j];
        const int32_t q = static_cast<int32_t>(s[x]) - bias;
        d[x] = clamp_sample<T>(floor_shift(p.weight * q - k, p.shift) + bias);
    }
}

// Returns 0 with the destination untouched when there are fewer than 2 * R rows, the strength is
// refused or it belongs to another radius, and -1 when the scratch row cannot be had, also before
// anything is written. Otherwise returns 0 with the plane done.
template <class T, int R>
int sharpen_vector(const T* source, T* destination, int rows, int columns, int strength) {
    sharpen_row p;
    if (rows < 2 * R || !sharpen_parameters(strength, &p) || p.radius != R) return 0;
    // Declared ahead of the allocation so that the failure return below also runs its destructor.
    mmx_state_guard guard;
    static const char* const names[] = {"", "mmx_sharpen_3x3", "mmx_sharpen_5x5", "mmx_sharpen_7x7"};
    trace_size(names[R], rows, columns);
    constexpr bool narrow = sizeof(T) == 1;
    // An 8-bit vertical sum is at most 255 * 16 = 4080, so 16 bits suffice; 16-bit samples need
    // 32.
    typedef typename std::conditional<narrow, uint16_t, int32_t>::type sum_t;
    constexpr int bias = bias_of<T>::value;
    uint32_t bytes = 0;
    malloc_memory_class scratch;
    if (!scratch_bytes(1, columns, sizeof(sum_t), &bytes) || !scratch.malloc(bytes)) return -1;
    sum_t* u = static_cast<sum_t*>(scratch.data());
    const int* w = sharpen_weights(R);
    const size_t C = static_cast<size_t>(columns);

    copy_rows(source, destination, 0, R, columns);
    copy_rows(source, destination, rows - R, R, columns);
    // With exactly 2 * R rows this loop does not run, and the two copies above have already
    // covered the plane.
    for (int y = R; y < rows - R; ++y) {
        const T* s = source + static_cast<size_t>(y) * C;
        T* d = destination + static_cast<size_t>(y) * C;
        copy_row_borders(s, d, columns, R);
        // Too narrow for a full window: no column has R neighbours on both sides, and
        // vector_end_7x7 counts on at least 7 columns.
        if (columns < 2 * R + 1) continue;
        const T* top = s - static_cast<size_t>(R) * C;
        if constexpr (narrow) {
            for (int x = 0; x < columns; ++x) {
                int32_t v = 0;
                const T* t = top + x;
                for (int i = 0; i <= 2 * R; ++i, t += C) v += w[i] * (static_cast<int32_t>(*t) + bias);
                u[x] = static_cast<sum_t>(v);
            }
            sharpen_row_8bit<T, R>(s, d, reinterpret_cast<const uint16_t*>(u), columns, p);
        } else {
            vertical_16bit<T, R>(top, C, reinterpret_cast<int32_t*>(u), columns);
            sharpen_row_16bit<T, R>(s, d, reinterpret_cast<const int32_t*>(u), columns, p);
        }
    }
    return 0;
}

// One smoothed row of 8-bit samples on samples biased into 0..255: both passes
// stay in unsigned 16-bit lanes and the floors survive the bias unchanged.
template <class T>
void smooth_row_8bit(const T* above, const T* s, const T* below, T* d, uint16_t* v, int columns,
                     const smooth_row& p) {
    constexpr int bias = bias_of<T>::value;
    int x = 0;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(bias));
    const __m128i zero = _mm_setzero_si128();
    const __m128i outer = _mm_set1_epi16(static_cast<short>(p.outer));
    const __m128i middle = _mm_set1_epi16(static_cast<short>(p.middle));
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    auto load8 = [&](const T* at) {
        return _mm_unpacklo_epi8(_mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), flip), zero);
    };
    for (; x + 8 <= columns; x += 8) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(load8(above + x), load8(below + x)), outer),
                                          _mm_mullo_epi16(load8(s + x), middle));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_srl_epi16(sum, shift));
    }
#endif
    for (; x < columns; ++x)
        v[x] = static_cast<uint16_t>(
            ((static_cast<int32_t>(above[x]) + below[x] + 2 * bias) * p.outer + (s[x] + bias) * p.middle) >> p.shift);
    // The pass across starts afresh at column 1. Columns 0 and columns - 1 were copied by the
    // caller, but their vertical means in v are still read as neighbours.
    x = 1;
#if defined(__SSE2__)
    // The bound keeps the load of right neighbours, which begins one column further on, within the
    // columns entries of v.
    for (; x + 8 <= columns - 1; x += 8) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x - 1));
        const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x + 1));
        const __m128i sum =
            _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(left, right), outer), _mm_mullo_epi16(centre, middle));
        const __m128i out = _mm_xor_si128(_mm_packus_epi16(_mm_srl_epi16(sum, shift), zero), flip);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), out);
    }
#endif
    for (; x < columns - 1; ++x)
        d[x] = static_cast<T>((((static_cast<int32_t>(v[x - 1]) + v[x + 1]) * p.outer + v[x] * p.middle) >> p.shift) -
                              bias);
}

// One smoothed row of 16-bit samples in 32-bit lanes, 16u biased as in sharpening.
template <class T>
void smooth_row_16bit(const T* above, const T* s, const T* below, T* d, int32_t* v, int columns,
                      const smooth_row& p) {
    constexpr int32_t bias = word_bias<T>::value;
    int x = 0;
#if defined(__SSE2__)
    // Both words carry the outer weight, so one multiply-add over interleaved neighbours gives (a
    // + b) * outer without first forming a sum that could overflow 16 bits.
    const __m128i outer_pair = _mm_set1_epi32((p.outer << 16) | p.outer);
    const __m128i middle = _mm_set1_epi32(p.middle);
    const __m128i shift = _mm_cvtsi32_si128(p.shift);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= columns; x += 8) {
        const __m128i a = load_words(above + x), b = load_words(below + x), c = load_words(s + x);
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), outer_pair),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), middle));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), outer_pair),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), middle));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_sra_epi32(lo, shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x + 4), _mm_sra_epi32(hi, shift));
    }
#endif
    // Two outer samples each carry the bias, hence 2 * bias there and a single one on the middle
    // sample.
    for (; x < columns; ++x)
        v[x] = floor_shift((static_cast<int32_t>(above[x]) + below[x] - 2 * bias) * p.outer +
                               (static_cast<int32_t>(s[x]) - bias) * p.middle,
                           p.shift);
    x = 1;
#if defined(__SSE2__)
    // The vertical means are samples again, so they pack to words exactly.
    auto words = [&](int at) {
        return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + at)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + at + 4)));
    };
    for (; x + 8 <= columns - 1; x += 8) {
        const __m128i l = words(x - 1), m = words(x), r = words(x + 1);
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(l, r), outer_pair),
                                         _mm_madd_epi16(_mm_unpacklo_epi16(m, zero), middle));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(l, r), outer_pair),
                                         _mm_madd_epi16(_mm_unpackhi_epi16(m, zero), middle));
        __m128i out = _mm_packs_epi32(_mm_sra_epi32(lo, shift), _mm_sra_epi32(hi, shift));
        if (bias) out = _mm_xor_si128(out, _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
#endif
    // The entries of v are already free of the unsigned offset, so it is added back just once,
    // after the last floor.
    for (; x < columns - 1; ++x)
        d[x] = static_cast<T>(floor_shift((v[x - 1] + v[x + 1]) * p.outer + v[x] * p.middle, p.shift) + bias);
}

// Returns follow sharpen_vector: 0 for a refused strength or fewer than two rows, with nothing
// written, and -1 when the scratch row cannot be allocated.
template <class T>
int smooth_vector(const T* source, T* destination, int rows, int columns, int strength) {
    smooth_row p;
    if (!smooth_parameters(strength, &p)) return 0;
    mmx_state_guard guard;
    trace_size("mmx_smooth_3x3", rows, columns);
    if (rows < 2) return 0;
    constexpr bool narrow = sizeof(T) == 1;
    uint32_t bytes = 0;
    malloc_memory_class scratch;
    // The 2 or 4 bytes per column must match the uint16_t or int32_t pointer the scratch row is
    // cast to below.
    if (!scratch_bytes(1, columns, narrow ? 2 : 4, &bytes) || !scratch.malloc(bytes)) return -1;
    const size_t C = static_cast<size_t>(columns);
    copy_rows(source, destination, 0, 1, columns);
    copy_rows(source, destination, rows - 1, 1, columns);
    // Stopping at rows - 2 keeps both above and below inside the source; with two rows the copies
    // have done everything.
    for (int y = 1; y < rows - 1; ++y) {
        const T* s = source + static_cast<size_t>(y) * C;
        const T* above = s - C;
        const T* below = s + C;
        T* d = destination + static_cast<size_t>(y) * C;
        copy_row_borders(s, d, columns, 1);
        if constexpr (narrow) {
            smooth_row_8bit(above, s, below, d, static_cast<uint16_t*>(scratch.data()), columns, p);
        } else {
            smooth_row_16bit(above, s, below, d, static_cast<int32_t*>(scratch.data()), columns, p);
        }
    }
    return 0;
}

// Fixes the radius so that the kernel has the sample type as its single template parameter, the
// same form as smooth_vector.
template <class T>
int vector_r1(const T* s, T* d, int rows, int columns, int strength) {
    return sharpen_vector<T, 1>(s, d, rows, columns, strength);
}
template <class T>
int vector_r2(const T* s, T* d, int rows, int columns, int strength) {
    return sharpen_vector<T, 2>(s, d, rows, columns, strength);
}
template <class T>
int vector_r3(const T* s, T* d, int rows, int columns, int strength) {
    return sharpen_vector<T, 3>(s, d, rows, columns, strength);
}

}  // namespace

// The public names are repeated as log text in sharpen_vector and smooth_vector, so a rename has
// to be made in both places.
RQ_SHARPEN_TYPED(mmx_sharpen_3x3, vector_r1)
RQ_SHARPEN_TYPED(mmx_sharpen_5x5, vector_r2)
RQ_SHARPEN_TYPED(mmx_sharpen_7x7, vector_r3)
RQ_SHARPEN_TYPED(mmx_smooth_3x3, smooth_vector)
