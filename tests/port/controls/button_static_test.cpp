// Buttons and statics: check states by kind, clicks by mouse and keyboard,
// the auto radio group, notifications, images and drawing.
#include <gmock/gmock.h>

#include <vector>

#include "tests/port/controls/controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Builds small dialogs of buttons and statics, drives them with messages or simulated mouse and
// keyboard input, and compares the answers, notifications and drawn pixels with expected values.
// dialog_with makes the window, middle gives the screen point to aim at, and notes turns what a
// message spy recorded into id and code pairs. A spy is set up once the dialog exists, so it holds
// what the test's own actions cause. Tests destroy their dialog themselves.
class buttons_statics : public controls_fixture {
protected:
    // A shown dialog holding the controls (ids from 1001, 20 x 10 units
    // each, one under another).
    HWND dialog_with(const std::vector<std::pair<const char*, DWORD>>& controls, const char* text = "Item") {
        port::res::dialog_form f;
        f.id = 900;
        f.w = 200;
        f.h = 200;
        f.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        f.font_face = "MS Sans Serif";
        f.font_size = 8;
        int id = 1001, y = 4;
        for (const auto& c : controls) {
            port::res::dialog_control dc;
            dc.id = id++;
            dc.class_name = c.first;
            dc.text = text;
            dc.x = 4;
            dc.y = y;
            dc.w = 60;
            dc.h = 12;
            dc.style = c.second;
            y += 14;
            f.controls.push_back(dc);
        }
        return CreateDialogIndirectParam(HINSTANCE(), f, HWND(), nullptr, 0);
    }
    static POINT middle(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Meant for WM_COMMAND records: wParam holds the control id in its low word and the
    // notification code in its high word.
    static std::vector<std::pair<int, int>> notes(const port::test::message_spy& spy) {
        std::vector<std::pair<int, int>> out;
        for (const auto& r : spy.records()) out.emplace_back(LOWORD(r.w), HIWORD(r.w));
        return out;
    }
};

TEST_F(buttons_statics, each_kind_of_button_keeps_and_changes_its_check_as_the_platform_does) {
    struct row {
        const char* kind;
        DWORD style;
        UINT code;
        UINT set_two;                  // BM_GETCHECK after BM_SETCHECK 2
        std::vector<UINT> on_clicks;   // after each of three clicks from unchecked
    };
    // Asking for check 2 separates the kinds: push buttons and the group box read 0, two-state
    // kinds cut it down to 1, and three-state kinds keep 2. Under clicks the kinds without "auto"
    // stay at 0, since changing the check is left to the parent. An auto three-state goes 1, 2, 0,
    // and an auto radio stays at 1 because a further click does not clear it.
    const row rows[] = {
        {"push", BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON, 0, {0, 0, 0}},
        {"default push", BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON, 0, {0, 0, 0}},
        {"check box", BS_CHECKBOX, DLGC_BUTTON, 1, {0, 0, 0}},
        {"auto check box", BS_AUTOCHECKBOX, DLGC_BUTTON, 1, {1, 0, 1}},
        {"three-state", BS_3STATE, DLGC_BUTTON, 2, {0, 0, 0}},
        {"auto three-state", BS_AUTO3STATE, DLGC_BUTTON, 2, {1, 2, 0}},
        {"radio", BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON, 1, {0, 0, 0}},
        {"auto radio", BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON, 1, {1, 1, 1}},
        {"group box", BS_GROUPBOX, DLGC_STATIC, 0, {0, 0, 0}},
    };
    for (const row& r : rows) {
        HWND dlg = dialog_with({{"button", r.style}});
        HWND b = GetDlgItem(dlg, 1001);
        EXPECT_EQ(static_cast<UINT>(SendMessage(b, WM_GETDLGCODE, 0, 0)), r.code) << r.kind;
        SendMessage(b, BM_SETCHECK, 2, 0);
        EXPECT_EQ(static_cast<UINT>(SendMessage(b, BM_GETCHECK, 0, 0)), r.set_two) << r.kind;
        // The check set above would otherwise be the starting point: an auto check box left at 1
        // would go 0, 1, 0 instead of 1, 0, 1.
        SendMessage(b, BM_SETCHECK, BST_UNCHECKED, 0);
        port::test::message_spy spy(dlg, {WM_COMMAND});
        std::vector<UINT> checks;
        for (int i = 0; i < 3; ++i) {
            SendMessage(b, BM_CLICK, 0, 0);
            checks.push_back(static_cast<UINT>(SendMessage(b, BM_GETCHECK, 0, 0)));
        }
        EXPECT_EQ(checks, r.on_clicks) << r.kind;
        EXPECT_EQ(spy.records().size(), 3u) << r.kind << ": BN_CLICKED for each click";
        DestroyWindow(dlg);
    }
}

TEST_F(buttons_statics, a_click_counts_when_the_button_is_released_over_it) {
    HWND dlg = dialog_with({{"button", BS_PUSHBUTTON | WS_TABSTOP}, {"button", BS_PUSHBUTTON | WS_DISABLED}});
    HWND b = GetDlgItem(dlg, 1001);
    POINT p = middle(b);
    port::test::message_spy spy(dlg, {WM_COMMAND});
    display_.input().move(p.x, p.y).press(port::test::button::left);
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, static_cast<LRESULT>(BST_PUSHED));
    EXPECT_EQ(GetFocus(), b);
    display_.input().release(port::test::button::left);
    // Pressed, dragged off and released elsewhere: nothing.
    display_.input().wait(std::chrono::milliseconds(600));
    // The 600 ms pause exceeds the usual double-click time of 500 ms, so this press at the same
    // spot starts a new click. Moving 200 pixels down takes the pointer off the button before the
    // release.
    display_.input().press(port::test::button::left).move(p.x, p.y + 200).release(port::test::button::left);
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    // The space bar clicks the focused button; a disabled one takes no click.
    display_.input().key(VK_SPACE);
    POINT q = middle(GetDlgItem(dlg, 1002));
    display_.input().move(q.x, q.y).click(port::test::button::left);
    // One entry comes from the first press and release, the other from the space bar. A third
    // would mean that the drag or the disabled button had notified.
    EXPECT_THAT(notes(spy), ElementsAre(std::make_pair(1001, BN_CLICKED), std::make_pair(1001, BN_CLICKED)));
    DestroyWindow(dlg);
}

