// The vector family of the integer scaling and the scaling of 3-byte pixels.
// The vector kernels keep 16-bit intermediates and divide by arithmetic shifts
// (rounding down), saturating where 16-bit registers would; the scalar code
// here does exactly that arithmetic, the SSE2 paths do it four or eight lanes
// at a time.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "imaging/kernels/int_scale.h"
#include "imaging/kernels/pixel_cpu.h"
#include "imaging/kernels/scale_common.h"

using namespace scale_detail;

namespace {

// Clamps the way _mm_packs_epi32 does in the SSE2 paths, so that a column gets the same value
// whichever path computes it: 40000 becomes 32767.
inline int32_t sat16(int32_t v) { return clamp_to(v, -32768, 32767); }

// What a sample becomes in the 16-bit lanes: unsigned 16-bit samples are
// offset into the signed range and back.
template <class T>
struct lane {
    static int32_t in(T v) { return v; }
    static T out(int32_t v) { return static_cast<T>(v); }
    static int32_t back(int16_t v) { return v; }
};
// An unsigned 16-bit sample does not fit a signed lane, so 40000 is held as 7232 and restored to
// 40000 afterwards. The offset passes through a weighted sum unchanged only when the weights add
// up to the divisor of the shift: 128 * 32768 >> 7 is 32768 again.
template <>
struct lane<uint16_t> {
    static int32_t in(uint16_t v) { return static_cast<int32_t>(v) - 32768; }
    static uint16_t out(int32_t v) { return static_cast<uint16_t>(v + 32768); }
    static int32_t back(int16_t v) { return static_cast<int32_t>(v) + 32768; }
};

#if defined(__SSE2__)
// Eight samples in 16-bit lanes as the vector kernels hold them.
inline __m128i lanes8(const uint8_t* p) {
    // Interleaving with zero widens the bytes without a sign, so 200 stays 200.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
// Pairing a byte with itself puts it in the high half of the lane, and the arithmetic shift by 8
// then brings it down with its sign: 0xFB becomes 0xFBFB and then -5.
inline __m128i lanes8(const int8_t* p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
}
// Flipping the top bit equals subtracting 32768 in 16 bits, so these lanes agree with
// lane<uint16_t>::in in the scalar code.
inline __m128i lanes8(const uint16_t* p) {
    return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(-32768));
}
inline __m128i lanes8(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Fetches two neighbouring row results as one 32-bit unit, ready for a madd with a pair of
// weights. The copy goes through memcpy because t may start at an odd index and so need not be
// aligned for an int32_t.
inline int32_t load_pair(const int16_t* t) {
    int32_t v;
    std::memcpy(&v, t, 4);
    return v;
}

// Two-tap row pass over columns [c, end): exact 16-bit sums for bytes, sums
// shifted down by 7 and saturated for 16-bit samples. Answers the first column
// left to the scalar code.
template <class T>
int32_t bilinear_rows_sse2(const T* s0, const T* s1, int16_t* temp, int32_t c, int32_t end, int32_t w0, int32_t w1) {
    // The low 16 bits kept by mullo are the whole product here: weights totalling 128 give at most
    // 128 * 255 = 32640, which still fits a signed lane for the column pass.
    if (sizeof(T) == 1) {
        const __m128i k0 = _mm_set1_epi16(static_cast<int16_t>(w0)), k1 = _mm_set1_epi16(static_cast<int16_t>(w1));
        for (; c + 8 <= end; c += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(temp + c),
                             _mm_add_epi16(_mm_mullo_epi16(lanes8(s0 + c), k0), _mm_mullo_epi16(lanes8(s1 + c), k1)));
    } else {
        // w0 sits in the low half and w1 in the high half because the unpacks below put the s0
        // sample low and the s1 sample high; madd then yields s0 * w0 + s1 * w1 per column.
        // Swapping either order would exchange the weights of the two rows.
        const __m128i k = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) | static_cast<uint16_t>(w0)));
        for (; c + 8 <= end; c += 8) {
            __m128i a = lanes8(s0 + c), b = lanes8(s1 + c);
            __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), 7);
            __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), 7);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(temp + c), _mm_packs_epi32(lo, hi));
        }
    }
    return c;
}

