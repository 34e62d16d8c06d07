#include "display/canvas/canvas_lookup_loops.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/norva_buffer.h"
#include "base/norva_byte_order.h"
#include "base/norva_log.h"
#include "port/core/byte_permute.h"

namespace {

inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// A level, then its pixel: for a grey ramp the level spread over three bytes.
// Kept out of the wide loops, where the compiler would make gathers of it.
__attribute__((noinline)) void level_row(const uint8_t* s, uint8_t* d, const level_table& t, int32_t n) {
    if (t.grey) {
        const uint32_t base = t.colours[0];
        for (int32_t i = 0; i < n; ++i) put32(d + 4 * i, t.levels[read16(s + 2 * i)] * 0x010101u + base);
        return;
    }
    for (int32_t i = 0; i < n; ++i) put32(d + 4 * i, t.colours[t.levels[read16(s + 2 * i)]]);
}

// Where a wide loop's step at `at` starts: a row's last step overlaps the
// one before it rather than leaving a tail to a plain loop, which costs more
// than the rest of a cell's row. Each pixel is written from its own sample
// alone, so one written twice comes out the same.
inline int32_t last_step(int32_t at, int32_t n, int32_t step) { return at + step <= n ? at : n - step; }

// The loops' bounds of a sample's place: place = min(max(u - lower, 0), top).
inline uint32_t place_floor(const level_table& t) { return t.first > 0 ? static_cast<uint32_t>(t.first - 1) : 0u; }
inline uint32_t place_top(const level_table& t) { return static_cast<uint32_t>(t.count + 1); }

// A linear table's levels by its line: no table read, so the compiler
// widens the loop on any processor.
void line_row(const uint8_t* s, uint8_t* d, const level_table& t, int32_t n) {
    const uint32_t order = static_cast<uint32_t>(t.order), lower = place_floor(t), top = place_top(t);
    const uint32_t slope = static_cast<uint32_t>(t.slope), offset = static_cast<uint32_t>(t.offset);
    auto level = [=](int32_t i) {
        uint16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        const uint32_t u = v ^ order;
        const uint32_t p = std::min(u > lower ? u - lower : 0u, top);
        return (p * slope + offset) >> k_level_shift;
    };
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight samples a step in 16-bit lanes, which every x86-64 processor
    // has: the 32-bit product and sum as high and low halves with the carry
    // between them, the level bits 23 to 30 of the sum.
    if (t.line_grey) {
        const __m128i order16 = _mm_set1_epi16(static_cast<int16_t>(order));
        const __m128i lower16 = _mm_set1_epi16(static_cast<int16_t>(lower));
        const __m128i top16 = _mm_set1_epi16(static_cast<int16_t>(top));
        const __m128i slope_low = _mm_set1_epi16(static_cast<int16_t>(slope & 0xFFFF));
        const __m128i slope_high = _mm_set1_epi16(static_cast<int16_t>(slope >> 16));
        const __m128i offset_low = _mm_set1_epi16(static_cast<int16_t>(offset & 0xFFFF));
        const __m128i offset_high = _mm_set1_epi16(static_cast<int16_t>((offset >> 16) + 1));
        const __m128i base = _mm_set1_epi32(static_cast<int32_t>(t.words[0]));
        const __m128i zero = _mm_setzero_si128();
        for (; n - i >= 8; i += 8) {
            __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i)), order16);
            p = _mm_subs_epu16(p, lower16);
            p = _mm_sub_epi16(p, _mm_subs_epu16(p, top16));
            const __m128i low = _mm_mullo_epi16(p, slope_low);
            const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(p, slope_low), _mm_mullo_epi16(p, slope_high));
            const __m128i sum_low = _mm_add_epi16(low, offset_low);
            // All ones where the low halves' sum did not carry; offset_high holds one more.
            const __m128i no_carry = _mm_cmpeq_epi16(_mm_subs_epu16(low, sum_low), zero);
            const __m128i level16 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(high, offset_high), no_carry), 7);
            const __m128i twice = _mm_or_si128(level16, _mm_slli_epi16(level16, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                             _mm_add_epi32(_mm_unpacklo_epi16(twice, level16), base));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i + 16),
                             _mm_add_epi32(_mm_unpackhi_epi16(twice, level16), base));
        }
    }
#endif
    for (; i < n; ++i) put32(d + 4 * i, t.words[level(i)]);
}

// One table read per pixel into screen words, typed stores when the row is
// aligned for them (so the compiler can widen the loop), memcpy otherwise.
template <class out_t, class in_fn>
inline void table_row(uint8_t* d, int32_t n, in_fn value) {
    if ((reinterpret_cast<uintptr_t>(d) & (sizeof(out_t) - 1)) == 0) {
        out_t* __restrict o = reinterpret_cast<out_t*>(d);
        for (int32_t i = 0; i < n; ++i) o[i] = static_cast<out_t>(value(i));
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const out_t v = static_cast<out_t>(value(i));
        std::memcpy(d + sizeof(out_t) * i, &v, sizeof v);
    }
}

#ifdef RQ_BYTE_PERMUTE
#define RQ_BYTE_PERMUTE_ROWS 1

// A pair table whose every entry is the two single-pixel results side by
// side can be applied a pixel at a time. Only large blocks pay for the check.
template <class pair_t, class single_t>
bool pairs_are_separable(const pair_t* pairs, const single_t* singles) {
    const int shift = 8 * sizeof(single_t);
    for (uint32_t hi = 0; hi < 256; ++hi) {
        const pair_t high = static_cast<pair_t>(static_cast<pair_t>(singles[hi]) << shift);
        const pair_t* row = pairs + (hi << 8);
        pair_t differs = 0;
        for (uint32_t lo = 0; lo < 256; ++lo) differs |= row[lo] ^ static_cast<pair_t>(high | singles[lo]);
        if (differs) return false;
    }
    return true;
}

const int64_t k_byte_table_block = 1 << 18;

using port::byte_table_registers;
using port::has_byte_permute;
using port::load_byte_table;
using port::look_up_bytes;
using port::store_planes_as_words;

RQ_PERMUTE_TARGET void permute_byte_row(const uint8_t* s, uint8_t* d, const uint8_t* table, int32_t n) {
    byte_table_registers r;
    load_byte_table(table, r);
    for (int32_t at = 0; n >= 64 && at < n; at += 64) {
        const int32_t i = last_step(at, n, 64);
        _mm512_storeu_si512(d + i, look_up_bytes(r, _mm512_loadu_si512(s + i)));
    }
    if (n < 64)
        for (int32_t i = 0; i < n; ++i) d[i] = table[s[i]];
}

// 16-bit results: their low and high bytes looked up apart, then interleaved
// back into pixel order (the unpacks work inside 128-bit lanes).
RQ_PERMUTE_TARGET void permute_word_row(const uint8_t* s, uint8_t* d, const uint8_t* low_bytes,
                                        const uint8_t* high_bytes, const uint16_t* table, int32_t n) {
    byte_table_registers lo, hi;
    load_byte_table(low_bytes, lo);
    load_byte_table(high_bytes, hi);
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    for (int32_t at = 0; n >= 64 && at < n; at += 64) {
        const int32_t i = last_step(at, n, 64);
        const __m512i x = _mm512_loadu_si512(s + i);
        const __m512i l = look_up_bytes(lo, x), h = look_up_bytes(hi, x);
        const __m512i a = _mm512_unpacklo_epi8(l, h), b = _mm512_unpackhi_epi8(l, h);
        _mm512_storeu_si512(d + 2 * i, _mm512_permutex2var_epi64(a, first, b));
        _mm512_storeu_si512(d + 2 * i + 64, _mm512_permutex2var_epi64(a, second, b));
    }
    if (n < 64)
        for (int32_t i = 0; i < n; ++i) put16(d + 2 * i, table[s[i]]);
}

