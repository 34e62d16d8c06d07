// Blits, fills and single pixels: one engine clips to the destination, its
// clip region and the source bitmap, converts source rows to the
// destination's format and applies the raster code's truth table.
#include <algorithm>
#include <cstring>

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

win::BOOL run_blit(const blit_request& rq) {
    static const char name[] = "port::gdi::run_blit";
    dc_obj& dd = *rq.dst;
    dc_target dt = dc_pixels(dd);
    if (!dt) {
        // A window DC whose window is gone draws nothing; the display DC is
        // for queries only: headless, the screen is no surface of its own.
        if (dd.use != dc_obj::no_window) return win::TRUE;
        log_line(log_level::error, name, "the destination is no memory DC with a bitmap");
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    bool use_p = raster_uses_pattern(rq.code);
    bool use_s = raster_uses_source(rq.code);
    bool use_d = raster_uses_destination(rq.code);
    std::shared_ptr<bitmap_obj> db = dt.b;
    std::shared_ptr<bitmap_obj> sb;
    dc_target st;
    if (use_s) {
        if (rq.src) st = dc_pixels(*rq.src);
        if (!st) {
            log_line(log_level::error, name, "the raster code %#x needs a source DC with pixels", rq.code);
            win::SetLastError(win::ERROR_INVALID_PARAMETER);
            return win::FALSE;
        }
        sb = st.b;
    }
    const brush_obj* brush = rq.brush ? rq.brush : dd.s.brush.get();
    if (use_p && brush->kind == brush_obj::null) return win::TRUE;  // a null brush paints nothing
    if (rq.w == 0 || rq.h == 0) return win::TRUE;
    if (use_s && (rq.sw == 0 || rq.sh == 0)) return win::TRUE;

    // The destination rectangle, normalised.
    int64_t dx0 = std::min(rq.x, rq.x + rq.w), dx1 = std::max(rq.x, rq.x + rq.w);
    int64_t dy0 = std::min(rq.y, rq.y + rq.h), dy1 = std::max(rq.y, rq.y + rq.h);
    int64_t dw = dx1 - dx0, dh = dy1 - dy0;
    std::vector<RECT> visible = dc_visible(dd);
    if (rq.region) visible = region_combine(visible, *rq.region, win::RGN_AND);
    // From here on the destination is in bitmap coordinates (a window DC's
    // origin added; memory DCs have none).
    if (dt.ox || dt.oy) {
        dx0 += dt.ox, dx1 += dt.ox, dy0 += dt.oy, dy1 += dt.oy;
        for (RECT& v : visible) OffsetRect(&v, dt.ox, dt.oy);
    }
    RECT box = region_box(visible);
    int64_t cx0 = std::max<int64_t>(dx0, box.left), cx1 = std::min<int64_t>(dx1, box.right);
    int64_t cy0 = std::max<int64_t>(dy0, box.top), cy1 = std::min<int64_t>(dy1, box.bottom);
    if (cx0 >= cx1 || cy0 >= cy1) return win::TRUE;
    if (dt.surface)
        surface_touch(*dt.surface, RECT{static_cast<LONG>(cx0), static_cast<LONG>(cy0), static_cast<LONG>(cx1),
                                        static_cast<LONG>(cy1)});

    // Where the source reaches, in destination columns and rows.
    std::vector<int64_t> mapx, mapy;
    bool stretched = false;
    if (use_s) {
        int64_t sx0 = std::min(rq.sx, rq.sx + rq.sw) + st.ox, sw = std::max(rq.sw, -rq.sw);
        int64_t sy0 = std::min(rq.sy, rq.sy + rq.sh) + st.oy, sh = std::max(rq.sh, -rq.sh);
        bool mirror_x = (rq.w < 0) != (rq.sw < 0), mirror_y = (rq.h < 0) != (rq.sh < 0);
        stretched = sw != dw || sh != dh || mirror_x || mirror_y;
        sample_map(sx0, sw, dw, mirror_x, cx0 - dx0, cx1 - cx0, &mapx);
        sample_map(sy0, sh, dh, mirror_y, cy0 - dy0, cy1 - cy0, &mapy);
        // The maps are monotonic, so the columns with a source pixel are one run.
        auto cut = [](std::vector<int64_t>& map, int64_t limit, int64_t* c0, int64_t* c1) {
            size_t lo = 0, hi = map.size();
            while (lo < hi && (map[lo] < 0 || map[lo] >= limit)) ++lo;
            while (hi > lo && (map[hi - 1] < 0 || map[hi - 1] >= limit)) --hi;
            map.erase(map.begin() + static_cast<std::ptrdiff_t>(hi), map.end());
            map.erase(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(lo));
            *c1 = *c0 + static_cast<int64_t>(hi);
            *c0 += static_cast<int64_t>(lo);
        };
        cut(mapx, sb->width, &cx0, &cx1);
        cut(mapy, sb->height, &cy0, &cy1);
        if (cx0 >= cx1 || cy0 >= cy1) return win::TRUE;
    }

    pixel_format df = db->format();
    uint32_t mask = df.value_mask();

    // The source in the destination's format.
    std::unique_ptr<converter> conv;
    bool to_mono_by_background = false;
    uint32_t source_background = 0;
    std::shared_ptr<bitmap_obj> source_copy;
    if (use_s) {
        pixel_format sf = sb->format();
        bool src_mono = sb->bpp == 1 && !sb->dib;
        bool dst_mono = db->bpp == 1 && !db->dib;
        if (src_mono && !dst_mono) {
            uint32_t colours[2] = {rgb_of(dd.s.text_colour), rgb_of(dd.s.bk_colour)};
            conv.reset(new converter(sf, df, colours));
        } else if (dst_mono && !src_mono) {
            to_mono_by_background = true;
            source_background = sf.encode(rgb_of(rq.src->s.bk_colour));
        } else {
            conv.reset(new converter(sf, df));
        }
        if (sb == db && stretched) {
            // Stretching within one bitmap reads a copy of it.
            source_copy = bitmap_make(sb->width, sb->height, *sb);
            if (!source_copy) return win::FALSE;
            std::memcpy(source_copy->pixels.get(), sb->pixels.get(), static_cast<size_t>(sb->stride * sb->height));
            sb = source_copy;
        }
    }

    // The pattern's 64 cells in the destination's format.
    uint32_t cells[64];
    if (use_p) {
        if (brush->kind == brush_obj::solid) {
            uint32_t v = df.encode(brush->colour);
            for (uint32_t& c : cells) c = v;
        } else {
            uint32_t colours[2] = {df.encode(rgb_of(dd.s.text_colour)), df.encode(rgb_of(dd.s.bk_colour))};
            for (int i = 0; i < 64; ++i) cells[i] = brush->mono ? colours[brush->cells[i] & 1] : df.encode(brush->cells[i]);
        }
    }

    size_t span = static_cast<size_t>(cx1 - cx0);
    std::vector<uint32_t> pbuf(use_p ? span : 0), sbuf(use_s ? span : 0), dbuf(span), obuf(span), raw;
    std::vector<uint32_t> zeros;
    if (!use_p || !use_s) zeros.assign(span, 0);
    int64_t smin = 0, smax = 0;
    if (use_s) {
        smin = std::min(mapx.front(), mapx.back());
        smax = std::max(mapx.front(), mapx.back());
        raw.resize(static_cast<size_t>(smax - smin + 1));
    }
    bool plain_copy = rq.code == 0xCC && !stretched && conv && conv->identity() && db->bpp >= 8;
    bool copy_8_to_32 = rq.code == 0xCC && !stretched && conv && conv->table_map() && sb->bpp == 8 && db->bpp == 32;
    bool stretch_32 = rq.code == 0xCC && stretched && conv && conv->identity() && db->bpp == 32;
    int bytes_pp = db->bpp / 8;
    // Source columns in 32 bits for the stretching copy's inner loop.
    std::vector<uint32_t> columns;
    bool halving = false;
    if (stretch_32) {
        columns.assign(mapx.begin(), mapx.end());
        halving = true;
        for (size_t i = 1; i < columns.size() && halving; ++i) halving = columns[i] == columns[i - 1] + 2;
    }
    // Rows run upward when a copy within one bitmap moves them down.
    bool upward = use_s && sb == db && !mapy.empty() && mapy.front() < cy0;

    for (const RECT& v : visible) {
        int64_t x0 = std::max<int64_t>(cx0, v.left), x1 = std::min<int64_t>(cx1, v.right);
        int64_t y0 = std::max<int64_t>(cy0, v.top), y1 = std::min<int64_t>(cy1, v.bottom);
        if (x0 >= x1 || y0 >= y1) continue;
        int32_t n = static_cast<int32_t>(x1 - x0);
        size_t off = static_cast<size_t>(x0 - cx0);
        int64_t last_sy = -1;
        for (int64_t k = 0; k < y1 - y0; ++k) {
            int64_t y = upward ? y1 - 1 - k : y0 + k;
            int64_t sy = use_s ? mapy[static_cast<size_t>(y - cy0)] : 0;
            if (plain_copy) {
                std::memmove(db->row(static_cast<int32_t>(y)) + x0 * bytes_pp,
                             sb->row(static_cast<int32_t>(sy)) + mapx[off] * bytes_pp, static_cast<size_t>(n) * bytes_pp);
                continue;
            }
            if (copy_8_to_32) {
                const uint32_t* map = conv->table_map();
                const uint8_t* in = sb->row(static_cast<int32_t>(sy)) + mapx[off];
                uint32_t* out = reinterpret_cast<uint32_t*>(db->row(static_cast<int32_t>(y))) + x0;
                for (int32_t i = 0; i < n; ++i) out[i] = map[in[i]];
                continue;
            }
            if (stretch_32) {
                uint32_t* out = reinterpret_cast<uint32_t*>(db->row(static_cast<int32_t>(y))) + x0;
                if (sy == last_sy && k > 0) {
                    // The same source row as the row before: copy that.
                    int64_t prev = upward ? y + 1 : y - 1;
                    std::memcpy(out, reinterpret_cast<uint32_t*>(db->row(static_cast<int32_t>(prev))) + x0,
                                static_cast<size_t>(n) * 4);
                } else {
                    const uint32_t* in = reinterpret_cast<const uint32_t*>(sb->row(static_cast<int32_t>(sy)));
                    const uint32_t* m = columns.data() + off;
                    if (halving) {
                        // Every second column (a 2:1 reduction): a loop the compiler vectorises.
                        const uint32_t* base = in + m[0];
                        for (int32_t i = 0; i < n; ++i) out[i] = base[2 * i];
                    } else {
                        for (int32_t i = 0; i < n; ++i) out[i] = in[m[i]];
                    }
                }
                last_sy = sy;
                continue;
            }
            const uint32_t* s = zeros.data();
            if (use_s) {
                const int64_t* m = mapx.data() + off;
                int64_t lo = std::min(m[0], m[n - 1]), hi = std::max(m[0], m[n - 1]);
                row_read(*sb, static_cast<int32_t>(sy), static_cast<int32_t>(lo), static_cast<int32_t>(hi - lo + 1), raw.data());
                if (to_mono_by_background) {
                    for (int64_t i = 0; i <= hi - lo; ++i) raw[static_cast<size_t>(i)] = raw[static_cast<size_t>(i)] == source_background;
                } else {
                    conv->run(raw.data(), raw.data(), static_cast<int32_t>(hi - lo + 1));
                }
                for (int32_t i = 0; i < n; ++i) sbuf[static_cast<size_t>(i)] = raw[static_cast<size_t>(m[i] - lo)];
                s = sbuf.data();
            }
            const uint32_t* p = zeros.data();
            if (use_p) {
                const uint32_t* line = cells + (y & 7) * 8;
                for (int32_t i = 0; i < n; ++i) pbuf[static_cast<size_t>(i)] = line[(x0 + i) & 7];
                p = pbuf.data();
            }
            if (use_d) row_read(*db, static_cast<int32_t>(y), static_cast<int32_t>(x0), n, dbuf.data());
            raster_eval(rq.code, p, s, dbuf.data(), obuf.data(), n, mask);
            row_write(*db, static_cast<int32_t>(y), static_cast<int32_t>(x0), n, obuf.data());
        }
    }
    return win::TRUE;
}

}  // namespace
}  // namespace gdi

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
