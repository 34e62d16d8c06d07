// The teaching-file and rounds controls: the drag texts they take, and the
// controls on an X server of the test's own, registered as the program
// registers them and hosted in a site as the tools' windows host them,
// driven by the hosts' calls in order and by a user's pointer through the
// server (XTest). The drags are the tools' own (reports/teaching); what a
// drop stores is read back with the database's own client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosted/all/hosted_controls.h"
#include "hosted/teach/rond_control.h"
#include "hosted/teach/teach_drop.h"
#include "hosted/teach/teaching_file_control.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/controls/list_view.h"
#include "port/core/unicode.h"
#include "reports/teaching/teaching_drag.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status

namespace {

using namespace port::win;
using hosted::teach::teach_lists_control;

// The bytes the station's drags carry: 16-bit units and their zero.
std::string utf16_block(const std::string& utf8) {
    // Each unit is written low byte first, so "D" becomes 44 00, and two zero bytes end the block.
    std::string bytes;
    for (char16_t unit : port::utf16_of(utf8)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // The two zeros are built by count, because a string made from a "\0\0" literal would stop at
    // the first zero and be empty.
    return bytes + std::string(2, '\0');
}

std::string many_uids(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "\\1.2.3." : "1.2.3.") + std::to_string(i + 1);
    return text;
}

TEST(teach_drop, the_drag_texts_read_and_the_rest_refused_with_why) {
    // The length is given because the literal holds zeros. The units are 0x0044 and 0xD800, and
    // the second is the first half of a surrogate pair with nothing but the ending zero after it.
    const std::string lone_surrogate = std::string("D\0\x00\xD8", 4) + std::string(2, '\0');
    const struct {
        std::string bytes;
        const char* level;  // null: refused
        // The number of different UIDs: in the second row 1.2.3 comes twice among three, so 2 are
        // expected.
        size_t uids;
        // A piece of the reason, looked for anywhere in it. It is not compared for a drop that is
        // taken.
        const char* why;
    } cases[] = {
        {utf16_block("Display+Image~Finder~1.2.3"), "IMAGE", 1, ""},
        {utf16_block("Display+Image~Finder~1.2.3\\1.2.4\\1.2.3"), "IMAGE", 2, ""},
        {utf16_block("Display+Series~Finder~1.2.5"), "SERIES", 1, ""},
        {utf16_block("Display+Study~Finder~1.2.6"), "STUDY", 1, ""},
        {utf16_block("Display+Image~Finder~" + many_uids(4096)), "IMAGE", 4096, ""},
        {utf16_block("Display+Image~Finder~" + many_uids(4097)), nullptr, 0, "more than 4096 UIDs"},
        {utf16_block("Display+Series~Finder~1.2\\1.3"), nullptr, 0, "which is no UID"},
        {utf16_block("Display+Image~Finder~1.2.3'); delete from x; --"), nullptr, 0, "which is no UID"},
        {utf16_block("Display+Image~Finder~../../etc/passwd"), nullptr, 0, "which is no UID"},
        {utf16_block("Display+Image~Finder~1.2\nE forged line"), nullptr, 0, "\"1.2?E forged line\", which is no UID"},
        {utf16_block("Display+Image~Finder~1..2"), nullptr, 0, "which is no UID"},
        {utf16_block("Display+Image~Finder~"), nullptr, 0, "which is no UID"},
        {utf16_block("Display+Study~Finder~" + std::string(65, '1')), nullptr, 0, "which is no UID"},
        {utf16_block("WORKLIST~DISPLAY~1.2.3"), nullptr, 0, "names no image, series or study"},
        {std::string("Display+Image~Finder~1.2.3") + '\0', nullptr, 0, "without its 16-bit zero"},
        {std::string("Display+Image~Finder~1.2.3.4") + std::string(2, '\0'), nullptr, 0, "names no image"},
        {utf16_block("Display+Image~Finder~1.2").substr(0, 48), nullptr, 0, "without its 16-bit zero"},
        {lone_surrogate, nullptr, 0, "no 16-bit text"},
        {std::string(hosted::teach::k_max_drop_bytes + 4, 'A'), nullptr, 0, "bytes, past 1048576"},
        {std::string(), nullptr, 0, "an empty drop"},
    };
    for (const auto& c : cases) {
        // A fresh drop and reason for each case, so nothing left from the case before can pass for
        // this one's result.
        hosted::teach::teaching_drop drop;
        std::string why;
        const int rc = hosted::teach::parse_teaching_drop(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                          c.bytes.size(), &drop, &why);
        // Failure messages show the first 60 bytes, as some cases hold thousands of UIDs or more
        // than a megabyte.
        const std::string shown = c.bytes.substr(0, 60);
        if (c.level) {
            EXPECT_EQ(rc, 0) << shown << ": " << why;
            EXPECT_EQ(drop.level, c.level) << shown;
            EXPECT_EQ(drop.uids.size(), c.uids) << shown;
        } else {
            EXPECT_EQ(rc, -1) << shown;
            EXPECT_NE(why.find(c.why), std::string::npos) << shown << ": " << why;
        }
    }
}

TEST(teach_drop, a_rounds_drop_is_a_study_uid_or_a_snapshot_document) {
    // At most one of the two pointers is set in a row. A row with neither must be refused, whether
    // for its prefix, for an empty or malformed rest, or for being a teaching-file text.
    const struct {
        std::string text;
        const char* study;     // null: refused or a snapshot
        const char* snapshot;  // null: refused or a study
    } cases[] = {
        {"WORKLIST~DISPLAY~1.2.840.10008.99", "1.2.840.10008.99", nullptr},
        {"SNAPSHOT~<snapshot><study uid=\"1.2\"/></snapshot>", nullptr, "<snapshot><study uid=\"1.2\"/></snapshot>"},
        {"WORKLIST~DISPLAY~1.2.3 or 1=1", nullptr, nullptr},
        {"WORKLIST~DISPLAY~", nullptr, nullptr},
        {"SNAPSHOT~", nullptr, nullptr},
        {"SNAPSHOT~not a document", nullptr, nullptr},
        {"Display+Study~Finder~1.2.3", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::string bytes = utf16_block(c.text);
        hosted::teach::rond_drop drop;
        std::string why;
        const int rc =
            hosted::teach::parse_rond_drop(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &drop, &why);
        // The conditional binds more loosely than ||, so this reads as 0 if either is expected and
        // -1 otherwise.
        EXPECT_EQ(rc, c.study || c.snapshot ? 0 : -1) << c.text << ": " << why;
        // Compared for refused texts too: a refusal must leave both fields of the drop empty, not
        // half filled.
        EXPECT_EQ(drop.study_uid, c.study ? c.study : "") << c.text;
        EXPECT_EQ(drop.snapshot_xml, c.snapshot ? c.snapshot : "") << c.text;
        if (rc != 0) EXPECT_FALSE(why.empty()) << c.text;
    }
}

// What the host saw of the control's events: (site id, dispatch id).
std::vector<std::pair<UINT, DISPID>> g_events;
LRESULT host_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == port::com::control_event_message()) {
        const auto* e = reinterpret_cast<const port::com::control_event*>(l);
        // Keeps the id of the site the event came from and the event's dispatch id, the pair
        // closes_with() compares. The arguments are not kept.
        g_events.emplace_back(e->id, e->dispid);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// The station's drag source: a press runs the tools' drag of the text.
std::u16string g_payload;
// Drags that have ended, not begun: it is raised after drag_utf16_text returns, and drag() waits
// for it to change.
int g_drags = 0;
// Stands in for the tools' window a user drags from. Its class is given to source_, and drag()
// sets g_payload before pressing the button, because the text is read here at the press.
LRESULT source_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_LBUTTONDOWN) {
        drag_utf16_text("teach_test::source", g_payload);
        ++g_drags;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Fixture for the controls on a real X server: a seeded database, the server with its display and
// backend, a host window for the control's site and a second window to drag from. The helpers
// below act as the user and as the host.
class teach_x11 : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base ends the base's SetUp alone, so it is checked here.
        // The same goes for seed() below.
        if (IsSkipped() || HasFatalFailure()) return;
        seed();
        if (HasFatalFailure()) return;
        // The server comes before the display, the backend and the peer connection, which all need
        // it; TearDown undoes them in the opposite sense, with the server last of these.
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        port::test::display_options o;
        o.monitors = {{0, 0, 1280, 1024}};
        o.format = port::screen_format::bgrx32;
        display_ = std::make_unique<port::test::display>(o);
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        // The scope takes ownership of the backend and keeps it in use until TearDown resets it.
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        // Opens the server named by DISPLAY as a separate client. The faked pointer and keys go in
        // through it and reach the controls from the server.
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        // Over the test kit's stand-ins, as the program registers them.
        hosted::register_hosted_controls([this] { return &db_; });
        port::com::register_control_site();
        // Window classes stay registered for the process while the fixture is made anew for each
        // test, so they are registered the first time and then left.
        static bool classes = false;
        if (!classes) {
            WNDCLASS host{};
            host.lpfnWndProc = &host_proc;
            host.lpszClassName = "teach_test_host";
            host.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            RegisterClass(&host);
            WNDCLASS source{};
            source.lpfnWndProc = &source_proc;
            source.lpszClassName = "teach_test_source";
            source.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            RegisterClass(&source);
            classes = true;
        }
        // Both globals outlive a test. closes_with() counts the events from here on.
        g_events.clear();
        g_drags = 0;
        // The host covers 0 to 800 across and the source 1000 to 1120, so they do not overlap and
        // a press on the source cannot land on the control.
        host_ = CreateWindowEx(0, "teach_test_host", "host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 560, HWND(), HMENU(),
                               HINSTANCE(), nullptr);
        source_ = CreateWindowEx(0, "teach_test_source", "source", WS_POPUP | WS_VISIBLE, 1000, 100, 120, 120, HWND(),
                                 HMENU(), HINSTANCE(), nullptr);
        ASSERT_TRUE(host_ && source_);
    }
    void TearDown() override {
        // The control's reference is let go before its windows are destroyed and before the
        // database behind it is taken down.
        dispatch_ = port::com::ref<port::com::dispatch>();
        if (host_) DestroyWindow(host_);
        if (source_) DestroyWindow(source_);
        // Lets the work left by the destroyed windows finish while the display is still there.
        if (display_) display_->settle();
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        display_.reset();
        server_.reset();
        rq_schema_db_test::TearDown();
    }

