// The controller's gathers over real widgets on four screens in study mode
// "two_screens": study A on screens 0 and 1, study B on 2 and 3 (3 an
// overflow screen continuing 2), each in study cell 0 with two series
// cells of 2 x 2 image cells; study cell 1 of every screen empty. B's
// first series (refs 42000 to 42005) fills 2.0.0 and half of 3.0.0, its
// second (42100, 42101) half of 2.0.1.
#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"

namespace controller_test {
namespace {

class GathersTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        build_scene();
    }
    // Selection is set on the image node behind the cell, not on the widget, so the cell must hold
    // an image. A failed assertion leaves this helper only; the calling test runs on.
    void select_image(const widget_image_ref& c) {
        image_tree_ref image;
        ASSERT_EQ(c->get_associated_image(image), 0);
        image->set_selected();
    }
    // A captured line starts with the letter of its level, so the first character is enough to
    // tell an error from a debug line.
    bool no_error_lines(const rq_log_capture& cap) {
        for (const std::string& line : cap.lines())
            if (!line.empty() && line[0] == 'E') return false;
        return true;
    }
};

TEST_P(GathersTest, a_click_gathers_by_scope_selection_and_links) {
    struct row {
        const char* what;
        int32_t scope, screen;
        // The clicked cell as screen, study cell, series cell and image cell; its first number
        // equals the screen asked for.
        int32_t at[4];
        std::function<void()> setup;
        const char* cells;
        const char* images;
    } rows[] = {
        {"series scope, series mode 1: the series on its two screens", GLOBAL_SCOPE_SERIES, 2, {2, 0, 0, 1},
         [&] { c_->m_series_mode[2] = 1; }, "2.0.0.0 2.0.0.1 2.0.0.2 2.0.0.3 3.0.0.0 3.0.0.1",
         "42000 42001 42002 42003 42004 42005"},
        {"series scope, series mode 0: this screen's cells", GLOBAL_SCOPE_SERIES, 2, {2, 0, 0, 1}, [] {},
         "2.0.0.0 2.0.0.1 2.0.0.2 2.0.0.3", "42000 42001 42002 42003 42004 42005"},
        {"series scope, a selected series whose link state meets the mask: the selected series",
         GLOBAL_SCOPE_SERIES, 2, {2, 0, 1, 0},
         [&] {
             // Both series are selected and meet mask 1, so a click in 2.0.1 brings in 2.0.0 as
             // well. Series mode is still 0, which keeps the cells of 3.0.0 out while images 42004
             // and 42005 are listed.
             series_widget(2, 0, 0)->set_selected(1);
             series_widget(2, 0, 1)->set_selected(1);
             c_->set_state(STATE_LINK_SERIES_MASK, 1);
         },
         "2.0.0.0 2.0.0.1 2.0.0.2 2.0.0.3 2.0.1.0 2.0.1.1", "42000 42001 42002 42003 42004 42005 42100 42101"},
        {"series scope, links followed but no selected series in the selected study: the clicked one",
         GLOBAL_SCOPE_SERIES, 2, {2, 0, 1, 0},
         [&] {
             // The selected study is cell 1, which is empty, so the selection in study cell 0 does
             // not count. The cell gather succeeds with nothing, while the image gather falls back
             // to the clicked series.
             series_widget(2, 0, 1)->set_selected(1);
             c_->set_state(STATE_LINK_SERIES_MASK, 1);
             c_->selected_study[2] = 1;
         },
         "", "42100 42101"},
        {"series scope, a selected series whose link state misses the mask", GLOBAL_SCOPE_SERIES, 2, {2, 0, 1, 0},
         [&] {
             series_widget(2, 0, 1)->set_selected(1);
             c_->set_state(STATE_LINK_SERIES_MASK, 2);
         },
         "2.0.1.0 2.0.1.1", "42100 42101"},
        {"image scope, an unselected image: itself", GLOBAL_SCOPE_IMAGE, 2, {2, 0, 0, 1}, [] {}, "2.0.0.1", "42001"},
        {"image scope, a selected image: the group's selected cells", GLOBAL_SCOPE_IMAGE, 2, {2, 0, 0, 1},
         [&] {
             select_image(cell(2, 0, 0, 1));
             select_image(cell(3, 0, 0, 0));
         },
         "2.0.0.1 3.0.0.0", "42001 42004"},
        {"study scope: the study over its screens, overflow included", GLOBAL_SCOPE_STUDY, 3, {3, 0, 0, 0}, [] {},
         "2.0.0.0 2.0.0.1 2.0.0.2 2.0.0.3 2.0.1.0 2.0.1.1 3.0.0.0 3.0.0.1",
         "42000 42001 42002 42003 42004 42005 42100 42101"},
    };
    for (const row& r : rows) {
        c_->set_state(STATE_GLOBAL_SCOPE, r.scope);
        r.setup();
        widget_image_ref clicked = cell(r.at[0], r.at[1], r.at[2], r.at[3]);
        widget_list cells;
        series_image_list images;
        // The type of the list picks the overload: images here, cells below. These are EXPECTs so
        // that a failing row still reaches the clean-up at the end of the loop.
        EXPECT_EQ(c_->gather_screen_images_given_image(r.screen, clicked, images, 1), 0) << r.what;
        EXPECT_EQ(refs(images), r.images) << r.what;
        EXPECT_EQ(c_->gather_screen_images_given_image(r.screen, clicked, cells, 1), 0) << r.what;
        EXPECT_EQ(names(cells), r.cells) << r.what;
        // Back to nothing selected.
        for (int32_t s = 0; s < 4; ++s)
            for (int32_t e = 0; e < 2; ++e) series_widget(s, 0, e)->set_selected(0);
        // Only images the gather returned are cleared, so a selected image missing from the list
        // would stay selected for the following rows. In the image scope row these are 42001 and
        // 42004.
        for (image_tree_ref& i : images) i->clear_selected();
        c_->selected_study[2] = 0;
        c_->m_series_mode[2] = 0;
        c_->set_state(STATE_LINK_SERIES_MASK, 0);
    }
}

