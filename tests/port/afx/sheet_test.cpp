// Property sheets: the order in which the pages are asked, the buttons and
// their states, the keyboard, and a sheet inside a dialog.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/port/afx/afx_fixture.h"

namespace afx_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the pages were asked, as "<page>:<call>".
struct call_log {
    // One list for all the pages of a fixture, so a test sees the order between pages as well as
    // the calls of each.
    std::vector<std::string> calls;
    void add(const std::string& page, const char* call) { calls.push_back(page + ":" + call); }
};

// Each logged handler writes its entry before it answers, so a refused call shows in the log just
// like a granted one. The refuse flags are read at the moment of the call, which lets a test flip
// them while the sheet is open.
class test_page : public CPropertyPage {
public:
    // The page keeps the pointer it is given, so the log must outlive the page.
    test_page(UINT tmpl, std::string name, call_log* log) : CPropertyPage(tmpl), name_(std::move(name)), log_(log) {}
    BOOL OnSetActive() override {
        log_->add(name_, "set");
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        log_->add(name_, "kill");
        // A refusal returns before the base class is reached, so CPropertyPage's own handling of
        // the switch runs only when the page agrees to go.
        return refuse_kill ? FALSE : CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override {
        log_->add(name_, "apply");
        // Answers without calling the base class, so an "ok" entry in the log is never caused from
        // here; it comes from a separate call of OnOK.
        return refuse_apply ? FALSE : TRUE;
    }
    void OnOK() override { log_->add(name_, "ok"); }
    void OnCancel() override { log_->add(name_, "cancel"); }
    BOOL OnQueryCancel() override {
        log_->add(name_, "query");
        return refuse_cancel ? FALSE : TRUE;
    }
    bool refuse_kill = false, refuse_apply = false, refuse_cancel = false;

private:
    std::string name_;
    call_log* log_;
};

// The pages are members while the tests' sheets are locals, so a sheet is destroyed before the
// pages it points to.
class sheet : public afx_fixture {
protected:
    sheet() : general_(380, "general", &log_), display_page_(381, "display", &log_), advanced_(382, "advanced", &log_) {}

