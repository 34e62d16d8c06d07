// Cine playback: the stepping of a cine series without a display (its
// drawing recorded), the controller's tick over such series, its rate and
// cache rules, and the window half's multimedia timer on the test kit's
// display and virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "archive/qdz_object.h"
#include "imaging/presentation/presentation_record.h"
#include "port/mm/mmsystem.h"
#include "port/testkit/display.h"
#include "study/displayable_image.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tests/support/log_capture.h"
#include "tools/modes/mode_dialogs.h"

namespace {

// A cine series over n entries of a study of `series` series: what it
// shows is recorded instead of drawn.
class recorded_series : public cine_series_class {
public:
    explicit recorded_series(int32_t n, int32_t series = 1, int32_t at = 0)
        : cine_series_class(widget_series_ref()), series_(series), at_(at) {
        // The entries are empty references: stepping needs only their number, and the override
        // below does not look at the image it is given.
        bind_entries(std::vector<image_tree_ref>(static_cast<size_t>(n)));
    }
    // The position is read at the moment of drawing, so the list holds the order of the images
    // drawn and a step that draws nothing leaves no entry.
    int refresh_widget_on_screen(const image_tree_ref&, const widget_image_ref&, int32_t, int32_t, int32_t,
                                 int32_t) override {
        shown.push_back(get_position());
        return 0;
    }
    // Only the request is kept. at_ does not change, so a second advance would start from the same
    // series again.
    int display_specific_series(int32_t target) override {
        targets.push_back(target);
        return 0;
    }
    std::vector<int32_t> shown;
    std::vector<int32_t> targets;

protected:
    int32_t study_series_count() override { return series_; }
    int32_t current_series_position() override { return at_; }

private:
    int32_t series_, at_;
};

// Returns everything drawn since the list was last cleared, not just the images of these steps. A
// second call on the same series therefore gives the earlier images too.
std::vector<int32_t> run_steps(recorded_series& s, int steps) {
    for (int i = 0; i < steps; ++i) s.cine_next_image();
    return s.shown;
}

}  // namespace

// The first step draws image 0 without moving, so each expected list starts with 0 and the
// movement begins with the second entry.
TEST(CineSeries, TimerStepsLoopRockAndTurn) {
    struct step_case {
        const char* what;
        int32_t rock, direction;
        std::vector<int32_t> shown;
    } cases[] = {
        {"loop forward wraps from high to low", 0, 1, {0, 1, 2, 3, 4, 0, 1}},
        {"rock forward turns at high to high - 1", 1, 1, {0, 1, 2, 3, 4, 3, 2}},
        {"loop backward wraps from low to high", 0, 0, {0, 4, 3, 2, 1, 0, 4}},
        {"rock backward turns at low", 1, 0, {0, 1, 2, 3, 4, 3, 2}},
    };
    for (const step_case& c : cases) {
        recorded_series s(5);
        s.rock = c.rock;
        s.set_direction(c.direction);
        EXPECT_EQ(run_steps(s, static_cast<int>(c.shown.size())), c.shown) << c.what;
    }
}

TEST(CineSeries, ARockTurnAgainstTheDirectionTurnsBackAtTheFarTrim) {
    recorded_series s(4);
    s.rock = 1;
    s.set_direction(0);
    // The first step draws 0. The second finds the position at the low trim with the direction
    // backward, and rocking turns it to 1 instead of wrapping to 3.
    EXPECT_EQ(run_steps(s, 2), (std::vector<int32_t>{0, 1})) << "rock turns forward at the low trim";
    // At the high trim the requested backward direction turns it back
    // whatever the mode.
    s.rock = 0;
    EXPECT_EQ(run_steps(s, 3), (std::vector<int32_t>{0, 1, 2, 3, 2}));
}

namespace {

// A series cell of a study widget whose cells show the study's series from
// a first one on; its paging is recorded (0 forward, 1 back).
class paging_series : public cine_series_class {
public:
    // The study and series are set directly, so the position of the series in the study can be
    // found without anything being loaded or drawn.
    paging_series(const widget_series_ref& w, const study_tree_ref& of, const series_tree_ref& shown)
        : cine_series_class(w) {
        study = of;
        series = shown;
    }
    int page_study(const widget_study_ref&, int32_t back) override {
        pages.push_back(back);
        return 0;
    }
    std::vector<int32_t> pages;
};

}  // namespace