// What every row of one lookup shares: the byte planes of coloured pixels
// and the index patterns of the permutes.
struct level_row_setup {
    explicit level_row_setup(const level_table& table) : t(table) {
        for (int i = 0; i < 64; ++i) {
            even[i] = static_cast<uint8_t>(2 * i);
            odd[i] = static_cast<uint8_t>(2 * i + 1);
        }
        if (t.grey) return;
        for (int c = 0; c < 4; ++c)
            for (int g = 0; g < 256; ++g) planes[c][g] = static_cast<uint8_t>(t.colours[g] >> (8 * c));
    }
    const level_table& t;
    alignas(64) uint8_t even[64];
    alignas(64) uint8_t odd[64];
    alignas(64) uint8_t planes[4][256];
};

// Sixty-four samples a step to screen words: each sample's place in the
// run (0 below it, count + 1 above it) by saturating arithmetic, its level
// looked up in registers (pairs of 128 levels, chosen by the bits above the
// seventh), the colours by spreading each level into its word (grey) or by
// the four byte planes.
template <int pairs>
RQ_PERMUTE_TARGET void level_row_permute(const uint8_t* s, uint8_t* d, const level_row_setup& u, int32_t n) {
    const level_table& t = u.t;
    __m512i run[2 * pairs];
    for (int k = 0; k < 2 * pairs; ++k) run[k] = _mm512_loadu_si512(t.run + 64 * k);
    byte_table_registers planes[4];
    if (!t.grey)
        for (int c = 0; c < 4; ++c) load_byte_table(u.planes[c], planes[c]);
    const __m512i even = _mm512_load_si512(u.even), odd = _mm512_load_si512(u.odd);
    const port::word_spread words = port::make_word_spread();
    const __m512i* spread = words.q;
    const __m512i order = _mm512_set1_epi16(static_cast<int16_t>(t.order));
    // Place = min(value + 1 - first, count + 1), at least 0. The first value
    // has level low, so first is 0 only for a flat table, where low is high.
    const __m512i lower = _mm512_set1_epi16(static_cast<int16_t>(t.first > 0 ? t.first - 1 : 0));
    const __m512i top = _mm512_set1_epi16(static_cast<int16_t>(t.count + 1));
    const __m512i base = _mm512_set1_epi32(static_cast<int32_t>(t.colours[0]));
    // A constant part in the fourth byte alone is merged in, not added.
    const bool merged = (t.colours[0] & 0xFFFFFFu) == 0;
    for (int32_t at = 0; n >= 64 && at < n; at += 64) {
        const int32_t i = last_step(at, n, 64);
        const __m512i u0 = _mm512_xor_si512(_mm512_loadu_si512(s + 2 * i), order);
        const __m512i u1 = _mm512_xor_si512(_mm512_loadu_si512(s + 2 * i + 64), order);
        const __m512i p0 = _mm512_min_epu16(_mm512_subs_epu16(u0, lower), top);
        const __m512i p1 = _mm512_min_epu16(_mm512_subs_epu16(u1, lower), top);
        const __m512i index = _mm512_permutex2var_epi8(p0, even, p1);
        __m512i r[pairs];
        for (int p = 0; p < pairs; ++p) r[p] = _mm512_permutex2var_epi8(run[2 * p], index, run[2 * p + 1]);
        if constexpr (pairs > 1) {
            const __mmask64 bit7 = _mm512_movepi8_mask(index);
            for (int p = 0; p < pairs; p += 2) r[p] = _mm512_mask_mov_epi8(r[p], bit7, r[p + 1]);
        }
        if constexpr (pairs > 2) {
            const __m512i upper = _mm512_permutex2var_epi8(p0, odd, p1);
            for (int bit = 0, step = 2; step < pairs; ++bit, step *= 2) {
                const __mmask64 k = _mm512_test_epi8_mask(upper, _mm512_set1_epi8(static_cast<char>(1 << bit)));
                for (int p = 0; p < pairs; p += 2 * step) r[p] = _mm512_mask_mov_epi8(r[p], k, r[p + step]);
            }
        }
        const __m512i level = r[0];
        if (t.grey) {
            for (int q = 0; q < 4; ++q) {
                const __m512i g =
                    merged ? _mm512_mask_permutexvar_epi8(base, 0x7777777777777777ull, spread[q], level)
                           : _mm512_add_epi32(_mm512_maskz_permutexvar_epi8(0x7777777777777777ull, spread[q], level),
                                              base);
                _mm512_storeu_si512(d + 4 * i + 64 * q, g);
            }
            continue;
        }
        __m512i b[4];
        for (int c = 0; c < 4; ++c) b[c] = look_up_bytes(planes[c], level);
        store_planes_as_words(b, words, d + 4 * i);
    }
    if (n < 64) level_row(s, d, t, n);
}

// Sixteen samples a step by gathers: each sample's level read as the low
// byte of four (from the run, by its place as above, where the window is
// narrow enough that the run holds it with the three bytes after its last
// place; else from the whole table), then its colour read or spread.
RQ_AVX2_TARGET void level_row_gather(const uint8_t* s, uint8_t* d, const level_table& t, int32_t n) {
    const bool in_run = t.count + 5 <= k_level_slice;
    const int* levels = reinterpret_cast<const int*>(in_run ? t.run : t.levels);
    const int* colours = reinterpret_cast<const int*>(t.colours);
    const __m256i order = _mm256_set1_epi16(static_cast<int16_t>(t.order));
    const __m256i lower = _mm256_set1_epi16(static_cast<int16_t>(t.first > 0 ? t.first - 1 : 0));
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(in_run ? t.count + 1 : 0));
    const __m256i byte = _mm256_set1_epi32(0xFF), spread = _mm256_set1_epi32(0x010101);
    const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(t.colours[0]));
    for (int32_t at = 0; n >= 16 && at < n; at += 16) {
        const int32_t i = last_step(at, n, 16);
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
        if (in_run) x = _mm256_min_epu16(_mm256_subs_epu16(_mm256_xor_si256(x, order), lower), top);
        const __m256i x0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x));
        const __m256i x1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1));
        __m256i w0 = _mm256_and_si256(_mm256_i32gather_epi32(levels, x0, 1), byte);
        __m256i w1 = _mm256_and_si256(_mm256_i32gather_epi32(levels, x1, 1), byte);
        if (t.grey) {
            w0 = _mm256_add_epi32(_mm256_mullo_epi32(w0, spread), base);
            w1 = _mm256_add_epi32(_mm256_mullo_epi32(w1, spread), base);
        } else {
            w0 = _mm256_i32gather_epi32(colours, w0, 4);
            w1 = _mm256_i32gather_epi32(colours, w1, 4);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), w0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i + 32), w1);
    }
    if (n < 16) level_row(s, d, t, n);
}

