// The painter's DirectDraw path on the software stand-in card: the same
// cells as the GDI path paints them, hardware stretching and when it is
// chosen, panning without a lookup, the dirty region, lost surfaces and a
// changed display mode, and markers copied over the icons' colour key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas/canvas_painter.h"
#include "imaging/planes/scaling_algorithms.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/screen.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;
using port::test::image;

// A grey frame that rises smoothly left to right and a little downwards.
canvas_fx::frame smooth_ramp(uint32_t w, uint32_t h) {
    // The width is widened to size_t before the multiplication, so the element count is not worked
    // out in 32 bits.
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    // Samples stay within 12 bits for the frames used here: at 100 x 80 the largest is 99 * 3000 /
    // 100 + 79 * 4 = 2970 + 316 = 3286, below 4096. The slope is gentle so that interpolating in
    // the card and in software can be compared with a small tolerance.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(x * 3000 / w + y * 4);
    // The buffer length is given in bytes, two for each 16-bit sample, which matches the 2 passed
    // to the layout.
    return canvas_fx::frame{canvas_fx::memory(v.size() * 2, v.data()), canvas_fx::grey_layout(w, h, 2),
                            canvas_fx::record(12, 4096, 2048)};
}

// The one algorithm fills both algorithm arguments of the zoom record. The centre is in pixels of
// the image, not of the canvas: 50, 40 is the middle of a 100 x 80 frame whatever the factor.
canvas_zoom_info_class magnified(double factor, int32_t algorithm, int32_t pan_mode, double cx, double cy) {
    return canvas_zoom_info_class(algorithm, algorithm, CANVAS_ZOOM_MAGNIFY, factor, cx, cy, 0, pan_mode, -1.0, -1.0);
}

// The largest difference of any channel of any pixel; -1 for other sizes.
int largest_difference(const image& a, const image& b, int* at_x = nullptr, int* at_y = nullptr) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    // Starting from 0 means that equal images leave at_x and at_y unwritten, so callers set their
    // own variables before the call.
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16}) {
                // Channels become signed before the subtraction; as unsigned values 0x10 - 0x20
                // would wrap to a huge number instead of giving 16. The shifts stop at 16, which
                // leaves the top byte of the pixel out of the comparison.
                const int d = std::abs(static_cast<int>((a.at(x, y) >> shift) & 0xFF) -
                                       static_cast<int>((b.at(x, y) >> shift) & 0xFF));
                // Strictly greater, so the position reported is the first pixel in row order that
                // has the largest difference.
                if (d > most) {
                    most = d;
                    if (at_x) *at_x = x;
                    if (at_y) *at_y = y;
                }
            }
    return most;
}

// Runs each test on a card profile that can stretch and take YUV surfaces, and checks afterwards
// that the number of live DirectDraw objects is back where it began. Tests that change the
// profile, the restore behaviour or the screen settings change state outside their windows, so it
// has to be put back for the tests that follow.
class CanvasDirectXPaint : public canvas_display_test {
protected:
    void SetUp() override {
        // Counted before the test body makes a canvas, so it is the baseline for the leak checks
        // in TearDown and inside the tests.
        live_ = port::ddraw_live_objects();
        setenv("PORT_DDRAW_PROFILE", "stretch+yuv", 1);
    }
    // Runs after the test body, when its local canvas windows are already destroyed and should
    // have given up their surfaces. The restore flag is cleared here too, for a test that an
    // ASSERT ended early.
    void TearDown() override {
        unsetenv("PORT_DDRAW_PROFILE");
        port::ddraw_set_restore_wrong_mode(false);
        EXPECT_EQ(port::ddraw_live_objects(), live_) << "every DirectDraw object released";
    }
    // Turns DirectDraw on for the canvas; its paints then set it up.
    static display_2d_image_class& directx(canvas_window& w) {
        // The reference points into the canvas of the given window and must not be used after that
        // window is gone.
        display_2d_image_class& p = w.canvas->painter();
        p.use_directx = 1;
        return p;
    }
    // The grab of a w x h canvas showing the frame (zoomed when given),
    // painted through DirectDraw or GDI, with markers shown.
    image paint_cell(bool through_directx, int32_t w, int32_t h, canvas_fx::frame& f,
                     const canvas_zoom_info_class* zoom, const std::vector<int32_t>& markers = {}) {
        canvas_window window(ui_test::test_class, RECT{0, 0, w, h}, icons_.list, 0, w, h);
        display_2d_image_class& p = window.canvas->painter();
        if (through_directx) directx(window);
        // The frame goes in first, then the zoom and the markers on top of it, and the single
        // redraw below paints them all at once.
        f.show(*window.canvas);
        if (zoom) window.canvas->canvas_set_zoom_info(*zoom);
        for (int32_t m : markers) window.canvas->canvas_show_marker(m);
        EXPECT_EQ(window.canvas->canvas_redraw_now(), 0);
        if (through_directx) {
            // A failed DirectDraw paint falls back to GDI and still returns 0, so comparing the
            // two grabs would prove nothing. These checks make sure that the requested path really
            // did the painting.
            EXPECT_EQ(p.first_content, 1) << "painted through DirectDraw";
            EXPECT_FALSE(p.back_bitmap) << "no GDI bitmap made";
        } else {
            EXPECT_FALSE(p.primary_surface);
        }
        return grab(window);
    }
    // Live DirectDraw objects before the test began.
    int live_ = 0;
};