    // Rows the expectations rest on. The entry in "Knee cases" has a UID no seeded study has, so
    // its patient, date and description show empty. The rounds go in with the later one first, so
    // a list in the order of insertion would fail the test. The statements run one by one, and the
    // first to fail ends the seeding.
    void seed() {
        for (const char* sql : {
                 "insert into norva_teaching_file (file_name, user_id, description) values "
                 "('Knee cases', 'radiologist', 'Menisci'), ('Rare tumours', 'radiologist', ''), "
                 "('Fractures', 'technologist', '')",
                 "insert into norva_teaching_file_entry (file_name, user_id, entry_level, entry_uid, added_time) "
                 "values ('Knee cases', 'radiologist', 'STUDY', '1.2.826.0.1.3680043.2.1143.7', 1700000000)",
                 "insert into patient (patient_ref, patient_id, patient_name) values (7, 'P7', 'DOE^JANE^^^')",
                 "insert into dare_study (study_ref, patient_ref, study_uid, study_date, study_description) values "
                 "(70, 7, '1.2.840.99.1', '20261201', 'CT chest')",
                 "insert into dare_series (series_ref, study_ref, series_uid) values (700, 70, '1.2.9')",
                 "insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid) values "
                 "(7000, 700, 70, '1.2.3.2')",
                 "insert into norva_rond (rond_name, starts_at, location) values "
                 "('Friday neuro', '2026-12-18 12:30', 'Room 2'), ('Tuesday chest', '2026-12-15 08:00', 'Room 1')",
             })
            ASSERT_EQ(run_sql(sql), 0) << sql;
    }