// Five series are shown through two cells. Paging back needs a series before the first cell's, and
// paging forward needs one after those the cells cover: with first = 2 the cells show 2 and 3,
// which leaves 0 and 1 before and 4 after.
TEST(CineSeries, NextAndPreviousSeriesPageOnlyWhileTheStudyHasSeriesBeyondTheCells) {
    qdz_object_class row;
    study_tree_ref study(new study_tree_class(row));
    std::vector<series_tree_ref> all;
    for (int k = 0; k < 5; ++k) {
        all.push_back(series_tree_ref(new series_tree_class(row)));
        study->add_series_to_tail(all.back());
    }
    struct paging_case {
        const char* what;
        int32_t first, cell;
        std::vector<int32_t> pages;  // of next, then previous
    } cases[] = {
        {"the study's first two series: forward alone", 0, 0, {0}},
        {"the last series in the second cell: back alone", 3, 1, {1}},
        {"the last series in the first cell: back alone", 4, 0, {1}},
        {"series in the middle: both ways", 2, 1, {0, 1}},
        {"the first cell's series past the second: forward from the first cell", 1, 0, {0, 1}},
    };
    for (const paging_case& c : cases) {
        widget_study_ref cells(new widget_study_class(screen_layout_ref(), 0, 0, 10, 10));
        std::vector<widget_series_ref> series_cells;
        for (int32_t v = 0; v < 2; ++v) {
            widget_series_ref w(new widget_series_class(screen_layout_ref(), 0, 0, 10, 10));
            cells->add_series_widget(w);
            w->set_val(v);
            // With first = 4 the second cell would ask for index 5, past the five series, so the
            // index is held at 4 and both cells show the last series.
            w->set_associated_series(all[static_cast<size_t>(std::min(c.first + v, 4))]);
            series_cells.push_back(w);
        }
        paging_series cine(series_cells[static_cast<size_t>(c.cell)], study,
                           all[static_cast<size_t>(c.first + c.cell)]);
        // Starts at a value that is no position, so a call that returns 0 without writing its
        // result is caught.
        int32_t first = -1;
        EXPECT_EQ(cine.get_first_series_pos(cells, first), 0) << c.what;
        EXPECT_EQ(first, c.first) << c.what;
        // Both calls return 0 even in the rows where one of them has nowhere to page. Only the
        // recorded pages tell whether the study moved.
        EXPECT_EQ(cine.display_next_series(), 0) << c.what;
        EXPECT_EQ(cine.display_prev_series(), 0) << c.what;
        EXPECT_EQ(cine.pages, c.pages) << c.what;
    }
    // A first cell without a series gives no position: nothing pages.
    widget_study_ref cells(new widget_study_class(screen_layout_ref(), 0, 0, 10, 10));
    widget_series_ref empty(new widget_series_class(screen_layout_ref(), 0, 0, 10, 10));
    cells->add_series_widget(empty);
    empty->set_val(0);
    // The cine series knows its study and its own series here, but the position is taken from the
    // first cell. That cell shows nothing, so the call fails with -1.
    paging_series cine(empty, study, all[0]);
    EXPECT_EQ(cine.display_next_series(), -1);
    EXPECT_TRUE(cine.pages.empty());
}

// The values are fractions of the largest 12-bit value, 4095: 1024 / 4095 is about 0.2501, and
// inverted 1 - 0.2501 is about 0.7499. A result of 0 or of 1 and above is held at 0.0001 or
// 0.9999.
TEST(CineSeries, TheSeriesWindowIsReadBackAsBrightnessAndContrastFractions) {
    struct window_case {
        const char* what;
        int32_t centre, width, invert;
        float brightness, contrast;
    } cases[] = {
        {"a quarter of the 12-bit range each", 1024, 1024, 0, 0.25f, 0.25f},
        {"inverted: brightness from the top", 1024, 1024, 1, 0.75f, 0.25f},
        {"a window wider than the range saturates", 2048, 8190, 0, 2048.0f / 4095, 0.9999f},
        {"a window of one value stays above 0", 0, 0, 0, 0.0001f, 0.0001f},
    };
    for (const window_case& c : cases) {
        // Puts the cell in place from a derived type. The window is then reached from the cell
        // through its image to the lookup table, so all three must be linked before the properties
        // are updated.
        struct read_back : cine_series_class {
            explicit read_back(const widget_image_ref& cell) : cine_series_class(widget_series_ref()) {
                image_cell = cell;
            }
        };
        qdz_object_class row;
        image_tree_ref image(new image_tree_class(row));
        ASSERT_EQ(image->add_displayable(norva_ref_ptr<displayable_image_class>(new displayable_image_class(0))), 0);
        norva_ref_ptr<presentation_lut_class> window(new presentation_lut_class(12));
        window->window_center = c.centre;
        window->window_width = c.width;
        window->invert_on_input = c.invert;
        image->set_presentation_lut(window);
        widget_image_ref cell(new widget_image_class(screen_layout_ref(), 0, 0, 10, 10));
        cell->set_associated_image(image);
        read_back s(cell);
        ASSERT_EQ(s.update_series_properties(0), 0) << c.what;
        // The tolerance lets 0.25 stand for 1024 / 4095, which is 0.00006 away. It still tells
        // 4095 from 4096 as the divisor: 2048 / 4096 is 0.00012 off the third row's value and
        // would fail.
        EXPECT_NEAR(s.brightness_value, c.brightness, 1e-4) << c.what;
        EXPECT_NEAR(s.contrast_value, c.contrast, 1e-4) << c.what;
    }
}

