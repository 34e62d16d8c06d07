// The presentation record: defaults, shared stages, equality, display
// responses per screen, windows as fractions and from an image's values,
// and the caption texts.
#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "imaging/presentation/lut_containers.h"
#include "imaging/presentation/presentation_record.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Tests the record that gathers what turns stored values into screen values: window, rescale,
// inversion flags, and handles to table and curve stages. The stages are reference-counted objects
// that copies of a record share, so the tests count references through assignment, replacement and
// release. Equality compares those handles by identity, while same_table compares the stages'
// settings. Windows are set as fractions of the value range or from an image's lowest and highest
// values; a refused setting leaves the record as it was. The helper here builds a fresh response
// object per call, which the identity tests depend on.
norva_ref_ptr<display_response_lut_class> barten() {
    return norva_ref_ptr<display_response_lut_class>(
        new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
}

}  // namespace

TEST(PresentationRecord, DepthDefaults) {
    struct row {
        int32_t depth;
        bool error;
        int32_t width, centre, bits;
    };
    // Width is 2^depth - 1 and centre is half of it, truncated: depth 12 gives 4095 and 2047,
    // depth 1 gives 1 and 0. Depths from 1 to 24 are accepted; 0, 25 and -3 are logged and handled
    // as 8.
    for (const row& r : std::vector<row>{{12, false, 4095, 2047, 12},
                                         {1, false, 1, 0, 1},
                                         {24, false, 16777215, 8388607, 24},
                                         {0, true, 255, 127, 8},
                                         {25, true, 255, 127, 8},
                                         {-3, true, 255, 127, 8}}) {
        // Opened before the record, since the constructor itself does the logging.
        rq_log_capture cap;
        presentation_lut_class rec(r.depth);
        EXPECT_EQ(rec.window_width, r.width) << r.depth;
        EXPECT_EQ(rec.window_center, r.centre) << r.depth;
        EXPECT_EQ(rec.bits_stored, r.bits) << r.depth;
        // Comparing with the flag also proves that an accepted depth logs no such message.
        EXPECT_EQ(rq_logged(cap, 'E',
                            "presentation_lut_class::presentation_lut_class: incorrect bit depth: " +
                                std::to_string(r.depth) + ", setting to 8-bit"),
                  r.error);
    }
    presentation_lut_class rec(8);
    for (float g : rec.screen_gamma) EXPECT_EQ(g, 2.2f);
    EXPECT_EQ(rec.gamma_parameters[0], 0.0f);
    EXPECT_EQ(rec.gamma_parameters[1], 2.5f);
    EXPECT_EQ(rec.gamma_parameters[2], 1.0f);
    EXPECT_EQ(rec.gamma_parameters[3], 2.2f);
    EXPECT_EQ(rec.rescale_slope, 1.0f);
    EXPECT_EQ(rec.rescale_intercept, 0.0f);
    EXPECT_FALSE(rec.presentation_lut);
    for (const auto& d : rec.display_response) EXPECT_FALSE(d);
    // The bitwise or is 0 only if each of these fields is 0.
    EXPECT_EQ(rec.invert_on_input | rec.invert_on_output | rec.use_od_curve | rec.is_od | rec.is_monochrome1 |
                  rec.is_signed | rec.lowest_stored_value,
              0);
}

