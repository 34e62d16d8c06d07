// The region captions: label lines of the freeform, rectangle, ellipse and
// spline (the shared label block, units, suffix, statistics lines), contour
// editing and the acceptable end point, the turned and collimation
// rectangles, the ellipse's constraint modes and outline, the spline's end
// points, texts and groups, the profile's walk, labels and graph, and the
// recalculation of each from a pixel source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_spline.h"
#include "markup/captions/roi_statistics.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/markup/captions/roi_frame.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

using roi_test::frame;
using roi_test::frame_source;
using roi_test::k_forms;

std::vector<std::string> texts_of(base_caption_item_class& item) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < item.get_number_of_texts(); ++i) out.push_back(text_of(item, i));
    return out;
}

layout_args table_layout(const std::vector<caption_char_extents>& table) {
    layout_args a;
    a.table = table.data();
    return a;
}

caption_freeform_class square_freeform(float x, float y, float side) {
    caption_freeform_class f;
    for (const caption_point_f& p :
         {caption_point_f{x, y}, caption_point_f{x + side, y}, caption_point_f{x + side, y + side},
          caption_point_f{x, y + side}, caption_point_f{x, y}})
        f.add_point(p.x, p.y);
    return f;
}

norva_ref_ptr<shifted_catmull_rom_spline_class> curve(const std::vector<norva_float_point>& points) {
    norva_ref_ptr<shifted_catmull_rom_spline_class> c(new shifted_catmull_rom_spline_class(1.0));
    c->set_control_points(static_cast<int32_t>(points.size()), points.data());
    return c;
}

// ---------------------------------------------------------------- freeform

TEST(CaptionFreeform, ClosedSquareShowsItsRegionLines) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_freeform_class f = square_freeform(100, 100, 10);
    f.set_statistics_valid(0);
    lay_out(f, table_layout(table));
    EXPECT_EQ(texts_of(f), (std::vector<std::string>{"# Pix 100", "Perim 40.0 pix  ", "Area 100 pix", "2"}));
    EXPECT_EQ(primitive(f, 0).size(), 5u);

    // With statistics, the mean and deviation lines follow; a "*" in the
    // unit marks the deviation too.
    f.set_statistics(12.5f, 2.25f, 1);
    f.set_average_units("HU*");
    lay_out(f, table_layout(table));
    EXPECT_EQ(texts_of(f), (std::vector<std::string>{"# Pix 100", "Perim 40.0 pix  ", "Area 100 pix", "2",
                                                     "Avg 12.5 HU*", "Dev 2.25*"}));
    // No deviation (-1): no line for it.
    f.set_statistics(12.5f, -1.0f, 1);
    lay_out(f, table_layout(table));
    EXPECT_EQ(f.get_number_of_texts(), 5);

    // Millimetres with a suffix: the unit and its raised 2, then the suffix
    // on the area line only.
    f.set_scale(0.5f, 0.5f, 1, 3);
    f.set_suffix("LV");
    f.set_statistics_valid(0);
    lay_out(f, table_layout(table));
    EXPECT_EQ(texts_of(f), (std::vector<std::string>{"# Pix 100", "Perim 20.0 mm", "Area 25.0 mm  LV", "2"}));
    // The raised 2 stands right of the area text, half its height up.
    int32_t ax = 0, ay = 0, ex = 0, ey = 0;
    norva_string_class text;
    f.get_text(2, text, ax, ay);
    f.get_text(3, text, ex, ey);
    region_rect area;
    f.area_label.get_bounding_box(area);
    EXPECT_EQ(ex, area.x + static_cast<int32_t>(std::string("Area 25.0 mm").size()) * 10 + 1);
    EXPECT_LT(ey, ay);
}

TEST(CaptionFreeform, OpenContourShowsOnlyItsLine) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_freeform_class f;
    f.add_point(10, 10);
    f.add_point(50, 10);
    f.add_point(50, 40);
    f.add_point(20, 30);
    EXPECT_EQ(f.is_closed(), 0);
    lay_out(f, table_layout(table));
    EXPECT_EQ(primitive(f, 0).size(), 4u);
    region_rect box, line;
    f.get_bounding_box(box);
    f.line_item.get_bounding_box(line);
    EXPECT_EQ(box.width, line.width);
    EXPECT_EQ(box.height, line.height);
    f.close_contour();
    EXPECT_EQ(f.is_closed(), 1);
    float x = 0, y = 0;
    ASSERT_EQ(f.get_last_point(x, y), 0);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10.0f, 10.0f));
    lay_out(f, table_layout(table));
    EXPECT_EQ(f.get_number_of_texts(), 5);
    EXPECT_EQ(text_of(f, 0).rfind("# Pix ", 0), 0u);
}