// A grey line's pixels sixteen samples a step: each sample clamped to the
// values of places 0 to top as it comes (signed or not), its place the
// clamped value less the lowest, folded into the offset; the sum doubled,
// so that its level (bits 23 to 30) is its fourth byte, which the byte
// shuffle spreads with no shift. The loop is bound by its operations, not
// by its stores, so each one saved counts.
template <bool is_signed>
RQ_AVX2_TARGET void line_grey_row_avx2(const uint8_t* s, uint8_t* d, const level_table& t, int32_t n) {
    static_assert(k_level_shift == 23, "the level is the doubled sum's fourth byte");
    const int32_t bias = is_signed ? 0x8000 : 0;
    const int32_t low = static_cast<int32_t>(place_floor(t)) - bias;
    // A sample reaches 0xFFFF (0x7FFF signed) at most.
    const int32_t high = std::min<int32_t>(static_cast<int32_t>(place_floor(t) + place_top(t)), 0xFFFF) - bias;
    const uint32_t slope = static_cast<uint32_t>(t.slope);
    const uint32_t offset = static_cast<uint32_t>(t.offset) - static_cast<uint32_t>(low) * slope;
    const __m256i lowest = _mm256_set1_epi16(static_cast<int16_t>(low));
    const __m256i highest = _mm256_set1_epi16(static_cast<int16_t>(high));
    const __m256i slope2 = _mm256_set1_epi32(static_cast<int32_t>(2u * slope));
    const __m256i offset2 = _mm256_set1_epi32(static_cast<int32_t>(2u * offset));
    // Byte 3 of each word into bytes 0 to 2, byte 3 cleared.
    const __m256i spread = _mm256_setr_epi8(3, 3, 3, -128, 7, 7, 7, -128, 11, 11, 11, -128, 15, 15, 15, -128, 3, 3, 3,
                                            -128, 7, 7, 7, -128, 11, 11, 11, -128, 15, 15, 15, -128);
    const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(t.words[0]));
    for (int32_t at = 0; n >= 16 && at < n; at += 16) {
        const int32_t i = last_step(at, n, 16);
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
        __m256i x0, x1;
        if constexpr (is_signed) {
            x = _mm256_min_epi16(_mm256_max_epi16(x, lowest), highest);
            x0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(x));
            x1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(x, 1));
        } else {
            x = _mm256_min_epu16(_mm256_max_epu16(x, lowest), highest);
            x0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x));
            x1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1));
        }
        const __m256i w0 = _mm256_add_epi32(_mm256_mullo_epi32(x0, slope2), offset2);
        const __m256i w1 = _mm256_add_epi32(_mm256_mullo_epi32(x1, slope2), offset2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i),
                            _mm256_add_epi32(_mm256_shuffle_epi8(w0, spread), base));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i + 32),
                            _mm256_add_epi32(_mm256_shuffle_epi8(w1, spread), base));
    }
    if (n < 16) line_row(s, d, t, n);
}

// Sixteen samples a step by the table's line: the place as above, its level
// by a 32-bit multiply and shift, gathered from its words. A grey line has
// its own loop: in a shared one the stores through a byte pointer had the
// compiler read line_grey again every step.
RQ_AVX2_TARGET void line_row_avx2(const uint8_t* s, uint8_t* d, const level_table& t, int32_t n) {
    if (t.line_grey) {
        if (t.order)
            line_grey_row_avx2<true>(s, d, t, n);
        else
            line_grey_row_avx2<false>(s, d, t, n);
        return;
    }
    const __m256i order = _mm256_set1_epi16(static_cast<int16_t>(t.order));
    const __m256i lower = _mm256_set1_epi16(static_cast<int16_t>(place_floor(t)));
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(place_top(t)));
    const __m256i slope = _mm256_set1_epi32(t.slope), offset = _mm256_set1_epi32(t.offset);
    const int* words = reinterpret_cast<const int*>(t.words);
    for (int32_t at = 0; n >= 16 && at < n; at += 16) {
        const int32_t i = last_step(at, n, 16);
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
        x = _mm256_min_epu16(_mm256_subs_epu16(_mm256_xor_si256(x, order), lower), top);
        const __m256i x0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x));
        const __m256i x1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1));
        const __m256i w0 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x0, slope), offset), k_level_shift);
        const __m256i w1 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(x1, slope), offset), k_level_shift);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), _mm256_i32gather_epi32(words, w0, 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i + 32), _mm256_i32gather_epi32(words, w1, 4));
    }
    if (n < 16) line_row(s, d, t, n);
}

// The same in the AVX-512 registers: grey, thirty-two samples a step;
// else sixty-four, their steps packed into bytes and the words' four byte
// planes looked up in registers.
RQ_PERMUTE_TARGET inline __m512i line_steps_512(__m512i x, __m512i slope, __m512i offset) {
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(x, slope), offset), k_level_shift);
}

RQ_PERMUTE_TARGET inline __m512i line_places_512(const uint8_t* p, __m512i order, __m512i lower, __m512i top) {
    return _mm512_min_epu16(_mm512_subs_epu16(_mm512_xor_si512(_mm512_loadu_si512(p), order), lower), top);
}

RQ_PERMUTE_TARGET void line_row_512(const uint8_t* s, uint8_t* d, const level_table& t, int32_t n) {
    const __m512i order = _mm512_set1_epi16(static_cast<int16_t>(t.order));
    const __m512i lower = _mm512_set1_epi16(static_cast<int16_t>(place_floor(t)));
    const __m512i top = _mm512_set1_epi16(static_cast<int16_t>(place_top(t)));
    const __m512i slope = _mm512_set1_epi32(t.slope), offset = _mm512_set1_epi32(t.offset);
    if (t.line_grey) {
        const __m512i spread =
            _mm512_broadcast_i32x4(_mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128));
        const __m512i base = _mm512_set1_epi32(static_cast<int32_t>(t.words[0]));
        for (int32_t at = 0; n >= 32 && at < n; at += 32) {
            const int32_t i = last_step(at, n, 32);
            const __m512i x = line_places_512(s + 2 * i, order, lower, top);
            const __m512i w0 = line_steps_512(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(x)), slope, offset);
            const __m512i w1 = line_steps_512(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(x, 1)), slope, offset);
            _mm512_storeu_si512(d + 4 * i, _mm512_add_epi32(_mm512_shuffle_epi8(w0, spread), base));
            _mm512_storeu_si512(d + 4 * i + 64, _mm512_add_epi32(_mm512_shuffle_epi8(w1, spread), base));
        }
        if (n >= 32) return;
    } else if (n >= 64) {
        byte_table_registers planes[4];
        for (int c = 0; c < 4; ++c) load_byte_table(t.word_planes[c], planes[c]);
        const port::word_spread words = port::make_word_spread();
        for (int32_t at = 0; at < n; at += 64) {
            const int32_t i = last_step(at, n, 64);
            __m128i bytes[4];
            for (int h = 0; h < 2; ++h) {
                const __m512i x = line_places_512(s + 2 * i + 64 * h, order, lower, top);
                bytes[2 * h] = _mm512_cvtepi32_epi8(
                    line_steps_512(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(x)), slope, offset));
                bytes[2 * h + 1] = _mm512_cvtepi32_epi8(
                    line_steps_512(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(x, 1)), slope, offset));
            }
            __m512i steps = _mm512_castsi128_si512(bytes[0]);
            steps = _mm512_inserti32x4(steps, bytes[1], 1);
            steps = _mm512_inserti32x4(steps, bytes[2], 2);
            steps = _mm512_inserti32x4(steps, bytes[3], 3);
            __m512i b[4];
            for (int c = 0; c < 4; ++c) b[c] = look_up_bytes(planes[c], steps);
            store_planes_as_words(b, words, d + 4 * i);
        }
        return;
    }
    line_row_avx2(s, d, t, n);
}

#endif

inline void put24(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}

