// The display depth of each screen format and of hand-made descriptions, and
// the false-colour tables against the cache's grey tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/display_depth.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/screen.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// Covers how a screen's colour depth is found and how false-colour tables are built. The depth
// tests pair a device context with a surface description, taken from the configured screen or
// filled in by hand, and check both the depth code and what was logged. The table tests turn a
// palette of red, green and blue bytes into packed pixels for 15, 16 and 32 bits, singly or in
// pairs, and compare them with the lookup cache's grey tables or with worked values.
class display_depth_test : public ::testing::Test {
protected:
    // The environment variable and the screen settings belong to the whole process, so both are
    // put back; otherwise the next test would run on the last format chosen here.
    void TearDown() override {
        unsetenv("PORT_SCREEN_FORMAT");
        port::screen_set(port::screen_settings{});
    }
};

// Everything but the size, bit count and green mask stays zero, so a test using this shows that
// the depth can be told from these fields and the device context.
DDSURFACEDESC description(DWORD bits, DWORD green_mask) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    d.ddpfPixelFormat.dwGBitMask = green_mask;
    return d;
}

TEST_F(display_depth_test, each_screen_format_of_the_settings_gives_its_depth) {
    const struct {
        const char* conf;
        int32_t depth;
        const char* debug;
    } cases[] = {
        {"bgrx32", DISPLAY_DEPTH_32_BIT, ": 32 bit"},
        {"rgb565", DISPLAY_DEPTH_16_BIT, ": 16 bit"},
        {"rgb555", DISPLAY_DEPTH_15_BIT, ": 15 bit"},
        {"pal8-static-grey", DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, ": fixed palette found"},
        {"pal8", DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, ": variable palette found"},
    };
    for (const auto& c : cases) {
        setenv("PORT_SCREEN_FORMAT", c.conf, 1);
        // The order counts: the variable is set first, the reload picks it up, and only then are
        // the device context and the surface description taken, so that both belong to the new
        // format.
        port::screen_reload();
        HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        DDSURFACEDESC d;
        port::primary_surface_desc(&d);
        rq_log_capture log;
        EXPECT_EQ(find_display_depth(dc, d), c.depth) << c.conf;
        EXPECT_TRUE(rq_logged(log, 'D', std::string("find_display_depth") + c.debug)) << log.text();
        // The right depth alone is not enough, since some failures also return a usable depth as a
        // fallback; no error line may appear.
        EXPECT_FALSE(rq_logged(log, 'E', "find_display_depth")) << log.text();
        DeleteDC(dc);
    }
}

TEST_F(display_depth_test, a_realised_grey_ramp_leaves_the_static_entries_and_the_palette_variable) {
    port::screen_settings s;
    s.format = port::screen_format::pal8;
    port::screen_set(s);
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    // LOGPALETTE already contains one entry, so 255 more make room for 256.
    std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(storage.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), PC_NOCOLLAPSE};
    HPALETTE palette = CreatePalette(lp);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    PALETTEENTRY e[256];
    ASSERT_EQ(GetSystemPaletteEntries(dc, 0, 256, e), 256u);
    EXPECT_EQ(e[128].peRed, 128);  // grey at 128, but entries 1 and 254 stay static
    // Must run while the ramp is still realised. An almost fully grey system palette could be
    // taken for a fixed grey one, and the answer still has to be variable.
    EXPECT_EQ(find_display_depth(dc, description(8, 0)), DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE);
    // The old palette goes back in before the deletion, as a palette should not be deleted while
    // it is selected into a device context.
    SelectPalette(dc, old, FALSE);
    DeleteObject(palette);
    DeleteDC(dc);
}

