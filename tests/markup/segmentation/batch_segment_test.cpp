// The run over a series: the order of the slices and their captions, the
// control-point step, the input it refuses, and a noisy sphere outlined on
// every slice, checked by Pillow and numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "markup/segmentation/batch_segment.h"
#include "tests/imaging/support/numpy_oracle.h"
#include "tests/markup/segmentation/series_maker.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

using seg_test::series_spec;
using seg_test::slice_list;

std::vector<float> control_points(const caption_spline_class& caption) {
    std::vector<float> xy;
    const int32_t n = caption.get_number_of_control_points();
    for (int32_t i = 0; i < n; ++i) {
        float x = 0, y = 0;
        caption.get_control_point(i, x, y);
        xy.push_back(x);
        xy.push_back(y);
    }
    return xy;
}

TEST(BatchSegment, TheControlPointStepIsTwoThousandthsOfTheEdgeCountAndAtLeastOne) {
    struct row {
        int32_t edges, k;
    } rows[] = {{0, 1}, {999, 1}, {1000, 2}, {1499, 2}, {1500, 3}, {2500, 5}};
    for (const row& r : rows) EXPECT_EQ(batch_segment::control_point_step(r.edges), r.k) << r.edges;
}

// Squares on some slices, growing with the slice index, in noise: the list
// holds one caption per slice in slice order, outlines on the object's
// slices and a single point past it.
TEST(BatchSegment, CaptionsComeInSliceOrderWhereverTheSeedSliceLies) {
    struct row {
        int32_t slices, seed_slice, first_object, last_object;
    } rows[] = {
        {5, 4, 1, 4},  // the seed on the last slice: the others go in front
        {5, 0, 0, 2},  // the seed on the first: one walk up
        {1, 0, 0, 0},
        {6, 2, 1, 4},
    };
    for (const row& r : rows) {
        series_spec s;
        s.slices = r.slices;
        // Each square holds the seed's 21 x 21 window, whose spread sets the
        // tolerance. A pixel joins only where a neighbour slice shows the
        // object too, so a square larger than both neighbours loses a ring.
        auto half = [](int32_t z) { return 12 + 2 * z; };
        auto on_object = [&](int32_t z) { return z >= r.first_object && z <= r.last_object; };
        auto grown_half = [&](int32_t z) {
            int32_t widest = 0;
            for (int32_t n : {z - 1, z + 1}) {
                if (r.slices == 1) n = z;
                if (n < 0) n = 1;
                if (n >= r.slices) n = r.slices - 2;
                if (on_object(n)) widest = std::max(widest, half(n));
            }
            return std::min(half(z), widest);
        };
        slice_list slices = seg_test::make_series(s, [&](int32_t x, int32_t y, int32_t z) {
            return on_object(z) && std::abs(x - 32) <= half(z) && std::abs(y - 32) <= half(z);
        });
        batch_segment run;
        run.tuning = seg_test::tuning_with(4);
        ASSERT_EQ(run.set_slices(slices, seg_test::parameters_for(s, 32, 32, r.seed_slice)), 0);
        segmentation_spline_list list;
        ASSERT_EQ(run.get_boundary_spline_list(list, 1.0), 0);
        ASSERT_EQ(static_cast<int32_t>(list.size()), r.slices);
        for (int32_t z = 0; z < r.slices; ++z) {
            const std::vector<float> xy = control_points(*list[static_cast<size_t>(z)]);
            if (!on_object(z)) {
                EXPECT_EQ(xy.size(), 2u) << "slice " << z << " of case seeded on " << r.seed_slice;
                continue;
            }
            ASSERT_GT(xy.size(), 2u) << "slice " << z;
            // The outline runs along the square of this slice.
            float left = 64, right = 0, top = 64, bottom = 0;
            for (size_t i = 0; i < xy.size(); i += 2) {
                left = std::min(left, xy[i]);
                right = std::max(right, xy[i]);
                top = std::min(top, xy[i + 1]);
                bottom = std::max(bottom, xy[i + 1]);
            }
            EXPECT_NEAR(right - left, 2 * grown_half(z) + 1, 2) << "slice " << z;
            EXPECT_NEAR(bottom - top, 2 * grown_half(z) + 1, 2) << "slice " << z;
        }
    }
}

