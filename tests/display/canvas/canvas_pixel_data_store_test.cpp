// The canvas pixel store: its change flags, the choice and building of the
// final lookup table, and the lookup drivers, down to dcm2pnm's rendering
// of a CT frame at a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "display/canvas/canvas_lookup_loops.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "imaging/presentation/screen_table.h"
#include "port/testkit/image.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/lookup_forms.h"

namespace {

// The bytes are copied, so the caller's source may go once this returns. Without a source the
// block is zeroed, which gives tests that only look at tables or flags a defined frame.
norva_ref_ptr<malloc_memory_class> memory(size_t n, const void* from = nullptr) {
    norva_ref_ptr<malloc_memory_class> m(new malloc_memory_class());
    m->malloc(static_cast<uint32_t>(n));
    if (from) std::memcpy(m->data(), from, n);
    else std::memset(m->data(), 0, n);
    return m;
}

// One frame's layout, rows packed without padding. The frame size handed over is w * h * bytes, so
// 16 x 16 at one byte gives 256 and at two bytes 512. The store uses that size to judge whether a
// frame number fits its buffer.
norva_ref_ptr<pixel_info_class> grey_layout(uint32_t w, uint32_t h, int32_t bytes) {
    return new pixel_info_class(w, h, 8, bytes, XDISPLAY_GRAYSCALE, 0, static_cast<int32_t>(w * h * bytes), 0, 1.0,
                                1.0, 0, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), 1.0f, 1.0f);
}

// Width comes before centre here, the reverse of dcm2pnm's +Ww option. The bits are the sample's
// depth, so a 12-bit record goes with a layout of two bytes per sample.
norva_ref_ptr<presentation_lut_class> record(int32_t bits, int32_t width, int32_t centre, float slope = 1.0f,
                                             float intercept = 0.0f, int32_t is_signed = 0) {
    norva_ref_ptr<presentation_lut_class> r(new presentation_lut_class(bits));
    r->window_width = width;
    r->window_center = centre;
    r->rescale_slope = slope;
    r->rescale_intercept = intercept;
    r->is_signed = is_signed;
    return r;
}

// The members initialise in the order they are declared, and the store is built on the cache's
// pointer, so the cache must stay first.
struct store_fixture {
    norva_ref_ptr<canvas_lookup_cache_class> cache{new canvas_lookup_cache_class(20)};
    norva_ref_ptr<canvas_pixel_data_store_class> store{new canvas_pixel_data_store_class(cache.get())};
};

// The steps run one after another on a single store, and both flags are cleared before each, so
// what is seen comes from that step's change alone. A changed frame raises the pixel flag; a
// changed window, palette, screen or shutter raises the recalculation flag.
TEST(CanvasPixelStore, SettersRaiseOnlyTheFlagsTheirChangeNeeds) {
    store_fixture f;
    canvas_pixel_data_store_class& s = *f.store;
    auto buffer = memory(2 * 16 * 16);
    auto layout = grey_layout(16, 16, 1);
    auto pres = record(8, 200, 100);
    // The buffer holds two frames of 256 bytes, so frame 1 is the second and the highest number
    // that fits.
    ASSERT_EQ(s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 1, 0), 0);
    ASSERT_EQ(s.calculate_lookup(), 0);
    // Kept to compare by address after the steps: the setters may ask for a new table but must not
    // replace this one.
    const base_memory_class* table = s.final_lookup_table.get();
    s.clear_pixel_data_changed();

    // One call on the store and the two flag values it must leave behind.
    struct step {
        const char* what;
        std::function<void()> act;
        int changed, recalculate;
    };
    auto copy_layout = [&] {
        auto l = grey_layout(16, 16, 1);
        l->square_x_scale_factor = 2.0f;  // square-up factors do not count
        return l;
    };
    // A separate object with equal contents, so the first step passes only if the store compares
    // layouts by value and not by pointer.
    norva_ref_ptr<pixel_info_class> same_layout = copy_layout();
    norva_ref_ptr<canvas_external_palette_class> palette(new canvas_external_palette_class());
    palette->palette_number = 3;
    // The order matters, as each step is measured against the state the one before left. The frame
    // goes from 1 to 0, then the forced step repeats frame 0 and still counts as a change. The
    // same holds for the UYVY families: 0 to 1 needs no new table, 1 to 2 does.
    const std::vector<step> steps = {
        {"same data again", [&] { s.set_pixel_data(buffer.get(), same_layout.get(), record(8, 200, 100).get(), 1, 0); }, 0, 0},
        {"other frame", [&] { s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 0, 0); }, 1, 0},
        {"forced", [&] { s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 0, 1); }, 1, 0},
        {"other window", [&] { s.set_pixel_data(buffer.get(), layout.get(), record(8, 100, 50).get(), 0, 0); }, 0, 1},
        {"window moved on the store's record", [&] { s.set_fractional_window_level(0.5f, 0.5f); }, 0, 0},
        {"palette number", [&] { s.set_palette(palette.get()); }, 0, 1},
        {"same palette number", [&] { s.set_palette(palette.get()); }, 0, 0},
        {"16-bit screen", [&] { s.set_display_format(DISPLAY_DEPTH_16_BIT, 0); }, 0, 1},
        {"UYVY family 0", [&] { s.set_display_format(DISPLAY_DEPTH_UYVY, 0); }, 0, 1},
        {"UYVY family 0 to 1", [&] { s.set_display_format(DISPLAY_DEPTH_UYVY, 1); }, 0, 0},
        {"UYVY family 1 to 2", [&] { s.set_display_format(DISPLAY_DEPTH_UYVY, 2); }, 0, 1},
        {"shutter", [&] { s.set_shutter(new image_shutter_class(0, 0, 0, 0, 0, 1, 1, 5, 1, 5, 0, 0, nullptr, 0)); }, 0, 1},
        {"equal shutter", [&] { norva_ref_ptr<image_shutter_class> e(new image_shutter_class(0, 0, 0, 0, 0, 1, 1, 5, 1, 5, 0, 0, nullptr, 0)); s.set_shutter(e.get()); }, 0, 0},
    };
    // The flags are sticky: without the reset here, one step's 1 would still stand when the next
    // step expects 0.
    for (const step& st : steps) {
        s.pixel_data_changed = 0;
        s.lookup_needs_recalculation = 0;
        st.act();
        EXPECT_EQ(s.pixel_data_changed, st.changed) << st.what;
        EXPECT_EQ(s.lookup_needs_recalculation, st.recalculate) << st.what;
    }
    // Several steps asked for a recalculation, yet the table is still the first one, because
    // nothing has called calculate_lookup since.
    EXPECT_EQ(s.final_lookup_table.get(), table);
    EXPECT_EQ(s.set_display_format(DISPLAY_DEPTH_YUY2, 1), 2);
    EXPECT_EQ(s.set_display_format(DISPLAY_DEPTH_32_BIT, 0), 0);

    rq_log_capture cap;
    // A negative frame number is not refused: it is logged, taken as 0, and the call succeeds.
    EXPECT_EQ(s.set_pixel_data(buffer.get(), layout.get(), pres.get(), -3, 0), 0);
    EXPECT_EQ(s.frame_number, 0);
    EXPECT_TRUE(cap.contains("canvas_pixel_data_store_class::set_pixel_data: invalid frame number of -3. Setting to 0"));
    // Frame 2 would cover bytes 512 to 767 of a 512-byte buffer, so this number is refused with -1
    // where the negative one was corrected.
    EXPECT_EQ(s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 2, 0), -1);
    EXPECT_TRUE(cap.contains(
        "canvas_pixel_data_store_class::set_pixel_data: incorrect frame number 2.  Numbers start from 0, not 1"));
    auto bad = grey_layout(16, 16, 1);
    // 16 x 16 samples of one byte take 256 bytes, so 7 contradicts the layout's own dimensions.
    // The refusal also leaves the store without a layout, as the check on pixel_info shows.
    bad->bytes_per_image = 7;
    EXPECT_EQ(s.set_pixel_data(buffer.get(), bad.get(), pres.get(), 0, 0), -1);
    EXPECT_FALSE(s.pixel_info);
    EXPECT_TRUE(cap.contains("canvas_pixel_data_store_class::set_pixel_info: pixel_info_class data is not correct"));
    // Passing nothing at all is a valid call: it empties the store and returns 0.
    EXPECT_EQ(s.set_pixel_data(nullptr, nullptr, nullptr, 0, 1), 0);
    EXPECT_FALSE(s.has_pixel_data());
}

