// List boxes and drag list boxes: sorted and plain inserts, searches, item
// data, selection kinds, the view, what the parent hears, and a drag.
#include <gmock/gmock.h>

#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Sends list boxes messages and scripted input, then checks return values, rows, selection and
// what the parent was told. The helpers add rows, read them all back and turn a row number into a
// point to click. A test creates its controls by make or make_dialog, which leave the dialog in
// dlg_, and finds them by ids that count up from 1001. Notifications are read from a spy on the
// dialog's WM_COMMAND, while the drag test hooks the dialog's procedure because a drag list waits
// for answers.
class lists : public std_controls_fixture {
public:
    // This and disp() are public for the table of actions further down: its lambdas get a lists*,
    // and a test class derived from lists cannot reach protected members through that pointer.
    void click(HWND l, int x, int y) { click_at(l, x, y); }
    port::test::display& disp() { return display_; }

protected:
    static LRESULT add(HWND l, const char* t) { return SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t)); }
    static std::vector<std::string> rows(HWND l) {
        std::vector<std::string> out;
        for (int i = 0; i < SendMessage(l, LB_GETCOUNT, 0, 0); ++i) {
            // LB_GETTEXT is not told the buffer's size, so a row read here must be shorter than 64
            // characters.
            char t[64] = "";
            SendMessage(l, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
            out.push_back(t);
        }
        return out;
    }
    static int item_height(HWND l) { return static_cast<int>(SendMessage(l, LB_GETITEMHEIGHT, 0, 0)); }
    // The middle of a row, in the list's client coordinates.
    static int row_y(HWND l, int row) { return row * item_height(l) + item_height(l) / 2; }
};

