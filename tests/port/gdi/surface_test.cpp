// The stores window DCs draw into, as the window system and a display see
// them, and the region calls the window system uses.
#include "port/gdi/surface.h"

#include "tests/port/gdi/gdi_fixture.h"

namespace gdi_test {
namespace {

using surface_test = gdi_fixture;
using port::screen_format;
namespace gdi = port::gdi;

// Exercises the pixel stores behind window DCs from both ends: drawing goes in through a DC with
// an origin and a visible region, and comes out as raw bytes, as RGB values and as a list of dirty
// rectangles. Taking the dirty list also empties it, so the tests drain it before a step whose own
// damage they want to measure. A DC holds on to its store across a resize and is released with the
// same use and owner number it was made with. The last test passes rectangle lists into region
// handles and back.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Order counts as well as content, which suits lists that are both in band order.
bool same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// The bytes of pixel (x, y) as a display reads them from the view.
std::vector<uint8_t> raw_pixel(const gdi::surface_pixels& v, int x, int y) {
    // The stride is in bytes and may exceed the width in pixels times their size. At 16 bits per
    // pixel, x = 2 lies 4 bytes into its row.
    const uint8_t* p = v.bits + v.stride * y + x * (v.bpp / 8);
    return std::vector<uint8_t>(p, p + v.bpp / 8);
}

TEST_F(surface_test, a_window_dc_draws_its_visible_part_and_a_display_reads_it_in_each_format) {
    const struct {
        screen_format format;
        int bpp;
    } cases[] = {{screen_format::bgrx32, 32}, {screen_format::rgb565, 16}, {screen_format::pal8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // The screen format is set before the store is made, as the store takes its depth from it.
        // TearDown restores the default.
        use_screen(c.format);
        auto store = gdi::surface_make(8, 6);
        ASSERT_TRUE(store);
        // A new store is dirty as a whole, so a display shows it once even if nothing is drawn.
        // The second take proves the list was emptied.
        std::vector<RECT> dirty = gdi::surface_take_dirty(*store);
        ASSERT_EQ(dirty.size(), 1u);
        EXPECT_TRUE(same(dirty[0], RECT{0, 0, 8, 6}));
        EXPECT_TRUE(gdi::surface_take_dirty(*store).empty());

        // Logical (0, 0) at (2, 1) of the store; only a 4 x 3 part shows.
        HDC dc = gdi::window_dc_make(gdi::window_dc_use::get_dc, 77, {RECT{0, 0, 4, 3}}, store, POINT{2, 1});
        ASSERT_TRUE(dc);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // Larger than the visible part on each side, so only the clip bounds the fill. The visible
        // 4 x 3 part shifted by the origin (2,1) becomes the dirty rectangle (2, 1, 6, 4).
        RECT all{-5, -5, 10, 10};
        EXPECT_NE(FillRect(dc, &all, red), 0);
        DeleteObject(red);
        dirty = gdi::surface_take_dirty(*store);
        ASSERT_EQ(dirty.size(), 1u);
        EXPECT_TRUE(same(dirty[0], RECT{2, 1, 6, 4}));

        gdi::surface_pixels v = gdi::surface_view(*store);
        ASSERT_NE(v.bits, nullptr);
        EXPECT_EQ(v.width, 8);
        EXPECT_EQ(v.height, 6);
        EXPECT_EQ(v.bpp, c.bpp);
        EXPECT_EQ(v.format, c.format);
        EXPECT_GE(v.stride, 8 * c.bpp / 8);
        EXPECT_EQ(raw_pixel(v, 1, 1), std::vector<uint8_t>(c.bpp / 8, 0));
        // Any nonzero byte will do, because red is stored differently in each format: as colour
        // bits in two of them and as a palette index in the third.
        EXPECT_NE(raw_pixel(v, 2, 1), std::vector<uint8_t>(c.bpp / 8, 0));

        // Colours as the DC reads them; 0 outside the drawn part and the store.
        uint32_t rgb[10];
        // Ten pixels from x = -1 reach one past each side of the 8 wide store, so rgb[x + 1] holds
        // column x.
        gdi::surface_read_rgb(*store, -1, 1, 10, rgb);
        for (int x = -1; x < 9; ++x) {
            // Store column x is logical column x - 2, and store row 1 is logical row 0. GetPixel
            // returns the colour after the format has rounded it, so the comparison also holds at
            // low depths.
            uint32_t want = (x >= 2 && x < 6) ? gdi::rgb_of(GetPixel(dc, x - 2, 0)) : 0;
            EXPECT_EQ(rgb[x + 1], want) << "x " << x;
        }
        EXPECT_NE(rgb[3], 0u);

        // Both the use and the owner number must match. The two refused calls leave the DC alive,
        // which the third one proves.
        EXPECT_FALSE(gdi::window_dc_free(dc, gdi::window_dc_use::paint_dc, 77));
        EXPECT_FALSE(gdi::window_dc_free(dc, gdi::window_dc_use::get_dc, 78));
        EXPECT_TRUE(gdi::window_dc_free(dc, gdi::window_dc_use::get_dc, 77));
    }
}

TEST_F(surface_test, copies_within_one_store_overlap_and_resizing_keeps_the_top_left) {
    auto store = gdi::surface_make(4, 4);
    ASSERT_TRUE(store);
    HDC dc = gdi::window_dc_make(gdi::window_dc_use::get_dc, 5, {RECT{0, 0, 4, 4}}, store);
    // Each pixel gets a colour that names its own coordinates, so a wrong source is recognisable.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, RGB(x * 40, y * 40, 7));
    gdi::surface_take_dirty(*store);

    // One down and right: read before written, whatever the order of rows.
    gdi::surface_copy(*store, RECT{0, 0, 3, 3}, *store, POINT{1, 1}, {RECT{0, 0, 4, 4}});
    // Pixel (x,y) must hold the original of (x-1,y-1). A copy that ran over its own output would
    // smear the first row or column down the diagonal.
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), RGB((x - 1) * 40, (y - 1) * 40, 7)) << x << "," << y;
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 7));
    std::vector<RECT> dirty = gdi::surface_take_dirty(*store);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_TRUE(same(dirty[0], RECT{1, 1, 4, 4}));

    // Cut to the clip: only what was written is dirty.
    gdi::surface_copy(*store, RECT{0, 0, 4, 4}, *store, POINT{-1, 0}, {RECT{0, 0, 2, 1}});
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(40, 0, 7));  // row 0 was left as drawn
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(80, 0, 7));
    // Row 1 lies outside the one-row clip, so it keeps its colour.
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 40, 7));
    dirty = gdi::surface_take_dirty(*store);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_TRUE(same(dirty[0], RECT{0, 0, 2, 1}));

    // Narrower and taller at once: columns 2 and 3 are lost, and rows 4 and 5 are new and read as
    // 0. The whole store becomes dirty.
    ASSERT_TRUE(gdi::surface_resize(*store, 2, 6));
    SIZE size = gdi::surface_size(*store);
    EXPECT_EQ(size.cx, 2);
    EXPECT_EQ(size.cy, 6);
    dirty = gdi::surface_take_dirty(*store);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_TRUE(same(dirty[0], RECT{0, 0, 2, 6}));
    uint32_t rgb[2];
    gdi::surface_read_rgb(*store, 0, 3, 2, rgb);
    // Pixel (1,3) was filled by the first copy from (0,2), hence green 2 x 40 = 80.
    EXPECT_EQ(rgb[1], gdi::rgb_of(RGB(0, 80, 7)));
    gdi::surface_read_rgb(*store, 0, 5, 2, rgb);
    EXPECT_EQ(rgb[0], 0u);

    // A store with no pixels: nothing to show, nothing drawn.
    ASSERT_TRUE(gdi::surface_resize(*store, 0, 6));
    EXPECT_EQ(gdi::surface_view(*store).bits, nullptr);
    // The DC made before the resize is still valid, but it has no pixel to set. It can still be
    // freed.
    EXPECT_EQ(SetPixel(dc, 0, 0, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_TRUE(gdi::window_dc_free(dc, gdi::window_dc_use::get_dc, 5));
}

TEST_F(surface_test, region_objects_carry_banded_rectangles_both_ways) {
    HRGN r = gdi::region_from_rects({RECT{0, 0, 4, 4}, RECT{2, 2, 6, 6}});
    ASSERT_TRUE(r);
    std::vector<RECT> rects;
    ASSERT_TRUE(gdi::region_rects(r, &rects));
    // The union splits into bands where its left or right edge changes: rows 0 to 2 span columns 0
    // to 4, rows 2 to 4 span 0 to 6, and rows 4 to 6 span 2 to 6.
    EXPECT_EQ(rects.size(), 3u);
    EXPECT_TRUE(same(rects, gdi::region_combine({RECT{0, 0, 4, 4}}, {RECT{2, 2, 6, 6}}, RGN_OR)));
    EXPECT_TRUE(same(gdi::region_box(rects), RECT{0, 0, 6, 6}));
    EXPECT_TRUE(PtInRegion(r, 5, 5));
    // Inside the bounding box but outside both squares, so the test must look at the rectangles
    // themselves.
    EXPECT_FALSE(PtInRegion(r, 5, 0));
    DeleteObject(r);

    HBRUSH brush = CreateSolidBrush(0);
    SetLastError(0);
    // The brush is alive, so this shows that the kind of object is checked and not just whether
    // the id exists.
    EXPECT_FALSE(gdi::region_rects(HRGN(brush.id()), &rects));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DeleteObject(brush);
}

}  // namespace
}  // namespace gdi_test
