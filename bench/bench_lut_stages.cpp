// 65,536 stored values through the grey-scale stages, in seconds per value
// (the per_value counter, printed with its n for ns), next to a hand-written inline loop of the linear
// chain (rescale, then window) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "imaging/presentation/display_response.h"
#include "imaging/presentation/lut_containers.h"

namespace {

// Runs one fixed set of 12-bit values through single grey-scale stages and through the rescale and
// window chain, beside the same chain written out by hand. Every benchmark fills an output array
// of the same length in each pass and then makes the compiler treat it as used, so the loop cannot
// be dropped. The shared counter turns the pass time into time per value.
const int32_t k_values = 65536;

const std::vector<double>& stored_values() {
    static const std::vector<double> v = [] {
        std::vector<double> s(k_values);
        // The odd multiplier scatters neighbours while still giving each of the 4,096 possible
        // values 16 times: index 1 gives 3639, index 2 gives 3182. Unsigned arithmetic is needed,
        // as the product goes past the signed 32-bit range.
        for (int32_t i = 0; i < k_values; ++i) s[i] = static_cast<double>((static_cast<uint32_t>(i) * 40503u) & 0x0FFFu);
        return s;
    }();
    return v;
}

void per_value(benchmark::State& state) {
    // The counter is scaled by the iterations, divided by the time and then inverted, which leaves
    // seconds per value: a pass of 65.536 microseconds shows as 1n.
    state.counters["per_value"] =
        benchmark::Counter(k_values, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

norva_ref_ptr<dicom_voi_lut_class> curve_voi() {
    norva_ref_ptr<dicom_voi_lut_class> lut(new dicom_voi_lut_class);
    // Four points in the unit square, flat at both ends and steep in the middle: 0.3 maps to 0.1
    // and 0.7 to 0.9.
    const float x[] = {0.0f, 0.3f, 0.7f, 1.0f}, y[] = {0.0f, 0.1f, 0.9f, 1.0f};
    lut->set_new_normalized_curve(x, y, 4, "S");
    return lut;
}

void BM_inline_linear_chain(benchmark::State& state) {
    const std::vector<double>& in = stored_values();
    std::vector<int32_t> out(k_values);
    // A low end of -600 and a width of 1500 are the window centred on 150 that the class version
    // below is given.
    const double slope = 1.0, intercept = -1024.0, low = -600.0, width = 1500.0, range = 255.0;
    for (auto _ : state) {
        for (int32_t i = 0; i < k_values; ++i) {
            const double m = slope * in[i] + intercept;
            double r = (m - low) / width * range;
            // Clamping comes before rounding, so adding 0.5 and truncating is right for every
            // value left. Stored 1024 becomes 0 after the rescale, lies 600 into the window and
            // gives 102.
            r = r < 0 ? 0 : (r > range ? range : r);
            out[i] = static_cast<int32_t>(r + 0.5);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}

void BM_linear_chain(benchmark::State& state) {
    const std::vector<double>& in = stored_values();
    std::vector<int32_t> out(k_values);
    modality_lut_container_class modality(nullptr, 1.0, -1024.0);
    voi_lut_container_class voi(nullptr, 150, 1500);
    // Both stages are called through base class pointers, with the rescaled value handed on
    // unrounded and only the last stage rounding.
    base_lut_class* m = &modality;
    base_lut_class* v = &voi;
    for (auto _ : state) {
        for (int32_t i = 0; i < k_values; ++i) out[i] = v->evaluate_rounded(m->evaluate(in[i]));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}

void BM_modality_rescale(benchmark::State& state) {
    const std::vector<double>& in = stored_values();
    std::vector<double> out(k_values);
    modality_lut_container_class modality(nullptr, 1.0, -1024.0);
    for (auto _ : state) {
        for (int32_t i = 0; i < k_values; ++i) out[i] = modality.evaluate(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}

void BM_voi_linear(benchmark::State& state) {
    const std::vector<double>& in = stored_values();
    std::vector<double> out(k_values);
    // Centre 2048 and width 4096 cover the whole stored range, which is fed in without a rescale.
    voi_lut_container_class voi(nullptr, 2048, 4096);
    for (auto _ : state) {
        for (int32_t i = 0; i < k_values; ++i) out[i] = voi.evaluate(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}

void BM_voi_table(benchmark::State& state) {
    const std::vector<double>& in = stored_values();
    std::vector<double> out(k_values);
    voi_lut_container_class voi(curve_voi(), 2048, static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        for (int32_t i = 0; i < k_values; ++i) out[i] = voi.evaluate(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}

void BM_gamma_response(benchmark::State& state) {
    const std::vector<double>& in = stored_values();
    std::vector<double> out(k_values);
    display_response_lut_class gamma(0, 8, 2.2, 1.5, 150.0, 0.0, 2.3);
    // What is passed is the top stored value, 4095, and not a number of bits.
    gamma.set_input_bits(4095.0);
    for (auto _ : state) {
        for (int32_t i = 0; i < k_values; ++i) out[i] = gamma.evaluate(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}

}  // namespace

BENCHMARK(BM_inline_linear_chain);
BENCHMARK(BM_linear_chain);
BENCHMARK(BM_modality_rescale);
BENCHMARK(BM_voi_linear);
BENCHMARK(BM_voi_table)->Arg(0)->Arg(4096);  // 0: by input value, else windowed
BENCHMARK(BM_gamma_response);
