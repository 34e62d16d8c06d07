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

}  // namespace canvas_rects