TEST(CaptionFreeform, EndPointsThatWouldCrossTheContourAreRefused) {
    // Answers of the edge test: the new edge from a to p against b-c.
    struct meet_case {
        caption_point_f a, p, b, c;
        int answer;
    };
    const meet_case meets[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 1},          // crossing
        {{0, 0}, {10, 0}, {0, 5}, {10, 5}, 0},            // apart
        {{0, 0}, {10, 0}, {5, 0}, {5, 8}, 3},             // an end of the earlier edge on the new one
        {{0, 0}, {5, 5}, {0, 10}, {10, 0}, 4},            // the new point on the earlier edge
        {{0, 0}, {10, 10}, {12, 12.5f}, {20, 20.9f}, 2},  // on one line in whole pixels, apart
    };
    for (const meet_case& m : meets)
        EXPECT_EQ(caption_edges_meet(m.a, m.p, m.b, m.c), m.answer) << m.b.x << "," << m.b.y;

    // Three points are always acceptable; the fourth's edge is tested
    // against the first.
    auto contour = [](std::vector<caption_point_f> points) {
        caption_freeform_class f;
        for (const caption_point_f& p : points) f.add_point(p.x, p.y);
        return f;
    };
    auto acceptable = [](caption_freeform_class& f, float x, float y, int32_t keep_last) {
        int32_t ok = -1;
        if (!keep_last) f.add_point(0, 0);
        f.determine_acceptable_end_point(x, y, ok, keep_last);
        if (!keep_last) f.remove_last_point();
        return ok;
    };
    caption_freeform_class few = contour({{0, 0}, {20, 0}});
    EXPECT_EQ(acceptable(few, 10, -50, 0), 1);
    caption_freeform_class f = contour({{0, 0}, {20, 0}, {20, 20}});
    // From (20, 20): across the first edge, ending on it, and inside.
    EXPECT_EQ(acceptable(f, 10, -5, 0), 0);
    EXPECT_EQ(acceptable(f, 10, 0, 0), 0);
    EXPECT_EQ(acceptable(f, 5, 5, 0), 1);
    EXPECT_EQ(acceptable(f, 30, -10, 0), 1);
    // Along a line through the first edge: apart is accepted, touching not.
    caption_freeform_class line = contour({{0, 0}, {10, 0}, {20, 0}});
    EXPECT_EQ(acceptable(line, 30, 0, 0), 1);
    EXPECT_EQ(acceptable(line, -5, 0, 0), 0);
    // Closing from (0, 20) to the first point: the first edge meets it there
    // and is not tested.
    caption_freeform_class closing = contour({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {3, 25}});
    EXPECT_EQ(acceptable(closing, 0, 0, 1), 1);
    EXPECT_EQ(closing.get_number_of_points(), 5);
}

TEST(CaptionFreeform, ContourEditingAndDocumentPoints) {
    caption_freeform_class f;
    float x = 0, y = 0;
    EXPECT_EQ(f.get_first_point(x, y), -1);
    f.remove_last_point();
    f.append_points_and_point({{1, 2}, {3, 4}}, 5, 6);
    EXPECT_EQ(f.get_number_of_points(), 3);
    ASSERT_EQ(f.get_segment_start(x, y), 0);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(3.0f, 4.0f));
    std::vector<caption_point_f> copy;
    f.copy_points(copy);
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(f.get_screen_point(0, x, y), -1);
    // An odd number of values drops the last x.
    caption_freeform_class read;
    EXPECT_EQ(read_attribute(read, "points", "1,2;3.5,4;7"), 0);
    EXPECT_EQ(read.get_number_of_points(), 2);
    EXPECT_EQ(attributes_of(read)[0], "points=1,2;3.5,4");
    // Equal points, equal freeforms.
    caption_freeform_class same;
    read_attribute(same, "points", "1,2;3.5,4");
    EXPECT_TRUE(same == read);
    same.add_point(1, 2);
    EXPECT_TRUE(same != read);
    rq_log_capture cap;
    int32_t cx = 0, cy = 0;
    EXPECT_EQ(f.get_control_point(cx, cy), -1);
    EXPECT_EQ(text_of(f, 0), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "caption_freeform_class::get_text: the setup_object() has not been run for "
                          "this freeform."));
}

