// Blits, fills and single pixels: one engine clips to the destination, its
// clip region and the source bitmap, converts source rows to the
// destination's format and applies the raster code's truth table.
#include <algorithm>
#include <cstring>
#include <optional>

#include "port/core/byte_permute.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"
#include "port/gdi/raster.h"

namespace port {
namespace gdi {

void raster_eval(uint8_t code, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int32_t n,
                 uint32_t mask) {
    switch (code) {
    case 0xCC:  // SRCCOPY
        for (int32_t i = 0; i < n; ++i) out[i] = s[i];
        return;
    case 0xEE:  // SRCPAINT
        for (int32_t i = 0; i < n; ++i) out[i] = s[i] | d[i];
        return;
    case 0x88:  // SRCAND
        for (int32_t i = 0; i < n; ++i) out[i] = s[i] & d[i];
        return;
    case 0x66:  // SRCINVERT
        for (int32_t i = 0; i < n; ++i) out[i] = s[i] ^ d[i];
        return;
    case 0x55:  // DSTINVERT
        for (int32_t i = 0; i < n; ++i) out[i] = ~d[i] & mask;
        return;
    case 0xF0:  // PATCOPY
        for (int32_t i = 0; i < n; ++i) out[i] = p[i];
        return;
    case 0x00:  // BLACKNESS
        for (int32_t i = 0; i < n; ++i) out[i] = 0;
        return;
    case 0xFF:  // WHITENESS
        for (int32_t i = 0; i < n; ++i) out[i] = mask;
        return;
    default:
        break;
    }
    // Bit P*4 + S*2 + D of the code is the result for those operand bits:
    // the result is the OR of the minterms whose bit is set.
    // One pass over the row per minterm keeps the inner loop free of branches.
    for (int32_t i = 0; i < n; ++i) out[i] = 0;
    for (int t = 0; t < 8; ++t) {
        if (!(code & (1u << t))) continue;
        uint32_t np = (t & 4) ? 0 : ~0u, ns = (t & 2) ? 0 : ~0u, nd = (t & 1) ? 0 : ~0u;
        for (int32_t i = 0; i < n; ++i) out[i] |= (p[i] ^ np) & (s[i] ^ ns) & (d[i] ^ nd);
    }
    for (int32_t i = 0; i < n; ++i) out[i] &= mask;
}

bool raster_uses_pattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }
bool raster_uses_source(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
bool raster_uses_destination(uint8_t code) { return ((code >> 1) & 0x55) != (code & 0x55); }

namespace {

struct blit_request {
    std::shared_ptr<dc_obj> dst;
    std::shared_ptr<dc_obj> src;
    int64_t x, y, w, h;        // destination, extents may be negative
    int64_t sx, sy, sw, sh;    // source
    uint8_t code;
    const brush_obj* brush;    // the pattern (null: the DC's brush)
    const std::vector<RECT>* region;  // further clipping (FillRgn)
};

// Source column (or row) of each destination offset 0..n-1; the nearest
// sample at the centre, mirrored when the extents' signs differ.
void sample_map(int64_t s0, int64_t sn, int64_t dn, bool mirror, int64_t first, int64_t count, std::vector<int64_t>* out) {
    out->resize(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) {
        int64_t i = first + k;
        int64_t j = mirror ? dn - 1 - i : i;
        // Extents reach 2^32, so the product needs more than 64 bits.
        (*out)[static_cast<size_t>(k)] = s0 + static_cast<int64_t>((static_cast<__int128>(2 * j + 1) * sn) / (2 * dn));
    }
}

// What a blit works out before it writes a row: the pixels on both sides,
// the destination clipped, the source mapped onto it and matched to the
// destination's format, the pattern.
struct blit_plan {
    bool use_p = false, use_s = false, use_d = false;
    const brush_obj* brush = nullptr;
    dc_target dt, st;                      // destination and source pixels
    std::shared_ptr<bitmap_obj> db, sb;    // sb: the source read (maybe a copy)
    int64_t dx0 = 0, dx1 = 0, dy0 = 0, dy1 = 0;  // the destination, bitmap coordinates
    int64_t cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0;  // the part of it written
    std::vector<RECT> visible;             // where it may write, bitmap coordinates
    std::vector<int64_t> mapx, mapy;       // source column and row of each written one
    bool stretched = false;
    pixel_format df;
    uint32_t mask = 0;
    std::unique_ptr<converter> conv;
    bool to_mono_by_background = false;
    uint32_t source_background = 0;
    std::shared_ptr<bitmap_obj> source_copy;
    uint32_t cells[64];
};

// Where a step leaves the blit: on to the next step, or finished with
// success (nothing, or nothing more, to draw) or failure.
enum class blit_step { go, done, failed };

// A part of the written rectangle that one visible rectangle lets through.
struct row_block {
    int64_t x0, x1, y0, y1;
    int32_t n;   // x1 - x0
    size_t off;  // x0 - cx0: where the block starts in the column map
};

// The pixels of both sides and the operands the raster code reads.
blit_step find_pixels(const blit_request& rq, blit_plan& p) {
    static const char name[] = "port::gdi::run_blit";
    dc_obj& dd = *rq.dst;
    p.dt = dc_pixels(dd);
    if (!p.dt) {
        // A window DC whose window is gone draws nothing; the display DC is
        // for queries only: headless, the screen is no surface of its own.
        if (dd.use != dc_obj::no_window) return blit_step::done;
        log_line(log_level::error, name, "the destination is no memory DC with a bitmap");
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return blit_step::failed;
    }
    p.use_p = raster_uses_pattern(rq.code);
    p.use_s = raster_uses_source(rq.code);
    p.use_d = raster_uses_destination(rq.code);
    p.db = p.dt.b;
    if (p.use_s) {
        if (rq.src) p.st = dc_pixels(*rq.src);
        if (!p.st) {
            log_line(log_level::error, name, "the raster code %#x needs a source DC with pixels", rq.code);
            win::SetLastError(win::ERROR_INVALID_PARAMETER);
            return blit_step::failed;
        }
        p.sb = p.st.b;
    }
    p.brush = rq.brush ? rq.brush : dd.s.brush.get();
    if (p.use_p && p.brush->kind == brush_obj::null) return blit_step::done;  // a null brush paints nothing
    if (rq.w == 0 || rq.h == 0) return blit_step::done;
    if (p.use_s && (rq.sw == 0 || rq.sh == 0)) return blit_step::done;
    return blit_step::go;
}

// The destination rectangle, normalised, cut to where the DC may draw; a
// window DC's store notes it as drawn.
blit_step clip_destination(const blit_request& rq, blit_plan& p) {
    p.dx0 = std::min(rq.x, rq.x + rq.w), p.dx1 = std::max(rq.x, rq.x + rq.w);
    p.dy0 = std::min(rq.y, rq.y + rq.h), p.dy1 = std::max(rq.y, rq.y + rq.h);
    p.visible = dc_visible(*rq.dst);
    if (rq.region) p.visible = region_combine(p.visible, *rq.region, win::RGN_AND);
    // From here on the destination is in bitmap coordinates (a window DC's
    // origin added; memory DCs have none).
    if (p.dt.ox || p.dt.oy) {
        p.dx0 += p.dt.ox, p.dx1 += p.dt.ox, p.dy0 += p.dt.oy, p.dy1 += p.dt.oy;
        for (RECT& v : p.visible) OffsetRect(&v, p.dt.ox, p.dt.oy);
    }
    RECT box = region_box(p.visible);
    p.cx0 = std::max<int64_t>(p.dx0, box.left), p.cx1 = std::min<int64_t>(p.dx1, box.right);
    p.cy0 = std::max<int64_t>(p.dy0, box.top), p.cy1 = std::min<int64_t>(p.dy1, box.bottom);
    if (p.cx0 >= p.cx1 || p.cy0 >= p.cy1) return blit_step::done;
    if (p.dt.noting()) p.dt.touch(p.cx0 - p.dt.ox, p.cy0 - p.dt.oy, p.cx1 - p.dt.ox, p.cy1 - p.dt.oy);
    return blit_step::go;
}

// The maps are monotonic, so the columns (or rows) with a source pixel are
// one run: cuts the map and [c0, c1) to it.
void cut_to_source(std::vector<int64_t>& map, int64_t limit, int64_t* c0, int64_t* c1) {
    size_t lo = 0, hi = map.size();
    while (lo < hi && (map[lo] < 0 || map[lo] >= limit)) ++lo;
    while (hi > lo && (map[hi - 1] < 0 || map[hi - 1] >= limit)) --hi;
    map.erase(map.begin() + static_cast<std::ptrdiff_t>(hi), map.end());
    map.erase(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(lo));
    *c1 = *c0 + static_cast<int64_t>(hi);
    *c0 += static_cast<int64_t>(lo);
}

// Where the source reaches, in destination columns and rows.
blit_step map_source(const blit_request& rq, blit_plan& p) {
    if (!p.use_s) return blit_step::go;
    int64_t dw = p.dx1 - p.dx0, dh = p.dy1 - p.dy0;
    int64_t sx0 = std::min(rq.sx, rq.sx + rq.sw) + p.st.ox, sw = std::max(rq.sw, -rq.sw);
    int64_t sy0 = std::min(rq.sy, rq.sy + rq.sh) + p.st.oy, sh = std::max(rq.sh, -rq.sh);
    bool mirror_x = (rq.w < 0) != (rq.sw < 0), mirror_y = (rq.h < 0) != (rq.sh < 0);
    p.stretched = sw != dw || sh != dh || mirror_x || mirror_y;
    sample_map(sx0, sw, dw, mirror_x, p.cx0 - p.dx0, p.cx1 - p.cx0, &p.mapx);
    sample_map(sy0, sh, dh, mirror_y, p.cy0 - p.dy0, p.cy1 - p.cy0, &p.mapy);
    cut_to_source(p.mapx, p.sb->width, &p.cx0, &p.cx1);
    cut_to_source(p.mapy, p.sb->height, &p.cy0, &p.cy1);
    if (p.cx0 >= p.cx1 || p.cy0 >= p.cy1) return blit_step::done;
    return blit_step::go;
}

// The source in the destination's format.
blit_step convert_source(const blit_request& rq, blit_plan& p) {
    p.df = p.db->format();
    p.mask = p.df.value_mask();
    if (!p.use_s) return blit_step::go;
    const dc_obj& dd = *rq.dst;
    pixel_format sf = p.sb->format();
    bool src_mono = p.sb->bpp == 1 && !p.sb->dib;
    bool dst_mono = p.db->bpp == 1 && !p.db->dib;
    if (src_mono && !dst_mono) {
        uint32_t colours[2] = {rgb_of(dd.s.text_colour), rgb_of(dd.s.bk_colour)};
        p.conv.reset(new converter(sf, p.df, colours));
    } else if (dst_mono && !src_mono) {
        p.to_mono_by_background = true;
        p.source_background = sf.encode(rgb_of(rq.src->s.bk_colour));
    } else {
        p.conv.reset(new converter(sf, p.df));
    }
    if (p.sb == p.db && p.stretched) {
        // Stretching within one bitmap reads a copy of it.
        p.source_copy = bitmap_make(p.sb->width, p.sb->height, *p.sb);
        if (!p.source_copy) return blit_step::failed;
        std::memcpy(p.source_copy->pixels.get(), p.sb->pixels.get(), static_cast<size_t>(p.sb->stride * p.sb->height));
        p.sb = p.source_copy;
    }
    return blit_step::go;
}

// The pattern's 64 cells in the destination's format.
void pattern_cells(const blit_request& rq, blit_plan& p) {
    if (!p.use_p) return;
    const dc_obj& dd = *rq.dst;
    if (p.brush->kind == brush_obj::solid) {
        uint32_t v = p.df.encode(p.brush->colour);
        for (uint32_t& c : p.cells) c = v;
    } else {
        uint32_t colours[2] = {p.df.encode(rgb_of(dd.s.text_colour)), p.df.encode(rgb_of(dd.s.bk_colour))};
        for (int i = 0; i < 64; ++i)
            p.cells[i] = p.brush->mono ? colours[p.brush->cells[i] & 1] : p.df.encode(p.brush->cells[i]);
    }
}

// The rows of a block, in the order they are written: upward when a copy
// within one bitmap moves them down.
inline int64_t row_at(const row_block& b, bool upward, int64_t k) { return upward ? b.y1 - 1 - k : b.y0 + k; }

// A copy between equal formats: whole rows of bytes.
void copy_rows(const blit_plan& p, const row_block& b, bool upward) {
    const bitmap_obj& db = *p.db;
    const bitmap_obj& sb = *p.sb;
    const int64_t* mapy = p.mapy.data();
    int64_t cy0 = p.cy0;
    int bytes_pp = db.bpp / 8;
    int64_t to = b.x0 * bytes_pp, from = p.mapx[b.off] * bytes_pp;
    size_t bytes = static_cast<size_t>(b.n) * bytes_pp;
    for (int64_t k = 0; k < b.y1 - b.y0; ++k) {
        int64_t y = row_at(b, upward, k);
        std::memmove(db.row(static_cast<int32_t>(y)) + to, sb.row(static_cast<int32_t>(mapy[y - cy0])) + from, bytes);
    }
}

#ifdef RQ_BYTE_PERMUTE
// The colour table's four byte planes in registers: sixty-four pixels a
// step, none waiting on a read of the table.
RQ_PERMUTE_TARGET void expand_row_8_to_32_permute(const uint8_t* in, uint32_t* out, int32_t n,
                                                  const port::byte_table_registers* planes,
                                                  const port::word_spread& words, const uint32_t* map) {
    int32_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i x = _mm512_loadu_si512(in + i);
        __m512i b[4];
        for (int c = 0; c < 4; ++c) b[c] = port::look_up_bytes(planes[c], x);
        port::store_planes_as_words(b, words, reinterpret_cast<uint8_t*>(out + i));
    }
    for (; i < n; ++i) out[i] = map[in[i]];
}

// The rows of expand_rows_8_to_32 by the permutes.
RQ_PERMUTE_TARGET void expand_rows_8_to_32_permute(const blit_plan& p, const row_block& b, bool upward) {
    const uint32_t* map = p.conv->table_map();
    alignas(64) uint8_t bytes[4][256];
    for (int c = 0; c < 4; ++c)
        for (int g = 0; g < 256; ++g) bytes[c][g] = static_cast<uint8_t>(map[g] >> (8 * c));
    port::byte_table_registers planes[4];
    for (int c = 0; c < 4; ++c) port::load_byte_table(bytes[c], planes[c]);
    const port::word_spread words = port::make_word_spread();
    for (int64_t k = 0; k < b.y1 - b.y0; ++k) {
        int64_t y = row_at(b, upward, k);
        int64_t sy = p.mapy[static_cast<size_t>(y - p.cy0)];
        expand_row_8_to_32_permute(p.sb->row(static_cast<int32_t>(sy)) + p.mapx[b.off],
                                   reinterpret_cast<uint32_t*>(p.db->row(static_cast<int32_t>(y))) + b.x0, b.n,
                                   planes, words, map);
    }
}

// Sixteen pixels a step by two gathers from the colour table.
RQ_AVX2_TARGET void expand_row_8_to_32_gather(const uint8_t* in, uint32_t* out, int32_t n, const uint32_t* map) {
    const int* colours = reinterpret_cast<const int*>(map);
    int32_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m256i w0 = _mm256_i32gather_epi32(colours, _mm256_cvtepu8_epi32(x), 4);
        const __m256i w1 = _mm256_i32gather_epi32(colours, _mm256_cvtepu8_epi32(_mm_srli_si128(x, 8)), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), w0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), w1);
    }
    for (; i < n; ++i) out[i] = map[in[i]];
}

