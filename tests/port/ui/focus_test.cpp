// Capture, focus and activation: who is told what, in which order, and
// what a destroyed window leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

class focus : public ui_fixture {
protected:
    // The handlers capture this, so the windows go while names_ and log_ still exist. The child is
    // not listed because it is destroyed along with one_.
    ~focus() override {
        for (HWND h : {one_, two_})
            if (IsWindow(h)) DestroyWindow(h);
    }
    // The handlers are attached after all three windows exist, so what creation sends to them is
    // not in the log. Each handler returns nullopt: it notes the message and leaves it unanswered.
    void setup() {
        one_ = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        two_ = make_window(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
        child_ = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, one_);
        names_ = {{one_.id(), "one"}, {two_.id(), "two"}, {child_.id(), "child"}};
        for (HWND h : {one_, two_, child_}) {
            on(h, [this](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
                const char* what = m == WM_SETFOCUS        ? "+focus"
                                   : m == WM_KILLFOCUS      ? "-focus"
                                   : m == WM_CAPTURECHANGED ? "-capture"
                                   : m == WM_ACTIVATE       ? (w == WA_INACTIVE ? "-active" : "+active")
                                                            : nullptr;
                if (what) log_ += names_[hwnd.id()] + what + " ";
                return std::nullopt;
            });
        }
    }
    // Emptying the log on each call means that an expectation sees only the messages since the
    // last take.
    std::string take() {
        std::string s = log_;
        log_.clear();
        return s;
    }
    HWND one_, two_, child_;
    std::map<uint32_t, std::string> names_;
    std::string log_;
};

TEST_F(focus, focus_activation_and_capture_tell_the_loser_before_the_winner) {
    setup();
    take();
    // Shown last, two is the active window with the focus.
    EXPECT_EQ(SetFocus(child_), two_);
    // Activation comes first and gives the focus to the top-level window one; only then does it
    // move on to the child. That is why one gains the focus and loses it again at once.
    EXPECT_EQ(take(), "two-active one+active two-focus one+focus one-focus child+focus ");
    EXPECT_EQ(GetFocus(), child_);
    EXPECT_EQ(GetActiveWindow(), one_);
    EXPECT_EQ(GetForegroundWindow(), one_);

    EXPECT_EQ(SetActiveWindow(two_), one_);
    EXPECT_EQ(take(), "one-active two+active child-focus two+focus ");
    EXPECT_EQ(GetFocus(), two_);

    // Focusing a child of the inactive window activates it; activating it
    // again leaves the focus with the child.
    EXPECT_EQ(SetFocus(child_), two_);
    EXPECT_EQ(take(), "two-active one+active two-focus one+focus one-focus child+focus ");
    EXPECT_EQ(SetActiveWindow(one_), one_);
    EXPECT_EQ(GetFocus(), child_);

    EXPECT_EQ(SetCapture(one_), HWND());
    EXPECT_EQ(SetCapture(two_), one_);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), HWND());
    std::string log = take();
    // Searched rather than compared whole, since this log also covers the SetActiveWindow call
    // above.
    EXPECT_NE(log.find("one-capture two-capture "), std::string::npos) << log;

    EXPECT_EQ(SetFocus(HWND()), child_);
    EXPECT_EQ(take(), "child-focus ");
}

TEST_F(focus, a_destroyed_window_holds_nothing_and_the_next_window_becomes_active) {
    setup();
    SetFocus(child_);
    SetCapture(child_);
    // The child goes down with its parent while it holds both the capture and the focus, so
    // neither may still name it afterwards.
    DestroyWindow(one_);
    EXPECT_EQ(GetCapture(), HWND());
    EXPECT_EQ(GetActiveWindow(), two_);
    EXPECT_EQ(GetFocus(), two_);
    SetLastError(0);
    EXPECT_EQ(SetFocus(child_), HWND());
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_EQ(SetCapture(one_), HWND());
}

}  // namespace
}  // namespace ui_test
