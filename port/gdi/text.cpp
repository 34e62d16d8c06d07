// Fonts as GDI objects and text drawing over port/text.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/core/unicode.h"
#include "port/gdi/gdi_internal.h"
#include "port/text/text.h"

namespace port {
namespace gdi {

struct font_obj {
    win::LOGFONT lf{};
    std::string file;  // the face file; resolved on first use for the stock font
    bool stock = false;
};

namespace {

struct stock_font {
    std::shared_ptr<font_obj> font;
    uint32_t id = 0;
};

const stock_font& gui_font() {
    static const stock_font* s = [] {
        auto* out = new stock_font;
        out->font = std::make_shared<font_obj>();
        out->font->stock = true;
        // "MS Sans Serif" at 8 points.
        out->font->lf.lfHeight = -11;
        out->font->lf.lfWeight = win::FW_NORMAL;
        out->font->lf.lfCharSet = win::DEFAULT_CHARSET;
        std::strcpy(out->font->lf.lfFaceName, "MS Sans Serif");
        out->id = handle_insert(handle_kind::font, out->font);
        return out;
    }();
    return *s;
}

}  // namespace

uint32_t text_stock_font() { return gui_font().id; }
bool text_is_stock_font(uint32_t id) { return id == gui_font().id; }
std::shared_ptr<font_obj> text_default_font() { return gui_font().font; }

int text_font_object(uint32_t id, int size, void* out) {
    static const char name[] = "port::GetObject";
    auto f = handle_get<font_obj>(id, handle_kind::font);
    if (!f) return 0;
    if (!out) return static_cast<int>(sizeof(win::LOGFONT));
    if (size < static_cast<int>(sizeof(win::LOGFONT))) {
        log_line(log_level::error, name, "%d bytes are too few for a font", size);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(out, &f->lf, sizeof(win::LOGFONT));
    return static_cast<int>(sizeof(win::LOGFONT));
}

win::HGDIOBJ text_select_font(win::HDC, dc_obj& d, uint32_t id) {
    win::HGDIOBJ old = dc_select_into(id, handle_kind::font, &d.s.font, &d.s.font_id);
    if (!old) return nullptr;
    const win::LOGFONT& lf = d.s.font->lf;
    record(d, "SelectObject font \"%s\" %ldx%ld weight=%ld escapement=%ld", lf.lfFaceName, static_cast<long>(lf.lfHeight),
           static_cast<long>(lf.lfWidth), static_cast<long>(lf.lfWeight), static_cast<long>(lf.lfEscapement));
    return old;
}

}  // namespace gdi

namespace win {

int point_font_height(int tenths, int dpi) { return -static_cast<int>(static_cast<int64_t>(tenths) * dpi / 720); }

HFONT CreateFontIndirect(const LOGFONT* font) {
    static const char name[] = "port::CreateFontIndirect";
    if (!font) {
        log_line(log_level::error, name, "no LOGFONT");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (font->lfHeight > 2048 || font->lfHeight < -2048 || font->lfWidth < 0 || font->lfWidth > 2048) {
        log_line(log_level::error, name, "size %ld x %ld refused", static_cast<long>(font->lfHeight),
                 static_cast<long>(font->lfWidth));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<gdi::font_obj>();
    f->lf = *font;
    f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    f->file = text::face_file(f->lf.lfFaceName, f->lf.lfWeight);
    if (f->file.empty()) {
        log_line(log_level::error, name, "no face file for \"%s\"", f->lf.lfFaceName);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (f->lf.lfEscapement % 900 != 0)
        log_line(log_level::info, name, "escapement %ld drawn as the nearest quarter turn",
                 static_cast<long>(f->lf.lfEscapement));
    return HFONT(gdi::enter(handle_kind::font, std::move(f)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                 DWORD pitch_and_family, const char* face) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strike_out);
    lf.lfCharSet = static_cast<BYTE>(charset);
    lf.lfOutPrecision = static_cast<BYTE>(out_precision);
    lf.lfClipPrecision = static_cast<BYTE>(clip_precision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

}  // namespace win

namespace gdi {
namespace {

int quarter_turns(LONG escapement) {
    long e = static_cast<long>(escapement) % 3600;
    if (e < 0) e += 3600;
    return static_cast<int>(((e + 450) / 900) % 4);
}

std::shared_ptr<text::sized_face> sized(font_obj& f, int turns, bool mono) {
    static const char name[] = "port::gdi::sized";
    if (f.file.empty()) f.file = text::face_file(f.lf.lfFaceName, f.lf.lfWeight);
    if (f.file.empty()) {
        log_line(log_level::error, name, "no face file for \"%s\"", f.lf.lfFaceName);
        win::SetLastError(win::ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto s = text::open_sized({f.file, f.lf.lfHeight, f.lf.lfWidth, turns, mono});
    if (!s) win::SetLastError(win::ERROR_FILE_NOT_FOUND);
    return s;
}

bool mono_target(const dc_obj& d) { return dc_format(d).bpp <= 8; }

// The face every width comes from, whatever the target: text laid out on
// one DC (a bare memory DC is monochrome) and drawn on another takes the
// same room. Monochrome hinting would widen the glyphs by a pixel here and
// there; a target drawn without grey places its glyphs at these advances.
std::shared_ptr<text::sized_face> measuring(font_obj& f) { return sized(f, 0, false); }

// The sum of the unrotated advances.
int64_t advance_sum(text::sized_face& face, const char* t, int32_t n) {
    int64_t w = 0;
    for (int32_t at = 0; at < n;) w += text::face_glyph(face, utf8_next(t, n, &at)).advance_x;
    return w;
}

// A point of the text's frame: along the baseline and down from it.
struct frame {
    int turns;
    int64_t ox, oy;  // the start of the baseline
    void at(int64_t along, int64_t down, int64_t* x, int64_t* y) const {
        switch (turns) {
        case 1:
            *x = ox + down, *y = oy - along;
            break;
        case 2:
            *x = ox - along, *y = oy - down;
            break;
        case 3:
            *x = ox - down, *y = oy + along;
            break;
        default:
            *x = ox + along, *y = oy + down;
            break;
        }
    }
};

// Fills the box of the frame between along a0..a1 and down d0..d1 (on
// screen: the rotated box).
void frame_fill(dc_obj& d, const frame& f, int64_t a0, int64_t a1, int64_t d0, int64_t d1, uint32_t rgb,
                const RECT* clip) {
    int64_t x0, y0, x1, y1;
    f.at(a0, d0, &x0, &y0);
    f.at(a1, d1, &x1, &y1);
    int64_t l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
    if (clip) {
        l = std::max<int64_t>(l, clip->left), r = std::min<int64_t>(r, clip->right);
        t = std::max<int64_t>(t, clip->top), b = std::min<int64_t>(b, clip->bottom);
    }
    RECT bounds = dc_bounds(d);
    t = std::max<int64_t>(t, bounds.top);
    b = std::min<int64_t>(b, bounds.bottom);
    std::vector<span> s;
    for (int64_t y = t; y < b; ++y) s.push_back({y, l, r});
    paint_spans(d, s, rgb, win::R2_COPYPEN);
}

// A glyph of a run, where its coverage box starts on the target.
struct placed_glyph {
    const text::glyph* g;
    int64_t x, y;
};

#if defined(__SSE2__)
// Four 32-bit pixels at a time, the same sums in 16-bit lanes: t c + s (255
// - c) + 127 stays below 65153, where (v + 1 + (v >> 8)) >> 8 is v / 255. A
// pixel without coverage keeps its value; any other loses its top byte, as
// the one-pixel form writes only the three channels. When `spare` pixels
// past n may be read and written again as they are, the last 1 to 3 pixels
// take one more block with no coverage for the rest.
int32_t blend_coverage_direct(uint32_t* row, const uint8_t* cov, int32_t n, int32_t spare, uint32_t colour) {
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c127 = _mm_set1_epi16(127),
                  one = _mm_set1_epi16(1), rgb = _mm_set1_epi32(0x00FFFFFF);
    const __m128i text = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour & 0xFFFFFF)), zero);
    int32_t i = 0;
    const int32_t end = n % 4 != 0 && spare >= 4 - n % 4 ? n + (4 - n % 4) : n;
    for (; i + 4 <= end; i += 4) {
        uint32_t four = 0;
        if (i + 4 <= n)
            std::memcpy(&four, cov + i, 4);
        else
            for (int32_t k = 0; k < n - i; ++k) four |= static_cast<uint32_t>(cov[i + k]) << (8 * k);
        if (four == 0) continue;
        const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
        const __m128i c32 = _mm_unpacklo_epi16(c16, zero);
        const __m128i cc = _mm_unpacklo_epi16(c16, c16);
        const __m128i c_lo = _mm_unpacklo_epi32(cc, cc), c_hi = _mm_unpackhi_epi32(cc, cc);
        __m128i* at = reinterpret_cast<__m128i*>(row + i);
        const __m128i d = _mm_loadu_si128(at);
        auto mix = [&](__m128i s, __m128i c) {
            __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(text, c), _mm_mullo_epi16(s, _mm_sub_epi16(c255, c))),
                                      c127);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
        };
        const __m128i blended = _mm_and_si128(
            _mm_packus_epi16(mix(_mm_unpacklo_epi8(d, zero), c_lo), mix(_mm_unpackhi_epi8(d, zero), c_hi)), rgb);
        const __m128i keep = _mm_cmpeq_epi32(c32, zero);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, blended)));
    }
    return std::min(i, n);
}
#endif

// Blends coverage onto n native values in the text colour; `spare` as above.
void blend_coverage(uint32_t* row, const uint8_t* cov, int32_t n, int32_t spare, const pixel_format& f,
                    uint32_t colour, uint32_t ink, bool mono) {
    uint32_t tr = (colour >> 16) & 0xFF, tg = (colour >> 8) & 0xFF, tb = colour & 0xFF;
    bool direct = f.bpp == 32;  // native values are the colours themselves
    int32_t i = 0;
#if defined(__SSE2__)
    if (direct && !mono) i = blend_coverage_direct(row, cov, n, spare, colour);
#endif
    for (; i < n; ++i) {
        uint32_t c = cov[i];
        if (c == 0) continue;
        if (mono || c == 255) {
            if (!mono || c >= 128) row[i] = ink;
            continue;
        }
        uint32_t dst = direct ? row[i] : f.decode(row[i]);
        auto mix = [c](uint32_t t, uint32_t s) { return (t * c + s * (255 - c) + 127) / 255; };
        uint32_t out = (mix(tr, (dst >> 16) & 0xFF) << 16) | (mix(tg, (dst >> 8) & 0xFF) << 8) | mix(tb, dst & 0xFF);
        row[i] = direct ? out : f.encode(out);
    }
}

// Blends the glyphs of a run, in their order, under each visible rectangle,
// so a pixel two glyphs share takes both blends in turn as if each were
// drawn alone. 32-bit pixels are blended where they lie; others are read
// once into `rows` (the rectangle's share of the run's box), blended there
// and written back once.
void blend_run(const dc_target& to, const placed_glyph* run, size_t count, uint32_t colour, bool mono,
               const std::vector<RECT>& visible, std::vector<uint32_t>& rows) {
    if (count == 0) return;
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (size_t k = 0; k < count; ++k) {
        const placed_glyph& p = run[k];
        if (p.g->width <= 0 || p.g->height <= 0) continue;
        l = std::min(l, p.x), t = std::min(t, p.y);
        r = std::max(r, p.x + p.g->width), b = std::max(b, p.y + p.g->height);
    }
    if (l >= r || t >= b) return;
    bitmap_obj& bm = *to.b;
    pixel_format f = bm.format();
    uint32_t ink = f.encode(colour);
    const bool in_place = bm.bpp == 32;
    constexpr int32_t pad = 3;  // spare pixels at the end of each copied row
    for (const RECT& v : visible) {
        int64_t x0 = std::max<int64_t>(l, v.left), x1 = std::min<int64_t>(r, v.right);
        int64_t y0 = std::max<int64_t>(t, v.top), y1 = std::min<int64_t>(b, v.bottom);
        if (x0 >= x1 || y0 >= y1) continue;
        const int32_t w = static_cast<int32_t>(x1 - x0), h = static_cast<int32_t>(y1 - y0);
        const size_t stride = static_cast<size_t>(w) + pad;
        if (!in_place) {
            if (rows.size() < stride * static_cast<size_t>(h)) rows.resize(stride * static_cast<size_t>(h));
            for (int32_t y = 0; y < h; ++y)
                row_read(bm, static_cast<int32_t>(y0 + y) + to.oy, static_cast<int32_t>(x0) + to.ox, w,
                         rows.data() + static_cast<size_t>(y) * stride);
        }
        for (size_t k = 0; k < count; ++k) {
            const placed_glyph& p = run[k];
            const text::glyph& g = *p.g;
            int64_t gx0 = std::max(p.x, x0), gx1 = std::min(p.x + g.width, x1);
            int64_t gy0 = std::max(p.y, y0), gy1 = std::min(p.y + g.height, y1);
            if (gx0 >= gx1) continue;
            const int32_t n = static_cast<int32_t>(gx1 - gx0);
            // Pixels past the glyph's share that are still in memory we own.
            const int32_t spare = in_place ? static_cast<int32_t>(bm.width - (gx1 + to.ox)) : static_cast<int32_t>(x1 - gx1) + pad;
            for (int64_t y = gy0; y < gy1; ++y) {
                uint32_t* at = in_place ? reinterpret_cast<uint32_t*>(bm.row(static_cast<int32_t>(y) + to.oy)) + gx0 + to.ox
                                        : rows.data() + static_cast<size_t>(y - y0) * stride + (gx0 - x0);
                blend_coverage(at, g.coverage.data() + static_cast<size_t>(y - p.y) * g.width + (gx0 - p.x), n, spare, f,
                               colour, ink, mono);
            }
        }
        if (!in_place)
            for (int32_t y = 0; y < h; ++y)
                row_write(bm, static_cast<int32_t>(y0 + y) + to.oy, static_cast<int32_t>(x0) + to.ox, w,
                          rows.data() + static_cast<size_t>(y) * stride);
        to.touch(x0, y0, x1, y1);
    }
}

// Draws a run of text at (x, y) with the DC's font, alignment, colours and
// background mode; underlines the character starting at byte `underline`
// (-1: none). clip limits the drawing, opaque (ETO_OPAQUE) is filled first.
bool draw_run(dc_obj& d, int64_t x, int64_t y, const char* t, int32_t n, win::UINT align, const RECT* clip,
              const RECT* opaque, int32_t underline) {
    font_obj& font = *d.s.font;
    int turns = quarter_turns(font.lf.lfEscapement);
    bool mono = mono_target(d);
    auto face = sized(font, turns, mono);
    auto flat = measuring(font);
    if (!face || !flat) return false;
    const text::metrics& m = text::face_metrics(*flat);
    // The width is needed only to align or to fill the background.
    bool need_width = (align & (win::TA_RIGHT | win::TA_CENTER)) != 0 || d.s.bk_mode == win::OPAQUE;
    int64_t width = need_width ? advance_sum(*flat, t, n) : 0;
    int64_t along = 0, down = 0;
    if ((align & win::TA_CENTER) == win::TA_CENTER)
        along = -width / 2;
    else if (align & win::TA_RIGHT)
        along = -width;
    if ((align & win::TA_BASELINE) == win::TA_BASELINE)
        down = 0;
    else if (align & win::TA_BOTTOM)
        down = -m.descent;
    else
        down = m.ascent;
    frame f{turns, 0, 0};
    f.at(along, down, &f.ox, &f.oy);
    f.ox += x;
    f.oy += y;
    dc_target tg = dc_pixels(d);
    if (opaque && tg) {
        std::vector<span> s;
        RECT bounds = dc_bounds(d);
        for (int64_t yy = std::max<int64_t>(opaque->top, bounds.top); yy < std::min<int64_t>(opaque->bottom, bounds.bottom); ++yy)
            s.push_back({yy, opaque->left, opaque->right});
        paint_spans(d, s, rgb_of(d.s.bk_colour), win::R2_COPYPEN);
    }
    if (!tg) return true;
    if (d.s.bk_mode == win::OPAQUE) frame_fill(d, f, 0, width, -m.ascent, m.descent, rgb_of(d.s.bk_colour), clip);
    std::vector<RECT> visible = dc_visible(d);
    if (clip) visible = region_combine(visible, std::vector<RECT>{*clip}, win::RGN_AND);
    uint32_t colour = rgb_of(d.s.text_colour);
    // The run's glyphs are placed first and blended together; an underline
    // ends the run before it, so the glyphs after it blend over it.
    // Kept between calls (text is drawn on GUI threads, each with its own).
    thread_local std::vector<placed_glyph> run;
    thread_local std::vector<uint32_t> rows;
    run.clear();
    int64_t pen_along = 0;
    for (int32_t at = 0; at < n;) {
        // A full glyph cache drops the glyphs placed so far on its next new one.
        if (text::face_glyph_room(*face) == 0) {
            blend_run(tg, run.data(), run.size(), colour, mono, visible, rows);
            run.clear();
        }
        int32_t start = at;
        uint32_t code = utf8_next(t, n, &at);
        const text::glyph& g = text::face_glyph(*face, code);
        int64_t px, py;
        f.at(pen_along, 0, &px, &py);
        run.push_back({&g, px + g.left, py - g.top});
        int64_t adv = flat == face ? g.advance_x : text::face_glyph(*flat, code).advance_x;
        if (start == underline) {
            blend_run(tg, run.data(), run.size(), colour, mono, visible, rows);
            run.clear();
            // One pixel under the baseline, the character's advance long.
            std::vector<span> s;
            for (int64_t k = 0; k < adv; ++k) {
                int64_t ux, uy;
                f.at(pen_along + k, 1, &ux, &uy);
                for (const RECT& v : visible)
                    if (ux >= v.left && ux < v.right && uy >= v.top && uy < v.bottom) s.push_back({uy, ux, ux + 1});
            }
            paint_spans(d, s, colour, win::R2_COPYPEN);
        }
        pen_along += adv;
    }
    blend_run(tg, run.data(), run.size(), colour, mono, visible, rows);
    // Very large text does not keep its copy of the pixels.
    if (rows.capacity() > (size_t{1} << 20)) std::vector<uint32_t>().swap(rows);
    return true;
}

std::string quoted(const char* t, int32_t n) {
    std::string s(t, static_cast<size_t>(std::min<int32_t>(n, 200)));
    return s;
}

bool check_text(const char* name, const char* t, int64_t n) {
    if (n < 0 || (!t && n > 0)) {
        log_line(log_level::error, name, "%s (length %lld)", t ? "negative length" : "no text",
                 static_cast<long long>(n));
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace gdi

namespace win {

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* out) {
    static const char name[] = "port::GetTextMetrics";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!out) {
        log_line(log_level::error, name, "no TEXTMETRIC");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = gdi::measuring(*d->s.font);
    if (!face) return FALSE;
    const text::metrics& m = text::face_metrics(*face);
    *out = TEXTMETRIC{};
    out->tmHeight = m.height;
    out->tmAscent = m.ascent;
    out->tmDescent = m.descent;
    out->tmInternalLeading = m.internal_leading;
    out->tmExternalLeading = m.external_leading;
    out->tmAveCharWidth = m.ave_width;
    out->tmMaxCharWidth = m.max_width;
    out->tmWeight = d->s.font->lf.lfWeight ? d->s.font->lf.lfWeight : FW_NORMAL;
    out->tmDigitizedAspectX = out->tmDigitizedAspectY = 96;
    out->tmFirstChar = ' ';
    out->tmLastChar = '~';
    out->tmDefaultChar = '?';
    out->tmBreakChar = ' ';
    out->tmItalic = d->s.font->lf.lfItalic;
    out->tmUnderlined = d->s.font->lf.lfUnderline;
    out->tmStruckOut = d->s.font->lf.lfStrikeOut;
    out->tmPitchAndFamily = d->s.font->lf.lfPitchAndFamily;
    out->tmCharSet = d->s.font->lf.lfCharSet;
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int n, SIZE* out) {
    static const char name[] = "port::GetTextExtentPoint32";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!gdi::check_text(name, text, n)) return FALSE;
    if (!out) {
        log_line(log_level::error, name, "no SIZE");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = gdi::measuring(*d->s.font);
    if (!face) return FALSE;
    int64_t w = gdi::advance_sum(*face, text, n);
    out->cx = static_cast<LONG>(std::min<int64_t>(w, 0x7FFFFFFF));
    out->cy = text::face_metrics(*face).height;
    return TRUE;
}

BOOL GetCharABCWidths(HDC dc, UINT first, UINT last, ABC* out) {
    static const char name[] = "port::GetCharABCWidths";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!out || last < first || last > 0x10FFFF) {
        log_line(log_level::error, name, "bad range %u-%u or no output", first, last);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto face = gdi::measuring(*d->s.font);
    if (!face) return FALSE;
    for (UINT c = first; c <= last; ++c) {
        const text::glyph& g = text::face_glyph(*face, c);
        out[c - first] = ABC{g.lbearing, static_cast<UINT>(g.rbearing - g.lbearing), g.advance_x - g.rbearing};
    }
    return TRUE;
}

UINT SetTextAlign(HDC dc, UINT align) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return GDI_ERROR;
    UINT old = d->s.text_align;
    d->s.text_align = align;
    gdi::record(*d, "SetTextAlign %#x", align);
    return old;
}

BOOL TextOut(HDC dc, int x, int y, const char* text, int n) {
    static const char name[] = "port::TextOut";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!gdi::check_text(name, text, n)) return FALSE;
    gdi::record(*d, "TextOut %d,%d \"%s\" colour=#%06x bk=%s align=%#x", x, y, gdi::quoted(text, n).c_str(),
                gdi::rgb_of(d->s.text_colour), d->s.bk_mode == TRANSPARENT ? "transparent" : "opaque", d->s.text_align);
    return gdi::draw_run(*d, x, y, text, n, d->s.text_align, nullptr, nullptr, -1) ? TRUE : FALSE;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT n, const int* dx) {
    static const char name[] = "port::ExtTextOut";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (n > 0x7FFFFFFF || !gdi::check_text(name, text, static_cast<int64_t>(n))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && !rect) {
        log_line(log_level::error, name, "options %#x need a rectangle", options);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    gdi::record(*d, "ExtTextOut %d,%d options=%#x \"%s\" colour=#%06x bk=%s align=%#x", x, y, options,
                gdi::quoted(text ? text : "", static_cast<int32_t>(n)).c_str(), gdi::rgb_of(d->s.text_colour),
                d->s.bk_mode == TRANSPARENT ? "transparent" : "opaque", d->s.text_align);
    return gdi::draw_run(*d, x, y, text ? text : "", static_cast<int32_t>(n), d->s.text_align,
                         (options & ETO_CLIPPED) ? rect : nullptr, (options & ETO_OPAQUE) ? rect : nullptr, -1)
               ? TRUE
               : FALSE;
}

int DrawText(HDC dc, const char* text, int n, RECT* rect, UINT format) {
    static const char name[] = "port::DrawText";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    if (n == -1 && text) n = static_cast<int>(std::strlen(text));
    if (!gdi::check_text(name, text, n) || !rect) {
        if (!rect) {
            log_line(log_level::error, name, "no rectangle");
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return 0;
    }
    gdi::record(*d, "DrawText %d,%d,%d,%d \"%s\" format=%#x colour=#%06x bk=%s", rect->left, rect->top, rect->right,
                rect->bottom, gdi::quoted(text ? text : "", n).c_str(), format, gdi::rgb_of(d->s.text_colour),
                d->s.bk_mode == TRANSPARENT ? "transparent" : "opaque");
    auto face = gdi::measuring(*d->s.font);
    if (!face) return 0;
    // The prefix: "&&" is one "&", "&x" underlines x.
    std::string shown;
    int32_t underline = -1;
    for (int i = 0; i < n; ++i) {
        if (!(format & DT_NOPREFIX) && text[i] == '&') {
            if (i + 1 < n && text[i + 1] == '&') {
                shown += '&';
                ++i;
            } else if (i + 1 < n) {
                underline = static_cast<int32_t>(shown.size());
            }
            continue;
        }
        shown += text[i];
    }
    struct line {
        size_t begin, end;
        int64_t width;
    };
    std::vector<line> lines;
    const char* s = shown.c_str();
    int64_t limit = static_cast<int64_t>(rect->right) - rect->left;
    auto width_of = [&](size_t b, size_t e) { return gdi::advance_sum(*face, s + b, static_cast<int32_t>(e - b)); };
    size_t at = 0;
    while (at <= shown.size()) {
        size_t end = (format & DT_SINGLELINE) ? shown.size() : shown.find('\n', at);
        if (end == std::string::npos) end = shown.size();
        size_t stop = end;
        if (stop > at && s[stop - 1] == '\r') --stop;
        if (format & DT_WORDBREAK) {
            // Breaks at spaces so each line fits; a word longer than the
            // width stands on its own line. The width up to each space grows
            // by the piece since the last one, so only the word that did not
            // fit is measured again: linear in the text.
            size_t b = at;
            while (true) {
                size_t last_fit = std::string::npos, c = b, from = b;
                int64_t w = 0, fit_width = 0;
                while (true) {
                    while (c < stop && s[c] != ' ') ++c;
                    w += width_of(from, c);
                    from = c;
                    if (w > limit) break;
                    last_fit = c;
                    fit_width = w;
                    if (c == stop) break;
                    ++c;
                }
                // Nothing fits: the first word alone, which is where the
                // measuring stopped.
                size_t e = last_fit == std::string::npos ? c : last_fit;
                lines.push_back({b, e, last_fit == std::string::npos ? w : fit_width});
                b = e;
                while (b < stop && s[b] == ' ') ++b;
                if (b >= stop) break;
            }
        } else {
            lines.push_back({at, stop, width_of(at, stop)});
        }
        if (end >= shown.size()) break;
        at = end + 1;
    }
    const text::metrics& m = text::face_metrics(*face);
    int64_t height = static_cast<int64_t>(lines.size()) * m.height;
    if (format & DT_CALCRECT) {
        int64_t widest = 0;
        for (const line& l : lines) widest = std::max(widest, l.width);
        // A word wider than the rectangle widens it, so a caller that
        // fits text to a box sees that it does not fit.
        if (!(format & DT_WORDBREAK) || lines.size() == 1 || widest > limit)
            rect->right = static_cast<LONG>(rect->left + widest);
        rect->bottom = static_cast<LONG>(rect->top + height);
        return static_cast<int>(height);
    }
    int64_t y = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (static_cast<int64_t>(rect->bottom) - rect->top - m.height) / 2;
        else if (format & DT_BOTTOM)
            y = static_cast<int64_t>(rect->bottom) - m.height;
    }
    for (const line& l : lines) {
        int64_t x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (limit - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        int32_t u = underline >= static_cast<int32_t>(l.begin) && underline < static_cast<int32_t>(l.end)
                        ? underline - static_cast<int32_t>(l.begin)
                        : -1;
        if (!gdi::draw_run(*d, x, y, s + l.begin, static_cast<int32_t>(l.end - l.begin), TA_TOP | TA_LEFT, rect,
                           nullptr, u))
            return 0;
        y += m.height;
    }
    return static_cast<int>(height);
}

}  // namespace win

bool glyph_extents(win::HFONT font, glyph_extent out[256]) {
    static const char name[] = "port::glyph_extents";
    auto f = handle_get<gdi::font_obj>(font.id(), handle_kind::font);
    if (!f || !out) {
        log_line(log_level::error, name, "%s", !out ? "no table" : "no such font");
        if (!out) win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return false;
    }
    auto face = gdi::sized(*f, 0, false);
    if (!face) return false;
    for (uint32_t c = 0; c < 256; ++c) {
        const text::glyph& g = text::face_glyph(*face, c);
        out[c] = g.present ? glyph_extent{g.lbearing, g.rbearing, g.advance_x, g.ascent, g.descent}
                           : glyph_extent{0, 0, 0, 0, 0};
    }
    return true;
}

}  // namespace port

