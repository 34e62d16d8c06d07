// The canvas zoom buffer (sizes, refusals, panning in place against a fresh
// scaling) and the store's zoom-buffer lookup (a pan looks up only the strip
// that came into view, and the picture equals a full lookup).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "port/testkit/image.h"
#include "tests/support/log_capture.h"

namespace {

// Tests zooming and panning at two levels: the zoom buffer, which scales source pixels, and the
// pixel data store, which turns them into 32-bit screen pixels. Both pan tests work alike. A first
// call fills the picture, the centre moves, and a second call should shift what is there and
// compute only the new strip. A fresh object then does the whole picture at the new centre, and
// the two results must match exactly.
norva_ref_ptr<malloc_memory_class> frame_memory(uint32_t w, uint32_t h, uint32_t seed) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(w * h);
    auto* p = static_cast<uint8_t*>(m->data());
    // A fixed seed makes the same picture on each run. The noise alters only the low four bits of
    // the ramp: at x 10, y 5 the ramp gives 50, so the pixel lies between 48 and 63. Sums from 256
    // up wrap round in the cast to a byte.
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p[y * w + x] = static_cast<uint8_t>((x * 4 + y * 2) ^ (rng() & 15));
    return m;
}

// Describes 8-bit pixels, one byte each. The size must be the one given to frame_memory, as
// nothing here ties the two together.
norva_ref_ptr<pixel_info_class> layout(uint32_t w, uint32_t h) {
    return new pixel_info_class(w, h, 8, 1, XDISPLAY_GRAYSCALE, 0, static_cast<int32_t>(w * h), 0, 1.0, 1.0, 0, 0, 0,
                                static_cast<int32_t>(w), static_cast<int32_t>(h), 1.0f, 1.0f);
}

// Gathers the many output arguments of one scaling call. In these tests whole is 1 when everything
// was scaled anew and 0 when the old buffer was shifted.
struct scaled {
    int rc;
    norva_ref_ptr<pixel_info_class> descriptor;
    norva_ref_ptr<base_memory_class> buffer;
    int32_t x, y, translation[2], whole;
    region_rect changed, second;
};

scaled fast_scale(image_canvas_zoom_buffer_class& z, double cx, double cy) {
    scaled s{};
    norva_ref_ptr<presentation_lut_class> data;
    int32_t frame = 0;
    s.rc = z.get_buffer_fast_scale(cx, cy, data, s.descriptor, s.buffer, frame, 0, s.x, s.y, s.translation,
                                   s.changed, s.second, s.whole);
    return s;
}

TEST(CanvasZoomBuffer, SizesAndRefusals) {
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(8));
    image_canvas_zoom_buffer_class z;
    {
        rq_log_capture cap;
        auto m = frame_memory(3, 8, 1);
        z.set_output_dimensions(2.0f, 0, 100, 100);
        // Width 3 is under the minimum of 4 though height 8 is not, so one short side is enough
        // for a refusal.
        EXPECT_EQ(z.set_original_data_test_if_changed(pres.get(), layout(3, 8).get(), m.get(), 0), -1);
        EXPECT_TRUE(cap.contains("set_original_data_test_if_changed: input dimensions of 3x8 not allowed.  Original "
                                 "image must be at least of size 4"));
        // After the refusal the object reads zoom 1 and window width 256, not the 2.0 and 100 set
        // just before, and holds no source.
        EXPECT_EQ(z.zoom, 1.0f);
        EXPECT_EQ(z.window_width, 256);
        EXPECT_FALSE(z.source_buffer);
        // Three bad arguments at once: algorithm 1 is replaced by 2, and width 0 and height 20000
        // both become 256. The call returns -1 even though it leaves usable values behind.
        EXPECT_EQ(z.set_output_dimensions(1.5f, 1, 0, 20000), -1);
        EXPECT_EQ(z.algorithm, 2);
        EXPECT_EQ(z.window_width, 256);
        EXPECT_EQ(z.window_height, 256);
        EXPECT_TRUE(cap.contains("scale algorithm 1 not supported yet.  Setting to GENERAL_BILINEAR"));
    }
    auto m = frame_memory(301, 20, 2);
    auto l = layout(301, 20);
    ASSERT_EQ(z.set_original_data_test_if_changed(pres.get(), l.get(), m.get(), 0), 0);
    z.set_output_dimensions(1.0f, 2, 1000, 100);
    // At zoom 1 nothing is scaled or copied: the result is the source buffer itself, so writing
    // into it would change the caller's image.
    scaled same = fast_scale(z, 150, 10);
    ASSERT_EQ(same.rc, 0);
    EXPECT_EQ(same.buffer.get(), m.get());
    EXPECT_EQ(same.descriptor.get(), z.source_descriptor.get());
    struct row {
        float zoom;
        uint32_t width;
        float corrected;
    };
    // 301 columns don't scale to a whole number here: 301 x 1.5 is 451.5 and becomes 452, 301 x
    // 1.2 is 361.2 and becomes 362. Zoom 1.5 is kept, but 1.2 is corrected to 362 / 301, about
    // 1.2027, to agree with the real width.
    for (const row& r : std::vector<row>{{1.5f, 452, 1.5f}, {1.2f, 362, 362.0f / 301.0f}}) {
        z.set_output_dimensions(r.zoom, 2, 1000, 100);
        scaled s = fast_scale(z, 150, 10);
        ASSERT_EQ(s.rc, 0);
        EXPECT_EQ(s.descriptor->width, r.width);
        EXPECT_FLOAT_EQ(z.zoom, r.corrected);
    }
}