// A grey ramp's words made from their bytes: eight pixels a step, each byte
// spread over the word's low three bytes and the ramp's base added.
RQ_AVX2_TARGET void expand_row_8_to_32_ramp_avx2(const uint8_t* in, uint32_t* out, int32_t n, const uint32_t* map) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128, 0, 0, 0,
                                            -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128);
    const __m256i base = _mm256_set1_epi32(static_cast<int32_t>(map[0]));
    int32_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256i x = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_add_epi32(_mm256_shuffle_epi8(x, spread), base));
    }
    for (; i < n; ++i) out[i] = in[i] * 0x010101u + map[0];
}
#endif

void expand_row_8_to_32(const uint8_t* in, uint32_t* out, int32_t n, const uint32_t* map) {
    for (int32_t i = 0; i < n; ++i) out[i] = map[in[i]];
}

// No table read: the compiler widens it on any processor.
void expand_row_8_to_32_ramp(const uint8_t* in, uint32_t* out, int32_t n, const uint32_t* map) {
    const uint32_t base = map[0];
    for (int32_t i = 0; i < n; ++i) out[i] = in[i] * 0x010101u + base;
}

// Whether every entry is its index in the three colour bytes plus entry 0.
bool is_grey_ramp(const uint32_t* map) {
    bool ramp = true;
    for (uint32_t g = 0; g < 256; ++g) ramp = ramp && map[g] == g * 0x010101u + map[0];
    return ramp;
}

