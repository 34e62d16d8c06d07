/*
 * Turns a stack of slices into one spline outline per slice, working outwards from a seed slice.
 * set_slices checks the input and installs the grower, tracer and point buffer; until it succeeds
 * the outlining calls fail on the empty grower_. For each slice the grower makes a mask, the
 * tracer finds its boundary, and every k-th boundary point goes to a spline. The tracer and the
 * point buffer are shared by the slices and overwritten by each one, so slices must be handled one
 * at a time.
 */
#include "markup/segmentation/batch_segment.h"

#include <cstdint>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "markup/segmentation/work_arrays.h"

namespace {

int64_t elapsed_ms(norva_timer& timer) {
    norva_timer_stop(&timer);
    return norva_timer_elapsed_ms(&timer);
}

}  // namespace

int batch_segment::set_slices(const std::vector<norva_ref_ptr<base_memory_class>>& slices,
                              const segmentation_parameters& parameters) {
    static const char name[] = "batch_segment::set_slices";
    // The old run is dropped before the checks, so a failed call leaves no grower_ and a slice
    // count of 0 rather than a mix of two runs.
    grower_.release();
    tracer_.release();
    control_points_.release();
    capacity_ = 0;
    slice_count_ = 0;
    parameters_ = parameters;
    const int32_t n = static_cast<int32_t>(slices.size());
    const size_t sample = work_pixel_size(parameters.pixel_type);
    if (parameters.width < 1 || parameters.height < 1 || sample == 0) {
        norva_log_error() << name << ": no slices of " << parameters.width << " x " << parameters.height
                          << " samples of type " << parameters.pixel_type << norva_log_eol;
        return -1;
    }
    // An empty list gives n = 0, and then no seed slice can pass this test.
    if (parameters.seed_slice < 0 || parameters.seed_slice >= n || parameters.seed_x < 0 ||
        parameters.seed_x >= parameters.width || parameters.seed_y < 0 || parameters.seed_y >= parameters.height) {
        norva_log_error() << name << ": the seed (" << parameters.seed_x << ", " << parameters.seed_y << ") on slice "
                          << parameters.seed_slice << " lies off a series of " << n << " slices of "
                          << parameters.width << " x " << parameters.height << norva_log_eol;
        return -1;
    }
    // Widened before multiplying, as 70000 x 70000 samples already exceed 32 bits. A slice may be
    // longer than this but not shorter.
    const uint64_t bytes =
        static_cast<uint64_t>(parameters.width) * static_cast<uint64_t>(parameters.height) * sample;
    for (int32_t i = 0; i < n; ++i) {
        const base_memory_class* slice = slices[static_cast<size_t>(i)].get();
        if (!slice || !slice->data() || slice->size() < bytes) {
            norva_log_error() << name << ": slice " << i << " holds " << (slice ? slice->size() : 0u)
                              << " bytes, not the " << static_cast<unsigned long long>(bytes) << " of a slice"
                              << norva_log_eol;
            return -1;
        }
    }
    // The count comes from the list itself and overrides the caller's value; it must be set before
    // the grower is given the parameters.
    parameters_.slice_count = n;
    // Held in a local until its status is known, so grower_ is never set to one that failed to
    // build.
    norva_ref_ptr<region_growing_2D_class> grower(new region_growing_2D_class(parameters_, slices));
    if (grower->status() != 0) return -1;
    grower_ = grower;
    tracer_ = new object_boundary();
    control_points_ = new malloc_memory_class();
    slice_count_ = n;
    return 0;
}

// The product is cut down to a whole number: 2600 edge pixels give 5, while 400 give 0, which is
// raised to 1 so that the caller's step always moves on.
int32_t batch_segment::control_point_step(int32_t edge_count) {
    const int32_t k = static_cast<int32_t>(edge_count * 0.002);
    return k < 1 ? 1 : k;
}