    // The control a site made for the ProgID, with the site's id.
    template <class T>
    T* host_control(const char* clsid, UINT id) {
        // The window text is the class id the site makes its control from, and the child id comes
        // back as the id in the control's events.
        site_ = CreateWindowEx(0, port::com::control_site_class, clsid, WS_CHILD | WS_VISIBLE, 10, 10, 780, 540, host_,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), HINSTANCE(), nullptr);
        EXPECT_TRUE(site_);
        dispatch_ = port::com::control_dispatch(site_);
        T* control = dynamic_cast<T*>(dispatch_.get());
        EXPECT_TRUE(control) << clsid << " is not the station's own control";
        return control;
    }
    // The value is taken by copy because invoke wants a pointer to one it may change. The HRESULT
    // is returned and not checked, so a failed expectation points at the caller's own line.
    HRESULT put(DISPID id, port::com::variant value) {
        return dispatch_->invoke(id, DISPATCH_PROPERTYPUT, &value, 1, nullptr, nullptr);
    }
    // For methods without arguments or a result. A call that could not do its work may still
    // return S_OK; what went wrong is then read from problem() or said().
    HRESULT call(DISPID id) { return dispatch_->invoke(id, DISPATCH_METHOD, nullptr, 0, nullptr, nullptr); }

    static std::string cell(HWND list, int row, int column) {
        // Starts as zeros, so a cell that gives no text reads as empty.
        char text[260] = {};
        LVITEM item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return text;
    }
    // A list's rows, its columns joined by "|", one line each.
    static std::string rows_of(HWND list, int columns) {
        // Every row ends in a newline and an empty column still has its bar, so "Fractures|0|\n"
        // is one row with no description, and an empty list gives an empty string.
        std::string out;
        const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            for (int c = 0; c < columns; ++c) out += (c ? "|" : "") + cell(list, row, c);
            out += "\n";
        }
        return out;
    }
    static POINT centre_on_screen(HWND window, RECT r) {
        // The rectangle is in the window's client coordinates, while XTest wants a point on the
        // screen.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        MapWindowPoints(window, HWND(), &p, 1);
        return p;
    }
    static POINT row_on_screen(HWND list, int row) {
        RECT r{};
        // On the way in, left names the part of the row that is asked for; the reply then
        // overwrites the rectangle.
        r.left = LVIR_BOUNDS;
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
        return centre_on_screen(list, r);
    }

    void pointer_to(POINT p) {
        XTestFakeMotionEvent(peer_, -1, p.x, p.y, 0);
        XSync(peer_, 0);
    }
    // The user's press on the source, a drag in steps and the release over
    // to, all through the server; done when the tools' drag has ended.
    void drag(const std::string& payload, POINT to) {
        // Set before the press, since source_proc reads it as soon as the button goes down.
        g_payload = port::utf16_of(payload);
        const int before = g_drags;
        RECT r{};
        GetClientRect(source_, &r);
        const POINT from = centre_on_screen(source_, r);
        settle_x11(*display_);
        pointer_to(from);
        XTestFakeButtonEvent(peer_, 1, 1, 0);
        // Multiplying before dividing keeps the steps even and lands the eighth exactly on the
        // target. From the source's centre at x 1060 to x 260 the way is -800, so the first step
        // is at 960 and the last at 260.
        for (int step = 1; step <= 8; ++step)
            XTestFakeMotionEvent(peer_, -1, from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8,
                                 0);
        // One more motion, a pixel on, so the window under the target has the pointer moving over
        // it before the button is released.
        XTestFakeMotionEvent(peer_, -1, to.x + 1, to.y, 0);
        XTestFakeButtonEvent(peer_, 1, 0, 0);
        // The whole gesture is handed to the server before any of it is handled here. The press
        // runs the drag inside source_proc, which does not return until the release, so moves sent
        // after waiting for the press would come too late.
        XSync(peer_, 0);
        // A timeout here ends drag() alone, which is why tests look at HasFatalFailure() after
        // calling it.
        ASSERT_TRUE(display_->run_until([&] { return g_drags > before; }, std::chrono::seconds(60)));
        display_->settle();
    }
    void click(POINT p) {
        pointer_to(p);
        XTestFakeButtonEvent(peer_, 1, 1, 0);
        XTestFakeButtonEvent(peer_, 1, 0, 0);
        XSync(peer_, 0);
        settle_x11(*display_);
    }

    // Keys typed through the server, each down and up (lower case, digits
    // and spaces).
    void type(const std::string& text) {
        for (char c : text) {
            // X names a letter or digit by the character itself but a space by the word. No Shift
            // is pressed, so a capital would come out as its small letter.
            const std::string name = c == ' ' ? "space" : std::string(1, c);
            const unsigned code = XKeysymToKeycode(peer_, XStringToKeysym(name.c_str()));
            XTestFakeKeyEvent(peer_, code, 1, 0);
            XTestFakeKeyEvent(peer_, code, 0, 0);
        }
        XSync(peer_, 0);
        settle_x11(*display_);
    }
    void click_child(teach_lists_control* control, UINT id) {
        // The child's own client centre is mapped to the screen, so the click does not depend on
        // how the control lays itself out.
        const HWND h = control->child(id);
        RECT r{};
        GetClientRect(h, &r);
        click(centre_on_screen(h, r));
    }

    // The teaching-file control hosted as control 1791 and started for the user.
    hosted::teach::teaching_file_control* teaching_control(const char* user) {
        auto* control = host_control<hosted::teach::teaching_file_control>(port::components::teaching_file_clsid, 1791);
        // The start calls are made only on a control of the right class; otherwise the null goes
        // back and the test stops at its ASSERT.
        if (control) start_teaching(user);
        return control;
    }
    // Close, clicked: the host hears the one event from its control.
    void closes_with(teach_lists_control* control, UINT site, DISPID event) {
        click_child(control, teach_lists_control::id_close);
        // Exactly one event since SetUp: the close, and nothing raised by the start, the drags or
        // the clicks before it.
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0], std::make_pair(site, event));
    }

    // The host's calls of the teaching-file tool's start, in its order.
    void start_teaching(const char* user) {
        using namespace hosted::teach;
        // Each put must be accepted, whether or not a test here looks at its effect. The user id
        // is put twice, empty and then with the name, and it is the second that holds when
        // change_user and refresh are called.
        EXPECT_EQ(put(0x6803000a, port::com::variant::i4(1)), S_OK);
        EXPECT_EQ(put(0x68030060, port::com::variant::text("rq7410.log")), S_OK);
        EXPECT_EQ(put(0x68030061, port::com::variant::i4(3)), S_OK);
        EXPECT_EQ(put(0x68030008, port::com::variant::text("21")), S_OK);
        EXPECT_EQ(put(0x68030010, port::com::variant::text("English")), S_OK);
        EXPECT_EQ(put(teaching_file_ids::ae_title, port::com::variant::text("RQ7410")), S_OK);
        EXPECT_EQ(put(teaching_file_ids::user_id, port::com::variant::text("")), S_OK);
        EXPECT_EQ(put(0x68030007, port::com::variant::i4(2)), S_OK);
        EXPECT_EQ(put(0x68030006, port::com::variant::i4(1)), S_OK);
        EXPECT_EQ(put(teaching_file_ids::user_id, port::com::variant::text(user)), S_OK);
        EXPECT_EQ(call(teaching_file_ids::change_user), S_OK);
        EXPECT_EQ(call(teaching_file_ids::refresh), S_OK);
        EXPECT_EQ(put(teaching_file_ids::monitor_number, port::com::variant::i4(1)), S_OK);
        settle_x11(*display_);
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND host_{}, source_{}, site_{};
    port::com::ref<port::com::dispatch> dispatch_;
    rq_temp_dir dir_;
};