TEST_P(GathersTest, bad_clicks_modes_and_screens) {
    c_->set_state(STATE_GLOBAL_SCOPE, GLOBAL_SCOPE_SERIES);
    widget_list out;
    {
        rq_log_capture cap;
        // A click on no cell is refused with a debug line and no error line.
        EXPECT_EQ(c_->gather_screen_images_given_image(2, widget_image_ref(), out, 1), -1);
        EXPECT_TRUE(rq_logged(cap, 'D', "gather_screen_images_given_image: invalid screen widget (empty portion"));
        EXPECT_TRUE(no_error_lines(cap)) << cap.text();
    }
    {
        rq_log_capture cap;
        // No study mode has the value 7; both gathers must refuse it and log so under their own
        // names. The valid mode is put back for the steps below.
        c_->m_study_mode = 7;
        EXPECT_EQ(c_->gather_screen_images_given_image(2, cell(2, 0, 0, 0), out, 1), -1);
        EXPECT_TRUE(cap.contains("gather_widget_series: invalid study view mode"));
        EXPECT_EQ(c_->gather_all_widget_series(2, out), -1);
        EXPECT_TRUE(cap.contains("image_controller_class::gather_all_widget_series: invalid study view mode"));
        c_->m_study_mode = STUDY_MODE_TWO_SCREENS;
    }
    // The same list went through all the refused calls, so this shows that none of them left a
    // partial result.
    EXPECT_TRUE(out.empty());
    // On three screens the group of screen 2 is screen 2 alone.
    set_screens(3);
    EXPECT_EQ(c_->gather_all_widget_series(2, out), 0);
    EXPECT_EQ(names(out), "2.0.0 2.0.1");
    set_screens(4);
    rq_log_capture cap;
    // Screens count from 0, so with four of them 4 is the first number out of range.
    EXPECT_EQ(c_->gather_widget_image_by_image_tree(image_tree_ref(), out, 4), -1);
    EXPECT_TRUE(cap.contains(": specified screen number does not exist."));
    EXPECT_EQ(c_->gather_all_selected_widget_images(4, out), -1);
    EXPECT_EQ(c_->gather_widget_series(5, cell(2, 0, 0, 0), out), -1);
}