TEST(CineSeries, ManualStepsStopAtTheTrims) {
    recorded_series s(10);
    s.display_next_image(1);  // the first step shows the current image
    s.display_next_image(1);
    EXPECT_EQ(s.get_position(), 1);
    s.shown.clear();
    // Three back from 1 would be -2, so the step is cut to the low trim and image 0 is drawn once.
    // The call returns 0 whether or not it draws, as the next one shows.
    EXPECT_EQ(s.display_prev_image(3), 0);
    EXPECT_EQ(s.shown, (std::vector<int32_t>{0}));
    EXPECT_EQ(s.display_prev_image(3), 0);
    EXPECT_EQ(s.shown, (std::vector<int32_t>{0})) << "nothing drawn at the low trim";
    s.display_last_image();
    EXPECT_EQ(s.get_position(), 9);
    EXPECT_EQ(s.display_next_image(5), 0);
    EXPECT_EQ(s.shown.back(), 9);
    // The two drawings are image 0 and image 9. The last step was already at the high trim, so it
    // added none.
    EXPECT_EQ(s.shown.size(), 2u);
}

TEST(CineSeries, EqualTrimsStandStillOrAdvanceTheSeries) {
    recorded_series still(3);
    // Both trim calls count from 1, so 2 and 2 leave image index 1 as the whole range.
    still.change_low_trim(2);
    still.OnHighTrimChanged(2);
    // Moving the trims can move the position and draw, so the list is emptied to leave only what
    // the timer steps do.
    still.shown.clear();
    run_steps(still, 3);
    EXPECT_TRUE(still.shown.empty());
    recorded_series advancing(3, 2);
    advancing.set_auto_advance(1);
    advancing.change_low_trim(2);
    advancing.OnHighTrimChanged(2);
    // With one image between the trims, a single step is already at the end. Auto-advance then
    // asks for series 1, the one after the current 0, instead of standing still.
    advancing.cine_next_image();
    EXPECT_EQ(advancing.targets, (std::vector<int32_t>{1}));
}

TEST(CineSeries, TrimThumbs) {
    struct trim_case {
        const char* what;
        int32_t position_before, low_trim, position_after, low_after;
    } cases[] = {
        {"a low trim past the position moves it", 2, 5, 4, 4},
        {"a low trim below the position moves only the trim", 6, 3, 6, 2},
        {"0 (index -1) changes nothing", 6, 0, 6, 0},
    };
    for (const trim_case& c : cases) {
        recorded_series s(10);
        // Slider values count from 1 and positions from 0, hence the + 1. Low trim 5 is thus index
        // 4, which pushes position 2 up to 4, while low trim 3 is index 2 and leaves position 6
        // alone.
        s.change_position(c.position_before + 1);
        s.change_low_trim(c.low_trim);
        EXPECT_EQ(s.get_position(), c.position_after) << c.what;
        EXPECT_EQ(s.get_low_trim(), c.low_after) << c.what;
    }
    recorded_series s(10);
    s.change_position(6);
    // Value 4 is index 3, below the current index 5, so the high trim pulls the position down with
    // it.
    s.OnHighTrimChanged(4);
    EXPECT_EQ(s.get_position(), 3);
    EXPECT_EQ(s.change_position(100), 0);
    EXPECT_EQ(s.get_position(), 3) << "clamped to the high trim";
    // Value 11 is index 10, one past the last of ten images. Unlike change_position, which holds
    // 100 at the trim and returns 0, this refuses the value.
    EXPECT_EQ(s.change_low_trim(11), -1) << "past the view";
}