TEST_F(buttons_statics, an_auto_radio_button_clears_the_rest_of_its_group_only) {
    HWND dlg = dialog_with({{"button", BS_AUTORADIOBUTTON | WS_GROUP},
                            {"button", BS_AUTORADIOBUTTON},
                            {"button", BS_AUTORADIOBUTTON},
                            {"button", BS_AUTORADIOBUTTON | WS_GROUP}});
    // CheckDlgButton sets one button and leaves the others alone, so both groups can start with a
    // check. WS_GROUP on 1004 ends the group of 1001 to 1003, so the click on 1002 must clear 1001
    // and spare 1004.
    CheckDlgButton(dlg, 1001, BST_CHECKED);
    CheckDlgButton(dlg, 1004, BST_CHECKED);
    POINT p = middle(GetDlgItem(dlg, 1002));
    display_.input().move(p.x, p.y).click(port::test::button::left);
    std::vector<UINT> checks;
    for (int id = 1001; id <= 1004; ++id) checks.push_back(IsDlgButtonChecked(dlg, id));
    EXPECT_THAT(checks, ElementsAre(0u, 1u, 0u, 1u));
    DestroyWindow(dlg);
}

TEST_F(buttons_statics, a_static_notifies_clicks_only_with_ss_notify) {
    HWND dlg = dialog_with({{"static", SS_LEFT}, {"static", SS_CENTER | SS_NOTIFY}});
    port::test::message_spy commands(dlg, {WM_COMMAND});
    port::test::message_spy clicks(dlg, {WM_LBUTTONDOWN});
    POINT plain = middle(GetDlgItem(dlg, 1001)), notify = middle(GetDlgItem(dlg, 1002));
    display_.input().move(plain.x, plain.y).click(port::test::button::left);
    // The plain one lets the click through to the dialog.
    EXPECT_EQ(clicks.records().size(), 1u);
    // Both clicks land on the same point without a pause, so the second counts as a double click
    // and is reported as STN_DBLCLK, not as another STN_CLICKED.
    display_.input().move(notify.x, notify.y).click(port::test::button::left);
    display_.input().click(port::test::button::left);
    EXPECT_THAT(notes(commands), ElementsAre(std::make_pair(1002, STN_CLICKED), std::make_pair(1002, STN_DBLCLK)));
    EnableWindow(GetDlgItem(dlg, 1002), FALSE);
    EXPECT_EQ(notes(commands).back(), std::make_pair(1002, static_cast<int>(STN_DISABLE)));
    DestroyWindow(dlg);
}