TEST(PresentationRecord, CopiesShareStagesAndEqualityIsByIdentity) {
    norva_ref_ptr<presentation_lut_class> rec(new presentation_lut_class(12));
    auto response = barten();
    rec->set_display_response(0, response);
    rec->set_presentation_lut(norva_ref_ptr<dicom_presentation_lut_class>(new dicom_presentation_lut_class(255, 255)));
    EXPECT_EQ(response->ref_count(), 2);

    // The copy is held by a handle so that releasing it below destroys it and drops its
    // references.
    norva_ref_ptr<presentation_lut_class> copy(new presentation_lut_class(*rec));
    // The reference count is not copied with the fields: the new record has just the one holder it
    // was assigned to.
    EXPECT_EQ(copy->ref_count(), 1);
    EXPECT_EQ(response->ref_count(), 3);
    EXPECT_TRUE(*copy == *rec);
    EXPECT_EQ(copy->presentation_lut.get(), rec->presentation_lut.get());

    // Each field on its own makes records unequal.
    const std::vector<void (*)(presentation_lut_class&)> changes = {
        [](presentation_lut_class& r) { r.screen_gamma[9] = 2.3f; },
        [](presentation_lut_class& r) { r.gamma_parameters[2] = 1.5f; },
        [](presentation_lut_class& r) { r.display_response[0] = barten(); },
        [](presentation_lut_class& r) { r.display_response[5] = r.display_response[0]; },
        [](presentation_lut_class& r) {
            // A copy of the stage, not a new default, so that only the object's identity differs.
            r.presentation_lut = new dicom_presentation_lut_class(*r.presentation_lut);
        },
        [](presentation_lut_class& r) { r.set_equalization_lut(new histogram_equalization_lut_class); },
        [](presentation_lut_class& r) { r.modality_lut = new dicom_modality_lut_class; },
        [](presentation_lut_class& r) { r.voi_lut = new dicom_voi_lut_class; },
        [](presentation_lut_class& r) { r.window_width += 1; },
        [](presentation_lut_class& r) { r.window_center -= 1; },
        [](presentation_lut_class& r) { r.rescale_slope = 1.5f; },
        [](presentation_lut_class& r) { r.rescale_intercept = -1024.0f; },
        [](presentation_lut_class& r) { r.invert_on_input = 1; },
        [](presentation_lut_class& r) { r.invert_on_output = 1; },
        [](presentation_lut_class& r) { r.use_od_curve = 1; },
        [](presentation_lut_class& r) { r.is_od = 1; },
        [](presentation_lut_class& r) { r.is_monochrome1 = 1; },
        [](presentation_lut_class& r) { r.bits_stored = 10; },
        [](presentation_lut_class& r) { r.is_signed = 1; },
        [](presentation_lut_class& r) { r.lowest_stored_value = -2048; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy per change keeps the differences from adding up and hiding one another.
        presentation_lut_class other(*rec);
        changes[i](other);
        EXPECT_FALSE(other == *rec) << i;
        EXPECT_TRUE(other != *rec) << i;
    }
    // An equal but distinct response is another stage.
    presentation_lut_class twin(*rec);
    twin.display_response[0] = new display_response_lut_class(*response);
    EXPECT_FALSE(twin == *rec);

    // Assignment, self-assignment included, keeps the counts right.
    presentation_lut_class assigned(8);
    assigned = *rec;
    EXPECT_TRUE(assigned == *rec);
    // The holders are the test, rec, copy and assigned; twin gave up its share when its slot was
    // replaced.
    EXPECT_EQ(response->ref_count(), 4);
    presentation_lut_class& same = assigned;
    // Assigning through a reference makes source and target the same object; giving up the old
    // handles before taking the new ones must not lose the response.
    assigned = same;
    EXPECT_EQ(response->ref_count(), 4);
    copy.release();
    EXPECT_EQ(response->ref_count(), 3);
}

// Screen tables are shared between records whose stages are other objects
// with the same curves; any setting of a stage that shapes its curve keeps
// them apart.
TEST(PresentationRecord, SameTableComparesStagesByTheirCurves) {
    presentation_lut_class rec(12);
    rec.set_display_response(0, barten());
    rec.set_presentation_lut(new dicom_presentation_lut_class(255, 255));
    presentation_lut_class twin(rec);
    // Both stages become separate objects with the same settings, which is enough to break
    // equality but not table sharing.
    twin.display_response[0] = new display_response_lut_class(*rec.display_response[0]);
    twin.presentation_lut = new dicom_presentation_lut_class(*rec.presentation_lut);
    EXPECT_FALSE(twin == rec);
    EXPECT_TRUE(twin.same_table(rec));
    EXPECT_TRUE(rec.same_table(twin));

    // Each entry moves the stage away from its present state. The density settings count even
    // while the density curve is not selected. A setting missing from the comparison would let two
    // different curves share one screen table.
    const std::vector<void (*)(dicom_presentation_lut_class&)> stage_changes = {
        [](dicom_presentation_lut_class& p) { p.set_input_range(4095); },
        [](dicom_presentation_lut_class& p) { p.set_output_range(4095); },
        [](dicom_presentation_lut_class& p) { p.set_video_lut_type_display_old_way(1.2); },
        [](dicom_presentation_lut_class& p) { p.set_od_lut_type_display_old_way(2.5, 0.05); },
        [](dicom_presentation_lut_class& p) { p.set_video_lut_type_exponent_parameter(2.0); },
        [](dicom_presentation_lut_class& p) { p.set_use_od_curve(1); },
        [](dicom_presentation_lut_class& p) { p.set_fixed_minimum_transmission(1); },
        [](dicom_presentation_lut_class& p) { p.set_invert_input_first(1); },
        [](dicom_presentation_lut_class& p) { p.set_inversion(1, 0); },
        [](dicom_presentation_lut_class& p) { p.set_inversion(0, 1); },
    };
    for (size_t i = 0; i < stage_changes.size(); ++i) {
        presentation_lut_class other(twin);
        // The stage must be copied before it is changed: other's handle still refers to twin's
        // stage, and a change through it would show in twin as well.
        other.presentation_lut = new dicom_presentation_lut_class(*rec.presentation_lut);
        stage_changes[i](*other.presentation_lut);
        EXPECT_FALSE(other.same_table(rec)) << "stage change " << i;
    }
    // The starting response was built with 1.5 and 150, so the two Barten entries change one of
    // these at a time.
    const std::vector<void (*)(display_response_lut_class&)> response_changes = {
        [](display_response_lut_class& d) { d.set_output_bits(4095.0); },
        [](display_response_lut_class& d) { d.set_input_bits(4095.0); },
        [](display_response_lut_class& d) { d.set_gamma_response(2.2, 1.5, 150.0); },
        [](display_response_lut_class& d) { d.set_barten_response(0.5, 150.0); },
        [](display_response_lut_class& d) { d.set_barten_response(1.5, 300.0); },
        [](display_response_lut_class& d) { d.set_od_response(10.0, 2000.0, 0.2, 3.0); },
    };
    for (size_t i = 0; i < response_changes.size(); ++i) {
        presentation_lut_class other(twin);
        other.display_response[0] = new display_response_lut_class(*rec.display_response[0]);
        response_changes[i](*other.display_response[0]);
        EXPECT_FALSE(other.same_table(rec)) << "response change " << i;
    }
    // The record's own fields still count, and a missing stage is not an equal one.
    presentation_lut_class wider(twin);
    wider.window_width += 1;
    EXPECT_FALSE(wider.same_table(rec));
    presentation_lut_class bare(twin);
    // Emptying this handle leaves twin's stage alive. The comparison must cope with an empty
    // handle on either side.
    bare.presentation_lut.release();
    EXPECT_FALSE(bare.same_table(rec));
    EXPECT_FALSE(rec.same_table(bare));
}

TEST(PresentationRecord, DisplayResponsesForScreensZeroToNine) {
    rq_log_capture cap;
    presentation_lut_class rec(8);
    auto response = barten();
    for (int32_t s = 0; s < 10; ++s) rec.set_display_response(s, response);
    // The caller's reference is released once: the record's ten remain.
    EXPECT_EQ(response->ref_count(), 11);
    auto other = barten();
    // 10 is the first screen past the end; valid slots are 0 to 9.
    for (int32_t s : {10, -1, 1000}) {
        cap.clear();
        rec.set_display_response(s, other);
        EXPECT_TRUE(rq_logged(cap, 'E',
                              "presentation_lut_class::set_display_response: screen of " + std::to_string(s) +
                                  " is out of range.  Correct range is 0 -> 10.  Ignoring display response."));
    }
    // A refused response is not kept: only the test's handle remains.
    EXPECT_EQ(other->ref_count(), 1);
    for (const auto& d : rec.display_response) EXPECT_EQ(d.get(), response.get());
    // A response handed over without another holder lives on in the record.
    rec.set_display_response(3, norva_ref_ptr<display_response_lut_class>(
                                    new display_response_lut_class(DISPLAY_RESPONSE_GAMMA, 8, 2.2, 1.5, 150.0, 0, 2.3)));
    // The temporary handle is gone after the call, so the record is the only holder.
    EXPECT_EQ(rec.display_response[3]->ref_count(), 1);
    EXPECT_EQ(rec.display_response[3]->get_response(), DISPLAY_RESPONSE_GAMMA);
    EXPECT_EQ(response->ref_count(), 10);
}

TEST(PresentationRecord, InversionParity) {
    struct row {
        int32_t input, od, mono1;
        float slope;
        bool inverted;
    };
    // Three things flip the display: inversion on input, od or MONOCHROME1 data, and a negative
    // slope. An odd number of them inverts. Od and MONOCHROME1 together count once, so 0, 1, 1
    // with slope 1 is inverted, while input inversion with slope -1 cancels out.
    for (const row& r : std::vector<row>{{0, 0, 0, 1, false},
                                         {1, 0, 0, 1, true},
                                         {0, 1, 0, 1, true},
                                         {0, 0, 1, 1, true},
                                         {0, 1, 1, 1, true},
                                         {0, 0, 0, -1, true},
                                         {1, 0, 0, -1, false},
                                         {1, 0, 1, -1, true},
                                         {1, 1, 0, 1, false}}) {
        presentation_lut_class rec(8);
        rec.invert_on_input = r.input;
        rec.is_od = r.od;
        rec.is_monochrome1 = r.mono1;
        rec.rescale_slope = r.slope;
        // Neither the od curve nor the output inversion counts.
        rec.use_od_curve = 1;
        rec.invert_on_output = 1;
        EXPECT_EQ(rec.is_display_inverted(), r.inverted) << r.input << r.od << r.mono1 << r.slope;
    }
}

TEST(PresentationRecord, StoredValueRangeOfTheBitsStored) {
    struct row {
        int32_t bits, is_signed, result, lowest, highest;
    };
    // Unsigned n bits span 0 to 2^n - 1, signed ones -2^(n-1) to 2^(n-1) - 1: 12 bits give 0 to
    // 4095 or -2048 to 2047. Unsigned 32 bits don't fit the result type, so the top is cut at
    // INT32_MAX. Depths 0 and 33 are refused.
    for (const row& r : std::vector<row>{{12, 0, 0, 0, 4095},
                                         {12, 1, 0, -2048, 2047},
                                         {16, 1, 0, -32768, 32767},
                                         {32, 0, 0, 0, INT32_MAX},
                                         {32, 1, 0, INT32_MIN, INT32_MAX},
                                         {0, 0, -1, 7, 7},
                                         {33, 0, -1, 7, 7}}) {
        presentation_lut_class rec(8);
        rec.bits_stored = r.bits;
        rec.is_signed = r.is_signed;
        // Starting at 7 shows that a refused call writes neither argument.
        int32_t lowest = 7, highest = 7;
        EXPECT_EQ(rec.get_stored_value_range(lowest, highest), r.result) << r.bits;
        EXPECT_EQ(lowest, r.lowest) << r.bits << " " << r.is_signed;
        EXPECT_EQ(highest, r.highest) << r.bits << " " << r.is_signed;
    }
}

// The window of an image's own values: through slope and intercept (either
// way round) or the modality table, its lowest value black and its
// highest white in the window stage; no window from values without a range.
TEST(PresentationRecord, MinMaxWindowSpansTheValuesAfterTheModalityStage) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    auto ddo = f.read(f.make("", lutfx::lut_sequence(lutfx::k_modality, "4\\0\\16", "0\\100\\200\\300")));
    norva_ref_ptr<dicom_modality_lut_class> table(new dicom_modality_lut_class);
    ASSERT_EQ(table->read_from_header(*ddo->get_data_object()), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        const char* what;
        float slope, intercept;
        bool with_table;
        int32_t lowest, highest;
        int result, width, centre, low, high;
    };
    // Both ends go through the modality stage and the width is rounded up. With 16.06 and -1024,
    // 3668 becomes about 57884.1, so the span of 58908.1 gives width 58909; the centre is -1024 +
    // 29455 = 28431. With slope -2 the ends swap to 80 and 100. The table turns 1 and 3 into 100
    // and 300, and slope 5 is ignored. A single value 9 has no span, so the width becomes 1.
    for (const row& r : std::vector<row>{{"slope 1", 1, 0, false, 0, 3668, 0, 3668, 1834, 0, 3668},
                                         {"slope 16.06", 16.06f, -1024, false, 0, 3668, 0, 58909, 28431, -1024, 57885},
                                         {"falling slope", -2, 100, false, 0, 10, 0, 20, 90, 80, 100},
                                         {"signed", 1, -1024, false, -2048, 1620, 0, 3668, -1238, -3072, 596},
                                         {"modality table", 5, 0, true, 1, 3, 0, 200, 200, 100, 300},
                                         {"one value", 1, 0, false, 9, 9, 0, 1, 10, 9, 10},
                                         {"no slope", nan, 0, false, 0, 10, -1, 77, 7, 0, 0}}) {
        SCOPED_TRACE(r.what);
        presentation_lut_class rec(12);
        rec.rescale_slope = r.slope;
        rec.rescale_intercept = r.intercept;
        if (r.with_table) rec.modality_lut = table;
        // No successful row expects these values, so the refused row proves that the old window
        // stays.
        rec.window_width = 77;
        rec.window_center = 7;
        rq_log_capture cap;
        EXPECT_EQ(rec.set_min_max_window(r.lowest, r.highest), r.result);
        EXPECT_EQ(rec.window_width, r.width);
        EXPECT_EQ(rec.window_center, r.centre);
        if (r.result != 0) {
            EXPECT_TRUE(rq_logged(cap, 'E', "presentation_lut_class::set_min_max_window: no modality values for 0 to 10"))
                << cap.text();
            continue;
        }
        // The window goes through the VOI container to check its effect: the lowest value comes
        // out black, the highest white.
        voi_lut_container_class window(nullptr, rec.window_center, rec.window_width);
        EXPECT_EQ(window.evaluate_rounded(r.low), 0);
        EXPECT_EQ(window.evaluate_rounded(r.high), 255);
        EXPECT_GT(window.evaluate(r.low + 1), 0.0);
    }
}

