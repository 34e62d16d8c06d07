// The implant manager as its host makes and calls it (through the registry,
// by ProgID, the host's puts and calls in their order), over the demo
// site's own template rows, on an Xvfb of the test's own with a user's
// clicks and keys through the X server (XTest). The host here answers the
// control's events as the station's template tool does: it keeps the
// image's implants, adds one per new-implant event and fills the rows on
// the control's requests, so what the control shows is what came back.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hosted/all/hosted_controls.h"
#include "hosted/implant/implant_catalogue.h"
#include "hosted/implant/implant_manager.h"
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
using namespace hosted::implant;
namespace pc = port::components;

// A text as it is, a number (a boolean too) as its decimal digits.
std::string text_of(const variant& v) {
    std::string out;
    int32_t n = 0;
    if (v.vt == VT_BSTR && hosted::argument_text(v, &out)) return out;
    if (hosted::argument_number(v, &n)) return std::to_string(n);
    return "?";
}

// The demo site's templates, as run.sh loads them.
std::string demo_templates_sql() {
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    std::ifstream in(std::string(top ? top : ".") + "/schema/demo/implant_templates.sql");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The template tool's side of the exchange: the current image's implants
// and the control's rows filled as its requests ask.
class tool_host : public port::com::dispatch {
public:
    struct implant {
        int32_t ref;
        int32_t reflection;
        std::string layers;
        std::string empty;
        int32_t style;
    };
    struct heard_event {
        DISPID id;
        std::vector<std::string> args;
    };
    port::com::dispatch* control = nullptr;
    std::vector<implant> implants;
    std::vector<size_t> selected;
    int32_t mode = 0;
    std::vector<heard_event> heard;

    void call(DISPID id, std::vector<variant> args) {
        control->invoke(id, DISPATCH_METHOD, args.data(), args.size(), nullptr, nullptr);
    }
    void fill() {
        call(IM_CLEAR_ROWS, {});
        for (const implant& i : implants)
            call(IM_ADD_ROW, {variant::i4(i.ref), variant::i4(i.reflection), variant::text(i.layers),
                              variant::text(i.empty), variant::i4(i.style)});
        call(IM_UPDATE, {});
        selected.clear();
        if (!implants.empty()) selected.push_back(implants.size() - 1);
        mark();
    }
    void mark() {
        if (selected.empty()) return;
        call(IM_CLEAR_SELECTION, {});
        for (size_t i : selected) call(IM_SELECT_ROW, {variant::i4(static_cast<LONG>(i))});
        call(IM_UPDATE, {});
    }

protected:
    HRESULT on_invoke(DISPID id, WORD, variant* args, size_t count, variant*, EXCEPINFO*) override {
        heard_event e{id, {}};
        for (size_t i = 0; i < count; ++i) e.args.push_back(text_of(args[i]));
        heard.push_back(e);
        int32_t a = 0, b = 0;
        if (count > 0) hosted::argument_number(args[0], &a);
        if (count > 1) hosted::argument_number(args[1], &b);
        switch (id) {
        case IM_EVENT_REQUEST:
            if (a == IM_REQUEST_FILL) fill();
            if (a == IM_REQUEST_REFRESH)
                for (size_t i : selected)
                    call(IM_REFRESH_ROW, {variant::i4(static_cast<LONG>(i)), variant::i4(implants[i].ref),
                                          variant::boolean(implants[i].reflection != 0), variant::text(implants[i].layers),
                                          variant::text(implants[i].empty), variant::i4(implants[i].style)});
            if (a == IM_REQUEST_REFRESH || a == IM_REQUEST_SELECTION) mark();
            if (a == IM_REQUEST_MODE && !selected.empty()) call(IM_MANIPULATION_MODE, {variant::i4(mode)});
            break;
        case IM_EVENT_ADD:
            // Layer 4 on; the demo stems draw pens 4 and 5 alone.
            implants.push_back({a, 1, "4", "0123678", 0});
            call(IM_UPDATE, {});
            selected = {implants.size() - 1};
            break;
        case IM_EVENT_SELECT:
            if (b != 0) selected.push_back(static_cast<size_t>(a));
            else selected.erase(std::remove(selected.begin(), selected.end(), static_cast<size_t>(a)), selected.end());
            break;
        case IM_EVENT_MODE:
            if (!selected.empty()) mode = a;
            break;
        case IM_EVENT_LAYER:
            for (size_t i : selected) {
                std::string& l = implants[i].layers;
                const char d = static_cast<char>('0' + a);
                if (b != 0 && l.find(d) == std::string::npos) l += d;
                if (b == 0) l.erase(std::remove(l.begin(), l.end(), d), l.end());
                std::sort(l.begin(), l.end());
            }
            break;
        case IM_EVENT_FLIP:
            for (size_t i : selected) implants[i].reflection = implants[i].reflection ? 0 : 1;
            break;
        case IM_EVENT_DELETE: {
            std::vector<implant> kept;
            for (size_t i = 0; i < implants.size(); ++i)
                if (std::find(selected.begin(), selected.end(), i) == selected.end()) kept.push_back(implants[i]);
            implants = kept;
            selected.clear();
            break;
        }
        default: break;
        }
        return S_OK;
    }
};

class ImplantCatalogueTest : public rq_schema_db_test {};

// The demo's rows and two of a site's faults: current templates listed by
// model and size, parsed (their extents from the drawing), the retired stem
// left out but still labelled for an implant placed before, a template the
// reader refuses left out and counted; models from the size numbers.
TEST_P(ImplantCatalogueTest, CurrentTemplatesListedByFileNameThroughTheDataManager) {
    const std::string out = outside_query(demo_templates_sql());
    ASSERT_EQ(outside_query("select component_ref, file_name, coalesce(retired_date, '-') from ortho_component "
                            "order by 1"),
              "7401|stem_straight_12.plt|-\n7402|stem_straight_14.plt|-\n7403|cup_52.plt|-\n"
              "7404|stem_straight_10.plt|20230301\n")
        << out;
    // A scaling template (refused by the reader) and a retired date of an
    // empty text, which is none.
    ASSERT_EQ(run_sql("insert into ortho_component (component_ref, file_size, retired_date, file_name, hpgl_template) "
                      "values (7410, 20, null, 'scaled.plt', 'IN;SC0,100,0,100;SP4;')"),
              0);
    ASSERT_EQ(run_sql("insert into ortho_component (component_ref, file_size, retired_date, file_name, hpgl_template) "
                      "values (7411, 23, '', 'Plate''s 6.plt', 'IN;SP4;PU0,0;PD400,480;')"),
              0);
    implant_catalogue c;
    ASSERT_EQ(c.load(&db_), 0);
    std::vector<std::string> names, sizes;
    for (const implant_template& t : c.templates()) {
        names.push_back(t.file_name);
        sizes.push_back(t.size);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cup_52.plt", "Plate's 6.plt", "stem_straight_12.plt",
                                               "stem_straight_14.plt"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"52 x 26 mm", "10 x 12 mm", "48 x 144 mm", "51 x 157 mm"}));
    EXPECT_EQ(c.unreadable(), 1u);
    // The two stems are one model: the host's wheel steps between them.
    EXPECT_EQ(c.model_of(7402), 7401);
    EXPECT_EQ(c.count_of(7401), 2);
    EXPECT_EQ(c.position_of(7402), 1);
    EXPECT_EQ(c.component_at(7401, 1), 7402);
    EXPECT_EQ(c.count_of(c.model_of(7403)), 1);
    // Retired: a model of its own, labelled from its row.
    EXPECT_EQ(c.model_of(7404), 7404);
    EXPECT_EQ(c.count_of(7404), 1);
    EXPECT_EQ(c.component_at(7404, 0), 7404);
    std::string first, second;
    EXPECT_EQ(c.labels(&db_, 7404, &first, &second), 0);
    EXPECT_EQ(first + " : " + second, "stem_straight_10.plt : 44 x 131 mm");
    EXPECT_EQ(c.labels(&db_, 9999, &first, &second), -1);
    EXPECT_EQ(first, "component 9999");
}