TEST(CineSeries, AutoAdvance) {
    recorded_series alone(4, 1);
    // The request is dropped when the study has one series, as there would be no other series to
    // go to.
    alone.set_auto_advance(1);
    EXPECT_EQ(alone.auto_advance, 0) << "one series keeps auto-advance off";
    struct advance_case {
        int32_t direction, at, target;
    } cases[] = {{1, 2, 0}, {1, 0, 1}, {0, 0, 2}, {0, 2, 1}};
    // The target wraps at both ends of the three series: forward from 2 goes to 0, and backward
    // from 0 goes to 2.
    for (const advance_case& c : cases) {
        recorded_series s(4, 3, c.at);
        s.set_direction(c.direction);
        s.set_auto_advance(1);
        EXPECT_EQ(s.auto_advance_series(), 0);
        EXPECT_EQ(s.targets, (std::vector<int32_t>{c.target})) << c.direction << " from " << c.at;
    }
}

TEST(CineSeries, ReadAhead) {
    struct read_case {
        const char* what;
        int32_t rock, low, high;
        std::vector<int32_t> first, second;
    } cases[] = {
        {"loop wraps once, at most hi - lo + 1", 0, 2, 5, {3, 4, 5, 2}, {3, 4, 5, 2}},
        {"rock stops at the trim", 1, 2, 5, {3, 4, 5}, {}},
    };
    for (const read_case& c : cases) {
        recorded_series s(8);
        s.rock = c.rock;
        // The low trim becomes index 2 and takes the position there from 0, so the read-ahead
        // starts with the image after it, 3.
        s.change_low_trim(c.low + 1);
        s.OnHighTrimChanged(c.high + 1);
        std::vector<int32_t> first, second;
        // Far more is asked for than the range holds. Looping from 2 gives 3, 4, 5 and 2, which is
        // 5 - 2 + 1 = 4 positions, and ends where it began, so the second call gives the same
        // list. Rocking ends at 5, so its second call has nothing left.
        s.get_upcoming_positions(100, first);
        s.get_upcoming_positions(100, second);
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what << ": the walk continues where it ended";
    }
}

TEST(CineSeries, WindowFractionsSaturate) {
    struct fraction_case {
        float in, out;
    } cases[] = {{0.0f, 0.0001f}, {1.5f, 0.9999f}, {1.0f, 0.9999f}, {0.5f, 0.5f},
                 {-3.0f, 0.0001f}, {std::numeric_limits<float>::quiet_NaN(), 0.0001f}};
    // Comparisons with NaN are false, so a clamp whose tests let such a value fall through would
    // pass it on. Here it has to come out as the lower bound.
    for (const fraction_case& c : cases) EXPECT_FLOAT_EQ(cine_clamp_fraction(c.in), c.out) << c.in;
}

// The second and fourth rows give nine tenths of the total. 128000000 gives 64000000, less than
// its nine tenths of 115200000. For 16 << 30 nine tenths is about 15.5 thousand million, which
// does not fit the signed 32-bit result, so it is held at the largest value.
TEST(CineController, CacheSizeFromMemory) {
    struct cache_case {
        uint64_t total;
        int32_t size;
    } cases[] = {{128000000ULL, 64000000},
                 {1000000000ULL, 900000000},
                 {16ULL << 30, std::numeric_limits<int32_t>::max()},
                 {50000000ULL, 45000000}};
    for (const cache_case& c : cases) EXPECT_EQ(cine_cache_size(c.total), c.size) << c.total;
}

// A usable recommended rate wins over the frame time. Otherwise the rate is 1000 / frame time, so
// 40 ms gives 25 and 500 ms gives 2. Text that is no number falls through to the frame time, and
// -1 means that neither gave a rate. 1000 / 1e-320 is beyond the range of a double, so it also
// counts as no rate.
TEST(CineController, RateAttributes) {
    struct rate_case {
        const char *recommended, *frame_time;
        float rate;
    } cases[] = {{"", "40", 25.0f}, {"45", "40", 45.0f}, {"", "0", -1.0f}, {"", "", -1.0f},
                 {"x", "500", 2.0f}, {nullptr, "1e-320", -1.0f}};
    for (const rate_case& c : cases)
        EXPECT_FLOAT_EQ(cine_header_rate(c.recommended, c.frame_time), c.rate)
            << (c.recommended ? c.recommended : "null") << " / " << c.frame_time;
}