// ---------------------------------------------------------------- rectangle

TEST(CaptionRectangle, LinesTurnedOutlineAndCollimation) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_rectangle_class r;
    r.set_points(100, 100, 104, 103);
    lay_out(r, table_layout(table));
    EXPECT_EQ(texts_of(r), (std::vector<std::string>{"# Pix 12.0", "Perim 14.0 pix  ", "Area 12.0 pix", "2"}));
    EXPECT_EQ(primitive(r, 0).size(), 5u);

    // Turned 90 degrees: (x0, y0), (x0 + 5, y0), (x0 + 5, y0 - 10), (x0, y0 - 10).
    r.set_points(100, 100, 110, 105);
    r.set_rotation(90);
    lay_out(r, table_layout(table));
    const std::vector<port::win::POINT> outline = primitive(r, 0);
    ASSERT_EQ(outline.size(), 5u);
    const int want[5][2] = {{100, 100}, {105, 100}, {105, 90}, {100, 90}, {100, 100}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(outline[i].x, want[i][0]) << i;
        EXPECT_EQ(outline[i].y, want[i][1]) << i;
    }
    // The turn leaves the measures alone.
    float area = 0;
    r.get_area(area);
    EXPECT_EQ(area, 50.0f);

    // A collimation rectangle: the outline only, written back as such.
    caption_rectangle_class c;
    for (const char* value : {"TRUE", "no"}) {
        read_attribute(c, "collimation", value);
        read_attribute(c, "start", "10,10");
        read_attribute(c, "end", "50,40");
        lay_out(c, table_layout(table));
        const bool collimation = std::string(value) == "TRUE";
        EXPECT_EQ(c.get_number_of_texts(), collimation ? 0 : 5);
        EXPECT_EQ(c.get_show_region_lines(), collimation ? 0 : 1);
        const std::vector<std::string> attributes = attributes_of(c);
        EXPECT_NE(std::find(attributes.begin(), attributes.end(),
                            std::string("collimation=") + (collimation ? "true" : "false")),
                  attributes.end());
    }
    // The suffix shows but is never written.
    c.set_suffix("AP");
    lay_out(c, table_layout(table));
    EXPECT_EQ(text_of(c, 2), "Area 1200 pix  AP");
    for (const std::string& a : attributes_of(c)) EXPECT_NE(a.rfind("suffix=", 0), 0u);
}

// ---------------------------------------------------------------- ellipse

TEST(CaptionEllipse, LinesOutlineSegmentsAndCircle) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_ellipse_class e;
    e.set_points(200, 200, 210, 200, 200, 205);
    e.set_scale(1, 1, 0, 3);
    e.set_show_region_lines(1);
    lay_out(e, table_layout(table));
    EXPECT_EQ(texts_of(e), (std::vector<std::string>{"# Pix 157", "Perim 49.7 pix  ", "Area 157 pix", "2"}));

    // Segments by the mean screen radius: 5.9 gives 12, 100 gives 96.
    // (Screen points are whole: axes of 5 and 7 make a mean radius of 5.92.)
    struct segment_case {
        float a, b;
        size_t points;
    };
    for (const segment_case& s : {segment_case{5, 7, 13}, segment_case{11, 11, 17}, segment_case{100, 100, 97}}) {
        caption_ellipse_class c;
        c.set_scale(1, 1, 0, 3);
        c.set_points(250, 250, 250 + s.a, 250, 250, 250 + s.b);
        layout_args a = table_layout(table);
        lay_out(c, a);
        EXPECT_EQ(primitive(c, 0).size(), s.points) << s.a;
    }
    // A circle ignores point 2 and draws at point 1's distance.
    caption_ellipse_class circle;
    circle.set_points(0, 0, 0, 0, 999, 3);
    circle.set_circle(100, 100, 103, 104);
    circle.set_scale(1, 1, 0, 3);
    lay_out(circle, table_layout(table));
    for (const port::win::POINT& p : primitive(circle, 0))
        EXPECT_NEAR(std::hypot(p.x - 100.0, p.y - 100.0), 5.0, 0.75) << p.x << "," << p.y;
    EXPECT_EQ(circle.set_point(3, 1, 1, 0), -1);
    EXPECT_EQ(circle.set_point(-1, 1, 1, 0), -1);

    // "roi" in any case sets both switches; anything else clears them.
    read_attribute(e, "roi", "TRUE");
    EXPECT_EQ(e.get_show_region_lines() + e.get_statistics_valid(), 2);
    read_attribute(e, "roi", "no");
    EXPECT_EQ(e.get_show_region_lines() + e.get_statistics_valid(), 0);
    // Without statistics wanted a calculation only clears the mark.
    e.set_needs_calculation(1);
    EXPECT_EQ(e.calculate_caption(nullptr), 0);
    EXPECT_EQ(e.get_needs_calculation(), 0);
    EXPECT_EQ(e.get_statistics_valid(), 0);
}