TEST_F(display_depth_test, hand_made_descriptions) {
    // At 16 bits the green mask decides: 0x7E0 has six bits and gives 16, 0x3E0 has five and gives
    // 15. 0x0F0, logged as 240, fits neither; it is reported but still treated as 16 bit. A bit
    // count of 12 has no such fallback and ends as unsupported.
    const struct {
        DWORD bits, green;
        int32_t depth;
        const char* error;  // null: no error line
    } cases[] = {
        {16, 0x7E0, DISPLAY_DEPTH_16_BIT, nullptr},
        {16, 0x3E0, DISPLAY_DEPTH_15_BIT, nullptr},
        {16, 0x0F0, DISPLAY_DEPTH_16_BIT, "find_display_depth: G mask of 240 doesn't match 15 or 16 bit data "},
        {24, 0xFF00, DISPLAY_DEPTH_24_BIT, nullptr},
        {32, 0xFF00, DISPLAY_DEPTH_32_BIT, nullptr},
        {12, 0, DISPLAY_DEPTH_UNSUPPORTED, "find_display_depth: display depth of 12 not supported"},
        // An 8-bit description on a screen without a palette: the entries cannot be read.
        {8, 0, DISPLAY_DEPTH_8_BIT_FIXED_PALETTE,
         "find_display_depth: Cannot get system palette entries.  Assuming fixed palette"},
    };
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    for (const auto& c : cases) {
        // A new capture for each case keeps an error from an earlier row out of the checks of this
        // one.
        rq_log_capture log;
        EXPECT_EQ(find_display_depth(dc, description(c.bits, c.green)), c.depth) << c.bits;
        if (c.error)
            EXPECT_TRUE(rq_logged(log, 'E', c.error)) << log.text();
        else
            EXPECT_FALSE(rq_logged(log, 'E', "find_display_depth")) << log.text();
    }
    DeleteDC(dc);
}

