// The class library's menus, bar-control wrappers and control bars: the
// status bar's panes, its place by RepositionBars, its idle updates (in
// the modal loops too), and accelerators in a modal dialog.
#include <gmock/gmock.h>

#include "tests/port/afx/afx_fixture.h"

namespace afx_test {
namespace {

using ::testing::ElementsAre;

constexpr UINT num_id = 61001, lossy_id = 61002;

// A frame that brings the NUM pane up to date and counts the updates.
class frame : public CWnd {
public:
    int updates = 0;
    CWnd* modal = nullptr;  // updates while it has its window are the modal loop's
    int modal_updates = 0;
    const char* num_text = "NUM";
    void OnUpdateNum(CCmdUI* ui) {
        ++updates;
        // Tells the modal loop's idle turns from the application's: the dialog has a window only
        // while DoModal runs.
        if (modal && modal->m_hWnd) ++modal_updates;
        ui->SetText(num_text);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(frame, CWnd)
    ON_UPDATE_COMMAND_UI(num_id, &frame::OnUpdateNum)
END_MESSAGE_MAP()

class bars : public afx_fixture {
protected:
    // Builds the parts the tests share. The view takes the id AFX_IDW_PANE_FIRST because
    // RepositionBars is later given that id as the window to fill the space the bars leave. The
    // ASSERT macros need a function returning void, and a failure returns from this helper only.
    void make_frame() {
        ASSERT_TRUE(frame_.CreateEx(0, nullptr, "Frame", WS_POPUP | WS_VISIBLE, 10, 10, 600, 400, HWND(), 0));
        ASSERT_TRUE(view_.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &frame_, AFX_IDW_PANE_FIRST));
        ASSERT_TRUE(status_.Create(&frame_));
        const UINT ids[] = {ID_SEPARATOR, num_id, lossy_id};
        ASSERT_TRUE(status_.SetIndicators(ids, 3));
    }
    // Window rectangles come in screen coordinates. Converting them to the parent's client area
    // makes them comparable with GetClientRect and with each other.
    static CRect rect_of(const CWnd& w, const CWnd& parent) {
        CRect r;
        w.GetWindowRect(&r);
        parent.ScreenToClient(&r);
        return r;
    }
    frame frame_;
    CWnd view_;
    CStatusBar status_;
};

TEST_F(bars, a_status_bar_lays_its_panes_out_and_sits_at_the_bottom) {
    make_frame();
    UINT id = 0, style = 0;
    int width = 0;
    status_.GetPaneInfo(0, id, style, width);
    EXPECT_EQ(id, static_cast<UINT>(ID_SEPARATOR));
    EXPECT_EQ(style, static_cast<UINT>(SBPS_NOBORDERS | SBPS_STRETCH)) << "the first separator stretches";
    status_.GetPaneInfo(1, id, style, width);
    EXPECT_EQ(id, num_id);
    EXPECT_EQ(status_.GetPaneText(1), "NUM") << "the id's string";
    EXPECT_GT(width, 10);
    // Fixes the last pane's width, so that its rectangle can be checked against a known number
    // further down.
    status_.SetPaneInfo(2, lossy_id, SBPS_NORMAL, 80);
    EXPECT_EQ(status_.CommandToIndex(lossy_id), 2);

    // Bottom-aligned by RepositionBars; the view takes the rest.
    frame_.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
    CRect client, bar = rect_of(status_, frame_), view = rect_of(view_, frame_);
    frame_.GetClientRect(&client);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.Width(), client.Width());
    EXPECT_GT(bar.Height(), 10);
    EXPECT_EQ(view, CRect(0, 0, client.right, bar.top));
    CRect rest;
    // With reposQuery the call only works out the remaining rectangle and moves nothing. The
    // result must equal the place the view was given by the real call above.
    frame_.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, reposQuery, &rest);
    EXPECT_EQ(rest, view);

    // A pane takes its width plus a 2-pixel edge each side, panes stand the
    // spacing apart and the stretch pane takes what is left.
    int h = 0, v = 0, spacing = 0;
    // The borders and the spacing are asked from the control instead of being written in as
    // numbers, so the checks below hold whatever values it uses.
    ASSERT_TRUE(status_.GetStatusBarCtrl().GetBorders(h, v, spacing));
    status_.GetPaneInfo(1, id, style, width);
    CRect panes[3];
    for (int i = 0; i < 3; ++i) status_.GetItemRect(i, &panes[i]);
    // The stretch pane absorbs the spare width, which pushes the last pane against the right
    // border. With a bar 600 wide and a border of 2, the edge would be 2 + 600 - 4 = 598.
    EXPECT_EQ(panes[2].right, h + bar.Width() - 2 * h);
    // The width set above plus 2 pixels on each side: 80 + 4 = 84.
    EXPECT_EQ(panes[2].Width(), 80 + 4);
    EXPECT_EQ(panes[1].Width(), width + 4);
    EXPECT_EQ(panes[2].left - panes[1].right, spacing);
    EXPECT_EQ(panes[1].left - panes[0].right, spacing);
    EXPECT_EQ(panes[0].left, h);
    EXPECT_EQ(panes[0].top, v);

