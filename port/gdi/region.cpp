// Regions as banded rectangle lists, and the rectangle calls.
#include <algorithm>

#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi_internal.h"

namespace port {
namespace gdi {
namespace {

// Right and bottom edges are exclusive, so rectangles that touch do not share a point.
bool inside(const std::vector<RECT>& rects, LONG x, LONG y) {
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

bool keep(int mode, bool a, bool b) {
    switch (mode) {
    case win::RGN_AND:
        return a && b;
    case win::RGN_OR:
        return a || b;
    case win::RGN_XOR:
        return a != b;
    case win::RGN_DIFF:
        return a && !b;
    default:
        // Keeps the first region and ignores the second. CombineRgn handles RGN_COPY before it
        // gets here and rejects modes outside the known range.
        return a;
    }
}

// Compares horizontal extents of two runs of n rectangles starting at a and b. The caller has
// already established that both bands hold n rectangles.
bool same_spans(const std::vector<RECT>& out, size_t a, size_t b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (out[a + i].left != out[b + i].left || out[a + i].right != out[b + i].right) return false;
    return true;
}

}  // namespace

// Counts rectangles, so the answer relies on the list being in merged form: two stacked halves of
// one rectangle must have been joined to count as simple.
int region_type(const std::vector<RECT>& rects) {
    if (rects.empty()) return win::NULLREGION;
    return rects.size() == 1 ? win::SIMPLEREGION : win::COMPLEXREGION;
}

RECT region_box(const std::vector<RECT>& rects) {
    if (rects.empty()) return RECT{0, 0, 0, 0};
    RECT box = rects[0];
    for (const RECT& r : rects) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    return box;
}

std::vector<RECT> region_combine(const std::vector<RECT>& a, const std::vector<RECT>& b, int mode) {
    // Every edge of either region is a grid line; each cell of the grid is
    // wholly in or out of each region, so its top-left corner decides.
    std::vector<LONG> xs, ys;
    for (const auto* set : {&a, &b}) {
        for (const RECT& r : *set) {
            xs.push_back(r.left);
            xs.push_back(r.right);
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<RECT> out;
    size_t prev_start = 0, prev_count = 0;
    // Writing the bound as j + 1 avoids the unsigned wraparound that size() - 1 would give for an
    // empty grid.
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        LONG top = ys[j], bottom = ys[j + 1];
        size_t start = out.size();
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            if (!keep(mode, inside(a, xs[i], top), inside(b, xs[i], top))) continue;
            // A cell extends the last rectangle only if that one belongs to this band and ends
            // where the cell begins. Without the check against start, a cell could stretch a
            // rectangle of the band above.
            if (out.size() > start && out.back().right == xs[i])
                out.back().right = xs[i + 1];
            else
                out.push_back(RECT{xs[i], top, xs[i + 1], bottom});
        }
        size_t count = out.size() - start;
        // A band equal to the one just above it and touching it joins it.
        if (count && count == prev_count && out[prev_start].bottom == top && same_spans(out, prev_start, start, count)) {
            // prev_start and prev_count stay as they are, so a third matching band can join the
            // same rectangles: 0-5, 5-10 and 10-20 end up as one band 0-20.
            for (size_t k = 0; k < count; ++k) out[prev_start + k].bottom = bottom;
            out.resize(start);
            continue;
        }
        // An empty band leaves the previous one recorded, but the next band's top then no longer
        // equals that bottom, so nothing merges across the gap.
        if (count) {
            prev_start = start;
            prev_count = count;
        }
    }
    return out;
}

}  // namespace gdi

namespace win {
namespace {

// Yields an empty pointer for a handle that does not name a live region, after logging it; callers
// turn that into their own failure result.
std::shared_ptr<gdi::region_obj> region_of(HRGN h) {
    static const char name[] = "port::region_of";
    auto r = handle_get<gdi::region_obj>(h.id(), handle_kind::region);
    if (!r) log_line(log_level::error, name, "no such region %#x", h.id());
    return r;
}

}  // namespace

}  // namespace win

namespace gdi {

win::HRGN region_from_rects(const std::vector<RECT>& rects) {
    auto r = std::make_shared<region_obj>();
    // OR with an empty region puts arbitrary rectangles into banded form: overlaps vanish and
    // empty ones drop out. {0,0,10,10} with {5,0,15,10} becomes the single {0,0,15,10}.
    r->rects = region_combine(rects, {}, win::RGN_OR);
    return win::HRGN(enter(handle_kind::region, std::move(r)));
}

// Hands out a copy, so later changes to the region do not reach the caller's list. On failure out
// keeps its contents.
bool region_rects(win::HRGN region, std::vector<RECT>* out) {
    auto r = win::region_of(region);
    if (!r) return false;
    *out = r->rects;
    return true;
}

}  // namespace gdi

namespace win {

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<gdi::region_obj>();
    // Corners may come in any order. If they enclose no area, the result is still a valid handle,
    // to a region with no rectangles.
    RECT rc{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (rc.left < rc.right && rc.top < rc.bottom) r->rects.push_back(rc);
    return HRGN(gdi::enter(handle_kind::region, std::move(r)));
}

// dst must already be a live region, and its old contents are replaced. It may also be a or b,
// because the result is built apart and stored last; each failure returns before dst changes.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    static const char name[] = "port::CombineRgn";
    auto d = region_of(dst);
    auto ra = region_of(a);
    if (!d || !ra) return ERROR;
    if (mode < RGN_AND || mode > RGN_COPY) {
        log_line(log_level::error, name, "no combining mode %d", mode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    std::vector<RECT> result;
    // b is not looked up for a copy, so its handle need not be valid in that mode.
    if (mode == RGN_COPY) {
        result = ra->rects;
    } else {
        auto rb = region_of(b);
        if (!rb) return ERROR;
        result = gdi::region_combine(ra->rects, rb->rects, mode);
    }
    d->rects = std::move(result);
    return gdi::region_type(d->rects);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto r = region_of(region);
    if (!r) return FALSE;
    for (const RECT& rc : r->rects)
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return TRUE;
    return FALSE;
}

// An empty region is not a failure: it gives an all-zero box and NULLREGION.
int GetRgnBox(HRGN region, RECT* out) {
    static const char name[] = "port::GetRgnBox";
    auto r = region_of(region);
    if (!r) return ERROR;
    if (!out) {
        log_line(log_level::error, name, "no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    *out = gdi::region_box(r->rects);
    return gdi::region_type(r->rects);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto r = region_of(region);
    if (!r) return ERROR;
    // Moving all rectangles by the same amount preserves their order and bands, so the list needs
    // no recombining.
    for (RECT& rc : r->rects) OffsetRect(&rc, dx, dy);
    return gdi::region_type(r->rects);
}

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

// A null pointer and a rectangle with reversed edges both count as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // Built in a local so that out may be a or b. Rectangles that merely touch, such as right 10
    // against left 10, give zero width and count as not intersecting.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return FALSE;
    // An empty operand is ignored, not merged; otherwise {0,0,0,0} would drag the union out to the
    // origin.
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (ea) {
        *out = *b;
    } else if (eb) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

// Negative amounts shrink, and nothing stops the edges crossing: {0,0,10,10} by -6 becomes
// {6,6,4,4}, which IsRectEmpty reports as empty.
BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}

// Compares coordinates, so two empty rectangles at different places differ, and a null pointer
// equals nothing, not even another null.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // namespace win
}  // namespace port
