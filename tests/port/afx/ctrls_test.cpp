// The wrappers of edits, lists, combo boxes and scroll bars: data exchange
// with them, the temporary objects of their classes, and a drag list box
// whose default drop moves a row with its item data.
#include <gmock/gmock.h>

#include <memory>

#include "tests/port/afx/afx_fixture.h"

namespace afx_test {

// Template 360: an edit 1001, a sorted list 1003, a drop-down 1004, a drop
// list 1005, scroll bars 1006 and 1007, a plain list 1008.
class lists_dialog : public CDialog {
public:
    lists_dialog() : CDialog(360) {}
    CString m_name;
    int m_list = -1;
    CString m_typed;
    int m_picked = -1;
    CDragListBox m_drag;
    std::vector<std::string> heard;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The rows go in out of order on purpose: sorted they stand as Alpha 0, beta 1, gamma 2,
        // which the selection checks below count on. A list box and a combo box take different
        // messages for the same step, hence the choice by id.
        for (int id : {1003, 1004, 1005})
            for (const char* t : {"gamma", "Alpha", "beta"}) SendDlgItemMessage(id, id == 1003 ? LB_ADDSTRING : CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        return TRUE;
    }
    // One routine serves both directions; dx decides whether members are written to the controls
    // or read from them. A subclass that replaces it without calling it, as the drag test does,
    // can bind 1008 to an object of its own.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 1001, m_name);
        DDX_LBIndex(dx, 1003, m_list);
        DDX_CBString(dx, 1004, m_typed);
        DDX_CBIndex(dx, 1005, m_picked);
        DDX_Control(dx, 1008, m_drag);
    }
};

// Records the drag's steps and then does the default.
class recording_drag_list : public CDragListBox {
public:
    // Must point at a vector before the first drag, since the handlers below write through it
    // unchecked.
    std::vector<std::string>* heard = nullptr;
    BOOL BeginDrag(CPoint p) override {
        // FALSE keeps the hit test from scrolling the list, so recording a step does not disturb
        // the drag.
        heard->push_back("begin " + std::to_string(ItemFromPt(p, FALSE)));
        return CDragListBox::BeginDrag(p);
    }
    UINT Dragging(CPoint p) override {
        // This step can run many times in one drag, so repeats in a row are kept as a single
        // entry. Reading back() relies on BeginDrag having recorded its line first.
        if (heard->back().rfind("dragging", 0) != 0) heard->push_back("dragging");
        return CDragListBox::Dragging(p);
    }
    void Dropped(int source, CPoint p) override {
        // Recorded before the default runs, because the default moves the rows and the same point
        // could then name another index.
        heard->push_back("dropped " + std::to_string(source) + " on " + std::to_string(ItemFromPt(p, FALSE)));
        CDragListBox::Dropped(source, p);
    }
};

namespace {

using ::testing::ElementsAre;

class wrappers : public afx_fixture {};

TEST_F(wrappers, data_exchange_reads_and_writes_list_and_combo_selections_and_texts) {
    lists_dialog dlg;
    ASSERT_TRUE(dlg.Create(360));
    dlg.m_name = "Name";
    dlg.m_list = 2;
    dlg.m_typed = "BE";  // a prefix selects its row
    dlg.m_picked = 0;
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    CListBox* list = static_cast<CListBox*>(dlg.GetDlgItem(1003));
    CComboBox* combo = static_cast<CComboBox*>(dlg.GetDlgItem(1004));
    // GetDlgItem returns a plain CWnd pointer, so the casts above hold only if the temporary
    // object was made with the class of its control. These checks prove that before the pointers
    // are used.
    ASSERT_TRUE(list->IsKindOf(RUNTIME_CLASS(CListBox)));
    ASSERT_TRUE(combo->IsKindOf(RUNTIME_CLASS(CComboBox)));
    EXPECT_TRUE(dlg.GetDlgItem(1001)->IsKindOf(RUNTIME_CLASS(CEdit)));
    EXPECT_TRUE(dlg.GetDlgItem(1006)->IsKindOf(RUNTIME_CLASS(CScrollBar)));
    EXPECT_EQ(list->GetCurSel(), 2);
    CString text;
    list->GetText(2, text);
    EXPECT_EQ(text, CString("gamma"));
    EXPECT_EQ(combo->GetCurSel(), 1);
    combo->GetWindowText(text);
    EXPECT_EQ(text, CString("beta"));
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(1005))->GetCurSel(), 0);
    // A text no row starts with stays in the edit.
    dlg.m_typed = "delta";
    dlg.UpdateData(FALSE);
    combo->GetWindowText(text);
    EXPECT_EQ(text, CString("delta"));

    // The controls are changed behind the members' back, so the values checked after
    // UpdateData(TRUE) can only have come from the controls. A combo box without a selection reads
    // as -1.
    list->SetCurSel(0);
    static_cast<CComboBox*>(dlg.GetDlgItem(1005))->SetCurSel(-1);
    static_cast<CEdit*>(dlg.GetDlgItem(1001))->SetWindowText("Other");
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_list, 0);
    EXPECT_EQ(dlg.m_picked, -1);
    EXPECT_EQ(dlg.m_typed, CString("delta"));
    EXPECT_EQ(dlg.m_name, CString("Other"));
    dlg.DestroyWindow();
}