// Two-tap column pass over produced columns [j, end), eight at a time; answers
// the first column left to the scalar code.
template <class T>
int32_t bilinear_columns_sse2(const int16_t* temp, const int16_t* table, const int32_t* start, T* d, int32_t j,
                              int32_t end) {
    // j is an absolute destination column, so it indexes start, table and d alike; the caller has
    // already moved d back by the first produced column. Eight columns use sixteen weights, two
    // per column, hence the second load at 2 * j + 8.
    for (; j + 8 <= end; j += 8) {
        const int32_t* st = start + j;
        __m128i v0 = _mm_setr_epi32(load_pair(temp + st[0]), load_pair(temp + st[1]), load_pair(temp + st[2]),
                                    load_pair(temp + st[3]));
        __m128i v1 = _mm_setr_epi32(load_pair(temp + st[4]), load_pair(temp + st[5]), load_pair(temp + st[6]),
                                    load_pair(temp + st[7]));
        __m128i s0 = _mm_madd_epi16(v0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 2 * j)));
        __m128i s1 = _mm_madd_epi16(v1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 2 * j + 8)));
        // Byte rows were not shifted in the row pass, so both factors of 128 are removed here with
        // one shift by 14. With a flat value of 200 the row holds 25600, the column sum is
        // 3276800, and the shift gives 200.
        if (sizeof(T) == 1) {
            // The low 8 bits of each result.
            __m128i r = _mm_and_si128(_mm_packs_epi32(_mm_srai_epi32(s0, 14), _mm_srai_epi32(s1, 14)),
                                      _mm_set1_epi16(0x00FF));
            // packus clamps negative lanes to zero, which would destroy int8_t results. With the
            // upper byte masked off beforehand, -5 arrives as 0x00FB and is stored as the byte
            // 0xFB.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(r, r));
        } else {
            // The row pass has already shifted 16-bit samples by 7, so only the column weights'
            // factor of 128 remains.
            __m128i r = _mm_packs_epi32(_mm_srai_epi32(s0, 7), _mm_srai_epi32(s1, 7));
            if (std::is_same<T, uint16_t>::value) r = _mm_xor_si128(r, _mm_set1_epi16(-32768));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), r);
        }
    }
    return j;
}

// Builds the repeated weight pair for madd. The cast of lo to uint16_t keeps a negative weight
// from spreading its sign into the upper half: lo -1 with hi 2 gives 0x0002FFFF.
inline __m128i weight_pair(int32_t lo, int32_t hi) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | static_cast<uint16_t>(lo)));
}

// Four-tap row pass: exact sums for bytes; for 16-bit samples the sum shifted
// down by 6 and clamped to the sample range, held offset by -32768 when unsigned.
template <class T>
int32_t bicubic_rows_sse2(const T* s, int64_t stride, int16_t* temp, int32_t c, int32_t end, const int32_t w[4]) {
    // Sixteen-bit additions wrap, so a partial sum may go out of range harmlessly as long as the
    // final one fits. With taps -8, 40, 40, -8 and unsigned bytes the final sum lies between -4080
    // and 20400.
    if (sizeof(T) == 1) {
        __m128i k[4];
        for (int q = 0; q < 4; ++q) k[q] = _mm_set1_epi16(static_cast<int16_t>(w[q]));
        for (; c + 8 <= end; c += 8) {
            __m128i sum = _mm_mullo_epi16(lanes8(s + c), k[0]);
            for (int q = 1; q < 4; ++q) sum = _mm_add_epi16(sum, _mm_mullo_epi16(lanes8(s + q * stride + c), k[q]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(temp + c), sum);
        }
        return c;
    }
    const __m128i k01 = weight_pair(w[0], w[1]), k23 = weight_pair(w[2], w[3]);
    const bool offset = std::is_same<T, uint16_t>::value;
    // The lanes hold S - 32768; the weight total puts the offset back before the shift.
    const __m128i back = _mm_set1_epi32(offset ? 32768 * (w[0] + w[1] + w[2] + w[3]) : 0);
    // Taken off after the shift, so that the signed saturation of the pack clamps to exactly 0 to
    // 65535 in sample terms. Four samples of 65535 with weights totalling 64 give 65535 after the
    // shift and 32767 in the lane.
    const __m128i after = _mm_set1_epi32(offset ? 32768 : 0);
    for (; c + 8 <= end; c += 8) {
        __m128i a0 = lanes8(s + c), a1 = lanes8(s + stride + c), a2 = lanes8(s + 2 * stride + c),
                a3 = lanes8(s + 3 * stride + c);
        __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a0, a1), k01),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(a2, a3), k23));
        __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a0, a1), k01),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(a2, a3), k23));
        lo = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(lo, back), 6), after);
        hi = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(hi, back), 6), after);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(temp + c), _mm_packs_epi32(lo, hi));
    }
    return c;
}

