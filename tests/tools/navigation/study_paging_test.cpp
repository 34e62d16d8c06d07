// Paging the series of a study cell, and the navigation's wizard steps.
#include <gtest/gtest.h>

#include "tests/tools/navigation/navigation_fixture.h"
#include "tools/navigation/navigate_wizard_steps.h"
#include "tools/wizards/wizard_master.h"

namespace navigation_test {
namespace {

using StudyPaging = navigation_test;

// current_position is the place in the study, from 0, of the series in the first series cell; the
// tests below read the paging results through it.
int32_t first_series(const widget_study_ref& s) { return s->get_study_view()->current_position; }

// After the study come backward, the unit (1 a series, 2 a page of the 2 x 2 grid) and the flags.
// Back from 0 stays at 0 but is still bracketed; a page from 2 would reach 6 and ends at 4, the
// last of five; one more step from 4 stays there.
TEST_P(StudyPaging, SeriesStepsPagesAndPositions) {
    scene(1, 1, {3, 3, 3, 3, 3}, 2, 2);
    const widget_study_ref study = study_widget(0, 0);
    EXPECT_EQ(nav_->page_study(0, study, 1, 1, 3), 0);
    EXPECT_EQ(first_series(study), 0);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1193 0 0", "1222 0 0"}));
    ASSERT_EQ(study->set_series_position(2), 0);
    EXPECT_EQ(nav_->page_study(0, study, 0, 2, 0), 0);
    EXPECT_EQ(first_series(study), 4);
    EXPECT_EQ(nav_->page_study(0, study, 0, 1, 0), 0);
    EXPECT_EQ(first_series(study), 4);
    // Flags 3 on the first call brought the redisplay; the two calls with flags 0 only renewed the
    // series positions.
    EXPECT_EQ(calls_, (std::vector<std::string>{"positions 0", "study 0.0", "positions 0", "positions 0"}));

    sent_.clear();
    calls_.clear();
    struct row {
        int32_t position, expected;
    } rows[] = {{-7, 0}, {99, 4}, {2, 2}};
    // A position outside the study is held to its ends, here 0 and 4. With flags 0 these moves
    // send no bracket; the redisplay flag after the loop brings it back.
    for (const row& r : rows) {
        EXPECT_EQ(nav_->page_study_to_position(study, r.position, 0), 0);
        EXPECT_EQ(first_series(study), r.expected);
    }
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(nav_->page_study_to_position(study, 3, navigate_flag::redisplay_series), 0);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1193 0 0", "1222 0 0"}));
    EXPECT_EQ(calls_.back(), "study 0.0");
}

// Paging puts a rearranged series order back first.
TEST_P(StudyPaging, PagingResetsTheSeriesOrder) {
    scene(1, 1, {3, 3, 3}, 1, 2);
    const widget_study_ref study = study_widget(0, 0);
    // Held by reference: the swap changes the study view itself, and the closing loop reads the
    // order page_study left in that same vector.
    view_vector& views = study->get_study_view()->get_children();
    std::swap(views[0], views[2]);
    EXPECT_EQ(nav_->page_study(0, study, 0, 1, 0), 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<series_tree_class*>(views[i]->get_model().get())->get_series_ref(), 700 + i);
}

// A clone the compare window put among the series is no paging target:
// steps pass over it and the last own series bounds them and positions.
TEST_P(StudyPaging, ClonesAreLeftOutOfTheTotals) {
    scene(1, 1, {3, 3, 3, 3}, 1, 1);
    // The study's own series now stand at 0 and 2. Each row starts where the one before ended:
    // forward from 0 to 2, forward again stays because only a clone follows, back to 0, and back
    // once more stays.
    for (int32_t i : {1, 3}) static_cast<series_tree_class*>(a_->child_at(i))->set_clone(1);
    const widget_study_ref study = study_widget(0, 0);
    struct row {
        int32_t backward, expected;
    } rows[] = {{0, 2}, {0, 2}, {1, 0}, {1, 0}};
    for (const row& r : rows) {
        EXPECT_EQ(nav_->page_study(0, study, r.backward, 1, 0), 0);
        EXPECT_EQ(first_series(study), r.expected);
    }
    EXPECT_EQ(nav_->page_study_to_position(study, 99, 0), 0);
    EXPECT_EQ(first_series(study), 2);
}

// A study cell without a view pages to nothing, with no messages; a cell
// of no study cell fails.
TEST_P(StudyPaging, NoViewNoCell) {
    scene(1, 1, {3, 3}, 1, 2);
    const widget_study_ref study = study_widget(0, 0);
    widget_list cells;
    // An empty view ref leaves the cell without a study. Flags 3 bracketed even a step that moved
    // nothing in the first test, so the empty sent_ below shows that paging gives up before 1193.
    ASSERT_EQ(study->setup_new_study(0, 0, study_view_ref(), 1, cells, 0), 0);
    EXPECT_EQ(nav_->page_study(0, study, 0, 1, 3), 0);
    EXPECT_EQ(nav_->page_study_to_position(study, 1, 3), 0);
    EXPECT_EQ(nav_->page_study(0, widget_image_ref(), 0, 1, 3), -1);
    EXPECT_TRUE(sent_.empty());
}

// page_forward gets the UID of an image cell here too, but in this mode the series of its study
// cell move, from 0 to 1.
TEST_P(StudyPaging, ModeThreePagesTheSeries) {
    scene(1, 1, {3, 3, 3}, 1, 1);
    EXPECT_EQ(nav_->page_forward(0, 0, uid(0), NAVIGATE_MODE_SERIES, 0), 0);
    EXPECT_EQ(first_series(study_widget(0, 0)), 1);
}

// Steps are built by the master from script words and applied straight to a context of cells, so a
// test covers the parsing as well as the move.
class Steps : public navigation_test {
protected:
    void SetUp() override {
        navigation_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The master has to exist before the registration, since step() looks the actions up in it
        // by name.
        master_ = new wizard_master_class;
        ASSERT_EQ(nav_->register_wizard_actions(), 0);
    }
    void TearDown() override {
        master_.release();
        navigation_test::TearDown();
    }
    // gtest's ASSERT macros need a void function, so a failure here is reported with EXPECT.
    wizard_change_ref step(const char* action, std::vector<norva_string_class> texts) {
        const int32_t index = master_->find_registered_action(action);
        EXPECT_GE(index, 0) << action;
        wizard_change_ref out;
        norva_string_class error;
        EXPECT_EQ(master_->create_change_from_script(index, texts, out, error), 0) << error.text();
        return out;
    }
    wizard_object_lists_ref series_context(int32_t n) {
        wizard_object_lists_ref c(new wizard_object_lists);
        c->widget_series = {series_cell(n)};
        c->widget_images = {cell(0, 0, n, 0)};
        c->widget_studies = {study_widget(0, 0)};
        return c;
    }
    norva_ref_ptr<wizard_master_class> master_;
};

// A number is a position counted from 1 and held to the images there are: "3" of two images gives
// index 1, and "+12abc" from 4 gives 11, not 16, its letters dropped. Words work in any case, an
// empty unit means one image, and an empty direction stays put.
TEST_P(Steps, NavImagesDirectionsAndUnits) {
    struct row {
        const char* direction;
        const char* unit;
        int32_t cells, images, start, expected;
    } rows[] = {
        {"3", "", 1, 2, 0, 1},         {"0", "", 1, 2, 1, 0},       {"-4", "", 1, 2, 1, 0},
        {"NEXT", "Page", 2, 40, 0, 4}, {"next", "", 2, 40, 4, 5},   {"Prev", "image", 2, 40, 5, 4},
        {"+12abc", "", 2, 40, 4, 11},  {"", "", 2, 40, 11, 11},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.direction) + " " + r.unit);
        scene(r.cells, r.cells, {r.images});
        put(series_cell(0), r.start);
        EXPECT_EQ(step("nav_images", {r.direction, r.unit})->specific_apply(series_context(0)), 0);
        EXPECT_EQ(at(series_cell(0)), r.expected);
    }
    // The parser keeps the sign and holds nothing to a range; that happens when the step is
    // applied. Text that does not start with a number gives 0.
    EXPECT_EQ(parse_navigate_direction("-4").number, -4);
    EXPECT_EQ(parse_navigate_direction("x9").number, 0);
}

