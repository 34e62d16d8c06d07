/*
 * Converts rows of 8-bit pixels between YBR and RGB with integer sums in units of 1/4096. An
 * exported YBR row usually picks a table set, the matching coefficients and a sink, and passes
 * them to one of three row templates. With SSE2 the templates convert groups of sixteen pixels
 * from the coefficients and leave the rest of the row to the tables; without it the tables do
 * everything. The sink fixes the output layout and how near the row's end a group may be stored.
 * The way back from RGB is one function with its own tables and factors.
 */
#include "imaging/kernels/colour_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The tables are exact linear functions of the sample, so the vector path works
// the same sums out with 16-bit multiply-adds; both paths give identical bytes.

namespace {

// Conversion factors in units of 1/4096, held as int16_t because the vector multiply-add takes
// signed 16-bit operands. One set feeds both the tables and ybr_core8, which keeps scalar and
// vector pixels equal.
struct ybr_coefficients {
    int16_t y;
    int16_t cr_r;
    int16_t cb_g;
    int16_t cr_g;
    int16_t cb_b;
    // Taken from the luminance before it is scaled, so with an offset of 16 a stored 16 becomes 0.
    int16_t y_offset;
};

// Luminance has factor 1 and no offset; red adds 5743 / 4096, about 1.402, times the centred Cr.
const ybr_coefficients k_full = {4096, 5743, -1410, -2925, 7258, 0};
// Stretches luminance 16..235 to 0..255: 235 gives 4769 x 219 = 1044411, which rounds to 255.
// Samples outside that range overshoot and are clamped later.
const ybr_coefficients k_partial = {4769, 6537, -1604, -3330, 8263, 16};

// Chroma is centred on 128, so Cb = Cr = 128 adds nothing and the pixel is grey. Entries stay
// unrounded because ybr_pixel rounds once, after summing; rounding each entry here would part the
// scalar results from the vector ones.
ybr_to_rgb_tables make_ybr_tables(const ybr_coefficients& k) {
    ybr_to_rgb_tables t;
    for (int v = 0; v < 256; ++v) {
        t.y[v] = k.y * (v - k.y_offset);
        t.cr_r[v] = k.cr_r * (v - 128);
        t.cb_g[v] = k.cb_g * (v - 128);
        t.cr_g[v] = k.cr_g * (v - 128);
        t.cb_b[v] = k.cb_b * (v - 128);
    }
    return t;
}

// The luminance factors add to 4095, so white gives (255 x 4095 + 2048) / 4096 = 255 and Y needs
// no clamp. Each chroma triple adds to 0, which puts both chroma values of a grey pixel at 128.
rgb_to_ybr_tables make_rgb_tables() {
    rgb_to_ybr_tables t;
    for (int v = 0; v < 256; ++v) {
        t.y_r[v] = 1224 * v;
        t.y_g[v] = 2404 * v;
        t.y_b[v] = 467 * v;
        t.cb_r[v] = -691 * v;
        t.cb_g[v] = -1357 * v;
        t.cb_b[v] = 2048 * v;
        t.cr_r[v] = 2048 * v;
        t.cr_g[v] = -1715 * v;
        t.cr_b[v] = -333 * v;
    }
    return t;
}

// The sums do leave the byte range: full-range Y = Cb = 255 gives a blue of 480.
inline uint8_t clamp_byte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<uint8_t>(v)); }

struct rgb_pixel {
    uint8_t r, g, b;
};

// Sums the table entries, adds 2048 as half a unit and shifts by 12. Full-range Y 100, Cb 128, Cr
// 200: red is 409600 + 413496 + 2048 = 825144, shifted to 201; green is 201048, shifted to 49;
// blue is 100. Negative sums round down, as with _mm_srai_epi32 in ybr_core8.
inline rgb_pixel ybr_pixel(const ybr_to_rgb_tables& t, int y, int cb, int cr) {
    int32_t yy = t.y[y];
    rgb_pixel p;
    p.r = clamp_byte((yy + t.cr_r[cr] + 2048) >> 12);
    p.g = clamp_byte((yy + t.cb_g[cb] + t.cr_g[cr] + 2048) >> 12);
    p.b = clamp_byte((yy + t.cb_b[cb] + 2048) >> 12);
    return p;
}

