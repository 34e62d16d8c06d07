// The pointing shapes: block arrows and line arrows, the anchored text with
// its leader, and the implant vector item with its transform.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/planes/rotated_coordinates.h"
#include "markup/captions/caption_anchor_text.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_ortho_vector.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"

namespace caption_test {
namespace {

using port::win::DWORD;
using port::win::POINT;

// Pairs of ints stand in for POINT because std::pair already has the equality that EXPECT_EQ
// needs, so a whole outline can be compared in one expectation.
typedef std::vector<std::pair<int, int>> point_list;

// Copies the coordinates in order and leaves nothing out, so the number of points and their
// sequence are part of each comparison.
point_list pairs(const std::vector<POINT>& points) {
    point_list out;
    for (const POINT& p : points) out.emplace_back(p.x, p.y);
    return out;
}

// ---------------------------------------------------------------- arrows

TEST(CaptionArrow, OutlineFollowsLengthAndRotation) {
    struct Case {
        // x1 and y1 are the second point, while the first is fixed at (100, 100). The outline is
        // in screen pixels, after zoom. It starts and ends at the tip, so a closed shape of seven
        // corners takes eight points.
        float x1, y1, rotation;
        int32_t zoom;
        point_list outline;
    };
    const Case cases[] = {
        {119, 100, 0, 1, {{100, 100}, {107, 93}, {107, 97}, {119, 97}, {119, 103}, {107, 103}, {107, 107}, {100, 100}}},
        {119, 100, 90, 1, {{100, 100}, {93, 93}, {97, 93}, {97, 81}, {103, 81}, {103, 93}, {107, 93}, {100, 100}}},
        // The length is the screen distance: twice as long at zoom 2.
        {119, 100, 180, 2, {{200, 200}, {186, 214}, {186, 206}, {162, 206}, {162, 194}, {186, 194}, {186, 186},
                            {200, 200}}},
        // Both points on one spot: eight points at the tip.
        {100, 100, 45, 1, point_list(8, {100, 100})},
    };
    for (const Case& c : cases) {
        caption_arrow_class arrow;
        arrow.set_point(0, 100, 100);
        arrow.set_point(1, c.x1, c.y1);
        arrow.set_rotation(c.rotation);
        layout_args a;
        a.zoom_x = a.zoom_y = static_cast<float>(c.zoom);
        // Layout comes after the points and the rotation are set, since the outline and the
        // control point are computed from them here. At zoom 2 the length 19 becomes 38, and the
        // head grows from 7 to 14 pixels with it.
        lay_out(arrow, a);
        EXPECT_EQ(pairs(primitive(arrow, 0)), c.outline) << c.rotation;
        int32_t x = 0, y = 0;
        // The control point is the tip. It depends on the zoom but not on the rotation, so one
        // formula covers all the cases.
        ASSERT_EQ(arrow.get_control_point(x, y), 0);
        EXPECT_EQ(x, 100 * c.zoom);
    }
}

TEST(CaptionArrow, RefusalsAndAttributes) {
    caption_arrow_class arrow;
    rq_log_capture cap;
    EXPECT_EQ(arrow.set_point(2, 1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_arrow_class::set_point: num must be 0 or 1"));
    float x = 0, y = 0;
    EXPECT_EQ(arrow.get_point(-1, x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_arrow_class::get_point: num must be 0 or 1"));
    // A good value goes in first, so that the refused ones below can be seen to leave it in place.
    ASSERT_EQ(arrow.set_magnitude(2.5f), 0);
    EXPECT_EQ(arrow.set_magnitude(-1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_arrow_class::set_magnitude: magnitude less than 0"));
    // NaN needs its own expectation because a plain "less than 0" comparison is false for it and
    // would let it through.
    EXPECT_EQ(arrow.set_magnitude(std::nanf("")), -1);
    EXPECT_FLOAT_EQ(arrow.get_magnitude(), 2.5f);
    EXPECT_EQ(text_of(arrow, 0), "<refused>");
    EXPECT_EQ(arrow.get_number_of_texts(), 0);
    // From here to the control point check the arrow has not been laid out, so moving it and
    // asking for its shape or its control point must fail and log instead of handing out unset
    // points.
    EXPECT_EQ(arrow.do_final_move(1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_arrow_class::do_final_move: the arrow object has not been set up yet"));
    EXPECT_TRUE(primitive(arrow, 0).empty());
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: the setup_object() has not been run for this arrow."));
    int32_t cx = 0, cy = 0;
    EXPECT_EQ(arrow.get_control_point(cx, cy), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_arrow_class::get_control_point: the arrow object has not been set up yet"));

    // Attribute names match whatever their case, as "START", "end" and "Magnitude" show.
    EXPECT_EQ(read_attribute(arrow, "START", "10,20"), 0);
    EXPECT_EQ(read_attribute(arrow, "end", "30.5,-4"), 0);
    // The 0 says that the name was recognised, not that the value was taken: -3 is refused and the
    // magnitude stays at 2.5.
    EXPECT_EQ(read_attribute(arrow, "Magnitude", "-3"), 0);
    EXPECT_FLOAT_EQ(arrow.get_magnitude(), 2.5f);
    EXPECT_EQ(read_attribute(arrow, "rotation", "135.5"), 0);
    EXPECT_EQ(attributes_of(arrow), (std::vector<std::string>{"start=10,20", "end=30.5,-4", "magnitude=2.5",
                                                              "rotation=135.5", "font_orientation=0"}));
    // Equality leaves the rotation out: 0 against 135.5 still compares equal, while one pixel in
    // the start point makes the arrows differ. Code that uses == to detect edits will not notice a
    // turned arrow.
    caption_arrow_class other(arrow);
    other.set_rotation(0);
    EXPECT_TRUE(other == arrow);
    other.set_point(0, 10, 21);
    EXPECT_TRUE(other != arrow);

    lay_out(arrow, layout_args{});
    region_rect before, after;
    arrow.get_bounding_box(before);
    const POINT* points = nullptr;
    int32_t n = 0;
    EXPECT_EQ(arrow.get_primitive(0, 3, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: object is a arrow.  There are no primitive types: 3"));
    EXPECT_EQ(arrow.get_primitive(1, 1, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_primitive: unable to get polyline object #1.  only #0 is a valid number"));
    // The tip is copied by value before the move, because the move shifts the laid-out points and
    // a reference could follow them.
    const POINT tip = primitive(arrow, 0)[0];
    ASSERT_EQ(arrow.do_final_move(3, 4), 0);
    EXPECT_EQ(primitive(arrow, 0)[0].x, tip.x + 3);
    EXPECT_EQ(primitive(arrow, 0)[0].y, tip.y + 4);
}

// The line arrow is one continuous polyline: barb, tip, tail, tip, other barb, tip. The pen goes
// back over the shaft so that no second polyline is needed. The barbs lie an eighth of the length
// back and an eighth out to the side: for the 80 pixel arrow ending at (90, 10) that is 10 each
// way, giving (80, 20) and (80, 0). With both points on one spot there is no direction for a head,
// and two equal points remain.
TEST(CaptionLineArrow, HeadPointsAndLabel) {
    struct Case {
        float x0, y0, x1, y1;
        point_list line;
    };
    const Case cases[] = {
        {10, 10, 90, 10, {{80, 20}, {90, 10}, {10, 10}, {90, 10}, {80, 0}, {90, 10}}},
        {50, 50, 50, 130, {{40, 120}, {50, 130}, {50, 50}, {50, 130}, {60, 120}, {50, 130}}},
        {30, 30, 30, 30, {{30, 30}, {30, 30}}},
    };
    for (const Case& c : cases) {
        caption_line_arrow_class arrow;
        arrow.set_points(c.x0, c.y0, c.x1, c.y1);
        lay_out(arrow, layout_args{});
        EXPECT_EQ(pairs(primitive(arrow, 0)), c.line) << c.x0 << "," << c.y0;
    }

    // No label: one text slot that answers with nothing.
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    // The layout arguments take a bare pointer into the vector, so the table has to outlive the
    // lay_out calls that use it.
    a.table = table.data();
    caption_line_arrow_class arrow;
    arrow.set_points(10, 100, 90, 100);
    lay_out(arrow, a);
    rq_log_capture cap;
    EXPECT_EQ(arrow.get_number_of_texts(), 1);
    EXPECT_EQ(text_of(arrow, 0), "");
    EXPECT_TRUE(rq_logged(cap, 'D', "caption_line_arrow_class::get_text: text caption is null, this is a normal line arrow class."));

    // A label off the tail, away from the shaft: it ends left of a
    // rightward arrow's start, centred on its line, and stands centred above
    // a downward arrow's start.
    arrow.set_text_string("fx");
    norva_string_class text;
    int32_t x = 0, y = 0;
    struct label_case {
        float x0, y0, x1, y1;
        int32_t x, y;
    };
    // In the fixed table "fx" is 20 pixels wide. Left of a start at x 100 it begins at 76 and ends
    // at 96, which leaves a gap of 4. Above a downward arrow it begins at 100 - 20 / 2 = 90. The y
    // values are base lines, not top edges.
    for (const label_case& c : {label_case{100, 100, 180, 100, 76, 103}, label_case{100, 100, 100, 180, 90, 93}}) {
        arrow.set_points(c.x0, c.y0, c.x1, c.y1);
        lay_out(arrow, a);
        ASSERT_EQ(arrow.get_text(0, text, x, y), 0);
        EXPECT_EQ(text.str(), "fx");
        EXPECT_EQ(x, c.x) << c.x1 << "," << c.y1;
        EXPECT_EQ(y, c.y) << c.x1 << "," << c.y1;
    }
    // Off the tail it would leave the image: centred above the middle.
    arrow.set_points(10, 100, 90, 100);
    lay_out(arrow, a);
    ASSERT_EQ(arrow.get_text(0, text, x, y), 0);
    EXPECT_EQ(x, 50 - 10);
    EXPECT_EQ(y, 100 - 3);
    norva_string_class label;
    arrow.get_text_string(label);
    EXPECT_EQ(label.str(), "fx");
    region_rect box, label_box;
    arrow.get_bounding_box(box);
    arrow.label_item.get_bounding_box(label_box);
    // The arrow's box has to take in the label as well, and the label is what reaches highest
    // here.
    EXPECT_LE(box.y, label_box.y);
    // The final move carries label and line together: the base line goes from 97 to 102 and the
    // tip from 100 to 105.
    ASSERT_EQ(arrow.do_final_move(0, 5), 0);
    arrow.get_text(0, text, x, y);
    EXPECT_EQ(y, 102);
    EXPECT_EQ(primitive(arrow, 0)[1].y, 105);

    // Near the image's top edge the label is moved down inside it.
    arrow.set_points(10, 5, 90, 5);
    lay_out(arrow, a);
    arrow.get_text(0, text, x, y);
    EXPECT_EQ(y, 10);
}

TEST(CaptionLineArrow, WeightRefusalsAndAttributes) {
    caption_line_arrow_class arrow;
    rq_log_capture cap;
    EXPECT_EQ(arrow.set_point(2, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::set_point: num must be 0 or 1"));
    float x = 0, y = 0;
    EXPECT_EQ(arrow.get_point(2, x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::get_point: num must be 0 or 1"));
    // Never given a weight: written as 1, with the error.
    EXPECT_EQ(attributes_of(arrow),
              (std::vector<std::string>{"start=0,0", "end=0,0", "weight=1", "font_orientation=0"}));
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::get_weight: weight less than or equal to 0"));
    ASSERT_EQ(arrow.set_weight(3), 0);
    // Zero is refused along with negative weights, and a refused value leaves the earlier 3 in
    // place.
    for (int32_t bad : {0, -3}) {
        EXPECT_EQ(arrow.set_weight(bad), -1);
        EXPECT_EQ(arrow.get_weight(), 3);
    }
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_arrow_class::set_weight: weight less than or equal to 0"));
    // As with the magnitude, a known attribute with an unusable value still returns 0, and the
    // weight does not change.
    EXPECT_EQ(read_attribute(arrow, "WEIGHT", "0"), 0);
    EXPECT_EQ(arrow.get_weight(), 3);
    // A number too large for 32 bits is held at the largest int32_t; it neither wraps around nor
    // counts as refused.
    EXPECT_EQ(read_attribute(arrow, "weight", "99999999999"), 0);
    EXPECT_EQ(arrow.get_weight(), 2147483647);
    // One number without a comma sets x alone. The start's y was already 0, so this case does not
    // tell whether a missing y is reset or kept.
    EXPECT_EQ(read_attribute(arrow, "start", "12.5"), 0);
    arrow.get_point(0, x, y);
    EXPECT_FLOAT_EQ(x, 12.5f);
    EXPECT_FLOAT_EQ(y, 0);
    // An unknown name is what gives -1. The label's text cannot be set through an attribute called
    // "label".
    EXPECT_EQ(read_attribute(arrow, "label", "x"), -1);

    // Once a label is set, asking for it before layout is refused, because it has no position yet.
    // Without a label the same call answers with an empty text.
    arrow.set_text_string("not set up");
    EXPECT_EQ(text_of(arrow, 0), "<refused>");
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::get_text: the setup_object() has not been run for this caliper."));
    EXPECT_EQ(arrow.do_final_move(1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::do_final_move: the arrow object has not been set up yet"));
    const POINT* points = nullptr;
    int32_t n = 0;
    EXPECT_EQ(arrow.get_primitive(0, 1, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::get_primitive: the setup_object() has not been run for this arrow."));
    // The arrow is still not laid out, yet the wrong type is expected to be reported under its own
    // message.
    EXPECT_EQ(arrow.get_primitive(0, 2, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_line_arrow_class::get_primitive: object is a arrow.  There are no primitive types: 2"));

    // Neither the weight nor the label counts in the comparison; a changed end point does.
    caption_line_arrow_class copy(arrow);
    copy.set_weight(1);
    copy.set_text_string("other");
    EXPECT_TRUE(copy == arrow);
    copy.set_point(1, 1, 0);
    EXPECT_TRUE(copy != arrow);
}

// ---------------------------------------------------------------- anchored text

TEST(CaptionAnchorText, CornerOrderTurnsTheText) {
    struct Case {
        caption_point_f c1, c2;
        int32_t quarters;
    };
    const Case cases[] = {
        {{100, 200}, {50, 20}, 2}, {{10, 200}, {50, 20}, 1}, {{100, 20}, {50, 200}, 3}, {{10, 20}, {50, 200}, 0}};
    for (const Case& c : cases) {
        caption_anchor_pt_text_class item;
        ASSERT_EQ(item.set_text_bounding_box(1, c.c1, c.c2), 0);
        EXPECT_EQ(item.get_text_rotation_quarters(), c.quarters) << c.c1.x << "," << c.c1.y;
    }
    // Without a box the orientation stays.
    caption_anchor_pt_text_class none;
    // These are the corners that give 2 quarters above; with the box flag at 0 they must not turn
    // the text.
    none.set_text_bounding_box(0, {100, 200}, {50, 20});
    EXPECT_EQ(none.get_text_rotation_quarters(), 0);
}

TEST(CaptionAnchorText, BoxAnchorLeaderAndBlanking) {
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();

    // A box at (100, 100) and an anchor below and right of it.
    caption_anchor_pt_text_class item;
    item.set_parameters(1, {100, 100}, {200, 150}, 1, {300, 300}, "note", CAPTION_TOP_LEFT);
    lay_out(item, a);
    ASSERT_EQ(item.is_set_up, 1);
    int32_t x = 0, y = 0;
    norva_string_class text;
    ASSERT_EQ(item.get_text(0, text, x, y), 0);
    EXPECT_EQ(text.str(), "note");
    // Top left at the corner: the base line lies an ascent lower.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 110);
    // The leader leaves the box's lower edge 2 pixels below its middle.
    region_rect text_box;
    // The leader is measured from the box around the laid-out text, not from the corners passed
    // in, so the expected attachment point is taken from text_item.
    item.text_item.get_bounding_box(text_box);
    ASSERT_EQ(item.get_control_point(x, y), 0);
    EXPECT_EQ(x, text_box.x + text_box.width / 2);
    EXPECT_EQ(y, text_box.y + text_box.height + 2);
    const std::vector<POINT> leader = primitive(item, 0);
    ASSERT_EQ(leader.size(), 6u);
    // Barb, tip, back to the box, tip, barb, tip.
    for (int i : {1, 3, 5}) {
        EXPECT_EQ(leader[i].x, 300);
        EXPECT_EQ(leader[i].y, 300);
    }
    EXPECT_EQ(leader[2].x, x);
    EXPECT_EQ(leader[2].y, y);
    const double length = std::hypot(300.0 - x, 300.0 - y);
    // A barb lies an eighth of the leader back and an eighth sideways, so its distance from the
    // tip is that eighth times the square root of 2. The 1.5 allows for rounding to whole pixels.
    for (int i : {0, 4}) EXPECT_NEAR(std::hypot(300.0 - leader[i].x, 300.0 - leader[i].y), length / 8 * std::sqrt(2.0), 1.5);
    region_rect box, leader_box;
    item.get_bounding_box(box);
    item.leader_line.get_bounding_box(leader_box);
    EXPECT_LE(box.x, text_box.x);
    EXPECT_GE(box.bottom(), leader_box.bottom());

    // An anchor on the attachment point: a two-point leader.
    item.set_anchor_point(1, {static_cast<float>(x), static_cast<float>(y)});
    lay_out(item, a);
    EXPECT_EQ(pairs(primitive(item, 0)), (point_list{{x, y}, {x, y}}));

    // An anchor at x 0 is not strictly inside the window: blanked.
    item.set_anchor_point(1, {0, 300});
    lay_out(item, a);
    EXPECT_EQ(item.is_set_up, 0);
    EXPECT_EQ(item.leader_line.get_num_points(), 0);
    // A blanked item still answers the text call with success, giving a single space at (0, 0).
    // Callers that need to know whether it is shown must look at is_set_up.
    ASSERT_EQ(item.get_text(0, text, x, y), 0);
    EXPECT_EQ(text.str(), " ");
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    rq_log_capture cap;
    EXPECT_TRUE(primitive(item, 0).empty());
    EXPECT_TRUE(rq_logged(cap, 'I', "caption_anchor_pt_text_class::get_primitive: the setup_object() has not been run for this arrow."));
    EXPECT_EQ(item.get_control_point(x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_anchor_pt_text_class::get_control_point: the arrow object has not been set up yet"));

    // A box without an anchor shows while the box overlaps the window.
    caption_anchor_pt_text_class boxed;
    boxed.set_parameters(1, {100, 100}, {200, 150}, 0, {0, 0}, "boxed", CAPTION_TOP_LEFT);
    lay_out(boxed, a);
    EXPECT_EQ(text_of(boxed, 0), "boxed");
    // Moved to x 600 to 700, the box no longer overlaps the window and the text is blanked.
    boxed.set_text_bounding_box(1, {600, 100}, {700, 150});
    lay_out(boxed, a);
    EXPECT_EQ(text_of(boxed, 0), " ");
}

TEST(CaptionAnchorText, DisplayUnitsAndPlacementWithoutBox) {
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    // region_rect takes width and height before the position, so this window is 400 wide and 200
    // high at the origin.
    a.window_rect = region_rect(400, 200, 0, 0);

    // Fractions of the window: the box corner at a quarter of each side.
    caption_anchor_pt_text_class fraction;
    fraction.set_parameters(1, {0.25f, 0.25f}, {0.5f, 0.5f}, 1, {0.5f, 0.75f}, "x", CAPTION_TOP_LEFT);
    // Box and anchor have separate unit settings, and both are switched to fractions here. The
    // corner becomes (0.25 x 400, 0.25 x 200) = (100, 50), with the base line an ascent of 10
    // lower, and the anchor (0.5 x 400, 0.75 x 200) = (200, 150).
    fraction.set_box_display_units(1);
    fraction.set_anchor_display_units(1);
    lay_out(fraction, a);
    int32_t x = 0, y = 0;
    norva_string_class text;
    fraction.get_text(0, text, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50 + 10);
    EXPECT_FLOAT_EQ(fraction.anchor_screen.x, 200);
    EXPECT_FLOAT_EQ(fraction.anchor_screen.y, 150);

    // Centred and right-justified texts take their x from the box's middle
    // and its second corner.
    struct Case {
        int32_t justification;
        int32_t x;
    };
    // "A" is 10 pixels wide. Centred on the box's middle at 150 it begins at 145, and ending at
    // the second corner's 200 it begins at 190.
    for (const Case& c : {Case{CAPTION_TOP_MIDDLE, 150 - 5}, Case{CAPTION_TOP_RIGHT, 200 - 10}}) {
        caption_anchor_pt_text_class item;
        item.set_parameters(1, {100, 20}, {200, 60}, 1, {150, 150}, "A", c.justification);
        lay_out(item, a);
        item.get_text(0, text, x, y);
        EXPECT_EQ(x, c.x) << c.justification;
    }

    // No box: the text goes half way from the anchor to the farther edge,
    // then is pulled back to within a box width of the anchor.
    caption_anchor_pt_text_class loose;
    loose.set_parameters(0, {0, 0}, {0, 0}, 1, {100, 50}, "abc", CAPTION_TOP_LEFT);
    lay_out(loose, a);
    ASSERT_EQ(loose.is_set_up, 1);
    int32_t px = 0, py = 0;
    loose.get_control_point(px, py);
    // Half way would put it near (250, 125), 180 pixels off.
    const double d = std::hypot(100.0 - px, 50.0 - py);
    region_rect text_box;
    loose.text_item.get_bounding_box(text_box);
    // The limit is relative to the text's own width, so it holds for other fonts too. The two
    // checks below make sure the text was pulled towards the anchor without crossing it: it stays
    // right of and below (100, 50), on the side of the farther edges.
    EXPECT_LT(d, 2.0 * text_box.width);
    EXPECT_GT(text_box.x, 100);
    EXPECT_GT(text_box.y, 50);
}

TEST(CaptionAnchorText, AttributesTextAndCopies) {
    caption_anchor_pt_text_class item;
    EXPECT_EQ(read_attribute(item, "bounding_box", "1|10,20|30,40"), 0);
    EXPECT_EQ(item.has_box, 1);
    EXPECT_FLOAT_EQ(item.box_corner_1.x, 10);
    EXPECT_FLOAT_EQ(item.box_corner_1.y, 20);
    EXPECT_FLOAT_EQ(item.box_corner_2.x, 30);
    EXPECT_FLOAT_EQ(item.box_corner_2.y, 40);
    // Parts missing from the value become 0 and do not keep what was there: the first corner's y
    // drops from 20 and the second corner's from 40.
    EXPECT_EQ(read_attribute(item, "BOUNDING_BOX", "1|7"), 0);
    EXPECT_FLOAT_EQ(item.box_corner_1.x, 7);
    EXPECT_FLOAT_EQ(item.box_corner_1.y, 0);
    EXPECT_FLOAT_EQ(item.box_corner_2.y, 0);
    EXPECT_EQ(read_attribute(item, "anchor_point", "1|5.5,6"), 0);
    EXPECT_EQ(item.has_anchor, 1);
    EXPECT_FLOAT_EQ(item.anchor_point.x, 5.5f);
    EXPECT_EQ(read_attribute(item, "justify", "middle_middle"), 0);
    EXPECT_EQ(item.justification, CAPTION_MIDDLE_MIDDLE);
    // An unknown justification falls back to top right; it does not keep the middle_middle set
    // just before.
    EXPECT_EQ(read_attribute(item, "justify", "nowhere"), 0);
    EXPECT_EQ(item.justification, CAPTION_TOP_RIGHT);
    EXPECT_EQ(read_attribute(item, "TEXT", "a < b & \"c\""), 0);
    // The display units are not among the attributes, so reading one fails, and the list written
    // below does not hold them either.
    EXPECT_EQ(read_attribute(item, "box_display_units", "1"), -1);
    // Puts back the full box that the shortened value above overwrote, so the written list can be
    // checked against it.
    read_attribute(item, "bounding_box", "1|10,20|30,40");
    item.justification = 1;
    EXPECT_EQ(attributes_of(item),
              (std::vector<std::string>{"bounding_box=1|10,20|30,40", "anchor_point=1|5.5,6", "text=a < b & \"c\"",
                                        "justify=middle_left", "font_orientation=0"}));

    rq_log_capture cap;
    caption_anchor_pt_text_class empty;
    EXPECT_EQ(text_of(empty, 0), "");
    EXPECT_TRUE(rq_logged(cap, 'D', "caption_anchor_pt_text_class::get_text: text caption is null, this is a normal line arrow class."));
    const POINT* points = nullptr;
    int32_t n = 0;
    EXPECT_EQ(empty.get_primitive(0, 3, points, n), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "caption_anchor_pt_text_class::get_primitive: object is a arrow.  There are no primitive types: 3"));

    // A copy shares the laid-out lines and keeps every field.
    const std::vector<caption_char_extents> table = fixed_table();
    layout_args a;
    a.table = table.data();
    caption_anchor_pt_text_class shown;
    shown.set_parameters(1, {10, 10}, {90, 40}, 1, {200, 200}, "two\nlines", CAPTION_TOP_LEFT);
    lay_out(shown, a);
    // clone() hands over ownership, hence the unique_ptr. The copy is used without a layout of its
    // own, which shows that the layout comes along. The line break in the text gives two text
    // slots.
    std::unique_ptr<base_caption_item_class> copy(shown.clone());
    EXPECT_EQ(copy->get_number_of_texts(), 2);
    EXPECT_EQ(text_of(*copy, 1), "lines");
    EXPECT_EQ(primitive(*copy, 0).size(), 6u);
    // Moving the copy shifts its leader tip from 200 to 220 and leaves the original's at 200, so
    // the leader points are not shared between the two.
    ASSERT_EQ(copy->do_final_move(0, 20), 0);
    EXPECT_EQ(primitive(*copy, 0)[1].y, 220);
    EXPECT_EQ(primitive(shown, 0)[1].y, 200);
}

// ---------------------------------------------------------------- implant vectors

TEST(CaptionOrthoVector, RotationKindsAgreeWithTheImageRotation) {
    for (int32_t kind = 0; kind < 8; ++kind) {
        const affine_matrix_class r = caption_rotation_transform(kind, 300, 200);
        // The image is not square and (17, 42) is off its diagonal, so mixing up width and height
        // or x and y would show. The other two points are opposite corners of the image.
        for (const caption_point_f& p : {caption_point_f{0, 0}, caption_point_f{17, 42}, caption_point_f{299, 199}}) {
            double ex = 0, ey = 0, gx = 0, gy = 0;
            get_rotated_pixel(p.x, p.y, 300, 200, kind, ex, ey);
            r.transform_point(p.x, p.y, gx, gy);
            EXPECT_DOUBLE_EQ(gx, ex) << kind;
            EXPECT_DOUBLE_EQ(gy, ey) << kind;
        }
    }
    // The capture starts after the loop, so the count of one line below covers just the unknown
    // kind, which falls back to the identity.
    rq_log_capture cap;
    EXPECT_TRUE(caption_rotation_transform(9, 300, 200).is_equal(affine_matrix_class()));
    EXPECT_EQ(cap.lines().size(), 1u);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_rotated_pixel: HEY, there isn't supposed to be a default case used for rotation"));
}

TEST(CaptionOrthoVector, VectorsCountsAndTransform) {
    caption_ortho_vector_item_class item;
    const caption_point_f one[1] = {{1, 1}};
    // A single point makes no line, so it is dropped without being counted, and an item left
    // without vectors does not become set up.
    item.add_vector(1, one);
    EXPECT_EQ(item.total_points, 0);
    EXPECT_TRUE(item.vectors.empty());
    lay_out(item, layout_args{});
    EXPECT_EQ(item.is_set_up, 0);
    int32_t x = 9, y = 9;
    EXPECT_EQ(item.get_control_point(x, y), -1);

    const caption_point_f three[3] = {{0, 0}, {10, 0}, {10, 10}};
    const caption_point_f four[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 5}};
    item.add_vector(3, three);
    item.add_vector(4, four);
    EXPECT_EQ(item.total_points, 7);
    layout_args a;
    a.rotation_kind = 2;
    lay_out(item, a);
    ASSERT_EQ(item.is_set_up, 1);
    const POINT* points = nullptr;
    const DWORD* counts = nullptr;
    int32_t n = 0;
    // The points of both vectors lie end to end in one array, and counts tells where to split it:
    // indexes 0 to 2 are the first vector and 3 to 6 the second. Index 6 is therefore the point
    // (4, 5), which kind 2 takes to (511 - 4, 511 - 5).
    ASSERT_EQ(item.get_poly_polyline(0, CAPTION_PRIMITIVE_POLY_POLYLINE, points, counts, n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 4u);
    EXPECT_EQ(item.screen_points.length(), 7);
    // Kind 2 on 512 x 512 takes (0, 0) to (511, 511).
    EXPECT_EQ(points[0].x, 511);
    EXPECT_EQ(points[0].y, 511);
    EXPECT_EQ(points[6].x, 507);
    EXPECT_EQ(points[6].y, 506);
    // Without a control point the first screen point answers.
    ASSERT_EQ(item.get_control_point(x, y), 0);
    EXPECT_EQ(x, 511);
    EXPECT_EQ(y, 511);
    EXPECT_EQ(item.get_poly_polyline(1, 3, points, counts, n), -1);
    EXPECT_EQ(item.get_poly_polyline(0, 1, points, counts, n), -1);
    EXPECT_EQ(item.get_number_of_primitives(3), 1);
    EXPECT_EQ(item.get_number_of_primitives(1), 0);
    norva_string_class text;
    EXPECT_EQ(item.get_text(0, text, x, y), -1);
    // This item cannot be copied through clone(), so code that handles items through the base
    // class has to allow for a null result.
    EXPECT_EQ(item.clone(), nullptr);
    EXPECT_STREQ(item.get_xml_type_name(), "BASE");

    // The template transform first, then rotation, zoom and origin: the
    // template point (10, 10) scaled by 2 and moved by (5, 0) is the image
    // pixel (25, 20), on the screen (2 x 25 + 7, 2 x 20 + 3).
    affine_matrix_class t;
    // The order of the two calls matters: scaling first gives 2 x 10 + 5 = 25, while moving first
    // would give 2 x (10 + 5) = 30.
    t.scale(2, 2);
    t.translate(5, 0);
    item.set_transform(t);
    // A changed transform drops the layout, so the item has to be laid out again before its points
    // are used.
    EXPECT_EQ(item.is_set_up, 0);
    // The control point is given in template coordinates and goes through the same steps as the
    // vectors. It equals the third vector point here, so both must end on (57, 43).
    item.set_control_point({10, 10});
    layout_args zoomed;
    zoomed.zoom_x = zoomed.zoom_y = 2;
    zoomed.origin_x = 7;
    zoomed.origin_y = 3;
    lay_out(item, zoomed);
    ASSERT_EQ(item.get_control_point(x, y), 0);
    EXPECT_EQ(x, 57);
    EXPECT_EQ(y, 43);
    item.get_poly_polyline(0, 3, points, counts, n);
    EXPECT_EQ(points[2].x, 57);
    EXPECT_EQ(points[2].y, 43);
    region_rect box;
    item.get_bounding_box(box);
    // The leftmost point is the template's (0, 0): image x 5, screen x 2 x 5 + 7 = 17. The box
    // begins 2 pixels before it, and right() lies 3 past the rightmost point at 57.
    EXPECT_EQ(box.x, 17 - 2);
    EXPECT_EQ(box.right(), 57 + 3);
    // The same transform again keeps the layout.
    item.set_transform(t);
    EXPECT_EQ(item.is_set_up, 1);
    // The move reports success but leaves the laid-out points where they are: the point fetched
    // before it still reads 57.
    EXPECT_EQ(item.do_final_move(5, 5), 0);
    EXPECT_EQ(points[2].x, 57);
}

}  // namespace
}  // namespace caption_test