TEST(ImplantRows, HostLayerTextsKeepTheirDigitsOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"4", "4"}, {"54", "45"}, {"4a4;9", "49"}, {"", ""}, {"9876543210999", "0123456789"},
                 {"\x01-3\xff", "3"}};
    for (const auto& c : cases) EXPECT_EQ(layer_digits(c.in), c.out) << c.in;
}

class ImplantX11Test : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        outside_query(demo_templates_sql());
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        ui_test::register_test_class();
        port::register_control_classes();
        hosted::register_hosted_controls([this] { return &db_; });
        // The tool's small pop-up, as its template makes it.
        top_ = ui_test::make_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 80, 60, 200, HWND(), 0, "Templates");
        ASSERT_TRUE(top_);
        ASSERT_EQ(port::com::create(pc::implant_manager_progid, &control_), S_OK);
        auto* windowed = dynamic_cast<port::com::windowed_control*>(control_.get());
        ASSERT_TRUE(windowed);
        window_ = windowed->create_window(top_, RECT{0, 0, 45, 172}, 10123);
        ASSERT_TRUE(window_);
        host_ = port::com::make<tool_host>();
        host_->control = control_.get();
        ASSERT_EQ(dynamic_cast<port::com::event_source*>(control_.get())->advise(GUID_NULL, host_, &cookie_), S_OK);
    }
    void TearDown() override {
        if (host_ && control_) dynamic_cast<port::com::event_source*>(control_.get())->unadvise(GUID_NULL, cookie_);
        control_ = nullptr;
        if (top_) DestroyWindow(top_);
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        server_.reset();
        rq_schema_db_test::TearDown();
    }

    HRESULT put(DISPID id, variant v) { return control_->invoke(id, DISPATCH_PROPERTYPUT, &v, 1, nullptr, nullptr); }
    variant call(DISPID id, std::vector<variant> args = {}) {
        variant result;
        EXPECT_EQ(control_->invoke(id, DISPATCH_METHOD, args.data(), args.size(), &result, nullptr), S_OK) << id;
        return result;
    }
    implant_manager& manager() { return *dynamic_cast<implant_manager*>(control_.get()); }

    // The set-up and start in the template tool's order.
    void set_up_as_the_tool() {
        LONG points = 10;
        EXPECT_EQ(put(IM_CONNECTION, variant::i4(1)), S_OK);
        EXPECT_EQ(put(IM_MONITORS_ACROSS, variant::i4(1)), S_OK);
        EXPECT_EQ(put(IM_MONITORS_DOWN, variant::i4(1)), S_OK);
        EXPECT_EQ(put(IM_MONITOR_NUMBER, variant::i4(0)), S_OK);
        EXPECT_EQ(put(IM_LANGUAGE, variant::text("ENGLISH")), S_OK);
        EXPECT_EQ(put(IM_AE_REF, variant::i4(3)), S_OK);
        EXPECT_EQ(put(IM_MONITOR_SIZE, variant::text("SMALL")), S_OK);
        EXPECT_EQ(put(IM_FONT_SIZE, variant::ref_i4(&points)), S_OK);
        EXPECT_EQ(put(IM_FONT_NAME, variant::text("DejaVu Sans")), S_OK);
        call(IM_START);
        call(IM_SET_UP_DONE, {variant::i4(1), variant::i4(0)});
        EXPECT_EQ(put(IM_USER_ID, variant::text("radiologist")), S_OK);
        call(IM_ACTIVATE);
        call(IM_MANIPULATION_MODE, {variant::i4(0)});
    }

    void click(HWND child, POINT at = POINT{-1, -1}, bool twice = false) {
        const POINT p = x11_point_of(child, at);
        settle_x11(display_);
        x11_click_at(peer_, p, twice ? 2 : 1);
        settle_x11(display_);
    }
    void click_row(UINT list_id, int32_t row, bool twice = false) {
        HWND list = GetDlgItem(window_, list_id);
        RECT r{};
        r.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
        click(list, POINT{r.left + 20, (r.top + r.bottom) / 2}, twice);
    }
    void key(KeySym sym) {
        x11_key(peer_, sym);
        settle_x11(display_);
    }
    bool heard(size_t count) {
        return display_.run_until([&] { return host_->heard.size() >= count; }, std::chrono::seconds(60));
    }
    // The implant list's texts, row by row, columns joined by "|".
    std::vector<std::string> shown_rows() {
        HWND list = GetDlgItem(window_, implant_manager::implants_id);
        std::vector<std::string> out;
        const int n = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < n; ++r) {
            std::string line;
            for (int c = 0; c < 3; ++c) {
                char buffer[128] = "";
                LVITEM item{};
                item.iSubItem = c;
                item.pszText = buffer;
                item.cchTextMax = sizeof buffer;
                SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
                line += (c ? "|" : "") + std::string(buffer);
            }
            out.push_back(line);
        }
        return out;
    }
    bool checked(int32_t layer) {
        return SendMessage(GetDlgItem(window_, implant_manager::first_layer_id + layer), BM_GETCHECK, 0, 0) ==
               BST_CHECKED;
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
    port::com::ref<tool_host> host_;
    DWORD cookie_ = 0;
};