TEST_P(teach_x11, teaching_files_list_the_users_own_and_a_drag_adds_to_the_file_under_the_pointer) {
    using namespace hosted::teach;
    auto* control = teaching_control("technologist");
    ASSERT_TRUE(control);
    const HWND files = control->child(teach_lists_control::id_collections);
    const HWND entries = control->child(teach_lists_control::id_entries);
    // The two files of the radiologist must not show: the list holds the signed-in user's own.
    EXPECT_EQ(rows_of(files, 3), "Fractures|0|\n");
    // The host's start for another user: his files, the first chosen.
    EXPECT_EQ(put(teaching_file_ids::user_id, port::com::variant::text("radiologist")), S_OK);
    EXPECT_EQ(call(teaching_file_ids::change_user), S_OK);
    EXPECT_EQ(call(teaching_file_ids::refresh), S_OK);
    settle_x11(*display_);
    EXPECT_EQ(rows_of(files, 3), "Knee cases|1|Menisci\nRare tumours|0|\n");
    EXPECT_EQ(control->chosen(), 0);
    // The entry's study is not in the archive, so it is listed by its level and UID with the
    // columns between them empty.
    EXPECT_EQ(rows_of(entries, 5), "Study||||1.2.826.0.1.3680043.2.1143.7\n");
    port::com::variant user;
    EXPECT_EQ(dispatch_->invoke(teaching_file_ids::user_id, DISPATCH_PROPERTYGET, nullptr, 0, &user, nullptr), S_OK);
    std::string text;
    EXPECT_TRUE(hosted::argument_text(user, &text));
    EXPECT_EQ(text, "radiologist");

    // Three selected images dragged onto the second file: it is chosen and
    // shows them; the same drag again adds nothing.
    const std::string three = "Display+Image~Finder~1.2.3.1\\1.2.3.2\\1.2.3.3";
    // Row 0 is the chosen file at this point, so a drop that went to the chosen file and not to
    // the one under the pointer would be caught by the checks that follow.
    drag(three, row_on_screen(files, 1));
    if (HasFatalFailure()) return;
    EXPECT_EQ(control->chosen(), 1);
    EXPECT_EQ(control->said(), "Added 3 images to Rare tumours");
    // The images the archive holds (the schema's seeded one and the test's)
    // show their studies.
    EXPECT_EQ(rows_of(entries, 5), "Image|DOE, JOHN|20240115|DEMO CT|1.2.3.1\n"
                                   "Image|DOE, JANE|20261201|CT chest|1.2.3.2\nImage||||1.2.3.3\n");
    drag("Display+Image~Finder~1.2.3.2\\1.2.3.4", row_on_screen(files, 1));
    EXPECT_EQ(control->said(), "Added 1 image to Rare tumours (1 there already)");
    // A series dropped beside the rows goes to the chosen file.
    RECT beside{};
    GetClientRect(entries, &beside);
    drag("Display+Series~Finder~1.2.9", centre_on_screen(entries, beside));
    // Five entries: three images, one more, and the series. "Knee cases" still has its one, so
    // nothing went astray.
    EXPECT_EQ(rows_of(files, 3), "Knee cases|1|Menisci\nRare tumours|5|\n");
    const std::string rows = rows_of(entries, 5);
    // Looks for the series row wherever it stands, so the place it takes among the images is left
    // open.
    EXPECT_NE(rows.find("Series|DOE, JANE|20261201|CT chest|1.2.9\n"), std::string::npos) << rows;
    // Read outside the control and its lists, so it shows what was stored and not what the control
    // believes it stored.
    EXPECT_EQ(outside_query("select file_name, user_id, entry_level, entry_uid from norva_teaching_file_entry "
                            "order by file_name, entry_level, entry_uid"),
              "Knee cases|radiologist|STUDY|1.2.826.0.1.3680043.2.1143.7\n"
              "Rare tumours|radiologist|IMAGE|1.2.3.1\nRare tumours|radiologist|IMAGE|1.2.3.2\n"
              "Rare tumours|radiologist|IMAGE|1.2.3.3\nRare tumours|radiologist|IMAGE|1.2.3.4\n"
              "Rare tumours|radiologist|SERIES|1.2.9\n");

    // The picture of the control as the server shows it.
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    // The database's name is part of the file name, so the runs for the two databases do not
    // overwrite each other's picture.
    shoot_x11_window(host_, (kept ? std::string(kept) : dir_.path()) + "/teaching_file_" + GetParam() + ".png");

    closes_with(control, 1791, teaching_file_ids::close_event);
}