TEST_F(CanvasDirectXPaint, CellsEqualTheGdiPathsWithinOne) {
    const canvas_zoom_info_class replicated = magnified(2.0, GENERAL_REPLICATION, 0, 30, 20);
    const canvas_zoom_info_class software_bilinear = magnified(1.5, GENERAL_BILINEAR, 1, 50, 40);
    const struct {
        const char* what;
        bool colour;
        const canvas_zoom_info_class* zoom;
    } cases[] = {
        {"unzoomed grey", false, nullptr},
        {"replicated x2", false, &replicated},
        {"software bilinear, panned", false, &software_bilinear},
        {"unzoomed colour", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        canvas_fx::frame f = c.colour ? canvas_fx::colour_ramp(120, 90) : canvas_fx::grey_ramp(100, 80);
        // One GDI reference serves both rounds below, since yuv_allowed only matters to the
        // surfaces of the DirectDraw path.
        const image gdi = paint_cell(false, 200, 160, f, c.zoom);
        // Through an RGB second surface, then (grey only) a UYVY one.
        image rgb;
        // The order matters: the UYVY round is compared with the RGB grab kept by the first round,
        // not with GDI. With one step allowed each time, UYVY may end up to two steps from the GDI
        // picture.
        for (const int32_t yuv : {0, 1}) {
            SCOPED_TRACE(yuv ? "UYVY" : "RGB");
            canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
            display_2d_image_class& p = directx(window);
            p.yuv_allowed = yuv;
            f.show(*window.canvas);
            if (c.zoom) window.canvas->canvas_set_zoom_info(*c.zoom);
            ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
            EXPECT_EQ(p.first_content, 1);
            // A colour frame keeps the 32-bit surface even when YUV is allowed, so its second
            // round compares two RGB paints.
            EXPECT_EQ(p.second_format, yuv && !c.colour ? DISPLAY_DEPTH_UYVY : DISPLAY_DEPTH_32_BIT);
            int x = 0, y = 0;
            if (!yuv) {
                rgb = grab(window);
                EXPECT_LE(largest_difference(gdi, rgb, &x, &y), 1) << "at " << x << "," << y;
            } else {
                // The UYVY round trip rounds once more.
                EXPECT_LE(largest_difference(rgb, grab(window), &x, &y), 1) << "at " << x << "," << y;
            }
        }
    }
}

TEST_F(CanvasDirectXPaint, MarkersCopiedOverTheKeyEqualTheMaskedIconsExactly) {
    canvas_fx::frame f = canvas_fx::grey_ramp(60, 40);
    // The same number selects the marker on the canvas and the icon in the list, which is what
    // lets the loop below draw the expected icon for each marker.
    const std::vector<int32_t> markers = {0, 2, 3, 6, 10};
    const image dd = paint_cell(true, 240, 200, f, nullptr, markers);
    // Each icon drawn by its mask on black in the screen's format.
    HDC screen = GetDC(HWND());
    HDC mem = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the memory DC: a new memory DC holds a monochrome
    // bitmap, and a bitmap made to match it would lose the icons' colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ old = SelectObject(mem, bitmap);
    for (int32_t i : markers) {
        RECT all{0, 0, 32, 32};
        // Cleared for each icon, or the pixels of the one before would remain where the next one
        // is transparent.
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ASSERT_EQ(draw_icon_with_mask(mem, 0, 0, icons_.list->get_icon_by_index(i)), 0);
        const image want = image::from_dc(mem);
        int32_t x = 0, y = 0;
        // Asks the painter itself for the top left corner of a 32 x 32 marker on a 240 x 200
        // canvas, so the test does not repeat the placement rule.
        display_2d_image_class::marker_position(i, 240, 200, 32, 32, x, y);
        for (int32_t j = 0; j < 32; ++j)
            for (int32_t k = 0; k < 32; ++k) {
                // Black in the reference can be a transparent pixel or a black one of the icon,
                // and the two cannot be told apart here, so only the other pixels are compared.
                if ((want.at(k, j) & 0xFFFFFF) == 0) continue;  // the picture shows through
                ASSERT_EQ(dd.at(x + k, y + j) & 0xFFFFFF, want.at(k, j) & 0xFFFFFF)
                    << "marker " << i << " at " << k << "," << j;
            }
    }
    // The old bitmap is selected back first, because GDI does not delete a bitmap that is still
    // selected into a DC.
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(HWND(), screen);
}

TEST_F(CanvasDirectXPaint, TheCardStretchesABilinearZoomWithinTwoOfTheSoftwareZoom) {
    canvas_fx::frame f = smooth_ramp(100, 80);
    const canvas_zoom_info_class zoom = magnified(2.0, GENERAL_BILINEAR, 0, 50, 40);
    // The reference: the same path with the card never stretching.
    image software;
    {
        canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
        display_2d_image_class& p = directx(window);
        // With 2 the painter zooms in software even though the card could do it, which gives a
        // reference from the same DirectDraw path.
        p.hardware_scale_mode = 2;
        f.show(*window.canvas);
        window.canvas->canvas_set_zoom_info(zoom);
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        // 2 marks a second surface already zoomed by software, 3 one that holds source pixels for
        // the card to stretch. Stopping here keeps a card-stretched picture from becoming its own
        // reference.
        ASSERT_EQ(p.second_content, 2);
        software = grab(window);
    }
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    display_2d_image_class& p = directx(window);
    f.show(*window.canvas);
    window.canvas->canvas_set_zoom_info(zoom);
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    EXPECT_EQ(p.second_content, 3) << "looked up for the card to stretch";
    EXPECT_EQ(p.second_format, DISPLAY_DEPTH_UYVY);
    EXPECT_TRUE(p.hardware_scale_descriptor);
    // Away from the borders, where the two sample the edge differently.
    const image dd = grab(window);
    int most = 0;
    // Leaves out four canvas pixels on each side, which at 2x are two source pixels.
    // largest_difference compares whole images, so the loop is written out here.
    for (int y = 4; y < 156; ++y)
        for (int x = 4; x < 196; ++x)
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(static_cast<int>((dd.at(x, y) >> shift) & 0xFF) -
                                               static_cast<int>((software.at(x, y) >> shift) & 0xFF));
                most = std::max(most, d);
            }
    EXPECT_LE(most, 2);
}

