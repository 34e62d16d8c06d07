// Dialogs from templates: units, creation and its failures, modeless
// dialogs, the dialog procedure's results and the dialog-item calls.
#include <gmock/gmock.h>

#include <vector>

#include "tests/port/controls/controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::HasSubstr;

// Creates dialogs from the test module's numbered templates and checks them through the window and
// dialog-item calls. CreateDialogParam returns at once with a window that the test inspects and
// destroys itself, while DialogBoxParam appears where creation is meant to fail, so no modal loop
// has to be ended. The fixture loads the module before each test, and its handle goes to each
// creation call. Many cases are tables of inputs and expected results run through one loop, with
// the input printed on a failure.
class dialogs : public controls_fixture {};

// Gives a control's rectangle in its parent's client coordinates, the space in which the template
// places it. GetWindowRect answers in screen coordinates; the null source window stands for the
// screen, and the rectangle is mapped as two points.
RECT window_in_parent(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    MapWindowPoints(HWND(), GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// "MS Sans Serif" 8 maps to Liberation Sans at -11 px: base units 6 x 12.
TEST_F(dialogs, dialog_units_map_to_pixels_by_the_template_font) {
    HWND dlg = CreateDialogParam(module_, 310, HWND(), nullptr, 0);
    ASSERT_TRUE(dlg);
    struct row {
        RECT du;
        RECT px;
    };
    // Horizontal units are multiplied by 6/4 and vertical ones by 12/8, so both grow by 1.5. For
    // {1, 1, 2, 3} that is 1.5, 1.5, 3 and 4.5, rounded to 2, 2, 3 and 5; -1 gives -1.5 and so -2.
    const row rows[] = {
        {{0, 0, 4, 8}, {0, 0, 6, 12}},
        {{1, 1, 2, 3}, {2, 2, 3, 5}},  // halves round away from zero
        {{-1, -1, 0, 0}, {-2, -2, 0, 0}},
        {{4, 8, 44, 20}, {6, 12, 66, 30}},
        {{100, 50, 200, 100}, {150, 75, 300, 150}},
    };
    for (const row& r : rows) {
        // MapDialogRect converts in place, so a copy is passed and the row keeps its units for the
        // failure message.
        RECT got = r.du;
        ASSERT_TRUE(MapDialogRect(dlg, &got));
        EXPECT_TRUE(EqualRect(&got, &r.px)) << r.du.left << "," << r.du.top << "," << r.du.right << "," << r.du.bottom
                                            << " gave " << got.left << "," << got.top << "," << got.right << ","
                                            << got.bottom;
    }
    // The client area and the controls are laid out in those units.
    RECT client{};
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 75);
    RECT label = window_in_parent(GetDlgItem(dlg, 1001));
    RECT expect_label{6, 12, 66, 30};
    EXPECT_TRUE(EqualRect(&label, &expect_label));
    RECT button = window_in_parent(GetDlgItem(dlg, 1002));
    // The edges, not the size, are rounded. 80 and 32 are 53 and 21 units (79.5 and 31.5 px), and
    // 150 and 75 are 100 and 50 units. The width of 70 px could not come from rounding a width: 46
    // units give 69 px and 47 give 71.
    RECT expect_button{80, 32, 150, 75};
    EXPECT_TRUE(EqualRect(&button, &expect_button));
    // Every control has the dialog's font.
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, 1002), WM_GETFONT, 0, 0), SendMessage(dlg, WM_GETFONT, 0, 0));
    // Rules out that the two fonts matched above merely because neither window had one.
    EXPECT_NE(SendMessage(dlg, WM_GETFONT, 0, 0), 0);
    DestroyWindow(dlg);
}

