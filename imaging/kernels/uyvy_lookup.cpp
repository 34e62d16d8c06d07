/*
 * Converts rectangular blocks of YBR samples, planar or interleaved, into UYVY with the luminance
 * passed through a caller's table, and also into BGR or BGRX. The UYVY entry points check
 * alignment, then pointers, then return 0 for an empty block, then check extents, and only after
 * that walk the rows. Plain rows use a byte table for luminance and a shared chroma table; vector
 * rows use a 16-bit table indexed by two samples at once and compute chroma by slightly different
 * arithmetic. The double-byte entry points choose between the two with the processor test. The BGR
 * entry points share one driver that calls row functions through pointers, and two helpers at the
 * end repack single rows of 4:2:2 groups.
 */
#include "imaging/kernels/uyvy_lookup.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/norva_log.h"
#include "imaging/kernels/block_check.h"
#include "imaging/kernels/colour_rows.h"
#include "imaging/kernels/pixel_cpu.h"

namespace {

// Squeezes full-range chroma into a narrower range that keeps the midpoint: 0 gives 16, 128 gives
// 128, and 255 gives 16 + (28560 >> 7) = 239. Every result fits a byte, so the cast loses nothing.
struct chroma_table_holder {
    uint8_t values[256];
    chroma_table_holder() {
        for (int c = 0; c < 256; ++c) values[c] = static_cast<uint8_t>(16 + ((112 * c) >> 7));
    }
};

// Rounds up to an even count, 5 to 6 and 4 to 4. The widening comes before the addition, so the
// largest 32-bit width does not overflow.
inline int64_t even_up(int32_t w) { return (static_cast<int64_t>(w) + 1) & ~static_cast<int64_t>(1); }

// Writes one group of two pixels in the byte order U, Y0, V, Y1. Copying through memcpy puts no
// alignment demand on the output pointer.
inline void put_group(uint8_t* o, uint8_t u, uint8_t y0, uint8_t v, uint8_t y1) {
    const uint8_t g[4] = {u, y0, v, y1};
    std::memcpy(o, g, 4);
}

#if defined(__SSE2__)
// Sixteen pixels as eight UYVY groups, from the luminance results in 16-bit
// lanes (first pixel in the low byte) and U and V in 16-bit lanes.
inline void store_groups16(uint8_t* o, __m128i y_pairs, __m128i u, __m128i v) {
    // U must stay at or below 255 in its lane, or its upper bits would be mixed into V. After the
    // merge the bytes run U0 V0 U1 V1, and interleaving them with Y0 Y1 Y2 Y3 yields U0 Y0 V0 Y1,
    // then U1 Y2 V1 Y3.
    __m128i uv = _mm_or_si128(u, _mm_slli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(uv, y_pairs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(uv, y_pairs));
}

// Looks up sixteen samples one by one and packs them in pairs, the earlier pixel in the low byte
// as store_groups16 expects. The casts to a signed type keep the bit pattern.
inline __m128i luma_pairs_bytes(const uint8_t* y, const uint8_t* t) {
    return _mm_setr_epi16(static_cast<int16_t>(t[y[0]] | (t[y[1]] << 8)), static_cast<int16_t>(t[y[2]] | (t[y[3]] << 8)),
                          static_cast<int16_t>(t[y[4]] | (t[y[5]] << 8)), static_cast<int16_t>(t[y[6]] | (t[y[7]] << 8)),
                          static_cast<int16_t>(t[y[8]] | (t[y[9]] << 8)), static_cast<int16_t>(t[y[10]] | (t[y[11]] << 8)),
                          static_cast<int16_t>(t[y[12]] | (t[y[13]] << 8)),
                          static_cast<int16_t>(t[y[14]] | (t[y[15]] << 8)));
}

// Needs a table of 65536 entries, since two samples form the index with the first in the low byte:
// samples 10 and 20 read entry 10 + 20 x 256 = 5130. The entry already holds both results in
// output order.
inline __m128i luma_pairs_table(const uint8_t* y, const uint16_t* p) {
    auto e = [&](int k) { return static_cast<int16_t>(p[y[2 * k] | (y[2 * k + 1] << 8)]); };
    return _mm_setr_epi16(e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7));
}

// Sum of each neighbouring pair of the 16 bytes, in 16-bit lanes.
inline __m128i pair_sums(const uint8_t* c) {
    // Masking keeps the even-numbered bytes and the shift brings down the odd-numbered ones, so
    // each lane adds two neighbours. The largest sum is 510, far from overflowing a lane.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
}

// Loads exactly eight bytes, the chroma of sixteen 4:2:2 pixels, so it does not read beyond the
// samples being converted.
inline __m128i widen8(const uint8_t* c) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), _mm_setzero_si128());
}