// Sums of the four taps of four columns: each madd gives two partial sums per column.
inline __m128i four_column_sums(__m128i m01, __m128i m23) {
    __m128i t1 = _mm_shuffle_epi32(m01, 0xD8), t2 = _mm_shuffle_epi32(m23, 0xD8);
    return _mm_add_epi32(_mm_unpacklo_epi64(t1, t2), _mm_unpackhi_epi64(t1, t2));
}

inline __m128i four_taps(const int16_t* t) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)); }

// Four-tap column pass over produced columns [j, end), four at a time, every
// result clamped to the sample range.
template <class T>
int32_t bicubic_columns_sse2(const int16_t* temp, const int16_t* table, const int32_t* start, T* d, int32_t j,
                             int32_t end) {
    const bool offset = std::is_same<T, uint16_t>::value;
    // A madd with ones adds the weights themselves in pairs, which is how the unsigned 16-bit
    // branch gets each column's weight total.
    const __m128i ones = _mm_set1_epi16(1);
    for (; j + 4 <= end; j += 4) {
        const int32_t* st = start + j;
        __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 4 * j));
        __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 4 * j + 8));
        __m128i v01 = _mm_unpacklo_epi64(four_taps(temp + st[0]), four_taps(temp + st[1]));
        __m128i v23 = _mm_unpacklo_epi64(four_taps(temp + st[2]), four_taps(temp + st[3]));
        __m128i sum = four_column_sums(_mm_madd_epi16(v01, w01), _mm_madd_epi16(v23, w23));
        if (sizeof(T) == 1) {
            // Both passes left their factor of 64 in the sum, hence the shift by 12. Cubic weights
            // can overshoot the sample range, so the pack must saturate, to 0..255 or to -128..127
            // depending on the type.
            __m128i r = _mm_packs_epi32(_mm_srai_epi32(sum, 12), _mm_setzero_si128());
            r = std::is_same<T, uint8_t>::value ? _mm_packus_epi16(r, r) : _mm_packs_epi16(r, r);
            int32_t four = _mm_cvtsi128_si32(r);
            // Copies only the four finished bytes, so nothing beyond column j + 3 is written.
            std::memcpy(d + j, &four, 4);
        } else {
            if (offset) {
                // The row results are held offset by -32768; each column's weight total puts it back.
                __m128i totals = four_column_sums(_mm_madd_epi16(w01, ones), _mm_madd_epi16(w23, ones));
                // Shifting a total left by 15 multiplies it by 32768, the offset carried by the
                // row results. Using the real total rather than a fixed 64 keeps this equal to the
                // scalar code, which restores the samples before weighting them.
                sum = _mm_sub_epi32(_mm_srai_epi32(_mm_add_epi32(sum, _mm_slli_epi32(totals, 15)), 6),
                                    _mm_set1_epi32(32768));
            } else {
                sum = _mm_srai_epi32(sum, 6);
            }
            __m128i r = _mm_packs_epi32(sum, sum);
            if (offset) r = _mm_xor_si128(r, _mm_set1_epi16(-32768));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), r);
        }
    }
    return j;
}
#endif