TEST_P(teach_x11, a_name_typed_and_new_makes_the_users_teaching_file_once) {
    using namespace hosted::teach;
    auto* control = teaching_control("radiologist");
    ASSERT_TRUE(control);
    click_child(control, teach_lists_control::id_new);
    EXPECT_EQ(control->said(), "Type a name first");
    click_child(control, teach_lists_control::id_name);
    // The spaces around the name must not become part of it: the message, the list and the stored
    // row all have "spine 2", with the space inside kept.
    type("  spine 2 ");
    click_child(control, teach_lists_control::id_new);
    EXPECT_EQ(control->said(), "Made the teaching file spine 2");
    EXPECT_EQ(rows_of(control->child(teach_lists_control::id_collections), 1), "Knee cases\nRare tumours\nspine 2\n");
    // The new file is the third by name, and making it also chooses it.
    EXPECT_EQ(control->chosen(), 2);
    click_child(control, teach_lists_control::id_name);
    // This gives the same name again only if the earlier text no longer stands in the box;
    // otherwise the two would run together into a new name.
    type("spine 2");
    click_child(control, teach_lists_control::id_new);
    EXPECT_EQ(control->said(), "You have a teaching file named spine 2 already");
    // One row: the second attempt was turned down and not stored as a duplicate.
    EXPECT_EQ(outside_query("select file_name, user_id from norva_teaching_file where file_name like 'spine%'"),
              "spine 2|radiologist\n");
}

