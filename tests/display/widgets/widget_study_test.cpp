// Study widgets: the series cells cut from a study cell, a study view's
// series placed in row-major order (a docked series cell takes none, -4
// blanks all), the series position held to the view, the position check,
// showing and destroying the canvases, and the gathers.
#include <gtest/gtest.h>

#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"

namespace widget_test {
namespace {

// Drives a study cell alone, without building a whole screen tree: each test makes one through
// study_cell, cuts it into series and image cells, then checks what the cells hold or how their
// windows stand. The path runs from a layout to the study's series cells to their image cells, and
// a study view's children are laid over the series cells from the view's first position. The view
// is shared state, since the calls write the positions they settled on back into it. A study must
// hang under a screen widget before setup_new_study can succeed.
class widget_study_test : public widget_tree_test {
protected:
    // A screen widget holding one study cell of the grid at (x, y, w, h).
    widget_study_ref study_cell(const screen_layout_ref& l, int32_t x, int32_t y, int32_t w, int32_t h) {
        // The parents stay in members so that they outlast the test body; they are released before
        // the base destructor destroys the window they were given.
        top_ = new widget_topnode_class(1);
        screen_ = new widget_screen_class(l->screen, l->format_index, window());
        top_->add_screen_widget(screen_);
        widget_study_ref study(new widget_study_class(l, x, y, w, h));
        screen_->add_study_widget(study, 0);
        return study;
    }
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value; a
    // failed lookup is reported with its v and the test goes on.
    static widget_series_ref series_at(widget_study_class& study, int32_t v) {
        widget_series_ref s;
        EXPECT_EQ(study.get_series_widget_by_val(s, v), 0) << v;
        return s;
    }