// Started as the tool starts it, the control grows its small window and
// lists the site's current templates; a chosen template placed by the
// Place button and by a double click raises the new-implant event with the
// template's component, then the fill request, and the rows the host gives
// back show each implant with its layers; Enter on the list places too.
TEST_P(ImplantX11Test, ChosenTemplatesArePlacedAndTheirRowsComeBackFromTheHost) {
    set_up_as_the_tool();
    RECT grown{};
    GetClientRect(top_, &grown);
    EXPECT_EQ(grown.right, implant_manager::start_width);
    EXPECT_EQ(grown.bottom, implant_manager::start_height);
    ASSERT_EQ(manager().catalogue().templates().size(), 3u);
    EXPECT_EQ(manager().status(), "3 templates");
    shoot("implant_manager_started");

    click_row(implant_manager::templates_id, 2);
    EXPECT_EQ(manager().chosen_template(), 2);
    click(GetDlgItem(window_, implant_manager::place_id));
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(host_->heard[0].id, DISPID(IM_EVENT_ADD));
    EXPECT_EQ(host_->heard[0].args, (std::vector<std::string>{"7402", "", "0"}));
    EXPECT_EQ(host_->heard[1].id, DISPID(IM_EVENT_REQUEST));
    EXPECT_EQ(host_->heard[1].args, std::vector<std::string>{"0"});
    EXPECT_EQ(shown_rows(), std::vector<std::string>{"stem_straight_14.plt|4|yes"});
    EXPECT_EQ(manager().chosen_rows(), std::vector<int32_t>{0});
    EXPECT_TRUE(checked(4));
    EXPECT_FALSE(checked(5));

    click_row(implant_manager::templates_id, 0, true);
    ASSERT_TRUE(heard(4));
    EXPECT_EQ(host_->heard[2].args, (std::vector<std::string>{"7403", "", "0"}));
    key(XK_Down);
    key(XK_Return);
    ASSERT_TRUE(heard(6));
    EXPECT_EQ(host_->heard[4].args, (std::vector<std::string>{"7401", "", "0"}));
    EXPECT_EQ(shown_rows(), (std::vector<std::string>{"stem_straight_14.plt|4|yes", "cup_52.plt|4|yes",
                                                      "stem_straight_12.plt|4|yes"}));
    EXPECT_EQ(manager().chosen_rows(), std::vector<int32_t>{2});
    // The labels the tool draws beside each implant.
    EXPECT_EQ(text_of(call(IM_LABEL_1, {variant::i4(7402)})) + " : " + text_of(call(IM_LABEL_2, {variant::i4(7402)})),
              "stem_straight_14.plt : 51 x 157 mm");
    shoot("implant_manager_placed");
}

