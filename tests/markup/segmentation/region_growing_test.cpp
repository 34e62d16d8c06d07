// The region grower: which buffers a slice sees, the seed's statistics, the
// ring limit and slices seeded from their neighbour.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "markup/segmentation/region_growing.h"
#include "tests/markup/segmentation/series_maker.h"
#include "tests/support/log_capture.h"

namespace {

using seg_test::series_spec;
using seg_test::slice_list;

// Slices each of one value, no noise.
slice_list uniform_slices(series_spec s, const std::vector<double>& values) {
    slice_list list;
    for (double v : values) {
        std::vector<double> plane(static_cast<size_t>(s.width) * s.height, v);
        list.push_back(seg_test::make_slice(s, plane));
    }
    return list;
}

int32_t region_size(int8_t** mask, int32_t width, int32_t height) {
    int32_t n = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) n += mask[y][x];
    return n;
}

series_spec small() {
    series_spec s;
    s.width = 12;
    s.height = 10;
    s.pixel_type = 3;
    return s;
}

// In a uniform slice every position takes the fixed profile points, so
// every candidate matches the seed on its own slice; a neighbour slice of
// another value fails the second test.
TEST(RegionGrowing, OneSliceTakesTheFirstTestAloneAndMoreSlicesNeedANeighbour) {
    const series_spec s = small();
    struct row {
        std::vector<double> values;
        int32_t seed_slice;
        int32_t expected;
    } rows[] = {
        {{100}, 0, 11 * 9},         // everything but column 0 and row 0
        {{100, 0}, 0, 1},           // the neighbour differs: the seed alone
        {{100, 100}, 0, 11 * 9},
        {{100, 0, 100}, 0, 1},      // the first slice sees slice 1 twice
        {{100, 0, 100}, 2, 1},      // and the last slice too
        {{100, 100, 0}, 0, 11 * 9},
    };
    for (const row& r : rows) {
        segmentation_parameters p = seg_test::parameters_for(s, 5, 5, r.seed_slice);
        norva_ref_ptr<region_growing_2D_class> g(new region_growing_2D_class(p, uniform_slices(s, r.values)));
        ASSERT_EQ(g->status(), 0);
        int8_t** mask = g->segment_slice(r.seed_slice, 0, 1, seg_test::tuning_with(4));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(region_size(mask, s.width, s.height), r.expected) << r.values.size() << " slices, seed on " << r.seed_slice;
        EXPECT_EQ(g->slice_point_counts(r.seed_slice), r.expected);
        EXPECT_EQ(g->seed_profile_spread, 0);
        EXPECT_EQ(g->seed_profile_value, 10 * static_cast<int32_t>(r.values[r.seed_slice]));
        for (int32_t i = 0; i < s.width; ++i) EXPECT_EQ(mask[0][i], 0);
        for (int32_t i = 0; i < s.height; ++i) EXPECT_EQ(mask[i][0], 0);
        EXPECT_EQ(mask[5][5], 1);
    }
}

// A ramp along the rows: inside the window the profile runs down the column,
// so V = 10 x; positions whose gradient is not taken read column 0, 0. The
// signed 16-bit slice loses one more column at the right edge.
TEST(RegionGrowing, SpreadIsTheWindowsQuantileRangeWithSigned16BitLosingAColumn) {
    for (int16_t type = 0; type < 4; ++type) {
        series_spec s;
        s.width = 40;
        s.height = 40;
        s.pixel_type = type;
        std::vector<double> ramp(static_cast<size_t>(s.width) * s.height);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) ramp[static_cast<size_t>(y) * s.width + x] = x;
        segmentation_parameters p = seg_test::parameters_for(s, 29, 15, 0);
        norva_ref_ptr<region_growing_2D_class> g(new region_growing_2D_class(p, {seg_test::make_slice(s, ramp)}));
        ASSERT_NE(g->segment_slice(0, 0, 1, seg_test::tuning_with(0)), nullptr);
        EXPECT_EQ(g->seed_profile_value, 290) << "type " << type;
        EXPECT_EQ(g->seed_profile_spread, type == 0 ? 340 : 350) << "type " << type;
        // A tolerance of 0 takes the seed's value alone: its column.
        for (size_t i = 0; i < g->slice_points(0).size(); ++i) EXPECT_EQ(g->slice_points(0)[i].x, 29);
    }
}