void log_positions(const char* name, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                   int32_t in_line, int32_t out_line) {
    if (!norva_log_debug().live()) return;
    norva_log_debug() << name << ": source_x_offset= " << sx << " source_y_offset= " << sy << " dest_x_offset= " << dx
                      << " dest_y_offset= " << dy << " out_width= " << w << " out_height= " << h
                      << " input_bytes_per_line= " << in_line << " output_bytes_per_line= " << out_line
                      << norva_log_eol;
}

// The frame of every loop: row i reads source row s and writes destination
// row d of the rectangle (one of them counted from the end when reversed),
// looks up the visible span of source row s and paints its covered spans.
// row(s, d, first column, count) does the lookup.
template <class row_fn>
void walk_rows(uint8_t* dest_start, int32_t out_width, int32_t out_height, int32_t output_bytes_per_line,
               bool source_reversed, bool reverse, const lookup_span_lists* spans, row_fn row) {
    if (out_width <= 0 || out_height <= 0) return;
    for (int32_t i = 0; i < out_height; ++i) {
        const int32_t s = reverse && source_reversed ? out_height - 1 - i : i;
        const int32_t d = reverse && !source_reversed ? out_height - 1 - i : i;
        int32_t first = 0, last = out_width - 1;
        if (spans && spans->visible) {
            const region_span* v = s < spans->visible->length() ? (*spans->visible)[s] : nullptr;
            first = v ? (v->first > 0 ? v->first : 0) : 1;
            last = v ? (v->last < out_width - 1 ? v->last : out_width - 1) : 0;
        }
        if (first <= last) row(s, d, first, last - first + 1);
        if (!spans || !spans->covered || !spans->fill || s >= spans->covered->length()) continue;
        const region_span* c = (*spans->covered)[s];
        for (; c && c->row == (*spans->covered)[s]->row; ++c) {
            const int32_t a = c->first > 0 ? c->first : 0;
            const int32_t b = c->last < out_width - 1 ? c->last : out_width - 1;
            if (a > b) continue;
            // One span and the mark that ends its row for the fill.
            const span_record one[2] = {{0, a, b}, {1, 0, -1}};
            spans->fill->fill_spans(one, dest_start + static_cast<int64_t>(d) * output_bytes_per_line);
        }
    }
}

inline const uint8_t* at(const void* base, int32_t y, int32_t line, int32_t x, int32_t bytes) {
    return static_cast<const uint8_t*>(base) + static_cast<int64_t>(y) * line + static_cast<int64_t>(x) * bytes;
}
inline uint8_t* at(void* base, int32_t y, int32_t line, int32_t x, int32_t bytes) {
    return static_cast<uint8_t*>(base) + static_cast<int64_t>(y) * line + static_cast<int64_t>(x) * bytes;
}

// A window's rows are short runs a whole frame's line apart: the
// processor's own prefetch finds each one late (after an idle most of all,
// when a row's lines come from memory), so the loops ask for the start of
// the row a few ahead while they work on this one, which sets its stream
// going. Rows that follow one another are one stream the processor finds
// itself; asking for them, or for whole rows, cost more than it gave.
const int32_t k_rows_ahead = 4;
const int64_t k_row_start_bytes = 512;

inline void prefetch_row_start(const uint8_t* p, int64_t row_bytes, int64_t line, bool write) {
    if (row_bytes == line) return;
    const uintptr_t end =
        reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(std::min(row_bytes, k_row_start_bytes));
    for (uintptr_t a = reinterpret_cast<uintptr_t>(p) & ~uintptr_t{63}; a < end; a += 64) {
        if (write)
            __builtin_prefetch(reinterpret_cast<const void*>(a), 1, 3);
        else
            __builtin_prefetch(reinterpret_cast<const void*>(a), 0, 3);
    }
}

// Grey rows of one source sample size into one screen pixel size; the
// source is the reversed side.
template <int in_bytes, int out_bytes, class pixel_fn>
void grey_block(const void* source, void* destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                int32_t h, int32_t in_line, int32_t out_line, int32_t reverse, const lookup_span_lists& spans,
                pixel_fn pixel_row) {
    const uint8_t* src = at(source, sy, in_line, sx, in_bytes);
    uint8_t* dst = at(destination, dy, out_line, dx, out_bytes);
    const int32_t step = reverse != 0 ? -1 : 1;
    walk_rows(dst, w, h, out_line, true, reverse != 0, &spans, [&](int32_t s, int32_t d, int32_t first, int32_t n) {
        const int32_t s_ahead = s + step * k_rows_ahead, d_ahead = d + k_rows_ahead;
        if (s_ahead >= 0 && s_ahead < h && d_ahead < h) {
            prefetch_row_start(src + static_cast<int64_t>(s_ahead) * in_line + static_cast<int64_t>(first) * in_bytes,
                               static_cast<int64_t>(n) * in_bytes, in_line, false);
            prefetch_row_start(dst + static_cast<int64_t>(d_ahead) * out_line + static_cast<int64_t>(first) * out_bytes,
                               static_cast<int64_t>(n) * out_bytes, out_line, true);
        }
        pixel_row(src + static_cast<int64_t>(s) * in_line + static_cast<int64_t>(first) * in_bytes,
                  dst + static_cast<int64_t>(d) * out_line + static_cast<int64_t>(first) * out_bytes, n);
    });
}

// The three samples of one colour pixel in red, green, blue order.
struct colour_source {
    const uint8_t* base;
    int32_t in_line;
    int32_t plane_size;  // 0 for interleaved samples
    int32_t sx;
    int32_t sy;
    bool swap;  // first and third sample exchanged
    void row(int32_t s, int32_t first, const uint8_t*& r, const uint8_t*& g, const uint8_t*& b, int32_t& step) const {
        const int64_t row_start = static_cast<int64_t>(sy + s) * in_line;
        if (plane_size) {
            const uint8_t* p = base + row_start + sx + first;
            r = p;
            g = p + plane_size;
            b = p + 2 * static_cast<int64_t>(plane_size);
            step = 1;
        } else {
            const uint8_t* p = base + row_start + 3 * static_cast<int64_t>(sx + first);
            r = p;
            g = p + 1;
            b = p + 2;
            step = 3;
        }
        if (swap) {
            const uint8_t* t = r;
            r = b;
            b = t;
        }
    }
};

// Colour rows, destination reversed; pixel(r, g, b, out) writes one pixel.
template <int out_bytes, class pixel_fn>
void colour_block(const colour_source& source, void* destination, int32_t dx, int32_t dy, int32_t w, int32_t h,
                  int32_t out_line, int32_t reverse, const lookup_span_lists* spans, pixel_fn pixel) {
    uint8_t* dst = at(destination, dy, out_line, dx, out_bytes);
    walk_rows(dst, w, h, out_line, false, reverse != 0, spans,
              [=, &source](int32_t s, int32_t d, int32_t first, int32_t n) {
        const uint8_t *r, *g, *b;
        int32_t step = 1;
        source.row(s, first, r, g, b, step);
        uint8_t* o = dst + static_cast<int64_t>(d) * out_line + static_cast<int64_t>(first) * out_bytes;
        for (int32_t k = 0; k < n; ++k, r += step, g += step, b += step, o += out_bytes) pixel(*r, *g, *b, o);
    });
}

const uint8_t* identity_bytes() {
    static const struct identity {
        uint8_t t[256];
        identity() {
            for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
        }
    } table;
    return table.t;
}

