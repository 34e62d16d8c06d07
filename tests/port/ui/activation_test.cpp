// Activation as a user and a program cause it: showing and placing
// windows, clicks under each answer to WM_MOUSEACTIVATE, a modeless dialog
// over its owner, and the display giving and taking the focus.
#include <gmock/gmock.h>

#include <string>

#include "port/testkit/input.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAreArray;
using port::test::button;

// Turns the activation, focus and click messages that windows receive into short strings and
// compares them, in order, with what a step should cause. The fixture builds the windows and can
// dictate M's answer to a click; a spy collects the messages, and spelled() writes them as window,
// message and state, such as "M ACTIVATE(1)". The steps of the first test share one set of
// windows, so each begins with the activation left by the steps before it. The second test looks
// at the resulting stacking, active window and focus instead.
std::string name_of(UINT m) {
    switch (m) {
    case WM_ACTIVATEAPP: return "ACTIVATEAPP";
    case WM_NCACTIVATE: return "NCACTIVATE";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_MOUSEACTIVATE: return "MOUSEACTIVATE";
    case WM_PARENTNOTIFY: return "PARENTNOTIFY";
    case WM_LBUTTONDOWN: return "LBUTTONDOWN";
    case WM_LBUTTONUP: return "LBUTTONUP";
    default: return "?";
    }
}

// M, a captioned main window with a child C; O, another pop-up; D, a
// modeless dialog M owns, made by the step that opens it. M answers
// WM_MOUSEACTIVATE with answer_ when it is set.
class activation : public ui_fixture {
protected:
    activation() {
        // Nothing of an earlier test is active: the program starts inactive.
        SetActiveWindow(HWND());
        // M and O are made without WS_VISIBLE, so creating them activates nothing and the first
        // ShowWindow does.
        m_ = make_window(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 300, 200);
        c_ = make_window(WS_CHILD | WS_VISIBLE, 20, 20, 100, 80, m_, 1);
        o_ = make_window(WS_POPUP, 400, 0, 200, 150);
        on(m_, [this](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // answer_ is read when the message comes, so a step can change it just before it
            // clicks; without one the message goes on to the default handling.
            if (m == WM_MOUSEACTIVATE && answer_) return *answer_;
            return std::nullopt;
        });
    }
    ~activation() override {
        for (HWND h : {d_, m_, o_})
            if (IsWindow(h)) DestroyWindow(h);
    }
    std::vector<std::string> spelled(const port::test::message_spy& spy) const {
        // Built at each call because d_ gets its window in the middle of the test. The id stays in
        // d_ after the window is destroyed, so its last messages can still be named.
        const std::map<uint32_t, std::string> names = {{m_.id(), "M"}, {c_.id(), "C"}, {o_.id(), "O"}, {d_.id(), "D"}};
        std::vector<std::string> out;
        for (const auto& r : spy.records()) {
            auto it = names.find(r.hwnd.id());
            if (it == names.end()) continue;  // windows an earlier test left
            std::string what = it->second + " " + name_of(r.message);
            // The low word is the new state, and for WM_ACTIVATE 0 is inactive, 1 active and 2
            // activated by a click; the high word, which tells of a minimised window, is left out.
            if (r.message == WM_ACTIVATEAPP || r.message == WM_NCACTIVATE || r.message == WM_ACTIVATE)
                what += "(" + std::to_string(LOWORD(r.w)) + ")";
            out.push_back(what);
        }
        return out;
    }

    HWND m_, c_, o_, d_;
    std::optional<LRESULT> answer_;
};

