// The tab control: its rows, its rectangles and what its parent hears.
#include <gmock/gmock.h>

#include "port/controls/tab_control.h"
#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Builds a tab control of known pixel size in a dialog, then checks its layout, its notifications
// and its answers to bad calls. make_tabs fills it through add(), and item_rect asks the control
// where a tab lies, so no test works out tab positions itself. Clicks go through the same
// rectangles and arrive as real input, while send() plays the program's side. That difference
// matters, because only changes made by the user notify the parent.
class tab_control : public std_controls_fixture {
protected:
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }
    // Answers the new index, or -1. The cast is needed because TCITEM also receives text and so
    // has a non-const pointer.
    static int add(HWND h, int at, const char* text) {
        TCITEM it{};
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<char*>(text);
        return static_cast<int>(send(h, TCM_INSERTITEM, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&it)));
    }
    static RECT item_rect(HWND h, int i) {
        RECT r{};
        EXPECT_TRUE(send(h, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) << i;
        return r;
    }
    // A control 400 pixels wide (the dialog's units give it) with tabs.
    HWND make_tabs(DWORD style, int tabs) {
        HWND h = make({WC_TABCONTROL, style | WS_TABSTOP, "", 200, 100});
        // Dialog units scale with the font, so the size is set again in pixels. The tests count on
        // exactly 400 by 200.
        SetWindowPos(h, HWND(), 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
        const char* names[] = {"Patient", "Study", "Series", "Image", "Layout", "Overlay", "Window",
                               "Zoom",    "Cine",  "Print",  "Export", "Network", "Modality"};
        for (int i = 0; i < tabs; ++i) add(h, i, names[i % 13]);
        return h;
    }
    void click_tab(HWND h, int i) {
        // Asked anew for each click, since a change of the current tab can move whole rows.
        RECT r = item_rect(h, i);
        click_at(h, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(tab_control, thirteen_tabs_in_400_pixels_make_rows_and_the_current_row_sits_on_the_display_area) {
    HWND h = make_tabs(TCS_MULTILINE, 13);
    const int rows = static_cast<int>(send(h, TCM_GETROWCOUNT));
    EXPECT_GE(rows, 2);
    int lowest = 0;
    for (int i = 0; i < 13; ++i) {
        RECT r = item_rect(h, i);
        EXPECT_LE(r.right, 400) << i;
        lowest = std::max<int>(lowest, r.bottom);
    }
    // The current tab's row is the one next to the display area, so its bottom is the lowest of
    // all.
    EXPECT_EQ(item_rect(h, 0).bottom, lowest) << "tab 0 is current";
    send(h, TCM_SETCURSEL, 12);
    EXPECT_EQ(item_rect(h, 12).bottom, lowest);
    // Strictly less: tab 0 must have left the lowest row when tab 12 came down to it.
    EXPECT_LT(item_rect(h, 0).bottom, lowest);
    // The display area starts under every row.
    RECT area{0, 0, 400, 200};
    // FALSE turns the whole control's rectangle into the display area and TRUE turns it back, so
    // the round trip must give 0, 0, 400, 200 again.
    send(h, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    EXPECT_GE(area.top, lowest);
    RECT back = area;
    send(h, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 400);
    EXPECT_EQ(back.bottom, 200);
    // One line: every tab in the first row.
    DestroyWindow(dlg_);
    HWND single = make_tabs(TCS_SINGLELINE, 13);
    EXPECT_EQ(send(single, TCM_GETROWCOUNT), 1);
}

TEST_F(tab_control, an_empty_control_answers_the_row_of_its_first_tab_and_fixed_width_sizes_the_tabs) {
    HWND h = make_tabs(TCS_FIXEDWIDTH, 0);
    // With no tabs, index 0 still succeeds, which lets a program learn the height of the row
    // before it adds any. Index 1 fails as usual.
    RECT empty = item_rect(h, 0);
    RECT none{};
    EXPECT_FALSE(send(h, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&none)));
    add(h, 0, "Patient");
    RECT first = item_rect(h, 0);
    EXPECT_EQ(empty.bottom - empty.top, first.bottom - first.top);
    EXPECT_GT(empty.bottom - empty.top, 0);
    // Width in the low word, height in the high word. It is sent between the two inserts, so it
    // has to reach the tab already there and the one still to come.
    send(h, TCM_SETITEMSIZE, 0, MAKELPARAM(90, 30));
    // A much shorter text than "Patient", so equal widths cannot come from the text.
    add(h, 1, "X");
    for (int i : {0, 1}) {
        RECT r = item_rect(h, i);
        EXPECT_EQ(r.right - r.left, 90) << i;
        EXPECT_EQ(r.bottom - r.top, 30) << i;
    }
}

TEST_F(tab_control, the_user_changes_tabs_after_the_parent_agrees_and_the_program_tells_nobody) {
    HWND h = make_tabs(TCS_MULTILINE, 4);
    bool refuse = false;
    std::vector<std::pair<UINT, int>> heard;  // code, current tab then
    dialog_hook() = [&](HWND dlg, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        if (m != WM_NOTIFY) return FALSE;
        auto* nm = reinterpret_cast<NMHDR*>(l);
        // Noting the current tab at the time of each message proves the order: TCN_SELCHANGING
        // still sees the old tab, TCN_SELCHANGE already the new one.
        heard.emplace_back(nm->code, static_cast<int>(send(h, TCM_GETCURSEL)));
        if (nm->code == TCN_SELCHANGING && refuse) {
            // The refusal is the TRUE in DWLP_MSGRESULT; the returned TRUE only says that the
            // message was handled.
            SetWindowLongPtr(dlg, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    };
    // TCM_SETCURSEL answers the tab that was current before, here 0, and -1 for an index that does
    // not exist.
    EXPECT_EQ(send(h, TCM_SETCURSEL, 1), 0);
    EXPECT_EQ(send(h, TCM_SETCURSEL, 9), -1);
    EXPECT_TRUE(heard.empty());
    click_tab(h, 2);
    EXPECT_THAT(heard, ElementsAre(std::pair<UINT, int>{TCN_SELCHANGING, 1}, std::pair<UINT, int>{TCN_SELCHANGE, 2}));
    // The click also brings the focus, which the key presses below need.
    EXPECT_EQ(GetFocus(), h);
    heard.clear();
    refuse = true;
    click_tab(h, 3);
    display_.input().key(VK_LEFT);
    EXPECT_EQ(send(h, TCM_GETCURSEL), 2);
    // One question for the click and one for the key; after a refusal no TCN_SELCHANGE follows.
    EXPECT_EQ(heard.size(), 2u);
    refuse = false;
    heard.clear();
    // Right goes from 2 to 3, and Ctrl+Tab from 3, the last, round to 0. Each sends its two
    // notifications, four in all.
    display_.input().key(VK_RIGHT);
    display_.input().key_down(VK_CONTROL).key(VK_TAB).key_up(VK_CONTROL);
    EXPECT_EQ(send(h, TCM_GETCURSEL), 0) << "Ctrl+Tab goes round";
    EXPECT_EQ(heard.size(), 4u);
}

TEST_F(tab_control, bad_calls_change_nothing) {
    HWND h = make_tabs(TCS_MULTILINE, 2);
    TCITEM it{};
    char text[16] = "";
    it.mask = TCIF_TEXT;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    // With two tabs, index 2 is just past the end. The other rows try an index further out, -1,
    // and null in place of the item or rectangle. Inserting and selecting fail with -1, the rest
    // with FALSE.
    struct {
        UINT m;
        WPARAM w;
        LPARAM l;
        LRESULT want;
    } cases[] = {
        {TCM_INSERTITEM, 0, 0, -1},
        {TCM_INSERTITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it), -1},
        {TCM_DELETEITEM, 5, 0, FALSE},
        {TCM_GETITEM, 2, reinterpret_cast<LPARAM>(&it), FALSE},
        {TCM_SETITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it), FALSE},
        {TCM_GETITEMRECT, 0, 0, FALSE},
        {TCM_SETCURSEL, 2, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(send(h, c.m, c.w, c.l), c.want) << std::hex << c.m;
    EXPECT_EQ(send(h, TCM_GETITEMCOUNT), 2);
    EXPECT_EQ(send(h, TCM_GETCURSEL), 0);
    // The same item structure works with a good index, so the refusals above were not its fault.
    EXPECT_TRUE(send(h, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&it)));
    EXPECT_STREQ(text, "Study");
}

}  // namespace
}  // namespace controls_test
