// The display-side helpers beside their baselines in the same run: the
// histogram of a 512 x 512 16-bit frame beside a plain counting loop, the
// subtraction of a 1024 x 1024 16-bit frame beside a memcpy of it, and the
// 8-bit bilinear scale-and-rotate of a 512 x 512 frame (30 degrees, 1.5)
// beside pixman's bilinear affine composite of the same a8 image into a
// destination of the same size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/conversion/zelto_display_buffers.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/is_subtract_frame.h"
#include "imaging/server/returned_pixel_helpers.h"

namespace {

// Twelve-bit samples of a smooth picture with noise.
std::vector<uint16_t> frame16(int32_t side, uint32_t seed, int32_t bits) {
    // The fixed seed gives the same samples on every run, so runs can be compared with one
    // another.
    std::mt19937 random(seed);
    std::vector<uint16_t> v(static_cast<size_t>(side) * side);
    const int32_t top = (1 << bits) - 1;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const double smooth = 0.5 + 0.4 * std::sin(x / 37.0) * std::cos(y / 23.0);
            // The smooth part runs from 0.1 to 0.9 of top, about 409 to 3685 for 12 bits, and the
            // noise adds -8 to 7. The cast comes before the subtraction because random() is
            // unsigned and the result would otherwise wrap below zero. The clamp on the next line
            // matters at small bit counts, such as 6, where 6 - 8 is negative.
            const int32_t s = static_cast<int32_t>(smooth * top) + static_cast<int32_t>(random() % 16) - 8;
            v[static_cast<size_t>(y) * side + x] = static_cast<uint16_t>(s < 0 ? 0 : (s > top ? top : s));
        }
    return v;
}

// Copies the bytes into a counted block of its own, so the source vector need not outlive it. The
// size must fit 32 bits; the largest frame here takes 1024 * 1024 * 2 = 2,097,152 bytes. The
// returned pointer has to take its reference before m gives up its own.
norva_ref_ptr<base_memory_class> memory_of(const void* data, size_t bytes) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(static_cast<uint32_t>(bytes));
    std::memcpy(m->data(), data, bytes);
    return m.get();
}

const int32_t k_histogram_side = 512;

void BM_is_get_histogram(benchmark::State& state) {
    const std::vector<uint16_t> frame = frame16(k_histogram_side, 1, 12);
    norva_ref_ptr<ip_returned_data_class> data(new ip_returned_data_class());
    // These fields describe the block by hand and must agree with it: 512 * 512 pixels of 2 bytes
    // in one plane make the 524,288 bytes copied below.
    data->width = data->height = k_histogram_side;
    data->bytes_per_plane_per_pixel = 2;
    data->num_planes = 1;
    data->data_type = XDISPLAY_GRAYSCALE;
    data->pixel_memory = memory_of(frame.data(), frame.size() * 2);
    const region_rect box(k_histogram_side, k_histogram_side, 0, 0);
    for (auto _ : state) {
        // Declared inside the loop, so dropping each round's histogram is timed along with
        // computing it.
        norva_ref_ptr<histogram_class> h;
        if (is_get_histogram(data.get(), 0, box, h) != 0) state.SkipWithError("no histogram");
        benchmark::DoNotOptimize(h->get_addr_hist());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_histogram_side * k_histogram_side);
}
BENCHMARK(BM_is_get_histogram);

