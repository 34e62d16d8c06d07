// Help pop-ups: HTML Help's text pop-up and the context-help mode.
#include <gmock/gmock.h>

#include "port/controls/help.h"
#include "port/res/res.h"
#include "port/ui/cursor.h"
#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using namespace std::chrono_literals;

// Drives HTML Help's text pop-up and the context-help mode with real windows and scripted mouse
// and key input. popup_at builds the record and show hands it to HtmlHelp with dlg_ as the owner,
// so a test calls make_dialog first. The pop-up test follows one window to the next: opening,
// replacement, closing by click and by key, then refused calls. The context-help test queues
// input, starts the mode by SC_CONTEXTHELP, and reads the WM_HELP records that its dialog hook
// collected.
class help : public std_controls_fixture {
protected:
    HH_POPUP popup_at(POINT pt, const char* text) {
        HH_POPUP p{};
        p.cbStruct = sizeof p;
        p.pszText = text;
        p.pt = pt;
        // Minus one asks for the default, here and in the margins below; the size checks count on
        // default margins of 5 pixels.
        p.clrForeground = p.clrBackground = static_cast<COLORREF>(-1);
        p.rcMargins = RECT{-1, -1, -1, -1};
        p.pszFont = "Arial,10,,,";
        return p;
    }
    HWND show(const HH_POPUP& p) { return HtmlHelp(dlg_, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&p)); }
};

TEST_F(help, a_text_pop_up_wraps_at_its_point_and_the_next_click_or_key_closes_it) {
    make_dialog({{"button", BS_PUSHBUTTON, "Layout", 50, 14}});
    HH_POPUP short_text = popup_at(POINT{100, 120}, "Zoom");
    HWND pop = show(short_text);
    ASSERT_TRUE(pop);
    EXPECT_TRUE(IsWindowVisible(pop));
    // The short pop-up's rectangle is kept because the long one is measured against it after this
    // window has gone.
    RECT one;
    GetWindowRect(pop, &one);
    EXPECT_EQ(one.left, 100);
    EXPECT_EQ(one.top, 120);
    EXPECT_NE(GetActiveWindow(), pop);
    // A long text wraps at 320 pixels; past the screen's edge it stays where
    // it was asked to be: its caller moves it.
    HH_POPUP long_text = popup_at(POINT{1200, 900},
                                  "Sets the window width and centre of the grey values shown, from the preset of the "
                                  "modality and body part, or from the values the user dragged last.");
    HWND wide = show(long_text);
    ASSERT_TRUE(wide);
    EXPECT_FALSE(IsWindow(pop)) << "one pop-up at a time";
    RECT r;
    GetWindowRect(wide, &r);
    EXPECT_EQ(r.left, 1200);
    // 320 of text, 5 of margin on both sides and a frame of 1 on both sides make 332 at most.
    EXPECT_LE(r.right - r.left, 320 + 2 * 5 + 2);
    // Three lines at least: the frame and margins are the same.
    int frame = 2 + 2 * 5, line = one.bottom - one.top - frame;
    // The short pop-up has one line, so its height less the frame's 12 is a line's height: at 28
    // pixels a line is 16, and the long text needs 48 or more.
    EXPECT_GE(r.bottom - r.top - frame, 3 * line);

    // The next click closes it and goes no further.
    port::test::message_spy spy(dlg_, {WM_COMMAND});
    POINT on_button = screen_point(GetDlgItem(dlg_, 1001), 5, 5);
    display_.input().move(on_button.x, on_button.y).click(port::test::button::left);
    EXPECT_FALSE(IsWindow(wide));
    EXPECT_TRUE(spy.records().empty()) << "the click that closed it reached the button";
    // So does the next key.
    pop = show(short_text);
    // The pop-up never took the activation, so the key would go to this focused window if the
    // pop-up did not swallow it.
    port::test::message_spy keys(GetFocus(), {WM_KEYDOWN});
    display_.input().key('A');
    EXPECT_FALSE(IsWindow(pop));
    EXPECT_TRUE(keys.records().empty());

    // Refused, a line each: another command, no record, no text.
    port_log_capture log;
    HH_POPUP none = popup_at(POINT{0, 0}, nullptr);
    EXPECT_FALSE(HtmlHelp(dlg_, nullptr, 0x0001, reinterpret_cast<DWORD_PTR>(&short_text)));
    EXPECT_FALSE(HtmlHelp(dlg_, nullptr, HH_DISPLAY_TEXT_POPUP, 0));
    EXPECT_FALSE(show(none));
    // The capture began after the successful pop-ups, so the three lines belong to the three
    // refused calls.
    EXPECT_EQ(log.count("HtmlHelp"), 3);
}

TEST_F(help, context_help_asks_the_clicked_control_for_help) {
    make_dialog({{"button", BS_PUSHBUTTON, "Layout", 50, 14}});
    // For a child window the menu argument is the control's id; it comes back as iCtrlId in the
    // help record.
    HWND control = CreateWindowEx(0, "button", "Invert", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 60, 80, 24, dlg_,
                                  static_cast<HMENU>(1043), HINSTANCE(), nullptr);
    std::vector<HELPINFO> asked;
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        // Copies the record, since the tests read it after the message has returned.
        if (m == WM_HELP) asked.push_back(*reinterpret_cast<HELPINFO*>(l));
        return FALSE;
    };
    POINT on = screen_point(control, 10, 10);
    struct row {
        const char* name;
        std::function<void(port::test::input_script&)> script;
        int asked;
    };
    RECT d;
    GetWindowRect(dlg_, &d);
    const row rows[] = {
        {"a click on control 1043", [&](port::test::input_script& in) { in.move(on.x, on.y).click(port::test::button::left); }, 1},
        {"Esc", [](port::test::input_script& in) { in.key(VK_ESCAPE); }, 0},
        {"a click elsewhere", [&](port::test::input_script& in) { in.move(d.right + 20, d.bottom + 20).click(port::test::button::left); }, 0},
    };
    for (const row& r : rows) {
        asked.clear();
        auto in = display_.input();
        // The input is queued before SC_CONTEXTHELP is sent, because the mode waits for its click
        // or key inside that SendMessage.
        in.batch();
        r.script(in);
        SendMessage(dlg_, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
        in.run();
        ASSERT_EQ(asked.size(), static_cast<size_t>(r.asked)) << r.name;
        // However the mode ends, by a click or by Esc, it must give the mouse capture back.
        EXPECT_EQ(GetCapture(), HWND()) << r.name;
    }
    // The help cursor shows while the mode waits for the click.
    static std::vector<HCURSOR>* shown = new std::vector<HCURSOR>;
    // The listener captures nothing, so it reaches the list through a static pointer, which
    // outlives one run of the test and is emptied here.
    shown->clear();
    port::cursor_listener before = port::set_cursor_listener([](HCURSOR c) { shown->push_back(c); });
    asked.clear();
    display_.input().batch().move(on.x, on.y).click(port::test::button::left);
    SendMessage(dlg_, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    // Puts the former listener back before the checks.
    port::set_cursor_listener(before);
    ASSERT_FALSE(shown->empty());
    EXPECT_EQ(shown->front(), LoadCursor(HMODULE(), IDC_HELP));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].iCtrlId, 1043);
    EXPECT_EQ(asked[0].iContextType, HELPINFO_WINDOW);
    EXPECT_EQ(asked[0].hItemHandle, control);
    EXPECT_EQ(asked[0].MousePos.x, on.x);
    EXPECT_EQ(asked[0].MousePos.y, on.y);
}

}  // namespace
}  // namespace controls_test
