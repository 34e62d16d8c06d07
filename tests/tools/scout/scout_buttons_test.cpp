// The scout window's button row over the same scene as the scroll tests:
// each button moves the setting it mirrors, the frozen mode leaves the
// row alone, the canvas's clicks hide the window or switch its tools by
// the mode, and the row shrinks with the window but never grows.
#include "port/components/components.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/tools/scout/scout_fixture.h"
#include "tools/scout/scout_window_nt.h"
#include "tools/toolbars/multibutton.h"

namespace scout_test {

class ScoutButtonsTest : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::components::register_components();
        ASSERT_EQ(c_->set_mode(SCOUT_OPERATING_MODE), 0);
        window_ = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0);
        ASSERT_NE(window_, nullptr);
        sc_ = window_->get_scout_controller();
    }
    void TearDown() override {
        sc_.release();
        if (window_) window_->close_scout_window();
        ScoutTest::TearDown();
    }
    // The notification a pressed button posts, delivered as the window gets it.
    void press(int32_t id, int32_t state) {
        window_->SendMessage(WM_MULTIBUTTON_CLICK, static_cast<port::win::WPARAM>(id), state);
    }
    // Button states and the controller's settings they mirror.
    struct row {
        int32_t multiline, navigation, crop;
    };
    row buttons() {
        return {window_->button_state(SCOUT_MULTILINE_BUTTON), window_->button_state(SCOUT_NAVIGATION_BUTTON),
                window_->button_state(SCOUT_CROP_BUTTON)};
    }
    row settings() { return {sc_->multiple_lines_setting, sc_->navigation_setting, sc_->crop_setting}; }
    scout_zoom_dialog_class_nt* window_ = nullptr;
    scout_controller_ref sc_;
    rq_all_rights rights_;
};

TEST_P(ScoutButtonsTest, TheRowHoldsSevenButtonsRightOfTheScoutNumber) {
    port::win::RECT number{};
    window_->GetDlgItem(SCOUT_NUMBER_STATIC)->GetWindowRect(&number);
    window_->ScreenToClient(&number);
    int32_t right = number.right;
    for (int32_t id : {SCOUT_DOCK_BUTTON, SCOUT_WINDOW_LEVEL_BUTTON, SCOUT_MULTILINE_BUTTON, SCOUT_CROP_BUTTON,
                       SCOUT_SUMMARY_BUTTON, SCOUT_NAVIGATION_BUTTON, SCOUT_SPINE_BUTTON}) {
        CMultibutton* b = window_->button(id);
        ASSERT_NE(b, nullptr) << id;
        port::win::RECT r{};
        b->GetWindowRect(&r);
        window_->ScreenToClient(&r);
        EXPECT_EQ(r.top, 0) << id;
        EXPECT_GE(r.left, right) << id;
        right = r.left + 1;
    }
    EXPECT_GT(window_->initial_button_size, 0);
}

