// The quality-control and fix-up controls as their hosts make and call them
// (through the registry, by ProgID, the host's puts in its order), on an
// Xvfb of the test's own with a user's clicks and keys through the X server
// (XTest). What the fix-up stores is read back with the database's own
// client; the events and their arguments are those a host's sink hears.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hosted/all/hosted_controls.h"
#include "hosted/qc/fixup_control.h"
#include "hosted/qc/qc_control.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/controls/list_view.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/support/schema_fixture.h"
#include "tests/port/x11/x11_input.h"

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
using hosted::snaps::list_editor;
namespace pc = port::components;
namespace qc = hosted::qc;

// The value check alone: what a user may type for each fix-up.
TEST(FixupValues, TypedValuesAreCheckedBeforeAnythingIsStored) {
    const std::string long_name(65, 'X');
    struct row {
        int32_t op;
        const char* typed;
        const char* stored;  // null: refused
    } rows[] = {
        {qc::FIX_PATIENT_NAME, "  doe^jane ", "DOE^JANE"},
        {qc::FIX_PATIENT_NAME, "", nullptr},
        {qc::FIX_PATIENT_NAME, "A\\B", nullptr},
        {qc::FIX_PATIENT_NAME, "A\tB", nullptr},
        {qc::FIX_PATIENT_NAME, long_name.c_str(), nullptr},
        {qc::FIX_PATIENT_ID, "demo0002", "DEMO0002"},
        {qc::FIX_BIRTH_DATE, "19610229", nullptr},
        {qc::FIX_BIRTH_DATE, "19640229", "19640229"},
        {qc::FIX_BIRTH_DATE, "1964-02-28", "19640228"},
        {qc::FIX_BIRTH_DATE, "20241301", nullptr},
        {qc::FIX_BIRTH_DATE, "18000101", nullptr},
        {qc::FIX_STUDY_DATE, "29991231", nullptr},
        {qc::FIX_STUDY_DATE, "2024011", nullptr},
        {qc::FIX_SEX, "f", "F"},
        {qc::FIX_SEX, "X", nullptr},
        {qc::FIX_ACCESSION, "ACC-0123456789AB", "ACC-0123456789AB"},
        {qc::FIX_ACCESSION, "ACC-0123456789ABC", nullptr},
        {qc::FIX_DESCRIPTION, "CT HEAD 'W/O'; --", "CT HEAD 'W/O'; --"},
        {-1, "x", nullptr},
        {qc::FIX_COUNT, "x", nullptr},
    };
    for (const row& r : rows) {
        std::string stored;
        const std::string wrong = qc::check_fixup_value(r.op, r.typed, &stored);
        if (r.stored) {
            EXPECT_EQ(wrong, "") << r.op << " \"" << r.typed << "\"";
            EXPECT_EQ(stored, r.stored) << r.op << " \"" << r.typed << "\"";
        } else {
            EXPECT_NE(wrong, "") << r.op << " \"" << r.typed << "\" passed as \"" << stored << "\"";
        }
    }
}