// Follows the palette through the three kinds of screen: a grey ramp sharing the slots with
// colours on the variable palette, a plain ramp on the fixed one, and a refusal where the screen
// has no palette.
TEST(CanvasPixelStore, PseudoPaletteOfAnEightBitScreen) {
    store_fixture f;
    port::win::RGBQUAD colours[256];
    int32_t number = -1;
    f.store->set_display_format(DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0);
    ASSERT_EQ(f.store->get_8_bit_pseudo_palette(colours, number), 0);
    EXPECT_EQ(number, 0);
    // Maps a grey level to the palette slot that shows it, so colours[index[g]] must come back as
    // about g.
    const uint8_t* index = f.cache->get_palette_range_table();
    // The grey ramp at the cache's indices (a later grey wins an index two share).
    for (int g = 0; g < 256; ++g) {
        const port::win::RGBQUAD& c = colours[index[g]];
        // Only slots 11 to 245 are compared, since slots such as 10 and 249 hold colours. Where
        // two greys share a slot it can hold just one of them, hence the tolerance of 1.
        if (index[g] > 10 && index[g] < 246)
            EXPECT_TRUE(c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue && std::abs(c.rgbRed - g) <= 1) << g;
    }
    EXPECT_EQ(colours[index[128]].rgbRed, 128);
    // Slots 10, 249 and 1 lie outside the range checked above and hold set colours, which a grey
    // ramp written over the whole palette would overwrite.
    EXPECT_EQ(colours[10].rgbRed, 255);
    EXPECT_EQ(colours[10].rgbGreen, 126);
    EXPECT_EQ(colours[10].rgbBlue, 0);
    EXPECT_EQ(colours[249].rgbRed, 255);
    EXPECT_EQ(colours[249].rgbGreen, 0);
    EXPECT_EQ(colours[1].rgbRed, 128);
    // On the fixed palette the slot number is the grey itself, so slot 77 holds 77 and no range
    // table comes between.
    f.store->set_display_format(DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, 0);
    ASSERT_EQ(f.store->get_8_bit_pseudo_palette(colours, number), 0);
    EXPECT_EQ(colours[77].rgbGreen, 77);
    rq_log_capture cap;
    f.store->set_display_format(DISPLAY_DEPTH_32_BIT, 0);
    EXPECT_EQ(f.store->get_8_bit_pseudo_palette(colours, number), -1);
    EXPECT_TRUE(cap.contains("get_8_bit_pseudo_palette: Can't get palette for non-8-bit image"));
}

// The first stage as the presentation service builds it, one byte per value.
std::vector<uint8_t> first_stage(const presentation_lut_class& r, int32_t bits, const uint8_t* map = nullptr) {
    // The length follows the storage width and not the record's depth: a 12-bit record is looked
    // up with 16-bit words and so needs all 65536 entries. With a map, each entry is the palette
    // slot of the grey in place of the grey.
    std::vector<uint8_t> t(bits == 8 ? 256 : 65536);
    EXPECT_EQ(find_table_for_screen(r, 0, map, t.data(), bits, 0, nullptr, nullptr, 0, 0), 0);
    return t;
}

