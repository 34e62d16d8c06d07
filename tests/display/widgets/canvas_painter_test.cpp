// The canvas painter's GDI path on the headless window system: which
// bitmaps each paint makes and goes through, what reaches the window, and
// the change flags around a paint.
#include <gtest/gtest.h>

#include <set>

#include "display/widgets/canvas_painter.h"
#include "port/gdi/screen.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;
using port::test::image;

// The display is declared before the icons, so it exists before they are made and goes away after
// them; window class registration in the constructor body runs once both are up.
class CanvasPainter : public ::testing::Test {
protected:
    CanvasPainter() : display_(options()) { ui_test::register_test_class(); }

    // Static because it is called in the constructor's initializer list, before any member has
    // been built.
    static port::test::display_options options() {
        port::test::display_options o;
        o.virtual_clock = true;
        o.format = port::screen_format::bgrx32;
        return o;
    }
    image grab(const canvas_window& w) { return display_.grab_client(w.hwnd()); }

    port::test::display display_;
    canvas_fx::test_icons icons_;
};

// The mask drops the top byte of the COLORREF, so just red, green and blue decide.
bool black(COLORREF c) { return (c & 0xFFFFFF) == 0; }
bool grey(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c); }

TEST_F(CanvasPainter, AGreyFrameIsCentredInAnEightBitBackBitmapWithBlackAround) {
    canvas_window w(ui_test::test_class, RECT{10, 10, 210, 170}, icons_.list);
    canvas_fx::frame f = canvas_fx::grey_ramp(100, 80);
    ASSERT_EQ(f.show(*w.canvas), 0);
    ASSERT_EQ(w.canvas->canvas_redraw_now(), 0);
    display_2d_image_class& p = w.canvas->painter();
    ASSERT_TRUE(p.back_bitmap && p.second_bitmap);
    EXPECT_EQ(p.back_bitmap->depth(), DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE);
    EXPECT_EQ(p.second_bitmap->depth(), DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE);
    // The client area is 200 by 160 and the frame 100 by 80, so the margins are (200 - 100) / 2 =
    // 50 and (160 - 80) / 2 = 40. Right and bottom are exclusive, as the test for inside pixels
    // below assumes.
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
                // Asserted rather than expected, so the first wrong pixel ends the test instead of
                // reporting up to 32,000 of them.
                ASSERT_TRUE(black(g.at(x, y))) << x << "," << y;
                continue;
            }
            ASSERT_TRUE(grey(g.at(x, y))) << x << "," << y;
            greys.insert(g.at(x, y));
        }
    // Eight bits allow at most 256 greys; more than 200 on screen shows that the palette did not
    // merge the ramp's neighbouring levels.
    EXPECT_GT(greys.size(), 200u);
}

}  // namespace