// Sinks take converted pixels: one at a time, or sixteen as vectors of bytes.
struct planes_sink {
    static constexpr int overrun = 0;  // pixels past a group that a group's stores touch
    uint8_t* r;
    uint8_t* g;
    uint8_t* b;
    void put(int32_t i, rgb_pixel p) {
        r[i] = p.r;
        g[i] = p.g;
        b[i] = p.b;
    }
#if defined(__SSE2__)
    // Writes sixteen bytes at i in each plane, so the row loops must have checked that the whole
    // group is inside the row. The planes need no alignment.
    void put16(int32_t i, __m128i vr, __m128i vg, __m128i vb) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), vr);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), vg);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), vb);
    }
#endif
};

struct bgr_sink {
    // A group writes 49 bytes, the last one into the pixel after it, so the row loops run a group
    // only if that pixel belongs to the row. A count of 16 is left wholly to the scalar loop; a
    // count of 17 leaves it one pixel.
    static constexpr int overrun = 1;
    uint8_t* out;
    void put(int32_t i, rgb_pixel p) {
        uint8_t* o = out + 3 * i;
        o[0] = p.b;
        o[1] = p.g;
        o[2] = p.r;
    }
#if defined(__SSE2__)
    // Each pixel is stored as four bytes whose last one the next pixel then
    // overwrites, so a group needs the pixel after it (overrun).
    void put16(int32_t i, __m128i vr, __m128i vg, __m128i vb) {
        const __m128i zero = _mm_setzero_si128();
        __m128i bg_lo = _mm_unpacklo_epi8(vb, vg), bg_hi = _mm_unpackhi_epi8(vb, vg);
        __m128i r0_lo = _mm_unpacklo_epi8(vr, zero), r0_hi = _mm_unpackhi_epi8(vr, zero);
        // Interleaving twice leaves each 32-bit lane as B | G << 8 | R << 16 with a zero top byte,
        // four pixels to a vector and in row order.
        __m128i px[4] = {_mm_unpacklo_epi16(bg_lo, r0_lo), _mm_unpackhi_epi16(bg_lo, r0_lo),
                         _mm_unpacklo_epi16(bg_hi, r0_hi), _mm_unpackhi_epi16(bg_hi, r0_hi)};
        uint8_t* o = out + 3 * i;
        for (int k = 0; k < 4; ++k, o += 12) {
            __m128i v = px[k];
            int32_t w0 = _mm_cvtsi128_si32(v), w1 = _mm_cvtsi128_si32(_mm_srli_si128(v, 4)),
                    w2 = _mm_cvtsi128_si32(_mm_srli_si128(v, 8)), w3 = _mm_cvtsi128_si32(_mm_srli_si128(v, 12));
            // The stores must go upwards: the zero fourth byte of each lands on the next pixel's
            // blue, which the next store then puts right. After the group's last store, the next
            // group or the scalar loop does that. memcpy allows the unaligned addresses.
            std::memcpy(o, &w0, 4);
            std::memcpy(o + 3, &w1, 4);
            std::memcpy(o + 6, &w2, 4);
            std::memcpy(o + 9, &w3, 4);
        }
    }
#endif
};

// Four-byte pixels whose fourth byte stays as the caller's buffer had it, so neither form of put
// may change it.
struct bgrx_sink {
    // Sixteen pixels are exactly four 16-byte vectors, so a group ends where its last pixel does.
    static constexpr int overrun = 0;
    uint8_t* out;
    void put(int32_t i, rgb_pixel p) {
        uint8_t* o = out + 4 * i;
        o[0] = p.b;
        o[1] = p.g;
        o[2] = p.r;
    }
#if defined(__SSE2__)
    void put16(int32_t i, __m128i vr, __m128i vg, __m128i vb) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
        __m128i bg_lo = _mm_unpacklo_epi8(vb, vg), bg_hi = _mm_unpackhi_epi8(vb, vg);
        __m128i r0_lo = _mm_unpacklo_epi8(vr, zero), r0_hi = _mm_unpackhi_epi8(vr, zero);
        __m128i px[4] = {_mm_unpacklo_epi16(bg_lo, r0_lo), _mm_unpackhi_epi16(bg_lo, r0_lo),
                         _mm_unpacklo_epi16(bg_hi, r0_hi), _mm_unpackhi_epi16(bg_hi, r0_hi)};
        __m128i* o = reinterpret_cast<__m128i*>(out + 4 * i);
        for (int k = 0; k < 4; ++k) {
            // A vector store covers the fourth bytes too, so they are read back first. The new
            // lanes are zero there, and the OR brings the old bytes through.
            __m128i old = _mm_and_si128(_mm_loadu_si128(o + k), keep);
            _mm_storeu_si128(o + k, _mm_or_si128(old, px[k]));
        }
    }
