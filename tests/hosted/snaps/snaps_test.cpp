// The snapshot manager and the series description control as their hosts
// make and call them (through the registry, by ProgID, the host's puts in
// its order), on an Xvfb of the test's own with a user's clicks and keys
// through the X server (XTest). What they store is read back with the
// database's own client; the events are those a host's sink hears.
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "hosted/all/hosted_controls.h"
#include "hosted/snaps/series_descriptions.h"
#include "hosted/snaps/snapshot_manager.h"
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

// A host's sink: the ids of the events it heard, in order.
class event_sink : public port::com::dispatch {
public:
    std::vector<DISPID> heard;

protected:
    HRESULT on_invoke(DISPID id, WORD, variant*, size_t, variant*, EXCEPINFO*) override {
        heard.push_back(id);
        return S_OK;
    }
};

class SnapsX11Test : public rq_schema_db_test {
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
        top_ = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 100, 80, 520, 420, HWND(), 0, "host");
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

    // The control of the ProgID in the host window at 0, 0 (size x size),
    // the host's sink connected.
    void make(const char* progid, int width, int height) {
        ASSERT_EQ(port::com::create(progid, &control_), S_OK);
        auto* windowed = dynamic_cast<port::com::windowed_control*>(control_.get());
        ASSERT_TRUE(windowed);
        window_ = windowed->create_window(top_, RECT{0, 0, width, height}, 1673);
        ASSERT_TRUE(window_);
        sink_ = port::com::make<event_sink>();
        ASSERT_EQ(dynamic_cast<port::com::event_source*>(control_.get())->advise(GUID_NULL, sink_, &cookie_), S_OK);
    }
    HRESULT put(DISPID id, variant v) { return control_->invoke(id, DISPATCH_PROPERTYPUT, &v, 1, nullptr, nullptr); }
    HRESULT call(DISPID id) { return control_->invoke(id, DISPATCH_METHOD, nullptr, 0, nullptr, nullptr); }
    list_editor& editor() { return *dynamic_cast<list_editor*>(control_.get()); }

    // A click through the server at a child's point (its middle by default).
    void click(HWND child, POINT at = POINT{-1, -1}) {
        const POINT p = x11_point_of(child, at);
        settle_x11(display_);
        x11_click_at(peer_, p);
        settle_x11(display_);
    }
    // A row of the list clicked; the loop run until it is the chosen one.
    void choose(int32_t row) {
        HWND list = GetDlgItem(window_, list_editor::list_id);
        RECT r{};
        r.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
        click(list, POINT{r.left + 20, (r.top + r.bottom) / 2});
        EXPECT_TRUE(display_.run_until([&] { return editor().selected() == row; }, std::chrono::seconds(60)));
    }
    void key(KeySym sym, bool shift = false) { x11_key(peer_, sym, shift); }
    // The edit of a column emptied and the text typed into it, key by key;
    // the loop run until the edit holds it.
    void type_into(size_t column, const std::string& text) {
        click(GetDlgItem(window_, list_editor::first_edit_id + column));
        key(XK_End);
        for (size_t i = editor().edit_text(column).size(); i > 0; --i) key(XK_BackSpace);
        for (char c : text) {
            if (c == ' ') key(XK_space);
            else if (c >= 'A' && c <= 'Z') key(XK_a + (c - 'A'), true);
            else key(static_cast<KeySym>(c));
        }
        EXPECT_TRUE(display_.run_until([&] { return editor().edit_text(column) == text; }, std::chrono::seconds(60)))
            << "the edit holds \"" << editor().edit_text(column) << "\"";
    }
    // A button pressed; the loop run until the sink heard count events.
    void press(UINT id, size_t count) {
        click(GetDlgItem(window_, id));
        EXPECT_TRUE(display_.run_until([&] { return sink_->heard.size() >= count; }, std::chrono::seconds(60)));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& row : const_cast<SnapsX11Test*>(this)->editor().rows()) out.push_back(row[0]);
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