TEST(BatchSegment, BadSizesSeedsOrSourcesAreRefusedAndTheListComesBackEmpty) {
    series_spec s;
    s.slices = 3;
    const slice_list good = seg_test::make_series(s, [](int32_t, int32_t, int32_t) { return false; });
    slice_list short_one = good;
    short_one[1] = seg_test::make_slice(s, std::vector<double>(64 * 63, 0.0));
    slice_list with_null = good;
    with_null[2] = nullptr;
    struct row {
        const char* what;
        int32_t width, height, type, seed_x, seed_y, seed_slice;
        const slice_list* slices;
        const char* line;
    } rows[] = {
        {"no width", 0, 64, 3, 0, 0, 0, &good, "no slices of 0 x 64"},
        {"no height", 64, 0, 3, 0, 0, 0, &good, "no slices of 64 x 0"},
        {"unknown type", 64, 64, 4, 0, 0, 0, &good, "of type 4"},
        {"seed column", 64, 64, 3, 64, 0, 0, &good, "lies off a series"},
        {"seed row", 64, 64, 3, 0, -1, 0, &good, "lies off a series"},
        {"seed slice", 64, 64, 3, 0, 0, 3, &good, "lies off a series"},
        {"short slice", 64, 64, 3, 5, 5, 0, &short_one, "slice 1 holds 4032 bytes, not the 4096"},
        {"no slice", 64, 64, 3, 5, 5, 0, &with_null, "slice 2 holds 0 bytes"},
        {"16-bit over bytes", 64, 64, 1, 5, 5, 0, &good, "slice 0 holds 4096 bytes, not the 8192"},
    };
    for (const row& r : rows) {
        series_spec t = s;
        t.width = r.width;
        t.height = r.height;
        t.pixel_type = static_cast<int16_t>(r.type);
        batch_segment run;
        rq_log_capture log;
        EXPECT_EQ(run.set_slices(*r.slices, seg_test::parameters_for(t, r.seed_x, r.seed_y, r.seed_slice)), -1) << r.what;
        EXPECT_TRUE(log.contains(std::string("batch_segment::set_slices: ")) && log.contains(r.line))
            << r.what << ": " << log.text();
        segmentation_spline_list list{norva_ref_ptr<caption_spline_class>(new caption_spline_class())};
        EXPECT_EQ(run.get_boundary_spline_list(list, 1.0), -1);
        EXPECT_TRUE(list.empty());
    }
    // A refusal also ends the run before it.
    batch_segment run;
    ASSERT_EQ(run.set_slices(good, seg_test::parameters_for(s, 5, 5, 0)), 0);
    EXPECT_EQ(run.set_slices(good, seg_test::parameters_for(s, 5, 5, 9)), -1);
    segmentation_spline_list list;
    EXPECT_EQ(run.get_boundary_spline_list(list, 1.0), -1);
}

TEST(BatchSegment, EachSliceLogsItsNumberAndTimesUnderItsName) {
    series_spec s;
    s.slices = 2;
    batch_segment run;
    ASSERT_EQ(run.set_slices(seg_test::make_series(s, [](int32_t, int32_t, int32_t) { return false; }),
                             seg_test::parameters_for(s, 5, 5, 1)),
              0);
    rq_log_capture log(7);
    segmentation_spline_list list;
    ASSERT_EQ(run.get_boundary_spline_list(list, 1.0), 0);
    for (const char* text : {": slice 1", ": slice 0", ": segmenting time = ", ": finding boundary time = ",
                             ": total time = "})
        EXPECT_TRUE(rq_logged(log, 'D', std::string("batch_segment::get_boundary_control_pts") + text)) << text;
    EXPECT_TRUE(log.contains("region_growing_2D_class::first_slice_segment: type = 3")) << log.text();
}