#endif
};

#if defined(__SSE2__)
// Eight pixels in 16-bit lanes to R, G and B in 16-bit lanes, clamped to 0..255.
inline void ybr_core8(const ybr_coefficients& k, __m128i y, __m128i cb, __m128i cr, __m128i* r, __m128i* g,
                      __m128i* b) {
    const __m128i c128 = _mm_set1_epi16(128);
    // The lanes are signed from here on: chroma runs from -128 to 127, and luminance can fall to
    // -16 with the partial coefficients.
    y = _mm_sub_epi16(y, _mm_set1_epi16(k.y_offset));
    cb = _mm_sub_epi16(cb, c128);
    cr = _mm_sub_epi16(cr, c128);
    // Packs two factors into a 32-bit lane, lo in the low half to match the order of the unpacked
    // samples. Going through uint16_t keeps the sign bits of a negative lo from spreading over hi.
    auto pair = [](int16_t lo, int16_t hi) {
        return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                                   static_cast<uint16_t>(lo)));
    };
    const __m128i k_y_crr = pair(k.y, k.cr_r), k_y_cbg = pair(k.y, k.cb_g), k_crg_1 = pair(k.cr_g, 2048),
                  k_y_cbb = pair(k.y, k.cb_b), one = _mm_set1_epi16(1), round = _mm_set1_epi32(2048);
    __m128i ycr_lo = _mm_unpacklo_epi16(y, cr), ycr_hi = _mm_unpackhi_epi16(y, cr);
    __m128i ycb_lo = _mm_unpacklo_epi16(y, cb), ycb_hi = _mm_unpackhi_epi16(y, cb);
    // Green needs three products and the rounding term, so Cr is paired with a constant 1 whose
    // factor is 2048. Two multiply-adds then give the whole sum.
    __m128i cr1_lo = _mm_unpacklo_epi16(cr, one), cr1_hi = _mm_unpackhi_epi16(cr, one);
    // The multiply-add yields y * k.y + cr * k.cr_r in each 32-bit lane, the same sum ybr_pixel
    // takes from the tables.
    __m128i rl = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ycr_lo, k_y_crr), round), 12);
    __m128i rh = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ycr_hi, k_y_crr), round), 12);
    __m128i gl = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ycb_lo, k_y_cbg), _mm_madd_epi16(cr1_lo, k_crg_1)), 12);
    __m128i gh = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ycb_hi, k_y_cbg), _mm_madd_epi16(cr1_hi, k_crg_1)), 12);
    __m128i bl = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ycb_lo, k_y_cbb), round), 12);
    __m128i bh = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ycb_hi, k_y_cbb), round), 12);
    *r = _mm_packs_epi32(rl, rh);
    *g = _mm_packs_epi32(gl, gh);
    *b = _mm_packs_epi32(bl, bh);
}

