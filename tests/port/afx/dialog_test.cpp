// CDialog: modal and modeless dialogs of objects, data exchange, the
// framework's box, nested modal loops and the PreTranslateMessage chain.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/port/afx/afx_fixture.h"

namespace afx_test {

// Template 340: a float in 1001, an int in 1002, a three-state check box
// 1003, radio buttons 1004-1006.
class data_dialog : public CDialog {
public:
    data_dialog() : CDialog(340) {}
    float m_float = 2.5f;
    int m_int = 3;
    int m_check = 0;
    int m_radio = -1;
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 1001, m_float);
        DDX_Text(dx, 1002, m_int);
        DDX_Check(dx, 1003, m_check);
        // Names the first button of the group and exchanges an index into it: 0 to 2 for 1004 to
        // 1006, or -1 when none is set.
        DDX_Radio(dx, 1004, m_radio);
    }
};

// Every kind of number through one field.
class number_dialog : public CDialog {
public:
    number_dialog() : CDialog(340) {}
    int kind = 0;
    int i = 0;
    UINT u = 0;
    long l = 0;
    float f = 0;
    double d = 0;
    CString s;
    void DoDataExchange(CDataExchange* dx) override {
        // The type of the member picks the DDX_Text overload, so each kind tests another parser on
        // the same control.
        switch (kind) {
        case 0: DDX_Text(dx, 1001, i); break;
        case 1: DDX_Text(dx, 1001, u); break;
        case 2: DDX_Text(dx, 1001, l); break;
        case 3: DDX_Text(dx, 1001, f); break;
        case 4: DDX_Text(dx, 1001, d); break;
        default: DDX_Text(dx, 1001, s); break;
        }
    }
};

// Binds its OK button and a missing control to objects.
class bound_dialog : public CDialog {
public:
    bound_dialog() : CDialog(340) {}
    CButton m_ok;
    CButton m_missing;
    bool bind_missing = false;
    int exchanges = 0;
    void DoDataExchange(CDataExchange* dx) override {
        ++exchanges;
        // Runs at each exchange, so binding has to accept a control that is already bound to this
        // same object.
        DDX_Control(dx, IDOK, m_ok);
        // Switched on only after the dialog exists, so that the failure belongs to a later
        // UpdateData and not to Create.
        if (bind_missing) DDX_Control(dx, 4242, m_missing);
    }
};