TEST(PresentationRecord, WindowFractions) {
    struct row {
        const char* what;
        int32_t bits;
        float slope, intercept;
        int32_t mono1;
        float centre_fraction, width_fraction;
        int32_t centre, width;
        const char* info;
    };
    // Width is a fraction of the value range, centre a fraction counted from its lower end, both
    // rounded: 0.5 * 4095 = 2047.5 gives 2048. MONOCHROME1 mirrors the centre, 0.75 * 4095 =
    // 3071.25. Width is held between 1 and twice the range, 510 for 8 bits. A centre outside the
    // range stops half a window beyond it: width 26 gives -13 or 268.
    const std::vector<row> rows = {
        {"12 bits", 12, 1, 0, 0, 0.5f, 0.25f, 2048, 1024, nullptr},
        {"MONOCHROME1", 12, 1, 0, 1, 0.25f, 0.1f, 3071, 410, nullptr},
        {"width 0", 8, 1, 0, 0, 0.5f, 0.0f, 128, 1, ": can't set window width < 0.  Setting to 1"},
        {"width 3", 8, 1, 0, 0, 0.5f, 3.0f, 128, 510, ": window width set too high.  Setting to 510"},
        {"below", 8, 1, 0, 0, -0.5f, 0.1f, -13, 26, nullptr},
        {"above", 8, 1, 0, 0, 1.5f, 0.1f, 255 + 13, 26, nullptr},
        {"rescale", 12, 1, -1024, 0, 0.5f, 0.1f, 1024, 410, nullptr},
        // Range -255..0, mirrored: -190 becomes -65.
        {"negative slope", 8, -1, 0, 0, 0.25f, 0.5f, -65, 128, nullptr},
    };
    for (const row& r : rows) {
        rq_log_capture cap;
        presentation_lut_class rec(r.bits);
        rec.rescale_slope = r.slope;
        rec.rescale_intercept = r.intercept;
        rec.is_monochrome1 = r.mono1;
        ASSERT_EQ(rec.set_frac_wl(r.centre_fraction, r.width_fraction), 0) << r.what;
        EXPECT_EQ(rec.window_center, r.centre) << r.what;
        EXPECT_EQ(rec.window_width, r.width) << r.what;
        if (r.info)
            EXPECT_TRUE(rq_logged(cap, 'I', std::string("presentation_lut_class::set_frac_wl") + r.info)) << r.what;
        else
            EXPECT_TRUE(cap.lines().empty()) << r.what << cap.text();
    }
    // Back to fractions, up to the integer rounding.
    presentation_lut_class rec(12);
    ASSERT_EQ(rec.set_frac_wl(0.5f, 0.25f), 0);
    float c = 0, w = 0;
    ASSERT_EQ(rec.get_frac_wl(c, w), 0);
    // These are 2048 / 4095 and 1024 / 4095: the fractions come from the rounded integers, not
    // from the values passed in.
    EXPECT_NEAR(c, 0.5001221f, 1e-7);
    EXPECT_NEAR(w, 0.2500611f, 1e-7);
    rec.is_monochrome1 = 1;
    ASSERT_EQ(rec.set_frac_wl(0.25f, 0.1f), 0);
    ASSERT_EQ(rec.get_frac_wl(c, w), 0);
    // The mirrored centre 3071 reads back as 1024 / 4095, so get_frac_wl undoes the mirror. One
    // step of the range is the tolerance.
    EXPECT_NEAR(c, 0.25f, 1.0 / 4095);
    EXPECT_NEAR(w, 0.1f, 1.0 / 4095);

    // A usable modality table gives the range 0 .. 2^bits - 1 of its output.
    presentation_lut_class table_rec(16);
    table_rec.rescale_slope = 3;
    table_rec.modality_lut = new dicom_modality_lut_class;
    ASSERT_EQ(table_rec.set_frac_wl(0.5f, 0.5f), 0);
    EXPECT_EQ(table_rec.window_width, static_cast<int32_t>(0.5 * 196605 + 0.5)) << "an empty table is not used";
}

