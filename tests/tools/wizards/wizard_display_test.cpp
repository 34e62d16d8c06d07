// The display hooks once start-up hands them to the widget tree and the
// program's controller: cells, placements and link markers answer from the
// widgets, the gathers, selection and current patient from the controller.
#include "tests/tools/wizards/wizard_fixture.h"

namespace wizard_test {
namespace {

class DisplayHooksTest : public controller_master_test {};

TEST_P(DisplayHooksTest, the_widgets_and_the_controller_answer) {
    // A cell of an overflow screen of study mode 1, in a tree without a
    // screen widget above it; a study widget of an extended screen.
    screen_layout_ref layout(new screen_format_record_class), extended(new screen_format_record_class);
    layout->screen = 3;
    layout->study_mode = 1;
    layout->overflow = 1;
    extended->extended = 1;
    widget_study_ref study(new widget_study_class(layout, 0, 0, 10, 10)),
        other(new widget_study_class(extended, 0, 0, 10, 10));
    widget_series_ref series(new widget_series_class(layout, 0, 0, 10, 10)),
        plain(new widget_series_class(extended, 0, 0, 10, 10)), linked(new widget_series_class(extended, 0, 0, 10, 10));
    widget_image_ref cell(new widget_image_class(layout, 0, 0, 10, 10));
    study->add_series_widget(series);
    other->add_series_widget(plain);
    other->add_series_widget(linked);
    series->add_image_widget(cell);
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    cell->set_associated_image(image);
    series->set_selected(1);
    linked->set_selected(1);

    wizard_display_hooks& h = get_wizard_display_hooks();
    image_tree_ref shown;
    EXPECT_EQ(h.get_associated_image(cell, shown), -1);
    EXPECT_EQ(h.get_link_marker(series), 0);
    use_controller_display_hooks();
    EXPECT_EQ(h.get_associated_image(cell, shown), 0);
    EXPECT_EQ(shown.get(), image.get());
    EXPECT_EQ(h.get_link_marker(series), 1);
    EXPECT_EQ(h.get_link_marker(plain), 0);
    EXPECT_EQ(h.get_image_display_widget(cell), 0);
    wizard_screen_placement placement;
    EXPECT_EQ(h.get_screen_placement(study, placement), 0);
    EXPECT_EQ(std::vector<int32_t>({placement.screen_number, placement.overflow, placement.study_mode}),
              std::vector<int32_t>({3, 1, 1}));

    patient_tree_ref patient(new patient_tree_class), current;
    controller_->get_image_hierarchy()->add_child_to_tail(patient);
    controller_->reset_current_patient_position();
    EXPECT_EQ(h.get_current_patient(current), 0);
    EXPECT_EQ(current.get(), patient.get());
    widget_list list;
    EXPECT_EQ(h.gather_widget_series_in_study(other, list, 1), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().get(), linked.get());
    rq_log_capture cap;
    widget_series_ref standing;
    EXPECT_EQ(h.gather_non_overflow_widget_series(cell, standing), -1);
    EXPECT_TRUE(
        cap.contains("image_controller_class::gather_non_overflow_widget_series: could not get widget screen parent"));
    EXPECT_EQ(h.gather_all_widget_studies(list), -1);
    widget_study_ref selected;
    EXPECT_EQ(h.get_currently_selected_study(0, selected), -1);
    EXPECT_TRUE(cap.contains("get_currently_selected_study: Widget hierachy is null"));
    // Without a controller the controller's hooks answer -1.
    the_image_controller() = nullptr;
    EXPECT_EQ(h.get_current_patient(current), -1);
    EXPECT_EQ(h.gather_widget_series_in_study(widget_study_ref(), list, 0), -1);
}

INSTANTIATE_TEST_SUITE_P(Databases, DisplayHooksTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