// For each pairing of sample and screen, checks the kind of table chosen, its least size and its
// contents against a first stage built apart from the store. A second store on the same cache must
// then be handed the very same table.
TEST(CanvasPixelStore, LookupTableChoice) {
    // Type 0 looks up two 8-bit samples at once: 65536 entries of 4 bytes make 0x40000 for a
    // 16-bit screen, of 2 bytes 0x20000 for an 8-bit one. Type 1 has 256 entries of 4 bytes, 1024
    // in all. Type 2 has an entry per 16-bit value, 0x40000 bytes on 32 bits and 65536 on 8 bits.
    // Type 3 is a level_table. The signed row with a region gets type 2 and not 3, as its coloured
    // values need words of their own.
    struct row {
        const char* what;
        int32_t bytes, depth, is_signed, regions;
        int32_t type;  // levels for grey 16-bit samples on 32 bits whatever the window
        uint32_t size;
        int32_t width = 0;  // 0: 100 for 8 bits, 400 for 12
    };
    for (const row& r : std::vector<row>{{"8-bit on 16 bits", 1, DISPLAY_DEPTH_16_BIT, 0, 0, 0, 0x40000},
                                         {"8-bit on 16 bits, one region", 1, DISPLAY_DEPTH_16_BIT, 0, 1, 0, 0x40000},
                                         {"8-bit on 8 bits", 1, DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, 0, 0, 0, 0x20000},
                                         {"8-bit on 32 bits", 1, DISPLAY_DEPTH_32_BIT, 0, 0, 1, 1024},
                                         {"12-bit on 32 bits", 2, DISPLAY_DEPTH_32_BIT, 0, 0, 3,
                                          static_cast<uint32_t>(sizeof(level_table))},
                                         {"12-bit on 32 bits, window 3000", 2, DISPLAY_DEPTH_32_BIT, 0, 0, 3,
                                          static_cast<uint32_t>(sizeof(level_table)), 3000},
                                         {"12-bit signed on 32 bits, region -10..5", 2, DISPLAY_DEPTH_32_BIT, 1, 1, 2,
                                          0x40000},
                                         {"12-bit on 8 bits", 2, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0, 0, 2, 65536}}) {
        SCOPED_TRACE(r.what);
        store_fixture f;
        canvas_pixel_data_store_class& s = *f.store;
        auto layout = grey_layout(8, 8, r.bytes);
        const int32_t width = r.width ? r.width : r.bytes == 1 ? 100 : 400;
        auto pres = record(r.bytes == 1 ? 8 : 12, width, r.bytes == 1 ? 60 : 1040, 1.0f, 0.0f, r.is_signed);
        auto buffer = memory(64 * r.bytes);
        s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 0, 0);
        s.set_display_format(r.depth, 0);
        norva_ref_ptr<image_canvas_area_color_class> area(new image_canvas_area_color_class());
        // Both ends of a region belong to it. The signed row's region straddles zero, so in the
        // table it falls into two separate runs.
        if (r.regions) area->add_region(r.is_signed ? -10 : 20, r.is_signed ? 5 : 30, CANVAS_PALETTE_RED);
        s.set_area_color(area.get());
        rq_log_capture cap;
        ASSERT_EQ(s.calculate_lookup(), 0);
        // The expected greys come straight from the presentation code. Only the variable-palette
        // screen needs the map, because there the table must yield slots and not greys.
        const std::vector<uint8_t> single = first_stage(*pres, 8 * r.bytes,
                                                        r.depth == DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE
                                                            ? f.cache->get_palette_range_table()
                                                            : nullptr);
        const int32_t type = r.type;
        EXPECT_EQ(s.lookup_type, type);
        ASSERT_TRUE(s.final_lookup_table);
        EXPECT_GE(s.final_lookup_table->size(), r.size);
        const void* t = s.final_lookup_table->data();
        const uint32_t red32 = 0xFF0000u;
        const uint16_t red565 = 0xF800;
        if (r.depth == DISPLAY_DEPTH_16_BIT) {
            const auto* pairs = static_cast<const uint32_t*>(t);
            // The expected word for one sample: red inside the region of 20 to 30, otherwise the
            // grey table's 5-6-5 word for the windowed level.
            auto colour = [&](int v) -> uint32_t {
                return r.regions && v >= 20 && v <= 30 ? red565 : f.cache->get_gray_565_table()[single[v]];
            };
            // The index holds two neighbouring samples, the first in its low byte, and the entry
            // holds their words in the same order. With the region, 0x1E14 is samples 20 and 30,
            // both ends of it, and gives 0xF800F800; 0x14FF is red only in the high half; 0x6421
            // is samples 33 and 100, both grey.
            for (int v : {0x0100, 0x1E14, 0x6421, 0xFF00, 0x14FF})
                EXPECT_EQ(pairs[v], colour(v >> 8) << 16 | colour(v & 0xFF)) << std::hex << v;
        } else if (type == SINGLE_PIXEL_16_LEVEL_LOOKUP) {
            // A level per value and the grey word per level, the levels
            // whole when asked for though a linear window's are not filled.
            auto* levels = static_cast<level_table*>(s.final_lookup_table->data());
            // Read before level_table_levels asks for the levels, so it shows the state
            // calculate_lookup left: a linear window with a grey line is left unfilled, any other
            // table is complete.
            EXPECT_EQ(levels->filled, !levels->linear || !levels->line_grey);
            EXPECT_EQ(std::memcmp(level_table_levels(*levels), single.data(), 65536), 0);
            EXPECT_EQ(std::memcmp(levels->colours, f.cache->get_gray_32_table(), 1024), 0);
            EXPECT_TRUE(levels->grey);
        } else if (r.depth == DISPLAY_DEPTH_32_BIT) {
            const auto* words = static_cast<const uint32_t*>(t);
            const int n = r.bytes == 1 ? 256 : 65536;
            for (int v = 0; v < n; ++v) {
                // The table is indexed by the raw 16-bit word, so a signed -10 sits at 65536 - 10
                // = 65526. The region -10 to 5 is therefore 65526 to 65535 together with 0 to 5.
                const bool in = r.regions && ((v >= 65526) || v <= 5);
                ASSERT_EQ(words[v], in ? red32 : f.cache->get_gray_32_table()[single[v]]) << v;
            }
        } else if (r.bytes == 2) {
            EXPECT_EQ(std::memcmp(t, single.data(), 65536), 0);
        } else {
            const auto* pairs = static_cast<const uint16_t*>(t);
            // The pair 0x0201 is sample 1 followed by sample 2, and the result for sample 1 must
            // land in the low byte so the pixels keep their order in memory.
            EXPECT_EQ(pairs[0x0201], single[2] << 8 | single[1]);
        }
        // A second store with an equal record finds the same table.
        store_fixture g;
        g.cache = f.cache;
        // The fixture built its store on a cache of its own, so swapping the cache member is not
        // enough: the store must be made anew on the first store's cache.
        g.store = new canvas_pixel_data_store_class(f.cache.get());
        g.store->set_pixel_data(
            buffer.get(), layout.get(),
            record(r.bytes == 1 ? 8 : 12, width, r.bytes == 1 ? 60 : 1040, 1.0f, 0.0f, r.is_signed).get(), 0, 0);
        g.store->set_display_format(r.depth, 0);
        g.store->set_area_color(area.get());
        ASSERT_EQ(g.store->calculate_lookup(), 0);
        // The record was a fresh object with equal values, so equal addresses here show that the
        // cache finds tables by the record's contents.
        EXPECT_EQ(g.store->final_lookup_table.get(), s.final_lookup_table.get());
        EXPECT_EQ(g.store->lookup_type, type);
    }
}

