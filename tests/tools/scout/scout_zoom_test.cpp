// The scout window's logic over the same scene: which clicks are its own,
// the highlight of the clicked cell and what navigation does to it.
#include "tests/shell/seam/all_rights.h"
#include "tests/tools/scout/scout_fixture.h"
#include "tools/scout/scout_zoom_dialog.h"

namespace scout_test {

// The window hooks recorded.
class recording_zoom : public scout_zoom_dialog_class {
public:
    recording_zoom(int32_t screen, int32_t position) : scout_zoom_dialog_class(screen, position) {}
    int close_scout_window() override { return note("close"); }
    int reset_buttons(int32_t multiline, int32_t navigation) override {
        return note("reset " + std::to_string(multiline) + " " + std::to_string(navigation));
    }
    int show_scout(int32_t show, int32_t redisplay) override {
        return note("show " + std::to_string(show) + " " + std::to_string(redisplay));
    }
    int redraw_scout_zoom_image() override { return note("redraw"); }
    int note(const std::string& what) {
        hooks.push_back(what);
        return 0;
    }
    std::vector<std::string> hooks;
};

class ScoutZoomTest : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        zoom_.reset(new recording_zoom(0, 0));
        zoom_->set_scout_controller(scout_controller_ref(sc_.get()));
        ASSERT_EQ(zoom_->check_active(), 1);
        EXPECT_EQ(sc_->get_current_scout_image().get(), scout_.get());
        ASSERT_EQ(c_->set_current_mode(SCOUT_OPERATING_MODE), 0);
    }
    void TearDown() override {
        zoom_.reset();
        ScoutTest::TearDown();
    }
    image_tree_ref highlighted() {
        image_tree_ref image;
        if (zoom_->get_highlighted_cell()) zoom_->get_highlighted_cell()->get_associated_image(image);
        return image;
    }
    std::unique_ptr<recording_zoom> zoom_;
    rq_all_rights rights_;
};

TEST_P(ScoutZoomTest, AClickOfItsStudyDrawsTheLineAndHighlightsTheCell) {
    ASSERT_EQ(zoom_->image_left_up(5, 5, uid(0, 1)), 1);
    EXPECT_EQ(highlighted().get(), slice(1).get());
    EXPECT_EQ(zoom_->get_clicked_series().get(), axial_.get());
    EXPECT_EQ(zoom_->hooks, (std::vector<std::string>{"reset 0 1", "reset 0 0", "show 1 1", "redraw"}));
    const slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 1u);
    expect_outline(got.lines[0], 1);

    // The series of the other frame has no scouts: no line, the lines
    // toggled and the scout redrawn.
    zoom_->hooks.clear();
    ASSERT_EQ(zoom_->image_left_up(5, 5, uid(1, 0)), 1);
    EXPECT_EQ(zoom_->get_clicked_series().get(), other_.get());
    EXPECT_EQ(zoom_->hooks, (std::vector<std::string>{"reset 0 1", "reset 0 0", "redraw"}));
}

TEST_P(ScoutZoomTest, OutsideTheScoutModeAClickChangesNothing) {
    ASSERT_EQ(c_->restore_base_operating_mode(), 0);
    ASSERT_EQ(zoom_->image_left_up(5, 5, uid(0, 1)), 1);
    EXPECT_FALSE(zoom_->get_highlighted_cell());
    EXPECT_FALSE(zoom_->get_clicked_series());
    EXPECT_TRUE(zoom_->hooks.empty());
    EXPECT_TRUE(slot2().lines.empty());
    // A window of a place without a study cell is never active.
    recording_zoom elsewhere(0, 3);
    EXPECT_EQ(elsewhere.check_active(), 0);
}

TEST_P(ScoutZoomTest, PagingTheHighlightedSeriesDropsTheHighlight) {
    ASSERT_EQ(zoom_->image_left_up(5, 5, uid(0, 1)), 1);
    ASSERT_TRUE(zoom_->get_highlighted_cell());
    // Paging another series keeps it; paging the clicked series drops it.
    shell_word other[3] = {0, 0, uid(1, 0)};
    EXPECT_EQ(zoom_->OnNavigation(other, 3), 1);
    EXPECT_TRUE(zoom_->get_highlighted_cell());
    shell_word same[3] = {0, 0, uid(0, 2)};
    EXPECT_EQ(zoom_->OnNavigation(same, 3), 1);
    EXPECT_FALSE(zoom_->get_highlighted_cell());
    // While the mouse is over the docked scout the paging is the scout's own.
    ASSERT_EQ(zoom_->image_left_up(5, 5, uid(0, 1)), 1);
    zoom_->mouse_over_docked_scout = 1;
    EXPECT_EQ(zoom_->OnNavigation(same, 3), 1);
    EXPECT_TRUE(zoom_->get_highlighted_cell());
}

TEST_P(ScoutZoomTest, TheHighlightFollowsItsImage) {
    ASSERT_EQ(zoom_->image_left_up(5, 5, uid(0, 1)), 1);
    const widget_image_ref first = zoom_->get_highlighted_cell();
    // The same cell still shows it: left alone.
    EXPECT_EQ(zoom_->update_highlighting_if_changed(), 0);
    EXPECT_EQ(zoom_->get_highlighted_cell().get(), first.get());
    // Paged by one, the image is in the first cell: the highlight goes there.
    put(series_cell(0), 1);
    EXPECT_EQ(zoom_->update_highlighting_if_changed(), 0);
    EXPECT_EQ(zoom_->get_highlighted_cell().get(), cell(0, 0, 0, 0).get());
    EXPECT_EQ(highlighted().get(), slice(1).get());
    // After a clean-up that keeps nothing, update_highlighting finds it again.
    EXPECT_EQ(zoom_->clean_up_highlighting(0), 0);
    EXPECT_FALSE(zoom_->get_highlighted_cell());
    EXPECT_EQ(zoom_->update_highlighting(), 0);
    EXPECT_EQ(highlighted().get(), slice(1).get());
}

TEST_P(ScoutZoomTest, TheStudyCellForgetsTheScoutCellWithItsController) {
    widget_image_ref zoom, held;
    ASSERT_EQ(sc_->get_scout_widget_image(1, zoom), 0);
    ASSERT_EQ(sc_->set_scout_widget_image(1, zoom), 0);
    study_widget(0, 0)->get_scout_widget_image(held);
    EXPECT_EQ(held.get(), zoom.get());
    zoom_.reset();
    sc_.release();
    study_widget(0, 0)->get_scout_widget_image(held);
    EXPECT_FALSE(held);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ScoutZoomTest, ::testing::Values("sqlite"));

}  // namespace scout_test