// The chroma table's formula, 16 + ((112 x c) >> 7), worked out in the lanes.
inline __m128i table_chroma(__m128i c) {
    // For c up to 255 the product is at most 28560, which fits the lane, so the results equal the
    // table's entries and vector and scalar columns of a plain row agree.
    return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(112)), 7), _mm_set1_epi16(16));
}
#endif

// Plain rows: Y through the byte table, chroma through the chroma table.
void row_full_separate(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* o, const uint8_t* t,
                       const uint8_t* ct, int32_t width) {
    int32_t x = 0;
#if defined(__SSE2__)
    // The pair sum is halved before the chroma formula, just as the scalar loop below averages
    // before its table lookup. Changing the order in one loop alone would make results depend on
    // the column.
    for (; x + 16 <= width; x += 16, o += 32)
        store_groups16(o, luma_pairs_bytes(y + x, t), table_chroma(_mm_srli_epi16(pair_sums(cb + x), 1)),
                       table_chroma(_mm_srli_epi16(pair_sums(cr + x), 1)));
#endif
    // The average drops its half: chroma 101 and 102 give 101. This loop also handles the whole
    // row when SSE2 is not compiled in.
    for (; x + 1 < width; x += 2, o += 4)
        put_group(o, ct[(cb[x] + cb[x + 1]) >> 1], t[y[x]], ct[(cr[x] + cr[x + 1]) >> 1], t[y[x + 1]]);
    // An odd width still ends in a complete group: the last luminance is written twice and the
    // chroma is used without averaging. That is one pixel more than width, which the extent check
    // allows for on the output side.
    if (x < width) put_group(o, ct[cb[x]], t[y[x]], ct[cr[x]], t[y[x]]);
}

// Source pixels are three bytes, Y then Cb then Cr, so two pixels take six bytes in and four out.
// Chroma is averaged over the pair, and a last unpaired pixel is doubled as in the planar row.
void row_full_interleaved(const uint8_t* p, uint8_t* o, const uint8_t* t, const uint8_t* ct, int32_t width) {
    int32_t x = 0;
    for (; x + 1 < width; x += 2, p += 6, o += 4)
        put_group(o, ct[(p[1] + p[4]) >> 1], t[p[0]], ct[(p[2] + p[5]) >> 1], t[p[3]]);
    if (x < width) put_group(o, ct[p[1]], t[p[0]], ct[p[2]], t[p[0]]);
}

// 4:2:2 rows convert whole pairs; an odd width ends with a whole group.
void row_422_interleaved(const uint8_t* p, uint8_t* o, const uint8_t* t, const uint8_t* ct, int32_t width) {
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16, p += 32, o += 32) {
        // The arithmetic shift is what lets the signed pack keep the chroma bits. Cb 100 with Cr
        // 200 is 0xC864, which becomes -14236 and passes unchanged; after a logical shift it would
        // be 51300 and be clamped to 32767.
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        // Each 32-bit group holds Y0 | Y1 << 8 | Cb << 16 | Cr << 24.
        __m128i c = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        // Takes the two luminance bytes at the start of group k, converts them and packs them with
        // the first pixel low.
        auto e = [&](int k) { return static_cast<int16_t>(t[p[4 * k]] | (t[p[4 * k + 1]] << 8)); };
        __m128i y = _mm_setr_epi16(e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7));
        store_groups16(o, y, table_chroma(_mm_and_si128(c, _mm_set1_epi16(0x00FF))), table_chroma(_mm_srli_epi16(c, 8)));
    }
#endif
    // For an odd width the last pass still reads and writes a whole group, including a luminance
    // sample one pixel past width. The caller therefore rounds the source extent up to even.
    for (; x < width; x += 2, p += 4, o += 4) put_group(o, ct[p[2]], t[p[0]], ct[p[3]], t[p[1]]);
}

// One Cb and one Cr serve two pixels, so chroma is indexed by x / 2. When partial is set the
// chroma bytes are copied as they are; otherwise they go through the chroma formula. Luminance
// goes through the table in both cases.
void row_422_separate(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* o, const uint8_t* t,
                      const uint8_t* ct, int32_t width, bool partial) {
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16, o += 32) {
        __m128i u = widen8(cb + x / 2), v = widen8(cr + x / 2);
        if (!partial) u = table_chroma(u), v = table_chroma(v);
        store_groups16(o, luma_pairs_bytes(y + x, t), u, v);
    }
#endif
    // An odd width reads y[x + 1] beyond the block in its last pass, so the source line must hold
    // the even-rounded width.
    for (; x < width; x += 2, o += 4) {
        uint8_t u = cb[x / 2], v = cr[x / 2];
        put_group(o, partial ? u : ct[u], t[y[x]], partial ? v : ct[v], t[y[x + 1]]);
    }
}

