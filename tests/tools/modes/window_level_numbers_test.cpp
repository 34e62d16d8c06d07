// The interactive window and level's arithmetic: pointer to ratios (coarse
// and fine, clamped), the value range's limits, the pointer placed for a
// window (with the scanners' centre offset), accepting an absolute window,
// the screen check, and the recorded and replayed step.
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/wizards/wizard_master.h"

namespace modes_test {
namespace {

// The display's side with the pointer's moves recorded.
class probe : public window_level_interface_class {
public:
    // Stands in for the real pointer move: the place is only noted and 1 is returned, so a test
    // can check where the pointer would go without one being there.
    int set_cursor_position(int32_t x, int32_t y) override {
        warps.emplace_back(x, y);
        return 1;
    }
    // One x, y pair per move, in the order of the calls; the tests check both the number of moves
    // and their places.
    std::vector<std::pair<int32_t, int32_t>> warps;
};

// The probe is used with the image area it is constructed with, which the expected values show to
// be 1024 by 1024 from 0, 0. Position, base ratios and factor go in, and the two ratios are read
// back from the object itself.
TEST(WindowLevelNumbers, PointerToRatiosCoarseAndFine) {
    probe wl;
    // Coarse, the width ratio is x / 1024 and the centre ratio 1 - y / 1024, so the top of the
    // area is the highest centre. Both are held within 0.0001 and 0.9999, even for a point far
    // outside such as -5000, 9000. Fine, the area's middle stands for the base and the factor
    // scales the way from it: at x 1024 that is 0.3 + (1 - 0.5) * 0.125 = 0.3625.
    const struct {
        int32_t x, y, fine;
        float base_width, base_centre, factor;
        float width, centre;
    } cases[] = {
        {0, 0, 0, 0, 0, 0.125f, 0.0001f, 0.9999f},     {1024, 1024, 0, 0, 0, 0.125f, 0.9999f, 0.0001f},
        {512, 512, 0, 0, 0, 0.125f, 0.5f, 0.5f},       {512, 512, 1, 0.3f, 0.6f, 0.125f, 0.3f, 0.6f},
        {1024, 512, 1, 0.3f, 0.6f, 0.125f, 0.3625f, 0.6f}, {1024, 512, 1, 0.3f, 0.6f, 0.0625f, 0.33125f, 0.6f},
        {-5000, 9000, 0, 0, 0, 0.125f, 0.0001f, 0.0001f},
    };
    for (const auto& c : cases) {
        wl.fine_base_width_ratio = c.base_width;
        wl.fine_base_center_ratio = c.base_centre;
        wl.fine_factor = c.factor;
        wl.set_ratios_from_position(c.x, c.y, c.fine);
        EXPECT_FLOAT_EQ(wl.width_ratio, c.width) << c.x << "," << c.y << " fine " << c.fine;
        EXPECT_FLOAT_EQ(wl.center_ratio, c.centre) << c.x << "," << c.y << " fine " << c.fine;
    }
    // The dynamic range turns the ratios into an absolute window.
    wl.set_dynamic_range(-1024, 3071);
    // Both ends of the range count, so it is 3071 + 1024 + 1 = 4096 wide. At x 256 the width ratio
    // is 0.25 and the width 1024; at y 768 the centre ratio is 0.25 too, and the centre is -1024 +
    // 0.25 * 4096 = 0.
    wl.set_ratios_from_position(256, 768, 0);
    EXPECT_FLOAT_EQ(wl.absolute_width, 1024.0f);
    EXPECT_FLOAT_EQ(wl.absolute_center, -1024.0f + 1024.0f);
    // An empty area leaves the ratios as they were.
    wl.image_area_width = 0;
    wl.set_ratios_from_position(10, 10, 0);
    // 0.25 is what the call at x 256 left; a division by the zero width would have spoilt it.
    EXPECT_FLOAT_EQ(wl.width_ratio, 0.25f);

    // The fine steps: level 2 warps to the area's centre and keeps the
    // window there; the right edge then adds a quarter of the factor.
    probe fine;
    fine.width_ratio = 0.3f;
    fine.center_ratio = 0.6f;
    // The ratios held at the switch become the base of the fine steps. With the pointer moved to
    // the middle, a distance of zero stands for exactly that window, so the picture does not jump.
    ASSERT_EQ(fine.toggle_window_level_fine_mode(0, 0, 0, widget_image_ref(), 2), 0);
    EXPECT_EQ(fine.fine_mode, 1);
    EXPECT_FLOAT_EQ(fine.fine_factor, 0.0625f);
    ASSERT_EQ(fine.warps.size(), 1u);
    EXPECT_EQ(fine.warps[0], std::make_pair(512, 512));
    // The right edge is half an area from the middle, so 0.5 * 0.0625 = 0.03125 is added to the
    // width ratio. At y 512 the centre ratio keeps its base.
    fine.set_ratios_from_position(1024, 512, fine.fine_mode);
    EXPECT_FLOAT_EQ(fine.width_ratio, 0.3f + 0.03125f);
    EXPECT_FLOAT_EQ(fine.center_ratio, 0.6f);
    // Level 0: coarse again, the pointer where the window now is.
    ASSERT_EQ(fine.toggle_window_level_fine_mode(0, 1024, 512, widget_image_ref(), 0), 0);
    EXPECT_EQ(fine.fine_mode, 0);
    EXPECT_FLOAT_EQ(fine.fine_factor, 0.125f);
}

// The image is built by hand from an empty row, so the limits come from its display attributes
// alone and no screen or database takes part.
TEST(WindowLevelNumbers, TheValueRangeLimitsTheRatiosAndScreensAreChecked) {
    probe wl;
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
    image->set_presentation_lut(record);
    norva_ref_ptr<displayable_image_attributes> attributes(new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
    attributes->set_value_range(100, 300);
    image->set_displayable_image_attributes(attributes);
    wl.pointer_image = image;
    // The middle of the area asks for far more than the values 100 to 300 hold. The window is cut
    // to the whole range, 200 wide around 200, and the ratios are written back as 200 / 4095, so
    // that they agree with the window really shown.
    wl.set_ratios_from_position(512, 512, 0);
    EXPECT_EQ(record->window_width, 200);
    EXPECT_EQ(record->window_center, 200);
    EXPECT_FLOAT_EQ(wl.width_ratio, 200.0f / 4095.0f);
    EXPECT_FLOAT_EQ(wl.center_ratio, 200.0f / 4095.0f);

    rq_log_capture cap;
    for (int32_t screen : {0, 4}) EXPECT_EQ(wl.check_for_valid_screen_number(screen), 0) << screen;
    for (int32_t screen : {-1, 5}) EXPECT_EQ(wl.check_for_valid_screen_number(screen), -1) << screen;
    // The lists are empty, but the logged line shows that the screen number is what the call is
    // refused for.
    EXPECT_EQ(wl.perform_invert(5, 0, widget_list(), series_image_list()), -1);
    EXPECT_TRUE(cap.contains("window_level_base_class::perform_invert: Invalid screen number 5"));
}

// A series' stored range under the rescale; a CT's below -2048 clipped
// there with its width shortened, so the top stays.
TEST(WindowLevelNumbers, TheDynamicRangeOfASeries) {
    // The rows with a range fit one sum: top = bottom + (largest - smallest + 1) * slope + 2. The
    // first gives -1024 + 4096 + 2 = 3074, the fourth 0 + 1001 * 2 + 2 = 2004. In the second the
    // sum starts from the unclipped -3000 and gives 1098, the same top as in the third, where
    // nothing is clipped.
    const struct {
        int32_t smallest, largest;
        float slope, intercept;
        bool ct, found;
        int32_t low, high;
    } cases[] = {
        {0, 4095, 1.0f, -1024.0f, true, true, -1024, 3074},
        {0, 4095, 1.0f, -3000.0f, true, true, -2048, 1098},
        {0, 4095, 1.0f, -3000.0f, false, true, -3000, 1098},
        {0, 1000, 2.0f, 0.0f, false, true, 0, 2004},
        {65535, -65535, 1.0f, 0.0f, false, false, 0, 0},  // never set
        {0, 4095, 1e30f, 0.0f, false, false, 0, 0},       // past 32 bits
    };
    for (const auto& c : cases) {
        int32_t low = 0, high = 0;
        EXPECT_EQ(window_level_base_class::dynamic_range_of(c.smallest, c.largest, c.slope, c.intercept, c.ct, low,
                                                            high),
                  c.found)
            << c.smallest << ".." << c.largest << " " << c.intercept;
        // A refused range promises nothing about low and high, so they are compared only where one
        // was found.
        if (!c.found) continue;
        EXPECT_EQ(low, c.low) << c.intercept;
        EXPECT_EQ(high, c.high) << c.intercept;
    }
}

// Adds nothing to the fixture; the name of its own lets these tests be instantiated apart from the
// other suites built on modes_test.
class WindowLevelScene : public modes_test {};

// A range is set beforehand so that the test can see it dropped: a range left from an earlier drag
// would otherwise turn the ratios into a window for the wrong images.
TEST_P(WindowLevelScene, ADragStartedWithoutImagesSaysSoAndHasNoRangeNorPointerImage) {
    probe wl;
    wl.set_dynamic_range(0, 100);
    rq_log_capture cap;
    const widget_image_ref first = cell(0, 0, 0, 0);
    ASSERT_EQ(wl.perform_window_level(0, 0, {widget_base_ref(first.get())}, series_image_list(), widget_image_ref()),
              0);
    EXPECT_TRUE(cap.contains("window_level_base_class::perform_window_level: trying to window level, no images given "
                             "though."));
    // The missing images do not end the call: it returns 0 and the pointer is still placed once.
    EXPECT_EQ(wl.warps.size(), 1u);
    EXPECT_EQ(wl.dynamic_range_set, 0);
    EXPECT_FALSE(wl.pointer_image);
    // Screens outside 0..4 are refused before anything is kept.
    EXPECT_EQ(wl.perform_window_level(5, 0, {widget_base_ref(first.get())}, series_image_list(), first), -1);
    // The second number is checked like the first, and -1 is refused as 5 is.
    EXPECT_EQ(wl.perform_window_level(0, -1, {widget_base_ref(first.get())}, series_image_list(), first), -1);
}

TEST_P(WindowLevelScene, ThePointerIsPlacedAtTheWindowWithTheScannersCentreOffset) {
    // Screen 0 gives an area of 1024 by 1024, so a ratio of a quarter comes out as pixel 256.
    get_display_station().set_screens({{0, 0, 1024, 1024}, {1024, 0, 1024, 1024}});
    image_tree_ref image = image_of(cell(0, 0, 0, 0));
    // 1024 / 4095 and (2047 + 1024) / 4095: a hair above a quarter and
    // below three quarters.
    image->get_presentation_lut()->window_width = 1024;
    image->get_presentation_lut()->window_center = 2047;
    for (const char* maker : {"ACME", "toshiba"}) {
        static_cast<series_tree_class*>(a_->child_at(0))->set_attribute(controller_test::wk::series.manufacturer,
                                                                          maker);
        // A new probe for each maker, so neither the offset flag nor the noted moves carry over
        // from the pass before.
        probe wl;
        wl.add_screen_images({widget_base_ref(cell(0, 0, 0, 0).get())});
        ASSERT_EQ(wl.set_initial_pointer_position(0), 0) << maker;
        ASSERT_EQ(wl.warps.size(), 1u) << maker;
        const bool offset = std::string(maker) == "toshiba";
        EXPECT_EQ(wl.ct_center_offset, offset ? 1 : 0) << maker;
        // The width gives x = 1024 * 1024 / 4095, cut to 256. For the first maker the centre gives
        // y = 1024 * (1 - 3071 / 4095), also 256. With the offset flag set, the same centre puts
        // the pointer at the top, y 0. The lower-case name is enough to set the flag.
        EXPECT_EQ(wl.warps[0], std::make_pair(256, offset ? 0 : 256)) << maker;
    }
}

TEST_P(WindowLevelScene, AcceptingAppliesTheAbsoluteWindowWithALinearCurveOrTheRatios) {
    image_tree_ref image = image_of(cell(0, 0, 0, 0));
    probe wl;
    wl.add_qdz_images({image});
    // This flag makes accepting take the absolute window instead of the ratios. The fractions are
    // dropped, not rounded: 40.7 is stored as 40 and 400.2 as 400.
    wl.dynamic_range_set = 1;
    wl.absolute_center = 40.7f;
    wl.absolute_width = 400.2f;
    // The record loses its curve here, so the check further down shows that accepting puts one in.
    image->get_presentation_lut()->presentation_lut.release();
    ASSERT_EQ(wl.accept_window_level_changes(), 0);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_center(), 40);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), 400);
    ASSERT_TRUE(image->get_presentation_lut()->presentation_lut);
    // Accepting empties the list of images, so a second accept would not reach them again, and it
    // leaves one undo entry.
    EXPECT_EQ(wl.qdz_image_list.size(), 0u);
    EXPECT_EQ(undo_.can_undo(), 1);

