// The canvas store's lookup drivers under random input. Mode 0: random
// layouts, screens, windows, rectangles, strides, reverse flags, shutters
// and area colours through internal_do_lookup, every buffer exactly as large
// as its layout (the sanitizers watch the edges). Mode 1: random zoom,
// centre, window and pan sequences through do_zoom_buffer_lookup, each
// picture equal to a fresh full lookup.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "fuzz/fuzz_take.h"

namespace {

// One cache serves the stores of the whole run. It is held by pointer and never deleted, so no
// destructor runs for it at exit, and tables cached for one input can meet the next one.
canvas_lookup_cache_class& cache() {
    static canvas_lookup_cache_class* c = [] {
        auto* made = new canvas_lookup_cache_class(8);
        made->make_static();
        return made;
    }();
    return *c;
}

// Planar codes for colour layouts. random_layout indexes this with a modulo of 9, which must
// change along with the number of entries.
const int32_t k_planar[] = {0, 1, 2, 3, 6, 7, 10, 11, 12};

// Takes three bytes: width (min_size to min_size + 47), height (min_size to min_size + 23) and a
// byte of flags. Returns null when the combination has no plane description, so callers test the
// reference before use.
norva_ref_ptr<pixel_info_class> random_layout(const uint8_t*& p, size_t& left, int32_t min_size) {
    const uint32_t w = static_cast<uint32_t>(min_size + rq_fuzz_take<uint8_t>(p, left) % 48);
    const uint32_t h = static_cast<uint32_t>(min_size + rq_fuzz_take<uint8_t>(p, left) % 24);
    const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
    // Bit 6 gives a row padding of 32 bits; without it, bit 7 gives 16 and neither gives 8.
    const int32_t pad = 8 << (kind >> 6 & 1 ? 2 : (kind >> 7));
    const bool colour = kind & 1;
    const int32_t bytes = colour ? 1 : 1 + (kind >> 1 & 1);
    const int32_t planar = colour ? k_planar[(kind >> 2) % 9] : 0;
    norva_ref_ptr<pixel_info_class> l(new pixel_info_class(w, h, pad, bytes, colour ? XDISPLAY_RGB : XDISPLAY_GRAYSCALE,
                                                           planar, 0, 0, 1.0, 1.0, 0, 0, 0, static_cast<int32_t>(w),
                                                           static_cast<int32_t>(h), 1.0f, 1.0f));
    int32_t samples = 0, planes = 0, bits = 0;
    if (l->get_planes(samples, planes, bits) != 0) return norva_ref_ptr<pixel_info_class>();
    // Rows are rounded up to the padding unit. With 5 pixels of 8 bits and a padding of 32, 40
    // bits become (40 + 31) / 32 = 2 units of 4 bytes, so a line takes 8 bytes. The image size can
    // be set only now, because it depends on the planes and bits reported by the layout.
    const int64_t row_bits = static_cast<int64_t>(bits) * w;
    const int64_t line = (row_bits + pad - 1) / pad * (pad / 8);
    l->bytes_per_image = static_cast<int32_t>(line * planes * h);
    return l;
}

// Allocates exactly count images, with no slack, so that a read past the last row leaves the
// block. The remaining input is repeated as pixels without being consumed: the caller's later
// takes see the same bytes again. With no input left a fixed pattern is used, which also avoids a
// modulo by zero.
norva_ref_ptr<malloc_memory_class> frames_for(const pixel_info_class& l, int32_t count, const uint8_t*& p,
                                              size_t& left) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    const uint32_t n = static_cast<uint32_t>(l.bytes_per_image) * static_cast<uint32_t>(count);
    auto* bytes = static_cast<uint8_t*>(m->malloc(n));
    for (uint32_t i = 0; i < n; ++i) bytes[i] = left ? p[i % left] : static_cast<uint8_t>(i * 37);
    return m;
}

