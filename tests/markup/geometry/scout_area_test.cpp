/*
 * Slices are placed on a scout image in three steps: get_scout_bounding_box finds the area they
 * cover, find_desired_scout_scaling sizes the scout so that this area fills a window, and
 * determine_final_scout_position centres it there. ScoutArea tests each step with its own
 * rectangles, so a fault in one does not spread to the next. ScoutOutline covers drawing a single
 * slice and its labels on the scout. The expected numbers rest on the reference scout, 400 x 400
 * pixels of 1 mm, where column = x + 200 and row = 200 - z.
 */
#include <gtest/gtest.h>

#include <string>

#include "markup/geometry/image_plane.h"
#include "tests/markup/support/plane_fixtures.h"
#include "tests/markup/support/recording_captions.h"
#include "tests/support/log_capture.h"

namespace {

using plane_ref::make;

// The order here is x, y, width, height, while the region_rect constructor takes width and height
// first. Mixing the two up still compiles.
void expect_rect(const region_rect& r, int32_t x, int32_t y, int32_t w, int32_t h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

class ScoutArea : public ::testing::Test {
protected:
    // Most planes are added as temporaries that end with their statement, so the tests rely on the
    // list to keep them alive. Clearing through the typed helper empties it before the fixture
    // goes away.
    void TearDown() override { norva_ref_list_clear<image_plane_class>(slices); }
    // A null plane is passed on as a null element, which some tests need.
    void add(const norva_ref_ptr<image_plane_class>& p) { norva_ref_list_push_back(slices, p.get()); }
    norva_ref_ptr<image_plane_class> scout = make_plane(scout_ref());
    norva_list_class slices;
    region_rect whole, important;
};

TEST_F(ScoutArea, TheSlicesBoundTheImportantAreaScaledAboutItsCentre) {
    for (int z = 0; z <= 50; z += 10) add(make_plane(slice_ref(z)));
    // A null behind usable slices is skipped with a debug line and does not change the box.
    add(norva_ref_ptr<image_plane_class>());
    rq_log_capture cap;
    // The slices cover 200 x 50 pixels with the centre at (200, 175). Scaling by 1.4 gives 280 x
    // 70, starting at 200 - 140 = 60 and 175 - 35 = 140.
    ASSERT_EQ(get_scout_bounding_box(scout, slices, 1.4f, whole, important), 0);
    expect_rect(whole, 0, 0, 400, 400);
    // Unscaled: columns 100 to 300 (x -100 to 100), rows 150 to 200 (z 50 to 0).
    double c = 0, r = 0;
    // The reference conversion confirms the corner independently of the code under test: -100 +
    // 200 = 100 and 200 - 50 = 150.
    plane_ref::patient_to_pixel(scout_ref(), make(-100, 0, 50), c, r);
    EXPECT_DOUBLE_EQ(c, 100);
    EXPECT_DOUBLE_EQ(r, 150);
    // The factor is a float: 1.4f is a little under 1.4, and the sizes are truncated.
    expect_rect(important, 100 + 100 - 140, 150 + 25 - 35, 279, 69);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_scout_bounding_box: plane element is NULL. Continuing"));
}

TEST_F(ScoutArea, RefusedSliceLists) {
    rq_log_capture cap;
    EXPECT_EQ(get_scout_bounding_box(scout, slices, 1.4f, whole, important), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_scout_bounding_box: no elements in the image list"));
    // A refusal still leaves a usable result: the important area falls back to the whole scout.
    expect_rect(important, 0, 0, 400, 400);

    add(make_plane(slice_ref(0)));
    // One slice gives no extent across the stack, so at least two list elements are required.
    EXPECT_EQ(get_scout_bounding_box(scout, slices, 1.4f, whole, important), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_scout_bounding_box: cannot calculate relavent scout area with one slice"));
    norva_ref_list_clear<image_plane_class>(slices);

    // Two elements get past the count check, but the first is null, so this refusal comes from a
    // later step than the one above.
    add(norva_ref_ptr<image_plane_class>());
    add(make_plane(slice_ref(0)));
    EXPECT_EQ(get_scout_bounding_box(scout, slices, 1.4f, whole, important), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_scout_bounding_box: no image_plane elements in slice_list"));
    norva_ref_list_clear<image_plane_class>(slices);

    // These planes carry a frame of reference other than the scout's. Positions in different
    // frames cannot be compared, so both are left out and nothing remains to bound.
    add(make_plane(slice_ref(0), "8.8"));
    add(make_plane(slice_ref(10), "8.8"));
    // Set to other values first, so that the fallback to the whole area is seen to be written by
    // this call.
    important.set(1, 1, 1, 1);
    EXPECT_EQ(get_scout_bounding_box(scout, slices, 1.4f, whole, important), -1);
    expect_rect(important, 0, 0, 400, 400);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_scout_bounding_box: no images with matching frame of reference uids intersect "
                                    "with the scout.  Setting important scout area equal to the whole area."));

    EXPECT_EQ(get_scout_bounding_box(make_plane(scout_ref()), slices, 1e30f, whole, important), -1);
    // The scout was never initialized and so has no size, not even for the whole area.
    EXPECT_EQ(get_scout_bounding_box(norva_ref_ptr<image_plane_class>(new image_plane_class), slices, 1.4f, whole,
                                     important),
              -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_scout_bounding_box: cannot get scout width or height"));
}

TEST_F(ScoutArea, DesiredScalingFillsTheWindowWithTheImportantArea) {
    region_rect out;
    // The smaller of 500 / 280 and 300 / 70 is used so that both sides fit. At 1.7857 the 400
    // pixels become 714.3, and the corner is 250 - 200 * 1.7857 = -107.1 and 150 - 175 * 1.7857 =
    // -162.5. Each is truncated toward zero.
    ASSERT_EQ(find_desired_scout_scaling(scout, region_rect(400, 400, 0, 0), region_rect(280, 70, 60, 140), 500, 300,
                                         out),
              0);
    // 500 / 280 window pixels per mm; the centre (200, 175) goes to the window's.
    expect_rect(out, -107, -162, 714, 714);

    // Important areas of 10 x 1 and 1 x 10 are accepted.
    EXPECT_EQ(find_desired_scout_scaling(scout, region_rect(400, 400, 0, 0), region_rect(10, 1, 0, 0), 100, 100, out),
              0);
    // One side of 10 is enough in either direction; the 9 x 9 area among the refusals falls short
    // on both.
    EXPECT_EQ(find_desired_scout_scaling(scout, region_rect(400, 400, 0, 0), region_rect(1, 10, 0, 0), 100, 100, out),
              0);
}

TEST_F(ScoutArea, ALongScoutNeverGetsMoreThan2048WindowPixels) {
    auto tall = make_plane({make(-2000, 0, 500), make(1, 0, 0), make(0, 0, -1), 1, 1, 1, 4000, 1000});
    region_rect out;
    // Filling the window would take 500 / 100 = 5 window pixels per mm, a width of 20000. The
    // width is held at 2048 and the height follows in proportion: 1000 * 2048 / 4000 = 512.
    ASSERT_EQ(find_desired_scout_scaling(tall, region_rect(4000, 1000, 0, 0), region_rect(100, 100, 0, 0), 500, 500, out),
              0);
    EXPECT_EQ(out.width, 2048);
    EXPECT_EQ(out.height, 512);
    auto fine = make_plane({make(-2000, 0, 500), make(1, 0, 0), make(0, 0, -1), 0.25, 0.25, 1, 16000, 100});
    // At 0.25 mm, 16000 columns are again 4000 mm, so this checks that the limit also holds where
    // pixels and millimetres differ.
    ASSERT_EQ(find_desired_scout_scaling(fine, region_rect(16000, 100, 0, 0), region_rect(10, 10, 0, 0), 800, 800, out),
              0);
    EXPECT_LE(out.width, 2048);
}

TEST_F(ScoutArea, DesiredScalingRefusals) {
    struct Case {
        region_rect important;
        int ww, wh;
        const char* spacing;
        const char* line;
    };
    // Each row breaks one condition and keeps the rest valid, so the log line shows which check
    // answered. NaN needs its own row because it compares false with everything, and a plain test
    // for zero or less would let it through.
    const Case cases[] = {
        {region_rect(9, 9, 0, 0), 100, 100, "1\\1", ": important scout width and height too small."},
        {region_rect(10, 10, 0, 0), 0, 100, "1\\1", ": window width and height zero or negative"},
        {region_rect(10, 10, 0, 0), 100, -1, "1\\1", ": window width and height zero or negative"},
        {region_rect(10, 10, 0, 0), 100, 100, "", ": cannot get pixel spacings from scout image plane"},
        {region_rect(10, 10, 0, 0), 100, 100, "0\\0", ": cannot get pixel spacings from scout image plane"},
        {region_rect(10, 10, 0, 0), 100, 100, "-1\\1", ": cannot get pixel spacings from scout image plane"},
        {region_rect(10, 10, 0, 0), 100, 100, "nan\\1", ": cannot get pixel spacings from scout image plane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.spacing);
        norva_ref_ptr<image_plane_class> s(new image_plane_class);
        // initialize takes these spacings, even the missing one, so the scaling has to check them
        // itself.
        ASSERT_EQ(s->initialize("", "", "", "0\\0\\0", "1\\0\\0\\0\\0\\-1", "1.2.3", "400", "400", c.spacing), 0);
        // A new capture per case, so that a line logged by an earlier row cannot satisfy this one.
        rq_log_capture cap;
        // Four distinct values show that each field is overwritten by the whole scout area on
        // failure.
        region_rect out(1, 2, 3, 4);
        EXPECT_EQ(find_desired_scout_scaling(s, region_rect(400, 400, 0, 0), c.important, c.ww, c.wh, out), -1);
        expect_rect(out, 0, 0, 400, 400);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("find_desired_scout_scaling") + c.line));
    }
}

TEST_F(ScoutArea, FinalPositionCentresTheImportantArea) {
    int x = 0, y = 0;
    // The centre (200, 175) scales to (300, 350) and has to land on the window's centre (250,
    // 150), so the scout moves by -50 and -200 from its present (10, 20), to (-40, -180).
    ASSERT_EQ(determine_final_scout_position(scout, region_rect(), region_rect(280, 70, 60, 140), 500, 300, 1.5, 2.0,
                                             10, 20, x, y),
              0);
    EXPECT_EQ(x, 10 - (200 * 1.5 - 250));
    EXPECT_EQ(y, 20 - (175 * 2 - 150));
    rq_log_capture cap;
    // Unlike the scaling, a refusal here leaves the outputs alone. A factor of 1e300 gives a
    // position that no int can hold, and x keeps its 3.
    x = y = 3;
    EXPECT_EQ(determine_final_scout_position(scout, region_rect(), region_rect(280, 70, 60, 140), 500, 300, 1e300, 2.0,
                                             10, 20, x, y),
              -1);
    EXPECT_EQ(x, 3);
    norva_ref_ptr<image_plane_class> no_spacing(new image_plane_class);
    ASSERT_EQ(no_spacing->initialize("", "", "", "0\\0\\0", "1\\0\\0\\0\\0\\-1", "1", "4", "4", ""), 0);
    EXPECT_EQ(determine_final_scout_position(no_spacing, region_rect(), region_rect(), 5, 5, 1, 1, 0, 0, x, y), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "determine_final_scout_position: cannot get pixel spacings from scout image plane"));
}

class ScoutOutline : public ::testing::Test {
protected:
    norva_ref_ptr<image_plane_class> scout = make_plane(scout_ref());
    recording_captions captions;
};

TEST_F(ScoutOutline, ASliceAcrossTheScoutGetsItsLabelsBesideTheEnds) {
    auto slice = make_plane(slice_ref(20));
    // The last two arguments ask for label orientation and for the alternate colour, which the
    // recorded flags below confirm.
    ASSERT_EQ(intersect_with_scout(slice, scout, captions, "12", "S3", 0, 1), 0);
    ASSERT_EQ(captions.items.size(), 3u);
    const recorded_caption& outline = captions.items[0];
    ASSERT_EQ(outline.kind, recorded_caption::polyline);
    EXPECT_EQ(outline.alt_colour, 1);
    // The slice is seen edge-on, so its four corners fall on one row, 200 - 20 = 180. The columns
    // are pixel centres: 200 of them from 100 end at 299. The fifth point repeats the first to
    // close the outline.
    const float want_x[5] = {100, 299, 299, 100, 100};
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(outline.xs[k], want_x[k]);
        EXPECT_FLOAT_EQ(outline.ys[k], 180);
    }
    const recorded_caption& first = captions.items[1];
    EXPECT_EQ(first.kind, recorded_caption::text);
    EXPECT_EQ(first.value, "12");
    // Each label stands 2 pixels beyond its end: 299 + 2 for the first and 100 - 2 for the second.
    EXPECT_FLOAT_EQ(first.x, 301);
    EXPECT_FLOAT_EQ(first.y, 180);
    EXPECT_EQ(first.layout_2, 1);
    EXPECT_EQ(first.has_orientation, 0);
    const recorded_caption& second = captions.items[2];
    EXPECT_EQ(second.value, "S3");
    EXPECT_FLOAT_EQ(second.x, 98);
    EXPECT_EQ(second.layout_2, 7);
}

TEST_F(ScoutOutline, AnEdgeOnSliceGetsItsFirstLabelWrittenVertically) {
    // A sagittal slice at x = 10 collapses to the scout column 210.
    auto slice = make_plane({make(10, -100, 100), make(0, 1, 0), make(0, 0, -1), 1, 1, 3, 200, 200});
    ASSERT_EQ(intersect_with_scout(slice, scout, captions, "AB", "", 1, 0), 0);
    // An empty label adds no caption, which leaves the outline and one label.
    ASSERT_EQ(captions.items.size(), 2u);
    const recorded_caption& label = captions.items[1];
    EXPECT_EQ(label.kind, recorded_caption::multiline_text);
    // The outline has no horizontal run to write along, so the characters are stacked. The label
    // starts at the upper end, row 200 - 100 = 100.
    EXPECT_EQ(label.value, "A\nB");
    EXPECT_FLOAT_EQ(label.x, 210);
    EXPECT_FLOAT_EQ(label.y, 100);
    EXPECT_EQ(label.layout_2, 7);
    EXPECT_EQ(label.has_orientation, 1);
    EXPECT_EQ(label.orientation.flag_1, 1);
    EXPECT_EQ(label.orientation.flag_2, 1);

    // A tilted slice: the edge with the larger horizontal run gives the direction.
    captions.items.clear();
    auto tilted = make_plane({make(-50, 0, 50), make(0.8, 0, -0.6), make(0, 1, 0), 1, 1, 3, 100, 100});
    // The row direction covers 99 * 0.8 = 79.2 columns and 99 * 0.6 = 59.4 rows on the scout. The
    // column direction points straight into the scout and shrinks to a point, so the first edge
    // sets the text direction.
    ASSERT_EQ(intersect_with_scout(tilted, scout, captions, "T", "U", 1, 0), 0);
    ASSERT_EQ(captions.items.size(), 3u);
    EXPECT_EQ(captions.items[1].kind, recorded_caption::text);
    EXPECT_FLOAT_EQ(captions.items[1].orientation.dx, captions.items[0].xs[1] - captions.items[0].xs[0]);
    EXPECT_FLOAT_EQ(captions.items[1].orientation.dy, captions.items[0].ys[1] - captions.items[0].ys[0]);
    EXPECT_EQ(captions.items[2].has_orientation, 1);
}

TEST_F(ScoutOutline, Refusals) {
    rq_log_capture cap;
    auto slice = make_plane(slice_ref(0));
    EXPECT_EQ(intersect_with_scout(norva_ref_ptr<image_plane_class>(new image_plane_class), scout, captions, "a", "b",
                                   0, 0),
              -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "intersect_with_scout: can't find width or height of image"));
    EXPECT_EQ(intersect_with_scout(slice, norva_ref_ptr<image_plane_class>(new image_plane_class), captions, "a", "b",
                                   0, 0),
              -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "intersect_with_scout: can't get position in scout given position wrt. patient"));
    // Both sizes and positions are checked before drawing, so neither refusal leaves an outline
    // behind.
    EXPECT_TRUE(captions.items.empty());
    // The outline is accepted and the first label turned down. Here a refused caption fails the
    // call, unlike in the scale overlay, and the outline already added is not taken back.
    captions.refuse_from = 1;
    EXPECT_EQ(intersect_with_scout(slice, scout, captions, "a", "b", 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "intersect_with_scout: could not add caption"));
    EXPECT_EQ(captions.items.size(), 1u);
}

}  // namespace
