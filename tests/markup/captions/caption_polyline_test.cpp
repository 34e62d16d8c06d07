// Polylines (margins, points, window fractions, the keep-inside move) and
// graphs (plots, ranges, axes, ticks, dotted plots, flat data).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "markup/captions/caption_polyline.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

using port::win::POINT;

// Checks how captions turn image coordinates into screen points: each test sets points or data,
// calls lay_out with a layout_args, then reads back boxes, points and control points. That order
// matters, because control points, primitives and moves are refused until a layout has run. A
// graph is built from polylines: objects 0 and 1 are its x and y axes and the plots follow from 2,
// so the graph tests lean on the behaviour the polyline tests fix first. Refusals are checked by
// return value and, in many cases, by the exact log line.
TEST(CaptionPolyline, BoundingBoxMarginGrowsWithThickness) {
    struct Case {
        int32_t thickness;
        int32_t margin;
    };
    // The margin is not linear in the thickness: 3 and 4 both give 4, and a negative thickness
    // counts as 0.
    const Case cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 4}, {5, 5}, {-3, 1}};
    for (const Case& c : cases) {
        caption_polyline_class line;
        ASSERT_EQ(line.set_num_points(1, 1), 0);
        line.set_point(0, 10, 20);
        layout_args a;
        a.thickness = c.thickness;
        lay_out(line, a);
        region_rect box;
        line.get_bounding_box(box);
        EXPECT_EQ(box.x, 10 - c.margin) << c.thickness;
        EXPECT_EQ(box.y, 20 - c.margin) << c.thickness;
        // The box counts both edge pixels. With margin 2 around x = 10 it runs from 8 to 12, which
        // is 5 wide, or 2 * 2 + 1.
        EXPECT_EQ(box.width, 2 * c.margin + 1) << c.thickness;
        EXPECT_EQ(box.height, 2 * c.margin + 1) << c.thickness;
    }
    // Far points still get a box that holds them.
    caption_polyline_class far;
    far.set_num_points(2, 1);
    far.set_point(0, 40000, 5);
    far.set_point(1, 40010, 6);
    lay_out(far, layout_args{});
    region_rect box;
    far.get_bounding_box(box);
    EXPECT_EQ(box.x, 40000 - 2);
    // The points span 10, the margin of 2 on both sides adds 4 and the inclusive edge adds 1, so
    // the width is 15.
    EXPECT_EQ(box.width, 10 + 5);
}

