// The study list and study information controls in a window of the test's
// own on an Xvfb of its own, as the panes host them (an "activex" site made
// by ProgID), driven through the host's dispatch ids in the panes' order and
// by a user's pointer through the X server (XTest). The archive's rows are
// the test's; the controls read them through the test database's
// connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosted/study/study_controls.h"
#include "hosted/study/study_info_control.h"
#include "hosted/study/study_list_control.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace port::win;
using port::com::variant;
using hosted::study_info_control;
using hosted::study_list_control;

// The child-window id host() passes as the site's menu handle. host_proc records the dispatch id
// and arguments of an event but not this id, so no assertion here depends on its value.
constexpr UINT k_site_id = 1036;

// What the host heard: each event's id and its arguments as texts.
struct heard_event {
    DISPID id;
    // One text for each argument, in the event's order. A value that would not convert is kept as
    // "?", so a comparison sees it at its place and the count stays right.
    std::vector<std::string> args;
};
// Global because host_proc is a plain function with no way to the fixture. It grows through a
// whole test and is emptied in SetUp, so a test that wants the next event takes the size first and
// reads at that index.
std::vector<heard_event> g_heard;

// Turns the control's event message into a heard_event of its own strings and numbers, so nothing
// in g_heard points back into the event once the message has been handled. Other messages get the
// default handling.
LRESULT host_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == port::com::control_event_message()) {
        const auto* e = reinterpret_cast<port::com::control_event*>(l);
        heard_event heard{e->dispid, {}};
        for (size_t i = 0; i < e->count; ++i) {
            std::string text;
            int32_t number = 0;
            // The variant's type picks the converter: a BSTR is read as text, anything else as a
            // number. Both end up as text, so an integer 111 and a string "111" compare equal in
            // these tests.
            if (e->args[i].vt == VT_BSTR ? hosted::argument_text(e->args[i], &text)
                                         : hosted::argument_number(e->args[i], &number))
                heard.args.push_back(e->args[i].vt == VT_BSTR ? text : std::to_string(number));
            else
                heard.args.push_back("?");
        }
        g_heard.push_back(heard);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A patient of the archive with studies: (ref, patient ref, date, time,
// modality, description, accession, uid).
struct seeded_study {
    int ref, patient;
    const char *date, *time, *modality, *description, *accession, *uid;
};
// Patients 101 and 103 carry the same name under the ids P1 and P1'OLD, which stands for one
// person with a linked id. The four dates differ, so newest first has one right answer: 112, 111,
// 113, 110, or 111, 113, 110 when P2 is left out.
constexpr seeded_study k_studies[] = {
    {110, 101, "20200105", "083000", "CT", "CT HEAD", "A100", "1.2.3.10"},
    {111, 101, "20230310", "101500", "MR", "MR BRAIN", "A200", "1.2.3.11"},
    {112, 102, "20240101", "090000", "CR", "CHEST", "B300", "1.2.3.12"},
    {113, 103, "20210707", "120000", "US", "ABDOMEN", "C400", "1.2.3.13"},
};

// Fixture for the tests that need no window: it fills the database named by the test parameter and
// registers the controls against that database. StudyControlsX11 builds on it.
class StudyControls : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or a fatal assertion in the base SetUp ends that function alone, so it has to be
        // looked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // In SQL the doubled quote is one quote, so the third patient's id is P1'OLD.
        ASSERT_EQ(run_sql("insert into patient (patient_ref, patient_id, patient_name) values "
                          "(101, 'P1', 'DOE^JANE'), (102, 'P2', 'ROE^RICHARD'), (103, 'P1''OLD', 'DOE^JANE')"),
                  0);
        for (const seeded_study& s : k_studies)
            ASSERT_EQ(run_sql("insert into dare_study (study_ref, patient_ref, study_date, study_time, modality, "
                              "study_description, accession_number, study_uid, referring_physician_name, status) "
                              "values (" +
                              std::to_string(s.ref) + ", " + std::to_string(s.patient) + ", " +
                              rq_sql_literal(s.date) + ", " + rq_sql_literal(s.time) + ", " +
                              rq_sql_literal(s.modality) + ", " + rq_sql_literal(s.description) + ", " +
                              rq_sql_literal(s.accession) + ", " + rq_sql_literal(s.uid) +
                              ", 'HOUSE^GREGORY', 'READ')"),
                      0);
        // The form counts the image objects, passing over a presentation
        // state; the study's stored count stays empty, as a store leaves it.
        ASSERT_EQ(run_sql("insert into dare_object (object_ref, study_ref, sop_class_uid) values "
                          "(1, 111, '1.2.840.10008.5.1.4.1.1.4'), (2, 111, '1.2.840.10008.5.1.4.1.1.4'), "
                          "(3, 111, '1.2.840.10008.5.1.4.1.1.4'), (4, 111, '1.2.840.10008.5.1.4.1.1.11'), "
                          "(5, 110, '1.2.840.10008.5.1.4.1.1.2')"),
                  0);
        // The registered function captures this fixture and hands out the address of its db_, so
        // it must not be called after the fixture is gone. TearDown registers the components anew
        // for that reason.
        hosted::register_study_controls([this] { return &db_; });
    }
    void TearDown() override {
        // Comes before the base TearDown, so that the registration pointing at db_ is replaced
        // while the database still stands.
        port::components::register_components();
        rq_schema_db_test::TearDown();
    }

    // Invokes one dispatch id and returns its result. A failed HRESULT is noted with the id in hex
    // and the test goes on, as a function that returns a value cannot use the ASSERT macros;
    // callers judge the returned variant themselves.
    static variant call(port::com::dispatch* d, DISPID id, WORD kind, std::vector<variant> args = {}) {
        variant result;
        EXPECT_EQ(d->invoke(id, kind, args.data(), args.size(), &result, nullptr), S_OK) << std::hex << id;
        return result;
    }
    // The list's rows as "date|modality|description|accession|loaded".
    static std::vector<std::string> rows(HWND list) {
        std::vector<std::string> out;
        const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < count; ++r) {
            std::string row;
            for (int c = 0; c < 5; ++c) {
                // Zeroed anew for each cell, so a cell that yields no text reads as empty and not
                // as the cell before it.
                char text[128] = {};
                LVITEM item{};
                item.iSubItem = c;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
                // The bar goes before every column but the first, so an empty last column leaves a
                // bar at the end: "2020-01-05|CT|CT HEAD|A100|".
                row += (c ? "|" : "") + std::string(text);
            }
            out.push_back(row);
        }
        return out;
    }
};

