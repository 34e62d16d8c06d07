// The canvas painter's GDI path on the headless window system: which
// bitmaps each paint makes and goes through, what reaches the window, and
// the change flags around a paint.
#include <gtest/gtest.h>

#include <set>

#include "display/canvas/canvas_painter.h"
#include "port/gdi/screen.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;
using port::test::image;

using CanvasPainter = canvas_display_test;

// The mask drops the top byte of the COLORREF, so only the three colour bytes decide.
bool black(COLORREF c) { return (c & 0xFFFFFF) == 0; }
bool grey(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }

// The window is 200 x 160 and the frame 100 x 80, so centring leaves (200 - 100) / 2 = 50 columns
// on each side and (160 - 80) / 2 = 40 rows above and below. These give the drawn rectangle 50,
// 40, 150, 120, whose right and bottom edges lie just outside the image.
TEST_F(CanvasPainter, AGreyFrameIsCentredInAnEightBitBackBitmapWithBlackAround) {
    canvas_window w(ui_test::test_class, RECT{10, 10, 210, 170}, icons_.list);
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    ASSERT_EQ(f.show(*w.canvas), 0);
    ASSERT_EQ(w.canvas->canvas_redraw_now(), 0);
    display_2d_image_class& p = w.canvas->painter();
    // An assertion rather than an expectation, because the lines below dereference both bitmaps.
    ASSERT_TRUE(p.back_bitmap && p.second_bitmap);
    EXPECT_EQ(p.back_bitmap->depth(), DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE);
    EXPECT_EQ(p.second_bitmap->depth(), DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE);
    EXPECT_EQ(p.drawn_rect.left, 50);
    EXPECT_EQ(p.drawn_rect.top, 40);
    EXPECT_EQ(p.drawn_rect.right, 150);
    EXPECT_EQ(p.drawn_rect.bottom, 120);
    const image g = grab(w);
    ASSERT_EQ(g.width(), 200);
    std::set<COLORREF> greys;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const bool inside = x >= 50 && x < 150 && y >= 40 && y < 120;
            if (!inside) {
                ASSERT_TRUE(black(g.at(x, y))) << x << "," << y;
                continue;
            }
            ASSERT_TRUE(grey(g.at(x, y))) << x << "," << y;
            greys.insert(g.at(x, y));
        }
    // The set keeps each shade once, so this fails if the lookup folds the ramp into a few greys,
    // which the per-pixel checks alone would let through.
    EXPECT_GT(greys.size(), 200u);
}

}  // namespace

namespace {

// Paints the whole client area white through the window's DC, behind the
// painter's back, so that a test sees which pixels the next paint writes.
void scribble(const canvas_window& w) {
    HDC dc = GetDC(w.hwnd());
    RECT r{0, 0, 0, 0};
    GetClientRect(w.hwnd(), &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(w.hwnd(), dc);
}

bool white(COLORREF c) { return (c & 0xFFFFFF) == 0xFFFFFF; }

// How many pixels of the grab are white inside and outside rect.
struct white_count {
    int inside = 0, outside = 0;
};
// The right and bottom edges of rect are exclusive, as in a Windows RECT, so {50, 40, 150, 120}
// covers exactly 100 * 80 = 8000 pixels. After a scribble, a pixel that is still white was either
// not written by the paint or was painted white by it.
white_count whites(const image& g, RECT rect) {
    white_count n;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            if (!white(g.at(x, y))) continue;
            const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            (in ? n.inside : n.outside)++;
        }
    return n;
}

}  // namespace

