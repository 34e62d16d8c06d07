// The geometry tool's five buttons and the cross-reference cursor over the
// controller's screens: turns and flips composed by the station's table,
// one undo action a click, the "rotate" and "flip" steps; the cursor's
// button states, its return to mode 1 without an MR study and its refused
// replay on a CT.
#include "display/controller/intersection_line.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/markup/geometry_base.h"
#include "tools/wizards/wizard_master.h"

namespace modes_test {
namespace {

class GeometryToolsTest : public modes_test {
protected:
    void SetUp() override {
        install_geometry_base();
        modes_test::SetUp();
    }
    void TearDown() override {
        modes_test::TearDown();
        cursor_line_factory() = make_intersection_lines;
    }
    geometry_dialog_class& geometry() { return dialogs_->geometry; }
    cursor_dialog_class& cursor() { return *dialogs_->cursor; }
    int count(const std::string& what) const {
        return static_cast<int>(std::count(event_words_.begin(), event_words_.end(), what));
    }
    // Each button's click on the cell; the clicked image's state after it.
    int32_t click(int32_t feature, const widget_image_ref& on, uint32_t message = image_left_up_message) {
        start_mode_for_button(0, feature, 1);
        send(message, 3, 4, on);
        return image_of(on)->get_rotation();
    }
};

// The station's composition against the tool's table (code 0 restores the
// stored state instead).
TEST_P(GeometryToolsTest, TurnsAndFlipsComposeByTheTable) {
    const int32_t table[8][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 0, 7, 4, 5, 6}, {2, 3, 0, 1, 6, 7, 4, 5},
                                 {3, 0, 1, 2, 5, 6, 7, 4}, {4, 5, 6, 7, 0, 1, 2, 3}, {5, 6, 7, 4, 3, 0, 1, 2},
                                 {6, 7, 4, 5, 2, 3, 0, 1}, {7, 4, 5, 6, 1, 2, 3, 0}};
    image_tree_ref image = image_of(cell(0, 0, 0, 0));
    for (int32_t s = 0; s < 8; ++s)
        for (int32_t c = 0; c < 8; ++c) {
            image->set_rotation(s);
            image->set_geometry(c, GEOMETRY_SCREEN_FORMATS);
            EXPECT_EQ(image->get_rotation(), c == 0 ? image->get_original_geometry() : table[s][c]) << s << " " << c;
        }
}

// Clicks of the five buttons, left and middle alike: each a turn of the
// gathered images, one undo action, the study reported with kind 64.
TEST_P(GeometryToolsTest, EachClickTurnsTheGatheredImagesAsOneUndoAction) {
    const widget_image_ref on = cell(0, 0, 0, 0);
    c_->set_state(STATE_GLOBAL_SCOPE, GLOBAL_SCOPE_IMAGE);
    for (int i = 0; i < 3; ++i) EXPECT_NE(click(2027, on), 0);
    EXPECT_EQ(click(2027, on), 0);
    EXPECT_EQ(click(2027, on), 1);
    EXPECT_EQ(click(2029, on), 7);
    EXPECT_EQ(click(2026, on), 6);
    EXPECT_EQ(click(2029, on, image_middle_up_message), 2);
    EXPECT_EQ(click(2029, on), 6);
    EXPECT_EQ(click(2027, on), 7);
    EXPECT_EQ(click(2030, on), 3);
    EXPECT_EQ(click(2030, on, image_middle_up_message), 7);
    EXPECT_EQ(click(2028, on), 5);
    EXPECT_EQ(image_of(cell(0, 0, 0, 1))->get_rotation(), 0);
    EXPECT_EQ(count("1198 41 64"), 13);
    EXPECT_EQ(c_->get_current_mode(), GEOMETRY_ROTATE_180_MODE);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image_of(on)->get_rotation(), 7);

    // A multi-frame series turns the scope to series, and it stays; every
    // image of the series turns with the click.
    series_tree_ref series;
    ASSERT_EQ(get_series_parent(image_of(on), series), 0);
    series->set_multiframe(1);
    click(2028, on);
    int32_t scope = -1;
    c_->get_state(STATE_GLOBAL_SCOPE, &scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_SERIES);
    for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
        image_tree_ref image;
        series->get_image_by_position(image, i);
        EXPECT_EQ(image->get_rotation(), i == 0 ? 5 : 2) << i;
    }
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image_of(on)->get_rotation(), 7);
    EXPECT_EQ(image_of(cell(0, 0, 0, 1))->get_rotation(), 0);
    EXPECT_EQ(geometry_dialog_class::code_of_mode(1), 0);
}