namespace {

using ::testing::ElementsAre;

class cdialogs : public afx_fixture {
protected:
    // Counts the framework's boxes, answering each with OK.
    void count_boxes() {
        // The answer comes from here, so a box raised in the middle of an exchange does not wait
        // for a user.
        display_.on_message_box([this](const std::string& text, const std::string&, UINT type) {
            boxes.push_back(text);
            box_types.push_back(type);
            return IDOK;
        });
    }
    std::vector<std::string> boxes;
    std::vector<UINT> box_types;
};

TEST_F(cdialogs, a_field_that_does_not_read_shows_the_box_keeps_the_value_and_focuses_the_control) {
    count_boxes();
    number_dialog dlg;
    ASSERT_TRUE(dlg.Create(340));
    HWND field = GetDlgItem(dlg.m_hWnd, 1001);
    struct row {
        int kind;
        const char* text;
        bool taken;
        const char* box;
    };
    // The rows sit at the limits of their types. 2147483648 is one more than an int holds,
    // 4294967295 is the largest UINT, and -9000000000 needs a long of more than 32 bits. 1e39 is
    // too large for a float, whose limit is near 3.4e38, but fits a double.
    const row rows[] = {
        {0, "-12", true, nullptr},
        {0, " 7 ", true, nullptr},
        {0, "1.5", false, "Please enter an integer."},
        {0, "x", false, "Please enter an integer."},
        {0, "", false, "Please enter an integer."},
        {0, "2147483648", false, "Please enter an integer."},
        {1, "4294967295", true, nullptr},
        {1, "-1", false, "Please enter a positive integer."},
        {2, "-9000000000", true, nullptr},
        {3, "1.5", true, nullptr},
        {3, "x", false, "Please enter a number."},
        {3, "", false, "Please enter a number."},
        {3, "1.5x", false, "Please enter a number."},
        {3, "1e39", false, "Please enter a number."},
        {4, "1e39", true, nullptr},
        {4, "2,5", false, "Please enter a number."},
        {5, "any text", true, nullptr},
    };
    for (const row& r : rows) {
        dlg.kind = r.kind;
        // Every number starts at 1, so the check after a refused text notices a write to any of
        // the members, not only to the one being read.
        dlg.i = 1;
        dlg.u = 1;
        dlg.l = 1;
        dlg.f = 1;
        dlg.d = 1;
        // The focus starts on another control; otherwise finding it on the field would not prove
        // that the failed exchange put it there.
        SetFocus(GetDlgItem(dlg.m_hWnd, IDOK));
        SetWindowText(field, r.text);
        boxes.clear();
        // Copied before the exchange, because the counter runs on across the rows and only its
        // growth by one matters.
        int selected = select_alls()[field.id()];
        BOOL ok = dlg.UpdateData(TRUE);
        EXPECT_EQ(ok, r.taken ? TRUE : FALSE) << r.text;
        if (r.box) {
            EXPECT_THAT(boxes, ElementsAre(r.box)) << r.text;
            EXPECT_EQ(GetFocus(), field) << r.text;
            EXPECT_EQ(select_alls()[field.id()], selected + 1) << r.text;
            bool kept = dlg.i == 1 && dlg.u == 1 && dlg.l == 1 && dlg.f == 1 && dlg.d == 1;
            EXPECT_TRUE(kept) << r.text;
        } else {
            EXPECT_TRUE(boxes.empty()) << r.text;
        }
    }
    // box_types is not cleared between rows, so its last entry belongs to the last refused text,
    // "2,5".
    EXPECT_EQ(box_types.back() & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    // The table checks only whether a text is taken; this checks that its value reaches the
    // member.
    dlg.kind = 3;
    SetWindowText(field, "1.5");
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.f, 1.5f);
    dlg.DestroyWindow();
}

TEST_F(cdialogs, values_go_out_and_come_back_unchanged) {
    data_dialog dlg;
    ASSERT_TRUE(dlg.Create(340));
    struct row {
        float f;
        const char* text;
        float back;  // FLT_DIG digits keep what they can
        int check;
        int radio;
    };
    // A float goes out with six significant digits. One third becomes "0.333333" and reads back as
    // that shorter number, the only row where back differs from f. Check state 2 is the third
    // state of the box, and radio -1 leaves the group without a choice.
    const row rows[] = {{0.1f, "0.1", 0.1f, 1, 0},
                        {1.0f / 3, "0.333333", 0.333333f, 2, 2},
                        {-2.5e-7f, "-2.5e-07", -2.5e-7f, 0, -1},
                        {123456.0f, "123456", 123456.0f, 1, 1}};
    for (const row& r : rows) {
        dlg.m_float = r.f;
        dlg.m_check = r.check;
        dlg.m_radio = r.radio;
        dlg.m_int = -4;
        ASSERT_TRUE(dlg.UpdateData(FALSE));
        char text[64];
        GetDlgItemText(dlg.m_hWnd, 1001, text, sizeof text);
        EXPECT_STREQ(text, r.text);
        // Overwritten between the two directions, so that the values must come back from the
        // controls. 9 is neither a check state nor an index in a group of three.
        dlg.m_float = 0;
        dlg.m_check = 9;
        dlg.m_radio = 9;
        dlg.m_int = 0;
        ASSERT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_float, r.back) << r.text;
        EXPECT_EQ(dlg.m_check, r.check) << r.text;
        EXPECT_EQ(dlg.m_radio, r.radio) << r.text;
        EXPECT_EQ(dlg.m_int, -4);
    }
    // A double keeps its 15 digits.
    number_dialog numbers;
    ASSERT_TRUE(numbers.Create(340));
    numbers.kind = 4;
    numbers.d = 0.1;
    numbers.UpdateData(FALSE);
    char text[64];
    GetDlgItemText(numbers.m_hWnd, 1001, text, sizeof text);
    EXPECT_STREQ(text, "0.1");
    // Fifteen digits round the last 6 up to 7. Seventeen digits would have shown 0.1 above as
    // 0.10000000000000001.
    numbers.d = 2.0 / 3;
    numbers.UpdateData(FALSE);
    GetDlgItemText(numbers.m_hWnd, 1001, text, sizeof text);
    EXPECT_STREQ(text, "0.666666666666667");
}