TEST_F(wrappers, a_row_dragged_to_another_place_arrives_with_its_item_data) {
    class drag_dialog : public lists_dialog {
    public:
        recording_drag_list m_rec;
        // Leaves out the base's exchange, so control 1008 is bound to the recording object and not
        // to m_drag as well.
        void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 1008, m_rec); }
    } dlg;
    dlg.m_rec.heard = &dlg.heard;
    ASSERT_TRUE(dlg.Create(360));
    ShowWindow(dlg.m_hWnd, SW_SHOW);
    CDragListBox& l = dlg.m_rec;
    for (int i = 0; i < 5; ++i) {
        l.AddString(("row " + std::to_string(i)).c_str());
        // The data marks each row apart from its text: row 0 carries 100 and row 4 carries 104, so
        // a move that loses or swaps the data shows.
        l.SetItemData(i, 100 + i);
    }
    // The middle of a row in screen coordinates, which the scripted mouse takes; GetItemRect
    // answers in client coordinates.
    auto point_of = [&](int row) {
        RECT r;
        l.GetItemRect(row, &r);
        POINT p{5, (r.top + r.bottom) / 2};
        l.ClientToScreen(&p);
        return p;
    };
    POINT from = point_of(0), to = point_of(4);
    // The stop halfway gives the drag more than one step before the release over row 4.
    display_.input().move(from.x, from.y).press(port::test::button::left).move(to.x, (from.y + to.y) / 2).move(to.x, to.y).release(port::test::button::left);
    EXPECT_THAT(dlg.heard, ElementsAre("begin 0", "dragging", "dropped 0 on 4"));
    // Before the row it was dropped on: from 0 to 3.
    CString text;
    // Taking row 0 out moves the rows behind it up by one, so the place before row 4 is index 3
    // and the order becomes 1, 2, 3, 0, 4.
    l.GetText(3, text);
    EXPECT_EQ(text, CString("row 0"));
    EXPECT_EQ(l.GetItemData(3), 100u);
    EXPECT_EQ(l.GetItemData(0), 101u);
    EXPECT_EQ(l.GetCurSel(), 3);
    EXPECT_EQ(l.GetCount(), 5);
    dlg.DestroyWindow();
}

TEST_F(wrappers, edits_and_scroll_bars_answer_through_their_wrappers) {
    lists_dialog dlg;
    ASSERT_TRUE(dlg.Create(360));
    CEdit* e = static_cast<CEdit*>(dlg.GetDlgItem(1002));
    e->SetWindowText("one\r\ntwo");
    EXPECT_EQ(e->GetLineCount(), 2);
    // "one" fills 0 to 2 and the line break 3 and 4, so the second line starts at 5 and the whole
    // text is 8 long.
    EXPECT_EQ(e->LineIndex(1), 5);
    char line[16] = {};
    EXPECT_EQ(e->GetLine(1, line, sizeof line), 3);
    // Built from the returned length, because EM_GETLINE does not end the copied line with a zero.
    EXPECT_EQ(std::string(line, 3), "two");
    e->SetSel(0, -1);
    int a = 0, b = 0;
    e->GetSel(a, b);
    EXPECT_EQ(b, 8);
    e->ReplaceSel("x");
    CString text;
    e->GetWindowText(text);
    EXPECT_EQ(text, CString("x"));
    e->LimitText(2);
    EXPECT_EQ(e->GetLimitText(), 2u);

    CScrollBar* bar = static_cast<CScrollBar*>(dlg.GetDlgItem(1006));
    bar->SetScrollRange(0, 50);
    SCROLLINFO si{};
    si.fMask = SIF_PAGE;
    si.nPage = 10;
    EXPECT_TRUE(bar->SetScrollInfo(&si));
    // The last position leaves a full page in view: 50 - 10 + 1 = 41. A position beyond it, such
    // as 99, is cut back to 41.
    EXPECT_EQ(bar->GetScrollLimit(), 41);
    bar->SetScrollPos(99);
    EXPECT_EQ(bar->GetScrollPos(), 41);
    port_log_capture log;
    // The minimum 9 lies above the maximum 1, so the whole call is refused with one log line.
    SCROLLINFO bad{sizeof bad, SIF_RANGE, 9, 1, 0, 0, 0};
    EXPECT_FALSE(bar->SetScrollInfo(&bad));
    EXPECT_EQ(log.count("refused"), 1);
    dlg.DestroyWindow();
}

}  // namespace
// A list whose own object hears its header clicks, drags and clicks.
class reflecting_list : public CListCtrl {
public:
    std::vector<std::string> heard;
    // The NMHDR is the first member of the larger notification structure, so the pointer can be
    // cast back to it. A header click carries its column in iSubItem, while the drag and the click
    // carry their row in iItem.
    void OnColumn(NMHDR* nm, LRESULT*) { heard.push_back("column " + std::to_string(reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem)); }
    void OnDrag(NMHDR* nm, LRESULT*) { heard.push_back("drag " + std::to_string(reinterpret_cast<NMLISTVIEW*>(nm)->iItem)); }
    void OnClick(NMHDR* nm, LRESULT*) { heard.push_back("click " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(nm)->iItem)); }
    DECLARE_MESSAGE_MAP()
};
// A list view sends its notifications to its parent. Reflection offers them to the list's own
// object first, and a handler entered this way ends the matter there.
BEGIN_MESSAGE_MAP(reflecting_list, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, &reflecting_list::OnColumn)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &reflecting_list::OnDrag)
    ON_NOTIFY_REFLECT(NM_CLICK, &reflecting_list::OnClick)