TEST(CineController, FrameRatesAndKeypadTables) {
    cine_controller_dialog_class c;
    c.set_frame_rate(25.0f);
    EXPECT_EQ(c.interval.load(), 40);
    // A rate of 0 or below would give no usable interval, so the call leaves both the rate and the
    // interval of 40 ms from the last good value.
    for (float refused : {0.0f, -3.0f}) {
        c.set_frame_rate(refused);
        EXPECT_EQ(c.interval.load(), 40) << refused;
        EXPECT_FLOAT_EQ(c.frame_rate, 25.0f) << refused;
    }
    EXPECT_EQ(c.rate_set, 1);
    // Rates the interval cannot hold in whole milliseconds stay within the
    // timer's periods.
    for (const auto& r : {std::make_pair(1e-30f, int32_t(port::win::MM_TIMER_PERIOD_MAX)), std::make_pair(5000.0f, 1)}) {
        // 1000 / 1e-30 milliseconds is far beyond an int32_t, so the longest period stands in.
        // 1000 / 5000 is 0.2, which would be cut to 0, so it is raised to 1.
        c.set_frame_rate(r.first);
        EXPECT_EQ(c.interval.load(), r.second) << r.first;
    }
    EXPECT_EQ(cine_keypad_rates(1).back(), 50.0f);
    EXPECT_EQ(cine_keypad_rates(0).back(), 60.0f);
}

namespace {
// The logic half over recorded series, playing.
struct playing_controller : cine_controller_dialog_class {
    // The list is filled by hand, so number_of_series has to be set to match it. playing is set
    // too, because a tick on a stopped controller does nothing. There is no window or timer here:
    // each call of timer_fired is one tick.
    playing_controller(std::initializer_list<int32_t> lengths) {
        for (int32_t n : lengths) cine_series_list.push_back(cine_series_ref(new recorded_series(n)));
        number_of_series = static_cast<int32_t>(cine_series_list.size());
        playing = 1;
    }
    int32_t position(size_t i) const { return cine_series_list[i]->get_position(); }
};
}  // namespace

TEST(CineController, SeriesOfDifferentLengthsWrapTogether) {
    playing_controller c{10, 20};
    // The first tick shows image 0, so tick n shows index n - 1 and ten ticks bring both series to
    // 9.
    for (int tick = 1; tick <= 10; ++tick) c.timer_fired();
    EXPECT_EQ(c.position(0), 9);
    EXPECT_EQ(c.position(1), 9);
    for (int tick = 11; tick <= 20; ++tick) c.timer_fired();
    EXPECT_EQ(c.position(0), 9) << "the short series waits on its last frame";
    EXPECT_EQ(c.position(1), 19);
    // Tick 21 finds both series on their last frame, and only then do they go back to 0 together.
    c.timer_fired();
    EXPECT_EQ(c.position(0), 0);
    EXPECT_EQ(c.position(1), 0);
    // A tick that comes after a stop changes nothing.
    c.playing = 0;
    c.timer_fired();
    EXPECT_EQ(c.position(1), 0);
}

TEST(CineController, OneSeriesAlwaysAdvances) {
    playing_controller c{3};
    // The ticks show 0, 1, 2 and 0: with no longer series to wait for, the wrap comes straight
    // after the last frame.
    for (int tick = 0; tick < 4; ++tick) c.timer_fired();
    EXPECT_EQ(c.position(0), 0);
}

namespace {
port::test::display_options virtual_display() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    // Waits with no timer due jump to their cap after this much real time.
    o.stall_after = std::chrono::milliseconds(200);
    return o;
}

struct windowed_controller : cine_controller_dialog_class_nt {
    explicit windowed_controller(std::initializer_list<int32_t> lengths) {
        for (int32_t n : lengths) cine_series_list.push_back(cine_series_ref(new recorded_series(n)));
        number_of_series = static_cast<int32_t>(cine_series_list.size());
        // The window must exist before play, since the ticks reach the controller through it.
        // EXPECT is used because the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(Create(MODE_DIALOG_TEMPLATE, nullptr));
    }
    // Counts the calls that reach the controller, before the base class decides whether to step. A
    // tick dropped earlier on the way is not counted.
    int timer_fired() override {
        ++ticks;
        return cine_controller_dialog_class_nt::timer_fired();
    }
    int ticks = 0;
};
}  // namespace

