// One dialog with every built-in control, drawn: the pixels that tell each
// control's state (the selection colours, the edit's white field, the drop
// list under its combo box). RQ_TEST_PICTURES names a folder to keep the
// pictures in.
#include <cstdlib>

#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

class pictures : public std_controls_fixture {
protected:
    static void keep(const port::test::image& img, const char* name) {
        const char* folder = std::getenv("RQ_TEST_PICTURES");
        std::string path = std::string(folder ? folder : ::testing::TempDir().c_str()) + "/" + name;
        EXPECT_TRUE(img.write_png(path)) << path;
    }
    // The colour in the middle of a child's row, in the grab of its dialog's client area.
    static COLORREF at(const port::test::image& img, HWND dlg, HWND child, int x, int y) {
        POINT p{x, y};
        MapWindowPoints(child, dlg, &p, 1);
        return img.at(p.x, p.y);
    }
};

TEST_F(pictures, a_dialog_shows_every_control_in_its_state) {
    HWND dlg = CreateDialogParam(module_, 360, HWND(), hooked_dialog_proc, 0);
    ASSERT_TRUE(dlg);
    dlg_ = dlg;
    ShowWindow(dlg, SW_SHOW);
    HWND list = GetDlgItem(dlg, 1003), combo = GetDlgItem(dlg, 1004), drop = GetDlgItem(dlg, 1005);
    for (const char* t : {"Series 3", "series 1", "Series 2", "Study", "Patient", "Image 10", "Image 9"}) {
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendMessage(drop, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    SendMessage(list, LB_SETCURSEL, 1, 0);
    SendMessage(combo, CB_SETCURSEL, 2, 0);
    SendMessage(drop, CB_SETCURSEL, 0, 0);
    for (const char* t : {"zero", "one", "two"}) SendMessage(GetDlgItem(dlg, 1008), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 20, 40, 0};
    SetScrollInfo(GetDlgItem(dlg, 1006), SB_CTL, &si, TRUE);
    SetScrollInfo(GetDlgItem(dlg, 1007), SB_CTL, &si, TRUE);
    SendMessage(GetDlgItem(dlg, 1010), BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(GetDlgItem(dlg, 1011), BM_SETCHECK, BST_CHECKED, 0);
    SetFocus(GetDlgItem(dlg, 1001));
    display_.input().key(VK_HOME).key_down(VK_SHIFT).key(VK_RIGHT).key(VK_RIGHT).key(VK_RIGHT).key(VK_RIGHT).key_up(VK_SHIFT);
    port::test::input_script::pump();

    port::test::image shot = display_.grab_client(dlg);
    ASSERT_FALSE(shot.empty());
    keep(shot, "every_control.png");
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), window = GetSysColor(COLOR_WINDOW);
    int row = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(at(shot, dlg, list, 100, row + row / 2), highlight) << "the list's selected row";
    EXPECT_EQ(at(shot, dlg, list, 100, row / 2), window) << "a row not selected";
    EXPECT_EQ(at(shot, dlg, GetDlgItem(dlg, 1001), 3, 1), highlight) << "the edit's selected text";
    RECT ec;
    GetClientRect(GetDlgItem(dlg, 1001), &ec);
    EXPECT_EQ(at(shot, dlg, GetDlgItem(dlg, 1001), ec.right - 3, ec.bottom - 2), window) << "the edit's field";

    // The drop list open under its combo box, on the desktop.
    SetFocus(drop);
    display_.input().key(VK_F4);
    port::test::input_script::pump();
    port::test::image desktop = display_.grab_desktop();
    keep(desktop, "every_control_dropped.png");
    RECT cr;
    GetWindowRect(drop, &cr);
    RECT v{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    EXPECT_EQ(desktop.at(cr.right - 10 - v.left, cr.bottom + row / 2 + 1 - v.top), highlight) << "the picked row in the list";
    display_.input().key(VK_ESCAPE);
}

}  // namespace
}  // namespace controls_test
