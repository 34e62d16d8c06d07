// The canvas's lookup path beside plain work: a 2048 x 2048 16-bit frame
// through its table into 32 bits, and through a level table, against one
// read pass over the frame; the 8-bit frame through the pair loops into 8
// and 16 bits against a memcpy of the output; every loop against a plain
// loop with one table read per pixel; a window change on a 512 x 512 CT
// frame (new table and lookup) against windowing each pixel in floating
// point, against the best plain form (a window table, then one table read
// per pixel), and its table alone; a 10-pixel pan at zoom 2 in a 1024 x 1024
// window against a full rescale and lookup.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "display/canvas/canvas_lookup_loops.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "imaging/presentation/screen_table.h"

namespace {

// Side of the square frames below, in pixels. Row strides are passed in bytes as multiples of it:
// one times for 8-bit rows, 2, 3 or 4 times for 16, 24 and 32 bits.
const int32_t k_side = 2048;

// Made at first use and then shared. The fixed seed gives the same bytes on each run, so timings
// of different loops and runs compare like with like.
const std::vector<uint8_t>& frame8() {
    static std::vector<uint8_t> f = [] {
        std::vector<uint8_t> v(static_cast<size_t>(k_side) * k_side);
        std::mt19937 rng(1);
        for (auto& x : v) x = static_cast<uint8_t>(rng());
        return v;
    }();
    return f;
}

// The mask keeps samples to 12 bits, 0 to 4095. A lookup by sample value therefore reaches only
// the first 4096 of a 65536-entry table: 16 KB of a table of 32-bit words.
const std::vector<uint16_t>& frame16() {
    static std::vector<uint16_t> f = [] {
        std::vector<uint16_t> v(static_cast<size_t>(k_side) * k_side);
        std::mt19937 rng(2);
        for (auto& x : v) x = static_cast<uint16_t>(rng() & 0xFFF);
        return v;
    }();
    return f;
}

// Each call restarts from the same seed, so two tables of equal type and size are identical.
// Narrower types keep the low bits of the same draws.
template <class T>
std::vector<T> random_table(size_t n) {
    std::vector<T> t(n);
    std::mt19937 rng(3);
    for (auto& x : t) x = static_cast<T>(rng());
    return t;
}

// Default-constructed and handed to each lookup loop called directly here, so these calls add no
// spans of their own.
const lookup_span_lists k_none;

void BM_16_to_32_through_table(benchmark::State& state) {
    static const std::vector<uint32_t> table = random_table<uint32_t>(65536);
    std::vector<uint32_t> out(static_cast<size_t>(k_side) * k_side);
    for (auto _ : state) {
        // Strides are in bytes: 4096 for a row of 2048 two-byte samples, 8192 for the same row in
        // four-byte pixels.
        single_pixel_16_32_lookup(frame16().data(), out.data(), table.data(), 0, 0, 0, 0, k_side, k_side, 2 * k_side,
                                  4 * k_side, 0, k_none);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_16_to_32_through_table)->Unit(benchmark::kMillisecond);

// The same frame through a level table: a window's run of varying levels
// (run values from 900 on, the rest flat; a run of 4096 is too long for
// registers, so every block reads the table), straight or bent (the square
// root of the place, which no line gives), and grey or coloured pixels.
void BM_16_to_32_through_levels(benchmark::State& state) {
    const int32_t run = static_cast<int32_t>(state.range(0));
    const bool coloured = state.range(1) != 0;
    const bool bent = state.range(2) != 0;
    // Kept on the heap because the table holds 65536 levels besides its 256 colours, a lot for a
    // stack frame.
    std::unique_ptr<level_table> t(new level_table());
    std::mt19937 rng(3);
    // With run 400, value 1100 lies halfway: straight gives 200 * 255 / 400 = 127, bent gives 255
    // * sqrt(0.5) = 180. Value 899 gives 0 and value 1300 gives 255.
    for (int32_t v = 0; v < 65536; ++v)
        t->levels[v] = v < 900            ? 0
                       : v >= 900 + run   ? 255
                       : bent             ? static_cast<uint8_t>(255.0 * std::sqrt((v - 900) / double(run)))
                                          : static_cast<uint8_t>((v - 900) * 255 / run);
    // The multiplication repeats the level in the three low bytes, so 200 becomes 0xC8C8C8 and the
    // top byte stays 0. A coloured entry is a whole random word, top byte included.
    for (uint32_t g = 0; g < 256; ++g) t->colours[g] = coloured ? static_cast<uint32_t>(rng()) : g * 0x010101u;
    // Has to follow the filling of the levels; BM_window_level_table calls it again after each
    // rebuild for the same reason.
    finish_level_table(*t, 0);
    std::vector<uint32_t> out(static_cast<size_t>(k_side) * k_side);
    for (auto _ : state) {
        single_pixel_16_level_32_lookup(frame16().data(), out.data(), t.get(), 0, 0, 0, 0, k_side, k_side, 2 * k_side,
                                        4 * k_side, 0, k_none);
        benchmark::ClobberMemory();
    }
}
// Twelve combinations. At run 4096 the ramp ends at 4996, beyond the frame's highest sample of
// 4095, so the flat stretch at 255 is never reached in that case.
BENCHMARK(BM_16_to_32_through_levels)
    ->ArgNames({"run", "coloured", "bent"})
    ->ArgsProduct({{400, 1024, 4096}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A cell's rows as a page of four shows a frame unscaled: 159 of its 512
// samples a row, 476 rows, into a 1280-pixel window; a bent window's run
// of 400 or 800 levels. A row's width is not a whole number of the wide
// loops' steps, so its last pixels are a tail.
void BM_cell_rows_through_levels(benchmark::State& state) {
    const int32_t run = static_cast<int32_t>(state.range(0));
    std::unique_ptr<level_table> t(new level_table());
    for (int32_t v = 0; v < 65536; ++v)
        t->levels[v] = v < 900 ? 0
                       : v >= 900 + run
                           ? 255
                           : static_cast<uint8_t>(255.0 * std::sqrt((v - 900) / static_cast<double>(run)));
    for (uint32_t g = 0; g < 256; ++g) t->colours[g] = g * 0x010101u;
    finish_level_table(*t, 0);
    // Sized for the whole width of the window, 1280 pixels a row, although a cell covers 159 of
    // them; the step from row to row is then as long as on a real screen.
    std::vector<uint32_t> out(static_cast<size_t>(1280) * 476);
    for (auto _ : state) {
        // The strides recast the shared frame: 1024 bytes make rows of 512 two-byte samples out of
        // its 2048-sample rows, and 5120 bytes are 1280 four-byte output pixels.
        single_pixel_16_level_32_lookup(frame16().data(), out.data(), t.get(), 176, 17, 0, 0, 159, 476, 1024, 5120, 0,
                                        k_none);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_cell_rows_through_levels)->ArgName("run")->Arg(400)->Arg(800)->Unit(benchmark::kMicrosecond);

// A floor for the 16-bit loops: what it costs merely to load the frame. Four samples are taken per
// 64-bit word, so 4,194,304 samples need 1,048,576 loads, with no remainder to handle.
void BM_read_pass_16(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        const uint64_t* p = reinterpret_cast<const uint64_t*>(frame16().data());
        for (size_t i = 0; i < frame16().size() / 4; ++i) sum += p[i];
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_read_pass_16)->Unit(benchmark::kMillisecond);

void BM_8_to_8_pair_loop(benchmark::State& state) {
    static const std::vector<uint16_t> pairs = [] {
        std::vector<uint16_t> p(65536);
        // The index is two neighbouring pixels taken as one 16-bit word, and each byte is mapped
        // in its own place: 0x1234 gives 0x4761, since 0x12 ^ 0x55 is 0x47 and 0x34 ^ 0x55 is
        // 0x61.
        for (uint32_t i = 0; i < 65536; ++i) p[i] = static_cast<uint16_t>(((i >> 8) ^ 0x55) << 8 | ((i & 0xFF) ^ 0x55));
        return p;
    }();
    std::vector<uint8_t> out(frame8().size());
    for (auto _ : state) {
        do_double_pixel_lookup(frame8().data(), out.data(), pairs.data(), 0, 0, 0, 0, 0, k_side, k_side, k_side,
                               k_side, 0, k_none);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_8_to_8_pair_loop)->Unit(benchmark::kMillisecond);

void BM_8_to_16_pair_loop(benchmark::State& state) {
    // Pairs as the store builds them: two single results side by side.
    static const std::vector<uint32_t> pairs = [] {
        // 256 single results take 512 bytes, while the expanded table has an entry for each pair
        // of pixels: 65536 entries of 4 bytes, 256 KB. The random frame spreads its reads over
        // that whole table, which makes the cache work hard.
        const std::vector<uint16_t> single = random_table<uint16_t>(256);
        std::vector<uint32_t> p(65536);
        expand_to_pair_table(single.data(), p.data());
        return p;
    }();
    std::vector<uint16_t> out(frame8().size());
    for (auto _ : state) {
        my_double_pixel_8_16_lookup(frame8().data(), out.data(), pairs.data(), 0, 0, 0, 0, k_side, k_side, k_side,
                                    2 * k_side, 0, k_none);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_8_to_16_pair_loop)->Unit(benchmark::kMillisecond);

void BM_memcpy_output(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(k_side) * k_side * static_cast<size_t>(state.range(0));
    // Both vectors are written while being constructed, so their pages are already in place when
    // timing starts.
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
}
// The argument is the number of output bytes per pixel: 1 copies 4 MB, the output of the 8 to 8
// loops, and 2 copies 8 MB, that of the 8 to 16 loops.
BENCHMARK(BM_memcpy_output)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Plain references: one table read per pixel, row by row.
template <class In, class Out, class Table>
void plain_loop(const In* in, Out* out, const Table* table, size_t n) {
    benchmark::DoNotOptimize(out);  // the stores must stay
    // There is no bounds check, so the table needs an entry for each value the input holds: 256
    // for bytes, at least 4096 for the 12-bit frame.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<Out>(table[in[i]]);
}

void BM_plain_8_to_8(benchmark::State& state) {
    static const std::vector<uint8_t> table = random_table<uint8_t>(256);
    std::vector<uint8_t> out(frame8().size());
    for (auto _ : state) {
        plain_loop(frame8().data(), out.data(), table.data(), out.size());
        // Makes the compiler assume that memory is read here. Together with plain_loop letting the
        // output pointer escape, this keeps the stores of each iteration from being merged or
        // removed.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_8_to_8)->Unit(benchmark::kMillisecond);

void BM_plain_8_to_16(benchmark::State& state) {
    static const std::vector<uint16_t> table = random_table<uint16_t>(256);
    std::vector<uint16_t> out(frame8().size());
    for (auto _ : state) {
        plain_loop(frame8().data(), out.data(), table.data(), out.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_8_to_16)->Unit(benchmark::kMillisecond);

void BM_plain_16_to_32(benchmark::State& state) {
    // Same type, size and seed as the table in BM_16_to_32_through_table, hence the same contents;
    // the two timings differ by the loop alone.
    static const std::vector<uint32_t> table = random_table<uint32_t>(65536);
    std::vector<uint32_t> out(frame16().size());
    for (auto _ : state) {
        plain_loop(frame16().data(), out.data(), table.data(), out.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_16_to_32)->Unit(benchmark::kMillisecond);

// The remaining grey loops and their plain forms.
void BM_grey_loop(benchmark::State& state) {
    static const std::vector<uint32_t> words = random_table<uint32_t>(65536);
    static const std::vector<uint16_t> halves = random_table<uint16_t>(65536);
    static const std::vector<uint8_t> bytes = random_table<uint8_t>(65536);
    // Four bytes per pixel is the widest output of the cases below; the narrower ones fill the
    // front part of the buffer.
    std::vector<uint32_t> out(static_cast<size_t>(k_side) * k_side);
    // The case numbers are shared with BM_plain_grey, whose result for a number is the reference
    // for the loop of that number here. Change the two switches together.
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        switch (which) {
        case 0:
            single_pixel_16_8_lookup(frame16().data(), out.data(), bytes.data(), 0, 0, 0, 0, k_side, k_side, 2 * k_side,
                                     k_side, 0, k_none);
            break;
        case 1:
            single_pixel_16_16_lookup(frame16().data(), out.data(), halves.data(), 0, 0, 0, 0, k_side, k_side,
                                      2 * k_side, 2 * k_side, 0, k_none);
            break;
        case 2:
            single_pixel_8_16_lookup(frame8().data(), out.data(), halves.data(), 0, 0, 0, 0, k_side, k_side, k_side,
                                     2 * k_side, 0, k_none);
            break;
        case 3:
            my_single_pixel_reversed_row_8_32_lookup(frame8().data(), out.data(), words.data(), 0, 0, 0, 0, k_side,
                                                     k_side, k_side, 4 * k_side, 0, k_none);
            break;
        case 4:
            // A 24-bit row takes 3 * 2048 = 6144 bytes, already a multiple of 4, so rows follow
            // each other without padding.
            canvas_8_to_24_le_lookup(frame8().data(), out.data(), words.data(), 0, 0, 0, 0, k_side, k_side, k_side,
                                     3 * k_side, 0, k_none);
            break;
        default:
            canvas_16_to_24_le_lookup(frame16().data(), out.data(), words.data(), 0, 0, 0, 0, k_side, k_side,
                                      2 * k_side, 3 * k_side, 0, k_none);
            break;
        }
        benchmark::ClobberMemory();
    }
}
// The range includes both ends, so 5 runs the default branch, the 16 to 24 bit loop.
BENCHMARK(BM_grey_loop)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_plain_grey(benchmark::State& state) {
    static const std::vector<uint32_t> words = random_table<uint32_t>(65536);
    static const std::vector<uint16_t> halves = random_table<uint16_t>(65536);
    static const std::vector<uint8_t> bytes = random_table<uint8_t>(65536);
    std::vector<uint32_t> out(static_cast<size_t>(k_side) * k_side);
    const int which = static_cast<int>(state.range(0));
    const size_t n = out.size();
    // Narrower views of the one output buffer. The 24-bit case ends after 3 of the 4 bytes
    // available per pixel.
    auto* o8 = reinterpret_cast<uint8_t*>(out.data());
    auto* o16 = reinterpret_cast<uint16_t*>(out.data());
    for (auto _ : state) {
        switch (which) {
        case 0: plain_loop(frame16().data(), o8, bytes.data(), n); break;
        case 1: plain_loop(frame16().data(), o16, halves.data(), n); break;
        case 2: plain_loop(frame8().data(), o16, halves.data(), n); break;
        case 3: plain_loop(frame8().data(), out.data(), words.data(), n); break;
        default:
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = which == 4 ? words[frame8()[i]] : words[frame16()[i]];
                // The low byte goes first and the top byte is dropped: 0x00112233 is stored as 33,
                // 22, 11.
                o8[3 * i] = static_cast<uint8_t>(v);
                o8[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                o8[3 * i + 2] = static_cast<uint8_t>(v >> 16);
            }
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_grey)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Colour loops: separate planes to 32 bits and interleaved to 24 against plain forms.
void BM_colour_loop(benchmark::State& state) {
    // Three planes of 1024 x 1024 bytes one after another, so the samples of pixel i lie at i, n +
    // i and 2 * n + i.
    static const std::vector<uint8_t> planes = random_table<uint8_t>(3u * 1024 * 1024);
    static const std::vector<uint8_t> table = random_table<uint8_t>(256);
    std::vector<uint32_t> out(1024 * 1024);
    const bool plain = state.range(0) != 0;
    const size_t n = out.size();
    for (auto _ : state) {
        if (!plain) {
            rgb_separate_to_BGRA_interleaved_lookup(planes.data(), out.data(), table.data(), 0, 0, 0, 0, 1024, 1024,
                                                    1024 * 1024, 1024, 4096, 0, 0, k_none);
        } else {
            // The first plane lands in bits 16 to 23, the second in 8 to 15, the third in the low
            // byte: results 0x11, 0x22, 0x33 make 0x00112233.
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<uint32_t>(table[planes[i]]) << 16 | table[planes[n + i]] << 8 | table[planes[2 * n + i]];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_colour_loop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Describes a grey image whose rows are stored without gaps. The byte size is a 32-bit product;
// the callers' 524,288 (512 x 512 x 2) and 4,194,304 (2048 x 2048 x 1) fit easily.
norva_ref_ptr<pixel_info_class> grey_layout(int32_t w, int32_t h, int32_t bytes) {
    return new pixel_info_class(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8, bytes, XDISPLAY_GRAYSCALE, 0,
                                w * h * bytes, 0, 1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f);
}

// Samples run from 900 to 1299, which the intercept of -1024 turns into -124 to 275. A window of
// centre 40 and width 400 ends near 240, so most of the ramp is used and the brightest samples
// saturate. Each call builds a new frame with the same contents, and the returned reference owns
// the memory.
norva_ref_ptr<malloc_memory_class> ct_frame() {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    auto* p = static_cast<uint16_t*>(m->malloc(512 * 512 * 2));
    std::mt19937 rng(4);
    for (int i = 0; i < 512 * 512; ++i) p[i] = static_cast<uint16_t>(900 + rng() % 400);
    return m;
}

void BM_window_change_ct(benchmark::State& state) {
    norva_ref_ptr<canvas_lookup_cache_class> cache(new canvas_lookup_cache_class(0));
    norva_ref_ptr<canvas_pixel_data_store_class> store(new canvas_pixel_data_store_class(cache.get()));
    auto frame = ct_frame();
    auto layout = grey_layout(512, 512, 2);
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(12));
    pres->rescale_intercept = -1024;
    pres->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
    pres->set_display_response(0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.2, 1.5, 150.0, 0.0, 2.3));
    store->set_display_format(DISPLAY_DEPTH_32_BIT, 0);
    std::vector<uint32_t> out(512 * 512);
    int32_t width = 400;
    for (auto _ : state) {
        pres->window_width = width;
        pres->window_center = 40;
        // Alternating between 400 and 401 gives each iteration a window different from the last,
        // so a table kept from the previous one cannot serve.
        width = width == 400 ? 401 : 400;
        store->set_pixel_data(frame.get(), layout.get(), pres.get(), 0, 0);
        region_box drawn{};
        int32_t x = 0, y = 0;
        // 2048 is the output stride in bytes, 512 pixels of 4 bytes. The last three arguments are
        // the call's own results, which the benchmark ignores.
        store->do_lookup(out.data(), 512, 512, 0, 0, 0, 0, 2048, 0, drawn, x, y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_window_change_ct)->Unit(benchmark::kMillisecond);

// The table part of that window change alone: the levels of every 16-bit
// value at the window, and the run the lookup keeps in registers.
void BM_window_level_table(benchmark::State& state) {
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(12));
    pres->rescale_intercept = -1024;
    pres->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
    pres->set_display_response(0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.2, 1.5, 150.0, 0.0, 2.3));
    pres->window_center = 40;
    std::unique_ptr<level_table> t(new level_table());
    // The colours do not depend on the window, so they are set once, outside the timed loop; the
    // levels alone are rebuilt.
    for (uint32_t g = 0; g < 256; ++g) t->colours[g] = g * 0x010101u;
    int32_t width = 400;
    for (auto _ : state) {
        pres->window_width = width;
        width = width == 400 ? 401 : 400;
        find_table_for_screen(*pres, 0, nullptr, t->levels, 16, 0, nullptr, nullptr, LOOKUP_IS_8_BIT, 0);
        finish_level_table(*t, 0);
        // Reads a field of the finished table so that the work leading to it counts as used.
        benchmark::DoNotOptimize(t->count);
    }
}
BENCHMARK(BM_window_level_table)->Unit(benchmark::kMicrosecond);

void BM_window_float_per_pixel(benchmark::State& state) {
    auto frame = ct_frame();
    const auto* in = static_cast<const uint16_t*>(frame->data());
    std::vector<uint32_t> out(512 * 512);
    benchmark::DoNotOptimize(out.data());
    double width = 400;
    for (auto _ : state) {
        // For width 400 the low edge is 40 - 0.5 - 199.5 = -160. Sample 900 is -124 after the
        // rescale, so its level is 36 / 399 * 255, about 23.
        const double centre = 40, low = centre - 0.5 - (width - 1) / 2;
        for (size_t i = 0; i < out.size(); ++i) {
            const double v = in[i] * 1.0 - 1024.0;
            double g = (v - low) / (width - 1) * 255.0;
            // Clamping comes before the conversion below, because converting a negative double to
            // an unsigned integer is undefined.
            g = g < 0 ? 0 : (g > 255 ? 255 : g);
            const uint32_t b = static_cast<uint32_t>(g + 0.5);
            out[i] = b * 0x010101u;
        }
        width = width == 400 ? 401 : 400;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_window_float_per_pixel)->Unit(benchmark::kMillisecond);

// The best plain form of the same window change: a linear window over every
// 12-bit value into a table, then one table read per pixel; the peer the
// window change is to be measured against (the floating point per pixel
// above is a straw man).
void BM_window_plain_table(benchmark::State& state) {
    auto frame = ct_frame();
    const auto* in = static_cast<const uint16_t*>(frame->data());
    std::vector<uint32_t> out(512 * 512), table(4096);
    benchmark::DoNotOptimize(out.data());
    int32_t width = 400;
    for (auto _ : state) {
        const int32_t centre = 40;
        // Width 400 gives low -160 and span 399. The guard on the span keeps a width of 1 from
        // dividing by zero.
        const int32_t low = centre - width / 2, span = width > 1 ? width - 1 : 1;
        for (int32_t v = 0; v < 4096; ++v) {
            // Adding half the span rounds to the nearest level: sample 900 gives (36 * 255 + 199)
            // / 399 = 23, as in the floating point form. Negative results are clamped to 0 before
            // the cast.
            const int32_t g = ((v - 1024 - low) * 255 + span / 2) / span;
            table[static_cast<size_t>(v)] = static_cast<uint32_t>(g < 0 ? 0 : (g > 255 ? 255 : g)) * 0x010101u;
        }
        // The mask keeps the index inside the 4096 entries; the frame's samples, at most 1299,
        // pass through it unchanged.
        for (size_t i = 0; i < out.size(); ++i) out[i] = table[in[i] & 0x0FFF];
        width = width == 400 ? 401 : 400;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_window_plain_table)->Unit(benchmark::kMillisecond);

// Zoom 2 in a 1024 x 1024 window: a 10-pixel pan against a fresh scale and lookup.
void BM_pan_at_zoom_2(benchmark::State& state) {
    const bool incremental = state.range(0) != 0;
    norva_ref_ptr<canvas_lookup_cache_class> cache(new canvas_lookup_cache_class(4));
    norva_ref_ptr<malloc_memory_class> frame(new malloc_memory_class());
    // The store takes its pixels from a reference-counted block, so the shared frame is copied
    // into one before timing.
    std::memcpy(frame->malloc(k_side * k_side), frame8().data(), frame8().size());
    auto layout = grey_layout(k_side, k_side, 1);
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(8));
    norva_ref_ptr<canvas_pixel_data_store_class> store(new canvas_pixel_data_store_class(cache.get()));
    store->set_pixel_data(frame.get(), layout.get(), pres.get(), 0, 0);
    store->set_display_format(DISPLAY_DEPTH_32_BIT, 0);
    std::vector<uint32_t> out(1024 * 1024);
    // At zoom 2 the 1024-pixel window shows 512 source pixels. Around centre 1000 that is roughly
    // 744 to 1256, well inside the 2048-pixel frame, so the pan never meets an edge.
    canvas_zoom_info_class zoom(2, 2, CANVAS_ZOOM_MAGNIFY, 2.0, 1000, 1000, 0, 0, -1.0, -1.0);
    region_box drawn{};
    int32_t x = 0, y = 0;
    region_rect changed;
    // An untimed full pass, so that the first incremental iteration already has a scaled picture
    // to move.
    store->do_zoom_buffer_lookup(zoom, 0.0, 0, nullptr, out.data(), nullptr, 1024, 1024, 4096, 0, drawn, x, y, changed);
    store->clear_pixel_data_changed();
    double centre = 1000;
    for (auto _ : state) {
        // Five source pixels at zoom 2 are the ten screen pixels of the pan. Going back and forth
        // keeps the view in place however many iterations run.
        centre = centre == 1000 ? 1005 : 1000;
        zoom.set_centre(centre, 1000, 0);
        // Drops the scaled picture, so the call below has to scale the whole window again instead
        // of the strip uncovered by the pan.
        if (!incremental) store->zoom_buffer->image_canvas_zoom_clear();
        store->do_zoom_buffer_lookup(zoom, 0.0, incremental, nullptr, out.data(), nullptr, 1024, 1024, 4096, 0, drawn,
                                     x, y, changed);
        benchmark::ClobberMemory();
    }
}
// Argument 1 is the incremental pan, 0 the full rescale it is compared with.
BENCHMARK(BM_pan_at_zoom_2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