TEST(CaptionEllipse, ConstraintModesKeepTheAxesPerpendicular) {
    auto point = [](const caption_ellipse_class& e, int32_t i) {
        float x = 0, y = 0;
        uint8_t finalized = 0;
        e.get_point(i, x, y, finalized);
        return std::make_pair(x, y);
    };
    auto made = [](float sx, float sy) {
        caption_ellipse_class e;
        e.set_scale(sx, sy, 0, 3);
        e.set_points(10, 10, 20, 10, 10, 15);
        return e;
    };
    // Project: only the moved semi-axis' length changes; moved along the
    // other axis it comes to the centre.
    caption_ellipse_class e = made(1, 1);
    e.set_point(1, 25, 13, ELLIPSE_CONSTRAINT_PROJECT);
    e.fix_point_consistency();
    EXPECT_NEAR(point(e, 1).first, 25, 1e-4);
    EXPECT_NEAR(point(e, 1).second, 10, 1e-4);
    EXPECT_EQ(point(e, 2), std::make_pair(10.0f, 15.0f));
    e = made(1, 1);
    e.set_point(1, 10, 20, ELLIPSE_CONSTRAINT_PROJECT);
    e.fix_point_consistency();
    EXPECT_NEAR(point(e, 1).first, 10, 1e-4);
    EXPECT_NEAR(point(e, 1).second, 10, 1e-4);
    e = made(1, 1);
    e.set_point(2, 12, 22, ELLIPSE_CONSTRAINT_PROJECT);
    e.fix_point_consistency();
    EXPECT_NEAR(point(e, 2).first, 10, 1e-4);
    EXPECT_NEAR(point(e, 2).second, 22, 1e-4);
    // Override: the moved end stays, the other turns perpendicular with its
    // length, on the same side.
    e = made(1, 1);
    e.set_point(1, 20, 20, ELLIPSE_CONSTRAINT_OVERRIDE);
    EXPECT_EQ(e.constraint_mode, ELLIPSE_CONSTRAINT_FOLLOW);
    EXPECT_EQ(e.moved_point_index, 2);
    e.fix_point_consistency();
    EXPECT_EQ(point(e, 1), std::make_pair(20.0f, 20.0f));
    EXPECT_NEAR(point(e, 2).first, 10 - 5 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(point(e, 2).second, 10 + 5 / std::sqrt(2.0), 1e-4);
    // Rotate: both lengths kept, the ellipse turned.
    e = made(1, 1);
    e.set_point(1, 10, 30, ELLIPSE_CONSTRAINT_ROTATE);
    uint8_t finalized = 1;
    float x = 0, y = 0;
    e.get_point(1, x, y, finalized);
    EXPECT_EQ(finalized, 0);
    e.fix_point_consistency();
    EXPECT_NEAR(point(e, 1).first, 10, 1e-4);
    EXPECT_NEAR(point(e, 1).second, 20, 1e-4);
    EXPECT_NEAR(point(e, 2).first, 5, 1e-4);
    EXPECT_NEAR(point(e, 2).second, 10, 1e-4);
    // The centre moves the whole ellipse.
    e.set_point(0, 0, 0, ELLIPSE_CONSTRAINT_PROJECT);
    EXPECT_NEAR(point(e, 1).second, 10, 1e-4);
    EXPECT_NEAR(point(e, 2).first, -5, 1e-4);
    // Twice as wide pixels: perpendicular in calibrated space, not in the
    // image's pixels.
    e = made(2, 1);
    e.set_points(10, 10, 20, 20, 0, 20);
    e.fix_point_consistency();
    const auto a = point(e, 1), b = point(e, 2);
    EXPECT_NEAR((a.first - 10) * 2 * (b.first - 10) * 2 + (a.second - 10) * (b.second - 10), 0, 1e-3);
    EXPECT_GT(std::fabs((a.first - 10) * (b.first - 10) + (a.second - 10) * (b.second - 10)), 1);
}

// ---------------------------------------------------------------- spline

TEST(CaptionSpline, EndPointsTextsAndGroups) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_spline_class s;
    ASSERT_EQ(s.initialize_end_points_list(curve({{10, 10}, {50, 20}, {90, 60}}), 0), 0);
    EXPECT_EQ(s.end_points.size(), 6u);
    ASSERT_EQ(s.initialize_end_points_list(curve({{10, 10}, {50, 20}, {90, 60}}), 1), 0);
    ASSERT_EQ(s.end_points.size(), 7u);
    EXPECT_EQ(s.end_points.back().x, s.end_points.front().x);
    EXPECT_EQ(s.end_points.back().y, s.end_points.front().y);
    // Too few control points: no end points.
    caption_spline_class one;
    ASSERT_EQ(one.initialize_end_points_list(curve({{10, 10}}), 0), 0);
    EXPECT_TRUE(one.end_points.empty());

    // Texts: none without measures, 6 with them, 8 with statistics.
    struct text_case {
        int32_t show_measure, statistics_valid, texts;
    };
    for (const text_case& c : {text_case{0, 1, 0}, text_case{1, 0, 6}, text_case{1, 1, 8}}) {
        s.set_show_measure(c.show_measure);
        s.set_statistics_valid(c.statistics_valid);
        lay_out(s, table_layout(table));
        EXPECT_EQ(s.get_number_of_texts(), c.texts) << c.show_measure << c.statistics_valid;
    }
    // No volume: no volume line nor its raised 3.
    EXPECT_EQ(text_of(s, 4), "");
    EXPECT_EQ(text_of(s, 5), "");
    s.set_volume(12.5f);
    lay_out(s, table_layout(table));
    EXPECT_EQ(text_of(s, 4), "Volume 12.5 pix");
    EXPECT_EQ(text_of(s, 5), "3");

    // End points around a square of side 10: area 100, perimeter 40.
    caption_spline_class square;
    square.end_points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    float area = 0, perimeter = 0;
    square.get_area(area);
    square.get_perimeter(perimeter);
    EXPECT_EQ(area, 100.0f);
    EXPECT_EQ(perimeter, 40.0f);

    // Groups: a read number moves the program's counter past it.
    caption_spline_class grouped;
    read_attribute(grouped, "group_num", "5");
    EXPECT_EQ(grouped.get_group_num(), 5);
    EXPECT_EQ(caption_spline_class::next_group_num(), 6);
    EXPECT_EQ(caption_spline_class::next_group_num(), 7);
}

