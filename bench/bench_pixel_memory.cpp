// Counted pixel buffers against bare mmap and munmap of the same sizes, and
// the polygon fill against a brute-force even-odd test of every pixel centre
// and against the best plain form, a scan-line fill of the same rule.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/pixels/is_counted_buffers.h"
#include "markup/captions/region_spans.h"

namespace {

const int64_t k_sizes[] = {4096, 1 << 20, 2 << 20};

void BM_counted_buffer_allocate_release(benchmark::State& state) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const is_allocation_context context(0, count.get());
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        norva_ref_ptr<is_memory_buffer_class> out;
        if (is_allocate_memory_buffer(size, context, 0, out) != 0) state.SkipWithError("allocation failed");
        benchmark::DoNotOptimize(out->data());
    }
}
BENCHMARK(BM_counted_buffer_allocate_release)->Arg(k_sizes[0])->Arg(k_sizes[1])->Arg(k_sizes[2]);

void BM_mmap_munmap(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) state.SkipWithError("mmap failed");
        benchmark::DoNotOptimize(p);
        ::munmap(p, size);
    }
}
BENCHMARK(BM_mmap_munmap)->Arg(k_sizes[0])->Arg(k_sizes[1])->Arg(k_sizes[2]);

// A 64-vertex star-like concave polygon over most of a 512 x 512 frame.
std::vector<region_point_d> concave_polygon() {
    std::vector<region_point_d> v;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> jitter(0.0, 0.3);
    for (int i = 0; i < 64; ++i) {
        const double angle = 2 * M_PI * i / 64;
        const double radius = (i % 2 ? 120.0 : 250.0) * (1.0 - jitter(gen));
        v.push_back({256.3 + radius * std::cos(angle), 255.7 + radius * std::sin(angle)});
    }
    return v;
}

void BM_polygon_fill_512(benchmark::State& state) {
    const std::vector<region_point_d> v = concave_polygon();
    const region_box window{0, 0, 511, 511};
    for (auto _ : state) {
        region_list_class region(0);
        concave(static_cast<int32_t>(v.size()), v.data(), window, region);
        benchmark::DoNotOptimize(region.span_count());
    }
}
BENCHMARK(BM_polygon_fill_512);

void BM_polygon_brute_force_512(benchmark::State& state) {
    const std::vector<region_point_d> v = concave_polygon();
    for (auto _ : state) {
        int64_t inside = 0;
        for (int row = 0; row < 512; ++row) {
            const double y = row + 0.5;
            for (int col = 0; col < 512; ++col) {
                const double x = col + 0.5;
                bool in = false;
                for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
                    if ((v[i].y > y) != (v[j].y > y) &&
                        x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
                        in = !in;
                inside += in;
            }
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_polygon_brute_force_512);

// The best plain form of the same fill: per row, the edges' crossings at the
// pixel centres sorted, and the spans between each pair counted (even-odd, as
// the brute force); the peer the fill is to be measured against.
void BM_polygon_scan_line_512(benchmark::State& state) {
    const std::vector<region_point_d> v = concave_polygon();
    std::vector<double> crossings;
    crossings.reserve(v.size());
    for (auto _ : state) {
        int64_t inside = 0;
        for (int row = 0; row < 512; ++row) {
            const double y = row + 0.5;
            crossings.clear();
            for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
                if ((v[i].y > y) != (v[j].y > y))
                    crossings.push_back((v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x);
            std::sort(crossings.begin(), crossings.end());
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                // Columns whose centre lies inside [left, right).
                const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(crossings[k] - 0.5)));
                const int64_t last = std::min<int64_t>(511, static_cast<int64_t>(std::ceil(crossings[k + 1] - 0.5)) - 1);
                if (last >= first) inside += last - first + 1;
            }
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_polygon_scan_line_512);

}  // namespace