TEST(QcLocalizers, OnlyListsOfObjectRefsPass) {
    std::vector<int32_t> refs;
    EXPECT_TRUE(qc::parse_localizers("", &refs));
    EXPECT_TRUE(refs.empty());
    EXPECT_TRUE(qc::parse_localizers("12,7,2147483647", &refs));
    EXPECT_EQ(refs, (std::vector<int32_t>{12, 7, 2147483647}));
    for (const char* bad : {"12,", ",12", "12,,7", "-3", "0", "2147483648", "1 2", "7;drop table dare_object", "0x10"})
        EXPECT_FALSE(qc::parse_localizers(bad, &refs)) << bad;
    std::string many;
    for (int i = 1; i <= 257; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
    EXPECT_FALSE(qc::parse_localizers(many, &refs));
}

// A host's sink: the events it heard, each with its first argument read
// as a number (through a reference; TRUE is -1), -99 when it had none.
class event_sink : public port::com::dispatch {
public:
    std::vector<std::pair<DISPID, int32_t>> heard;

protected:
    HRESULT on_invoke(DISPID id, WORD, variant* args, size_t count, variant*, EXCEPINFO*) override {
        int32_t n = -99;
        if (count > 0 && !hosted::argument_number(args[0], &n)) n = -98;
        heard.push_back({id, n});
        return S_OK;
    }
};

class QcX11Test : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        ui_test::register_test_class();
        port::register_control_classes();
        hosted::register_hosted_controls([this] { return &db_; });
        top_ = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 80, 640, 420, HWND(), 0, "host");
        ASSERT_TRUE(top_);
    }
    void TearDown() override {
        if (sink_ && control_) dynamic_cast<port::com::event_source*>(control_.get())->unadvise(GUID_NULL, cookie_);
        control_ = nullptr;
        if (top_) DestroyWindow(top_);
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        server_.reset();
        rq_schema_db_test::TearDown();
    }

    void make(const char* progid, int width, int height, UINT id) {
        ASSERT_EQ(port::com::create(progid, &control_), S_OK);
        auto* windowed = dynamic_cast<port::com::windowed_control*>(control_.get());
        ASSERT_TRUE(windowed);
        window_ = windowed->create_window(top_, RECT{0, 0, width, height}, id);
        ASSERT_TRUE(window_);
        sink_ = port::com::make<event_sink>();
        ASSERT_EQ(dynamic_cast<port::com::event_source*>(control_.get())->advise(GUID_NULL, sink_, &cookie_), S_OK);
    }
    HRESULT put(DISPID id, variant v) { return control_->invoke(id, DISPATCH_PROPERTYPUT, &v, 1, nullptr, nullptr); }
    int32_t get(DISPID id) {
        variant got;
        EXPECT_EQ(control_->invoke(id, DISPATCH_PROPERTYGET, nullptr, 0, &got, nullptr), S_OK);
        int32_t n = -99;
        EXPECT_TRUE(hosted::argument_number(got, &n));
        return n;
    }
    int32_t call(DISPID id, variant* args = nullptr, size_t count = 0, HRESULT want = S_OK) {
        variant got;
        EXPECT_EQ(control_->invoke(id, DISPATCH_METHOD, args, count, &got, nullptr), want);
        int32_t n = -99;
        hosted::argument_number(got, &n);
        return n;
    }
    list_editor& editor() { return *dynamic_cast<list_editor*>(control_.get()); }

    void click(HWND child, POINT at = POINT{-1, -1}) {
        const POINT p = x11_point_of(child, at);
        settle_x11(display_);
        x11_click_at(peer_, p);
        settle_x11(display_);
    }
    void choose(int32_t row) {
        HWND list = GetDlgItem(window_, list_editor::list_id);
        RECT r{};
        r.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
        click(list, POINT{r.left + 20, (r.top + r.bottom) / 2});
        EXPECT_TRUE(display_.run_until([&] { return editor().selected() == row; }, std::chrono::seconds(60)));
    }
    void key(KeySym sym, bool shift = false) { x11_key(peer_, sym, shift); }
    void type_into(const std::string& text) {
        click(GetDlgItem(window_, list_editor::first_edit_id));
        key(XK_End);
        for (size_t i = editor().edit_text(0).size(); i > 0; --i) key(XK_BackSpace);
        for (char c : text) {
            if (c == ' ') key(XK_space);
            else if (c >= 'A' && c <= 'Z') key(XK_a + (c - 'A'), true);
            else key(static_cast<KeySym>(c));
        }
        EXPECT_TRUE(display_.run_until([&] { return editor().edit_text(0) == text; }, std::chrono::seconds(60)))
            << "the edit holds \"" << editor().edit_text(0) << "\"";
    }
    // A button pressed; the loop run until the sink heard count events.
    void press(UINT id, size_t count) {
        click(GetDlgItem(window_, id));
        EXPECT_TRUE(display_.run_until([&] { return sink_->heard.size() >= count; }, std::chrono::seconds(60)));
    }
    std::vector<std::string> column(size_t c) {
        std::vector<std::string> out;
        for (const auto& row : editor().rows()) out.push_back(row[c]);
        return out;
    }
    void shoot(const std::string& name) {
        settle_x11(display_);
        rq_run("mkdir -p '" RQ_PICTURE_OUTPUT "'");
        shoot_x11_window(top_, std::string(RQ_PICTURE_OUTPUT "/") + name + "_" + GetParam() + ".png");
    }

    port::test::display display_;
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND top_{}, window_{};
    port::com::ref<port::com::dispatch> control_;
    port::com::ref<event_sink> sink_;
    DWORD cookie_ = 0;
};

using event = std::pair<DISPID, int32_t>;

