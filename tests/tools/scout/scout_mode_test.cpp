// The scout mode's logic over the same scene: the scout button follows
// whether a shown study has a scout in any of its series, the mode is left
// when none has, and each display change gives one window per study cell.
#include "tests/shell/seam/all_rights.h"
#include "tests/tools/scout/scout_fixture.h"
#include "tools/scout/scout_mode.h"
#include "tools/scout/scout_zoom_dialog.h"

namespace scout_test {

// The window half recorded.
class recording_mode : public scout_mode_dialog_class {
public:
    // Returning 0 reports the window as opened, so the caller carries on to the next cell while
    // only the order and arguments are kept.
    int create_scout_window(int32_t screen, int32_t position) override {
        calls.push_back("open " + std::to_string(screen) + " " + std::to_string(position));
        return 0;
    }
    int close_scout_windows() override {
        calls.push_back("close");
        return 0;
    }
    std::vector<std::string> calls;
};

// The tests call mode_'s handlers themselves, then read what it did from calls and from the button
// state and mode held by c_.
class ScoutModeTest : public ScoutTest {
protected:
    int32_t button_state() {
        // Starts at -1 so that a value left unwritten cannot pass for a released button.
        int32_t value = -1;
        c_->get_state(SCOUT_BUTTON, &value);
        return value;
    }
    recording_mode mode_;
    rq_all_rights rights_;
};

TEST_P(ScoutModeTest, TheButtonFollowsTheScoutsAndTheModeIsLeftWithoutOne) {
    // The mode must be on first, or the last row could not show it being left.
    ASSERT_EQ(c_->set_current_mode(SCOUT_OPERATING_MODE), 0);
    struct row {
        const char* what;
        std::function<void()> change;
        int32_t state, mode;
    };
    // The rows build on each other: the second moves the scout from axial_ to other_, the third
    // takes it from there, so their order matters.
    const std::vector<row> rows = {
        {"a scout in the first series", [] {}, 1, SCOUT_OPERATING_MODE},
        {"a scout only in the last series",
         [this] {
             // A failed ASSERT leaves only the lambda; the row's checks still run.
             ASSERT_EQ(axial_->remove_scout_image(scout_), 0);
             ASSERT_EQ(other_->add_scout_image(scout_), 0);
         },
         1, SCOUT_OPERATING_MODE},
        {"no scout", [this] { ASSERT_EQ(other_->remove_scout_image(scout_), 0); }, 0, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.change();
        EXPECT_EQ(mode_.check_if_valid_mode(), 0);
        EXPECT_EQ(button_state(), r.state);
        EXPECT_EQ(c_->get_current_operating_mode(), r.mode);
    }
}

TEST_P(ScoutModeTest, EachDisplayChangeClosesTheWindowsAndOpensOnePerStudyCell) {
    // Outside the mode nothing opens.
    EXPECT_EQ(mode_.spawn_dialogs(), 0);
    // The close comes even when nothing may open.
    EXPECT_EQ(mode_.calls, std::vector<std::string>{"close"});
    ASSERT_EQ(c_->set_current_mode(SCOUT_OPERATING_MODE), 0);
    std::vector<std::string> want;
    // One cell per screen, at position 0: two screens would give "open 0 0", "open 1 0".
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) want.push_back("open " + std::to_string(s) + " 0");
    for (uint32_t message : {patient_change_end_message, study_change_end_message, study_mode_change_end_message,
                             format_change_end_message}) {
        SCOPED_TRACE(message);
        mode_.calls.clear();
        ASSERT_TRUE(mode_.handles(message));
        port::win::LRESULT result = 0;
        ASSERT_TRUE(mode_.take_internal_message(message, 0, 0, &result));
        // The old windows have to close before the first new one opens, so the whole sequence is
        // compared, not just its members.
        std::vector<std::string> expected{"close"};
        expected.insert(expected.end(), want.begin(), want.end());
        EXPECT_EQ(mode_.calls, expected);
        EXPECT_EQ(button_state(), 1);
    }
    // The series mode keeps the windows.
    mode_.calls.clear();
    port::win::LRESULT result = 0;
    // The message is still taken, though it neither closes nor opens a window.
    ASSERT_TRUE(mode_.take_internal_message(series_mode_changed_message, 0, 0, &result));
    EXPECT_TRUE(mode_.calls.empty());
}

// The scout windows' own tools keep the windows; any other mode closes them.
TEST_P(ScoutModeTest, TheWindowsOwnToolsKeepTheWindows) {
    ASSERT_EQ(mode_.create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
    ASSERT_EQ(mode_.start_mode(SCOUT_OPERATING_MODE), 0);
    // The table returns to the scout mode after each tool, so 140, 72 and 1 are each entered from
    // it; only 1 closes the windows.
    const struct {
        int32_t mode;
        bool closed;
    } changes[] = {{140, false}, {SCOUT_OPERATING_MODE, false}, {72, false}, {SCOUT_OPERATING_MODE, false},
                   {1, true}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.mode);
        mode_.calls.clear();
        ASSERT_EQ(c_->set_current_mode(c.mode), 0);
        // The controller already holds the new mode when the dialog is told of it by hand.
        mode_.mode_change(1, c.mode, 1, SCOUT_OPERATING_MODE);
        // Only the last call counts: an empty list, or a close followed by an open, is taken as
        // windows kept.
        EXPECT_EQ(!mode_.calls.empty() && mode_.calls.back() == "close", c.closed);
    }
}

// A derived suite does not inherit the instantiation of ScoutTest; without this line its tests
// would not run.
INSTANTIATE_TEST_SUITE_P(Sqlite, ScoutModeTest, ::testing::Values("sqlite"));

}  // namespace scout_test
