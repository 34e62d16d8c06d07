// The rectangle region tools' own work beside what it wraps: an
// equalising click's region, histogram and undo action over a 2048 x 2048
// CR frame against the histogram of that region alone (the tool should
// cost at most 1.3 times it), and the histogram window's rescaled bin loop
// over 4096 bins against a plain loop of the same rescale (at most 1.5
// times).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/controller/undo_redo_controller.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "tools/markup_modes/rectangle_region_tools.h"

namespace {

// Both histogram benchmarks build the same seeded frame and both bin loops the same count table,
// so the two rows of a pair differ only in the work of their timed loops. Inputs are made before
// the loop and reused, while each histogram starts from an empty pointer in every pass. Results go
// through DoNotOptimize, which keeps the compiler from dropping the work.
const int32_t k_side = 2048;

// The fixed seed gives each caller the same frame. Samples run from 0 to 4095 in two bytes each,
// so the block is 2048 * 2048 * 2 = 8,388,608 bytes; width, height and bytes_per_plane_per_pixel
// must agree with that size.
norva_ref_ptr<ip_returned_data_class> cr_frame() {
    std::mt19937 random(141);
    std::vector<uint16_t> v(static_cast<size_t>(k_side) * k_side);
    for (uint16_t& s : v) s = static_cast<uint16_t>(random() % 4096);
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(static_cast<uint32_t>(v.size() * 2));
    std::memcpy(m->data(), v.data(), v.size() * 2);
    norva_ref_ptr<ip_returned_data_class> data(new ip_returned_data_class());
    data->width = data->height = k_side;
    data->bytes_per_plane_per_pixel = 2;
    data->num_planes = 1;
    data->data_type = XDISPLAY_GRAYSCALE;
    data->pixel_memory = norva_ref_ptr<base_memory_class>(m.get());
    return data;
}

void BM_histogram_of_region(benchmark::State& state) {
    norva_ref_ptr<ip_returned_data_class> data = cr_frame();
    const region_rect box(k_side, k_side, 0, 0);
    for (auto _ : state) {
        norva_ref_ptr<histogram_class> h;
        if (is_get_histogram(data.get(), 0, box, h) != 0) state.SkipWithError("no histogram");
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(BM_histogram_of_region)->Unit(benchmark::kMillisecond);

void BM_equalising_click(benchmark::State& state) {
    norva_ref_ptr<ip_returned_data_class> data = cr_frame();
    undo_redo_controller_class undo;
    for (auto _ : state) {
        // The box is worked out from float corners in every pass because that step is part of the
        // click; the bare benchmark has its box ready before the loop.
        region_rect box;
        rectangle_corner_region(static_cast<float>(k_side), static_cast<float>(k_side), 0.0f, 0.0f, box);
        norva_ref_ptr<histogram_class> h;
        if (is_get_histogram(data.get(), 0, box, h) != 0) state.SkipWithError("no histogram");
        // Nothing happens between begin and end, so only the bookkeeping of an empty action is
        // timed.
        undo.begin_action();
        undo.end_action();
        benchmark::DoNotOptimize(h.get());
    }
}
BENCHMARK(BM_equalising_click)->Unit(benchmark::kMillisecond);

std::vector<int32_t> bins4096() {
    std::vector<int32_t> counts(4096);
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<int32_t>(i * 7 % 101);
    return counts;
}

void BM_rescaled_bin_loop(benchmark::State& state) {
    const std::vector<int32_t> counts = bins4096();
    for (auto _ : state) {
        int64_t sum = 0;
        rescaled_histogram_bins(counts.data(), 4096, -3000, 1.0f, -1024.0f,
                                [&](int32_t v, int32_t n) { sum += static_cast<int64_t>(v) * n; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_rescaled_bin_loop);

void BM_plain_rescale_loop(benchmark::State& state) {
    const std::vector<int32_t> counts = bins4096();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < 4096; ++i) {
            // The factor is 1, so the rescale is just an addition: i = 1976 gives -2048 and is
            // skipped, i = 1977 gives -2047 and is the first bin summed, i = 4095 gives 71.
            const long double r = -1024.0L + static_cast<long double>(-3000 + i);
            if (r > -2048.0L) sum += static_cast<int64_t>(static_cast<int32_t>(r)) * counts[i];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_plain_rescale_loop);

}  // namespace