TEST_F(lists, calls_in_give_answers_and_rows_out) {
    HWND l = make({"listbox", LBS_SORT | LBS_NOTIFY | WS_BORDER, "", 80, 60});
    // Sorted adds fold case; an insert goes where it is told.
    EXPECT_EQ(add(l, "banana"), 0);
    EXPECT_EQ(add(l, "Apple"), 0);
    // Goes after Apple and banana; apricot then lands between them, at 1.
    EXPECT_EQ(add(l, "cherry"), 2);
    EXPECT_EQ(add(l, "apricot"), 1);
    EXPECT_EQ(SendMessage(l, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zucchini")), 0);
    // An index of -1 appends, even in a sorted list.
    EXPECT_EQ(SendMessage(l, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("aa")), 5);
    EXPECT_THAT(rows(l), ElementsAre("zucchini", "Apple", "apricot", "banana", "cherry", "aa"));
    // Item data stays with its row.
    SendMessage(l, LB_SETITEMDATA, 3, 77);
    add(l, "avocado");
    // The data was set on banana at row 3; avocado went in just before it, so banana and its 77
    // are now at row 4.
    EXPECT_EQ(SendMessage(l, LB_GETITEMDATA, 4, 0), 77);

    struct find_row {
        UINT message;
        // The search begins on the row after this one and comes back to it last.
        intptr_t start;
        const char* text;
        LRESULT found;
    };
    const find_row finds[] = {
        {LB_FINDSTRING, -1, "AP", 1},         // from the top
        {LB_FINDSTRING, 1, "ap", 2},          // after the start
        {LB_FINDSTRING, 2, "ap", 1},          // round past the end
        {LB_FINDSTRING, -1, "kiwi", LB_ERR},
        {LB_FINDSTRING, -1, nullptr, LB_ERR},
        {LB_FINDSTRINGEXACT, -1, "APPLE", 1},
        {LB_FINDSTRINGEXACT, -1, "app", LB_ERR},
        {LB_FINDSTRINGEXACT, 99, "cherry", 5},  // a start out of range is the top
    };
    // The rows are now zucchini, Apple, apricot, avocado, banana, cherry, aa. From start 2, "ap"
    // is tried on rows 3 to 6, then 0, and is found on row 1. FINDSTRING matches a beginning and
    // FINDSTRINGEXACT the whole text, both without regard to case.
    for (const find_row& f : finds)
        EXPECT_EQ(SendMessage(l, f.message, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)), f.found)
            << (f.text ? f.text : "(null)") << " from " << f.start;

    // Out of range and null: LB_ERR and nothing changed.
    SendMessage(l, LB_SETCURSEL, 2, 0);
    EXPECT_EQ(SendMessage(l, LB_SETCURSEL, 40, 0), LB_ERR);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 40, 0), LB_ERR);
    EXPECT_EQ(SendMessage(l, LB_ADDSTRING, 0, 0), LB_ERR);
    // Seven rows end at index 6, so 7 is the first bad one.
    EXPECT_EQ(SendMessage(l, LB_GETTEXTLEN, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 7);
    // Deleting above the selection moves it with its row.
    EXPECT_EQ(SendMessage(l, LB_DELETESTRING, 0, 0), 6);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 1);
    // With zucchini gone, cherry is at 4; SELECTSTRING both selects it and returns its index.
    EXPECT_EQ(SendMessage(l, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("CH")), 4);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), 4);
    SendMessage(l, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(l, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(lists, the_view_shows_whole_rows_and_scrolls_by_its_top_index) {
    // The two boxes differ only in LBS_NOINTEGRALHEIGHT. The height must not be a whole number of
    // rows, or both would get the same client area and the comparison below would fail.
    HWND fitted = GetDlgItem(make_dialog({{"listbox", WS_BORDER, "", 80, 47}, {"listbox", LBS_NOINTEGRALHEIGHT | WS_BORDER, "", 80, 47}}), 1001);
    HWND loose = GetDlgItem(dlg_, 1002);
    int h = item_height(fitted);
    RECT c1, c2;
    GetClientRect(fitted, &c1);
    GetClientRect(loose, &c2);
    EXPECT_EQ(c1.bottom % h, 0) << "client " << c1.bottom << ", rows of " << h;
    EXPECT_GT(c2.bottom, c1.bottom);
    // Whole rows in view; the scrolling checks are written in terms of it, so they do not depend
    // on the font.
    int page = static_cast<int>(c1.bottom / h);
    for (int i = 0; i < 20; ++i) add(fitted, ("row " + std::to_string(100 + i)).c_str());

    SendMessage(fitted, LB_SETTOPINDEX, 5, 0);
    EXPECT_EQ(SendMessage(fitted, LB_GETTOPINDEX, 0, 0), 5);
    SendMessage(fitted, LB_SETTOPINDEX, 19, 0);  // no further than a full last page
    // With 5 rows in view the top can be 15 at most, which shows rows 15 to 19.
    EXPECT_EQ(SendMessage(fitted, LB_GETTOPINDEX, 0, 0), 20 - page);
    // Row 19 exists, so asking for it was only limited; row 20 does not exist and is an error.
    EXPECT_EQ(SendMessage(fitted, LB_SETTOPINDEX, 20, 0), LB_ERR);
    SendMessage(fitted, LB_SETTOPINDEX, 4, 0);
    RECT r{};
    EXPECT_EQ(SendMessage(fitted, LB_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&r)), LB_OKAY);
    // With row 4 at the top, row 6 is the third one shown and starts two row heights down.
    EXPECT_EQ(r.top, 2 * h);
    EXPECT_EQ(r.bottom, 3 * h);
    EXPECT_EQ(SendMessage(fitted, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 2 * h + 1)), MAKELPARAM(6, 0));
    // The low word of the answer is the row; the high word is 1 when the point is outside the
    // client area.
    EXPECT_EQ(SendMessage(fitted, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, c1.bottom + 5)) >> 16, 1);
    // Selecting a row out of view brings it in; the page is the whole rows shown.
    SendMessage(fitted, LB_SETCURSEL, 0, 0);
    EXPECT_EQ(SendMessage(fitted, LB_GETTOPINDEX, 0, 0), 0);
    SetFocus(fitted);
    display_.input().key(VK_NEXT);
    // From row 0, Page Down goes to the last row in view: row 4 on a page of 5.
    EXPECT_EQ(SendMessage(fitted, LB_GETCURSEL, 0, 0), page - 1);
    display_.input().key(VK_END);
    EXPECT_EQ(SendMessage(fitted, LB_GETCURSEL, 0, 0), 19);
    EXPECT_EQ(SendMessage(fitted, LB_GETTOPINDEX, 0, 0), 20 - page);
    SendMessage(fitted, LB_SETHORIZONTALEXTENT, 300, 0);
    EXPECT_EQ(SendMessage(fitted, LB_GETHORIZONTALEXTENT, 0, 0), 300);
}