// The user's own snapshots listed (not the rounds', not another user's); a
// typed rename stored and told (2), a rename onto another's name in any
// case refused, a delete stored and told (3), Close told (1); a new user's
// put lists that user's snapshots.
TEST_P(SnapsX11Test, SnapshotManagerRenamesAndDeletesByUserInput) {
    const std::string later = std::to_string(std::time(nullptr) + 30 * 86400);
    for (const char* row : {"('Chest CT', '<s/>', 'DR_A', 'F', ", "('Knee', '<s/>', 'DR_A', 'F', ",
                            "('Rounds 1', '<s/>', 'DR_A', 'T', ", "('Other', '<s/>', 'DR_B', 'F', "})
        ASSERT_EQ(run_sql(std::string("insert into norva_display_snapshot (snapshot_name, snapshot_data, user_id, "
                                      "rond_flag, expire_time) values ") + row + later + ")"),
                  0);
    make(pc::snapshot_manager_progid, 500, 380);
    // The manager window's puts at its start, the user last.
    EXPECT_EQ(put(0x6803000a, variant::i4(1)), S_OK);
    EXPECT_EQ(put(0x68030006, variant::text("ENGLISH")), S_OK);
    EXPECT_EQ(put(0x68030008, variant::i4(10)), S_OK);
    EXPECT_EQ(put(0x68030009, variant::text("DejaVu Sans")), S_OK);
    EXPECT_EQ(put(hosted::snaps::SNAPSHOT_MANAGER_USER, variant::text("DR_A")), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Chest CT", "Knee"}));

    choose(1);
    type_into(0, "Knee Left");
    press(hosted::snaps::snapshot_manager::rename_id, 1);
    EXPECT_EQ(sink_->heard, (std::vector<DISPID>{hosted::snaps::SNAPSHOT_MANAGER_RENAMED}));
    EXPECT_EQ(outside_query("select snapshot_name, user_id, rond_flag from norva_display_snapshot order by 1"),
              "Chest CT|DR_A|F\nKnee Left|DR_A|F\nOther|DR_B|F\nRounds 1|DR_A|T\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"Chest CT", "Knee Left"}));
    shoot("snapshot_manager_renamed");

    // Onto the other snapshot's name, another case: refused, nothing told.
    type_into(0, "chest ct");
    click(GetDlgItem(window_, hosted::snaps::snapshot_manager::rename_id));
    EXPECT_NE(editor().status().find("already exists"), std::string::npos) << editor().status();
    EXPECT_EQ(sink_->heard.size(), 1u);
    EXPECT_EQ(outside_query("select count(*) from norva_display_snapshot where snapshot_name = 'Knee Left'"), "1\n");

    choose(0);
    press(hosted::snaps::snapshot_manager::delete_id, 2);
    EXPECT_EQ(sink_->heard.back(), DISPID(hosted::snaps::SNAPSHOT_MANAGER_DELETED));
    EXPECT_EQ(outside_query("select snapshot_name from norva_display_snapshot where user_id = 'DR_A' order by 1"),
              "Knee Left\nRounds 1\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"Knee Left"}));

    press(hosted::snaps::snapshot_manager::close_id, 3);
    EXPECT_EQ(sink_->heard.back(), DISPID(hosted::snaps::SNAPSHOT_MANAGER_CLOSED));

    EXPECT_EQ(put(hosted::snaps::SNAPSHOT_MANAGER_USER, variant::text("DR_B")), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"Other"}));
}

// The site's series descriptions listed at the start, the control sized for
// the host's dialog; a typed one added and a chosen one changed and
// deleted, each read back; Done told (1). The password the host puts is
// neither kept, answered nor logged.
TEST_P(SnapsX11Test, SeriesDescriptionsEditedByUserInputKeepNoPassword) {
    rq_log_capture log;
    make(pc::series_description_progid, 10, 10);
    const char secret[] = "pw-9f3k-secret";
    EXPECT_EQ(put(0x68030004, variant::text("ENGLISH")), S_OK);
    EXPECT_EQ(put(hosted::snaps::SERIES_DESCRIPTIONS_PASSWORD, variant::text(secret)), S_OK);
    EXPECT_EQ(put(0x68030008, variant::text("rq")), S_OK);
    EXPECT_EQ(put(0x68030009, variant::text("rq_test")), S_OK);
    EXPECT_EQ(call(hosted::snaps::SERIES_DESCRIPTIONS_START), S_OK);
    RECT r{};
    GetWindowRect(window_, &r);
    EXPECT_EQ(r.right - r.left, hosted::snaps::series_descriptions::start_width);
    EXPECT_EQ(r.bottom - r.top, hosted::snaps::series_descriptions::start_height);
    ASSERT_EQ(editor().rows().size(), 7u);
    EXPECT_EQ(editor().rows()[0], (std::vector<std::string>{"CR", "LATERAL"}));

    type_into(0, "mr");
    type_into(1, "PERFUSION");
    click(GetDlgItem(window_, hosted::snaps::series_descriptions::add_id));
    EXPECT_TRUE(display_.run_until([&] { return editor().rows().size() == 8; }, std::chrono::seconds(60)));
    EXPECT_EQ(outside_query("select series_description from norva_site_series_description where modality = 'MR' "
                            "order by 1"),
              "DIFFUSION\nLOCALIZER\nPERFUSION\n");
    shoot("series_descriptions_added");

    choose(0);
    type_into(1, "LATERAL DECUBITUS");
    click(GetDlgItem(window_, hosted::snaps::series_descriptions::change_id));
    EXPECT_EQ(outside_query("select series_description from norva_site_series_description where modality = 'CR'"),
              "LATERAL DECUBITUS\n");
    choose(0);
    click(GetDlgItem(window_, hosted::snaps::series_descriptions::delete_id));
    EXPECT_EQ(outside_query("select count(*) from norva_site_series_description where modality = 'CR'"), "0\n");
    EXPECT_EQ(editor().rows().size(), 7u);

    press(hosted::snaps::series_descriptions::done_id, 1);
    EXPECT_EQ(sink_->heard, (std::vector<DISPID>{hosted::snaps::SERIES_DESCRIPTIONS_DONE}));

    variant got;
    EXPECT_EQ(control_->invoke(hosted::snaps::SERIES_DESCRIPTIONS_PASSWORD, DISPATCH_PROPERTYGET, nullptr, 0, &got,
                               nullptr),
              S_OK);
    std::string text;
    EXPECT_TRUE(hosted::argument_text(got, &text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(log.contains(secret));
}

INSTANTIATE_TEST_SUITE_P(Databases, SnapsX11Test, ::testing::Values("sqlite", "pg"));

}  // namespace