TEST_F(dialogs, a_modeless_dialog_shows_only_with_ws_visible_and_comes_again_from_its_template) {
    HWND hidden = CreateDialogParam(module_, 141, HWND(), nullptr, 0);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(IsWindowVisible(hidden));
    // A hidden dialog must not take the activation either; the visible one below does.
    EXPECT_NE(GetActiveWindow(), hidden);
    EXPECT_EQ(text_of(hidden), "Controller Mode Dialog");
    EXPECT_EQ(port::dialog_template_id(hidden), 141);

    HWND shown = CreateDialogParam(module_, 142, HWND(), nullptr, 0);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_EQ(GetActiveWindow(), shown);
    // EndDialog hides a modeless dialog; it stays until destroyed.
    EXPECT_TRUE(EndDialog(shown, 5));
    EXPECT_FALSE(IsWindowVisible(shown));
    EXPECT_TRUE(IsWindow(shown));
    EXPECT_TRUE(DestroyWindow(shown));
    DestroyWindow(hidden);

    // Creating and destroying the same template in turn shows that one instance leaves nothing
    // behind that stops the next, and that the controls are built anew each round.
    for (int round = 0; round < 3; ++round) {
        HWND again = CreateDialogParam(module_, 142, HWND(), nullptr, 0);
        ASSERT_TRUE(again) << "round " << round;
        EXPECT_TRUE(GetDlgItem(again, 1001));
        EXPECT_TRUE(DestroyWindow(again));
    }
}

TEST_F(dialogs, bad_templates_and_windows_fail_with_the_platform_errors) {
    struct row {
        const char* what;
        int template_id;
        DWORD error;
        const char* log;
    };
    const row rows[] = {
        {"missing template", 999, ERROR_RESOURCE_NAME_NOT_FOUND, "no dialog template 999"},
        {"unregistered control class", 330, ERROR_CANNOT_FIND_WND_CLASS,
         "template 330: control 1002 of class \"NoSuchClass\""},
    };
    for (const row& r : rows) {
        port_log_capture log;
        // Clears the error so that a code left by an earlier call cannot satisfy the check. The
        // same is done before the second creation, which expects the same code as the first.
        SetLastError(0);
        EXPECT_EQ(DialogBoxParam(module_, r.template_id, HWND(), nullptr, 0), -1) << r.what;
        EXPECT_EQ(GetLastError(), r.error) << r.what;
        // Counted before CreateDialogParam runs, so the single entry belongs to the DialogBoxParam
        // call.
        EXPECT_EQ(log.count(r.log), 1) << r.what;
        SetLastError(0);
        EXPECT_FALSE(CreateDialogParam(module_, r.template_id, HWND(), nullptr, 0)) << r.what;
        EXPECT_EQ(GetLastError(), r.error) << r.what;
    }
    // DS_NOFAILCREATE goes on without that control.
    HWND tolerant = CreateDialogParam(module_, 331, HWND(), nullptr, 0);
    ASSERT_TRUE(tolerant);
    EXPECT_TRUE(GetDlgItem(tolerant, 1001));
    // The control left out has no window, so looking up its id gives a null handle while its
    // neighbour is found.
    EXPECT_FALSE(GetDlgItem(tolerant, 1002));
    DestroyWindow(tolerant);

    HWND plain = CreateWindowEx(0, "static", "plain", WS_POPUP, 0, 0, 10, 10, HWND(), 0, HINSTANCE(), nullptr);
    ASSERT_TRUE(plain);
    port_log_capture log;
    // The window is alive but is no dialog, which is a different error from the stale handle
    // tested after DestroyWindow. The order of these checks matters.
    EXPECT_FALSE(EndDialog(plain, 1));
    EXPECT_EQ(GetLastError(), ERROR_WINDOW_NOT_DIALOG);
    DestroyWindow(plain);
    EXPECT_FALSE(EndDialog(plain, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(SetDlgItemText(plain, 1, "x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// What a dialog procedure answers: DWLP_MSGRESULT for most messages, its own
// result for WM_CTLCOLOR*; the default colours are the button face's.
INT_PTR answering_proc(HWND dlg, UINT m, WPARAM, LPARAM) {
    if (m == WM_NOTIFY) {
        // For most messages the TRUE below just says "handled"; the value the sender gets is the
        // one stored here, so it must be stored before returning.
        SetWindowLongPtr(dlg, DWLP_MSGRESULT, 77);
        return TRUE;
    }
    // Colour messages are the exception: the brush itself is the return value, and DWLP_MSGRESULT
    // is not used.
    if (m == WM_CTLCOLORSTATIC) return static_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW).id());
    return FALSE;
}

TEST_F(dialogs, the_dialog_procedure_answers_through_dwlp_msgresult) {
    HWND dlg = CreateDialogParam(module_, 320, HWND(), answering_proc, 0);
    ASSERT_TRUE(dlg);
    NMHDR nm{GetDlgItem(dlg, 1), 1, 0};
    EXPECT_EQ(SendMessage(dlg, WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&nm)), 77);
    HDC dc = CreateCompatibleDC(HDC());
    WPARAM w = static_cast<WPARAM>(dc.id());
    EXPECT_EQ(SendMessage(dlg, WM_CTLCOLORSTATIC, w, 0), static_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW).id()));
    // The procedure returns FALSE for this message, so the default handling supplies the brush.
    EXPECT_EQ(SendMessage(dlg, WM_CTLCOLORDLG, w, 0), static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE).id()));
    DeleteDC(dc);
    SetWindowLongPtr(dlg, DWLP_USER, 1234);
    EXPECT_EQ(GetWindowLongPtr(dlg, DWLP_USER), 1234);
    DestroyWindow(dlg);
}

