/*
 * Checks how a scaling plan is chosen from a source size, an asked size, row and column factors
 * and tolerances. A table drives the first test; later ones sweep many sizes or pass edge values
 * to the same planner. The asked lengths go in by pointer and come back as the planned ones, which
 * can differ from the request. The last test covers the function that rates how well a fixed ratio
 * fits the wanted one.
 */
#include <gtest/gtest.h>

#include "imaging/server/scale_planning.h"
#include "tests/support/log_capture.h"

namespace {

struct plan_case {
    const char* what;
    int32_t source_rows, source_columns;
    float row_factor, column_factor;
    int32_t asked_rows, asked_columns;
    float max_zoom;
    float reduction_lower, magnification_lower;
    // 0 leaves the choice to the planner; the cases force 1 for replication, 3 for bilinear, 4 for
    // cubic and 5 for adaptive. A forced class does not displace the 1:1 plan when the asked size
    // is close enough, as 510 is to 512.
    int32_t forced_class;
    int32_t mode, method, out_rows, out_columns;
};

const plan_case plan_cases[] = {
    {"no size asked", 512, 512, 1, 1, -1, -1, 8, 0.9f, 0.9f, 0, 9, 3, 512, 512},
    {"half", 512, 512, 1, 1, 256, 256, 8, 0.9f, 0.9f, 0, 3, 3, 256, 256},
    {"2.56 fits only 2.5", 512, 512, 1, 1, 200, 200, 8, 0.9f, 0.9f, 0, 1, 3, 204, 204},
    {"2.25 first, then 2 improves", 512, 512, 1, 1, 256, 256, 8, 0.85f, 0.85f, 0, 3, 3, 256, 256},
    {"zoom clamped to 2", 100, 100, 1, 1, 400, 400, 2, 0.9f, 0.9f, 0, 17, 1, 200, 200},
    {"quarter always taken", 100, 100, 1, 1, 400, 400, 8, 0.9f, 0.9f, 0, 20, 1, 400, 400},
    {"not square: moderate", 600, 600, 0.5f, 1, 250, 500, 8, 0.9f, 0.9f, 0, 23, 1, 249, 499},
    {"not square: strong reduction plain replication", 600, 600, 0.75f, 1, 300, 400, 8, 0.9f, 0.9f, 0, 21, 0, 300,
     400},
    {"forced cubic with even width", 400, 602, 1, 1, 200, 301, 8, 0.9f, 0.9f, 4, 24, 2, 199, 300},
    {"forced replication never averages", 512, 512, 1, 1, 400, 400, 8, 0.9f, 0.9f, 1, 21, 0, 400, 400},
    {"forced class still skips 1:1", 512, 512, 1, 1, 510, 510, 8, 0.9f, 0.9f, 3, 9, 3, 512, 512},
    {"forced bilinear", 512, 512, 1, 1, 400, 400, 8, 0.9f, 0.9f, 3, 23, 1, 400, 400},
    {"forced adaptive", 512, 512, 1, 1, 1024, 1024, 8, 0.9f, 0.9f, 5, 25, 1, 1024, 1024},
};

class ScalePlanning : public ::testing::TestWithParam<plan_case> {};

TEST_P(ScalePlanning, PlansTypeAlgorithmAndSize) {
    const plan_case& c = GetParam();
    scaled_info info;
    int32_t rows = c.asked_rows, columns = c.asked_columns;
    ASSERT_EQ(calculate_scaling_info(c.source_rows, c.source_columns, c.row_factor, c.column_factor, &rows, &columns,
                                     &info, c.max_zoom, 1.1f, 1.1f, c.reduction_lower, c.magnification_lower,
                                     c.forced_class),
              0);
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.method, c.method);
    EXPECT_EQ(info.output_height, c.out_rows);
    EXPECT_EQ(info.output_width, c.out_columns);
    EXPECT_EQ(rows, c.out_rows);
    EXPECT_EQ(columns, c.out_columns);
    // The zoom follows the planned length: 204 / 512 in the 2.5 case, not 200 / 512.
    EXPECT_FLOAT_EQ(info.x_zoom, static_cast<float>(c.out_columns) / c.source_columns);
    EXPECT_FLOAT_EQ(info.y_zoom, static_cast<float>(c.out_rows) / c.source_rows);
}

// Cases are named by index because a gtest name may not hold the spaces and points found in what.
INSTANTIATE_TEST_SUITE_P(Cases, ScalePlanning, ::testing::ValuesIn(plan_cases),
                         [](const ::testing::TestParamInfo<plan_case>& i) { return std::to_string(i.index); });