// Vector rows: both luminance samples of a pair from one pair-table entry, and
// the chroma worked out with the vector unit's arithmetic, which rounds a little
// differently from the chroma table.
inline uint8_t sat_byte(int32_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// The unsigned index covers 0 to 65535, with the first pixel in the low byte. The low byte of the
// result belongs to the first pixel and the high byte to the second.
inline uint16_t pair_entry(const uint16_t* pairs, const uint8_t* y) {
    return pairs[static_cast<uint32_t>(y[0]) | (static_cast<uint32_t>(y[1]) << 8)];
}

// Scales the chroma sum directly instead of averaging first, so the half that the plain row drops
// still counts. Chroma 3 and 4 give 16 + ((7 x 112) >> 8) = 19 here, but 16 + ((3 x 112) >> 7) =
// 18 in the plain row.
void row_full_separate_vector(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* o,
                              const uint16_t* pairs, int32_t width) {
    int32_t x = 0;
#if defined(__SSE2__)
    // (Cb0 + Cb1) x 112 reaches 57120: the lanes hold it unsigned, and the
    // logical shift keeps it so.
    const __m128i k112 = _mm_set1_epi16(112), k16 = _mm_set1_epi16(16);
    for (; x + 16 <= width; x += 16, o += 32) {
        __m128i u = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(pair_sums(cb + x), k112), 8), k16);
        __m128i v = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(pair_sums(cr + x), k112), 8), k16);
        store_groups16(o, luma_pairs_table(y + x, pairs), u, v);
    }
#endif
    // Repeats the lane arithmetic in plain integers, so the columns left over from the vector loop
    // get the same results as the rest.
    for (; x + 1 < width; x += 2, o += 4) {
        uint16_t e = pair_entry(pairs, y + x);
        put_group(o, sat_byte(16 + (((cb[x] + cb[x + 1]) * 112) >> 8)), static_cast<uint8_t>(e),
                  sat_byte(16 + (((cr[x] + cr[x + 1]) * 112) >> 8)), static_cast<uint8_t>(e >> 8));
    }
    // The last pixel of an odd width is paired with itself: y x 257 equals y | (y << 8), so 10
    // reads entry 2570. The chroma factor 7/8 is the table's 112/128 in lowest terms, and the
    // result cannot pass 239.
    if (x < width) {
        uint16_t e = pairs[y[x] * 257u];
        put_group(o, static_cast<uint8_t>(16 + ((7 * cb[x]) >> 3)), static_cast<uint8_t>(e),
                  static_cast<uint8_t>(16 + ((7 * cr[x]) >> 3)), static_cast<uint8_t>(e >> 8));
    }
}

// Uses 225/256 for chroma where the table uses 224/256, so a result may be one higher: 255 gives
// 16 + (57375 >> 8) = 240 instead of 239. With partial set the chroma is copied unchanged.
void row_422_separate_vector(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* o,
                             const uint16_t* pairs, int32_t width, bool partial) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i k225 = _mm_set1_epi16(225), k16 = _mm_set1_epi16(16);
    for (; x + 16 <= width; x += 16, o += 32) {
        __m128i u = widen8(cb + x / 2), v = widen8(cr + x / 2);
        if (!partial) {
            // The product can reach 57375, beyond the signed 16-bit range. The low half of the
            // multiplication still holds it as an unsigned number, and the shift must be logical
            // to read it that way.
            u = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(u, k225), 8), k16);
            v = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(v, k225), 8), k16);
        }
        store_groups16(o, luma_pairs_table(y + x, pairs), u, v);
    }
#endif
    for (; x < width; x += 2, o += 4) {
        // Reads two luminance samples even when only one pixel of an odd width is left, so this
        // row too relies on the even-rounded source extent.
        uint16_t e = pair_entry(pairs, y + x);
        uint8_t u = cb[x / 2], v = cr[x / 2];
        if (!partial) {
            u = sat_byte(16 + ((225 * u) >> 8));
            v = sat_byte(16 + ((225 * v) >> 8));
        }
        put_group(o, u, static_cast<uint8_t>(e), v, static_cast<uint8_t>(e >> 8));
    }
}

// A UYVY group is four bytes for two pixels. An odd x would start in the middle of a group and
// swap the roles of U and V, and a line length that is not a multiple of four would shift the
// grouping from line to line.
bool destination_valid(const char* name, int32_t destination_x, int32_t output_bytes_per_line) {
    if ((destination_x & 1) == 0 && (output_bytes_per_line & 3) == 0) return true;
    norva_log_error() << name << ": destination x_offset or bytes_per_line invalid.  Offset = " << destination_x
                      << ", output_bytes_per_line = " << output_bytes_per_line << norva_log_eol;
    return false;
}

