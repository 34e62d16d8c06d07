// The cine of one series in its own window, on the test kit's display and
// virtual clock, over a series whose drawing is recorded: its buttons, its
// timer and ticks, Next while playing, the rate rule, collapsing when the
// pointer leaves, and where the row goes over a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "display/controller/interface_controller.h"
#include "imaging/server/ip_image_server_request.h"
#include "port/mm/mmsystem.h"
#include "port/testkit/display.h"
#include "shell/seam/shell_messages.h"
#include "archive/qdz_object.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/individual_cine.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;
using namespace std::chrono_literals;

namespace {

// Every image reference here is null, and the overrides that would prepare or draw an image just
// return 0, so the real stepping and timing code runs without picture data.
class drawn_series : public cine_series_class {
public:
    // The size of the bound vector sets how many images the series has. With n = 6 the positions
    // run 0 to 5.
    explicit drawn_series(int32_t n) : cine_series_class(widget_series_ref()) {
        bind_entries(std::vector<image_tree_ref>(static_cast<size_t>(n)));
    }
    int initialize(int32_t) override { return 0; }
    int update_series_properties(int32_t) override { return 0; }
    // Noting the position at the moment of drawing lets a test check both how many pictures were
    // drawn and their order. A step that draws nothing adds no entry.
    int refresh_widget_on_screen(const image_tree_ref&, const widget_image_ref&, int32_t, int32_t, int32_t,
                                 int32_t) override {
        shown.push_back(get_position());
        return 0;
    }
    std::vector<int32_t> shown;
};

// With the virtual clock, time moves as a test runs the display, so periods such as 40 ms can be
// checked exactly without real waiting.
port::test::display_options virtual_display() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(200);
    return o;
}

// Wraps the real window to count its ticks and to let a test set its busy state by hand, while the
// base class still does all the work.
struct counted_window : individual_cine_series_dialog_class_nt {
    // The count goes up before the base class runs, so a tick it refuses or cuts short is counted
    // too.
    int timer_fired() override {
        ++ticks;
        return individual_cine_series_dialog_class_nt::timer_fired();
    }
    void set_busy(int32_t value) { busy = value; }
    int ticks = 0;
};

// A window with its series bound and a rate of 25 a second, which is a 40 ms interval. It is not
// started: a test calls startup_individual_cine or start itself.
struct playing_window {
    // The checks are EXPECT because a fatal ASSERT returns from the function and cannot be used in
    // a constructor.
    explicit playing_window(int32_t frames) : series(new drawn_series(frames)) {
        EXPECT_TRUE(window.Create(INDIVIDUAL_CINE_TEMPLATE, nullptr));
        window.set_cine_series(cine_series_ref(series));
        EXPECT_EQ(window.set_frame_rate(25.0f), 0);
    }
    ~playing_window() { window.close(); }
    counted_window window;
    // A plain pointer for reading the record. The counted reference was handed to the window, so
    // use this only while the window still holds the series.
    drawn_series* series;
};

