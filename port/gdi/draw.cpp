// Pens, lines, polylines, polygons and rectangles. Every call first gathers
// the pixels it covers as spans, clipped to the DC's bounds in 64-bit
// arithmetic, and then paints each covered pixel exactly once, so raster
// modes such as R2_NOT and R2_XORPEN undo themselves when drawn twice.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"
#include "port/gdi/raster.h"
#include "port/gdi/record.h"

namespace port {
namespace gdi {

// Draws shapes in two stages that meet in a list of spans, each a row y with a half-open range of
// x in DC coordinates. The shape functions append spans cut to dc_bounds, and paint_spans_brush
// merges them, cuts them to the visible rectangles and combines brush and bitmap row by row.
// Interiors use the brush in R2_COPYPEN and are painted before the outline, which uses the pen and
// the DC's rop2. Calls also describe themselves through record, which does nothing without a
// recorder and cuts a line at 511 characters.
void record(const dc_obj& d, const char* format, ...) {
    if (!d.recorder || !*d.recorder) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    (*d.recorder)(line);
}

// The box may cover gaps between visible rectangles. It serves to limit the work of gathering
// spans; the exact clipping happens in paint_spans_brush.
RECT dc_bounds(const dc_obj& d) { return region_box(dc_visible(d)); }

namespace {

// The three-operand code that applies the line mode rop2 (bit P*2 + D of
// rop2 - 1 is its result) with the pen as pattern.
uint8_t rop3_of(int rop2) {
    unsigned r = static_cast<unsigned>(rop2 - 1) & 0xF;
    uint8_t code = 0;
    // The middle bit of t, the source operand, is ignored, so each result is set for both its
    // values. R2_COPYPEN is 13: r = 12 has bits 2 and 3 set, which fills t = 4 to 7 and gives
    // 0xF0. R2_XORPEN is 7: r = 6 gives bits 1, 3, 4 and 6, or 0x5A.
    for (int t = 0; t < 8; ++t) {
        int p = (t >> 2) & 1, dst = t & 1;
        if (r & (1u << (p * 2 + dst))) code = static_cast<uint8_t>(code | (1u << t));
    }
    return code;
}

// Leaves the spans sorted by row and then x, with no overlap inside a row. Without this, a pixel
// covered twice would be inverted twice by R2_NOT and seem undrawn.
void merge(std::vector<span>& spans) {
    std::sort(spans.begin(), spans.end(), [](const span& a, const span& b) {
        return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
    });
    size_t out = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].x0 >= spans[i].x1) continue;
        // Spans that merely touch are joined too: [2, 5), [5, 9) and [7, 8) become [2, 9). The
        // write position out never passes i, so the list can be compacted in place.
        if (out > 0 && spans[out - 1].y == spans[i].y && spans[i].x0 <= spans[out - 1].x1) {
            spans[out - 1].x1 = std::max(spans[out - 1].x1, spans[i].x1);
        } else {
            spans[out++] = spans[i];
        }
    }
    spans.resize(out);
}

}  // namespace