    // This probe has no dynamic range set, so the ratios themselves are stored as fractions and
    // the attributes are marked to apply them.
    probe by_ratios;
    by_ratios.add_qdz_images({image});
    by_ratios.center_ratio = 0.25f;
    by_ratios.width_ratio = 0.5f;
    ASSERT_EQ(by_ratios.accept_window_level_changes(), 0);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_apply_fractions(), 1);
    EXPECT_FLOAT_EQ(image->get_displayable_image_attributes()->get_width_fraction(), 0.5f);
    EXPECT_FLOAT_EQ(image->get_displayable_image_attributes()->get_centre_fraction(), 0.25f);
}

TEST_P(WindowLevelScene, TheStoredWindowAndInversionComeBackWithTheMarksCleared) {
    image_tree_ref image = image_of(cell(0, 0, 0, 0));
    image->apply_window_level(300, 1500);
    image->apply_presentation_lut(1);
    image->set_shared_info(new shared_info_class(4100));
    image->get_shared_info()->window_level_changed = 1;
    // Makes sure the image is marked as changed before the restore; without this the zero checked
    // at the end would prove nothing. The shared info carries a second mark of its own, which must
    // be cleared as well.
    ASSERT_EQ(image->get_window_level_changed(), 1);
    probe wl;
    wl.add_qdz_images({image});
    ASSERT_EQ(wl.restore_list_to_stored_window_level(), 0);
    const displayable_image_attributes& a = *image->get_displayable_image_attributes();
    EXPECT_EQ(a.get_window_width(), 400);
    EXPECT_EQ(a.get_window_center(), 40);
    EXPECT_EQ(a.get_inverted(), 0);
    EXPECT_EQ(image->get_window_level_changed(), 0);
    EXPECT_EQ(image->get_shared_info()->window_level_changed, 0);
}