// The implant rows' tools: a clicked row is told to the host as chosen (and
// the one before as no longer); a layer box switches that layer through the
// host and the row shows what the host then holds; Flip and Turn come back
// the same way; Delete empties the row the host no longer has. A box of a
// layer the template leaves empty cannot be clicked.
TEST_P(ImplantX11Test, LayersFlipsModesAndDeletesComeBackToTheRows) {
    set_up_as_the_tool();
    for (int32_t row : {2, 1}) {
        click_row(implant_manager::templates_id, row);
        click(GetDlgItem(window_, implant_manager::place_id));
    }
    ASSERT_TRUE(heard(4));
    ASSERT_EQ(shown_rows().size(), 2u);
    host_->heard.clear();

    click_row(implant_manager::implants_id, 0);
    ASSERT_TRUE(heard(2));
    std::vector<std::string> told;
    for (const auto& e : host_->heard) {
        EXPECT_EQ(e.id, DISPID(IM_EVENT_SELECT));
        told.push_back(e.args[0] + "=" + e.args[1]);
    }
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"0=-1", "1=0"}));
    EXPECT_EQ(host_->selected, std::vector<size_t>{0});

    host_->heard.clear();
    click(GetDlgItem(window_, implant_manager::first_layer_id + 5));
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(host_->heard[0].id, DISPID(IM_EVENT_LAYER));
    EXPECT_EQ(host_->heard[0].args, (std::vector<std::string>{"5", "-1"}));
    EXPECT_EQ(host_->heard[1].args, std::vector<std::string>{"1"});
    EXPECT_EQ(shown_rows()[0], "stem_straight_14.plt|45|yes");
    EXPECT_TRUE(checked(5));
    // Layer 3 holds nothing in the stems: its box is not there to click.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, implant_manager::first_layer_id + 3)));
    host_->heard.clear();
    click(GetDlgItem(window_, implant_manager::first_layer_id + 3));
    EXPECT_TRUE(host_->heard.empty());

    click(GetDlgItem(window_, implant_manager::flip_id));
    EXPECT_EQ(shown_rows()[0], "stem_straight_14.plt|45|no");
    click(GetDlgItem(window_, implant_manager::turn_id));
    EXPECT_EQ(host_->mode, 1);
    EXPECT_EQ(manager().mode(), 1);
    EXPECT_EQ(SendMessage(GetDlgItem(window_, implant_manager::turn_id), BM_GETCHECK, 0, 0), BST_CHECKED);
    shoot("implant_manager_tools");

    click(GetDlgItem(window_, implant_manager::delete_id));
    EXPECT_EQ(shown_rows(), std::vector<std::string>{"stem_straight_12.plt|4|yes"});
    EXPECT_EQ(host_->implants.size(), 1u);

    // Close leaves the tool as a right click does.
    host_->heard.clear();
    click(GetDlgItem(window_, implant_manager::close_id));
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(host_->heard[0].id, DISPID(IM_EVENT_CLOSE));
}