// Reorders and merges the caller's list as a side effect. Nothing happens without a target bitmap,
// with a null brush or with no spans. Painting each pixel once also relies on the visible
// rectangles not overlapping one another.
void paint_spans_brush(dc_obj& d, std::vector<span>& spans, const brush_obj& brush, int rop2) {
    dc_target tg = dc_pixels(d);
    if (!tg || brush.kind == brush_obj::null || spans.empty()) return;
    merge(spans);
    bitmap_obj& b = *tg.b;
    pixel_format f = b.format();
    uint32_t mask = f.value_mask();
    uint8_t code = rop3_of(rop2);
    std::vector<RECT> visible = dc_visible(d);
    if (tg.noting()) {
        RECT box = region_box(visible);
        // The bounds start inside out, so that the spans pull them into shape. The result is then
        // cut to the visible box, which also keeps the values small enough for touch to narrow. It
        // is one enclosing rectangle and may cover more than is painted.
        int64_t top = box.bottom, bottom = box.top, left = box.right, right = box.left;
        for (const span& s : spans) {
            top = std::min(top, s.y), bottom = std::max(bottom, s.y + 1);
            left = std::min(left, s.x0), right = std::max(right, s.x1);
        }
        tg.touch(std::max<int64_t>(left, box.left), std::max<int64_t>(top, box.top), std::min<int64_t>(right, box.right),
                 std::min<int64_t>(bottom, box.bottom));
    }
    // Indexed by the cell's low bit: 0 selects the text colour, 1 the background colour.
    uint32_t mono[2] = {f.encode(rgb_of(d.s.text_colour)), f.encode(rgb_of(d.s.bk_colour))};
    uint32_t solid = f.encode(brush.colour);
    std::vector<uint32_t> pat, dst, out;
    for (const span& s : spans) {
        for (const RECT& r : visible) {
            if (s.y < r.top || s.y >= r.bottom) continue;
            // Clipping is done in 64 bits; after it both ends lie within a visible rectangle, so
            // the narrowing casts below keep their values.
            int64_t x0 = std::max<int64_t>(s.x0, r.left), x1 = std::min<int64_t>(s.x1, r.right);
            if (x0 >= x1) continue;
            int32_t n = static_cast<int32_t>(x1 - x0);
            pat.resize(static_cast<size_t>(n));
            dst.resize(static_cast<size_t>(n));
            out.resize(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                if (brush.kind == brush_obj::solid) {
                    pat[static_cast<size_t>(i)] = solid;
                } else {
                    // The 8x8 pattern is anchored to DC coordinates, not to the store, so
                    // neighbouring shapes line up. The mask also works left of and above the
                    // origin: x = -1 takes column 7, and y = 10 takes row 2.
                    uint32_t cell = brush.cells[(s.y & 7) * 8 + ((x0 + i) & 7)];
                    pat[static_cast<size_t>(i)] = brush.mono ? mono[cell & 1] : f.encode(cell);
                }
            }
            int32_t y = static_cast<int32_t>(s.y);
            row_read(b, y + tg.oy, static_cast<int32_t>(x0) + tg.ox, n, dst.data());
            // The pattern is passed twice, also in the source's place, because the codes from
            // rop3_of do not depend on the source.
            raster_eval(code, pat.data(), pat.data(), dst.data(), out.data(), n, mask);
            row_write(b, y + tg.oy, static_cast<int32_t>(x0) + tg.ox, n, out.data());
        }
    }
}

// Sets nothing but the colour, so it relies on a new brush_obj being of the solid kind.
void paint_spans(dc_obj& d, std::vector<span>& spans, uint32_t rgb, int rop2) {
    brush_obj b;
    b.colour = rgb;
    paint_spans_brush(d, spans, b, rop2);
}

// Finds, for each row, where the edges cross it and keeps the stretches between crossings that the
// fill mode calls inside. The last point is joined to the first, so callers need not close the
// shape. Spans are appended to out, and fewer than three points add none.
void polygon_spans(const win::POINT* points, int count, int fill_mode, const RECT& clip, std::vector<span>* out) {
    if (count < 3) return;
    int64_t ymin = points[0].y, ymax = points[0].y;
    for (int i = 1; i < count; ++i) {
        ymin = std::min<int64_t>(ymin, points[i].y);
        ymax = std::max<int64_t>(ymax, points[i].y);
    }
    // Only rows inside the clip are scanned, so a huge polygon costs no more rows than the target
    // has.
    ymin = std::max<int64_t>(ymin, clip.top);
    ymax = std::min<int64_t>(ymax, clip.bottom);
    struct crossing {
        long double x;
        int dir;
    };
    std::vector<crossing> xs;
    for (int64_t y = ymin; y < ymax; ++y) {
        xs.clear();
        for (int i = 0; i < count; ++i) {
            const win::POINT& a = points[i];
            const win::POINT& b = points[(i + 1) % count];
            // A horizontal edge has no single crossing and would divide by zero below; its
            // neighbours mark the ends of the row.
            if (a.y == b.y) continue;
            int64_t lo = std::min<int64_t>(a.y, b.y), hi = std::max<int64_t>(a.y, b.y);
            // The lower end of an edge is excluded, so a corner shared by edges from y = 0 to 5
            // and from 5 to 9 counts once at row 5. Counting it twice would flip inside and
            // outside for the rest of the row.
            if (y < lo || y >= hi) continue;
            // Linear interpolation along the edge: from (0, 0) to (10, 4), row 1 crosses at x =
            // 2.5.
            long double x = a.x + static_cast<long double>(y - a.y) * (static_cast<long double>(b.x) - a.x) /
                                      (static_cast<long double>(b.y) - a.y);
            xs.push_back({x, b.y > a.y ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const crossing& p, const crossing& q) { return p.x < q.x; });
        int wind = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            // Take two nested squares drawn in the same direction. Winding counts 1, 2, 1, 0, so
            // the middle is filled; alternate counts 1, 2, 3, 4, and the even 2 leaves the middle
            // open.
            wind += fill_mode == win::WINDING ? xs[k].dir : 1;
            bool inside = fill_mode == win::WINDING ? wind != 0 : (wind & 1) != 0;
            if (!inside) continue;
            // Rounding both ends up covers the pixels with left <= x < right: crossings at 2.5 and
            // 6 give pixels 3, 4 and 5. Polygons that share an edge therefore neither overlap nor
            // leave a gap there.
            long double l = std::max<long double>(std::ceil(xs[k].x), clip.left);
            long double r = std::min<long double>(std::ceil(xs[k + 1].x), clip.right);
            if (l < r) out->push_back({y, static_cast<int64_t>(l), static_cast<int64_t>(r)});
        }
    }
}

