/*
 * Builds and combines regions stored as a flat array of spans, each a row with its first and last
 * column, both included. The constructors, the ellipse maker and the polygon fill all add through
 * add_span, which snaps columns, grows the storage and keeps an end mark behind the last span.
 * Intersection and complement walk their inputs once and so need them ordered by row, then by
 * column. The row index is cached and points into the span storage, so adding a span or resetting
 * drops it.
 */
#include "markup/captions/region_spans.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_critical.h"
#include "base/norva_log.h"

namespace {

const int32_t k_growth_step = 200;

}  // namespace

region_list_class::region_list_class(int32_t snap)
    : capacity_(0), snap_(snap), odd_end_(0), count_(0), growth_step_(k_growth_step), row_index_rows_(-1) {
    reset(snap);
}

// odd_end_ is set after the delegated constructor because its reset clears the field.
region_list_class::region_list_class(int32_t snap, int32_t odd_end) : region_list_class(snap) { odd_end_ = odd_end; }

region_list_class::region_list_class(int32_t snap, const region_box& box) : region_list_class(snap) {
    // The box excludes its right column and bottom row. The test runs in 64 bits, so box.right - 1
    // below cannot overflow.
    if (static_cast<int64_t>(box.right) - 1 < box.left) return;
    for (int64_t row = box.top; row < box.bottom; ++row) add_span(static_cast<int32_t>(row), box.left, box.right - 1);
}

region_list_class::region_list_class(int32_t snap, const region_list_class& a, const region_list_class& b)
    : region_list_class(snap) {
    // Must precede the first add_span, which reads it when snapping. The result follows a, not b.
    odd_end_ = a.odd_end_;
    const region_span* sa = a.spans();
    const region_span* sb = b.spans();
    int32_t ia = 0, ib = 0;
    while (ia < a.count_ && ib < b.count_) {
        const region_span& x = sa[ia];
        const region_span& y = sb[ib];
        if (x.row < y.row) {
            ++ia;
        } else if (y.row < x.row) {
            ++ib;
        } else if (x.last < y.first) {
            ++ia;
        } else if (y.last < x.first) {
            ++ib;
        } else {
            // The shared part runs from the later start to the earlier end: 2 to 8 and 5 to 12
            // give 5 to 8. Then the span that ends first is left behind, while the longer one
            // stays for the other list's next span.
            add_span(x.row, std::max(x.first, y.first), std::min(x.last, y.last));
            if (x.last < y.last)
                ++ia;
            else
                ++ib;
        }
    }
}

// Builds the complement: the pixels of the box that the region does not cover. With columns 0 to 9
// and spans 2 to 3 and 6 to 7 in a row, it adds 0 to 1, 4 to 5 and 8 to 9; a row without spans is
// added whole.
region_list_class::region_list_class(int32_t snap, const region_list_class& region, const region_box& box)
    : region_list_class(snap) {
    odd_end_ = region.odd_end_;
    const region_span* s = region.spans();
    const int64_t left = box.left;
    const int64_t right = static_cast<int64_t>(box.right) - 1;
    // The position carries over from row to row, so a span stored after one of a higher row would
    // be passed over.
    int32_t i = 0;
    // Spans are added only when they are not empty, so both ends lie in the box.
    auto add = [this](int64_t row, int64_t lo, int64_t hi) {
        if (lo <= hi) add_span(static_cast<int32_t>(row), static_cast<int32_t>(lo), static_cast<int32_t>(hi));
    };
    for (int64_t row = box.top; row < box.bottom; ++row) {
        while (i < region.count_ && s[i].row < row) ++i;
        int64_t c = left;
        for (; i < region.count_ && s[i].row == row; ++i) {
            add(row, std::max(left, c), std::min(right, static_cast<int64_t>(s[i].first) - 1));
            // c is the first column not yet dealt with. It is 64 bits wide so that a span ending
            // at the largest column does not wrap.
            c = static_cast<int64_t>(s[i].last) + 1;
        }
        add(row, std::max(left, c), right);
    }
}