TEST_P(teach_x11, a_bad_or_oversized_drop_is_refused_with_a_line_and_nothing_stored) {
    using namespace hosted::teach;
    auto* control = teaching_control("radiologist");
    ASSERT_TRUE(control);
    const HWND files = control->child(teach_lists_control::id_collections);
    // The first text carries SQL in place of a UID, the last is a rounds text. The 80,000 UIDs
    // come to about 1.9 million bytes, so the size refuses them here, where 4097 would have been
    // refused for their count.
    const struct {
        std::string payload;
        const char* line;
    } drops[] = {
        {"Display+Image~Finder~1.2.3'); delete from norva_teaching_file_entry; --", "which is no UID"},
        {"Display+Image~Finder~" + many_uids(80000), "bytes, past 1048576"},
        {"WORKLIST~DISPLAY~1.2.3", "names no image, series or study"},
    };
    for (const auto& d : drops) {
        // A new capture for each drop, so a line logged for the one before cannot satisfy this
        // one.
        rq_log_capture log;
        drag(d.payload, row_on_screen(files, 1));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(log.contains("teach_lists_control::drop: teaching_file_control: refused")) << log.text();
        EXPECT_TRUE(log.contains(d.line)) << log.text();
        // rfind from position 0 finds the text only at the very start, so the user's line must
        // begin with it.
        EXPECT_EQ(control->said().rfind("Refused: ", 0), 0u) << control->said();
    }
    // The one entry is the seeded one: the refused drops added nothing, and the delete inside the
    // first was not run.
    EXPECT_EQ(outside_query("select count(*) from norva_teaching_file_entry"), "1\n");
}