// Planar 4:2:2 adds two source rules: x must be even because a chroma sample belongs to a pair
// starting at an even pixel, and the line length must be even because a chroma line is exactly
// half of it.
bool both_valid_422(const char* name, int32_t source_x, int32_t destination_x, int32_t input_bytes_per_line,
                    int32_t output_bytes_per_line) {
    if ((destination_x & 1) == 0 && (output_bytes_per_line & 3) == 0 && (input_bytes_per_line & 1) == 0 &&
        (source_x & 1) == 0)
        return true;
    norva_log_error() << name << ": x_offset or bytes_per_line invalid.  destination Offset = " << destination_x
                      << ", source offset = " << source_x << ", output_bytes_per_line = " << output_bytes_per_line
                      << ", input_bytes_per_line = " << input_bytes_per_line << norva_log_eol;
    return false;
}

// The table is mandatory for the UYVY conversions, unlike the BGR ones, where a null table selects
// rows without lookup. The message does not tell which of the three pointers was null.
bool buffers_present(const char* name, const void* source, const void* destination, const void* table) {
    if (source && destination && table) return true;
    norva_log_error() << name << ": one input buffer is NULL" << norva_log_eol;
    return false;
}

// Row starts of a block of the separate layouts.
struct separate_rows {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    // Bytes from one chroma row to the next: the full line length when chroma has full resolution,
    // half of it for 4:2:2.
    int64_t chroma_step;
};

// The three planes follow one another, each plane_size bytes long, and share one offset. With
// lines of 10 bytes, plane_size 100 and start (3, 2), Y is at 23, Cb at 123 and Cr at 223.
separate_rows full_separate_rows(const uint8_t* source, int32_t source_x, int32_t source_y, int32_t plane_size,
                                 int32_t input_bytes_per_line) {
    int64_t at = static_cast<int64_t>(source_y) * input_bytes_per_line + source_x;
    return {source + at, source + plane_size + at, source + 2 * static_cast<int64_t>(plane_size) + at,
            input_bytes_per_line};
}

// The chroma planes are half the size of the Y plane, in both line length and total. With lines of
// 8 bytes, plane_size 32 and start (2, 1), Y is at 10, Cb at 32 + 4 + 1 = 37 and Cr at 37 + 16 =
// 53.
separate_rows separate_422_rows(const uint8_t* source, int32_t source_x, int32_t source_y, int32_t plane_size,
                                int32_t input_bytes_per_line) {
    int64_t chroma_line = input_bytes_per_line / 2;
    int64_t chroma_at = plane_size + static_cast<int64_t>(source_y) * chroma_line + source_x / 2;
    return {source + static_cast<int64_t>(source_y) * input_bytes_per_line + source_x, source + chroma_at,
            source + chroma_at + plane_size / 2, chroma_line};
}

// Two bytes per pixel; computed in 64 bits so a large row number times the line length does not
// overflow.
inline uint8_t* uyvy_row(uint8_t* destination, int32_t destination_x, int32_t destination_y,
                         int32_t output_bytes_per_line) {
    return destination + static_cast<int64_t>(destination_y) * output_bytes_per_line + 2 * static_cast<int64_t>(destination_x);
}

// source_end is the byte position in a source line just after the last sample read, so each caller
// scales it by its own layout. The output end counts whole groups: x 2 with width 5 gives 2 x (2 +
// 6) = 16 bytes. A negative plane size is refused because it would place chroma before the source.
bool uyvy_fits(const char* name, int32_t source_x, int32_t source_y, int32_t destination_x, int32_t destination_y,
               int32_t width, int64_t source_end, int32_t input_bytes_per_line, int32_t output_bytes_per_line,
               int32_t plane_size) {
    if (plane_size < 0) {
        norva_log_error() << name << ": plane size " << plane_size << " refused" << norva_log_eol;
        return false;
    }
    return block_fits(name, source_x, source_y, destination_x, destination_y, width, source_end,
                      input_bytes_per_line, 2 * (static_cast<int64_t>(destination_x) + even_up(width)),
                      output_bytes_per_line);
}

