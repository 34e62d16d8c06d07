// The series description dialog: the control's settings in their order then
// Start, the dialog sized around the control, event 1 ending it with 0, a
// control that cannot be made, the title, and no password in any log.
#include "base/norva_log.h"
#include "tests/tools/dialogs/dialogs_fixture.h"

namespace dialogs_test {
namespace {

using port::afx::CString;

// Keeps what OnInitDialog answered.
class series_description_probe : public series_description_dialog_class_nt {
public:
    // The rectangle has to be read before the base class runs, because the base class resizes the
    // window. at_start therefore holds the window as it was created, and the size test compares
    // its left and top with the final ones.
    BOOL OnInitDialog() override {
        at_start = window_rect(m_hWnd);
        return initialised = series_description_dialog_class_nt::OnInitDialog();
    }
    // Starts at -1, which is neither TRUE nor FALSE, so a comparison with TRUE also fails when
    // OnInitDialog was never reached.
    BOOL initialised = -1;
    RECT at_start{};
};

class series_description_test : public dialogs_fixture {
protected:
    void SetUp() override {
        dialogs_fixture::SetUp();
        config().set_monitor_type("portrait_2");
        config().language_of_choice = "";
        config().num_x_monitors = 2;
        config().num_y_monitors = 1;
        // A start column of 3 shows whether it leaks into the screen number sent to the control:
        // with screen_number 1 the last setting must be 1, not 4.
        config().display_starting_monitor_x = 3;
    }
    static std::string text_of(const variant& v) { return v.vt == VT_BSTR ? port::com::utf8_of(v.bstrVal) : "(not text)"; }
};

// Each row opens the dialog once and compares the control's recorded calls, one by one, with a
// list built here. The row with both a font name and a size wants 4 + 2 + 4 = 10 settings and
// Start, 11 calls; the other two rows want 8 settings and Start, 9 calls.
TEST_F(series_description_test, the_settings_go_in_their_order_then_start) {
    const struct {
        const char* font_name;
        int32_t font_size;
        // True only where the row has both a name and a size; if either is lacking, neither font
        // call may appear.
        bool font;
    } rows[] = {{"Tahoma", 11, true}, {"Tahoma", 0, false}, {"", 11, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.font_size);
        config().font_name = r.font_name;
        config().font_size = r.font_size;
        // This comes before Create because the dialog makes its control while it is being created.
        keep_series_description_control();
        series_description_probe dlg;
        dlg.screen_number = 1;
        ASSERT_TRUE(dlg.Create(series_description_dialog_class_nt::IDD));
        EXPECT_EQ(dlg.initialised, TRUE);
        ASSERT_TRUE(control());
        // The type picks the field that is compared: text for VT_BSTR, number for VT_I4. The other
        // field is filler.
        struct setting {
            DISPID id;
            VARTYPE type;
            std::string text;
            LONG number;
        };
        std::vector<setting> want = {
            {0x68030009, VT_BSTR, "rq_station", 0},        {0x68030008, VT_BSTR, "rq_user", 0},
            {0x68030007, VT_BSTR, database_password, 0},   {0x68030003, VT_BSTR, "LARGE", 0},
        };
        // The font pair belongs between the first four settings and the language, name before
        // size, so it is inserted before the rest of the list is added.
        if (r.font) want.insert(want.end(), {{0x6803000b, VT_BSTR, "Tahoma", 0}, {0x6803000a, VT_I4, "", 11}});
        want.insert(want.end(), {{0x68030004, VT_BSTR, "English", 0},
                                 {0x68030002, VT_I4, "", 2},
                                 {0x68030001, VT_I4, "", 1},
                                 {0x68030000, VT_I4, "", 1}});  // the screen alone
        const std::vector<recorded_call>& calls = control()->calls();
        // The extra call is Start. This must be an ASSERT, since the loop below indexes calls by
        // the length of want.
        ASSERT_EQ(calls.size(), want.size() + 1);
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i].dispid, want[i].id);
            EXPECT_EQ(calls[i].kind, DISPATCH_PROPERTYPUT);
            // Exactly one argument of the wanted type. It stops the test on a mismatch, so args[0]
            // is not read when absent, nor a string's variant read as a number.
            ASSERT_EQ(calls[i].types, std::vector<VARTYPE>{want[i].type});
            if (want[i].type == VT_BSTR) EXPECT_EQ(text_of(calls[i].args[0]), want[i].text);
            else EXPECT_EQ(calls[i].args[0].lVal, want[i].number);
        }
        EXPECT_EQ(calls.back().dispid, 0x60030017);
        EXPECT_EQ(calls.back().kind, DISPATCH_METHOD);
        EXPECT_TRUE(calls.back().types.empty());
        // Create, unlike DoModal, returns with the window still up, so each row closes its own
        // before dlg goes out of scope.
        dlg.DestroyWindow();
    }
}