TEST_P(teach_x11, without_a_user_or_a_database_the_control_says_so_and_the_host_goes_on) {
    using namespace hosted::teach;
    rq_log_capture log;
    auto* control = teaching_control("");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->problem(), "No user is signed in: there are no teaching files to show");
    EXPECT_EQ(SendMessage(control->child(teach_lists_control::id_collections), LVM_GETITEMCOUNT, 0, 0), 0);
    // A control made with no connection.
    teaching_file_control bare([] { return static_cast<norva_database_class*>(nullptr); });
    RECT r{0, 0, 400, 300};
    // Built and given a window directly, without a site or a ProgID, so its connection can be null
    // while the fixture's registration stays as it is. Being a local, it is gone before TearDown
    // destroys host_.
    ASSERT_TRUE(bare.create_window(host_, r, 7));
    port::com::variant who = port::com::variant::text("radiologist");
    // Called through the dispatch base, the same way a host drives a control.
    EXPECT_EQ(static_cast<port::com::dispatch&>(bare).invoke(teaching_file_ids::user_id, DISPATCH_PROPERTYPUT, &who, 1,
                                                              nullptr, nullptr),
              S_OK);
    // The refresh answers S_OK though nothing could be read. The failure is told by problem() and
    // the log, so a host that checks the HRESULT is not stopped by it.
    EXPECT_EQ(static_cast<port::com::dispatch&>(bare).invoke(teaching_file_ids::refresh, DISPATCH_METHOD, nullptr, 0,
                                                              nullptr, nullptr),
              S_OK);
    EXPECT_EQ(bare.problem(), "The teaching files of radiologist could not be read");
    EXPECT_TRUE(log.contains("teaching_file_control: The teaching files of radiologist could not be read"))
        << log.text();
}