// Each step scribbles the window white, changes one thing on the canvas and paints. The white left
// over then shows how far the paint reached: all 32000 pixels, the 24000 around the image, or next
// to none.
TEST_F(CanvasPainter, EachPaintReachesTheWindowOnlyWhereItChangedTheCanvas) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list);
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    f.show(*w.canvas);
    w.canvas->canvas_redraw_now();
    const RECT image_rect{50, 40, 150, 120};
    const int all = 200 * 160, image_area = 100 * 80;

    // Nothing changed: nothing is written.
    scribble(w);
    w.canvas->canvas_redraw_now();
    white_count n = whites(grab(w), image_rect);
    EXPECT_EQ(n.inside + n.outside, all) << "an idle paint writes nothing";

    // A new window: the image rectangle only.
    scribble(w);
    w.canvas->canvas_set_presentation(canvas_fx::record(12, 8192, 4096).get());
    w.canvas->canvas_redraw_now();
    n = whites(grab(w), image_rect);
    EXPECT_EQ(n.outside, all - image_area);
    // The bound is not zero because the lookup may itself turn some image pixels white. An image
    // left untouched would count 8000.
    EXPECT_LT(n.inside, 100) << "the image was looked up again";

    // Hidden and shown again: the bitmaps are new and the paint is whole.
    w.canvas->canvas_hide();
    // Hiding gives up the back bitmap, so the paint after showing has no earlier picture to build
    // on and must cover the borders as well as the image.
    EXPECT_FALSE(w.canvas->painter().back_bitmap);
    w.canvas->canvas_show();
    scribble(w);
    w.canvas->canvas_redraw_now();
    n = whites(grab(w), image_rect);
    EXPECT_EQ(n.outside, 0);
    EXPECT_LT(n.inside, 100);
}

// The bitmap depth follows the frame: a grey one gets 8 bits, a colour one 32. Bitmaps of the old
// depth can't be kept, so both are made anew and the whole window is repainted, borders included.
// The 60 x 50 image lies at (120 - 60) / 2 = 30 and (100 - 50) / 2 = 25.
TEST_F(CanvasPainter, AColourFrameMakesBothBitmapsAgainAsThirtyTwoBit) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 120, 100}, icons_.list);
    canvas_fx::frame grey_frame = canvas_fx::grey_ramp(60, 50);
    grey_frame.show(*w.canvas);
    w.canvas->canvas_redraw_now();
    display_2d_image_class& p = w.canvas->painter();
    ASSERT_EQ(p.back_bitmap->depth(), DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE);
    // The handles are read before the colour frame is painted, as the painter's members refer to
    // the new bitmaps afterwards.
    HBITMAP back_before, second_before;
    p.back_bitmap->get_bitmap_handle(back_before);
    p.second_bitmap->get_bitmap_handle(second_before);

    canvas_fx::frame colour = canvas_fx::colour_ramp(60, 50);
    colour.show(*w.canvas);
    scribble(w);
    rq_log_capture log;
    w.canvas->canvas_redraw_now();
    EXPECT_EQ(p.back_bitmap->depth(), DISPLAY_DEPTH_32_BIT);
    EXPECT_EQ(p.second_bitmap->depth(), DISPLAY_DEPTH_32_BIT);
    HBITMAP back_after, second_after;
    p.back_bitmap->get_bitmap_handle(back_after);
    p.second_bitmap->get_bitmap_handle(second_after);
    EXPECT_NE(back_after, back_before);
    EXPECT_NE(second_after, second_before);
    const image g = grab(w);
    EXPECT_EQ(whites(g, RECT{30, 25, 90, 75}).outside, 0) << "a full repaint";
    // Window point (40, 45) is image pixel (10, 20). A colour there shows that the ramp did not
    // pass through a grey palette on its way to the window.
    EXPECT_FALSE(grey(g.at(30 + 10, 25 + 20)));
}