// Gives the store a random format and, by the bits of one byte, optional extras: bit 0 a shutter,
// bit 2 an area colour, bit 4 a palette. The other bits feed the parameters of those extras, so
// their values are linked to which extras are present.
void random_store(canvas_pixel_data_store_class& s, const uint8_t*& p, size_t& left) {
    s.set_display_format(rq_fuzz_take<uint8_t>(p, left) % 9, rq_fuzz_take<uint8_t>(p, left) % 3);
    const uint8_t extras = rq_fuzz_take<uint8_t>(p, left);
    if (extras & 1) {
        norva_ref_ptr<image_shutter_class> shutter(new image_shutter_class(
            extras & 2, rq_fuzz_take<uint8_t>(p, left) % 40, rq_fuzz_take<uint8_t>(p, left) % 40, 1 + extras % 20,
            1 + extras % 13, 1, rq_fuzz_take<uint8_t>(p, left) % 30, rq_fuzz_take<uint8_t>(p, left) % 60,
            rq_fuzz_take<uint8_t>(p, left) % 30, rq_fuzz_take<uint8_t>(p, left) % 60, 0, 0, nullptr,
            rq_fuzz_take<uint16_t>(p, left)));
        s.set_shutter(shutter.get());
    }
    if (extras & 4) {
        norva_ref_ptr<image_canvas_area_color_class> area(new image_canvas_area_color_class());
        area->add_region(rq_fuzz_take<int16_t>(p, left), rq_fuzz_take<int16_t>(p, left), extras & 8 ? 10 : 249);
        s.set_area_color(area.get());
    }
    if (extras & 16) {
        norva_ref_ptr<canvas_external_palette_class> palette(new canvas_external_palette_class());
        // The top three bits give palette numbers 1 to 8; an extras byte of 0xF0 gives 1 + 7 = 8.
        palette->palette_number = 1 + (extras >> 5);
        s.set_palette(palette.get());
    }
}

// Runs both lookup entry points on one store, three rounds into the same output. Results are not
// compared; the buffers' exact sizes turn a stray access into a sanitizer report.
void lookups(const uint8_t* p, size_t left) {
    norva_ref_ptr<pixel_info_class> l = random_layout(p, left, 1);
    if (!l || l->verify_data() != 0) return;
    const int32_t frame_count = 1 + rq_fuzz_take<uint8_t>(p, left) % 2;
    norva_ref_ptr<malloc_memory_class> frames = frames_for(*l, frame_count, p, left);
    norva_ref_ptr<canvas_pixel_data_store_class> s(new canvas_pixel_data_store_class(&cache()));
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(l->bytes_per_plane_per_pixel == 2 ? 12 : 8));
    pres->is_signed = rq_fuzz_take<uint8_t>(p, left) & 1;
    // The last frame is looked up, so with two frames the reads start in the second half and run
    // up to the end of the allocation.
    const int32_t frame = frame_count - 1;
    if (s->set_pixel_data(frames.get(), l.get(), pres.get(), frame, 0) != 0) return;
    random_store(*s, p, left);
    int32_t samples = 0, planes = 0, bits = 0;
    l->get_planes(samples, planes, bits);
    const int32_t ww = 1 + rq_fuzz_take<uint8_t>(p, left) % 64, wh = 1 + rq_fuzz_take<uint8_t>(p, left) % 32;
    const int32_t pixel = display_depth_bits_per_pixel(s->display_depth) / 8;
    // Up to 7 spare bytes follow the pixels of a line, so the stride need not be a multiple of the
    // pixel size.
    const int32_t out_line = ww * pixel + rq_fuzz_take<uint8_t>(p, left) % 8;
    const int32_t reverse = rq_fuzz_take<uint8_t>(p, left) & 1;
    std::vector<uint8_t> out(static_cast<size_t>(out_line) * wh);
    for (int round = 0; round < 3; ++round) {
        // Width is 0 to 69 and height 0 to 39, while the window is at most 64 by 32. Empty
        // rectangles and ones larger than the window both occur, and the offsets of -69 to 69 and
        // -39 to 39 move them across all edges.
        const int32_t w = rq_fuzz_take<uint8_t>(p, left) % 70, h = rq_fuzz_take<uint8_t>(p, left) % 40;
        const region_rect d(w, h, rq_fuzz_take<int8_t>(p, left) % 70, rq_fuzz_take<int8_t>(p, left) % 40);
        const region_rect i(w, h, rq_fuzz_take<int8_t>(p, left) % 70, rq_fuzz_take<int8_t>(p, left) % 40);
        // The strides undo the product made in random_layout: image size over height and planes is
        // one line of one plane, image size over planes is one plane, and the image size itself
        // steps from frame to frame. An 8-byte line, 3 planes and 4 rows make 96 bytes, giving
        // strides of 8, 32 and 96.
        s->internal_do_lookup(out.data(), frames->data(), ww, wh, d, i, out_line,
                              l->bytes_per_image / static_cast<int32_t>(l->height) / planes,
                              l->bytes_per_image / planes, l->bytes_per_image, frame, reverse, l.get());
        region_box drawn{};
        int32_t x = 0, y = 0;
        s->do_lookup(out.data(), ww, wh, rq_fuzz_take<int8_t>(p, left), rq_fuzz_take<int8_t>(p, left),
                     rq_fuzz_take<uint8_t>(p, left) & 1, rq_fuzz_take<uint8_t>(p, left) & 1, out_line, reverse, drawn,
                     x, y);
    }
}