TEST_F(lists, the_parent_hears_the_user_with_lbs_notify_and_never_the_program) {
    struct row {
        const char* name;
        DWORD style;
        std::function<void(lists*, HWND)> act;
        // The codes expected in order, without the focus ones, which the loop drops.
        std::vector<UINT> heard;
        int selected;
    };
    const row rows_[] = {
        {"a click", LBS_NOTIFY, [](lists* t, HWND l) { t->click(l, 5, row_y(l, 1)); }, {LBN_SELCHANGE}, 1},
        {"a click, not notifying", 0, [](lists* t, HWND l) { t->click(l, 5, row_y(l, 1)); }, {}, 1},
        {"a click on the selected row", LBS_NOTIFY,
         [](lists* t, HWND l) {
             // Row 1 is selected already, so the click changes nothing and the parent hears
             // nothing.
             SendMessage(l, LB_SETCURSEL, 1, 0);
             t->click(l, 5, row_y(l, 1));
         },
         {}, 1},
        {"a double click", LBS_NOTIFY,
         [](lists* t, HWND l) {
             POINT p = screen_point(l, 5, row_y(l, 2));
             // The first click selects the row and gives SELCHANGE; the second gives DBLCLK alone.
             t->disp().input().move(p.x, p.y).click(port::test::button::left).click(port::test::button::left);
         },
         {LBN_SELCHANGE, LBN_DBLCLK}, 2},
        {"the program", LBS_NOTIFY,
         [](lists*, HWND l) {
             SendMessage(l, LB_SETCURSEL, 3, 0);
             SendMessage(l, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("d"));
         },
         {}, 3},
        {"arrow keys", LBS_NOTIFY,
         [](lists* t, HWND l) {
             SendMessage(l, LB_SETCURSEL, 0, 0);
             // From row 0 the keys lead to 1, 2 and back to 1, with one notice for each move.
             t->disp().input().key(VK_DOWN).key(VK_DOWN).key(VK_UP);
         },
         {LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE}, 1},
        {"type-ahead", LBS_NOTIFY, [](lists* t, HWND l) { t->disp().input().text("c"); }, {LBN_SELCHANGE}, 2},
    };
    for (const row& r : rows_) {
        HWND l = make({"listbox", r.style | WS_BORDER, "", 80, 60});
        for (const char* t : {"alpha", "beta", "charlie", "delta"}) add(l, t);
        // The focus is set before the spy starts and before the action, since the keyboard cases
        // need the list to have it.
        SetFocus(l);
        port::test::message_spy spy(dlg_, {WM_COMMAND});
        r.act(this, l);
        std::vector<UINT> heard;
        for (UINT c : codes(spy))
            if (c != LBN_SETFOCUS && c != LBN_KILLFOCUS) heard.push_back(c);
        EXPECT_EQ(heard, r.heard) << r.name;
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), r.selected) << r.name;
        DestroyWindow(dlg_);
    }
}

TEST_F(lists, extended_selection_takes_shift_ranges_and_ctrl_toggles_and_multiple_toggles_by_click) {
    auto selected = [](HWND l) {
        int items[16];
        // 16 is the array's size in items. An error comes back as a negative count, which max
        // turns into an empty selection.
        int n = static_cast<int>(SendMessage(l, LB_GETSELITEMS, 16, reinterpret_cast<LPARAM>(items)));
        return std::vector<int>(items, items + std::max(n, 0));
    };
    HWND ext = GetDlgItem(make_dialog({{"listbox", LBS_EXTENDEDSEL | LBS_NOTIFY | WS_BORDER, "", 80, 60},
                                       {"listbox", LBS_MULTIPLESEL | WS_BORDER, "", 80, 60}}), 1001);
    HWND mul = GetDlgItem(dlg_, 1002);
    for (HWND l : {ext, mul})
        for (const char* t : {"a", "b", "c", "d", "e"}) add(l, t);
    click_at(ext, 5, row_y(ext, 1));
    // The plain click on row 1 set the anchor, so Shift selects from there to row 3.
    click_at(ext, 5, row_y(ext, 3), MK_SHIFT);
    EXPECT_THAT(selected(ext), ElementsAre(1, 2, 3));
    click_at(ext, 5, row_y(ext, 2), MK_CONTROL);
    EXPECT_THAT(selected(ext), ElementsAre(1, 3));
    // Without Shift or Ctrl, a click drops the rest of the selection.
    click_at(ext, 5, row_y(ext, 4));
    EXPECT_THAT(selected(ext), ElementsAre(4));
    EXPECT_EQ(SendMessage(ext, LB_GETSELCOUNT, 0, 0), 1);
    // The program's selection calls; SetCurSel is for single selection only.
    SendMessage(ext, LB_SETSEL, TRUE, -1);
    // Index -1 in LB_SETSEL means all the rows, here five.
    EXPECT_EQ(SendMessage(ext, LB_GETSELCOUNT, 0, 0), 5);
    EXPECT_EQ(SendMessage(ext, LB_SETCURSEL, 1, 0), LB_ERR);

    click_at(mul, 5, row_y(mul, 0));
    click_at(mul, 5, row_y(mul, 2));
    // In a multiple-selection list a click toggles its own row and leaves the others, so this
    // second click on row 0 takes it out again.
    click_at(mul, 5, row_y(mul, 0));
    EXPECT_THAT(selected(mul), ElementsAre(2));
}