// An external palette together with a YUV screen is refused with -1 and a log line. The second
// half shows a case that is not refused: area colours on a colour frame are simply left out.
TEST(CanvasPixelStore, LookupTableRefusals) {
    store_fixture f;
    canvas_pixel_data_store_class& s = *f.store;
    auto layout = grey_layout(8, 8, 1);
    auto buffer = memory(64);
    s.set_pixel_data(buffer.get(), layout.get(), record(8, 100, 50).get(), 0, 0);
    norva_ref_ptr<canvas_external_palette_class> palette(new canvas_external_palette_class());
    palette->palette_number = 4;
    s.set_palette(palette.get());
    s.set_display_format(DISPLAY_DEPTH_YUY2, 0);
    rq_log_capture cap;
    EXPECT_EQ(s.calculate_lookup(), -1);
    EXPECT_TRUE(cap.contains("canvas_pixel_data_store_class calculate_lookup: internal error.  Can't support NM "
                             "palette for 16-bit to YUV lookup"));
    // A colour frame: the area colours take no part.
    store_fixture g;
    // Three interleaved bytes per pixel make 8 x 8 x 3 = 192 bytes for the frame.
    norva_ref_ptr<pixel_info_class> rgb(new pixel_info_class(8, 8, 8, 1, XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED, 192, 0,
                                                             1.0, 1.0, 0, 0, 0, 8, 8, 1.0f, 1.0f));
    auto colour = memory(192);
    g.store->set_pixel_data(colour.get(), rgb.get(), record(8, 255, 127).get(), 0, 0);
    g.store->set_display_format(DISPLAY_DEPTH_32_BIT, 0);
    norva_ref_ptr<image_canvas_area_color_class> area(new image_canvas_area_color_class());
    area->add_region(0, 255, CANVAS_PALETTE_RED);
    g.store->set_area_color(area.get());
    ASSERT_EQ(g.store->calculate_lookup(), 0);
    EXPECT_EQ(g.store->lookup_type, 1);
    // A colour frame's table has one byte per component value, so byte 128 is the windowed level
    // of 128. Had the red region been applied as 32-bit words of 0x00FF0000, byte 128 would be the
    // low byte of word 32 and hold 0.
    EXPECT_NE(static_cast<const uint8_t*>(g.store->final_lookup_table->data())[128], 0);
}

// Three rules are covered: centring, free placement and keeping the image in view.
TEST(CanvasPixelStore, PlacementInTheWindow) {
    struct row {
        int32_t keep, centre, iw, ih, ww, wh, x, y, x_out, y_out;
    };
    // Centring halves the spare width, so (501 - 300) / 2 gives 100. Free placement lowers x to an
    // even number, 5 to 4 and -1 to -2, and leaves y at 3. Keeping in view limits x to 0 up to 300
    // - 200 = 100 for the smaller image; for one of 400 in 300 the limits turn round to -100 up to
    // 0, so 150 becomes 0 and -120 becomes -100.
    for (const row& r : std::vector<row>{{0, 1, 300, 10, 501, 10, 0, 0, 100, 0},
                                         {0, 1, 300, 10, 500, 10, 0, 0, 100, 0},
                                         {0, 0, 300, 10, 500, 10, 5, 3, 4, 3},
                                         {0, 0, 300, 10, 500, 10, -1, 0, -2, 0},
                                         {1, 0, 200, 10, 300, 10, -50, 0, 0, 0},
                                         {1, 0, 200, 10, 300, 10, 150, 0, 100, 0},
                                         {1, 0, 400, 400, 300, 300, 150, -120, 0, -100}}) {
        int32_t x = 0, y = 0;
        EXPECT_EQ(check_center_before_redisplay(r.keep, r.centre, r.iw, r.ih, r.ww, r.wh, r.x, r.y, x, y), 0);
        EXPECT_EQ(x, r.x_out) << r.iw << " in " << r.ww << " at " << r.x;
        EXPECT_EQ(y, r.y_out);
    }
}

// A 16 x 16 frame drawn into a 32-bit window.
struct drawn_frame {
    std::vector<uint32_t> pixels;
    int rc;
};

// Draws with lines of ww * 4 bytes, the size of a 32-bit row. No table need be built first:
// do_lookup brings the table up to date itself. With reverse set, the rows are laid out bottom
// first.
drawn_frame draw(canvas_pixel_data_store_class& s, int32_t ww, int32_t wh, int32_t x, int32_t y, int32_t reverse) {
    drawn_frame d;
    // A pattern no grey word equals, so pixels the driver did not write can be told from painted
    // ones.
    d.pixels.assign(static_cast<size_t>(ww) * wh, 0xDEADBEEFu);
    region_box box{};
    int32_t xo = 0, yo = 0;
    d.rc = s.do_lookup(d.pixels.data(), ww, wh, x, y, 0, 0, ww * 4, reverse, box, xo, yo);
    return d;
}

// The 16 x 16 image at 2, 2 covers 2 to 17 of the 20 x 20 window, and the shutter leaves an inner
// rectangle of it open. That gives three zones: untouched window, shutter fill and image.
TEST(CanvasPixelStore, ShutterFillAndPlacement) {
    // The two values stand on either side of the switch in the fill: 16384 paints the shuttered
    // part white, 16383 paints it black.
    for (uint16_t value : {uint16_t(16384), uint16_t(16383)}) {
        store_fixture f;
        canvas_pixel_data_store_class& s = *f.store;
        std::vector<uint8_t> pixels(16 * 16, 128);
        auto buffer = memory(pixels.size(), pixels.data());
        auto layout = grey_layout(16, 16, 1);
        // A window of 256 about 128 spans the whole 8-bit range, so a sample of 128 should come
        // out as 128, give or take one for rounding.
        s.set_pixel_data(buffer.get(), layout.get(), record(8, 256, 128).get(), 0, 0);
        s.set_display_format(DISPLAY_DEPTH_32_BIT, 0);
        s.set_shutter(new image_shutter_class(0, 0, 0, 0, 0, 1, 4, 11, 4, 11, 0, 0, nullptr, value));
        for (int32_t reverse : {0, 1}) {
            drawn_frame d = draw(s, 20, 20, 2, 2, reverse);
            ASSERT_EQ(d.rc, 0);
            // A reversed picture holds its top row last, so row y is found at 19 - y and the same
            // checks serve both directions.
            auto at = [&](int x, int y) { return d.pixels[static_cast<size_t>(reverse ? 19 - y : y) * 20 + x]; };
            // Window pixel 2, 2 is image pixel 0, 0, outside the shutter's opening. The fill sets
            // all four bytes, unlike a grey word, whose top byte is 0.
            EXPECT_EQ(at(2, 2), value > 16383 ? 0xFFFFFFFFu : 0u);
            EXPECT_NEAR(static_cast<int>(at(10, 10) & 0xFF), 128, 1) << "inside the shutter";
            EXPECT_EQ(at(0, 0), 0xDEADBEEFu) << "outside the image";
            // Image pixel 15, 15, the last one, so the fill must reach the far edge of the image
            // too.
            EXPECT_EQ(at(17, 17), value > 16383 ? 0xFFFFFFFFu : 0u);
        }
    }
}