END_MESSAGE_MAP()

// The dialog's handlers hear only what the list's object left.
class listening_dialog : public CDialog {
public:
    listening_dialog() : CDialog(383) {}
    std::vector<UINT> heard;
    void OnNotice(NMHDR* nm, LRESULT*) { heard.push_back(nm->code); }
    DECLARE_MESSAGE_MAP()
};
// The same three codes under the list's id 1050, so anything reflection let through would land in
// heard.
BEGIN_MESSAGE_MAP(listening_dialog, CDialog)
    ON_NOTIFY(LVN_COLUMNCLICK, 1050, &listening_dialog::OnNotice)
    ON_NOTIFY(LVN_BEGINDRAG, 1050, &listening_dialog::OnNotice)
    ON_NOTIFY(NM_CLICK, 1050, &listening_dialog::OnNotice)
END_MESSAGE_MAP()

TEST_F(wrappers, a_list_s_header_clicks_drags_and_clicks_reach_its_own_object) {
    listening_dialog dlg;
    ASSERT_TRUE(dlg.Create(383));
    reflecting_list list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 210, 130), &dlg, 1050));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 60);
    list.InsertColumn(1, "Size", LVCFMT_LEFT, 80);
    for (int i = 0; i < 3; ++i) list.InsertItem(i, ("row " + std::to_string(i)).c_str());
    auto at = [&](int x, int y) {
        POINT p{x, y};
        list.ClientToScreen(&p);
        return p;
    };
    RECT r;
    ASSERT_TRUE(list.GetItemRect(1, &r, LVIR_BOUNDS));
    // The first column is 60 wide and the second 80, so x = 70 falls on the header of column 1.
    const POINT header = at(70, 3), row = at(r.left + 20, (r.top + r.bottom) / 2);
    display_.input().move(header.x, header.y).click(port::test::button::left);
    // The pauses keep the gestures apart; two presses at the same point in quick succession could
    // count as a double click.
    display_.input().wait(std::chrono::milliseconds(1000));
    display_.input().move(row.x, row.y).click(port::test::button::left);
    display_.input().wait(std::chrono::milliseconds(1000));
    // Six pixels with the button down turn the press into a drag, so it records "drag 1" and no
    // second click.
    display_.input().move(row.x, row.y).press(port::test::button::left).move(row.x + 6, row.y).release(port::test::button::left);
    EXPECT_THAT(list.heard, ElementsAre("column 1", "click 1", "drag 1"));
    EXPECT_TRUE(dlg.heard.empty());
    // The drag image of a row: one picture of the row's width, at its
    // corner; a row that is not there has none.
    POINT corner{-1, -1};
    // The caller owns the returned image list, so the smart pointer deletes it.
    std::unique_ptr<CImageList> drag(list.CreateDragImage(1, &corner));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->GetImageCount(), 1);
    RECT bounds;
    ASSERT_TRUE(list.GetItemRect(1, &bounds, LVIR_BOUNDS));
    EXPECT_EQ(corner.x, bounds.left);
    EXPECT_EQ(corner.y, bounds.top);
    EXPECT_EQ(list.CreateDragImage(7, &corner), nullptr);
    dlg.DestroyWindow();
}

}  // namespace afx_test
