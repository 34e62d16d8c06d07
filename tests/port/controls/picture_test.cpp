// One dialog with every built-in control, drawn: the pixels that tell each
// control's state (the selection colours, the edit's white field, the drop
// list under its combo box). RQ_TEST_PICTURES names a folder to keep the
// pictures in.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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
    // The shown dialog of every control (template 360).
    HWND every_control() {
        dlg_ = CreateDialogParam(module_, 360, HWND(), hooked_dialog_proc, 0);
        if (dlg_) ShowWindow(dlg_, SW_SHOW);
        return dlg_;
    }
    // The colour in the middle of a child's row, in the grab of its dialog's client area.
    static COLORREF at(const port::test::image& img, HWND dlg, HWND child, int x, int y) {
        POINT p{x, y};
        MapWindowPoints(child, dlg, &p, 1);
        return img.at(p.x, p.y);
    }
};

TEST_F(pictures, a_dialog_shows_every_control_in_its_state) {
    HWND dlg = every_control();
    ASSERT_TRUE(dlg);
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
    EXPECT_EQ(desktop.at(cr.right - 30 - v.left, cr.bottom + row / 2 + 1 - v.top), highlight) << "the picked row in the list";
    display_.input().key(VK_ESCAPE);
}

// A part of a picture.
port::test::image crop(const port::test::image& from, int x, int y, int w, int h) {
    port::test::image part(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) part.set(i, j, from.at(x + i, y + j));
    return part;
}

// The part is what the reviewed picture of that name beside this test shows.
void expect_as_reviewed(const port::test::image& part, const char* name) {
    if (const char* folder = std::getenv("RQ_TEST_PICTURES")) part.write_png(std::string(folder) + "/" + name);
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    const std::string path = std::string(top ? top : ".") + "/tests/port/controls/pictures/" + name;
    EXPECT_EQ(port::test::compare(port::test::image::read_png(path), part), "") << name;
}

// Combo boxes draw no scroll bar of their own: the one they are made with
// belongs to the list, which shows it only while its rows overflow. Radio
// buttons are round. Each part against its reviewed picture.
TEST_F(pictures, combo_boxes_and_radio_buttons_look_as_reviewed) {
    HWND dlg = every_control();
    ASSERT_TRUE(dlg);
    HWND combo = GetDlgItem(dlg, 1004), drop = GetDlgItem(dlg, 1005), radio = GetDlgItem(dlg, 1011);
    for (const char* t : {"Series 3", "series 1", "Series 2", "Study", "Patient", "Image 10", "Image 9"})
        SendMessage(drop, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    for (const char* t : {"one", "two"}) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SendMessage(radio, BM_SETCHECK, BST_CHECKED, 0);
    port::test::input_script::pump();

    auto part_of = [&](const port::test::image& shot, HWND child, int x, int y, int w, int h) {
        POINT p{x, y};
        MapWindowPoints(child, dlg, &p, 1);
        return crop(shot, p.x, p.y, w, h);
    };
    RECT rc;
    GetClientRect(radio, &rc);
    port::test::image shot = display_.grab_client(dlg);
    keep(shot, "combo_and_radio.png");
    expect_as_reviewed(part_of(shot, radio, 0, (rc.bottom - 12) / 2, 12, 12), "radio_checked.png");
    for (HWND box : {combo, drop}) {
        EXPECT_FALSE(GetWindowLongPtr(box, GWL_STYLE) & WS_VSCROLL);
        RECT client, frame;
        GetClientRect(box, &client);
        GetWindowRect(box, &frame);
        EXPECT_EQ(client.right, frame.right - frame.left) << "no bar beside the drop button";
    }
    RECT dc;
    GetClientRect(drop, &dc);
    expect_as_reviewed(part_of(shot, drop, dc.right - 20, 0, 20, dc.bottom), "combo_drop_button.png");
    SendMessage(radio, BM_SETCHECK, BST_UNCHECKED, 0);
    port::test::input_script::pump();
    expect_as_reviewed(part_of(display_.grab_client(dlg), radio, 0, (rc.bottom - 12) / 2, 12, 12),
                       "radio_unchecked.png");

    // Seven rows overflow the drop list: its scroll bar shows. Two fit: none.
    RECT v{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    for (HWND box : {drop, combo}) {
        SendMessage(box, CB_SHOWDROPDOWN, TRUE, 0);
        port::test::input_script::pump();
        RECT both, frame;
        SendMessage(box, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&both));
        GetWindowRect(box, &frame);
        port::test::image desktop = display_.grab_desktop();
        const int w = 20, h = both.bottom - frame.bottom;
        port::test::image bar = crop(desktop, both.right - w - v.left, frame.bottom - v.top, w, h);
        if (box == drop) {
            keep(desktop, "combo_dropped.png");
            expect_as_reviewed(bar, "combo_list_scroll_bar.png");
        } else {
            // Rows only: the list's window colour up to its border.
            EXPECT_EQ(bar.at(w - 3, h / 2), GetSysColor(COLOR_WINDOW)) << "no scroll bar on a list that fits";
        }
        SendMessage(box, CB_SHOWDROPDOWN, FALSE, 0);
    }
}

// The dialog manager's message box: the system icon, drawn as its own
// pixels, and a box as wide as its longest line and its buttons need.
TEST_F(pictures, a_message_box_shows_the_system_icon_and_fits_its_text) {
    const char* lines[] = {"Delete the wizard?", "Its steps are lost."};
    const std::string text = std::string(lines[0]) + "\n" + lines[1];
    port::test::image shot;
    RECT client{}, label{};
    int widest = 0;
    display_.on_message_box([&](const std::string&, const std::string&, UINT) {
        HWND box = GetActiveWindow();
        shot = display_.grab_client(box);
        GetClientRect(box, &client);
        HWND l = GetDlgItem(box, 0xFFFF);
        GetClientRect(l, &label);
        HDC dc = GetDC(l);
        HGDIOBJ old = SelectObject(dc, HGDIOBJ(static_cast<uint32_t>(SendMessage(l, WM_GETFONT, 0, 0))));
        for (const char* line : lines) {
            SIZE e{};
            GetTextExtentPoint32(dc, line, static_cast<int>(std::strlen(line)), &e);
            widest = std::max<int>(widest, e.cx);
        }
        SelectObject(dc, old);
        ReleaseDC(l, dc);
        return IDOK;
    });
    EXPECT_EQ(MessageBox(HWND(), text.c_str(), "Delete", MB_OK | MB_ICONEXCLAMATION), IDOK);
    display_.on_message_box(nullptr);
    ASSERT_FALSE(shot.empty());
    keep(shot, "message_box.png");
    const int margin = 11, icon = 32, gap = 10;
    EXPECT_EQ(label.right, widest);
    EXPECT_EQ(client.right, margin + icon + gap + widest + margin) << "as wide as its contents";
    EXPECT_EQ(port::test::compare(port::test::icon_image(LoadIcon(HMODULE(), IDI_EXCLAMATION), GetSysColor(COLOR_BTNFACE)),
                                  crop(shot, margin, margin, icon, icon)),
              "");
}

}  // namespace
}  // namespace controls_test