// The vector flag fixes the type behind table: 65536 16-bit pair entries when true, 256 bytes when
// false. A mismatch cannot be caught by the compiler because the pointer is untyped. Bad alignment
// or a null pointer fails even for an empty block, since those checks come first.
int full_separate_uyvy(const char* name, bool vector, const uint8_t* source, uint8_t* destination,
                       const void* table, int32_t source_x, int32_t source_y, int32_t destination_x,
                       int32_t destination_y, int32_t width, int32_t height, int32_t plane_size,
                       int32_t input_bytes_per_line, int32_t output_bytes_per_line) {
    if (!destination_valid(name, destination_x, output_bytes_per_line)) return -1;
    if (!buffers_present(name, source, destination, table)) return -1;
    const uint8_t* ct = uyvy_chroma_table();
    if (width <= 0 || height <= 0) return 0;
    if (!uyvy_fits(name, source_x, source_y, destination_x, destination_y, width,
                   static_cast<int64_t>(source_x) + width, input_bytes_per_line, output_bytes_per_line, plane_size))
        return -1;
    mmx_state_guard guard;
    separate_rows r = full_separate_rows(source, source_x, source_y, plane_size, input_bytes_per_line);
    uint8_t* o = uyvy_row(destination, destination_x, destination_y, output_bytes_per_line);
    for (int32_t k = 0; k < height; ++k) {
        if (vector)
            row_full_separate_vector(r.y, r.cb, r.cr, o, static_cast<const uint16_t*>(table), width);
        else
            row_full_separate(r.y, r.cb, r.cr, o, static_cast<const uint8_t*>(table), ct, width);
        // All three source pointers and the output advance together; chroma uses its own step so
        // that this loop keeps the same form as the 4:2:2 one.
        r.y += input_bytes_per_line;
        r.cb += r.chroma_step;
        r.cr += r.chroma_step;
        o += output_bytes_per_line;
    }
    return 0;
}

// Follows the same order of checks as the full-resolution driver, but gives the source extent as
// source_x plus the width rounded up to even, because the 4:2:2 rows always read both luminance
// samples of a pair. partial is passed on to the rows as a yes or no.
int separate_422_uyvy(const char* name, bool vector, const uint8_t* source, uint8_t* destination,
                      const void* table, int32_t source_x, int32_t source_y, int32_t destination_x,
                      int32_t destination_y, int32_t width, int32_t height, int32_t plane_size,
                      int32_t input_bytes_per_line, int32_t output_bytes_per_line, int32_t partial) {
    if (!both_valid_422(name, source_x, destination_x, input_bytes_per_line, output_bytes_per_line)) return -1;
    if (!buffers_present(name, source, destination, table)) return -1;
    const uint8_t* ct = uyvy_chroma_table();
    if (width <= 0 || height <= 0) return 0;
    if (!uyvy_fits(name, source_x, source_y, destination_x, destination_y, width,
                   static_cast<int64_t>(source_x) + even_up(width), input_bytes_per_line, output_bytes_per_line,
                   plane_size))
        return -1;
    mmx_state_guard guard;
    separate_rows r = separate_422_rows(source, source_x, source_y, plane_size, input_bytes_per_line);
    uint8_t* o = uyvy_row(destination, destination_x, destination_y, output_bytes_per_line);
    for (int32_t k = 0; k < height; ++k) {
        if (vector)
            row_422_separate_vector(r.y, r.cb, r.cr, o, static_cast<const uint16_t*>(table), width, partial != 0);
        else
            row_422_separate(r.y, r.cb, r.cr, o, static_cast<const uint8_t*>(table), ct, width, partial != 0);
        r.y += input_bytes_per_line;
        r.cb += r.chroma_step;
        r.cr += r.chroma_step;
        o += output_bytes_per_line;
    }
    return 0;
}

// The byte table behind a pair table: entries 0 to 255 carry table(b0) in their low byte.
void derive_byte_table(const uint16_t* pairs, uint8_t* bytes) {
    // An index below 256 stands for the pair (v, 0), so the low byte is the result for v as first
    // pixel. The high byte, the result for 0, is dropped.
    for (int v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(pairs[v] & 0xFF);
}

enum rgb_form { BGRX_FULL, BGR_FULL, BGRX_422, BGR_422 };

// The common shape of the colour row functions: Y, Cb and Cr in, packed pixels out, then the
// width. The lookup form adds the byte table as last argument, which lets one driver serve the
// different layouts.
typedef int (*row_plain_fn)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t);
typedef int (*row_lookup_fn)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, const uint8_t*);

// Drives the BGR and BGRX conversions: is_422 selects how the planes are addressed, pixel_bytes
// scales the output positions, and a null table selects the plain row function. Null buffers and a
// negative plane size return -1 without a log line from here.
int rgb_block(const char* name, bool is_422, int32_t pixel_bytes, row_plain_fn plain, row_lookup_fn lookup,
              const uint8_t* source, uint8_t* destination, const uint8_t* table, int32_t source_x, int32_t source_y,
              int32_t destination_x, int32_t destination_y, int32_t width, int32_t height, int32_t plane_size,
              int32_t input_bytes_per_line, int32_t output_bytes_per_line, bool bottom_up) {
    if (!source || !destination) return -1;
    if (width <= 0 || height <= 0) return 0;
    if (plane_size < 0 ||
        !block_fits(name, source_x, source_y, destination_x, destination_y, width,
                    static_cast<int64_t>(source_x) + width, input_bytes_per_line,
                    (static_cast<int64_t>(destination_x) + width) * pixel_bytes, output_bytes_per_line))
        return -1;
    separate_rows r = is_422 ? separate_422_rows(source, source_x, source_y, plane_size, input_bytes_per_line)
                             : full_separate_rows(source, source_x, source_y, plane_size, input_bytes_per_line);
    int64_t first_row = bottom_up ? static_cast<int64_t>(destination_y) + height - 1 : destination_y;
    int64_t step = bottom_up ? -static_cast<int64_t>(output_bytes_per_line) : output_bytes_per_line;
    uint8_t* o = destination + first_row * output_bytes_per_line + static_cast<int64_t>(destination_x) * pixel_bytes;
    for (int32_t k = 0; k < height; ++k) {
        if (table)
            lookup(r.y, r.cb, r.cr, o, width, table);
        else
            plain(r.y, r.cb, r.cr, o, width);
        r.y += input_bytes_per_line;
        r.cb += r.chroma_step;
        r.cr += r.chroma_step;
        if (k + 1 < height) o += step;
    }
    return 0;
}

}  // namespace