TEST(CaptionPolyline, PointsAndRefusals) {
    caption_polyline_class line;
    // No points exist yet, so even index 0 is out of range. A negative count is then accepted and
    // leaves the line empty.
    EXPECT_EQ(line.set_point(0, 1, 1), -1);
    EXPECT_EQ(line.set_num_points(-3, 0), 0);
    EXPECT_EQ(line.get_num_points(), 0);
    lay_out(line, layout_args{});
    // Starting at 9 proves that the refused call still writes 0 to both outputs.
    int32_t x = 9, y = 9;
    rq_log_capture cap;
    EXPECT_EQ(line.get_control_point(x, y), -1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_polyline_class::get_control_point: no points in object, returning default control point"));
    region_rect box;
    line.get_bounding_box(box);
    EXPECT_EQ(box.width, 0);
    EXPECT_EQ(box.height, 0);

    // The earlier layout ran on an empty line and does not serve these three points, so reads and
    // moves refuse until lay_out runs again.
    ASSERT_EQ(line.set_num_points(3, 1), 0);
    EXPECT_EQ(line.set_point(3, 1, 1), -1);
    EXPECT_EQ(line.set_point(-1, 1, 1), -1);
    EXPECT_EQ(line.set_point(2, 1.5f, -2.5f), 0);
    EXPECT_EQ(line.get_control_point(x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_polyline_class::get_control_point: must successfully call setup_object() before calling this"));
    EXPECT_EQ(line.do_final_move(1, 1), -1);
    const POINT* points = nullptr;
    int32_t n = 0;
    EXPECT_EQ(line.get_primitive(0, 1, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_primitive: the setup_object() has not been run for this polyline."));
    line.set_point(0, 2.5f, -2.5f);
    layout_args a;
    a.zoom_x = 2;
    a.zoom_y = 2;
    lay_out(line, a);
    EXPECT_EQ(line.get_primitive(0, 3, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: object is a polyline, not primitive type 3"));
    EXPECT_EQ(line.get_primitive(1, 1, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: incorrect object number: 1, should be 0."));
    const std::vector<POINT> got = primitive(line, 0);
    ASSERT_EQ(got.size(), 3u);
    // Half away from zero.
    EXPECT_EQ(got[0].x, 5);
    EXPECT_EQ(got[0].y, -5);
    EXPECT_EQ(got[2].x, 3);
    EXPECT_EQ(got[2].y, -5);
    // The control point is point 0 in image coordinates, without the zoom: 2.5 becomes 3 here,
    // while the same point is drawn at 2.5 * 2 = 5.
    ASSERT_EQ(line.get_control_point(x, y), 0);
    EXPECT_EQ(x, 3);   // 2.5 rounds up
    EXPECT_EQ(y, -3);  // -2.5 rounds down
    norva_string_class text;
    EXPECT_EQ(line.get_text(0, text, x, y), -1);

    // A copy takes over the laid-out points, so it can be read and moved without its own layout.
    // The move must not reach the source: the copy goes from 5 to 15 while the original stays at
    // 5.
    caption_polyline_class copy(line);
    EXPECT_EQ(primitive(copy, 0)[0].x, 5);
    ASSERT_EQ(copy.do_final_move(10, 0), 0);
    EXPECT_EQ(primitive(copy, 0)[0].x, 15);
    EXPECT_EQ(primitive(line, 0)[0].x, 5);
}

TEST(CaptionPolyline, WindowFractionsIgnoreZoom) {
    for (float zoom : {1.0f, 3.0f, 0.25f}) {
        caption_polyline_class line;
        // In this mode coordinates are fractions of the window, so x is 0.5 * 200 = 100 and y is
        // 0.25 * 100 = 25. Neither the zoom nor the origin of 40 may enter the result.
        line.point_mode = 1;
        line.set_num_points(1, 1);
        line.set_point(0, 0.5f, 0.25f);
        layout_args a;
        a.zoom_x = zoom;
        a.zoom_y = zoom;
        a.origin_x = 40;
        // The width and height come before x and y in region_rect.
        a.window_rect = region_rect(200, 100, 0, 0);
        lay_out(line, a);
        const std::vector<POINT> got = primitive(line, 0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].x, 100) << zoom;
        EXPECT_EQ(got[0].y, 25) << zoom;
    }
}

TEST(CaptionPolyline, KeepInsideMovesTheLine) {
    caption_polyline_class line;
    line.set_num_points(2, 1);
    line.set_point(0, 0, 0);
    line.set_point(1, 9, 0);
    layout_args a;
    a.image_width = 10;
    a.image_height = 20;
    a.rotation_kind = 0;
    lay_out(line, a);
    EXPECT_EQ(primitive(line, 0)[1].x, 9);
    // Kept inside a window that starts at x 50: the whole line moves right.
    line.set_keep_inside(0, 1, 0, 0);
    a.window_rect = region_rect(100, 100, 50, 0);
    lay_out(line, a);
    region_rect box;
    line.get_bounding_box(box);
    // The box, not the first point, is brought to the window's edge. With a margin of 2 the box
    // starts at -2, so reaching 50 takes a move of 52, which is also where point 0 ends up.
    EXPECT_EQ(box.x, 50);
    EXPECT_EQ(primitive(line, 0)[0].x, 52);
    EXPECT_EQ(line.moved_x, 52);
}

TEST(CaptionGraph, PlotsNeedTheXAxisAndItsSize) {
    caption_graph_class g;
    const float ys[3] = {1, 2, 3};
    rq_log_capture cap;
    EXPECT_EQ(g.add_plot(ys, 3), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_graph_class::add_plot: trying to add plot without x-axis"));
    const float xs[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    g.set_x_axis(xs, 10);
    std::vector<float> nine(9, 1.0f);
    EXPECT_EQ(g.add_plot(nine.data(), 9), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_graph_class::add_plot: the new plot has an incorrect size"));
    std::vector<float> ten(10, 2.0f);
    // One low value sets the lower end of the y range, which is taken from the plot's data.
    ten[4] = -3;
    EXPECT_EQ(g.add_plot(ten.data(), 10), 0);
    EXPECT_EQ(g.plot_count, 1);
    EXPECT_FLOAT_EQ(g.y_min, -3);
    EXPECT_FLOAT_EQ(g.y_max, 2);
    EXPECT_FLOAT_EQ(g.x_min, 0);
    EXPECT_FLOAT_EQ(g.x_max, 9);

    // Ranges only widen; the minimum is checked first.
    EXPECT_EQ(g.set_min_max_x(1, 20), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_graph_class::set_min_max_x: minimum value must be less than 0"));
    EXPECT_EQ(g.set_min_max_x(-1, 8), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_graph_class::set_min_max_x: maximum value must be greater than 9"));
    EXPECT_EQ(g.set_min_max_x(-1, 10), 0);
    // This call guards the y range: -2 is refused because the data already reaches down to -3.
    EXPECT_EQ(g.set_min_may_x(-2, 5), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_graph_class::set_min_may_x: minimum value must be less than -3"));
    // The offset is an x value and must lie in the widened range of -1 to 10, so 11 and -2 fail
    // and 4 passes.
    EXPECT_EQ(g.set_y_axis_offset(11), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_graph_class::set_y_axis_offset: y axis offsetmust be less than 10"));
    EXPECT_EQ(g.set_y_axis_offset(-2), -1);
    EXPECT_EQ(g.set_y_axis_offset(4), 0);
    // A new x axis drops the plots and keeps the offset inside the range.
    const float short_xs[2] = {5, 6};
    g.set_x_axis(short_xs, 2);
    EXPECT_EQ(g.plot_count, 0);
    // The offset of 4 lies below the new range of 5 to 6, so it is raised to 5.
    EXPECT_FLOAT_EQ(g.y_axis_offset, 5);
}

TEST(CaptionGraph, LayoutOfAxesTicksAndPlots) {
    caption_graph_class g;
    const float xs[3] = {0, 5, 10};
    const float first[3] = {0, 10, 5};
    const float second[3] = {10, 0, 0};
    g.set_x_axis(xs, 3);
    ASSERT_EQ(g.add_plot(first, 3), 0);
    ASSERT_EQ(g.add_plot(second, 3), 0);
    g.set_point(0, 100, 300);
    g.set_size(200, 100);
    g.set_y_ticks(1, 2);
    layout_args a;
    a.image_rect = region_rect(500, 400, 0, 0);
    lay_out(g, a);
    EXPECT_EQ(g.get_number_of_primitives(1), 4);
    // sx = 20, sy = 10; the origin is (100, 300), plots go upward.
    const std::vector<POINT> plot0 = primitive(g, 2);
    ASSERT_EQ(plot0.size(), 3u);
    // The value pair (5, 10) lands at x = 100 + 5 * 20 and y = 300 - 10 * 10.
    EXPECT_EQ(plot0[1].x, 200);
    EXPECT_EQ(plot0[1].y, 200);
    EXPECT_EQ(plot0[2].y, 250);
    EXPECT_EQ(g.plot_lines[0]->is_dotted(), 0);
    EXPECT_EQ(g.plot_lines[1]->is_dotted(), 1);
    // x axis: 11 steps of four points with ticks 5 long (1 % of 500) up and down.
    const std::vector<POINT> x_axis = primitive(g, 0);
    ASSERT_EQ(x_axis.size(), 44u);
    EXPECT_EQ(x_axis[0].x, 100);
    EXPECT_EQ(x_axis[0].y, 300);
    EXPECT_EQ(x_axis[4].x, 120);
    // The tick length is scaled by the width's share of the graph's diagonal, about 0.894, so 5
    // becomes 4.47 and the tick ends at y 304 after rounding.
    const double ux = 200 / std::hypot(200.0, 100.0);
    EXPECT_EQ(x_axis[1].y, static_cast<int>(std::lround(300 + 5 * ux)));
    const std::vector<POINT> y_axis = primitive(g, 1);
    // Two intervals make three stops of four points each, 100 / 2 = 50 pixels apart: 300, 250 and
    // 200.
    ASSERT_EQ(y_axis.size(), 12u);
    EXPECT_EQ(y_axis[4].y, 250);
    EXPECT_EQ(y_axis[8].y, 200);
    int32_t cx = 0, cy = 0;
    ASSERT_EQ(g.get_control_point(cx, cy), 0);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 300);
    region_rect before;
    g.get_bounding_box(before);
    ASSERT_EQ(g.do_final_move(3, 4), 0);
    EXPECT_EQ(primitive(g, 2)[1].x, 203);
    region_rect after;
    g.get_bounding_box(after);
    EXPECT_EQ(after.x, before.x + 3);

    // A hidden axis is an empty line, drawn without an error line at each
    // paint; a tick count below 1 draws a bare axis.
    rq_log_capture cap;
    g.set_axes_shown(0, 1);
    g.set_y_ticks(1, 0);
    lay_out(g, a);
    const POINT* none = nullptr;
    // Starting at -1 shows that the call really writes the 0.
    int32_t count = -1;
    EXPECT_EQ(g.get_primitive(0, CAPTION_PRIMITIVE_POLYLINE, none, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(rq_logged(cap, 'E', "get_primitive: unable to get polyline object #0"));
    EXPECT_EQ(primitive(g, 1).size(), 2u);
    // The plots are laid out afresh, not from where the move left them.
    EXPECT_EQ(primitive(g, 2)[1].x, 200);
    EXPECT_EQ(primitive(g, 2)[1].y, 200);
    // Objects 0 to 3 are the two axes and two plots, so 4 is one past the end.
    EXPECT_TRUE(primitive(g, 4).empty());
    norva_string_class label("kept");
    int32_t lx = 7, ly = 8;
    // A graph has no text of its own, yet the call succeeds and leaves the caller's string alone,
    // whereas a polyline refuses it.
    EXPECT_EQ(g.get_text(0, label, lx, ly), 0);
    EXPECT_EQ(label.str(), "kept");
}

TEST(CaptionGraph, FlatDataLandsOnTheAxis) {
    caption_graph_class g;
    const float one_x[1] = {4};
    const float flat[1] = {7};
    // A single x and a single y give both ranges zero width, so no scale can be derived from them.
    // The point must fall on the origin instead of dividing by zero.
    g.set_x_axis(one_x, 1);
    ASSERT_EQ(g.add_plot(flat, 1), 0);
    g.set_point(0, 50, 60);
    g.set_size(100, 50);
    lay_out(g, layout_args{});
    const std::vector<POINT> plot = primitive(g, 2);
    ASSERT_EQ(plot.size(), 1u);
    EXPECT_EQ(plot[0].x, 50);
    EXPECT_EQ(plot[0].y, 60);
    // A graph never set up refuses.
    caption_graph_class fresh;
    int32_t x = 0, y = 0;
    EXPECT_EQ(fresh.get_control_point(x, y), -1);
    EXPECT_EQ(fresh.do_final_move(1, 1), -1);
    EXPECT_TRUE(primitive(fresh, 0).empty());
    // Without plots the ranges stay at their far starting values: the axes
    // must still come out as finite screen points.
    lay_out(fresh, layout_args{});
    // The bound lies well inside the 32-bit range, so a coordinate that overflowed to the integer
    // limits would fail here.
    for (const POINT& p : primitive(fresh, 1)) EXPECT_LE(std::abs(p.x), 1 << 30);
}

}  // namespace
}  // namespace caption_test
