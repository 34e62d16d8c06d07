// The comments control and the keywords component on an X server of the
// test's own, driven through the server (XTest) as a user would: a comment
// typed and added, and keywords picked, typed and saved, are read back with
// the database's own client. Their stores, on SQLite and PostgreSQL, with
// the user logged in at this station as the comment's author.
#include <chrono>
#include <memory>
#include <string>

#include "hosted/all/hosted_controls.h"
#include "hosted/notes/comments_control.h"
#include "hosted/notes/keywords_component.h"
#include "hosted/notes/notes_data.h"
#include "platform/qsl_signals.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "port/controls/std_controls.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"
#include "tests/port/x11/x11_input.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace port::win;
using namespace std::chrono_literals;
using port::com::variant;

// The station's service registered as the station registers it, and a login
// there (and an older one of another user): the ae_ref.
int32_t log_in(rq_schema_db_test& t, norva_database_class& db, const char* user, const char* earlier) {
    // The service row and both logins go through this one connection, so they land in the database
    // that the calling test reads back.
    qsl_database_handle_class handle(&db, 0);
    int32_t ae = 0, service = 0;
    char host[65] = "", title[17] = "";
    // Fills ae with the reference the login rows need, so it has to succeed before either insert;
    // the service number, host and title only have to be received somewhere.
    EXPECT_EQ(qsl_add_local_signal_service(&handle, &ae, &service, host, sizeof host, title, sizeof title, nullptr,
                                           "DISPLAY", 3250, -1),
              0);
    (void)t;
    odbc_stmt_class s(db.get_dbc());
    // Two logins at the same ae_ref, differing in time: the earlier user at 100, the current one
    // at 200. With "smith" and "jones", the tests expect "jones" to count as logged in.
    EXPECT_EQ(s.execute(("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" +
                         std::to_string(ae) + ", " + rq_sql_literal(earlier) + ", 100)")
                            .c_str()),
              0);
    EXPECT_EQ(s.execute(("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" +
                         std::to_string(ae) + ", " + rq_sql_literal(user) + ", 200)")
                            .c_str()),
              0);
    return ae;
}

class NotesData : public rq_schema_db_test {};