// Keeps one store and one screen across up to four steps and repeats each step on a new store with
// a cleared buffer. A difference can then come only from what the first store or its screen kept
// from earlier steps. Colour layouts are left out, and sides start at 4 pixels.
void pans(const uint8_t* p, size_t left) {
    norva_ref_ptr<pixel_info_class> l = random_layout(p, left, 4);
    if (!l || l->verify_data() != 0 || l->data_type == XDISPLAY_RGB) return;
    norva_ref_ptr<malloc_memory_class> frames = frames_for(*l, 1, p, left);
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(l->bytes_per_plane_per_pixel == 2 ? 12 : 8));
    const int32_t depth = rq_fuzz_take<uint8_t>(p, left) % 4;
    const int32_t ww = 1 + rq_fuzz_take<uint8_t>(p, left) % 80, wh = 1 + rq_fuzz_take<uint8_t>(p, left) % 60;
    const int32_t pixel = display_depth_bits_per_pixel(depth) / 8;
    const int32_t reverse = rq_fuzz_take<uint8_t>(p, left) & 1;
    // Both stores must be set up by this one function: a setting given to just one of them would
    // show up as a false mismatch.
    auto make = [&] {
        norva_ref_ptr<canvas_pixel_data_store_class> s(new canvas_pixel_data_store_class(&cache()));
        s->set_pixel_data(frames.get(), l.get(), pres.get(), 0, 0);
        s->set_display_format(depth, 0);
        return s;
    };
    norva_ref_ptr<canvas_pixel_data_store_class> s = make();
    std::vector<uint8_t> screen(static_cast<size_t>(ww) * pixel * wh, 0), fresh(screen.size());
    const int32_t algorithms[] = {0, 2, 6, 7};
    // The zoom factor lies between 0.25 and 0.25 + 31 / 8 = 4.125. It stays fixed for the input,
    // and only the centre moves between steps.
    canvas_zoom_info_class zoom(algorithms[rq_fuzz_take<uint8_t>(p, left) % 4],
                                algorithms[rq_fuzz_take<uint8_t>(p, left) % 4], CANVAS_ZOOM_MAGNIFY,
                                0.25 + (rq_fuzz_take<uint8_t>(p, left) % 32) / 8.0, l->width / 2.0, l->height / 2.0, 0,
                                rq_fuzz_take<uint8_t>(p, left) % 3, -1.0, -1.0);
    for (int step = 0; step < 4 && left; ++step) {
        zoom.set_centre(rq_fuzz_take<int8_t>(p, left) + l->width / 2.0, rq_fuzz_take<int8_t>(p, left) + l->height / 2.0,
                        0);
        region_box drawn{};
        int32_t x = 0, y = 0;
        region_rect changed;
        // From the second step on this store is passed 1 where the fresh one below is passed 0,
        // and the screen still holds the previous picture.
        const int rc = s->do_zoom_buffer_lookup(zoom, 0.0, step > 0, nullptr, screen.data(), nullptr, ww, wh,
                                                ww * pixel, reverse, drawn, x, y, changed);
        s->clear_pixel_data_changed();
        norva_ref_ptr<canvas_pixel_data_store_class> other = make();
        std::fill(fresh.begin(), fresh.end(), 0);
        // This call overwrites drawn, x, y and changed, so the comparison below uses the box of
        // the fresh picture, not that of the panned one.
        const int rc2 = other->do_zoom_buffer_lookup(zoom, 0.0, 0, nullptr, fresh.data(), nullptr, ww, wh, ww * pixel,
                                                     reverse, drawn, x, y, changed);
        // Both ways must agree on failure as well. A shared failure ends the input, as there is no
        // picture to compare.
        if (rc != rc2) __builtin_trap();
        if (rc != 0) return;
        // Where the fresh picture drew, the panned one must agree.
        if (std::memcmp(screen.data(), fresh.data(), screen.size()) != 0) {
            // Areas the picture no longer covers keep old pixels; compare the drawn box only.
            for (int32_t row = drawn.top; row < drawn.bottom; ++row) {
                const int32_t r = reverse ? wh - 1 - row : row;
                const size_t at = static_cast<size_t>(r) * ww * pixel + static_cast<size_t>(drawn.left) * pixel;
                if (std::memcmp(screen.data() + at, fresh.data() + at,
                                static_cast<size_t>(drawn.right - drawn.left) * pixel) != 0)
                    __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // The first byte is needed to choose the mode by its lowest bit; what follows it is the input
    // of that mode.
    if (size < 1 || size > 4096) return 0;
    if (data[0] & 1)
        pans(data + 1, size - 1);
    else
        lookups(data + 1, size - 1);
    return 0;
}
