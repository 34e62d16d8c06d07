// Rounding, the modality and VOI containers, the VOI table's lookup on its
// direct and windowed paths, and curves drawn into the VOI table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dicom/data/dicom_data.h"
#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/lut_containers.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Checks the arithmetic that carries stored values towards display values: rounding to 32-bit
// integers, the modality rescale or table, and the VOI window or table. Tables are read from small
// generated data sets or drawn from normalized points, then wrapped in a container that picks
// between table and plain arithmetic. The VOI container also configures the table it is handed, so
// cases with different windows start from a fresh one. Table lookups are expected with a tiny
// positive offset, hence the tolerances on their results.
const double k_nan = std::numeric_limits<double>::quiet_NaN();

// A VOI table [0, 100, 200, 300] mapping inputs 10..13, read from a data set.
norva_ref_ptr<dicom_voi_lut_class> ramp_voi(lutfx::files& f) {
    norva_ref_ptr<dicom_voi_lut_class> lut(new dicom_voi_lut_class);
    // The descriptor gives 4 entries, the first for input 10, at 16 bits each. Input 11 therefore
    // finds 100 and input 13 finds 300.
    auto ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_voi, "4\\10\\16", "0\\100\\200\\300")));
    // A non-fatal check is needed here, since the fatal ASSERT macros only compile in functions
    // returning void. A failed read is reported and the caller still gets the object.
    EXPECT_EQ(lut->read_from_header(*ddo->get_data_object()), 0);
    return lut;
}

}  // namespace

TEST(LutRounding, HalfAwayFromZeroAndClampedToTheIntRange) {
    struct row {
        double in;
        int32_t out;
    };
    // Ties move away from zero, so 2.5 gives 3 and -0.5 gives -1. Values beyond the 32-bit range,
    // infinity included, saturate instead of overflowing, and NaN has the fixed result 0.
    for (const row& r : std::vector<row>{{2.5, 3},
                                         {-2.5, -3},
                                         {0.49, 0},
                                         {-0.5, -1},
                                         {-0.49, 0},
                                         {1e300, INT32_MAX},
                                         {-1e300, INT32_MIN},
                                         {2147483647.4, INT32_MAX},
                                         {k_nan, 0},
                                         {std::numeric_limits<double>::infinity(), INT32_MAX}})
        EXPECT_EQ(lut_round_half_away(r.in), r.out) << r.in;
    struct bits {
        double v;
        int32_t b;
    };
    // The count is the base-2 logarithm rounded up, not the width needed to store the number: 256
    // still gives 8 and 257 gives 9, 4096 gives 12 and 1 gives 0. Zero, negative values and NaN
    // give 0 as well.
    for (const bits& r : std::vector<bits>{{255, 8}, {256, 8}, {257, 9}, {4095, 12}, {4096, 12}, {1, 0}, {0, 0},
                                           {-4, 0}, {k_nan, 0}})
        EXPECT_EQ(lut_bit_count(r.v), r.b) << r.v;
}

TEST(ModalityContainer, RescaleItsInverseAndTheZeroSlope) {
    modality_lut_container_class flip(nullptr, -1.0, 100.0);
    EXPECT_EQ(flip.uses_lut(), 0);
    EXPECT_DOUBLE_EQ(flip.evaluate(30), 70);
    EXPECT_DOUBLE_EQ(flip.evaluate_inverse(70), 30);
    EXPECT_EQ(flip.evaluate_rounded(30.4), 70);
    EXPECT_EQ(flip.is_invertible(), 1);

    modality_lut_container_class flat(nullptr, 0.0, -1024.0);
    for (double x : {-5.0, 0.0, 4095.0}) EXPECT_DOUBLE_EQ(flat.evaluate(x), -1024.0);
    rq_log_capture cap;
    // With slope 0 no inverse exists, so the input is handed back unchanged instead of being
    // divided by zero.
    EXPECT_DOUBLE_EQ(flat.evaluate_inverse(17.0), 17.0);
    EXPECT_TRUE(rq_logged(cap, 'I', "modality_lut_container_class::evaluate_inverse: Error -- rescale slope is zero"));
}

