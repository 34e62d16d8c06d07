// The histogram window as the region tool drives it: the counts handed value
// by value, Show holding the host's call while the user works, then the
// questions after it. On an Xvfb of the test's own the bars the server shows
// are measured against counts taken the way numpy's histogram takes them
// (edges five apart, each bar its lower edge in and its upper one out), and
// the markers are dragged and moved by keys through XTest.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosted/all/hosted_controls.h"
#include "hosted/histogram/histogram_control.h"
#include "hosted/histogram/histogram_model.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/testkit/image.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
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
using namespace std::chrono_literals;
using port::com::variant;
using hosted::histogram_control;
using hosted::histogram_counts;

// Edges from the multiple of five at or below the lowest value, five apart,
// past the highest; each value counted in the bar whose edges hold it.
struct expected_bars {
    int64_t first = 0;
    std::vector<int64_t> counts;
};
expected_bars numpy_like(const std::vector<int32_t>& values) {
    expected_bars out;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    out.first = *low;
    while (out.first % 5 != 0) --out.first;
    for (int64_t edge = out.first; edge <= *high; edge += 5) {
        int64_t n = 0;
        for (int32_t v : values) n += v >= edge && v < edge + 5;
        out.counts.push_back(n);
    }
    return out;
}

// A region of a CT as the tool reads it: rescaled values below and above
// zero, unevenly spread.
std::vector<int32_t> fixture_region(int width, int height, int offset) {
    std::vector<int32_t> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) v.push_back(offset + (x * x / 9 + 3 * y) % 160);
    return v;
}