// The vector kernels' setup once their column table is built: the row map,
// the part of the destination this call produces and the temporary row. 1 to
// go on, 0 when nothing is produced, -1 after a logged failure.
template <class T>
int int2_rows_setup(const char* log_name, int32_t total, produced_range& p, norva_buffer_ptr<int16_t[]>& temp,
                    RQ_INT_SCALE_ARGS(T)) {
    // The row map is built before the produced range is examined, so a call that produces nothing
    // still leaves the slot filled.
    if (build_row_map(log_name, row_slot, source_rows, destination_rows, total, algorithm) != 0) return -1;
    p = produced(destination_rows, destination_columns, x, y, width, height);
    // An empty range skips the buffer check through the short circuit. The second test of
    // p.empty() then tells "nothing to do" from a failed check.
    if (p.empty() || check_buffers(log_name, source, source_columns, source_row_length, destination,
                                   p.column1 - p.column0, destination_row_length) != 0)
        return p.empty() ? 0 : -1;
    const int64_t bytes = static_cast<int64_t>(source_columns) * 2;
    // The row is as long as a full source row, although only part of it may be filled, because it
    // is indexed by absolute source column.
    temp = norva_alloc_buffer<int16_t>(static_cast<size_t>(source_columns));
    if (!temp) {
        log_temporary_row_failure(log_name, bytes);
        return -1;
    }
    return 1;
}

// Hands on the parameters of RQ_INT_SCALE_ARGS by name, so it works only inside functions that
// declare them with that macro.
#define RQ_FORWARD_ARGS                                                                                          \
    source, source_rows, source_columns, source_row_length, destination, destination_rows, destination_columns, \
        destination_row_length, x, y, width, height, algorithm, row_slot, column_slot

// The vector kernels' start: both slots keyed, the column map built and its
// weights as 16-bit runs of taps, in the order the column pass reads them
// (with room for the taps/2 columns the vector loads may read past the end).
template <class T>
int int2_column_table(const char* log_name, int32_t total, int taps, norva_buffer_ptr<int16_t[]>& table,
                      RQ_INT_SCALE_ARGS(T)) {
    if (prepare_slots(row_slot, column_slot, source_rows, source_columns, destination_rows, destination_columns,
                      total, algorithm) != 0)
        return -1;
    if (build_column_map(log_name, column_slot, source_columns, destination_columns, total, algorithm) != 0)
        return -1;
    // The spare entries come after taps * destination_columns values, and the loop below does not
    // write them. For 100 columns and 2 taps this allocates 202 entries and fills 200.
    table = norva_alloc_buffer<int16_t>((static_cast<size_t>(destination_columns) + taps / 2) * taps);
    if (!table) {
        log_table_failure(log_name, destination_columns);
        return -1;
    }
    // The map keeps one array per tap, while madd wants the taps of a column side by side. Column
    // 3 of a four-tap table therefore starts at entry 12.
    const scaling_sub_weight_map_class& cm = *column_slot;
    for (int32_t j = 0; j < destination_columns; ++j)
        for (int k = 0; k < taps; ++k) table[taps * j + k] = static_cast<int16_t>(cm.weights(k)[j]);
    return 0;
}