// Sixteen pixels of bytes to sixteen of bytes; packus does the clamping.
inline void ybr_core16(const ybr_coefficients& k, __m128i y, __m128i cb, __m128i cr, __m128i* r, __m128i* g,
                       __m128i* b) {
    // Widening with zero bytes keeps samples of 128..255 positive in the signed 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    // The two halves come back as signed 16-bit values that may still lie outside 0..255; the
    // packs at the end limit them.
    __m128i r0, g0, b0, r1, g1, b1;
    ybr_core8(k, _mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(cb, zero), _mm_unpacklo_epi8(cr, zero), &r0, &g0,
              &b0);
    ybr_core8(k, _mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(cb, zero), _mm_unpackhi_epi8(cr, zero), &r1, &g1,
              &b1);
    *r = _mm_packus_epi16(r0, r1);
    *g = _mm_packus_epi16(g0, g1);
    *b = _mm_packus_epi16(b0, b1);
}

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Loads eight chroma bytes and repeats each one, c0 c0 c1 c1 and so on, as one sample serves two
// pixels. Loading only eight keeps the read inside a half-width row.
inline __m128i load8_doubled(const uint8_t* p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi8(v, v);
}
// SSE2 has no byte table lookup, so sixteen scalar ones fill the vector, two to a 16-bit lane. The
// earlier pixel goes into the low byte, which keeps row order.
inline __m128i lookup16(const uint8_t* t, const uint8_t* y) {
    auto e = [&](int k) { return static_cast<int16_t>(t[y[2 * k]] | (t[y[2 * k + 1]] << 8)); };
    return _mm_setr_epi16(e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7));
}
#endif

// One row of pixels with separate Y, Cb and Cr at full resolution.
template <class Sink>
void full_separate_row(const ybr_to_rgb_tables& t, const ybr_coefficients& k, const uint8_t* y,
                       const uint8_t* cb, const uint8_t* cr, const uint8_t* table, int32_t count, Sink sink) {
    // Both loops share i, so the scalar one starts where the groups stopped. A count of zero or
    // less enters neither.
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 + Sink::overrun <= count; i += 16) {
        __m128i vy = table ? lookup16(table, y + i) : load16(y + i), r, g, b;
        ybr_core16(k, vy, load16(cb + i), load16(cr + i), &r, &g, &b);
        sink.put16(i, r, g, b);
    }
#endif
    for (; i < count; ++i) sink.put(i, ybr_pixel(t, table ? table[y[i]] : y[i], cb[i], cr[i]));
}

// One row of 4:2:2 pixels with a separate luminance plane and half-width chroma
// planes; an odd last pixel is left unwritten.
template <class Sink>
void separate_422_row(const ybr_to_rgb_tables& t, const ybr_coefficients& k, const uint8_t* y,
                      const uint8_t* cb, const uint8_t* cr, const uint8_t* table, int32_t count, Sink sink) {
    // Rounds down to whole pairs: a count of 7 converts 6 pixels from 3 chroma samples.
    int32_t pixels = count > 0 ? (count / 2) * 2 : 0;
    int32_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 + Sink::overrun <= pixels; i += 16) {
        __m128i vy = table ? lookup16(table, y + i) : load16(y + i), r, g, b;
        ybr_core16(k, vy, load8_doubled(cb + i / 2), load8_doubled(cr + i / 2), &r, &g, &b);
        sink.put16(i, r, g, b);
    }
#endif
    // Groups are sixteen wide, so i is even here and i / 2 is the chroma sample of both pixels.
    for (; i < pixels; i += 2) {
        int c_b = cb[i / 2], c_r = cr[i / 2];
        sink.put(i, ybr_pixel(t, table ? table[y[i]] : y[i], c_b, c_r));
        sink.put(i + 1, ybr_pixel(t, table ? table[y[i + 1]] : y[i + 1], c_b, c_r));
    }
}

// One row of 4:2:2 interleaved groups Y0, Y1, Cb, Cr.
template <class Sink>
void interleaved_422_row(const ybr_to_rgb_tables& t, const ybr_coefficients& k, const uint8_t* in, int32_t count,
                         Sink sink) {
    int32_t pixels = count > 0 ? (count / 2) * 2 : 0;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    for (; i + 16 + Sink::overrun <= pixels; i += 16) {
        // A pair of pixels takes four bytes, so pixel i starts at byte 2 * i and sixteen pixels
        // fill two vectors.
        __m128i a = load16(in + 2 * i), c = load16(in + 2 * i + 16);
        // Each 32-bit group holds Y0 | Y1 << 8 | Cb << 16 | Cr << 24.
        __m128i yy = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                     _mm_srai_epi32(_mm_slli_epi32(c, 16), 16));
        // The pack saturates as signed, so here and for yy each 16-bit pair is sign-extended first
        // and passes with its bits unchanged. Y0 = 10 and Y1 = 200 form 0xC80A, which goes through
        // as -14326; as the positive 51210 it would become 0x7FFF and both samples would be lost.
        __m128i cc = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(c, 16));
        // Cb is the low byte of each lane and Cr the high one. The logical shift brings in zeros,
        // so large Cr values stay positive for the next pack.
        __m128i cb8 = _mm_and_si128(cc, low_bytes), cr8 = _mm_srli_epi16(cc, 8);
        // Only the low eight bytes matter: interleaving them with themselves below gives both
        // pixels of a pair their chroma.
        __m128i cb16 = _mm_packus_epi16(cb8, cb8), cr16 = _mm_packus_epi16(cr8, cr8);
        __m128i r, g, b;
        ybr_core16(k, yy, _mm_unpacklo_epi8(cb16, cb16), _mm_unpacklo_epi8(cr16, cr16), &r, &g, &b);
        sink.put16(i, r, g, b);
    }