TEST(RegionGrowing, GrowthStopsAfter1824RingsAndShortSlicesReadNothingPastTheirRows) {
    series_spec s;
    s.width = 4000;
    s.height = 3;
    s.pixel_type = 1;
    segmentation_parameters p = seg_test::parameters_for(s, 1, 1, 0);
    norva_ref_ptr<region_growing_2D_class> g(new region_growing_2D_class(p, uniform_slices(s, {700})));
    int8_t** mask = g->segment_slice(0, 0, 1, seg_test::tuning_with(1));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask[1][1825], 1);
    EXPECT_EQ(mask[1][1826], 0);
    EXPECT_EQ(mask[2][1824], 1);
    EXPECT_EQ(mask[2][1825], 0);
    // Rows 3 and 4 of the fixed points lie past the slice and count 0.
    EXPECT_EQ(g->seed_profile_value, 700 + 2 * 700 + 4 * 700);
}

TEST(RegionGrowing, ASliceWhoseNeighbourPointsAllFailKeepsTheSeedAndAnEmptyMask) {
    series_spec s = small();
    segmentation_parameters p = seg_test::parameters_for(s, 5, 5, 1);
    norva_ref_ptr<region_growing_2D_class> g(new region_growing_2D_class(p, uniform_slices(s, {0, 100, 100})));
    const segmentation_tuning t = seg_test::tuning_with(4);
    ASSERT_NE(g->segment_slice(1, 0, 1, t), nullptr);
    int8_t** mask = g->segment_slice(2, 0, 1, t);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(region_size(mask, s.width, s.height), 11 * 9);
    EXPECT_EQ(g->slice_points(2)[0].x, 5);
    g->slice_seed_x = 7;  // what the last request left
    mask = g->segment_slice(0, 0, -1, t);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(region_size(mask, s.width, s.height), 0);
    EXPECT_EQ(g->slice_point_counts(0), 0);
    EXPECT_EQ(g->slice_seed_x, 7);
    // The lists of the slices grown before stay.
    EXPECT_EQ(g->slice_points(1).size(), 99u);
}

// A step needs x - 1 > left, y - 1 > top, x + 1 < right, y + 1 < bottom;
// limits past the slice are clamped to it.
TEST(RegionGrowing, GrowthLimitsBoundTheRegionAndAreClampedToTheSlice) {
    const series_spec s = small();
    struct row {
        int16_t left, right, top, bottom;
        int32_t expected;
    } rows[] = {{3, 8, 2, 7, 4 * 4}, {-5, 1000, -5, 1000, 11 * 9}, {5, 5, 5, 5, 1}};
    for (const row& r : rows) {
        segmentation_parameters p = seg_test::parameters_for(s, 5, 5, 0);
        p.left_bound = r.left;
        p.right_bound = r.right;
        p.top_bound = r.top;
        p.bottom_bound = r.bottom;
        norva_ref_ptr<region_growing_2D_class> g(new region_growing_2D_class(p, uniform_slices(s, {100})));
        int8_t** mask = g->segment_slice(0, 0, 1, seg_test::tuning_with(4));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(region_size(mask, s.width, s.height), r.expected) << r.left << " " << r.right;
    }
}

TEST(RegionGrowing, RequestsOffTheSeriesOrNotNextToAGrownSliceAreRefused) {
    series_spec s = small();
    segmentation_parameters p = seg_test::parameters_for(s, 5, 5, 1);
    norva_ref_ptr<region_growing_2D_class> g(new region_growing_2D_class(p, uniform_slices(s, {1, 1, 1})));
    const segmentation_tuning t = seg_test::tuning_with(4);
    struct row {
        int32_t slice, direction;
    } rows[] = {{3, 1}, {-1, -1}, {2, 0}, {2, 2}, {0, 1}};
    for (const row& r : rows) {
        rq_log_capture log;
        EXPECT_EQ(g->segment_slice(r.slice, 0, r.direction, t), nullptr) << r.slice << " " << r.direction;
        EXPECT_TRUE(log.contains("region_growing_2D_class::segment_slice: no slice")) << log.text();
    }
}

}  // namespace