TEST_P(GathersTest, overflow_studies_series_and_relatives) {
    widget_list out;
    widget_series_ref holder;
    // A cell on the overflow screen leads back to the series widget that its own continues, 2.0.0
    // for 3.0.0.1. A cell on screen 2 gives its own series widget.
    EXPECT_EQ(c_->gather_non_overflow_widget_series(cell(3, 0, 0, 1), holder), 0);
    EXPECT_EQ(names_[holder.get()], "2.0.0");
    EXPECT_EQ(c_->gather_non_overflow_widget_series(cell(2, 0, 1, 0), holder), 0);
    EXPECT_EQ(names_[holder.get()], "2.0.1");
    // Both calls write to the same list, and 2.0.0 is all it holds after the two.
    EXPECT_EQ(c_->gather_overflow_widget_images(3, series_widget(3, 0, 0), out), 0);
    EXPECT_EQ(c_->gather_overflow_widget_images(2, series_widget(2, 0, 0), out), 0);
    EXPECT_EQ(names(out), "2.0.0");

    // The first flag adds study cells without a study, cell 1 of each screen; the second adds the
    // overflow screens 1 and 3.
    struct studies_row {
        int32_t any, overflow;
        const char* expected;
    } studies[] = {{0, 0, "0.0 2.0"}, {0, 1, "0.0 1.0 2.0 3.0"}, {1, 1, "0.0 0.1 1.0 1.1 2.0 2.1 3.0 3.1"}};
    for (const studies_row& r : studies) {
        out.clear();
        EXPECT_EQ(c_->gather_all_widget_studies(out, r.any, r.overflow), 0);
        EXPECT_EQ(names(out), r.expected) << r.any << r.overflow;
    }
    // One selected series is on an overflow screen and one is not, so the last flag of the gather
    // decides whether 1.0.1 is listed beside 2.0.0.
    series_widget(1, 0, 1)->set_selected(1);
    series_widget(2, 0, 0)->set_selected(1);
    out.clear();
    EXPECT_EQ(c_->gather_widget_series_for_all_studies(out, 1, 1), 0);
    EXPECT_EQ(names(out), "1.0.1 2.0.0");
    out.clear();
    EXPECT_EQ(c_->gather_widget_series_for_all_studies(out, 1, 0), 0);
    EXPECT_EQ(names(out), "2.0.0");
    widget_series_ref first;
    EXPECT_EQ(c_->get_first_selected_series(2, first), 0);
    EXPECT_EQ(names_[first.get()], "2.0.0");
    // The search covers the screen's group: asked for screen 0, it finds 1.0.1 on screen 1. Once
    // that is deselected it fails, although 2.0.0 in the other group is still selected.
    EXPECT_EQ(c_->get_first_selected_series(0, first), 0);
    EXPECT_EQ(names_[first.get()], "1.0.1");
    series_widget(1, 0, 1)->set_selected(0);
    rq_log_capture cap;
    EXPECT_EQ(c_->get_first_selected_series(0, first), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "get_first_selected_series: no selected series on screen 0"));

    out.clear();
    EXPECT_EQ(c_->gather_all_related_widget_studies(study_widget(2, 0), out), 0);
    EXPECT_EQ(names(out), "2.0 3.0");
    out.clear();
    // With one screen to a study, no other screen continues it, so 3.0 is related to itself alone.
    c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
    EXPECT_EQ(c_->gather_all_related_widget_studies(study_widget(3, 0), out), 0);
    EXPECT_EQ(names(out), "3.0");
    c_->m_study_mode = STUDY_MODE_TWO_SCREENS;

    // The summary series and the first series whose first cell is empty,
    // over screen 2's group; the series behind the group's widgets once.
    out.clear();
    EXPECT_EQ(c_->gather_summary_widget_series(2, out), 0);
    EXPECT_EQ(names(out), "2.0.1 3.0.1");
    out.clear();
    // The empty first cell decides here, not the selected flag: 2.0.0 is still selected from above
    // and is not listed.
    EXPECT_EQ(c_->gather_selected_widget_series(2, out), 0);
    EXPECT_EQ(names(out), "3.0.1");
    std::vector<series_tree_ref> series;
    // Series 420 sits behind both 2.0.0 and 3.0.0 but is listed once.
    EXPECT_EQ(c_->gather_all_series(2, series), 0);
    EXPECT_EQ(refs(series), "420 421");

    out.clear();
    EXPECT_EQ(c_->gather_all_screen_images_in_study(b_, out), 0);
    EXPECT_EQ(names(out), "2.0.0.0 2.0.0.1 2.0.0.2 2.0.0.3 2.0.1.0 2.0.1.1 3.0.0.0 3.0.0.1");
    out.clear();
    image_tree_ref fifth;
    ASSERT_EQ(cell(3, 0, 0, 0)->get_associated_image(fifth), 0);
    EXPECT_EQ(c_->gather_widget_image_by_image_tree(fifth, out, -1), 0);
    EXPECT_EQ(names(out), "3.0.0.0");
    EXPECT_EQ(c_->gather_widget_image_by_image_tree(fifth, out, 2), 0);
    EXPECT_TRUE(out.empty());

    widget_series_ref series_widget_out;
    widget_study_ref study_widget_out;
    image_tree_ref image;
    series_tree_ref series_out;
    study_tree_ref study_out;
    EXPECT_EQ(c_->gather_ancestors(cell(2, 0, 1, 1), series_widget_out, study_widget_out, image, series_out, study_out),
              0);
    EXPECT_EQ(names_[series_widget_out.get()], "2.0.1");
    EXPECT_EQ(names_[study_widget_out.get()], "2.0");
    EXPECT_EQ(image->get_long_attribute(wk::object.object_ref), 42101);
    EXPECT_EQ(series_out->get_series_ref(), 421);
    EXPECT_EQ(study_out.get(), b_.get());
    // Series 421 has two images, so its third cell is empty and has no ancestors to give. The five
    // references still hold the results of the call before, so this also shows that a failure
    // resets them.
    EXPECT_EQ(c_->gather_ancestors(cell(2, 0, 1, 2), series_widget_out, study_widget_out, image, series_out, study_out),
              -1);
    EXPECT_FALSE(series_widget_out || study_widget_out || image || series_out || study_out);
    EXPECT_EQ(c_->gather_ancestors(widget_image_ref(), series_widget_out, study_widget_out, image, series_out,
                                   study_out),
              -1);
}