// Without a window: what the list reads for the ids it is given.
TEST_P(StudyControls, the_list_reads_the_studies_of_every_id_given_newest_first_the_ids_kept_as_data) {
    port::com::ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create(port::components::study_list_progid, &d), S_OK);
    // The cast reaches studies() and problem(), which are not called by dispatch id. It also
    // proves the ProgID made this class, since another class gives null. The pointer is borrowed;
    // d holds the reference.
    auto* list = dynamic_cast<study_list_control*>(d.get());
    ASSERT_TRUE(list);
    EXPECT_TRUE(call(d.get(), study_list_control::start, DISPATCH_METHOD).boolVal);
    // Ids put in and study refs expected, in order. P1 is patient 101 with studies of 2020 and
    // 2023, hence 111 before 110; adding P1'OLD slips 113 of 2021 between them. The id with an
    // "or" clause matches no patient, so it finds nothing, and P2 given twice still lists 112
    // once.
    const struct {
        std::vector<const char*> ids;
        std::vector<int> refs;
    } cases[] = {
        {{"P1"}, {111, 110}},
        // A linked id with a quote in it: the quote stays part of the id.
        {{"P1", "P1'OLD"}, {111, 113, 110}},
        {{"P1' or '1'='1"}, {}},
        {{"P2", "P2"}, {112}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // One control serves all the cases, and ids add up from call to call. Without both clears,
        // a case would also find the studies of the ids before it.
        call(d.get(), study_list_control::clear_list, DISPATCH_METHOD);
        call(d.get(), study_list_control::clear_patient_ids, DISPATCH_METHOD);
        for (const char* id : c.ids) call(d.get(), study_list_control::add_patient_id, DISPATCH_METHOD, {variant::text(id)});
        call(d.get(), study_list_control::run_query, DISPATCH_METHOD);
        std::vector<int> refs;
        for (const auto& s : list->studies()) refs.push_back(s.study_ref);
        // The message asks for the last id only when there is one, because back() on an empty
        // vector is undefined.
        EXPECT_EQ(refs, c.refs) << (c.ids.empty() ? "no id" : c.ids.back());
        // Finding no study, or being given no id, does not count as a problem.
        EXPECT_EQ(list->problem(), "");
    }
}

