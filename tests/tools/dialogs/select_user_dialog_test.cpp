// The user selection dialog: search as you type with the selection kept in
// the middle of the page, the list's choice into the search field, the
// chosen user on OK and Cancel, the caller's font and scale, the title.
#include <algorithm>

#include "tests/tools/dialogs/dialogs_fixture.h"

namespace dialogs_test {
namespace {

using port::afx::CString;

// "user01" to "user30", added out of order: the list sorts them.
std::vector<std::string> thirty_users() {
    std::vector<std::string> names;
    // The zero in "user01" to "user09" makes text order equal number order, so in the sorted list
    // user N sits at index N - 1. The tests' expected rows rely on this.
    for (int i = 30; i >= 1; --i) names.push_back((i < 10 ? "user0" : "user") + std::to_string(i));
    // Counting down and then rotating by 11 gives user19 to user01, then user30 to user20. The
    // input is neither ascending nor descending, so a list that kept or merely reversed the order
    // of adding would fail.
    std::rotate(names.begin(), names.begin() + 11, names.end());
    return names;
}

// The helpers act through the display's mouse and keyboard input, so a test sees what the dialog
// does in answer to a user, not to a direct call of its handlers.
class select_user_test : public dialogs_fixture {
protected:
    // Made modeless over the users.
    void open(select_user_dialog_class_nt& dlg, const std::vector<std::string>& users) {
        for (const std::string& u : users) dlg.add_user(u.c_str());
        ASSERT_TRUE(dlg.Create(select_user_dialog_class_nt::IDD));
        dlg.ShowWindow(SW_SHOW);
    }
    // Types as the user does into the search field.
    void type(select_user_dialog_class_nt& dlg, const std::string& text) {
        dlg.m_search_field.SetFocus();
        // Selecting the whole field first makes the new text replace the old. Without it a second
        // call would append to what the last one typed.
        dlg.m_search_field.SetSel(0, -1);
        // Typing an empty text would send no key and leave the selected text standing, so the
        // Delete key clears the field instead.
        if (text.empty()) display_.input().key(VK_DELETE);
        else display_.input().text(text);
    }
    // Clicks (twice for a double click) the row of the list.
    void click_row(select_user_dialog_class_nt& dlg, int row, bool twice) {
        RECT r{};
        // The row is an index into the whole list, not into the visible page, so it must be
        // scrolled into view before the call for the click to land on it.
        ASSERT_NE(dlg.m_user_list.GetItemRect(row, &r), LB_ERR);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The item's rectangle is in the list's client coordinates, while the mouse moves in
        // screen coordinates.
        ClientToScreen(dlg.m_user_list.m_hWnd, &p);
        auto in = display_.input().move(p.x, p.y).click(port::test::button::left);
        if (twice) in.click(port::test::button::left);
    }
    static std::string selected_text(select_user_dialog_class_nt& dlg) {
        int s = dlg.m_user_list.GetCurSel();
        if (s < 0) return "(none)";
        CString text;
        dlg.m_user_list.GetText(s, text);
        return text.str();
    }
};

// With n = 30 users and a page of p = 10, the expected top is 0 for a selection below p/2, 20 (n -
// p) from n - p/2 on, and the selection minus p/2 between them: user13 is index 12, so the top is
// 12 - 5 = 7. One dialog serves every row, so each search starts from the scroll position the last
// one left.
TEST_F(select_user_test, typing_selects_the_first_match_and_keeps_it_in_the_middle_of_the_page) {
    select_user_dialog_class_nt dlg;
    open(dlg, thirty_users());
    ASSERT_EQ(dlg.m_user_list.GetCount(), 30);
    ASSERT_EQ(dlg.page_size(), 10) << "the template shows ten users";
    const struct {
        const char* typed;
        int selected;  // -1: none
        int top;
    } rows[] = {
        {"user29", 28, 20},  // past n - p/2: the last page
        {"user03", 2, 0},    // before p/2: the top
        {"user13", 12, 7},   // the middle
        {"user2", 19, 14},   // the first that begins with it
        {"USER26", 25, 20},  // letters folded; 25 is n - p/2 itself
        {"user05", 4, 0},    // p/2 - 1
        {"user06", 5, 0},    // p/2 itself
        {"nobody", -1, 0},   // nothing: no selection, the top
        {"user", 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        type(dlg, r.typed);
        EXPECT_EQ(dlg.m_user_list.GetCurSel(), r.selected);
        EXPECT_EQ(dlg.m_user_list.GetTopIndex(), r.top);
        // The search text keeps the letters as typed: "USER26" finds user26 but is not rewritten
        // to it.
        EXPECT_EQ(dlg.m_search_text, r.typed);
    }
    dlg.DestroyWindow();
}

TEST_F(select_user_test, a_choice_in_the_list_fills_the_search_and_a_double_click_does_not_close) {
    select_user_dialog_class_nt dlg;
    open(dlg, thirty_users());
    type(dlg, "user1");
    // The first match of "user1" is user10 at index 9, so the top is 9 - 5 = 4 and row 7 is on the
    // visible page for the click below.
    ASSERT_EQ(dlg.m_user_list.GetTopIndex(), 4);
    click_row(dlg, 7, false);
    CString field;
    dlg.m_search_field.GetWindowText(field);
    EXPECT_EQ(field, "user08");
    EXPECT_EQ(dlg.m_list_text, "user08");
    EXPECT_EQ(selected_text(dlg), "user08");
    // user08 is index 7, so the repeated search moves the top from 4 to 7 - 5 = 2. A mere
    // selection of a visible row would have left it at 4.
    EXPECT_EQ(dlg.m_user_list.GetTopIndex(), 2) << "the search ran again";
    click_row(dlg, 5, true);
    dlg.m_search_field.GetWindowText(field);
    EXPECT_EQ(field, "user06");
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    EXPECT_TRUE(dlg.IsWindowVisible()) << "a double click leaves the dialog open";
    // Neither OK nor Cancel has been pressed yet, so there is still no chosen user.
    EXPECT_STREQ(get_chosen_user(), "");
    dlg.DestroyWindow();
}

TEST_F(select_user_test, copy_protocol_chooses_the_search_text_and_cancel_chooses_nobody) {
    const struct {
        const char* typed;
        int button;
        INT_PTR result;
        const char* chosen;
    } rows[] = {
        {"user1", 1692, IDOK, "user1"},  // the field as typed, not the selected entry
        {"user12", IDCANCEL, IDCANCEL, ""},
        {"", 1692, IDOK, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        select_user_dialog_class_nt dlg;
        for (const std::string& u : thirty_users()) dlg.add_user(u.c_str());
        // The stale name makes the emptying visible, both at the dialog's start and in the rows
        // that end with nobody chosen.
        set_chosen_user("left over");
        std::string chosen_at_start = "unseen";
        // The callback is registered before DoModal, which does not return until the dialog ends.
        // It reads the chosen user before any input, and the initial "unseen" would remain if it
        // never ran.
        display_.on_dialog(select_user_dialog_class_nt::IDD, [&](HWND h) {
            chosen_at_start = get_chosen_user();
            // This click comes before the typing because keys go to the control that has the
            // focus.
            port::test::click(h, 1693);
            if (*r.typed) display_.input().text(r.typed);
            port::test::click(h, r.button);
        });
        EXPECT_EQ(dlg.DoModal(), r.result);
        EXPECT_EQ(chosen_at_start, "") << "emptied when the dialog starts";
        EXPECT_STREQ(get_chosen_user(), r.chosen);
        EXPECT_TRUE(dlg.m_names.empty()) << "the names go when it closes";
    }
}

TEST_F(select_user_test, a_font_and_scale_move_and_size_every_child_by_the_factor) {
    select_user_dialog_class_nt plain;
    open(plain, {});
    struct placed {
        int id;
        RECT r;
    };
    std::vector<placed> before;
    for (HWND c = GetWindow(plain.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r = window_rect(c);
        // The rectangle is passed as two points and mapped to the dialog's client area, so the two
        // dialogs compare without regard to where their windows stand on the screen.
        MapWindowPoints(HWND(), plain.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        before.push_back({GetDlgCtrlID(c), r});
    }
    const RECT plain_window = window_rect(plain.m_hWnd);
    plain.DestroyWindow();
    ASSERT_EQ(before.size(), 5u);

    HFONT font = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    select_user_dialog_class_nt scaled;
    // The font and factor are given before the window is made, so the sizes can be checked as soon
    // as open returns.
    scaled.set_font(font, 1.5f);
    open(scaled, thirty_users());
    const RECT w = window_rect(scaled.m_hWnd);
    EXPECT_EQ(w.right - w.left, static_cast<int>((plain_window.right - plain_window.left) * 1.5f));
    EXPECT_EQ(w.bottom - w.top, static_cast<int>((plain_window.bottom - plain_window.top) * 1.5f));
    EXPECT_EQ(scaled.GetFont(), font);
    size_t i = 0;
    // The children are walked in the same order as in the plain dialog, so index i pairs each with
    // its unscaled rectangle. The id check catches a pair that does not match.
    for (HWND c = GetWindow(scaled.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT), ++i) {
        ASSERT_LT(i, before.size());
        SCOPED_TRACE(before[i].id);
        EXPECT_EQ(GetDlgCtrlID(c), before[i].id);
        RECT r = window_rect(c);
        MapWindowPoints(HWND(), scaled.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        const RECT& b = before[i].r;
        EXPECT_EQ(r.left, static_cast<int>(b.left * 1.5f));
        EXPECT_EQ(r.top, static_cast<int>(b.top * 1.5f));
        // Position and size are scaled and cut to whole pixels separately. A child from 3 to 6
        // goes to left 4 and width 4, ending at 8, although its right edge scaled alone would give
        // 9.
        EXPECT_EQ(r.right - r.left, static_cast<int>((b.right - b.left) * 1.5f));
        EXPECT_EQ(r.bottom - r.top, static_cast<int>((b.bottom - b.top) * 1.5f));
        EXPECT_EQ(port::afx::CWnd::FromHandle(c)->GetFont(), font);
    }
    EXPECT_GT(scaled.page_size(), 0);
    scaled.DestroyWindow();
    // The font is deleted only after the window is destroyed, since the dialog and its children
    // use it until then.
    DeleteObject(font);
}

TEST_F(select_user_test, the_title_from_the_language_else_the_built_in_one) {
    {
        select_user_dialog_class_nt dlg;
        open(dlg, {});
        CString title;
        dlg.GetWindowText(title);
        EXPECT_EQ(title, "Select user");
        dlg.DestroyWindow();
    }
    ASSERT_EQ(get_string_table().set_language("English"), 0);
    // The capture starts before the dialog opens, because the expected error is logged while
    // OnInitDialog runs.
    rq_log_capture log;
    select_user_dialog_class_nt dlg;
    open(dlg, {});
    CString title;
    dlg.GetWindowText(title);
    // In this language the string does not load, as the logged error confirms, and the dialog
    // still gets a title: the starred one.
    EXPECT_EQ(title, "* Select User");
    EXPECT_TRUE(rq_logged(log, 'E', "select_user_dialog_class_nt::OnInitDialog: unable to load Language resource string"));
    // An empty list: the search finds nothing and nothing breaks.
    type(dlg, "user");
    // The result is the same as for a text without a match in a full list: no selection, and the
    // top at 0.
    EXPECT_EQ(dlg.m_user_list.GetCurSel(), -1);
    EXPECT_EQ(dlg.m_user_list.GetTopIndex(), 0);
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace dialogs_test