// A paint that can't set up its bitmaps must leave the change flags raised, or the next paint
// would find nothing to do and the frame would never appear.
TEST_F(CanvasPainter, AFourBitScreenFailsThePaintAndKeepsItsFlags) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 120, 100}, icons_.list);
    canvas_fx::frame f = canvas_fx::grey_ramp(60, 50);
    f.show(*w.canvas);
    port::screen_settings settings = port::screen_current();
    settings.reported_bits = 4;
    port::screen_set(settings);
    rq_log_capture log;
    w.canvas->canvas_redraw_now();
    // The depth goes back before the second paint below, which needs a screen the painter
    // supports.
    settings.reported_bits = 0;
    port::screen_set(settings);
    EXPECT_TRUE(rq_logged(log, 'E', "display_2d_image_class::verify_bitmaps: display depth of 4 unsupported"));
    EXPECT_TRUE(rq_logged(log, 'E', "non_directx_paint(): can't set up bitmaps"));
    EXPECT_TRUE(rq_logged(log, 'I', "display_2d_image_class::paint: couldn't do paint"));
    const display_2d_image_class& p = w.canvas->painter();
    // The six flags are added up, so with flags of 0 or 1 a sum of 6 means that each one is still
    // raised.
    EXPECT_EQ(p.data_changed + p.position_changed + p.zoom_changed + p.lookup_changed + p.captions_changed +
                  p.full_repaint,
              6);
    EXPECT_TRUE(black(grab(w).at(60, 50))) << "nothing was painted";
    // No frame is shown again before this paint; the flags kept from the failed one are enough to
    // bring the image up, and success then lowers them all.
    w.canvas->canvas_redraw_now();
    EXPECT_EQ(p.data_changed + p.position_changed + p.zoom_changed + p.lookup_changed + p.captions_changed +
                  p.full_repaint,
              0);
    EXPECT_FALSE(black(grab(w).at(60, 50)));
}

// A 40 x 30 frame fitted to a 160 x 120 canvas.
canvas_fx::frame fitted(canvas_window& w) {
    // The canvas is 4 times the frame both ways, 160 / 40 and 120 / 30, so the fitted image fills
    // it without borders. The frame is returned so that the caller holds it past this call.
    canvas_fx::frame f = canvas_fx::grey_ramp(40, 30);
    f.show(*w.canvas);
    canvas_zoom_info_class fit;
    fit.mode = CANVAS_ZOOM_FIT_IMAGE;
    w.canvas->canvas_set_zoom_info(fit);
    return f;
}

// Taking the zoom mode returns the current mode and switches zoom off, so the next paint draws the
// frame at its own width of 40 instead of 160. Taking it again returns no zoom and raises no flag.
TEST_F(CanvasPainter, ZoomSwitchedOffForcesAPlainLookup) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 160, 120}, icons_.list);
    canvas_fx::frame f = fitted(w);
    EXPECT_EQ(w.canvas->painter().zoom_changed, 1);
    rq_log_capture log;
    w.canvas->canvas_redraw_now();
    EXPECT_TRUE(log.contains("non_directx_paint(): Doing zoom lookup."));
    const RECT zoomed = w.canvas->painter().drawn_rect;
    EXPECT_EQ(zoomed.right - zoomed.left, 160) << "fitted to the canvas's width";
    // The same record again raises nothing.
    canvas_zoom_info_class same;
    // The record is read into a separate object, so zoom_changed can stay 0 only if the canvas
    // compares contents.
    w.canvas->canvas_get_zoom_info(same);
    w.canvas->canvas_set_zoom_info(same);
    EXPECT_EQ(w.canvas->painter().zoom_changed, 0);
    EXPECT_EQ(w.canvas->canvas_take_zoom_mode(), CANVAS_ZOOM_FIT_IMAGE);
    // Cleared so that the check below sees the messages of the next paint alone.
    log.clear();
    w.canvas->canvas_redraw_now();
    EXPECT_TRUE(log.contains("non_directx_paint(): lookup done"));
    EXPECT_EQ(w.canvas->painter().drawn_rect.right - w.canvas->painter().drawn_rect.left, 40);
    log.clear();
    w.canvas->canvas_redraw_now();
    EXPECT_FALSE(log.contains("lookup done")) << "nothing changed since";
    EXPECT_EQ(w.canvas->canvas_take_zoom_mode(), CANVAS_ZOOM_NONE);
    EXPECT_EQ(w.canvas->painter().zoom_changed, 0);
}

