// Screen tables for 16-bit input with a window over the whole 12-bit range,
// built fast (inverted at 256 levels) and slow (forward over the window),
// with barten and gamma responses, beside a memset of the same table; and
// the histogram of a 512 x 512 16-bit plane beside a plain two-pass loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/presentation/histogram.h"
#include "imaging/presentation/screen_table.h"

namespace {

// Times two ways of building the same screen table and two ways of counting the same histogram, so
// each pair can be read side by side. Four small wrappers feed table_build a fast or slow flag and
// a response; it makes the record and the output buffer once and repeats only the build. The
// histogram pair takes its samples from plane(), which both fetch before their loops, so making
// the samples is not timed.
norva_ref_ptr<presentation_lut_class> twelve_bit_record(int32_t response) {
    norva_ref_ptr<presentation_lut_class> rec(new presentation_lut_class(12));
    rec->window_center = 2048;
    rec->window_width = 4096;
    rec->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
    rec->set_display_response(0, new display_response_lut_class(response, 8, 2.2, 1.5, 150.0, 0.0, 2.3));
    return rec;
}

void table_build(benchmark::State& state, bool fast, int32_t response) {
    auto rec = twelve_bit_record(response);
    // One output byte for each possible 16-bit input, 2^16 = 65536, to match the 16 and
    // LOOKUP_IS_8_BIT passed below.
    std::vector<uint8_t> table(65536);
    int32_t densities = 0, twelve = 0;
    for (auto _ : state) {
        const int rc = fast ? find_table_for_screen_fast(*rec, 0, nullptr, table.data(), 16, 0, &densities, &twelve,
                                                         LOOKUP_IS_8_BIT, 0)
                            : find_table_for_screen_slow(*rec, 0, nullptr, table.data(), 16, 0, &densities, &twelve,
                                                         LOOKUP_IS_8_BIT, 0);
        if (rc != 0) state.SkipWithError("table not built");
        benchmark::DoNotOptimize(table.data());
        // With the table's address given away above, this makes the compiler treat its bytes as
        // read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
}

void BM_table_fast_barten(benchmark::State& state) { table_build(state, true, DISPLAY_RESPONSE_BARTEN); }
void BM_table_slow_barten(benchmark::State& state) { table_build(state, false, DISPLAY_RESPONSE_BARTEN); }
void BM_table_fast_gamma(benchmark::State& state) { table_build(state, true, DISPLAY_RESPONSE_GAMMA); }
void BM_table_slow_gamma(benchmark::State& state) { table_build(state, false, DISPLAY_RESPONSE_GAMMA); }

void BM_table_memset(benchmark::State& state) {
    std::vector<uint8_t> table(65536);
    uint8_t v = 0;
    for (auto _ : state) {
        // The fill byte changes each time and wraps from 255 to 0.
        std::memset(table.data(), v++, table.size());
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
}

const int32_t k_side = 512;

const std::vector<uint16_t>& plane() {
    static const std::vector<uint16_t> p = [] {
        std::vector<uint16_t> v(static_cast<size_t>(k_side) * k_side);
        uint32_t x = 12345;
        for (auto& s : v) {
            x = x * 1103515245u + 12345u;
            // The low bits of a generator modulo 2^32 repeat quickly, so the sample comes from bit
            // 16 up, cut to 0..4095; the fixed seed makes the first sample 988 on every run.
            s = static_cast<uint16_t>((x >> 16) & 0x0FFF);
        }
        return v;
    }();
    return p;
}

void BM_histogram_generate(benchmark::State& state) {
    const std::vector<uint16_t>& p = plane();
    for (auto _ : state) {
        histogram_generate_class gen;
        if (gen.get_histogram(p.data(), k_side, k_side, region_rect(k_side, k_side, 0, 0), 16, 0) != 0)
            state.SkipWithError("no histogram");
        norva_ref_ptr<histogram_class> h;
        gen.get_histogram_object(h);
        benchmark::DoNotOptimize(h->get_addr_hist());
    }
}

// The same two passes written plainly: limits, then counts.
void BM_histogram_plain_two_pass(benchmark::State& state) {
    const std::vector<uint16_t>& p = plane();
    for (auto _ : state) {
        int32_t low = p[0], high = p[0];
        for (uint16_t v : p) {
            if (v < low) low = v;
            if (v > high) high = v;
        }
        // Both limits are counted, hence the + 1: samples from 0 to 4095 need 4096 bins. The
        // vector starts zeroed, and its allocation is part of the timing.
        std::vector<int32_t> bins(static_cast<size_t>(high - low + 1));
        for (uint16_t v : p) ++bins[v - low];
        benchmark::DoNotOptimize(bins.data());
    }
}

}  // namespace

BENCHMARK(BM_table_fast_barten);
BENCHMARK(BM_table_slow_barten);
BENCHMARK(BM_table_fast_gamma);
BENCHMARK(BM_table_slow_gamma);
BENCHMARK(BM_table_memset);
BENCHMARK(BM_histogram_generate);
BENCHMARK(BM_histogram_plain_two_pass);