TEST_P(GathersTest, the_top_node_walks) {
    // Two widgets over the same series, as the overflow leaves them: the series walk gives 420
    // once, the image walk the cells of both.
    widget_list two;
    two.push_back(series_widget(2, 0, 0));
    two.push_back(series_widget(3, 0, 0));
    std::vector<series_tree_ref> series;
    EXPECT_EQ(widget_topnode_class::gather_series(two, series), 0);
    EXPECT_EQ(refs(series), "420");
    // A series widget without a series ends the walk quietly.
    two.push_front(series_widget(2, 1, 0));
    // The empty widget is now at the front, so the series walk stops before it reaches 420 and
    // still returns 0. The image walk below passes over that widget and gives all six cells.
    series.clear();
    EXPECT_EQ(widget_topnode_class::gather_series(two, series), 0);
    EXPECT_TRUE(series.empty());
    widget_list cells;
    EXPECT_EQ(widget_topnode_class::gather_widget_images(two, cells), 0);
    EXPECT_EQ(names(cells), "2.0.0.0 2.0.0.1 2.0.0.2 2.0.0.3 3.0.0.0 3.0.0.1");

    widget_image_ref first;
    EXPECT_EQ(top_->get_first_widget_image(3, k_format, first), 0);
    EXPECT_EQ(names_[first.get()], "3.0.0.0");
    widget_list cleared;
    // A null study view empties study cell 3.0, the one on screen 3 that held images, so the same
    // question now fails.
    ASSERT_EQ(study_widget(3, 0)->setup_new_study(0, 0, study_view_ref(), 1, cleared, 0), 0);
    rq_log_capture cap;
    EXPECT_EQ(top_->get_first_widget_image(3, k_format, first), -1);
    EXPECT_TRUE(cap.contains("widget_topnode_class::get_first_widget_image: no images in list"));

    // Selected cells by study mode on four screens.
    select_image(cell(0, 0, 0, 0));
    select_image(cell(1, 0, 0, 0));
    select_image(cell(2, 0, 0, 3));
    struct row {
        int32_t screen, mode;
        int result;
        const char* expected;
    } rows[] = {{1, 0, 0, "1.0.0.0"}, {1, 1, 0, "0.0.0.0 1.0.0.0"}, {3, 1, 0, "2.0.0.3"},
                {3, 2, 0, "0.0.0.0 1.0.0.0 2.0.0.3"}, {0, 5, -1, ""}};
    for (const row& r : rows) {
        cells.clear();
        EXPECT_EQ(top_->gather_all_selected_widget_images(r.screen, k_format, r.mode, cells), r.result);
        EXPECT_EQ(names(cells), r.expected) << r.screen << " " << r.mode;
    }
    // No extended format in use: nothing, and only debug lines.
    cap.clear();
    cells.clear();
    EXPECT_EQ(top_->gather_all_extended_widget_images(cells), 0);
    EXPECT_EQ(top_->gather_all_extended_widget_studies(cells), 0);
    EXPECT_TRUE(cells.empty());
    EXPECT_TRUE(no_error_lines(cap)) << cap.text();
}

// Runs each test above once on each of the two databases.
INSTANTIATE_TEST_SUITE_P(Databases, GathersTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