// An 8-bit source copied into 32 bits through its colour table.
void expand_rows_8_to_32(const blit_plan& p, const row_block& b, bool upward) {
    void (*row)(const uint8_t*, uint32_t*, int32_t, const uint32_t*) = expand_row_8_to_32;
    const uint32_t* map = p.conv->table_map();
    // A grey ramp's words need no table; others are looked up.
    const bool ramp = (b.y1 - b.y0) * b.n >= 1024 && is_grey_ramp(map);
    if (ramp) row = expand_row_8_to_32_ramp;
#ifdef RQ_BYTE_PERMUTE
    if (ramp && b.n >= 8 && port::has_avx2_gathers()) row = expand_row_8_to_32_ramp_avx2;
    // Setting the registers up pays from a few rows of an image on.
    if (!ramp && b.n >= 64 && (b.y1 - b.y0) * b.n >= 4096 && port::has_byte_permute())
        return expand_rows_8_to_32_permute(p, b, upward);
    if (!ramp && b.n >= 16 && port::has_avx2_gathers()) row = expand_row_8_to_32_gather;
#endif
    for (int64_t k = 0; k < b.y1 - b.y0; ++k) {
        int64_t y = row_at(b, upward, k);
        int64_t sy = p.mapy[static_cast<size_t>(y - p.cy0)];
        row(p.sb->row(static_cast<int32_t>(sy)) + p.mapx[b.off],
            reinterpret_cast<uint32_t*>(p.db->row(static_cast<int32_t>(y))) + b.x0, b.n, map);
    }
}

