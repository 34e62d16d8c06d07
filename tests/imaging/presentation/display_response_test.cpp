// The Grayscale Standard Display Function against rows of its published
// table, and the barten, gamma and optical-density responses with their
// clamps and inverses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/presentation/display_response.h"
#include "tests/support/log_capture.h"

namespace {

// The arguments are response, bits, gamma, minimum luminance, luminance span, minimum density and
// maximum density. The span is added to the minimum, so the brightest level is 1.5 + 150 = 151.5,
// the value the index checks below use.
display_response_lut_class default_response() { return display_response_lut_class(1, 8, 2.1, 1.5, 150.0, 0.0, 2.3); }

}  // namespace

TEST(Gsdf, PublishedRowsAndTheRoundTrip) {
    // JND index and luminance in cd/m2, from the standard's table of the function.
    struct row {
        double j, l;
    };
    // The luminance tolerance is relative because the range is so wide: 0.1 percent is about 4 at
    // the top row but 0.00005 at the bottom, far below the 0.0047 between indexes 1 and 2.
    for (const row& r : std::vector<row>{{1, 0.0500}, {2, 0.0547}, {1023, 3993.40}}) {
        EXPECT_NEAR(gsdf_luminance_from_jnd(r.j), r.l, r.l * 0.001) << r.j;
        EXPECT_NEAR(gsdf_jnd_from_luminance(r.l), r.j, 0.2) << r.l;
    }
    // An error below half an index means that rounding still gives back the j that went in.
    for (int j = 1; j <= 1023; ++j) ASSERT_NEAR(gsdf_jnd_from_luminance(gsdf_luminance_from_jnd(j)), j, 0.2) << j;
    // Clamped at the bottom only.
    EXPECT_DOUBLE_EQ(gsdf_jnd_from_luminance(0.01), gsdf_jnd_from_luminance(0.05));
    EXPECT_DOUBLE_EQ(gsdf_jnd_from_luminance(-3), gsdf_jnd_from_luminance(0.05));
    EXPECT_DOUBLE_EQ(gsdf_luminance_from_jnd(0.5), gsdf_luminance_from_jnd(1));
    // A comparison with NaN is false, so a clamp that only asks whether the index is below 1 would
    // let it through.
    EXPECT_DOUBLE_EQ(gsdf_luminance_from_jnd(std::nan("")), gsdf_luminance_from_jnd(1));
    EXPECT_GT(gsdf_luminance_from_jnd(1100), gsdf_luminance_from_jnd(1023));
    EXPECT_GT(gsdf_jnd_from_luminance(5000), 1023);
}

