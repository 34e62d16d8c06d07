// The lines in caption slot 2 against the projection of the slices'
// corners, the handles and the paging they do.
#include "display/controller/summary_images.h"
#include "tests/tools/scout/scout_fixture.h"

namespace scout_test {

TEST_P(ScoutTest, LinesOfEverySliceOfTheFrameWithEveryFifthLabelled) {
    // One slice of the series in another frame of reference: counted, not drawn.
    slice(7)->set_attribute(wk::object_detail.frame_of_reference_uid, "1.2.840.99.3");
    rq_log_capture log;
    ASSERT_EQ(sc_->draw_multiple_scout_lines(0, 1), 0);
    const slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 11u);
    for (int i = 0, n = 0; i < 12; ++i) {
        if (i == 7) continue;
        expect_outline(got.lines[n++], i);
    }
    EXPECT_EQ(got.texts, (std::vector<std::string>{"3-5", "3-10"}));
    EXPECT_EQ(sc_->get_intersected_scout_images().size(), 12u);
    EXPECT_TRUE(log.contains("frame of reference uid's don't match"));
}

TEST_P(ScoutTest, TheSelectedSliceIsMarkedAndAlwaysLabelled) {
    sc_->multiple_lines_setting = 1;
    ASSERT_EQ(sc_->draw_scout_intersection_line(0, slice(2), scout_, canvas(), 1), 0);
    slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 12u);
    // The selected slice's line comes last, owner 0; the others owner 1.
    expect_outline(got.lines.back(), 2);
    EXPECT_EQ(got.owners.back(), 0);
    for (size_t i = 0; i + 1 < got.owners.size(); ++i) EXPECT_EQ(got.owners[i], 1);
    EXPECT_EQ(got.texts, (std::vector<std::string>{"3-5", "3-10", "3-3"}));
    EXPECT_EQ(sc_->get_intersected_scout_images().size(), 12u);

    // One line: the navigation image's alone; without one, none and a line.
    sc_->set_navigation_image(slice(4));
    ASSERT_EQ(sc_->draw_multiple_scout_lines(0, 0), 0);
    got = slot2();
    ASSERT_EQ(got.lines.size(), 1u);
    expect_outline(got.lines[0], 4);
    EXPECT_EQ(got.texts, (std::vector<std::string>{"3-5"}));
    sc_->set_navigation_image(image_tree_ref());
    rq_log_capture log;
    ASSERT_EQ(sc_->draw_multiple_scout_lines(0, 0), 0);
    EXPECT_TRUE(slot2().lines.empty());
    EXPECT_TRUE(log.contains("current image is null, don't draw line"));
}

TEST_P(ScoutTest, UninitialisedAndMissingPlanes) {
    norva_ref_ptr<image_plane_class> plane;
    ASSERT_EQ(slice(0)->get_image_plane_class(plane), 0);
    plane->reset();
    EXPECT_EQ(sc_->inscribe_scout_intersection_line(slice(0), scout_, canvas(), 1, 1, 0, 0), SCOUT_LINE_INVALID_PLANE);
    EXPECT_EQ(sc_->merge_scout_intersection_line(slice(0), scout_, canvas(), 1, 1, 1, 0, 0), SCOUT_LINE_INVALID_PLANE);
    EXPECT_EQ(sc_->inscribe_scout_intersection_line(image_tree_ref(), scout_, canvas(), 1, 1, 0, 0), 0);
    // Another frame: nothing drawn, 0.
    image_tree_ref elsewhere;
    other_->get_first_image(elsewhere);
    EXPECT_EQ(sc_->merge_scout_intersection_line(elsewhere, scout_, canvas(), 1, 1, 1, 0, 0), 0);
    // The walk goes on past the uninitialised slice.
    ASSERT_EQ(sc_->intersect_scout(0, scout_, canvas(), 1), 0);
    EXPECT_EQ(slot2().lines.size(), 11u);
    EXPECT_EQ(sc_->intersect_scout(0, image_tree_ref(), canvas(), 1), -1);
}

TEST_P(ScoutTest, AClickedImageWithoutScoutsFails) {
    rq_log_capture log;
    EXPECT_EQ(sc_->perform_scout_select(0, cell(0, 0, 1, 0), 0, 1), -1);
    EXPECT_TRUE(log.contains("could not get_first_scout_image"));
    // The clicked slice of the scout's series draws its line on cell 1.
    sc_->multiple_lines_setting = 0;
    ASSERT_EQ(sc_->perform_scout_select(0, cell(0, 0, 0, 1), 0, 1), 0);
    const slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 1u);
    expect_outline(got.lines[0], 1);
    EXPECT_EQ(sc_->get_navigation_image().get(), slice(1).get());
}

TEST_P(ScoutTest, HandlesAtPixelZeroAndTheNearestWins) {
    ASSERT_EQ(sc_->setup_navigation(0, 0), 0);
    const std::vector<scout_handle_record>& handles = sc_->get_handles();
    ASSERT_EQ(handles.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        float c = 0, r = 0;
        project(-160, slice_z(i), c, r);
        EXPECT_EQ(handles[i].x, static_cast<int32_t>(c));
        EXPECT_EQ(handles[i].y, static_cast<int32_t>(r));
        EXPECT_EQ(handles[i].image.get(), slice(i).get());
    }
    // Far to the right of slice 4's handle, and far below every handle.
    struct click {
        int32_t x, y;
        int slice;
    } const clicks[] = {{250, handles[4].y, 4}, {handles[0].x, 255, 0}, {0, 0, 11}};
    for (const click& k : clicks) {
        image_tree_ref found;
        ASSERT_EQ(sc_->find_closest_handle(0, k.x, k.y, found), 0);
        EXPECT_EQ(found.get(), slice(k.slice).get()) << k.x << "," << k.y;
    }
    // Coincident handles: the first met wins.
    sc_->clear_handles();
    sc_->add_handle(10, 10, slice(3));
    sc_->add_handle(10, 10, slice(8));
    image_tree_ref found;
    ASSERT_EQ(sc_->find_closest_handle(0, 40, 40, found), 0);
    EXPECT_EQ(found.get(), slice(3).get());
    sc_->clear_handles();
    rq_log_capture log;
    EXPECT_EQ(sc_->find_closest_handle(0, 40, 40, found), -1);
    EXPECT_TRUE(log.contains("closest image not found"));
}

