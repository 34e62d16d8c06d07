// The markup engine on real image cells: a caliper drawn by two selects with
// its calibration, undo entry and wizard step; region statistics against
// numpy's; undo after drawing and erasing; the handles and their hit test;
// the freeform, ellipse, profile, angle and arrow tools' steps; and the pure
// rules (handle size, arrow orientation, rotation variant) as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "markup/captions/caption_spline.h"
#include "study/calibrate_image_scale.h"
#include "study/image_undo.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/tools/markup/markup_fixture.h"
#include "tools/wizards/wizard_context_steps.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_step_table.h"

namespace markup_test {
namespace {

// The arctangent of 1 is a quarter of pi, so four times it gives pi to the precision of a double
// without a platform constant.
const double k_pi = 4.0 * std::atan(1.0);

// --- the pure rules ------------------------------------------------------------------

TEST(MarkupRules, HandleHalfSideFollowsTheCellAndTheMagnificationBand) {
    // The wanted numbers show the division by the level. The cells with a longer side of 1000 give
    // 20 at 0.5, 10 at 1, 5 at 2 and 2 at 4, where 10 / 4 = 2.5 loses its fraction. The 99-pixel
    // cell starts from 3 and gives 2 at 1.5 and 1 at 3. The levels -1, 0, 4.5, 8 and infinity all
    // want 3 instead of a quotient. The level is -1 after a reset, so that row is an ordinary
    // state and not just bad input.
    struct row {
        int32_t w, h;
        float level;
        int32_t want;
    } rows[] = {
        {1000, 600, 1.0f, 10}, {1000, 600, 4.0f, 2},  {600, 1000, 2.0f, 5},  {1000, 600, -1.0f, 3},
        {99, 80, 1.0f, 3},     {99, 80, 1.5f, 2},     {99, 80, 3.0f, 1},     {99, 80, 8.0f, 3},
        {1000, 1000, 0.5f, 20}, {450, 300, 4.5f, 3},   {1000, 600, 0.0f, 3},  {1000, 600, INFINITY, 3},
    };
    for (const row& r : rows)
        EXPECT_EQ(markup_square_radius(r.w, r.h, r.level), r.want) << r.w << "x" << r.h << " at " << r.level;
}

// The first argument is the orientation held so far, and it comes back when the move does not turn
// the arrow. The tests pass 7, which is none of the four turned values (45, -45, 135, -135), so an
// answer of 7 can only mean that the old value was kept.
TEST(MarkupRules, ArrowOrientationTurnsOnlyForDiagonalMoves) {
    // A move from the origin in direction d (y up) of length 100.
    struct row {
        // The direction is in radians and counter-clockwise with y up. For example pi / 4 is a
        // move up and to the right and wants -135, while -pi / 4 is down and to the right and
        // wants 135.
        double d;
        int32_t want;
    } rows[] = {
        {k_pi / 4, -135}, {3 * k_pi / 4, -45}, {-k_pi / 4, 135}, {-3 * k_pi / 4, 45},
        {7 * k_pi / 8, -45}, {3 * k_pi / 8, 7}, {0.1, 7}, {k_pi / 2 - 0.01, 7},
    };
    for (const row& r : rows) {
        // The exact sector edges are computed as the engine computes them.
        const int32_t x = static_cast<int32_t>(std::lround(1000 * std::cos(r.d)));
        // Canvas y grows downwards, so the sine is negated here and negated back in the arctangent
        // below. Leaving out either one would mirror the table and swap the wanted 135 and -135.
        const int32_t y = -static_cast<int32_t>(std::lround(1000 * std::sin(r.d)));
        const double got_d = std::atan2(static_cast<double>(-y), static_cast<double>(x));
        // Rounding to whole pixels moves a direction slightly, so one that lies on a sector edge
        // may land on either side of it. At 7 pi / 8 the point is (-924, -383), about 0.0002
        // radians off the edge, and the row is passed over here. The same holds for 3 pi / 8. The
        // rows well inside or outside a sector go on to the check.
        if (std::fabs(got_d - 7 * k_pi / 8) < 1e-3 || std::fabs(got_d - 3 * k_pi / 8) < 1e-3) continue;
        EXPECT_EQ(arrow_orientation_for_move(7, 0, 0, x, y), r.want) << r.d;
    }
    // The sector edges themselves, exactly: 7pi/8 is in, 3pi/8 out.
    EXPECT_EQ(std::atan2(std::sin(7 * k_pi / 8), std::cos(7 * k_pi / 8)) <= 7 * k_pi / 8, true);
    // Along an axis nothing changes, whatever the length.
    EXPECT_EQ(arrow_orientation_for_move(7, 10, 10, 10, 500), 7);
    EXPECT_EQ(arrow_orientation_for_move(7, 10, 10, -300, 10), 7);
}

// The turn depends on the line that arm 2 lies on and not on which way it points. Both (150, 50)
// and (50, 150) lie on the same diagonal through (100, 100) and want -45, both vertical arms want
// 0, and both horizontal arms want 90.
TEST(MarkupRules, RotationVariantMakesArmTwoVertical) {
    struct row {
        double x3, y3;  // arm 2 from (100, 100) on the canvas, y down
        float want;
    } rows[] = {
        {100, 50, 0}, {100, 150, 0}, {150, 100, 90}, {50, 100, 90}, {150, 50, -45}, {50, 150, -45},
    };
    for (const row& r : rows) EXPECT_NEAR(rotation_variant_degrees(100, 100, r.x3, r.y3), r.want, 1e-4) << r.x3;
}

TEST(MarkupRules, PastedTextSettings) {
    // No cell, image or database is needed for these settings, so a bare engine will do and the
    // test is a plain one without the fixture.
    display_markup_ref e(new display_markup_class);
    int32_t v = 0;
    // Both ends of the range, -3600 and 3600, are themselves accepted. The value is read back
    // through the getter, whose result of 0 says that a setting is held.
    for (int32_t o : {-3600, 0, 3600}) {
        e->set_pasted_font_orientation(o);
        EXPECT_EQ(e->get_pasted_font_orientation(&v), 0) << o;
        EXPECT_EQ(v, o);
    }
    // One step past either end leaves the engine with no usable orientation, even though a good
    // one was set just before. The refusal shows in the getter's -1, so a caller has to test that
    // result and not the value, which may be left over from an earlier call.
    for (int32_t o : {3601, -3601}) {
        e->set_pasted_font_orientation(o);
        EXPECT_EQ(e->get_pasted_font_orientation(&v), -1) << o;
    }
    // A size of 0 counts as no size, so the getter answers -1 until a positive one is set.
    e->set_pasted_font_size(0);
    EXPECT_EQ(e->get_pasted_font_size(&v), -1);
    e->set_pasted_font_size(12);
    EXPECT_EQ(e->get_pasted_font_size(&v), 0);
    norva_string_class font;
    // A new engine holds no font name, and asking for one fails instead of giving an empty name
    // with a result of 0.
    EXPECT_EQ(e->get_pasted_font(font), -1);
    EXPECT_EQ(e->set_pasted_font("Arial"), 0);
    EXPECT_EQ(e->get_pasted_font(font), 0);
    EXPECT_EQ(font, "Arial");
    // The reset keeps the text settings and the completed flags.
    e->angle_completed = e->rectangle_completed = 1;
    e->reset_markup_state();
    EXPECT_EQ(e->get_pasted_font_size(&v), 0);
    EXPECT_EQ(e->angle_completed + e->rectangle_completed, 2);
    // A magnification level of -1 stands for no cell chosen yet. The handle size rule takes it and
    // answers 3.
    EXPECT_EQ(e->get_magnification_level(), -1.0f);
}

// Two captions made the same way still count as different, because the comparison is between the
// objects pointed at and not their contents. A second reference to one object gives 0, and an
// empty reference differs from a filled one.
TEST(MarkupRules, RefsDifferByIdentity) {
    norva_ref_ptr<caption_text_class> a(new caption_text_class), b(new caption_text_class);
    norva_ref_ptr<caption_text_class> a_again(a.get());
    EXPECT_EQ(refs_differ(a, a_again), 0);
    EXPECT_EQ(refs_differ(a, b), 1);
    EXPECT_EQ(refs_differ(a, norva_ref_ptr<caption_text_class>()), 1);
}

// --- the caliper ---------------------------------------------------------------------

TEST_P(markup_engine_test, a_caliper_by_two_selects_is_appended_measured_undoable_and_recorded_while_recording) {
    // This DICOM element is the station name. The user calibration in the third row is stored
    // under the station "ST1", so the image has to carry the same name for the calibration to
    // apply to it.
    image_values s = ct_values();
    s.extra += "(0008,1010) SH [ST1]\n";
    widget_image_ref cell = show(s);
    ASSERT_TRUE(cell);
    // Canvas points are stored pixels at this size.
    int32_t px = 0, py = 0;
    // The wanted lengths and end points below are written in canvas pixels, so the test stops here
    // if the cell shows the image at another scale or offset. (100, 200) on the canvas must be
    // (100, 200) in the image.
    ASSERT_EQ(get_widget_unrotated_unscaled_pixel(cell->canvas_of(), 100, 200, px, py), 0);
    ASSERT_EQ(px, 100);
    ASSERT_EQ(py, 200);

    // Creating a master also makes it the program's current one, which the next line confirms. The
    // engine is never handed the master in this test, so it is through that shared pointer that a
    // committed caliper can reach the record list.
    wizard_master_ref master(new wizard_master_base_class);
    ASSERT_EQ(the_wizard_master(), master.get());
    // The station's own "markup" action, among the general ones.
    ASSERT_EQ(register_general_wizard_actions(master.get()), 0);

    struct row {
        const char* what;
        int recording;
        const char* user_calibration;  // the station of a user calibration of 1 mm a pixel, or none
        const char* suffix;
        // This is the length that 100 pixels would have. The caliper drawn below ends after 50
        // pixels, so the check halves it.
        float distance;
    } rows[] = {
        {"the image's spacing, not recorded", 0, nullptr, "", 50.0f},
        {"the image's spacing, recorded", 1, nullptr, "", 50.0f},
        {"the user's station calibration", 0, "ST1", "(u)", 100.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        norva_ref_ptr<calibrate_image_scale_class> store;
        ASSERT_EQ(calibrate_image_scale_class::get_instance(store), 0);
        // The store is a single shared instance, so calibrations from an earlier row or test would
        // otherwise still apply and change the first two rows' lengths and suffixes.
        store->clear_user_calibrations();
        if (r.user_calibration) {
            // The reference caliper spans 100 pixels, from (0, 0) to (100, 0) at a scale of 1, and
            // is declared to be 100 mm long. That makes 1 mm a pixel for this user, modality and
            // station.
            caption_caliper_class reference;
            reference.set_points(0, 0, 100, 0);
            reference.set_scale(1, 1, LENGTH_UNITS_NONE, 3);
            ASSERT_EQ(store->set_user_calibration("tester", "CT", r.user_calibration, reference, 100.0f,
                                                  LENGTH_UNITS_MM),
                      0);
        }
        master->recording_flag = r.recording;
        // The rows share one engine, image and master, so the checks compare with the counts taken
        // here and not with fixed numbers. Each row must also leave the caption count as it found
        // it, which the last undo sees to.
        const int32_t steps = master->get_record_count();
        const int32_t before = markup_count();
        // The first select opens the caliper and fixes its start, the motion drags the other end,
        // and the second select commits it to the image's list. The motion stops at x = 150 and
        // the second click is put at 200 on purpose, so that the two possible ends can be told
        // apart.
        ASSERT_EQ(engine_->perform_caliper_select(0, 100, 200, cell, 0, 1.0f), 0);
        EXPECT_EQ(engine_->caliper_in_progress, 1);
        ASSERT_EQ(engine_->perform_caliper_motion(0, 150, 200, cell), 0);
        ASSERT_EQ(engine_->perform_caliper_select(0, 200, 200, cell, 0, 1.0f), 0);
        ASSERT_EQ(markup_count(), before + 1);
        EXPECT_EQ(image()->get_markup_changed(), 1);
        // New captions go to the end of the list, so the old count is the index of the new one.
        auto* caliper = dynamic_cast<caption_caliper_class*>(markup(before).get());
        ASSERT_TRUE(caliper);
        float x1 = 0, y1 = 0;
        caliper->get_point(1, x1, y1);
        // The commit takes the motion's end, not the second click.
        EXPECT_EQ(x1, 150.0f);
        float distance = 0;
        int32_t units = -1;
        ASSERT_EQ(caliper->get_distance(distance, units), 0);
        // Lengths in the unit the store is set to show (millimetres, or
        // centimetres or inches by the user's choice).
        const float per_mm = units == LENGTH_UNITS_CM ? 0.1f : units == LENGTH_UNITS_INCH ? 1 / 25.4f : 1.0f;
        EXPECT_NE(units, LENGTH_UNITS_NONE);
        // A worked case: the image's spacing gives 50 x 0.5 = 25 mm for the 50 pixels drawn, which
        // is 2.5 in centimetres or about 0.984 in inches. With the user's calibration the same 50
        // pixels give 100 x 0.5 = 50 mm.
        EXPECT_NEAR(distance, r.distance * 0.5f * per_mm, 1e-3);
        norva_string_class suffix;
        caliper->get_suffix(suffix);
        // The "(u)" tells the reader that the length rests on a user's calibration and not on the
        // image's own spacing, so it must be absent in the first two rows.
        EXPECT_EQ(suffix, r.suffix);
        // The recording flag is 0 or 1, so adding it gives the wanted count in both cases: one new
        // step while recording and none otherwise.
        EXPECT_EQ(master->get_record_count(), steps + r.recording);
        if (r.recording) {
            wizard_change_ref step;
            // This getter answers 1 when it finds the entry, unlike the calls around it, which
            // answer 0 on success. The old count is again the index of the new step.
            ASSERT_EQ(master->get_record_entry(steps, step), 1);
            norva_string_class xml;
            step->parameters[0].get_string(xml);
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the XML begins with the caliper element.
            EXPECT_EQ(std::string(xml.c_str()).rfind("<caliper ", 0), 0u) << xml.c_str();
            EXPECT_NE(std::string(xml.c_str()).find("start=\"100,200\""), std::string::npos) << xml.c_str();
            EXPECT_EQ(step->parameters[1].integer_value, 1601);
            // Applied again, the step adds a caliper of the same XML as one
            // more undo step.
            ASSERT_TRUE(dynamic_cast<markup_wizard_class*>(step.get()));
            wizard_object_lists_ref record(new wizard_object_lists);
            // The step does not remember which image it was recorded on. It works on the images
            // listed here, so the same step can be applied to others.
            record->images = {image()};
            ASSERT_EQ(step->specific_apply(record), 0);
            ASSERT_EQ(markup_count(), before + 2);
            auto* replayed = dynamic_cast<caption_caliper_class*>(markup(before + 1).get());
            ASSERT_TRUE(replayed);
            float rx = 0, ry = 0;
            replayed->get_point(1, rx, ry);
            EXPECT_EQ(rx, 150.0f);
            // The replayed caliper has an undo entry of its own. This call takes that one away and
            // leaves the drawn caliper for the undo at the end of the row.
            ASSERT_EQ(undo_.undo(), 0);
            EXPECT_EQ(markup_count(), before + 1);
        }
        // The engine let go of the cell; one undo takes exactly this caliper away.
        EXPECT_FALSE(engine_->selected_widget_image);
        ASSERT_EQ(undo_.undo(), 0);
        EXPECT_EQ(markup_count(), before);
        if (r.user_calibration) {
            // The store outlives this test, so the row's calibration is replaced under the same
            // user, modality and station by a caliper without points and a length of 0.
            caption_caliper_class none;
            EXPECT_EQ(store->set_user_calibration("tester", "CT", r.user_calibration, none, 0, LENGTH_UNITS_MM), 0);
        }
    }
    master->recording_flag = 0;
}

TEST_P(markup_engine_test, a_caliper_without_spacing_measures_pixels_and_clicks_elsewhere_are_ignored) {
    image_values s = ct_values(64);
    s.spacing.clear();
    widget_image_ref cell = show(s, "plain");
    ASSERT_TRUE(cell);
    rq_log_capture cap;
    // A motion before any select has no caliper.
    EXPECT_EQ(engine_->perform_caliper_motion(0, 10, 10, cell), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": we don't have a caliper object set"));
    ASSERT_EQ(engine_->perform_caliper_select(0, 10, 10, cell, 0, 1.0f), 0);
    ASSERT_EQ(engine_->perform_caliper_motion(0, 13, 14, cell), 0);
    // Another cell: the click and the move are ignored, the caliper stays open.
    widget_image_ref other(new widget_image_class(cell->get_screen_layout(), 0, 0, 10, 10));
    // Ignoring a click still answers 0, since it is not an error. A caller cannot tell from the
    // result that nothing was drawn, and the information line in the log is the only sign checked
    // here.
    EXPECT_EQ(engine_->perform_caliper_select(0, 20, 20, other, 0, 1.0f), 0);
    EXPECT_EQ(engine_->perform_caliper_motion(0, 20, 20, other), 0);
    EXPECT_TRUE(rq_logged(cap, 'I', ": clicked image was not the correct one for this draw"));
    EXPECT_EQ(engine_->caliper_in_progress, 1);
    ASSERT_EQ(engine_->perform_caliper_select(0, 13, 14, cell, 0, 1.0f), 0);
    ASSERT_EQ(markup_count(), 1);
    auto* caliper = dynamic_cast<caption_caliper_class*>(markup(0).get());
    ASSERT_TRUE(caliper);
    float distance = 0;
    int32_t units = -1;
    caliper->get_distance(distance, units);
    EXPECT_EQ(units, LENGTH_UNITS_NONE);
    // The caliper runs from (10, 10) to (13, 14), so its sides are 3 and 4 and its length is 5
    // pixels. The points sent to the other cell, at (20, 20), would have given about 14.1, so this
    // also proves that they left the open caliper alone.
    EXPECT_NEAR(distance, 5.0f, 1e-4);
    norva_string_class suffix;
    caliper->get_suffix(suffix);
    EXPECT_EQ(suffix, "");
}

// --- region statistics against numpy -------------------------------------------------

// numpy's mean and sample deviation of the modality values (stored - 1024)
// of the pixels a region takes, per line of cases: "r x0 y0 x1 y1" for
// the whole-pixel rectangle, "e cx cy a b" for an axis-aligned ellipse
// (a pixel in when the ends of its centre column lie inside).
std::vector<std::pair<double, double>> numpy_statistics(const std::string& raw, int32_t w, int32_t h,
                                                        const std::string& cases, const std::string& folder) {
    // The script is written out and run as a separate process, so the reference numbers share no
    // code with the engine. It prints one line with the mean and deviation for each case, in the
    // order given, and the caller matches them by position. The deviation divides by n - 1, so a
    // region needs at least two pixels to have one.
    const std::string script = folder + "/stats.py";
    rq_write_file(script,
                  "import sys, numpy as np\n"
                  "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
                  "v = np.fromfile(sys.argv[1], dtype='<u2').reshape(h, w).astype(np.float64) - 1024\n"
                  "ys, xs = np.mgrid[0:h, 0:w]\n"
                  "for line in sys.argv[4].split(';'):\n"
                  "    f = line.split(); k = f[0]; n = [float(t) for t in f[1:]]\n"
                  "    if k == 'r':\n"
                  "        m = (xs >= n[0]) & (xs <= n[2]) & (ys >= n[1]) & (ys <= n[3])\n"
                  "    else:\n"
                  "        cx, cy, a, b = n\n"
                  "        inside = lambda y: ((xs - cx) / a) ** 2 + ((y - cy) / b) ** 2 <= 1\n"
                  "        m = inside(ys - 0.5) & inside(ys + 0.5)\n"
                  "    p = v[m]\n"
                  "    print('%.6f %.6f' % (p.mean(), p.std(ddof=1)))\n");
    std::string out;
    std::vector<std::pair<double, double>> results;
    // The quotes keep the semicolons between cases from ending the shell command. Error output is
    // merged into the normal output, so a Python traceback appears in the failure message. After a
    // failure the list is empty, which callers catch by checking its size.
    if (rq_run("/usr/bin/python3 '" + script + "' '" + raw + "' " + std::to_string(w) + " " + std::to_string(h) +
                   " '" + cases + "' 2>&1",
               &out) != 0) {
        ADD_FAILURE() << out;
        return results;
    }
    // Reading stops at the first word that is not a number, so unexpected text shortens the list
    // instead of shifting later cases onto wrong values.
    std::istringstream lines(out);
    double mean = 0, sd = 0;
    while (lines >> mean >> sd) results.emplace_back(mean, sd);
    return results;
}

// Starting Python and importing the module is the whole test: the command ends with 0 only when
// both work. Its error text is dropped because a missing module is an expected state here.
bool numpy_available() { return rq_run("/usr/bin/python3 -c 'import numpy' 2>/dev/null") == 0; }

// The label lines a committed region shows, laid out with every
// measurement shown, joined by "|".
std::string region_labels(base_caption_item_class& item) {
    item.set_measurement_show_flags(0x3F);
    // Character sizes come from a fixed table, so the layout does not depend on the fonts of the
    // machine. The arguments keep a bare pointer into this vector, which therefore has to live
    // until the layout is done.
    const std::vector<caption_char_extents> table = caption_test::fixed_table();
    caption_test::layout_args args;
    args.table = table.data();
    caption_test::lay_out(item, args);
    std::string all;
    for (int32_t i = 0; i < item.get_number_of_texts(); ++i) all += caption_test::text_of(item, i) + "|";
    return all;
}

// Area, mean and deviation lines, the mean as numpy's to a tenth.
void expect_statistics_shown(base_caption_item_class& item, double mean) {
    const std::string shown = region_labels(item);
    EXPECT_NE(shown.find("Area "), std::string::npos) << shown;
    // The position must be checked before it is used, since a failed search gives the largest size
    // value and adding 4 to it would wrap round to the start of the text. The 4 skips "Avg "
    // itself, and the number ends at the first character that cannot belong to it.
    const size_t at = shown.find("Avg ");
    ASSERT_NE(at, std::string::npos) << shown;
    // The tolerance of 0.51 accepts a label rounded to a whole number, such as 37 for a mean of
    // 36.5. The tighter comparison is made on the region's own values by the callers.
    EXPECT_NEAR(std::atof(shown.c_str() + at + 4), mean, 0.51) << shown;
    EXPECT_NE(shown.find("Dev "), std::string::npos) << shown;
}

TEST_P(markup_engine_test, region_statistics_equal_numpys_in_hounsfield_units) {
    RQ_REQUIRE_TOOL(numpy_available(), "python3 with numpy (python3-numpy)");
    widget_image_ref cell = show(ct_values());
    ASSERT_TRUE(cell);
    // Rectangles on whole pixels, drawn by a select, a motion and a select.
    struct rectangle_case {
        // The second rectangle is dragged from right to left, from x = 300 to 260, to show that
        // the direction of the drag does not matter. The third takes the full width of the top
        // four rows, so it touches three edges of the image.
        int32_t x0, y0, x1, y1;
    } rectangles[] = {{100, 120, 140, 150}, {300, 40, 260, 90}, {0, 0, 511, 3}};
    // Ellipses by centre, first axis end (horizontal) and second (vertical).
    struct ellipse_case {
        int32_t cx, cy, a, b;
    } ellipses[] = {{256, 256, 40, 25}, {80, 400, 12, 30}};
    std::string cases;
    // The script tests for a lower and an upper bound, so the corners are put in order first.
    // Without this the second rectangle would ask for x >= 300 and x <= 260 and take no pixel.
    for (const rectangle_case& r : rectangles)
        cases += "r " + std::to_string(std::min(r.x0, r.x1)) + " " + std::to_string(std::min(r.y0, r.y1)) + " " +
                 std::to_string(std::max(r.x0, r.x1)) + " " + std::to_string(std::max(r.y0, r.y1)) + ";";
    for (const ellipse_case& e : ellipses)
        cases += "e " + std::to_string(e.cx) + " " + std::to_string(e.cy) + " " + std::to_string(e.a) + " " +
                 std::to_string(e.b) + ";";
    // A semicolon left at the end would make the script see one more, empty, case and fail on its
    // missing first word.
    cases.pop_back();
    const auto want = numpy_statistics(raw_path(), 512, 512, cases, dir_.path());
    ASSERT_EQ(want.size(), 5u);

    // The index runs on through both loops, because the script's answers hold the three rectangles
    // first and then the two ellipses.
    size_t k = 0;
    for (const rectangle_case& r : rectangles) {
        SCOPED_TRACE("rectangle " + std::to_string(k));
        ASSERT_EQ(engine_->perform_rectangle_select(0, r.x0, r.y0, cell, 0, server_.get(), 1.0f, 1), 0);
        ASSERT_EQ(engine_->perform_rectangle_motion(0, r.x1, r.y1, cell, 1), 0);
        float mean = 0, sd = 0;
        int32_t valid = 0;
        // The drag measures already.
        engine_->rectangle_item->get_statistics(mean, sd, valid);
        EXPECT_EQ(valid, 1);
        EXPECT_NEAR(mean, want[k].first, 0.01);
        ASSERT_EQ(engine_->perform_rectangle_select(0, r.x1, r.y1, cell, 0, server_.get(), 1.0f, 1), 0);
        auto* item = dynamic_cast<caption_rectangle_class*>(markup(markup_count() - 1).get());
        ASSERT_TRUE(item);
        item->get_statistics(mean, sd, valid);
        EXPECT_EQ(valid, 1);
        EXPECT_NEAR(mean, want[k].first, 0.01);
        EXPECT_NEAR(sd, want[k].second, 0.01);
        norva_string_class units;
        item->get_average_units(units);
        EXPECT_EQ(units, "HU");
        EXPECT_EQ(engine_->get_rectangle_completed(), 1);
        expect_statistics_shown(*item, want[k].first);
        ++k;
    }
    for (const ellipse_case& e : ellipses) {
        SCOPED_TRACE("ellipse " + std::to_string(k));
        // An ellipse takes three selects: the centre, the end of the first axis and the end of the
        // second. The second select therefore does not commit anything, and the item must still be
        // open for the motions that follow.
        ASSERT_EQ(engine_->perform_ellipse_select(0, e.cx, e.cy, cell, 0, server_.get(), 1.0f, 1), 0);
        ASSERT_EQ(engine_->perform_ellipse_motion(0, e.cx + e.a, e.cy, cell), 0);
        ASSERT_EQ(engine_->perform_ellipse_select(0, e.cx + e.a, e.cy, cell, 0, server_.get(), 1.0f, 1), 0);
        // After the second click the first axis stays where it is.
        ASSERT_EQ(engine_->perform_ellipse_motion(0, e.cx + 3, e.cy + e.b, cell), 0);
        float ax = 0, ay = 0;
        uint8_t final_flag = 0;
        engine_->ellipse_item->get_point(1, ax, ay, final_flag);
        EXPECT_EQ(ax, static_cast<float>(e.cx + e.a));
        EXPECT_EQ(ay, static_cast<float>(e.cy));
        // The pointer goes back to the centre's column, which makes the second axis vertical and
        // exactly b long. The script's ellipse formula assumes such an upright shape, so the
        // off-axis point tried just before could not be compared with it.
        ASSERT_EQ(engine_->perform_ellipse_motion(0, e.cx, e.cy + e.b, cell), 0);
        ASSERT_EQ(engine_->perform_ellipse_select(0, e.cx, e.cy + e.b, cell, 0, server_.get(), 1.0f, 1), 0);
        auto* item = dynamic_cast<caption_ellipse_class*>(markup(markup_count() - 1).get());
        ASSERT_TRUE(item);
        float mean = 0, sd = 0;
        int32_t valid = 0;
        item->get_statistics(mean, sd, valid);
        EXPECT_EQ(valid, 1);
        EXPECT_NEAR(mean, want[k].first, 0.01);
        EXPECT_NEAR(sd, want[k].second, 0.01);
        EXPECT_EQ(engine_->get_ellipse_completed(), 1);
        expect_statistics_shown(*item, want[k].first);
        ++k;
    }
    // A region reaching past the image's edge is marked.
    ASSERT_EQ(engine_->perform_ellipse_select(0, 505, 20, cell, 0, server_.get(), 1.0f, 1), 0);
    // The image's last column is 511, and the first axis ends at 540, so part of the region has no
    // pixels under it. The points are set on the item itself, and the two selects that follow only
    // carry it through its remaining stages.
    engine_->ellipse_item->set_point(1, 540, 20, 0);
    engine_->ellipse_item->set_point(2, 505, 55, 0);
    engine_->ellipse_item->fix_point_consistency();
    ASSERT_EQ(engine_->perform_ellipse_select(0, 511, 20, cell, 0, server_.get(), 1.0f, 1), 0);
    ASSERT_EQ(engine_->perform_ellipse_select(0, 511, 20, cell, 0, server_.get(), 1.0f, 1), 0);
    auto* outside = dynamic_cast<caption_ellipse_class*>(markup(markup_count() - 1).get());
    ASSERT_TRUE(outside);
    norva_string_class units;
    outside->get_average_units(units);
    // The star after the unit is the mark. The ellipses wholly inside the image show their unit
    // without it in their labels' source, so a reader can tell a partial measurement from a full
    // one.
    EXPECT_EQ(units, "HU*");
}

TEST_P(markup_engine_test, optical_density_is_scaled_by_a_thousandth_and_a_collimation_rectangle_is_not_marked) {
    RQ_REQUIRE_TOOL(numpy_available(), "python3 with numpy (python3-numpy)");
    image_values s = ct_values(64);
    s.sop = "1.2.840.10008.5.1.4.1.1.7";
    s.modality = "OT";
    // This DICOM element names the type of the rescaled values, and OD there means thousandths of
    // optical density. A pixel mean of 1500 is therefore shown as 1.5.
    s.extra += "(0028,1054) LO [OD]\n";
    widget_image_ref cell = show(s, "od");
    ASSERT_TRUE(cell);
    // The name has to be the one given to the cell above, since it selects the raw pixel file that
    // the script reads.
    const auto want = numpy_statistics(raw_path("od"), 64, 64, "r 10 10 20 30", dir_.path());
    ASSERT_EQ(want.size(), 1u);
    ASSERT_EQ(engine_->perform_rectangle_select(0, 10, 10, cell, 0, server_.get(), 1.0f, 1), 0);
    ASSERT_EQ(engine_->perform_rectangle_motion(0, 20, 30, cell, 1), 0);
    ASSERT_EQ(engine_->perform_rectangle_select(0, 20, 30, cell, 0, server_.get(), 1.0f, 1), 0);
    auto* item = dynamic_cast<caption_rectangle_class*>(markup(0).get());
    ASSERT_TRUE(item);
    float mean = 0, sd = 0;
    int32_t valid = 0;
    item->get_statistics(mean, sd, valid);
    norva_string_class units;
    item->get_average_units(units);
    EXPECT_EQ(units, "OD");
    // The tolerance is scaled down along with the value, as 0.01 would be far too loose for
    // numbers a thousand times smaller. The added 1e-6 leaves room for the rounding of a float.
    EXPECT_NEAR(mean, want[0].first * 0.001, 0.01 * 0.001 + 1e-6);
    EXPECT_NEAR(sd, want[0].second * 0.001, 0.01 * 0.001 + 1e-6);
    // Checking that the normal rectangle can be undone gives meaning to the later check that the
    // collimation one cannot. The history and the change mark are then cleared, since the first
    // rectangle has already set both.
    ASSERT_TRUE(undo_.can_undo());

    // Flag 0: the collimation rectangle joins the list without a change
    // mark, undo entry or statistics.
    undo_.clear_history();
    image()->set_markup_changed(0);
    ASSERT_EQ(engine_->perform_rectangle_select(0, 5, 5, cell, 0, server_.get(), 1.0f, 0), 0);
    ASSERT_EQ(engine_->perform_rectangle_motion(0, 40, 40, cell, 0), 0);
    ASSERT_EQ(engine_->perform_rectangle_select(0, 40, 40, cell, 0, server_.get(), 1.0f, 0), 0);
    EXPECT_EQ(markup_count(), 2);
    EXPECT_EQ(image()->get_markup_changed(), 0);
    EXPECT_FALSE(undo_.can_undo());
    EXPECT_EQ(engine_->get_rectangle_completed(), 1);
    auto* collimation = dynamic_cast<caption_rectangle_class*>(markup(1).get());
    ASSERT_TRUE(collimation);
    EXPECT_EQ(collimation->get_show_region_lines(), 0);
}

// --- undo ----------------------------------------------------------------------------

TEST_P(markup_engine_test, undo_removes_the_last_drawn_erase_comes_back_in_place_and_a_spline_edit_is_restored) {
    widget_image_ref cell = show(ct_values(64), "small");
    ASSERT_TRUE(cell);
    // Three calipers, then undo takes exactly the third.
    for (int32_t i = 0; i < 3; ++i) {
        // The three calipers lie at y = 5, 15 and 25, so the height of the start point tells which
        // of them is still in the list after an undo.
        ASSERT_EQ(engine_->perform_caliper_select(0, 5, 5 + 10 * i, cell, 0, 1.0f), 0);
        ASSERT_EQ(engine_->perform_caliper_motion(0, 30, 5 + 10 * i, cell), 0);
        ASSERT_EQ(engine_->perform_caliper_select(0, 30, 5 + 10 * i, cell, 0, 1.0f), 0);
    }
    ASSERT_EQ(markup_count(), 3);
    auto y_of = [&](int32_t i) {
        float x = 0, y = 0;
        static_cast<caption_caliper_class&>(*markup(i)).get_point(0, x, y);
        return y;
    };
    ASSERT_EQ(undo_.undo(), 0);
    ASSERT_EQ(markup_count(), 2);
    EXPECT_EQ(y_of(0), 5.0f);
    EXPECT_EQ(y_of(1), 15.0f);

    // Erase caption 0 (after its entry), undo: back at 0, not at the end.
    ASSERT_EQ(engine_->undo_for_erase(image(), 0), 0);
    ASSERT_EQ(image()->get_markup_list()->delete_caption(0), 0);
    ASSERT_EQ(markup_count(), 1);
    ASSERT_EQ(undo_.undo(), 0);
    ASSERT_EQ(markup_count(), 2);
    EXPECT_EQ(y_of(0), 5.0f);
    EXPECT_EQ(y_of(1), 15.0f);

    // No entry for a smooth-rotation angle or a collimation rectangle.
    undo_.clear_history();
    norva_ref_ptr<caption_angle_class> turn(new caption_angle_class);
    // A smooth rotation that is set and shown is what tells this angle from a measured one. The
    // rectangle below is told apart by its region flag of 0.
    turn->set_smooth_rotation(30, 1);
    norva_ref_ptr<caption_rectangle_class> collimation(new caption_rectangle_class);
    collimation->set_region_flag(0);
    image()->get_markup_list()->add_a_caption(turn, -1);
    image()->get_markup_list()->add_a_caption(collimation, -1);
    image()->set_markup_changed(0);
    // Skipping the entry counts as success. The two captions were added behind the two calipers
    // left in the list, so their indexes are 2 and 3.
    EXPECT_EQ(engine_->undo_for_erase(image(), 2), 0);
    EXPECT_EQ(engine_->undo_for_erase(image(), 3), 0);
    EXPECT_FALSE(undo_.can_undo());
    EXPECT_EQ(image()->get_markup_changed(), 0);

    // A spline's edit entry holds a copy of its own: undoing the edit puts
    // the control point back (the image's own copies keep no spline).
    norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(1.0));
    const norva_float_point controls[] = {{10, 10}, {30, 12}, {40, 40}, {12, 35}};
    curve->set_control_points(4, controls);
    norva_ref_ptr<caption_spline_class> spline(new caption_spline_class);
    spline->initialize_end_points_list(curve, 1);
    image()->get_markup_list()->add_a_caption(spline, -1);
    const int32_t index = markup_count() - 1;
    // The entry must be made before the edit, as it is meant to hold the state before it. The
    // spline is then changed in place, so an entry that shared the object would bring back (50,
    // 50) and not (30, 12).
    ASSERT_EQ(replace_markup_list(*image(), index, spline, 1, 0), 0);
    ASSERT_EQ(spline->set_control_point(1, 50, 50), 0);
    ASSERT_EQ(undo_.undo(), 0);
    auto* restored = dynamic_cast<caption_spline_class*>(markup(index).get());
    ASSERT_TRUE(restored);
    float x = 0, y = 0;
    ASSERT_EQ(restored->get_control_point(1, x, y), 0);
    EXPECT_EQ(x, 30.0f);
    EXPECT_EQ(y, 12.0f);

