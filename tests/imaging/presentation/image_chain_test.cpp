// The stage chain: forwards in the fixed order on unrounded values,
// backwards with the equalisation's inverse last, and what makes it
// invertible; a chain of straight stages as its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/presentation/image_chain.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Holds one counted reference to each of the four stages the chain's constructor takes. A test
// swaps or alters a member before it builds the chain, and can still inspect the stage afterwards
// because this struct keeps its own reference.
struct chain_parts {
    norva_ref_ptr<modality_lut_container_class> modality;
    norva_ref_ptr<voi_lut_container_class> voi;
    norva_ref_ptr<dicom_presentation_lut_class> presentation;
    norva_ref_ptr<display_response_lut_class> display;
};

// With the defaults the chain is only nearly an identity: the 128/256 window maps x to x * 255 /
// 256. Below 128 the loss stays under half a level, so rounding gives x back, while 255 ends at
// 254.
chain_parts identity_parts(double slope = 1.0, double intercept = 0.0, int32_t centre = 128, int32_t width = 256) {
    chain_parts p;
    p.modality = new modality_lut_container_class(nullptr, slope, intercept);
    p.voi = new voi_lut_container_class(nullptr, centre, width);
    p.presentation = new dicom_presentation_lut_class(255.0, 255.0);
    p.display = new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3);
    return p;
}

// Builds an equalisation from bare counts, one bin for each stored value from minimum upwards, so
// a test can work out the shares by hand.
norva_ref_ptr<histogram_equalization_lut_class> equalization(int32_t minimum, const std::vector<int32_t>& bins) {
    norva_ref_ptr<histogram_class> h(new histogram_class);
    const int32_t n = static_cast<int32_t>(bins.size());
    // The last value is inclusive: four bins from 10 cover 10 to 13, each one value wide.
    h->initialize(minimum, minimum + n - 1, n);
    int32_t total = 0;
    // Fills the bin and adds it to the total in one step.
    for (int32_t i = 0; i < n; ++i) total += h->get_addr_hist()[i] = bins[i];
    // Makes the region hold as many pixels as the bins count, so {1, 1, 1, 1} stands for four
    // pixels with a quarter in each bin.
    h->set_region(0, 0, total, 1);
    norva_ref_ptr<histogram_equalization_lut_class> eq(new histogram_equalization_lut_class);
    // A fatal ASSERT_ cannot be used here, since it returns void and this function returns a
    // value.
    EXPECT_EQ(eq->create_lut(h), 0);
    return eq;
}

}  // namespace

TEST(ImageChain, IdentityChainAndItsInverse) {
    chain_parts p = identity_parts();
    image_chain_lut_class chain(p.modality, p.voi, p.presentation, p.display);
    // One reference belongs to p and one to the chain.
    EXPECT_EQ(p.voi->ref_count(), 2);
    rq_log_capture cap;
    // 100 * 255 / 256 is 99.609375, which rounds to 100.
    EXPECT_EQ(chain.evaluate_rounded(100), 100);
    EXPECT_DOUBLE_EQ(chain.evaluate(255), 254.00390625);
    EXPECT_EQ(chain.evaluate_rounded(255), 254);
    // Backwards the factor is 256 / 255: 100 becomes about 100.39 and rounds to 100.
    EXPECT_EQ(chain.evaluate_inverse_rounded(100), 100);
    EXPECT_EQ(chain.is_invertible(), 1);
    // Unrounded between stages: 0.3 stays 0.3 until the end.
    EXPECT_DOUBLE_EQ(chain.evaluate(0.3), 0.3 * 255 / 256);
    // An invertible chain answers without a log line, unlike the refusals tested below.
    EXPECT_TRUE(cap.lines().empty()) << cap.text();
}

TEST(ImageChain, NegativeSlopeInvertsToNegativeStoredValues) {
    chain_parts p = identity_parts(-1.0, 0.0);
    image_chain_lut_class chain(p.modality, p.voi, p.presentation, p.display);
    // Level 2.5 * 255 / 256 is modality 2.5, stored -2.5: half away from zero.
    EXPECT_DOUBLE_EQ(chain.evaluate_inverse(2.5 * 255 / 256), -3.0);
    EXPECT_EQ(chain.evaluate_inverse_rounded(2.5 * 255 / 256), -3);
    EXPECT_EQ(chain.evaluate_inverse_rounded(0), 0);
    // Level 255 is 256 before the window, and the slope of -1 makes that -256: the stored value is
    // not held at zero.
    EXPECT_EQ(chain.evaluate_inverse_rounded(255), -256);
}

