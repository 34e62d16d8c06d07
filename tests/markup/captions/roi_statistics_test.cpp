// The region statistics: the pixels each shape takes equal a brute-force
// counter's (convex, concave and vertex-row contours, turned rectangles,
// ellipses) on every pixel form; the mean and deviation of known values;
// the low Hounsfield rule; regions at and beyond the border; turned and
// scaled layouts; the span summation; and the inputs refused.
#include "markup/captions/roi_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "markup/captions/caption_ellipse.h"
#include "tests/markup/captions/roi_frame.h"
#include "tests/support/log_capture.h"

namespace roi_test {
namespace {

using roi_oracle::point;

// Floats hold about seven digits of a mean or deviation.
void expect_close(double got, double want, const char* what) {
    // The allowance grows with the expected value and has a fixed part for values near 0: around
    // 600 it is 0.0007, at 0 about 0.0001.
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want)) + 1e-4) << what;
}

std::vector<caption_point_f> points_of(const std::vector<point>& contour) {
    std::vector<caption_point_f> out;
    for (const point& p : contour) out.push_back(caption_point_f{static_cast<float>(p.x), static_cast<float>(p.y)});
    return out;
}

struct contour_case {
    const char* name;
    std::vector<point> points;
};

// Contours over a 24 x 20 frame, closed or not.
std::vector<contour_case> contours() {
    // Only the contour named for the border leaves the 24 x 20 frame. The freeform test compares
    // that name to know when pixels must be reported as excluded, so renaming it changes the
    // expectation.
    return {
        {"triangle", {{2, 2}, {15, 5}, {6, 17}, {2, 2}}},
        {"square, rows along its edges", {{3, 3}, {13, 3}, {13, 13}, {3, 13}, {3, 3}}},
        {"diamond, rows through its side vertices", {{10, 1}, {18, 9}, {10, 17}, {2, 9}, {10, 1}}},
        {"star", {{12, 0}, {14, 7}, {22, 7}, {16, 11}, {19, 19}, {12, 14}, {5, 19}, {8, 11}, {1, 7}, {10, 7}, {12, 0}}},
        {"step with a flat run passed through", {{1, 1}, {9, 1}, {9, 6}, {18, 6}, {18, 14}, {1, 14}, {1, 1}}},
        {"notch from below", {{2, 2}, {20, 2}, {20, 16}, {11, 8}, {2, 16}, {2, 2}}},
        {"notch from above with a flat bottom",
         {{1, 1}, {6, 1}, {6, 9}, {14, 9}, {14, 1}, {20, 1}, {20, 15}, {1, 15}, {1, 1}}},
        {"comb", {{1, 2}, {4, 12}, {7, 2}, {10, 12}, {13, 2}, {16, 12}, {19, 2}, {19, 16}, {1, 16}, {1, 2}}},
        {"repeated and collinear points", {{3, 3}, {3, 3}, {8, 3}, {13, 3}, {13, 9}, {13, 13}, {3, 13}, {3, 3}}},
        {"open contour", {{4, 4}, {16, 6}, {9, 15}}},
        {"across the border", {{-5, -3}, {10, 4}, {30, -6}, {26, 25}, {-4, 22}, {-5, -3}}},
        {"a segment", {{2, 3}, {14, 9}}},
        {"a point", {{7, 7}}},
    };
}

// The contours have whole-number vertices, so pixel rows run exactly through corners and along
// flat edges, where a row's crossings are easily counted twice or missed.
TEST(RoiStatistics, FreeformPixelsEqualTheBruteForceCounter) {
    const int32_t w = 24, h = 20;
    for (const pixel_form& form : k_forms) {
        const frame f(w, h, form);
        for (const contour_case& c : contours()) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            freeform_roi_info_class roi(1.0f, 1.0f);
            roi.set_points(points_of(c.points));
            // A freeform region uses the population deviation, so the sample flag is false here.
            // The rectangle and ellipse tests pass true.
            const frame::summary want = f.summarise(roi_oracle::contour_pixels(c.points, w, h), false);
            // Even the segment and the single point must take pixels; without this check two empty
            // results would agree.
            ASSERT_GT(want.count, 0);
            // The first argument is the CT flag and the last the number of the image in the
            // buffer.
            ASSERT_EQ(roi.calculate_freeform_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
            EXPECT_EQ(roi.pixel_count, want.count);
            expect_close(roi.average, want.mean, "mean");
            expect_close(roi.deviation, want.deviation, "deviation");
            EXPECT_EQ(roi.excluded, std::string(c.name) == "across the border" ? 1 : 0);
            EXPECT_EQ(roi.value_kind, ROI_VALUE_GREY);
        }
    }
}

