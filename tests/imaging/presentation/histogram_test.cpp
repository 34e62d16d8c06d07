// Histograms of planes of the four pixel types, the automatic window cut from
// them, and the equalisation curve built from a histogram.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/presentation/histogram.h"
#include "imaging/presentation/histogram_equalization.h"
#include "tests/support/log_capture.h"

namespace {

// A histogram set up by hand: bins over minimum .. minimum + n - 1 counted
// over a region of `pixels` pixels (one row).
norva_ref_ptr<histogram_class> make_histogram(int32_t minimum, const std::vector<int32_t>& bins, int32_t pixels) {
    norva_ref_ptr<histogram_class> h(new histogram_class);
    const int32_t n = static_cast<int32_t>(bins.size());
    EXPECT_EQ(h->initialize(minimum, minimum + n - 1, n), 0);
    for (int32_t i = 0; i < n; ++i) h->get_addr_hist()[i] = bins[i];
    h->set_region(0, 0, pixels, 1);
    return h;
}

int32_t sum(const std::vector<int32_t>& v) {
    int32_t s = 0;
    for (int32_t x : v) s += x;
    return s;
}

struct window {
    int rc;
    int32_t centre;
    int32_t width;
};

window auto_window(const histogram_class& h, double slope, double intercept, int32_t low, int32_t high) {
    window w{0, -7, -7};
    w.rc = h.return_window_level(slope, intercept, w.centre, w.width, low, high);
    return w;
}

}  // namespace

TEST(Histogram, GeneratedFromEachPixelTypeWithTheRectangleClipped) {
    // A 4 x 3 plane; rows hold values that differ by type.
    const uint8_t u8[] = {0, 1, 2, 3, 4, 5, 6, 7, 250, 251, 252, 255};
    const int8_t s8[] = {-128, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 127};
    const uint16_t u16[] = {4095, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 65535};
    const int16_t s16[] = {-32768, -1000, 0, 1, 2, 3, 4, 5, 6, 7, 8, 32767};
    struct row {
        const void* pixels;
        int32_t bits;
        int32_t is_signed;
        int32_t minimum;
        int32_t maximum;
    };
    const row rows[] = {{u8, 8, 0, 0, 255}, {s8, 8, 1, -128, 127}, {u16, 16, 0, 0, 65535},
                        {s16, 16, 1, -32768, 32767}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.bits * (r.is_signed ? -1 : 1));
        histogram_generate_class gen;
        // Reaches past the right and bottom edges: clipped to the plane.
        ASSERT_EQ(gen.get_histogram(r.pixels, 3, 4, region_rect(10, 10, 0, 0), r.bits, r.is_signed), 0);
        norva_ref_ptr<histogram_class> h;
        gen.get_histogram_object(h);
        EXPECT_EQ(h->get_minimum_value(), r.minimum);
        EXPECT_EQ(h->get_maximum_value(), r.maximum);
        EXPECT_EQ(h->get_number_of_entries(), r.maximum - r.minimum + 1);
        int32_t left = -1, top = -1, height = -1, width = -1;
        h->get_region(left, top, height, width);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(top, 0);
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 3);
        const int32_t* bins = h->get_addr_hist();
        int32_t total = 0;
        for (int32_t i = 0; i < h->get_number_of_entries(); ++i) total += bins[i];
        EXPECT_EQ(total, 12);
        EXPECT_EQ(bins[0], 1);
        EXPECT_EQ(bins[h->get_number_of_entries() - 1], 1);
    }
    // Only the rectangle is counted: columns 1..2 of rows 1..2 of the 8-bit plane.
    histogram_generate_class gen;
    ASSERT_EQ(gen.get_histogram(u8, 3, 4, region_rect(2, 5, 1, 1), 8, 0), 0);
    norva_ref_ptr<histogram_class> h;
    gen.get_histogram_object(h);
    EXPECT_EQ(h->get_minimum_value(), 5);
    EXPECT_EQ(h->get_maximum_value(), 252);
    int32_t left = 0, top = 0, height = 0, width = 0;
    h->get_region(left, top, height, width);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(h->get_addr_hist()[0] + h->get_addr_hist()[1] + h->get_addr_hist()[251 - 5] +
                  h->get_addr_hist()[252 - 5],
              4);
}