TEST_F(CanvasDirectXPaint, SourcesWiderThan1024AreNotStretchedByTheCard) {
    // The two sides of the limit. The canvas is 1040 wide in both rounds and the factor is 1, so
    // the source width alone decides between the card (3) and software (2).
    for (const uint32_t width : {1024u, 1025u}) {
        SCOPED_TRACE(width);
        canvas_window window(ui_test::test_class, RECT{0, 0, 1040, 40}, icons_.list, 0, 1040, 40);
        display_2d_image_class& p = directx(window);
        canvas_fx::frame f = smooth_ramp(width, 8);
        f.show(*window.canvas);
        const canvas_zoom_info_class zoom = magnified(1.0, GENERAL_BILINEAR, 0, width / 2.0, 4);
        window.canvas->canvas_set_zoom_info(zoom);
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        EXPECT_EQ(p.second_content, width == 1024 ? 3 : 2);
    }
}

TEST_F(CanvasDirectXPaint, ASoftwareZoomWiderThan1024MakesTheSecondSurfaceRgb) {
    // The zoomed picture is 600 * 2 = 1200 wide in both rounds, yet only the 1026 canvas gives up
    // UYVY: what counts is the width left after the canvas has cut the picture.
    for (const int32_t canvas_width : {1024, 1026}) {
        SCOPED_TRACE(canvas_width);
        canvas_window window(ui_test::test_class, RECT{0, 0, canvas_width, 40}, icons_.list, 0, canvas_width, 40);
        display_2d_image_class& p = directx(window);
        canvas_fx::frame f = smooth_ramp(600, 8);
        f.show(*window.canvas);
        // Replication is never the card's: a software zoom to 1200, cut
        // by the canvas.
        const canvas_zoom_info_class zoom = magnified(2.0, GENERAL_REPLICATION, 0, 300, 4);
        window.canvas->canvas_set_zoom_info(zoom);
        rq_log_capture log;
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        EXPECT_EQ(p.second_format, canvas_width > 1024 ? DISPLAY_DEPTH_32_BIT : DISPLAY_DEPTH_UYVY);
        // The line must also be absent at 1024, so the fallback does not start one step too early.
        EXPECT_EQ(log.contains(": did YUV > 1024 fix for width = 1026"), canvas_width > 1024);
    }
}