TEST(ModalityContainer, TableFromTheHeaderWhenItHoldsEntries) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    norva_ref_ptr<dicom_modality_lut_class> lut(new dicom_modality_lut_class);
    auto ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_modality, "3\\0\\16", "1000\\2000\\3000")));
    ASSERT_EQ(lut->read_from_header(*ddo->get_data_object()), 0);
    norva_ref_ptr<base_modality_lut_class> base = lut;
    // The rescale given beside the table must be ignored: 1.7 would otherwise become 2 * 1.7 + 5 =
    // 8.4. The lookup truncates 1.7 to 1 and returns the second entry, 2000.
    modality_lut_container_class c(base, 2.0, 5.0);
    EXPECT_EQ(c.uses_lut(), 1);
    EXPECT_NEAR(c.evaluate(1.7), 2000.0001, 1e-3);
    EXPECT_NEAR(c.evaluate(-1e300), 1000.00001, 1e-3);
    EXPECT_NEAR(c.evaluate(k_nan), 1000.00001, 1e-3);
    EXPECT_EQ(c.evaluate_rounded(9), 3000);
    rq_log_capture cap;
    EXPECT_EQ(c.is_invertible(), 0);
    EXPECT_DOUBLE_EQ(c.evaluate_inverse(2000), 0.0);
    EXPECT_TRUE(rq_logged(cap, 'D', "modality_lut_container_class::is_invertible: cannot invert when using lut (yet!)"));
    EXPECT_TRUE(rq_logged(cap, 'I', "Use LUT to find inverse: not implemented yet."));

    // A stage without entries is passed over for the rescale.
    norva_ref_ptr<base_modality_lut_class> empty(new base_modality_lut_class);
    modality_lut_container_class r(empty, 2.0, 5.0);
    EXPECT_EQ(r.uses_lut(), 0);
    EXPECT_DOUBLE_EQ(r.evaluate(1.5), 8.0);
}

TEST(VoiContainer, LinearWindowClampsAndInverts) {
    voi_lut_container_class w(nullptr, 128, 256);
    int32_t low = 0, high = 0;
    w.get_input_range(low, high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 256);
    struct row {
        double in, out;
    };
    // The ramp rises by 255 / 256 per step, so 255 gives 254.00390625 and full white needs 256.
    // Outside the window the result is clamped, and NaN counts as below it.
    for (const row& r : std::vector<row>{{0, 0}, {255, 254.00390625}, {256, 255}, {1000, 255}, {-5, 0}, {k_nan, 0}})
        EXPECT_DOUBLE_EQ(w.evaluate(r.in), r.out) << r.in;
    EXPECT_DOUBLE_EQ(w.evaluate_inverse(0), 0);
    EXPECT_DOUBLE_EQ(w.evaluate_inverse(255), 256);
    EXPECT_DOUBLE_EQ(w.evaluate_inverse(1e9), 256);
    EXPECT_DOUBLE_EQ(w.evaluate_inverse(127.5), 128);
    EXPECT_EQ(w.is_invertible(), 1);

    // Width 1 is the narrowest ramp: 0 at c - 1 and 255 already at c, although the reported range
    // extends to c + 1.
    for (int32_t c : {-1000, 0, 40}) {
        voi_lut_container_class one(nullptr, c, 1);
        one.get_input_range(low, high);
        EXPECT_EQ(low, c - 1);
        EXPECT_EQ(high, c + 1);
        EXPECT_DOUBLE_EQ(one.evaluate(c - 1), 0);
        EXPECT_DOUBLE_EQ(one.evaluate(c), 255);
    }

    // No width: a step at the centre, never a division by zero.
    for (int32_t width : {0, -7}) {
        voi_lut_container_class none(nullptr, 50, width);
        EXPECT_DOUBLE_EQ(none.evaluate(50), 0);
        EXPECT_DOUBLE_EQ(none.evaluate(49), 0);
        EXPECT_DOUBLE_EQ(none.evaluate(50.5), 255);
        EXPECT_TRUE(std::isfinite(none.evaluate_inverse(100)));
    }

    rq_log_capture cap;
    w.set_output_range(4095.0);
    EXPECT_DOUBLE_EQ(w.evaluate(128), 2047.5);
    // A refused range falls back to 255 and not to the 4095 set just before.
    w.set_output_range(0.0);
    EXPECT_DOUBLE_EQ(w.get_output_range(), 255.0);
    EXPECT_TRUE(rq_logged(cap, 'E', "voi_lut_container_class::set_output_range: output range '0'is incorrect.  Defaulting to 255.0"));
}