TEST_P(NotesData, CommentsNewestFirstKeywordsReplacedWithTheirFlag) {
    if (IsSkipped()) return;
    std::string user;
    // Nobody logged in yet: no author to store a comment under.
    EXPECT_NE(hosted::logged_in_user(&db_, user), 0);
    // The lookup fails before this call and succeeds after it, so the order of the two checks
    // around it matters.
    log_in(*this, db_, "jones", "smith");
    ASSERT_EQ(hosted::logged_in_user(&db_, user), 0);
    EXPECT_EQ(user, "jones");

    // A text with quotes and a statement's end is stored as it stands.
    const std::string odd = "it's fine'); delete from patient; --";
    ASSERT_EQ(hosted::add_patient_comment(&db_, "DEMO0001", "smith", 1000, "first look"), 0);
    ASSERT_EQ(hosted::add_patient_comment(&db_, "DEMO0001", user, 2000, odd), 0);
    ASSERT_EQ(hosted::add_patient_comment(&db_, "OTHER", user, 3000, "not this patient"), 0);
    // One character past 1024 is refused as a whole, not cut short; the count of two read back
    // below also shows that no row was left behind.
    EXPECT_NE(hosted::add_patient_comment(&db_, "DEMO0001", user, 4000, std::string(1025, 'x')), 0);
    std::vector<hosted::patient_comment> read;
    ASSERT_EQ(hosted::read_patient_comments(&db_, "DEMO0001", read), 0);
    // Four adds were tried: one was refused for its length and one belongs to OTHER, which leaves
    // two for DEMO0001. The size is asserted because the next lines index into the vector.
    ASSERT_EQ(read.size(), 2u);
    // The comment created at 2000 comes before the one at 1000, so index 0 is the newest.
    EXPECT_EQ(read[0].text, odd);
    EXPECT_EQ(read[0].user_id, "jones");
    EXPECT_EQ(read[1].created, 1000);
    // The patient row is still there, which shows that the delete inside the odd text was stored
    // as characters and not run.
    EXPECT_EQ(outside_query("select count(*) from patient"), "1\n");

    ASSERT_EQ(hosted::store_study_keywords(&db_, 12, {"KNEE", "TEACHING"}), 0);
    EXPECT_EQ(outside_query("select keyword from dare_study_keyword where study_ref = 12 order by keyword"),
              "KNEE\nTEACHING\n");
    // The flag on the study row has to follow the keyword rows: T while there are some, F once the
    // list is emptied further down.
    EXPECT_EQ(outside_query("select has_keyword from dare_study where study_ref = 12"), "T\n");
    std::vector<std::string> site;
    ASSERT_EQ(hosted::read_site_keywords(&db_, site), 0);
    EXPECT_NE(std::find(site.begin(), site.end(), "KNEE"), site.end());
    EXPECT_NE(std::find(site.begin(), site.end(), "FOLLOW-UP"), site.end());
    // A keyword too long leaves the stored ones as they were.
    EXPECT_NE(hosted::store_study_keywords(&db_, 12, {"SHORT", std::string(65, 'K')}), 0);
    // An empty list is a valid replacement: it removes the study's rows and turns has_keyword to
    // F, and does not mean "leave unchanged".
    ASSERT_EQ(hosted::store_study_keywords(&db_, 12, {}), 0);
    EXPECT_EQ(outside_query("select count(*) from dare_study_keyword where study_ref = 12"), "0\n");
    EXPECT_EQ(outside_query("select has_keyword from dare_study where study_ref = 12"), "F\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, NotesData, ::testing::Values("sqlite", "pg"));

// Brings up the X server, the backend and a second client connection on top of the database
// fixture. Tests set host_ only if they need a parent window; TearDown destroys it for them.
class NotesX11 : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb", "sqlite3");
        rq_schema_db_test::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so its outcome has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        // Has to run before anything connects: XOpenDisplay(nullptr) below takes the server's name
        // from the environment.
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        display_ = std::make_unique<port::test::display>();
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        // A connection separate from the backend's. Clicks and keys sent on it reach the controls
        // as input from the server, not as messages posted by the test.
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        port::register_control_classes();
        port::com::register_control_site();
        WNDCLASS wc{};
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "notes_test_host";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClass(&wc);
        norva_database_class* db = &db_;
        // The lambda keeps a pointer to this fixture's db_, which lives only as long as the
        // fixture. Each test gets a new fixture object, so the controls are registered again in
        // every SetUp.
        hosted::register_hosted_controls([db] { return db; });
        log_in(*this, db_, "jones", "smith");
    }
    // Runs after a SetUp that stopped half way too, hence the null checks. The window goes first,
    // while the backend can still handle its destruction; the server goes after its clients, and
    // the database last.
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        if (display_) display_->settle();
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        display_.reset();
        server_.reset();
        rq_schema_db_test::TearDown();
    }

    void settle() { settle_x11(*display_); }
    // A press and release at a window's point, through the server.
    void click(HWND window, int x, int y, bool twice = false) {
        x11_click_at(peer_, x11_point_of(window, POINT{x, y}), twice ? 2 : 1);
        settle();
    }
    // A client rectangle starts at 0,0, so half of right and bottom is the centre: a 600 by 380
    // window is clicked at 300,190.
    void click_centre(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        click(window, r.right / 2, r.bottom / 2);
    }
    // Keys go to whichever window has the focus, so click the edit first. No Shift is sent, so the
    // text must consist of characters that need none: lower-case letters, digits, spaces.
    void type(const std::string& text) {
        for (char c : text) {
            // For printable ASCII the keysym has the same value as the character, so the cast is
            // enough.
            const KeyCode code = XKeysymToKeycode(peer_, c == ' ' ? 0x20 : static_cast<KeySym>(c));
            XTestFakeKeyEvent(peer_, code, 1, 0);
            XTestFakeKeyEvent(peer_, code, 0, 0);
        }
        // Xlib buffers requests; without the sync the keys might still be on this side when the
        // loop is run.
        XSync(peer_, 0);
        settle();
    }
    // Until the database's own client shows want, capped.
    bool wait_for_rows(const std::string& sql, const std::string& want) {
        std::string seen;
        // The query is repeated while the window's own loop keeps running, so the control can
        // finish its work in between. The last output stays in seen, and a timeout reports what
        // was there instead.
        const bool ok = display_->run_until([&] { return (seen = outside_query(sql)) == want; }, 30000ms);
        EXPECT_EQ(seen, want) << sql;
        return ok;
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND host_{};
};

