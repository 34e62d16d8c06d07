// Each converter on one 512 x 512 frame beside the kernel it calls alone (into
// a buffer made once) and memcpy of the same input bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/conversion/ip_grey_convert.h"
#include "imaging/conversion/ip_pseudo_convert.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/conversion/ip_ybr_convert.h"
#include "imaging/kernels/colour_rows.h"
#include "imaging/kernels/line_lookup.h"

namespace {

const int32_t k_side = 512;
// 512 x 512 is 262,144 pixels. Buffer sizes below are multiples of it: 6 bytes a pixel for 16-bit
// RGB (1,572,864 bytes), 2 for 16-bit grey and for 4:2:2, 1 for palette indices.
const int32_t k_pixels = k_side * k_side;

struct fixture {
    // Budgets as the server sets them: a released block is kept for the next
    // output only while its budget has room for it.
    fixture() : count(new is_memory_count_class()), context(1, count.get()) {
        // 1 << 30 is the largest power of two a 32-bit int holds; a larger budget needs a wider
        // literal.
        count->set_budgets(1 << 30, 1 << 30);
    }
    // Describes and fills one square input frame. The caller works out size, and nothing here
    // checks it against bytes and planes: for 4:2:2 the two multiply to 3 bytes a pixel while the
    // frame takes only 2.
    norva_ref_ptr<ip_returned_data_class> image(int32_t bytes, int32_t planes, int32_t data_type, int32_t planar,
                                                size_t size, uint32_t mask = 0xFF) {
        norva_ref_ptr<ip_returned_data_class> d(new ip_returned_data_class());
        d->width = d->height = k_side;
        d->bytes_per_plane_per_pixel = bytes;
        d->num_planes = planes;
        d->data_type = data_type;
        d->planar_type = planar;
        d->byte_order = 2;
        norva_ref_ptr<is_memory_buffer_class> b;
        is_allocate_memory_buffer(static_cast<uint32_t>(size), context, 0, b);
        // The fixed seed gives the same bytes at each call, so a converter and its kernel read
        // identical input. One draw is spent per byte and only the bits in mask are kept.
        std::mt19937 gen(5);
        auto* p = static_cast<uint8_t*>(b->data());
        for (size_t k = 0; k < size; ++k) p[k] = static_cast<uint8_t>(gen() & mask);
        d->pixel_memory = b.get();
        return d;
    }
    // Declared before context because members are initialised in this order and context is built
    // from count.get().
    norva_ref_ptr<is_memory_count_class> count;
    is_allocation_context context;
};

// Times whole conversions. The caller builds the frame and converter before the loop starts, so
// neither is in the figure.
void converter_loop(benchmark::State& state, ip_base_image_convert_class& c,
                    const norva_ref_ptr<ip_returned_data_class>& in) {
    for (auto _ : state) {
        // Declared inside the loop so that each round starts with an empty reference and gives its
        // output back at the end. Moved outside, the last output would still be held while the
        // next is made.
        norva_ref_ptr<ip_returned_data_class> out;
        if (c.convert(in, out, 0, 3) != 0) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out->pixel_memory->data());
    }
}

// The lower bound for a conversion. Both vectors are written when they are made, so their pages
// are already in place at the first round and no allocation is timed.
void memcpy_loop(benchmark::State& state, size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
}