TEST(Histogram, RefusalsOfTheGenerator) {
    const uint16_t plane[] = {7, 7, 7, 7, 7, 7};
    rq_log_capture cap;
    {
        histogram_generate_class gen;
        EXPECT_EQ(gen.get_histogram(plane, 2, 3, region_rect(3, 2, 0, 0), 16, 0), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "get_histogram_internal: histogram is invalid."));
        EXPECT_TRUE(rq_logged(cap, 'E', "histogram_generate_class::get_histogram: unable to get histogram"));
        // The one-bin histogram stays, and a second fill is refused.
        norva_ref_ptr<histogram_class> h;
        gen.get_histogram_object(h);
        EXPECT_TRUE(h->exists());
        EXPECT_EQ(h->get_number_of_entries(), 1);
        cap.clear();
        const uint16_t ramp[] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(gen.get_histogram(ramp, 2, 3, region_rect(3, 2, 0, 0), 16, 0), -1);
        EXPECT_TRUE(rq_logged(cap, 'E',
                              "get_histogram_internal: histogram buffer already in use.  Can't set up histogram."));
        EXPECT_EQ(h->get_number_of_entries(), 1);
    }
    const uint8_t ramp8[] = {1, 2, 3, 4, 5, 6};
    struct refusal {
        region_rect rect;
        int32_t bits;
        const char* line;
    };
    const refusal cases[] = {
        {region_rect(2, 2, 3, 0), 8, "requested subimage region is outside image boundaries"},
        {region_rect(2, 2, -2, 0), 8, "requested subimage region is outside image boundaries"},
        {region_rect(0, 2, 0, 0), 8, "requested subimage region is outside image boundaries"},
        {region_rect(3, 2, 0, 0), 12, "unable to get histogram"},
    };
    for (const refusal& c : cases) {
        cap.clear();
        histogram_generate_class gen;
        EXPECT_EQ(gen.get_histogram(ramp8, 2, 3, c.rect, c.bits, 0), -1) << c.line;
        EXPECT_TRUE(rq_logged(cap, 'E', c.line)) << cap.text();
        norva_ref_ptr<histogram_class> h;
        gen.get_histogram_object(h);
        EXPECT_FALSE(h->exists());
    }
    cap.clear();
    histogram_generate_class gen;
    EXPECT_EQ(gen.get_histogram(nullptr, 2, 3, region_rect(3, 2, 0, 0), 8, 0), -1);
}

TEST(Histogram, InitializeAndItsBins) {
    rq_log_capture cap;
    histogram_class h;
    EXPECT_FALSE(h.exists());
    EXPECT_EQ(h.get_addr_hist(), nullptr);
    EXPECT_TRUE(rq_logged(cap, 'E', "histogram_class::get_addr_hist: original data NULL"));
    EXPECT_EQ(h.initialize(0, 9, 0), 0);
    EXPECT_FALSE(h.exists());
    int32_t c = 0, w = 0;
    EXPECT_EQ(h.return_window_level(1, 0, c, w, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "histogram_class::return_window_level: histogram does not exist. Cannot find window level."));
    EXPECT_EQ(h.initialize(10, 20, 5), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "histogram_class::initialize: there is a problem when trying to create the histogram. The "
                          "input values min = 10 max = 20 number_of_entries = 5 are conflicting"));
    EXPECT_TRUE(h.exists());
    EXPECT_EQ(h.get_number_of_entries(), 5);
}