TEST(HistogramCounts, BarsOfFiveFromTheMultipleBelowTheLowestNegativesIncluded) {
    struct row {
        std::vector<std::pair<int32_t, int32_t>> handed;
        int32_t max_bars;
        int64_t first;
        int32_t step;
        std::vector<int64_t> counts;
    };
    const row rows[] = {
        {{{-7, 1}, {-5, 2}, {-1, 1}, {0, 3}, {4, 1}, {5, 1}}, 100, -10, 5, {1, 3, 4, 1}},
        {{{-1, 2}}, 100, -5, 5, {2}},
        {{{3, 1}, {3, 4}, {0, 0}}, 100, 0, 5, {5}},
        // Too many bars of five for the plot: the step widens by fives.
        {{{0, 1}, {999, 1}}, 10, 0, 100, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {{{-2048, 1}, {3071, 2}}, 700, -2050, 10, {}},
        {{{INT32_MIN, 1}, {INT32_MAX, 1}}, 500, 0, 0, {}},
    };
    for (const row& r : rows) {
        histogram_counts c;
        for (const auto& [value, count] : r.handed) ASSERT_EQ(c.add(value, count), 0);
        const histogram_counts::bars b = c.binned(r.max_bars);
        EXPECT_LE(b.counts.size(), static_cast<size_t>(r.max_bars));
        EXPECT_EQ(b.step % 5, 0);
        int64_t total = 0;
        for (int64_t n : b.counts) total += n;
        int64_t handed = 0;
        for (const auto& h : r.handed) handed += h.second;
        EXPECT_EQ(total, handed);
        if (r.step == 0) continue;  // only that the extremes fit
        EXPECT_EQ(b.first, r.first);
        EXPECT_EQ(b.step, r.step);
        if (!r.counts.empty()) EXPECT_EQ(b.counts, r.counts);
    }
    histogram_counts c;
    EXPECT_NE(c.add(10, -1), 0);
    EXPECT_TRUE(c.empty());
}

TEST(HistogramCounts, RoundStepsAndTicksForTheAxes) {
    struct row {
        int64_t span;
        int32_t parts;
        int64_t step;
    };
    for (const row& r : std::vector<row>{{1, 5, 1}, {37, 5, 10}, {40, 5, 10}, {41, 5, 10}, {120, 5, 50},
                                         {1600, 6, 500}, {9, 2, 5}, {0, 5, 1}})
        EXPECT_EQ(hosted::round_step(r.span, r.parts), r.step) << r.span << " in " << r.parts;
    EXPECT_EQ(hosted::ticks(-37, 40, 20), (std::vector<int64_t>{-20, 0, 20, 40}));
    EXPECT_EQ(hosted::ticks(0, 30, 10), (std::vector<int64_t>{0, 10, 20, 30}));
}

// A host's sink: the events heard with their arguments as floats.
class event_sink : public port::com::dispatch {
public:
    std::vector<std::pair<DISPID, std::vector<double>>> heard;

protected:
    HRESULT on_invoke(DISPID id, WORD, variant* args, size_t count, variant*, EXCEPINFO*) override {
        std::vector<double> values;
        for (size_t i = 0; i < count; ++i) {
            variant v;
            values.push_back(SUCCEEDED(port::com::coerce(args[i], VT_R8, &v)) ? v.dblVal : NAN);
        }
        heard.emplace_back(id, values);
        return S_OK;
    }
};

class HistogramX11 : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        ui_test::register_test_class();
        port::register_control_classes();
        hosted::register_hosted_controls([] { return nullptr; });
        top_ = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 1000, 700, HWND(), 0, "station");
        ASSERT_TRUE(top_);
        SetFocus(top_);
        ASSERT_EQ(port::com::create(port::components::histogram_progid, &control_), S_OK);
        ASSERT_TRUE(histogram()) << "the stand-in, not the station's own control";
        sink_ = port::com::make<event_sink>();
        ASSERT_EQ(dynamic_cast<port::com::event_source*>(control_.get())->advise(GUID_NULL, sink_, &cookie_), S_OK);
        // The host's start: size, font name, font size.
        put(histogram_control::size_put, variant::text("SMALL"));
        put(histogram_control::font_name_put, variant::text("DejaVu Sans"));
        put(histogram_control::font_size_put, variant::r4(10.0f));
    }
    void TearDown() override {
        if (control_) dynamic_cast<port::com::event_source*>(control_.get())->unadvise(GUID_NULL, cookie_);
        control_ = nullptr;
        if (top_) DestroyWindow(top_);
        if (peer_) XCloseDisplay(peer_);
        scope_.reset();
        server_.reset();
    }

    histogram_control* histogram() { return dynamic_cast<histogram_control*>(control_.get()); }
    HRESULT put(DISPID id, variant v) { return control_->invoke(id, DISPATCH_PROPERTYPUT, &v, 1, nullptr, nullptr); }
    HRESULT call(DISPID id, std::vector<variant> args = {}, variant* result = nullptr) {
        variant ignored;
        return control_->invoke(id, DISPATCH_METHOD, args.data(), args.size(), result ? result : &ignored, nullptr);
    }
    // The host's calls of a click: each value's count from the lowest to the
    // highest (zeros among them), the layout and the monitor's size.
    void hand(const std::vector<int32_t>& values) {
        int32_t low = values[0], high = values[0];
        for (int32_t v : values) low = std::min(low, v), high = std::max(high, v);
        ASSERT_EQ(put(histogram_control::signed_put, variant::boolean(false)), S_OK);
        for (int32_t v = low; v <= high; ++v) {
            int32_t n = 0;
            for (int32_t x : values) n += x == v;
            ASSERT_EQ(call(histogram_control::bin_method, {variant::i4(v), variant::i4(n)}), S_OK) << v;
        }
        ASSERT_EQ(call(histogram_control::layout_method, {variant::i4(1), variant::i4(1), variant::i4(1)}), S_OK);
        for (auto [id, value] : {std::pair<DISPID, int32_t>{histogram_control::half_width_put, 640},
                                 {histogram_control::half_height_put, 512},
                                 {histogram_control::width_put, 1280},
                                 {histogram_control::height_put, 1024}})
            ASSERT_EQ(put(id, variant::i4(value)), S_OK);
    }
    // Show, with what the user does run once the window is up (inside the
    // call, as the host waits in it); its result.
    int32_t show(std::function<void()> user) {
        user_ = std::move(user);
        ui_test::handlers()[top_.id()] = [this](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_TIMER || w != 7) return std::nullopt;
            const HWND window = histogram()->window();
            if (!window || !IsWindowVisible(window)) return 0;
            KillTimer(hwnd, 7);
            settle_x11(display_);
            user_();
            return 0;
        };
        SetTimer(top_, 7, 50, nullptr);
        variant result;
        EXPECT_EQ(call(histogram_control::show_method, {}, &result), S_OK);
        KillTimer(top_, 7);
        int32_t rc = -2;
        hosted::argument_number(result, &rc);
        return rc;
    }

    // The control's client area as the X server shows it.
    port::test::image shown(const std::string& name) {
        settle_x11(display_);
        rq_run("mkdir -p '" RQ_PICTURE_OUTPUT "'");
        const std::string png = std::string(RQ_PICTURE_OUTPUT "/") + name + ".png";
        shoot_x11_window(histogram()->window(), png);
        port::test::image whole = port::test::image::read_png(png);
        RECT frame{};
        GetWindowRect(histogram()->window(), &frame);
        POINT client{0, 0};
        MapWindowPoints(histogram()->window(), HWND(), &client, 1);
        RECT r{};
        GetClientRect(histogram()->window(), &r);
        port::test::image out(r.right, r.bottom);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) {
                const int sx = x + client.x - frame.left, sy = y + client.y - frame.top;
                if (sx < whole.width() && sy < whole.height()) out.set(x, y, whole.at(sx, sy));
            }
        return out;
    }
    // Each bar's height in pixels on the plot: the longest run of the bar's
    // colour up from the plot's bottom over its columns (a marker may
    // stand on one).
    std::vector<int> bar_heights(const port::test::image& picture) {
        const histogram_control& h = *histogram();
        std::vector<int> out;
        for (size_t i = 0; i < h.bars().counts.size(); ++i) {
            int best = 0;
            for (int x = h.plot().left + static_cast<int>(i) * h.bar_width(), k = 0; k < h.bar_width(); ++k) {
                int n = 0;
                for (int y = h.plot().bottom - 1; y >= h.plot().top && picture.at(x + k, y) == RGB(52, 101, 164); --y)
                    ++n;
                best = std::max(best, n);
            }
            out.push_back(best);
        }
        return out;
    }

    // Through the server: a press at a client point of the window, moves,
    // a release at another.
    void drag(POINT from, POINT to) {
        const HWND window = histogram()->window();
        MapWindowPoints(window, HWND(), &from, 1);
        MapWindowPoints(window, HWND(), &to, 1);
        XTestFakeMotionEvent(peer_, -1, from.x, from.y, 0);
        XTestFakeButtonEvent(peer_, 1, 1, 0);
        for (int k = 1; k <= 4; ++k)
            XTestFakeMotionEvent(peer_, -1, from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4, 0);
        XTestFakeButtonEvent(peer_, 1, 0, 0);
        XSync(peer_, 0);
    }
    void click(HWND child) { x11_click_at(peer_, x11_point_of(child)); }
    // A key with the pointer over the window, as a user's hand would be.
    void key(KeySym sym) {
        RECT r{};
        GetWindowRect(histogram()->window(), &r);
        XTestFakeMotionEvent(peer_, -1, (r.left + r.right) / 2, r.top + 40, 0);
        x11_key(peer_, sym);
    }
    bool until(const std::function<bool()>& done) { return display_.run_until(done, 30000ms); }

    port::test::display display_;
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    HWND top_{};
    port::com::ref<port::com::dispatch> control_;
    port::com::ref<event_sink> sink_;
    DWORD cookie_ = 0;
    std::function<void()> user_;
};