// Each step a notification and the states of the three buttons and of the
// settings after it: they always agree, and mode 3 changes nothing.
TEST_P(ScoutButtonsTest, SettingsMirrorTheButtonsAndTheFrozenModeIgnoresThem) {
    const struct {
        const char* what;
        int32_t mode, id, state;
        row after;
    } steps[] = {
        {"multiline on", SCOUT_OPERATING_MODE, SCOUT_MULTILINE_BUTTON, 1, {1, 0, 0}},
        {"navigation on releases multiline", SCOUT_OPERATING_MODE, SCOUT_NAVIGATION_BUTTON, 1, {0, 1, 0}},
        {"multiline on releases navigation", SCOUT_OPERATING_MODE, SCOUT_MULTILINE_BUTTON, 1, {1, 0, 0}},
        {"crop on", SCOUT_OPERATING_MODE, SCOUT_CROP_BUTTON, 1, {1, 0, 1}},
        {"frozen: multiline off ignored", SCOUT_FROZEN_MODE, SCOUT_MULTILINE_BUTTON, 0, {1, 0, 1}},
        {"frozen: crop off ignored", SCOUT_FROZEN_MODE, SCOUT_CROP_BUTTON, 0, {1, 0, 1}},
        {"crop off", SCOUT_OPERATING_MODE, SCOUT_CROP_BUTTON, 0, {1, 0, 0}},
        {"an unknown id", SCOUT_OPERATING_MODE, 4711, 1, {1, 0, 0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(c_->set_current_mode(s.mode), 0);
        press(s.id, s.state);
        const row b = buttons(), v = settings();
        EXPECT_EQ(b.multiline, s.after.multiline);
        EXPECT_EQ(b.navigation, s.after.navigation);
        EXPECT_EQ(b.crop, s.after.crop);
        EXPECT_EQ(v.multiline, b.multiline);
        EXPECT_EQ(v.navigation, b.navigation);
        EXPECT_EQ(v.crop, b.crop);
    }
    // The dock button too keeps its state in mode 3.
    ASSERT_EQ(c_->set_current_mode(SCOUT_FROZEN_MODE), 0);
    const int32_t dock = window_->button_state(SCOUT_DOCK_BUTTON);
    press(SCOUT_DOCK_BUTTON, 1 - dock);
    EXPECT_EQ(window_->button_state(SCOUT_DOCK_BUTTON), dock);
}

// The canvas's right and middle buttons by the mode the controller is in.
TEST_P(ScoutButtonsTest, TheCanvasClicksActByTheMode) {
    ASSERT_EQ(window_->show_scout(1, 0), 0);
    const struct {
        const char* what;
        int32_t mode;
        bool middle;
        bool shown;      // the window after
        row after;       // the buttons after
    } steps[] = {
        {"right in window level keeps the window", SCOUT_WINDOW_LEVEL_MODE, false, true, {0, 0, 0}},
        {"middle in the scout mode: multiline", SCOUT_OPERATING_MODE, true, true, {1, 0, 0}},
        {"middle again: multiline off", SCOUT_OPERATING_MODE, true, true, {0, 0, 0}},
        {"middle in spine labelling: navigation", SPINE_LABEL_MODE, true, true, {0, 1, 0}},
        {"right in the scout mode hides", SCOUT_OPERATING_MODE, false, false, {0, 0, 0}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(c_->set_current_mode(s.mode), 0);
        if (s.middle)
            window_->handle_middle_up_image(10, 10, 258);
        else
            window_->handle_right_up_image(10, 10, 258);
        EXPECT_EQ(window_->IsWindowVisible() != 0, s.shown);
        EXPECT_EQ(window_->scout_shown != 0, s.shown);
        const row b = buttons();
        EXPECT_EQ(b.multiline, s.after.multiline);
        EXPECT_EQ(b.navigation, s.after.navigation);
        EXPECT_EQ(sc_->multiple_lines_setting, b.multiline);
        EXPECT_EQ(sc_->navigation_setting, b.navigation);
    }
}

TEST_P(ScoutButtonsTest, SpineLabellingHoldsItsModeAndLeavesNavigationOnly) {
    press(SCOUT_NAVIGATION_BUTTON, 1);
    sc_->multiple_lines_setting = 1;
    window_->button(SCOUT_MULTILINE_BUTTON)->set_current_state(1);
    press(SCOUT_SPINE_BUTTON, 1);
    EXPECT_EQ(c_->get_current_mode(), SPINE_LABEL_MODE);
    const row b = buttons();
    EXPECT_EQ(b.multiline, 0);
    EXPECT_EQ(b.navigation, 1);
    EXPECT_EQ(sc_->multiple_lines_setting, 0);
    EXPECT_EQ(sc_->navigation_setting, 1);
    // Window level on the scout and back: spine labelling takes the mouse again.
    press(SCOUT_WINDOW_LEVEL_BUTTON, 1);
    EXPECT_NE(c_->get_current_mode(), SPINE_LABEL_MODE);
    press(SCOUT_WINDOW_LEVEL_BUTTON, 0);
    EXPECT_EQ(c_->get_current_mode(), SPINE_LABEL_MODE);
    press(SCOUT_SPINE_BUTTON, 0);
    EXPECT_NE(c_->get_current_mode(), SPINE_LABEL_MODE);
    EXPECT_EQ(window_->button_state(SCOUT_SPINE_BUTTON), 0);
}

// Narrower than the row needs the buttons keep their size; between, they
// shrink to a seventh of what is left; wider, they never pass the first size.
TEST_P(ScoutButtonsTest, TheRowShrinksWithTheWindowButNeverGrows) {
    port::win::RECT anchor{};
    window_->GetDlgItem(SCOUT_NUMBER_STATIC)->GetWindowRect(&anchor);
    window_->ScreenToClient(&anchor);
    const int32_t x = anchor.right + 10, first = window_->initial_button_size;
    port::win::RECT now{};
    window_->button(SCOUT_DOCK_BUTTON)->GetWindowRect(&now);
    const struct {
        int cx;
        int moved;
        int side;  // the dock button's width after
    } sizes[] = {
        {x + 10 + 7 * 20 - 1, 0, static_cast<int>(now.right - now.left)},
        {x + 10 + 7 * 25, 7, 25},
        {x + 10 + 7 * (first + 30), 7, first},
        {x + 10 + 7 * (first + 30), 0, first},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.cx);
        EXPECT_EQ(window_->lay_out_buttons(s.cx), s.moved);
        port::win::RECT r{};
        window_->button(SCOUT_DOCK_BUTTON)->GetWindowRect(&r);
        EXPECT_EQ(r.right - r.left, s.side);
    }
}

// The study's dock state and the user's setting choose; a slot without room
// for the scout beside its image keeps it free and says so on the study.
TEST_P(ScoutButtonsTest, PositionFollowsTheStudysStateAndASmallSlotKeepsItFree) {
    const study_tree_ref study = window_->get_shown_study();
    ASSERT_TRUE(study);
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile) profile = new user_display_config_class;
    const struct {
        int32_t state, setting;
        int32_t docked, state_after;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 1, 0, 1},  // docked by the setting, but the slot has no room
        {2, 0, 0, 1},
        {1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.setting));
        study->scout_dock_state = c.state;
        profile->scout_docked = c.setting;
        EXPECT_EQ(window_->position_scout(), 0);
        EXPECT_EQ(window_->docked, c.docked);
        EXPECT_EQ(window_->button_state(SCOUT_DOCK_BUTTON), c.docked);
        EXPECT_EQ(study->scout_dock_state, c.state_after);
    }
    profile->scout_docked = 0;
    study->scout_dock_state = 0;
    // Shown and hidden: the study's flag follows, and hiding releases navigation.
    EXPECT_EQ(window_->show_scout(1, 0), 0);
    EXPECT_EQ(study->scout_shown, 1);
    press(SCOUT_NAVIGATION_BUTTON, 1);
    EXPECT_EQ(window_->show_scout(0, 0), 0);
    EXPECT_EQ(study->scout_shown, 0);
    EXPECT_EQ(window_->button_state(SCOUT_NAVIGATION_BUTTON), 0);
    EXPECT_EQ(sc_->navigation_setting, 0);
}