TEST(AutomaticWindow, ThousandthCutAndTheStepBack) {
    // 1,000 pixels over values 100..109: the threshold is 1.0.
    const std::vector<int32_t> bins = {0, 0, 1, 300, 300, 200, 197, 1, 1, 0};
    ASSERT_EQ(sum(bins), 1000);
    auto h = make_histogram(100, bins, 1000);
    // Low cut stops at bin 2 (running count 1), steps back to bin 1; the high
    // cut reaches count 1 at bin 8 (k = 1) and steps back to k = 0: b = 10.
    window w = auto_window(*h, 1.0, 0.0, 0, 0);
    EXPECT_EQ(w.rc, 0);
    EXPECT_EQ(w.width, 9);
    EXPECT_EQ(w.centre, 100 + 1 + 9 / 2);

    struct row {
        const char* what;
        std::vector<int32_t> bins;
        double slope, intercept;
        int32_t low, high;
        int rc;
        int32_t centre, width;
    };
    const std::vector<row> rows = {
        // 2,000 pixels: threshold 2; single pixels at the ends fall under it.
        {"ends cut", {1, 0, 0, 998, 998, 0, 0, 1}, 1, 0, 0, 0, 0, 100 + 2 + 4 / 2, 4},
        // Rescale: stored 1024 centres at modality 0.
        {"rescale", {0, 500, 500, 0}, 1, -1024, 0, 0, 0, 1022 + 0 + 4 / 2 - 1024, 4},
        {"slope 2", {0, 500, 500, 0}, 2, 0, 0, 0, 0, 2 * 1024, 8},
        // High limit 0 and one at or above the largest value set no limit.
        {"high at max", {0, 500, 500, 0}, 1, 0, 0, 1025, 0, 1024, 4},
        {"high above", {0, 500, 500, 0}, 1, 0, 0, 5000, 0, 1024, 4},
        // Limits inside: only bins 1..2 are counted.
        {"limits", {400, 500, 500, 400}, 1, 0, 1023, 1024, 0, 1023, 3},
        // Limits that leave no bin (a low limit above the largest value would
        // index past the bins).
        {"low above", {0, 500, 500, 0}, 1, 0, 2000, 0, -1, -7, -7},
        {"high below", {0, 500, 500, 0}, 1, 0, 0, 100, -1, -7, -7},
        {"crossed", {0, 500, 500, 0}, 1, 0, 1024, 1023, -1, -7, -7},
    };
    for (const row& r : rows) {
        const int32_t minimum = r.bins.size() == 8 ? 100 : 1022;
        auto hist = make_histogram(minimum, r.bins, sum(r.bins));
        rq_log_capture cap;
        window got = auto_window(*hist, r.slope, r.intercept, r.low, r.high);
        EXPECT_EQ(got.rc, r.rc) << r.what;
        EXPECT_EQ(got.centre, r.centre) << r.what;
        EXPECT_EQ(got.width, r.width) << r.what;
        if (r.rc != 0) {
            EXPECT_EQ(cap.lines().size(), 1u) << r.what;
        }
    }
}

TEST(AutomaticWindow, FromAGeneratedPlaneWithRescale) {
    // A 32 x 32 plane of stored values around 1024, with one outlier at each end.
    std::vector<uint16_t> plane(32 * 32);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint16_t>(1000 + i % 49);
    plane[0] = 10;
    plane[1] = 4000;
    histogram_generate_class gen;
    ASSERT_EQ(gen.get_histogram(plane.data(), 32, 32, region_rect(32, 32, 0, 0), 16, 0), 0);
    norva_ref_ptr<histogram_class> h;
    gen.get_histogram_object(h);
    window w = auto_window(*h, 1.0, -1024.0, -65535, 0);
    EXPECT_EQ(w.rc, 0);
    // The outliers are cut: one bin back from 1000 and 1048, 51 values
    // around stored 1024.
    EXPECT_EQ(w.width, 51);
    EXPECT_EQ(w.centre, 0);
}