TEST_F(lists, a_drag_list_tells_its_parent_begin_dragging_and_drop_in_order) {
    HWND l = make({"listbox", WS_BORDER, "", 80, 80});
    for (const char* t : {"zero", "one", "two", "three", "four"}) add(l, t);
    ASSERT_TRUE(MakeDragList(l));
    // The message's number is handed out at run time for this string, so the hook compares against
    // a variable.
    UINT drag_message = RegisterWindowMessage(DRAGLISTMSGSTRING);
    std::vector<UINT> heard;
    std::vector<int> rows_under;
    dialog_hook() = [&](HWND dlg, UINT m, WPARAM w, LPARAM lp) -> INT_PTR {
        if (m != drag_message) return FALSE;
        auto* info = reinterpret_cast<DRAGLISTINFO*>(lp);
        EXPECT_EQ(info->hWnd, l);
        EXPECT_EQ(static_cast<int>(w), 1001);
        // A drag sends DL_DRAGGING repeatedly; repeats are folded into one so that the order can
        // be checked whatever their number.
        if (heard.empty() || heard.back() != info->uNotification) heard.push_back(info->uNotification);
        rows_under.push_back(LBItemFromPt(l, info->ptCursor, FALSE));
        // A dialog procedure answers through DWLP_MSGRESULT and returns TRUE to say so. TRUE for
        // DL_BEGINDRAG lets the drag start; without it there would be no dragging or drop.
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, info->uNotification == DL_BEGINDRAG ? TRUE : DL_MOVECURSOR);
        return TRUE;
    };
    POINT from = screen_point(l, 5, row_y(l, 0)), to = screen_point(l, 5, row_y(l, 3));
    display_.input().move(from.x, from.y).press(port::test::button::left).move(to.x, (from.y + to.y) / 2).move(to.x, to.y).release(port::test::button::left);
    EXPECT_THAT(heard, ElementsAre(DL_BEGINDRAG, DL_DRAGGING, DL_DROPPED));
    // rows_under has an entry for every drag message, so its first is the press and its last the
    // drop.
    EXPECT_EQ(rows_under.front(), 0);
    EXPECT_EQ(rows_under.back(), 3);
    EXPECT_EQ(GetCapture(), HWND());

    // Esc cancels; a point held below the list scrolls it on the timer.
    heard.clear();
    SetFocus(l);
    POINT below = screen_point(l, 5, 400);
    SendMessage(l, LB_SETTOPINDEX, 0, 0);
    // Fifteen rows now, more than fit, so there is something to scroll.
    for (int i = 0; i < 10; ++i) add(l, "more");
    display_.input().wait(std::chrono::milliseconds(1000)).move(from.x, from.y).press(port::test::button::left).move(below.x, below.y);
    // The drag must be under way, and heard.back() below needs an entry.
    ASSERT_FALSE(heard.empty());
    // Wraps the hook in the middle of the drag. prev is a copy taken before the assignment
    // replaces the stored function, so the first hook goes on recording and answering.
    dialog_hook() = [&, prev = dialog_hook()](HWND dlg, UINT m, WPARAM w, LPARAM lp) -> INT_PTR {
        // TRUE lets LBItemFromPt scroll the list when the point is above or below it; the first
        // hook passes FALSE and leaves it still.
        if (m == drag_message) LBItemFromPt(l, reinterpret_cast<DRAGLISTINFO*>(lp)->ptCursor, TRUE);
        return prev(dlg, m, w, lp);
    };
    // The pointer does not move in this time, so the scrolling comes from the messages the timer
    // repeats.
    display_.input().wait(std::chrono::milliseconds(500));
    EXPECT_GE(SendMessage(l, LB_GETTOPINDEX, 0, 0), 3);
    display_.input().key(VK_ESCAPE).release(port::test::button::left);
    // The button was released after Esc, so a cancel as the last notice shows that no drop
    // followed it.
    EXPECT_EQ(heard.back(), DL_CANCELDRAG);
}

}  // namespace
}  // namespace controls_test