// Scales in two passes per destination row: two source rows are blended into temp, then pairs of
// neighbours in temp are blended into the output. For bytes 100 and 200 with row weights 96 and
// 32, temp holds 16000; if both neighbours hold that, the column pass gives 16000 * 128 >> 14 =
// 125.
template <class T>
int int2_bilinear(RQ_INT_SCALE_ARGS(T)) {
    static const char name[] = "general_int2_bilinear";
    mmx_state_guard guard;
    if (width <= 0 || height <= 0) return 0;
    const int32_t total = 128;
    norva_buffer_ptr<int16_t[]> table;
    if (int2_column_table(name, total, 2, table, RQ_FORWARD_ARGS) != 0) return -1;
    const scaling_sub_weight_map_class& cm = *column_slot;
    produced_range p;
    norva_buffer_ptr<int16_t[]> temp;
    const int ready = int2_rows_setup(name, total, p, temp, RQ_FORWARD_ARGS);
    if (ready <= 0) return ready;
    const scaling_sub_weight_map_class& rm = *row_slot;
    const int32_t* column_start = cm.starts();
    // Only the source columns that the produced part reads go through the row pass. The starts do
    // not decrease, so the first and last produced columns bound the span, and the added 1 covers
    // the last column's second tap. The map caps a start at the source length minus the taps,
    // which keeps c_last inside the row.
    const int32_t c_first = column_start[p.column0], c_last = column_start[p.column1 - 1] + 1;
    for (int32_t i = p.row0; i < p.row1; ++i) {
        const T* s0 = source + static_cast<int64_t>(source_row_length) * rm.starts()[i];
        const T* s1 = s0 + source_row_length;
        const int32_t w0 = rm.weights(0)[i], w1 = rm.weights(1)[i];
        int32_t c = c_first;
#if defined(__SSE2__)
        // c_last is inclusive while the helper takes an exclusive end. The scalar loops below
        // continue at the column it returns, and without SSE2 they do the whole span.
        c = bilinear_rows_sse2(s0, s1, temp.get(), c, c_last + 1, w0, w1);
#endif
        if (sizeof(T) == 1) {
            // Bytes: the sum is exact in 16 bits with weights of total 128.
            for (; c <= c_last; ++c)
                temp[c] = static_cast<int16_t>(w0 * static_cast<int32_t>(s0[c]) + w1 * static_cast<int32_t>(s1[c]));
        } else {
            for (; c <= c_last; ++c)
                temp[c] = static_cast<int16_t>(sat16((w0 * lane<T>::in(s0[c]) + w1 * lane<T>::in(s1[c])) >> 7));
        }
        // The first produced row goes to the start of destination. Taking off column0 lets j stay
        // an absolute column in the maps, while column0 itself lands on the first sample of the
        // line.
        T* d = destination + static_cast<int64_t>(i - p.row0) * destination_row_length - p.column0;
        int32_t j = p.column0;
#if defined(__SSE2__)
        j = bilinear_columns_sse2(temp.get(), table.get(), column_start, d, j, p.column1);
#endif
        for (; j < p.column1; ++j) {
            const int16_t* t = temp.get() + column_start[j];
            int32_t sum = table[2 * j] * static_cast<int32_t>(t[0]) + table[2 * j + 1] * static_cast<int32_t>(t[1]);
            // The bilinear weights are not negative and total 128 in both passes, so the result is
            // an average of the samples and needs no clamp.
            if (sizeof(T) == 1)
                d[j] = static_cast<T>(sum >> 14);
            else
                d[j] = lane<T>::out(sat16(sum >> 7));
        }
    }
    return 0;
}

