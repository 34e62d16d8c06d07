// The tab-stop mark a user toggles on a cell, the tab stops' activity on a
// screen group, and the summary series saved with its mark cleared.
#include <algorithm>

#include "tests/display/controller/screens_fixture.h"
#include "tests/support/log_capture.h"

namespace controller_test {
namespace {

// Checks how toggling a tab stop and saving a study's series change the marks, the activity flag
// and the messages sent. A recorder registered with the router receives the save-state messages,
// and its callback copies each one's words into save_words_, so the tests can count messages and
// compare their contents. The recorder has to be registered before a toggle for its message to be
// counted.
class StudySavesTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        // A skip or fatal failure in the base SetUp does not stop this one, so it has to return
        // itself.
        if (IsSkipped() || HasFatalFailure()) return;
        saves_.reset(new seam_test::recorder("saves", &log_, {update_save_state_message}));
        ASSERT_TRUE(saves_->make());
        ASSERT_EQ(saves_->register_with_router(), 0);
        saves_->on_message = [this](uint32_t, shell_word* words, int count) {
            // Null words give an empty entry, so the vector's size still counts every message.
            save_words_.emplace_back(words, words + (words ? count : 0));
        };
        build_scene();
    }
    void TearDown() override {
        // The recorder holds a pointer to log_, so it goes before the base fixture is torn down.
        saves_.reset();
        screens_test::TearDown();
    }
    std::unique_ptr<seam_test::recorder> saves_;
    std::vector<std::vector<shell_word>> save_words_;
};

TEST_P(StudySavesTest, a_toggled_tabstop_is_marked_announced_and_makes_the_group_active) {
    const widget_image_ref first = cell(0, 0, 0, 0);
    image_tree_ref image;
    ASSERT_EQ(first->get_associated_image(image), 0);
    ASSERT_EQ(c_->determine_tabstop_activity_setting(0), 0);
    EXPECT_EQ(c_->get_tabstops_active(), 0);

    ASSERT_EQ(series_widget(0, 0, 0)->set_selected(1), 0);
    ASSERT_EQ(c_->toggle_tabstop_for_image(0, first), 0);
    EXPECT_EQ(image->get_tabstop(), 1);
    EXPECT_EQ(first->canvas_of()->canvas_marker_shown(0), 1);
    EXPECT_EQ(c_->get_tabstops_active(), 1);
    // Twice leaves the image as it was, announced both times.
    ASSERT_EQ(c_->toggle_tabstop_for_image(0, first), 0);
    EXPECT_EQ(image->get_tabstop(), 0);
    EXPECT_EQ(first->canvas_of()->canvas_marker_shown(0), 0);
    EXPECT_EQ(c_->get_tabstops_active(), 0);
    // Fatal on a mismatch, because the next line indexes entry 1.
    ASSERT_EQ(save_words_.size(), 2u);
    EXPECT_EQ(save_words_[1], (std::vector<shell_word>{41, 66}));

    // A multi-frame series keeps no tab stops.
    series_tree_ref series;
    ASSERT_EQ(get_series_parent(image, series), 0);
    series->set_multiframe(1);
    // The toggle still returns 0, but sets no mark and sends nothing: the count stays at 2.
    ASSERT_EQ(c_->toggle_tabstop_for_image(0, first), 0);
    EXPECT_EQ(image->get_tabstop(), 0);
    EXPECT_EQ(save_words_.size(), 2u);
    EXPECT_EQ(c_->toggle_tabstop_for_image(0, widget_image_ref()), -1);
}

TEST_P(StudySavesTest, a_removed_summary_series_is_saved_and_its_mark_cleared) {
    rq_log_capture cap;
    a_->set_summary_series_modified(1);
    // Finding no summary series is logged at level D and still returns 0 with the mark cleared.
    ASSERT_EQ(c_->save_summary_series(0, a_), 0);
    EXPECT_EQ(a_->get_summary_series_modified(), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "image_controller_class::save_summary_series: could not get summary series"));
    EXPECT_FALSE(rq_logged(cap, 'E', "Problem sending"));
    EXPECT_EQ(c_->save_tabstops(0, a_), 0);
    EXPECT_EQ(c_->save_tabstops(0, study(43, "1.43")), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_controller_class::save_tabstops: could not get first series"));
}

INSTANTIATE_TEST_SUITE_P(Databases, StudySavesTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