// Worked through: a control of 317 x 211 wants a dialog of 327 x 234, and the default 10 x 10
// wants 20 x 33. The extra room lies to the right and below, as the control sits at 0, 0 of the
// client area.
TEST_F(series_description_test, the_dialog_is_the_control_plus_10_wide_and_23_high_and_shows_it_at_the_corner) {
    const SIZE sizes[] = {{0, 0}, {317, 211}};  // as made (10 x 10), and as the control sized itself
    for (const SIZE& s : sizes) {
        SCOPED_TRACE(s.cx);
        keep_series_description_control(s);
        series_description_probe again;
        ASSERT_TRUE(again.Create(series_description_dialog_class_nt::IDD));
        // A zero in the table stands for a control that keeps the size it was made with, 10 each
        // way.
        const int cx = s.cx ? s.cx : 10, cy = s.cy ? s.cy : 10;
        const RECT w = window_rect(again.m_hWnd);
        EXPECT_EQ(w.right - w.left, cx + 10);
        EXPECT_EQ(w.bottom - w.top, cy + 23);
        EXPECT_EQ(w.left, again.at_start.left) << "not moved";
        EXPECT_EQ(w.top, again.at_start.top);
        HWND site = GetDlgItem(again.m_hWnd, 1027);
        ASSERT_TRUE(site);
        RECT c = window_rect(site);
        // window_rect answers in screen coordinates; this turns them into the dialog's client
        // coordinates. The RECT is passed as its two corner points, hence the count of 2.
        MapWindowPoints(HWND(), again.m_hWnd, reinterpret_cast<POINT*>(&c), 2);
        EXPECT_EQ(c.left, 0);
        EXPECT_EQ(c.top, 0);
        EXPECT_EQ(c.right, cx);
        EXPECT_EQ(c.bottom, cy);
        // The style bit is read instead of calling IsWindowVisible, which would also depend on the
        // parent being shown.
        EXPECT_TRUE(GetWindowLongPtr(site, GWL_STYLE) & WS_VISIBLE);
        again.DestroyWindow();
    }
}

// DoModal does not return until the dialog ends, so the event is fired from a handler registered
// beforehand.
TEST_F(series_description_test, event_1_ends_the_dialog_with_0) {
    keep_series_description_control({300, 200});
    series_description_dialog_class_nt dlg;
    // Starts as a failure, so the S_OK check below also catches a handler that never ran.
    HRESULT fired = E_FAIL;
    display_.on_dialog(series_description_dialog_class_nt::IDD, [&](HWND) { fired = control()->fire(1, nullptr, 0); });
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_EQ(fired, S_OK);
    EXPECT_FALSE(dlg.m_hWnd);
}