TEST_P(StudyControls, without_the_stations_connection_the_list_does_not_start_and_says_so) {
    // Replaces the fixture's registration before the control is created, so this control is given
    // a null connection although the database itself is up.
    hosted::register_study_controls([] { return static_cast<norva_database_class*>(nullptr); });
    port::com::ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create(port::components::study_list_progid, &d), S_OK);
    // The refusal is in the returned boolean, not in the HRESULT: call() still expects S_OK here.
    EXPECT_FALSE(call(d.get(), study_list_control::start, DISPATCH_METHOD).boolVal);
    EXPECT_NE(dynamic_cast<study_list_control*>(d.get())->problem(), "");
}

// Runs the StudyControls tests once for each database. The tests of the derived StudyControlsX11
// are a suite of their own and need their own instantiation below.
INSTANTIATE_TEST_SUITE_P(Databases, StudyControls, ::testing::Values("sqlite", "pg"));

// On the X server: the controls in a host window, clicked as a user would.
class StudyControlsX11 : public StudyControls {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        StudyControls::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        port::test::display_options o;
        o.monitors = {{0, 0, 1280, 1024}};
        o.format = port::screen_format::bgrx32;
        display_ = std::make_unique<port::test::display>(o);
        // The display enters the stand-ins: ours over them again.
        hosted::register_study_controls([this] { return &db_; });
        // A null name takes the server from the DISPLAY variable, so the session must be up by
        // now. This is a second connection beside the display's own, and the faked input is sent
        // through it, so the controls receive it from the server as they would a user's.
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        port::com::register_control_site();
        // A window class lasts for the process and a second registration of the name would fail.
        // The static runs this once and keeps the answer for the later tests.
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = &host_proc;
            wc.lpszClassName = "study_controls_test_host";
            wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_heard.clear();
    }
    void TearDown() override {
        // SetUp may have stopped early, so each step checks what it takes down. The window goes
        // first, while its display and backend exist; the server goes after the connections to it.
        if (host_ && IsWindow(host_)) DestroyWindow(host_);
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        display_.reset();
        server_.reset();
        StudyControls::TearDown();
    }

    // The host window with the control's site over it, the control made.
    port::com::dispatch* host(const char* progid, int width, int height) {
        // A popup without a frame, so the site can cover the client area from 0,0 at the same
        // width and height.
        host_ = CreateWindowEx(0, "study_controls_test_host", "host", WS_POPUP | WS_VISIBLE, 40, 40, width, height,
                               HWND(), HMENU(), HINSTANCE(), nullptr);
        EXPECT_TRUE(host_);
        // The ProgID is passed as the window text, and that is where the site takes the control to
        // make from.
        site_ = CreateWindowEx(0, port::com::control_site_class, progid, WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                               host_, static_cast<HMENU>(k_site_id), HINSTANCE(), nullptr);
        EXPECT_TRUE(site_);
        // control_ keeps the reference and the caller gets a borrowed pointer. It is null when the
        // site made nothing, which the tests assert on.
        control_ = port::com::control_dispatch(site_);
        EXPECT_TRUE(control_);
        return control_.get();
    }

    // The user's pointer at the window's client point, then clicks.
    void click_at(HWND window, int x, int y, int clicks = 1, unsigned button = 1) {
        POINT p{x, y};
        MapWindowPoints(window, HWND(), &p, 1);
        // Pending window work is finished first, so that the click meets the window where the
        // mapped point says it is.
        settle_x11(*display_);
        XTestFakeMotionEvent(peer_, -1, p.x, p.y, 0);
        XSync(peer_, 0);
        // Press and release pairs follow each other without delay, which is how clicks = 2 comes
        // to be taken as a double click. XSync waits until the server has dealt with the requests.
        for (int i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(peer_, button, 1, 0);
            XTestFakeButtonEvent(peer_, button, 0, 0);
            XSync(peer_, 0);
        }
    }
    void click_centre(HWND window, int clicks = 1, unsigned button = 1) {
        RECT r{};
        GetClientRect(window, &r);
        click_at(window, r.right / 2, r.bottom / 2, clicks, button);
    }
    // Until the host heard count events, at most a minute.
    bool heard(size_t count) {
        // count is the total since SetUp, not the number of new events, so callers pass the size
        // they noted plus one.
        return display_->run_until([&] { return g_heard.size() >= count; }, std::chrono::seconds(60));
    }
    // With RQ_TEST_PICTURES set the picture goes into that directory; otherwise into the fixture's
    // temporary one.
    void shoot(const std::string& file) {
        settle_x11(*display_);
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        shoot_x11_window(host_, (kept ? std::string(kept) : dir_.path()) + "/" + file);
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND host_{}, site_{};
    port::com::ref<port::com::dispatch> control_;
    rq_temp_dir dir_;
};

