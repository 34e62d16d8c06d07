// Rectangle conversions the painter's two paint paths share: Windows
// rectangles (edges) against region rectangles (size and place).
#pragma once
#include "imaging/planes/region_rect.h"
#include "markup/captions/region_spans.h"
#include "port/ui/ui.h"

namespace canvas_rects {

inline region_rect region_of(const port::win::RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return region_rect();
    return region_rect(r.right - r.left, r.bottom - r.top, r.left, r.top);
}

inline region_rect region_of(const region_box& b) { return region_of(port::win::RECT{b.left, b.top, b.right, b.bottom}); }

inline port::win::RECT rect_of(const region_rect& r) {
    return port::win::RECT{r.x, r.y, static_cast<int32_t>(r.right()), static_cast<int32_t>(r.bottom())};
}

// The overlap, or an empty rectangle at the origin.
inline region_rect cut(const region_rect& a, const region_rect& b) {
    region_rect r;
    r.intersect(a, b);
    return r.is_empty() ? region_rect() : r;
}

// What a paint sends to the window: all it drew on a whole paint, else the
// window's update area; what lies beyond that area waits in `dirty` for a later
// paint. `blit` gains what was still waiting.
inline region_rect shown_part(region_rect& blit, region_rect& dirty, bool whole, const port::win::RECT& update) {
    blit.unite(dirty);
    if (whole) {
        dirty.clear();
        return blit;
    }
    region_rect shown = region_of(update);
    region_rect both = shown;
    both.unite(blit);
    if (both.width != shown.width || both.height != shown.height)
        dirty = blit;
    else
        dirty.clear();
    return shown;
}

}  // namespace canvas_rects