TEST(RoiStatistics, RectanglePixelsEqualTheBruteForceCounter) {
    const int32_t w = 30, h = 26;
    struct rectangle_case {
        float x0, y0, x1, y1, rotation;
    };
    // Some of these rectangles reach past the 30 x 26 frame, such as the one from (-4, 3) to (9,
    // 30), so cutting at the border is compared too.
    const rectangle_case cases[] = {
        {2, 2, 6, 5, 0},    {12, 4, 4, 10, 0},   {5, 5, 17, 11, 30}, {10, 3, 20, 13, 45},
        {8, 8, 16, 14, 90}, {6, 12, 22, 3, -20}, {-4, 3, 9, 30, 10}, {3, 2, 25, 6, 135},
    };
    for (const pixel_form& form : k_forms) {
        const frame f(w, h, form);
        for (const rectangle_case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " rotation " + std::to_string(c.rotation) + " from " +
                         std::to_string(c.x0) + "," + std::to_string(c.y0));
            rectangle_roi_info_class roi(1.0f, 1.0f);
            roi.set_corners(c.x0, c.y0, c.x1, c.y1, c.rotation);
            point corners[4];
            // The corners are taken after set_corners has turned them and are cut to whole pixels
            // toward zero. The comparison is therefore about which pixels lie between given
            // corners, not about the turning.
            for (int i = 0; i < 4; ++i)
                corners[i] = point{static_cast<int64_t>(std::trunc(roi.corners[i].x)),
                                   static_cast<int64_t>(std::trunc(roi.corners[i].y))};
            const frame::summary want = f.summarise(roi_oracle::rectangle_pixels(corners, w, h), true);
            ASSERT_EQ(roi.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
            EXPECT_EQ(roi.pixel_count, want.count);
            // Without pixels the average is 0 and the deviation -1.
            expect_close(roi.average, want.count ? want.mean : 0, "mean");
            expect_close(roi.deviation, want.count ? want.deviation : -1, "deviation");
        }
    }
    // The axis-aligned rectangle from (2, 2) to (6, 5) takes rows 2 to 5 and
    // columns 2 to 6.
    const frame f(w, h, k_forms[2]);
    rectangle_roi_info_class roi(1.0f, 1.0f);
    roi.set_corners(2, 2, 6, 5, 0);
    ASSERT_EQ(roi.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
    // Both corners belong to the rectangle: five columns times four rows.
    EXPECT_EQ(roi.pixel_count, 20);
    EXPECT_EQ(roi.excluded, 0);
}

TEST(RoiStatistics, TurnedRectangleTakesTheInnerEdgeNearItsCorners) {
    // Turned 30 degrees the leftmost corner's two edges both reach the rows
    // next to it; the end of the row is the inner of the two.
    rectangle_roi_info_class roi(1.0f, 1.0f);
    roi.set_corners(2, 10, 14, 20, 30);
    const frame f(40, 40, k_forms[2]);
    ASSERT_EQ(roi.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
    // The search below finds the leftmost end of the left edges, starting from an x larger than
    // any in the frame.
    double corner_y = 0, corner_x = 1e9;
    for (const roi_line_segment_class& e : roi.left_edges) {
        // The comma joins two assignments under one condition, so the x and y of the corner change
        // together.
        if (e.start.x < corner_x) corner_x = e.start.x, corner_y = e.start.y;
        if (e.end.x < corner_x) corner_x = e.end.x, corner_y = e.end.y;
    }
    // Half a row above and below the corner.
    for (double y : {corner_y - 0.5, corner_y + 0.5}) {
        double left = 0, right = 0;
        ASSERT_EQ(roi.get_span_ends(y, left, right), 0);
        for (roi_line_segment_class& e : roi.left_edges) {
            double x = 0;
            // The result 0 means that the edge reaches this y, and only then is x meaningful. The
            // left end must lie at or to the right of both edges, apart from rounding; taking the
            // outer one would count pixels outside the rectangle.
            if (e.get_x_at_y(y, x) == 0) EXPECT_GE(left, x - 1e-9) << y;
        }
    }
}

TEST(RoiStatistics, EllipsePixelsEqualTheBruteForceCounter) {
    const int32_t w = 32, h = 28;
    struct ellipse_case {
        float cx, cy, ax, ay, bx, by, sx, sy;
        int32_t left_out;
    };
    // An ellipse is given by its centre, the end of each of its two axes and the pixel sizes. The
    // last number says whether pixels must be reported as left out, as for the centre at 28 with a
    // half axis of 8 in a frame 32 wide.
    const ellipse_case cases[] = {
        {10, 10, 12, 10, 10, 8, 1, 1, 0},  // a circle of radius 2 about a pixel centre
        {15.5f, 12.25f, 25.5f, 12.25f, 15.5f, 17.25f, 1, 1, 0},
        {16, 14, 22, 20, 12, 18, 1, 1, 0},  // turned 45 degrees
        {16, 14, 19, 14, 16, 22, 2, 1, 0},  // wider pixels than tall
        {28, 10, 36, 10, 28, 14, 1, 1, 1},  // past the right border
        {5, 4, 5, -6, 9, 4, 1, 1, 1},       // past the top
    };
    for (const pixel_form& form : k_forms) {
        const frame f(w, h, form);
        for (const ellipse_case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " centre " + std::to_string(c.cx) + "," + std::to_string(c.cy));
            caption_ellipse_class e;
            e.set_points(c.cx, c.cy, c.ax, c.ay, c.bx, c.by);
            e.set_scale(c.sx, c.sy, 0, 3);
            // This comes after the points and the scale are set, and before the region takes its
            // image points from the ellipse.
            e.fix_point_consistency();
            roi_info_class roi(e, c.sx, c.sy);
            // Point 0 is the centre, and points 1 and 2 are the axis ends. The counter wants the
            // axes as vectors, hence the subtractions.
            const auto& p = roi.image_points;
            const std::vector<roi_oracle::pixel> strict =
                roi_oracle::ellipse_pixels(p[0].x, p[0].y, p[1].x - p[0].x, p[1].y - p[0].y, p[2].x - p[0].x,
                                           p[2].y - p[0].y, c.sx, c.sy, -1e-9, w, h);
            const size_t loose = roi_oracle::ellipse_pixels(p[0].x, p[0].y, p[1].x - p[0].x, p[1].y - p[0].y,
                                                            p[2].x - p[0].x, p[2].y - p[0].y, c.sx, c.sy, 1e-9, w, h)
                                     .size();
            // The counter runs once with the ellipse slightly smaller and once slightly larger.
            // Equal counts mean that rounding decides no pixel, so an exact comparison is fair.
            // Cases that do touch have their own test.
            ASSERT_EQ(strict.size(), loose) << "a pixel centre lies on the ellipse";
            const frame::summary want = f.summarise(strict, true);
            // The 1 before the image number asks for the deviation; with 0 it stays -1.
            ASSERT_EQ(roi.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, 0), 0);
            EXPECT_EQ(roi.pixel_count, want.count);
            expect_close(roi.average, want.count ? want.mean : 0, "mean");
            expect_close(roi.deviation, want.count ? want.deviation : -1, "deviation");
            EXPECT_EQ(roi.pixels_left_out, c.left_out);
        }
    }
    // The circle of radius 2: the rows above and below the centre row and
    // the centre row, three pixels each.
    const frame f(w, h, k_forms[0]);
    caption_ellipse_class circle;
    circle.set_points(10, 10, 12, 10, 10, 8);
    circle.set_scale(1, 1, 0, 3);
    circle.fix_point_consistency();
    roi_info_class roi(circle, 1, 1);
    ASSERT_EQ(roi.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, 0), 0);
    // The count fits a row being measured at its edge farther from the centre. For the centre row
    // that edge is 0.5 away, with a half chord of sqrt(4 - 0.25), about 1.94; for the next rows it
    // is 1.5 away, with about 1.32. Both reach one column to either side.
    EXPECT_EQ(roi.pixel_count, 9);
}

