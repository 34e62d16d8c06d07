/*
 * Checks the tables that drive the scaling kernels: for each destination sample a window start, a
 * step from the previous start and one integer weight per tap, plus a map from source samples back
 * to windows. Two small cases are compared with exact numbers, and a sweep over sizes, algorithms
 * and totals checks the rules the kernels depend on. The last tests cover the life of a map: a
 * refused build empties it, and a build with an unchanged key leaves it alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "imaging/kernels/weight_map.h"
#include "tests/support/log_capture.h"

namespace {

typedef norva_ref_ptr<scaling_sub_weight_map_class> map_ptr;

// Builds a map that is expected to succeed. A failure is reported with the sizes and algorithm but
// doesn't stop the test, so the caller still gets a map object whose tables may be null.
map_ptr built(int n, int m, int total, int algorithm) {
    map_ptr map(new scaling_sub_weight_map_class());
    EXPECT_EQ(map->make_weight_map(n, m, total, algorithm), 1) << n << " " << m << " " << algorithm;
    return map;
}

TEST(WeightMap, BilinearEnlargementByTwo) {
    map_ptr map = built(4, 8, 128, GENERAL_BILINEAR);
    EXPECT_EQ(map->starts()[0], 0);
    EXPECT_EQ(map->weights(0)[0], 128);  // the tap left of the image folds onto sample 0
    EXPECT_EQ(map->weights(1)[0], 0);
    EXPECT_EQ(map->starts()[1], 0);
    // Destination sample 1 has its centre at 1.5 * 4 / 8 - 0.5 = 0.25, so sample 0 gets 0.75 * 128
    // = 96 and sample 1 gets 32.
    EXPECT_EQ(map->weights(0)[1], 96);
    EXPECT_EQ(map->weights(1)[1], 32);
    // The centre of sample 7 lies at 3.25, and a window starting at 3 would read sample 4, which
    // doesn't exist. The start is held at 4 - 2 = 2.
    EXPECT_EQ(map->starts()[7], 2);  // clamped to n - taps
}

TEST(WeightMap, BSplineReductionFoldsBothEdges) {
    map_ptr map = built(5, 2, 128, GENERAL_CUBIC_BSPLINE);
    // The centres lie at 0.75 and 3.25, symmetric about the middle of five samples, so the second
    // row of weights mirrors the first. Both add up to 128 even though part of each window fell
    // outside the source.
    int want[2][4] = {{41, 78, 9, 0}, {0, 9, 78, 41}};
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(map->starts()[d], d);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(map->weights(k)[d], want[d][k]) << d << " " << k;
    }
    EXPECT_EQ(map->steps()[1], 1);
}

// Over a spread of sizes every map keeps its invariants: windows inside the
// source, steps the differences of starts, weights adding up to the total, the
// source map pointing at the first window starting at or after each sample, and
// negative weights only for the two cubic convolutions.
TEST(WeightMap, InvariantsOverSizesAndAlgorithms) {
    rq_log_capture cap(7);
    // Four is the smallest source that the four-tap algorithms accept, so each combination in the
    // sweep must build. Algorithm 3 is included although the dispatchers refuse it.
    const int sizes[] = {4, 5, 7, 16, 33, 100};
    for (int algorithm : {0, 2, 3, 4, 5, 6, 7})
        for (int n : sizes)
            for (int m : {1, 2, 3, 4, 9, 16, 31, 64, 250}) {
                for (int total : {64, 128}) {
                    SCOPED_TRACE(std::to_string(algorithm) + ": " + std::to_string(n) + " to " + std::to_string(m));
                    map_ptr map = built(n, m, total, algorithm);
                    const int taps = scaling_sub_weight_map_class::taps_for(algorithm);
                    int previous = 0;
                    for (int d = 0; d < m; ++d) {
                        int s = map->starts()[d];
                        ASSERT_GE(s, 0);
                        ASSERT_LE(s, n - taps);
                        // The first step is the first start itself, so adding up the steps from
                        // zero gives every start. Together with the next check this means a kernel
                        // only ever moves forward through the source.
                        ASSERT_EQ(map->steps()[d], d == 0 ? s : s - previous);
                        ASSERT_GE(s, previous);
                        previous = s;
                        int sum = 0;
                        for (int k = 0; k < taps; ++k) {
                            int w = map->weights(k)[d];
                            if (algorithm != GENERAL_CUBIC_SINC1 && algorithm != GENERAL_CUBIC_SINC2) {
                                ASSERT_GE(w, 0);
                            }
                            sum += w;
                        }
                        ASSERT_EQ(sum, total);
                        if (algorithm == GENERAL_REPLICATION) {
                            ASSERT_EQ(map->weights(0)[d], total);
                        }
                    }
                    for (int j = 0; j < n; ++j) {
                        // The entry is m if no window starts at or after j. With n = 5, m = 2 and
                        // starts 0 and 1, the map is 0, 1, 2, 2, 2.
                        int first = m;
                        for (int d = 0; d < m; ++d)
                            if (map->starts()[d] >= j) {
                                first = d;
                                break;
                            }
                        ASSERT_EQ(map->source_map()[j], first) << "source " << j;
                    }
                }
            }
    EXPECT_FALSE(cap.contains("Coefficient total is"));
    // The cubic convolutions do give negative lobes on reduction.
    map_ptr sinc = built(16, 9, 128, GENERAL_CUBIC_SINC1);
    // Without this check the sign exemption above could hide a sinc map that has no negative
    // weights at all.
    bool negative = false;
    for (int d = 0; d < 9; ++d)
        for (int k = 0; k < 4; ++k) negative = negative || sinc->weights(k)[d] < 0;
    EXPECT_TRUE(negative);
}

TEST(WeightMap, RefusedBuildsLeaveTheMapEmpty) {
    rq_log_capture cap(7);
    // A null line means that the build must fail without logging anything, which holds for an
    // empty destination and for a total of 1.
    struct {
        int n, m, total, algorithm;
        const char* line;
    } cases[] = {
        {3, 8, 128, GENERAL_CUBIC_SINC2,
         "scaling_sub_weight_map_class::make_bilinear_weight_map: Cubic method does not work for source image as small "
         "as 3.  It must be at least 4 pixels in size"},
        {1, 8, 128, GENERAL_BILINEAR, "as small as 1.  It must be at least 2 pixels in size"},
        {8, 8, 128, GENERAL_AVERAGING_REPLICATION,
         "scaling_sub_weight_map_class::make_bilinear_weight_map: unknown algorithm type: 1"},
        {8, 8, 128, 12, "unknown algorithm type: 12"},
        {8, 0, 128, GENERAL_BILINEAR, nullptr},
        {8, 8, 1, GENERAL_BILINEAR, nullptr},
    };
    for (auto& c : cases) {
        cap.clear();
        scaling_sub_weight_map_class map;
        // The map is first built successfully, so the checks below show that a refusal clears
        // existing tables and doesn't merely leave a new object empty.
        ASSERT_EQ(map.make_weight_map(8, 8, 128, GENERAL_BILINEAR), 1);
        EXPECT_EQ(map.make_weight_map(c.n, c.m, c.total, c.algorithm), 0);
        // An empty map has zero sizes, a zero total and GENERAL_CUBIC_SINC2 as its algorithm; the
        // refused key isn't kept.
        EXPECT_TRUE(map.has_key(0, 0, 0, GENERAL_CUBIC_SINC2));
        EXPECT_EQ(map.starts(), nullptr);
        EXPECT_EQ(map.weights(0), nullptr);
        if (c.line)
            EXPECT_TRUE(cap.contains(c.line)) << cap.text();
        else
            EXPECT_EQ(cap.text(), "");
    }
}

TEST(WeightMap, SameKeyDoesNotRebuild) {
    scaling_sub_weight_map_class map;
    ASSERT_EQ(map.make_weight_map(10, 20, 128, GENERAL_CUBIC_SINC2), 1);
    const int32_t* starts = map.starts();
    const_cast<int32_t*>(map.weights(0))[0] = 12345;  // a mark a rebuild would overwrite
    EXPECT_EQ(map.make_weight_map(10, 20, 128, GENERAL_CUBIC_SINC2), 1);
    EXPECT_EQ(map.starts(), starts);
    EXPECT_EQ(map.weights(0)[0], 12345);
    // Changing only the total is enough to rebuild. The mark is checked and not the address, since
    // a new table may well land in the same memory.
    EXPECT_EQ(map.make_weight_map(10, 20, 64, GENERAL_CUBIC_SINC2), 1);
    EXPECT_NE(map.weights(0)[0], 12345);
}

}  // namespace