TEST_P(StudyControlsX11, the_list_shows_the_patients_two_studies_newest_first_and_a_double_click_displays_the_prior) {
    port::com::dispatch* d = host(port::components::study_list_progid, 640, 300);
    ASSERT_TRUE(d);
    // The pane's order: the environment, the start, then a refresh.
    call(d, study_list_control::put_font_name, DISPATCH_PROPERTYPUT, {variant::text("DejaVu Sans")});
    call(d, study_list_control::put_font_size, DISPATCH_PROPERTYPUT, {variant::i4(9)});
    ASSERT_TRUE(call(d, study_list_control::start, DISPATCH_METHOD).boolVal);
    call(d, study_list_control::clear_list, DISPATCH_METHOD);
    call(d, study_list_control::clear_patient_ids, DISPATCH_METHOD);
    call(d, study_list_control::put_user_id, DISPATCH_PROPERTYPUT, {variant::text("doctor")});
    call(d, study_list_control::add_patient_id, DISPATCH_METHOD, {variant::text("P1")});
    call(d, study_list_control::run_query, DISPATCH_METHOD);
    call(d, study_list_control::select_study, DISPATCH_METHOD, {variant::i4(111), variant::boolean(true)});
    std::string user;
    // Reading the user back uses the same dispatch id as putting it; the kind passed to invoke
    // tells the two apart.
    EXPECT_TRUE(hosted::argument_text(call(d, study_list_control::put_user_id, DISPATCH_PROPERTYGET), &user));
    EXPECT_EQ(user, "doctor");

    const HWND shown_list = dynamic_cast<study_list_control*>(d)->list();
    ASSERT_TRUE(shown_list);
    // Study 111 shows "yes" in the last column because select_study was called with it and true;
    // 110 was not named, so its last column is empty.
    EXPECT_EQ(rows(shown_list), (std::vector<std::string>{"2023-03-10|MR|MR BRAIN|A200|yes",
                                                          "2020-01-05|CT|CT HEAD|A100|"}));
    shoot("study_list.png");

    // A double click on the prior's row: display it.
    RECT row{};
    // LVM_GETITEMRECT reads from left which part of the row is wanted and then overwrites the
    // whole rectangle, so the field has to be set again before every call.
    row.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessage(shown_list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
    click_at(shown_list, (row.left + row.right) / 2, (row.top + row.bottom) / 2, 2);
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(g_heard[0].id, study_list_control::event_add_to_worklist_and_display);
    // The event carries the study's reference, not its row: row 1 is the older study, 110.
    EXPECT_EQ(g_heard[0].args, std::vector<std::string>{"110"});

    // The newest chosen, then Enter and each button on it.
    const struct {
        UINT button;
        DISPID event;
        std::vector<std::string> args;
    } buttons[] = {
        {study_list_control::add_button_id, study_list_control::event_add_to_worklist, {"111"}},
        {study_list_control::report_button_id, study_list_control::event_show_report, {"111", "A200", "20230310"}},
    };
    row = RECT{};
    row.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessage(shown_list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
    // The pause keeps this single click apart from the double click before it. The waits further
    // down do the same for the clicks that follow.
    display_->input().wait(std::chrono::milliseconds(1000));
    click_at(shown_list, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
    // Enter on the chosen row displays it as a double click does.
    ASSERT_TRUE(display_->run_until([&] { return GetFocus() == shown_list; }, std::chrono::seconds(60)));
    // A key goes to the window with the focus, hence the wait for it above. XTest takes keycodes,
    // so the keysym is translated by the server's keyboard map.
    XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, XK_Return), 1, 0);
    XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, XK_Return), 0, 0);
    XSync(peer_, 0);
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(g_heard[1].id, study_list_control::event_add_to_worklist_and_display);
    EXPECT_EQ(g_heard[1].args, std::vector<std::string>{"111"});
    for (const auto& b : buttons) {
        const size_t before = g_heard.size();
        display_->input().wait(std::chrono::milliseconds(1000));
        // The buttons are siblings of the list, so they are looked up by id from the list's
        // parent.
        click_centre(GetDlgItem(GetParent(shown_list), static_cast<int>(b.button)));
        ASSERT_TRUE(heard(before + 1));
        EXPECT_EQ(g_heard[before].id, b.event);
        // The report event gives the date as it is stored, 20230310, although the list shows
        // 2023-03-10.
        EXPECT_EQ(g_heard[before].args, b.args);
    }

    // A right click on the list: the host is told to put the control away.
    const size_t before = g_heard.size();
    display_->input().wait(std::chrono::milliseconds(1000));
    // X numbers the right button 3, while the event is expected to carry 2.
    click_centre(shown_list, 1, 3);
    ASSERT_TRUE(heard(before + 1));
    EXPECT_EQ(g_heard[before].id, study_list_control::event_click);
    EXPECT_EQ(g_heard[before].args, std::vector<std::string>{"2"});
}