TEST_F(HistogramX11, BarsAreTheRegionsCountsAndDraggedMarkersReturnTheWindow) {
    const std::vector<int32_t> region = fixture_region(40, 30, -43);
    const expected_bars want = numpy_like(region);
    hand(region);
    bool owner_waited = false;
    const int32_t low = -20, high = 61;
    const int32_t rc = show([&] {
        histogram_control& h = *histogram();
        owner_waited = !IsWindowEnabled(top_);
        ASSERT_EQ(h.bars().step, 5);
        EXPECT_EQ(h.bars().first, want.first);
        ASSERT_EQ(h.bars().counts.size(), want.counts.size());
        // Each bar's height is its count on the scale, within a pixel; the
        // scale is fine enough that a count more or less is two pixels.
        const int plot_h = h.plot().bottom - h.plot().top;
        ASSERT_GE(plot_h / h.count_top(), 2);
        const std::vector<int> heights = bar_heights(shown("histogram_bars"));
        for (size_t i = 0; i < want.counts.size(); ++i) {
            const double expect = static_cast<double>(want.counts[i]) * plot_h / h.count_top();
            EXPECT_NEAR(heights[i], expect, 1.0) << "bar " << i << " from " << want.first + 5 * int64_t(i)
                                                 << " of count " << want.counts[i];
        }
        // The markers start at the ends of the values; each dragged from
        // its place to a value's column, the high one then a key to the right.
        EXPECT_EQ(h.low(), *std::min_element(region.begin(), region.end()));
        EXPECT_EQ(h.high(), *std::max_element(region.begin(), region.end()));
        const int y = (h.plot().top + h.plot().bottom) / 2;
        drag(POINT{h.x_of(h.low()), y}, POINT{h.x_of(low), y});
        EXPECT_TRUE(until([&] { return h.low() == low; })) << h.low();
        drag(POINT{h.x_of(h.high()), y}, POINT{h.x_of(high), y});
        EXPECT_TRUE(until([&] { return h.high() == high; })) << h.high();
        key(XK_Right);
        EXPECT_TRUE(until([&] { return h.high() == high + 1; })) << h.high();
        shown("histogram_markers");
        click(GetDlgItem(h.window(), histogram_control::apply_id));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(owner_waited) << "the station's window took input while the histogram held its call";
    EXPECT_TRUE(IsWindowEnabled(top_));
    EXPECT_FALSE(IsWindowVisible(histogram()->window()));
    // The host's questions after Show.
    variant picked, first, second;
    ASSERT_EQ(call(histogram_control::picked_method, {}, &picked), S_OK);
    ASSERT_EQ(call(histogram_control::first_method, {}, &first), S_OK);
    ASSERT_EQ(call(histogram_control::second_method, {}, &second), S_OK);
    EXPECT_EQ(picked.vt, VT_BOOL);
    EXPECT_TRUE(picked.boolVal);
    EXPECT_EQ(first.vt, VT_R4);
    EXPECT_EQ(first.fltVal, static_cast<float>(low));
    EXPECT_EQ(second.fltVal, static_cast<float>(high + 1));
    ASSERT_EQ(sink_->heard.size(), 1u);
    EXPECT_EQ(sink_->heard[0].first, histogram_control::picked_event);
    EXPECT_EQ(sink_->heard[0].second, (std::vector<double>{low, high + 1.0}));
}

TEST_F(HistogramX11, TheNextClickIsANewHistogramAndEscapePicksNothing) {
    hand(fixture_region(40, 30, -43));
    EXPECT_EQ(show([&] { key(XK_Escape); }), 1);
    // The host's second click: only its values are shown.
    const std::vector<int32_t> second = fixture_region(12, 10, 300);
    const expected_bars want = numpy_like(second);
    hand(second);
    const int32_t rc = show([&] {
        histogram_control& h = *histogram();
        EXPECT_EQ(h.counts().lowest(), 300);
        EXPECT_EQ(h.bars().first, want.first);
        ASSERT_EQ(h.bars().counts, want.counts);
        const int plot_h = h.plot().bottom - h.plot().top;
        const std::vector<int> heights = bar_heights(shown("histogram_second"));
        for (size_t i = 0; i < want.counts.size(); ++i)
            EXPECT_NEAR(heights[i], static_cast<double>(want.counts[i]) * plot_h / h.count_top(), 1.0) << i;
        key(XK_Escape);
    });
    EXPECT_EQ(rc, 1);
    variant picked;
    ASSERT_EQ(call(histogram_control::picked_method, {}, &picked), S_OK);
    EXPECT_FALSE(picked.boolVal);
    EXPECT_TRUE(sink_->heard.empty());
    // What the control refuses from a host: a negative count, a number that
    // is none; nothing handed shows nothing.
    EXPECT_NE(call(histogram_control::bin_method, {variant::i4(5), variant::i4(-3)}), S_OK);
    EXPECT_NE(call(histogram_control::bin_method, {variant::r8(NAN), variant::i4(3)}), S_OK);
    EXPECT_NE(call(histogram_control::bin_method, {variant::i4(5)}), S_OK);
}

TEST_F(HistogramX11, AShowWithNothingHandedShowsNothing) {
    variant result, picked;
    ASSERT_EQ(call(histogram_control::show_method, {}, &result), S_OK);
    EXPECT_EQ(result.lVal, 1);
    EXPECT_FALSE(histogram()->window());
    ASSERT_EQ(call(histogram_control::picked_method, {}, &picked), S_OK);
    EXPECT_FALSE(picked.boolVal);
}

}  // namespace