// Accepting while a wizard records makes a "window_level" step of the
// first cell's window; replaying it sets that window on the context's
// images and reports the study.
TEST_P(WindowLevelScene, TheWindowLevelStepIsRecordedAndReplayed) {
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    wl_dialog().register_wizard_actions();
    const int32_t index = master->find_registered_action("window_level");
    ASSERT_GE(index, 0);
    wizard_change_ref step;
    norva_string_class error;
    // The script gives the width first and the centre second: 1500 and 300.
    ASSERT_EQ(master->create_change_from_script(index, {"1500", "300"}, step, error), 0) << error.text();
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images = {image_of(cell(0, 0, 0, 0))};
    context->studies = {a_};
    ASSERT_EQ(step->specific_apply(context), 0);
    EXPECT_EQ(context->images[0]->get_displayable_image_attributes()->get_window_width(), 1500);
    EXPECT_EQ(context->images[0]->get_displayable_image_attributes()->get_window_center(), 300);
    // The step has to reach both the stored attributes and the record the picture is drawn with;
    // the study is reported once.
    EXPECT_EQ(context->images[0]->get_presentation_lut()->window_width, 1500);
    EXPECT_EQ(std::count(event_words_.begin(), event_words_.end(), "1198 41 63"), 1);

    probe wl;
    // The call answers 0 with recording off and no cell held, and again with recording on and one
    // cell given. The flag is put back to 0 afterwards.
    EXPECT_EQ(wl.wizard_recording_step(), 0);
    master->recording_flag = 1;
    wl.add_screen_images({widget_base_ref(cell(0, 0, 0, 0).get())});
    EXPECT_EQ(wl.wizard_recording_step(), 0);
    master->recording_flag = 0;
}

// The tools do not depend on the archive's dialect: one database is enough.
INSTANTIATE_TEST_SUITE_P(Sqlite, WindowLevelScene, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