// Gives the middle in screen coordinates, the form the simulated pointer is moved in. For example,
// edges 100 and 140 give 120.
POINT centre(port::afx::CWnd* w) {
    RECT r{};
    w->GetWindowRect(&r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(IndividualCine, FourButtonsInOneRowWithAMarginAround) {
    port::test::display d(virtual_display());
    playing_window p(6);
    // Starts below zero so that the first button passes the order check even at the screen's left
    // edge.
    int32_t right = -1;
    for (int32_t id : {INDIVIDUAL_CINE_PREVIOUS, INDIVIDUAL_CINE_PLAY, INDIVIDUAL_CINE_NEXT, INDIVIDUAL_CINE_PIN}) {
        CMultibutton* b = p.window.button(id);
        ASSERT_TRUE(b) << id;
        RECT r{};
        b->GetWindowRect(&r);
        // Equality is allowed because a rectangle's right edge lies one past its last pixel, so
        // buttons that touch do not overlap.
        EXPECT_GE(r.left, right) << "button " << id << " left of the one before";
        right = r.right;
    }
    RECT w{};
    p.window.GetWindowRect(&w);
    // The margin constant is the total added to the width and to the height, not an amount for
    // each side.
    EXPECT_EQ(w.right - w.left, p.window.panel_width + INDIVIDUAL_CINE_MARGIN);
    EXPECT_EQ(w.bottom - w.top, p.window.panel_height + INDIVIDUAL_CINE_MARGIN);
    // Four buttons, each as wide as the row is high, fill the row without gaps.
    EXPECT_EQ(p.window.panel_width, 4 * p.window.panel_height);
}

TEST(IndividualCine, AWindowTheControllerTookOffTheRouterGoesWithoutAnError) {
    port::test::display d(virtual_display());
    create_message_router();
    rq_log_capture log;
    {
        // The inner block destroys the window before the log is read, so an error logged by its
        // destructor would be caught as well as one from close.
        counted_window window;
        ASSERT_TRUE(window.Create(INDIVIDUAL_CINE_TEMPLATE, nullptr));
        // Registers only if Create has not already done so, so the unregister below starts from a
        // registered window either way.
        if (!get_message_router()->is_registered(&window)) ASSERT_EQ(window.register_with_router(), 0);
        // Takes the window off the router first, so that close finds it already gone and must
        // accept that quietly.
        window.unregister_from_router();
        window.close();
    }
    EXPECT_FALSE(rq_logged(log, 'E', "is not registered"));
    release_message_router();
}

TEST(IndividualCine, RatesNotAboveZeroAreRefused) {
    port::test::display d(virtual_display());
    playing_window p(6);
    // NaN needs its own case because it compares false with everything, so a plain "rate <= 0"
    // check would let it through. Infinity is above zero and yet is refused too.
    for (float rate : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(p.window.set_frame_rate(rate), -1) << rate;
        // 40 is the interval from the 25 a second set at construction. A refused rate must change
        // nothing.
        EXPECT_EQ(p.window.get_timer_interval(), 40) << rate << " left the interval";
    }
    // 1000 / 2000 is half a millisecond, which as a whole number could become 0. The interval is
    // held at 1 instead.
    EXPECT_EQ(p.window.set_frame_rate(2000.0f), 0);
    EXPECT_EQ(p.window.get_timer_interval(), 1) << "never a zero interval";
    // 1000 / 1e-30 is 1e33 ms, far beyond a 32-bit integer, so the value has to be limited before
    // it is converted.
    EXPECT_EQ(p.window.set_frame_rate(1e-30f), 0);
    EXPECT_EQ(p.window.get_timer_interval(), int32_t(port::win::MM_TIMER_PERIOD_MAX)) << "no overflow";
}

TEST(IndividualCine, PlaysOnItsOwnTimerAndNextWhilePlayingStopsOnTheNextImage) {
    port::test::display d(virtual_display());
    playing_window p(6);
    ASSERT_EQ(p.window.startup_individual_cine(), 0);
    ASSERT_NE(p.window.timer_id(), 0u);
    EXPECT_EQ(p.window.button(INDIVIDUAL_CINE_PLAY)->get_current_state(), 1) << "the play button shows Stop";
    // Eight ticks at 40 ms take about 320 ms of virtual time, so the 2000 ms limit is reached only
    // if playing has stalled.
    EXPECT_TRUE(d.run_until([&] { return p.window.ticks >= 8; }, 2000ms));
    EXPECT_EQ(p.window.timer_period(), 40);
    // A loop over six images: the shown positions go round in order.
    const std::vector<int32_t>& shown = p.series->shown;
    ASSERT_GE(shown.size(), 8u);
    // The remainder covers the wrap: after position 5 comes (5 + 1) % 6 = 0.
    for (size_t k = 1; k < shown.size(); ++k) EXPECT_EQ(shown[k], (shown[k - 1] + 1) % 6) << k;

    // The click goes through the simulated pointer while cine still runs, so the button's own
    // handling has to stop the timer and then step once.
    const POINT next = centre(p.window.button(INDIVIDUAL_CINE_NEXT));
    d.input().move(next.x, next.y).click(port::test::button::left);
    EXPECT_EQ(p.window.is_running(), 0);
    EXPECT_EQ(p.window.timer_id(), 0u);
    EXPECT_EQ(p.window.button(INDIVIDUAL_CINE_PLAY)->get_current_state(), 0) << "Play again";
    const int32_t last = p.series->shown.back();
    // The reference shown follows the live record, so its last entry is now the picture Next drew
    // and the one before it is where playing stopped.
    EXPECT_EQ(last, (shown[shown.size() - 2] + 1) % 6) << "Next shows the image after the one stopped on";
    const int stopped = p.window.ticks;
    // The condition is never true, so the full 400 ms pass. That is ten intervals of 40 ms in
    // which a timer left running would have ticked.
    d.run_until([] { return false; }, 400ms);
    EXPECT_EQ(p.window.ticks, stopped) << "no tick after stop";
    EXPECT_EQ(p.series->shown.back(), last);

    const POINT previous = centre(p.window.button(INDIVIDUAL_CINE_PREVIOUS));
    // If Next ended on 4, Previous shows 3. If it had wrapped to 0, the last entry stays 0, since
    // Previous does not wrap.
    d.input().move(previous.x, previous.y).click(port::test::button::left);
    // At the low trim a step back shows nothing more.
    EXPECT_EQ(p.series->shown.back(), last > 0 ? last - 1 : 0);
}

namespace {

// A series of real image nodes whose read-ahead requests are made without
// cells or files: each names its image's place, so the server's queue
// shows the order they were asked in.
class read_ahead_series : public drawn_series {
public:
    // The base class first binds n null references. They are replaced by distinct nodes because
    // requests are matched to images by comparison, and equal null references would all be found
    // at place 0.
    explicit read_ahead_series(int32_t n) : drawn_series(n) {
        qdz_object_class row;
        std::vector<image_tree_ref> images;
        for (int32_t k = 0; k < n; ++k) images.push_back(image_tree_ref(new image_tree_class(row)));
        bind_entries(images);
    }
    // Turns the image back into its place in the series, records it, and makes a request carrying
    // that place. An image that is not in the series would be recorded as the series size.
    int build_read_ahead_request(const image_tree_ref& image,
                                 norva_ref_ptr<ip_image_server_request_class>& out) override {
        const std::vector<image_tree_ref>& e = get_entries();
        const int32_t k = static_cast<int32_t>(std::find(e.begin(), e.end(), image) - e.begin());
        asked.push_back(k);
        out = new ip_image_server_request_class("/nonexistent/cine", "/nonexistent/cine", 0, k, 0, 0, 0, nullptr,
                                                -1, -1, -1, -1, -1, 1.0f, 0, 0, 0, 0, 2, 0, nullptr, "", 0, 0);
        // This extra reference keeps the request alive after the server lets it go, so that a test
        // can still look at its list_kind after a stop.
        handed.push_back(out);
        return 0;
    }
    std::vector<int32_t> asked;
    std::vector<norva_ref_ptr<ip_image_server_request_class>> handed;
};

// A request counts as queued in either prefetch list, pending or parked, so the checks do not
// depend on which of the two the server chose.
bool queued(const norva_ref_ptr<ip_image_server_request_class>& r) {
    return r->list_kind == IS_LIST_PREFETCH_PENDING || r->list_kind == IS_LIST_PREFETCH_PARKED;
}

// The program's controller and its image server with its worker, for the
// length of a test.
struct installed_controller {
    // The global accessor gets only a plain pointer. The counted reference in this struct is what
    // keeps the controller alive.
    installed_controller() : controller(new interface_controller_class) { the_image_controller() = controller.get(); }
    // The global pointer is cleared before the controller is cleaned up and released, so nothing
    // can reach it half gone. The companions are then reset so that no state passes to the next
    // test.
    ~installed_controller() {
        the_image_controller() = nullptr;
        controller->cleanup_for_exit();
        controller.release();
        get_controller_companions() = controller_companions();
    }
    norva_ref_ptr<interface_controller_class> controller;
};

}  // namespace

TEST(CineController, EveryNthTickQueuesTheSeriesNextImagesAndStopForgetsThem) {
    installed_controller installed;
    // No window or timer is made: the playing state is set directly and the test calls timer_fired
    // itself, so the tick count is exact.
    struct ticking : cine_controller_dialog_class {
        ticking() {
            for (int32_t n : {6, 4}) cine_series_list.push_back(cine_series_ref(new read_ahead_series(n)));
            number_of_series = 2;
            settings.member(5) = 1;
            prefetch_requests_per_series = 3;
            playing = 1;
        }
        // The cast down is valid because the constructor puts only read_ahead_series objects in
        // the list.
        read_ahead_series& series(size_t k) { return static_cast<read_ahead_series&>(*cine_series_list[k]); }
    } c;
    // Ticks 1 to 5 from a tick counter of 1: the third asks for three each.
    for (int tick = 0; tick < 5; ++tick) c.timer_fired();
    // The exact match also shows that just one read-ahead happened in the five ticks, as a second
    // would have added more places.
    EXPECT_EQ(c.series(0).asked, (std::vector<int32_t>{1, 2, 3})) << "after the first image, in loop order";
    EXPECT_EQ(c.series(1).asked, (std::vector<int32_t>{1, 2, 3}));
    for (size_t k = 0; k < 2; ++k)
        for (const auto& r : c.series(k).handed) EXPECT_TRUE(queued(r)) << "series " << k;
    // Stopping must take the requests off the server's lists. Otherwise it would go on reading
    // images for a cine that has ended.
    c.stop();
    for (size_t k = 0; k < 2; ++k)
        for (const auto& r : c.series(k).handed) EXPECT_FALSE(queued(r)) << "series " << k << " queued after stop";
}

TEST(IndividualCine, PlayingReadsAheadInLoopOrderAndStopForgetsWhatIsQueued) {
    port::test::display d(virtual_display());
    // The program's controller and its image server with its worker.
    installed_controller installed;
    interface_controller_class* controller = installed.controller.get();
    {
        // The block closes and destroys the window while the controller and its image server still
        // exist, since the window's requests are queued there.
        counted_window window;
        ASSERT_TRUE(window.Create(INDIVIDUAL_CINE_TEMPLATE, nullptr));
        read_ahead_series* series = new read_ahead_series(6);
        window.set_cine_series(cine_series_ref(series));
        cine_settings settings;
        settings.member(5) = 1;
        window.set_cine_settings(settings);
        ASSERT_EQ(window.set_frame_rate(25.0f), 0);
        ASSERT_EQ(window.startup_individual_cine(), 0);
        // Every twelfth tick, twice.
        ASSERT_TRUE(d.run_until([&] { return series->asked.size() >= 12; }, 5000ms));
        EXPECT_GE(window.ticks, INDIVIDUAL_CINE_READ_AHEAD_EVERY);
        // Six images with two read-aheads give 6 + 6 = 12. The exact count fails if one pass asks
        // for the same image twice.
        ASSERT_EQ(series->asked.size(), 12u) << "six images each time, never more than the series holds";
        // From the image after the one shown, wrapping at the high trim, and
        // the second walk goes on where the first ended.
        for (size_t k = 0; k < series->asked.size(); ++k) EXPECT_EQ(series->asked[k], int32_t((k + 1) % 6)) << k;
        // Without a header the server keeps them aside until one is read:
        // the latest six stand in its prefetch queue.
        for (size_t k = 6; k < series->handed.size(); ++k) EXPECT_TRUE(queued(series->handed[k])) << k;

        window.stop();
        ip_image_server_class& server = controller->get_image_server();
        // Looks at the server's own list, while the loop below looks at the state kept in each
        // request. Both have to agree that nothing is left.
        EXPECT_EQ(server.request_lists()->first_prefetch_request(), nullptr);
        // Goes from 0, not 6, so the requests of the first read-ahead are covered as well.
        for (size_t k = 0; k < series->handed.size(); ++k)
            EXPECT_FALSE(queued(series->handed[k])) << k << " still queued after stop";
        window.close();
    }
}

TEST(IndividualCine, ASlowTickSlowsTheTimerAndNeverMoreThanThreePending) {
    port::test::display d(virtual_display());
    playing_window p(6);
    // Periods the real timer never reaches while the test calls its part
    // (a real event waiting on the lock a direct call holds would never end).
    p.window.missed_wait_ms = 3000;
    // Half an image a second is a 2000 ms interval, clearly different from the 3000 ms
    // missed-frame period, so the table can tell which one is in use.
    ASSERT_EQ(p.window.set_frame_rate(0.5f), 0);
    ASSERT_EQ(p.window.start(), 0);
    // Set by hand because start is called directly here instead of startup_individual_cine.
    p.series->running = 1;
    // The rows build on each other: pending ticks carry over from one row to the next, so their
    // order matters.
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
        // Calls the timer's part directly. The display is not run between calls, so posted ticks
        // are not taken up and the count climbs 0, 1, 2, 3, then stays at 3.
        p.window.timer_tick();
        EXPECT_EQ(p.window.timer_period(), c.period) << c.busy;
        EXPECT_EQ(p.window.pending_ticks(), c.pending) << c.busy;
    }
    p.window.stop();
    // Stands for a timer event that arrives just after the stop. It must not start the timer
    // again.
    p.window.timer_tick();
    EXPECT_EQ(p.window.timer_id(), 0u) << "a stopped window's timer is never set again";
}

TEST(IndividualCine, UnpinnedItShrinksToAStripAwayFromThePointer) {
    port::test::display d(virtual_display());
    playing_window p(6);
    // Moves the window without resizing it, so that the point (5, 5) used below lies outside it.
    p.window.SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    p.window.ShowWindow(SW_SHOWNOACTIVATE);
    RECT full{};
    p.window.GetWindowRect(&full);
    const POINT pin = centre(p.window.button(INDIVIDUAL_CINE_PIN));
    d.input().move(pin.x, pin.y).click(port::test::button::left);
    ASSERT_EQ(p.window.is_pinned(), 0);
    // Taken before the pointer leaves, so the check below measures the whole delay until the
    // window collapses.
    const uint64_t left_at = d.clock()->monotonic_ms();
    d.input().move(5, 5);
    EXPECT_TRUE(d.run_until([&] { return p.window.is_collapsed() == 1; }, 2000ms));
    // The pointer is looked at periodically, so collapsing may take up to one watch period but no
    // longer.
    EXPECT_LE(d.clock()->monotonic_ms(), left_at + INDIVIDUAL_CINE_WATCH_MS);
    RECT strip{};
    p.window.GetWindowRect(&strip);
    EXPECT_EQ(strip.bottom - strip.top, INDIVIDUAL_CINE_COLLAPSED_HEIGHT);
    // Only the height shrinks. The strip keeps the full width, so the user finds it where the row
    // was.
    EXPECT_EQ(strip.left, full.left);
    EXPECT_EQ(strip.right, full.right);
    // Three pixels in from the full window's top left corner, a point the strip has to cover for
    // the pointer to open it again.
    d.input().move(full.left + 3, full.top + 3);
    EXPECT_TRUE(d.run_until([&] { return p.window.is_collapsed() == 0; }, 2000ms));
    RECT back{};
    p.window.GetWindowRect(&back);
    EXPECT_EQ(back.bottom - back.top, full.bottom - full.top);
}

TEST(IndividualCine, TheRowSitsCentredOverItsCellOrInsideItsScreen) {
    struct place_case {
        const char* what;
        // All values are on one horizontal axis in screen coordinates. The last field is the
        // expected left edge of the row.
        int32_t cell_left, cell_width, width, screen_left, screen_width, left;
    } cases[] = {
        {"centred over a wide cell", 100, 400, 200, 0, 1280, 200},
        {"a narrow cell: from its left edge", 100, 150, 200, 0, 1280, 100},
        {"a narrow cell at the right edge: moved left", 1200, 80, 200, 0, 1280, 1080},
        {"on a second screen", 2500, 60, 200, 1280, 1280, 2360},
        {"wider than its screen: at the screen's left", 10, 40, 300, 0, 200, 0},
    };
    // Centred: 100 + (400 - 200) / 2 = 200. At the right edge: 1200 + 200 passes 1280, so 1280 -
    // 200 = 1080. On the second screen: 1280 + 1280 - 200 = 2360. For a row wider than its screen,
    // 200 - 300 is negative, and the screen's left edge wins.
    for (const place_case& c : cases)
        EXPECT_EQ(individual_cine_left(c.cell_left, c.cell_width, c.width, c.screen_left, c.screen_width), c.left)
            << c.what;
}

// The window exists but set_cine_series was not called, so each operation has to check for a
// series and return -1 before using it.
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
    // The switch has to fail as a whole: the mode and the count of single windows checked next
    // must be as they were before the call.
    EXPECT_EQ(c.switch_to_individual_series(1), -1);
    EXPECT_EQ(c.mode_number, CINE_STUDY_MODE) << "no window could be made: study cine goes on";
    EXPECT_EQ(c.individual_count(), 0u);
    EXPECT_EQ(c.remove_ind_cine_off_screen(1), -1) << "nothing plays alone";
    c.DestroyWindow();
}

