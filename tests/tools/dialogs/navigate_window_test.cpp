// The navigation window over the real widgets and the test kit's display
// with its virtual clock: the scroll bar offered at a cell's left edge, the
// drag's box, its positions and its end by the watch timer, the locks of
// wheel and drag paging, the wheel, Home and End, and the bar's scrolls.
#include <gtest/gtest.h>

#include "port/controls/std_controls.h"
#include "tests/tools/navigation/navigation_fixture.h"
#include "tools/dialogs/navigate_dialog_nt.h"

namespace navigation_test {
namespace {

// The window with the left button held by the test.
class test_window : public navigate_dialog_class_nt {
public:
    bool button = false;
    // The window's own reading of the button, through the input queue.
    bool queued = false;

protected:
    bool left_button_down() const override { return queued ? navigate_dialog_class_nt::left_button_down() : button; }
};

class NavigateWindow : public navigation_test {
protected:
    void SetUp() override {
        navigation_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        window_ = static_cast<test_window*>(nav_.get());
        watch_.reset(new seam_test::recorder("watch", &watch_log_, {reset_tool_modes_message, override_cursor_message}));
        ASSERT_TRUE(watch_->make());
        ASSERT_EQ(watch_->register_with_router(), 0);
        watch_->on_message = [this](uint32_t m, shell_word* w, int n) {
            watched_.push_back(std::to_string(m) + (n > 0 && w ? " " + std::to_string(w[0] != 0) : ""));
        };
    }
    void TearDown() override {
        watch_.reset();
        navigation_test::TearDown();
    }
    norva_ref_ptr<navigate_dialog_class> make_navigator() override { return new test_window; }
    int32_t height(int32_t series = 0) {
        port::win::RECT r{};
        port::win::GetClientRect(cell(0, 0, series, 0)->canvas_of()->m_hWnd, &r);
        return r.bottom - r.top;
    }
    void press(int32_t x, int32_t y, int32_t series = 0) {
        window_->button = true;
        send3(image_left_down_message, x, y, uid(series));
    }
    void send3(uint32_t m, int32_t x, int32_t y, int32_t cell_uid) {
        shell_word w[3] = {x, y, cell_uid};
        get_message_router()->send_message(m, w, 3);
    }
    void move(int32_t x, int32_t y, int32_t series = 0) { send3(image_mouse_move_message, x, y, uid(series)); }
    void release_elsewhere() { window_->button = false; }