// Follows the same two passes as the bilinear kernel, with four rows and four columns per result.
// Negative weights make clamping necessary: 16-bit samples are clamped after both passes, bytes
// only at the end.
template <class T>
int int2_bicubic(RQ_INT_SCALE_ARGS(T)) {
    static const char name[] = "general_bicubic";
    mmx_state_guard guard;
    if (width <= 0 || height <= 0) return 0;
    // The code below reads four weights per row and column. A map for replication, bilinear or
    // bell has empty arrays for the missing taps, so those algorithms must be turned away before
    // any map is used.
    if (algorithm < GENERAL_CUBIC_BSPLINE || algorithm > GENERAL_CUBIC_ADAPTIVE) {
        norva_log_error() << name << ": must use a bicubic algorithm enum, not " << algorithm << norva_log_eol;
        return -1;
    }
    // The exact byte sums must fit 16 bits despite overshoot. At a total of 64, taps of -8, 40,
    // 40, -8 reach 80 * 255 = 20400; at 128 the doubled taps could reach 40800, past 32767.
    const int32_t total = 64;
    norva_buffer_ptr<int16_t[]> table;
    if (int2_column_table(name, total, 4, table, RQ_FORWARD_ARGS) != 0) return -1;
    const scaling_sub_weight_map_class& cm = *column_slot;
    produced_range p;
    norva_buffer_ptr<int16_t[]> temp;
    const int ready = int2_rows_setup(name, total, p, temp, RQ_FORWARD_ARGS);
    if (ready <= 0) return ready;
    const scaling_sub_weight_map_class& rm = *row_slot;
    const int32_t* column_start = cm.starts();
    // The added 3 covers the fourth tap of the last produced column.
    const int32_t c_first = column_start[p.column0], c_last = column_start[p.column1 - 1] + 3;
    const int32_t lo = sample_traits<T>::min, hi = sample_traits<T>::max;
    const int64_t stride = source_row_length;
    for (int32_t i = p.row0; i < p.row1; ++i) {
        const T* s = source + stride * rm.starts()[i];
        const int32_t w0 = rm.weights(0)[i], w1 = rm.weights(1)[i], w2 = rm.weights(2)[i], w3 = rm.weights(3)[i];
        int32_t c = c_first;
#if defined(__SSE2__)
        const int32_t row_weights[4] = {w0, w1, w2, w3};
        c = bicubic_rows_sse2(s, stride, temp.get(), c, c_last + 1, row_weights);
#endif
        // For unsigned 16-bit samples 0, 65535, 65535, 0 under weights -8, 40, 40, -8 the sum
        // shifts down to 81918, is clamped to 65535 and is held as 32767.
        for (; c <= c_last; ++c) {
            int32_t sum = w0 * static_cast<int32_t>(s[c]) + w1 * static_cast<int32_t>(s[stride + c]) +
                          w2 * static_cast<int32_t>(s[2 * stride + c]) + w3 * static_cast<int32_t>(s[3 * stride + c]);
            // Bytes keep the exact sum; 16-bit samples are shifted and clamped
            // (unsigned ones kept offset by -32768 in the lane).
            if (sizeof(T) == 1)
                temp[c] = static_cast<int16_t>(sum);
            else
                temp[c] = static_cast<int16_t>(lane<T>::in(static_cast<T>(clamp_to(sum >> 6, lo, hi))));
        }
        T* d = destination + static_cast<int64_t>(i - p.row0) * destination_row_length - p.column0;
        int32_t j = p.column0;
#if defined(__SSE2__)
        j = bicubic_columns_sse2(temp.get(), table.get(), column_start, d, j, p.column1);
#endif
        for (; j < p.column1; ++j) {
            const int16_t* t = temp.get() + column_start[j];
            const int16_t* w = table.get() + 4 * j;
            if (sizeof(T) == 1) {
                int32_t sum = w[0] * t[0] + w[1] * t[1] + w[2] * t[2] + w[3] * t[3];
                d[j] = static_cast<T>(clamp_to(sum >> 12, lo, hi));
            } else {
                int32_t sum = 0;
                // back returns the sample to its own range before weighting, so the offset drops
                // out whatever the weights add up to.
                for (int k = 0; k < 4; ++k) sum += w[k] * lane<T>::back(t[k]);
                d[j] = static_cast<T>(clamp_to(sum >> 6, lo, hi));
            }
        }
    }
    return 0;
}

template <class T>
int mmx_typed_dispatcher(RQ_INT_SCALE_ARGS(T)) {
    // The element type T selects the matching overload of the three kernels, so the table needs no
    // casts.
    static const scale_kernel_family<T> family = {general_int2_replication, general_int2_bilinear,
                                                  general_int2_bicubic};
    return dispatch_scale(family, source, source_rows, source_columns, source_row_length, destination,
                          destination_rows, destination_columns, destination_row_length, x, y, width, height,
                          algorithm, row_slot, column_slot);
}

