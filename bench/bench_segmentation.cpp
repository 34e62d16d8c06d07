// Segmenting 40 slices of 512 x 512 16-bit samples (a noisy sphere of radius
// 120, slices 4 pixels apart) beside OpenCV doing the like per slice: a flood
// fill from the slice's seed with a fixed range, then the contours of the
// filled mask. Pasting twenty 512 x 512 16-bit images 100 rows apart beside
// one copy of all their pixels.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/support/bench_noisy_ball.h"
#include "markup/segmentation/batch_segment.h"
#include "shell/seam/display_station.h"
#include "tools/modes/image_pasting.h"

namespace {

const rq_bench::noisy_ball k_ball{40, 4, 41};
const int32_t k_side = k_ball.side, k_slices = k_ball.slices, k_centre = k_ball.centre();
const double k_background = k_ball.background, k_object = k_ball.object;

const seg_test::slice_list& sphere() {
    static const seg_test::slice_list slices = k_ball.make();
    return slices;
}

void BM_batch_segment_40_slices(benchmark::State& state) {
    const seg_test::series_spec s = k_ball.spec();
    int64_t points = 0;
    for (auto _ : state) {
        batch_segment run;
        run.tuning = seg_test::tuning_with(4);
        if (run.set_slices(sphere(), seg_test::parameters_for(s, 256, 256, k_centre)) != 0) state.SkipWithError("set_slices");
        segmentation_spline_list list;
        if (run.get_boundary_spline_list(list, 1.0) != 0) state.SkipWithError("spline list");
        for (const norva_ref_ptr<caption_spline_class>& caption : list) points += caption->get_number_of_control_points();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["control_points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_batch_segment_40_slices)->Unit(benchmark::kMillisecond);

// Each slice: a flood fill of the samples within 3 noise widths of the
// seed's sample, then the outer contours of the filled mask.
void BM_opencv_flood_fill_and_contours_40_slices(benchmark::State& state) {
    int64_t points = 0;
    for (auto _ : state) {
        for (int32_t z = 0; z < k_slices; ++z) {
            cv::Mat slice(k_side, k_side, CV_16UC1, sphere()[static_cast<size_t>(z)]->data());
            cv::Mat image;
            slice.convertTo(image, CV_32FC1);  // floodFill takes 8-bit or float samples
            cv::Mat mask = cv::Mat::zeros(k_side + 2, k_side + 2, CV_8UC1);
            const double range = 3 * (k_object - k_background) / 10;
            cv::floodFill(image, mask, cv::Point(256, 256), cv::Scalar(0), nullptr, cv::Scalar(range), cv::Scalar(range),
                          4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (1 << 8));
            std::vector<std::vector<cv::Point>> contours;
            // The fill marks the mask's one-pixel frame too: the contours are
            // those of the slice's part.
            cv::findContours(mask(cv::Rect(1, 1, k_side, k_side)), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            for (const std::vector<cv::Point>& c : contours) points += static_cast<int64_t>(c.size());
        }
    }
    state.counters["contour_points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_opencv_flood_fill_and_contours_40_slices)->Unit(benchmark::kMillisecond);

const int32_t k_images = 20;

const std::vector<norva_ref_ptr<base_memory_class>>& images() {
    static const std::vector<norva_ref_ptr<base_memory_class>> list = [] {
        std::vector<norva_ref_ptr<base_memory_class>> out;
        for (int32_t k = 0; k < k_images; ++k) {
            norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
            uint16_t* p = static_cast<uint16_t*>(m->malloc(k_side * k_side * 2));
            for (int32_t i = 0; i < k_side * k_side; ++i) p[i] = static_cast<uint16_t>((i * 7 + k * 131) % 4096);
            out.push_back(m);
        }
        return out;
    }();
    return list;
}

void BM_image_pasting_20_images(benchmark::State& state) {
    // A screen tall enough for all twenty.
    get_display_station().set_screens({{0, 0, 1280, 1 << 20}});
    image_pasting_parameters p;
    p.pixel_type = 1;
    p.rows = p.columns = k_side;
    p.row_spacing = p.column_spacing = 0.5;
    for (int32_t k = 0; k < k_images; ++k) {
        p.row_shifts.push_back(k ? 50.0 : 0.0);
        p.column_shifts.push_back(0);
        p.shift_index.push_back(k);
    }
    p.image_count = p.shift_count = k_images;
    p.pixel_buffers = images();
    for (auto _ : state) {
        image_pasting_class paste(p);
        if (paste.pasting_image() != 0 || paste.images_pasted() != k_images) state.SkipWithError("pasting");
        benchmark::DoNotOptimize(paste.composite());
    }
}
BENCHMARK(BM_image_pasting_20_images)->Unit(benchmark::kMillisecond);

void BM_memcpy_20_images(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(k_side) * k_side * 2;
    std::vector<uint8_t> all(bytes * k_images);
    for (auto _ : state) {
        for (int32_t k = 0; k < k_images; ++k)
            std::memcpy(all.data() + k * bytes, images()[static_cast<size_t>(k)]->data(), bytes);
        benchmark::DoNotOptimize(all.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memcpy_20_images)->Unit(benchmark::kMillisecond);

}  // namespace
