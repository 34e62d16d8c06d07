// The system colours (one classic table a test may replace), their brushes,
// three-dimensional edges and disabled (embossed) bitmaps.
#include <algorithm>
#include <map>
#include <mutex>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"
#include "port/gdi/sys_colours.h"

namespace port {
namespace {

constexpr int colour_count = 31;

struct colour_table {
    std::mutex lock;
    uint32_t rgb[colour_count];
    uint32_t brush[colour_count] = {};
};

// 0x00RRGGBB of the classic scheme; indices not listed are grey.
void classic(uint32_t* rgb) {
    for (int i = 0; i < colour_count; ++i) rgb[i] = 0xC0C0C0;
    rgb[win::COLOR_ACTIVECAPTION] = 0x000080;
    rgb[win::COLOR_INACTIVECAPTION] = 0x808080;
    rgb[win::COLOR_WINDOW] = 0xFFFFFF;
    rgb[win::COLOR_WINDOWFRAME] = 0x000000;
    rgb[win::COLOR_CAPTIONTEXT] = 0xFFFFFF;
    rgb[win::COLOR_INACTIVECAPTIONTEXT] = 0xC0C0C0;
    rgb[win::COLOR_WINDOWTEXT] = 0x000000;
    rgb[win::COLOR_MENUTEXT] = 0x000000;
    rgb[win::COLOR_HIGHLIGHT] = 0x000080;
    rgb[win::COLOR_HIGHLIGHTTEXT] = 0xFFFFFF;
    rgb[win::COLOR_BTNFACE] = 0xC0C0C0;
    rgb[win::COLOR_BTNSHADOW] = 0x808080;
    rgb[win::COLOR_GRAYTEXT] = 0x808080;
    rgb[win::COLOR_BTNTEXT] = 0x000000;
    rgb[win::COLOR_BTNHIGHLIGHT] = 0xFFFFFF;
    rgb[win::COLOR_3DDKSHADOW] = 0x404040;
    rgb[win::COLOR_3DLIGHT] = 0xC0C0C0;
    rgb[win::COLOR_INFOTEXT] = 0x000000;
    rgb[win::COLOR_INFOBK] = 0xFFFFE1;
}

colour_table& table() {
    static colour_table* t = [] {
        auto* out = new colour_table;
        classic(out->rgb);
        return out;
    }();
    return *t;
}

}  // namespace

void sys_colour_set(int index, win::COLORREF colour) {
    static const char name[] = "port::sys_colour_set";
    if (index < 0 || index >= colour_count) {
        log_line(log_level::error, name, "no system colour %d", index);
        return;
    }
    colour_table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.rgb[index] = gdi::rgb_of(colour);
    // The brush follows the colour: its object is changed in place.
    if (t.brush[index]) {
        auto b = handle_get<gdi::brush_obj>(t.brush[index], handle_kind::brush);
        if (b) b->colour = t.rgb[index];
    }
}

void sys_colours_reset() {
    uint32_t rgb[colour_count];
    classic(rgb);
    for (int i = 0; i < colour_count; ++i) sys_colour_set(i, gdi::colorref_of(rgb[i]));
}

namespace win {

DWORD GetSysColor(int index) {
    static const char name[] = "port::GetSysColor";
    if (index < 0 || index >= colour_count) {
        log_line(log_level::error, name, "no system colour %d", index);
        return 0;
    }
    colour_table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return gdi::colorref_of(t.rgb[index]);
}

HBRUSH GetSysColorBrush(int index) {
    static const char name[] = "port::GetSysColorBrush";
    if (index < 0 || index >= colour_count) {
        log_line(log_level::error, name, "no system colour %d", index);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    colour_table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.brush[index]) {
        // Made once and never freed, like the stock objects.
        auto b = std::make_shared<gdi::brush_obj>();
        b->colour = t.rgb[index];
        b->stock = true;
        t.brush[index] = handle_insert(handle_kind::brush, std::move(b));
        if (!t.brush[index]) log_line(log_level::error, name, "no handle for the brush of colour %d", index);
    }
    return HBRUSH(t.brush[index]);
}

}  // namespace win

namespace gdi {
namespace {

void fill(dc_obj& d, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t rgb, std::vector<span>* scratch) {
    scratch->clear();
    for (int64_t y = t; y < b; ++y) scratch->push_back({y, l, r});
    paint_spans(d, *scratch, rgb, win::R2_COPYPEN);
}

uint32_t sys(int index) { return rgb_of(win::GetSysColor(index)); }

// One ring of an edge: top and left in one colour, bottom and right in the
// other, the bottom-left and top-right corners going to the second.
void ring(dc_obj& d, const RECT& r, win::UINT sides, uint32_t top_left, uint32_t bottom_right, std::vector<span>* s) {
    if (r.right - r.left <= 0 || r.bottom - r.top <= 0) return;
    if (sides & win::BF_TOP) fill(d, r.left, r.top, r.right - 1, r.top + 1, top_left, s);
    if (sides & win::BF_LEFT) fill(d, r.left, r.top, r.left + 1, r.bottom - 1, top_left, s);
    if (sides & win::BF_BOTTOM) fill(d, r.left, r.bottom - 1, r.right, r.bottom, bottom_right, s);
    if (sides & win::BF_RIGHT) fill(d, r.right - 1, r.top, r.right, r.bottom, bottom_right, s);
}

}  // namespace
}  // namespace gdi

namespace win {

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
    static const char name[] = "port::DrawEdge";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!rect) {
        log_line(log_level::error, name, "no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    gdi::record(*d, "DrawEdge %d,%d,%d,%d edge=%#x flags=%#x", rect->left, rect->top, rect->right, rect->bottom, edge,
                flags);
    uint32_t outer_tl = 0, outer_br = 0, inner_tl = 0, inner_br = 0;
    bool outer = (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) != 0, inner = (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) != 0;
    if (edge & BDR_RAISEDOUTER) {
        outer_tl = gdi::sys(COLOR_3DLIGHT);
        outer_br = gdi::sys(COLOR_3DDKSHADOW);
    } else if (edge & BDR_SUNKENOUTER) {
        outer_tl = gdi::sys(COLOR_BTNSHADOW);
        outer_br = gdi::sys(COLOR_BTNHIGHLIGHT);
    }
    if (edge & BDR_RAISEDINNER) {
        inner_tl = gdi::sys(COLOR_BTNHIGHLIGHT);
        inner_br = gdi::sys(COLOR_BTNSHADOW);
    } else if (edge & BDR_SUNKENINNER) {
        inner_tl = gdi::sys(COLOR_3DDKSHADOW);
        inner_br = gdi::sys(COLOR_3DLIGHT);
    }
    std::vector<gdi::span> s;
    RECT r = *rect;
    if (flags & BF_DIAGONAL) {
        // A diagonal from the corner opposite the named end to the named end;
        // with BF_MIDDLE the face fills the half on the diagonal's
        // clockwise side (ENDTOPRIGHT: the bottom-right half).
        LONG w = r.right - r.left, h = r.bottom - r.top;
        if (w <= 0 || h <= 0) return TRUE;
        bool top = flags & BF_TOP, right = flags & BF_RIGHT;
        POINT end{right ? r.right - 1 : r.left, top ? r.top : r.bottom - 1};
        POINT start{right ? r.left : r.right - 1, top ? r.bottom - 1 : r.top};
        // ENDTOPRIGHT: bottom-right; ENDBOTTOMRIGHT: top-right; ENDBOTTOMLEFT:
        // top-left; ENDTOPLEFT: bottom-left.
        POINT corner{right ? r.right - 1 : r.left, (top == right) ? r.bottom - 1 : r.top};
        if (flags & BF_MIDDLE) {
            POINT tri[3] = {start, end, corner};
            // Corners on the right and bottom belong inside: push them out by one.
            for (POINT& p : tri) {
                if (p.x == r.right - 1) p.x = r.right;
                if (p.y == r.bottom - 1) p.y = r.bottom;
            }
            gdi::polygon_spans(tri, 3, ALTERNATE, gdi::dc_bounds(*d), &s);
            gdi::paint_spans(*d, s, gdi::sys(COLOR_BTNFACE), R2_COPYPEN);
        }
        // The diagonal faces up when the filled corner is at the bottom
        // (top-left colours), down otherwise.
        bool faces_up = corner.y != r.top;
        uint32_t colour = outer ? (faces_up ? outer_tl : outer_br) : (faces_up ? inner_tl : inner_br);
        s.clear();
        // The diagonal includes both its corners: extend it by one step.
        POINT past{end.x + (end.x > start.x ? 1 : -1), end.y + (end.y > start.y ? 1 : -1)};
        gdi::line_spans(start, past, gdi::dc_bounds(*d), &s);
        gdi::paint_spans(*d, s, colour, R2_COPYPEN);
        return TRUE;
    }
    if (outer) {
        gdi::ring(*d, r, flags, outer_tl, outer_br, &s);
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    }
    if (inner) {
        gdi::ring(*d, r, flags, inner_tl, inner_br, &s);
        if (flags & BF_LEFT) ++r.left;
        if (flags & BF_TOP) ++r.top;
        if (flags & BF_RIGHT) --r.right;
        if (flags & BF_BOTTOM) --r.bottom;
    }
    if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top)
        gdi::fill(*d, r.left, r.top, r.right, r.bottom, gdi::sys(COLOR_BTNFACE), &s);
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

BOOL DrawState(HDC dc, HBRUSH brush, void* callback, HBITMAP bitmap, uintptr_t extra, int x, int y, int w, int h,
               UINT flags) {
    static const char name[] = "port::DrawState";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if ((flags & 0xF) != DST_BITMAP) {
        log_line(log_level::error, name, "only bitmaps are drawn (flags %#x)", flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto b = handle_get<gdi::bitmap_obj>(bitmap.id(), handle_kind::bitmap);
    if (!b) {
        log_line(log_level::error, name, "no such bitmap %#x", bitmap.id());
        return FALSE;
    }
    gdi::record(*d, "DrawState %d,%d %dx%d %s", x, y, w, h, (flags & DSS_DISABLED) ? "disabled" : "normal");
    if (w <= 0) w = b->width;
    if (h <= 0) h = b->height;
    w = std::min<int>(w, b->width);
    h = std::min<int>(h, b->height);
    gdi::pixel_format f = b->format();
    std::vector<uint32_t> row(static_cast<size_t>(w));
    if (!(flags & DSS_DISABLED)) {
        // A colour bitmap goes as one blit.
        if (b->bpp > 1) {
            HDC from = CreateCompatibleDC(dc);
            HGDIOBJ old = from ? SelectObject(from, bitmap) : HGDIOBJ();
            if (old) {
                BOOL ok = BitBlt(dc, x, y, w, h, from, 0, 0, SRCCOPY);
                SelectObject(from, old);
                DeleteDC(from);
                return ok;
            }
            if (from) DeleteDC(from);
        }
        // Else (selected elsewhere, or monochrome) the runs of each colour,
        // painted once per colour.
        std::map<uint32_t, std::vector<gdi::span>> runs;
        for (int j = 0; j < h; ++j) {
            gdi::row_read(*b, j, 0, w, row.data());
            for (int i = 0; i < w;) {
                const uint32_t c = row[static_cast<size_t>(i)];
                int end = i + 1;
                while (end < w && row[static_cast<size_t>(end)] == c) ++end;
                runs[f.decode(c)].push_back({static_cast<int64_t>(y) + j, static_cast<int64_t>(x) + i,
                                             static_cast<int64_t>(x) + end});
                i = end;
            }
        }
        for (auto& r : runs) gdi::paint_spans(*d, r.second, r.first, R2_COPYPEN);
        return TRUE;
    }
    // Embossed: ink is every pixel that is not white; it is drawn in the
    // highlight one pixel down and right, then in the shadow in place.
    std::vector<gdi::span> ink, shifted;
    for (int j = 0; j < h; ++j) {
        gdi::row_read(*b, j, 0, w, row.data());
        for (int i = 0; i < w; ++i) {
            if (f.decode(row[static_cast<size_t>(i)]) == 0xFFFFFF) continue;
            int64_t px = static_cast<int64_t>(x) + i, py = static_cast<int64_t>(y) + j;
            ink.push_back({py, px, px + 1});
            shifted.push_back({py + 1, px + 1, px + 2});
        }
    }
    gdi::paint_spans(*d, shifted, gdi::sys(COLOR_BTNHIGHLIGHT), R2_COPYPEN);
    gdi::paint_spans(*d, ink, gdi::sys(COLOR_BTNSHADOW), R2_COPYPEN);
    return TRUE;
}

}  // namespace win
}  // namespace port