TEST(ImageChain, EqualizationStageFirstForwardsAndLastBackwards) {
    chain_parts p = identity_parts();
    image_chain_lut_class chain(p.modality, p.voi, p.presentation, p.display);
    // A stage without curves is not installed.
    chain.set_equalization_stage(norva_ref_ptr<histogram_equalization_lut_class>(new histogram_equalization_lut_class));
    // The empty stage is dropped by the setter, so the getter still gives null.
    EXPECT_FALSE(chain.get_equalization_stage());
    // A quarter of the pixels at each of 10..13, spread over 0..255.
    auto eq = equalization(10, {1, 1, 1, 1});
    eq->set_value_range(0, 255);
    chain.set_equalization_stage(eq);
    ASSERT_TRUE(chain.get_equalization_stage());
    // The local eq and the chain hold one reference each.
    EXPECT_EQ(eq->ref_count(), 2);
    // 11 has the share 0.5, a third of the way from 10's 0.25 to 1.0: 85
    // before the window.
    EXPECT_DOUBLE_EQ(chain.evaluate(10), 0.0);
    EXPECT_DOUBLE_EQ(chain.evaluate(11), 85.0 * 255 / 256);
    EXPECT_DOUBLE_EQ(chain.evaluate(13), 255.0 * 255 / 256);
    // Backwards: the stored value is the first whose share reaches the level's.
    EXPECT_DOUBLE_EQ(chain.evaluate_inverse(85.0 * 255 / 256), 11.0);
    // Level 0 leads back to 10, the first value with pixels, and not to stored value 0.
    EXPECT_DOUBLE_EQ(chain.evaluate_inverse(0.0), 10.0);
    // Level 200 is about 200.8 before the window. Value 12 has the share 0.75 and reaches only
    // 170, so the first that suffices is 13.
    EXPECT_DOUBLE_EQ(chain.evaluate_inverse(200.0), 13.0);
    // Level 255 needs 256 before the window, which no stored value reaches.
    EXPECT_DOUBLE_EQ(chain.evaluate_inverse(255.0), 256.0);
    // Null takes the stage out and releases its reference. The chain then works without it: 10
    // gives 9.96, rounded to 10, where the equalised chain gave 0.
    chain.set_equalization_stage(nullptr);
    EXPECT_EQ(eq->ref_count(), 1);
    EXPECT_EQ(chain.evaluate_rounded(10), 10);
}

TEST(ImageChain, StagesThatCannotBeInverted) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    auto ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_voi, "4\\10\\16", "0\\100\\200\\300")));
    norva_ref_ptr<dicom_voi_lut_class> voi_lut(new dicom_voi_lut_class);
    ASSERT_EQ(voi_lut->read_from_header(*ddo->get_data_object()), 0);
    auto modality_ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_modality, "4\\0\\16", "0\\1\\2\\3")));
    norva_ref_ptr<dicom_modality_lut_class> modality_lut(new dicom_modality_lut_class);
    ASSERT_EQ(modality_lut->read_from_header(*modality_ddo->get_data_object()), 0);
    // The supplied LUT is itself linear, so the refusal below comes from the supplied type and not
    // from the shape of its curve.
    norva_ref_ptr<base_dicom_presentation_lut_class> table(new base_dicom_presentation_lut_class);
    table->set_shape(PRESENTATION_LUT_SHAPE_LINEAR);
    struct row {
        const char* what;
        const char* stage_line;
    };
    for (const row& r : std::vector<row>{{"voi", "voi_lut_container_class::is_invertible: cannot invert"},
                                         {"modality", "modality_lut_container_class::is_invertible: cannot invert"},
                                         {"supplied", ": do not know how to invert PRES_LUT_TYPE_SUPPLIED"}}) {
        // Fresh parts for each row, so that only the one stage named by the row blocks the
        // inverse.
        chain_parts p = identity_parts();
        if (std::string(r.what) == "voi") p.voi = new voi_lut_container_class(voi_lut, 128, 256);
        if (std::string(r.what) == "modality") p.modality = new modality_lut_container_class(modality_lut, 1, 0);
        if (std::string(r.what) == "supplied") p.presentation->set_lut_type_supplied(table);
        image_chain_lut_class chain(p.modality, p.voi, p.presentation, p.display);
        rq_log_capture cap;
        EXPECT_EQ(chain.is_invertible(), 0) << r.what;
        EXPECT_TRUE(cap.contains(r.stage_line)) << r.what << cap.text();
        EXPECT_TRUE(rq_logged(cap, 'I',
                              "image_chain_lut_class::is_invertible: at least one LUT in the chain is not invertible"));
        // One line from the refusing stage and one from the chain; a third would mean that another
        // stage had complained too.
        EXPECT_EQ(cap.lines().size(), 2u) << cap.text();
    }
}

