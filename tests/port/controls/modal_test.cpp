// Modal dialogs and message boxes: the owner disabled and enabled again,
// results passed through, nested loops, responders and the stall guard.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <vector>

#include "tests/port/controls/controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Runs blocking modal calls and checks what they return and what state they leave behind. Since
// DialogBoxParam and MessageBox return only once the window has ended, a test arranges the ending
// first: a responder registered on display_, or a dialog procedure that ends its own dialog.
// Without either, the stall guard ends the call and reports a failure, which two tests expect.
// Responders copy what they see into locals of the test, which are checked after the call returns.
// The fixture supplies one owner window, made on demand and destroyed in TearDown.
class modal : public controls_fixture {
protected:
    HWND owner() {
        // Later calls return the same window, so responders can call owner() again to look at the
        // very window that was passed to the modal call.
        if (!owner_) {
            owner_ = CreateWindowEx(0, "rqfield", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, HWND(), 0,
                                    HINSTANCE(), nullptr);
            // Active before the modal call, so that a test can check that activation comes back to
            // it.
            SetActiveWindow(owner_);
        }
        return owner_;
    }
    void TearDown() override {
        if (owner_) DestroyWindow(owner_);
        controls_fixture::TearDown();
    }
    HWND owner_;
};

constexpr UINT end_with = WM_USER + 1;  // lParam: the result

// Ends on OK and Cancel with their ids, and on end_with with its lParam.
INT_PTR ending_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    // A WM_COMMAND carries the control's id in the low word of wParam, and that id becomes the
    // result.
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) return EndDialog(dlg, LOWORD(w));
    if (m == end_with) return EndDialog(dlg, l);
    return FALSE;
}

TEST_F(modal, the_result_passes_through_and_the_owner_is_disabled_only_meanwhile) {
    // 0 is included because a zero result has to end the dialog just like the others.
    for (LPARAM result : {1, 2, 10095, 0}) {
        HWND o = owner();
        bool disabled_inside = false;
        display_.on_dialog(320, [&](HWND dlg) {
            disabled_inside = !IsWindowEnabled(o) && IsWindowVisible(dlg) && GetActiveWindow() == dlg;
            // Posted rather than sent, so the responder returns first and the dialog's own loop
            // delivers the message that ends it.
            PostMessage(dlg, end_with, 0, result);
        });
        EXPECT_EQ(DialogBoxParam(module_, 320, o, ending_proc, 0), result);
        EXPECT_TRUE(disabled_inside) << result;
        EXPECT_TRUE(IsWindowEnabled(o)) << result;
        EXPECT_EQ(GetActiveWindow(), o) << result;
    }
}

// Ends from WM_INITDIALOG: the dialog never shows and no loop runs.
INT_PTR ends_at_once(HWND dlg, UINT m, WPARAM, LPARAM l) {
    // In WM_INITDIALOG lParam is the last argument of DialogBoxParam, so the 42 passed in by the
    // test comes back as the result.
    if (m == WM_INITDIALOG) EndDialog(dlg, l);
    return FALSE;
}

TEST_F(modal, a_dialog_ended_in_wm_initdialog_never_shows) {
    HWND o = owner();
    // The dialog's handle is not known before the call, so the spy is given no window and the
    // handle is taken from the WM_INITDIALOG record below.
    port::test::message_spy spy(HWND(), {WM_INITDIALOG, WM_SHOWWINDOW, WM_KICKIDLE});
    EXPECT_EQ(DialogBoxParam(module_, 320, o, ends_at_once, 42), 42);
    auto records = spy.records();
    auto init = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.message == WM_INITDIALOG; });
    ASSERT_NE(init, records.end());
    HWND dlg = init->hwnd;
    // Records of other windows are passed over. For the dialog itself, a WM_SHOWWINDOW would mean
    // it was shown and a WM_KICKIDLE that its loop ran idle.
    for (const auto& r : records)
        EXPECT_TRUE(r.hwnd != dlg || r.message == WM_INITDIALOG) << "message " << r.message;
    EXPECT_TRUE(IsWindowEnabled(o));
}

// The outer dialog opens the inner one from a timer; the inner one ends on
// a posted 1251, the outer one on its own later.
constexpr UINT close_all = 1251;
// Global because a dialog procedure is a plain function and cannot capture the test's locals; the
// test sets both before it opens the outer dialog.
std::vector<INT_PTR> g_inner_results;
HMODULE g_module;

INT_PTR inner_proc(HWND dlg, UINT m, WPARAM, LPARAM) {
    // Posting lets initialisation finish, so unlike ends_at_once this dialog ends from inside its
    // running loop.
    if (m == WM_INITDIALOG) PostMessage(dlg, close_all, 0, 0);
    if (m == close_all) EndDialog(dlg, IDCANCEL);
    return FALSE;
}

INT_PTR outer_proc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) SetTimer(dlg, 1, 100, nullptr);
    if (m == WM_TIMER && w == 1) {
        // Stopped before the inner dialog opens: the nested loop dispatches the outer dialog's
        // messages too, so another tick after 100 ms would open a further dialog.
        KillTimer(dlg, 1);
        g_inner_results.push_back(DialogBoxParam(g_module, 320, dlg, inner_proc, 0));
        // Still running after the inner one ended.
        PostMessage(dlg, end_with, 0, 10095);
    }
    // ending_proc reads its last argument only for end_with, so passing 10095 with every message
    // is harmless.
    return ending_proc(dlg, m, w, 10095);
}