TEST(VoiContainer, TableOnTheDirectAndTheWindowedPath) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    struct row {
        double in, out;
    };
    {
        // No width: the table by input value, scaled so that its largest entry is 255.
        norva_ref_ptr<dicom_voi_lut_class> lut = ramp_voi(f);
        voi_lut_container_class c(lut, 0, 0);
        EXPECT_EQ(c.uses_lut(), 1);
        // The container has set mode and bit depth on the table object itself, which shows through
        // the test's own handle. The factor is 255 / 300, so entry 100 becomes 85 and 200 becomes
        // 170.
        EXPECT_EQ(lut->get_scaling_mode(), VOI_LUT_SCALE_MAXIMUM_TO_BITS);
        EXPECT_EQ(lut->get_output_bits(), 8);
        EXPECT_EQ(lut->is_window_set(), 0);
        // Inputs are truncated, not interpolated, on this path: 11.9 still reads the entry for 11.
        // Inputs below 10, and NaN, read the first entry, those above 13 the last.
        for (const row& r : std::vector<row>{{10, 0.00001}, {5, 0.00001}, {11, 85.0001}, {11.9, 85.0001},
                                             {12, 170.0001}, {13, 255}, {1e9, 255}, {k_nan, 0.00001}})
            EXPECT_NEAR(c.evaluate(r.in), r.out, 2e-4) << r.in;
        rq_log_capture cap;
        EXPECT_EQ(c.is_invertible(), 0);
        EXPECT_DOUBLE_EQ(c.evaluate_inverse(100), 0);
        EXPECT_TRUE(rq_logged(cap, 'I', "voi_lut_container_class::is_invertible: cannot invert when using lut (yet!)"));
    }
    {
        // Width 8 at 20: the table spread over 16..24 with interpolation.
        norva_ref_ptr<dicom_voi_lut_class> lut = ramp_voi(f);
        voi_lut_container_class c(lut, 20, 8);
        EXPECT_EQ(lut->is_window_set(), 1);
        // Four entries over width 8 lie 2 apart, at 16, 18, 20 and 22. Input 17 is halfway between
        // 0 and 85, so 42.5; 20.5 gives 170 + 85 / 4 = 191.25. From 22 on the last entry holds.
        for (const row& r : std::vector<row>{{10, 0.00001}, {16, 0.00001}, {17, 42.50001}, {19, 127.50001},
                                             {20.5, 191.25001}, {22, 255}, {30, 255}, {k_nan, 0.00001}})
            EXPECT_NEAR(c.evaluate(r.in), r.out, 2e-4) << r.in;
        int32_t low = 0, high = 0;
        c.get_input_range(low, high);
        EXPECT_EQ(low, 16);
        EXPECT_EQ(high, 24);
    }
    {
        // An odd width starts at width / 2 truncated: 20 - 3.
        norva_ref_ptr<dicom_voi_lut_class> lut = ramp_voi(f);
        voi_lut_container_class c(lut, 20, 7);
        EXPECT_NEAR(c.evaluate(17), 0.00001, 1e-4);
        // The entries lie 7 / 4 = 1.75 apart, so 18.75 falls exactly on the second one.
        EXPECT_NEAR(c.evaluate(18.75), 85.00001, 1e-3);
    }
}