// With no implant chosen the implant tools wait and the Move/Turn switch
// shows the host's mode whatever was clicked; a site without templates
// says so, and one whose table cannot be read says that.
TEST_P(ImplantX11Test, NothingChosenNothingRaisedAndAnEmptySiteSaysSo) {
    set_up_as_the_tool();
    click(GetDlgItem(window_, implant_manager::turn_id));
    EXPECT_EQ(manager().mode(), 0);
    EXPECT_EQ(SendMessage(GetDlgItem(window_, implant_manager::move_id), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, implant_manager::flip_id)));
    for (const auto& e : host_->heard) EXPECT_NE(e.id, DISPID(IM_EVENT_FLIP));

    ASSERT_EQ(run_sql("delete from ortho_component"), 0);
    call(IM_ACTIVATE);
    EXPECT_EQ(manager().status(), "The site has no implant templates.");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, implant_manager::place_id)));
    ASSERT_EQ(run_sql("drop table ortho_component"), 0);
    call(IM_ACTIVATE);
    EXPECT_EQ(manager().problem(), "The site's implant templates cannot be read.");
    shoot("implant_manager_unreadable");
}

INSTANTIATE_TEST_SUITE_P(Databases, ImplantCatalogueTest, ::testing::Values("sqlite", "pg"));
INSTANTIATE_TEST_SUITE_P(Databases, ImplantX11Test, ::testing::Values("sqlite", "pg"));

}  // namespace