bool pointers_given(const char* name, const void* source, const void* destination) {
    if (source && destination) return true;
    norva_log_error() << name << ": input or output data pointers are NULL" << norva_log_eol;
    return false;
}

// For the loops that write nothing without a table.
bool table_given(const char* name, const void* table) {
    if (table) return true;
    norva_log_error() << name << ": don't support NULL lookup tables" << norva_log_eol;
    return false;
}

}  // namespace

int do_double_pixel_lookup(const void* source, void* destination, const void* table, int32_t lookup_type,
                           int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                           int32_t out_line, int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "do_double_pixel_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination)) return -1;
    const uint16_t* pairs = nullptr;
    uint8_t singles[256];
    norva_buffer_ptr<uint16_t[]> made;
    if (table) {
        switch (lookup_type) {
        case DOUBLE_LOOKUP_PAIR_TABLE:
            pairs = static_cast<const uint16_t*>(table);
            for (int v = 0; v < 256; ++v) singles[v] = static_cast<uint8_t>(pairs[v] & 0xFF);
            break;
        case DOUBLE_LOOKUP_BYTE_TABLE: {
            std::memcpy(singles, table, 256);
            made = norva_alloc_buffer<uint16_t>(65536);
            if (!made) {
                norva_log_error() << name << ": couldn't allocate memory for lookup table" << norva_log_eol;
                return -1;
            }
            uint16_t* built = made.get();
            for (int v = 0; v < 65536; ++v) built[v] = static_cast<uint16_t>(singles[v >> 8] << 8 | singles[v & 0xFF]);
            pairs = built;
            break;
        }
        case DOUBLE_LOOKUP_16_8_TABLE:
            // A 16-to-8 table read as a byte table paints a wrong picture.
            norva_log_error() << name << ": error, 16_8 lookup used for two byte 8-8.  "
                              << "You won't get a correct image" << norva_log_eol;
            return -1;
        default:
            norva_log_error() << name << ": unknown lookup type: " << lookup_type << norva_log_eol;
            return -1;
        }
        if (norva_log_debug().live()) {
            norva_log_debug() << name << ": finished checking or creating lookup tables" << norva_log_eol;
            norva_log_debug() << name << ": doing lookup on line-by-line basis for block " << w << "x" << h
                              << norva_log_eol;
        }
    }
    const uint8_t* single = singles;
#ifdef RQ_BYTE_PERMUTE_ROWS
    // A built pair table is separable by construction.
    if (pairs && has_byte_permute() && static_cast<int64_t>(w) * h >= k_byte_table_block &&
        (made || pairs_are_separable(pairs, singles))) {
        grey_block<1, 1>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                         [single](const uint8_t* s, uint8_t* d, int32_t n) { permute_byte_row(s, d, single, n); });
        return 0;
    }
#endif
    grey_block<1, 1>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [pairs, single](const uint8_t* s, uint8_t* d, int32_t n) {
                         if (pairs)
                             pair_table_row(s, d, pairs, single, n);
                         else
                             std::memcpy(d, s, static_cast<size_t>(n));
                     });
    return 0;
}

void my_double_pixel_8_16_lookup(const void* source, void* destination, const uint32_t* table, int32_t sx,
                                 int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                                 int32_t out_line, int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "my_double_pixel_8_16_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination) || !table_given(name, table)) return;
    uint16_t low_halves[256];
    for (int v = 0; v < 256; ++v) low_halves[v] = static_cast<uint16_t>(table[v]);
    const uint16_t* singles = low_halves;
#ifdef RQ_BYTE_PERMUTE_ROWS
    if (has_byte_permute() && static_cast<int64_t>(w) * h >= k_byte_table_block &&
        pairs_are_separable(table, singles)) {
        uint8_t low_bytes[256], high_bytes[256];
        for (int v = 0; v < 256; ++v) {
            low_bytes[v] = static_cast<uint8_t>(singles[v]);
            high_bytes[v] = static_cast<uint8_t>(singles[v] >> 8);
        }
        const uint8_t *l = low_bytes, *hb = high_bytes;
        grey_block<1, 2>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                         [l, hb, singles](const uint8_t* s, uint8_t* d, int32_t n) {
                             permute_word_row(s, d, l, hb, singles, n);
                         });
        return;
    }
#endif
    grey_block<1, 2>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [table, singles](const uint8_t* s, uint8_t* d, int32_t n) {
                         int32_t i = 0;
                         for (; i < n && (reinterpret_cast<uintptr_t>(d + 2 * i) & 3u); ++i)
                             put16(d + 2 * i, singles[s[i]]);
                         // Four pixels per step: two pair reads, one 64-bit store.
                         for (; n - i >= 4; i += 4) {
                             const uint64_t lo = table[read16(s + i)], hi = table[read16(s + i + 2)];
                             const uint64_t both = lo | hi << 32;
                             std::memcpy(d + 2 * i, &both, 8);
                         }
                         for (; i < n; ++i) put16(d + 2 * i, singles[s[i]]);
                     });
}

void single_pixel_16_8_lookup(const void* source, void* destination, const uint8_t* table, int32_t sx, int32_t sy,
                              int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line, int32_t out_line,
                              int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "single_pixel_16_8_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination)) return;
    grey_block<2, 1>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [table](const uint8_t* s, uint8_t* d, int32_t n) { lookup_16_8_row(s, d, table, n); });
}

void my_single_pixel_reversed_row_8_32_lookup(const void* source, void* destination, const uint32_t* table,
                                              int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                                              int32_t in_line, int32_t out_line, int32_t reverse,
                                              const lookup_span_lists& spans) {
    static const char name[] = "my_single_pixel_reversed_row_8_32_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination) || !table_given(name, table)) return;
    grey_block<1, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [table](const uint8_t* s, uint8_t* d, int32_t n) {
                         table_row<uint32_t>(d, n, [=](int32_t i) { return table[s[i]]; });
                     });
}

void single_pixel_16_32_lookup(const void* source, void* destination, const uint32_t* table, int32_t sx,
                               int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                               int32_t out_line, int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "single_pixel_16_32_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination)) return;
    grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [table](const uint8_t* s, uint8_t* d, int32_t n) {
                         if (table && norva_host_is_little_endian &&
                             (reinterpret_cast<uintptr_t>(s) & 1u) == 0) {
                             const uint16_t* in = reinterpret_cast<const uint16_t*>(s);
                             table_row<uint32_t>(d, n, [=](int32_t i) { return table[in[i]]; });
                         } else if (table) {
                             for (int32_t i = 0; i < n; ++i) put32(d + 4 * i, table[read16(s + 2 * i)]);
                         } else {
                             for (int32_t i = 0; i < n; ++i) put32(d + 4 * i, (read16(s + 2 * i) >> 8) * 0x01010101u);
                         }
                     });
}