TEST_P(StudyControlsX11, the_form_shows_the_put_studys_fields_and_follows_each_change) {
    port::com::dispatch* d = host(port::components::study_info_progid, 520, 300);
    ASSERT_TRUE(d);
    call(d, study_info_control::start, DISPATCH_METHOD);
    const HWND form = dynamic_cast<study_info_control*>(d)->window();
    ASSERT_TRUE(form);
    auto fields = [&] {
        std::vector<std::string> out;
        // The value windows have consecutive ids from first_value_id, so the order of the ids is
        // the order of the expected texts.
        for (int i = 0; i < study_info_control::field_count; ++i) {
            char text[128] = {};
            GetWindowText(GetDlgItem(form, static_cast<int>(study_info_control::first_value_id) + i), text,
                          sizeof text);
            out.push_back(text);
        }
        return out;
    };
    // One form goes through all the rows in turn, so a row also proves that the texts of the row
    // before are gone. Study 111 shows a count of 3 from its four stored objects, one of them
    // being a presentation state, and 110 shows 1. Names and dates are expected in display form:
    // DOE^JANE becomes "DOE, JANE".
    const struct {
        int ref;
        const char* uid;
        int32_t answer;
        std::vector<std::string> shown;
    } changes[] = {
        // Before a study is named (an empty screen): an empty form, no notice.
        {0, "", 0, std::vector<std::string>(study_info_control::field_count)},
        {111, "1.2.3.11", 0,
         {"DOE, JANE", "P1", "2023-03-10", "MR BRAIN", "A200", "HOUSE, GREGORY", "READ", "3"}},
        {110, "1.2.3.10", 0, {"DOE, JANE", "P1", "2020-01-05", "CT HEAD", "A100", "HOUSE, GREGORY", "READ", "1"}},
        // A reference the UID does not name: no form of another study.
        {112, "1.2.3.10", -1, std::vector<std::string>(study_info_control::field_count)},
        {99, "", -1, std::vector<std::string>(study_info_control::field_count)},
        // The form back, its notice gone.
        {111, "", 0, {"DOE, JANE", "P1", "2023-03-10", "MR BRAIN", "A200", "HOUSE, GREGORY", "READ", "3"}},
    };
    for (const auto& c : changes) {
        // The reference and the UID are put one after the other, so for a moment they may belong
        // to different studies. The fields are compared after retrieve, when both are in place.
        call(d, 0x68030003, DISPATCH_PROPERTYPUT, {variant::i4(c.ref)});
        call(d, 0x68030010, DISPATCH_PROPERTYPUT, {variant::text(c.uid)});
        EXPECT_EQ(call(d, study_info_control::retrieve, DISPATCH_METHOD).lVal, c.answer) << c.ref;
        EXPECT_EQ(fields(), c.shown) << c.ref;
        // A notice is there exactly when retrieve answered -1.
        EXPECT_EQ(dynamic_cast<study_info_control*>(d)->problem().empty(), c.answer == 0) << c.ref;
        if (c.ref == 110) shoot("study_info.png");
    }
    click_centre(GetDlgItem(form, static_cast<int>(study_info_control::close_button_id)));
    // The first event heard must be the close, so none of the puts and retrieves above may have
    // raised one.
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(g_heard[0].id, study_info_control::event_close);
}

// The window tests run on one database; StudyControls covers what the list reads on both.
INSTANTIATE_TEST_SUITE_P(Database, StudyControlsX11, ::testing::Values("sqlite"));

}  // namespace