// A sphere of radius 40 in 30 slices three pixels apart, its contrast ten
// times the noise, in every sample type, seeded at its centre.
TEST(BatchSegment, ANoisySphereIsOutlinedOnEverySliceWhoseSectionIsLargeEnough) {
    RQ_REQUIRE_TOOL(rq_numpy_available(), "python3 with numpy and PIL (python3-numpy, python3-pil)");
    const double radius = 40, distance = 3;
    const int32_t centre_slice = 15;
    struct row {
        int16_t type;
        double background, object;
    } rows[] = {{0, -500, 500}, {1, 1000, 2000}, {2, -50, 50}, {3, 50, 150}};
    rq_numpy_oracle oracle("tests/markup/segmentation/data/contour_oracle.py");
    const char* pictures = std::getenv("RQ_TEST_PICTURES");
    for (const row& r : rows) {
        series_spec s;
        s.width = s.height = 256;
        s.slices = 30;
        s.pixel_type = r.type;
        s.background = r.background;
        s.object = r.object;
        s.noise = (r.object - r.background) / 10;
        s.seed = 40 + r.type;
        auto section = [&](int32_t z) {
            const double dz = distance * (z - centre_slice);
            return dz * dz < radius * radius ? std::sqrt(radius * radius - dz * dz) : 0.0;
        };
        slice_list slices = seg_test::make_series(s, [&](int32_t x, int32_t y, int32_t z) {
            const double rz = section(z);
            return (x - 128.0) * (x - 128.0) + (y - 128.0) * (y - 128.0) <= rz * rz;
        });
        batch_segment run;
        run.tuning = seg_test::tuning_with(4);
        ASSERT_EQ(run.set_slices(slices, seg_test::parameters_for(s, 128, 128, centre_slice)), 0);
        segmentation_spline_list list;
        ASSERT_EQ(run.get_boundary_spline_list(list, 1.0), 0);
        ASSERT_EQ(list.size(), 30u);
        // Every candidate is measured against the seed's own profile value,
        // one noisy sample: the noise drawn keeps it within about one
        // standard deviation of the object's (a seed two off loses a large
        // share of the section to holes).
        EXPECT_NEAR(run.grower()->seed_profile_value, 10 * r.object, 3 * s.noise);
        for (int32_t z = 0; z < s.slices; ++z) {
            const double rz = section(z);
            const std::vector<float> xy = control_points(*list[static_cast<size_t>(z)]);
            const std::string name = "sphere_type" + std::to_string(r.type) + "_slice" + std::to_string(z);
            if (rz >= 20) {
                ASSERT_GT(xy.size(), 6u) << name;
                EXPECT_EQ(xy[0], xy[xy.size() - 2]) << name;
                EXPECT_EQ(xy[1], xy[xy.size() - 1]) << name;
                const double area = seg_test::shoelace_area(xy), expected = M_PI * rz * rz;
                EXPECT_NEAR(area, expected, 0.15 * expected) << name;
            }
            std::ostringstream f;
            f << "\"type\": " << r.type << ", \"width\": 256, \"height\": 256, \"slice\": \""
              << oracle.raw(std::vector<uint8_t>(static_cast<const uint8_t*>(slices[z]->data()),
                                                 static_cast<const uint8_t*>(slices[z]->data()) + slices[z]->size()))
              << "\", \"points\": [";
            for (size_t i = 0; i < xy.size(); ++i) f << (i ? ", " : "") << xy[i];
            f << "], \"disc\": ";
            if (rz >= 20)
                f << "{\"cx\": 128, \"cy\": 128, \"r\": " << rz << "}";
            else if (rz == 0)
                f << "null";
            else
                continue;  // small sections need not be outlined
            // The slice with its outline and disc drawn, for people to look at.
            if (pictures && *pictures) f << ", \"png\": \"" << pictures << "/" << name << ".png\"";
            oracle.add(name, f.str());
        }
    }
    EXPECT_EQ(oracle.check(), "");
}

}  // namespace