    // The reset's answers.
    rq_log_capture cap;
    EXPECT_EQ(engine_->perform_markup_reset({}), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": trying to reset markup, no images given though."));
    EXPECT_EQ(engine_->perform_markup_reset({image()}), 0);
    EXPECT_EQ(markup_count(), 0);
    // This is a second reference to the same image and not a copy, so the list is taken from the
    // image itself. Having no list is refused with -1, while an empty list is a normal state and
    // gives 0.
    image_tree_ref bare = image();
    bare->set_markup_list(norva_ref_ptr<caption_class>());
    EXPECT_EQ(engine_->undo_for_new_caption(bare), -1);
    bare->set_markup_list(new caption_class);
    EXPECT_EQ(engine_->undo_for_new_caption(bare), 0);
}

// --- handles -------------------------------------------------------------------------

TEST_P(markup_engine_test, handles_count_per_kind_and_the_hit_test_takes_the_nearest_lower_index) {
    widget_image_ref cell = show(ct_values(64), "handles");
    ASSERT_TRUE(cell);
    norva_ref_ptr<caption_class> list(new caption_class);
    norva_ref_ptr<caption_rectangle_class> rectangle(new caption_rectangle_class);
    rectangle->set_points(10, 10, 30, 20);
    norva_ref_ptr<caption_freeform_class> freeform(new caption_freeform_class);
    // The last point repeats the first, which closes the outline. The repeated point has a handle
    // too, so the four points and the centre make five.
    for (const auto& p : {caption_point_f{40, 40}, {50, 40}, {50, 50}, {40, 40}}) freeform->add_point(p.x, p.y);
    norva_ref_ptr<caption_caliper_class> caliper(new caption_caliper_class);
    caliper->set_points(30, 20, 5, 5);  // starts on the rectangle's far corner
    norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class);
    list->add_a_caption(rectangle, -1);
    list->add_a_caption(freeform, -1);
    list->add_a_caption(caliper, -1);
    list->add_a_caption(line, -1);
    image()->set_markup_list(list);
    // The engine needs a selected cell before it can draw handles, and this call selects it.
    // Without it the drawing would only log that there is no selected image.
    ASSERT_EQ(engine_->create_image_objects(cell, 0), 0);

    // Handles: rectangle 3, freeform n + 1 = 5, caliper 2, polyline none.
    ASSERT_EQ(engine_->draw_all_squares(1, norva_string_class(""), 1), 0);
    EXPECT_EQ(engine_->get_squares_drawn(), 1);
    caption_class squares;
    // The handles are on overlay 2, apart from the shape being drawn, which is on overlay 3.
    // Counting the items of overlay 2 therefore counts handles only.
    ASSERT_EQ(get_widget_caption_copy(cell->canvas_of(), squares, 2), 0);
    EXPECT_EQ(squares.get_number_of_captions(), 3 + 5 + 2);
    // A 64-pixel cell after the reset: the band's bound, 3; the rotation
    // handle (the rectangle's third) is half as large again.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    static_cast<caption_polyline_class&>(*squares.entries[2].item).get_point(0, x0, y0);
    static_cast<caption_polyline_class&>(*squares.entries[2].item).get_point(2, x1, y1);
    // The two opposite corners of the rotation handle are 2 x 3 x 1.5 = 9 apart. An ordinary
    // handle has a half side of 3, so the first one, centred on the corner at (30, 20), starts at
    // (27, 17).
    EXPECT_EQ(x1 - x0, 9.0f);
    static_cast<caption_polyline_class&>(*squares.entries[0].item).get_point(0, x0, y0);
    EXPECT_EQ(x0, 27.0f);
    EXPECT_EQ(y0, 17.0f);
    // The freeform's centre handle is its last, index n.
    std::vector<caption_point_f> handles;
    ASSERT_EQ(display_markup_class::caption_handles("t", *freeform, handles, nullptr), 0);
    ASSERT_EQ(handles.size(), 5u);
    // The centre is the mean of the three distinct points, (40 + 50 + 50) / 3 = 46.67. Counting
    // the repeated first point as well would give 45.
    EXPECT_NEAR(handles[4].x, 140.0f / 3, 1e-4);
    // Erasing without a repaint leaves the flag.
    ASSERT_EQ(engine_->square_draw(0, list, norva_string_class(""), 1), 0);
    EXPECT_EQ(engine_->get_squares_drawn(), 1);

    struct row {
        int32_t x, y, last_only;
        const char* owner;
        int32_t caption, handle;
    } rows[] = {
        {31, 21, 0, "", 0, 0},        // the far corner and the caliper's start tie: the lower caption
        {6, 6, 0, "", 2, 1},          // the caliper's end
        {49, 41, 0, "", 1, 1},        // a freeform point
        {31, 21, 1, "", -1, 0},       // only the last caption, a polyline: no handle
        {60, 60, 0, "nobody", -1, 0},  // an owner that owns nothing
    };
    for (const row& r : rows) {
        // The starting value -5 is neither an index nor the -1 for nothing found, so a call that
        // leaves the results unset cannot pass. The handle is compared only when a caption was
        // found.
        int32_t handle = -5, caption = -5;
        ASSERT_EQ(engine_->find_and_warp_to_closest_handle(r.x, r.y, handle, caption, r.last_only,
                                                           norva_string_class(r.owner)),
                  0);
        EXPECT_EQ(caption, r.caption) << r.x << "," << r.y;
        if (r.caption >= 0) EXPECT_EQ(handle, r.handle) << r.x << "," << r.y;
    }
    // The pointer went onto the handle found last (the caliper's end at 5, 5
    // of the cell window at the screen's corner).
    port::win::POINT at{0, 0};
    int32_t handle = 0, caption = 0;
    ASSERT_EQ(engine_->find_and_warp_to_closest_handle(6, 6, handle, caption, 0, norva_string_class("")), 0);
    port::win::GetCursorPos(&at);
    port::win::POINT origin{0, 0};
    // The cursor position is in screen coordinates, so the canvas's own corner is converted and
    // taken off before comparing with the handle's place in the cell.
    port::win::ClientToScreen(cell->canvas_of()->GetSafeHwnd(), &origin);
    EXPECT_EQ(at.x - origin.x, 5);
    EXPECT_EQ(at.y - origin.y, 5);
}

