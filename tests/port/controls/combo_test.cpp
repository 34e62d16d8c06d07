// Combo boxes: the list calls, the edit's text, where the list drops, and
// what the parent hears in which order for clicks, keys and typing.
#include <gmock/gmock.h>

#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Fills and drives combo boxes, then checks what the calls answer, where the list appears and
// which notifications the parent dialog gets. A test typically makes a combo box in a dialog, adds
// rows and opens it with a click or a key; drop_list_of then finds the open list and row_y tells
// where to click a row. The list must be showing by then, as the search goes by screen position.
class combos : public std_controls_fixture {
public:
    // Public because the table of drop, pick and close cases reaches the fixture through a combos
    // pointer, and C++ denies a derived test class protected access that way.
    void click(HWND h, int x, int y) { click_at(h, x, y); }
    port::test::display& disp() { return display_; }

protected:
    static LRESULT add(HWND c, const char* t) { return SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t)); }
    // The shown drop list: the top-level list box the combo box owns.
    static HWND drop_list_of(HWND combo) {
        HWND found;
        RECT cr;
        GetWindowRect(combo, &cr);
        POINT below{cr.left + 4, cr.bottom + 4}, above{cr.left + 4, cr.top - 4};
        // An open list touches the combo box's lower or upper edge, so a point 4 pixels beyond
        // that edge falls inside it. Excluding WS_CHILD windows rules out an ordinary list box
        // placed in a dialog.
        for (POINT p : {below, above}) {
            HWND w = WindowFromPoint(p);
            char cls[16] = "";
            GetClassName(w, cls, sizeof cls);
            if (w && std::string(cls) == "listbox" && !(GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD)) found = w;
        }
        return found;
    }
    // Gives the middle of the row in client coordinates: with 13-pixel items, row 2 gives 26 + 6 =
    // 32. This holds while the list is not scrolled.
    static int row_y(HWND list, int row) {
        int h = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        return row * h + h / 2;
    }
};

TEST_F(combos, calls_in_give_answers_and_texts_out) {
    HWND c = make({"combobox", CBS_DROPDOWN | CBS_SORT | WS_VSCROLL, "", 80, 80});
    for (const char* t : {"delta", "ABC", "bravo", "abacus"}) add(c, t);
    struct row {
        UINT message;
        intptr_t w;
        const char* text;
        LRESULT answer;
    };
    // CBS_SORT orders the rows abacus, ABC, bravo, delta, ignoring case. A search begins after row
    // w, so "ab" gives 0 from -1 and 1 from 0. The count comes last to show that the failed delete
    // of row 9 took nothing away.
    const row rows[] = {
        {CB_FINDSTRING, -1, "ab", 0},  // "ABC" and "abacus" both fold to it: the first row
        {CB_FINDSTRING, 0, "ab", 1},
        {CB_FINDSTRING, -1, "BR", 2},
        {CB_FINDSTRING, -1, "x", CB_ERR},
        {CB_FINDSTRING, -1, nullptr, CB_ERR},
        {CB_FINDSTRINGEXACT, -1, "abc", 1},
        {CB_GETLBTEXTLEN, 9, nullptr, CB_ERR},
        {CB_DELETESTRING, 9, nullptr, CB_ERR},
        {CB_SETCURSEL, 9, nullptr, CB_ERR},
        {CB_GETCOUNT, 0, nullptr, 4},
    };
    for (const row& r : rows)
        EXPECT_EQ(SendMessage(c, r.message, static_cast<WPARAM>(r.w), reinterpret_cast<LPARAM>(r.text)), r.answer)
            << r.message << " " << (r.text ? r.text : "(null)");
    char t[32] = "";
    SendMessage(c, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(t));
    EXPECT_STREQ(t, "abacus");

    // SelectString shows the row's text in the edit; SetCurSel -1 clears it.
    EXPECT_EQ(SendMessage(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("b")), 2);
    EXPECT_EQ(text_of(c), "bravo");
    EXPECT_EQ(text_of(GetDlgItem(c, combo_edit_id)), "bravo");
    SendMessage(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(text_of(c), "");
    EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), CB_ERR);
    // The edit's limit holds typing.
    SendMessage(c, CB_LIMITTEXT, 3, 0);
    SetFocus(GetDlgItem(c, combo_edit_id));
    display_.input().text("abcdef");
    EXPECT_EQ(text_of(c), "abc");
    SendMessage(c, CB_SETHORIZONTALEXTENT, 250, 0);
    EXPECT_EQ(SendMessage(c, CB_GETHORIZONTALEXTENT, 0, 0), 250);
    // A drop list shows the selected row's text as its own.
    DestroyWindow(dlg_);
    HWND list = GetDlgItem(make_dialog({{"combobox", CBS_DROPDOWNLIST, "", 80, 80}}), 1001);
    add(list, "one");
    add(list, "two");
    SendMessage(list, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(text_of(list), "two");
    // A drop list has no edit child, so the lookup that found one in the CBS_DROPDOWN box gives a
    // null window here.
    EXPECT_EQ(GetDlgItem(list, combo_edit_id), HWND());
}