// A failed ASSERT here leaves only this helper; the calling test goes on with its next line.
void call(port::com::dispatch* d, DISPID id, WORD kind, variant arg) {
    variant result;
    ASSERT_EQ(d->invoke(id, kind, &arg, 1, &result, nullptr), S_OK) << std::hex << id;
}
void call(port::com::dispatch* d, DISPID id) {
    variant result;
    ASSERT_EQ(d->invoke(id, DISPATCH_METHOD, nullptr, 0, &result, nullptr), S_OK) << std::hex << id;
}

TEST_P(NotesX11, ACommentTypedAndAddedIsStoredUnderTheLoggedInUserAndShownFirst) {
    if (IsSkipped()) return;
    // Stored before the control is told to read, so that Refresh has one older comment to show.
    ASSERT_EQ(run_sql("insert into norva_patient_comment values ('DEMO0001', 'smith', 1000, 'prior note')"), 0);
    host_ = CreateWindowEx(0, "notes_test_host", "Comments", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 620, 420,
                           HWND(), 0, HINSTANCE(), nullptr);
    ASSERT_TRUE(host_);
    // The site takes the ProgID as its window text and hosts the control of that name; the menu
    // argument is the child's id, 1075.
    const HWND site = CreateWindowEx(0, port::com::control_site_class, port::components::show_all_comments_progid,
                                     WS_CHILD | WS_VISIBLE, 0, 0, 600, 380, host_, static_cast<HMENU>(1075),
                                     HINSTANCE(), nullptr);
    ASSERT_TRUE(site);
    port::com::ref<port::com::dispatch> d = port::com::control_dispatch(site);
    auto* comments = dynamic_cast<hosted::comments_control*>(d.get());
    ASSERT_TRUE(comments) << "the stand-in, not the station's own control";
    // The host's order: log file, level, connection, language, font, Start;
    // then each patient and Refresh.
    call(d.get(), 0x68030002, DISPATCH_PROPERTYPUT, variant::text("/tmp/none.log"));
    call(d.get(), 0x68030003, DISPATCH_PROPERTYPUT, variant::i4(3));
    call(d.get(), 0x68030005, DISPATCH_PROPERTYPUT, variant::i4(0));
    call(d.get(), 0x68030001, DISPATCH_PROPERTYPUT, variant::text("English"));
    call(d.get(), 0x6003000e);
    call(d.get(), 0x68030004, DISPATCH_PROPERTYPUT, variant::text("DEMO0001"));
    call(d.get(), 0x6003000f);
    settle();
    ASSERT_EQ(comments->comments().size(), 1u);
    const HWND list = GetDlgItem(comments->window(), hosted::comments_control::list_id);
    // The control's own vector and the rows in its list view are checked separately, since one
    // could change without the other.
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 1);

    click_centre(GetDlgItem(comments->window(), hosted::comments_control::edit_id));
    type("follow up in six weeks");
    click_centre(GetDlgItem(comments->window(), hosted::comments_control::add_id));
    // The prior note has time 1000, so a comment stamped with the present time sorts above it. The
    // author is "jones" though the test never passes a user to this control: it comes from the
    // login made in SetUp.
    wait_for_rows("select user_id, comment_text from norva_patient_comment where patient_id = 'DEMO0001' "
                  "order by date_time_created desc",
                  "jones|follow up in six weeks\nsmith|prior note\n");
    ASSERT_EQ(comments->comments().size(), 2u);
    EXPECT_EQ(comments->comments()[0].text, "follow up in six weeks");
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2);
    char author[64] = "";
    LVITEM item{};
    // Subitem 1 is the second column, the author; the row, 0, goes in the message's WPARAM.
    item.iSubItem = 1;
    item.pszText = author;
    item.cchTextMax = sizeof author;
    SendMessage(list, LVM_GETITEMTEXT, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(author, "jones");
    shoot_x11_window(host_, std::string(std::getenv("RQ_TEST_PICTURES") ? std::getenv("RQ_TEST_PICTURES") : "/tmp") +
                                "/notes_comments.png");

}