TEST(CanvasZoomBuffer, PanningMovesTheBufferAndScalesTheStrip) {
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(8));
    auto m = frame_memory(64, 64, 3);
    auto l = layout(64, 64);
    for (int32_t algorithm : {0, 2, 6}) {
        image_canvas_zoom_buffer_class z;
        z.set_output_dimensions(2.0f, algorithm, 40, 40);
        ASSERT_EQ(z.set_original_data_test_if_changed(pres.get(), l.get(), m.get(), 0), 0);
        // Fills the buffer that the next call shifts. Without it there would be nothing to reuse
        // and the pan would scale the whole picture.
        ASSERT_EQ(fast_scale(z, 30, 30).rc, 0);
        // Five source pixels to the right at zoom 2 move the picture 10 pixels left and uncover a
        // strip 10 wide. The 40-pixel window shows 20 source pixels, so both views stay inside the
        // 64-pixel image. With no vertical move the second rectangle stays empty.
        scaled moved = fast_scale(z, 35, 30);
        ASSERT_EQ(moved.rc, 0);
        EXPECT_EQ(moved.whole, 0);
        EXPECT_EQ(moved.translation[0], -10);
        EXPECT_EQ(moved.translation[1], 0);
        EXPECT_EQ(moved.changed.width, 10);
        EXPECT_TRUE(moved.second.is_empty());

        image_canvas_zoom_buffer_class fresh;
        fresh.set_output_dimensions(2.0f, algorithm, 40, 40);
        ASSERT_EQ(fresh.set_original_data_test_if_changed(pres.get(), l.get(), m.get(), 0), 0);
        scaled full = fast_scale(fresh, 35, 30);
        ASSERT_EQ(full.rc, 0);
        EXPECT_EQ(full.whole, 1);
        // Equal sizes must be certain before the byte comparison, which reads that many bytes from
        // both buffers.
        ASSERT_EQ(full.descriptor->bytes_per_image, moved.descriptor->bytes_per_image);
        EXPECT_EQ(std::memcmp(full.buffer->data(), moved.buffer->data(), full.descriptor->bytes_per_image), 0)
            << "algorithm " << algorithm;
    }
}

