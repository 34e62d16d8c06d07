// Pixel kernels on a 512 x 512 frame, in bytes written per second, next to a
// memcpy of the same number of bytes (the *_memcpy_* rows) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/kernels/colour_rows.h"
#include "imaging/kernels/int_scale.h"
#include "imaging/kernels/line_lookup.h"
#include "imaging/kernels/pixel_cpu.h"
#include "imaging/kernels/uyvy_lookup.h"
#include "imaging/planes/rotate_plane.h"

namespace {

// Measures colour conversion, table lookup, scaling and rotation kernels over one shared block of
// random bytes. Each benchmark allocates its output before the timed loop, runs the kernel over
// the whole frame per iteration and ends in finish, which turns the output size into a rate. Rows
// with a "vector" argument force the kernel choice through a process-wide override before the
// loop, and finish resets it, so a benchmark that leaves without finish would affect those after
// it.
const int N = 512;

// The fixed seed gives the same bytes in every run, so figures from different runs rest on the
// same data. Only the low byte of each generated number is kept.
std::vector<uint8_t> random_bytes(size_t n) {
    std::mt19937 gen(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

// Built once, on the first call, and read by all the benchmarks. It holds 8 * N * N bytes, 2 MiB;
// the 32-bit rotation and the largest memcpy row read half of that. A new kernel that reads more
// than this needs a larger block.
const std::vector<uint8_t>& frame_bytes() {
    static const std::vector<uint8_t> b = random_bytes(8 * N * N);
    return b;
}

// Inverts a byte: 0 becomes 255 and 255 becomes 0.
std::vector<uint8_t> byte_table() {
    std::vector<uint8_t> t(256);
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(255 - v);
    return t;
}

// Maps two neighbouring bytes with one 16-bit lookup, each through t and each staying in its own
// half. With the inverting table, index 0x0102 gives 254 * 256 + 253 = 65277, or 0xFEFD. As
// neither byte moves, the table serves either byte order.
std::vector<uint16_t> pair_table(const std::vector<uint8_t>& t) {
    std::vector<uint16_t> p(65536);
    for (int i = 0; i < 65536; ++i) p[i] = static_cast<uint16_t>(t[i >> 8] * 256 + t[i & 255]);
    return p;
}

// Takes the bytes written in one iteration, not those read. The last call puts the override back
// to -1, so that a 0 or 1 forced by one row does not stay in force for the next.
void finish(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    set_mmx_available_for_test(-1);
}

void BM_memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const auto& src = frame_bytes();
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    finish(state, bytes);
}
// The sizes match the outputs of the kernels: one byte a pixel for 8-bit results, two for UYVY and
// 16-bit samples, three for RGB and four for BGRX. Compare a kernel with the row of its own output
// size.
BENCHMARK(BM_memcpy)->Arg(N * N)->Arg(2 * N * N)->Arg(3 * N * N)->Arg(4 * N * N);

// ---- colour rows ----

void BM_colour_full_separate_to_rgb_separate(benchmark::State& state) {
    // The three source planes lie one after another, N * N bytes each, and the output planes are
    // laid out the same way.
    const uint8_t* s = frame_bytes().data();
    std::vector<uint8_t> out(3 * N * N);
    for (auto _ : state)
        for (int r = 0; r < N; ++r)
            ybr_full_separate_to_rgb_separate_row(s + r * N, s + N * N + r * N, s + 2 * N * N + r * N, &out[r * N],
                                                  &out[N * N + r * N], &out[2 * N * N + r * N], N);
    finish(state, out.size());
}
BENCHMARK(BM_colour_full_separate_to_rgb_separate);

// Interleaved 4:2:2 takes two bytes a pixel, so source rows are 2 * N apart while each output
// plane steps by N.
void BM_colour_full_422_interleaved_to_rgb_separate(benchmark::State& state) {
    const uint8_t* s = frame_bytes().data();
    std::vector<uint8_t> out(3 * N * N);
    for (auto _ : state)
        for (int r = 0; r < N; ++r)
            ybr_full_422_interleaved_to_rgb_separate_row(s + 2 * r * N, &out[r * N], &out[N * N + r * N],
                                                         &out[2 * N * N + r * N], N);
    finish(state, out.size());
}
BENCHMARK(BM_colour_full_422_interleaved_to_rgb_separate);

void BM_colour_full_separate_to_bgrx(benchmark::State& state) {
    const uint8_t* s = frame_bytes().data();
    std::vector<uint8_t> out(4 * N * N);
    auto table = byte_table();
    for (auto _ : state)
        for (int r = 0; r < N; ++r) {
            // Tested once a row, 512 times a pass, in both variants, so it weighs the same on
            // either figure.
            if (state.range(0))
                ybr_full_separate_to_bgrx_row_lookup(s + r * N, s + N * N + r * N, s + 2 * N * N + r * N,
                                                     &out[4 * r * N], N, table.data());
            else
                ybr_full_separate_to_bgrx_row(s + r * N, s + N * N + r * N, s + 2 * N * N + r * N, &out[4 * r * N], N);
        }
    finish(state, out.size());
}
BENCHMARK(BM_colour_full_separate_to_bgrx)->ArgName("table")->Arg(0)->Arg(1);

// Each chroma plane has half the columns and all the rows. The first starts at N * N, the second N
// * N / 2 later, and both step 256 bytes a row: row 3 begins 768 bytes into its plane.
void BM_colour_partial_422_separate_to_bgr(benchmark::State& state) {
    const uint8_t* s = frame_bytes().data();
    std::vector<uint8_t> out(3 * N * N);
    for (auto _ : state)
        for (int r = 0; r < N; ++r)
            ybr_partial_422_separate_to_bgr_row(s + r * N, s + N * N + r * N / 2, s + N * N + N * N / 2 + r * N / 2,
                                                &out[3 * r * N], N);
    finish(state, out.size());
}
BENCHMARK(BM_colour_partial_422_separate_to_bgr);

// Source and destination are each passed as one pointer that advances 3 * N bytes a row, unlike
// the conversions above that take a pointer for each plane.
void BM_colour_rgb_to_ybr_full(benchmark::State& state) {
    const uint8_t* s = frame_bytes().data();
    std::vector<uint8_t> out(3 * N * N);
    for (auto _ : state)
        for (int r = 0; r < N; ++r) rgb_separate_to_ybr_full_separate_row(s + 3 * r * N, &out[3 * r * N], N);
    finish(state, out.size());
}
BENCHMARK(BM_colour_rgb_to_ybr_full);

// ---- line lookups and blocks ----

void BM_lookup_16_to_8(benchmark::State& state) {
    // One entry for each 16-bit value. The table:0 row passes a null pointer in its place, though
    // the table is still built, outside the timing.
    std::vector<uint8_t> table = random_bytes(65536);
    std::vector<uint8_t> out(N * N);
    for (auto _ : state)
        single_pixel_lookup(frame_bytes().data(), out.data(), state.range(0) ? table.data() : nullptr, 0, 0, 0, 0, N,
                            N, 2 * N, N);
    finish(state, out.size());
}
BENCHMARK(BM_lookup_16_to_8)->ArgName("table")->Arg(0)->Arg(1);

void BM_lookup_double(benchmark::State& state) {
    auto bytes = byte_table();
    auto pairs = pair_table(bytes);
    std::vector<uint8_t> out(N * N);
    const int type = static_cast<int>(state.range(0));
    // The table has to agree with the type: type 0 gets the 65536 two-byte entries, type 1 the 256
    // single bytes. The cast gives both branches a common pointer type.
    const void* table = type == 0 ? static_cast<const void*>(pairs.data()) : bytes.data();
    for (auto _ : state) do_double_pixel_lookup(frame_bytes().data(), out.data(), table, type, 0, 0, 0, 0, N, N, N, N);
    finish(state, out.size());
}
BENCHMARK(BM_lookup_double)->ArgName("type")->Arg(0)->Arg(1);

void BM_uyvy_full_separate(benchmark::State& state) {
    auto pairs = pair_table(byte_table());
    std::vector<uint8_t> out(2 * N * N);
    // Has to come before the loop, so that every timed pass runs under the same setting.
    set_mmx_available_for_test(static_cast<int>(state.range(0)));
    for (auto _ : state)
        ybr_full_separate_to_UYVY_double_byte_lookup(frame_bytes().data(), out.data(), pairs.data(), 0, 0, 0, 0, N, N,
                                                     N * N, N, 2 * N);
    finish(state, out.size());
}
BENCHMARK(BM_uyvy_full_separate)->ArgName("vector")->Arg(0)->Arg(1);

void BM_uyvy_422_separate(benchmark::State& state) {
    auto pairs = pair_table(byte_table());
    std::vector<uint8_t> out(2 * N * N);
    set_mmx_available_for_test(static_cast<int>(state.range(0)));
    for (auto _ : state)
        ybr_full_422_separate_to_UYVY_double_byte_lookup(frame_bytes().data(), out.data(), pairs.data(), 0, 0, 0, 0, N,
                                                         N, N * N, N, 2 * N, 0);
    finish(state, out.size());
}
BENCHMARK(BM_uyvy_422_separate)->ArgName("vector")->Arg(0)->Arg(1);

// Uses the 256-byte table where the two UYVY benchmarks above use pairs, and sets no override, so
// it relies on the -1 that finish leaves behind.
void BM_uyvy_422_interleaved(benchmark::State& state) {
    auto table = byte_table();
    std::vector<uint8_t> out(2 * N * N);
    for (auto _ : state)
        ybr_full_422_interleaved_to_UYVY_single_byte_lookup(frame_bytes().data(), out.data(), table.data(), 0, 0, 0, 0,
                                                            N, N, 0, 2 * N, 2 * N);
    finish(state, out.size());
}
BENCHMARK(BM_uyvy_422_interleaved);

// Converts the frame in one call, with the same source planes, table and output size as the
// table:1 row of BM_colour_full_separate_to_bgrx, which goes row by row. The two can be compared
// directly.
void BM_block_full_separate_to_bgrx(benchmark::State& state) {
    auto table = byte_table();
    std::vector<uint8_t> out(4 * N * N);
    for (auto _ : state)
        ybr_full_separate_to_bgrx_lookup(frame_bytes().data(), out.data(), table.data(), 0, 0, 0, 0, N, N, N * N, N,
                                         4 * N);
    finish(state, out.size());
}
BENCHMARK(BM_block_full_separate_to_bgrx);

void BM_reorder_ycbycr_to_yycbcr(benchmark::State& state) {
    std::vector<uint8_t> out(2 * N * N);
    set_mmx_available_for_test(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (int r = 0; r < N; ++r) ycbycr_to_yycbcr(frame_bytes().data() + 2 * r * N, &out[2 * r * N], N);
    finish(state, out.size());
}
BENCHMARK(BM_reorder_ycbycr_to_yycbcr)->ArgName("vector")->Arg(0)->Arg(1);

// ---- scaling: the visible 512 x 512 window of a frame zoomed from 512 to 1024 ----

template <class T>
void scale_window(benchmark::State& state) {
    // The output is 2 * N a side, and only the N x N window starting at (N / 2, N / 2) is
    // produced. At a zoom of two, output columns 256 to 767 correspond to source columns 128 to
    // 383.
    const int algorithm = static_cast<int>(state.range(0));
    set_mmx_available_for_test(static_cast<int>(state.range(1)));
    const T* src = reinterpret_cast<const T*>(frame_bytes().data());
    std::vector<T> out(N * N);
    // Declared outside the loop, so whatever the dispatcher keeps in the slots after the first
    // pass is there for the later ones.
    scaling_weight_map_slot rs, cs;
    for (auto _ : state)
        general_int_scale_dispatcher(src, N, N, N, out.data(), 2 * N, 2 * N, N, N / 2, N / 2, N, N, algorithm, rs, cs);
    // Bytes, not samples: the 16-bit form counts 524288 a pass and belongs beside the 2 * N * N
    // memcpy row.
    finish(state, out.size() * sizeof(T));
}
void BM_scale_8u(benchmark::State& state) { scale_window<uint8_t>(state); }
void BM_scale_16u(benchmark::State& state) { scale_window<uint16_t>(state); }
// Three algorithms, each with the override at 0 and at 1, make six rows.
BENCHMARK(BM_scale_8u)->ArgNames({"algorithm", "vector"})->ArgsProduct({{0, 2, 6}, {0, 1}});
BENCHMARK(BM_scale_16u)->ArgNames({"algorithm", "vector"})->ArgsProduct({{0, 2, 6}, {0, 1}});

// The argument order differs from general_int_scale_dispatcher: the output row step comes after
// the algorithm here, and is given in bytes, 3 * N.
void BM_scale_rgb(benchmark::State& state) {
    set_mmx_available_for_test(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(3 * N * N);
    scaling_weight_map_slot rs, cs;
    for (auto _ : state)
        general_subimage_RGB_scale_dispatcher(frame_bytes().data(), N, N, N, out.data(), 2 * N, 2 * N, N / 2, N / 2, N,
                                              N, GENERAL_BILINEAR, 3 * N, rs, cs);
    finish(state, out.size());
}
BENCHMARK(BM_scale_rgb)->ArgName("vector")->Arg(0)->Arg(1);

// ---- rotation ----

void BM_rotate_quarter(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    // Multiplying before dividing keeps the size exact; at 32 bits the product is 8388608, well
    // within an int. A quarter turn swaps rows and columns, which changes nothing for a square
    // frame.
    std::vector<uint8_t> out(N * N * bits / 8);
    int rows, columns;
    for (auto _ : state) rotate_plane(frame_bytes().data(), N, N, out.data(), &rows, &columns, bits, 1);
    finish(state, out.size());
}
BENCHMARK(BM_rotate_quarter)->ArgName("bits")->Arg(8)->Arg(16)->Arg(32);

}  // namespace