// The table is built on the first call, and the language guarantees that this happens once even
// with several threads. The pointer stays valid for the rest of the program and is not to be
// freed.
const uint8_t* uyvy_chroma_table() {
    static const chroma_table_holder table;
    return table.values;
}

// Expects 256 table bytes, one for each luminance value, and always takes the plain rows, whatever
// the processor offers.
int ybr_full_separate_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t)) {
    return full_separate_uyvy("ybr_full_separate_to_UYVY_single_byte_lookup", false, source, destination, table,
                              source_x, source_y, destination_x, destination_y, width, height, plane_size,
                              input_bytes_per_line, output_bytes_per_line);
}

// Interleaved input has no separate planes, so zero goes to the extent check in place of
// plane_size, and that argument has no effect. The source end is three bytes per pixel without
// rounding, since the row does not read past an odd width.
int ybr_full_interleaved_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t)) {
    static const char name[] = "ybr_full_interleaved_to_UYVY_single_byte_lookup";
    if (!destination_valid(name, destination_x, output_bytes_per_line)) return -1;
    if (!buffers_present(name, source, destination, table)) return -1;
    const uint8_t* ct = uyvy_chroma_table();
    if (width <= 0 || height <= 0) return 0;
    if (!uyvy_fits(name, source_x, source_y, destination_x, destination_y, width,
                   3 * (static_cast<int64_t>(source_x) + width), input_bytes_per_line, output_bytes_per_line, 0))
        return -1;
    const uint8_t* p = source + static_cast<int64_t>(source_y) * input_bytes_per_line + 3 * static_cast<int64_t>(source_x);
    uint8_t* o = uyvy_row(destination, destination_x, destination_y, output_bytes_per_line);
    for (int32_t k = 0; k < height; ++k, p += input_bytes_per_line, o += output_bytes_per_line)
        row_full_interleaved(p, o, table, ct, width);
    return 0;
}

// Source groups are Y0, Y1, Cb, Cr, four bytes for two pixels, so the source needs the same
// alignment as the output: even x and a line length divisible by four.
int ybr_full_422_interleaved_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t)) {
    static const char name[] = "ybr_full_422_interleaved_to_UYVY_single_byte_lookup";
    if (!destination_valid(name, destination_x, output_bytes_per_line)) return -1;
    if ((source_x & 1) != 0 || (input_bytes_per_line & 3) != 0) {
        norva_log_error() << name << ": source x_offset or bytes_per_line invalid.  Offset = " << source_x
                          << ", input_bytes_per_line = " << input_bytes_per_line << norva_log_eol;
        return -1;
    }
    if (!buffers_present(name, source, destination, table)) return -1;
    const uint8_t* ct = uyvy_chroma_table();
    if (width <= 0 || height <= 0) return 0;
    // Two source bytes per pixel, with the width rounded up because an odd last pixel pulls in its
    // whole group: x 0 and width 5 need 12 bytes, not 10.
    if (!uyvy_fits(name, source_x, source_y, destination_x, destination_y, width,
                   2 * (static_cast<int64_t>(source_x) + even_up(width)), input_bytes_per_line,
                   output_bytes_per_line, 0))
        return -1;
    const uint8_t* p = source + static_cast<int64_t>(source_y) * input_bytes_per_line + 2 * static_cast<int64_t>(source_x);
    uint8_t* o = uyvy_row(destination, destination_x, destination_y, output_bytes_per_line);
    for (int32_t k = 0; k < height; ++k, p += input_bytes_per_line, o += output_bytes_per_line)
        row_422_interleaved(p, o, table, ct, width);
    return 0;
}