#endif
    for (; i < pixels; i += 2) {
        const uint8_t* g4 = in + 2 * i;
        sink.put(i, ybr_pixel(t, g4[0], g4[2], g4[3]));
        sink.put(i + 1, ybr_pixel(t, g4[1], g4[2], g4[3]));
    }
}

}  // namespace

// The local static is built on the first call, once even if several threads arrive together, and
// the reference stays valid for later calls.
const ybr_to_rgb_tables& init_ybr_full_to_rgb_tables() {
    static const ybr_to_rgb_tables tables = make_ybr_tables(k_full);
    return tables;
}

// Goes together with k_partial in the row calls: the scalar loop reads the tables and the vector
// loop the coefficients, so a mismatch would shift the colour of a row's last pixels.
const ybr_to_rgb_tables& init_ybr_partial_to_rgb_tables() {
    static const ybr_to_rgb_tables tables = make_ybr_tables(k_partial);
    return tables;
}

// Read by the scalar loop of rgb_separate_to_ybr_full_separate_row. The vector loop there repeats
// the factors as literals, so a change to one must be made in both.
const rgb_to_ybr_tables& init_rgb_to_ybr_full_tables() {
    static const rgb_to_ybr_tables tables = make_rgb_tables();
    return tables;
}

// The null table means the luminance is used as stored. The answer is 0 in every case, as with the
// other row functions here.
int ybr_full_separate_to_rgb_separate_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* r,
                                          uint8_t* g, uint8_t* b, int32_t count) {
    full_separate_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, nullptr, count, planes_sink{r, g, b});
    return 0;
}

// Three-byte pixels have no vector path here; they go singly through the tables and give the same
// bytes as the planar form.
int ybr_full_interleaved_to_rgb_separate_row(const uint8_t* ycbcr, uint8_t* r, uint8_t* g, uint8_t* b,
                                             int32_t count) {
    const ybr_to_rgb_tables& t = init_ybr_full_to_rgb_tables();
    planes_sink sink{r, g, b};
    for (int32_t i = 0; i < count; ++i, ycbcr += 3) sink.put(i, ybr_pixel(t, ycbcr[0], ycbcr[1], ycbcr[2]));
    return 0;
}

// Reads four bytes for each pair of pixels. With an odd count the last byte of each output plane
// keeps its old value.
int ybr_full_422_interleaved_to_rgb_separate_row(const uint8_t* yycbcr, uint8_t* r, uint8_t* g, uint8_t* b,
                                                 int32_t count) {
    interleaved_422_row(init_ybr_full_to_rgb_tables(), k_full, yycbcr, count, planes_sink{r, g, b});
    return 0;
}

int ybr_full_422_separate_to_rgb_separate_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* r,
                                              uint8_t* g, uint8_t* b, int32_t count) {
    separate_422_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, nullptr, count, planes_sink{r, g, b});
    return 0;
}

int ybr_partial_422_interleaved_to_rgb_separate_row(const uint8_t* yycbcr, uint8_t* r, uint8_t* g, uint8_t* b,
                                                    int32_t count) {
    interleaved_422_row(init_ybr_partial_to_rgb_tables(), k_partial, yycbcr, count, planes_sink{r, g, b});
    return 0;
}

