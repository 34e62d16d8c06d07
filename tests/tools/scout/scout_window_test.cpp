// The scout window over the same scene, its template's scroll control in
// place: the range, value and number follow the scout shown, and the five
// scroll operations move the scout and keep them in step.
#include "display/layout/layout_shell.h"
#include "port/components/components.h"
#include "port/controls/std_controls.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/tools/scout/scout_fixture.h"
#include "tools/scout/scout_window_nt.h"

namespace scout_test {

class ScoutWindowTest : public ScoutTest {
protected:
    void SetUp() override {
        ScoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port::components::register_components();
        // Four more scouts on the series' list: five in all.
        for (int k = 1; k < 5; ++k) {
            image_tree_ref more(image(9000 + k));
            more->set_attribute(wk::object.sop_instance_uid, ("1.9." + std::to_string(k)).c_str());
            more->set_attribute(wk::object.image_number, std::to_string(k + 1).c_str());
            more->set_attribute(wk::object_detail.image_position_patient, "-192\\0\\192");
            more->set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\0\\-1");
            more->set_attribute(wk::object_detail.frame_of_reference_uid, k_frame);
            more->set_attribute(wk::object_detail.pixel_spacing, "1.5\\1.5");
            more->set_attribute(wk::object_detail.rows, 256L);
            more->set_attribute(wk::object_detail.columns, 256L);
            ASSERT_EQ(axial_->add_scout_image(more), 0);
        }
        // The list's own nodes, in its order.
        image_tree_ref walk;
        for (int rc = axial_->get_first_scout_image(walk); rc == 0 && walk;
             rc = axial_->get_next_scout_image(image_tree_ref(walk), walk))
            scouts_.push_back(walk);
        ASSERT_EQ(scouts_.size(), 5u);
        ASSERT_EQ(c_->set_current_mode(SCOUT_OPERATING_MODE), 0);
        window_ = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (window_) window_->close_scout_window();
        ScoutTest::TearDown();
    }
    std::string number() {
        port::afx::CString text;
        window_->GetDlgItemText(SCOUT_NUMBER_STATIC, text);
        return text.GetString();
    }
    int shown() {
        const image_tree_ref& now = window_->get_scout_controller()->get_current_scout_image();
        for (size_t i = 0; i < scouts_.size(); ++i)
            if (scouts_[i].get() == now.get()) return static_cast<int>(i);
        return -1;
    }
    std::vector<image_tree_ref> scouts_;
    scout_zoom_dialog_class_nt* window_ = nullptr;
    rq_all_rights rights_;
};

TEST_P(ScoutWindowTest, TheScrollControlFollowsTheScoutAndItsOperationsMoveIt) {
    ASSERT_TRUE(window_->m_scroll.GetSafeHwnd());
    ASSERT_EQ(window_->set_scout_scrollbar(), 0);
    EXPECT_EQ(window_->m_scroll.GetMinimum(), 1);
    EXPECT_EQ(window_->m_scroll.GetMaximum(), 5);
    EXPECT_EQ(window_->m_scroll.GetValue(), 1);
    EXPECT_EQ(number(), "1");
    using operation = int (scout_zoom_dialog_class_nt::*)(int32_t, int32_t);
    const struct {
        const char* what;
        operation op;
        int32_t value;  // the control's new value the event brings
        int scout;      // the scout shown after, from 0
    } steps[] = {
        {"right arrow", &scout_zoom_dialog_class_nt::handle_hscroll_right_click_event, 2, 1},
        {"thumb to 3", &scout_zoom_dialog_class_nt::handle_hscroll_thumb_drag_event, 3, 2},
        {"page right to 5", &scout_zoom_dialog_class_nt::handle_hscroll_page_down_event, 5, 4},
        {"right arrow at the last", &scout_zoom_dialog_class_nt::handle_hscroll_right_click_event, 5, 4},
        {"left arrow", &scout_zoom_dialog_class_nt::handle_hscroll_left_click_event, 4, 3},
        {"page left to 1", &scout_zoom_dialog_class_nt::handle_hscroll_page_up_event, 1, 0},
        {"left arrow at the first", &scout_zoom_dialog_class_nt::handle_hscroll_left_click_event, 1, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ((window_->*s.op)(0, s.value), 1);
        EXPECT_EQ(shown(), s.scout);
        EXPECT_EQ(window_->get_scout_position(), s.scout);
        EXPECT_EQ(number(), std::to_string(s.scout + 1));
    }
}

// A second of dragging the border, a size every 40 ms: no rebuild while it
// lasts, one 50 ms after the last size change; a size asked at once
// rebuilds without the timer.
TEST_P(ScoutWindowTest, ASecondOfResizingRebuildsTheScoutOnceAfterTheLastSize) {
    port::fake_clock* clock = display_.clock();
    ASSERT_NE(clock, nullptr);
    port::win::RECT start{};
    window_->GetWindowRect(&start);
    const int w = start.right - start.left, h = start.bottom - start.top;
    const int32_t before = window_->resizes;
    for (int i = 1; i <= 25; ++i) {
        window_->SetWindowPos(nullptr, 0, 0, w + 4 * i, h + 2 * i,
                              port::win::SWP_NOMOVE | port::win::SWP_NOZORDER | port::win::SWP_NOACTIVATE);
        display_.run_until([] { return false; }, std::chrono::milliseconds(40));
        ASSERT_EQ(window_->resizes, before) << "after size " << i;
    }
    const uint64_t last = clock->monotonic_ms() - 40;
    ASSERT_TRUE(display_.run_until([&] { return window_->resizes == before + 1; }, std::chrono::seconds(1)));
    EXPECT_GE(clock->monotonic_ms() - last, static_cast<uint64_t>(SCOUT_RESIZE_DELAY_MS));
    EXPECT_LE(clock->monotonic_ms() - last, static_cast<uint64_t>(SCOUT_RESIZE_DELAY_MS) + 5);
    display_.run_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(window_->resizes, before + 1);
    window_->resize_now = 1;
    window_->SetWindowPos(nullptr, 0, 0, w, h, port::win::SWP_NOMOVE | port::win::SWP_NOZORDER);
    EXPECT_EQ(window_->resizes, before + 2);
    EXPECT_EQ(window_->resize_now, 0);
    display_.run_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(window_->resizes, before + 2);
}

// Without a stored place the window opens centred on its study's screen,
// its square below the whole button row; a stored place wins.
TEST_P(ScoutWindowTest, AWindowWithoutAStoredPlaceOpensCentredOnItsScreen) {
    screen_rectangle small;
    ASSERT_EQ(get_display_station().get_screen(0, small), 0);
    // A screen that holds the window: a smaller one keeps it at the corner.
    const screen_rectangle area{0, 0, 1280, 1024};
    ASSERT_EQ(get_display_station().set_screens({area}), 0);
    // A closed window stores its place: none is left from before.
    window_->close_scout_window();
    get_window_positions().clear();
    window_ = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0);
    ASSERT_NE(window_, nullptr);
    port::win::RECT r{};
    window_->GetWindowRect(&r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_GE(w, SCOUT_DEFAULT_SIDE) << area.left << " " << area.top << " " << area.width << " " << area.height << " at " << r.left << " " << r.top << " " << w << " " << h;
    EXPECT_GE(h, SCOUT_DEFAULT_SIDE);
    EXPECT_LE(std::abs(r.left - (area.left + (area.width - w) / 2)), 1);
    EXPECT_LE(std::abs(r.top - (area.top + (area.height - h) / 2)), 1);
    window_position_record stored;
    stored.window_name = window_->window_position_name();
    stored.x = area.left + 7;
    stored.y = area.top + 9;
    stored.width = 333;
    stored.height = 355;
    get_window_positions().store(stored);
    scout_zoom_dialog_class_nt* placed = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0);
    ASSERT_NE(placed, nullptr);
    placed->GetWindowRect(&r);
    EXPECT_EQ(r.left, stored.x);
    EXPECT_EQ(r.top, stored.y);
    EXPECT_EQ(r.right - r.left, stored.width);
    placed->close_scout_window();
    window_->close_scout_window();
    window_ = nullptr;
    get_window_positions().clear();
    get_display_station().set_screens({small});
}

// The opener's dialog factors reach the window and, from it, its spine
// labelling dialog.
TEST_P(ScoutWindowTest, TheOpenersDialogFactorsReachTheWindowAndItsSpineDialog) {
    scout_zoom_dialog_class_nt* scaled = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0, 1.5f, 1.25f);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->scale_x(), 1.5f);
    EXPECT_EQ(scaled->scale_y(), 1.25f);
    ASSERT_TRUE(scaled->spine_dialog);
    EXPECT_EQ(scaled->spine_dialog->scale_x(), 1.5f);
    EXPECT_EQ(scaled->spine_dialog->scale_y(), 1.25f);
    scaled->close_scout_window();
}