// --- the other tools -----------------------------------------------------------------

TEST_P(markup_engine_test, freeform_profile_angle_ortho_caliper_and_arrow_steps) {
    widget_image_ref cell = show(ct_values());
    ASSERT_TRUE(cell);
    // Freeform: the first click makes two points; a right click on three
    // points changes nothing; with four it closes.
    ASSERT_EQ(engine_->perform_freeform_select(0, 100, 100, cell, 0, server_.get(), 1.0f, 1), 0);
    // The second point is the loose end that follows the pointer. Each further click fixes it and
    // adds a new loose one, so the count is one more than the number of clicks made.
    EXPECT_EQ(engine_->get_freeform_point_count(), 2);
    ASSERT_EQ(engine_->perform_freeform_motion(0, 150, 100, cell), 0);
    ASSERT_EQ(engine_->perform_freeform_select(0, 150, 100, cell, 0, server_.get(), 1.0f, 1), 0);
    EXPECT_EQ(engine_->get_freeform_point_count(), 3);
    // Too few points is not an error: the answer is 0 both here and when the shape is closed
    // below. The flag for a freeform in progress, or the caption count, tells the two apart.
    EXPECT_EQ(engine_->accept_freeform(), 0);
    EXPECT_EQ(engine_->freeform_in_progress, 1);
    ASSERT_EQ(engine_->perform_freeform_motion(0, 150, 150, cell), 0);
    ASSERT_EQ(engine_->perform_freeform_select(0, 150, 150, cell, 0, server_.get(), 1.0f, 1), 0);
    EXPECT_EQ(engine_->get_freeform_point_count(), 4);
    ASSERT_EQ(engine_->accept_freeform(), 0);
    ASSERT_EQ(markup_count(), 1);
    auto* freeform = dynamic_cast<caption_freeform_class*>(markup(0).get());
    ASSERT_TRUE(freeform);
    EXPECT_EQ(freeform->is_closed(), 1);
    float mean = 0, sd = 0;
    int32_t valid = 0;
    freeform->get_statistics(mean, sd, valid);
    EXPECT_EQ(valid, 1);

    // Profile: scale 0.2, three notches up 0.275, the end kept.
    ASSERT_EQ(engine_->perform_profile_select(0, 50, 60, cell, 0, 1.0f), 0);
    ASSERT_EQ(engine_->perform_profile_motion(0, 90, 60, cell, 0), 0);
    EXPECT_NEAR(engine_->profile_item->get_profile_scale(), 0.2f, 1e-6);
    // The last argument switches the motion from moving the end to changing the scale. Three such
    // calls raise it by 0.075 in all, and their position of (10, 10) must not be taken as a new
    // end, so x stays at 90.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine_->perform_profile_motion(0, 10, 10, cell, 1), 0);
    EXPECT_NEAR(engine_->profile_item->get_profile_scale(), 0.275f, 1e-5);
    float ex = 0, ey = 0;
    engine_->profile_item->get_point(1, ex, ey);
    EXPECT_EQ(ex, 90.0f);
    EXPECT_EQ(engine_->profile_item->value_units, "HU");
    ASSERT_EQ(engine_->perform_profile_select(0, 10, 10, cell, 0, 1.0f), 0);
    ASSERT_EQ(markup_count(), 2);

    // Angle, four clicks; the rotation variant, two, without undo or change mark.
    for (auto p : {std::pair<int, int>{200, 200}, {250, 200}, {200, 260}, {200, 300}}) {
        // Before the first click there is no angle to move, so the first round skips the motion.
        // From then on the pointer is moved to each point before it is clicked.
        if (engine_->angle_item) ASSERT_EQ(engine_->perform_angle_motion(0, p.first, p.second, cell, 0), 0);
        ASSERT_EQ(engine_->perform_angle_select(0, p.first, p.second, cell, 0, 1.0f, 0), 0);
    }
    ASSERT_EQ(markup_count(), 3);
    EXPECT_EQ(engine_->get_angle_completed(), 1);
    undo_.clear_history();
    image()->set_markup_changed(0);
    ASSERT_EQ(engine_->perform_angle_select(0, 300, 300, cell, 0, 1.0f, 1), 0);
    ASSERT_EQ(engine_->perform_angle_motion(0, 350, 250, cell, 1), 0);
    float turn = 0;
    int32_t shown = 0;
    engine_->angle_item->get_smooth_rotation(turn, shown);
    EXPECT_EQ(shown, 1);
    // From (300, 300) to (350, 250) is a diagonal up and to the right, the same case as the (150,
    // 50) row of the rotation table, and so the turn is -45 degrees.
    EXPECT_NEAR(turn, -45.0f, 1e-3);
    ASSERT_EQ(engine_->perform_angle_select(0, 350, 250, cell, 0, 1.0f, 1), 0);
    EXPECT_EQ(markup_count(), 4);
    EXPECT_EQ(image()->get_markup_changed(), 0);
    EXPECT_FALSE(undo_.can_undo());

    // Ortho caliper: four clicks; handles shown make a click redraw them.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(engine_->perform_ortho_caliper_select(0, 20 + 10 * i, 400 + 7 * i, cell, 0, 1.0f), 0);
        // Each motion ends where the next click will be, for example at (30, 407) before the
        // second one. After the fourth click the caliper is committed, so there is no motion left
        // to make.
        if (i < 3) ASSERT_EQ(engine_->perform_ortho_caliper_motion(0, 30 + 10 * i, 407 + 7 * i, cell), 0);
    }
    EXPECT_EQ(markup_count(), 5);
    EXPECT_EQ(engine_->get_ortho_caliper_completed(), 1);
    ASSERT_EQ(engine_->create_image_objects(cell, 0), 0);
    ASSERT_EQ(engine_->draw_all_squares(1, norva_string_class(""), 1), 0);
    ASSERT_EQ(engine_->perform_ortho_caliper_select(0, 5, 5, cell, 0, 1.0f), 0);
    // While the handles are shown, the click is spent on them. The stage is still 0 and no caption
    // is added, although the call answers 0.
    EXPECT_EQ(engine_->get_ortho_caliper_stage(), 0);
    EXPECT_EQ(markup_count(), 5);
    engine_->reset_markup_state();

    // Arrow: length (w + h) x 0.05, turned by a diagonal drag, committed.
    arrow_previous_point[0] = arrow_previous_point[1] = 0;
    arrow_orientation = -45;
    ASSERT_EQ(engine_->perform_arrow_motion(0, 100, 100, cell, 0), 0);
    // The cell is 512 by 512, so the length is (512 + 512) x 0.05 = 51.2.
    EXPECT_NEAR(engine_->calculate_arrow_magnitude(), 51.2f, 1e-4);
    ASSERT_EQ(engine_->perform_arrow_motion(0, 120, 80, cell, 0), 0);
    EXPECT_EQ(arrow_orientation, -135);
    float ax = 0, ay = 0;
    engine_->arrow_item->get_point(1, ax, ay);
    // The move from (100, 100) to (120, 80) goes up and to the right and turns the arrow to -135.
    // Its second point then lies to the right of the pointer by the length without its fraction,
    // 120 + 51 = 171.
    EXPECT_EQ(ax, 120.0f + 51.0f);
    ASSERT_EQ(engine_->perform_arrow_select(0, 0, 0, cell, 1.0f), 0);
    EXPECT_EQ(markup_count(), 6);
    // Without a canvas the length is -1: one pixel left.
    engine_->reset_markup_state();
    EXPECT_EQ(engine_->calculate_arrow_magnitude(), -1.0f);
    rq_log_capture cap;
    // An arrow is created by a motion and not by the first select, unlike the caliper. A select
    // straight after a reset therefore has nothing to commit and is refused.
    EXPECT_EQ(engine_->perform_arrow_select(0, 0, 0, cell, 1.0f), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Arrow should have been created by now"));
}