// A stretching copy in 32 bits; columns are the source columns in 32 bits,
// halving says they step by two.
void stretch_rows_32(const blit_plan& p, const row_block& b, bool upward, const std::vector<uint32_t>& columns,
                     bool halving) {
    int64_t last_sy = -1;
    for (int64_t k = 0; k < b.y1 - b.y0; ++k) {
        int64_t y = row_at(b, upward, k);
        int64_t sy = p.mapy[static_cast<size_t>(y - p.cy0)];
        uint32_t* out = reinterpret_cast<uint32_t*>(p.db->row(static_cast<int32_t>(y))) + b.x0;
        if (sy == last_sy && k > 0) {
            // The same source row as the row before: copy that.
            int64_t prev = upward ? y + 1 : y - 1;
            std::memcpy(out, reinterpret_cast<uint32_t*>(p.db->row(static_cast<int32_t>(prev))) + b.x0,
                        static_cast<size_t>(b.n) * 4);
        } else {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(p.sb->row(static_cast<int32_t>(sy)));
            const uint32_t* m = columns.data() + b.off;
            if (halving) {
                // Every second column (a 2:1 reduction): a loop the compiler vectorises.
                const uint32_t* base = in + m[0];
                for (int32_t i = 0; i < b.n; ++i) out[i] = base[2 * i];
            } else {
                for (int32_t i = 0; i < b.n; ++i) out[i] = in[m[i]];
            }
        }
        last_sy = sy;
    }
}