    test_window* window_ = nullptr;
    std::unique_ptr<seam_test::recorder> watch_;
    std::vector<std::string> watch_log_, watched_;
};

TEST_P(NavigateWindow, TheBarIsOfferedNearTheLeftEdgeAndShowsAfterAWhile) {
    scene(2, 2, {20});
    move(30, 40);
    EXPECT_EQ(window_->scrollbar(), nullptr);
    move(29, 40);
    ASSERT_NE(window_->scrollbar(), nullptr);
    const port::win::HWND bar = window_->scrollbar()->m_hWnd;
    const port::win::HWND control = port::win::GetDlgItem(bar, SERIES_SCROLLBAR_CONTROL);
    int lo = -1, hi = -1;
    ASSERT_TRUE(port::win::GetScrollRange(control, port::win::SB_CTL, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 19);
    port::win::RECT r{}, first{};
    port::win::GetWindowRect(bar, &r);
    port::win::GetWindowRect(cell(0, 0, 0, 0)->canvas_of()->m_hWnd, &first);
    EXPECT_EQ(r.left, first.left);
    EXPECT_EQ(r.top, first.top);
    EXPECT_EQ(r.right - r.left, SCROLLBAR_OFFER_WIDTH);
    EXPECT_FALSE(port::win::IsWindowVisible(bar));
    // Passing over it for 299 ms never shows it: the pointer has gone at
    // the 300-ms check.
    port::win::SetCursorPos(r.left + 5, r.top + 20);
    display_.input().wait(std::chrono::milliseconds(SCROLLBAR_SHOW_MS - 1));
    port::win::SetCursorPos(r.right + 40, r.top + 20);
    display_.input().wait(std::chrono::milliseconds(SCROLLBAR_HIDE_MS));
    EXPECT_FALSE(port::win::IsWindowVisible(bar));
    EXPECT_EQ(window_->scrollbar()->get_show_timer_id(), 0);
    window_->scrollbar()->start_show_timer();
    port::win::SetCursorPos(r.left + 5, r.top + 20);
    display_.clock()->advance(SCROLLBAR_SHOW_MS);
    EXPECT_TRUE(display_.run_until([&] { return port::win::IsWindowVisible(bar) != 0; }, std::chrono::seconds(5)));
    // Away from it while the thumb is dragged, it stays through a check;
    // the drag ended, the next check hides it.
    port::win::SendMessage(bar, port::win::WM_VSCROLL, port::win::SB_THUMBTRACK, 0);
    port::win::SetCursorPos(r.right + 40, r.top + 20);
    display_.input().wait(std::chrono::milliseconds(SCROLLBAR_HIDE_MS + 10));
    EXPECT_TRUE(port::win::IsWindowVisible(bar));
    port::win::SendMessage(bar, port::win::WM_VSCROLL, port::win::SB_ENDSCROLL, 0);
    display_.input().wait(std::chrono::milliseconds(SCROLLBAR_HIDE_MS + 10));
    EXPECT_FALSE(port::win::IsWindowVisible(bar));
}

// The press box is 80 by 20: 40 pixels sideways or 10 up or down stays in
// it, 41 or 11 starts the drag.
TEST_P(NavigateWindow, ADragStartsOutsideThePressBox) {
    scene(1, 1, {41});
    struct row {
        int32_t dx, dy, drags;
    } rows[] = {{40, 0, 0}, {41, 0, 1}, {-40, 0, 0}, {-41, 0, 1}, {0, 10, 0}, {0, 11, 1}, {0, -11, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + ", " + std::to_string(r.dy));
        press(100, 100);
        move(100 + r.dx, 100 + r.dy);
        EXPECT_EQ(window_->get_dragging(), r.drags);
        // A drag leaves its release to be swallowed by the tool taking it.
        EXPECT_EQ(take_drag_paged(), r.drags);
        release_elsewhere();
        window_->drag_watch();
        window_->reset_drag();
    }
    // A press in another cell does not start one here.
    scene(1, 1, {41, 41}, 1, 2);
    press(100, 100, 1);
    move(100, 150, 0);
    EXPECT_EQ(window_->get_dragging(), 0);
}

// A move handled while the user's next press waits behind it in the queue
// is no drag: the button is up as far as the messages handled go.
TEST_P(NavigateWindow, APressStillQueuedStartsNoDrag) {
    scene(1, 1, {41});
    window_->queued = true;
    press(100, 100);
    port::win::POINT at{100, 100};
    port::win::ClientToScreen(cell(0, 0, 0, 0)->canvas_of()->m_hWnd, &at);
    port::input_event e;
    e.kind = port::input_event::press;
    e.screen = at;
    port::input_feed(e);
    move(100, 150);
    EXPECT_EQ(window_->get_dragging(), 0);
    EXPECT_EQ(take_drag_paged(), 0);
    e.kind = port::input_event::release;
    port::input_feed(e);
    display_.settle();
    window_->reset_drag();
}

// Dragging pages by the pointer's height: the top edge to 0, half-way down
// 41 images to 21 (20.5 rounds up), the bottom edge to the last image.
TEST_P(NavigateWindow, DragPositionsFollowThePointersHeight) {
    scene(1, 1, {41});
    press(100, 100);
    move(100, 130);
    ASSERT_EQ(window_->get_dragging(), 1);
    const int32_t h = height();
    ASSERT_EQ(h % 2, 0) << "a cell of even height makes half-way exact";
    struct row {
        int32_t y, expected;
    } rows[] = {{0, 0}, {h / 2, 21}, {h, 40}, {h / 4, 10}};
    for (const row& r : rows) {
        move(100, r.y);
        EXPECT_EQ(at(series_cell(0)), r.expected) << "y " << r.y;
        EXPECT_EQ(window_->get_last_position(), r.expected);
    }
    // Outside the cell's height nothing moves.
    move(100, h + 5);
    EXPECT_EQ(at(series_cell(0)), 10);
    EXPECT_EQ(watched_.front(), "1233 1");
}

// A button released outside the program ends the drag at the watch's next
// tick: the cursor override ends and the pointer is free again.
TEST_P(NavigateWindow, TheWatchEndsADragReleasedElsewhere) {
    scene(1, 1, {41});
    press(100, 100);
    move(100, 150);
    ASSERT_EQ(window_->get_dragging(), 1);
    port::win::RECT clip{};
    ASSERT_TRUE(port::win::GetClipCursor(&clip));
    EXPECT_EQ(clip.right - clip.left, 3);
    display_.clock()->advance(DRAG_WATCH_MS);
    display_.settle();
    EXPECT_EQ(window_->get_dragging(), 1);
    release_elsewhere();
    display_.clock()->advance(DRAG_WATCH_MS);
    EXPECT_TRUE(display_.run_until([&] { return window_->get_dragging() == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(watched_, (std::vector<std::string>{"1233 1", "1233 0"}));
    ASSERT_TRUE(port::win::GetClipCursor(&clip));
    EXPECT_GT(clip.right - clip.left, 3);

    // Released over the cell, the button's 1124 comes before the tick:
    // the tick still ends the override and frees the pointer.
    watched_.clear();
    press(100, 100);
    move(100, 150);
    ASSERT_EQ(window_->get_dragging(), 1);
    release_elsewhere();
    send3(image_left_up_message, 100, 150, uid(0));
    EXPECT_EQ(window_->get_dragging(), 0);
    display_.clock()->advance(DRAG_WATCH_MS);
    EXPECT_TRUE(display_.run_until([&] { return watched_.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(watched_, (std::vector<std::string>{"1233 1", "1233 0"}));
    ASSERT_TRUE(port::win::GetClipCursor(&clip));
    EXPECT_GT(clip.right - clip.left, 3);
}

// A locking turn-off holds against a plain turn-on; a turn-on with 1
// unlocks. The window-level drag's plain pair (0) leaves a lock alone.
TEST_P(NavigateWindow, LocksOfWheelAndDragPaging) {
    scene(1, 1, {10});
    struct row {
        uint32_t off, on;
        int (navigate_dialog_class_nt::*enabled)();
    } rows[] = {{wheel_navigation_off_message, wheel_navigation_on_message,
                 &navigate_dialog_class_nt::is_wheel_paging_enabled},
                {image_tracking_suspend_message, image_tracking_resume_message,
                 &navigate_dialog_class_nt::is_drag_paging_enabled}};
    for (const row& r : rows) {
        send_message_words(r.off, {0});
        EXPECT_EQ((window_->*r.enabled)(), 0);
        send_message_words(r.on, {0});
        EXPECT_EQ((window_->*r.enabled)(), 1);
        send_message_words(r.off, {1});
        send_message_words(r.on, {0});
        EXPECT_EQ((window_->*r.enabled)(), 0);
        send_message_words(r.on, {1});
        EXPECT_EQ((window_->*r.enabled)(), 1);
    }
}

// The wheel pages by the toggle (1211 first); turned off it does nothing.
// Home and End go to the ends while either kind of paging is on.
TEST_P(NavigateWindow, WheelHomeAndEnd) {
    scene(2, 2, {30});
    ASSERT_EQ(c_->set_state(STATE_NAVIGATE_TOGGLE, NAVIGATE_MODE_IMAGE), 0);
    shell_word w[5] = {10, 10, uid(0), 0, -120};
    get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    EXPECT_EQ(at(series_cell(0)), 0);
    w[4] = 120;
    get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    EXPECT_EQ(at(series_cell(0)), 2);
    EXPECT_EQ(watched_.front(), "1211");
    ASSERT_EQ(c_->set_state(STATE_NAVIGATE_TOGGLE, NAVIGATE_MODE_PAGE), 0);
    get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    EXPECT_EQ(at(series_cell(0)), 6);
    send_message_words(wheel_navigation_off_message, {1});
    get_message_router()->send_message(image_mouse_wheel_message, w, 5);
    EXPECT_EQ(at(series_cell(0)), 6);
    send3(end_key_message, 5, 5, uid(0));
    EXPECT_EQ(at(series_cell(0)), 26);  // the last page
    send3(home_key_message, 5, 5, uid(0));
    EXPECT_EQ(at(series_cell(0)), 0);
    send_message_words(image_tracking_suspend_message, {1});
    send3(end_key_message, 5, 5, uid(0));
    EXPECT_EQ(at(series_cell(0)), 0);
}

// The bar's scrolls page the series it serves; the thumb's position goes
// to its cell and the pop-up shows the image number, counted from 1.
TEST_P(NavigateWindow, TheBarsScrollsPageItsSeries) {
    scene(2, 2, {30});
    move(3, 40);
    ASSERT_NE(window_->scrollbar(), nullptr);
    const port::win::HWND nav = window_->m_hWnd;
    port::win::SendMessage(nav, series_scroll_message, port::win::SB_LINEDOWN, 0);
    EXPECT_EQ(at(series_cell(0)), 1);
    EXPECT_EQ(window_->scrollbar()->get_position(), 1);
    port::win::SendMessage(nav, series_scroll_message, port::win::SB_PAGEDOWN, 0);
    EXPECT_EQ(at(series_cell(0)), 5);
    port::win::SendMessage(nav, series_scroll_message, port::win::SB_LINEUP, 0);
    EXPECT_EQ(window_->scrollbar()->get_position(), 4);
    port::win::SendMessage(nav, series_scroll_message, port::win::SB_THUMBTRACK, 17);
    EXPECT_EQ(at(series_cell(0)), 17);
    port::win::SendMessage(nav, series_scroll_message, port::win::SB_THUMBPOSITION, 17);
    port::win::SendMessage(nav, series_scroll_message, port::win::SB_ENDSCROLL, 0);
    EXPECT_EQ(at(series_cell(0)), 17);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, NavigateWindow, ::testing::Values("sqlite"));

}  // namespace
}  // namespace navigation_test