int ybr_partial_422_separate_to_rgb_separate_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                 uint8_t* r, uint8_t* g, uint8_t* b, int32_t count) {
    separate_422_row(init_ybr_partial_to_rgb_tables(), k_partial, y, cb, cr, nullptr, count, planes_sink{r, g, b});
    return 0;
}

// The output row takes 3 x count bytes; bgr_sink's overrun keeps the group stores within them.
int ybr_full_separate_to_bgr_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                 int32_t count) {
    full_separate_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, nullptr, count, bgr_sink{out});
    return 0;
}

// Each luminance byte is replaced by its table entry before conversion, and chroma is left alone.
// The table needs 256 entries, one for each byte value; a null one gives the plain conversion.
int ybr_full_separate_to_bgr_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                        int32_t count, const uint8_t* luminance_table) {
    full_separate_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, luminance_table, count, bgr_sink{out});
    return 0;
}

int ybr_full_separate_to_bgrx_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                  int32_t count) {
    full_separate_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, nullptr, count, bgrx_sink{out});
    return 0;
}

int ybr_full_separate_to_bgrx_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                         int32_t count, const uint8_t* luminance_table) {
    full_separate_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, luminance_table, count, bgrx_sink{out});
    return 0;
}

// Reads count / 2 samples from each chroma plane; with an odd count the last three output bytes
// are not written.
int ybr_full_422_separate_to_bgr_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                     int32_t count) {
    separate_422_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, nullptr, count, bgr_sink{out});
    return 0;
}

int ybr_full_422_separate_to_bgr_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                            int32_t count, const uint8_t* luminance_table) {
    separate_422_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, luminance_table, count, bgr_sink{out});
    return 0;
}

int ybr_full_422_separate_to_bgrx_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                      int32_t count) {
    separate_422_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, nullptr, count, bgrx_sink{out});
    return 0;
}

int ybr_full_422_separate_to_bgrx_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                             int32_t count, const uint8_t* luminance_table) {
    separate_422_row(init_ybr_full_to_rgb_tables(), k_full, y, cb, cr, luminance_table, count, bgrx_sink{out});
    return 0;
}

int ybr_partial_422_separate_to_bgr_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                        int32_t count) {
    separate_422_row(init_ybr_partial_to_rgb_tables(), k_partial, y, cb, cr, nullptr, count, bgr_sink{out});
    return 0;
}

// The table is indexed by the stored luminance, before the offset of 16 comes off, and its entries
// are again taken as video range: an entry of 16 with neutral chroma comes out black.
int ybr_partial_422_separate_to_bgr_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                               uint8_t* out, int32_t count, const uint8_t* luminance_table) {
    separate_422_row(init_ybr_partial_to_rgb_tables(), k_partial, y, cb, cr, luminance_table, count,
                     bgr_sink{out});
    return 0;
}

int ybr_partial_422_separate_to_bgrx_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                         int32_t count) {
    separate_422_row(init_ybr_partial_to_rgb_tables(), k_partial, y, cb, cr, nullptr, count, bgrx_sink{out});
    return 0;
}

// An entry of 235 with neutral chroma gives 255 in the first three bytes of the pixel, while the
// fourth keeps its value.
int ybr_partial_422_separate_to_bgrx_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                uint8_t* out, int32_t count, const uint8_t* luminance_table) {
    separate_422_row(init_ybr_partial_to_rgb_tables(), k_partial, y, cb, cr, luminance_table, count,
                     bgrx_sink{out});
    return 0;
}

