// The dialog's keyboard by scripted keys: Enter and Esc, the tab order,
// arrows in a radio group, mnemonics, and controls that claim keys.
#include <gmock/gmock.h>

#include <vector>

#include "tests/port/controls/controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

class dialog_keys : public controls_fixture {
protected:
    // Template 300 (or another), shown and active with the focus on its
    // first tab stop.
    HWND open(int template_id = 300) {
        HWND dlg = CreateDialogParam(module_, template_id, HWND(), nullptr, 0);
        EXPECT_TRUE(dlg);
        ShowWindow(dlg, SW_SHOW);
        SetActiveWindow(dlg);
        return dlg;
    }
    // The commands the dialog got, as (id, from the control with that id).
    static std::vector<std::pair<int, int>> commands(const port::test::message_spy& spy) {
        std::vector<std::pair<int, int>> out;
        for (const auto& r : spy.records()) {
            HWND from(static_cast<uint32_t>(r.l));
            out.emplace_back(LOWORD(r.w), from ? GetDlgCtrlID(from) : 0);
        }
        return out;
    }
    void shift_tab() { display_.input().key_down(VK_SHIFT).key(VK_TAB).key_up(VK_SHIFT); }
    void alt(UINT vk) { display_.input().key_down(VK_MENU).key(vk).key_up(VK_MENU); }
};