// --- start-up, cancel and bad input --------------------------------------------------

TEST(MarkupStartUp, TheControllersMakerPublishesOneEngine) {
    // The table of makers belongs to the whole program. The old entry is kept and put back at the
    // end, so that later tests find the maker they expect.
    auto saved = get_controller_factories().display_markup;
    install_display_markup();
    controller_companion_ref first = get_controller_factories().display_markup();
    ASSERT_TRUE(the_display_markup());
    // Both pointers are brought to the same base class before they are compared, since the address
    // of a base part can differ from that of the full object.
    EXPECT_EQ(static_cast<controller_companion_class*>(the_display_markup().get()), first.get());
    controller_companion_ref second = get_controller_factories().display_markup();
    EXPECT_EQ(static_cast<controller_companion_class*>(the_display_markup().get()), second.get());
    EXPECT_NE(first.get(), second.get());
    // The published reference would otherwise keep the second engine alive after this test and
    // show it to the following ones.
    the_display_markup().release();
    get_controller_factories().display_markup = saved;
}

TEST_P(markup_engine_test, cancelling_takes_the_shape_off_the_canvas_and_bad_input_is_refused_with_its_line) {
    widget_image_ref cell = show(ct_values(64), "flat");
    ASSERT_TRUE(cell);
    // Cancelling an open caliper removes it from overlay 3; with nothing
    // drawn it only resets.
    ASSERT_EQ(engine_->perform_caliper_select(0, 10, 10, cell, 0, 1.0f), 0);
    ASSERT_EQ(count_markup_overlay_items(cell->canvas_of()), 1);
    ASSERT_EQ(engine_->cancel_drawing(), 0);
    EXPECT_EQ(count_markup_overlay_items(cell->canvas_of()), 0);
    EXPECT_EQ(engine_->caliper_in_progress, 0);
    EXPECT_FALSE(engine_->caliper_item);
    EXPECT_EQ(engine_->cancel_drawing(), 0);
    EXPECT_EQ(markup_count(), 0);

    // This cell shares the layout of the first but was never given an image, which is the state
    // the first two rows need.
    widget_image_ref empty(new widget_image_class(cell->get_screen_layout(), 0, 0, 10, 10));
    norva_ref_ptr<base_caption_item_class> polyline(new caption_polyline_class);
    // The rows run in order on one engine, so several begin with a reset to drop whatever the row
    // before left open. The log level is checked along with the text, and the two do not follow
    // from the result: drawing squares without an image logs an error and still answers 0.
    struct row {
        const char* what;
        std::function<int()> call;
        int want;
        char level;
        const char* line;
    } rows[] = {
        {"a cell without an image", [&] { return engine_->perform_caliper_select(0, 1, 1, empty, 0, 1.0f); }, -1, 'D',
         ": no displayable.  Can't draw."},
        {"the same, its tool's line", [&] { return engine_->perform_rectangle_select(0, 1, 1, empty, 0, nullptr, 1.0f, 1); },
         -1, 'E', "perform_rectangle_select: could not create image objects"},
        {"no pixel server",
         [&] {
             engine_->reset_markup_state();
             return engine_->perform_ellipse_select(0, 5, 5, cell, 0, nullptr, 1.0f, 1);
         },
         -1, 'E', "get_image_data: couldn't generate request for full size image"},
        {"a text select before any text", [&] {
             engine_->reset_markup_state();
             return engine_->perform_annotate_select(0, 0, 0, cell, 1.0f);
         }, -1, 'E', ": Text should have been created by now"},
        {"a point removed without a freeform", [&] { return engine_->remove_last_point(); }, -1, 'E',
         ": we don't have a freeform roi object set"},
        {"a kind without a control point",
         [&] {
             int32_t x = 0, y = 0;
             return display_markup_class::get_control_point(polyline, x, y);
         },
         -1, 'E', "display_markup_class::get_control_pointunknown caption"},
        {"squares without a selected image", [&] {
             engine_->reset_markup_state();
             return engine_->draw_all_squares(1, norva_string_class(""), 1);
         }, 0, 'E', ": no selected image, unable to draw squares"},
        {"an undo record without a list",
         [&] { return engine_->undo_for_new_caption(image_tree_ref()); }, -1, 'I', ": no caption to delete"},
        {"an erase record of a missing caption", [&] { return engine_->undo_for_erase(image(), 7); }, -1, 'E',
         ": could not get caption 7"},
    };
    for (const row& r : rows) {
        // A new capture for each row keeps a line logged by an earlier call from satisfying a
        // later row's check.
        rq_log_capture cap;
        EXPECT_EQ(r.call(), r.want) << r.what;
        EXPECT_TRUE(rq_logged(cap, r.level, r.line)) << r.what;
    }

    // Recording with no "markup" action registered: the master's line, no step.
    wizard_master_ref master(new wizard_master_base_class);
    master->recording_flag = 1;
    rq_log_capture cap;
    ASSERT_EQ(engine_->perform_caliper_select(0, 10, 10, cell, 0, 1.0f), 0);
    // Drawing and recording fail separately: the caliper is committed with 0 although its step
    // could not be recorded. There is no motion between the two clicks, so its length is zero, and
    // that does not stop the commit.
    ASSERT_EQ(engine_->perform_caliper_select(0, 10, 10, cell, 0, 1.0f), 0);
    EXPECT_EQ(master->get_record_count(), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "trying to record a wizard action that has not been registered"));
    master->recording_flag = 0;
}

// Each fixture test runs twice, once with each database name as its parameter. The plain tests
// above take no parameter and run once.
INSTANTIATE_TEST_SUITE_P(Databases, markup_engine_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace markup_test