TEST(VoiTable, StepWindowAndTheUnusedScalingModes) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    norva_ref_ptr<dicom_voi_lut_class> lut = ramp_voi(f);
    float out = 0;
    // A width below 1: first entry up to the window start, last above it.
    lut->set_window(20, 0);
    ASSERT_EQ(lut->get_value(20.0f, out), 0);
    EXPECT_NEAR(out, 0.00001, 1e-6);
    ASSERT_EQ(lut->get_value(20.5f, out), 0);
    EXPECT_NEAR(out, 300.00001, 1e-3);
    lut->set_window(20, -3);
    ASSERT_EQ(lut->get_value(1e30f, out), 0);
    EXPECT_NEAR(out, 300.00001, 1e-3);

    struct row {
        int32_t mode, bits, invert_output;
        double at_11;
    };
    // Entries 0..300: input 11 takes 100 on the direct path.
    lut->clear();
    // The smallest entry is now 40 rather than 0, which separates the modes that subtract the
    // minimum from those that don't. The step window set above must be gone by now: with it, input
    // 11 would lie below 20 and give the first entry, 40.
    ASSERT_EQ(lut->read_from_header(*f.read(f.make("", lutfx::lut_sequence(lutfx::k_voi, "4\\10\\16", "40\\100\\200\\300")))->get_data_object()), 0);
    // Input 11 reads 100, the maximum is 300 and the span is 260. Scaling by the maximum gives 100
    // * 255 / 300 = 85, by the span 60 * 255 / 260. The two modes working from bit counts divide
    // by 511, since 300 and 260 both need 9 bits. Output inversion subtracts from the maximum: 300
    // - 100 = 200, or 255 - 85 = 170 when scaled.
    for (const row& r : std::vector<row>{{VOI_LUT_NO_SCALING, 8, 0, 100},
                                         {VOI_LUT_SUBTRACT_MINIMUM, 8, 0, 60},
                                         {VOI_LUT_SCALE_MAXIMUM_TO_BITS, 8, 0, 85},
                                         {VOI_LUT_SCALE_RANGE_TO_BITS, 8, 0, 60.0 * 255 / 260},
                                         {VOI_LUT_SCALE_TO_BITS_FROM_BITS_OUTPUT, 8, 0, 100.0 * 255 / 511},
                                         {VOI_LUT_SCALE_TO_BITS_FROM_BITS_RANGE, 8, 0, 60.0 * 255 / 511},
                                         {VOI_LUT_NO_SCALING, 8, 1, 200},
                                         {VOI_LUT_SCALE_MAXIMUM_TO_BITS, 8, 1, 170},
                                         {VOI_LUT_SCALE_MAXIMUM_TO_BITS, 12, 0, 100.0 * 4095 / 300}}) {
        lut->set_scaling(r.mode, r.bits);
        lut->set_inversion(0, r.invert_output);
        ASSERT_EQ(lut->get_value(11.0f, out), 0);
        EXPECT_NEAR(out, r.at_11 + 0.0001, 1e-3) << r.mode << " " << r.invert_output;
    }
    lut->set_scaling(VOI_LUT_NO_SCALING, 8);
    lut->set_inversion(1, 0);
    ASSERT_EQ(lut->get_value(11.0f, out), 0);  // mirrored to 12
    EXPECT_NEAR(out, 200.0001, 1e-3);
}