// A chain of straight stages is its line, clamped to the output's ends, to
// within the tolerance it gives, over every stored value of 16 bits signed
// or not: rescaled, windowed narrow and wide, inverted in each place; any
// curved or tabled stage, or an equalisation, has no line.
TEST(ImageChain, StraightChainsFollowTheirLine) {
    struct straight {
        double slope, intercept;
        int32_t centre, width;
        int32_t invert_first, invert_second, invert_output;
        double exponent;  // 0: the linear type
    };
    // The rows include a window of width 1, windows at the far end of the 16-bit range, a falling
    // slope and an exponent of 1.0005, which still counts as straight where the 1.3 further down
    // does not.
    const straight chains[] = {
        {1, -1024, 40, 400, 0, 0, 0, 0},       {1, 0, 2000, 1, 0, 0, 0, 0},         {1, 0, 17, 3, 0, 0, 0, 0},
        {1, 0, 1000, 255, 0, 0, 0, 0},         {1, 0, 1000, 510, 0, 0, 1, 0},       {2.5, -3000, 100, 700, 1, 0, 0, 0},
        {0.37, 12.5, 5000, 900, 0, 1, 0, 0},   {-1, 1000, -200, 600, 0, 0, 0, 0},   {1, 0, 32768, 60000, 1, 1, 1, 0},
        {-16.06, 0, 40, 400, 0, 0, 1, 1.0005}, {1e-3, 0, 30, 40, 0, 0, 0, 0},      {1, 0, 65500, 40, 1, 0, 1, 0},
    };
    for (const straight& c : chains) {
        SCOPED_TRACE(::testing::Message() << "slope " << c.slope << " intercept " << c.intercept << " window "
                                          << c.width << "/" << c.centre);
        chain_parts p = identity_parts(c.slope, c.intercept, c.centre, c.width);
        p.presentation->set_invert_input_first(c.invert_first);
        p.presentation->set_inversion(c.invert_second, c.invert_output);
        // With 0 the setter is not called and the presentation stage keeps its default type.
        if (c.exponent != 0) p.presentation->set_video_lut_type_exponent_parameter(c.exponent);
        image_chain_lut_class chain(p.modality, p.voi, p.presentation, p.display);
        double scale = 0, shift = 0, tolerance = 0;
        ASSERT_TRUE(chain.line(65536, scale, shift, tolerance));
        EXPECT_GT(tolerance, 0.0);
        double worst = 0;
        // Runs over the signed and unsigned 16-bit ranges together, -32768 to 65535, so one line
        // must hold for both.
        for (int32_t x = -32768; x < 65536; ++x) {
            // The line itself runs on past the window. In the first row stored 2000 is 976 after
            // the rescale, far above the 40/400 window, so the line must be cut to 255 before it
            // is compared.
            const double on_line = std::min(std::max(scale * x + shift, 0.0), 255.0);
            worst = std::max(worst, std::fabs(chain.evaluate(x) - on_line));
        }
        // Comparing the largest deviation once gives a single failure for a bad chain instead of
        // thousands.
        EXPECT_LE(worst, tolerance);
    }
    // Curves, tables and equalisation.
    LUTFX_REQUIRE_DCMTK();
    // Only the table row needs a data set made by dcmtk; the straight chains above have already
    // been checked by now.
    lutfx::files f;
    auto ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_voi, "4\\10\\16", "0\\100\\200\\300")));
    norva_ref_ptr<dicom_voi_lut_class> voi_lut(new dicom_voi_lut_class);
    ASSERT_EQ(voi_lut->read_from_header(*ddo->get_data_object()), 0);
    // Each name selects one change to otherwise plain parts and also labels the failure.
    for (const char* what : {"gamma", "od", "old way", "exponent", "voi table", "no width", "equalised"}) {
        chain_parts p = identity_parts();
        const std::string w = what;
        if (w == "gamma") p.display = new display_response_lut_class(DISPLAY_RESPONSE_GAMMA, 8, 2.1, 1.5, 150.0, 0.0, 2.3);
        if (w == "od") p.presentation->set_use_od_curve(1);
        if (w == "old way") p.presentation->set_video_lut_type_display_old_way(2.1);
        if (w == "exponent") p.presentation->set_video_lut_type_exponent_parameter(1.3);
        if (w == "voi table") p.voi = new voi_lut_container_class(voi_lut, 128, 256);
        // Width 0 has no line, whereas width 1 in the rows above has one.
        if (w == "no width") p.voi = new voi_lut_container_class(nullptr, 128, 0);
        image_chain_lut_class chain(p.modality, p.voi, p.presentation, p.display);
        // The equalisation is no constructor argument, so it can only be added once the chain
        // exists.
        if (w == "equalised") {
            auto eq = equalization(10, {1, 1, 1, 1});
            eq->set_value_range(0, 255);
            chain.set_equalization_stage(eq);
        }
        double scale = 0, shift = 0, tolerance = 0;
        EXPECT_FALSE(chain.line(65536, scale, shift, tolerance)) << what;
    }
}