// The rows of the general path: each operand read into a row of native
// values, the raster code evaluated, the result written.
struct raster_rows {
    std::vector<uint32_t> pbuf, sbuf, dbuf, obuf, raw, zeros;

    raster_rows(const blit_plan& p, size_t span) : pbuf(p.use_p ? span : 0), sbuf(p.use_s ? span : 0), dbuf(span), obuf(span) {
        if (!p.use_p || !p.use_s) zeros.assign(span, 0);
        if (p.use_s) {
            int64_t smin = std::min(p.mapx.front(), p.mapx.back());
            int64_t smax = std::max(p.mapx.front(), p.mapx.back());
            raw.resize(static_cast<size_t>(smax - smin + 1));
        }
    }

    void write(const blit_request& rq, const blit_plan& p, const row_block& b, bool upward) {
        for (int64_t k = 0; k < b.y1 - b.y0; ++k) {
            int64_t y = row_at(b, upward, k);
            const uint32_t* s = zeros.data();
            if (p.use_s) {
                int64_t sy = p.mapy[static_cast<size_t>(y - p.cy0)];
                const int64_t* m = p.mapx.data() + b.off;
                int64_t lo = std::min(m[0], m[b.n - 1]), hi = std::max(m[0], m[b.n - 1]);
                row_read(*p.sb, static_cast<int32_t>(sy), static_cast<int32_t>(lo), static_cast<int32_t>(hi - lo + 1),
                         raw.data());
                if (p.to_mono_by_background) {
                    for (int64_t i = 0; i <= hi - lo; ++i)
                        raw[static_cast<size_t>(i)] = raw[static_cast<size_t>(i)] == p.source_background;
                } else {
                    p.conv->run(raw.data(), raw.data(), static_cast<int32_t>(hi - lo + 1));
                }
                for (int32_t i = 0; i < b.n; ++i) sbuf[static_cast<size_t>(i)] = raw[static_cast<size_t>(m[i] - lo)];
                s = sbuf.data();
            }
            const uint32_t* pat = zeros.data();
            if (p.use_p) {
                const uint32_t* line = p.cells + (y & 7) * 8;
                for (int32_t i = 0; i < b.n; ++i) pbuf[static_cast<size_t>(i)] = line[(b.x0 + i) & 7];
                pat = pbuf.data();
            }
            if (p.use_d) row_read(*p.db, static_cast<int32_t>(y), static_cast<int32_t>(b.x0), b.n, dbuf.data());
            raster_eval(rq.code, pat, s, dbuf.data(), obuf.data(), b.n, p.mask);
            row_write(*p.db, static_cast<int32_t>(y), static_cast<int32_t>(b.x0), b.n, obuf.data());
        }
    }
};