    // The order of adding gives the indices used below: general is 0, display is 1, advanced is 2.
    void add_pages(CPropertySheet& s) {
        s.AddPage(&general_);
        s.AddPage(&display_page_);
        s.AddPage(&advanced_);
    }
    // A click on the tab of a page.
    void click_tab(CPropertySheet& s, int index) {
        CTabCtrl* tab = s.GetTabControl();
        ASSERT_NE(tab, nullptr);
        RECT r;
        // An ASSERT here leaves only this helper: the failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(tab->GetItemRect(index, &r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // GetItemRect answers in the tab control's client coordinates and the pointer is moved in
        // screen coordinates, hence the conversion. A tab from x 60 to 120 is clicked at 90 plus
        // the control's screen offset.
        ClientToScreen(tab->m_hWnd, &p);
        display_.input().move(p.x, p.y).click(port::test::button::left);
    }
    // The sheet's buttons by their texts, case-blind, as the product finds them.
    static HWND button_by_text(HWND sheet_window, std::string want) {
        // The lambda takes unsigned char because tolower is undefined for a negative value, which
        // a plain char above 127 may be.
        std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
        // Walks the direct children and returns the first match, or a null handle. An ampersand in
        // a button's text is not stripped, so Apply has to be looked for as "&apply".
        for (HWND c = GetWindow(sheet_window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char text[64] = "";
            GetWindowText(c, text, sizeof text);
            std::string t = text;
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (t == want) return c;
        }
        return HWND();
    }

    // Declared ahead of the pages, which take its address: it is constructed before them and
    // destroyed after them.
    call_log log_;
    test_page general_, display_page_, advanced_;
};

TEST_F(sheet, apply_is_greyed_until_a_page_is_modified_and_ok_asks_only_the_pages_made) {
    CPropertySheet s("Settings");
    add_pages(s);
    // DoModal does not return until the sheet ends, so the script is handed over beforehand and
    // runs while the sheet is open. It has to end with something that closes the sheet.
    display_.on_dialog(AFX_IDD_PROPSHEET, [&](HWND h) {
        for (const char* text : {"ok", "CANCEL", "&apply"}) EXPECT_TRUE(button_by_text(h, text)) << text;
        EXPECT_FALSE(button_by_text(h, "help")) << "no page has help";
        HWND apply = GetDlgItem(h, ID_APPLY_NOW);
        EXPECT_FALSE(IsWindowEnabled(apply));
        // The click shows the display page for the first time. From here two of the three pages
        // are made, which decides who is asked on OK.
        click_tab(s, 1);
        EXPECT_EQ(s.GetActiveIndex(), 1);
        display_page_.SetModified(TRUE);
        EXPECT_TRUE(IsWindowEnabled(apply));
        port::test::click(h, ID_APPLY_NOW);
        EXPECT_FALSE(IsWindowEnabled(apply)) << "applied: nothing is modified";
        EXPECT_TRUE(IsWindowVisible(h));
        // Drops the entries of opening, switching and Apply, so that the list checked at the end
        // holds just what OK causes.
        log_.calls.clear();
        // OK goes in rounds: the active page is asked to let go, then each made page applies, and
        // only then do they get OnOK. A page that refuses to apply can thus stop the sheet before
        // any page has been told it is over.
        port::test::click(h, IDOK);
    });
    EXPECT_EQ(s.DoModal(), IDOK);
    // The advanced page was never shown: it is not asked.
    EXPECT_THAT(log_.calls, ElementsAre("display:kill", "general:apply", "display:apply", "general:ok", "display:ok"));
    EXPECT_FALSE(general_.m_hWnd) << "the pages' windows go with the sheet";
}

TEST_F(sheet, a_refusing_page_keeps_its_tab_and_a_failed_apply_keeps_the_sheet_on_its_page) {
    CPropertySheet s("Settings");
    add_pages(s);
    display_.on_dialog(AFX_IDD_PROPSHEET, [&](HWND h) {
        // At opening the first page is set active and the other two have heard nothing.
        EXPECT_THAT(log_.calls, ElementsAre("general:set"));
        general_.refuse_kill = true;
        click_tab(s, 2);
        EXPECT_EQ(s.GetActiveIndex(), 0);
        // The sheet's index and the tab control's selection are kept apart, so both are checked: a
        // refused click must not leave the wrong tab highlighted above the old page.
        EXPECT_EQ(s.GetTabControl()->GetCurSel(), 0);
        EXPECT_FALSE(s.SetActivePage(2)) << "the program's switch is asked too";
        EXPECT_TRUE(IsWindowVisible(general_.m_hWnd));
        general_.refuse_kill = false;
        click_tab(s, 2);
        EXPECT_EQ(s.GetActivePage(), &advanced_);
        EXPECT_FALSE(IsWindowVisible(general_.m_hWnd));
        // The three kills are the refused click, the refused SetActivePage and the click that was
        // let through. The advanced page gets its "set" only after the last of them.
        EXPECT_THAT(log_.calls,
                    ElementsAre("general:set", "general:kill", "general:kill", "general:kill", "advanced:set"));
        // The general page fails its apply: the sheet stays, on that page.
        general_.refuse_apply = true;
        // OK is pressed with the advanced page active. That page lets go, then the general page
        // fails its apply, so the sheet moves from index 2 back to 0 to show the page that
        // objected.
        port::test::click(h, IDOK);
        EXPECT_TRUE(IsWindowVisible(h));
        EXPECT_EQ(s.GetActivePage(), &general_);
        EXPECT_EQ(s.GetTabControl()->GetCurSel(), 0);
        general_.refuse_apply = false;
        // Cancel: the active page may refuse, then every made page is reset.
        general_.refuse_cancel = true;
        // Cleared before the first Escape, so the final list covers both: one query that is
        // refused, then a query that passes and the resets. The display page was never shown in
        // this test and gets no reset.
        log_.calls.clear();
        display_.input().key(VK_ESCAPE);
        EXPECT_TRUE(IsWindowVisible(h));
        general_.refuse_cancel = false;
        display_.input().key(VK_ESCAPE);
    });
    EXPECT_EQ(s.DoModal(), IDCANCEL);
    EXPECT_THAT(log_.calls, ElementsAre("general:query", "general:query", "general:cancel", "advanced:cancel"));
}

TEST_F(sheet, enter_is_ok_and_ctrl_tab_moves_between_pages) {
    // The third argument is the page to start on, so the first index seen is 1.
    CPropertySheet s("Keys", nullptr, 1);
    add_pages(s);
    std::vector<int> seen;
    display_.on_dialog(AFX_IDD_PROPSHEET, [&](HWND) {
        seen.push_back(s.GetActiveIndex());
        // Control is held down around the Tab key and released each time, so every step is a
        // complete key stroke of its own.
        display_.input().key_down(VK_CONTROL).key(VK_TAB).key_up(VK_CONTROL);
        seen.push_back(s.GetActiveIndex());
        display_.input().key_down(VK_CONTROL).key(VK_TAB).key_up(VK_CONTROL);
        seen.push_back(s.GetActiveIndex());
        // With Shift the step goes backwards. From 1 the indices run 2, then 0 past the last page,
        // then 2 again past the first, so wrapping is covered both ways.
        display_.input().key_down(VK_CONTROL).key_down(VK_SHIFT).key(VK_TAB).key_up(VK_SHIFT).key_up(VK_CONTROL);
        seen.push_back(s.GetActiveIndex());
        // Return is pressed without clicking any button; DoModal answering IDOK shows that it
        // counted as OK.
        display_.input().key(VK_RETURN);
    });
    EXPECT_EQ(s.DoModal(), IDOK);
    EXPECT_THAT(seen, ElementsAre(1, 2, 0, 2));
}

// A derived sheet: its OnInitDialog sees the finished layout, and it hears
// the pages' help.
class help_sheet : public CPropertySheet {
public:
    help_sheet() : CPropertySheet("Help") {}
    BOOL OnInitDialog() override {
        CTabCtrl* tab = GetTabControl();
        // Read before the base class runs, so the values show what the sheet had built by the time
        // this handler was entered. A -1 means there was no tab control, or that the handler never
        // ran.
        tabs_at_init = tab ? tab->GetItemCount() : -1;
        active_at_init = GetActiveIndex();
        return CPropertySheet::OnInitDialog();
    }
    afx_msg LRESULT OnHelp(WPARAM, LPARAM l) {
        // WM_HELP carries a HELPINFO in its LPARAM. Just the item handle is copied out, since the
        // structure belongs to the sender and need not last beyond the call.
        helped.push_back(reinterpret_cast<const HELPINFO*>(l)->hItemHandle);
        return TRUE;
    }
    int tabs_at_init = -1, active_at_init = -1;
    std::vector<HWND> helped;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(help_sheet, CPropertySheet)
    ON_MESSAGE(WM_HELP, &help_sheet::OnHelp)
END_MESSAGE_MAP()

TEST_F(sheet, help_shows_with_a_page_that_has_it_and_climbs_from_the_page_to_the_sheet) {
    help_sheet s;
    add_pages(s);
    // Set after AddPage, so the sheet cannot rely on flags taken when the page was added.
    display_page_.m_psp.dwFlags |= PSP_HASHELP;
    display_.on_dialog(AFX_IDD_PROPSHEET, [&](HWND h) {
        HWND help = button_by_text(h, "HELP");
        ASSERT_TRUE(help);
        EXPECT_EQ(GetDlgCtrlID(help), static_cast<int>(IDHELP));
        // One page with help is enough for the button to exist; whether it is enabled follows the
        // active page.
        EXPECT_FALSE(IsWindowEnabled(help)) << "the active page has no help";
        click_tab(s, 1);
        EXPECT_TRUE(IsWindowEnabled(help));
        port::test::click(h, IDHELP);
        // Every page fits in the tab control's display area.
        RECT area, page;
        // Both rectangles are in screen coordinates. AdjustRect with FALSE shrinks the control's
        // window rectangle to its display area, so the two can be compared as they are.
        GetWindowRect(s.GetTabControl()->m_hWnd, &area);
        s.GetTabControl()->AdjustRect(FALSE, &area);
        GetWindowRect(display_page_.m_hWnd, &page);
        EXPECT_TRUE(EqualRect(&area, &page));
        port::test::click(h, IDCANCEL);
    });
    EXPECT_EQ(s.DoModal(), IDCANCEL);
    EXPECT_EQ(s.tabs_at_init, 3);
    EXPECT_EQ(s.active_at_init, 0);
    EXPECT_EQ(s.helped.size(), 1u);
}

// The "?" box of the sheet's caption: the point where the frame answers HTHELP.
POINT help_box(HWND h) {
    RECT w;
    GetWindowRect(h, &w);
    // Tries the top 40 rows, each from the right edge 79 pixels inwards, with screen coordinates
    // as WM_NCHITTEST expects. The first hit is the box's upper right corner; a hit at (290, 5)
    // gives (288, 7), a point inside the box rather than on its edge.
    for (LONG y = w.top; y < w.top + 40; ++y)
        for (LONG x = w.right - 1; x > w.right - 80; --x)
            if (SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTHELP) return POINT{x - 2, y + 2};
    // No hit: the caller tests x for being negative, which is enough for a window placed on the
    // screen.
    return POINT{-1, -1};
}

TEST_F(sheet, the_question_box_starts_context_help_and_a_control_s_help_climbs_to_the_sheet) {
    help_sheet s;
    add_pages(s);
    // Declared outside the script because they are compared after DoModal has returned, when the
    // windows are gone and just the handle values matter.
    HWND control, sheet_window;
    display_.on_dialog(AFX_IDD_PROPSHEET, [&](HWND h) {
        sheet_window = h;
        control = GetNextDlgTabItem(general_.m_hWnd, HWND(), FALSE);
        ASSERT_TRUE(control);
        const POINT box = help_box(h);
        ASSERT_GE(box.x, 0) << "a modal sheet has the \"?\" box";
        RECT r;
        GetWindowRect(control, &r);
        // One script: the press on the box runs loops that wait for what follows.
        auto in = display_.input();
        in.batch();
        // The first click enters the help mode, the second picks the control, 3 pixels inside its
        // corner.
        in.move(box.x, box.y).click(port::test::button::left).move(r.left + 3, r.top + 3).click(port::test::button::left);
        in.run();
        EXPECT_EQ(GetCapture(), HWND()) << "the mode ends with the click";
        port::test::click(h, IDCANCEL);
    });
    EXPECT_EQ(s.DoModal(), IDCANCEL);
    // WM_HELP went to the control, then up through its page to the sheet.
    ASSERT_EQ(s.helped.size(), 1u);
    // The handle is still that of the control that was clicked, although the sheet is the one that
    // handled the message.
    EXPECT_EQ(s.helped[0], control);
    EXPECT_NE(control, sheet_window);
}

TEST_F(sheet, a_child_sheet_in_a_dialog_has_no_buttons) {
    CDialog host(383);
    ASSERT_TRUE(host.Create(383));
    CPropertySheet s;
    add_pages(s);
    // Create returns at once, unlike DoModal, so this test needs no script and checks the sheet
    // straight away.
    ASSERT_TRUE(s.Create(&host, WS_CHILD | WS_VISIBLE | WS_TABSTOP));
    EXPECT_EQ(GetParent(s.m_hWnd), host.m_hWnd);
    // The casts give the list a single element type, which a braced range needs.
    for (int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL), static_cast<int>(ID_APPLY_NOW), static_cast<int>(IDHELP)})
        EXPECT_FALSE(GetDlgItem(s.m_hWnd, id)) << id;
    EXPECT_EQ(s.GetActivePage(), &general_);
    EXPECT_TRUE(s.SetActivePage(&advanced_));
    EXPECT_TRUE(IsWindowVisible(advanced_.m_hWnd));
    EXPECT_EQ(GetParent(advanced_.m_hWnd), s.m_hWnd);
    // Destroying the host takes the child sheet's window with it, while the sheet and page objects
    // are still alive.
    host.DestroyWindow();
}

TEST_F(sheet, bad_calls_log_and_change_nothing) {
    port_log_capture logs;
    CPropertySheet s("Bad");
    s.AddPage(&general_);
    s.AddPage(&general_);
    s.AddPage(nullptr);
    EXPECT_EQ(s.GetPageCount(), 1);
    EXPECT_EQ(s.GetPage(3), nullptr);
    EXPECT_FALSE(s.SetActivePage(5));
    // The sheet has no window yet, so the refused index 5 must leave the stored index at 0.
    EXPECT_EQ(s.GetActiveIndex(), 0);
    CPropertySheet other("Other");
    other.AddPage(&general_);
    EXPECT_EQ(other.GetPageCount(), 0) << "a page belongs to one sheet";
    // Declared before the sheet that uses it, so it outlives that sheet.
    test_page missing(999, "missing", &log_);
    CPropertySheet broken("Broken");
    broken.AddPage(&missing);
    EXPECT_EQ(broken.DoModal(), -1);
    CPropertySheet empty("Empty");
    EXPECT_EQ(empty.DoModal(), -1);
    // None of the refused calls reached a page, not even the attempt to run a sheet whose page
    // cannot be made.
    EXPECT_THAT(log_.calls, IsEmpty());
    // A lower bound: the test does not fix which call writes which line.
    EXPECT_GE(logs.lines().size(), 6u);
}

}  // namespace
}  // namespace afx_test