TEST_F(CanvasDirectXPaint, APanInsideTheStretchedSourceLooksNothingUp) {
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    display_2d_image_class& p = directx(window);
    canvas_fx::frame f = smooth_ramp(100, 80);
    f.show(*window.canvas);
    // At 2x the 200 x 160 canvas shows all of the 100 x 80 image, which the
    // second surface then holds; 4x and its pans show parts of it.
    window.canvas->canvas_set_zoom_info(magnified(2.0, GENERAL_BILINEAR, 0, 50, 40));
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    ASSERT_EQ(p.second_content, 3);
    // Started after the first paint, whose own lookup line would otherwise make the check after
    // the loop fail.
    rq_log_capture log;
    // At 4x the canvas shows 200 / 4 = 50 source pixels across. Centre 40 needs about 15 to 65 and
    // centre 62 about 37 to 87, both inside the 100 already in the surface, so a pan only picks
    // another part to stretch.
    for (const double cx : {50.0, 40.0, 62.0}) {
        SCOPED_TRACE(cx);
        window.canvas->canvas_set_zoom_info(magnified(4.0, GENERAL_BILINEAR, 0, cx, 40));
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        EXPECT_EQ(p.second_content, 3);
        EXPECT_EQ(p.hardware_scale_source.width, 100) << "the surface still holds the first lookup";
    }
    EXPECT_FALSE(log.contains("directx_paint(): lookup done")) << log.text();
    // The size is the canvas divided by the factor: 200 / 4 = 50 by 160 / 4 = 40.
    EXPECT_TRUE(log.contains(": use_buffer_portion (26,20) size (50x40)"));
    // A new window level looks up again, the part shown only.
    log.clear();
    window.canvas->canvas_set_presentation(canvas_fx::record(12, 3000, 1500).get());
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    EXPECT_TRUE(log.contains("directx_paint(): lookup done"));
    // The new lookup covers just the 50 columns in view and not the 100 of the first one, so the
    // surface now holds less to pan in.
    EXPECT_EQ(p.hardware_scale_source.width, 50);
}

TEST_F(CanvasDirectXPaint, AWholePaintEmptiesTheDirtyRegionAndAPartialOneKeepsTheRest) {
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    display_2d_image_class& p = directx(window);
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    f.show(*window.canvas);
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    HDC dc = GetDC(window.hwnd());
    RECT client{0, 0, 200, 160};
    // A new window level changes the image; the window asks for a corner.
    window.canvas->canvas_set_presentation(canvas_fx::record(12, 8192, 4096).get());
    RECT corner{0, 0, 60, 50};
    // The painter is called directly, not through canvas_redraw_now, so that the test can choose
    // the rectangle to be painted.
    ASSERT_EQ(p.paint(dc, window.hwnd(), client, corner, 0), 0);
    // The far edges of a 100 x 80 picture centred in the cell: (200 - 100) / 2 + 100 = 150 and
    // (160 - 80) / 2 + 80 = 120. The corner painted ends at 60, 50, so the region must still reach
    // that far.
    EXPECT_GE(p.dirty_region.right(), 150) << "the image beyond the corner waits";
    EXPECT_GE(p.dirty_region.bottom(), 120);
    RECT all = client;
    ASSERT_EQ(p.paint(dc, window.hwnd(), client, all, 1), 0);
    EXPECT_TRUE(p.dirty_region.is_empty());
    ReleaseDC(window.hwnd(), dc);
}