TEST_P(teach_x11, rounds_list_by_start_and_a_study_or_snapshot_dragged_onto_one_is_put_on_it) {
    using namespace hosted::teach;
    auto* control = host_control<rond_control>(port::components::rond_clsid, 1074);
    ASSERT_TRUE(control);
    // The rounds window's start, in its order.
    EXPECT_EQ(put(0x68030007, port::com::variant::boolean(true)), S_OK);
    EXPECT_EQ(put(rond_ids::title, port::com::variant::text("Rond Schedule")), S_OK);
    EXPECT_EQ(put(0x6803000e, port::com::variant::i4(1)), S_OK);
    EXPECT_EQ(put(0x68030012, port::com::variant::i4(1)), S_OK);
    EXPECT_EQ(put(0x6803000a, port::com::variant::text("English")), S_OK);
    EXPECT_EQ(put(0x68030009, port::com::variant::text("21")), S_OK);
    EXPECT_EQ(put(rond_ids::font_size, port::com::variant::i4(12)), S_OK);
    EXPECT_EQ(put(rond_ids::font_name, port::com::variant::text("Arial")), S_OK);
    for (DISPID id : {0x6803000d, 0x6803000c, 0x6803000b})
        EXPECT_EQ(put(id, port::com::variant::i4(1)), S_OK);
    for (DISPID id : {0x68030005, 0x68030004, 0x68030003, 0x68030002})
        EXPECT_EQ(put(id, port::com::variant::i4(0)), S_OK);
    EXPECT_EQ(put(0x68030006, port::com::variant::boolean(true)), S_OK);
    EXPECT_EQ(put(rond_ids::user_id, port::com::variant::text("radiologist")), S_OK);
    EXPECT_EQ(call(rond_ids::load), S_OK);
    settle_x11(*display_);
    const HWND ronds = control->child(teach_lists_control::id_collections);
    const HWND cases = control->child(teach_lists_control::id_entries);
    // Tuesday the 15th comes before Friday the 18th although it was inserted second. The last
    // column is the number of cases on the round.
    EXPECT_EQ(rows_of(ronds, 4), "Tuesday chest|2026-12-15 08:00|Room 1|0\nFriday neuro|2026-12-18 12:30|Room 2|0\n");
    // The host's font, 12 points, on the lists and buttons.
    for (UINT id : {teach_lists_control::id_collections, teach_lists_control::id_close}) {
        LOGFONT font{};
        const HFONT given{static_cast<uint32_t>(SendMessage(control->child(id), WM_GETFONT, 0, 0))};
        ASSERT_EQ(GetObject(given, sizeof font, &font), int(sizeof font)) << id;
        // 12 points at 96 dots to the inch are 12 * 96 / 72 = 16 pixels. The minus sign marks the
        // height as that of the characters, without the leading.
        EXPECT_EQ(font.lfHeight, -16) << id;
        EXPECT_STREQ(font.lfFaceName, "Arial") << id;
    }

    drag("WORKLIST~DISPLAY~1.2.840.99.1", row_on_screen(ronds, 1));
    if (HasFatalFailure()) return;
    EXPECT_EQ(control->said(), "Put the study on Friday neuro");
    // The same study on the same round again: the answer differs from the first, and the count of
    // 2 checked below shows it was not added twice.
    drag("WORKLIST~DISPLAY~1.2.840.99.1", row_on_screen(ronds, 1));
    EXPECT_EQ(control->said(), "The study is on Friday neuro already");
    const std::string snapshot = "<snapshot><patient id=\"P1\"/></snapshot>";
    drag("SNAPSHOT~" + snapshot, row_on_screen(ronds, 1));
    EXPECT_EQ(control->said(), "Put the snapshot on Friday neuro");
    EXPECT_EQ(rows_of(ronds, 4), "Tuesday chest|2026-12-15 08:00|Room 1|0\nFriday neuro|2026-12-18 12:30|Room 2|2\n");
    // The snapshot is named after its round with #1, although a study was put there before it, so
    // the number does not count the studies.
    EXPECT_EQ(rows_of(cases, 6), "Study|DOE, JANE|20261201|CT chest|1.2.840.99.1|radiologist\nSnapshot||||Friday neuro #1|radiologist\n");
    EXPECT_EQ(outside_query("select rond_name, case_kind, case_ref, user_id from norva_rond_case order by case_kind"),
              "Friday neuro|SNAPSHOT|Friday neuro #1|radiologist\nFriday neuro|STUDY|1.2.840.99.1|radiologist\n");
    // The document is stored without its SNAPSHOT~ prefix, under the name that the case row has as
    // its case_ref. That name is what ties the two tables together.
    EXPECT_EQ(outside_query("select snapshot_name, user_id, rond_flag, snapshot_data from norva_display_snapshot"),
              "Friday neuro #1|radiologist|T|" + snapshot + "\n");
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    shoot_x11_window(host_, (kept ? std::string(kept) : dir_.path()) + "/rond_" + GetParam() + ".png");

    // A teaching-file text is no case of a round.
    rq_log_capture log;
    // The UID is well formed and the text would do for a teaching file; it is the prefix that a
    // round does not take. It is dropped on the first round, which has no cases yet.
    drag("Display+Study~Finder~1.2.3", row_on_screen(ronds, 0));
    EXPECT_TRUE(log.contains("rond_control: refused a drop that names no study or snapshot")) << log.text();
    // Still the study and the snapshot on Friday neuro and nothing more.
    EXPECT_EQ(outside_query("select count(*) from norva_rond_case"), "2\n");

    closes_with(control, 1074, rond_ids::unload_event);
}

// Both databases get the full set, since what a drop stores is read back from the database itself.
INSTANTIATE_TEST_SUITE_P(Databases, teach_x11, ::testing::Values("sqlite", "pg"));

}  // namespace