TEST(DisplayResponse, BartenIsLinearAndTheDefaultIndexes) {
    display_response_lut_class d = default_response();
    EXPECT_EQ(d.get_response(), DISPLAY_RESPONSE_BARTEN);
    for (int v = 0; v <= 255; ++v) ASSERT_EQ(d.evaluate_rounded(v), v);
    EXPECT_DOUBLE_EQ(d.get_lowest_jnd_index(), gsdf_jnd_from_luminance(1.5));
    EXPECT_DOUBLE_EQ(d.get_highest_jnd_index(), gsdf_jnd_from_luminance(151.5));
    // Given an int32_t, the setter takes a count of bits: 12 makes the output maximum 2^12 - 1 =
    // 4095. The input maximum stays at 255.
    d.set_output_bits(static_cast<int32_t>(12));
    EXPECT_DOUBLE_EQ(d.evaluate(255), 4095);
    // The linear response only rescales: 128 * 4095 / 255 = 2055.529.
    EXPECT_NEAR(d.evaluate(128), 2055.529, 0.001);
    EXPECT_DOUBLE_EQ(d.evaluate(300), 4095);
    EXPECT_DOUBLE_EQ(d.evaluate(-1), 0);
    // NaN has to be caught before any rounding, since converting it to an integer is undefined in
    // C++.
    EXPECT_DOUBLE_EQ(d.evaluate(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(d.evaluate_inverse(4095), 255);

    // A copy is its own object with the same settings.
    display_response_lut_class copy(d);
    // The count describes who holds an object, not how it is set up. Copying it would make the new
    // object claim holders it does not have.
    EXPECT_EQ(copy.ref_count(), 0);
    EXPECT_DOUBLE_EQ(copy.get_output_maximum(), 4095);
}

TEST(DisplayResponse, EachResponseAndItsInverse) {
    struct row {
        const char* what;
        int32_t response;
        double gamma, lmin, span, dmin, dmax;
        double at_0, at_max;
    };
    for (const row& r : std::vector<row>{{"barten", 1, 2.1, 1.5, 150, 0, 2.3, 0, 255},
                                         {"gamma 2.2", 0, 2.2, 1.5, 150, 0, 2.3, 0, 255},
                                         {"gamma 2.2 on a brighter screen", 0, 2.2, 0.8, 400, 0, 2.3, 0, 255},
                                         {"gamma 1.0", 0, 1.0, 1.5, 150, 0, 2.3, 0, 255},
                                         {"od", 2, 2.1, 10, 3000, 0.2, 3.0, 255, 0}}) {
        SCOPED_TRACE(r.what);
        display_response_lut_class d(r.response, 8, r.gamma, r.lmin, r.span, r.dmin, r.dmax);
        EXPECT_EQ(d.get_response(), r.response);
        // Up to rounding: the two halves of the display function are not exact inverses.
        EXPECT_EQ(d.evaluate_rounded(0), r.at_0);
        EXPECT_EQ(d.evaluate_rounded(255), r.at_max);
        // Starting from the value at 0 makes the first pass compare it with itself, so the loop
        // needs no special case.
        double previous = d.evaluate(0);
        for (int v = 0; v <= 255; ++v) {
            const double y = d.evaluate(v);
            ASSERT_NEAR(d.evaluate_inverse(y), v, 0.5) << v;
            // Monotonic: rising on screens, falling in density.
            if (r.response == 2) {
                // The slack of 1e-9 absorbs floating-point rounding where neighbouring values are
                // almost equal.
                ASSERT_LE(y, previous + 1e-9);
            } else {
                ASSERT_GE(y, previous - 1e-9);
            }
            previous = y;
        }
        // Density falls as the input rises, so output 0 belongs to the top input, 255, for od and
        // to input 0 for the others.
        EXPECT_NEAR(d.evaluate_inverse(0), r.response == 2 ? 255 : 0, 0.5);
    }
    // Luminance at or below the ambient light is the densest film.
    display_response_lut_class od(2, 8, 2.1, 10, 3000, 0.0, 2.3);
    // Density is a logarithm of relative luminance, which has no finite value at zero or below, so
    // such inputs need a fixed answer.
    EXPECT_DOUBLE_EQ(od.evaluate(-50), 255);
}

TEST(DisplayResponse, ClampsWithTheirErrorLines) {
    // The meaning of a to d depends on call: gamma, minimum and span for 0; minimum and span for
    // 1; minimum, span and the two densities for 2. A null line means that no gamma complaint may
    // appear.
    struct row {
        const char* what;
        int call;  // 0 gamma, 1 luminance, 2 od
        double a, b, c, d;
        int field;  // 0 gamma, 1 minimum luminance, 2 span, 3 minimum density, 4 maximum density
        double kept;
        const char* line;
    };
    // Gamma falls back to 2.1 from either side instead of moving to the nearer limit, and 0.1 and
    // 10 themselves are accepted. The luminance and density settings move to the limit they
    // passed, so 5000 becomes 4000.
    const std::vector<row> rows = {
        {"gamma 12", 0, 12, 1.5, 150, 0, 0, 2.1,
         "display_response_lut_class::set_gamma_response: ERROR -- Gamma value is outrageous: 12 -- setting to 2.1, but this is probably WRONG."},
        {"gamma 0.05", 0, 0.05, 1.5, 150, 0, 0, 2.1, "Gamma value is outrageous"},
        {"gamma 10", 0, 10, 1.5, 150, 0, 0, 10, nullptr},
        {"gamma 0.1", 0, 0.1, 1.5, 150, 0, 0, 0.1, nullptr},
        {"minimum 0.01", 1, 0.01, 150, 0, 0, 1, 0.05,
         "display_response_lut_class::set_luminance: minimum luminescence too low: 0.01 -- setting to 0.05"},
        {"span 5000", 1, 1.5, 5000, 0, 0, 2, 4000,
         "display_response_lut_class::set_luminance: maximum luminescence too high: 5000 -- setting to 4000.0"},
        {"maximum density 5", 2, 1.5, 150, 0.0, 5.0, 4, 4.096,
         "display_response_lut_class::set_od_response: maximum density too high: 5"},
        {"minimum density -0.2", 2, 1.5, 150, -0.2, 2.3, 3, 0.0,
         "display_response_lut_class::set_od_response: minimum density too low: -0.2 -- setting to 0.0"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        display_response_lut_class d = default_response();
        // Opened after the object is built, so that lines logged by the constructor cannot satisfy
        // or disturb the checks.
        rq_log_capture cap;
        if (r.call == 0) d.set_gamma_response(r.a, r.b, r.c);
        if (r.call == 1) d.set_luminance(r.a, r.b);
        if (r.call == 2) d.set_od_response(r.a, r.b, r.c, r.d);
        // The order here must match the numbering of field in the row above, since that number is
        // used as the index.
        const double fields[] = {d.get_gamma(), d.get_minimum_luminance(), d.get_luminance_span(),
                                 d.get_minimum_density(), d.get_maximum_density()};
        const double got = fields[r.field];
        EXPECT_DOUBLE_EQ(got, r.kept);
        if (r.line) {
            EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << cap.text();
        } else {
            EXPECT_EQ(cap.text().find("outrageous"), std::string::npos);
        }
    }
    // The od indexes follow the clamped densities.
    display_response_lut_class od = default_response();
    // Maximum density gives the darkest level: 1.5 + 150 * 10^-4.096 is about 1.512. Minimum
    // density 0 gives the full 151.5; an unclamped -0.2 would give about 239.2, more than the
    // screen's maximum.
    od.set_od_response(1.5, 150, -0.2, 5.0);
    EXPECT_DOUBLE_EQ(od.get_lowest_jnd_index(), gsdf_jnd_from_luminance(1.5 + 150 * std::pow(10.0, -4.096)));
    EXPECT_DOUBLE_EQ(od.get_highest_jnd_index(), gsdf_jnd_from_luminance(151.5));
}

TEST(DisplayResponse, InvalidResponseAndRangesAreRefused) {
    // Here the capture comes before the object, because the constructor itself writes the lines
    // that are checked.
    rq_log_capture cap;
    display_response_lut_class d(7, 8, 2.1, 1.5, 150.0, 0.0, 2.3);
    EXPECT_TRUE(rq_logged(cap, 'E', "display_response_lut_class::set_response_and_parameters: invalid display_response_enum : 7"));
    EXPECT_EQ(d.get_response(), DISPLAY_RESPONSE_BARTEN);
    // With a refused response the indexes are the plain numbers 100 and 500, not values computed
    // from the luminances passed in.
    EXPECT_DOUBLE_EQ(d.get_lowest_jnd_index(), 100.0);
    EXPECT_DOUBLE_EQ(d.get_highest_jnd_index(), 500.0);
    EXPECT_TRUE(rq_logged(cap, 'D', "display_response_lut_class::display_response_lut_class: response and parameters set"));

    // A refused maximum leaves the earlier one in place, here the 255 that came from 8 bits.
    d.set_output_bits(0.0);
    EXPECT_DOUBLE_EQ(d.get_output_maximum(), 255.0);
    EXPECT_TRUE(rq_logged(cap, 'E', "display_response_lut_class::set_output_bits: invalid output range.  Must be > 0, not 0"));
    d.set_input_bits(-3.0);
    EXPECT_DOUBLE_EQ(d.get_input_maximum(), 255.0);
    EXPECT_TRUE(rq_logged(cap, 'E', "display_response_lut_class::set_input_bits: invalid input range.  Must be > 0, not -3"));
    // A valid call still works after a refused one: 10 bits give 2^10 - 1 = 1023.
    d.set_input_bits(static_cast<int32_t>(10));
    EXPECT_DOUBLE_EQ(d.get_input_maximum(), 1023.0);

    // A span of no luminance has no JND indexes to spread over: no division by zero.
    display_response_lut_class flat(0, 8, 2.1, 1.5, 0.0, 0.0, 2.3);
    // Both ends lie at luminance 1.5, so the highest index minus the lowest is 0. Dividing by it
    // would give infinity or NaN, and neither compares equal to 0.0.
    EXPECT_DOUBLE_EQ(flat.evaluate_inverse(100), 0.0);
    EXPECT_DOUBLE_EQ(flat.evaluate(100), 0.0);
}
