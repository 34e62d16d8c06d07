// Pens, lines, polygons, edges and disabled bitmaps, checked pixel by pixel
// on 32-bit canvases.
#include <set>
#include <utility>

#include "port/gdi/sys_colours.h"
#include "tests/port/gdi/gdi_fixture.h"

namespace gdi_test {
namespace {

using pixel_set = std::set<std::pair<int, int>>;

// Draws on fresh canvases through the GDI calls and holds the resulting image against pixels
// worked out by hand. Tests on a white canvas reduce the grabbed image to its set of non-white
// points and compare whole sets, so a stray pixel fails as surely as a lost one. Tests that expect
// white output start from a blue canvas and probe single pixels instead. A canvas frees its own DC
// and bitmap at the end of its scope, but a test must deselect and delete the pens and brushes it
// creates, because the fixture counts leaked objects in TearDown.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF black = RGB(0, 0, 0);

// The pixels of the image that are not white.
pixel_set lit(const port::test::image& img) {
    pixel_set out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y) != white) out.insert({x, y});
    return out;
}

class draw_test : public gdi_fixture {};

// Each case starts on an empty canvas, so a pixel left by an earlier line cannot hide a missing
// one.
TEST_F(draw_test, one_pixel_lines_leave_out_their_last_point) {
    struct line_case {
        POINT from, to;
        pixel_set expected;
    };
    // The vertical line ends at row 77, so rows 2 to 76 are lit, 75 pixels in column 2.
    pixel_set frame_column;
    for (int y = 2; y <= 76; ++y) frame_column.insert({2, y});
    // The sloped line is tried in both directions. From (0,0) to (5,2) the row is 2x/5 rounded: x
    // = 1 gives 0.4 and row 0, x = 2 gives 0.8 and row 1, x = 4 gives 1.6 and row 2. Drawn
    // backwards it lights the same inner pixels, and only the end that is left out changes. A line
    // from a point to itself lights nothing.
    const line_case cases[] = {
        {{2, 2}, {2, 77}, frame_column},
        {{0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {{5, 2}, {0, 0}, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {{3, 3}, {3, 3}, {}},
        {{0, 5}, {-3, 5}, {{0, 5}}},  // only its first point is on the canvas
        {{-1, 5}, {-9, 5}, {}},
        {{1, 9}, {4, 6}, {{1, 9}, {2, 8}, {3, 7}}},
    };
    for (const line_case& c : cases) {
        canvas cv(100, 80);
        MoveToEx(cv.dc(), c.from.x, c.from.y, nullptr);
        EXPECT_TRUE(LineTo(cv.dc(), c.to.x, c.to.y));
        EXPECT_EQ(lit(cv.grab()), c.expected) << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
        // The position moves to the end.
        POINT at{};
        // MoveToEx hands back the position it replaces, which is how the point LineTo left behind
        // is read. It must be the exact end even when that lies off the canvas or nothing was
        // drawn.
        MoveToEx(cv.dc(), 0, 0, &at);
        EXPECT_EQ(at.x, c.to.x);
        EXPECT_EQ(at.y, c.to.y);
    }
}

TEST_F(draw_test, a_polyline_paints_its_joints_once_and_lines_far_outside_end_at_once) {
    canvas cv(20, 20);
    // Inverting makes a double hit visible: a joint painted by both of its segments would flip
    // back to white.
    SetROP2(cv.dc(), R2_NOT);
    // Three sides of a square. Polyline does not close the figure, so the left side stays empty.
    POINT p[] = {{1, 1}, {10, 1}, {10, 10}, {1, 10}};
    ASSERT_TRUE(Polyline(cv.dc(), p, 4));
    port::test::image img = cv.grab();
    EXPECT_EQ(img.at(10, 1), black);  // the joint, inverted once
    EXPECT_EQ(img.at(1, 10), white);  // the last point is left out
    // Three segments of 9 pixels each, as each one leaves its end to the next: 3 x 9 = 27.
    EXPECT_EQ(lit(img).size(), 27u);

    canvas far(30, 30);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign applies. The two ends are 2^32 - 1 apart, more than 32-bit arithmetic can
    // hold, and stepping through the line pixel by pixel from its start would take billions of
    // steps.
    POINT huge[] = {{-2147483647 - 1, -2147483647 - 1}, {2147483647, 2147483647}};
    ASSERT_TRUE(Polyline(far.dc(), huge, 2));
    // Both coordinates run over the same range, so the line has x = y and crosses the canvas from
    // (0,0) to (29,29).
    pixel_set diagonal;
    for (int i = 0; i < 30; ++i) diagonal.insert({i, i});
    EXPECT_EQ(lit(far.grab()), diagonal);
}

TEST_F(draw_test, wide_pens_with_r2_not_invert_each_stroke_pixel_once_and_restore_when_drawn_twice) {
    canvas cv(40, 40);
    HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(cv.dc(), pen);
    SetROP2(cv.dc(), R2_NOT);
    // A closed triangle whose wide segments overlap at the three corners, where a stroke painted
    // segment by segment would invert pixels twice.
    POINT p[] = {{5, 5}, {30, 8}, {12, 30}, {5, 5}};
    ASSERT_TRUE(Polyline(cv.dc(), p, 4));
    port::test::image once = cv.grab();
    size_t inverted = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Only white or black may appear: R2_NOT ignores the red of the pen and flips what is
            // on the canvas.
            EXPECT_TRUE(once.at(x, y) == white || once.at(x, y) == black) << x << "," << y;
            inverted += once.at(x, y) == black;
        }
    // The sides are about 25, 28 and 26 long, so a stroke 4 wide covers roughly 320 pixels. The
    // bound of 200 is a loose floor that proves the stroke is really wide.
    EXPECT_GT(inverted, 200u);
    EXPECT_EQ(once.at(5, 5), black);  // the round cap and join
    // The same points cover the same pixels, and inverting each a second time gives the white
    // canvas back.
    ASSERT_TRUE(Polyline(cv.dc(), p, 4));
    EXPECT_EQ(lit(cv.grab()), pixel_set{});
    // The pen has to leave the DC first, since GDI does not delete a pen that is still selected.
    SelectObject(cv.dc(), old);
    DeleteObject(pen);
}

TEST_F(draw_test, a_dotted_pen_runs_three_on_three_off_across_joints) {
    canvas cv(20, 20);
    HPEN pen = CreatePen(PS_DOT, 1, black);
    HGDIOBJ old = SelectObject(cv.dc(), pen);
    POINT p[] = {{0, 0}, {4, 0}, {4, 8}};
    ASSERT_TRUE(Polyline(cv.dc(), p, 3));
    // The pattern counts pixels along the whole path and does not restart at the corner. Pixels 0
    // to 2 are on; (3,0), (4,0) and (4,1) are off; (4,2) to (4,4) are on; (4,5) to (4,7) are off
    // again.
    pixel_set expected{{0, 0}, {1, 0}, {2, 0}, {4, 2}, {4, 3}, {4, 4}};
    EXPECT_EQ(lit(cv.grab()), expected);
    SelectObject(cv.dc(), old);
    DeleteObject(pen);
}

TEST_F(draw_test, a_pen_reads_back_its_style_width_and_colour) {
    HPEN pen = CreatePen(PS_DOT, 3, RGB(1, 2, 3));
    LOGPEN lp{};
    // GetObject returns the number of bytes it filled in, and 0 once the pen has been deleted.
    ASSERT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    DeleteObject(pen);
    // Clearing the last error first proves that the code read afterwards comes from this call and
    // not from an earlier one.
    SetLastError(0);
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(draw_test, bad_arguments_fail_with_87_and_stale_handles_with_6) {
    canvas cv(10, 10);
    POINT p[] = {{0, 0}, {5, 5}};
    // The second count is below the two points a line needs. The first piece is valid, so the
    // check for a white canvas below also proves that nothing is drawn before the counts are
    // accepted.
    DWORD counts[] = {2, 1};
    SetLastError(0);
    EXPECT_FALSE(Polyline(cv.dc(), p, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(PolyPolyline(cv.dc(), p, counts, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(Polyline(cv.dc(), nullptr, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(lit(cv.grab()), pixel_set{});
    HPEN pen = CreatePen(PS_SOLID, 1, black);
    DeleteObject(pen);
    SetLastError(0);
    EXPECT_FALSE(SelectObject(cv.dc(), pen));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    // The id of the deleted pen dressed up as a DC handle: the id itself must be looked up,
    // whatever handle type carries it.
    EXPECT_FALSE(LineTo(HDC(pen.id()), 3, 3));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(draw_test, a_pentagram_with_winding_and_alternate_differs_only_in_its_centre) {
    // The corners are listed in drawing order, each edge skipping a neighbouring corner, so the
    // outline goes round the centre twice. WINDING fills a point with count 2, while ALTERNATE
    // sees an even number of crossings and leaves it open.
    POINT star[] = {{50, 5}, {79, 95}, {2, 39}, {98, 39}, {21, 95}};
    auto fill = [&](int mode) {
        canvas cv(100, 100);
        HGDIOBJ old_brush = SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
        // Without a pen only the fill lights pixels. An outline would be the same in both modes
        // and would blur the comparison at the edges of the centre.
        HGDIOBJ old_pen = SelectObject(cv.dc(), GetStockObject(NULL_PEN));
        SetPolyFillMode(cv.dc(), mode);
        EXPECT_TRUE(Polygon(cv.dc(), star, 5));
        SelectObject(cv.dc(), old_brush);
        SelectObject(cv.dc(), old_pen);
        return lit(cv.grab());
    };
    pixel_set winding = fill(WINDING), alternate = fill(ALTERNATE);
    ASSERT_FALSE(alternate.empty());
    // Winding must cover whatever alternate covers, so the loop below can treat each extra pixel
    // as part of the centre.
    for (const auto& p : alternate) EXPECT_TRUE(winding.count(p)) << p.first << "," << p.second;
    size_t centre = 0;
    for (const auto& p : winding) {
        if (alternate.count(p)) continue;
        ++centre;
        // The inner pentagon lies roughly between rows 39 and 73 and columns 31 and 69.
        EXPECT_TRUE(p.first >= 31 && p.first <= 69 && p.second >= 39 && p.second <= 73) << p.first << "," << p.second;
    }
    // The inner pentagon reaches about 19 pixels from its middle to a corner, an area near 870, so
    // 500 leaves room for how edges are rounded.
    EXPECT_GT(centre, 500u);
    EXPECT_TRUE(winding.count({50, 55}));
    EXPECT_FALSE(alternate.count({50, 55}));
}

TEST_F(draw_test, polygons_and_rectangles_include_left_and_top_boundaries) {
    canvas cv(20, 20);
    HGDIOBJ old_brush = SelectObject(cv.dc(), GetStockObject(BLACK_BRUSH));
    HGDIOBJ old_pen = SelectObject(cv.dc(), GetStockObject(NULL_PEN));
    POINT square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    ASSERT_TRUE(Polygon(cv.dc(), square, 4));
    pixel_set expected;
    // Rows and columns 2 to 5: the edges at 6 are outside, which lets polygons that share an edge
    // meet without painting it twice.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) expected.insert({x, y});
    EXPECT_EQ(lit(cv.grab()), expected);
    SelectObject(cv.dc(), old_brush);
    SelectObject(cv.dc(), old_pen);

    canvas r(20, 20);
    old_brush = SelectObject(r.dc(), GetStockObject(WHITE_BRUSH));
    // The DC's default black pen draws the outline and the white brush is invisible to lit. Right
    // 8 and bottom 7 are exclusive, so the last lit column is 7 and the last row 6.
    ASSERT_TRUE(Rectangle(r.dc(), 3, 3, 8, 7));
    pixel_set outline;
    for (int x = 3; x < 8; ++x) outline.insert({x, 3}), outline.insert({x, 6});
    for (int y = 3; y < 7; ++y) outline.insert({3, y}), outline.insert({7, y});
    EXPECT_EQ(lit(r.grab()), outline);
    SelectObject(r.dc(), old_brush);

    canvas f(20, 20);
    RECT fr{1, 1, 5, 4};
    HBRUSH b = CreateSolidBrush(black);
    // The frame lies inside the rectangle and is one pixel thick, 4 + 4 + 2 = 10 pixels, leaving
    // (2,1)'s neighbours below, (2,2) and (3,2), untouched. The brush is passed in and never
    // selected, so it can be deleted directly.
    EXPECT_EQ(FrameRect(f.dc(), &fr, b), 1);
    pixel_set framed;
    for (int x = 1; x < 5; ++x) framed.insert({x, 1}), framed.insert({x, 3});
    framed.insert({1, 2});
    framed.insert({4, 2});
    EXPECT_EQ(lit(f.grab()), framed);
    DeleteObject(b);
}

TEST_F(draw_test, edges_take_shadow_and_light_colours_by_kind) {
    const COLORREF shadow = RGB(128, 128, 128), dark = RGB(64, 64, 64), hilite = white, light = RGB(192, 192, 192);
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), shadow);
    EXPECT_EQ(GetSysColor(COLOR_3DDKSHADOW), dark);
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(255, 255, 225));
    // The colours of the two nested one-pixel rings, split into the top-left and bottom-right
    // sides.
    struct edge_case {
        UINT edge;
        COLORREF outer_tl, inner_tl, outer_br, inner_br;
    };
    const edge_case cases[] = {
        {EDGE_SUNKEN, shadow, dark, hilite, light},
        {EDGE_RAISED, light, hilite, dark, shadow},
    };
    for (const edge_case& c : cases) {
        canvas cv(20, 20, RGB(0, 0, 255));
        // With exclusive right 12 and bottom 10, the outer ring lies at columns 2 and 11 and rows
        // 2 and 9, and the inner ring at columns 3 and 10.
        RECT r{2, 2, 12, 10};
        ASSERT_TRUE(DrawEdge(cv.dc(), &r, c.edge, BF_RECT | BF_MIDDLE | BF_ADJUST));
        port::test::image img = cv.grab();
        EXPECT_EQ(img.at(2, 5), c.outer_tl);
        EXPECT_EQ(img.at(5, 2), c.outer_tl);
        EXPECT_EQ(img.at(3, 5), c.inner_tl);
        EXPECT_EQ(img.at(11, 5), c.outer_br);
        EXPECT_EQ(img.at(5, 9), c.outer_br);
        EXPECT_EQ(img.at(10, 5), c.inner_br);
        EXPECT_EQ(img.at(6, 6), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(img.at(1, 1), RGB(0, 0, 255));
        // BF_ADJUST shrinks the rectangle to the area inside both rings: left goes from 2 to 4 and
        // bottom from 10 to 8.
        EXPECT_EQ(r.left, 4);
        EXPECT_EQ(r.bottom, 8);
    }
    // The table can be replaced, and the edges follow it.
    port::sys_colour_set(COLOR_BTNSHADOW, RGB(10, 20, 30));
    canvas cv(10, 10);
    RECT r{0, 0, 10, 10};
    // BF_LEFT asks for one side, so column 9 keeps the white of the canvas.
    DrawEdge(cv.dc(), &r, EDGE_SUNKEN, BF_LEFT);
    EXPECT_EQ(cv.grab().at(0, 4), RGB(10, 20, 30));
    EXPECT_EQ(cv.grab().at(9, 4), white);
    // The replaced colour outlives the canvas, so the table is put back before another test reads
    // it.
    port::sys_colours_reset();
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), shadow);
}

TEST_F(draw_test, a_diagonal_half_fills_exactly_one_triangle) {
    canvas cv(10, 10, RGB(0, 0, 255));
    RECT r{0, 0, 10, 10};
    ASSERT_TRUE(DrawEdge(cv.dc(), &r, EDGE_RAISED, BF_DIAGONAL_ENDTOPRIGHT | BF_MIDDLE));
    port::test::image img = cv.grab();
    // Below-right of the diagonal is drawn, above-left untouched.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // The diagonal is x + y = 9 and splits the square into 45 pixels on each side. Its own
            // ten pixels carry the edge line and are not checked.
            bool below = x + y > 9, above = x + y < 9;
            if (below) {
                EXPECT_NE(img.at(x, y), RGB(0, 0, 255)) << x << "," << y;
            }
            if (above) {
                EXPECT_EQ(img.at(x, y), RGB(0, 0, 255)) << x << "," << y;
            }
        }
    EXPECT_EQ(img.at(8, 8), GetSysColor(COLOR_BTNFACE));
}

TEST_F(draw_test, a_disabled_bitmap_is_embossed) {
    void* bits = nullptr;
    HBITMAP mark = make_dib32(4, 4, &bits);
    uint32_t* px = static_cast<uint32_t*>(bits);
    // White marks the background of the picture. The single black pixel at (1,1) is the mark to be
    // embossed.
    for (int i = 0; i < 16; ++i) px[i] = 0xFFFFFF;
    px[(3 - 1) * 4 + 1] = 0x000000;  // bottom-up: row 1 from the top, column 1
    canvas cv(10, 10, RGB(0, 0, 255));
    // Drawn at (2,2), the mark lands on (3,3) in shadow colour, with its highlight one pixel right
    // and down at (4,4). White source pixels paint nothing, so (2,2) stays blue.
    ASSERT_TRUE(DrawState(cv.dc(), nullptr, nullptr, mark, 0, 2, 2, 4, 4, DST_BITMAP | DSS_DISABLED));
    port::test::image img = cv.grab();
    EXPECT_EQ(img.at(3, 3), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(img.at(4, 4), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(img.at(2, 2), RGB(0, 0, 255));
    // The normal state copies the bitmap as it is, white pixels included, over the embossed
    // result.
    ASSERT_TRUE(DrawState(cv.dc(), nullptr, nullptr, mark, 0, 2, 2, 4, 4, DST_BITMAP | DSS_NORMAL));
    img = cv.grab();
    EXPECT_EQ(img.at(3, 3), black);
    EXPECT_EQ(img.at(2, 2), white);
    DeleteObject(mark);
}

}  // namespace
}  // namespace gdi_test