void region_list_class::reset(int32_t snap) {
    static const char name[] = "region_list_class::reset";
    snap_ = snap;
    odd_end_ = 0;
    count_ = 0;
    growth_step_ = k_growth_step;
    // Capacity stays 0 if the allocation fails, so the next add_span goes through grow, which
    // makes a new storage object and tries again.
    capacity_ = 0;
    row_index_.release();
    row_index_rows_ = -1;
    storage_ = new malloc_memory_class();
    if (!storage_->malloc(static_cast<uint32_t>(k_growth_step * sizeof(region_span)))) {
        norva_log_error() << name << ": could not allocate memory" << norva_log_eol;
        storage_.release();
        return;
    }
    capacity_ = k_growth_step;
    write_end_mark();
}

int region_list_class::grow() {
    static const char name[] = "region_list_class::add_span";
    const int64_t capacity = static_cast<int64_t>(capacity_) + growth_step_;
    const int64_t bytes = capacity * static_cast<int64_t>(sizeof(region_span));
    void* p = nullptr;
    // The storage takes its size as 32 bits, so a larger byte count is refused here rather than
    // cut short.
    if (capacity <= INT32_MAX && bytes <= UINT32_MAX) {
        if (!storage_) storage_ = new malloc_memory_class();
        p = storage_->realloc(static_cast<uint32_t>(bytes));
    }
    if (!p) {
        // The old storage and its end mark stay; the span is dropped.
        norva_log_error() << name << ": could not grow the span storage to " << static_cast<long long>(capacity)
                          << " spans; span dropped" << norva_log_eol;
        return -1;
    }
    capacity_ = static_cast<int32_t>(capacity);
    return 0;
}

void region_list_class::write_end_mark() {
    if (storage_ && count_ < capacity_) static_cast<region_span*>(storage_->data())[count_].row = k_region_end_mark;
}

void region_list_class::add_span(int32_t row, int32_t first, int32_t last) {
    // The index goes first because growing may move the spans it points to. A caller who kept an
    // index from before must fetch it again.
    row_index_.release();
    row_index_rows_ = -1;
    // One slot stays free for the end mark, so a capacity of 200 holds 199 spans before it grows.
    if (count_ >= capacity_ - 1 && grow() != 0) return;
    region_span& s = static_cast<region_span*>(storage_->data())[count_];
    s.row = row;
    // Snapping widens the start to an even column and ends on an odd one: 3 to 6 becomes 2 to 5,
    // or 2 to 7 with odd_end_ set. An empty span must skip this, since 3 to 2 with odd_end_ would
    // turn into 2 to 3.
    if (snap_ && last >= first) {
        const int64_t end = static_cast<int64_t>(last) + (odd_end_ ? 2 : 1);
        s.first = (first / 2) * 2;
        s.last = static_cast<int32_t>((end / 2) * 2 - 1);
    } else {
        s.first = first;
        s.last = last;
    }
    // A span can also become empty by snapping: 6 to 6 without odd_end_ gives 6 to 5. It is not
    // counted, and the mark written next takes back the slot whose row was just overwritten.
    if (s.last >= s.first) ++count_;
    write_end_mark();
}

int region_list_class::get_row_index(int32_t rows, norva_ref_ptr<region_row_index_class>& index) {
    static const char name[] = "region_list_class::get_row_index";
    if (rows < 0) return -1;
    if (row_index_ && row_index_rows_ == rows) {
        index = row_index_;
        return 0;
    }
    row_index_.release();
    row_index_rows_ = -1;
    norva_ref_ptr<region_row_index_class> made(new region_row_index_class());
    if (rows > 0 && !made->set_array_length(rows)) {
        norva_log_error() << name << ": could not allocate the index of " << rows << " rows" << norva_log_eol;
        return -1;
    }
    const region_span** out = made->array();
    for (int32_t r = 0; r < rows; ++r) out[r] = nullptr;
    const region_span* s = spans();
    for (int32_t i = 0; i < count_; ++i) {
        // A span outside the rows would be written outside the index.
        if (s[i].row < 0 || s[i].row >= rows) continue;
        // Only a row's first span in list order is recorded; rows without spans stay null.
        if (!out[s[i].row]) out[s[i].row] = &s[i];
    }
    row_index_ = made;
    row_index_rows_ = rows;
    index = made;
    return 0;
}

// ---------------------------------------------------------------- makers