namespace {

// Non-zero where the 64 bytes at p differ from pattern.
inline uint64_t block_differs(const uint8_t* p, uint64_t pattern) {
    uint64_t differs = 0;
    for (int k = 0; k < 8; ++k) {
        uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        differs |= w ^ pattern;
    }
    return differs;
}

// Pages of v compared by the library's memcmp first, which is wide where
// the processor is.
const size_t k_same_page = 4096;

// How many bytes equal v from the start of p (or from its end): a page
// at a time, then 64 bytes, then one.
size_t same_run(const uint8_t* p, size_t n, uint8_t v, bool from_end) {
    uint8_t page[k_same_page];
    std::memset(page, v, sizeof page);
    const uint64_t pattern = 0x0101010101010101ull * v;
    // The block of len bytes at distance i from the side counted from.
    auto at = [&](size_t i, size_t len) { return from_end ? p + n - i - len : p + i; };
    size_t i = 0;
    while (n - i >= k_same_page && std::memcmp(at(i, k_same_page), page, k_same_page) == 0) i += k_same_page;
    while (n - i >= 64 && !block_differs(at(i, 64), pattern)) i += 64;
    while (i < n && *at(i, 1) == v) ++i;
    return i;
}

// The end of the run of equal bytes that starts at i, within n.
size_t equal_run_end(const uint8_t* p, size_t i, size_t n) {
    const uint8_t v = p[i];
    const uint64_t pattern = 0x0101010101010101ull * v;
    for (++i; n - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w != pattern) break;
    }
    while (i < n && p[i] == v) ++i;
    return i;
}

// The places of one level, first to last, and the line's steps that give it.
struct level_run {
    int64_t start;
    int64_t end;
    int64_t level;
    int64_t low_step;
    int64_t high_step;
};
const int k_line_runs = 512;

// 0 where a line of this slope fits every run, with the least offset that
// does; else which way the slope must move (1 up, -1 down), or 2 where no
// slope fits. Each run holds its level at both ends, hence between them.
int offset_for_slope(const level_run* runs, int n, int64_t slope, int64_t& offset) {
    const int64_t one = int64_t{1} << k_level_shift;
    int64_t least = INT64_MIN, most = INT64_MAX, least_at = 0, most_at = 0;
    for (int r = 0; r < n; ++r) {
        for (const int64_t x : {runs[r].start, runs[r].end}) {
            const int64_t low = runs[r].low_step * one - x * slope;
            const int64_t high = (runs[r].high_step + 1) * one - 1 - x * slope;
            if (low > least) {
                least = low;
                least_at = x;
            }
            if (high < most) {
                most = high;
                most_at = x;
            }
        }
    }
    if (least <= most) {
        offset = least;
        return 0;
    }
    // The gap least - most grows with the slope by most_at - least_at.
    if (most_at == least_at) return 2;
    return most_at > least_at ? -1 : 1;
}

// Finds the line of a linear window's table, or leaves linear false: the
// levels by place as runs, each with the steps that give its level (itself,
// or the stage's one stretch of steps that hold it), then a bisection of the
// slope between the bounds the first and last runs' steps allow.
void fit_level_line(level_table& t, const uint8_t* stage) {
    t.linear = false;
    t.slope = 0;
    t.offset = 0;
    if (t.count + 1 > 0xFFFF) return;
    // The stretch of steps the stage maps to each level; -1 where none.
    int16_t from_step[256], to_step[256];
    for (int g = 0; g < 256; ++g) from_step[g] = to_step[g] = static_cast<int16_t>(stage ? -1 : g);
    if (stage) {
        for (int step = 0; step < 256; ++step) {
            const uint8_t g = stage[step];
            if (to_step[g] >= 0 && to_step[g] != step - 1) return;  // a level in two stretches
            if (from_step[g] < 0) from_step[g] = static_cast<int16_t>(step);
            to_step[g] = static_cast<int16_t>(step);
        }
    }
    level_run runs[k_line_runs];
    int n = 0;
    auto add = [&](int64_t start, int64_t end, int64_t level) {
        if (n > 0 && runs[n - 1].level == level) {
            runs[n - 1].end = end;
            return true;
        }
        if (n == k_line_runs || from_step[level] < 0) return false;
        runs[n++] = level_run{start, end, level, from_step[level], to_step[level]};
        return true;
    };
    if (!add(0, 0, t.low)) return;
    int64_t place = 1;
    if (!t.filled) {
        // The runs' values from first on, place 1 at first.
        for (int j = 0; j < t.runs.count; ++j) {
            const int64_t from = std::max<int64_t>(t.runs.start[j], t.first);
            const int64_t to = std::min<int64_t>(t.runs.start[j + 1], t.first + t.count);
            if (from < to && !add(from - t.first + 1, to - t.first, t.runs.level[j])) return;
        }
        place = int64_t{t.count} + 1;
    }
    // The run's values in value order: index order from first ^ order, in
    // at most two stretches.
    for (int64_t u = t.first; t.filled && u < t.first + t.count;) {
        const size_t index = static_cast<size_t>(u) ^ static_cast<size_t>(t.order);
        const size_t stretch_end = std::min<size_t>(index + static_cast<size_t>(t.first + t.count - u),
                                                    (index & 0x8000u) + 0x8000u);
        for (size_t i = index; i < stretch_end;) {
            const size_t end = equal_run_end(t.levels, i, stretch_end);
            if (!add(place, place + static_cast<int64_t>(end - i) - 1, t.levels[i])) return;
            place += static_cast<int64_t>(end - i);
            i = end;
        }
        u += static_cast<int64_t>(stretch_end - index);
    }
    if (!add(place, place, t.high)) return;
    const int64_t one = int64_t{1} << k_level_shift;
    int64_t from = -256 * one, to = 256 * one;
    if (n >= 3 && runs[n - 1].start - runs[1].start >= 2) {
        // The line crosses the first and last steps' levels within one
        // place before their starts.
        // The line crosses into the first and last inner runs' steps within
        // one place before their starts, through their lowest steps when it
        // rises and their highest when it falls.
        const int64_t run = runs[n - 1].start - runs[1].start;
        const int64_t rises[2] = {(runs[n - 1].low_step - runs[1].low_step) * one,
                                  (runs[n - 1].high_step - runs[1].high_step) * one};
        from = INT64_MAX;
        to = INT64_MIN;
        for (const int64_t rise : rises)
            for (const int64_t places : {run - 1, run + 1}) {
                from = std::min(from, rise / places);
                to = std::max(to, rise / places);
            }
        from -= 2;
        to += 2;
    }
    int64_t slope = 0, offset = 0;
    for (;;) {
        if (from > to) return;
        slope = from + (to - from) / 2;
        const int way = offset_for_slope(runs, n, slope, offset);
        if (way == 0) break;
        if (way == 2) return;
        if (way > 0)
            from = slope + 1;
        else
            to = slope - 1;
    }
    if (slope < INT32_MIN || slope > INT32_MAX || offset < INT32_MIN || offset > INT32_MAX) return;
    t.slope = static_cast<int32_t>(slope);
    t.offset = static_cast<int32_t>(offset);
    t.linear = true;
}

// The line's pixel per step, and whether they are a grey ramp.
void line_words(level_table& t, const uint8_t* stage) {
    for (int step = 0; step < 256; ++step) {
        t.words[step] = t.colours[stage ? stage[step] : step];
        for (int c = 0; c < 4; ++c) t.word_planes[c][step] = static_cast<uint8_t>(t.words[step] >> (8 * c));
    }
    t.line_grey = true;
    for (uint32_t g = 0; g < 256; ++g) t.line_grey = t.line_grey && t.words[g] == g * 0x010101u + t.words[0];
}

// The table from its runs: each a stretch of value order, in index order
// one stretch or two where it crosses the sign.
void fill_from_runs(level_table& t) {
    for (int j = 0; j < t.runs.count; ++j) {
        for (int32_t u = t.runs.start[j]; u < t.runs.start[j + 1];) {
            const int32_t end = std::min(t.runs.start[j + 1], (u & 0x8000) + 0x8000);
            std::memset(t.levels + (u ^ t.order), t.runs.level[j], static_cast<size_t>(end - u));
            u = end;
        }
    }
    t.filled = true;
}

}  // namespace