TEST_P(Steps, NavSeriesAndMoveToSelection) {
    scene(1, 1, {3, 3, 3, 3}, 1, 2);
    // "3" is index 2; a page back is then the two series cells of the grid, which gives 0.
    EXPECT_EQ(step("nav_series", {"3", ""})->specific_apply(series_context(0)), 0);
    EXPECT_EQ(first_series(study_widget(0, 0)), 2);
    EXPECT_EQ(step("nav_series", {"prev", "page"})->specific_apply(series_context(0)), 0);
    EXPECT_EQ(first_series(study_widget(0, 0)), 0);

    const wizard_change_ref move = step("move_to_selection", {});
    // The context is filled piece by piece to show that series, study cell and image together are
    // still refused until a series cell is there too. The study stands at 0, so series cell 1
    // shows the chosen series.
    wizard_object_lists_ref context(new wizard_object_lists);
    EXPECT_EQ(move->specific_apply(context), -1);
    series_tree_ref chosen;
    ASSERT_EQ(a_->get_series_by_position(chosen, 1), 0);
    context->series = {chosen};
    context->widget_studies = {study_widget(0, 0)};
    EXPECT_EQ(move->specific_apply(context), -1);
    image_tree_ref image;
    ASSERT_EQ(chosen->get_image_by_position(image, 2), 0);
    context->images = {image};
    EXPECT_EQ(move->specific_apply(context), -1);
    // The series cell's own series gives the study's position.
    context->widget_series = {series_cell(1)};
    EXPECT_EQ(move->specific_apply(context), 0);
    EXPECT_EQ(first_series(study_widget(0, 0)), 1);
    const view_controller_ref& shown = study_widget(0, 0)->get_study_view()->get_children()[1];
    EXPECT_EQ(static_cast<series_view_controller_class*>(shown.get())->first_image_position[0], 2);
}

