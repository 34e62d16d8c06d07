// Regions of row spans (rectangles, ellipses, polygons, their intersections
// and differences) that shutters and captions walk row by row.
#pragma once
#include <cstdint>

#include "base/array_storage.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

// One row's run of columns, first and last included.
struct region_span {
    int32_t row;
    int32_t first;
    int32_t last;
};

// (left, top, right, bottom); right and bottom excluded unless said otherwise.
struct region_box {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct region_point {
    int32_t x;
    int32_t y;
};

struct region_point_d {
    double x;
    double y;
};

// Row number of the entry after the last span, so that scans may read one
// entry past the count.
const int32_t k_region_end_mark = 9999999;

typedef array_storage_class<const region_span*> region_row_index_class;

// Spans in the order added (ascending by row, then column, from every
// producer). With pair snapping every span starts on an even column and ends
// on an odd one.
class region_list_class : public norva_refable_class {
public:
    explicit region_list_class(int32_t snap);
    region_list_class(int32_t snap, int32_t odd_end);
    // The rectangle's rows.
    region_list_class(int32_t snap, const region_box& box);
    // Where a and b overlap; the odd end flag of a.
    region_list_class(int32_t snap, const region_list_class& a, const region_list_class& b);
    // The box less the region; the odd end flag of the region.
    region_list_class(int32_t snap, const region_list_class& region, const region_box& box);
    virtual ~region_list_class() = default;
    region_list_class(const region_list_class&) = delete;
    region_list_class& operator=(const region_list_class&) = delete;

    void reset(int32_t snap);
    // A span with last < first (after snapping) is not stored. When the
    // storage cannot grow the span is dropped and logged.
    void add_span(int32_t row, int32_t first, int32_t last);
    // For each of rows rows the address of its first span, or null; shared
    // until the next add_span. Spans of rows outside 0..rows-1 are ignored.
    int get_row_index(int32_t rows, norva_ref_ptr<region_row_index_class>& index);

    int32_t span_count() const { return count_; }
    // count + 1 entries, the last holding the end mark; null only when no
    // storage could be had.
    const region_span* spans() const { return storage_ ? static_cast<const region_span*>(storage_->data()) : nullptr; }
    int32_t snap() const { return snap_; }
    int32_t odd_end() const { return odd_end_; }

private:
    int grow();
    void write_end_mark();

    norva_ref_ptr<malloc_memory_class> storage_;
    int32_t capacity_;
    int32_t snap_;
    int32_t odd_end_;
    int32_t count_;
    int32_t growth_step_;
    norva_ref_ptr<region_row_index_class> row_index_;
    int32_t row_index_rows_;
};

// The polygon (closed if its last point differs from its first) scan-converted
// within the box into a new region in out (released first): 0 or -1.
int make_polygon_region(int32_t snap, const region_box& box, const region_point* points, int32_t count,
                        norva_ref_ptr<region_list_class>& out);
// The ellipse around centre within the box into a new region: 0 or -1.
int make_ellipse_region(int32_t snap, const region_box& box, const region_point& centre, int32_t x_radius,
                        int32_t y_radius, norva_ref_ptr<region_list_class>& out);
// Scan conversion by the even-odd rule of the polygon into region, pixel
// centres at (column + 0.5, row + 0.5), within the window (left, top, right,
// bottom, all included): 0, or -1 for vertices that are not finite or for
// work memory that cannot be had (the region keeps what was added).
int concave(int32_t n, const region_point_d* vertices, const region_box& window, region_list_class& region);
