// The plane resampler's mode families and both sharpen paths on 512 x 512
// planes, in output bytes per second, beside memcpy of the same bytes and the
// system's general-purpose scaler on the same jobs (the *_sws rows).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "imaging/kernels/pixel_cpu.h"
#include "imaging/kernels/resample_plane.h"
#include "imaging/kernels/sharpen_plane.h"

namespace {

// The resampling, sharpening and scaler rows read the same seeded 512 x 512 noise, made once and
// shared by the 8-bit and 16-bit cases. Each benchmark sizes its output from its arguments before
// the loop, writes it once per pass and closes a completed run with finish, which turns output
// bytes into throughput. ClobberMemory makes the compiler treat the written planes as used.
const int N = 512;

// There is room for two bytes a pixel, and 8-bit jobs read only the first half. Each byte is 0 to
// 15, so the largest 16-bit sample is 0x0F0F, or 3855.
const std::vector<uint8_t>& frame_bytes() {
    static const std::vector<uint8_t> b = [] {
        std::mt19937 gen(42);
        std::vector<uint8_t> v(2 * N * N);
        // Smooth-ish content with noise, so 16-bit samples stay in a 12-bit range.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(gen() & 0x0F);
        return v;
    }();
    return b;
}

void finish(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    // The switch that BM_sharpen sets to 0 or 1 outlives its run, so -1 is passed here to keep the
    // forced choice from reaching the next benchmark.
    set_mmx_available_for_test(-1);
}

void BM_memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    finish(state, bytes);
}
// These are output sizes found in the rows below, so each can be read against a plain copy: 700 *
// 700 is the default area at 8 bits, and 8 * N * N is a 1024 x 1024 plane at 16 bits.
BENCHMARK(BM_memcpy)->Arg(256 * 256)->Arg(N * N)->Arg(700 * 700)->Arg(2 * N * N)->Arg(2 * 700 * 700)->Arg(4 * N * N)->Arg(8 * N * N);

// bits, strength, vector
void BM_sharpen(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0)), strength = static_cast<int>(state.range(1));
    set_mmx_available_for_test(static_cast<int>(state.range(2)));
    std::vector<uint8_t> out(static_cast<size_t>(N) * N * bits / 8);
    for (auto _ : state) {
        sharpen_plane(frame_bytes().data(), out.data(), N, N, bits, 0, strength);
        benchmark::ClobberMemory();
    }
    finish(state, out.size());
}
BENCHMARK(BM_sharpen)->ArgNames({"bits", "strength", "vector"})->ArgsProduct({{8, 16}, {2, 5, 8, 11}, {0, 1}});

// The area each mode makes of a 512 x 512 source.
int area_for(int mode) {
    switch (mode) {
    case 0: return N / 3;
    case 1: return 2 * (N / 5);
    case 2: return N * 4 / 9;
    case 3: return N / 2;
    case 4: return N * 4 / 7;
    // Whole thirds are taken before doubling: 512 / 3 = 170 gives 340, where 512 * 2 / 3 would
    // give 341.
    case 5: return 2 * (N / 3);
    case 6: return N * 3 / 4;
    case 7: return N * 4 / 5;
    case 8: return N * 8 / 9;
    case 9: return N;
    case 11: return N * 6 / 5;
    case 12: return N * 4 / 3;
    case 13: return N * 3 / 2;
    case 14: return N * 8 / 5;
    case 15: return N * 5 / 3;
    case 16: return N * 9 / 5;
    case 17: return 2 * N;
    case 19: return 3 * N;
    case 20: return 4 * N;
    // Of the modes registered below, only 21 and 24 end up here.
    default: return 700;
    }
}

// bits, mode, filter
void BM_resample(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1)),
              filter = static_cast<int>(state.range(2));
    const int a = area_for(mode);
    std::vector<uint8_t> out(static_cast<size_t>(a) * a * bits / 8);
    int ro = 0, co = 0;
    for (auto _ : state) {
        // The same a goes in for all four output dimensions, matching the a * a pixels allocated
        // for out.
        resample_plane_into_centred_buffer(frame_bytes().data(), N, N, out.data(), a, a, a, a, bits, 0, &ro, &co, mode,
                                           filter, 0);
        benchmark::ClobberMemory();
    }
    finish(state, out.size());
}
// The products add up to 30 + 8 + 6 + 8 + 4 = 56 rows. Mode 0 is run with filters 0, 1 and 2, mode
// 6 only with 1 and 2.
BENCHMARK(BM_resample)
    ->ArgNames({"bits", "mode", "filter"})
    ->ArgsProduct({{8, 16}, {0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16}, {0}})
    ->ArgsProduct({{8, 16}, {0, 6}, {1, 2}})
    ->ArgsProduct({{8, 16}, {17}, {0, 1, 2}})
    ->ArgsProduct({{8, 16}, {19, 20}, {0, 2}})
    ->ArgsProduct({{8, 16}, {21, 24}, {2}});

// bits, output size, swscale flags
void BM_sws(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0)), a = static_cast<int>(state.range(1));
    const int flags = static_cast<int>(state.range(2));
    const AVPixelFormat fmt = bits == 8 ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_GRAY16LE;
    // The context is made once, so its setup stays out of the timing. The registered sizes 256,
    // 682, 1024 and 700 equal what area_for gives for modes 3, 12, 17 and the default.
    SwsContext* ctx = sws_getContext(N, N, fmt, a, a, fmt, flags, nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(a) * a * bits / 8);
    // Grey formats have a single plane, so only the first pointer and stride are filled in.
    // Strides are in bytes: a source row is 512 at 8 bits and 1024 at 16.
    const uint8_t* src[4] = {frame_bytes().data(), nullptr, nullptr, nullptr};
    const int src_stride[4] = {N * bits / 8, 0, 0, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {a * bits / 8, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, src, src_stride, 0, N, dst, dst_stride);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    finish(state, out.size());
}
// 2:1 area, 3:4 bilinear, 1:2 bicubic, 512 to 700 bicubic.
BENCHMARK(BM_sws)
    ->ArgNames({"bits", "size", "flags"})
    ->ArgsProduct({{8, 16}, {N / 2}, {SWS_AREA}})
    ->ArgsProduct({{8, 16}, {N * 4 / 3}, {SWS_BILINEAR}})
    ->ArgsProduct({{8, 16}, {2 * N, 700}, {SWS_BICUBIC}});

}  // namespace