TEST(PresentationRecord, WindowRefusalsLeaveTheRecord) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        const char* what;
        int32_t bits;
        float slope;
        float centre_fraction, width_fraction;
        const char* line;
    };
    // Each row trips one check. The constructor accepts 17 bits, as depths up to 24 pass, yet
    // fractions are limited to 16. Slope 0 leaves a range of no extent, to which no fraction
    // applies.
    const std::vector<row> rows = {
        {"17 bits", 17, 1, 0.5f, 0.5f, "set_frac_wl: illegal bits_stored: 17, must be in range 1-16"},
        {"nan centre", 12, 1, nan, 0.5f, "set_frac_wl: window fractions must be finite"},
        {"infinite width", 12, 1, 0.5f, inf, "set_frac_wl: window fractions must be finite"},
        {"slope 0", 12, 0, 0.5f, 0.5f, "set_frac_wl: empty value range"},
    };
    for (const row& r : rows) {
        presentation_lut_class rec(r.bits);
        rec.rescale_slope = r.slope;
        // Taken after the slope is set, so that the comparison shows only what set_frac_wl did.
        const presentation_lut_class before(rec);
        rq_log_capture cap;
        EXPECT_EQ(rec.set_frac_wl(r.centre_fraction, r.width_fraction), -1) << r.what;
        EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << r.what << cap.text();
        // One line only: the call stops at the first failed check.
        EXPECT_EQ(cap.lines().size(), 1u) << r.what;
        EXPECT_TRUE(rec == before) << r.what;
    }
    // Reading fractions of an empty range would give non-finite values.
    presentation_lut_class flat(12);
    flat.rescale_slope = 0;
    float c = 7, w = 7;
    rq_log_capture cap;
    EXPECT_EQ(flat.get_frac_wl(c, w), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "presentation_lut_class::get_frac_wl: empty value range"));
    // The arguments keep their 7; nothing half-computed is written.
    EXPECT_EQ(c, 7);
    EXPECT_EQ(w, 7);
    norva_string_class ct, wt;
    // The caption texts rely on the fractional window, so its refusal is passed on with a second
    // message.
    EXPECT_EQ(flat.get_data_window_strings(ct, wt), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "get_data_window_strings: cannot get the fractional window/level"));
    presentation_lut_class deep(20);
    EXPECT_EQ(deep.get_frac_wl(c, w), -1);
    EXPECT_EQ(deep.get_inverted_wl(c, w), -1);
    EXPECT_EQ(deep.get_data_window_strings(ct, wt), -1);
}