// A nonzero partial means the chroma is copied without rescaling, so only the luminance changes.
int ybr_422_separate_to_UYVY_single_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t partial) {
    return separate_422_uyvy("ybr_422_separate_to_UYVY_single_byte_lookup", false, source, destination, table,
                             source_x, source_y, destination_x, destination_y, width, height, plane_size,
                             input_bytes_per_line, output_bytes_per_line, partial);
}

// Goes straight to the vector rows without asking the processor test; the entry point without the
// suffix does that. table must have an entry for every pair of samples.
int ybr_full_separate_to_UYVY_double_byte_lookup_mmx(RQ_UYVY_BLOCK_ARGS(uint16_t)) {
    return full_separate_uyvy("ybr_full_separate_to_UYVY_double_byte_lookup_mmx", true, source, destination, table,
                              source_x, source_y, destination_x, destination_y, width, height, plane_size,
                              input_bytes_per_line, output_bytes_per_line);
}

int ybr_full_422_separate_to_UYVY_double_byte_lookup_mmx(RQ_UYVY_BLOCK_ARGS(uint16_t), int32_t partial) {
    return separate_422_uyvy("ybr_full_422_separate_to_UYVY_double_byte_lookup_mmx", true, source, destination,
                             table, source_x, source_y, destination_x, destination_y, width, height, plane_size,
                             input_bytes_per_line, output_bytes_per_line, partial);
}

// Both branches take the same luminance from the pair table, as long as each entry holds the two
// single results, but the vector branch can give chroma one higher. Output may therefore differ
// slightly between processors.
int ybr_full_separate_to_UYVY_double_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint16_t)) {
    static const char name[] = "ybr_full_separate_to_UYVY_double_byte_lookup";
    int rc;
    if (is_mmx_available()) {
        rc = ybr_full_separate_to_UYVY_double_byte_lookup_mmx(source, destination, table, source_x, source_y,
                                                              destination_x, destination_y, width, height,
                                                              plane_size, input_bytes_per_line,
                                                              output_bytes_per_line);
    } else {
        // The derived table lives on the stack, which is enough because the conversion finishes
        // before the call returns. A null table is not read here but passed on as null, so the
        // callee logs it and fails.
        uint8_t bytes[256];
        if (table) derive_byte_table(table, bytes);
        rc = ybr_full_separate_to_UYVY_single_byte_lookup(source, destination, table ? bytes : nullptr, source_x,
                                                          source_y, destination_x, destination_y, width, height,
                                                          plane_size, input_bytes_per_line, output_bytes_per_line);
    }
    // A failure is logged again under this function's name, after any message from the checks
    // below it, and is returned as -1.
    if (rc != 0) {
        norva_log_error() << name << ": error doing lookup to UYVY"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// The 4:2:2 counterpart, with the same choice of branch. partial reaches both branches, and when
// it is set their chroma is identical because both just copy it.
int ybr_full_422_separate_to_UYVY_double_byte_lookup(RQ_UYVY_BLOCK_ARGS(uint16_t), int32_t partial) {
    static const char name[] = "ybr_full_422_separate_to_UYVY_double_byte_lookup";
    int rc;
    if (is_mmx_available()) {
        rc = ybr_full_422_separate_to_UYVY_double_byte_lookup_mmx(source, destination, table, source_x, source_y,
                                                                  destination_x, destination_y, width, height,
                                                                  plane_size, input_bytes_per_line,
                                                                  output_bytes_per_line, partial);
    } else {
        uint8_t bytes[256];
        if (table) derive_byte_table(table, bytes);
        rc = ybr_422_separate_to_UYVY_single_byte_lookup(source, destination, table ? bytes : nullptr, source_x,
                                                         source_y, destination_x, destination_y, width, height,
                                                         plane_size, input_bytes_per_line, output_bytes_per_line,
                                                         partial);
    }
    if (rc != 0) {
        norva_log_error() << name << ": error doing lookup to UYVY"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

// partial picks a matching pair of row functions, one plain and one with lookup, and the driver
// then takes one of them depending on whether table is null. Rows are written top-down.
int ybr_422_separate_to_bgrx_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t partial) {
    return rgb_block("ybr_422_separate_to_bgrx_lookup", true, 4,
                     partial ? ybr_partial_422_separate_to_bgrx_row : ybr_full_422_separate_to_bgrx_row,
                     partial ? ybr_partial_422_separate_to_bgrx_row_lookup : ybr_full_422_separate_to_bgrx_row_lookup,
                     source, destination, table, source_x, source_y, destination_x, destination_y, width, height,
                     plane_size, input_bytes_per_line, output_bytes_per_line, false);
}

// Three bytes per pixel, and the caller may ask for bottom-up line order; any nonzero bottom_up
// counts as yes.
int ybr_422_separate_to_bgr_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t bottom_up, int32_t partial) {
    return rgb_block("ybr_422_separate_to_bgr_lookup", true, 3,
                     partial ? ybr_partial_422_separate_to_bgr_row : ybr_full_422_separate_to_bgr_row,
                     partial ? ybr_partial_422_separate_to_bgr_row_lookup : ybr_full_422_separate_to_bgr_row_lookup,
                     source, destination, table, source_x, source_y, destination_x, destination_y, width, height,
                     plane_size, input_bytes_per_line, output_bytes_per_line, bottom_up != 0);
}

// Full-resolution chroma has no partial variant here, so the two row functions are fixed and only
// the table decides between them.
int ybr_full_separate_to_bgrx_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t)) {
    return rgb_block("ybr_full_separate_to_bgrx_lookup", false, 4, ybr_full_separate_to_bgrx_row,
                     ybr_full_separate_to_bgrx_row_lookup, source, destination, table, source_x, source_y,
                     destination_x, destination_y, width, height, plane_size, input_bytes_per_line,
                     output_bytes_per_line, false);
}