    widget_topnode_ref top_;
    widget_screen_ref screen_;
};

TEST_F(widget_study_test, series_cells_are_cut_one_pixel_apart_once) {
    widget_study_ref study = study_cell(layout({1, 1, 3, 2, 1, 1}), 0, 0, 600, 400);
    ASSERT_EQ(study->create_widget_tree(window()), 0);
    ASSERT_EQ(study->get_child_count(), 6);
    widget_series_ref last = series_at(*study, 5);
    widget_image_ref cell;
    ASSERT_EQ(last->get_image_widget_by_val(cell, 0), 0);
    int32_t x = 0, y = 0, w = 0, h = 0;
    cell->get_position(x, y);
    cell->get_dimensions(w, h);
    // Cell 5 of 3 rows by 2 columns is row 2, column 1. Its width is 600 / 2 - 1 = 299 and its
    // height 400 / 3 - 1 = 132, and its corner is 1 * 299, 2 * 132 = 264.
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({299, 264, 299, 132}));
    // Capture starts after the first build, so the message can only come from the repeated one,
    // which still returns 0 and adds no children.
    rq_log_capture cap;
    EXPECT_EQ(study->create_widget_tree(window()), 0);
    EXPECT_TRUE(cap.contains("widget_study_class::create_widget_tree: children have already been added"));
    EXPECT_EQ(study->get_child_count(), 6);
}

TEST_F(widget_study_test, a_study_view_fills_the_series_cells_in_row_major_order) {
    widget_study_ref study = study_cell(layout({1, 1, 2, 2, 1, 1}), 0, 0, 400, 400);
    study_view_ref view = study_view({1, 2, 3});
    widget_list cells;
    ASSERT_EQ(study->setup_new_study(0, 0, view, 0, cells, 0), 0);
    // Four cells come back for three series: the blank one is listed too, while the gather with 0
    // further down leaves it out.
    EXPECT_EQ(cells.size(), 4u);
    for (int32_t v = 0; v < 3; ++v) {
        widget_series_ref s = series_at(*study, v);
        EXPECT_EQ(s->get_series_view().get(), view->get_children()[static_cast<size_t>(v)].get()) << v;
        widget_image_ref cell;
        ASSERT_EQ(s->get_image_widget_by_val(cell, 0), 0);
        EXPECT_EQ(cell->get_image_shown(), 1) << v;
    }
    widget_series_ref blank = series_at(*study, 3);
    EXPECT_FALSE(blank->get_series_view());
    EXPECT_EQ(blank->series_empty(), 1);
    // An index into the view's series, not a count: series 0 to 2 are shown.
    EXPECT_EQ(view->last_position[0], 2);
    EXPECT_EQ(study->has_associated_study(), 1);
    EXPECT_EQ(study->all_series_empty(), 0);
    widget_list gathered;
    ASSERT_EQ(study->gather_widget_images(gathered, 0), 0);
    EXPECT_EQ(gathered.size(), 3u);

    // From series position 1, and with a docked window over series cell 0.
    view->first_position[0] = 1;
    // The docked area is opened on the study's own layout, so the next setup sees it. Cell 0 is
    // skipped without using up a series: series 1 goes to cell 1 and series 2 to cell 2, and cell
    // 3 finds none left.
    screen_layout_ref docked = study->get_screen_layout();
    docked->open_series_area({0, 0}, {0, 0});
    cells.clear();
    ASSERT_EQ(study->setup_new_study(0, 0, view, 0, cells, 0), 0);
    EXPECT_FALSE(series_at(*study, 0)->get_series_view());
    EXPECT_EQ(series_at(*study, 1)->get_series_view().get(), view->get_children()[1].get());
    EXPECT_EQ(series_at(*study, 2)->get_series_view().get(), view->get_children()[2].get());
    EXPECT_FALSE(series_at(*study, 3)->get_series_view());
    EXPECT_EQ(view->last_position[0], 2);

    // -4 shows nothing; clearing forgets the study.
    view->first_position[0] = VIEW_POSITION_NONE;
    ASSERT_EQ(study->setup_new_study(0, 0, view, 0, cells, 0), 0);
    EXPECT_EQ(study->all_series_empty(), 1);
    // The same call with 1 as its fourth argument drops the study itself, where -4 only blanked
    // its cells.
    ASSERT_EQ(study->setup_new_study(0, 0, view, 1, cells, 0), 0);
    EXPECT_EQ(study->has_associated_study(), 0);
}

TEST_F(widget_study_test, series_position_is_held_to_the_view) {
    widget_study_ref study = study_cell(layout({1, 1, 1, 2, 1, 1}), 0, 0, 400, 200);
    study_view_ref view = study_view({1, 1, 1, 1, 1});
    // The view has to be attached first, as set_series_position is given only a number.
    ASSERT_EQ(study->set_study_position(0, 0, view), 0);
    struct row {
        int32_t position, first, last;
    } rows[] = {{-5, 0, 1}, {2, 2, 3}, {4, 4, 4}, {9, 4, 4}};
    for (const row& r : rows) {
        ASSERT_EQ(study->set_series_position(r.position), 0);
        EXPECT_EQ(view->current_position, r.first) << r.position;
        EXPECT_EQ(view->first_position[0], r.first) << r.position;
        EXPECT_EQ(view->last_position[0], r.last) << r.position;
    }
    int32_t row_out = 0, column_out = 0;
    study->set_study_position(36, 36, view);
    EXPECT_EQ(study->get_study_widget_position(row_out, column_out), 0);
    rq_log_capture cap;
    // 36 is the highest row and column tried that reads back; a row of 37 is reported when the
    // position is read.
    study->set_study_position(37, 0, view);
    EXPECT_EQ(study->get_study_widget_position(row_out, column_out), -1);
    EXPECT_TRUE(cap.contains("get_study_widget_position: found bad study row/column row 37 column 0"));
}

TEST_F(widget_study_test, destroying_the_study_leaves_no_canvas_window) {
    widget_study_ref study = study_cell(layout({1, 1, 2, 2, 2, 2}), 0, 0, 400, 400);
    ASSERT_EQ(study->create_widget_tree(window()), 0);
    widget_list cells;
    // With 1 the gather takes cells that show nothing, hence 2 x 2 series of 2 x 2 images, 16,
    // with no study set. The list's references keep the cells usable after their windows are
    // destroyed.
    ASSERT_EQ(study->gather_widget_images(cells, 1), 0);
    ASSERT_EQ(cells.size(), 16u);
    auto visible = [&] {
        int n = 0;
        for (const widget_base_ref& w : cells)
            n += IsWindowVisible(static_cast<widget_image_class*>(w.get())->canvas_of()->GetSafeHwnd()) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(visible(), 16);
    ASSERT_EQ(study->hide_widget_study(), 0);
    EXPECT_EQ(visible(), 0);
    ASSERT_EQ(study->manage_study_form_widget(), 0);
    EXPECT_EQ(visible(), 16);
    ASSERT_EQ(study->destroy_study_widgets(), 0);
    for (const widget_base_ref& w : cells)
        EXPECT_FALSE(IsWindow(static_cast<widget_image_class*>(w.get())->canvas_of()->GetSafeHwnd()));
    // Only the canvas windows go; the four series cells remain the study's children.
    EXPECT_EQ(study->get_child_count(), 4);

    rq_log_capture cap;
    // Made without study_cell, so it has neither built cells nor a screen above it; the first
    // fails the show, the second the setup.
    widget_study_ref empty(new widget_study_class(layout({1, 1, 1, 1, 1, 1}), 0, 0, 10, 10));
    EXPECT_EQ(empty->show_widget_study(), -1);
    EXPECT_TRUE(cap.contains("widget_series_class::gather_widget_images: no children in this class for id 0"));
    EXPECT_TRUE(cap.contains("widget_study_class::show_widget_study: could not get all the widget study"));
    EXPECT_EQ(empty->setup_new_study(0, 0, study_view_ref(), 1, cells, 0), -1);
    EXPECT_TRUE(cap.contains("widget_study_class::setup_new_study: could not get widget screen parent"));
}

}  // namespace
}  // namespace widget_test