TEST(VoiTable, RangesAndTheWindowEquivalent) {
    base_voi_lut_class lut;
    int32_t a = 7, b = 7;
    // The failing calls still overwrite both arguments, here with 0 and 1 and below with 0 and
    // 255, so a caller must look at the status.
    EXPECT_EQ(lut.get_window_equivalent(a, b), -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(lut.get_input_range(a, b), -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(lut.get_kind(), 1);
    EXPECT_EQ(lut.get_window_width(), -1);
    rq_log_capture cap;
    lut.evaluate_output_range();
    EXPECT_TRUE(rq_logged(cap, 'E', "base_voi_lut_class::evaluate_output_range: HEY - I am asked to evaluate the VOI LUT output range, when the LUT is not correctly set up"));
    dicom_voi_lut_class d;
    d.remove_constant_range_on_ends();
    EXPECT_TRUE(rq_logged(cap, 'I', "dicom_voi_lut_class::remove_constant_range_on_ends: No data!"));
}

TEST(VoiCurve, DrawnIntoFourThousandEntries) {
    base_voi_lut_class lut;
    const std::vector<float> x = {0, 1}, y = {0, 1};
    ASSERT_EQ(lut.set_new_normalized_curve(x.data(), y.data(), 2, "ramp"), 0);
    EXPECT_EQ(lut.get_number_of_entries(), 4096);
    EXPECT_EQ(lut.get_first_mapped_value(), 0);
    EXPECT_EQ(lut.is_window_set(), 0);
    // Entry j samples the curve at j / 4096, so x = 1 itself is not sampled: the last entry is
    // 65535 * 4095 / 4096, rounded to 65519.
    for (int32_t j : {0, 1, 2048, 4095}) EXPECT_EQ(lut.entry(j), lut_round_half_away(j * 65535.0 / 4096)) << j;
    EXPECT_EQ(lut.entry(4095), 65519);
    EXPECT_EQ(lut.get_maximum_output(), 65519);

    // A second curve spans the first one's input range.
    const std::vector<float> x2 = {0.5f, 0.75f, 1}, y2 = {0.25f, 1, 0};
    ASSERT_EQ(lut.set_new_normalized_curve(x2.data(), y2.data(), 3, "peak"), 0);
    EXPECT_EQ(lut.is_window_set(), 1);
    EXPECT_EQ(lut.get_window_center(), 2048);
    EXPECT_EQ(lut.get_window_width(), 4096);
    for (int32_t j : {0, 1000, 2047}) EXPECT_EQ(lut.entry(j), lut_round_half_away(65535 * 0.25)) << j;
    EXPECT_EQ(lut.entry(2048), lut_round_half_away(65535 * 0.25));
    EXPECT_EQ(lut.entry(3072), 65535);
    // From the peak at 3072 the curve falls to 0 over 1024 entries; the last entry is 1023 steps
    // down and still holds 64.
    EXPECT_EQ(lut.entry(4095), lut_round_half_away(65535.0 - 1023 * 65535.0 / 1024));
    dicom_float_array_class cx, cy;
    ASSERT_EQ(lut.get_normalized_curve(cx, cy), 0);
    ASSERT_EQ(cx.count(), 3u);
    EXPECT_FLOAT_EQ(cx[0], 0.5f);
    EXPECT_FLOAT_EQ(cy[1], 1.0f);
    norva_string_class text;
    lut.get_explanation(text);
    EXPECT_EQ(text, "peak");

    struct bad {
        std::vector<float> x, y;
        int32_t count;
        const char* line;
    };
    // A curve needs at least two points, strictly rising x and both coordinates within 0 to 1. Two
    // points at 0.5 already count as not increasing.
    for (const bad& r : std::vector<bad>{{{0}, {0}, 1, ": invalid input parameters"},
                                         {{0, 0.5f, 0.5f}, {0, 0, 1}, 3, ": x array is not monotonically increasing"},
                                         {{0, 1}, {0, 1.5f}, 2, "Data points don't fall in the range of 0 to 1"},
                                         {{-0.1f, 1}, {0, 1}, 2, "Data points don't fall in the range of 0 to 1"}}) {
        rq_log_capture cap;
        EXPECT_EQ(lut.set_new_normalized_curve(r.x.data(), r.y.data(), r.count, "bad"), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("base_voi_lut_class::set_new_normalized_curve") + r.line))
            << cap.text();
        EXPECT_EQ(lut.entry(3072), 65535);  // the previous curve stays
    }
    EXPECT_EQ(lut.set_new_normalized_curve(nullptr, y.data(), 2, "bad"), -1);
}

TEST(VoiCurve, NormalizedCurveOfAHeaderTable) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    norva_ref_ptr<dicom_voi_lut_class> lut = ramp_voi(f);
    dicom_float_array_class x, y;
    ASSERT_EQ(lut->get_normalized_curve(x, y), 0);
    ASSERT_EQ(x.count(), 4u);
    // x is the entry's index over the last index, 1 / 3. y is divided by the full scale of the
    // bits the largest entry needs, 9 bits or 511 for 300, and not by that of the descriptor's 16
    // bits.
    EXPECT_FLOAT_EQ(x[1], 1.0f / 3);
    EXPECT_FLOAT_EQ(y[3], 300.0f / 511);
    // The drawn curve replaces the table and keeps its input range.
    const std::vector<float> cx = {0, 1}, cy = {1, 0};
    ASSERT_EQ(lut->set_new_normalized_curve(cx.data(), cy.data(), 2, "down"), 0);
    EXPECT_EQ(lut->get_window_center(), 12);
    EXPECT_EQ(lut->get_window_width(), 4);
    voi_lut_container_class c(lut, 12, 4);
    EXPECT_NEAR(c.evaluate(10), 255, 1e-3);
    // The last entry lies just short of the curve's end point, so the falling curve stops slightly
    // above 0; hence the wider tolerance.
    EXPECT_NEAR(c.evaluate(14), 0, 0.1);
}