int ybr_full_separate_to_bgr_lookup(RQ_UYVY_BLOCK_ARGS(uint8_t), int32_t bottom_up) {
    return rgb_block("ybr_full_separate_to_bgr_lookup", false, 3, ybr_full_separate_to_bgr_row,
                     ybr_full_separate_to_bgr_row_lookup, source, destination, table, source_x, source_y,
                     destination_x, destination_y, width, height, plane_size, input_bytes_per_line,
                     output_bytes_per_line, bottom_up != 0);
}

// Splits one row of groups Y0, Cb, Y1, Cr into three planes. Only whole groups are handled: width
// 5 yields four luminance samples and two of each chroma, and width 1 writes nothing and still
// returns 0.
int ycbycr_to_separate(const uint8_t* source, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width) {
    if (!source || !y || !cb || !cr) return -1;
    if (width <= 1) return 0;
    const int32_t groups = width / 2;
    int32_t g = 0;
    if (is_mmx_available()) {
        mmx_state_guard guard;
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi16(0x00FF);
        // Eight groups per step: 32 bytes in, sixteen luminance and eight of each chroma out. g
        // counts finished groups and carries over, so the scalar loop continues where this one
        // stops.
        for (; g + 8 <= groups; g += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * g));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * g + 16));
            // Luminance sits in the even-numbered bytes. After masking, the lanes hold at most
            // 255, so the saturating pack only narrows and does not clamp.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * g),
                             _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            __m128i c = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));  // Cb, Cr, Cb, Cr ...
            // The second operand of the pack is mere filler, because only the lower eight bytes
            // are stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + g), _mm_packus_epi16(_mm_and_si128(c, low), low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + g), _mm_packus_epi16(_mm_srli_epi16(c, 8), low));
        }
#endif
    }
    // Finishes the remaining groups, or does the whole row when the processor test fails or SSE2
    // is not compiled in.
    for (; g < groups; ++g) {
        const uint8_t* s = source + 4 * g;
        y[2 * g] = s[0];
        y[2 * g + 1] = s[2];
        cb[g] = s[1];
        cr[g] = s[3];
    }
    return 0;
}

// Swaps the middle two bytes of each group, turning Y0, Cb, Y1, Cr into Y0, Y1, Cb, Cr: 10 20 30
// 40 becomes 10 30 20 40. The result is the order that row_422_interleaved reads. As in the
// splitting helper, an odd last pixel is left out.
int ycbycr_to_yycbcr(const uint8_t* source, uint8_t* destination, int32_t width) {
    if (!source || !destination) return -1;
    if (width <= 1) return 0;
    const int32_t groups = width / 2;
    int32_t g = 0;
    if (is_mmx_available()) {
        mmx_state_guard guard;
#if defined(__SSE2__)
        // In little-endian lanes this mask keeps bytes 0 and 3 of a group, which do not move; the
        // two masks below pick out the bytes that trade places.
        const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF0000FFu));
        const __m128i byte1 = _mm_set1_epi32(0x0000FF00), byte2 = _mm_set1_epi32(0x00FF0000);
        for (; g + 4 <= groups; g += 4) {
            // All sixteen bytes are loaded before any are stored at the same offset, so converting
            // a row in place works here as well.
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * g));
            __m128i r = _mm_or_si128(_mm_and_si128(a, keep),
                                     _mm_or_si128(_mm_slli_epi32(_mm_and_si128(a, byte1), 8),
                                                  _mm_srli_epi32(_mm_and_si128(a, byte2), 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * g), r);
        }
#endif
    }
    for (; g < groups; ++g) {
        const uint8_t* s = source + 4 * g;
        uint8_t* d = destination + 4 * g;
        uint8_t s1 = s[1], s2 = s[2];  // source and destination may be the same row
        d[0] = s[0];
        d[1] = s2;
        d[2] = s1;
        d[3] = s[3];
    }
    return 0;
}