TEST(CanvasPixelStore, DriverRefusals) {
    store_fixture f;
    canvas_pixel_data_store_class& s = *f.store;
    auto layout = grey_layout(8, 8, 2);
    auto buffer = memory(128);
    s.set_pixel_data(buffer.get(), layout.get(), record(12, 400, 40).get(), 0, 0);
    s.set_display_format(DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0);
    // A draw that works comes first, so that a table for 16-bit samples on this screen exists
    // before the fields are upset below. The line of 32 bytes is longer than the 8 the screen's
    // pixels need, which is allowed.
    ASSERT_EQ(draw(s, 8, 8, 0, 0, 0).rc, 0);
    rq_log_capture cap;
    // Type 1 is the table for single 8-bit samples. Set by hand over the type just chosen, it
    // makes a combination with 16-bit samples on 8 display bits that no loop serves.
    s.lookup_type = 1;
    std::vector<uint8_t> out(64);
    EXPECT_EQ(s.internal_do_lookup(out.data(), buffer->data(), 8, 8, region_rect(8, 8, 0, 0), region_rect(8, 8, 0, 0),
                                   8, 16, 128, 128, 0, 0, layout.get()),
              -1);
    EXPECT_TRUE(cap.contains("internal_do_lookup: unsupported image type, display depth combination:  image bits = "
                             "16, image planes = 1, display bits = 8"));
    // A rectangle beyond the window or the image draws nothing.
    EXPECT_EQ(s.internal_do_lookup(out.data(), buffer->data(), 8, 8, region_rect(8, 8, 1, 0), region_rect(8, 8, 0, 0),
                                   8, 16, 128, 128, 0, 0, layout.get()),
              -1);
    // Frame 1 of a one-frame buffer.
    s.frame_number = 1;
    // The frame number was set directly, past the check in set_pixel_data, so do_lookup has to
    // find for itself that frame 1 would start at byte 128 of a 128-byte buffer.
    EXPECT_EQ(draw(s, 8, 8, 0, 0, 0).rc, -1);
    EXPECT_TRUE(cap.contains("do_lookup: frame # 1 does not fit inside passed-in-buffer"));
}

// Only the 32-bit picture is measured against dcm2pnm. The other screens are then held to that
// picture through the cache's tables, so they can be compared exactly.
TEST(CanvasPixelStore, CtFrameAtAWindowOnEveryScreen) {
    LUTFX_REQUIRE_DCMTK();
    RQ_REQUIRE_COMMANDS("dcm2pnm");
    lutfx::files files;
    rq_temp_dir dir;
    // A 12-bit CT frame: a body of soft tissue around air and bone, with a ramp.
    const int n = 96;
    std::vector<uint16_t> ct(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int dx = x - n / 2, dy = y - n / 2, r2 = dx * dx + dy * dy;
            // The stored values carry an offset of 1024. The texture term runs from -60 to 59, so
            // the body lies at -20 to 99 after rescaling, inside the window of -160 to 240, while
            // the surround of 24 becomes -1000 and falls below it.
            int v = r2 < 40 * 40 ? 1024 + 40 + (x * 7 + y * 3) % 120 - 60 : 24;
            // 700 after rescaling lies above the window, so the core must come out at the top
            // level.
            if (r2 < 8 * 8) v = 1024 + 700;
            // Set last, so the ramp replaces whatever the rows from 87 on held. It climbs from
            // -200 to 750 after rescaling and so crosses both edges of the window.
            if (y > 86) v = 1024 - 200 + x * 10;
            ct[y * n + x] = static_cast<uint16_t>(v);
        }
    // Twelve unsigned bits in a 16-bit word with the high bit at 11, and a rescale of slope 1 and
    // intercept -1024. These must agree with the record given to the store below, or the two
    // renderings would window different values.
    const std::string header =
        "(0008,0060) CS [CT]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 96\n(0028,0011) US 96\n"
        "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
        "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n";
    const std::string dcm = files.make(header, "(7fe0,0010) OW " + files.words(ct) + "\n");
    const std::string pgm = dir.file("ct.pgm");
    std::string out;
    // The option takes the centre first and then the width, so 40 400 is the same window as the
    // record's 400, 40.
    ASSERT_EQ(rq_run("dcm2pnm +Ww 40 400 +op '" + dcm + "' '" + pgm + "' 2>&1", &out), 0) << out;
    int w = 0, h = 0;
    const std::vector<uint8_t> oracle = lutfx::read_pgm(pgm, w, h);
    ASSERT_EQ(oracle.size(), ct.size());

    store_fixture f;
    canvas_pixel_data_store_class& s = *f.store;
    auto buffer = memory(ct.size() * 2, ct.data());
    auto layout = grey_layout(n, n, 2);
    s.set_pixel_data(buffer.get(), layout.get(), record(12, 400, 40, 1.0f, -1024.0f).get(), 0, 0);
    s.set_display_format(DISPLAY_DEPTH_32_BIT, 0);
    std::vector<uint32_t> bgrx(ct.size());
    region_box box{};
    int32_t xo = 0, yo = 0;
    ASSERT_EQ(s.do_lookup(bgrx.data(), n, n, 0, 0, 0, 0, n * 4, 0, box, xo, yo), 0);
    int worst = 0;
    port::test::image picture(n, n);
    for (size_t i = 0; i < ct.size(); ++i) {
        const int grey = static_cast<int>(bgrx[i] & 0xFF);
        // Equal blue, green and red and a zero top byte: a grey of 0x80 must read 0x00808080. This
        // also justifies taking the low byte alone as the grey.
        EXPECT_EQ(bgrx[i], static_cast<uint32_t>(grey) * 0x010101u);
        worst = std::max(worst, std::abs(grey - oracle[i]));
        picture.set(static_cast<int>(i % n), static_cast<int>(i / n), port::win::RGB(grey, grey, grey));
    }
    // One level of difference is allowed for the two programs' rounding; anything more means the
    // windows differ.
    EXPECT_LE(worst, 1);
    picture.write_png(dir.file("ct.png"));
    // The temporary folder's copy is not meant to last, so this variable names a folder in which
    // to keep the picture.
    if (const char* keep = std::getenv("RQ_KEEP_PICTURES")) picture.write_png(std::string(keep) + "/ct_window.png");

    // 5-6-5: every word is the grey table's word of the 32-bit result's grey.
    s.set_display_format(DISPLAY_DEPTH_16_BIT, 0);
    std::vector<uint16_t> words(ct.size());
    ASSERT_EQ(s.do_lookup(words.data(), n, n, 0, 0, 0, 0, n * 2, 0, box, xo, yo), 0);
    for (size_t i = 0; i < ct.size(); ++i)
        ASSERT_EQ(words[i], f.cache->get_gray_565_table()[bgrx[i] & 0xFF]) << i;
    // An 8-bit variable-palette screen: the palette index of the same grey.
    s.set_display_format(DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0);
    std::vector<uint8_t> indexes(ct.size());
    ASSERT_EQ(s.do_lookup(indexes.data(), n, n, 0, 0, 0, 0, n, 0, box, xo, yo), 0);
    for (size_t i = 0; i < ct.size(); ++i)
        ASSERT_EQ(indexes[i], f.cache->get_palette_range_table()[bgrx[i] & 0xFF]) << i;

    // The 8-bit frame of the same picture on 8-bit and 16-bit screens, through the pair loops.
    std::vector<uint8_t> eight(ct.size());
    // The greys just painted become the samples of an 8-bit frame, which brings the same picture
    // to the loops that take two samples at a time.
    for (size_t i = 0; i < ct.size(); ++i) eight[i] = static_cast<uint8_t>(bgrx[i] & 0xFF);
    auto buffer8 = memory(eight.size(), eight.data());
    auto layout8 = grey_layout(n, n, 1);
    s.set_pixel_data(buffer8.get(), layout8.get(), record(8, 256, 128).get(), 0, 0);
    // Built from the record the store itself holds, so the expected levels follow the window
    // actually in use.
    const std::vector<uint8_t> single = first_stage(*s.presentation, 8);
    s.set_display_format(DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, 0);
    ASSERT_EQ(s.do_lookup(indexes.data(), n, n, 0, 0, 0, 0, n, 0, box, xo, yo), 0);
    // Type 0 confirms that the pair table was used; without this check a single-sample loop giving
    // the same picture would pass unnoticed.
    EXPECT_EQ(s.lookup_type, 0);
    for (size_t i = 0; i < ct.size(); ++i) ASSERT_EQ(indexes[i], single[eight[i]]) << i;
    s.set_display_format(DISPLAY_DEPTH_15_BIT, 0);
    ASSERT_EQ(s.do_lookup(words.data(), n, n, 0, 0, 0, 0, n * 2, 0, box, xo, yo), 0);
    for (size_t i = 0; i < ct.size(); ++i) ASSERT_EQ(words[i], f.cache->get_gray_555_table()[single[eight[i]]]) << i;
}