TEST(CaptionSpline, CopiesShareTheCurveAndWriteIt) {
    caption_spline_class s;
    s.initialize_end_points_list(curve({{10, 10}, {50, 20}, {90, 60}}), 1);
    read_attribute(s, "group_num", "40");
    read_attribute(s, "thickness", "2.5");
    read_attribute(s, "vol_contrib", "7");
    norva_ref_ptr<base_caption_item_class> copy(s.clone());
    caption_spline_class& c = dynamic_cast<caption_spline_class&>(*copy);
    EXPECT_EQ(c.spline.get(), s.spline.get());
    EXPECT_EQ(attributes_of(c), attributes_of(s));
    float thickness = 0;
    EXPECT_EQ(c.get_thickness(thickness), 0);
    EXPECT_EQ(thickness, 2.5f);

    // Control-point calls without a curve are refused with a line.
    caption_spline_class empty;
    rq_log_capture cap;
    float x = 0, y = 0;
    EXPECT_EQ(empty.get_number_of_control_points(), -1);
    EXPECT_EQ(empty.get_control_point(0, x, y), -1);
    EXPECT_EQ(empty.set_control_point(0, 1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_spline_class::set_control_point: the spline has no control points"));
    // Moving a control point respaces the end points.
    ASSERT_EQ(s.set_control_point(2, 90, 90), 0);
    EXPECT_EQ(s.end_points.size(), 7u);
    EXPECT_EQ(s.end_points[5].y, 90.0f);
    EXPECT_EQ(s.get_control_point(9, x, y), -1);

    // A document's curve far longer than any image is refused.
    caption_spline_class far;
    EXPECT_EQ(read_attribute(far, "points", "0,0;10,0;10,300000;0"), -1);
    EXPECT_FALSE(far.spline);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "caption_spline_class::update_with_xml_attribute: control points beyond any "
                          "image"));
}