TEST(CanvasZoomBuffer, PlacementHelpers) {
    int32_t x = 0, y = 0;
    // A window larger than the buffer both ways centres it in pan mode 0.
    position_buffer_in_window(0, 0, 100, 60, 100, 60, 300, 200, 50, 30, 0, x, y);
    // Half of the spare room on each side: (300 - 100) / 2 is 100 and (200 - 60) / 2 is 70.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 70);
    int32_t bx = 10, by = -30;
    // The 200 by 100 buffer must cover the 150 by 80 window, so x may run from -50 to 0 and y from
    // -20 to 0. 10 would leave a gap at the left and becomes 0; -30 would leave one at the bottom
    // and becomes -20.
    keep_buffer_covering_window(bx, by, 200, 100, 150, 80);
    EXPECT_EQ(bx, 0);
    EXPECT_EQ(by, -20);
    uint8_t rows[4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(translate_buffer(rows, 1, 1, 12, 4, 3, 1, 1), 1);
    EXPECT_EQ(rows[4 + 1], 1);
    // The 7 comes from row 1, column 2. Had row 0 been moved down over row 1 first, a 2 would
    // arrive here, so this pins the order of an overlapping move.
    EXPECT_EQ(rows[8 + 3], 7);
    EXPECT_EQ(translate_buffer(nullptr, 1, 1, 12, 4, 3, 1, 1), 0);
}

TEST(CanvasZoomBufferLookup, IncrementalPanLooksUpTheStripOnly) {
    norva_ref_ptr<canvas_lookup_cache_class> cache(new canvas_lookup_cache_class(10));
    auto m = frame_memory(128, 128, 4);
    auto l = layout(128, 128);
    norva_ref_ptr<presentation_lut_class> pres(new presentation_lut_class(8));
    auto make_store = [&] {
        norva_ref_ptr<canvas_pixel_data_store_class> s(new canvas_pixel_data_store_class(cache.get()));
        s->set_pixel_data(m.get(), l.get(), pres.get(), 0, 0);
        s->set_display_format(DISPLAY_DEPTH_32_BIT, 0);
        return s;
    };
    const int32_t ww = 100, wh = 80;
    canvas_zoom_info_class zoom(2, 2, CANVAS_ZOOM_MAGNIFY, 2.0, 60, 60, 0, 0, -1.0, -1.0);
    int32_t reverse = 0;
    // reverse is captured by reference, so the loop below must count with that same variable; a
    // loop variable of its own would leave the lookup at one setting.
    auto lookup = [&](canvas_pixel_data_store_class& s, int32_t incremental, std::vector<uint32_t>& out) {
        region_box drawn{};
        int32_t x = 0, y = 0;
        region_rect changed;
        return s.do_zoom_buffer_lookup(zoom, 0.0, incremental, nullptr, out.data(), nullptr, ww, wh, ww * 4, reverse, drawn,
                                       x, y, changed);
    };
    for (reverse = 0; reverse < 2; ++reverse) {
        // The zoom object is shared by both passes and was left at 65 by the first.
        zoom.set_centre(60, 60, 0);
        auto store = make_store();
        std::vector<uint32_t> screen(static_cast<size_t>(ww) * wh, 0);
        ASSERT_EQ(lookup(*store, 0, screen), 0);
        // Clears the changed mark so that the pan is all the second lookup has to deal with.
        store->clear_pixel_data_changed();
        zoom.set_centre(65, 60, 0);
        // Capturing starts after the full lookup, whose log lines would otherwise be counted too.
        rq_log_capture cap(7);
        ASSERT_EQ(lookup(*store, 1, screen), 0);
        int loops = 0;
        for (const std::string& line : cap.lines()) {
            if (line.find("my_single_pixel_reversed_row_8_32_lookup: source_x_offset=") == std::string::npos) continue;
            ++loops;
            // The pan of 5 source pixels at zoom 2 uncovers 10 columns. The space after 10
            // matters: without it the full width of 100 would match as well.
            EXPECT_NE(line.find(" out_width= 10 "), std::string::npos) << line;
        }
        EXPECT_EQ(loops, 1);

        auto fresh = make_store();
        std::vector<uint32_t> full(screen.size(), 0);
        ASSERT_EQ(lookup(*fresh, 0, full), 0);
        EXPECT_EQ(screen, full);
        port::test::image picture(ww, wh);
        for (int32_t i = 0; i < ww * wh; ++i) {
            const int g = static_cast<int>(screen[i] & 0xFF);
            picture.set(i % ww, i / ww, port::win::RGB(g, g, g));
        }
        // Both passes write the same file name, so the picture kept is that of the second, with
        // reverse at 1.
        if (const char* keep = std::getenv("RQ_KEEP_PICTURES")) picture.write_png(std::string(keep) + "/pan.png");
    }
}

}  // namespace