TEST(PresentationRecord, CaptionTexts) {
    struct row {
        const char* what;
        int32_t is_od, invert_on_input, logarithmic_voi;
        int32_t centre, width;
        const char* centre_text;
        const char* width_text;
    };
    // Od data shows window values in thousandths: 1200 becomes 1.200. When input inversion cancels
    // the od inversion, the centre is counted from the other end, 4095 - 1200 = 2895, and the
    // width stays. Other data is printed as plain integers, negatives included.
    const std::vector<row> rows = {
        {"od", 1, 0, 0, 1200, 800, "1.200", "0.800"},
        {"od not inverted", 1, 1, 0, 1200, 800, "2.895", "0.800"},
        {"plain", 0, 0, 0, 1200, 800, "1200", "800"},
        {"negative", 0, 0, 0, -40, 400, "-40", "400"},
    };
    for (const row& r : rows) {
        presentation_lut_class rec(12);
        rec.is_od = r.is_od;
        rec.invert_on_input = r.invert_on_input;
        rec.window_center = r.centre;
        rec.window_width = r.width;
        norva_string_class ct, wt;
        ASSERT_EQ(rec.get_data_window_strings(ct, wt), 0) << r.what;
        EXPECT_STREQ(ct.c_str(), r.centre_text) << r.what;
        EXPECT_STREQ(wt.c_str(), r.width_text) << r.what;
    }
    presentation_lut_class rec(12);
    rec.window_center = 1000;
    rec.window_width = 500;
    float c = 0, w = 0;
    ASSERT_EQ(rec.get_inverted_wl(c, w), 0);
    // The centre is mirrored in the 12-bit range, 4095 - 1000; a width has no direction and stays.
    EXPECT_EQ(c, 3095.0f);
    EXPECT_EQ(w, 500.0f);
}