TEST_F(CanvasPainter, WithoutABackBitmapTheLookupGoesStraightToTheWindow) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 120, 100}, icons_.list, CANVAS_DOUBLE_BUFFER_NO);
    canvas_fx::frame f = canvas_fx::grey_ramp(60, 50);
    f.show(*w.canvas);
    scribble(w);
    w.canvas->canvas_redraw_now();
    const display_2d_image_class& p = w.canvas->painter();
    EXPECT_EQ(p.back_bitmap_valid, 0);
    EXPECT_EQ(p.second_bitmap_valid, 1);
    const image g = grab(w);
    EXPECT_EQ(whites(g, RECT{30, 25, 90, 75}).outside, 0) << "the borders filled on the window";
    // White also counts as grey, so the second condition is needed to tell a painted pixel from
    // the scribble.
    EXPECT_TRUE(grey(g.at(60, 50)) && !white(g.at(60, 50)));
    rq_log_capture log;
    norva_ref_ptr<image_canvas_bitmap_class> out;
    EXPECT_EQ(w.canvas->canvas_get_image_canvas_bitmap(out), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "display_2d_image_class::get_image_canvas_bitmap: double_buffer is not "
                          "CANVAS_DOUBLE_BUFFER_YES. cannot get image canvas bitmap"));
}

// The bitmap is asked for before any explicit redraw, yet it must already hold the frame and the
// marker, so the call itself brings the picture up to date. The redraw afterwards must put the
// same picture in the window.
TEST_F(CanvasPainter, TheCanvasBitmapIsThePaintedPicture) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 120, 100}, icons_.list);
    canvas_fx::frame f = canvas_fx::colour_ramp(60, 50);
    f.show(*w.canvas);
    w.canvas->canvas_show_marker(canvas_selection_dot_marker);
    norva_ref_ptr<image_canvas_bitmap_class> out;
    ASSERT_EQ(w.canvas->canvas_get_image_canvas_bitmap(out), 0);
    ASSERT_TRUE(out);
    HBITMAP handle;
    ASSERT_EQ(out->get_bitmap_handle(handle), 0);
    const image picture = image::from_bitmap(handle);
    EXPECT_FALSE(grey(picture.at(40, 45)));
    // The marker's 32-pixel square starts at x = 2 * 32 + 5 = 69, y = 5, and adding 16 reaches its
    // middle at (85, 21).
    EXPECT_EQ(picture.at(2 * 32 + 5 + 16, 5 + 16) & 0xFFFFFF,
              port::gdi::colorref_of(canvas_fx::test_icons::marker_colour(canvas_selection_dot_marker)));
    w.canvas->canvas_redraw_now();
    EXPECT_EQ(port::test::compare(picture, grab(w)), "");
}

// The frame is as large as the canvas, so the marker covers image pixels and not border. Hiding it
// has to bring those back from the second bitmap.
TEST_F(CanvasPainter, AMarkerShownAndHiddenAgainLooksNothingUp) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 200, 160}, icons_.list);
    canvas_fx::frame f = canvas_fx::grey_ramp(200, 160);
    f.show(*w.canvas);
    w.canvas->canvas_redraw_now();
    const image before = grab(w);
    rq_log_capture log;
    w.canvas->canvas_show_marker(canvas_selection_dot_marker);
    w.canvas->canvas_redraw_now();
    EXPECT_NE(port::test::compare(before, grab(w)), "");
    w.canvas->canvas_hide_marker(canvas_selection_dot_marker);
    w.canvas->canvas_redraw_now();
    // The log is not cleared between the two paints, so this covers both the showing and the
    // hiding.
    EXPECT_FALSE(log.contains("lookup done")) << "the second bitmap still held the image";
    EXPECT_EQ(port::test::compare(before, grab(w)), "") << "the image under the marker is back";
}

// Hiding drops the bitmaps but must not lose the zoom: the paint after showing has to build the
// same fitted picture again.
TEST_F(CanvasPainter, AZoomedCanvasShownAgainPaintsItsImage) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 160, 120}, icons_.list);
    canvas_fx::frame f = fitted(w);
    w.canvas->canvas_redraw_now();
    const image zoomed = grab(w);
    // Guards the comparison at the end, which two black windows would also pass.
    EXPECT_FALSE(black(zoomed.at(80, 60)));
    w.canvas->canvas_hide();
    w.canvas->canvas_show();
    w.canvas->canvas_redraw_now();
    EXPECT_EQ(port::test::compare(zoomed, grab(w)), "");
}