// The fix-up dialog's puts and start, then the user's fix-ups: a typed name
// stored on the study's patient (event 1, TRUE); an impossible birth date
// refused in the window, nothing stored or told; the study moved to
// another patient by a typed id; a store the database refuses told as
// FALSE with nothing changed; Close asks the host to hide (2). A study ref
// that is not a number reaches no statement.
TEST_P(QcX11Test, FixupStoresTheChosenCorrectionAndTellsTheHost) {
    ASSERT_EQ(run_sql("insert into patient (patient_ref, patient_id, patient_name) values (2, 'DEMO0002', 'ROE^RICHARD')"),
              0);
    make(pc::fixup_control_progid, 620, 290, 10135);
    EXPECT_EQ(put(0x6803000d, variant::i4(1)), S_OK);
    EXPECT_EQ(put(0x6803000f, variant::text("zelto.log")), S_OK);
    EXPECT_EQ(put(0x68030011, variant::i4(2)), S_OK);
    BSTR size = SysAllocString(u"LARGE");
    EXPECT_EQ(put(0x6803000e, variant::ref_bstr(&size)), S_OK);
    EXPECT_EQ(put(qc::FIXUP_FONT_SIZE, variant::i4(10)), S_OK);
    EXPECT_EQ(put(qc::FIXUP_FONT_NAME, variant::text("DejaVu Sans")), S_OK);
    EXPECT_EQ(put(0x6803000c, variant::text("English")), S_OK);
    EXPECT_EQ(put(0x68030009, variant::text("ZELTO_BROKER")), S_OK);
    EXPECT_EQ(put(0x68030005, variant::text("radiologist")), S_OK);
    EXPECT_EQ(put(0x68030003, variant::text("service")), S_OK);
    call(qc::FIXUP_START);
    SysFreeString(size);

    // The station's study, by the dialog's start and by a study change.
    EXPECT_EQ(put(qc::FIXUP_STUDY_REF, variant::text("12 or 1=1")), S_OK);
    EXPECT_TRUE(editor().rows().empty());
    EXPECT_NE(editor().problem(), "");
    EXPECT_EQ(put(qc::FIXUP_STUDY_REF, variant::text("12")), S_OK);
    EXPECT_EQ(editor().problem(), "");
    EXPECT_EQ(column(0), (std::vector<std::string>{"DOE^JOHN", "DEMO0001", "19600101", "M", "ACC12", "DEMO CT",
                                                   "20240115"}));

    choose(qc::FIX_PATIENT_NAME);
    EXPECT_EQ(editor().edit_text(0), "DOE^JOHN");
    type_into("DOE JANE");
    press(qc::fixup_control::fix_id, 1);
    EXPECT_EQ(sink_->heard, (std::vector<event>{{qc::FIXUP_ATTEMPTED, -1}}));
    EXPECT_EQ(outside_query("select patient_name from patient where patient_ref = 1"), "DOE JANE\n");
    EXPECT_EQ(column(0)[qc::FIX_PATIENT_NAME], "DOE JANE");
    shoot("fixup_name_fixed");

    choose(qc::FIX_BIRTH_DATE);
    type_into("19610230");
    click(GetDlgItem(window_, qc::fixup_control::fix_id));
    EXPECT_NE(editor().status().find("no day"), std::string::npos) << editor().status();
    EXPECT_EQ(sink_->heard.size(), 1u);
    EXPECT_EQ(outside_query("select patient_birth_date from patient where patient_ref = 1"), "19600101\n");
    shoot("fixup_date_refused");

    choose(qc::FIX_PATIENT_ID);
    type_into("demo0002");
    press(qc::fixup_control::fix_id, 2);
    EXPECT_EQ(sink_->heard.back(), event(qc::FIXUP_ATTEMPTED, -1));
    EXPECT_EQ(outside_query("select patient_ref from dare_study where study_ref = 12"), "2\n");
    EXPECT_EQ(column(0)[qc::FIX_PATIENT_NAME], "ROE^RICHARD");

    refuse_updates("dare_study", "old.study_ref = 12");
    choose(qc::FIX_ACCESSION);
    type_into("ACC99");
    press(qc::fixup_control::fix_id, 3);
    EXPECT_EQ(sink_->heard.back(), event(qc::FIXUP_ATTEMPTED, 0));
    EXPECT_EQ(outside_query("select accession_number from dare_study where study_ref = 12"), "ACC12\n");
    EXPECT_NE(editor().status().find("Could not store"), std::string::npos) << editor().status();

    press(qc::fixup_control::close_id, 4);
    EXPECT_EQ(sink_->heard.back(), event(qc::FIXUP_HIDE, -99));
    call(qc::FIXUP_CLOSE);
}