TEST(Equalization, CurveOfTheHistogramAndItsInverse) {
    histogram_equalization_lut_class eq;
    ASSERT_EQ(eq.create_lut(make_histogram(10, {2, 0, 0, 2}, 4)), 0);
    ASSERT_EQ(eq.get_number_of_points(), 4);
    const float* v = eq.get_values();
    const float* c = eq.get_cumulative();
    const float want[] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i], 10.0f + i);
        EXPECT_EQ(c[i], want[i]) << i;
    }
    EXPECT_FALSE(eq.is_invertible());
    eq.set_value_range(10, 13);
    EXPECT_DOUBLE_EQ(eq.evaluate(10), 10.0);
    EXPECT_DOUBLE_EQ(eq.evaluate(13), 13.0);
    EXPECT_DOUBLE_EQ(eq.evaluate(12.5), 10 + (0.75 - 0.5) * 3 / 0.5);
    EXPECT_DOUBLE_EQ(eq.evaluate(2), 10.0);
    EXPECT_DOUBLE_EQ(eq.evaluate(99), 13.0);
    EXPECT_EQ(eq.evaluate_rounded(12.5), 12);

    rq_log_capture cap;
    ASSERT_EQ(eq.make_invertible(), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "histogram_equalization_lut_class::make_invertible: Not invertible at 0 (0.5)"));
    EXPECT_EQ(cap.lines().size(), 1u);
    const float line[] = {0.5f, 0.6666667f, 0.8333333f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i], line[i], 1e-6) << i;
    EXPECT_TRUE(eq.is_invertible());
    // The inverse gives the first value whose share reaches the level's.
    eq.set_value_range(10, 13);
    struct inverse {
        double level, value;
    };
    for (const inverse& r : std::vector<inverse>{{10, 10}, {10.5, 11}, {11.5, 12}, {13, 13}})
        EXPECT_DOUBLE_EQ(eq.evaluate_inverse(r.level), r.value) << r.level;
    EXPECT_DOUBLE_EQ(eq.evaluate_inverse(0), 10.0);
    EXPECT_DOUBLE_EQ(eq.evaluate_inverse(100), 13.0);

    // A range on a flat stretch keeps a denominator of 1e-9.
    histogram_equalization_lut_class flat;
    ASSERT_EQ(flat.create_lut(make_histogram(10, {2, 0, 0, 2}, 4)), 0);
    flat.set_value_range(10, 12);
    EXPECT_DOUBLE_EQ(flat.get_cumulative_low(), 0.5);
    EXPECT_DOUBLE_EQ(flat.get_cumulative_high(), 0.5 + 1e-9);
    EXPECT_DOUBLE_EQ(flat.evaluate(11), 10.0);
    EXPECT_DOUBLE_EQ(flat.evaluate(13), 12.0);
    // Equal ends: the inverse takes share 0 and so the first point.
    flat.set_value_range(11, 11);
    EXPECT_DOUBLE_EQ(flat.evaluate_inverse(50), 11.0);
}

TEST(Equalization, RefusalsAndTheFlatEnd) {
    rq_log_capture cap;
    histogram_equalization_lut_class eq;
    EXPECT_EQ(eq.create_lut(nullptr), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "histogram_equalization_lut_class::create_lut: NULL histogram passed in"));
    EXPECT_EQ(eq.create_lut(norva_ref_ptr<histogram_class>(new histogram_class)), -1);
    EXPECT_TRUE(rq_logged(cap, 'E',
                          "create_lut: histogram does not exist.  Cannot create histogram equalization transform  "
                          "without histogram!"));
    // A region of no pixels would divide by zero.
    cap.clear();
    EXPECT_EQ(eq.create_lut(make_histogram(0, {1, 1}, 0)), -1);
    EXPECT_EQ(cap.lines().size(), 1u);
    EXPECT_FALSE(eq.exists());
    EXPECT_EQ(eq.make_invertible(), -1);

    ASSERT_EQ(eq.create_lut(make_histogram(0, {1, 1}, 2)), 0);
    cap.clear();
    EXPECT_EQ(eq.initialize(5), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "histogram_equalization_lut_class::initialize: histogram LUT already exists. "));
    EXPECT_EQ(eq.create_lut(make_histogram(0, {1, 1, 1}, 3)), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "create_lut: could not create histogram LUT"));
    EXPECT_EQ(eq.get_number_of_points(), 2);

    // So many pixels in the first bin that the last ones add nothing in
    // single precision: the curve ends flat at 1.0 and cannot climb further;
    // the run is refused without reading past the last point.
    const int32_t big = 1 << 25;
    histogram_equalization_lut_class tail;
    ASSERT_EQ(tail.create_lut(make_histogram(0, {big, 0, 1, 1}, big + 2)), 0);
    const float* c = tail.get_cumulative();
    ASSERT_EQ(c[0], c[3]) << "the sums were expected to lose the last pixels";
    cap.clear();
    EXPECT_EQ(tail.make_invertible(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "make_invertible: cannot make histogram monotonically increasing."));
    EXPECT_EQ(c[3], 1.0f);
}