// Writes the rows inside each visible rectangle, by the quickest path the
// raster code and the formats allow.
void write_rows(const blit_request& rq, const blit_plan& p) {
    bool copy = rq.code == 0xCC && p.conv;
    bool plain_copy = copy && !p.stretched && p.conv->identity() && p.db->bpp >= 8;
    bool copy_8_to_32 = copy && !p.stretched && p.conv->table_map() && p.sb->bpp == 8 && p.db->bpp == 32;
    bool stretch_32 = copy && p.stretched && p.conv->identity() && p.db->bpp == 32;
    // Source columns in 32 bits for the stretching copy's inner loop.
    std::vector<uint32_t> columns;
    bool halving = false;
    if (stretch_32) {
        columns.assign(p.mapx.begin(), p.mapx.end());
        halving = true;
        for (size_t i = 1; i < columns.size() && halving; ++i) halving = columns[i] == columns[i - 1] + 2;
    }
    std::optional<raster_rows> general;
    if (!plain_copy && !copy_8_to_32 && !stretch_32) general.emplace(p, static_cast<size_t>(p.cx1 - p.cx0));
    // Rows run upward when a copy within one bitmap moves them down.
    bool upward = p.use_s && p.sb == p.db && !p.mapy.empty() && p.mapy.front() < p.cy0;

    for (const RECT& v : p.visible) {
        row_block b;
        b.x0 = std::max<int64_t>(p.cx0, v.left), b.x1 = std::min<int64_t>(p.cx1, v.right);
        b.y0 = std::max<int64_t>(p.cy0, v.top), b.y1 = std::min<int64_t>(p.cy1, v.bottom);
        if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
        b.n = static_cast<int32_t>(b.x1 - b.x0);
        b.off = static_cast<size_t>(b.x0 - p.cx0);
        if (plain_copy)
            copy_rows(p, b, upward);
        else if (copy_8_to_32)
            expand_rows_8_to_32(p, b, upward);
        else if (stretch_32)
            stretch_rows_32(p, b, upward, columns, halving);
        else
            general->write(rq, p, b, upward);
    }
}

