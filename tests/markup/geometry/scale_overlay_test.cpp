/*
 * Labels are checked in two stages: first the strings that an image plane works out for the four
 * sides of a displayed rectangle, then the captions and ruler that generate_scale_overlay draws
 * from them. The first group calls calculate_overlay and generate_label directly on planes built
 * from reference geometry. The ScaleOverlay fixture draws into a recording caption list and reads
 * it back by index, so those tests depend on the drawing order: top, bottom, left, right, ruler.
 * Refusals are checked by return value and by log line, which needs the log capture to exist
 * before the call under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "markup/geometry/image_plane.h"
#include "tests/markup/support/plane_fixtures.h"
#include "tests/markup/support/recording_captions.h"
#include "tests/support/log_capture.h"

namespace {

using plane_ref::make;

struct Labels {
    std::string left, right, top, bottom;
};

// The return code is checked with EXPECT, so a failing call still hands back its strings and the
// label comparison reports them too. The two spacings that calculate_overlay also writes are
// dropped here.
Labels overlay(const plane_ref::plane& r, const region_rect& rect, int head_foot = 0, int positions = 1,
               int same_side = 1) {
    auto p = make_plane(r);
    norva_string_class left, right, top, bottom;
    float xs = 0, ys = 0;
    EXPECT_EQ(p->calculate_overlay(rect, head_foot, positions, same_side, left, right, top, bottom, xs, ys), 0);
    return Labels{left.str(), right.str(), top.str(), bottom.str()};
}

void expect_labels(const Labels& got, const Labels& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.bottom, want.bottom);
}

TEST(OrientationLabels, LetterAndPositionForms) {
    struct Case {
        const char* what;
        plane_ref::plane plane;
        region_rect rect;
        int head_foot, positions;
        Labels want;
    };
    // The constructor takes width and height before x and y. 10000 exceeds the size of each plane
    // below, so the labels can only match if the rectangle is cut to the image.
    const region_rect all(10000, 10000, 0, 0);
    // A 512-column row at 0.5 mm from -128 ends at -128 + 256 = 128, giving R128 and L128. When
    // both ends of the row lie on one side of the patient, half the shown width is used instead:
    // -300 to -200 gives R50 and L50. The top and bottom labels in these cases keep their own
    // distances, as A40 and A20 do. The oblique plane gets two letters per side, larger component
    // first, and no number.
    const Case cases[] = {
        {"axial, positions across the origin", axial_plane(0, 512, 512, 0.5), all, 0, 1,
         {"R128", "L128", "A128", "P128"}},
        {"axial, letters only", axial_plane(0, 512, 512, 0.5), all, 0, 0, {"R", "L", "A", "P"}},
        {"oblique row", {make(0, 0, 0), make(0.8, 0.6, 0), make(-0.6, 0.8, 0), 1, 1, 1, 64, 64}, all, 0, 1,
         {"RA", "LP", "AL", "PR"}},
        {"sagittal with head-foot letters", sagittal_plane(0), all, 1, 1, {"A128", "P128", "H128", "F128"}},
        {"sagittal", sagittal_plane(0), all, 0, 1, {"A128", "P128", "S128", "I128"}},
        {"wholly right of the origin", {make(-300, -50, 0), make(1, 0, 0), make(0, 1, 0), 1, 1, 1, 100, 100}, all, 0, 1,
         {"R50", "L50", "A50", "P50"}},
        {"displayed part only", {make(-300, -50, 0), make(1, 0, 0), make(0, 1, 0), 1, 1, 1, 100, 100},
         region_rect(50, 20, 25, 10), 0, 1, {"R25", "L25", "A40", "A20"}},
        {"rows toward the right", {make(-200, 10, 0), make(-1, 0, 0), make(0, 1, 0), 1, 1, 1, 100, 100}, all, 0, 1,
         {"L50", "R50", "P10", "P110"}},
        {"numbers truncated", {make(-10.7, 20.9, 0), make(1, 0, 0), make(0, 1, 0), 1, 1, 1, 20, 5}, all, 0, 1,
         {"R10", "L9", "P20", "P25"}},
    };
    for (const Case& c : cases) {
        // The comparison happens in a helper shared by the cases, so the trace is what tells which
        // case failed.
        SCOPED_TRACE(c.what);
        expect_labels(overlay(c.plane, c.rect, c.head_foot, c.positions), c.want);
    }
}

// With the same-side rule on, the ends must differ in distance. A length of 0 puts both at -10,
// which leaves no width to share between the two labels.
TEST(OrientationLabels, EqualDistancesOnOneSideAreBadInput) {
    auto p = make_plane(axial_plane(0));
    rq_log_capture cap;
    // Filled beforehand, so that the empty strings below prove the refused call cleared them.
    norva_string_class start("x"), end("y");
    EXPECT_EQ(p->generate_label(1, 0, 0, 'R', 'L', -10.0f, 0, 0, 1.0, start, end, 1, 1), -1);
    EXPECT_EQ(start, "");
    EXPECT_EQ(end, "");
    EXPECT_TRUE(rq_logged(cap, 'E', "image_plane_class::generate_label: bad input values"));
    // Without the same-side rule each end keeps its own distance.
    EXPECT_EQ(p->generate_label(1, 0, 0, 'R', 'L', -10.0f, 0, 0, 1.0, start, end, 1, 0), 0);
    EXPECT_EQ(start, "R10");
    EXPECT_EQ(end, "R10");
}

TEST(OrientationLabels, UnusableValuesAreNotConverted) {
    auto p = make_plane(axial_plane(0));
    rq_log_capture cap;
    norva_string_class start, end;
    // 3e38 is a valid float but far outside the range of int, where the conversion would be
    // undefined, so it has to be refused before a number is written.
    EXPECT_EQ(p->generate_label(1, 0, 0, 'R', 'L', 3e38f, 10, 0, 1.0, start, end, 1, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_plane_class::generate_label: position out of range"));
    // A zero direction vector favours no patient axis, so no letter can be chosen.
    EXPECT_EQ(p->generate_label(0, 0, 0, 'R', 'L', 1.0f, 10, 0, 1.0, start, end, 1, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_plane_class::generate_label: image axis has no length"));
    EXPECT_EQ(start, "");

    norva_ref_ptr<image_plane_class> flat(new image_plane_class);
    // initialize accepts a zero spacing; it is calculate_overlay that turns it down.
    ASSERT_EQ(flat->initialize("", "", "", "0\\0\\0", "1\\0\\0\\0\\1\\0", "1", "8", "8", "0\\1"), 0);
    norva_string_class l, r, t, b;
    float xs = 0, ys = 0;
    EXPECT_EQ(flat->calculate_overlay(region_rect(8, 8, 0, 0), 0, 1, 1, l, r, t, b, xs, ys), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_plane_class::calculate_overlay: invalid pixel spacing found."));
    // ys started at 0, so the 1 shows that the spacings are written even though the call fails.
    EXPECT_FLOAT_EQ(ys, 1.0f);
}

// The framework builds a new fixture for each test, so captions starts empty. A test that draws
// more than once has to clear it between calls.
class ScaleOverlay : public ::testing::Test {
protected:
    // A 512 x 512 CT at 0.5 mm, rows along +x.
    norva_ref_ptr<image_plane_class> ct = make_plane(axial_plane(0, 512, 512, 0.5));
    recording_captions captions;

    // Puts the recorded captions into the order of the expected tables. at() throws when too few
    // captions were drawn, where plain indexing would read past the end.
    std::vector<std::string> labels() const {
        // left, right, top, bottom as drawn
        std::vector<std::string> out(4);
        // The side labels are drawn one character per line, so "R\n1\n2\n8" is joined to "R128"
        // before comparing.
        auto lines = [](const std::string& s) {
            std::string r;
            for (char ch : s)
                if (ch != '\n') r += ch;
            return r;
        };
        out[0] = lines(captions.items.at(2).value);
        out[1] = lines(captions.items.at(3).value);
        out[2] = captions.items.at(0).value;
        out[3] = captions.items.at(1).value;
        return out;
    }
};

TEST_F(ScaleOverlay, RulerAndLabelsOfA512CtAtHalfAMillimetre) {
    ASSERT_EQ(generate_scale_overlay(ct, captions, 0.0f, 0), 0);
    // Fatal on purpose, because the references below index all five captions.
    ASSERT_EQ(captions.items.size(), 5u);
    const recorded_caption& top = captions.items[0];
    EXPECT_EQ(top.kind, recorded_caption::text);
    EXPECT_EQ(top.value, "A128");
    // The expected positions are fractions of the 512-pixel image: 0.47 and 0.06 of it for the top
    // label, 0.012 and 0.988 of the width for the side labels.
    EXPECT_NEAR(top.x, 240.64, 1e-3);
    EXPECT_NEAR(top.y, 30.72, 1e-3);
    EXPECT_EQ(captions.items[1].value, "P128");
    EXPECT_NEAR(captions.items[1].y, 491.52, 1e-3);
    const recorded_caption& left = captions.items[2];
    EXPECT_EQ(left.kind, recorded_caption::multiline_text);
    EXPECT_EQ(left.value, "R\n1\n2\n8");
    EXPECT_NEAR(left.x, 6.144, 1e-3);
    EXPECT_NEAR(left.y, 256, 1e-3);
    EXPECT_EQ(left.layout_2, 1);
    const recorded_caption& right = captions.items[3];
    EXPECT_EQ(right.value, "L\n1\n2\n8");
    EXPECT_NEAR(right.x, 505.856, 1e-3);
    EXPECT_EQ(right.layout_2, 7);

    const recorded_caption& ruler = captions.items[4];
    ASSERT_EQ(ruler.kind, recorded_caption::polyline);
    // One starting point plus three for each of five steps.
    ASSERT_EQ(ruler.xs.size(), 16u);
    // A tick is 12.8 pixels long, a fortieth of the width. The spine runs 100 pixels, which is 50
    // mm at 0.5 mm, centred on row 256: from 206 to 306 in steps of 10 mm.
    const double spine = 483.424, tick = 470.624;
    // top tick, then five steps down the spine each with a tick out
    EXPECT_NEAR(ruler.xs[0], tick, 1e-3);
    EXPECT_NEAR(ruler.ys[0], 206, 1e-3);
    // The line is a single stroke: back to the spine at the height of the last tick, down 20
    // pixels, then out to the next tick. Round k owns points 3k + 1 to 3k + 3, so the last round
    // ends at index 15.
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(ruler.xs[3 * k + 1], spine, 1e-3);
        EXPECT_NEAR(ruler.ys[3 * k + 1], 206 + 20 * k, 1e-3);
        EXPECT_NEAR(ruler.xs[3 * k + 2], spine, 1e-3);
        EXPECT_NEAR(ruler.ys[3 * k + 2], 206 + 20 * (k + 1), 1e-3);
        EXPECT_NEAR(ruler.xs[3 * k + 3], tick, 1e-3);
        EXPECT_NEAR(ruler.ys[3 * k + 3], 206 + 20 * (k + 1), 1e-3);
    }
    EXPECT_NEAR(ruler.ys[15], 306, 1e-3);
}

TEST_F(ScaleOverlay, FlipAndRotationMoveTheLabels) {
    struct Case {
        float rotation;
        int flip;
        std::vector<std::string> want;  // left, right, top, bottom
    };
    // Angles go to the nearest quarter turn, so 44.9 still counts as 0 and 405, which is 45 past a
    // full turn, counts as 90. The sign has no effect: -90 gives the labels of 90. The flip comes
    // before the turn: at 90 with flip, left and right are exchanged first and then land on top
    // and bottom as L128 and R128.
    const Case cases[] = {
        {0, 0, {"R128", "L128", "A128", "P128"}},     {44.9f, 0, {"R128", "L128", "A128", "P128"}},
        {90, 0, {"P128", "A128", "R128", "L128"}},    {-90, 0, {"P128", "A128", "R128", "L128"}},
        {180, 0, {"L128", "R128", "P128", "A128"}},   {270, 0, {"A128", "P128", "L128", "R128"}},
        {-270, 0, {"A128", "P128", "L128", "R128"}},  {405, 0, {"P128", "A128", "R128", "L128"}},
        {0, 1, {"L128", "R128", "A128", "P128"}},     {90, 1, {"P128", "A128", "L128", "R128"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + " flip " + std::to_string(c.flip));
        // labels() reads the first four items, so leftovers of the previous case would be compared
        // instead.
        captions.items.clear();
        ASSERT_EQ(generate_scale_overlay(ct, captions, c.rotation, c.flip), 0);
        EXPECT_EQ(labels(), c.want);
    }
    // A plane reflected left-right is drawn flipped: the flag then undoes the
    // exchange. Its origin moved to the centre of its last column.
    auto reflected = make_plane({make(128, -128, 0), make(-1, 0, 0), make(0, 1, 0), 0.5, 0.5, 1, 512, 512});
    int done = 0;
    ASSERT_EQ(reflected->reflect_left_right_if_required(done), 0);
    ASSERT_EQ(done, 1);
    captions.items.clear();
    ASSERT_EQ(generate_scale_overlay(reflected, captions, 0, 1), 0);
    // The new origin is 128 - 511 * 0.5 = -127.5 and the far end -127.5 + 256 = 128.5. Truncation
    // makes these R127 and L128.
    EXPECT_EQ(labels(), (std::vector<std::string>{"R127", "L128", "A128", "P128"}));
}

TEST_F(ScaleOverlay, RefusalsAndIgnoredAppends) {
    rq_log_capture cap;
    EXPECT_EQ(generate_scale_overlay(norva_ref_ptr<image_plane_class>(), captions, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "generate_scale_overlay: image_plane_class is NULL"));
    EXPECT_EQ(generate_scale_overlay(norva_ref_ptr<image_plane_class>(new image_plane_class), captions, 0, 0), -1);
    // An uninitialized plane is reported at debug level, while the null plane and the bad spacing
    // are errors.
    EXPECT_TRUE(rq_logged(cap, 'D', "generate_scale_overlay: image_plane_class not initialized"));
    norva_ref_ptr<image_plane_class> bad(new image_plane_class);
    ASSERT_EQ(bad->initialize("", "", "", "0\\0\\0", "1\\0\\0\\0\\1\\0", "1", "8", "8", "-1\\1"), 0);
    EXPECT_EQ(generate_scale_overlay(bad, captions, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "generate_scale_overlay: unable to calculate overlay"));
    // The labels are worked out before anything is drawn, so a refusal leaves no partial overlay.
    EXPECT_TRUE(captions.items.empty());

    // From index 0 on, the recorder turns every caption down. The overlay still returns 0, so a
    // caller cannot learn from the result that nothing was drawn.
    captions.refuse_from = 0;
    EXPECT_EQ(generate_scale_overlay(ct, captions, 0, 0), 0);
    EXPECT_TRUE(captions.items.empty());
}

}  // namespace