// The steps: script degrees, flip directions and the recorded steps.
TEST_P(GeometryToolsTest, TheRotateAndFlipStepsReplayTheirCodes) {
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    geometry().register_wizard_actions();
    const int32_t rotate = master->find_registered_action("rotate"), flip = master->find_registered_action("flip");
    ASSERT_GE(rotate, 0);
    ASSERT_GE(flip, 0);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->images = {image_of(cell(0, 0, 0, 0)), image_of(cell(0, 0, 0, 1))};
    context->studies = {a_};
    const struct {
        int32_t action;
        const char* word;
        int32_t state;
    } cases[] = {{rotate, "90", 1},         {rotate, "180", 3},  {rotate, "45", 0}, {rotate, "270", 3},
                 {flip, "horizontal", 5}, {flip, "vertical", 1}, {rotate, "0", 0}};
    for (const auto& c : cases) {
        wizard_change_ref step;
        norva_string_class error;
        ASSERT_EQ(master->create_change_from_script(c.action, {c.word}, step, error), 0) << c.word;
        ASSERT_EQ(step->specific_apply(context), 0);
        for (const image_tree_ref& image : context->images) EXPECT_EQ(image->get_rotation(), c.state) << c.word;
    }
    EXPECT_EQ(count("1198 41 64"), 7);
    geometry_rotate_wizard_class step;
    wizard_parameter_value_list values;
    ASSERT_EQ(step.get_parameter_values_list(0, values), 0);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(std::string(values[3]->script_text.text()), "270");
    EXPECT_EQ(values[3]->value, 3);
    EXPECT_EQ(step.get_parameter_values_list(1, values), -1);
    EXPECT_EQ(step.set_parameter_by_script_value(1, "90"), -1);

    // Recording: a flip step for 4 and 6, a rotate step otherwise.
    master->recording_flag = 1;
    click(2029, cell(0, 0, 0, 0));
    click(2028, cell(0, 0, 0, 0));
    master->recording_flag = 0;
    ASSERT_EQ(master->get_record_count(), 2);
    norva_string_class line;
    wizard_change_ref recorded;
    ASSERT_EQ(master->get_record_entry(0, recorded), 1);
    recorded->get_script_line(line);
    EXPECT_NE(std::string(line.text()).find("flip"), std::string::npos) << line.text();
    ASSERT_EQ(master->get_record_entry(1, recorded), 1);
    recorded->get_script_line(line);
    EXPECT_NE(std::string(line.text()).find("\"180\""), std::string::npos) << line.text();
}

// The cursor's button: state 0 is mode 1 without the tool, 1 and 2 its
// modes; no MR study on the screens takes the station back to mode 1.
TEST_P(GeometryToolsTest, TheCursorButtonsStatesAndItsReturnWithoutAnMRStudy) {
    start_mode_for_button(0, 2002, 1);
    EXPECT_EQ(c_->get_base_operating_mode(), CURSOR_DEFAULT_MODE);
    EXPECT_EQ(cursor().is_active(), 1);
    start_mode_for_button(0, 2002, 2);
    EXPECT_EQ(c_->get_base_operating_mode(), CURSOR_MULTILINE_MODE);
    start_mode_for_button(0, 2002, 0);
    EXPECT_EQ(c_->get_current_mode(), CONTROLLER_MODE_DEFAULT);
    EXPECT_EQ(cursor().is_active(), 0);

    // A CT study stays: the tool stops; an MR one keeps it.
    start_mode_for_button(0, 2002, 1);
    series_tree_ref first;
    ASSERT_EQ(a_->get_series_by_position(first, 0), 0);
    first->set_attribute(qdz_well_known::series.modality, "MR");
    shell_word screen[1] = {0};
    get_message_router()->send_message(study_change_end_message, screen, 1);
    EXPECT_EQ(c_->get_current_mode(), CURSOR_DEFAULT_MODE);
    first->set_attribute(qdz_well_known::series.modality, "CT");
    get_message_router()->send_message(study_change_end_message, screen, 1);
    EXPECT_EQ(c_->get_current_mode(), CONTROLLER_MODE_DEFAULT);
    EXPECT_EQ(cursor().is_active(), 0);
    EXPECT_FALSE(get_message_router()->is_registered(&cursor()));
    // A screen outside the station's four has no flag.
    EXPECT_EQ(cursor().lines_shown(7), 0);
    EXPECT_EQ(cursor().lines_shown(-1), 0);
}

// The replayed cursor refuses a CT image; a click on an empty cell
// changes nothing.
TEST_P(GeometryToolsTest, TheCursorStepRefusesACtAndAnEmptyCellKeepsTheFlags) {
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    cursor().register_wizard_actions();
    const int32_t index = master->find_registered_action("cursor_mode");
    ASSERT_GE(index, 0);
    wizard_change_ref step;
    norva_string_class error;
    ASSERT_EQ(master->create_change_from_script(index, {"multiline"}, step, error), 0);
    EXPECT_EQ(step->parameters[0].integer_value, CURSOR_MULTILINE_MODE);
    wizard_object_lists_ref context(new wizard_object_lists);
    context->widget_images = {cell(0, 0, 0, 0)};
    rq_log_capture cap;
    EXPECT_EQ(step->specific_apply(context), -1);
    EXPECT_TRUE(cap.contains("cursor_dialog_class::automate: modality is not MR, cannot set cursor mode."));
    EXPECT_TRUE(cap.contains("cursor_mode_wizard_class::specific_apply: error doing automate."));
    EXPECT_EQ(c_->get_current_mode(), CONTROLLER_MODE_DEFAULT);

    start_mode_for_button(0, 2002, 1);
    const widget_image_ref empty = cell(0, 0, 0, 0);
    empty->set_image_shown(0);
    send(image_left_up_message, 3, 4, empty);
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(cursor().lines_shown(s), 0);
    EXPECT_TRUE(cap.contains("cursor_dialog_class::image_left_up: no displayable. Just return")) << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, GeometryToolsTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