// A wheel elsewhere than over a docked scout goes on to the other dialogs.
TEST_P(ScoutButtonsTest, TheWheelOverAFreeScoutPassesOn) {
    message_router_class* router = get_message_router();
    ASSERT_NE(router, nullptr);
    ASSERT_EQ(window_->docked, 0);
    router->set_message_consumed(0);
    send_message_words(image_mouse_wheel_message, {10, 10, 1});
    EXPECT_NE(router->message_consumed(), static_cast<uint32_t>(image_mouse_wheel_message));
    EXPECT_EQ(window_->mouse_over_docked_scout, 0);
}

// A maximize fills the chosen screen; minimized and restored it fills again.
TEST_P(ScoutButtonsTest, MaximizeFillsTheChosenScreenAgainAfterARestore) {
    ASSERT_EQ(window_->show_scout(1, 0), 0);
    auto fills = [&] {
        screen_rectangle area;
        if (get_display_station().get_screen(window_->maximize_screen, area) != 0) return false;
        port::win::RECT r{};
        window_->GetWindowRect(&r);
        return r.left == area.left && r.top == area.top && r.right - r.left == area.width &&
               r.bottom - r.top == area.height;
    };
    window_->SendMessage(port::win::WM_SYSCOMMAND, port::win::SC_MAXIMIZE, 0);
    EXPECT_TRUE(fills());
    window_->MoveWindow(5, 5, 300, 300, port::win::TRUE);
    window_->show_state_before_minimize = port::win::SW_SHOWMAXIMIZED;
    window_->SendMessage(port::win::WM_SYSCOMMAND, port::win::SC_RESTORE, 0);
    EXPECT_TRUE(fills());
    // Restoring a window that was normal leaves it where it is.
    window_->MoveWindow(5, 5, 300, 300, port::win::TRUE);
    window_->SendMessage(port::win::WM_SYSCOMMAND, port::win::SC_RESTORE, 0);
    EXPECT_FALSE(fills());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ScoutButtonsTest, ::testing::Values("sqlite"));

}  // namespace scout_test