// The quality-control dialog's calls: the split's operations listed, none
// chosen (-1) until a click on a row, whose code GetOperation answers; the
// host's marks counted by operation, a mark with a malformed localizer list
// or a code past the marks refused; Mark all and Clear all send the chosen
// code by reference (4, 3), Done waits for a mark and then tells 2, Cancel
// 1. A study the database lacks answers LoadStudy non-zero.
TEST_P(QcX11Test, QcAnswersTheChosenOperationAndRaisesTheHostsEvents) {
    ASSERT_EQ(run_sql("insert into dare_object (object_ref, series_ref, study_ref) values (5001, 50, 12)"), 0);
    make(pc::qc_control_progid, 620, 300, 1669);
    EXPECT_EQ(put(0x68030000, variant::i4(1)), S_OK);
    EXPECT_EQ(put(0x68030002, variant::i4(7)), S_OK);
    EXPECT_EQ(put(qc::QC_FONT_NAME, variant::text("DejaVu Sans")), S_OK);
    EXPECT_EQ(put(qc::QC_FONT_SIZE, variant::i4(10)), S_OK);
    EXPECT_EQ(call(qc::QC_CONNECT_HIS), 0);
    EXPECT_EQ(put(qc::QC_SPLIT_MODE, variant::i4(1)), S_OK);
    EXPECT_EQ(get(qc::QC_SPLIT_MODE), 1);
    EXPECT_EQ(put(qc::QC_STUDY_REF, variant::i4(12)), S_OK);
    EXPECT_EQ(call(qc::QC_LOAD_STUDY), 0);
    ASSERT_EQ(editor().rows().size(), size_t(qc::QC_OPERATIONS));
    EXPECT_EQ(editor().rows()[0], (std::vector<std::string>{"Split off as new study 1", "0"}));
    EXPECT_NE(editor().status().find("DOE^JOHN"), std::string::npos) << editor().status();
    EXPECT_EQ(get(qc::QC_OPERATION), -1);

    // Nothing chosen: Mark all and Done tell the host nothing.
    click(GetDlgItem(window_, qc::qc_control::mark_all_id));
    click(GetDlgItem(window_, qc::qc_control::done_id));
    EXPECT_TRUE(sink_->heard.empty());

    choose(2);
    EXPECT_EQ(get(qc::QC_OPERATION), 409);
    LONG code = 409, object = 5001;
    variant mark_args[] = {variant::ref_i4(&code), variant::ref_i4(&object), variant::text("7001,7002")};
    call(qc::QC_MARK_IMAGE, mark_args, 3);
    EXPECT_EQ(editor().rows()[2][1], "1");
    EXPECT_EQ(dynamic_cast<qc::qc_control&>(editor()).marked(409).at(5001), (std::vector<int32_t>{7001, 7002}));
    LONG other = 5002;
    variant bad_text[] = {variant::ref_i4(&code), variant::ref_i4(&other), variant::text("7001;7002")};
    call(qc::QC_MARK_IMAGE, bad_text, 3, E_INVALIDARG);
    LONG past = 407 + 14;
    variant bad_code[] = {variant::ref_i4(&past), variant::ref_i4(&other), variant::text("")};
    call(qc::QC_MARK_IMAGE, bad_code, 3, E_INVALIDARG);
    EXPECT_EQ(editor().rows()[2][1], "1");
    shoot("qc_marked");

    press(qc::qc_control::mark_all_id, 1);
    press(qc::qc_control::clear_all_id, 2);
    EXPECT_EQ(sink_->heard, (std::vector<event>{{qc::QC_MARK_ALL, 409}, {qc::QC_CLEAR_ALL, 409}}));
    press(qc::qc_control::done_id, 3);
    EXPECT_EQ(sink_->heard.back(), event(qc::QC_ALL_DONE, -99));
    variant unmark_args[] = {variant::ref_i4(&code), variant::ref_i4(&object)};
    call(qc::QC_UNMARK_IMAGE, unmark_args, 2);
    EXPECT_EQ(editor().rows()[2][1], "0");
    press(qc::qc_control::cancel_id, 4);
    EXPECT_EQ(sink_->heard.back(), event(qc::QC_CANCEL, -99));

    // Segmenting: the same codes under the segments' names.
    EXPECT_EQ(put(qc::QC_SPLIT_MODE, variant::i4(0)), S_OK);
    EXPECT_EQ(editor().rows()[0][0], "Segment 1");
    EXPECT_EQ(get(qc::QC_OPERATION), -1);
    EXPECT_EQ(put(qc::QC_STUDY_REF, variant::i4(999)), S_OK);
    EXPECT_NE(call(qc::QC_LOAD_STUDY), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, QcX11Test, ::testing::Values("sqlite", "pg"));

}  // namespace
