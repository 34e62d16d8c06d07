// The volume tool's share of a wheel step beside the segmentation alone: 100
// slices of 512 x 512 16-bit samples (a noisy ball of radius 120, slices 2
// pixels apart), segmented by batch_segment; the step adds the slice
// geometry from the end planes and the walk that groups the splines and
// places the outlines on their images' caption lists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/bench_noisy_ball.h"
#include "markup/captions/caption_list.h"
#include "markup/geometry/image_plane.h"
#include "markup/segmentation/batch_segment.h"
#include "tools/markup_modes/volume_measurement_mode.h"

namespace {

const rq_bench::noisy_ball k_ball{100, 2, 142};
const int32_t k_slices = k_ball.slices, k_centre = k_ball.centre();
const double k_distance = k_ball.distance;

const seg_test::slice_list& ball() {
    static const seg_test::slice_list slices = k_ball.make();
    return slices;
}

void segment(const segmentation_parameters& p, segmentation_spline_list& list, benchmark::State& state) {
    batch_segment run;
    run.tuning = seg_test::tuning_with(VOLUME_INITIAL_THRESHOLD);
    if (run.set_slices(ball(), p) != 0) state.SkipWithError("set_slices");
    if (run.get_boundary_spline_list(list, 1.0) != 0) state.SkipWithError("spline list");
}

void BM_segmentation_alone_100_slices(benchmark::State& state) {
    const segmentation_parameters p = seg_test::parameters_for(k_ball.spec(), 256, 256, k_centre);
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