TEST_F(dialog_keys, enter_and_escape_reach_the_dialog_as_commands) {
    HWND dlg = open();
    ASSERT_EQ(GetFocus(), GetDlgItem(dlg, 1001));
    struct row {
        const char* what;
        int focus;  // the control focused first
        UINT vk;
        std::vector<std::pair<int, int>> seen;
    };
    const std::vector<row> rows = {
        {"Enter in a field: the default button", 1001, VK_RETURN, {{IDOK, IDOK}}},
        {"Enter on a focused push button: that one", 1006, VK_RETURN, {{1006, 1006}}},
        {"Enter on Cancel", IDCANCEL, VK_RETURN, {{IDCANCEL, IDCANCEL}}},
        {"Enter on a check box: the default button", 1002, VK_RETURN, {{IDOK, IDOK}}},
        {"Esc", 1001, VK_ESCAPE, {{IDCANCEL, IDCANCEL}}},
        {"Enter in a field that claims it", 1008, VK_RETURN, {}},
        {"Esc in a field that claims it", 1008, VK_ESCAPE, {}},
    };
    for (const row& r : rows) {
        SetFocus(GetDlgItem(dlg, r.focus));
        port::test::message_spy spy(dlg, {WM_COMMAND});
        display_.input().key(r.vk);
        EXPECT_EQ(commands(spy), r.seen) << r.what;
    }
    // Another default button.
    SendMessage(dlg, DM_SETDEFID, 1006, 0);
    EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELPARAM(1006, DC_HASDEFID));
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(dlg, 1006), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLongPtr(GetDlgItem(dlg, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    SetFocus(GetDlgItem(dlg, 1001));
    port::test::message_spy spy(dlg, {WM_COMMAND});
    display_.input().key(VK_RETURN);
    EXPECT_THAT(commands(spy), ElementsAre(std::make_pair(1006, 1006)));
    DestroyWindow(dlg);

    // Without buttons: IDOK and IDCANCEL from no control.
    HWND bare = open(301);
    port::test::message_spy bare_spy(bare, {WM_COMMAND});
    display_.input().key(VK_RETURN).key(VK_ESCAPE);
    EXPECT_THAT(commands(bare_spy), ElementsAre(std::make_pair(IDOK, 0), std::make_pair(IDCANCEL, 0)));
    DestroyWindow(bare);
}

TEST_F(dialog_keys, tab_visits_the_enabled_visible_tab_stops_in_order_and_wraps) {
    HWND dlg = open();
    auto focus_id = [] { return GetDlgCtrlID(GetFocus()); };
    std::vector<int> forward, backward;
    for (int i = 0; i < 7; ++i) {
        display_.input().key(VK_TAB);
        forward.push_back(focus_id());
    }
    // The disabled button and the radio buttons without WS_TABSTOP are passed.
    EXPECT_THAT(forward, ElementsAre(1002, 1003, 1006, IDOK, IDCANCEL, 1008, 1001));
    for (int i = 0; i < 7; ++i) {
        shift_tab();
        backward.push_back(focus_id());
    }
    EXPECT_THAT(backward, ElementsAre(1008, IDCANCEL, IDOK, 1006, 1003, 1002, 1001));
    // A hidden control is passed too.
    ShowWindow(GetDlgItem(dlg, 1002), SW_HIDE);
    display_.input().key(VK_TAB);
    EXPECT_EQ(focus_id(), 1003);
    // Arriving by the keyboard selects a field's whole text.
    int before = select_alls()[GetDlgItem(dlg, 1001).id()];
    shift_tab();
    EXPECT_EQ(focus_id(), 1001);
    EXPECT_EQ(select_alls()[GetDlgItem(dlg, 1001).id()], before + 1);
    DestroyWindow(dlg);
}

TEST_F(dialog_keys, arrows_move_within_the_group_and_the_check_follows_auto_radios) {
    HWND dlg = open();
    SetFocus(GetDlgItem(dlg, 1003));
    port::test::message_spy spy(dlg, {WM_COMMAND});
    struct step {
        UINT vk;
        int focus;
        std::vector<UINT> checks;  // 1003, 1004, 1005
    };
    const step steps[] = {
        {VK_DOWN, 1004, {0, 1, 0}},
        {VK_RIGHT, 1005, {0, 0, 1}},
        {VK_DOWN, 1003, {1, 0, 0}},  // wraps within the group
        {VK_UP, 1005, {0, 0, 1}},
    };
    for (const step& s : steps) {
        display_.input().key(s.vk);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
        std::vector<UINT> checks;
        for (int id = 1003; id <= 1005; ++id) checks.push_back(IsDlgButtonChecked(dlg, id));
        EXPECT_EQ(checks, s.checks) << "after key " << s.vk;
    }
    EXPECT_THAT(commands(spy), ElementsAre(std::make_pair(1004, 1004), std::make_pair(1005, 1005),
                                           std::make_pair(1003, 1003), std::make_pair(1005, 1005)));
    DestroyWindow(dlg);
}

TEST_F(dialog_keys, mnemonics_focus_or_click_their_control) {
    HWND dlg = open();
    port::test::message_spy spy(dlg, {WM_COMMAND});
    alt('H');  // C&heck: focused and toggled
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1002);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1002), static_cast<UINT>(BST_CHECKED));
    alt('N');  // the label &Name: leads to the field after it
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1001);
    alt('P');  // A&pply: clicked, the focus stays
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1001);
    // A field keeps the letters typed into it; on a button a plain letter
    // is a mnemonic.
    display_.input().text("b");
    EXPECT_EQ(text_of(GetDlgItem(dlg, 1001)), "b");
    SetFocus(GetDlgItem(dlg, 1006));
    display_.input().text("b");
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1004);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), static_cast<UINT>(BST_CHECKED));
    EXPECT_THAT(commands(spy), ElementsAre(std::make_pair(1002, 1002), std::make_pair(1006, 1006),
                                           std::make_pair(1004, 1004)));
    DestroyWindow(dlg);
}

TEST_F(dialog_keys, a_dialog_inside_another_tabs_as_part_of_the_outer_one) {
    HWND outer = open(340);
    HWND inner = CreateDialogParam(module_, 350, outer, nullptr, 0);
    ASSERT_TRUE(inner);
    SetWindowPos(inner, HWND(), 0, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    SetFocus(GetDlgItem(outer, IDCANCEL));
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        display_.input().key(VK_TAB);
        order.push_back(GetDlgCtrlID(GetFocus()));
    }
    // The inner dialog's controls come at its place in the outer one's order.
    EXPECT_THAT(order, ElementsAre(1101, 1102, 1001));
    SetFocus(GetDlgItem(inner, 1101));
    port::test::message_spy spy(outer, {WM_COMMAND});
    display_.input().key(VK_ESCAPE);
    EXPECT_THAT(commands(spy), ElementsAre(std::make_pair(IDCANCEL, IDCANCEL)));
    DestroyWindow(outer);
}

}  // namespace
}  // namespace controls_test