// Works on planes of count bytes laid end to end. Each step reads all its samples before storing,
// so input and output may be the very same buffer, while a partial overlap could overwrite samples
// not yet read.
int rgb_separate_to_ybr_full_separate_row(const uint8_t* input, uint8_t* output, int32_t count) {
    const rgb_to_ybr_tables& t = init_rgb_to_ybr_full_tables();
    if (count <= 0) return 0;
    const uint8_t* r = input;
    const uint8_t* g = input + count;
    // Widened before doubling, since 2 * count no longer fits int32_t once count passes
    // 1073741823.
    const uint8_t* b = input + 2 * static_cast<int64_t>(count);
    uint8_t* oy = output;
    uint8_t* ocb = output + count;
    uint8_t* ocr = output + 2 * static_cast<int64_t>(count);
    int32_t i = 0;
#if defined(__SSE2__)
    auto pair = [](int16_t lo, int16_t hi) {
        return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                                   static_cast<uint16_t>(lo)));
    };
    // Blue is paired with a constant 1 whose factor is 2048, so the rounding term comes in with
    // the multiply-add.
    const __m128i y_rg = pair(1224, 2404), y_b1 = pair(467, 2048), cb_rg = pair(-691, -1357), cb_b1 = pair(2048, 2048),
                  cr_rg = pair(2048, -1715), cr_b1 = pair(-333, 2048), one = _mm_set1_epi16(1),
                  k128 = _mm_set1_epi32(128), k4095 = _mm_set1_epi32(4095), zero = _mm_setzero_si128();
    // Quotient by 4096 toward zero, then the chroma offset.
    auto component = [&](__m128i rg, __m128i b1, __m128i krg, __m128i kb1, bool chroma) {
        __m128i x = _mm_add_epi32(_mm_madd_epi16(rg, krg), _mm_madd_epi16(b1, kb1));
        // Adding 4095 to negative sums alone makes the shift truncate as the scalar division does:
        // x = -1 gives 4094 >> 12 = 0, where a bare shift would give -1.
        __m128i q = _mm_srai_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), k4095)), 12);
        return chroma ? _mm_add_epi32(q, k128) : q;
    };
    for (; i + 16 <= count; i += 16) {
        __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // One row for each of Y, Cb and Cr, holding four vectors of four pixels. Index 2 * half +
        // quarter keeps them in pixel order for the packs below.
        __m128i out[3][4];
        for (int half = 0; half < 2; ++half) {
            __m128i r16 = half ? _mm_unpackhi_epi8(vr, zero) : _mm_unpacklo_epi8(vr, zero);
            __m128i g16 = half ? _mm_unpackhi_epi8(vg, zero) : _mm_unpacklo_epi8(vg, zero);
            __m128i b16 = half ? _mm_unpackhi_epi8(vb, zero) : _mm_unpacklo_epi8(vb, zero);
            for (int quarter = 0; quarter < 2; ++quarter) {
                __m128i rg = quarter ? _mm_unpackhi_epi16(r16, g16) : _mm_unpacklo_epi16(r16, g16);
                __m128i b1 = quarter ? _mm_unpackhi_epi16(b16, one) : _mm_unpacklo_epi16(b16, one);
                out[0][2 * half + quarter] = component(rg, b1, y_rg, y_b1, false);
                out[1][2 * half + quarter] = component(rg, b1, cb_rg, cb_b1, true);
                out[2][2 * half + quarter] = component(rg, b1, cr_rg, cr_b1, true);
            }
        }
        uint8_t* dst[3] = {oy + i, ocb + i, ocr + i};
        for (int c = 0; c < 3; ++c) {
            // packus limits Cb and Cr to 255 as the scalar code does.
            __m128i v = _mm_packus_epi16(_mm_packs_epi32(out[c][0], out[c][1]), _mm_packs_epi32(out[c][2], out[c][3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[c]), v);
        }
    }
#endif
    for (; i < count; ++i) {
        // Division toward zero, as the stored converters always did.
        int32_t y = (t.y_r[r[i]] + t.y_g[g[i]] + t.y_b[b[i]] + 2048) / 4096;
        // The smallest chroma result is (-522240 + 2048) / 4096 + 128 = 1, so only the upper end
        // needs a limit.
        int32_t cb = (t.cb_r[r[i]] + t.cb_g[g[i]] + t.cb_b[b[i]] + 2048) / 4096 + 128;
        int32_t cr = (t.cr_r[r[i]] + t.cr_g[g[i]] + t.cr_b[b[i]] + 2048) / 4096 + 128;
        oy[i] = static_cast<uint8_t>(y);
        // Pure blue gives (522240 + 2048) / 4096 + 128 = 256, which would wrap to 0 in a byte;
        // pure red does the same to Cr.
        ocb[i] = static_cast<uint8_t>(cb > 255 ? 255 : cb);
        ocr[i] = static_cast<uint8_t>(cr > 255 ? 255 : cr);
    }
    return 0;
}