int make_ellipse_region(int32_t snap, const region_box& box, const region_point& centre, int32_t x_radius,
                        int32_t y_radius, norva_ref_ptr<region_list_class>& out) {
    static const char name[] = "make_ellipse_region";
    out.release();
    if (x_radius < 1 || y_radius < 1) {
        norva_log_error() << name << ": radii of " << x_radius << " and " << y_radius << " are illegal"
                          << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<region_list_class> region(new region_list_class(snap));
    // The rows at exactly y_radius from the centre are left out, as the ellipse has no width
    // there. If the box leaves no rows, the result is an empty region and 0.
    const int64_t first = std::max<int64_t>(box.top, static_cast<int64_t>(centre.y) - y_radius + 1);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(box.bottom) - 1, static_cast<int64_t>(centre.y) + y_radius - 1);
    const double left = box.left;
    const double right = static_cast<double>(box.right) - 1;
    for (int64_t i = first; i <= last; ++i) {
        const double t = std::fabs(static_cast<double>(centre.y - i)) / y_radius;
        if (!(t < 1)) continue;
        // Half the width at this row, by the circle equation scaled to both radii. With radii 10
        // and 5, a row 3 from the centre has t = 0.6 and half = 8, so a centre at column 20 gives
        // 12 to 28.
        const double half = x_radius * std::sin(std::acos(t));
        const double lo = std::max(left, centre.x - half);
        const double hi = std::min(right, centre.x + half);
        // Both ends lie within the box here, so they convert safely.
        if (hi >= lo)
            region->add_span(static_cast<int32_t>(i), static_cast<int32_t>(std::round(lo)),
                             static_cast<int32_t>(std::round(hi)));
    }
    out = region;
    return 0;
}

int make_polygon_region(int32_t snap, const region_box& box, const region_point* points, int32_t count,
                        norva_ref_ptr<region_list_class>& out) {
    static const char name[] = "make_polygon_region";
    out.release();
    if (count < 1 || !points) return -1;
    // One extra place for the closing point added when the last point differs from the first.
    norva_buffer_ptr<region_point_d[]> work = norva_alloc_buffer<region_point_d>(static_cast<size_t>(count) + 1);
    if (!work) {
        norva_log_error() << name << ": could not allocate memory" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) work[i] = region_point_d{static_cast<double>(points[i].x), static_cast<double>(points[i].y)};
    int32_t n = count;
    if (points[count - 1].x != points[0].x || points[count - 1].y != points[0].y) work[n++] = work[0];
    if (!(box.top < box.bottom && box.left < box.right)) return -1;
    // The fill takes a window whose right and bottom are included, unlike the box, hence the - 1;
    // the test above rules out an empty box.
    const region_box window{box.left, box.top, box.right - 1, box.bottom - 1};
    norva_ref_ptr<region_list_class> region(new region_list_class(snap));
    if (concave(n, work.get(), window, *region) != 0) return -1;
    out = region;
    return 0;
}

namespace {

struct active_edge {
    double x;   // the crossing with the current scanline
    double x0;  // the edge's lower end
    double y0;
    double dx;  // x step per row
    int32_t edge;
};

// One fill at a time, as the fill has always run.
norva_critical_section_class& concave_lock() {
    static norva_critical_section_class lock;
    return lock;
}

}  // namespace

