// The lookup-table controls on an X server of the test's own, driven through
// the server (XTest) as a user would: a point and a window end dragged come
// back to the host as its graph-change event, whose curve the image's VOI
// table takes; a template saved is read back with the database's own client
// and listed again by a control made anew, and choosing it reshapes the
// graph. The host's texts are checked before anything is drawn.
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosted/all/hosted_controls.h"
#include "hosted/lut/lut_control.h"
#include "hosted/lut/lut_graph.h"
#include "imaging/presentation/voi_lut.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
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
using hosted::lut::lut_graph;
using hosted::lut::lut_point;
namespace ids = hosted::lut::lut_ids;

// ---------------------------------------------------------------- the graph

std::vector<std::string> graph_texts(const std::string& points, const std::string& high, const std::string& low,
                                     const std::string& current_high = "", const std::string& current_low = "") {
    return {"Stored", points, high, low, "", current_high, current_low};
}

TEST(LutGraph, TheHostsTextsAreCheckedAndWhatCannotBeTakenFallsBack) {
    struct row {
        const char* what;
        std::vector<std::string> texts;
        size_t points;       // the curve shown
        bool given;          // the stored curve taken
        double low, high;    // the window shown
        bool noted;
    } rows[] = {
        {"a curve and the current window", graph_texts("0,0,0.5,0.8,1,1", "0.7", "0.2", "0.6", "0.4"), 3, true, 0.4,
         0.6, false},
        {"no curve: the straight one, the stored window", graph_texts("", "0.7", "0.2"), 5, false, 0.2, 0.7, false},
        {"a value that is no number", graph_texts("0,0,nan,1", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"an infinite value", graph_texts("0,0,1,inf", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"x not rising", graph_texts("0,0,0.5,0.5,0.5,1", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"past the range", graph_texts("0,0,1,1.5", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"an odd count", graph_texts("0,0,1", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"one point", graph_texts("0.5,0.5", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"a word after a number", graph_texts("0,0,1x,1", "0.7", "0.2"), 5, false, 0.2, 0.7, true},
        {"windows falling and huge: the whole range", graph_texts("", "0.2", "0.7", "1e30", "-1e30"), 5, false, 0.0,
         1.0, true},
        {"a window past the range it may take", graph_texts("", "5", "0.2", "0.5", "nan"), 5, false, 0.0, 1.0, true},
    };
    for (const row& r : rows) {
        lut_graph g;
        std::vector<std::string> notes;
        g.take(r.texts.data(), &notes);
        EXPECT_EQ(g.points().size(), r.points) << r.what;
        EXPECT_EQ(g.curve_to_send(), !r.given) << r.what;
        EXPECT_DOUBLE_EQ(g.low(), r.low) << r.what;
        EXPECT_DOUBLE_EQ(g.high(), r.high) << r.what;
        EXPECT_EQ(!notes.empty(), r.noted) << r.what;
    }
    // More points than any table holds is refused before it is kept.
    std::string many;
    for (int k = 0; k <= hosted::lut::k_most_points; ++k) many += "0.5,0.5,";
    many += "1,1";
    std::vector<lut_point> out;
    std::string why;
    EXPECT_NE(hosted::lut::parse_curve(many, &out, &why), 0);
    EXPECT_NE(why.find("more than"), std::string::npos) << why;
}

TEST(LutGraph, EditsKeepACurveTheTableAcceptsAndAWindowThatRises) {
    lut_graph g;
    std::vector<std::string> notes;
    const std::vector<std::string> texts = graph_texts("0,0,0.5,0.5,1,1", "0.6", "0.4");
    g.take(texts.data(), &notes);
    ASSERT_FALSE(g.curve_to_send()) << "the stored curve, untouched";
    // Past its neighbours, below 0, not a number: clamped or refused.
    EXPECT_TRUE(g.move_point(1, 2.0, -3.0));
    EXPECT_LT(g.points()[1].x, 1.0);
    EXPECT_DOUBLE_EQ(g.points()[1].y, 0.0);
    EXPECT_TRUE(g.move_point(0, 0.9, 0.5));
    EXPECT_LT(g.points()[0].x, g.points()[1].x);
    EXPECT_FALSE(g.move_point(1, std::nan(""), 0.5));
    EXPECT_FALSE(g.move_point(7, 0.5, 0.5));
    EXPECT_TRUE(g.curve_to_send());
    std::vector<float> x, y;
    for (const lut_point& p : g.points()) x.push_back(static_cast<float>(p.x)), y.push_back(static_cast<float>(p.y));
    dicom_voi_lut_class table;
    EXPECT_EQ(table.set_new_normalized_curve(x.data(), y.data(), static_cast<int32_t>(x.size()), "edited"), 0);

    g.move_high(0.1);
    EXPECT_GT(g.high(), g.low());
    g.move_low(-50.0);
    EXPECT_DOUBLE_EQ(g.low(), hosted::lut::k_window_least);
    g.move_high(std::numeric_limits<double>::infinity());
    EXPECT_GT(g.high(), g.low());
    EXPECT_LE(g.high(), hosted::lut::k_window_most);
    g.reset();
    EXPECT_DOUBLE_EQ(g.low(), 0.4);
    EXPECT_EQ(g.points().size(), 3u);
}

// ------------------------------------------------------------ on the screen

// What the host heard: each event's dispatch id and, for a graph change,
// its texts as the host's handler reads them (the low byte of each of the
// first length characters) and its flag.
struct heard_event {
    DISPID id;
    std::string name, high, low, points;
    LONG flag;
};
std::vector<heard_event> g_heard;

std::string low_bytes(const variant& text, const variant& length) {
    std::string out;
    const BSTR b = *text.pbstrVal;
    const LONG n = *length.plVal;
    for (LONG i = 0; b && i < n && i < static_cast<LONG>(SysStringLen(b)); ++i) out.push_back(static_cast<char>(b[i] & 0xFF));
    return out;
}

LRESULT host_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == port::com::control_event_message()) {
        const auto* e = reinterpret_cast<const port::com::control_event*>(l);
        heard_event heard{e->dispid, "", "", "", "", 0};
        if (e->dispid == ids::graph_change_event && e->count == 9) {
            heard.name = low_bytes(e->args[0], e->args[1]);
            heard.high = low_bytes(e->args[2], e->args[3]);
            heard.low = low_bytes(e->args[4], e->args[5]);
            heard.flag = *e->args[6].plVal;
            heard.points = low_bytes(e->args[7], e->args[8]);
        }
        g_heard.push_back(heard);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

void call(port::com::dispatch* d, DISPID id, WORD kind, variant arg) {
    variant result;
    ASSERT_EQ(d->invoke(id, kind, &arg, 1, &result, nullptr), S_OK) << std::hex << id;
}

// SetGraph as the tool makes it: seven texts by reference.
void set_graph(port::com::dispatch* d, std::vector<std::string> texts) {
    std::vector<BSTR> b;
    for (const std::string& t : texts) b.push_back(port::com::bstr_of(t));
    std::vector<variant> args;
    for (BSTR& t : b) args.push_back(variant::ref_bstr(&t));
    variant result;
    EXPECT_EQ(d->invoke(ids::set_graph, DISPATCH_METHOD, args.data(), args.size(), &result, nullptr), S_OK);
    for (BSTR t : b) SysFreeString(t);
}

std::string pictures(const char* file) {
    const char* folder = std::getenv("RQ_TEST_PICTURES");
    return std::string(folder ? folder : "/tmp") + "/" + file;
}

class LutX11 : public rq_schema_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        display_ = std::make_unique<port::test::display>();
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        port::register_control_classes();
        port::com::register_control_site();
        WNDCLASS wc{};
        wc.lpfnWndProc = &host_proc;
        wc.lpszClassName = "lut_test_host";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClass(&wc);
        norva_database_class* db = &db_;
        hosted::register_hosted_controls([db] { return db; });
        g_heard.clear();
    }
    void TearDown() override {
        close_host();
        if (display_) display_->settle();
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        display_.reset();
        server_.reset();
        rq_schema_db_test::TearDown();
    }

    // The tool's host: a window holding control 1684 by the program id, given
    // what the tool gives it at its start.
    hosted::lut::lut_curve_control* open(const char* progid) {
        host_ = CreateWindowEx(0, "lut_test_host", "Graphical Lookup Table", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 40,
                               300, 440, HWND(), 0, HINSTANCE(), nullptr);
        EXPECT_TRUE(host_);
        RECT client{};
        GetClientRect(host_, &client);
        site_ = CreateWindowEx(0, port::com::control_site_class, progid, WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                               client.bottom, host_, static_cast<HMENU>(1684), HINSTANCE(), nullptr);
        EXPECT_TRUE(site_);
        control_ = port::com::control_dispatch(site_);
        auto* lut = dynamic_cast<hosted::lut::lut_curve_control*>(control_.get());
        if (!lut) return nullptr;
        call(control_.get(), ids::db_connection, DISPATCH_PROPERTYPUT, variant::i4(0));
        call(control_.get(), ids::language, DISPATCH_PROPERTYPUT, variant::text("English"));
        settle();
        return lut;
    }
    void close_host() {
        control_ = nullptr;
        if (host_) DestroyWindow(host_);
        host_ = HWND();
        site_ = HWND();
    }

    void settle() { settle_x11(*display_); }
    POINT on_screen(HWND window, POINT p) {
        MapWindowPoints(window, HWND(), &p, 1);
        return p;
    }
    // A press at from, the pointer moved to to in steps, a release.
    void drag(HWND window, POINT from, POINT to) {
        const POINT a = on_screen(window, from), b = on_screen(window, to);
        XTestFakeMotionEvent(peer_, -1, a.x, a.y, 0);
        XTestFakeButtonEvent(peer_, 1, 1, 0);
        XSync(peer_, 0);
        settle();
        for (int k = 1; k <= 4; ++k) {
            XTestFakeMotionEvent(peer_, -1, a.x + (b.x - a.x) * k / 4, a.y + (b.y - a.y) * k / 4, 0);
            XSync(peer_, 0);
            settle();
        }
        XTestFakeButtonEvent(peer_, 1, 0, 0);
        XSync(peer_, 0);
        settle();
    }
    void click(HWND window, POINT p) {
        x11_click_at(peer_, on_screen(window, p));
        settle();
    }
    void click_centre(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        click(window, POINT{r.right / 2, r.bottom / 2});
    }
    void type(const std::string& text) {
        for (char c : text) {
            const KeyCode code = XKeysymToKeycode(peer_, c == ' ' ? 0x20 : static_cast<KeySym>(c));
            XTestFakeKeyEvent(peer_, code, 1, 0);
            XTestFakeKeyEvent(peer_, code, 0, 0);
        }
        XSync(peer_, 0);
        settle();
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND host_{}, site_{};
    port::com::ref<port::com::dispatch> control_;
};

// The curve a graph change hands the host, as the host's table takes it.
void table_takes(const std::string& points, const char* what) {
    std::vector<lut_point> curve;
    std::string why;
    ASSERT_EQ(hosted::lut::parse_curve(points, &curve, &why), 0) << what << ": " << why << " in " << points;
    std::vector<float> x, y;
    for (const lut_point& p : curve) x.push_back(static_cast<float>(p.x)), y.push_back(static_cast<float>(p.y));
    dicom_voi_lut_class table;
    EXPECT_EQ(table.set_new_normalized_curve(x.data(), y.data(), static_cast<int32_t>(x.size()), "drawn"), 0) << what;
}

TEST_P(LutX11, ADraggedPointAndWindowEndComeBackAsTheHostsGraphChange) {
    if (IsSkipped()) return;
    hosted::lut::lut_curve_control* lut = open(port::components::lut_control_progid);
    ASSERT_TRUE(lut) << "the stand-in, not the station's own control";
    call(control_.get(), ids::user_id, DISPATCH_PROPERTYPUT, variant::text("jones"));
    // A stored curve of three points, the stored window 0.2 to 0.8, the
    // current one 0.3 to 0.7.
    set_graph(control_.get(), {"Soft", "0.000000,0.000000,0.500000,0.300000,1.000000,1.000000", "0.8", "0.2", "Soft",
                               "0.7", "0.3"});
    settle();
    ASSERT_EQ(lut->graph().points().size(), 3u);
    EXPECT_DOUBLE_EQ(lut->graph().low(), 0.3);
    shoot_x11_window(host_, pictures("lut_control_given.png"));

    // The middle point dragged up by a quarter of the plot's height.
    const POINT middle = lut->point_place(1), top = lut->point_place(2), bottom = lut->point_place(0);
    const int quarter = (bottom.y - top.y) / 4;
    ASSERT_GT(quarter, 10);
    drag(lut->window(), middle, POINT{middle.x, middle.y - quarter});
    ASSERT_EQ(g_heard.size(), 1u);
    const heard_event moved = g_heard.back();
    EXPECT_EQ(moved.id, ids::graph_change_event);
    EXPECT_EQ(moved.flag, -1) << "a changed curve is handed whole";
    EXPECT_EQ(moved.name, "Soft");
    EXPECT_EQ(moved.low, "0.3");
    EXPECT_EQ(moved.high, "0.7");
    std::vector<lut_point> curve;
    std::string why;
    ASSERT_EQ(hosted::lut::parse_curve(moved.points, &curve, &why), 0) << why;
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_NEAR(curve[1].y, 0.55, 0.02) << moved.points;
    EXPECT_NEAR(curve[1].x, 0.5, 0.02) << moved.points;
    EXPECT_DOUBLE_EQ(curve[0].y, 0.0);
    table_takes(moved.points, "the dragged point");

    // The window's high end dragged right: the event carries the new end,
    // in the value range's fractions, and the curve still.
    const POINT high = lut->high_place(), low = lut->low_place();
    const int step = (high.x - low.x) / 4;
    ASSERT_GT(step, 5);
    drag(lut->window(), high, POINT{high.x + step, high.y});
    ASSERT_EQ(g_heard.size(), 2u);
    double got_high = 0.0;
    ASSERT_TRUE(hosted::lut::parse_number(g_heard.back().high, &got_high)) << g_heard.back().high;
    EXPECT_NEAR(got_high, 0.8, 0.01);
    EXPECT_EQ(g_heard.back().low, "0.3");
    EXPECT_EQ(g_heard.back().flag, -1);
    table_takes(g_heard.back().points, "the widened window");
    // Dragged far past its low end, the low end stays below the high.
    drag(lut->window(), lut->low_place(), POINT{lut->high_place().x + 200, lut->low_place().y});
    ASSERT_EQ(g_heard.size(), 3u);
    double got_low = 0.0;
    ASSERT_TRUE(hosted::lut::parse_number(g_heard.back().low, &got_low));
    EXPECT_LT(got_low, got_high);
    shoot_x11_window(host_, pictures("lut_control_dragged.png"));

    // A press away from anything is no change; Done is the host's event 1.
    drag(lut->window(), POINT{2, 2}, POINT{40, 40});
    EXPECT_EQ(g_heard.size(), 3u);
    click_centre(GetDlgItem(lut->window(), hosted::lut::lut_curve_control::done_id));
    ASSERT_EQ(g_heard.size(), 4u);
    EXPECT_EQ(g_heard.back().id, ids::all_done_event);
}

TEST_P(LutX11, AnImageWithoutACurveGetsTheStraightOneWithItsFirstWindowChange) {
    if (IsSkipped()) return;
    hosted::lut::lut_curve_control* lut = open(port::components::lut_template_progid);
    ASSERT_TRUE(lut);
    set_graph(control_.get(), {"", "", "0.3", "0.2", "", "0.3", "0.2"});
    settle();
    const POINT low = lut->low_place();
    drag(lut->window(), low, POINT{low.x - 20, low.y});
    ASSERT_EQ(g_heard.size(), 1u);
    // Without a curve the host keeps its window: the straight curve goes with it.
    EXPECT_EQ(g_heard[0].flag, -1);
    EXPECT_EQ(g_heard[0].name, "Custom");
    table_takes(g_heard[0].points, "the straight curve");
    double got_low = 1.0;
    ASSERT_TRUE(hosted::lut::parse_number(g_heard[0].low, &got_low));
    EXPECT_LT(got_low, 0.2);
    EXPECT_EQ(g_heard[0].high, "0.3");
}

TEST_P(LutX11, ATemplateSavedIsStoredListedAgainByANewControlAndChoosingItReshapesTheGraph) {
    if (IsSkipped()) return;
    hosted::lut::lut_curve_control* lut = open(port::components::lut_template_progid);
    ASSERT_TRUE(lut) << "the stand-in, not the station's own control";
    ASSERT_EQ(run_sql("insert into norva_lut_template values ('smith', 'Not mine', '0,0,1,1', '0', '1', 1)"), 0);
    // A stored row of nonsense is listed but refused when chosen.
    ASSERT_EQ(run_sql("insert into norva_lut_template values ('jones', 'Broken', '0,0,zz,1', '0', '1', 1)"), 0);
    call(control_.get(), ids::user_id, DISPATCH_PROPERTYPUT, variant::text("jones"));
    set_graph(control_.get(), {"", "", "0.6", "0.4", "", "0.6", "0.4"});
    settle();
    ASSERT_EQ(lut->templates().size(), 1u);

    // The middle point pulled down, the curve saved under a typed name.
    const POINT middle = lut->point_place(2);
    drag(lut->window(), middle, POINT{middle.x, middle.y + 40});
    ASSERT_EQ(g_heard.size(), 1u);
    const std::string shaped = g_heard[0].points;
    const HWND name = GetDlgItem(lut->window(), hosted::lut::lut_curve_control::name_id);
    const HWND save = GetDlgItem(lut->window(), hosted::lut::lut_curve_control::save_id);
    // A name the host cannot keep whole is refused.
    click_centre(name);
    type("   ");
    click_centre(save);
    EXPECT_EQ(outside_query("select count(*) from norva_lut_template where user_id = 'jones'"), "1\n");
    SetWindowText(name, "");
    click_centre(name);
    type("dark lungs");
    click_centre(save);
    EXPECT_EQ(outside_query("select template_name, curve_points, window_low, window_high from norva_lut_template "
                            "where user_id = 'jones' order by template_name"),
              "Broken|0,0,zz,1|0|1\ndark lungs|" + shaped + "|0.4|0.6\n");
    ASSERT_EQ(lut->templates().size(), 2u);
    shoot_x11_window(host_, pictures("lut_template_saved.png"));
    // Saved again under the same name: replaced, not doubled.
    click_centre(save);
    EXPECT_EQ(outside_query("select count(*) from norva_lut_template where user_id = 'jones'"), "2\n");

    // The control made anew, on an image of its own: the template is listed.
    close_host();
    g_heard.clear();
    lut = open(port::components::lut_template_progid);
    ASSERT_TRUE(lut);
    call(control_.get(), ids::user_id, DISPATCH_PROPERTYPUT, variant::text("jones"));
    set_graph(control_.get(), {"", "", "0.9", "0.1", "", "0.9", "0.1"});
    settle();
    ASSERT_EQ(lut->templates().size(), 2u);
    EXPECT_EQ(lut->templates()[1].name, "dark lungs");
    const HWND list = GetDlgItem(lut->window(), hosted::lut::lut_curve_control::list_id);
    ASSERT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);

    // Chosen by a click on its row: the graph takes it and the host hears it.
    RECT row{};
    ASSERT_NE(SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)), LB_ERR);
    click(list, POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].name, "dark lungs");
    EXPECT_EQ(g_heard[0].points, shaped);
    EXPECT_EQ(g_heard[0].low, "0.4");
    EXPECT_EQ(g_heard[0].high, "0.6");
    EXPECT_EQ(g_heard[0].flag, -1);
    EXPECT_DOUBLE_EQ(lut->graph().low(), 0.4);
    shoot_x11_window(host_, pictures("lut_template_chosen.png"));

    // The broken row: refused, the graph as it was, nothing to the host.
    ASSERT_NE(SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)), LB_ERR);
    click(list, POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
    EXPECT_EQ(g_heard.size(), 1u);
    EXPECT_DOUBLE_EQ(lut->graph().low(), 0.4);
}

INSTANTIATE_TEST_SUITE_P(Databases, LutX11, ::testing::Values("sqlite", "pg"));

}  // namespace