TEST_F(combos, the_list_drops_below_or_above_near_the_monitor_bottom_and_the_dropped_rect_agrees) {
    HWND c = make({"combobox", CBS_DROPDOWNLIST, "", 80, 80});
    for (const char* t : {"a", "b", "c", "d"}) add(c, t);
    RECT mon{};
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    RECT cr;
    GetWindowRect(c, &cr);
    GetMonitorInfoA(MonitorFromRect(&cr, MONITOR_DEFAULTTONEAREST), &mi);
    mon = mi.rcMonitor;
    for (bool near_bottom : {false, true}) {
        RECT dr;
        GetWindowRect(dlg_, &dr);
        // Near the bottom, the combo box is to end 4 pixels above the monitor's edge. With that
        // edge at 600, the dialog's top at 100 and the combo box's bottom at 150, y is 600 - 50 -
        // 4 = 546 and the combo box ends at 596, leaving no room for the list below.
        int y = near_bottom ? mon.bottom - (cr.bottom - dr.top) - 4 : mon.top + 10;
        SetWindowPos(dlg_, HWND(), dr.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(c, &cr);
        RECT dropped{};
        // Asked while the list is still closed, so the answer is a forecast to compare with the
        // real list. It spans the combo box and the list together, which is why one edge is
        // checked against each.
        SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        SetFocus(c);
        display_.input().key(VK_F4);
        ASSERT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
        HWND list = drop_list_of(c);
        ASSERT_TRUE(list) << (near_bottom ? "near the bottom" : "at the top");
        EXPECT_EQ(GetCapture(), c);
        RECT lr;
        GetWindowRect(list, &lr);
        if (near_bottom) {
            EXPECT_EQ(lr.bottom, cr.top);
            EXPECT_EQ(dropped.top, lr.top);
            EXPECT_EQ(dropped.bottom, cr.bottom);
        } else {
            EXPECT_EQ(lr.top, cr.bottom);
            EXPECT_EQ(dropped.bottom, lr.bottom);
            EXPECT_EQ(dropped.top, cr.top);
        }
        // The list is a pop-up owned by the combo box's top-level window.
        EXPECT_FALSE(GetWindowLongPtr(list, GWL_STYLE) & WS_CHILD);
        EXPECT_EQ(GetWindow(list, GW_OWNER), dlg_);
        display_.input().key(VK_ESCAPE);
        EXPECT_FALSE(IsWindowVisible(list));
    }
}

TEST_F(combos, the_parent_hears_drop_pick_and_close_in_order) {
    struct row {
        const char* name;
        DWORD style;
        std::function<void(combos*, HWND)> act;
        std::vector<UINT> heard;
        int selected;
    };
    // Opens the list by the button at the right end, then clicks row r. The inner lambda returns
    // void, as ASSERT_TRUE requires; a missing list ends that action alone, and the checks after
    // it still run.
    auto pick_row = [](int r) {
        return [r](combos* t, HWND c) {
            RECT cr;
            GetClientRect(c, &cr);
            t->click(c, cr.right - 5, 5);
            HWND list = drop_list_of(c);
            ASSERT_TRUE(list);
            t->click(list, 5, row_y(list, r));
        };
    };
    // Cases start with "two" selected, index 1. Picking the same row brings no CBN_SELCHANGE.
    // After Down in an open list, Enter brings CBN_SELCHANGE and then CBN_SELENDOK, while Esc
    // brings CBN_SELENDCANCEL without a change and leaves 1 selected. On a closed list the arrows
    // go from 1 to 2, 3 and back to 2, announcing each step.
    const row rows[] = {
        {"click, pick another", CBS_DROPDOWNLIST, pick_row(2), {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}, 2},
        {"click, pick the same", CBS_DROPDOWNLIST, pick_row(1), {CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP}, 1},
        {"click, click outside", CBS_DROPDOWNLIST,
         [](combos* t, HWND c) {
             t->click(c, 5, 5);
             POINT far{2, 2};
             t->disp().input().move(far.x, far.y).click(port::test::button::left);
         },
         {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}, 1},
        {"F4, down, Enter", CBS_DROPDOWNLIST,
         [](combos* t, HWND c) { t->disp().input().key(VK_F4).key(VK_DOWN).key(VK_RETURN); },
         {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}, 2},
        {"Alt+Down, down, Esc", CBS_DROPDOWN,
         [](combos* t, HWND c) {
             t->disp().input().key_down(VK_MENU).key(VK_DOWN).key_up(VK_MENU).key(VK_DOWN).key(VK_ESCAPE);
         },
         {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}, 1},
        {"arrows on a closed drop list", CBS_DROPDOWNLIST,
         [](combos* t, HWND c) { t->disp().input().key(VK_DOWN).key(VK_DOWN).key(VK_UP); },
         {CBN_SELCHANGE, CBN_SELCHANGE, CBN_SELCHANGE}, 2},
        {"typing in the edit", CBS_DROPDOWN, [](combos* t, HWND c) { t->disp().input().text("x"); },
         {CBN_EDITUPDATE, CBN_EDITCHANGE}, 1},
        {"the program's texts and selection", CBS_DROPDOWN,
         [](combos*, HWND c) {
             // Changes made by the program are not announced to the parent, hence the empty list
             // of codes; "th" matches "three", index 2.
             SetWindowText(c, "typed");
             SendMessage(c, CB_SETCURSEL, 0, 0);
             SendMessage(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("th"));
         },
         {}, 2},
    };
    for (const row& r : rows) {
        HWND c = make({"combobox", r.style, "", 80, 80});
        for (const char* t : {"one", "two", "three", "zz"}) add(c, t);
        SendMessage(c, CB_SETCURSEL, 1, 0);
        SetFocus(c);
        // Starting the spy after the setup keeps the first selection and focus change out of the
        // record. Later focus codes are filtered out below, since the table leaves them out.
        port::test::message_spy spy(dlg_, {WM_COMMAND});
        r.act(this, c);
        std::vector<UINT> heard;
        for (UINT code : codes(spy))
            if (code != CBN_SETFOCUS && code != CBN_KILLFOCUS) heard.push_back(code);
        EXPECT_EQ(heard, r.heard) << r.name;
        EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), r.selected) << r.name;
        EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0)) << r.name;
        DestroyWindow(dlg_);
    }
}

TEST_F(combos, a_dropdown_handler_may_fill_the_list_before_it_shows) {
    HWND c = make({"combobox", CBS_DROPDOWNLIST, "", 80, 80});
    dialog_hook() = [&](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        // Runs while the list is opening, before it shows. The test for an empty list keeps a
        // later opening from adding the rows again.
        if (m == WM_COMMAND && HIWORD(w) == CBN_DROPDOWN && SendMessage(c, CB_GETCOUNT, 0, 0) == 0)
            for (const char* t : {"late", "rows"}) add(c, t);
        return FALSE;
    };
    SetFocus(c);
    display_.input().key(VK_F4);
    HWND list = drop_list_of(c);
    ASSERT_TRUE(list);
    RECT lr;
    GetClientRect(list, &lr);
    // A client area starts at 0, so bottom is its height. Two rows fit if the list is sized after
    // the handler has added them; the click on row 1 below relies on that.
    EXPECT_GE(lr.bottom, 2 * SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    click_at(list, 5, row_y(list, 1));
    EXPECT_EQ(text_of(c), "rows");
}

}  // namespace
}  // namespace controls_test