// The other edition's window: a plain scroll bar, four buttons before the
// navigation one and no summary or spine button; the bar's steps move the
// scout and stop at the ends.
TEST_P(ScoutWindowTest, TheOtherEditionStepsWithAPlainScrollBar) {
    set_display_vantrel_edition(1);
    scout_zoom_dialog_class_nt* other = open_scout_window(port::afx::CWnd::FromHandle(parent_), 0, 0);
    set_display_vantrel_edition(0);
    ASSERT_NE(other, nullptr);
    const port::win::HWND bar = other->scroll_bar();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(other->m_scroll.GetSafeHwnd());
    EXPECT_EQ(other->button(SCOUT_SUMMARY_BUTTON), nullptr);
    EXPECT_EQ(other->button(SCOUT_SPINE_BUTTON), nullptr);
    EXPECT_NE(other->button(SCOUT_NAVIGATION_BUTTON), nullptr);
    ASSERT_EQ(other->set_scout_scrollbar(), 0);
    auto step = [&](port::win::UINT code, int position = 0) {
        other->SendMessage(port::win::WM_HSCROLL, (static_cast<port::win::WPARAM>(position) << 16) | code,
                           static_cast<port::win::LPARAM>(bar.id()));
        return other->get_scout_position();
    };
    EXPECT_EQ(other->get_scout_position(), 0);
    EXPECT_EQ(step(port::win::SB_LINERIGHT), 1);
    EXPECT_EQ(step(port::win::SB_THUMBPOSITION, 5), 2);  // one scout on from the bar's place
    EXPECT_EQ(step(port::win::SB_LINELEFT), 1);
    for (int i = 0; i < 6; ++i) step(port::win::SB_LINERIGHT);
    EXPECT_EQ(other->get_scout_position(), 4);
    EXPECT_EQ(step(port::win::SB_LINERIGHT), 4);
    other->close_scout_window();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ScoutWindowTest, ::testing::Values("sqlite"));

}  // namespace scout_test