TEST_F(buttons_statics, setting_an_image_hands_back_the_previous_one) {
    port::test::gdi_object_guard guard;
    HWND dlg = dialog_with({{"static", SS_BITMAP}, {"static", SS_ICON}}, "");
    HWND pic = GetDlgItem(dlg, 1001);
    // Pixels are given as 0x00RRGGBB, while a COLORREF keeps red in its low byte: blue is
    // 0x000000FF here but reads back as RGB(0, 0, 255), which is 0x00FF0000.
    uint32_t red = 0x00FF0000u, blue = 0x000000FFu;
    HBITMAP first = port::bitmap_from_rgb(1, 1, &red);
    HBITMAP second = port::bitmap_from_rgb(1, 1, &blue);
    EXPECT_EQ(SendMessage(pic, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(first.id())), 0);
    EXPECT_EQ(SendMessage(pic, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(second.id())),
              static_cast<LRESULT>(first.id()));
    EXPECT_EQ(SendMessage(pic, STM_GETIMAGE, IMAGE_BITMAP, 0), static_cast<LRESULT>(second.id()));
    // An icon where the static shows bitmaps is refused.
    EXPECT_EQ(SendMessage(pic, STM_SETIMAGE, IMAGE_ICON, 5), 0);
    UpdateWindow(pic);
    EXPECT_EQ(display_.grab_client(pic).at(0, 0), RGB(0, 0, 255));
    HICON icon = LoadIcon(HMODULE(), IDI_EXCLAMATION);
    ASSERT_TRUE(icon);
    HWND ico = GetDlgItem(dlg, 1002);
    EXPECT_EQ(SendMessage(ico, STM_SETICON, static_cast<WPARAM>(icon.id()), 0), 0);
    // Setting 0 takes the icon out. Getting back the one set through STM_SETICON shows that both
    // messages work on the same image.
    EXPECT_EQ(SendMessage(ico, STM_SETIMAGE, IMAGE_ICON, 0), static_cast<LRESULT>(icon.id()));
    DestroyWindow(dlg);
    // The caller deletes what it was handed and what it set last.
    DeleteObject(first);
    DeleteObject(second);
    EXPECT_EQ(guard.leaks(), "");
}

TEST_F(buttons_statics, statics_draw_their_text_where_their_style_says_and_etched_lines) {
    HWND dlg = dialog_with({{"static", SS_LEFT}, {"static", SS_CENTER}, {"static", SS_ETCHEDHORZ}}, "ii");
    UpdateWindow(dlg);
    for (int id = 1001; id <= 1003; ++id) UpdateWindow(GetDlgItem(dlg, id));
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Scans column by column from the left, so the result is the x of the leftmost pixel that
    // differs from the face colour, or -1 for a blank control.
    auto first_ink = [&](int id) {
        port::test::image img = display_.grab_client(GetDlgItem(dlg, id));
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                if (img.at(x, y) != face) return x;
        return -1;
    };
    int left = first_ink(1001), centre = first_ink(1002);
    port::test::image line = display_.grab_client(GetDlgItem(dlg, 1003));
    // A blank control's -1 would pass the upper limit below, so the lower limit is needed too.
    EXPECT_GE(left, 0);
    EXPECT_LT(left, 3);
    // The three controls are equally wide, so the etched line's width serves for the centred one.
    // The text "ii" is narrow, so its ink starts close to the middle.
    EXPECT_GT(centre, line.width() / 2 - 10);
    EXPECT_EQ(line.at(line.width() / 2, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(line.at(line.width() / 2, line.height() - 1), face);
    DestroyWindow(dlg);
}

}  // namespace
}  // namespace controls_test