TEST(ScalePlanningRules, NoPlanEverUsesAveragingReplication) {
    // Averaging replication cannot build its weight map: any plan naming it
    // would leave the frame at its fill colour.
    for (int32_t forced = 0; forced <= 5; ++forced)
        for (int32_t asked = 16; asked <= 1100; asked += 37)
            for (float rf : {1.0f, 0.6f, 1.7f}) {
                scaled_info info;
                int32_t rows = asked, columns = asked * 2 / 3;
                calculate_scaling_info(512, 512, rf, 1.0f, &rows, &columns, &info, 4.0f, 1.1f, 1.1f, 0.9f, 0.9f,
                                       forced);
                // Mode 21 with method 0 is plain replication and is allowed; only the pair with
                // method 1 is ruled out.
                EXPECT_FALSE(info.mode == 21 && info.method == 1) << forced << " " << asked << " " << rf;
                EXPECT_GT(info.output_width, 0);
                EXPECT_GT(info.output_height, 0);
            }
}

TEST(ScalePlanningRules, SizeRuleOfEachFixedRatio) {
    // The output of each type follows its own rounding, not the asked size.
    struct {
        int32_t asked;
        int32_t mode, out;
    } cases[] = {{171, 0, 170}, {227, 2, 227}, {292, 4, 292}, {341, 5, 340}, {384, 6, 384}, {410, 7, 409},
                 {455, 8, 455}, {614, 11, 614}, {683, 12, 682}, {768, 13, 768}, {819, 14, 819}, {922, 16, 921},
                 {1536, 19, 1536}};
    for (const auto& c : cases) {
        scaled_info info;
        int32_t rows = c.asked, columns = c.asked;
        // Tolerances of 2 % keep neighbouring ratios apart. 512 / 171 = 2.994 is close enough to
        // 3, and 512 / 3 = 170.67 is cut to 170.
        calculate_scaling_info(512, 512, 1, 1, &rows, &columns, &info, 8.0f, 1.02f, 1.02f, 0.98f, 0.98f, 0);
        EXPECT_EQ(info.mode, c.mode) << c.asked;
        EXPECT_EQ(info.output_width, c.out) << c.asked;
        EXPECT_EQ(info.output_height, c.out) << c.asked;
    }
}

TEST(ScalePlanningRules, NonPositiveAskedLengthMeansSource) {
    scaled_info info;
    int32_t rows = 0, columns = -7;
    EXPECT_EQ(calculate_scaling_info(64, 32, 1, 1, &rows, &columns, &info, 8, 1.1f, 1.1f, 0.9f, 0.9f, 0), 0);
    EXPECT_EQ(info.mode, 9);
    EXPECT_EQ(rows, 64);
    EXPECT_EQ(columns, 32);
}

TEST(ScalePlanningRules, MatchDifferenceChecksItsBounds) {
    rq_log_capture cap;
    // The result is the relative distance from the ratio as a share of the tolerance on that side:
    // (2.25 - 2) / 2.25 = 0.111 of 0.15 gives 0.74, and 0.024 of 0.1 gives 0.24. A smaller result
    // is a better fit.
    EXPECT_FLOAT_EQ(get_match_difference(0, 2.0, 2.25f, 0.85f * 2.25f, 1.1f * 2.25f), 0.11111111f / 0.15f);
    EXPECT_FLOAT_EQ(get_match_difference(0, 2.56, 2.5f, 0.9f * 2.5f, 1.1f * 2.5f), 0.24f);
    EXPECT_EQ(get_match_difference(1, 1, 0.0f, -1, 1), 999.0f);
    // A bound equal to the ratio would leave a tolerance of zero to divide by, so it is refused
    // with 999, far above the 1 reached at a valid bound.
    EXPECT_EQ(get_match_difference(1, 1, 2.0f, 2.0f, 3.0f), 999.0f);
    EXPECT_EQ(get_match_difference(1, 1, 2.0f, 1.0f, 2.0f), 999.0f);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_match_difference: scaling factor less than or equal to 0"));
    EXPECT_TRUE(rq_logged(cap, 'E', "get_match_difference: min_factor must be less than 2, not 2"));
    EXPECT_TRUE(rq_logged(cap, 'E', "get_match_difference: max_factor must be greater than 2, not 2"));
}

}  // namespace