TEST(DisplayDepthCodes, BitsPerPixelAndYuv) {
    // Plain numbers pin the codes themselves, so renumbering the constants would fail here. The
    // unknown codes 9 and -1 give 8 bits and are not YUV, which means a caller can't detect a bad
    // code from the result.
    const struct {
        int32_t depth, bits;
        bool yuv;
    } cases[] = {{0, 32, false}, {1, 24, false}, {2, 16, false}, {3, 16, false}, {4, 8, false}, {5, 8, false},
                 {6, 8, false},  {7, 16, true},  {8, 16, true},  {9, 8, false},  {-1, 8, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(display_depth_bits_per_pixel(c.depth), c.bits) << c.depth;
        EXPECT_EQ(display_depth_is_yuv(c.depth), c.yuv) << c.depth;
    }
}

// These two only reinterpret the table's bytes as 16-bit or 32-bit entries. The pointer holds no
// reference, so it is good only while the table is alive.
const uint16_t* halves(const norva_ref_ptr<base_memory_class>& t) { return static_cast<const uint16_t*>(t->data()); }
const uint32_t* words(const norva_ref_ptr<base_memory_class>& t) { return static_cast<const uint32_t*>(t->data()); }

TEST(FalseColourTables, GreyPaletteGivesTheGreyTables) {
    canvas_lookup_cache_class cache(0);
    norva_ref_ptr<canvas_external_palette_class> grey(new canvas_external_palette_class());
    norva_ref_ptr<base_memory_class> t555, t565, t32, d555, d565;
    // The first argument picks the layout: 1 gives 5-5-5, 0 gives 5-6-5. A newly made palette is
    // expected to be the plain grey ramp, since nothing is filled in here.
    ASSERT_EQ(find_single_8gray_to_15or16rgb_false_palette(1, grey.get(), t555), 0);
    ASSERT_EQ(find_single_8gray_to_15or16rgb_false_palette(0, grey.get(), t565), 0);
    ASSERT_EQ(find_single_8gray_to_32rgb_false_palette(grey.get(), t32), 0);
    ASSERT_EQ(find_dual_8gray_to_15or16rgb_false_palette(1, grey.get(), d555), 0);
    ASSERT_EQ(find_dual_8gray_to_15or16rgb_false_palette(0, grey.get(), d565), 0);
    // 256 entries of two bytes make 512 and of four bytes 1024. The pair table has an entry for
    // each of the 65536 pairs of grey bytes, four bytes each, hence 0x40000.
    EXPECT_EQ(t555->size(), 512u);
    EXPECT_EQ(t32->size(), 1024u);
    EXPECT_EQ(d565->size(), 0x40000u);
    EXPECT_EQ(std::memcmp(t555->data(), cache.get_gray_555_table(), 512), 0);
    EXPECT_EQ(std::memcmp(t565->data(), cache.get_gray_565_table(), 512), 0);
    EXPECT_EQ(std::memcmp(t32->data(), cache.get_gray_32_table(), 1024), 0);
    EXPECT_EQ(std::memcmp(d555->data(), cache.get_gray_555_pair_table(), 0x40000), 0);
    EXPECT_EQ(std::memcmp(d565->data(), cache.get_gray_565_pair_table(), 0x40000), 0);
    // Entry 0x0100: the colour of grey 1 in the high half, of grey 0 in the low.
    norva_ref_ptr<canvas_external_palette_class> two(new canvas_external_palette_class());
    two->red[1] = 255;
    two->green[1] = two->blue[1] = 0;
    two->red[0] = two->green[0] = 0;
    two->blue[0] = 255;
    ASSERT_EQ(find_dual_8gray_to_15or16rgb_false_palette(0, two.get(), d565), 0);
    // Grey 1 is pure red, 0xF800 in 5-6-5, and grey 0 pure blue, 0x001F. Two pixels read as one
    // little-endian 16-bit index have the left one in the low byte, and its colour comes out in
    // the low half, so the pair keeps its order when written back.
    EXPECT_EQ(words(d565)[0x0100], 0xF800001Fu);
    EXPECT_EQ(words(d565)[0x0001], 0x001FF800u);
}

TEST(FalseColourTables, ColoursRoundAndSaturatePerChannel) {
    norva_ref_ptr<canvas_external_palette_class> p(new canvas_external_palette_class());
    p->palette_number = 7;
    auto colour = [&p](int i, uint8_t r, uint8_t g, uint8_t b) {
        p->red[i] = r;
        p->green[i] = g;
        p->blue[i] = b;
    };
    colour(0, 255, 255, 255);
    colour(1, 251, 251, 251);
    colour(2, 255, 0, 0);
    colour(3, 0, 0, 255);
    // Picked for the edges of rounding in five bits: 249 + 4 is 253 and gives 31, while 3 + 4 is 7
    // and gives 0. White would reach 32, as 259 >> 3, and has to be held at 31 or it would spill
    // into the next channel.
    colour(4, 249, 3, 253);
    norva_ref_ptr<base_memory_class> t15, t16, t32;
    ASSERT_EQ(find_single_8gray_to_15or16rgb_false_palette(1, p.get(), t15), 0);
    ASSERT_EQ(find_single_8gray_to_15or16rgb_false_palette(0, p.get(), t16), 0);
    ASSERT_EQ(find_single_8gray_to_32rgb_false_palette(p.get(), t32), 0);
    const struct {
        int i;
        uint16_t fifteen, sixteen;
        uint32_t thirty_two;
    } cases[] = {
        {0, 0x7FFF, 0xFFFF, 0xFFFFFF},
        {1, 0x7FFF, 0xFFDF, 0xFBFBFB},  // (251 + 4) >> 3 = 31 on 5-5-5; 5-6-5 green 62
        {2, 0x7C00, 0xF800, 0xFF0000},
        {3, 0x001F, 0x001F, 0x0000FF},
        {4, (31 << 10) | (0 << 5) | 31, (31 << 11) | (0 << 5) | 31, 0xF903FD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(halves(t15)[c.i], c.fifteen) << c.i;
        EXPECT_EQ(halves(t16)[c.i], c.sixteen) << c.i;
        EXPECT_EQ(words(t32)[c.i], c.thirty_two) << c.i;
    }
}

TEST(FalseColourTables, ReplaceWhatTheyHoldAndRefuseAMissingPalette) {
    norva_ref_ptr<canvas_external_palette_class> p(new canvas_external_palette_class());
    norva_ref_ptr<base_memory_class> old(new malloc_memory_class());
    norva_ref_ptr<base_memory_class> table = old;
    // One reference is held by old and one by table, the output argument of the next call.
    EXPECT_EQ(old->ref_count(), 2);
    ASSERT_EQ(find_single_8gray_to_32rgb_false_palette(p.get(), table), 0);
    // The call must release what the argument held and put a new table in its place, not write
    // into the old memory, which another holder may still be using.
    EXPECT_EQ(old->ref_count(), 1);
    EXPECT_NE(table.get(), old.get());
    rq_log_capture log;
    // A null palette is refused with -1 and an error line that names the function.
    EXPECT_EQ(find_dual_8gray_to_15or16rgb_false_palette(0, nullptr, table), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "find_dual_8gray_to_15or16rgb_false_palette"));
}

}  // namespace
