// Area colour sets: the canvas palette against the 8-bit screen's static
// colours, the conversions to screen pixels, limits to stored values, and
// copying, comparing and reading regions.
#include <gtest/gtest.h>

#include <climits>

#include "display/canvas/canvas_area_color.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "port/gdi/screen.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

TEST(CanvasPalette, FixedColoursAreTheStaticColoursOfAnEightBitScreen) {
    port::screen_settings s;
    // The palette is read while the screen is in its 8-bit mode, so the mode is set before the
    // device context is created. The default settings go back in before the comparisons, which
    // then need only the copied entries.
    s.format = port::screen_format::pal8;
    port::screen_set(s);
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    PALETTEENTRY system[256];
    ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, system), 256u);
    DeleteDC(dc);
    port::screen_set(port::screen_settings{});
    // Windows keeps its twenty static colours in the first ten and last ten entries of the system
    // palette. A canvas value doubles as the index there, so 0 to 9 and 246 to 255 are compared
    // one to one.
    for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}) {
        const COLORREF c = color_from_canvas_palette(v);
        EXPECT_EQ(c, RGB(system[v].peRed, system[v].peGreen, system[v].peBlue)) << v;
    }
    // Orange is not one of the twenty static colours, so its channels are given outright.
    EXPECT_EQ(color_from_canvas_palette(CANVAS_PALETTE_ORANGE), RGB(255, 126, 0));
}

TEST(CanvasPalette, OtherValuesAreBlackWithALine) {
    for (int v : {11, 245, -1, 256}) {
        rq_log_capture log;
        EXPECT_EQ(color_from_canvas_palette(v), RGB(0, 0, 0));
        EXPECT_TRUE(rq_logged(log, 'I',
                              "color_from_canvas_palette: invalid canvas_palette_color_enum :" + std::to_string(v) +
                                  ": setting Black"))
            << log.text();
    }
}

TEST(CanvasPalette, ScreenPixelsOfAColour) {
    // The first argument picks the layout: 0 is 5-6-5 and 1 is 5-5-5. Full red is 31 in five bits,
    // so it becomes 31 << 11 = 0xF800 or 31 << 10 = 0x7C00.
    EXPECT_EQ(palette_color_to_16_bit(0, CANVAS_PALETTE_RED), 0xF800);
    EXPECT_EQ(palette_color_to_16_bit(1, CANVAS_PALETTE_RED), 0x7C00);
    EXPECT_EQ(palette_color_to_16_bit(0, CANVAS_PALETTE_WHITE), 0xFFFF);
    EXPECT_EQ(palette_color_to_16_bit(1, CANVAS_PALETTE_BLUE), 0x001F);
    EXPECT_EQ(palette_color_to_16_bit(0, CANVAS_PALETTE_GREEN), 0x07E0);
    EXPECT_EQ(colorref_to_32_bit(RGB(255, 0, 0)), 0x00FF0000u);
    // A COLORREF keeps red in its low byte, so RGB(1, 2, 3) is 0x00030201. The screen pixel keeps
    // blue there, so the conversion has to swap the two ends.
    EXPECT_EQ(colorref_to_32_bit(RGB(1, 2, 3)), 0x00010203u);
    // A grey colour gives the pixel of the grey tables.
    canvas_lookup_cache_class cache(0);
    // Every level is tried because two ways of cutting 8 bits down to 5 or 6 may agree at the ends
    // and differ in between.
    for (int i = 0; i < 256; ++i) {
        const COLORREF grey = RGB(BYTE(i), BYTE(i), BYTE(i));
        EXPECT_EQ(colorref_to_16_bit(0, grey), cache.get_gray_565_table()[i]) << i;
        EXPECT_EQ(colorref_to_16_bit(1, grey), cache.get_gray_555_table()[i]) << i;
        EXPECT_EQ(colorref_to_32_bit(grey), cache.get_gray_32_table()[i]) << i;
    }
}

TEST(AreaColours, LimitsBecomeStoredValues) {
    // The constructor's flag tells whether limits are in modality values (1) or already in stored
    // values (0).
    const image_canvas_area_color_class stored(0), modality(1);
    const struct {
        const image_canvas_area_color_class* set;
        int32_t value;
        double slope, intercept;
        int32_t want;
    } cases[] = {
        {&stored, 1234, 2, -1024, 1234},        // stored limits stay
        {&modality, 1, 0, 0, 10000},            // a slope of 0 becomes 0.0001
        {&modality, 0, 1, -1024, 1024},
        {&modality, 3, 2, 0, 2},                // halves away from zero
        {&modality, -3, 2, 0, -2},
        {&modality, 1000000, 0.0001, 0, INT32_MAX},   // held at the ends of the range
        {&modality, -1000000, 0.0001, 0, INT32_MIN},
        {&modality, INT32_MAX, 1e-9, -1e9, INT32_MAX},
    };
    // The conversion undoes the rescale: (value - intercept) / slope. With slope 1 and intercept
    // -1024, 0 gives 1024. 3 / 2 = 1.5 gives 2, and 1000000 / 0.0001 = 1e10 is too large for 32
    // bits, so it stops at INT32_MAX.
    for (const auto& c : cases)
        EXPECT_EQ(c.set->value_to_stored(c.value, c.slope, c.intercept), c.want) << c.value << " " << c.slope;
}

TEST(AreaColours, CopyCompareAndReadRegions) {
    image_canvas_area_color_class a(1);
    ASSERT_EQ(a.add_region(-10, 5, CANVAS_PALETTE_RED), 0);
    ASSERT_EQ(a.add_region(100, 200, CANVAS_PALETTE_ORANGE), 0);
    image_canvas_area_color_class b(a);
    EXPECT_EQ(b.region_count(), 2);
    EXPECT_EQ(b.modality_values(), 1);
    EXPECT_TRUE(b.equals(&a));
    canvas_area_color_region r{};
    // Region indexes start at 0, so index 1 is the orange region added second.
    ASSERT_EQ(b.get_region_info(1, r), 0);
    EXPECT_EQ(r.low, 100);
    EXPECT_EQ(r.high, 200);
    EXPECT_EQ(r.color, CANVAS_PALETTE_ORANGE);
    // Equal regions compare equal whatever their flags.
    image_canvas_area_color_class c(0);
    c.add_region(-10, 5, CANVAS_PALETTE_RED);
    c.add_region(100, 200, CANVAS_PALETTE_ORANGE);
    EXPECT_TRUE(c.equals(&a));
    // A third region makes the sets unequal although the first two still match.
    c.add_region(1, 1, 0);
    EXPECT_FALSE(c.equals(&a));
    // Assigning an empty set empties; a null set equals an empty one only.
    image_canvas_area_color_class empty(1);
    c = empty;
    EXPECT_EQ(c.region_count(), 0);
    EXPECT_TRUE(c.equals(nullptr));
    EXPECT_FALSE(a.equals(nullptr));
    EXPECT_TRUE(c.equals(&empty));
    c = a;
    EXPECT_TRUE(c.equals(&a));
    // With two regions, 2 is the first index past the end and -1 the last one before the start.
    for (int32_t bad : {2, -1}) {
        rq_log_capture log;
        EXPECT_EQ(a.get_region_info(bad, r), -1);
        EXPECT_TRUE(rq_logged(log, 'E',
                              "image_canvas_area_color_class::get_region_info: index " + std::to_string(bad) +
                                  " not within allowed bounds 0 to 1"));
    }
}

}  // namespace
