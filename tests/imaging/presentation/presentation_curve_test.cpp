// The presentation curve stage: linear, exponent, old-way video and
// optical-density curves, inversion flags, supplied tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/presentation/display_response.h"
#include "imaging/presentation/presentation_curve.h"
#include "tests/support/log_capture.h"

// Exercises the stage that maps an input value onto the output range through a selectable curve.
// The setters choose the curve, and evaluate and evaluate_inverse then run through it, with
// mirroring at the input or the output applied around it. Computed curves are checked for end
// points, rising order and round trips; a supplied table replaces them, is shared by reference
// with the caller and cannot be inverted. Setters given a bad parameter install a fixed default
// and log an error instead of failing.
TEST(PresentationCurve, LinearIdentityAndOutputInversion) {
    dicom_presentation_lut_class p(255.0, 255.0);
    EXPECT_EQ(p.get_video_type(), PRES_LUT_TYPE_LINEAR);
    EXPECT_EQ(p.get_od_type(), 3);
    EXPECT_DOUBLE_EQ(p.get_jnd_at_minimum(), gsdf_jnd_from_luminance(1.5));
    EXPECT_DOUBLE_EQ(p.get_jnd_at_maximum(), gsdf_jnd_from_luminance(151.5));
    for (int v = 0; v <= 255; ++v) ASSERT_EQ(p.evaluate_rounded(v), v);
    EXPECT_DOUBLE_EQ(p.evaluate(-10), 0);
    EXPECT_DOUBLE_EQ(p.evaluate(300), 255);
    EXPECT_DOUBLE_EQ(p.evaluate(std::nan("")), 0);
    p.set_inversion(0, 1);
    for (int v = 0; v <= 255; ++v) {
        ASSERT_EQ(p.evaluate_rounded(v), 255 - v);
        // Both directions have to honour the flag: 10 becomes 245 and must come back as 10.
        ASSERT_DOUBLE_EQ(p.evaluate_inverse(p.evaluate(v)), v);
    }
    // Two input mirrors cancel; one mirrors.
    dicom_presentation_lut_class q(255.0, 255.0);
    q.set_invert_input_first(5);
    EXPECT_DOUBLE_EQ(q.evaluate(10), 245);
    EXPECT_DOUBLE_EQ(q.evaluate_inverse(245), 10);
    // The input flag adds a second mirror to the one set above, so 10 is mirrored to 245 and back
    // to 10.
    q.set_inversion(1, 0);
    EXPECT_DOUBLE_EQ(q.evaluate(10), 10);
    EXPECT_TRUE(q.is_invertible());
}

TEST(PresentationCurve, ExponentAndOldWayCurves) {
    struct row {
        const char* what;
        int kind;  // 0 exponent, 1 old-way video, 2 optical density
        double parameter;
        bool linear;
    };
    // Exponents very near 1 are treated as the straight line: 1.0005 gives 100 / 255 * 1023, about
    // 401.18, while 1.001 must go through the power. Exponent 2.5 takes input 100 down to about
    // 98.5.
    for (const row& r : std::vector<row>{{"exponent 1.0005", 0, 1.0005, true},
                                         {"exponent 1.001", 0, 1.001, false},
                                         {"exponent 2.5", 0, 2.5, false},
                                         {"old way 2.1", 1, 2.1, false},
                                         {"old way 0.5", 1, 0.5, false},
                                         {"od 2.0", 2, 2.0, false},
                                         {"od 3.5", 2, 3.5, false}}) {
        SCOPED_TRACE(r.what);
        // Different input and output ranges expose a step that scales with the wrong one.
        dicom_presentation_lut_class p(255.0, 1023.0);
        if (r.kind == 0) p.set_video_lut_type_exponent_parameter(r.parameter);
        if (r.kind == 1) p.set_video_lut_type_display_old_way(r.parameter);
        if (r.kind == 2) {
            p.set_od_lut_type_display_old_way(r.parameter, 0.01);
            p.set_use_od_curve(1);
        }
        // Whatever its shape, each curve is normalized to hit both ends of the output range.
        EXPECT_NEAR(p.evaluate(0), 0, 1e-6);
        EXPECT_NEAR(p.evaluate(255), 1023, 1e-6);
        if (r.linear) {
            EXPECT_DOUBLE_EQ(p.evaluate(100), 100.0 / 255 * 1023);
        } else {
            EXPECT_NE(p.evaluate(100), 100.0 / 255 * 1023);
        }
        if (r.kind == 0 && !r.linear) {
            EXPECT_DOUBLE_EQ(p.evaluate(100), std::pow(100.0 / 255, r.parameter) * 1023);
        }
        // Starts below the range so that the first output, 0, passes. Equal neighbours are
        // allowed, a drop is not.
        double previous = -1;
        for (int v = 0; v <= 255; ++v) {
            const double y = p.evaluate(v);
            ASSERT_GE(y, previous);
            // Within half a step: the display function's two halves are not exact inverses.
            ASSERT_NEAR(p.evaluate_inverse(y), v, 0.5) << v;
            previous = y;
        }
        EXPECT_TRUE(p.is_invertible());
    }
    // With the fixed minimum transmission the density curve still spans the range.
    dicom_presentation_lut_class od(255.0, 255.0);
    // Flag and parameters come in the opposite order to the loop above; the curve has to reach
    // both ends either way.
    od.set_use_od_curve(1);
    od.set_fixed_minimum_transmission(1);
    od.set_od_lut_type_display_old_way(2.0, 0.01);
    EXPECT_NEAR(od.evaluate(0), 0, 1e-6);
    EXPECT_NEAR(od.evaluate(255), 255, 1e-6);
    EXPECT_NEAR(od.evaluate_inverse(od.evaluate(128)), 128, 0.5);
}