win::BOOL run_blit(const blit_request& rq) {
    blit_plan p;
    blit_step step = find_pixels(rq, p);
    if (step == blit_step::go) step = clip_destination(rq, p);
    if (step == blit_step::go) step = map_source(rq, p);
    if (step == blit_step::go) step = convert_source(rq, p);
    if (step != blit_step::go) return step == blit_step::done ? win::TRUE : win::FALSE;
    pattern_cells(rq, p);
    write_rows(rq, p);
    return win::TRUE;
}

}  // namespace
}  // namespace gdi

bool direct_rows_for_copy(win::HDC dst, const win::RECT& rect, win::HDC source, direct_rows* out) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dst), s = gdi::dc_get(source);
    if (!d || !s || !out || rect.left >= rect.right || rect.top >= rect.bottom) return false;
    const gdi::dc_target t = gdi::dc_pixels(*d), from = gdi::dc_pixels(*s);
    if (!t || !from || t.b->bpp != 32 || from.b->bpp != 8 || from.b->system_palette || from.b->table.empty())
        return false;
    if (from.ox != 0 || from.oy != 0 || rect.right > from.b->width || rect.bottom > from.b->height || rect.left < 0 ||
        rect.top < 0)
        return false;
    // Every pixel of rect must be one the copy would write.
    if (!gdi::region_combine(std::vector<win::RECT>{rect}, gdi::dc_visible(*d), win::RGN_DIFF).empty()) return false;
    const int64_t x = int64_t(rect.left) + t.ox, y = int64_t(rect.top) + t.oy;
    if (x < 0 || y < 0 || int64_t(rect.right) + t.ox > t.b->width || int64_t(rect.bottom) + t.oy > t.b->height)
        return false;
    gdi::converter conv(from.b->format(), t.b->format());
    const uint32_t* map = conv.table_map();
    if (!map) return false;
    std::memcpy(out->colours, map, sizeof out->colours);
    out->bits = t.b->row(static_cast<int32_t>(y)) + x * 4;
    out->stride = t.b->top_down ? t.b->stride : -t.b->stride;
    t.touch(rect.left, rect.top, rect.right, rect.bottom);
    return true;
}

bool collect_drawn_rects(win::HDC dc, std::vector<win::RECT>* out) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return false;
    d->drawn_log = out;
    return true;
}