void finish_level_table_from_runs(level_table& t, int32_t is_signed) {
    const screen_level_runs& r = t.runs;
    t.filled = false;
    t.order = is_signed ? 0x8000 : 0;
    t.low = r.level[0];
    t.high = r.level[r.count - 1];
    // As finish_level_table finds them: no two runs side by side share a level.
    t.first = r.count > 1 ? r.start[1] : 0;
    t.count = r.count > 1 ? r.start[r.count - 1] - t.first : 0;
    std::memset(t.run, 0, sizeof t.run);
    t.run[0] = t.low;
    for (int j = 1; j + 1 < r.count; ++j)
        for (int32_t u = r.start[j]; u < r.start[j + 1] && u - t.first + 1 < k_level_slice; ++u)
            t.run[u - t.first + 1] = r.level[j];
    if (t.count + 1 < k_level_slice) t.run[t.count + 1] = t.high;
    t.grey = true;
    for (uint32_t g = 0; g < 256; ++g) t.grey = t.grey && t.colours[g] == g * 0x010101u + t.colours[0];
    fit_level_line(t, nullptr);
    line_words(t, nullptr);
    // Only the loops without a line read the table, and the plain loop
    // of a coloured line.
    if (!t.linear || !t.line_grey) fill_from_runs(t);
}

const uint8_t* level_table_levels(level_table& t) {
    if (!t.filled) fill_from_runs(t);
    return t.levels;
}

void finish_level_table(level_table& t, int32_t is_signed, const uint8_t* stage) {
    t.filled = true;
    t.order = is_signed ? 0x8000 : 0;
    // The levels in value order are the table from index order on, then its start.
    const uint8_t* head = t.levels + t.order;
    const size_t head_n = 65536 - static_cast<size_t>(t.order), tail_n = static_cast<size_t>(t.order);
    auto level = [&](uint32_t u) { return t.levels[u ^ static_cast<uint32_t>(t.order)]; };
    t.low = level(0);
    t.high = level(65535);
    size_t first = same_run(head, head_n, t.low, false);
    if (first == head_n) first += same_run(t.levels, tail_n, t.low, false);
    size_t above = same_run(t.levels, tail_n, t.high, true);
    if (above == tail_n) above += same_run(head, head_n, t.high, true);
    const int64_t end = 65536 - static_cast<int64_t>(above);
    // Where the two flat ends meet, both hold one level: no value varies.
    t.first = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(first), end));
    t.count = static_cast<int32_t>(end - t.first);
    std::memset(t.run, 0, sizeof t.run);
    t.run[0] = t.low;
    for (int32_t j = 0; j < t.count && j + 1 < k_level_slice; ++j) t.run[j + 1] = level(static_cast<uint32_t>(t.first + j));
    if (t.count + 1 < k_level_slice) t.run[t.count + 1] = t.high;
    t.grey = true;
    for (uint32_t g = 0; g < 256; ++g) t.grey = t.grey && t.colours[g] == g * 0x010101u + t.colours[0];
    fit_level_line(t, nullptr);
    bool staged = false;
    if (!t.linear && stage) {
        fit_level_line(t, stage);
        staged = t.linear;
    }
    line_words(t, staged ? stage : nullptr);
}

void single_pixel_16_level_32_lookup(const void* source, void* destination, const level_table* table, int32_t sx,
                                     int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                                     int32_t out_line, int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "single_pixel_16_level_32_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination) || !table_given(name, table)) return;
    const level_table& t = *table;
    if (t.linear) {
#ifdef RQ_BYTE_PERMUTE_ROWS
        if (has_byte_permute()) {
            grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                             [&t](const uint8_t* s, uint8_t* d, int32_t n) { line_row_512(s, d, t, n); });
            return;
        }
        if (port::has_avx2_gathers()) {
            grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                             [&t](const uint8_t* s, uint8_t* d, int32_t n) { line_row_avx2(s, d, t, n); });
            return;
        }
#endif
        // Plain, a read of the words per pixel costs more than the table's,
        // which a coloured line's table holds.
        if (t.line_grey) {
            grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                             [&t](const uint8_t* s, uint8_t* d, int32_t n) { line_row(s, d, t, n); });
            return;
        }
    }
#ifdef RQ_BYTE_PERMUTE_ROWS
    // The permutes hold up to 1024 levels in registers; wider windows gather.
    if (has_byte_permute() && t.count + 2 <= k_level_slice) {
        const level_row_setup setup(t);
        void (*row)(const uint8_t*, uint8_t*, const level_row_setup&, int32_t) =
            t.count + 2 <= 128   ? level_row_permute<1>
            : t.count + 2 <= 256 ? level_row_permute<2>
            : t.count + 2 <= 512 ? level_row_permute<4>
                                 : level_row_permute<8>;
        grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                         [row, &setup](const uint8_t* s, uint8_t* d, int32_t n) { row(s, d, setup, n); });
        return;
    }
    // Coloured, the two gathers a pixel cost more than the plain reads.
    if (port::has_avx2_gathers() && t.grey) {
        grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                         [&t](const uint8_t* s, uint8_t* d, int32_t n) { level_row_gather(s, d, t, n); });
        return;
    }
#endif
    grey_block<2, 4>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [&t](const uint8_t* s, uint8_t* d, int32_t n) { level_row(s, d, t, n); });
}

void single_pixel_16_16_lookup(const void* source, void* destination, const uint16_t* table, int32_t sx,
                               int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                               int32_t out_line, int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "single_pixel_16_16_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination)) return;
    grey_block<2, 2>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [table](const uint8_t* s, uint8_t* d, int32_t n) {
                         if (!table) {
                             std::memcpy(d, s, 2 * static_cast<size_t>(n));
                             return;
                         }
                         for (int32_t i = 0; i < n; ++i) put16(d + 2 * i, table[read16(s + 2 * i)]);
                     });
}

void single_pixel_8_16_lookup(const void* source, void* destination, const uint16_t* table, int32_t sx, int32_t sy,
                              int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line, int32_t out_line,
                              int32_t reverse, const lookup_span_lists& spans) {
    static const char name[] = "single_pixel_8_16_lookup";
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination)) return;
    grey_block<1, 2>(source, destination, sx, sy, dx, dy, w, h, in_line, out_line, reverse, spans,
                     [table](const uint8_t* s, uint8_t* d, int32_t n) {
                         if (table)
                             table_row<uint16_t>(d, n, [=](int32_t i) { return table[s[i]]; });
                         else
                             table_row<uint16_t>(d, n, [=](int32_t i) { return s[i]; });
                     });
}