TEST_P(NotesX11, KeywordsPickedTypedAndRemovedAreStoredOnSaveAndTheWindowLetsTheComponentGo) {
    if (IsSkipped()) return;
    // Only the keyword row is put in, before the component is given study 12, so that it has
    // something to load.
    ASSERT_EQ(run_sql("insert into dare_study_keyword values (12, 'CONFERENCE')"), 0);
    port::com::ref<port::com::dispatch> d;
    ASSERT_EQ(port::com::create(port::components::keywords_progid, &d), S_OK);
    auto* keywords = dynamic_cast<hosted::keywords_component*>(d.get());
    ASSERT_TRUE(keywords) << "the stand-in, not the station's own component";
    // The host's order, then it lets the component go at once.
    call(d.get(), 0x68030000, DISPATCH_PROPERTYPUT, variant::i4(0));
    call(d.get(), 0x6803000c, DISPATCH_PROPERTYPUT, variant::text("DejaVu Sans"));
    call(d.get(), 0x6803000b, DISPATCH_PROPERTYPUT, variant::i4(10));
    call(d.get(), 0x6803000d, DISPATCH_PROPERTYPUT, variant::text("jones"));
    call(d.get(), 0x6003000f, DISPATCH_METHOD, variant::i4(12));
    call(d.get(), 0x6003000e, DISPATCH_METHOD, variant::text("ACC12"));
    call(d.get(), 0x60030010);
    // Drops the test's only reference. From here the window keeps the component alive, and the raw
    // keywords pointer may be used only while that window exists.
    d = nullptr;
    const HWND window = keywords->window();
    ASSERT_TRUE(window);
    settle();
    ASSERT_EQ(keywords->keywords(), std::vector<std::string>{"CONFERENCE"});

    // The site's list has CONFERENCE taken out: FOLLOW-UP is its first.
    const HWND site = GetDlgItem(window, hosted::keywords_component::site_list_id);
    RECT first{};
    // The list box gives the row's rectangle in its own client coordinates, which is what click()
    // expects.
    ASSERT_NE(SendMessage(site, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)), LB_ERR);
    click(site, (first.left + first.right) / 2, (first.top + first.bottom) / 2);
    click_centre(GetDlgItem(window, hosted::keywords_component::add_id));
    click_centre(GetDlgItem(window, hosted::keywords_component::new_edit_id));
    type("knee");
    click_centre(GetDlgItem(window, hosted::keywords_component::new_id));
    // Additions go to the end in the order they were made, and the typed word keeps its lower
    // case.
    EXPECT_EQ(keywords->keywords(), (std::vector<std::string>{"CONFERENCE", "FOLLOW-UP", "knee"}));
    // A double click on one of the study's takes it off again.
    const HWND study = GetDlgItem(window, hosted::keywords_component::study_list_id);
    // Row 0 is now CONFERENCE, the keyword loaded from the database, so the double click removes
    // that one.
    ASSERT_NE(SendMessage(study, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)), LB_ERR);
    click(study, (first.left + first.right) / 2, (first.top + first.bottom) / 2, true);
    EXPECT_EQ(keywords->keywords(), (std::vector<std::string>{"FOLLOW-UP", "knee"}));
    shoot_x11_window(window, std::string(std::getenv("RQ_TEST_PICTURES") ? std::getenv("RQ_TEST_PICTURES") : "/tmp") +
                                 "/notes_keywords.png");
    click_centre(GetDlgItem(window, hosted::keywords_component::save_id));
    // CONFERENCE is gone from the table as well, so Save replaces the stored set and does not just
    // add to it. Capitals sort before lower case here, which puts FOLLOW-UP ahead of knee.
    wait_for_rows("select keyword from dare_study_keyword where study_ref = 12 order by keyword",
                  "FOLLOW-UP\nknee\n");
    EXPECT_EQ(outside_query("select has_keyword from dare_study where study_ref = 12"), "T\n");
    // Checks the handle alone: once the window is gone, keywords may point to a destroyed
    // component.
    EXPECT_TRUE(display_->run_until([&] { return !IsWindow(window); }, 30000ms)) << "the window stays after Save";
}

// The windows are driven on SQLite only; NotesData runs the store functions beneath them on both
// databases.
INSTANTIATE_TEST_SUITE_P(Databases, NotesX11, ::testing::Values("sqlite"));

}  // namespace