// Both RGB kernels: weight total 128, maps keyed as bilinear whatever the
// caller asked. Plain: 32-bit row sums, one division toward zero. Vector: each
// pass shifted down by 7.
template <bool Vector>
int rgb_bilinear(RQ_RGB_SCALE_ARGS) {
    static const char* const log_name = Vector ? "general_int2_bilinear" : "general_bicubic";
    mmx_state_guard guard;
    if (width <= 0 || height <= 0) return 0;
    const int32_t total = 128, alg = GENERAL_BILINEAR;
    if (prepare_slots(row_slot, column_slot, source_rows, source_columns, destination_rows, destination_columns,
                      total, alg) != 0)
        return -1;
    if (build_column_map(log_name, column_slot, source_columns, destination_columns, total, alg) != 0) return -1;
    if (build_row_map(log_name, row_slot, source_rows, destination_rows, total, alg) != 0) return -1;
    produced_range p = produced(destination_rows, destination_columns, x, y, width, height);
    if (p.empty()) return 0;
    const int32_t produced_columns = p.column1 - p.column0;
    if (check_buffers(log_name, source, source_columns, source_row_length, destination,
                      3 * static_cast<int64_t>(produced_columns), destination_row_length) != 0)
        return -1;
    const scaling_sub_weight_map_class& cm = *column_slot;
    const scaling_sub_weight_map_class& rm = *row_slot;
    norva_buffer_ptr<int32_t[]> starts3;
    if (Vector) {
        // Start of each column's first source pixel, counted in samples.
        starts3 = norva_alloc_buffer<int32_t>(static_cast<size_t>(destination_columns));
        if (!starts3) {
            log_table_failure(log_name, destination_columns);
            return -1;
        }
        for (int32_t j = 0; j < destination_columns; ++j) starts3[j] = 3 * cm.starts()[j];
    }
    // A pixel has three samples, of 2 bytes in the vector form and 4 in the plain one. The size is
    // rounded up to whole 32-bit units: 5 columns of the vector form need 30 bytes and get 8
    // units.
    const int64_t bytes = static_cast<int64_t>(source_columns) * (Vector ? 6 : 12);
    // One block read as 32-bit sums (plain) or 16-bit sums (vector).
    norva_buffer_ptr<int32_t[]> temp_block = norva_alloc_buffer<int32_t>((static_cast<size_t>(bytes) + 3) / 4);
    if (!temp_block) {
        log_temporary_row_failure(log_name, bytes);
        return -1;
    }
    int32_t* temp32 = temp_block.get();
    int16_t* temp16 = reinterpret_cast<int16_t*>(temp_block.get());
    const int32_t* column_start = cm.starts();
    const int32_t c_first = column_start[p.column0], c_last = column_start[p.column1 - 1] + 1;
    // source_row_length counts pixels and is tripled here, while destination_row_length is added
    // to a byte pointer unchanged and so counts bytes.
    const int64_t line = 3 * static_cast<int64_t>(source_row_length);
    for (int32_t i = p.row0; i < p.row1; ++i) {
        const uint8_t* s0 = source + line * rm.starts()[i];
        const uint8_t* s1 = s0 + line;
        const int32_t w0 = rm.weights(0)[i], w1 = rm.weights(1)[i];
        // k runs over samples, not pixels, so all three channels of a row are blended in one loop;
        // the end is the sample after pixel c_last.
        for (int32_t k = 3 * c_first; k < 3 * (c_last + 1); ++k) {
            int32_t sum = w0 * s0[k] + w1 * s1[k];
            if (Vector)
                temp16[k] = static_cast<int16_t>(sum >> 7);
            else
                temp32[k] = sum;
        }
        uint8_t* d = destination + static_cast<int64_t>(i - p.row0) * destination_row_length;
        for (int32_t j = p.column0; j < p.column1; ++j, d += 3) {
            const int32_t c0 = cm.weights(0)[j], c1 = cm.weights(1)[j];
            // The two forms can differ by one because the vector form rounds down twice. With all
            // weights 64, row pairs 3, 4 and 4, 5 give 3 and 4 and then 3; the plain form keeps
            // 448 and 576 and ends at 65536 / 16384 = 4. Index k + 3 is the same channel of the
            // next pixel.
            if (Vector) {
                const int16_t* t = temp16 + starts3[j];
                for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((c0 * t[k] + c1 * t[k + 3]) >> 7);
            } else {
                const int32_t* t = temp32 + 3 * column_start[j];
                for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((c0 * t[k] + c1 * t[k + 3]) / 16384);
            }
        }
    }
    return 0;
}

