// The cine of one series in its own window, on the test kit's display and
// virtual clock, over a series whose drawing is recorded: its buttons, its
// timer and ticks, Next while playing, the rate rule, collapsing when the
// pointer leaves, and where the row goes over a cell.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "port/testkit/display.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/individual_cine.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;
using namespace std::chrono_literals;

namespace {

class drawn_series : public cine_series_class {
public:
    explicit drawn_series(int32_t n) : cine_series_class(widget_series_ref()) {
        bind_entries(std::vector<image_tree_ref>(static_cast<size_t>(n)));
    }
    int initialize(int32_t) override { return 0; }
    int update_series_properties(int32_t) override { return 0; }
    int refresh_widget_on_screen(const image_tree_ref&, const widget_image_ref&, int32_t, int32_t, int32_t,
                                 int32_t) override {
        shown.push_back(get_position());
        return 0;
    }
    std::vector<int32_t> shown;
};

port::test::display_options virtual_display() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(200);
    return o;
}

struct counted_window : individual_cine_series_dialog_class_nt {
    int timer_fired() override {
        ++ticks;
        return individual_cine_series_dialog_class_nt::timer_fired();
    }
    void set_busy(int32_t value) { busy = value; }
    int ticks = 0;
};

struct playing_window {
    explicit playing_window(int32_t frames) : series(new drawn_series(frames)) {
        EXPECT_TRUE(window.Create(INDIVIDUAL_CINE_TEMPLATE, nullptr));
        window.set_cine_series(cine_series_ref(series));
        EXPECT_EQ(window.set_frame_rate(25.0f), 0);
    }
    ~playing_window() { window.close(); }
    counted_window window;
    drawn_series* series;
};