TEST(RoiStatistics, RowEdgesThatTouchTheEllipseCountTheirPixel) {
    // Ellipses whose top or bottom, or a side, meets a row edge exactly at a
    // pixel centre's column: the touching row keeps that pixel, as the
    // closed ellipse of the brute-force counter does, whichever way the
    // first axis points.
    const int32_t w = 32, h = 28;
    struct touching_case {
        const char* what;
        float cx, cy, ax, ay, bx, by, sx, sy;
        // The fixed counts can be worked out by hand. With radius 2.5 the outer edges of the rows
        // lie 0.5, 1.5 and 2.5 from the centre, with half chords of about 2.45, 2 and 0. That
        // gives 5 pixels in the centre row, 5 in each row next to it and 1 in each outermost row,
        // 17 together.
        size_t count;  // 0: as the counter says
    } cases[] = {
        {"circle 2.5, first axis right", 10, 10, 12.5f, 10, 10, 7.5f, 1, 1, 17},
        {"circle 2.5, first axis down", 10, 10, 10, 12.5f, 7.5f, 10, 1, 1, 17},
        {"circle 2.5, first axis left", 10, 10, 7.5f, 10, 10, 12.5f, 1, 1, 17},
        {"circle 2.5, first axis up", 10, 10, 10, 7.5f, 12.5f, 10, 1, 1, 17},
        {"circle 1.5", 10, 10, 11.5f, 10, 10, 8.5f, 1, 1, 5},
        {"circle 1.5, first axis down", 10, 10, 10, 11.5f, 8.5f, 10, 1, 1, 5},
        {"circle 0.5: one pixel", 10, 10, 10.5f, 10, 10, 9.5f, 1, 1, 1},
        {"wide 4 x 1.5", 12, 9, 16, 9, 12, 7.5f, 1, 1, 0},
        {"tall 1.5 x 3.5, first axis down", 12, 9, 12, 12.5f, 13.5f, 9, 1, 1, 0},
        {"circle 2.5 about a pixel corner", 12.5f, 9.5f, 15, 9.5f, 12.5f, 7, 1, 1, 0},
        {"wider pixels: 5 x 2.5 units", 16, 14, 21, 14, 16, 11.5f, 2, 1, 0},
        {"turned 45 degrees, no touch", 16, 14, 18, 16, 14, 16, 1, 1, 0},
    };
    // Pixel sizes scale both axes alike: the same pixels, whatever rounding
    // the sizes bring to the chords.
    const double sizes[] = {1, 0.3, 0.7, 0.1234, 2.5};
    const frame f(w, h, k_forms[0]);
    for (const touching_case& c : cases) {
        for (double size : sizes) {
            SCOPED_TRACE(std::string(c.what) + ", pixel size " + std::to_string(size));
            // The points stay in pixels and only the pixel sizes change, so the expected count is
            // the same for all sizes. Sizes such as 0.3 have no exact binary form, and a chord of
            // exactly 0 can then come out slightly negative.
            const float sx = static_cast<float>(c.sx * size), sy = static_cast<float>(c.sy * size);
            caption_ellipse_class e;
            e.set_points(c.cx, c.cy, c.ax, c.ay, c.bx, c.by);
            e.set_scale(sx, sy, 0, 3);
            e.fix_point_consistency();
            roi_info_class roi(e, sx, sy);
            const auto& p = roi.image_points;
            // The closed ellipse, a rounding's width wider.
            const std::vector<roi_oracle::pixel> want =
                roi_oracle::ellipse_pixels(p[0].x, p[0].y, p[1].x - p[0].x, p[1].y - p[0].y, p[2].x - p[0].x,
                                           p[2].y - p[0].y, sx, sy, 1e-9, w, h);
            // Pinning the counter itself keeps a shared mistake in the counter and the region code
            // from going unnoticed.
            if (c.count) EXPECT_EQ(want.size(), c.count) << "the counter";
            ASSERT_EQ(roi.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, 0), 0);
            EXPECT_EQ(roi.pixel_count, static_cast<int32_t>(want.size()));
            expect_close(roi.average, f.summarise(want, true).mean, "mean");
        }
    }
}