TEST_P(Steps, StudiesAndPatients) {
    set_screens(2);
    scene(1, 1, {3});
    // The first text is the screen, counted from 1 and held to the two there are, so "9" lands on
    // index 1. The patient has one study, so "next" stays at position 0.
    EXPECT_EQ(step("nav_studies", {"9", "next"})->specific_apply(wizard_object_lists_ref()), 0);
    auto* controller = static_cast<navigation_controller*>(c_.get());
    ASSERT_FALSE(controller->displays.empty());
    EXPECT_EQ(controller->displays.back(), "study 1 0 0");
    // With a multiple study format the step goes through the advance hook instead of the
    // controller's display; "5" is held to the only study, 0.
    multiple_ = 1;
    EXPECT_EQ(step("nav_studies", {"1", "5"})->specific_apply(wizard_object_lists_ref()), 0);
    EXPECT_EQ(calls_.back(), "advance 0");

    patient_tree_ref second(new patient_tree_class);
    c_->get_image_hierarchy()->add_child_to_tail(second);
    EXPECT_EQ(step("nav_patients", {"next"})->specific_apply(wizard_object_lists_ref()), 0);
    EXPECT_EQ(controller->displays.back(), "patient 1");
    EXPECT_EQ(step("nav_patients", {"7"})->specific_apply(wizard_object_lists_ref()), 0);
    EXPECT_EQ(controller->displays.back(), "patient 1");
}

// End while a wizard records makes a "page" step of 100 %; replayed on
// the cell, it goes back to the last image. A drag's position counts
// from 1 in its step.
TEST_P(Steps, RecordedPagesReplay) {
    scene(1, 1, {101});
    master_->recording_flag = 1;
    EXPECT_EQ(nav_->page_to_end(uid(0), 3), 0);
    EXPECT_EQ(nav_->page_to_percentage(uid(0), 41, 1), 0);
    // Recording is off before the replays below, so that they are checked against the two steps
    // already recorded.
    master_->recording_flag = 0;
    ASSERT_EQ(master_->get_record_count(), 2);
    wizard_change_ref recorded;
    // get_record_entry answers 1 when it finds the entry, unlike the calls around it, which answer
    // 0 for success.
    ASSERT_EQ(master_->get_record_entry(0, recorded), 1);
    norva_string_class line;
    ASSERT_EQ(recorded->get_script_line(line), 0);
    EXPECT_NE(std::string(line.c_str()).find("wizard page "), std::string::npos) << line.c_str();
    EXPECT_NE(std::string(line.c_str()).find("100"), std::string::npos) << line.c_str();
    // Moved off the last image first, so that reaching 100 again can only come from the replay.
    put(series_cell(0), 7);
    EXPECT_EQ(recorded->specific_apply(series_context(0)), 0);
    EXPECT_EQ(at(series_cell(0)), 100);
    ASSERT_EQ(master_->get_record_entry(1, recorded), 1);
    EXPECT_EQ(recorded->parameters[0].integer_value, 42);
    EXPECT_EQ(recorded->specific_apply(series_context(0)), 0);
    EXPECT_EQ(at(series_cell(0)), 41);
    // Without the NavigateController the steps fail.
    the_navigate_controller().release();
    EXPECT_EQ(recorded->specific_apply(series_context(0)), -1);
}

// TEST_P tests run only through an instantiation, and Steps is a suite of its own, so it needs its
// own line.
INSTANTIATE_TEST_SUITE_P(Sqlite, StudyPaging, ::testing::Values("sqlite"));
INSTANTIATE_TEST_SUITE_P(Sqlite, Steps, ::testing::Values("sqlite"));

}  // namespace
}  // namespace navigation_test