namespace {

// The pixels of a 1-pixel line without its last point, inside clip. The
// pixel for each step along the longer axis is the nearest to the true line
// (halves round down the screen), found in closed form so a line far outside
// the target costs nothing. step is the running count for dotted pens.
void thin_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const RECT& clip, bool dotted, int64_t* step,
               std::vector<span>* out) {
    int64_t dx = x1 - x0, dy = y1 - y0;
    bool x_major = std::llabs(dx) >= std::llabs(dy);
    int64_t n = x_major ? std::llabs(dx) : std::llabs(dy);
    // A line of no length draws nothing and leaves the dot count alone. It would also make the
    // divisor below zero.
    if (n == 0) return;
    int64_t major0 = x_major ? x0 : y0, minor0 = x_major ? y0 : x0;
    int64_t dmajor = x_major ? dx : dy, dminor = x_major ? dy : dx;
    int64_t sgn = dmajor > 0 ? 1 : -1;
    int64_t lo = x_major ? clip.left : clip.top, hi = x_major ? clip.right : clip.bottom;
    // Steps i in [0, n) whose major coordinate major0 + sgn * i is in [lo, hi).
    int64_t i0, i1;
    // Solving for the range of steps skips the part outside the clip. Going right from -1000 with
    // the clip at 0 starts at step 1000. Going left from 10 in a clip of [0, 8) uses steps 3 to
    // 10, which are x = 7 down to 0.
    if (sgn > 0) {
        i0 = std::max<int64_t>(0, lo - major0);
        i1 = std::min<int64_t>(n, hi - major0);
    } else {
        i0 = std::max<int64_t>(0, major0 - (hi - 1));
        i1 = std::min<int64_t>(n, major0 - lo + 1);
    }
    for (int64_t i = i0; i < i1; ++i) {
        // Computes floor(i * dminor / n + 1/2) in whole numbers. With n = 4 and dminor = 2, step 1
        // gives 8 / 8 = 1, so the exact half goes down the screen. Two 32-bit extents multiplied
        // and doubled can exceed 64 bits, hence the 128-bit type.
        __int128 num = static_cast<__int128>(2) * i * dminor + n;
        __int128 den = static_cast<__int128>(2) * n;
        __int128 q = num / den;
        // Division truncates toward zero, so a negative remainder needs one less. With n = 4,
        // dminor = -3 and i = 1, -2 / 8 gives 0 and is corrected to -1.
        if ((num % den) != 0 && num < 0) --q;  // floor
        int64_t major = major0 + sgn * i, minor = minor0 + static_cast<int64_t>(q);
        // Three pixels on, three off. Steps are counted from the line's true start, and the count
        // later grows by the full length, so clipping does not shift the dots.
        if (dotted && ((*step + i) % 6) >= 3) continue;
        int64_t x = x_major ? major : minor, y = x_major ? minor : major;
        // The step range limits the longer axis alone, so the other coordinate still has to be
        // tested here.
        if (y < clip.top || y >= clip.bottom || x < clip.left || x >= clip.right) continue;
        out->push_back({y, x, x + 1});
    }
    *step += n;
}