TEST(RoiStatistics, MeanAndDeviationOfKnownValues) {
    // Rectangle: values 10 and 20 give mean 15 and the sample deviation
    // sqrt(50); one pixel gives 0.
    const frame two(8, 4, k_forms[2], [](int32_t x, int32_t, int32_t) { return x == 2 ? 10 : 20; });
    rectangle_roi_info_class pair(1, 1);
    pair.set_corners(2, 1, 3, 1, 0);
    ASSERT_EQ(pair.calculate_rectangle_roi(0, two.rescale.get(), two.layout.get(), two.memory.get(), 0), 0);
    EXPECT_EQ(pair.pixel_count, 2);
    EXPECT_FLOAT_EQ(pair.average, 15.0f);
    // The two differences from the mean are 5 each, so the squares add up to 50 and are divided by
    // 2 - 1.
    EXPECT_FLOAT_EQ(pair.deviation, static_cast<float>(std::sqrt(50.0)));
    rectangle_roi_info_class one(1, 1);
    one.set_corners(2, 1, 2, 1, 0);
    ASSERT_EQ(one.calculate_rectangle_roi(0, two.rescale.get(), two.layout.get(), two.memory.get(), 0), 0);
    EXPECT_EQ(one.pixel_count, 1);
    // A deviation of 0 is a result here, unlike the -1 for no deviation.
    EXPECT_EQ(one.deviation, 0.0f);

    // Ellipse over 590, 600 and 610: mean 600 and deviation 10, which slope
    // 2 and intercept -1000 turn into 200 and 20; a negative slope keeps the
    // deviation positive.
    const frame three(12, 10, k_forms[3], [](int32_t x, int32_t, int32_t) { return 590 + 10 * (x - 4); });
    caption_ellipse_class e;
    // The half axes are 1.6 and 0.9. At half a row from the centre the half chord is about 1.33,
    // so row 5 gives columns 4 to 6. The next rows' outer edges are 1.5 away, beyond 0.9, so only
    // three pixels count.
    e.set_points(5, 5, 6.6f, 5, 5, 5.9f);
    e.set_scale(1, 1, 0, 3);
    e.fix_point_consistency();
    for (float slope : {1.0f, 2.0f, -2.0f}) {
        // The frame is const but the record behind its pointer is not, so one frame serves all
        // three slopes. Slope and intercept are both set on each pass, and nothing carries over
        // from the pass before.
        three.rescale->rescale_slope = slope;
        three.rescale->rescale_intercept = slope == 1.0f ? 0.0f : -1000.0f;
        roi_info_class roi(e, 1, 1);
        ASSERT_EQ(roi.calculate_roi(0, three.rescale.get(), three.layout.get(), three.memory.get(), 1, 0), 0);
        ASSERT_EQ(roi.pixel_count, 3) << slope;
        // With slope -2 the mean is -2 * 600 - 1000 = -2200, while the deviation is still 20: the
        // intercept moves the mean only.
        EXPECT_FLOAT_EQ(roi.average, slope == 1.0f ? 600.0f : slope * 600 - 1000) << slope;
        EXPECT_FLOAT_EQ(roi.deviation, std::fabs(slope) * 10) << slope;
        roi_info_class without(e, 1, 1);
        ASSERT_EQ(without.calculate_roi(0, three.rescale.get(), three.layout.get(), three.memory.get(), 0, 0), 0);
        EXPECT_EQ(without.deviation, -1.0f);
    }

    // Freeform over equal values: deviation 0 (not a negative variance from
    // rounding), mean value times slope plus intercept.
    const frame equal(20, 20, k_forms[3], [](int32_t, int32_t, int32_t) { return 1234; });
    equal.rescale->rescale_slope = 0.5f;
    equal.rescale->rescale_intercept = -3.0f;
    freeform_roi_info_class flat(1, 1);
    flat.set_points(points_of({{1, 1}, {17, 3}, {9, 18}, {1, 1}}));
    ASSERT_EQ(flat.calculate_freeform_roi(0, equal.rescale.get(), equal.layout.get(), equal.memory.get(), 0), 0);
    EXPECT_EQ(flat.deviation, 0.0f);
    // 1234 * 0.5 - 3 gives 614.
    EXPECT_FLOAT_EQ(flat.average, 1234 * 0.5f - 3);
}