TEST_F(CanvasDirectXPaint, LostSurfacesAndAModeChangeRecomposeTheWholeCell) {
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    display_2d_image_class& p = directx(window);
    f.show(*window.canvas);
    // A marker is shown so that the comparison also covers the icons after the surfaces were lost.
    window.canvas->canvas_show_marker(2);
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    const image before = grab(window);
    for (const bool wrong_mode : {false, true}) {
        SCOPED_TRACE(wrong_mode ? "mode changed" : "surfaces lost");
        // Something else drew over the window meanwhile.
        HDC dc = GetDC(window.hwnd());
        RECT r{0, 0, 200, 160};
        // White over the whole cell means that the final grab can equal the first one only if the
        // paint covers all of it again.
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(window.hwnd(), dc);
        // Set before the redraw, which is when the painter finds the surfaces lost and tries to
        // restore them. With true the restore reports a changed mode and the surfaces have to be
        // created anew.
        port::ddraw_set_restore_wrong_mode(wrong_mode);
        port::ddraw_mark_all_lost();
        rq_log_capture log;
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        EXPECT_TRUE(log.contains("directx_paint(): primary surface lost"));
        // Recovery must happen inside the DirectDraw path; a fallback to GDI would log this line.
        EXPECT_FALSE(log.contains("directX paint failed"));
        EXPECT_EQ(p.first_content, 1);
        if (wrong_mode) EXPECT_TRUE(log.contains(": display mode changed.  Recreating direct draw surfaces"));
        // No tolerance here, unlike in the comparison with GDI: the same path paints the same
        // content twice.
        EXPECT_EQ(largest_difference(before, grab(window)), 0) << "fully composed again";
        port::ddraw_set_restore_wrong_mode(false);
    }
}

TEST_F(CanvasDirectXPaint, WithoutACardEveryPaintGoesThroughGdiWithOneDebugLine) {
    // Replaces the profile from SetUp before the window exists, so the canvas never finds a card.
    setenv("PORT_DDRAW_PROFILE", "none", 1);
    EXPECT_EQ(directdraw_wanted(), 0);
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    f.show(*window.canvas);
    rq_log_capture log;
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    EXPECT_TRUE(rq_logged(log, 'D', "display_2d_image_class::paint: No primary surface.  Can't do DirectX"));
    EXPECT_FALSE(log.contains("DirectDraw device"));
    EXPECT_TRUE(window.canvas->painter().back_bitmap);
    setenv("PORT_DDRAW_PROFILE", "stretch+yuv", 1);
    // The answer follows the environment at the time of the call: it was 0 under the profile set
    // above and is 1 again here, within one process.
    EXPECT_EQ(directdraw_wanted(), 1);
}

TEST_F(CanvasDirectXPaint, ShowSetsUpAndHideReleasesEverything) {
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    display_2d_image_class& p = directx(window);
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    f.show(*window.canvas);
    window.canvas->canvas_hide();
    EXPECT_FALSE(p.primary_surface);
    // Checked while the canvas still exists, so hiding alone must release the objects without
    // waiting for the destructor.
    EXPECT_EQ(port::ddraw_live_objects(), live_);
    window.canvas->canvas_show();
    // Checked before the redraw: showing the canvas creates the surfaces, and the paint after it
    // only fills them.
    EXPECT_TRUE(p.primary_surface && p.first_surface);
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    EXPECT_EQ(p.first_content, 1);
}