namespace win {

using gdi::blit_request;

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    blit_request rq{gdi::dc_get(dst), nullptr, x, y, w, h, sx, sy, w, h,
                    static_cast<uint8_t>(rop >> 16), nullptr, nullptr};
    if (!rq.dst) return FALSE;
    if (gdi::raster_uses_source(rq.code) && !(rq.src = gdi::dc_get(src))) return FALSE;
    return gdi::run_blit(rq);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    blit_request rq{gdi::dc_get(dst), nullptr, x, y, w, h, sx, sy, sw, sh,
                    static_cast<uint8_t>(rop >> 16), nullptr, nullptr};
    if (!rq.dst) return FALSE;
    if (gdi::raster_uses_source(rq.code) && !(rq.src = gdi::dc_get(src))) return FALSE;
    return gdi::run_blit(rq);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    static const char name[] = "port::PatBlt";
    uint8_t code = static_cast<uint8_t>(rop >> 16);
    if (gdi::raster_uses_source(code)) {
        log_line(log_level::error, name, "raster code %#x needs a source", rop);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    blit_request rq{gdi::dc_get(dc), nullptr, x, y, w, h, 0, 0, 0, 0, code, nullptr, nullptr};
    if (!rq.dst) return FALSE;
    return gdi::run_blit(rq);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    static const char name[] = "port::FillRect";
    auto b = handle_get<gdi::brush_obj>(brush.id(), handle_kind::brush);
    if (!b) {
        log_line(log_level::error, name, "no such brush %#x", brush.id());
        return 0;
    }
    if (!rect) {
        log_line(log_level::error, name, "no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (IsRectEmpty(rect)) return 1;
    blit_request rq{gdi::dc_get(dc), nullptr, rect->left, rect->top,
                    static_cast<int64_t>(rect->right) - rect->left, static_cast<int64_t>(rect->bottom) - rect->top,
                    0, 0, 0, 0, 0xF0, b.get(), nullptr};
    if (!rq.dst) return 0;
    return gdi::run_blit(rq);
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    static const char name[] = "port::FillRgn";
    auto r = handle_get<gdi::region_obj>(region.id(), handle_kind::region);
    auto b = handle_get<gdi::brush_obj>(brush.id(), handle_kind::brush);
    if (!r || !b) {
        log_line(log_level::error, name, "no such %s %#x", !r ? "region" : "brush", !r ? region.id() : brush.id());
        return FALSE;
    }
    if (r->rects.empty()) return TRUE;
    RECT box = gdi::region_box(r->rects);
    blit_request rq{gdi::dc_get(dc), nullptr, box.left, box.top,
                    static_cast<int64_t>(box.right) - box.left, static_cast<int64_t>(box.bottom) - box.top,
                    0, 0, 0, 0, 0xF0, b.get(), &r->rects};
    if (!rq.dst) return FALSE;
    return gdi::run_blit(rq);
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    static const char name[] = "port::InvertRect";
    if (!rect) {
        log_line(log_level::error, name, "no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (IsRectEmpty(rect)) return TRUE;
    blit_request rq{gdi::dc_get(dc), nullptr, rect->left, rect->top,
                    static_cast<int64_t>(rect->right) - rect->left, static_cast<int64_t>(rect->bottom) - rect->top,
                    0, 0, 0, 0, 0x55, nullptr, nullptr};
    if (!rq.dst) return FALSE;
    return gdi::run_blit(rq);
}

namespace {

// The pixels under a visible pixel of a DC, else empty.
gdi::dc_target pixel_target(const gdi::dc_obj* d, int x, int y) {
    if (!d) return {};
    gdi::dc_target t = gdi::dc_pixels(*d);
    if (!t) return t;
    for (const RECT& r : gdi::dc_visible(*d))
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return t;
    return {};
}

}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    gdi::dc_target t = pixel_target(d.get(), x, y);
    if (!t) return CLR_INVALID;
    gdi::pixel_format f = t.b->format();
    uint32_t v = f.encode(gdi::rgb_of(colour));
    gdi::row_write(*t.b, y + t.oy, x + t.ox, 1, &v);
    t.touch(x, y, int64_t(x) + 1, int64_t(y) + 1);
    return gdi::colorref_of(f.decode(v));
}

COLORREF GetPixel(HDC dc, int x, int y) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    gdi::dc_target t = pixel_target(d.get(), x, y);
    if (!t) return CLR_INVALID;
    uint32_t v = 0;
    gdi::row_read(*t.b, y + t.oy, x + t.ox, 1, &v);
    return gdi::colorref_of(t.b->format().decode(v));
}

}  // namespace win
}  // namespace port