// Every lookup form paints the bytes the plain one does, straight onto each
// screen and through colour tables, over frames of random samples and of
// those at the ends of the value range and round the window's edges: 8, 12
// and 16 bits, signed, inverted, narrow and wide windows. The frames are
// large enough for the wide paths of the byte loops.
TEST(CanvasPixelStore, EveryLookupFormPaintsWhatThePlainOneDoes) {
    struct row {
        const char* what;
        int32_t bits, is_signed, invert, width, centre;
    };
    // The rows vary depth, sign, inversion and window width, since each can lead to a different
    // table or loop. Some windows reach the ends of the sample range, so the clamp below has work
    // to do.
    const std::vector<row> rows = {
        {"8 bits", 8, 0, 0, 100, 60},
        {"8 bits inverted", 8, 0, 1, 256, 128},
        {"12 bits, narrow window", 12, 0, 0, 40, 1040},
        {"12 bits", 12, 0, 0, 400, 1040},
        {"12 bits, wide window", 12, 0, 0, 3000, 2048},
        {"12 bits inverted", 12, 0, 1, 400, 1040},
        {"12 bits signed", 12, 1, 0, 600, 0},
        {"16 bits, narrow window", 16, 0, 0, 200, 30000},
        {"16 bits, wide window", 16, 0, 0, 60000, 32768},
        {"16 bits signed", 16, 1, 0, 1000, -100},
        {"16 bits signed inverted, wide window", 16, 1, 1, 50000, 0},
    };
    const int32_t n = 512;
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 rng(4077);
    // The first table is a grey ramp, the second random words. The random one exposes a loop that
    // works out a grey instead of reading the table, which the ramp alone would hide.
    uint32_t colours[2][256];
    for (uint32_t g = 0; g < 256; ++g) {
        colours[0][g] = g * 0x010101u;
        colours[1][g] = static_cast<uint32_t>(rng());
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int32_t bytes = r.bits > 8 ? 2 : 1;
        // The ends of the range for the sample depth: -2048 to 2047 for 12 signed bits, 0 to 4095
        // for 12 unsigned.
        const int64_t lowest = r.is_signed ? -(int64_t(1) << (r.bits - 1)) : 0;
        const int64_t highest = r.is_signed ? (int64_t(1) << (r.bits - 1)) - 1 : (int64_t(1) << r.bits) - 1;
        std::vector<uint8_t> frame(static_cast<size_t>(n) * n * bytes);
        for (size_t i = 0; i < frame.size() / bytes; ++i) {
            // Of eight picks, 0 and 1 give the ends of the range, 2 to 4 a value within 2 of a
            // window edge, and 5 to 7 any value in the range. Of the edge picks, 3 takes the upper
            // edge and the others the lower: with width 400 about 1040 those are 1240 and 840.
            const uint32_t pick = rng() % 8;
            const int64_t edge = r.centre + (pick % 2 ? r.width / 2 : -r.width / 2);
            int64_t v = pick == 0   ? lowest
                        : pick == 1 ? highest
                        : pick < 5  ? edge + static_cast<int64_t>(rng() % 5) - 2
                                    : lowest + static_cast<int64_t>(rng() % (highest - lowest + 1));
            // An edge can lie outside the range: width 256 about 128 in 8 bits has its upper edge
            // at 256, and the spread can take it to 258, which is cut to 255.
            v = std::min(std::max(v, lowest), highest);
            // Low byte first. A negative value keeps its sign in the upper bits, so -1 in 12
            // signed bits is stored as 0xFFFF.
            for (int32_t b = 0; b < bytes; ++b) frame[i * bytes + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        auto buffer = memory(frame.size(), frame.data());
        auto layout = grey_layout(n, n, bytes);
        auto pres = record(r.bits, r.width, r.centre, 1.0f, 0.0f, r.is_signed);
        pres->invert_on_output = r.invert;
        // What each form paints, one picture after another.
        std::vector<std::pair<port::lookup_form, std::vector<uint8_t>>> painted;
        // An ASSERT inside the lambda leaves only the lambda, so a form that fails adds no picture
        // to the list and the next form still runs.
        rq_test::for_each_lookup_form([&](port::lookup_form form) {
            rq_log_capture quiet(2);
            // A new cache for each form, so that its tables are built under that form and not
            // handed on from the one before.
            store_fixture f;
            canvas_pixel_data_store_class& s = *f.store;
            ASSERT_EQ(s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 0, 0), 0);
            std::vector<uint8_t> all;
            // The 8-bit screen must come last: its bytes are then the tail of the collected
            // output, and the store is still set to that screen when the colour tables are used.
            for (int32_t depth : {DISPLAY_DEPTH_32_BIT, DISPLAY_DEPTH_16_BIT, DISPLAY_DEPTH_8_BIT_FIXED_PALETTE}) {
                s.set_display_format(depth, 0);
                const int32_t line = n * display_depth_bits_per_pixel(depth) / 8;
                std::vector<uint8_t> out(static_cast<size_t>(line) * n, 0xEE);
                region_box box{};
                int32_t xo = 0, yo = 0;
                ASSERT_EQ(s.do_lookup(out.data(), n, n, 0, 0, 0, 0, line, 0, box, xo, yo), 0) << depth;
                all.insert(all.end(), out.begin(), out.end());
            }
            // The 8-bit screen's indexes, each through the colours below.
            const std::vector<uint8_t> indexes(all.end() - n * n, all.end());
            // Only frames of two-byte samples are put through the colour-table path here.
            if (bytes == 2) {
                for (const uint32_t* table : colours) {
                    std::vector<uint32_t> out(static_cast<size_t>(n) * n, 0xEEEEEEEEu);
                    region_rect d, src;
                    int32_t xo = 0, yo = 0;
                    // lookup_place works out the two rectangles that lookup_through_colours takes,
                    // so it has to run first.
                    ASSERT_EQ(s.lookup_place(n, n, 0, 0, 0, 0, d, src, xo, yo), 0);
                    ASSERT_EQ(s.lookup_through_colours(out.data(), n * 4, table, n, n, d, src), 0);
                    // Going through the colours in one pass must equal painting the indexes first
                    // and then reading the colour of each.
                    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], table[indexes[i]]) << i;
                    const auto* b = reinterpret_cast<const uint8_t*>(out.data());
                    all.insert(all.end(), b, b + 4 * out.size());
                }
            }
            painted.emplace_back(form, std::move(all));
        });
        // Guards the comparison below, which reads the first picture and would pass without
        // comparing anything if no form had finished.
        ASSERT_FALSE(painted.empty());
        for (size_t k = 1; k < painted.size(); ++k)
            EXPECT_TRUE(painted[k].second == painted[0].second) << port::lookup_form_name(painted[k].first);
    }
}