// The pixels whose centres lie closer than width / 2 to the segment: a
// stroke with round caps; strokes of a polyline overlap at their joints into
// round joins. Odd widths centre on pixels, even ones between them.
void wide_segment(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t width, const RECT& clip,
                  std::vector<span>* out) {
    // c is where a pixel is sampled. Width 3 has r = 1.5 and covers rows -1, 0 and 1 around a
    // horizontal line at 0; width 2 has r = 1, samples at y + 0.5 and covers rows -1 and 0.
    double r = width / 2.0, c = (width % 2 == 0) ? 0.5 : 0.0;
    double ax = static_cast<double>(x0), ay = static_cast<double>(y0);
    double bx = static_cast<double>(x1), by = static_cast<double>(y1);
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy, len = std::sqrt(len2);
    // One extra row on each side allows for rounding; the tests inside the loop decide which rows
    // are really covered.
    int64_t top = std::max<int64_t>(clip.top, static_cast<int64_t>(std::floor(std::min(ay, by) - r - 1)));
    int64_t bottom = std::min<int64_t>(clip.bottom, static_cast<int64_t>(std::ceil(std::max(ay, by) + r + 1)));
    for (int64_t y = top; y < bottom; ++y) {
        double py = static_cast<double>(y) + c;
        // Starts as an empty interval that the two caps and the band widen. The stroke is convex,
        // so a row meets it in one stretch and two ends are enough to describe it.
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        auto disc = [&](double cx, double cy) {
            double h = r * r - (py - cy) * (py - cy);
            if (h <= 0) return;
            double w = std::sqrt(h);
            lo = std::min(lo, cx - w);
            hi = std::max(hi, cx + w);
        };
        disc(ax, ay);
        disc(bx, by);
        // A segment whose ends coincide has no band, and the caps alone leave a round dot.
        if (len2 > 0) {
            // The band: 0 <= projection <= len2 and |cross| < r * len, both
            // linear in px.
            double l = -HUGE_VAL, h = HUGE_VAL;
            bool empty = false;
            auto bound = [&](double a, double b0, double low, double high, bool open) {
                // low < a * px + b0 < high (open) or low <= ... <= high.
                if (a == 0) {
                    bool in = open ? (b0 > low && b0 < high) : (b0 >= low && b0 <= high);
                    if (!in) empty = true;
                    return;
                }
                // Dividing by a negative factor swaps the two limits, so they are put back in
                // order before narrowing the interval.
                double p = (low - b0) / a, q = (high - b0) / a;
                if (p > q) std::swap(p, q);
                l = std::max(l, p);
                h = std::min(h, q);
            };
            // The first condition keeps px between the two ends of the segment, the second within
            // r of its line. Both are left scaled by the length, which avoids a division.
            bound(dx, (py - ay) * dy - ax * dx, 0, len2, false);
            bound(-dy, dx * (py - ay) + dy * ax, -r * len, r * len, true);
            if (!empty && l < h) {
                lo = std::min(lo, l);
                hi = std::max(hi, h);
            }
        }
        if (!(lo < hi)) continue;
        // Pixels x with lo < x + c < hi.
        double first = std::floor(lo - c) + 1, last = std::ceil(hi - c) - 1;
        first = std::max(first, static_cast<double>(clip.left));
        last = std::min(last, static_cast<double>(clip.right) - 1);
        if (first > last) continue;
        out->push_back({y, static_cast<int64_t>(first), static_cast<int64_t>(last) + 1});
    }
}

// Gathers the pixels of one polyline with the DC's pen.
void stroke(const pen_obj& pen, const win::POINT* p, size_t count, const RECT& clip, std::vector<span>* out) {
    if (pen.style == win::PS_NULL || count < 2) return;
    // A wide pen is drawn solid even when its style is PS_DOT.
    if (pen.width > 1) {
        for (size_t i = 0; i + 1 < count; ++i)
            wide_segment(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, pen.width, clip, out);
        return;
    }
    // One count runs through all segments, so dots continue round the corners. Each segment omits
    // its last point, which the next one starts with, so an open polyline lacks only its final
    // pixel.
    int64_t step = 0;
    for (size_t i = 0; i + 1 < count; ++i)
        thin_line(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, clip, pen.style == win::PS_DOT, &step, out);
}

const char* style_name(win::UINT style) {
    return style == win::PS_DOT ? "dot" : style == win::PS_NULL ? "null" : "solid";
}