POINT centre(port::afx::CWnd* w) {
    RECT r{};
    w->GetWindowRect(&r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(IndividualCine, FourButtonsInOneRowWithAMarginAround) {
    port::test::display d(virtual_display());
    playing_window p(6);
    int32_t right = -1;
    for (int32_t id : {INDIVIDUAL_CINE_PREVIOUS, INDIVIDUAL_CINE_PLAY, INDIVIDUAL_CINE_NEXT, INDIVIDUAL_CINE_PIN}) {
        CMultibutton* b = p.window.button(id);
        ASSERT_TRUE(b) << id;
        RECT r{};
        b->GetWindowRect(&r);
        EXPECT_GE(r.left, right) << "button " << id << " left of the one before";
        right = r.right;
    }
    RECT w{};
    p.window.GetWindowRect(&w);
    EXPECT_EQ(w.right - w.left, p.window.panel_width + INDIVIDUAL_CINE_MARGIN);
    EXPECT_EQ(w.bottom - w.top, p.window.panel_height + INDIVIDUAL_CINE_MARGIN);
    EXPECT_EQ(p.window.panel_width, 4 * p.window.panel_height);
}

TEST(IndividualCine, RatesNotAboveZeroAreRefused) {
    port::test::display d(virtual_display());
    playing_window p(6);
    for (float rate : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(p.window.set_frame_rate(rate), -1) << rate;
        EXPECT_EQ(p.window.get_timer_interval(), 40) << rate << " left the interval";
    }
    EXPECT_EQ(p.window.set_frame_rate(2000.0f), 0);
    EXPECT_EQ(p.window.get_timer_interval(), 1) << "never a zero interval";
}

TEST(IndividualCine, PlaysOnItsOwnTimerAndNextWhilePlayingStopsOnTheNextImage) {
    port::test::display d(virtual_display());
    playing_window p(6);
    ASSERT_EQ(p.window.startup_individual_cine(), 0);
    ASSERT_NE(p.window.timer_id(), 0u);
    EXPECT_EQ(p.window.button(INDIVIDUAL_CINE_PLAY)->get_current_state(), 1) << "the play button shows Stop";
    EXPECT_TRUE(d.run_until([&] { return p.window.ticks >= 8; }, 2000ms));
    EXPECT_EQ(p.window.timer_period(), 40);
    // A loop over six images: the shown positions go round in order.
    const std::vector<int32_t>& shown = p.series->shown;
    ASSERT_GE(shown.size(), 8u);
    for (size_t k = 1; k < shown.size(); ++k) EXPECT_EQ(shown[k], (shown[k - 1] + 1) % 6) << k;

    const POINT next = centre(p.window.button(INDIVIDUAL_CINE_NEXT));
    d.input().move(next.x, next.y).click(port::test::button::left);
    EXPECT_EQ(p.window.is_running(), 0);
    EXPECT_EQ(p.window.timer_id(), 0u);
    EXPECT_EQ(p.window.button(INDIVIDUAL_CINE_PLAY)->get_current_state(), 0) << "Play again";
    const int32_t last = p.series->shown.back();
    EXPECT_EQ(last, (shown[shown.size() - 2] + 1) % 6) << "Next shows the image after the one stopped on";
    const int stopped = p.window.ticks;
    d.run_until([] { return false; }, 400ms);
    EXPECT_EQ(p.window.ticks, stopped) << "no tick after stop";
    EXPECT_EQ(p.series->shown.back(), last);

    const POINT previous = centre(p.window.button(INDIVIDUAL_CINE_PREVIOUS));
    d.input().move(previous.x, previous.y).click(port::test::button::left);
    // At the low trim a step back shows nothing more.
    EXPECT_EQ(p.series->shown.back(), last > 0 ? last - 1 : 0);
}

TEST(IndividualCine, ASlowTickSlowsTheTimerAndNeverMoreThanThreePending) {
    port::test::display d(virtual_display());
    playing_window p(6);
    // Periods the real timer never reaches while the test calls its part
    // (a real event waiting on the lock a direct call holds would never end).
    p.window.missed_wait_ms = 3000;
    ASSERT_EQ(p.window.set_frame_rate(0.5f), 0);
    ASSERT_EQ(p.window.start(), 0);
    p.series->running = 1;
    struct tick_case {
        int32_t busy;
        int32_t period, pending;
    } cases[] = {
        {1, 3000, 0},  // still drawing: the missed-frame period, nothing posted
        {0, 2000, 1},  // caught up: the interval again and one tick
        {0, 2000, 2}, {0, 2000, 3}, {0, 2000, 3},
    };
    for (const tick_case& c : cases) {
        p.window.set_busy(c.busy);
        p.window.timer_tick();
        EXPECT_EQ(p.window.timer_period(), c.period) << c.busy;
        EXPECT_EQ(p.window.pending_ticks(), c.pending) << c.busy;
    }
    p.window.stop();
    p.window.timer_tick();
    EXPECT_EQ(p.window.timer_id(), 0u) << "a stopped window's timer is never set again";
}

TEST(IndividualCine, UnpinnedItShrinksToAStripAwayFromThePointer) {
    port::test::display d(virtual_display());
    playing_window p(6);
    p.window.SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    p.window.ShowWindow(SW_SHOWNOACTIVATE);
    RECT full{};
    p.window.GetWindowRect(&full);
    const POINT pin = centre(p.window.button(INDIVIDUAL_CINE_PIN));
    d.input().move(pin.x, pin.y).click(port::test::button::left);
    ASSERT_EQ(p.window.is_pinned(), 0);
    const uint64_t left_at = d.clock()->monotonic_ms();
    d.input().move(5, 5);
    EXPECT_TRUE(d.run_until([&] { return p.window.is_collapsed() == 1; }, 2000ms));
    EXPECT_LE(d.clock()->monotonic_ms(), left_at + INDIVIDUAL_CINE_WATCH_MS);
    RECT strip{};
    p.window.GetWindowRect(&strip);
    EXPECT_EQ(strip.bottom - strip.top, INDIVIDUAL_CINE_COLLAPSED_HEIGHT);
    EXPECT_EQ(strip.left, full.left);
    EXPECT_EQ(strip.right, full.right);
    d.input().move(full.left + 3, full.top + 3);
    EXPECT_TRUE(d.run_until([&] { return p.window.is_collapsed() == 0; }, 2000ms));
    RECT back{};
    p.window.GetWindowRect(&back);
    EXPECT_EQ(back.bottom - back.top, full.bottom - full.top);
}

TEST(IndividualCine, TheRowSitsCentredOverItsCellOrInsideItsScreen) {
    struct place_case {
        const char* what;
        int32_t cell_left, cell_width, width, screen_left, screen_width, left;
    } cases[] = {
        {"centred over a wide cell", 100, 400, 200, 0, 1280, 200},
        {"a narrow cell: from its left edge", 100, 150, 200, 0, 1280, 100},
        {"a narrow cell at the right edge: moved left", 1200, 80, 200, 0, 1280, 1080},
        {"on a second screen", 2500, 60, 200, 1280, 1280, 2360},
        {"wider than its screen: at the screen's left", 10, 40, 300, 0, 200, 0},
    };
    for (const place_case& c : cases)
        EXPECT_EQ(individual_cine_left(c.cell_left, c.cell_width, c.width, c.screen_left, c.screen_width), c.left)
            << c.what;
}

TEST(IndividualCine, WithoutASeriesEveryOperationIsARefusal) {
    port::test::display d(virtual_display());
    counted_window window;
    ASSERT_TRUE(window.Create(INDIVIDUAL_CINE_TEMPLATE, nullptr));
    EXPECT_EQ(window.startup_individual_cine(), -1);
    EXPECT_EQ(window.initialize(), -1);
    EXPECT_EQ(window.next_image(1), -1);
    EXPECT_EQ(window.prev_image(1), -1);
    EXPECT_EQ(window.set_rock(1), -1);
    EXPECT_EQ(window.place_window(), -1);
    EXPECT_EQ(window.stop_mode(), -1);
    window.close();
}

TEST(IndividualCine, TheControllerWithoutAStationStaysWithTheStudy) {
    port::test::display d(virtual_display());
    struct controller : cine_controller_dialog_class_nt {
        controller() {
            cine_series_list.push_back(cine_series_ref(new drawn_series(10)));
            number_of_series = 1;
        }
    } c;
    ASSERT_TRUE(c.Create(MODE_DIALOG_TEMPLATE, nullptr));
    EXPECT_EQ(c.switch_to_individual_series(1), -1);
    EXPECT_EQ(c.mode_number, CINE_STUDY_MODE) << "no window could be made: study cine goes on";
    EXPECT_EQ(c.individual_count(), 0u);
    EXPECT_EQ(c.remove_ind_cine_off_screen(1), -1) << "nothing plays alone";
    c.DestroyWindow();
}