TEST(CanvasPixelStore, StoresShowingOneTableShareItsLevelsUntilOneMoves) {
    // Two stores of one cache show one frame at one window, as a series'
    // cells do while the window is dragged; then one moves its window.
    const int32_t n = 64;
    std::vector<uint8_t> frame(static_cast<size_t>(n) * n * 2);
    std::mt19937 rng(77);
    // Each byte is kept to 0 to 15, so no sample exceeds 0x0F0F, 3855, and all fit in 12 bits.
    for (uint8_t& b : frame) b = static_cast<uint8_t>(rng() & 0x0F);
    auto buffer = memory(frame.size(), frame.data());
    auto layout = grey_layout(n, n, 2);
    uint32_t colours[256];
    for (uint32_t g = 0; g < 256; ++g) colours[g] = g * 0x010101u;
    norva_ref_ptr<canvas_lookup_cache_class> cache(new canvas_lookup_cache_class(20));
    // Makes a new record for each call, so two stores at one window can share a table only through
    // the cache's comparison of values. The grey ramp turns the result into plain grey words.
    auto paint = [&](canvas_pixel_data_store_class& s, int32_t width, int32_t centre) {
        auto pres = record(12, width, centre);
        std::vector<uint32_t> out(static_cast<size_t>(n) * n, 0xEEEEEEEEu);
        EXPECT_EQ(s.set_pixel_data(buffer.get(), layout.get(), pres.get(), 0, 0), 0);
        s.set_display_format(DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, 0);
        region_rect d, src;
        int32_t xo = 0, yo = 0;
        EXPECT_EQ(s.lookup_place(n, n, 0, 0, 0, 0, d, src, xo, yo), 0);
        EXPECT_EQ(s.lookup_through_colours(out.data(), n * 4, colours, n, n, d, src), 0);
        return out;
    };
    // What each window paints in a store of its own.
    std::vector<uint32_t> alone[2];
    // The reference pictures come from fixtures with caches of their own, so nothing shared can
    // have touched them.
    for (int k = 0; k < 2; ++k) {
        store_fixture f;
        alone[k] = paint(*f.store, k ? 600 : 2000, k ? 1800 : 2048);
    }
    // If both windows painted the same picture, the checks below could not tell a store that moved
    // from one that stayed.
    ASSERT_NE(alone[0], alone[1]);
    norva_ref_ptr<canvas_pixel_data_store_class> a(new canvas_pixel_data_store_class(cache.get()));
    norva_ref_ptr<canvas_pixel_data_store_class> b(new canvas_pixel_data_store_class(cache.get()));
    EXPECT_EQ(paint(*a, 2000, 2048), alone[0]);
    EXPECT_EQ(paint(*b, 2000, 2048), alone[0]);
    // The first store moves while the second still shows the old window. A table altered in place,
    // and not exchanged for another, would change the second store's picture as well.
    EXPECT_EQ(paint(*a, 600, 1800), alone[1]);
    // The second store must still paint the old window after the first has left it.
    EXPECT_EQ(paint(*b, 2000, 2048), alone[0]);
    // Now the second store follows to a window the first already uses, the case where it joins a
    // table that is in use.
    EXPECT_EQ(paint(*b, 600, 1800), alone[1]);
}

}  // namespace

