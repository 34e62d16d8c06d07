// Screens of their own for the pasting and projection modes: an extended
// layout and screen widget made from a template, a study and its series
// placed in a study position with the patient's views, and the top node's
// walks over the extended formats.
#include "display/widgets/extended_navigate_tree.h"
#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"

namespace widget_test {
namespace {

// Tests building a screen of its own for an extended format and placing a study's series on it.
// The fixture installs a screen format object for the station, and make_screen turns a six-number
// grid into a layout and a screen widget. The tests then give
// create_views_in_study_series_widget_position a study position, a series position and a first
// image, and read the outcome back from the widgets and the views behind them. Grids read as rows
// and columns of studies, then of series, then of images, so {1, 2, 1, 2, 2, 2} has eight image
// cells in each study.
class ExtendedTreeTest : public widget_tree_test {
protected:
    // Set before the test body runs and replaced by null in the destructor, so no later test works
    // with this one's format object.
    ExtendedTreeTest() { set_station_screen_formats(new screen_format_class); }
    ~ExtendedTreeTest() override { set_station_screen_formats(nullptr); }

    // An extended screen of the template's grid over 400 x 300.
    widget_screen_ref make_screen(const grid& g, screen_layout_ref& made, int32_t format) {
        widget_screen_ref screen;
        // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void.
        // After a failure the caller still gets whatever screen holds.
        EXPECT_EQ(extended_navigate_tree_construction_class::create_widget_screen(
                      0, format, layout(g), 10, 20, 400, 300, screen, made, window()),
                  0);
        return screen;
    }
    // The look-up's return code is not checked, so pass a position the study has.
    static series_tree_ref series_at(const study_tree_ref& study, int32_t i) {
        series_tree_ref out;
        study->get_series_by_position(out, i);
        return out;
    }
    static study_tree_ref study_of(const study_view_ref& view) {
        // A model of another type makes the cast null and the reference empty.
        return study_tree_ref(dynamic_cast<study_tree_class*>(view->get_model().get()));
    }
};

TEST_F(ExtendedTreeTest, a_screen_of_its_own) {
    widget_screen_ref screen;
    screen_layout_ref made;
    rq_log_capture cap;
    // The null window in the last place is what fails here; make_screen passes window() there. The
    // screen reference must stay empty.
    EXPECT_EQ(extended_navigate_tree_construction_class::create_widget_screen(0, 51, layout({1, 2, 1, 2, 2, 2}), 0,
                                                                              0, 400, 300, screen, made, nullptr),
              -1);
    EXPECT_TRUE(cap.contains("create_widget_screen: ScreenLayout widget was NULL"));
    EXPECT_FALSE(screen);

    widget_topnode_ref top(new widget_topnode_class(1));
    // The number comes from the top node whose extended walks are tested below. The other tests
    // never call those walks and use fixed numbers.
    const int32_t format = top->allocate_extended_format_number();
    screen = make_screen({1, 1, 1, 2, 2, 2}, made, format);
    ASSERT_TRUE(screen && made);
    EXPECT_EQ(made->extended, 1);
    EXPECT_EQ(made->format_index, format);
    EXPECT_EQ(std::vector<int32_t>({made->width, made->height}), std::vector<int32_t>({400, 300}));
    EXPECT_EQ(screen->get_screen_format(), format);
    // A grid of 1 x 1 studies gives the screen a single study widget.
    EXPECT_EQ(screen->get_child_count(), 1);

    // The extended walks find its studies, and its cells once they show
    // images.
    ASSERT_EQ(top->add_screen_widget(screen), 0);
    widget_list studies, cells;
    EXPECT_EQ(top->gather_all_extended_widget_studies(studies), 0);
    EXPECT_EQ(studies.size(), 1u);
    norva_ref_ptr<patient_view_controller_class> patients(new patient_view_controller_class(new patient_tree_class));
    study_view_ref view = study_view({5});
    widget_list set_up;
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 0, 0, study_of(view), series_at(study_of(view), 0), 0, screen, set_up),
              0);
    EXPECT_EQ(top->gather_all_extended_widget_images(cells), 0);
    // The grid has eight image cells, two series of 2 x 2, but the study has one series. Its first
    // four images fill the first series cell, and the walk passes over the four cells that show
    // nothing.
    EXPECT_EQ(cells.size(), 4u);
}