int rgb_dispatch(const char* name, bool vector, RQ_RGB_SCALE_ARGS) {
    // The unsigned comparison also rejects negative values, since -1 turns into 4294967295.
    if (static_cast<uint32_t>(algorithm) > 7u) {
        norva_log_error() << name << ": unknown scaling type " << algorithm << norva_log_eol;
        return -1;
    }
    if (algorithm == GENERAL_BELL) {
        norva_log_error() << name << "Can't do BELL yet" << norva_log_eol;
        return -1;
    }
    if (algorithm == GENERAL_CUBIC_ADAPTIVE && (destination_rows <= 0 || destination_columns <= 0)) return -1;
    auto kernel = vector ? general_mmx_subimage_RGB_bilinear : general_subimage_RGB_bilinear;
    // Accepted algorithms, cubic ones included, are run as bilinear. In this argument list
    // destination_row_length follows algorithm, unlike in RQ_FORWARD_ARGS, so the order must be
    // kept when editing.
    return kernel(source, source_rows, source_columns, source_row_length, destination, destination_rows,
                  destination_columns, x, y, width, height, GENERAL_BILINEAR, destination_row_length, row_slot,
                  column_slot);
}

}  // namespace


// Defines the public overloads for one sample type on top of the templates above, which are local
// to this file.
#define RQ_DEFINE_INT2(T)                                                                                      \
    int general_mmx_int_scale_dispatcher(RQ_INT_SCALE_ARGS(T)) { return mmx_typed_dispatcher<T>(RQ_FORWARD_ARGS); } \
    int general_int2_bilinear(RQ_INT_SCALE_ARGS(T)) { return int2_bilinear<T>(RQ_FORWARD_ARGS); }             \
    int general_int2_bicubic(RQ_INT_SCALE_ARGS(T)) { return int2_bicubic<T>(RQ_FORWARD_ARGS); }

RQ_DEFINE_INT2(uint8_t)
RQ_DEFINE_INT2(int8_t)
RQ_DEFINE_INT2(uint16_t)
RQ_DEFINE_INT2(int16_t)

#define RQ_RGB_FORWARD                                                                                           \
    source, source_rows, source_columns, source_row_length, destination, destination_rows, destination_columns, \
        x, y, width, height, algorithm, destination_row_length, row_slot, column_slot

int general_subimage_RGB_scale_dispatcher(RQ_RGB_SCALE_ARGS) {
    // The processor test is made here, on entry; the plain form below is reached only when it says
    // no.
    if (is_mmx_available()) return general_mmx_subimage_RGB_scale_dispatcher(RQ_RGB_FORWARD);
    return rgb_dispatch("general_subimage_RGB_scale_dispatcher", false, RQ_RGB_FORWARD);
}

// Goes straight to the vector form without testing the processor, so a caller coming here directly
// skips the choice made above.
int general_mmx_subimage_RGB_scale_dispatcher(RQ_RGB_SCALE_ARGS) {
    return rgb_dispatch("general_mmx_subimage_RGB_scale_dispatcher", true, RQ_RGB_FORWARD);
}

int general_subimage_RGB_bilinear(RQ_RGB_SCALE_ARGS) { return rgb_bilinear<false>(RQ_RGB_FORWARD); }

int general_mmx_subimage_RGB_bilinear(RQ_RGB_SCALE_ARGS) { return rgb_bilinear<true>(RQ_RGB_FORWARD); }
