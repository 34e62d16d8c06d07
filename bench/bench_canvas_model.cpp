// The canvas pixel model's costs beside plain memory work: the shutter
// regions of a circle on a 2048 x 2048 output against clearing that output,
// the double 16-bit false-colour table against copying its 256 KiB, and a
// lookup cache hit among 20 entries against one presentation comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/display_depth.h"
#include "display/canvas/shutter_cache.h"

namespace {

// Times work the canvas does to prepare pixels, namely shutter regions, a false-colour table and
// cached lookups, with plainer operations beside it as a yardstick. Inputs are built before the
// timed loops, which hold little more than the call under test and barriers that keep the compiler
// from removing it. The benchmarks share nothing but this side length and the record helper, so
// they can run in any order. A failed call or an implausible result marks the run as an error.
const int32_t k_side = 2048;

void BM_circle_shutter_regions(benchmark::State& state) {
    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(k_side, k_side, 8, 1, 0, 0, k_side * k_side, 0, 1.0,
                                                                1.0, 0, 0, 0, k_side, k_side, 1.0f, 1.0f));
    norva_ref_ptr<image_shutter_class> circle(
        new image_shutter_class(1, 1025, 1025, 900, 900, 0, 0, 0, 0, 0, 0, 0, nullptr, 0));
    shutter_cache_class cache(0);
    norva_ref_ptr<region_list_class> visible, hidden;
    norva_ref_ptr<region_row_index_class> visible_index, hidden_index;
    for (auto _ : state) {
        cache.get_region_list(1, circle.get(), nullptr, layout.get(), 0, 0, k_side, k_side, visible, hidden,
                              visible_index, hidden_index);
        benchmark::DoNotOptimize(visible.get());
    }
    // Checked after the loop so that it adds no timed work, which is why the region pointers are
    // declared outside it. A null list or fewer than 1024 spans counts as no circle.
    if (!visible || visible->span_count() < k_side / 2) state.SkipWithError("no circle");
}
BENCHMARK(BM_circle_shutter_regions);

// The 32-bit output the regions are for.
void BM_clear_output_32(benchmark::State& state) {
    // The cast makes the product a size_t: 4,194,304 elements, or 16 MiB.
    std::vector<uint32_t> out(static_cast<size_t>(k_side) * k_side);
    for (auto _ : state) {
        benchmark::DoNotOptimize(out.data());
        std::memset(out.data(), static_cast<int>(state.iterations() & 0xFF), out.size() * sizeof(uint32_t));
        // With the pointer exposed above, this makes the compiler assume the filled bytes are
        // read, so the memset cannot be dropped as a dead store.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_clear_output_32);

void BM_dual_false_colour_table(benchmark::State& state) {
    norva_ref_ptr<canvas_external_palette_class> palette(new canvas_external_palette_class());
    for (int i = 0; i < 256; ++i) palette->blue[i] = static_cast<uint8_t>(255 - i);
    norva_ref_ptr<base_memory_class> table;
    for (auto _ : state) {
        if (find_dual_8gray_to_15or16rgb_false_palette(0, palette.get(), table) != 0) state.SkipWithError("no table");
        benchmark::DoNotOptimize(table->data());
    }
}
BENCHMARK(BM_dual_false_colour_table);

void BM_copy_256k(benchmark::State& state) {
    // 0x40000 is 262,144 bytes. Constructing the vectors writes both buffers, so first-touch page
    // costs fall outside the loop.
    std::vector<uint8_t> from(0x40000, 7), to(0x40000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        benchmark::DoNotOptimize(to.data());
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_256k);

norva_ref_ptr<presentation_lut_class> record(int32_t window) {
    norva_ref_ptr<presentation_lut_class> p(new presentation_lut_class(12));
    p->window_width = window;
    return p;
}

// Keys looked up oldest first: every hit is the last of the 20 entries.
void BM_cache_hit_among_20(benchmark::State& state) {
    canvas_lookup_cache_class cache(20);
    std::vector<norva_ref_ptr<presentation_lut_class>> keys;
    norva_ref_ptr<base_memory_class> table(new malloc_memory_class());
    // Widths 100 to 119 make the keys differ, while one table serves all of them.
    for (int32_t n = 0; n < 20; ++n) {
        keys.push_back(record(100 + n));
        cache.add_table(table, keys.back(), 0, 2, 0, nullptr);
    }
    norva_ref_ptr<base_memory_class> out;
    size_t k = 0;
    for (auto _ : state) {
        if (!cache.find_table(out, keys[k], 0, 2, 0, nullptr)) state.SkipWithError("miss");
        // Steps 18 to 19, then 19 back to 0, without a division.
        k = k + 1 == keys.size() ? 0 : k + 1;
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_cache_hit_among_20);

void BM_presentation_comparison(benchmark::State& state) {
    norva_ref_ptr<presentation_lut_class> a = record(400), b = record(400);
    for (auto _ : state) {
        // Dereferencing compares the two separate records by value; comparing the pointers would
        // test identity instead.
        bool same = *a == *b;
        benchmark::DoNotOptimize(same);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_presentation_comparison);

}  // namespace