TEST_F(activation, who_hears_what_when_windows_are_shown_placed_clicked_and_the_display_moves_the_focus) {
    // M's client starts at (8, 27) once M sits at (5, 5); C covers (28, 47) to (128, 127).
    const POINT in_m{250, 150}, in_c{60, 60};
    auto click = [this](POINT p) { display_.input().move(p.x, p.y).click(button::left); };
    struct step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> heard;
    };
    const step steps[] = {
        {"showing the first window activates the program",
         [&] { ShowWindow(m_, SW_SHOW); },
         {"M ACTIVATEAPP(1)", "O ACTIVATEAPP(1)", "M NCACTIVATE(1)", "M ACTIVATE(1)", "M SETFOCUS"}},
        {"showing by SetWindowPos activates",
         [&] { SetWindowPos(o_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW); },
         {"M NCACTIVATE(0)", "M ACTIVATE(0)", "O NCACTIVATE(1)", "O ACTIVATE(1)", "M KILLFOCUS", "O SETFOCUS"}},
        {"SWP_NOACTIVATE leaves the activation",
         [&] { SetWindowPos(m_, HWND_TOP, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE); },
         {}},
        {"a click answered MA_NOACTIVATE",
         [&] {
             // O is active here and stays so, which is why the next click asks M again.
             answer_ = MA_NOACTIVATE;
             click(in_m);
         },
         {"M MOUSEACTIVATE", "M LBUTTONDOWN", "M LBUTTONUP"}},
        {"a click answered MA_NOACTIVATEANDEAT",
         [&] {
             answer_ = MA_NOACTIVATEANDEAT;
             click(in_m);
         },
         {"M MOUSEACTIVATE", "M LBUTTONUP"}},
        {"a click answered MA_ACTIVATEANDEAT",
         [&] {
             // M becomes active, with 2 for a click, yet the button press is still swallowed; only
             // the release arrives.
             answer_ = MA_ACTIVATEANDEAT;
             click(in_m);
         },
         {"M MOUSEACTIVATE", "O NCACTIVATE(0)", "O ACTIVATE(0)", "M NCACTIVATE(1)", "M ACTIVATE(2)", "O KILLFOCUS",
          "M SETFOCUS", "M LBUTTONUP"}},
        {"a click in the active window asks nothing", [&] { click(in_m); }, {"M LBUTTONDOWN", "M LBUTTONUP"}},
        {"SetActiveWindow", [&] { SetActiveWindow(o_); },
         {"M NCACTIVATE(0)", "M ACTIVATE(0)", "O NCACTIVATE(1)", "O ACTIVATE(1)", "M KILLFOCUS", "O SETFOCUS"}},
        {"a click on a child answered MA_ACTIVATE: the parent hears of it and decides",
         [&] {
             // Without an answer the default handling of the child passes the question to its
             // parent, so both are heard. O was made active just before so that the click has
             // something to change.
             answer_.reset();
             click(in_c);
         },
         {"M PARENTNOTIFY", "C MOUSEACTIVATE", "M MOUSEACTIVATE", "O NCACTIVATE(0)", "O ACTIVATE(0)",
          "M NCACTIVATE(1)", "M ACTIVATE(2)", "O KILLFOCUS", "M SETFOCUS", "C LBUTTONDOWN", "C LBUTTONUP"}},
        {"a modeless dialog opens active over its owner",
         [&] { d_ = make_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 150, 100, m_); },
         {"M NCACTIVATE(0)", "M ACTIVATE(0)", "D NCACTIVATE(1)", "D ACTIVATE(1)", "M KILLFOCUS", "D SETFOCUS"}},
        {"closed, it hands the activation back to its owner", [&] { DestroyWindow(d_); },
         {"D NCACTIVATE(0)", "D ACTIVATE(0)", "M NCACTIVATE(1)", "M ACTIVATE(1)", "D KILLFOCUS", "M SETFOCUS"}},
        {"the display takes the focus away", [&] { display_.input().focus_out(m_); },
         {"M NCACTIVATE(0)", "M ACTIVATE(0)", "M ACTIVATEAPP(0)", "O ACTIVATEAPP(0)", "M KILLFOCUS"}},
        {"and gives it back", [&] { display_.input().focus_in(m_); },
         {"M ACTIVATEAPP(1)", "O ACTIVATEAPP(1)", "M NCACTIVATE(1)", "M ACTIVATE(1)", "M SETFOCUS"}},
    };
    // With a null window the spy is not tied to one window; spelled() picks out the four of the
    // test.
    port::test::message_spy spy(HWND(), {WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS,
                                         WM_MOUSEACTIVATE, WM_PARENTNOTIFY, WM_LBUTTONDOWN, WM_LBUTTONUP});
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared so that the list holds this step's messages alone.
        spy.clear();
        s.act();
        EXPECT_THAT(spelled(spy), ElementsAreArray(s.heard));
    }
    EXPECT_EQ(GetActiveWindow(), m_);
}

TEST_F(activation, the_clicked_window_comes_to_the_top_and_a_disabled_owner_passes_the_focus_to_its_dialog) {
    ShowWindow(o_, SW_SHOW);
    ShowWindow(m_, SW_SHOW);
    SetWindowPos(o_, HWND_TOP, 100, 50, 0, 0, SWP_NOSIZE);  // over M, active
    ASSERT_EQ(GetWindow(m_, GW_HWNDFIRST), o_);
    // O now covers x from 100 to 300, so x = 20 hits M beside it, below its child.
    display_.input().move(20, 150).click(button::left);
    EXPECT_EQ(GetActiveWindow(), m_);
    EXPECT_EQ(GetWindow(m_, GW_HWNDFIRST), m_);

    // M disabled under its modal dialog: the display's focus reaches the dialog.
    d_ = make_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 150, 100, m_);
    EnableWindow(m_, FALSE);
    display_.input().focus_out(d_);
    EXPECT_EQ(GetActiveWindow(), HWND());
    // The focus is given to M, which is disabled, so the activation goes on to the dialog it owns.
    display_.input().focus_in(m_);
    EXPECT_EQ(GetActiveWindow(), d_);
    EXPECT_EQ(GetFocus(), d_);
}

}  // namespace
}  // namespace ui_test