TEST(PresentationCurve, OutOfRangeParametersAreReplaced) {
    struct row {
        const char* what;
        int setter;  // 0 alpha, 1 exponent, 2 density range, 3 h, 4 input range, 5 output range
        double value;
        double kept;
        const char* line;
    };
    // The column kept holds the value the getter must report, and a null line means that the value
    // is accepted in silence. Alpha 0.1 and 10 are accepted, so both ends belong to its range.
    const std::vector<row> rows = {
        {"alpha 0.05", 0, 0.05, 2.1,
         "dicom_presentation_lut_class::set_video_lut_type_display_old_wayalpha value of 0.05 is invalid.  Setting to 2.1"},
        {"alpha 12", 0, 12, 2.1, "alpha value of 12 is invalid.  Setting to 2.1"},
        {"alpha 0.1", 0, 0.1, 0.1, nullptr},
        {"alpha 10", 0, 10, 10, nullptr},
        {"exponent 20", 1, 20, 1.3,
         "dicom_presentation_lut_class::set_video_lut_type_exponent_parameter: exponential parameter of 20 is a bad value.  Setting to 1.3"},
        {"density 0.1", 2, 0.1, 2.0,
         "dicom_presentation_lut_class::set_od_lut_type_display_old_way:density range of : 0.1 is bad. setting to 2.0"},
        {"h 0.5", 3, 0.5, 0.01,
         "dicom_presentation_lut_class::set_od_lut_type_display_old_way:h for ADC calculation has bad value: 0.5 . setting to 0.01"},
        {"input range 0", 4, 0, 255,
         "dicom_presentation_lut_class::set_input_range: invalid input range.  Must be > 0, not 0.  Trying 255.0."},
        {"output range -1", 5, -1, 255,
         "dicom_presentation_lut_class::set_output_range: invalid output range.  Must be > 0, not -1.  Trying 255.0."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Built with 100 so that a fallback to 255 can be told from keeping the previous range.
        dicom_presentation_lut_class p(100.0, 100.0);
        // The capture starts after construction and so sees only what the setter logs.
        rq_log_capture cap;
        double got = 0;
        switch (r.setter) {
        case 0:
            p.set_video_lut_type_display_old_way(r.value);
            got = p.get_alpha();
            break;
        case 1:
            p.set_video_lut_type_exponent_parameter(r.value);
            got = p.get_exponent();
            break;
        case 2:
            p.set_od_lut_type_display_old_way(r.value, 0.01);
            got = p.get_density_range();
            break;
        case 3:
            p.set_od_lut_type_display_old_way(2.0, r.value);
            got = p.get_adc_h();
            break;
        case 4:
            p.set_input_range(r.value);
            got = p.get_input_range();
            break;
        default:
            p.set_output_range(r.value);
            got = p.get_output_range();
            break;
        }
        EXPECT_DOUBLE_EQ(got, r.kept);
        if (r.line) {
            EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << cap.text();
        } else {
            EXPECT_TRUE(cap.lines().empty()) << cap.text();
        }
    }
    // The constructor replaces bad ranges just as the setters do, so neither 0 nor -5 survives
    // into the object.
    dicom_presentation_lut_class bad(0.0, -5.0);
    EXPECT_DOUBLE_EQ(bad.get_input_range(), 255.0);
    EXPECT_DOUBLE_EQ(bad.get_output_range(), 255.0);
}

TEST(PresentationCurve, SuppliedTableIsEvaluatedButNotInverted) {
    dicom_presentation_lut_class p(255.0, 255.0);
    rq_log_capture cap;
    p.set_lut_type_supplied(nullptr);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_presentation_lut_class::set_lut_type_supplied: DICOM presentation LUT passed in NULL"));
    norva_ref_ptr<base_dicom_presentation_lut_class> empty(new base_dicom_presentation_lut_class);
    p.set_lut_type_supplied(empty);
    EXPECT_TRUE(rq_logged(cap, 'I', "DICOM presentation LUT is not valid.  Ignoring, and using previous default."));
    EXPECT_EQ(p.get_video_type(), PRES_LUT_TYPE_LINEAR);

    norva_ref_ptr<base_dicom_presentation_lut_class> shape(new base_dicom_presentation_lut_class);
    shape->set_shape(PRESENTATION_LUT_SHAPE_LINEAR);
    // The mirror lives in the supplied stage, not in p: 55 becomes 255 - 55 = 200.
    shape->set_inversion(0, 1);
    p.set_lut_type_supplied(shape);
    EXPECT_EQ(p.get_video_type(), PRES_LUT_TYPE_SUPPLIED);
    EXPECT_EQ(p.get_od_type(), PRES_LUT_TYPE_SUPPLIED);
    // One reference is the test's, the other p's: the stage is shared, not copied.
    EXPECT_EQ(shape->ref_count(), 2);
    EXPECT_DOUBLE_EQ(p.evaluate(55), 200);
    // Ranges set afterwards reach the table.
    p.set_output_range(1023.0);
    EXPECT_DOUBLE_EQ(shape->get_output_range_maximum(), 1023.0);
    EXPECT_DOUBLE_EQ(p.evaluate(0), 1023);
    {
        // A copy shares the supplied stage as well, and its destructor gives the reference back at
        // the end of the block.
        dicom_presentation_lut_class copy(p);
        EXPECT_EQ(shape->ref_count(), 3);
    }
    EXPECT_EQ(shape->ref_count(), 2);

    cap.clear();
    EXPECT_FALSE(p.is_invertible());
    EXPECT_TRUE(rq_logged(cap, 'I', "display_response_lut_class::is_invertible: do not know how to invert PRES_LUT_TYPE_SUPPLIED"));
    p.set_use_od_curve(1);
    // The table is passed over on the way back: its mirror would put 1023 at input 0, but the
    // result is 255.
    EXPECT_DOUBLE_EQ(p.evaluate_inverse(1023), 255);
    EXPECT_TRUE(rq_logged(cap, 'D', "Presentation LUT supplied: how to invert?"));
}

TEST(PresentationTable, ShapesWithoutATableAndTheEmptyStage) {
    base_dicom_presentation_lut_class none;
    // Starting at 7 makes visible what a failing call writes: the output description reports 255
    // and 8 although it returns -1.
    int32_t a = 7, b = 7, c = 7;
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.get_input_range(a, b), -1);
    EXPECT_EQ(none.get_output_description(a, b, c), -1);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(c, 8);
    EXPECT_DOUBLE_EQ(none.evaluate(100), 0.0);
    {
        rq_log_capture cap;
        double in = 0, out = 0;
        EXPECT_EQ(none.get_input_and_output_multipliers(in, out), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "base_dicom_presentation_lut_class::get_input_and_output_multipliers: Can't calculate input multiplier based for a LUT with 0 entries"));
        none.evaluate_output_range();
        EXPECT_TRUE(rq_logged(cap, 'E', "base_dicom_presentation_lut_class::evaluate_output_range: HEY - I am asked to evaluate the VOI LUT output range, when the LUT is not correctly set up"));
    }

    // A shape alone makes the stage valid without any entries, with the input range 0 to 255.
    base_dicom_presentation_lut_class shape;
    shape.set_shape(PRESENTATION_LUT_SHAPE_LIN_OD);
    shape.set_output_range_maximum(4095.0);
    EXPECT_TRUE(shape.is_valid());
    EXPECT_EQ(shape.get_input_range(a, b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 255);
    rq_log_capture cap;
    EXPECT_EQ(shape.set_first_mapped_value(5), 0);
    EXPECT_TRUE(cap.lines().empty()) << cap.text();
    // Minimum and maximum stay 0, as there are no entries to take them from; the evaluation uses
    // the output range maximum of 4095 instead.
    EXPECT_EQ(shape.get_minimum_output(), 0);
    EXPECT_EQ(shape.get_maximum_output(), 0);
    // Steps of 15 end exactly on 255, so both ends are covered; 15 itself gives 15 / 255 * 4095,
    // about 240.88.
    for (int v = 0; v <= 255; v += 15) EXPECT_DOUBLE_EQ(shape.evaluate(v), v / 255.0 * 4095.0);
}