TEST_F(CanvasDirectXPaint, WhatTheCardRefusesIsPaintedThroughGdiWithNothingLeaked) {
    const struct {
        const char* what;
        int32_t width, height;
        port::screen_format format;
        bool lock_second;
        const char* line;
    } cases[] = {
        {"a surface wider than the card's", 33000, 4, port::screen_format::bgrx32, false,
         "failed to create local video memory surface of size 33000x4"},
        {"an 8-bit screen", 200, 160, port::screen_format::pal8, false,
         "failed to create local video memory surface of size 200x160, error is DDERR_INVALIDPIXELFORMAT"},
        {"a surface held locked", 200, 160, port::screen_format::bgrx32, true,
         "directx_paint(): failed to lock offscreen buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port::screen_settings screen;
        screen.format = c.format;
        // The screen is at least as wide as the canvas, 33000 in the first case and 1280 in the
        // others.
        screen.width = std::max(1280, c.width);
        // The format has to be in force before the window is made, since the surfaces are created
        // for the screen's format.
        port::screen_set(screen);
        {
            canvas_window window(ui_test::test_class, RECT{0, 0, c.width, c.height}, icons_.list, 0, c.width,
                                 c.height);
            display_2d_image_class& p = directx(window);
            rq_log_capture log;
            canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
            f.show(*window.canvas);
            if (c.lock_second) {
                // A first good paint is needed here, because the second surface does not exist
                // until the painter has set it up.
                ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
                ASSERT_TRUE(p.second_surface);
                DDSURFACEDESC d{};
                // DirectDraw requires the structure's size to be filled in before the call and
                // rejects the descriptor otherwise.
                d.dwSize = sizeof d;
                ASSERT_EQ(p.second_surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
                // The new window level forces a lookup into the second surface, and so a lock that
                // fails while the test holds its own.
                window.canvas->canvas_set_presentation(canvas_fx::record(12, 3000, 1000).get());
            }
            // Still 0 in all three cases: the GDI path takes over, and the refusal shows only in
            // the log and in the back bitmap.
            EXPECT_EQ(window.canvas->canvas_redraw_now(), 0);
            EXPECT_TRUE(log.contains(c.line)) << log.text();
            EXPECT_TRUE(p.back_bitmap) << "painted through GDI";
            if (c.lock_second) {
                EXPECT_TRUE(log.contains("display_2d_image_class::paint: directX paint failed."));
                // The test's own lock is given back while the window, and with it the surface, is
                // still alive.
                p.second_surface->Unlock(nullptr);
            }
        }
        // Counted after the inner block has closed and destroyed the window, so objects left by a
        // set-up that failed halfway would show in each case separately.
        EXPECT_EQ(port::ddraw_live_objects(), live_);
    }
    port::screen_settings plain;
    // The screen settings outlive the test, so the default ones are put back.
    port::screen_set(plain);
}

TEST_F(CanvasDirectXPaint, ASoftwareZoomPanScrollsInsideAnRgbSurfaceButNeverAUyvyOne) {
    for (const int32_t yuv : {0, 1}) {
        SCOPED_TRACE(yuv ? "UYVY" : "RGB");
        canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
        // Replication at 3x leaves the zoom to software; a pan mode that is
        // not 0 moves the picture with the centre.
        const canvas_zoom_info_class there = magnified(3.0, GENERAL_REPLICATION, 1, 37, 29);
        image fresh;
        {
            canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
            display_2d_image_class& p = directx(window);
            p.yuv_allowed = yuv;
            f.show(*window.canvas);
            window.canvas->canvas_set_zoom_info(there);
            ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
            fresh = grab(window);
        }
        canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
        display_2d_image_class& p = directx(window);
        p.yuv_allowed = yuv;
        f.show(*window.canvas);
        // Three source pixels right of and two below the final centre. At 3x the pan shifts the
        // picture by 9 and 6 canvas pixels, and most of what is already in the surface can be
        // reused.
        window.canvas->canvas_set_zoom_info(magnified(3.0, GENERAL_REPLICATION, 1, 40, 31));
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        rq_log_capture log;
        window.canvas->canvas_set_zoom_info(there);
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        EXPECT_EQ(p.second_format, yuv ? DISPLAY_DEPTH_UYVY : DISPLAY_DEPTH_32_BIT);
        EXPECT_EQ(log.contains("do_zoom_buffer_lookup: directX translate ("), yuv == 0);
        // In UYVY two neighbouring pixels share one pair of colour values, so a shift by an odd
        // number of pixels would split the pairs. The painter looks the picture up again instead.
        EXPECT_EQ(log.contains("do_zoom_buffer_lookup: can't translate a YBR surface"), yuv == 1);
        // Exact equality also checks the strips uncovered by the scroll, which have to be looked
        // up for the new centre.
        EXPECT_EQ(largest_difference(fresh, grab(window)), 0) << "the panned picture is the fresh one";
    }
}

TEST_F(CanvasDirectXPaint, AGdiPaintInBetweenLeavesTheSurfacesToBeRedone) {
    // Colour: both paths then look up into 32 bits, so no change of the
    // store's format makes the lookup again by itself.
    canvas_fx::frame f = canvas_fx::colour_ramp(100, 80);
    const norva_ref_ptr<presentation_lut_class> narrow = canvas_fx::record(8, 100, 60);
    image want;
    {
        // The reference window has no GDI paint in between; its grab is what the second window
        // must show in the end.
        canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
        directx(window);
        f.show(*window.canvas);
        window.canvas->canvas_set_presentation(narrow.get());
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        want = grab(window);
    }
    canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
    directx(window);
    f.show(*window.canvas);
    // Fills the DirectDraw surfaces with the picture under the frame's own window level, so stale
    // surfaces would differ visibly from the reference.
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    // The clipboard's copy paints the new window through GDI and takes the
    // change with it; the next screen paint must still show it.
    window.canvas->canvas_set_presentation(narrow.get());
    norva_ref_ptr<image_canvas_bitmap_class> copy;
    ASSERT_EQ(window.canvas->canvas_get_image_canvas_bitmap(copy), 0);
    ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
    EXPECT_EQ(largest_difference(want, grab(window)), 0);
}

TEST_F(CanvasDirectXPaint, SixteenBitScreensPaintThroughRgbSurfacesOfTheirFormat) {
    for (const port::screen_format format : {port::screen_format::rgb565, port::screen_format::rgb555}) {
        SCOPED_TRACE(static_cast<int>(format));
        port::screen_settings screen;
        screen.format = format;
        port::screen_set(screen);
        canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
        const image gdi = paint_cell(false, 200, 160, f, nullptr, {2});
        canvas_window window(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list, 0, 200, 160);
        display_2d_image_class& p = directx(window);
        f.show(*window.canvas);
        window.canvas->canvas_show_marker(2);
        ASSERT_EQ(window.canvas->canvas_redraw_now(), 0);
        EXPECT_EQ(p.first_content, 1);
        // 5-6-5 counts as 16 bits and 5-5-5 as 15. Although the frame is grey, the second surface
        // takes the screen's format and not UYVY.
        EXPECT_EQ(p.second_format, format == port::screen_format::rgb565 ? DISPLAY_DEPTH_16_BIT : DISPLAY_DEPTH_15_BIT);
        // Away from the marker (the GDI path draws it in its 8-bit colours)
        // within two steps of the screen's five bits: the grey tables of a
        // 16-bit screen round red and blue each their own way, the GDI
        // path's copy of its 8-bit greys to the nearest. The marker's border
        // shows the black around the picture, not the icons surface's key.
        const image dd = grab(window);
        int32_t mx = 0, my = 0;
        display_2d_image_class::marker_position(2, 200, 160, 32, 32, mx, my);
        int most = 0;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool in_marker = x >= mx && x < mx + 32 && y >= my && y < my + 32;
                if (in_marker) {
                    // The outer four pixels on each side of the 32 x 32 marker. Only this border
                    // is checked for black; the inner 24 x 24 is left out of both checks.
                    const bool border = x < mx + 4 || x >= mx + 28 || y < my + 4 || y >= my + 28;
                    if (border) ASSERT_EQ(dd.at(x, y) & 0xFFFFFF, 0u) << x << "," << y;
                    continue;
                }
                for (int shift : {0, 8, 16})
                    most = std::max(most, std::abs(static_cast<int>((gdi.at(x, y) >> shift) & 0xFF) -
                                                   static_cast<int>((dd.at(x, y) >> shift) & 0xFF)));
            }
        // Five bits spread over 0 to 255 give steps of 255 / 31, about 8.2, so neighbouring levels
        // lie 8 or 9 apart and two steps come to at most 17.
        EXPECT_LE(most, 17);
    }
    port::screen_settings plain;
    port::screen_set(plain);
}

}  // namespace