// 16-bit RGB to 8 bits.
void BM_convert_rgb_16to8(benchmark::State& state) {
    fixture f;
    ip_convert_rgb_16to8_class c(f.context, nullptr);
    converter_loop(state, c, f.image(2, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, 6u * k_pixels));
}
void BM_kernel_rgb_16to8(benchmark::State& state) {
    fixture f;
    auto in = f.image(2, 3, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, 6u * k_pixels);
    ip_convert_rgb_16to8_class c(f.context, nullptr);
    // The result is dropped: the call is made for what it leaves in the converter, and so comes
    // before table() is read below. convert() itself is not run in this benchmark.
    c.input_type_okay(*in);
    std::vector<uint8_t> out(3u * k_pixels);
    for (auto _ : state) {
        // The frame goes through as a single row of 786,432 samples (3 x 262,144), with 1,572,864
        // bytes to the input row and 786,432 to the output row, so there is no per-line cost.
        single_pixel_lookup(in->pixel_memory->data(), out.data(), c.table(), 0, 0, 0, 0, 3 * k_pixels, 1,
                            6 * k_pixels, 3 * k_pixels);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_memcpy_rgb_16to8(benchmark::State& state) { memcpy_loop(state, 6u * k_pixels); }

// YBR_FULL_422 interleaved to RGB separate.
void BM_convert_ybr_422_to_rgb(benchmark::State& state) {
    fixture f;
    ip_convert_ybr_to_rgb_class c(f.context, XDISPLAY_RGB_SEPARATE);
    // In 4:2:2 two neighbouring pixels share four bytes, two luma and one each of Cb and Cr, so
    // 262,144 pixels take 524,288 bytes though the frame is described as three planes of one byte.
    converter_loop(state, c, f.image(1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_INTERLEAVED, 2u * k_pixels));
}
void BM_kernel_ybr_422_to_rgb(benchmark::State& state) {
    fixture f;
    auto in = f.image(1, 3, XDISPLAY_RGB, XDISPLAY_YBR_FULL_422_INTERLEAVED, 2u * k_pixels);
    std::vector<uint8_t> out(3u * k_pixels);
    for (auto _ : state) {
        // One buffer serves as three planes, starting at 0, 262,144 and 524,288. The frame is
        // passed as one row; its pixel count is even, so no pair is split.
        ybr_full_422_interleaved_to_rgb_separate_row(static_cast<const uint8_t*>(in->pixel_memory->data()), out.data(),
                                                     out.data() + k_pixels, out.data() + 2 * k_pixels, k_pixels);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_memcpy_ybr_422_to_rgb(benchmark::State& state) { memcpy_loop(state, 2u * k_pixels); }

// 8-bit palette colour to RGB planes.
norva_ref_ptr<is_raw_dicom_palette_class> ramp_palette() {
    dicom_data_class header(2, 2);
    // d and t list the channels in the same order, so index c picks a descriptor and the data that
    // belongs to it.
    const dicom_tag_class* d[3] = {&DICOM_tag_red_palette_color_lookup_table_descriptor,
                                   &DICOM_tag_green_palette_color_lookup_table_descriptor,
                                   &DICOM_tag_blue_palette_color_lookup_table_descriptor};
    const dicom_tag_class* t[3] = {&DICOM_tag_red_palette_color_lookup_table_data,
                                   &DICOM_tag_green_palette_color_lookup_table_data,
                                   &DICOM_tag_blue_palette_color_lookup_table_data};
    for (int c = 0; c < 3; ++c) {
        dicom_short_array_class desc(3, 3);
        // The descriptor says 256 entries, the first for pixel value 0, 8 bits each. The table
        // below must have as many entries as it states.
        desc[0] = 256;
        desc[1] = 0;
        desc[2] = 8;
        header.set_short_array(*d[c], desc);
        dicom_short_array_class table(256, 3);
        // Each channel climbs at its own rate and wraps at 256, so the tables differ: entry 200 is
        // 200 in red, 144 in green (400 - 256) and 88 in blue (600 - 512).
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>((i * (c + 1)) & 0xFF);
        header.set_short_array(*t[c], table);
    }
    norva_ref_ptr<is_raw_dicom_palette_class> p(new is_raw_dicom_palette_class());
    p->retrieve_lut_data(header);
    return p;
}
void BM_convert_palette_to_rgb(benchmark::State& state) {
    fixture f;
    // The random bytes span 0 to 255 and the palette has an entry for each of those values, so no
    // index falls outside the tables.
    auto in = f.image(1, 1, XDISPLAY_PSEUDOCOLOR, XDISPLAY_NO_PLANAR_TYPE, k_pixels);
    in->palette = ramp_palette();
    ip_convert_pseudo_to_rgb_class c(f.context);
    converter_loop(state, c, in);
}
void BM_kernel_palette_to_rgb(benchmark::State& state) {
    fixture f;
    auto in = f.image(1, 1, XDISPLAY_PSEUDOCOLOR, XDISPLAY_NO_PLANAR_TYPE, k_pixels);
    ip_lut_ref r, g, b;
    // This overload turns the palette into three lookup tables, once and before timing; the one in
    // the loop applies them. The palette is a temporary released at the end of this statement, so
    // the loop works from r, g and b alone.
    pseudo_to_rgb_separate(ramp_palette().get(), 0, 1, r, g, b);
    std::vector<uint8_t> out(3u * k_pixels);
    for (auto _ : state) {
        pseudo_to_rgb_separate(1, static_cast<const uint8_t*>(in->pixel_memory->data()), out.data(),
                               static_cast<const uint8_t*>(r->data()), static_cast<const uint8_t*>(g->data()),
                               static_cast<const uint8_t*>(b->data()), k_pixels);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_memcpy_palette_to_rgb(benchmark::State& state) { memcpy_loop(state, k_pixels); }

// 16-bit grey with junk above 12 stored bits.
void BM_convert_bit_mask(benchmark::State& state) {
    fixture f;
    // Twelve stored bits with high bit 11 are bits 0 to 11, so a random word carries junk in bits
    // 12 to 15: 0xABCD holds the value 0x0BCD. The header is declared before the converter that
    // takes its address, and so outlives it.
    dicom_data_class header(2, 2);
    header.set_short(DICOM_tag_bits_stored, static_cast<uint16_t>(12));
    header.set_short(DICOM_tag_high_bit, static_cast<uint16_t>(11));
    ip_convert_bit_mask_class c(f.context, &header);
    converter_loop(state, c, f.image(2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 2u * k_pixels));
}
void BM_kernel_bit_mask(benchmark::State& state) {
    fixture f;
    auto in = f.image(2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 2u * k_pixels);
    std::vector<uint16_t> out(k_pixels);
    for (auto _ : state) {
        // 16, 12 and 11 repeat the word size and the header values of BM_convert_bit_mask; change
        // them together or the two stop doing the same work.
        mask_out_data(in->pixel_memory->data(), out.data(), k_pixels, 16, 12, 11, 0, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_memcpy_bit_mask(benchmark::State& state) { memcpy_loop(state, 2u * k_pixels); }

// 16-bit grey copied (not shared).
void BM_convert_grey_copy(benchmark::State& state) {
    fixture f;
    ip_convert_grey_to_grey_class c(f.context, 0, 1);
    converter_loop(state, c, f.image(2, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 2u * k_pixels));
}
// A plain copy is its own kernel, so this pair has no separate kernel benchmark.
void BM_memcpy_grey_copy(benchmark::State& state) { memcpy_loop(state, 2u * k_pixels); }

// What every converter pays besides its kernel: a new counted output buffer,
// cleared; from the second round on its pages are the kept ones of the last.
void BM_fresh_output_pages(benchmark::State& state) {
    fixture f;
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // Released at the end of each round, as in converter_loop, so the next allocation can be
        // given the kept block.
        norva_ref_ptr<is_memory_buffer_class> out;
        if (is_allocate_memory_buffer(size, f.context, 3, out) != 0) state.SkipWithError("allocation failed");
        // Writing the whole block touches each of its pages, so the figure includes the cost of
        // first use as well as the allocation.
        std::memset(out->data(), 0, size);
        benchmark::DoNotOptimize(out->data());
    }
}

}  // namespace

// The sizes match outputs: 3 bytes a pixel for the RGB converters, 2 for the 16-bit grey ones, 1
// for a single 8-bit plane. The row of the right size helps explain the gap between a converter
// and its kernel.
BENCHMARK(BM_fresh_output_pages)->Arg(k_pixels)->Arg(2 * k_pixels)->Arg(3 * k_pixels);
// Benchmarks run in the order they are registered, which keeps each converter, its kernel and its
// memcpy together in the report.
BENCHMARK(BM_convert_rgb_16to8);
BENCHMARK(BM_kernel_rgb_16to8);
BENCHMARK(BM_memcpy_rgb_16to8);
BENCHMARK(BM_convert_ybr_422_to_rgb);
BENCHMARK(BM_kernel_ybr_422_to_rgb);
BENCHMARK(BM_memcpy_ybr_422_to_rgb);
BENCHMARK(BM_convert_palette_to_rgb);
BENCHMARK(BM_kernel_palette_to_rgb);
BENCHMARK(BM_memcpy_palette_to_rgb);
BENCHMARK(BM_convert_bit_mask);
BENCHMARK(BM_kernel_bit_mask);
BENCHMARK(BM_memcpy_bit_mask);
BENCHMARK(BM_convert_grey_copy);
BENCHMARK(BM_memcpy_grey_copy);