TEST_F(dialogs, the_dialog_item_calls_read_and_write_their_controls) {
    HWND dlg = CreateDialogParam(module_, 340, HWND(), nullptr, 0);
    ASSERT_TRUE(dlg);
    struct int_row {
        const char* text;
        BOOL is_signed;
        UINT value;
        BOOL translated;
    };
    // Blanks around the number are accepted, trailing letters are not, and a minus sign fails an
    // unsigned read. The limits follow 32 bits: 4294967295 is the largest unsigned value, and
    // 2147483648 is one more than the largest signed one.
    const int_row rows[] = {
        {"42", TRUE, 42, TRUE},          {" -7 ", TRUE, static_cast<UINT>(-7), TRUE},
        {"-7", FALSE, 0, FALSE},         {"4294967295", FALSE, 4294967295u, TRUE},
        {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},
        {"12x", TRUE, 0, FALSE},         {"", TRUE, 0, FALSE},
    };
    for (const int_row& r : rows) {
        SetDlgItemText(dlg, 1001, r.text);
        // Starts at 2, neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the
        // check. The flag matters because 0 is also the value returned on failure.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dlg, 1001, &translated, r.is_signed), r.value) << r.text;
        EXPECT_EQ(translated, r.translated) << r.text;
    }
    SetDlgItemInt(dlg, 1002, static_cast<UINT>(-15), TRUE);
    char text[16];
    // The count is of characters copied, without the terminating zero: "-15" gives 3.
    EXPECT_EQ(GetDlgItemText(dlg, 1002, text, sizeof text), 3u);
    EXPECT_STREQ(text, "-15");

    CheckDlgButton(dlg, 1003, BST_INDETERMINATE);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), static_cast<UINT>(BST_INDETERMINATE));
    CheckRadioButton(dlg, 1004, 1006, 1005);
    std::vector<UINT> checks;
    // Reads one id beyond the group: 1007 is outside the range given to CheckRadioButton. Within
    // it, 1005 is checked and 1004 and 1006 are clear.
    for (int id = 1004; id <= 1007; ++id) checks.push_back(IsDlgButtonChecked(dlg, id));
    EXPECT_EQ(checks, (std::vector<UINT>{0, 1, 0, 0}));
    EXPECT_EQ(SendDlgItemMessage(dlg, 1005, BM_GETCHECK, 0, 0), BST_CHECKED);
    // No control has this id, so the message reaches no window and the answer is 0.
    EXPECT_EQ(SendDlgItemMessage(dlg, 9999, BM_GETCHECK, 0, 0), 0);
    DestroyWindow(dlg);
}

TEST_F(dialogs, a_dialog_and_its_font_go_without_a_trace) {
    // Made before the dialog, so that the font created with it falls within the guarded span; the
    // leaks are read after the dialog is destroyed.
    port::test::gdi_object_guard guard;
    HWND dlg = CreateDialogParam(module_, 300, HWND(), nullptr, 0);
    ASSERT_TRUE(dlg);
    DestroyWindow(dlg);
    EXPECT_EQ(guard.leaks(), "");
}

}  // namespace
}  // namespace controls_test
