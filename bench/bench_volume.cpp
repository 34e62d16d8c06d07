// The volume tool's share of a wheel step beside the segmentation alone: 100
// slices of 512 x 512 16-bit samples (a noisy ball of radius 120, slices 2
// pixels apart), segmented by batch_segment; the step adds the slice
// geometry from the end planes and the walk that groups the splines and
// places the outlines on their images' caption lists.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "markup/captions/caption_list.h"
#include "markup/geometry/image_plane.h"
#include "markup/segmentation/batch_segment.h"
#include "tests/markup/segmentation/series_maker.h"
#include "tools/markup_modes/volume_measurement_mode.h"

namespace {

const int32_t k_side = 512, k_slices = 100, k_centre = 50;
const double k_radius = 120, k_distance = 2, k_background = 1000, k_object = 2000;

double section(int32_t z) {
    const double dz = k_distance * (z - k_centre);
    return dz * dz < k_radius * k_radius ? std::sqrt(k_radius * k_radius - dz * dz) : 0.0;
}

seg_test::series_spec ball_spec() {
    seg_test::series_spec s;
    s.width = s.height = k_side;
    s.slices = k_slices;
    s.pixel_type = 1;
    s.background = k_background;
    s.object = k_object;
    s.noise = (k_object - k_background) / 10;
    s.seed = 142;
    return s;
}

const seg_test::slice_list& ball() {
    static const seg_test::slice_list slices = seg_test::make_series(ball_spec(), [](int32_t x, int32_t y, int32_t z) {
        const double r = section(z), dx = x - 256.0, dy = y - 256.0;
        return dx * dx + dy * dy <= r * r;
    });
    return slices;
}

void segment(const segmentation_parameters& p, segmentation_spline_list& list, benchmark::State& state) {
    batch_segment run;
    run.tuning = seg_test::tuning_with(VOLUME_INITIAL_THRESHOLD);
    if (run.set_slices(ball(), p) != 0) state.SkipWithError("set_slices");
    if (run.get_boundary_spline_list(list, 1.0) != 0) state.SkipWithError("spline list");
}

void BM_segmentation_alone_100_slices(benchmark::State& state) {
    const segmentation_parameters p = seg_test::parameters_for(ball_spec(), 256, 256, k_centre);
    for (auto _ : state) {
        segmentation_spline_list list;
        segment(p, list, state);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_segmentation_alone_100_slices)->Unit(benchmark::kMillisecond);

norva_ref_ptr<image_plane_class> plane(double z) {
    norva_ref_ptr<image_plane_class> p(new image_plane_class);
    const std::string position = "0\\0\\" + std::to_string(z);
    p->initialize("2", "2", "1", position.c_str(), "1\\0\\0\\0\\1\\0", "1.2", "512", "512", "1\\1");
    return p;
}

void BM_volume_wheel_step_100_slices(benchmark::State& state) {
    const norva_ref_ptr<image_plane_class> first = plane(0), last = plane(k_distance * (k_slices - 1));
    std::vector<image_tree_ref> images;
    qdz_object_class record;
    for (int32_t z = 0; z < k_slices; ++z) images.push_back(image_tree_ref(new image_tree_class(record)));
    for (auto _ : state) {
        segmentation_parameters p;
        if (volume_segment_space("bench", *first, *last, k_slices, 1, 256, 256, k_centre, p) != 0)
            state.SkipWithError("space");
        segmentation_spline_list list;
        segment(p, list, state);
        int32_t group = 0;
        std::vector<image_tree_ref> walked_images;
        segmentation_spline_list walked;
        place_volume_splines(
            "bench", images, list, "bench",
            [](void*, const image_tree_ref& image, const norva_ref_ptr<caption_spline_class>& spline) {
                if (!image->get_markup_list()) image->set_markup_list(new caption_class);
                return image->get_markup_list()->add_a_caption(spline, -1) == 0 ? 0 : -1;
            },
            nullptr, group, walked_images, walked);
        // The next step erases the group first.
        for (const image_tree_ref& image : images) image->set_markup_list(norva_ref_ptr<caption_class>());
        benchmark::DoNotOptimize(walked.data());
    }
}
BENCHMARK(BM_volume_wheel_step_100_slices)->Unit(benchmark::kMillisecond);

}  // namespace