namespace {

// Each row puts the same colour in a different byte order and must get the same pixel for its
// screen, worked out from the table the store built.
TEST(CanvasPixelStore, ColourFramesReachTheirLoops) {
    // One 4 x 2 frame whose first pixel is red 200, green 100, blue 50 in
    // every arrangement, on every screen that takes it.
    struct row {
        int32_t planar, depth;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing.
        uint32_t (*expect)(const uint8_t* t);
    };
    // Blue, green, red in memory on 24 and 32 bits.
    auto bgrx = [](const uint8_t* t) -> uint32_t { return t[200] << 16 | t[100] << 8 | t[50]; };
    // Five, six and five bits of the windowed levels. Were the table to leave values alone, 200,
    // 100, 50 would give 25, 25, 6 and so the word 0xCB26.
    auto r565 = [](const uint8_t* t) -> uint32_t { return (t[200] >> 3) << 11 | (t[100] >> 2) << 5 | t[50] >> 3; };
    // The grey is weighted 1:2:1 before the table is applied: (200 + 200 + 50) / 4 is 112, and the
    // pixel is the table's entry for 112.
    auto grey = [](const uint8_t* t) -> uint32_t { return t[(200 + 2 * 100 + 50) / 4]; };
    for (const row& r : std::vector<row>{{XDISPLAY_RGB_INTERLEAVED, DISPLAY_DEPTH_32_BIT, bgrx},
                                         {XDISPLAY_BGR_INTERLEAVED, DISPLAY_DEPTH_32_BIT, bgrx},
                                         {XDISPLAY_RGB_SEPARATE, DISPLAY_DEPTH_32_BIT, bgrx},
                                         {XDISPLAY_BGR_SEPARATE, DISPLAY_DEPTH_32_BIT, bgrx},
                                         {XDISPLAY_RGB_INTERLEAVED, DISPLAY_DEPTH_24_BIT, bgrx},
                                         {XDISPLAY_BGR_SEPARATE, DISPLAY_DEPTH_24_BIT, bgrx},
                                         {XDISPLAY_RGB_SEPARATE, DISPLAY_DEPTH_16_BIT, r565},
                                         {XDISPLAY_BGR_INTERLEAVED, DISPLAY_DEPTH_16_BIT, r565},
                                         {XDISPLAY_RGB_INTERLEAVED, DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, grey},
                                         {XDISPLAY_RGB_SEPARATE, DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, grey}}) {
        SCOPED_TRACE(::testing::Message() << "planar " << r.planar << " depth " << r.depth);
        const bool separate = r.planar == XDISPLAY_RGB_SEPARATE || r.planar == XDISPLAY_BGR_SEPARATE;
        const bool bgr_order = r.planar == XDISPLAY_BGR_SEPARATE || r.planar == XDISPLAY_BGR_INTERLEAVED;
        std::vector<uint8_t> bytes(24, 0);
        const uint8_t first[3] = {bgr_order ? uint8_t(50) : uint8_t(200), 100, bgr_order ? uint8_t(200) : uint8_t(50)};
        // Separate planes hold 4 x 2 = 8 bytes each, so the first pixel's components lie at 0, 8
        // and 16; interleaved they lie at 0, 1 and 2.
        for (int k = 0; k < 3; ++k) bytes[separate ? 8 * k : k] = first[k];
        store_fixture f;
        canvas_pixel_data_store_class& s = *f.store;
        auto buffer = memory(bytes.size(), bytes.data());
        norva_ref_ptr<pixel_info_class> layout(
            new pixel_info_class(4, 2, 8, 1, XDISPLAY_RGB, r.planar, 24, 0, 1.0, 1.0, 0, 0, 0, 4, 2, 1.0f, 1.0f));
        // This window spans 20 to 220 and not the full range, so a loop that copied the samples
        // without the table would give other values.
        s.set_pixel_data(buffer.get(), layout.get(), record(8, 200, 120).get(), 0, 0);
        s.set_display_format(r.depth, 0);
        rq_log_capture cap;
        std::vector<uint8_t> out(4 * 4 * 2, 0);
        const int32_t pixel = display_depth_bits_per_pixel(r.depth) / 8;
        region_box box{};
        int32_t x = 0, y = 0;
        ASSERT_EQ(s.do_lookup(out.data(), 4, 2, 0, 0, 0, 0, 4 * pixel, 0, box, x, y), 0);
        // Starts at zero because only the pixel's own 1 to 4 bytes are copied in; the rest must be
        // 0 for the comparison as a 32-bit word.
        uint32_t got = 0;
        std::memcpy(&got, out.data(), static_cast<size_t>(pixel));
        // The table is read after do_lookup, since that call is what builds it.
        EXPECT_EQ(got, r.expect(static_cast<const uint8_t*>(s.final_lookup_table->data())));
        if (pixel == 1) {
            EXPECT_TRUE(cap.contains("WARNING -- RGB to gray lookup is slow.  Why isn't the image-server doing it?"));
            // The capture is emptied so that the second draw is judged alone: the warning comes
            // once per store and not on each draw.
            cap.clear();
            ASSERT_EQ(s.do_lookup(out.data(), 4, 2, 0, 0, 0, 0, 4 * pixel, 0, box, x, y), 0);
            EXPECT_FALSE(cap.contains("RGB to gray lookup is slow"));
        }
    }
    // YBR 4:2:2 with a single-pixel table on a YUY2 surface draws nothing.
    store_fixture f;
    canvas_pixel_data_store_class& s = *f.store;
    auto buffer = memory(32);
    norva_ref_ptr<pixel_info_class> ybr(new pixel_info_class(8, 2, 8, 1, XDISPLAY_RGB, XDISPLAY_YBR_PARTIAL_422_SEPARATE,
                                                             32, 0, 1.0, 1.0, 0, 0, 0, 8, 2, 1.0f, 1.0f));
    s.set_pixel_data(buffer.get(), ybr.get(), record(8, 255, 127).get(), 0, 0);
    s.set_display_format(DISPLAY_DEPTH_YUY2, 0);
    ASSERT_EQ(s.calculate_lookup(), 0);
    // Set after calculate_lookup, which would otherwise choose the type itself; this forces the
    // pairing of table and surface under test.
    s.lookup_type = SINGLE_PIXEL_8_LOOKUP;
    std::vector<uint8_t> out(32, 0xEE);
    // This pairing returns 0 although nothing is painted, unlike the unsupported depths, which
    // return -1, so only the untouched 0xEE bytes show that no loop ran.
    EXPECT_EQ(s.internal_do_lookup(out.data(), buffer->data(), 8, 2, region_rect(8, 2, 0, 0), region_rect(8, 2, 0, 0), 16,
                                   8, 16, 32, 0, 0, ybr.get()),
              0);
    for (uint8_t b : out) EXPECT_EQ(b, 0xEE);
}

}  // namespace
