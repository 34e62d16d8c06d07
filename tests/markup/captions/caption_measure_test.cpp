// The measuring shapes: the caliper (ticks, label text and its three
// placements), the angle (vertex, outward arms, ticks, labels, parallel and
// opposite arms) and the ortho caliper (feet, drawn line, signed labels).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_ortho_caliper.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

using port::win::POINT;

// The Windows POINT has no equality operator, so the points become pairs, which compare whole
// vectors at once and print when a check fails.
std::vector<std::pair<int, int>> pairs(const std::vector<POINT>& points) {
    std::vector<std::pair<int, int>> out;
    for (const POINT& p : points) out.emplace_back(p.x, p.y);
    return out;
}

// ---------------------------------------------------------------- caliper

TEST(CaptionCaliper, DodecantByDirection) {
    struct Case {
        double dx, dy;
        int32_t dodecant;
    };
    // The directions are numbered counter-clockwise as seen on the screen, where y grows downward:
    // 0 right, 3 up, 6 left, 9 down. The sectors are uneven: those on the axes span 45 degrees and
    // the eight between them 22.5. The first limit lies at a slope between 0.4141 and 0.4142,
    // close to the tangent of 22.5 degrees, and a slope of exactly 1 already counts as the steeper
    // sector. A zero vector gives 0.
    const Case cases[] = {
        {10, 0, 0},          {-10, 0, 6},        {0, 10, 9},          {0, -10, 3},  {0, 0, 0},
        {1, 0.4142, 11},     {1, 0.4141, 0},     {1, 0.99, 11},       {1, 1, 10},   {1, 2.5, 9},
        {-1, 2.5, 9},        {-1, 1.5, 8},       {-1, 0.5, 7},        {-1, 0.2, 6}, {-1, -0.2, 6},
        {-1, -0.5, 5},       {-1, -1.5, 4},      {-1, -2.5, 3},       {1, -2.5, 3}, {1, -1.5, 2},
        {1, -0.5, 1},        {1, -0.2, 0},       {1e-6, 5, 9},        {5, 1e-6, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(caption_caliper_dodecant(c.dx, c.dy), c.dodecant) << c.dx << "," << c.dy;
}

TEST(CaptionCaliper, TicksLineAndFirstPlacement) {
    const std::vector<caption_char_extents> table = fixed_table();
    struct Case {
        float x0, y0, x1, y1;
        int32_t justification;
        float label_x, label_y;
    };
    // Q is 0.01 of 512: the label anchor lies 0.6 Q beyond the start.
    const double q = 5.12;
    // The label stands beyond the start, on the side away from the end. For the line from 300 to
    // 100 that is to the right, at 300 + 3.072; for the downward line it is above, at 100 - 3.072.
    // Coinciding points are treated like a line running right, so the label goes to the left.
    const Case cases[] = {
        {300, 200, 100, 200, 1, static_cast<float>(300 + 0.6 * q), 200},  // right to left: dodecant 6
        {200, 100, 200, 300, 3, 200, static_cast<float>(100 - 0.6 * q)},  // downward: dodecant 9
        {100, 100, 100, 100, 7, static_cast<float>(100 - 0.6 * q), 100},  // coinciding: dodecant 0
    };
    for (const Case& c : cases) {
        caption_caliper_class caliper;
        caliper.set_points(c.x0, c.y0, c.x1, c.y1);
        layout_args a;
        a.table = table.data();
        lay_out(caliper, a);
        norva_string_class text;
        float x = 0, y = 0;
        int32_t pos = 0, justification = 0;
        caliper.label_item.get_text_and_position(text, x, y, pos, justification);
        EXPECT_EQ(justification, c.justification) << c.x0;
        EXPECT_FLOAT_EQ(x, c.label_x) << c.x0;
        EXPECT_FLOAT_EQ(y, c.label_y) << c.x0;
    }

    // Coinciding points: vertical ticks of 2 Q, a zero length.
    caption_caliper_class dot;
    dot.set_points(100, 100, 100, 100);
    layout_args a;
    a.table = table.data();
    lay_out(dot, a);
    // One stroke of six points draws the whole figure: both ends of the first tick, the start, the
    // end, then both ends of the second tick. Each tick reaches 5.12 to either side of 100, which
    // rounds to 105 and 95. With no length to take a direction from, the ticks fall back to
    // upright.
    const std::vector<std::pair<int, int>> expected = {{100, 105}, {100, 95}, {100, 100},
                                                       {100, 100}, {100, 105}, {100, 95}};
    EXPECT_EQ(pairs(primitive(dot, 0)), expected);
    // A zero length prints without decimals, following the rule for plain measurement numbers.
    EXPECT_EQ(text_of(dot, 0), "0 pix");

    // A sloped line under zoom and origin: screen points rounded half away
    // from zero, ticks across the line.
    caption_caliper_class slope;
    // The zoom and the origin apply to the points: 10.25 * 2 + 5 = 25.5 and 40.25 * 2 + 5 = 85.5,
    // which round to 26 and 86. They change neither the length of the ticks nor the measured
    // distance.
    slope.set_points(10.25f, 20, 40.25f, 60);
    a.zoom_x = 2;
    a.zoom_y = 2;
    a.origin_x = 5;
    a.origin_y = 5;
    lay_out(slope, a);
    const std::vector<POINT> line = primitive(slope, 0);
    ASSERT_EQ(line.size(), 6u);
    EXPECT_EQ(line[2].x, 26);  // 25.5 rounds up
    EXPECT_EQ(line[2].y, 45);
    EXPECT_EQ(line[3].x, 86);
    EXPECT_EQ(line[3].y, 125);
    // u = (0.6, 0.8): T = 5.12 (-0.8, 0.6).
    EXPECT_EQ(line[0].x, 26 - 4);
    EXPECT_EQ(line[0].y, 45 + 3);
    // The last point is the opposite end of the second tick, so both signs are turned round
    // compared with the first point.
    EXPECT_EQ(line[5].x, 86 + 4);
    EXPECT_EQ(line[5].y, 125 - 3);
    int32_t cx = 0, cy = 0;
    ASSERT_EQ(slope.get_control_point(cx, cy), 0);
    EXPECT_EQ(cx, 26);
    EXPECT_EQ(cy, 45);
    float distance = 0;
    // Starts at a value that is no unit, so the 0 below must have been set by the call.
    int32_t units = -1;
    slope.get_distance(distance, units);
    // The distance is taken between the unzoomed points, 30 across and 40 down. Measured on the
    // zoomed screen points it would come to 100.
    EXPECT_FLOAT_EQ(distance, 50.0f);
    EXPECT_EQ(units, 0);
}

TEST(CaptionCaliper, LabelFallsBackToTheEndThenTheMiddle) {
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    // The smaller image also shrinks the spacing: the label now lies 0.6 * 2 = 1.2 from the end of
    // the line, where the larger image gave 3.072.
    a.image_rect = region_rect(200, 100, 0, 0);

    // Beyond the start the label would leave the image at the left edge and
    // cannot slide back vertically: it goes beyond the end.
    caption_caliper_class near_edge;
    // The start is 2 pixels from the left border, while the 1.2 pixel gap alone uses up most of
    // that. Beyond the end there is room from 61.2 to 200, so the label goes there.
    near_edge.set_points(2, 50, 60, 50);
    lay_out(near_edge, a);
    norva_string_class text;
    float x = 0, y = 0;
    int32_t pos = 0, justification = 0;
    near_edge.label_item.get_text_and_position(text, x, y, pos, justification);
    EXPECT_EQ(justification, 1);
    EXPECT_FLOAT_EQ(x, static_cast<float>(60 + 0.6 * 2.0));
    EXPECT_EQ(text.str(), "58.0 pix");

    // A label wider than the space on either side ends centred above the
    // midpoint, shifted into the image.
    caption_caliper_class wide;
    // The line leaves 10 pixels free at each end, too little for this long text, so both outer
    // placements fail. The middle of 10 and 190 gives the anchor at 100.
    wide.set_points(10, 50, 190, 50);
    wide.set_suffix("with a long note");
    lay_out(wide, a);
    wide.label_item.get_text_and_position(text, x, y, pos, justification);
    EXPECT_EQ(justification, CAPTION_BOTTOM_MIDDLE);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 50);
    EXPECT_EQ(text.str(), "180 pix with a long note");
    // The label is told to stay in the image with a zero slide direction, which means a straight
    // shift as in the region test. The stored anchor remains at 100, 50.
    EXPECT_EQ(wide.label_item.keep_in_image_rect, 1);
    EXPECT_EQ(wide.label_item.slide_x, 0);
    EXPECT_EQ(wide.label_item.slide_y, 0);
    region_rect box, label_box;
    wide.get_bounding_box(box);
    wide.label_item.get_bounding_box(label_box);
    // The caliper's box has to enclose the label as well as the line, since repainting goes by
    // that box.
    EXPECT_LE(box.x, label_box.x);
    EXPECT_GE(box.right(), label_box.right());
}

TEST(CaptionCaliper, LabelUnitsSuffixAndScale) {
    const std::vector<caption_char_extents> table = fixed_table();
    struct Case {
        float x_scale, y_scale;
        int32_t units, precision;
        const char* suffix;
        const char* label;
    };
    // A 30 x 40 pixel line.
    const Case cases[] = {
        {1, 1, 0, 3, "", "50.0 pix"},           {0.2469f, 0.2469f, 1, 4, "", "12.3 mm"},
        {0.1f, 0.1f, 2, 4, "", "5.00 cm"},      {0.01f, 0.01f, 3, 5, "AP", "0.500 in AP"},
        {1, 1, 7, 3, "", "50.0"},               {2, 0, 0, 3, "", "60.0 pix"},
    };
    for (const Case& c : cases) {
        caption_caliper_class caliper;
        caliper.set_points(0, 0, 30, 40);
        caliper.set_scale(c.x_scale, c.y_scale, c.units, c.precision);
        // An empty suffix adds nothing, not even a trailing space, as the full comparison of the
        // label shows.
        caliper.set_suffix(c.suffix);
        layout_args a;
        a.table = table.data();
        rq_log_capture cap;
        lay_out(caliper, a);
        EXPECT_EQ(text_of(caliper, 0), c.label) << c.label;
        // The error is expected for unit 7 and must be absent in the other rows.
        EXPECT_EQ(rq_logged(cap, 'E', "caption_caliper_class::setup_object: unknown unit enum : 7"), c.units == 7);
        // The drawn text is the logged one: the site's end-to-end run reads it there.
        EXPECT_TRUE(rq_logged(cap, 'D', std::string("caption_caliper_class::setup_object: label \"") + c.label +
                                            "\" from 0, 0 to 30, 40"))
            << c.label;
    }
}

TEST(CaptionCaliper, AttributesAndRefusals) {
    caption_caliper_class caliper;
    // A lone number sets the x scale, leaves the y scale at 0 and means no unit. Reading the
    // attribute also sets the precision to 6, so labels get more digits than with the default.
    ASSERT_EQ(read_attribute(caliper, "calibration", "1.5"), 0);
    float xs = 0, ys = 9;
    int32_t units = 9;
    caliper.get_scale(xs, ys, units);
    EXPECT_FLOAT_EQ(xs, 1.5f);
    EXPECT_FLOAT_EQ(ys, 0);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(caliper.precision, 6);
    struct Word {
        const char* value;
        int32_t units;
    };
    // The unit word is matched in any case, and "inch" is accepted where labels print "in". An
    // unknown word such as "feet" and a missing word both give 0 without failing the read.
    for (const Word& w : {Word{"1,2,mm", 1}, Word{"1,2,CM", 2}, Word{"1,2,Inch", 3}, Word{"1,2,none", 0},
                          Word{"1,2,feet", 0}, Word{"1,2", 0}}) {
        read_attribute(caliper, "CALIBRATION", w.value);
        caliper.get_scale(xs, ys, units);
        EXPECT_EQ(units, w.units) << w.value;
    }

    EXPECT_EQ(read_attribute(caliper, "Start", "3.5,-2"), 0);
    // A point given as one number is read as x with y = 0.
    EXPECT_EQ(read_attribute(caliper, "end", "7"), 0);
    float x = 0, y = 0;
    caliper.get_point(0, x, y);
    EXPECT_FLOAT_EQ(x, 3.5f);
    EXPECT_FLOAT_EQ(y, -2);
    caliper.get_point(1, x, y);
    EXPECT_FLOAT_EQ(x, 7);
    EXPECT_FLOAT_EQ(y, 0);

    // An empty suffix writes no attribute.
    caliper.set_scale(0.5f, 0.25f, 2, 3);
    EXPECT_EQ(attributes_of(caliper), (std::vector<std::string>{"start=3.5,-2", "end=7,0",
                                                                "calibration=0.5,0.25,cm", "font_orientation=0"}));
    caliper.set_suffix("LAT");
    caliper.set_owner("dr");
    // The caliper's own attributes come first, with the suffix before the calibration, and the
    // shared owner and orientation follow.
    EXPECT_EQ(attributes_of(caliper),
              (std::vector<std::string>{"start=3.5,-2", "end=7,0", "suffix=LAT", "calibration=0.5,0.25,cm",
                                        "owner=dr", "font_orientation=0"}));
    EXPECT_EQ(read_attribute(caliper, "colour", "red"), -1);

    rq_log_capture cap;
    EXPECT_EQ(caliper.set_point(2, 1, 1), -1);
    EXPECT_EQ(caliper.get_point(-1, x, y), -1);
    // The lowest precision is 1. A smaller value is raised and logged, and the rest of the scale
    // is still taken.
    caliper.set_scale(1, 1, 0, 0);
    EXPECT_EQ(caliper.precision, 1);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_caliper_class::set_scale: attempt to set precision to 0.  Setting to 1 instead"));
    // No layout has been made so far. Text, lines, moves and the control point depend on one and
    // must refuse instead of returning leftovers.
    EXPECT_EQ(text_of(caliper, 0), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_caliper_class::get_text: the setup_object() has not been run for this caliper."));
    EXPECT_TRUE(primitive(caliper, 0).empty());
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: the setup_object() has not been run for this caliper."));
    EXPECT_EQ(caliper.do_final_move(1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_caliper_class::do_final_move: the caliper object has not been set up yet"));
    int32_t cx = 0, cy = 0;
    EXPECT_EQ(caliper.get_control_point(cx, cy), -1);

    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    // From here on the layout exists, so the refusals below are about a wrong kind or a wrong
    // number.
    lay_out(caliper, a);
    const POINT* points = nullptr;
    int32_t n = 0;
    EXPECT_EQ(caliper.get_primitive(0, 3, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: object is a caliper.  There are no primitive types: 3"));
    EXPECT_EQ(caliper.get_primitive(1, 1, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: unable to get polyline object #1.  only #0 is a valid number"));
    EXPECT_EQ(text_of(caliper, 1), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_caliper_class::get_text: unable to get text object #1.  only #0 is a valid number"));
    EXPECT_EQ(caliper.get_number_of_primitives(1), 1);
    EXPECT_EQ(caliper.get_number_of_primitives(3), 0);
}

TEST(CaptionCaliper, MoveCopyAndCompare) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_caliper_class caliper;
    caliper.set_points(100, 100, 200, 150);
    layout_args a;
    a.table = table.data();
    lay_out(caliper, a);
    region_rect before;
    caliper.get_bounding_box(before);
    const std::vector<POINT> line = primitive(caliper, 0);
    norva_string_class text;
    int32_t tx = 0, ty = 0;
    // The position before the move is noted; the move must carry the label along as well as the
    // line.
    caliper.get_text(0, text, tx, ty);

    // The copy is made before the move so that it can show it has a layout of its own and does not
    // share the original's points.
    std::unique_ptr<base_caption_item_class> copy(caliper.clone());
    ASSERT_EQ(caliper.do_final_move(5, -3), 0);
    region_rect after;
    caliper.get_bounding_box(after);
    EXPECT_EQ(after.x, before.x + 5);
    EXPECT_EQ(after.y, before.y - 3);
    EXPECT_EQ(primitive(caliper, 0)[0].x, line[0].x + 5);
    int32_t mx = 0, my = 0;
    caliper.get_text(0, text, mx, my);
    EXPECT_EQ(mx, tx + 5);
    EXPECT_EQ(my, ty - 3);
    int32_t cx = 0, cy = 0;
    caliper.get_control_point(cx, cy);
    EXPECT_EQ(cx, 105);
    EXPECT_EQ(cy, 97);
    float x = 0, y = 0;
    caliper.get_point(0, x, y);
    // The move shifts what was laid out for the screen. The measured points stay, so the next
    // setup_object would start from 100 again.
    EXPECT_FLOAT_EQ(x, 100);

    // The copy kept the layout it was made with.
    EXPECT_EQ(primitive(*copy, 0)[0].x, line[0].x);
    caption_caliper_class& other = dynamic_cast<caption_caliper_class&>(*copy);
    other.set_suffix("differs");
    // Equality looks at the points, so neither the different suffix nor the moved layout counts.
    // One pixel in the end point does.
    EXPECT_TRUE(other == caliper);
    other.set_point(1, 200, 151);
    EXPECT_TRUE(other != caliper);
}

// ---------------------------------------------------------------- angle

struct angle_case {
    // In the order arm 1 start, arm 1 end, arm 2 start, arm 2 end, x before y.
    float points[8];
    const char* angle;
    const char* supplement;
};

// Taking a reference to an array lets the callers write the eight numbers in braces. The points
// are set before the layout, since changing a point clears an existing one.
void lay_out_angle(caption_angle_class& angle, const float (&p)[8], const std::vector<caption_char_extents>& table) {
    angle.set_points(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    layout_args a;
    a.table = table.data();
    lay_out(angle, a);
}

TEST(CaptionAngle, AnglesAndSupplements) {
    const std::vector<caption_char_extents> table = fixed_table();
    const float c60 = 100 + 100 * 0.5f, s60 = 100 + 100 * std::sqrt(3.0f) / 2;
    // The arms are turned to point away from their crossing before the angle is taken, so the
    // direction in which an arm was drawn does not matter. In the fourth row the lines cross at
    // 150, 0, past both arms, and one arm then points left and the other down: 90. The last row
    // has the directions (30, 40) and (-30, -40), exactly opposite, hence 180 and 0. Values show
    // three significant digits, so 60.0 stands beside 120.
    const angle_case cases[] = {
        // Right angle at a shared vertex.
        {{100, 100, 200, 100, 100, 100, 100, 200}, "90.0", "90.0"},
        {{100, 100, 200, 100, 100, 100, c60, s60}, "60.0", "120"},
        // Arm 1 drawn toward the vertex: laid out outwards, still 60.
        {{200, 100, 100, 100, 100, 100, c60, s60}, "60.0", "120"},
        // Arms that do not touch, meeting beyond their ends.
        {{0, 0, 100, 0, 150, 50, 150, 200}, "90.0", "90.0"},
        // Parallel and opposite arms do not meet.
        {{0, 0, 100, 0, 0, 50, 100, 50}, "0", "180"},
        {{0, 0, 100, 0, 100, 50, 0, 50}, "180", "0"},
        {{0, 0, 30, 40, 100, 0, 70, -40}, "180", "0"},
    };
    for (const angle_case& c : cases) {
        caption_angle_class angle;
        rq_log_capture cap;
        lay_out_angle(angle, c.points, table);
        EXPECT_EQ(text_of(angle, 0), c.angle) << c.angle << " " << c.points[0];
        EXPECT_EQ(text_of(angle, 1), c.supplement) << c.supplement << " " << c.points[0];
        EXPECT_TRUE(rq_logged(cap, 'D', std::string("caption_angle_class::setup_object: labels \"") + c.angle +
                                            "\" and \"" + c.supplement + "\" of arms "));
    }
}

TEST(CaptionAngle, VertexTicksAndLabelPlacement) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_angle_class angle;
    // Arm 1 is given from its far end toward the corner, to show that the layout turns it round.
    lay_out_angle(angle, {200, 100, 100, 100, 100, 100, 100, 200}, table);
    ASSERT_EQ(angle.arms_meet, 1);
    EXPECT_FLOAT_EQ(angle.vertex.x, 100);
    EXPECT_FLOAT_EQ(angle.vertex.y, 100);
    EXPECT_EQ(angle.arms_clockwise, 1);
    // Arm 1 now runs from the vertex out; its tick stands on one side, arm
    // 2's crosses it. T = 0.0065 of 512.
    const std::vector<std::pair<int, int>> arm1 = {{100, 100}, {150, 100}, {150, 103}, {150, 100}, {200, 100}};
    EXPECT_EQ(pairs(primitive(angle, 0)), arm1);
    // The tick on arm 2 goes to 103 and across to 97, then back to the middle, which is why this
    // line has two points more.
    const std::vector<std::pair<int, int>> arm2 = {{100, 100}, {100, 150}, {103, 150}, {97, 150},
                                                   {100, 150}, {100, 150}, {100, 200}};
    EXPECT_EQ(pairs(primitive(angle, 1)), arm2);
    EXPECT_EQ(angle.get_dodecant(1), 9);
    EXPECT_EQ(angle.get_dodecant(0), 0);
    // Number 2 asks for the direction between the arms. Halfway between right and down is (1, 1),
    // which the dodecant table above puts in 10.
    EXPECT_EQ(angle.get_dodecant(2), 10);
    const double t = 0.0065 * 512;
    norva_string_class text;
    float x = 0, y = 0;
    int32_t pos = 0, justification = 0;
    angle.angle_label.get_text_and_position(text, x, y, pos, justification);
    EXPECT_EQ(justification, 0);
    // The labels sit at the middle of arm 2, one pixel past the ends of its tick: 100 + 3.328 + 1
    // on the inner side for the angle and 100 - 3.328 - 1 on the outer side for its supplement.
    EXPECT_FLOAT_EQ(x, static_cast<float>(100 + t + 1));
    EXPECT_FLOAT_EQ(y, 150);
    angle.supplement_label.get_text_and_position(text, x, y, pos, justification);
    EXPECT_EQ(justification, 8);
    EXPECT_FLOAT_EQ(x, static_cast<float>(100 - t - 1));
    int32_t cx = 0, cy = 0;
    ASSERT_EQ(angle.get_control_point(cx, cy), 0);
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 100);

    // Parallel arms: no vertex, the ticks on the side of a clockwise pair,
    // the labels still at arm 2's middle.
    caption_angle_class parallel;
    // Both arms run right, 50 apart. With the pair taken as clockwise the ticks face each other:
    // the upper arm's goes down to 3 and the lower arm's up to 47.
    lay_out_angle(parallel, {0, 0, 100, 0, 0, 50, 100, 50}, table);
    EXPECT_EQ(parallel.arms_meet, 0);
    EXPECT_EQ(parallel.arms_clockwise, 1);
    EXPECT_EQ(primitive(parallel, 0)[2].y, 3);
    EXPECT_EQ(primitive(parallel, 1)[2].y, 47);
    parallel.angle_label.get_text_and_position(text, x, y, pos, justification);
    // Arm 2 is horizontal here, so the tick length moves the label in y while the extra pixel
    // still goes along x.
    EXPECT_FLOAT_EQ(x, 51);
    EXPECT_FLOAT_EQ(y, static_cast<float>(50 - t));

    // Opposite diagonal arms: no crossing is computed, nothing is infinite.
    caption_angle_class opposite;
    // The two directions cancel exactly, and a crossing would need a division by zero. The vertex
    // keeps its 0, and the limits on the box show that no huge coordinate got into the layout.
    lay_out_angle(opposite, {0, 0, 30, 40, 100, 0, 70, -40}, table);
    EXPECT_EQ(opposite.arms_meet, 0);
    EXPECT_FLOAT_EQ(opposite.vertex.x, 0);
    region_rect box;
    opposite.get_bounding_box(box);
    EXPECT_LT(box.width, 200);
    EXPECT_LT(box.height, 200);
}

TEST(CaptionAngle, DisplayedValueScaleAndRefusals) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_angle_class angle;
    // The given value replaces the measured one: these arms enclose 45 degrees and the label still
    // says 90. There is no supplement to show then, so the second label is empty.
    ASSERT_EQ(angle.set_displayed_value(90, 1), 0);
    lay_out_angle(angle, {0, 0, 100, 0, 0, 0, 70, 70}, table);
    EXPECT_EQ(text_of(angle, 0), "90.0");
    EXPECT_EQ(text_of(angle, 1), "");
    // Two digits and at most one decimal give "90". The labels are built during the layout, so the
    // change shows after the second lay_out.
    angle.set_scale(2, 1);
    layout_args a;
    a.table = table.data();
    lay_out(angle, a);
    EXPECT_EQ(text_of(angle, 0), "90");
    float value = 0;
    int32_t show = 0;
    angle.get_displayed_value(value, show);
    EXPECT_FLOAT_EQ(value, 90);
    EXPECT_EQ(show, 1);

    rq_log_capture cap;
    // Both values are raised to their lowest limits, 1 and 0, and each one is logged.
    angle.set_scale(0, -2);
    EXPECT_EQ(angle.precision, 1);
    EXPECT_EQ(angle.maximum_decimals, 0);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_angle_class::set_scale: attempt to set precision to 0.  Setting to 1 instead"));
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_angle_class::set_scale: attempt to set maximum_decimals to -2.  Setting to 0 instead"));
    EXPECT_EQ(angle.set_point(4, 1, 1), -1);
    float x = 0, y = 0;
    EXPECT_EQ(angle.get_point(4, x, y), -1);
    // Numbers 0 to 2 are known here, two arms and the direction between them, while points go up
    // to 3 and the texts and lines to 1.
    EXPECT_EQ(angle.get_dodecant(3), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_angle_class::get_dodecant: unknown which_line_enum: 3"));
    EXPECT_EQ(text_of(angle, 2), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_angle_class::get_text: unable to get text object #2.  only #0-1 are valid numbers"));
    EXPECT_TRUE(primitive(angle, 2).empty());
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: unable to get polyline object #2.  only #0-1 are valid numbers"));

    // A calculation clears the layout; a point change does too.
    angle.set_needs_calculation(1);
    // A null argument is accepted. The call clears the request and the layout together, so the
    // caption has to be laid out again before it can be moved or read.
    EXPECT_EQ(angle.calculate_caption(nullptr), 0);
    EXPECT_EQ(angle.get_needs_calculation(), 0);
    EXPECT_EQ(angle.is_set_up, 0);
    EXPECT_EQ(angle.do_final_move(1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_angle_class::do_final_move: the angle object has not been set up yet"));
    EXPECT_EQ(text_of(angle, 0), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_angle_class::get_text: the setup_object() has not been run for this angle."));
    const POINT* points = nullptr;
    int32_t n = 0;
    // The angle has no layout at this point, yet the refusal names the kind: the kind is checked
    // first.
    EXPECT_EQ(angle.get_primitive(0, 3, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: object is a angle.  There are no primitive types: 3"));
}

TEST(CaptionAngle, Attributes) {
    caption_angle_class angle;
    EXPECT_EQ(read_attribute(angle, "ARM1_START", "1,2"), 0);
    EXPECT_EQ(read_attribute(angle, "arm1_end", "3"), 0);
    EXPECT_EQ(read_attribute(angle, "arm2_start", "5.5,6"), 0);
    // Signs and exponents are understood, and 8e1 is written back as plain 80.
    EXPECT_EQ(read_attribute(angle, "arm2_end", "-7,8e1"), 0);
    // The displayed value can be set through the method but not through an attribute, so reading
    // it fails like an unknown name.
    EXPECT_EQ(read_attribute(angle, "displayed_value", "3"), -1);
    EXPECT_EQ(attributes_of(angle), (std::vector<std::string>{"arm1_start=1,2", "arm1_end=3,0", "arm2_start=5.5,6",
                                                              "arm2_end=-7,80", "font_orientation=0"}));
}

// ---------------------------------------------------------------- ortho caliper

TEST(CaptionOrthoCaliper, HorizontalLineFeetLineAndLabels) {
    const std::vector<caption_char_extents> table = fixed_table();
    caption_ortho_caliper_class caliper;
    // Points 0 and 1 span the reference line, and points 2 and 3 are measured against it. Each
    // change updates the feet and the ends of the line, so they can be checked before any layout.
    caliper.set_point(0, 0, 100);
    caliper.set_point(1, 200, 100);
    caliper.set_point(2, 50, 40);
    caliper.set_point(3, 150, 70);
    EXPECT_NEAR(caliper.foot1.x, 50, 1e-3);
    EXPECT_NEAR(caliper.foot1.y, 100, 1e-3);
    EXPECT_NEAR(caliper.foot2.x, 150, 1e-3);
    EXPECT_NEAR(caliper.foot2.y, 100, 1e-3);
    // The drawn line goes 100 past the outer feet: 50 - 100 = -50 and 150 + 100 = 250. It does not
    // stop at the given points 0 and 200.
    EXPECT_NEAR(caliper.line_ends[0].x, -50, 1e-3);
    EXPECT_NEAR(caliper.line_ends[1].x, 250, 1e-3);
    EXPECT_NEAR(caliper.line_ends[1].y, 100, 1e-3);
    layout_args a;
    a.table = table.data();
    a.origin_x = 60;
    lay_out(caliper, a);
    EXPECT_EQ(caliper.get_number_of_primitives(1), 3);
    // The origin adds 60 to x and nothing to y, so -50 becomes 10 and 250 becomes 310. The
    // perpendiculars run from the foot to the measured point.
    EXPECT_EQ(pairs(primitive(caliper, 0)), (std::vector<std::pair<int, int>>{{10, 100}, {310, 100}}));
    EXPECT_EQ(pairs(primitive(caliper, 1)), (std::vector<std::pair<int, int>>{{110, 100}, {110, 40}}));
    EXPECT_EQ(pairs(primitive(caliper, 2)), (std::vector<std::pair<int, int>>{{210, 100}, {210, 70}}));
    EXPECT_EQ(text_of(caliper, 0), "60.00 pix");
    // The difference is taken between signed distances, with points below the line positive. Here
    // they are -60 and -30, so the first point reads -60 + 30 = -30 and the second +30. Lengths
    // without a sign would give the opposite signs here.
    EXPECT_EQ(text_of(caliper, 1), "(-30.00 pix)");
    EXPECT_EQ(text_of(caliper, 2), "30.00 pix");
    EXPECT_EQ(text_of(caliper, 3), "(+30.00 pix)");
    // Both labels of each point stand above it, the length on top: h = 13.
    norva_string_class text;
    float x = 0, y = 0;
    int32_t pos = 0, justification = 0;
    caliper.length1_label.get_text_and_position(text, x, y, pos, justification);
    EXPECT_EQ(justification, CAPTION_BOTTOM_MIDDLE);
    EXPECT_FLOAT_EQ(x, 110);
    // The length stands two text heights above the point and the difference one, so they do not
    // overlap: 14 and 27 for the point at 40.
    EXPECT_FLOAT_EQ(y, 40 - 26);
    caliper.difference2_label.get_text_and_position(text, x, y, pos, justification);
    EXPECT_FLOAT_EQ(y, 70 - 13);
    int32_t cx = 0, cy = 0;
    ASSERT_EQ(caliper.get_control_point(cx, cy), 0);
    // The control point is the first end of the drawn line on the screen, -50 + 60, and not the
    // given point 0.
    EXPECT_EQ(cx, 10);
    EXPECT_EQ(cy, 100);

    // Prefix, suffix and a unit; points below the line put labels below.
    caption_ortho_caliper_class below;
    below.set_point(0, 0, 100);
    below.set_point(1, 200, 100);
    below.set_point(2, 50, 150);
    below.set_point(3, 150, 120);
    below.set_scale(0.5f, 0.5f, 1, 4);
    below.set_prefix("d=");
    below.set_suffix("AP");
    lay_out(below, a);
    // Distances of 50 and 20 at a scale of 0.5 give 25 and 10. The prefix goes inside the brackets
    // and before the sign, and millimetres again show one decimal. The first difference is now
    // positive because both points lie below the line.
    EXPECT_EQ(text_of(below, 0), "d=25.0 mm AP");
    EXPECT_EQ(text_of(below, 1), "(d=+15.0 mm AP)");
    EXPECT_EQ(text_of(below, 3), "(d=-15.0 mm AP)");
    below.length1_label.get_text_and_position(text, x, y, pos, justification);
    EXPECT_EQ(justification, CAPTION_TOP_MIDDLE);
    // Below the line the order from top to bottom stays the same: the length first at 163, then
    // the difference at 176.
    EXPECT_FLOAT_EQ(y, 150 + 13);
    below.difference1_label.get_text_and_position(text, x, y, pos, justification);
    EXPECT_FLOAT_EQ(y, 150 + 26);
}

TEST(CaptionOrthoCaliper, SteepLinesAndFewPoints) {
    // A vertical reference line keeps its feet on it and extends along y.
    caption_ortho_caliper_class vertical;
    // A line without extent in x must not be handled through a slope, which would be infinite. The
    // feet keep x = 100 and take y from the measured points.
    vertical.set_point(0, 100, 0);
    vertical.set_point(1, 100, 200);
    vertical.set_point(2, 40, 50);
    vertical.set_point(3, 160, 20);
    EXPECT_NEAR(vertical.foot1.x, 100, 1e-3);
    EXPECT_NEAR(vertical.foot1.y, 50, 1e-3);
    EXPECT_NEAR(vertical.foot2.x, 100, 1e-3);
    EXPECT_NEAR(vertical.foot2.y, 20, 1e-3);
    // Foot 2 lies before foot 1 along y: the line runs from 150 to -80.
    EXPECT_NEAR(vertical.line_ends[0].y, 150, 1e-3);
    EXPECT_NEAR(vertical.line_ends[1].y, -80, 1e-3);
    EXPECT_NEAR(vertical.line_ends[1].x, 100, 1e-3);
    int32_t x = 0, y = 0;
    // This gives the reference point as it was set, not the extended end at -80.
    vertical.get_line_point(1, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    // A sloped line: the foot of (0, 10) on y = x is (5, 5).
    caption_ortho_caliper_class sloped;
    sloped.set_point(0, 0, 0);
    sloped.set_point(1, 100, 100);
    // Three points are enough for the first foot and its length, the distance from (0, 10) to (5,
    // 5). The fourth is never set in this caliper.
    sloped.set_point(2, 0, 10);
    EXPECT_NEAR(sloped.foot1.x, 5, 1e-4);
    EXPECT_NEAR(sloped.foot1.y, 5, 1e-4);
    float length = 0;
    int32_t units = 0;
    sloped.get_perpendicular1_length(length, units);
    EXPECT_NEAR(length, std::sqrt(50.0f), 1e-4);

    // Two points: one line between them.
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    caption_ortho_caliper_class two;
    two.set_point(0, 10, 20);
    two.set_point(1, 30, 40);
    lay_out(two, a);
    EXPECT_EQ(two.get_number_of_primitives(1), 1);
    // Without measured points there are no feet to extend from, so the line is drawn between the
    // two points as given.
    EXPECT_EQ(pairs(primitive(two, 0)), (std::vector<std::pair<int, int>>{{10, 20}, {30, 40}}));

    // Three pairs read: the second perpendicular has no labels.
    caption_ortho_caliper_class three;
    EXPECT_EQ(read_attribute(three, "points", "0,100;200,100;50,40"), 0);
    // The highest index tells the layout which parts exist. At 2 there is a first perpendicular
    // but not a second, so text 2 is refused although the layout itself worked.
    EXPECT_EQ(three.highest_point_index, 2);
    lay_out(three, a);
    EXPECT_EQ(text_of(three, 0), "60.00 pix");
    EXPECT_EQ(text_of(three, 2), "<refused>");
}

TEST(CaptionOrthoCaliper, AttributesAndRefusals) {
    caption_ortho_caliper_class caliper;
    // Reading stops at the first incomplete pair. "5" has no y, so the highest index is 1 and the
    // complete pair after it is ignored too.
    EXPECT_EQ(read_attribute(caliper, "POINTS", "1,2;3,4;5;7,8"), 0);
    EXPECT_EQ(caliper.highest_point_index, 1);
    // A calibration without a unit means none, and it is written back with the word "none".
    EXPECT_EQ(read_attribute(caliper, "calibration", "0.5,0.25"), 0);
    float xs = 0, ys = 0;
    int32_t units = 9;
    caliper.get_scale(xs, ys, units);
    EXPECT_EQ(units, 0);
    EXPECT_FLOAT_EQ(ys, 0.25f);
    EXPECT_EQ(caliper.precision, 4);
    read_attribute(caliper, "suffix", "s");
    read_attribute(caliper, "prefix", "p");
    // Reading again starts over and does not append: four full pairs replace the two from before.
    read_attribute(caliper, "points", "1,2;3,4;5,6;7,8");
    EXPECT_EQ(attributes_of(caliper), (std::vector<std::string>{"points=1,2;3,4;5,6;7,8",
                                                                "calibration=0.5,0.25,none", "suffix=s", "prefix=p",
                                                                "font_orientation=0"}));
    float p[8] = {};
    caliper.get_points(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
    EXPECT_FLOAT_EQ(p[6], 7);

    caption_ortho_caliper_class copy(caliper);
    EXPECT_TRUE(copy == caliper);
    copy.set_point(3, 7, 9);
    EXPECT_TRUE(copy != caliper);

    rq_log_capture cap;
    EXPECT_EQ(caliper.set_point(4, 0, 0), -1);
    EXPECT_EQ(text_of(caliper, 0), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_ortho_caliper_class::get_text: the setup_object() has not been run for this orthocaliper."));
    EXPECT_EQ(caliper.do_final_move(1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_ortho_caliper_class::do_final_move: the ortho caliper object has not been set up yet"));
    int32_t cx = 0, cy = 0;
    EXPECT_EQ(caliper.get_control_point(cx, cy), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_ortho_caliper_class::get_control_point: the transline object has not been set up yet"));
    // The precision of 1 stays in force to the end of this test and explains the short numbers in
    // the last labels.
    caliper.set_scale(1, 1, 0, -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_ortho_caliper_class::set_scale: attempt to set precision to -1.  Setting to 1 instead"));
    read_attribute(caliper, "points", "0,100;200,100;50,40;150,70");
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    lay_out(caliper, a);
    // There are four texts, 0 to 3: length and difference for the first perpendicular, then for
    // the second.
    EXPECT_EQ(text_of(caliper, 4), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_ortho_caliper_class::get_text: invalid object number object #4"));
    const POINT* points = nullptr;
    int32_t n = 0;
    EXPECT_EQ(caliper.get_primitive(0, 2, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: object is a transline.  There are no primitive types: 2"));
    EXPECT_EQ(caliper.get_primitive(3, 1, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: unable to get polyline object #3.  only #0 is a valid number"));
    region_rect before, after;
    caliper.length1_label.get_bounding_box(before);
    ASSERT_EQ(caliper.do_final_move(4, 4), 0);
    caliper.length1_label.get_bounding_box(after);
    EXPECT_EQ(after.x, before.x + 4);

    // Point 2 moved onto the line: its perpendicular loses its labels.
    caliper.set_point(2, 50, 100);
    // The log still holds earlier refusals from do_final_move, which would make the last check
    // fail.
    cap.clear();
    lay_out(caliper, a);
    EXPECT_EQ(text_of(caliper, 0), "<refused>");
    // Precision 1, the prefix and suffix read above; point 2 on the line
    // counts 0 against point 3's -30.
    EXPECT_EQ(text_of(caliper, 2), "p30 pix s");
    // Signed distances again: point 3 lies 30 above the line, so it counts -30 against 0.
    EXPECT_EQ(text_of(caliper, 3), "(p-30 pix s)");
    // The first perpendicular has no labels to move, and that must neither fail the move nor leave
    // an error in the log.
    ASSERT_EQ(caliper.do_final_move(1, 1), 0);
    EXPECT_FALSE(cap.contains("do_final_move"));
}

}  // namespace
}  // namespace caption_test