// ---------------------------------------------------------------- profile

TEST(CaptionProfile, WalksSamplesAndLabels) {
    // A signed CT frame whose raw value is 1024 at column 12, else 1000 +
    // the column.
    const frame f(32, 32, k_forms[3], [](int32_t x, int32_t, int32_t) { return x == 12 ? 1024 : 1000 + x; });
    f.rescale->rescale_intercept = -1024.0f;
    for (const auto& ends : {std::make_pair(caption_point_f{10, 20}, caption_point_f{14, 20}),
                             std::make_pair(caption_point_f{14, 20}, caption_point_f{10, 20})}) {
        profile_info_class walk(1, 1, ends.first, ends.second, 0.2f);
        ASSERT_EQ(walk.calculate_profile_graph(1, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
        ASSERT_EQ(walk.graph_points->points.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const double raw = i == 2 ? 1024 : 1010 + i;
            EXPECT_EQ(walk.graph_points->points[i].x, 10.0f + i);
            EXPECT_EQ(walk.graph_points->points[i].y, static_cast<float>(std::round(20 - raw * 0.2)));
        }
        EXPECT_EQ(walk.max_value, 0);
        EXPECT_EQ(walk.min_value, -14);
    }

    const std::vector<caption_char_extents> table = fixed_table();
    caption_profile_class p;
    read_attribute(p, "start", "10,20");
    read_attribute(p, "end", "14,20");
    EXPECT_EQ(p.get_needs_calculation(), 1);
    // Read from a document: no graph and no labels until recalculated.
    lay_out(p, table_layout(table));
    EXPECT_TRUE(primitive(p, 1).empty());
    EXPECT_EQ(text_of(p, 0), "");
    const norva_ref_ptr<caption_pixel_source_class> source(new frame_source(f, 1));
    ASSERT_EQ(p.calculate_caption(source), 0);
    lay_out(p, table_layout(table));
    EXPECT_EQ(primitive(p, 0).size(), 6u);
    EXPECT_EQ(primitive(p, 1).size(), 4u);
    EXPECT_EQ(text_of(p, 0), "0 HU");
    EXPECT_EQ(text_of(p, 1), "-14 HU");

    // A profile on one pixel samples nothing and shows no labels.
    caption_profile_class dot;
    dot.set_points(5, 5, 5.5f, 5);
    dot.set_needs_calculation(1);
    ASSERT_EQ(dot.calculate_caption(source), 0);
    lay_out(dot, table_layout(table));
    EXPECT_EQ(text_of(dot, 0), "");
    EXPECT_EQ(text_of(dot, 1), "");
}

TEST(CaptionProfile, PixelReadsAndMirroredBuffers) {
    const frame f(8, 6, k_forms[2], [](int32_t x, int32_t y, int32_t) { return 100 * y + x; });
    const uint16_t* pixels = static_cast<const uint16_t*>(f.memory->data());
    int32_t value = -1;
    EXPECT_EQ(get_pixel_value(pixels, *f.layout, 3, 2, 0, value), 0);
    EXPECT_EQ(value, 203);
    EXPECT_EQ(get_pixel_value(pixels, *f.layout, 8, 2, 0, value), 0);  // outside: 0
    EXPECT_EQ(value, 0);
    rq_log_capture cap;
    EXPECT_EQ(get_pixel_value(static_cast<const uint16_t*>(nullptr), *f.layout, 3, 2, 0, value), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_pixel_value: pixel data is NULL"));
    // Data still to be swapped is refused by the profile's read.
    f.layout->byte_order_inverted = 1;
    profile_info_class walk(1, 1, {0, 0}, {4, 0}, 1);
    EXPECT_EQ(
        walk.get_real_pixel_value(3, 2, *f.rescale, *f.layout, static_cast<const uint8_t*>(f.memory->data()), value),
        -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "profile_info_class::get_real_pixel_value: shouldn't have to swap bytes "));

    // On every turned or mirrored buffer the graph of a horizontal image
    // line comes back to the image beside that line.
    for (int32_t rotation = 0; rotation < 8; ++rotation) {
        const int32_t iw = 12, ih = 10;
        const frame turned(
            rotation & 1 ? ih : iw, rotation & 1 ? iw : ih, k_forms[2], [](int32_t, int32_t, int32_t) { return 0; }, 1,
            rotation);
        profile_info_class line(1, 1, {2, 4}, {9, 4}, 1);
        ASSERT_EQ(line.calculate_profile_graph(0, turned.rescale.get(), turned.layout.get(), turned.memory.get(), 0),
                  0);
        ASSERT_FALSE(line.graph_points->points.empty()) << rotation;
        for (const caption_point_f& g : line.graph_points->points) {
            EXPECT_EQ(g.y, 4.0f) << rotation;
            EXPECT_GE(g.x, 2.0f) << rotation;
            EXPECT_LE(g.x, 9.0f) << rotation;
        }
    }
}

// ---------------------------------------------------------------- recalculation

TEST(CaptionRegions, RecalculationTakesStatisticsFromThePixelSource) {
    const std::vector<caption_char_extents> table = fixed_table();
    // CT: raw 1024 + column at intercept -1024; the left column -3000.
    const frame ct(40, 40, k_forms[3], [](int32_t x, int32_t, int32_t) { return x == 0 ? -3000 : 1024 + x; });
    ct.rescale->rescale_intercept = -1024.0f;
    norva_ref_ptr<caption_pixel_source_class> source(new frame_source(ct, 1));

    caption_freeform_class freeform = square_freeform(10, 10, 4);
    caption_rectangle_class rectangle;
    rectangle.set_points(10, 10, 14, 14);
    rectangle.set_statistics_valid(1);
    caption_ellipse_class ellipse;
    ellipse.set_points(12, 12, 14, 12, 12, 14);
    ellipse.set_scale(1, 1, 0, 3);
    ellipse.set_statistics_valid(1);
    caption_spline_class spline;
    spline.end_points = {{10, 10}, {14, 10}, {14, 14}, {10, 14}, {10, 10}};
    std::vector<caption_region_item_class*> shapes{&freeform, &rectangle, &ellipse, &spline};
    for (caption_region_item_class* shape : shapes) {
        SCOPED_TRACE(shape->get_xml_type_name());
        // Not waiting for pixels: nothing is computed.
        EXPECT_EQ(shape->calculate_caption(source), 0);
        EXPECT_EQ(shape->average, 0.0f);
        shape->set_needs_calculation(1);
        EXPECT_EQ(shape->calculate_caption(source), 0);
        EXPECT_EQ(shape->get_needs_calculation(), 0);
        EXPECT_EQ(shape->get_statistics_valid(), 1);
        EXPECT_FLOAT_EQ(shape->average, 12.0f);
        norva_string_class unit;
        shape->get_average_units(unit);
        EXPECT_EQ(unit.str(), "HU");
        lay_out(*shape, table_layout(table));
        std::vector<std::string> texts = texts_of(*shape);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Avg 12.0 HU"), texts.end());
    }
    // Low values left out: "*" after the unit; optical densities in
    // thousandths.
    caption_rectangle_class edge;
    edge.set_points(0, 10, 4, 14);
    edge.set_statistics_valid(1);
    edge.set_needs_calculation(1);
    edge.calculate_caption(source);
    norva_string_class unit;
    edge.get_average_units(unit);
    EXPECT_EQ(unit.str(), "HU*");
    ct.rescale->is_od = 1;
    rectangle.set_needs_calculation(1);
    rectangle.calculate_caption(source);
    rectangle.get_average_units(unit);
    EXPECT_EQ(unit.str(), "OD");
    EXPECT_FLOAT_EQ(rectangle.average, 0.012f);
    // No pixels (the region off the frame, or no source): no statistics.
    caption_freeform_class away = square_freeform(-50, -50, 4);
    away.set_needs_calculation(1);
    away.calculate_caption(source);
    EXPECT_EQ(away.get_statistics_valid(), 0);
    caption_ellipse_class lost = ellipse;
    lost.set_needs_calculation(1);
    rq_log_capture cap;
    EXPECT_EQ(lost.calculate_caption(nullptr), 0);
    EXPECT_EQ(lost.get_statistics_valid(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "caption_ellipse_class::calculate_caption: cannot calculate region of interest "
                          "information"));
}

}  // namespace
}  // namespace caption_test