// The least a histogram costs: one increment per sample into cleared bins.
void BM_plain_counting_loop(benchmark::State& state) {
    const std::vector<uint16_t> frame = frame16(k_histogram_side, 1, 12);
    // One bin for each value a uint16_t can hold, so a sample serves as the index without a range
    // check, although 12-bit samples reach no further than bin 4095.
    std::vector<int32_t> bins(65536);
    for (auto _ : state) {
        // Clearing these 262,144 bytes is part of the timed work; without it the counts would pile
        // up from round to round.
        std::memset(bins.data(), 0, bins.size() * sizeof(int32_t));
        for (uint16_t v : frame) ++bins[v];
        benchmark::DoNotOptimize(bins.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_histogram_side * k_histogram_side);
}
BENCHMARK(BM_plain_counting_loop);

const int32_t k_subtraction_side = 1024;

void BM_subtract_frames(benchmark::State& state) {
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const int32_t percentage = static_cast<int32_t>(state.range(1));
    // Both frames share the smooth part and differ in their noise, so at 10 and 12 bits two
    // samples at the same place lie at most 15 apart.
    const std::vector<uint16_t> contrast = frame16(k_subtraction_side, 2, bits);
    const std::vector<uint16_t> mask = frame16(k_subtraction_side, 3, bits);
    norva_ref_ptr<base_memory_class> c = memory_of(contrast.data(), contrast.size() * 2);
    norva_ref_ptr<base_memory_class> m = memory_of(mask.data(), mask.size() * 2);
    const pixel_info_class layout(k_subtraction_side, k_subtraction_side, 8, 2, XDISPLAY_GRAYSCALE,
                                  XDISPLAY_NO_PLANAR_TYPE, k_subtraction_side * k_subtraction_side * 2, 0, 1.0, 1.0, 0,
                                  0, 0, -1, -1, 1.0f, 1.0f);
    is_subtract_frame_class dsa;
    dsa.set_landscaping(percentage);
    for (auto _ : state) {
        norva_ref_ptr<base_memory_class> out;
        // The mask goes in ahead of the contrast frame. Both have the same type, so the compiler
        // would accept them swapped.
        if (dsa.subtract_frames(layout, m.get(), 0, c.get(), 0, out, bits) != 0) state.SkipWithError("no frame");
        benchmark::DoNotOptimize(out->data());
    }
    // Counts the contrast frame alone, not the mask or the result, so that the rate compares
    // directly with BM_memcpy_frame.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * k_subtraction_side * k_subtraction_side * 2);
}
// Bits stored and landscaping: 100 % is the default, 65 % goes through the
// tables (ten bits) or the formula (twelve).
BENCHMARK(BM_subtract_frames)->Args({10, 100})->Args({12, 100})->Args({10, 65})->Args({12, 65});

// The same frame's bytes into a fresh block, as the subtraction writes one.
void BM_memcpy_frame(benchmark::State& state) {
    const std::vector<uint16_t> contrast = frame16(k_subtraction_side, 2, 10);
    const size_t bytes = contrast.size() * 2;
    for (auto _ : state) {
        // Allocated and freed in every round, so the cost of a new block counts here too.
        norva_ref_ptr<malloc_memory_class> out(new malloc_memory_class());
        std::memcpy(out->malloc(static_cast<uint32_t>(bytes)), contrast.data(), bytes);
        benchmark::DoNotOptimize(out->data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_memcpy_frame);

const int32_t k_side = 512;
const float k_scale = 1.5f, k_rotation = 30.0f;

std::vector<uint8_t> frame8() {
    std::vector<uint8_t> v(static_cast<size_t>(k_side) * k_side);
    // The sum is cut to eight bits, which gives the picture many sharp steps: x = 300, y = 200
    // makes 484 + 468 = 952, stored as 184.
    for (int32_t y = 0; y < k_side; ++y)
        for (int32_t x = 0; x < k_side; ++x)
            v[static_cast<size_t>(y) * k_side + x] = static_cast<uint8_t>((x ^ y) + (x * y >> 7));
    return v;
}

// The result of the whole frame scaled and turned.
void result_size(int32_t& w, int32_t& h) {
    calculate_rotated_buffer_dimensions(k_side, k_side, k_scale, k_rotation, w, h);
}

void BM_scale_and_rotate_bilinear(benchmark::State& state) {
    const std::vector<uint8_t> frame = frame8();
    int32_t w = 0, h = 0;
    result_size(w, h);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    for (auto _ : state) {
        // The height goes in before the width here, the reverse of result_size. The rows of out
        // follow one another without padding, since it has exactly w * h bytes.
        integral_scale_and_rotate(frame.data(), k_side, k_side, k_side, out.data(), h, w, w, k_scale, k_rotation, 8, 0,
                                  1, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}
BENCHMARK(BM_scale_and_rotate_bilinear);

// The same resampling through pixman: the destination's pixels mapped back
// into the source about both centres.
void BM_pixman_bilinear_affine(benchmark::State& state) {
    std::vector<uint8_t> frame = frame8();
    int32_t w = 0, h = 0;
    result_size(w, h);
    // a8 rows are padded to four bytes.
    const int32_t stride = (w + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * h);
    // pixman takes the row stride in bytes and wants a multiple of four; 512 is one already, so
    // the source needs no padding. The image borrows the vector's memory and does not free it.
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8, k_side, k_side,
                                                      reinterpret_cast<uint32_t*>(frame.data()), k_side);
    pixman_image_t* destination =
        pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(out.data()), stride);
    pixman_f_transform f;
    // Each later call adds its step after the ones before, so the order matters: the destination's
    // centre moves to the origin, the point is turned, scaled, then moved to the source's centre.
    pixman_f_transform_init_translate(&f, -w / 2.0, -h / 2.0);
    pixman_f_transform_rotate(&f, nullptr, std::cos(k_rotation * M_PI / 180), std::sin(k_rotation * M_PI / 180));
    // The inverse of the scale, because the transform leads from destination to source: a point
    // 150 pixels from the destination's centre reads 100 pixels from the source's.
    pixman_f_transform_scale(&f, nullptr, 1 / k_scale, 1 / k_scale);
    pixman_f_transform_translate(&f, nullptr, k_side / 2.0, k_side / 2.0);
    pixman_transform t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(source, &t);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        // PIXMAN_OP_SRC overwrites the destination instead of blending, so no round depends on
        // what the last one left.
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(destination);
    pixman_image_unref(source);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}
BENCHMARK(BM_pixman_bilinear_affine);

}  // namespace