// Strokes a polyline with the DC's pen and mode; records it first.
void draw_polyline(dc_obj& d, const char* call, const win::POINT* p, size_t count) {
    if (d.recorder) {
        std::string pts;
        // Points stop being added once the text reaches 400 characters, leaving room for the rest
        // of the line in record's 512-byte buffer.
        for (size_t i = 0; i < count && pts.size() < 400; ++i)
            pts += (i ? " " : "") + std::to_string(p[i].x) + "," + std::to_string(p[i].y);
        record(d, "%s pen=%s/%d/#%06x rop2=%d points=%s", call, style_name(d.s.pen->style), d.s.pen->width,
               d.s.pen->colour, d.s.rop2, pts.c_str());
    }
    // All segments go into one list before painting, so pixels shared at the joints are merged and
    // drawn once.
    std::vector<span> spans;
    stroke(*d.s.pen, p, count, dc_bounds(d), &spans);
    paint_spans(d, spans, d.s.pen->colour, d.s.rop2);
}

// A negative count fails the same test as one that is too small, so callers may cast the count to
// size_t afterwards.
bool check_points(const char* name, const win::POINT* points, int64_t count, int64_t least) {
    if (!points || count < least) {
        log_line(log_level::error, name, "%s (%lld points)", points ? "too few points" : "no points",
                 static_cast<long long>(count));
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

// Gives the pixels of a solid line one pixel wide, without its end point.
void line_spans(win::POINT from, win::POINT to, const RECT& clip, std::vector<span>* out) {
    int64_t step = 0;
    thin_line(from.x, from.y, to.x, to.y, clip, false, &step, out);
}

}  // namespace gdi

namespace win {

HPEN CreatePen(int style, int width, COLORREF colour) {
    static const char name[] = "port::CreatePen";
    if ((style != PS_SOLID && style != PS_DOT && style != PS_NULL) || width < 0) {
        log_line(log_level::error, name, "no pen of style %d, width %d", style, width);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<gdi::pen_obj>();
    p->style = static_cast<UINT>(style);
    // Width 0 becomes one pixel. The colour is converted to RGB order here, once, unlike the DC's
    // text and background colours.
    p->width = width < 1 ? 1 : width;
    p->colour = gdi::rgb_of(colour);
    return HPEN(gdi::enter(handle_kind::pen, std::move(p)));
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    // The old position is handed out before it is overwritten. It belongs to the saved state, so
    // RestoreDC brings it back too.
    if (old) *old = d->s.position;
    d->s.position = POINT{x, y};
    gdi::record(*d, "MoveToEx %d,%d", x, y);
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    POINT p[2] = {d->s.position, POINT{x, y}};
    gdi::draw_polyline(*d, "LineTo", p, 2);
    // The position moves to the end even when nothing was visible. A thin line from (0, 0) to (5,
    // 0) paints x = 0 to 4, and the next LineTo begins with the pixel left out.
    d->s.position = p[1];
    return TRUE;
}

// Neither uses nor moves the current position.
BOOL Polyline(HDC dc, const POINT* points, int count) {
    static const char name[] = "port::Polyline";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!gdi::check_points(name, points, count, 2)) return FALSE;
    gdi::draw_polyline(*d, "Polyline", points, static_cast<size_t>(count));
    return TRUE;
}

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines) {
    static const char name[] = "port::PolyPolyline";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    if (!points || !counts || polylines == 0) {
        log_line(log_level::error, name, "no polylines");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The counts are checked before any drawing, so a bad one leaves the bitmap untouched instead
    // of half drawn.
    for (DWORD i = 0; i < polylines; ++i) {
        if (counts[i] < 2) {
            log_line(log_level::error, name, "polyline %u has %u points", i, counts[i]);
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // Each polyline is its own stroke, as wide pens on the platform draw them.
    size_t at = 0;
    for (DWORD i = 0; i < polylines; ++i) {
        // Spans are merged within one polyline, not across them, so where two cross under
        // R2_XORPEN the shared pixels are inverted twice.
        gdi::draw_polyline(*d, "PolyPolyline", points + at, counts[i]);
        at += counts[i];
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    static const char name[] = "port::Polygon";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    // Two points are accepted: they enclose nothing to fill, but the outline still draws the line
    // between them.
    if (!gdi::check_points(name, points, count, 2)) return FALSE;
    gdi::record(*d, "Polygon fill=%s brush=#%06x count=%d", d->s.fill_mode == WINDING ? "winding" : "alternate",
                d->s.brush->colour, count);
    std::vector<gdi::span> spans;
    gdi::polygon_spans(points, count, d->s.fill_mode, gdi::dc_bounds(*d), &spans);
    gdi::paint_spans_brush(*d, spans, *d->s.brush, R2_COPYPEN);
    // The outline needs the first point again at the end, since stroke does not close a line by
    // itself.
    std::vector<POINT> closed(points, points + count);
    closed.push_back(points[0]);
    gdi::draw_polyline(*d, "Polygon outline", closed.data(), closed.size());
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return FALSE;
    gdi::record(*d, "Rectangle %d,%d,%d,%d brush=#%06x", left, top, right, bottom, d->s.brush->colour);
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    // After sorting the corners, a rectangle less than two pixels wide or high draws nothing yet
    // still succeeds.
    if (r - l < 2 || b - t < 2) return TRUE;
    RECT clip = gdi::dc_bounds(*d);
    std::vector<gdi::span> spans;
    // The fill leaves out a border of one pixel for the outline. For 0,0,10,10 it covers 1 to 8
    // and the frame runs along 0 and 9, because right and bottom are exclusive. At a width of two
    // the spans come out empty and are dropped by merge.
    for (int64_t y = std::max<int64_t>(t + 1, clip.top); y < std::min<int64_t>(b - 1, clip.bottom); ++y)
        spans.push_back({y, std::max<int64_t>(l + 1, clip.left), std::min<int64_t>(r - 1, clip.right)});
    gdi::paint_spans_brush(*d, spans, *d->s.brush, R2_COPYPEN);
    POINT frame[5] = {{static_cast<LONG>(l), static_cast<LONG>(t)},
                      {static_cast<LONG>(r - 1), static_cast<LONG>(t)},
                      {static_cast<LONG>(r - 1), static_cast<LONG>(b - 1)},
                      {static_cast<LONG>(l), static_cast<LONG>(b - 1)},
                      {static_cast<LONG>(l), static_cast<LONG>(t)}};
    gdi::draw_polyline(*d, "Rectangle outline", frame, 5);
    return TRUE;
}

// Draws a border one pixel thick inside the rectangle with the brush; the DC's pen and rop2 play
// no part.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    static const char name[] = "port::FrameRect";
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return 0;
    auto b = handle_get<gdi::brush_obj>(brush.id(), handle_kind::brush);
    if (!b || !rect) {
        log_line(log_level::error, name, "%s", !rect ? "no rectangle" : "no such brush");
        if (!rect) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    gdi::record(*d, "FrameRect %d,%d,%d,%d brush=#%06x", rect->left, rect->top, rect->right, rect->bottom, b->colour);
    if (IsRectEmpty(rect)) return 1;
    RECT clip = gdi::dc_bounds(*d);
    std::vector<gdi::span> spans;
    int64_t l = std::max<int64_t>(rect->left, clip.left), r = std::min<int64_t>(rect->right, clip.right);
    for (int64_t y = std::max<int64_t>(rect->top, clip.top); y < std::min<int64_t>(rect->bottom, clip.bottom); ++y) {
        // For the rectangle 2,2,6,5, rows 2 and 4 run from x = 2 to 5, and row 3 has just the
        // pixels 2 and 5.
        if (y == rect->top || y == rect->bottom - 1) {
            spans.push_back({y, l, r});
        } else {
            // Each side is tested against the nearer clip edge; paint_spans_brush cuts off
            // whatever lies beyond the other. In a rectangle one pixel wide both sides are the
            // same pixel, which merge reduces to one.
            if (rect->left >= clip.left) spans.push_back({y, rect->left, rect->left + 1});
            if (rect->right - 1 < clip.right) spans.push_back({y, rect->right - 1, static_cast<int64_t>(rect->right)});
        }
    }
    gdi::paint_spans_brush(*d, spans, *b, R2_COPYPEN);
    return 1;
}

}  // namespace win
}  // namespace port

namespace port {

bool dc_set_recorder(win::HDC dc, std::function<void(const std::string&)> recorder) {
    std::shared_ptr<gdi::dc_obj> d = gdi::dc_get(dc);
    if (!d) return false;
    // An empty function removes the recorder. It is kept outside the saved state, so SaveDC and
    // RestoreDC do not affect it.
    d->recorder = recorder ? std::make_shared<gdi::dc_recorder>(std::move(recorder)) : nullptr;
    return true;
}

}  // namespace port