TEST_F(cdialogs, data_exchange_binds_a_control_to_its_object_once) {
    bound_dialog dlg;
    ASSERT_TRUE(dlg.Create(340));
    HWND ok = GetDlgItem(dlg.m_hWnd, IDOK);
    // UpdateData has not been called yet, so Create itself has run the exchange that binds the
    // button.
    EXPECT_EQ(dlg.m_ok.m_hWnd, ok);
    EXPECT_EQ(CWnd::FromHandlePermanent(ok), &dlg.m_ok);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(CWnd::FromHandlePermanent(ok), &dlg.m_ok);
    port_log_capture log;
    dlg.bind_missing = true;
    // A control that is not there makes the whole exchange fail, although the binding of the OK
    // button before it succeeded.
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    EXPECT_EQ(log.count("no control 4242"), 1);
    dlg.DestroyWindow();
    // Destroying the dialog takes the button's window along and clears the handle in the bound
    // object, which itself lives on as a member.
    EXPECT_FALSE(dlg.m_ok.m_hWnd);
}

// OK ends the dialog only once its fields read.
TEST_F(cdialogs, ok_ends_a_modal_dialog_once_its_data_reads_and_the_owner_comes_back) {
    count_boxes();
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, HWND(), 0));
    owner.SetActiveWindow();
    data_dialog dlg;
    // Set directly, because the constructor of data_dialog takes no parent.
    dlg.m_pParentWnd = &owner;
    std::vector<bool> owner_enabled;
    // Runs inside DoModal once the dialog is up, so it has to be registered before that call.
    display_.on_dialog(340, [&](HWND h) {
        owner_enabled.push_back(owner.IsWindowEnabled() != FALSE);
        EXPECT_EQ(GetFocus(), GetDlgItem(h, 1001));  // the first tab stop
        SetDlgItemText(h, 1001, "oops");
        // OK reads the fields first. "oops" fails as a float, the box is answered by count_boxes,
        // and the dialog stays open for the second try.
        port::test::click(h, IDOK);
        EXPECT_TRUE(IsWindowVisible(h)) << "a field did not read: the dialog stays";
        SetDlgItemText(h, 1001, "4.25");
        port::test::click(h, 1006);  // the third radio button
        port::test::click(h, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_THAT(owner_enabled, ElementsAre(false));
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(CWnd::GetActiveWindow(), &owner);
    EXPECT_THAT(boxes, ElementsAre("Please enter a number."));
    // The members keep what the accepted OK read, though the window is gone by now.
    EXPECT_EQ(dlg.m_float, 4.25f);
    EXPECT_EQ(dlg.m_radio, 2);
    EXPECT_FALSE(dlg.m_hWnd);
}

// The outer dialog opens the inner one from a timer; 1251 closes only the
// inner one.
constexpr UINT close_all = 1251;

class closing_dialog : public CDialog {
public:
    explicit closing_dialog(CWnd* parent = nullptr) : CDialog(320, parent) {}
    LRESULT OnCloseAll(WPARAM, LPARAM) {
        EndDialog(IDCANCEL);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(closing_dialog, CDialog)
    ON_MESSAGE(close_all, &closing_dialog::OnCloseAll)
END_MESSAGE_MAP()

class outer_dialog : public closing_dialog {
public:
    INT_PTR inner_result = 0;
    BOOL OnInitDialog() override {
        SetTimer(1, 50, nullptr);
        return closing_dialog::OnInitDialog();
    }
    afx_msg void OnTimer(UINT_PTR) {
        // Stopped before the inner dialog opens: its modal loop goes on delivering timer messages,
        // so a timer left running would open another dialog every 50 ms.
        KillTimer(1);
        closing_dialog inner(this);
        inner_result = inner.DoModal();
        // A result of its own, so the test can tell this end from the IDCANCEL that OnCloseAll
        // gives.
        EndDialog(10095);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(outer_dialog, closing_dialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(cdialogs, a_posted_close_ends_only_the_innermost_dialog) {
    HWND outer_window;
    int dialogs = 0;
    // Both dialogs use template 320 and come through here, so the count tells them apart: the
    // first is the outer one, the second the inner one opened from its timer.
    display_.on_dialog(320, [&](HWND h) {
        if (++dialogs == 1) {
            outer_window = h;
            return;  // the outer one waits for its timer
        }
        EXPECT_FALSE(IsWindowEnabled(outer_window));
        // Posted and not sent, so the message is fetched by the innermost modal loop. Had it ended
        // the outer dialog as well, DoModal below would answer IDCANCEL in place of 10095.
        PostMessage(h, close_all, 0, 0);
    });
    outer_dialog outer;
    EXPECT_EQ(outer.DoModal(), 10095);
    EXPECT_EQ(outer.inner_result, IDCANCEL);
    EXPECT_EQ(dialogs, 2);
}

// A page inside another dialog: Enter and Esc do not end it; a key its
// object takes first never reaches the dialog.
class page_dialog : public CDialog {
public:
    page_dialog() : CDialog(142) {}
    int f5 = 0;
    // Enter and Esc arrive as OK and Cancel, whose defaults would end the dialog; empty overrides
    // keep the page open.
    void OnOK() override {}
    void OnCancel() override {}
    BOOL PreTranslateMessage(MSG* msg) override {
        // The function keys have consecutive codes, so VK_F1 + 4 is F5. TRUE stops the message
        // here, while other keys go on to the base class, which handles keys such as Tab.
        if (msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_F1 + 4)) {
            ++f5;
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }
};

TEST_F(cdialogs, a_modeless_object_dialog_keeps_its_keys_and_survives_enter_and_escape) {
    page_dialog page;
    ASSERT_TRUE(page.Create(142));
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(1001));
    display_.input().key(VK_RETURN).key(VK_ESCAPE).key(VK_F1 + 4).key(VK_TAB);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(page.f5, 1);
    // The focus was on 1001 before the four keys, and of these only Tab moves it.
    EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(IDOK));
    page.DestroyWindow();
    // Made again from its template.
    ASSERT_TRUE(page.Create(142));
    EXPECT_TRUE(page.GetDlgItem(1001));
}

TEST_F(cdialogs, the_frameworks_box_and_a_missing_template) {
    std::vector<std::string> captions;
    std::vector<UINT> types;
    display_.on_message_box([&](const std::string&, const std::string& caption, UINT type) {
        captions.push_back(caption);
        types.push_back(type);
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    });
    EXPECT_EQ(AfxMessageBox("Saved.", MB_OK), IDOK);
    EXPECT_EQ(AfxMessageBox("Go on?", MB_YESNO), IDYES);
    EXPECT_EQ(AfxMessageBox("Stop.", MB_OK | MB_ICONHAND), IDOK);
    EXPECT_THAT(captions, ElementsAre(afx_app_name(), afx_app_name(), afx_app_name()));
    // A box asked for without an icon gets one that suits its buttons, a question mark for yes and
    // no and an exclamation mark for OK. An icon the caller chose, as in the third call, is kept.
    EXPECT_THAT(types, ElementsAre(MB_OK | MB_ICONEXCLAMATION, MB_YESNO | MB_ICONQUESTION, MB_OK | MB_ICONHAND));
    EXPECT_STREQ(afx_app_name(), "test_port_afx");

    port_log_capture log;
    CDialog missing(999);
    EXPECT_EQ(missing.DoModal(), -1);
    // Read straight after DoModal, since a later call could replace the thread's last error.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(log.count("no dialog template 999"), 1);
}

}  // namespace
}  // namespace afx_test