    // Texts; refusals leave them as they were.
    EXPECT_TRUE(status_.SetPaneText(0, "Series 3"));
    EXPECT_EQ(status_.GetStatusBarCtrl().GetText(0), "Series 3");
    port_log_capture log;
    // A null text and an index past the three panes are each refused and logged once, which gives
    // the count of 2. Pane 0 must still hold the text set before.
    EXPECT_FALSE(status_.SetPaneText(0, nullptr));
    EXPECT_FALSE(status_.SetPaneText(7, "x"));
    EXPECT_EQ(log.count("CStatusBar::SetPaneText"), 2);
    EXPECT_EQ(status_.GetPaneText(0), "Series 3");
}

TEST_F(bars, idle_turns_bring_the_panes_up_to_date_in_the_modal_loops_too) {
    make_frame();
    status_.SetPaneText(2, "Lossy 10:1");
    frame_.num_text = "CAPS";
    // An idle turn of the application.
    frame_.SendMessage(WM_KICKIDLE, 0, 0);
    EXPECT_EQ(frame_.updates, 1);
    EXPECT_EQ(status_.GetPaneText(1), "CAPS");
    EXPECT_EQ(status_.GetPaneText(2), "Lossy 10:1") << "a pane without an update handler keeps its text";
    EXPECT_EQ(status_.GetPaneStyle(2) & SBPS_DISABLED, 0u);
    // A hidden bar is left alone.
    status_.ShowWindow(SW_HIDE);
    frame_.SendMessage(WM_KICKIDLE, 0, 0);
    // Still 1 from the turn before, since the hidden bar asked for no update.
    EXPECT_EQ(frame_.updates, 1);
    status_.ShowWindow(SW_SHOW);
    // A modal dialog's idle turns update the frame's bar.
    CDialog dlg(320, &frame_);
    frame_.modal = &dlg;
    // The handler has to be registered before DoModal, which does not return until the dialog is
    // closed. The click on OK is what closes it.
    display_.on_dialog(320, [&](HWND h) { port::test::click(h, IDOK); });
    frame_.num_text = "SCRL";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // How many idle turns the dialog's loop takes is not fixed, so the test asks for at least one.
    // The text check after it shows that the turn reached the frame's bar.
    EXPECT_GE(frame_.modal_updates, 1);
    EXPECT_EQ(status_.GetPaneText(1), "SCRL");
}

// F2 and Shift+Left through the dialog's own accelerator table.
class keyed_dialog : public CDialog {
public:
    keyed_dialog() : CDialog(320) {}
    std::vector<UINT> heard;
    // Tries the accelerator table before the dialog's own key handling, which would otherwise get
    // the arrow keys first. TRUE means the key has become a command for this dialog and must not
    // be dispatched again. Any other message goes on to CDialog.
    BOOL PreTranslateMessage(MSG* msg) override {
        HACCEL table = LoadAccelerators(AfxGetResourceHandle(), 172);
        if (TranslateAccelerator(m_hWnd, table, msg)) return TRUE;
        return CDialog::PreTranslateMessage(msg);
    }
    void OnPreset() { heard.push_back(33808); }
    void OnLayout() {
        heard.push_back(33797);
        // The command id doubles as the dialog's result, so DoModal returning 33797 shows that
        // this handler ended it.
        EndDialog(33797);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(keyed_dialog, CDialog)
    ON_COMMAND(33808, &keyed_dialog::OnPreset)
    ON_COMMAND(33797, &keyed_dialog::OnLayout)
END_MESSAGE_MAP()

TEST_F(bars, accelerators_work_in_a_modal_dialog) {
    keyed_dialog dlg;
    display_.on_dialog(320, [&](HWND) {
        // The plain Left must produce nothing. Left with Shift held gives 33808, and F2 gives
        // 33797, which closes the dialog, so F2 has to come last.
        display_.input().key(VK_LEFT).key_down(VK_SHIFT).key(VK_LEFT).key_up(VK_SHIFT).key(VK_F2);
    });
    EXPECT_EQ(dlg.DoModal(), 33797);
    EXPECT_THAT(dlg.heard, ElementsAre(33808u, 33797u)) << "Shift+Left only with Shift";
}

TEST_F(bars, menus_and_the_control_wrappers) {
    make_frame();
    {
        CMenu bar;
        ASSERT_TRUE(bar.CreateMenu());
        CMenu file;
        file.CreatePopupMenu();
        file.AppendMenu(MF_STRING, 100, "&Open");
        // Detach hands the popup over to the bar. Without it, file would still own the handle and
        // destroy the menu a second time when it goes out of scope.
        bar.AppendMenu(MF_POPUP, file.Detach(), "&File");
        ASSERT_TRUE(frame_.SetMenu(&bar));
        CMenu* shown = frame_.GetMenu();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->m_hMenu, bar.m_hMenu);
        CMenu* sub = bar.GetSubMenu(0);
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->GetMenuItemID(0), 100u);
        CString text;
        // The length counts the ampersand: "&Open" is 5 characters.
        EXPECT_EQ(sub->GetMenuString(0, text, MF_BYPOSITION), 5);
        EXPECT_EQ(text, "&Open");
        // The raw handle is copied because sub points to a temporary object, which the idle turn
        // below deletes. After that turn sub must not be used.
        HMENU kept = sub->m_hMenu;
        // The temporary objects go at idle; their menus stay.
        frame_.SendMessage(WM_KICKIDLE, 0, 0);
        EXPECT_EQ(GetMenuItemCount(kept), 1);
        // Takes the menu off the frame while bar still exists, so the frame is not left with the
        // handle of a destroyed menu.
        frame_.SetMenu(nullptr);
    }
    EXPECT_EQ(frame_.GetMenu(), nullptr);

    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, CRect(10, 10, 210, 40), &frame_, 3001));
    slider.SetRange(200, 300, TRUE);
    EXPECT_EQ(slider.GetRangeMin(), 200);
    EXPECT_EQ(slider.GetRangeMax(), 300);
    slider.SetRange(-1000, 1000);
    slider.SetSelection(-10, 10);
    int a = 0, b = 0;
    slider.GetSelection(a, b);
    EXPECT_EQ(a, -10);
    EXPECT_EQ(b, 10);
    port_log_capture log;
    // Both calls give a minimum above the maximum. Each is refused with one log line, and the
    // earlier range stays, as the minimum of -1000 shows.
    slider.SetRange(10, 5);
    slider.SetSelection(5, 1);
    EXPECT_EQ(log.count("refused"), 2);
    EXPECT_EQ(slider.GetRangeMin(), -1000);
    // A control made through its own class has a permanent object, so FromHandle returns that one,
    // with its real class, and not a plain temporary CWnd.
    EXPECT_TRUE(CWnd::FromHandle(slider.m_hWnd)->IsKindOf(RUNTIME_CLASS(CSliderCtrl)));

    CEdit edit;
    edit.Create(WS_CHILD | WS_VISIBLE, CRect(10, 50, 80, 70), &frame_, 3002);
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT, CRect(80, 50, 96, 70), &frame_, 3003));
    spin.SetRange32(1, 10000);
    // Returns the previous buddy, and there was none.
    EXPECT_EQ(spin.SetBuddy(&edit), nullptr);
    EXPECT_EQ(spin.GetBuddy()->m_hWnd, edit.m_hWnd);
    spin.SetPos32(2500);
    CString shown;
    edit.GetWindowText(shown);
    // UDS_SETBUDDYINT makes the spin control write its position into the edit control, with a
    // thousands separator. GetPos32 still has to read it back as 2500.
    EXPECT_EQ(shown, "2,500");
    EXPECT_EQ(spin.GetPos32(), 2500);

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(10, 80, 210, 90), &frame_, 3004));
    progress.SetRange32(0, 100000);
    // SetPos and StepIt both return the position before the change, so this gives 0 and the step
    // below gives 37000.
    EXPECT_EQ(progress.SetPos(37000), 0);
    progress.SetStep(70000);
    // The step would reach 37000 + 70000 = 107000, beyond the upper limit of 100000.
    EXPECT_EQ(progress.StepIt(), 37000);
    EXPECT_EQ(progress.GetPos(), 0) << "past the end it starts over";

    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&frame_, TTS_ALWAYSTIP));
    ASSERT_TRUE(tips.AddTool(&slider, "Window width"));
    EXPECT_EQ(tips.GetToolCount(), 1);
    // Changes the text of the tool already registered for the slider. The tool is found by its
    // window, as it is for GetText and DelTool.
    tips.UpdateTipText("Window centre", &slider);
    CString tip;
    tips.GetText(tip, &slider);
    EXPECT_EQ(tip, "Window centre");
    tips.DelTool(&slider);
    EXPECT_EQ(tips.GetToolCount(), 0);
}

}  // namespace
}  // namespace afx_test