TEST_F(ExtendedTreeTest, a_study_and_its_series_placed_with_their_views) {
    screen_layout_ref made;
    widget_screen_ref screen = make_screen({1, 2, 1, 2, 2, 2}, made, 60);
    norva_ref_ptr<patient_view_controller_class> patients(new patient_view_controller_class(new patient_tree_class));
    study_view_ref source = study_view({6});
    const study_tree_ref study = study_of(source);
    widget_list cells;
    // One series for two series cells, from the third image: the second
    // cell is shown empty.
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 1, 0, study, series_at(study, 0), 2, screen, cells),
              0);
    // Both series cells add their 2 x 2 image cells to the list, the empty one included.
    EXPECT_EQ(cells.size(), 8u);
    widget_study_ref study_widget;
    ASSERT_EQ(screen->get_study_widget_by_val(study_widget, 1), 0);
    study_tree_ref shown;
    EXPECT_EQ(study_widget->get_associated_study(shown), 0);
    // Compared by address: the widget must refer to this very study, not to a copy.
    EXPECT_EQ(shown.get(), study.get());
    ASSERT_TRUE(study_widget->get_study_view());
    // Starting from -1 keeps an untouched output from passing for row 0.
    int32_t row = -1, column = -1;
    EXPECT_EQ(study_widget->get_study_widget_position(row, column), 0);
    EXPECT_EQ(std::vector<int32_t>({row, column}), std::vector<int32_t>({0, 1}));
    series_view_ref series_view(
        dynamic_cast<series_view_controller_class*>(study_widget->get_study_view()->get_children()[0].get()));
    ASSERT_TRUE(series_view);
    // Positions count from 0, so 2 is the third image, the one asked for in the call.
    EXPECT_EQ(series_view->first_image_position[0], 2);
    EXPECT_EQ(series_view->current_image_position, 2);
    widget_series_ref first_series, second_series;
    ASSERT_EQ(study_widget->get_series_widget_by_val(first_series, 0), 0);
    ASSERT_EQ(study_widget->get_series_widget_by_val(second_series, 1), 0);
    widget_image_ref first_cell;
    ASSERT_EQ(first_series->get_image_widget_by_val(first_cell, 0), 0);
    image_tree_ref image, third;
    EXPECT_EQ(first_cell->get_associated_image(image), 0);
    ASSERT_EQ(series_at(study, 0)->get_image_by_position(third, 2), 0);
    EXPECT_EQ(image.get(), third.get());
    EXPECT_EQ(second_series->series_empty(), 1);

    // From series position 1 the second position has no series cell: passed
    // over with a line.
    rq_log_capture cap;
    // Emptied so that the count below is of this call's cells alone.
    cells.clear();
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 0, 1, study, series_at(study, 0), 0, screen, cells),
              0);
    EXPECT_TRUE(cap.contains("create_views_in_study_series_widget_position: could not get widget series"));
    EXPECT_EQ(cells.size(), 4u);
}

TEST_F(ExtendedTreeTest, positions_beyond_the_views_and_missing_parts) {
    screen_layout_ref made;
    // Two studies side by side, each with a single series and a single image cell.
    widget_screen_ref screen = make_screen({1, 2, 1, 1, 1, 1}, made, 61);
    study_view_ref source = study_view({2});
    const study_tree_ref study = study_of(source);
    // The patient view already has the study at position 0: position 1
    // lies beyond its views.
    norva_ref_ptr<patient_view_controller_class> patients(new patient_view_controller_class(new patient_tree_class));
    patients->add_study_view_at_position(0, study);
    widget_list cells;
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 1, 0, study, series_at(study, 0), 0, screen, cells),
              0);
    widget_study_ref study_widget;
    ASSERT_EQ(screen->get_study_widget_by_val(study_widget, 1), 0);
    // The call succeeds and the study is linked to the widget, yet no view is. A caller must test
    // get_study_view before using it, even after a result of 0.
    EXPECT_EQ(study_widget->has_associated_study(), 1);
    EXPECT_FALSE(study_widget->get_study_view());

    rq_log_capture cap;
    norva_ref_ptr<patient_view_controller_class> none;
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  none, 0, 0, study, series_at(study, 0), 0, screen, cells),
              -1);
    EXPECT_TRUE(cap.contains("patient view is null"));
    // An empty series is no error, unlike an empty patient view or an empty screen, which give -1.
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 0, 0, study, series_tree_ref(), 0, screen, cells),
              0);
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 0, 0, study, series_at(study, 0), 0, widget_screen_ref(), cells),
              -1);
    EXPECT_TRUE(cap.contains("could not format object"));
    // The grid has study widgets 0 and 1 only, so position 5 finds none.
    EXPECT_EQ(extended_navigate_tree_construction_class::create_views_in_study_series_widget_position(
                  patients, 5, 0, study, series_at(study, 0), 0, screen, cells),
              -1);
    EXPECT_TRUE(cap.contains("could not get widget study"));
}

}  // namespace
}  // namespace widget_test