// Fills by scanlines through the pixel centres, pairing crossings from left to right, so
// self-crossing outlines follow the even-odd rule. Spans are appended to region row by row; a
// failure midway leaves the earlier rows in it, which is why make_polygon_region passes a local
// list.
int concave(int32_t n, const region_point_d* vertices, const region_box& window, region_list_class& region) {
    static const char name[] = "concave";
    norva_critical_section_guard guard(concave_lock());
    if (n < 1 || !vertices) return 0;
    // A NaN would break the ordering that the sort relies on.
    for (int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y)) {
            norva_log_error() << name << ": vertex " << i << " is not a finite point" << norva_log_eol;
            return -1;
        }
    }
    norva_buffer_ptr<int32_t[]> order = norva_alloc_buffer<int32_t>(static_cast<size_t>(n));
    norva_buffer_ptr<active_edge[]> active = norva_alloc_buffer<active_edge>(static_cast<size_t>(n));
    if (!order || !active) {
        norva_log_error() << name << ": could not allocate memory" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.get(), order.get() + n,
                     [vertices](int32_t a, int32_t b) { return vertices[a].y < vertices[b].y; });
    // Only rows whose centre lies within the polygon's height count: vertices from y = 2.0 to 5.0
    // give rows 2 to 4.
    const double first_d = std::max(static_cast<double>(window.top), std::ceil(vertices[order[0]].y - 0.5));
    const double last_d = std::min(static_cast<double>(window.bottom), std::floor(vertices[order[n - 1]].y - 0.5));
    if (!(first_d <= last_d)) return 0;
    // Both lie within the window's rows now.
    const int64_t first = static_cast<int64_t>(first_d);
    const int64_t last = static_cast<int64_t>(last_d);
    int32_t active_count = 0;
    // Does nothing for an edge that is not active, which happens when an edge lies wholly above
    // the first row visited.
    auto remove = [&](int32_t edge) {
        for (int32_t a = 0; a < active_count; ++a) {
            if (active[a].edge != edge) continue;
            for (int32_t b = a + 1; b < active_count; ++b) active[b - 1] = active[b];
            --active_count;
            return;
        }
    };
    auto insert = [&](int32_t edge) {
        const region_point_d& p0 = vertices[edge];
        const region_point_d& p1 = vertices[edge + 1 < n ? edge + 1 : 0];
        const region_point_d& p = p0.y < p1.y ? p0 : p1;
        const region_point_d& q = p0.y < p1.y ? p1 : p0;
        if (active_count >= n) return;
        // The division is by a nonzero height, because edges are inserted only when one end is at
        // or above the scanline and the other beyond it.
        active[active_count++] = active_edge{p.x, p.x, p.y, (q.x - p.x) / (q.y - p.y), edge};
    };
    int32_t next_vertex = 0;
    for (int64_t r = first; r <= last; ++r) {
        const double scan = static_cast<double>(r) + 0.5;
        const double below = static_cast<double>(r) - 0.5;
        // Takes the vertices passed since the last row. An edge whose other end is at or before
        // the previous centre is finished, one whose other end is past this centre starts, and one
        // lying between the two centres crosses neither and is ignored. Edge i runs from vertex i
        // to the next, so a vertex touches edges previous and i.
        for (; next_vertex < n && vertices[order[next_vertex]].y <= scan; ++next_vertex) {
            const int32_t i = order[next_vertex];
            const int32_t previous = i > 0 ? i - 1 : n - 1;
            const int32_t following = i + 1 < n ? i + 1 : 0;
            if (vertices[previous].y <= below)
                remove(previous);
            else if (vertices[previous].y > scan)
                insert(previous);
            if (vertices[following].y <= below)
                remove(i);
            else if (vertices[following].y > scan)
                insert(i);
        }
        // Each edge's crossing comes from its lower end, not from a running
        // sum, so that long edges do not drift.
        for (int32_t a = 0; a < active_count; ++a) {
            active_edge& e = active[a];
            e.x = e.x0 + e.dx * (scan - e.y0);
            // Finite vertices can still overflow in the slope or the product, and such a crossing
            // could not be sorted or converted.
            if (!std::isfinite(e.x)) {
                norva_log_error() << name << ": edge crossing on row " << static_cast<long long>(r)
                                  << " is not finite" << norva_log_eol;
                return -1;
            }
        }
        std::sort(active.get(), active.get() + active_count,
                  [](const active_edge& e, const active_edge& f) { return e.x < f.x; });
        for (int32_t a = 0; a + 1 < active_count; a += 2) {
            const double xs[2] = {active[a].x, active[a + 1].x};
            // A column counts when its centre lies between the crossings: 2.0 and 6.0 give columns
            // 2 to 5. Clipping to the window keeps the conversion to integers in range.
            const double lo = std::max(static_cast<double>(window.left), std::ceil(xs[0] - 0.5));
            const double hi = std::min(static_cast<double>(window.right), std::floor(xs[1] - 0.5));
            if (lo <= hi)
                region.add_span(static_cast<int32_t>(r), static_cast<int32_t>(lo), static_cast<int32_t>(hi));
        }
    }
    return 0;
}