TEST(CineControllerWindow, TimerTicksOnTheGuiThreadAndNoneAfterStop) {
    // The display is declared before the controller and so is destroyed after it. The tests here
    // keep that order, and also destroy the window themselves while the display still stands.
    port::test::display d(virtual_display());
    windowed_controller c{12};
    c.set_frame_rate(25.0f);
    c.play();
    ASSERT_NE(c.timer_id(), 0u);
    // At 25 images a second the period is 40 ms, so ten ticks need about 400 ms of virtual time,
    // well inside the limit of 2000.
    EXPECT_TRUE(d.run_until([&] { return c.ticks >= 10; }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(c.timer_period(), 40);
    const uint64_t at = d.clock()->monotonic_ms();
    c.stop();
    EXPECT_EQ(c.timer_id(), 0u);
    const int stopped = c.ticks;
    // The condition is false throughout, so this only lets 400 ms go by, room for ten more ticks
    // if the timer still ran.
    d.run_until([] { return false; }, std::chrono::milliseconds(400));
    // Proves that the virtual clock really moved. Without it an unchanged tick count could just
    // mean that no time had passed.
    EXPECT_GE(d.clock()->monotonic_ms(), at + 400);
    EXPECT_EQ(c.ticks, stopped) << "no tick after stop";
    c.DestroyWindow();
}

TEST(CineControllerWindow, ASlowTickWaitsAndNeverMoreThanThreePending) {
    port::test::display d(virtual_display());
    windowed_controller c{12};
    // Periods the real timer never reaches while the test calls its part:
    // a real event waiting on the lock that a direct call holds while it
    // kills that event would never end.
    c.missed_wait_ms = 3000;
    // Half an image a second gives an interval of 1000 / 0.5 = 2000 ms, which differs from the
    // missed wait of 3000, so the period tells which of the two was chosen.
    c.set_frame_rate(0.5f);
    c.play();
    // The timer thread's part, called directly while the GUI thread pumps
    // nothing.
    c.busy = 1;
    c.timer_callback();
    EXPECT_EQ(c.timer_period(), c.missed_wait_ms) << "a tick still drawing: the missed-wait period";
    EXPECT_EQ(c.pending_ticks(), 0) << "and nothing posted";
    c.busy = 0;
    c.timer_callback();
    EXPECT_EQ(c.timer_period(), 2000);
    EXPECT_EQ(c.pending_ticks(), 1);
    // One tick is already pending, so five more would make six. The callback stops posting at the
    // cap, which keeps a slow GUI thread from collecting a growing queue.
    for (int i = 0; i < 5; ++i) c.timer_callback();
    EXPECT_EQ(c.pending_ticks(), CINE_MAX_PENDING_TICKS);
    // Setting the rate changes only the interval. The running timer takes it over in its next
    // callback, here 1000 / 0.25 = 4000 ms, even with the pending count already at its cap.
    c.set_frame_rate(0.25f);
    c.timer_callback();
    EXPECT_EQ(c.timer_period(), 4000) << "the period follows the interval at the next event";
    // The ticks posted before the stop reach a stopped controller: none steps.
    const int before = c.ticks;
    c.stop();
    rq_log_capture cap;
    // Pumping lets the posted messages arrive. Each must still lower the pending count although
    // the controller is stopped, or this wait would run to its limit and the next check fail.
    d.run_until([&] { return c.pending_ticks() == 0; }, std::chrono::milliseconds(2000));
    EXPECT_EQ(c.pending_ticks(), 0);
    EXPECT_EQ(c.ticks, before) << "a tick posted before the stop stepped";
    EXPECT_FALSE(rq_logged(cap, 'E', "severe lag"));
    c.DestroyWindow();
}

namespace {
// The keypad acts only while a study is displayed: here one always is.
struct keypad_controller : windowed_controller {
    using windowed_controller::windowed_controller;
    bool study_displayed() override { return true; }
};
}  // namespace

TEST(CineControllerWindow, KeypadRatesAndSteps) {
    port::test::display d(virtual_display());
    keypad_controller c{12};
    // The last row expects 60 as the top rate, which is where the table of cine_keypad_rates(0)
    // ends. The table for 1 ends at 50.
    c.settings.member(20) = 0;
    struct key_case {
        float rate;
        uint32_t key;
        float after;
    } cases[] = {{1.0f, 6, 1.0f}, {15.0f, 6, 7.5f}, {15.0f, 7, 30.0f}, {60.0f, 7, 60.0f}};
    // The key word carries the key number in its low bits and this bit beside it, so 6 and 7 are
    // combined with it before each call.
    const uint32_t jog = 1u << 29;
    // While playing, the keys change the rate: 6 halves 15 to 7.5 and 7 doubles it to 30, and at 1
    // and 60 they change nothing. The flag is set without play(), so no timer moves the images in
    // between.
    c.playing = 1;
    for (const key_case& k : cases) {
        c.set_frame_rate(k.rate);
        EXPECT_EQ(c.OnEMJKey(k.key | jog, 1), 1);
        EXPECT_FLOAT_EQ(c.frame_rate, k.after) << k.rate << " key " << k.key;
    }
    c.set_frame_rate(15.0f);
    c.OnEMJKey(6 | jog, 0);
    EXPECT_FLOAT_EQ(c.frame_rate, 15.0f) << "a key whose second word is not 1 is ignored";
    // On a stopped controller the same key 7 steps the images forward instead of raising the rate.
    c.playing = 0;
    c.OnEMJKey(7 | jog, 1);
    EXPECT_EQ(c.cine_series_list[0]->get_position(), 0) << "the first step shows the current image";
    c.OnEMJKey(7 | jog, 1);
    EXPECT_EQ(c.cine_series_list[0]->get_position(), 1);
    c.DestroyWindow();
}

namespace {
// A study is displayed whatever the controller says: the device's keys act.
struct device_controller : windowed_controller {
    using windowed_controller::windowed_controller;
    bool study_displayed() override { return true; }
};
}  // namespace

TEST(CineControllerWindow, JogShuttleKeysWheelAndShuttle) {
    port::test::display d(virtual_display());
    device_controller c{12, 12};
    std::vector<std::string> sent;
    // Stands in for the device and keeps each two-character message, so the order of sending can
    // be checked.
    c.send_message_to_js = [&](char a, char b) {
        sent.push_back(std::string{a, b});
        return 0;
    };
    // Key 8 twice: on with "Lh", off again with "Xh".
    c.OnJsKeyUp(8);
    EXPECT_EQ(c.jog_auto_advance, 1);
    c.OnJsKeyUp(8);
    EXPECT_EQ(c.jog_auto_advance, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"Lh", "Xh"}));
    EXPECT_EQ(c.auto_advance, 0);
    // Slow turning (under 5) moves one image every second event; a fast
    // turn moves a / 5 + 1 at once.
    c.step_forward(1);  // the first step shows the current image
    // A slow event only arms the next one, and a change of direction starts that count again,
    // which is why the fourth row stays at 1. The fast row moves 12 / 5 + 1 = 3 images, from 1 to
    // 4.
    struct wheel_case {
        int32_t direction, amount, position;
    } cases[] = {{1, 3, 0}, {1, 3, 1}, {1, 3, 1}, {-1, 3, 1}, {1, 12, 4}, {-1, 3, 4}, {-1, 3, 3}};
    for (const wheel_case& w : cases) {
        c.OnJsJogWheel(w.direction, w.amount);
        EXPECT_EQ(c.cine_series_list[0]->get_position(), w.position) << w.direction << " " << w.amount;
    }
    for (int32_t p : {1, 2, 3, 4, -4, 9}) {
        // Stopping first makes the check of playing below mean something: it can only be 1 if the
        // shuttle itself started the playback.
        c.stop();
        c.OnJsShuttle(p);
        // The expected rate comes from the same function that the class offers, so this proves
        // only that the rate is applied. The fixed numbers after the loop, 15 for 2 and 30 for -3,
        // pin the table itself.
        EXPECT_FLOAT_EQ(c.frame_rate, device_controller::shuttle_rate(p)) << p;
        EXPECT_EQ(c.direction, p > 0 ? 1 : 0) << p;
        EXPECT_EQ(c.playing.load(), 1);
    }
    EXPECT_FLOAT_EQ(device_controller::shuttle_rate(2), 15.0f);
    EXPECT_FLOAT_EQ(device_controller::shuttle_rate(-3), 30.0f);
    c.OnJsShuttle(0);
    EXPECT_EQ(c.playing.load(), 0) << "the shuttle at rest stops";
    c.DestroyWindow();
}