TEST_F(series_description_test, events_that_do_not_fit_are_refused_and_the_dialog_stays) {
    keep_series_description_control();
    series_description_dialog_class_nt dlg;
    ASSERT_TRUE(dlg.Create(series_description_dialog_class_nt::IDD));
    rq_log_capture log;
    // Event 1 takes no arguments, as the test above fires it; a single argument is enough to have
    // it refused and the dialog kept open.
    variant one[] = {variant::i4(2)};
    EXPECT_EQ(control()->fire(1, one, 1), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(control()->fire(2, nullptr, 0), S_OK) << "an event nobody handles";
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    EXPECT_TRUE(log.contains("control 1027, event 1 refused"));
    dlg.DestroyWindow();
}

// A missing control is not fatal: Create succeeds and OnInitDialog still answers TRUE. Only the
// absent child window and the two log lines tell of it.
TEST_F(series_description_test, a_control_that_cannot_be_made_leaves_an_empty_dialog_and_two_lines) {
    unregister_series_description();
    rq_log_capture log(NORVA_LOG_DEBUG | NORVA_LOG_SERVICE);
    series_description_probe dlg;
    ASSERT_TRUE(dlg.Create(series_description_dialog_class_nt::IDD));
    EXPECT_EQ(dlg.initialised, TRUE);
    EXPECT_FALSE(GetDlgItem(dlg.m_hWnd, 1027));
    EXPECT_FALSE(GetWindow(dlg.m_hWnd, GW_CHILD)) << "an empty dialog";
    EXPECT_TRUE(rq_logged(log, 'E', "series_description_dialog_class_nt::OnInitDialog: could not create series description control"));
    EXPECT_TRUE(rq_logged(log, 'S', "series_description_dialog_class_nt::OnInitDialog: could not create series "
                                    "description control, is norva_series_description.ocx available and registered?"));
    EXPECT_EQ(dlg.m_series_description.GetDispatchException(), nullptr) << "no call was tried";
    dlg.DestroyWindow();
}

// A title with a leading star is the built-in one. The error line must appear for exactly that
// row, so the check compares two truth values and also fails if the line turns up beside a loaded
// title.
TEST_F(series_description_test, the_title_from_the_language_else_the_built_in_one) {
    keep_series_description_control();
    const struct {
        const char* language;
        const char* title;
    } rows[] = {{"Dialogtest", "Series Description"}, {"English", "* Series Description"}};
    for (const auto& r : rows) {
        ASSERT_EQ(get_string_table().set_language(r.language), 0);
        rq_log_capture log;
        series_description_dialog_class_nt dlg;
        ASSERT_TRUE(dlg.Create(series_description_dialog_class_nt::IDD));
        CString title;
        dlg.GetWindowText(title);
        EXPECT_EQ(title, r.title);
        EXPECT_EQ(rq_logged(log, 'E', "series_description_dialog_class_nt::OnInitDialog: unable to load Language "
                                      "resource string"),
                  *r.title == '*');
        dlg.DestroyWindow();
    }
}

TEST_F(series_description_test, a_debug_log_of_the_run_holds_no_password) {
    rq_log_capture log(NORVA_LOG_DEBUG | NORVA_LOG_SERVICE);
    // The password's call fails too, so that the dispatch layer writes its line.
    port::com::register_factory(pc::series_description_progid, pc::series_description_clsid, [this] {
        auto c = port::com::make<sized_series_description>(SIZE{200, 100});
        c->fail_with(0x68030007, "refused", static_cast<SCODE>(0x80004005u));
        // The fixture keeps its own reference, so the recorded calls can still be read after
        // DoModal has returned.
        control_ = c;
        return control_;
    });
    series_description_dialog_class_nt dlg;
    display_.on_dialog(series_description_dialog_class_nt::IDD, [&](HWND) { control()->fire(1, nullptr, 0); });
    EXPECT_EQ(dlg.DoModal(), 0);
    // Shows that the failing call did reach the log; without it the search for the password below
    // could pass on a log that never mentioned the call.
    EXPECT_TRUE(log.contains("dispatch id 0x68030007 failed")) << log.text();
    EXPECT_EQ(log.text().find(database_password), std::string::npos) << log.text();
    // Index 2 is the password's place in the order of settings, after station and user.
    EXPECT_EQ(text_of(control()->calls()[2].args[0]), database_password) << "the control still gets it";
}

}  // namespace
}  // namespace dialogs_test
