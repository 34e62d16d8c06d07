// The outline of a grown region around its seed: the pixels where the mask
// changes are marked, thinned to lines one pixel wide and traced; the
// longest traced line that surrounds the seed is kept and sampled as the
// control points of a spline.
#pragma once
#include <cstdint>

#include "base/norva_buffer.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_spline.h"
#include "markup/segmentation/region_growing.h"

class object_boundary : public norva_refable_class {
public:
    object_boundary() = default;
    object_boundary(const object_boundary&) = delete;
    object_boundary& operator=(const object_boundary&) = delete;

    // Traces the mask (W x H values of the parameters, row after row: bytes
    // for 8 bits per value, 16-bit values otherwise) around the seed and
    // keeps the best contour: 0, or -1 (logged) for a size below 1, no mask
    // or memory the heap refuses.
    int find_boundary(const segmentation_parameters& parameters, int32_t bits_per_value, const void* mask,
                      int32_t seed_x, int32_t seed_y);
    // Every k-th point of the kept contour and then the first again, into
    // out (room for capacity points); without a kept contour the one point is
    // the seed. 0, or -1 (logged) for k below 1 or too little room.
    int get_control_pts(int32_t k, norva_float_point* out, int32_t capacity, int32_t& count) const;

    // The pixels marked as edge before thinning.
    int32_t edge_count = 0;
    // The points of the contour kept by the last find_boundary; 0 for none.
    int32_t kept_count = 0;
    const norva_float_point* kept() const { return kept_points.get(); }
    // The edge map of the last find_boundary, H rows of W bytes: 0 for
    // background, else a pixel of the thinned edges.
    const uint8_t* const* edges() const { return edge_map; }

protected:
    template <class V>
    void mark_edges(const V* mask);
    // The edge map's byte at (c, r), adding 127 to counter, or -1 off the map.
    int32_t value_at(int32_t c, int32_t r, int32_t& counter) const;
    bool is_removable(int32_t c, int32_t r) const;
    // 0, or -1 (logged) when the heap refuses the list of edge pixels.
    int thin_edges();
    void binarize();
    int contour();
    int32_t next_direction(int32_t c, int32_t r, int32_t start) const;
    void keep_if_best(const norva_float_point* points, int32_t m);
    bool encloses_seed(const norva_float_point* points, int32_t m);
    // The least and greatest index holding a 1 of one row (or column) of
    // contour_map into first and last, each left as it was when none does;
    // true when first or last is then not 0.
    bool scan_row(int32_t row, int32_t& first, int32_t& last) const;
    bool scan_column(int32_t column, int32_t& first, int32_t& last) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t seed_x_ = 0;
    int32_t seed_y_ = 0;
    // The rows and columns holding edges; thinning passes look only there.
    int32_t edge_top_ = 0, edge_bottom_ = -1, edge_left_ = 0, edge_right_ = -1;
    malloc_memory_class edge_block_, edge_table_;
    uint8_t** edge_map = nullptr;
    norva_buffer_ptr<norva_float_point[]> kept_points;
    // Scratch of one find_boundary.
    norva_buffer_ptr<norva_float_point[]> trace_points;
    malloc_memory_class contour_block_, contour_table_;
    uint8_t** contour_map = nullptr;
};