TEST(CinePresentation, AnInvertReportsItsChangeAndCineGoesOnPlaying) {
    port::test::display d(virtual_display());
    create_message_router();
    std::vector<std::string> heard;
    std::vector<int32_t> kinds;
    seam_test::recorder saves("saves", &heard, {update_save_state_message});
    ASSERT_TRUE(saves.make());
    ASSERT_EQ(saves.register_with_router(), 0);
    // The second word of the message carries the kind of change. The length is checked first so
    // that a shorter message is not read past its end.
    saves.on_message = [&](uint32_t, shell_word* w, int n) {
        if (n >= 2) kinds.push_back(static_cast<int32_t>(w[1]));
    };
    struct controller : cine_controller_dialog_class_nt {
        controller() {
            // Two series, so that a single report for the whole study can be told from one report
            // for each series.
            for (int32_t n : {8, 5}) cine_series_list.push_back(cine_series_ref(new drawn_series(n)));
            number_of_series = 2;
        }
    } c;
    ASSERT_TRUE(c.Create(MODE_DIALOG_TEMPLATE, nullptr));
    ASSERT_EQ(c.register_with_router(), 0);
    c.set_frame_rate(0.5f);
    c.play();
    ASSERT_EQ(c.invert(), 0);
    EXPECT_EQ(kinds, (std::vector<int32_t>{CINE_PRESENTATION_CHANGE, CINE_PRESENTATION_CHANGE}))
        << "one report per series";
    EXPECT_EQ(c.playing.load(), 1) << "a presentation change does not end cine";
    // The playing flag alone could stay set with the timer gone, so the timer is checked as well.
    EXPECT_NE(c.timer_id(), 0u);
    // Cine is stopped and both windows leave the router before they are destroyed. The router
    // itself is released last.
    c.stop();
    c.unregister_from_router();
    saves.unregister_from_router();
    c.DestroyWindow();
    saves.DestroyWindow();
    release_message_router();
}

