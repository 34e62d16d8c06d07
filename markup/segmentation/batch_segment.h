// Segmentation of one object through every slice of a series: the region is
// grown on the seed slice, then slice by slice outwards, each slice seeded
// from the one before, and each slice's outline becomes a spline caption.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "base/norva_spline.h"
#include "markup/captions/caption_spline.h"
#include "markup/segmentation/object_boundary.h"
#include "markup/segmentation/region_growing.h"

using segmentation_spline_list = std::vector<norva_ref_ptr<caption_spline_class>>;

class batch_segment : public norva_refable_class {
public:
    batch_segment() = default;
    batch_segment(const batch_segment&) = delete;
    batch_segment& operator=(const batch_segment&) = delete;

    // Starts a run over the slice sources (N of them, each W x H samples of
    // the pixel type, row after row) with a new grower and tracer: 0, or -1
    // (logged, and no run) for a size below 1, a pixel type not known, a
    // seed or seed slice off the series, a source shorter than a slice, or
    // buffers the heap refuses.
    int set_slices(const std::vector<norva_ref_ptr<base_memory_class>>& slices,
                   const segmentation_parameters& parameters);
    // One spline caption per slice, in slice order, each spline resampled at
    // spacing: 0, or -1 (logged) with the list empty without a run or when
    // memory ran out.
    int get_boundary_spline_list(segmentation_spline_list& list, double spacing);
    // Grows slice i (walking in direction d) and gives the spline the control
    // points of its outline: 0, or -1 (logged).
    int get_boundary_control_pts(int32_t i, int32_t d, shifted_catmull_rom_spline_class& spline);

    // Every k-th contour point becomes a control point: k = edge_count x
    // 0.002, at least 1.
    static int32_t control_point_step(int32_t edge_count);

    // Assigned by the caller before the splines are asked for; passed to
    // every slice.
    segmentation_tuning tuning;

    const region_growing_2D_class* grower() const { return grower_.get(); }
    const object_boundary* tracer() const { return tracer_.get(); }

private:
    segmentation_parameters parameters_;
    int32_t slice_count_ = 0;
    norva_ref_ptr<region_growing_2D_class> grower_;
    norva_ref_ptr<object_boundary> tracer_;
    norva_ref_ptr<malloc_memory_class> control_points_;
    // Points the control-point buffer holds.
    int32_t capacity_ = 0;
};