TEST(PresentationRecord, StagesReadFromHeaders) {
    LUTFX_REQUIRE_DCMTK();
    lutfx::files f;
    // A modality table whose largest entry needs 12 bits: the fractions work
    // in 0 .. 4095 whatever the rescale says.
    auto modality_ddo =
        f.read(f.make("", lutfx::lut_sequence(lutfx::k_modality, "4\\0\\16", "0\\1000\\2000\\4000")));
    norva_ref_ptr<dicom_modality_lut_class> modality(new dicom_modality_lut_class);
    ASSERT_EQ(modality->read_from_header(*modality_ddo->get_data_object()), 0);
    presentation_lut_class rec(16);
    rec.rescale_slope = 3;
    rec.modality_lut = modality;
    // 4000 needs 12 bits, so half of 4095 is 2047.5, rounded to 2048. The 16 bits stored and slope
    // 3 would have given 98303.
    ASSERT_EQ(rec.set_frac_wl(0.5f, 0.5f), 0);
    EXPECT_EQ(rec.window_width, 2048);
    EXPECT_EQ(rec.window_center, 2048);
    float c = 0, w = 0;
    ASSERT_EQ(rec.get_frac_wl(c, w), 0);
    EXPECT_FLOAT_EQ(w, 2048.0f / 4095);
    // The mirrored window ignores the table.
    ASSERT_EQ(rec.get_inverted_wl(c, w), 0);
    // The rescaled 16-bit range, 3 * 65535 = 196605, is what the centre of 2048 is mirrored in.
    EXPECT_EQ(c, 196605.0f - 2048);

    // Logarithmic computed-radiography data: the texts are scaled.
    const std::string header =
        "(0008,0016) UI =ComputedRadiographyImageStorage\n(0008,0070) LO [BREK]\n(0028,1054) LO [OD]\n";
    auto voi_ddo = f.read(f.make(header, lutfx::lut_sequence(lutfx::k_voi, "4\\0\\12", "0\\5\\5\\4095")));
    norva_ref_ptr<dicom_voi_lut_class> voi(new dicom_voi_lut_class);
    ASSERT_EQ(voi->read_from_header(*voi_ddo->get_data_object()), 0);
    // Fatal, because the scaled texts below depend on the table counting as logarithmic.
    ASSERT_TRUE(voi->is_logarithmic());
    presentation_lut_class log_rec(12);
    log_rec.voi_lut = voi;
    log_rec.window_center = 2000;
    log_rec.window_width = 1000;
    norva_string_class ct, wt;
    ASSERT_EQ(log_rec.get_data_window_strings(ct, wt), 0);
    // The factor is 0.0008: 2000 gives 1.600 and 1000 gives 0.800.
    EXPECT_STREQ(ct.c_str(), "1.600");
    EXPECT_STREQ(wt.c_str(), "0.800");
    // Not for 8 bits stored.
    log_rec.bits_stored = 8;
    ASSERT_EQ(log_rec.get_data_window_strings(ct, wt), 0);
    EXPECT_STREQ(ct.c_str(), "2000");
}