// A user granted nothing: the device's keys that start the cine tool do
// nothing, and each kind of key says so once, however many come.
TEST(CineKeys, TheDevicesKeysUnderNoRightDoNothingAndSayItOncePerKind) {
    port::test::display d(virtual_display());
    installed_controller installed;
    // Answers every feature query with 1 and leaves the output word unwritten. The refusals
    // expected below rest on this answer.
    struct no_rights : rq_all_rights {
        int get_feature_word(norva_database_class*, const char*, const char*, int32_t*) override { return 1; }
    } rights;
    struct controller : cine_controller_dialog_class_nt {
        controller() {
            cine_series_list.push_back(cine_series_ref(new drawn_series(8)));
            number_of_series = 1;
        }
        // A study counts as displayed, so the keys are not ignored for want of one and the missing
        // right is what holds them back.
        bool study_displayed() override { return true; }
    } c;
    ASSERT_TRUE(c.Create(MODE_DIALOG_TEMPLATE, nullptr));
    // A precondition: the keys must have to start the cine tool, because the right is asked for at
    // that point.
    ASSERT_NE(installed.controller->get_current_operating_mode(), CINE_TOOL_MODE);
    rq_log_capture log;
    // Five turns of four kinds make 20 key events, which must still give only four log lines.
    for (int turn = 0; turn < 5; ++turn) {
        // The handlers return 1 even when they do nothing, so the result cannot show the refusal.
        // The state and the log are checked instead.
        EXPECT_EQ(c.OnJsJogWheel(1, 10), 1);
        EXPECT_EQ(c.OnJsShuttle(3), 1);
        EXPECT_EQ(c.OnJsKeyUp(4), 1);
        EXPECT_EQ(c.OnJsRing(CINE_JS_OUTER_RING, 1, 4), 1);
    }
    EXPECT_EQ(c.playing.load(), 0);
    EXPECT_EQ(c.cine_series_list[0]->get_position(), 0);
    const std::string text = log.text();
    size_t lines = 0;
    // Counts how often the text occurs, searching on from one character past each find.
    for (size_t at = text.find("may not use mode 36"); at != std::string::npos;
         at = text.find("may not use mode 36", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << text;
    // The space after the number keeps one kind from matching the start of a longer number, as 1
    // would match 12.
    for (uint32_t kind : {CINE_JS_JOG_WHEEL, CINE_JS_SHUTTLE, CINE_JS_KEY_UP, CINE_JS_OUTER_RING})
        EXPECT_NE(text.find("keys of kind " + std::to_string(kind) + " "), std::string::npos) << kind << text;
    c.DestroyWindow();
}

TEST(CineKeys, KeypadOptionAndShiftRowsAndTheFurtherPatientsKeys) {
    port::test::display d(virtual_display());
    create_message_router();
    std::vector<std::string> heard;
    seam_test::recorder hides("hides", &heard, {hide_dialogs_message});
    ASSERT_TRUE(hides.make());
    ASSERT_EQ(hides.register_with_router(), 0);
    struct controller : cine_controller_dialog_class_nt {
        controller() {
            cine_series_list.push_back(cine_series_ref(new drawn_series(8)));
            number_of_series = 1;
        }
        // The test switches this between rows to act out a controller with and without a study on
        // screen.
        bool study_displayed() override { return shown; }
        bool shown = true;
    } c;
    ASSERT_TRUE(c.Create(MODE_DIALOG_TEMPLATE, nullptr));
    c.set_frame_rate(0.5f);
    // The modifiers travel in the two top bits of the key word, so 3 | option is still key 3 once
    // those bits are masked off.
    const uint32_t shift = 1u << 31, option = 1u << 30;
    struct key_case {
        const char* what;
        bool study;
        uint32_t key;
        int32_t playing_after;
        size_t hides_after;
    } cases[] = {
        {"no study: the key does nothing", false, 3, 1, 0},
        {"Option with 3 closes the pop-ups and plays on", true, 3 | option, 1, 1},
        {"Shift with 3 stops as 3 alone", true, 3 | shift, 0, 0},
        {"3 alone stops", true, 3, 0, 0},
    };
    // Each row starts playing afresh with an empty record and stops at its end, so the rows do not
    // depend on each other, unlike the device keys below.
    for (const key_case& k : cases) {
        heard.clear();
        c.shown = k.study;
        c.play();
        EXPECT_EQ(c.OnEMJKey(k.key, 1), 1) << k.what;
        EXPECT_EQ(c.playing.load(), k.playing_after) << k.what;
        EXPECT_EQ(heard.size(), k.hides_after) << k.what;
        c.stop();
    }
    // The device's keys 9 to 12 open, steer and close the further patients.
    struct jog_case {
        int32_t key;
        int32_t open_after;
    } jogs[] = {{9, 1}, {14, 1}, {10, 1}, {9, 0}, {9, 1}, {12, 0}, {12, 0}, {9, 1}, {11, 0}};
    // The state carries from row to row. Key 9 toggles: it opens, and pressed again it closes.
    // Keys 14 and 10 leave an open list open. Keys 11 and 12 close it, and a second 12 on a closed
    // list leaves it closed.
    for (const jog_case& j : jogs) {
        EXPECT_EQ(c.OnJsKeyUp(j.key), 1);
        EXPECT_EQ(c.more_patients_open(), j.open_after) << "key " << j.key;
    }
    c.DestroyWindow();
    hides.unregister_from_router();
    hides.DestroyWindow();
    release_message_router();
}