TEST_F(modal, a_nested_dialog_from_a_timer_returns_its_own_result_and_leaves_the_outer_one) {
    g_inner_results.clear();
    g_module = module_;
    EXPECT_EQ(DialogBoxParam(module_, 320, owner(), outer_proc, 0), 10095);
    // Exactly one entry also shows that the timer opened the inner dialog only once.
    EXPECT_THAT(g_inner_results, ElementsAre(IDCANCEL));
}

TEST_F(modal, an_unanswered_dialog_trips_the_stall_guard_which_names_it) {
    INT_PTR r = 0;
    // The macro catches the guard's failure and passes only if there is exactly one and its text
    // contains the given words.
    EXPECT_NONFATAL_FAILURE(r = DialogBoxParam(module_, 320, owner(), ending_proc, 0), "dialog template 320");
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(IsWindowEnabled(owner()));
}

TEST_F(modal, a_responder_answers_a_message_box_by_its_buttons) {
    struct row {
        UINT type;
        int answer;
    };
    // Each answer is a button that its box offers.
    const row rows[] = {{MB_YESNO | MB_ICONQUESTION, IDYES}, {MB_YESNO, IDNO},     {MB_OKCANCEL, IDOK},
                        {MB_OKCANCEL | MB_ICONHAND, IDCANCEL}, {MB_OK | MB_ICONASTERISK, IDOK},
                        {MB_YESNOCANCEL, IDCANCEL},            {MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDRETRY}};
    for (const row& r : rows) {
        std::string seen_text, seen_caption;
        UINT seen_type = 0;
        bool owner_disabled = false;
        display_.on_message_box([&](const std::string& text, const std::string& caption, UINT type) {
            seen_text = text;
            seen_caption = caption;
            seen_type = type;
            owner_disabled = !IsWindowEnabled(owner());
            return r.answer;
        });
        EXPECT_EQ(MessageBox(owner(), "Delete the wizard?", "Delete", r.type), r.answer) << r.type;
        EXPECT_EQ(seen_text, "Delete the wizard?");
        EXPECT_EQ(seen_caption, "Delete");
        // The whole type arrives, icon bits included: the first row gives 0x24, MB_YESNO (4) with
        // MB_ICONQUESTION (0x20).
        EXPECT_EQ(seen_type, r.type);
        EXPECT_TRUE(owner_disabled);
        EXPECT_TRUE(IsWindowEnabled(owner()));
    }
}

TEST_F(modal, esc_and_enter_in_a_message_box_answer_by_its_kind) {
    struct row {
        const char* what;
        UINT type;
        UINT key;
        int result;  // 0: the key left the box open, and No answered it
    };
    const row rows[] = {
        {"Esc with Cancel offered", MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {"Esc in a box with only OK", MB_OK, VK_ESCAPE, IDOK},
        {"Esc without Cancel", MB_YESNO, VK_ESCAPE, 0},
        {"Enter takes the first button", MB_YESNO, VK_RETURN, IDYES},
        {"Enter takes the second with MB_DEFBUTTON2", MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
        {"Alt and a mnemonic", MB_YESNO, 'N', IDNO},
    };
    for (const row& r : rows) {
        bool topmost = false;
        display_.on_message_box([&](const std::string&, const std::string&, UINT) {
            HWND box = GetActiveWindow();
            topmost = (GetWindowLongPtr(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            // A mnemonic needs Alt held down around the letter.
            if (r.key == 'N')
                display_.input().key_down(VK_MENU).key('N').key_up(VK_MENU);
            else
                display_.input().key(r.key);
            // If the key closed the box, 0 leaves the key's result standing: Esc with only OK
            // gives IDOK. If the box is still up, as after Esc with Yes and No, IDNO ends it, and
            // the check below expects IDNO for that row's 0.
            return IsWindowVisible(box) ? IDNO : 0;
        });
        EXPECT_EQ(MessageBox(owner(), "Go on?", "Question", r.type), r.result ? r.result : IDNO) << r.what;
        EXPECT_FALSE(topmost) << r.what;
    }
    // A system-modal box stays above other windows.
    bool topmost = false;
    display_.on_message_box([&](const std::string&, const std::string&, UINT) {
        topmost = (GetWindowLongPtr(GetActiveWindow(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        return IDOK;
    });
    EXPECT_EQ(MessageBox(HWND(), "Stop", nullptr, MB_OK | MB_SYSTEMMODAL), IDOK);
    EXPECT_TRUE(topmost);
}

TEST_F(modal, a_long_text_wraps_and_an_unanswered_box_trips_the_stall_guard) {
    std::string text;
    // 200 characters without a line break, so only wrapping can keep the box within 520 pixels.
    for (int i = 0; i < 40; ++i) text += "word ";
    RECT box{}, label{};
    display_.on_message_box([&](const std::string&, const std::string&, UINT) {
        HWND b = GetActiveWindow();
        GetClientRect(b, &box);
        // 0xFFFF is the id of the box's text control. Client rectangles start at 0,0, so right and
        // bottom are width and height.
        GetClientRect(GetDlgItem(b, 0xFFFF), &label);
        return IDOK;
    });
    EXPECT_EQ(MessageBox(owner(), text.c_str(), "Long", MB_OK | MB_ICONHAND), IDOK);
    EXPECT_LE(box.right, 520);
    EXPECT_GT(label.bottom, 30) << "the text runs over several lines";

    // Removes the responder, so nothing answers the next box.
    display_.on_message_box(nullptr);
    int r = -1;
    EXPECT_NONFATAL_FAILURE(r = MessageBox(owner(), "Disk full", "Error", MB_OK), "message box \"Disk full\"");
    // An unanswered message box returns 0, where an unanswered dialog returns -1; r starts at -1
    // so that the 0 must come from the call.
    EXPECT_EQ(r, 0);
}

}  // namespace
}  // namespace controls_test