TEST(RoiStatistics, LowHounsfieldValuesAreLeftOutOfTheSumsAndTheCount) {
    // Columns 0 to 3 hold -2049, -2048, -2047 and 100.
    const int32_t values[4] = {-2049, -2048, -2047, 100};
    auto value = [&values](int32_t x, int32_t, int32_t) { return values[x % 4]; };
    // Plain and swapped signed pixels must follow the same rule. If the limit were applied before
    // the bytes are put back in order, the swapped form would drop other columns.
    for (const pixel_form& form : {k_forms[3], k_forms[5]}) {
        const frame f(4, 4, form, value);
        for (int32_t ct : {1, 0}) {
            SCOPED_TRACE(std::string(form.name) + (ct ? " CT" : " MR"));
            rectangle_roi_info_class roi(1, 1);
            roi.set_corners(0, 0, 3, 3, 0);
            ASSERT_EQ(roi.calculate_rectangle_roi(ct, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
            // The limit itself is left out: with the CT flag -2049 and -2048 go, and -2047 and 100
            // stay, which makes two columns of four rows. The mean is then -973.5, against -1511
            // over all sixteen pixels without the flag.
            EXPECT_EQ(roi.pixel_count, ct ? 8 : 16);
            EXPECT_FLOAT_EQ(roi.average, ct ? (-2047 + 100) / 2.0f : (-2049 - 2048 - 2047 + 100) / 4.0f);
            EXPECT_EQ(roi.excluded, ct);
            EXPECT_EQ(roi.value_kind, ct ? ROI_VALUE_HOUNSFIELD : ROI_VALUE_GREY);
        }
    }
    // Unsigned pixels have no low values.
    const frame plain(4, 4, k_forms[2], [](int32_t, int32_t, int32_t) { return 3000; });
    freeform_roi_info_class roi(1, 1);
    roi.set_points(points_of({{0, 0}, {3, 0}, {3, 3}, {0, 3}}));
    // The CT flag is set, yet the pixels all count because the form is unsigned.
    ASSERT_EQ(roi.calculate_freeform_roi(1, plain.rescale.get(), plain.layout.get(), plain.memory.get(), 0), 0);
    EXPECT_EQ(roi.pixel_count, 16);
    EXPECT_EQ(roi.excluded, 0);
    // Optical densities are their own kind.
    plain.rescale->is_od = 1;
    // The optical density mark wins over the CT flag, which is still 1. The same region object is
    // calculated a second time and takes the new kind.
    ASSERT_EQ(roi.calculate_freeform_roi(1, plain.rescale.get(), plain.layout.get(), plain.memory.get(), 0), 0);
    EXPECT_EQ(roi.value_kind, ROI_VALUE_OPTICAL_DENSITY);
}

TEST(RoiStatistics, RegionsBeyondTheBorderCountOnlyWhatLiesInside) {
    const frame f(16, 12, k_forms[2]);
    // Wholly outside: nothing is counted, not a border pixel per row.
    freeform_roi_info_class away(1, 1);
    away.set_points(points_of({{-30, 2}, {-20, 2}, {-20, 9}, {-30, 9}, {-30, 2}}));
    rq_log_capture cap;
    // A freeform region without pixels is a failure with a logged error. The rectangle below, also
    // wholly outside, returns 0 and shows the same state only through its count and deviation.
    EXPECT_EQ(away.calculate_freeform_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), -1);
    EXPECT_EQ(away.pixel_count, 0);
    EXPECT_EQ(away.excluded, 1);
    EXPECT_EQ(away.deviation, -1.0f);
    EXPECT_TRUE(rq_logged(cap, 'E', "freeform_roi_info_class::calculate_freeform_roi: number of pixels < 0 "));
    rectangle_roi_info_class right(1, 1);
    right.set_corners(20, 2, 30, 8, 0);
    ASSERT_EQ(right.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
    EXPECT_EQ(right.pixel_count, 0);
    EXPECT_EQ(right.deviation, -1.0f);
    // Across the left border: the columns inside, flagged.
    rectangle_roi_info_class across(1, 1);
    across.set_corners(-3, 2, 4, 5, 0);
    ASSERT_EQ(across.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
    // Columns -3 to 4 leave 0 to 4 inside, five columns, on rows 2 to 5.
    EXPECT_EQ(across.pixel_count, 5 * 4);
    EXPECT_EQ(across.excluded, 1);
}

TEST(RoiStatistics, TurnedMirroredAndScaledLayoutsMapTheImagePoints) {
    // The buffer holds the image turned or mirrored; the image's contour,
    // mapped by hand, must take the buffer's pixels the counter finds.
    const std::vector<point> image_contour{{1, 2}, {12, 4}, {9, 15}, {3, 11}, {1, 2}};
    const int32_t iw = 16, ih = 20;
    for (int32_t rotation = 0; rotation < 8; ++rotation) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        // Odd rotations lay the image on its side, so the 16 x 20 image fills a buffer 20 wide and
        // 16 high.
        const int32_t bw = rotation & 1 ? ih : iw, bh = rotation & 1 ? iw : ih;
        const frame f(bw, bh, k_forms[2], pattern, 1, rotation);
        std::vector<point> mapped;
        for (const point& p : image_contour) {
            const int64_t x = p.x, y = p.y;
            // One entry per rotation code: 0 to 3 are turns in steps of 90 degrees, and 4 to 7
            // include a mirroring. For code 1 the point (1, 2) goes to (20 - 1 - 2, 1), that is
            // (17, 1) in the buffer.
            const int64_t table[8][2] = {{x, y},          {ih - 1 - y, x}, {iw - 1 - x, ih - 1 - y},
                                         {y, iw - 1 - x}, {iw - 1 - x, y}, {ih - 1 - y, iw - 1 - x},
                                         {x, ih - 1 - y}, {y, x}};
            mapped.push_back(point{table[rotation][0], table[rotation][1]});
        }
        freeform_roi_info_class roi(1, 1);
        // The region gets the image's own contour, not the mapped one; it has to do the mapping
        // itself from the layout's rotation.
        roi.set_points(points_of(image_contour));
        ASSERT_EQ(roi.calculate_freeform_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
        EXPECT_EQ(roi.pixel_count, static_cast<int32_t>(roi_oracle::contour_pixels(mapped, bw, bh).size()));
    }
    // A buffer at twice the size: the points are taken to the output
    // positions (x 2 + 0.5, truncated).
    const frame big(32, 40, k_forms[2]);
    big.layout->x_scale_factor = 2.0;
    big.layout->y_scale_factor = 2.0;
    // The scale factors and this size belong together: 16 x 20 at twice the size is the buffer's
    // 32 x 40.
    big.layout->set_unrotated_unscaled_size(16, 20);
    freeform_roi_info_class roi(1, 1);
    roi.set_points(points_of(image_contour));
    ASSERT_EQ(roi.calculate_freeform_roi(0, big.rescale.get(), big.layout.get(), big.memory.get(), 0), 0);
    std::vector<point> doubled;
    // For the point (1, 2), 2.5 and 4.5 are truncated to 2 and 4, so plain doubling gives the same
    // positions.
    for (const point& p : image_contour) doubled.push_back(point{2 * p.x, 2 * p.y});
    EXPECT_EQ(roi.pixel_count, static_cast<int32_t>(roi_oracle::contour_pixels(doubled, 32, 40).size()));
}

TEST(RoiStatistics, SecondImageOfTheBufferIsRead) {
    const frame f(
        6, 6, k_forms[2], [](int32_t, int32_t, int32_t image) { return image ? 77 : 11; }, 3);
    // Image 0 differs from the later ones, so a region that ignored the image number would give 11
    // instead of 77.
    for (int32_t image : {0, 1, 2}) {
        rectangle_roi_info_class roi(1, 1);
        roi.set_corners(1, 1, 4, 4, 0);
        ASSERT_EQ(roi.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), image), 0);
        EXPECT_FLOAT_EQ(roi.average, image ? 77.0f : 11.0f);
    }
}

TEST(RoiStatistics, SpanSummationOfSixteenBitRows) {
    // Row 1 of a 6 x 3 buffer holds 256 * x + 1, stored as is or swapped.
    for (int32_t swap : {0, 1}) {
        // The rows above and below stay 0, so a sum taken from the wrong row would show at once.
        std::vector<uint16_t> pixels(18, 0);
        for (int32_t x = 0; x < 6; ++x) {
            // The two bytes differ from x = 1 on, so a missed swap changes the sum: 513 is 0x0201
            // and reads as 0x0102, or 258, the wrong way round.
            const uint16_t v = static_cast<uint16_t>(256 * x + 1);
            pixels[6 + x] = swap ? static_cast<uint16_t>((v << 8) | (v >> 8)) : v;
        }
        // A column counts when its centre lies between the ends, both included. From 1 to 3 that
        // is 257 + 513 + 769 = 1539, which the table writes as 256 * 6 + 3.
        struct span_case {
            double from, to;
            int32_t line;
            int32_t count;
            int64_t sum;
        } cases[] = {
            {1.0, 3.0, 1, 3, 256 * 6 + 3},
            {0.999995, 2.000004, 1, 2, 256 * 3 + 2},  // centres within 0.00001 of the ends
            {1.2, 1.8, 1, 0, 0},
            {-4.0, 1.0, 1, 2, 256 + 2},  // clamped to the first column
            {4.0, 40.0, 1, 2, 256 * 9 + 2},
            {-9.0, -1.0, 1, 0, 0},  // wholly outside: nothing
            {7.0, 9.0, 1, 0, 0},
            {0.0, 5.0, 3, 0, 0},  // a row outside
        };
        for (const span_case& c : cases) {
            // Starting from -1 shows that count and sum are set to 0 when no pixel is taken,
            // instead of being left as they were.
            int32_t count = -1;
            int64_t sum = -1;
            double squares = -1;
            // Ends or rows outside the buffer are not errors; the call still returns 0.
            ASSERT_EQ(sum_for_line(pixels.data(), 6, 3, c.line, 1, c.from, c.to, swap, count, sum, squares), 0);
            EXPECT_EQ(count, c.count) << c.from << " " << c.to << " swap " << swap;
            EXPECT_EQ(sum, c.sum) << c.from << " " << c.to << " swap " << swap;
        }
    }
    int32_t count = 0;
    int64_t sum = 0;
    double squares = 0;
    rq_log_capture cap;
    EXPECT_EQ(sum_for_line(nullptr, 6, 3, 1, 1, 0, 5, 0, count, sum, squares), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "sum_for_line: pixel data is NULL"));
}