TEST_P(ScoutTest, NavigationPagesTheSeriesAndSelectsTheSliceCell) {
    ASSERT_EQ(sc_->setup_navigation(0, 0), 0);
    const std::vector<scout_handle_record> handles = sc_->get_handles();
    // A click at slice 7's handle: the series cell pages to it, its cell selected.
    ASSERT_EQ(sc_->perform_scout_navigation(0, handles[7].x, handles[7].y), 0);
    EXPECT_EQ(at(series_cell(0)), 7);
    widget_image_ref selected;
    sc_->get_navigated_cell(selected);
    ASSERT_TRUE(selected);
    image_tree_ref shown;
    selected->get_associated_image(shown);
    EXPECT_EQ(shown.get(), slice(7).get());
    // The wheel: on to 8; at the last handle it stays and pages again.
    ASSERT_EQ(sc_->perform_mouse_wheel_navigation(0, 120), 0);
    EXPECT_EQ(sc_->get_navigation_image().get(), slice(8).get());
    sc_->set_navigation_image(slice(11));
    ASSERT_EQ(sc_->perform_mouse_wheel_navigation(0, 120), 0);
    EXPECT_EQ(sc_->get_navigation_image().get(), slice(11).get());
    // A wheel step onto a scout image pages nothing.
    sc_->add_handle(0, 0, scout_);
    put(series_cell(0), 0);
    ASSERT_EQ(sc_->perform_mouse_wheel_navigation(0, 120), 0);
    EXPECT_EQ(sc_->get_navigation_image().get(), scout_.get());
    EXPECT_EQ(at(series_cell(0)), 0);
    // Dropping the highlight deselects the cell.
    ASSERT_EQ(sc_->clean_up_highlighting(), 0);
    sc_->get_navigated_cell(selected);
    EXPECT_FALSE(selected);
}

TEST_P(ScoutTest, NavigationFailures) {
    rq_log_capture log;
    // No handles: no first image.
    EXPECT_EQ(sc_->perform_scout_navigation(0), -1);
    EXPECT_TRUE(log.contains("could not set first image"));
    // A slice of a series no cell shows: its line first, then the failure.
    series_tree_ref hidden(series(799, "CT", 1));
    give_planes(hidden, k_frame, "9");
    image_tree_ref lone;
    hidden->get_first_image(lone);
    log.clear();
    EXPECT_EQ(sc_->perform_scout_navigation(0, lone), -1);
    EXPECT_TRUE(log.contains("could not find valid series"));
    EXPECT_EQ(slot2().lines.size(), 1u);
}

TEST_P(ScoutTest, SteppingThroughOneScout) {
    rq_log_capture log;
    EXPECT_EQ(sc_->next_scout(0), -1);
    EXPECT_EQ(sc_->prev_scout(0), -1);
    EXPECT_TRUE(log.contains("could not get next scout image"));
    EXPECT_TRUE(log.contains("could not get previous scout image"));
    EXPECT_EQ(sc_->get_current_scout_image().get(), scout_.get());
    // The scroll value of the current scout: nothing to do.
    EXPECT_EQ(sc_->drag_scout(0, 0), 0);
    EXPECT_EQ(sc_->drag_scout(0, 1), -1);
    EXPECT_EQ(sc_->get_current_scout_image().get(), scout_.get());
    EXPECT_TRUE(sc_->scrolls.empty());
}

TEST_P(ScoutTest, TheScoutJoinsTheSummarySeriesOnce) {
    rq_log_capture log;
    ASSERT_EQ(add_image_to_summary_series(scout_), 0);
    ASSERT_EQ(add_image_to_summary_series(slice(3)), 0);
    series_tree_ref summary;
    ASSERT_EQ(a_->get_summary_series(summary), 0);
    std::vector<std::string> uids;
    image_tree_ref image;
    for (int rc = summary->get_first_image(image); rc == 0 && image;
         rc = summary->get_next_image(image_tree_ref(image), image))
        uids.push_back(image->get_image_sop_instance_uid());
    EXPECT_EQ(uids, (std::vector<std::string>{"1.9.0", "3.3"}));
    EXPECT_EQ(add_image_to_summary_series(scout_), -1);
    EXPECT_TRUE(log.contains("image was already in summary series"));
    EXPECT_EQ(summary->get_number_of_children(), 2);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ScoutTest, ::testing::Values("sqlite"));

TEST(ScoutLayout, FirstScreenOfTheSlot) {
    struct row {
        int32_t mode, screen, first;
    } const rows[] = {{0, 0, 0}, {0, 3, 3}, {1, 2, 2}, {1, 3, 2}, {2, 3, 0}, {2, 0, 0}};
    for (const row& r : rows) EXPECT_EQ(layout_count_for_mode(r.mode, r.screen), r.first) << r.mode << " " << r.screen;
}

}  // namespace scout_test