int batch_segment::get_boundary_control_pts(int32_t i, int32_t d, shifted_catmull_rom_spline_class& spline) {
    static const char name[] = "batch_segment::get_boundary_control_pts";
    if (!grower_) {
        norva_log_error() << name << ": no slices set" << norva_log_eol;
        return -1;
    }
    norva_timer total;
    norva_timer_start(&total);
    norva_log_debug() << name << ": slice " << i << norva_log_eol;
    int8_t** mask = grower_->segment_slice(i, 0, d, tuning);
    if (!mask) return -1;
    // elapsed_ms stops the timer it is given, so a copy is stopped here and total runs on to time
    // the whole slice.
    norva_timer segmenting = total;
    norva_log_debug() << name << ": segmenting time = " << static_cast<long long>(elapsed_ms(segmenting)) << " ms."
                      << norva_log_eol;
    norva_timer boundary;
    norva_timer_start(&boundary);
    // The seed is the grower's for this slice, not the one in parameters_, so it is read after
    // segment_slice. mask[0] stands for the whole mask, which the tracer reads as rows lying one
    // after another.
    if (tracer_->find_boundary(parameters_, 8, mask[0], grower_->slice_seed_x, grower_->slice_seed_y) != 0)
        return -1;
    // Room for every edge pixel and the closing point; a mask without edges
    // still gives one point.
    const int64_t needed = static_cast<int64_t>(tracer_->edge_count) + 1;
    // The buffer only grows; a slice with fewer edges reuses it.
    if (needed > capacity_) {
        const uint64_t bytes = static_cast<uint64_t>(needed) * sizeof(norva_float_point);
        if (bytes > UINT32_MAX || !control_points_->malloc(static_cast<uint32_t>(bytes))) {
            norva_log_error() << name << ": no room for " << static_cast<long long>(needed) << " control points"
                              << norva_log_eol;
            // Forgetting the capacity makes the next call allocate again instead of writing to a
            // buffer that may be gone.
            capacity_ = 0;
            return -1;
        }
        capacity_ = static_cast<int32_t>(needed);
    }
    norva_float_point* points = static_cast<norva_float_point*>(control_points_->data());
    int32_t count = 0;
    if (tracer_->get_control_pts(control_point_step(tracer_->edge_count), points, capacity_, count) != 0 ||
        spline.set_control_points(count, points) != 0)
        return -1;
    norva_log_debug() << name << ": finding boundary time = " << static_cast<long long>(elapsed_ms(boundary)) << " ms."
                      << norva_log_eol;
    norva_log_debug() << name << ": total time = " << static_cast<long long>(elapsed_ms(total)) << " ms." << norva_log_eol;
    return 0;
}

int batch_segment::get_boundary_spline_list(segmentation_spline_list& list, double spacing) {
    static const char name[] = "batch_segment::get_boundary_spline_list";
    list.clear();
    if (!grower_) {
        norva_log_error() << name << ": no slices set" << norva_log_eol;
        return -1;
    }
    // Outlines one slice and appends its caption to the list passed in; false stops the walks
    // below.
    auto outline = [&](int32_t i, int32_t d, segmentation_spline_list& into) {
        norva_ref_ptr<shifted_catmull_rom_spline_class> spline(new shifted_catmull_rom_spline_class(spacing));
        if (get_boundary_control_pts(i, d, *spline) != 0) {
            norva_log_error() << name << ": slice " << i << " could not be outlined" << norva_log_eol;
            return false;
        }
        norva_ref_ptr<caption_spline_class> caption(new caption_spline_class());
        caption->initialize_end_points_list(spline, 1);
        into.push_back(caption);
        return true;
    };
    // The seed slice and those after it in order, then those before it
    // walking down, each going in front of the list.
    segmentation_spline_list before;
    bool done = true;
    // Neighbouring slices must follow each other, because each is seeded from the one before.
    for (int32_t i = parameters_.seed_slice; done && i < slice_count_; ++i) done = outline(i, 1, list);
    for (int32_t i = parameters_.seed_slice - 1; done && i >= 0; --i) done = outline(i, -1, before);
    if (!done) {
        list.clear();
        return -1;
    }
    // With seed slice 3, before holds slices 2, 1, 0, so it is inserted backwards to give 0, 1, 2,
    // 3 and so on.
    list.insert(list.begin(), before.rbegin(), before.rend());
    return 0;
}