TEST(RoiStatistics, BytePixelsWithTheSwapFlagAreReadAsTheyAre) {
    const frame f(4, 4, k_forms[0], [](int32_t, int32_t, int32_t) { return 9; });
    f.layout->byte_order_inverted = 1;
    rectangle_roi_info_class roi(1, 1);
    // Two rows, 0 and 1, which decides how many messages are expected below.
    roi.set_corners(0, 0, 3, 1, 0);
    rq_log_capture cap;
    ASSERT_EQ(roi.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 0), 0);
    EXPECT_FLOAT_EQ(roi.average, 9.0f);
    size_t lines = 0;
    for (const std::string& line : cap.lines())
        lines += line.find(
                     "sum_for_line: swap_bytes can only be True when the data is two bytes in size.  Not "
                     "doing swap, and continuing") != std::string::npos;
    // The message is logged once per row summed, not once per region.
    EXPECT_EQ(lines, 2u);
}

TEST(RoiStatistics, RefusedInputsLeaveNoStatistics) {
    struct refusal {
        const char* what;
        // Changes one thing in a good frame before the three calculations run on it.
        std::function<void(frame&)> spoil;
        int32_t image;
        char level;
        // The text after the method's name. The three methods share the wording, and the loop
        // below puts each name in front.
        const char* line;
    };
    const refusal refusals[] = {
        {"colour", [](frame& f) { f.layout->data_type = 2; }, 0, 'E', ": This method does not support RGB images"},
        {"short buffer", [](frame& f) { f.memory->realloc(f.memory->size() - 1); }, 0, 'E',
         ": Image buffer not big enough to support image #0 of size 8x6"},
        {"image past the buffer", [](frame&) {}, 1, 'E',
         ": Image buffer not big enough to support image #1 of size 8x6"},
        {"negative image", [](frame&) {}, -1, 'E', ": Image buffer not big enough to support image #-1 of size 8x6"},
        {"bad layout", [](frame& f) { f.layout->bytes_per_image = 7; }, 0, 'E',
         ": problem with the pixel information for this image"},
        {"zero scale", [](frame& f) { f.layout->x_scale_factor = 0; }, 0, 'E',
         ": problem with the pixel information for this image"},
        {"unknown size",
         [](frame& f) {
             f.layout->set_unrotated_unscaled_size(-1, -1);
             // The unknown size alone is not the whole case: the origin is moved away from 0 as
             // well before the image size is asked for.
             f.layout->actual_x_origin = 3;
         },
         0, 'I', ": unable to get image size"},
        {"no presentation", [](frame& f) { f.rescale = nullptr; }, 0, 'E',
         ": the pixel layout or the presentation record is NULL"},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // A fresh frame for each case, so that damage from one does not reach the next. It holds 8
        // x 6 two-byte pixels, 96 bytes, and the short buffer case leaves 95.
        frame f(8, 6, k_forms[2]);
        // The damage is done before the log capture starts, so the lines checked come from the
        // calculations.
        r.spoil(f);
        rq_log_capture cap;
        freeform_roi_info_class freeform(1, 1);
        freeform.set_points(points_of({{1, 1}, {5, 1}, {3, 4}}));
        EXPECT_EQ(freeform.calculate_freeform_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), r.image), -1);
        rectangle_roi_info_class rectangle(1, 1);
        rectangle.set_corners(1, 1, 4, 4, 0);
        EXPECT_EQ(rectangle.calculate_rectangle_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), r.image), -1);
        caption_ellipse_class e;
        e.set_points(4, 3, 6, 3, 4, 4);
        roi_info_class ellipse(e, 1, 1);
        EXPECT_EQ(ellipse.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, r.image), -1);
        for (const char* name : {"freeform_roi_info_class::calculate_freeform_roi",
                                 "rectangle_roi_info_class::calculate_rectangle_roi", "roi_info_class::calculate_roi"})
            EXPECT_TRUE(rq_logged(cap, r.level, std::string(name) + r.line)) << name << "\n" << cap.text();
        EXPECT_EQ(freeform.pixel_count + rectangle.pixel_count + ellipse.pixel_count, 0);
        // Three times -1: none of the refused regions has a deviation.
        EXPECT_EQ(freeform.deviation + rectangle.deviation + ellipse.deviation, -3.0f);
    }
    // A degenerate ellipse is no failure: no pixels.
    const frame f(8, 6, k_forms[2]);
    caption_ellipse_class flat;
    // The first axis ends at the centre, so its length is 0 and the ellipse encloses nothing.
    flat.set_points(4, 3, 4, 3, 4, 5);
    flat.set_scale(1, 1, 0, 3);
    flat.fix_point_consistency();
    roi_info_class roi(flat, 1, 1);
    EXPECT_EQ(roi.calculate_roi(0, f.rescale.get(), f.layout.get(), f.memory.get(), 1, 0), 0);
    EXPECT_EQ(roi.pixel_count, 0);
    EXPECT_EQ(roi.deviation, -1.0f);
}

}  // namespace
}  // namespace roi_test