namespace {

// Grey to 24 bits: destination reversed, spans of the source row read.
template <int in_bytes>
void grey_to_24(const char* name, const void* source, void* destination, const uint32_t* table, int32_t sx,
                int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line, int32_t out_line,
                int32_t reverse, const lookup_span_lists& spans) {
    log_positions(name, sx, sy, dx, dy, w, h, in_line, out_line);
    if (!pointers_given(name, source, destination) || !table) return;
    const uint8_t* src = at(source, sy, in_line, sx, in_bytes);
    uint8_t* dst = at(destination, dy, out_line, dx, 3);
    walk_rows(dst, w, h, out_line, false, reverse != 0, &spans, [=](int32_t s, int32_t d, int32_t first, int32_t n) {
        const uint8_t* p = src + static_cast<int64_t>(s) * in_line + static_cast<int64_t>(first) * in_bytes;
        uint8_t* o = dst + static_cast<int64_t>(d) * out_line + 3 * static_cast<int64_t>(first);
        int32_t i = 0;
        // Four pixels as three 32-bit words once the destination is aligned.
        for (; i < n && (reinterpret_cast<uintptr_t>(o + 3 * i) & 3u); ++i)
            put24(o + 3 * i, table[in_bytes == 1 ? p[i] : read16(p + 2 * i)]);
        for (; n - i >= 4; i += 4) {
            uint32_t v[4];
            for (int k = 0; k < 4; ++k) v[k] = table[in_bytes == 1 ? p[i + k] : read16(p + 2 * (i + k))] & 0xFFFFFFu;
            put32(o + 3 * i, v[0] | v[1] << 24);
            put32(o + 3 * i + 4, v[1] >> 8 | v[2] << 16);
            put32(o + 3 * i + 8, v[2] >> 16 | v[3] << 8);
        }
        for (; i < n; ++i) put24(o + 3 * i, table[in_bytes == 1 ? p[i] : read16(p + 2 * i)]);
    });
}

inline uint32_t grey_of(uint8_t r, uint8_t g, uint8_t b) { return (r + 2u * g + b) / 4; }

inline uint16_t pack_16(const uint8_t* t, uint8_t r, uint8_t g, uint8_t b, int32_t fifteen_bit) {
    if (fifteen_bit) return static_cast<uint16_t>((t[r] >> 3) << 10 | (t[g] >> 3) << 5 | t[b] >> 3);
    return static_cast<uint16_t>((t[r] >> 3) << 11 | (t[g] >> 2) << 5 | t[b] >> 3);
}

}  // namespace

void canvas_8_to_24_le_lookup(const void* source, void* destination, const uint32_t* table, int32_t sx, int32_t sy,
                              int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line, int32_t out_line,
                              int32_t reverse, const lookup_span_lists& spans) {
    grey_to_24<1>("canvas_8_to_24_le_lookup", source, destination, table, sx, sy, dx, dy, w, h, in_line, out_line,
                  reverse, spans);
}

void canvas_16_to_24_le_lookup(const void* source, void* destination, const uint32_t* table, int32_t sx,
                               int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                               int32_t out_line, int32_t reverse, const lookup_span_lists& spans) {
    grey_to_24<2>("canvas_8_to_24_le_lookup", source, destination, table, sx, sy, dx, dy, w, h, in_line, out_line,
                  reverse, spans);
}

void canvas_rgb_separate_to_gray(const void* source, void* destination, const uint8_t* table, int32_t sx,
                                 int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t plane_size,
                                 int32_t in_line, int32_t out_line, int32_t bgr, int32_t reverse,
                                 const lookup_span_lists& spans) {
    if (!pointers_given("canvas_rgb_separate_to_gray", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<1>({static_cast<const uint8_t*>(source), in_line, plane_size, sx, sy, bgr != 0}, destination, dx, dy,
                    w, h, out_line, reverse, &spans,
                    [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) { *o = t[grey_of(r, g, b)]; });
}

void canvas_rgb_interleaved_to_gray(const void* source, void* destination, const uint8_t* table, int32_t sx,
                                    int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                                    int32_t out_line, int32_t bgr, int32_t reverse) {
    if (!pointers_given("canvas_rgb_interleaved_to_gray", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<1>({static_cast<const uint8_t*>(source), in_line, 0, sx, sy, bgr != 0}, destination, dx, dy, w, h,
                    out_line, reverse, nullptr,
                    [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) { *o = t[grey_of(r, g, b)]; });
}

void canvas_rgb_separate_to_16_bit_RGB(const void* source, void* destination, const uint8_t* table, int32_t sx,
                                       int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t plane_size,
                                       int32_t in_line, int32_t out_line, int32_t bgr, int32_t fifteen_bit,
                                       int32_t reverse, const lookup_span_lists& spans) {
    if (!pointers_given("canvas_rgb_separate_to_16_bit_RGB", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<2>({static_cast<const uint8_t*>(source), in_line, plane_size, sx, sy, bgr != 0}, destination, dx, dy,
                    w, h, out_line, reverse, &spans,
                    [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) { put16(o, pack_16(t, r, g, b, fifteen_bit)); });
}

void canvas_rgb_interleaved_to_16_bit_RGB(const void* source, void* destination, const uint8_t* table, int32_t sx,
                                          int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t in_line,
                                          int32_t out_line, int32_t bgr, int32_t fifteen_bit, int32_t reverse) {
    if (!pointers_given("canvas_rgb_interleaved_to_16_bit_RGB", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<2>({static_cast<const uint8_t*>(source), in_line, 0, sx, sy, bgr != 0}, destination, dx, dy, w, h,
                    out_line, reverse, nullptr,
                    [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) { put16(o, pack_16(t, r, g, b, fifteen_bit)); });
}

void rgb_separate_to_BGRA_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                             int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h,
                                             int32_t plane_size, int32_t in_line, int32_t out_line, int32_t bgr,
                                             int32_t reverse, const lookup_span_lists& spans) {
    if (!pointers_given("rgb_separate_to_BGRA_interleaved_lookup", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<4>({static_cast<const uint8_t*>(source), in_line, plane_size, sx, sy, bgr != 0}, destination, dx, dy,
                    w, h, out_line, reverse, &spans, [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
                        put32(o, static_cast<uint32_t>(t[r]) << 16 | static_cast<uint32_t>(t[g]) << 8 | t[b]);
                    });
}

void canvas_rgb_interleaved_to_BGRA_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                                       int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                                       int32_t h, int32_t in_line, int32_t out_line, int32_t bgr,
                                                       int32_t reverse) {
    if (!pointers_given("canvas_rgb_interleaved_to_BGRA_interleaved_lookup", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<4>({static_cast<const uint8_t*>(source), in_line, 0, sx, sy, bgr != 0}, destination, dx, dy, w, h,
                    out_line, reverse, nullptr, [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
                        put32(o, static_cast<uint32_t>(t[r]) << 16 | static_cast<uint32_t>(t[g]) << 8 | t[b]);
                    });
}

void rgb_separate_to_interleaved_lookup(const void* source, void* destination, const uint8_t* table, int32_t sx,
                                        int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t plane_size,
                                        int32_t in_line, int32_t out_line, int32_t rgb_order, int32_t reverse) {
    if (!pointers_given("rgb_separate_to_interleaved_lookup", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<3>({static_cast<const uint8_t*>(source), in_line, plane_size, sx, sy, rgb_order == 0}, destination,
                    dx, dy, w, h, out_line, reverse, nullptr, [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
                        o[0] = t[b];
                        o[1] = t[g];
                        o[2] = t[r];
                    });
}

void canvas_rgb_interleaved_to_interleaved_lookup(const void* source, void* destination, const uint8_t* table,
                                                  int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                                                  int32_t h, int32_t in_line, int32_t out_line, int32_t rgb_order,
                                                  int32_t reverse) {
    if (!pointers_given("canvas_rgb_interleaved_to_interleaved_lookup", source, destination)) return;
    const uint8_t* t = table ? table : identity_bytes();
    colour_block<3>({static_cast<const uint8_t*>(source), in_line, 0, sx, sy, rgb_order == 0}, destination, dx, dy, w,
                    h, out_line, reverse, nullptr, [=](uint8_t r, uint8_t g, uint8_t b, uint8_t* o) {
                        o[0] = t[b];
                        o[1] = t[g];
                        o[2] = t[r];
                    });
}
