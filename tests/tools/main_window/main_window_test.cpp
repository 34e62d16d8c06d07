/*
 * Sends the main window's handler the messages a canvas would send and checks the image messages,
 * layout records, log lines and answers that result. Words go in through canvas(), the handler
 * sends them on through the router, and the fixture's receiver keeps them until take() collects
 * and empties them, so a test calls take() after each send it judges alone. The user profile and
 * the wizard hooks are reached through global accessors, and the tests that change them put them
 * back at their end.
 */
#include <gtest/gtest.h>

#include <tcl.h>

#include "display/canvas/image_canvas.h"
#include "shell/seam/user_profile.h"
#include "tests/support/log_capture.h"
#include "tests/tools/main_window/main_window_fixture.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"

namespace {

using namespace main_window_test;

class MainWindow : public main_window_fixture {
protected:
    // The message carries the address of the words and their count. SendMessage returns after the
    // handler has run, so the by-value vector lives long enough.
    LRESULT canvas(UINT message, std::vector<shell_word> words) {
        return window_->SendMessage(message, reinterpret_cast<WPARAM>(words.data()), static_cast<LPARAM>(words.size()));
    }
};

TEST_F(MainWindow, canvas_messages_go_on_as_image_messages_with_their_words) {
    const shell_word text = reinterpret_cast<shell_word>("dropped");
    struct row {
        UINT canvas;
        std::vector<shell_word> words;
        std::vector<seen> expected;
    };
    // The words expected may be fewer than those sent: a mouse move goes in as {14, 24, 7,
    // MK_LBUTTON} and comes out as {14, 24, 7}, while the wheel keeps all five.
    const row rows[] = {
        {CANVAS_LBUTTON_UP, {10, 20, 7}, {{image_left_up_message, {10, 20, 7}}}},
        {CANVAS_RBUTTON_UP, {11, 21, 7}, {{image_right_up_message, {11, 21, 7}}}},
        {CANVAS_MBUTTON_UP, {12, 22, 7}, {{image_middle_up_message, {12, 22, 7}}}},
        {CANVAS_LBUTTON_DOWN, {13, 23, 7}, {{image_left_down_message, {13, 23, 7}}}},
        {CANVAS_MOUSE_MOVE, {14, 24, 7, MK_LBUTTON}, {{image_mouse_move_message, {14, 24, 7}}}},
        {CANVAS_MOUSE_WHEEL, {15, 25, 7, MK_SHIFT, 120}, {{image_mouse_wheel_message, {15, 25, 7, MK_SHIFT, 120}}}},
        {CANVAS_DROP, {16, 26, 7, text}, {{image_drop_message, {16, 26, 7, text}}}},
        {CANVAS_DRAG_OVER, {17, 27, 7, text}, {{image_drag_over_message, {17, 27, 7, text}}}},
        // No image message of their own.
        {CANVAS_RBUTTON_DOWN, {18, 28, 7}, {}},
        {CANVAS_MBUTTON_DOWN, {18, 28, 7}, {}},
        {CANVAS_LBUTTON_DBLCLK, {18, 28, 7}, {}},
        {CANVAS_DRAG_LEAVE, {7}, {}},
    };
    for (const row& r : rows) {
        canvas(r.canvas, r.words);
        EXPECT_EQ(take(), r.expected) << "canvas message " << r.canvas;
    }
}

// Each row in the loop is one word short: two of three for a button, four of five for the wheel,
// three of four for a drop. Nothing may be sent, and the log line must give the message number and
// the count.
TEST_F(MainWindow, too_few_words_are_ignored_with_a_line) {
    rq_log_capture cap;
    for (const auto& r : std::vector<std::pair<UINT, std::vector<shell_word>>>{
             {CANVAS_LBUTTON_UP, {10, 20}}, {CANVAS_MOUSE_WHEEL, {1, 2, 3, 0}}, {CANVAS_DROP, {1, 2, 3}}}) {
        canvas(r.first, r.second);
        EXPECT_TRUE(take().empty()) << r.first;
        EXPECT_TRUE(rq_logged(cap, 'E', "canvas message " + std::to_string(r.first) + " with " +
                                            std::to_string(r.second.size()) + " words"))
            << cap.text();
    }
    // A null word pointer is ignored too, even with a count that would be enough, and the send
    // answers 0.
    EXPECT_EQ(window_->SendMessage(CANVAS_LBUTTON_UP, 0, 3), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(MainWindow, the_wheel_turns_round_for_a_user_who_asked_for_it) {
    norva_ref_ptr<user_display_config_class> before = current_user_profile();
    // Each pass installs a fresh profile. The 0 after the 1 shows that the flag is read from the
    // current profile and not remembered: 120 comes out as 120, -120, 120.
    for (int32_t inverted : {0, 1, 0}) {
        current_user_profile() = new user_display_config_class;
        current_user_profile()->user_flags[USER_FLAG_INVERT_MOUSE_WHEEL] = inverted;
        canvas(CANVAS_MOUSE_WHEEL, {5, 6, 9, 0, 120});
        EXPECT_EQ(take(), (std::vector<seen>{{image_mouse_wheel_message, {5, 6, 9, 0, inverted ? -120 : 120}}}));
    }
    // Without a logged-in user the wheel goes as it turned.
    current_user_profile().release();
    canvas(CANVAS_MOUSE_WHEEL, {5, 6, 9, 0, -240});
    EXPECT_EQ(take(), (std::vector<seen>{{image_mouse_wheel_message, {5, 6, 9, 0, -240}}}));
    current_user_profile() = before;
}

// The same event goes in twice, as a canvas message and as the master's mouse event, and the
// receiver must see the same messages. The master reaches the window through the hooks, so they
// are installed first.
TEST_F(MainWindow, a_wizard_replays_what_the_canvas_sends) {
    wizard_master_ref master(new wizard_master_class);
    window_->install_wizard_hooks();
    const struct {
        UINT canvas;
        int32_t action;
    } pairs[] = {{CANVAS_LBUTTON_DOWN, 0}, {CANVAS_LBUTTON_UP, 1}, {CANVAS_MBUTTON_UP, 3}, {CANVAS_RBUTTON_UP, 5},
                 {CANVAS_MOUSE_MOVE, 6}};
    for (const auto& p : pairs) {
        canvas(p.canvas, {30, 40, 11, 0});
        const std::vector<seen> from_canvas = take();
        wizard_mouse_event_ref event(new wizard_mouse_event);
        event->x = 30;
        event->y = 40;
        event->action = p.action;
        ASSERT_EQ(master->handle_mouse_event(event, 11), 0);
        EXPECT_EQ(take(), from_canvas) << "action " << p.action;
        // Without this, two empty lists would pass as equal.
        EXPECT_EQ(from_canvas.size(), 1u);
    }
    wizard_mouse_event_ref wheel(new wizard_mouse_event);
    wheel->x = 3;
    wheel->y = 4;
    wheel->action = 7;
    wheel->extra_value = MK_CONTROL;
    wheel->wheel_amount = -120;
    canvas(CANVAS_MOUSE_WHEEL, {3, 4, 12, MK_CONTROL, -120});
    const std::vector<seen> from_canvas = take();
    ASSERT_EQ(master->handle_mouse_event(wheel, 12), 0);
    EXPECT_EQ(take(), from_canvas);
    // The hooks outlive the window and then do nothing.
    window_.release();
    EXPECT_EQ(get_wizard_display_hooks().handle_left_up_image(0, 1, 2, 3), -1);
    // The hooks are shared by the whole process, so they are reset before another test can meet
    // them.
    reset_wizard_display_hooks();
}

// The screen comes from the pointer's position, not from the message's first two words, which stay
// 1 and 2: x 1500 lies beyond the boundary at 1280 and gives screen 1, x 100 gives screen 0.
TEST_F(MainWindow, a_mouse_move_keeps_the_cell_and_the_screen_under_the_pointer) {
    display_.input().move(1500, 300);
    canvas(CANVAS_MOUSE_MOVE, {1, 2, 42, 0});
    EXPECT_EQ(window_->last_image_mouse_move, 42);
    EXPECT_EQ(window_->last_mouse_move_screen, 1);
    display_.input().move(100, 1000);
    canvas(CANVAS_MOUSE_MOVE, {1, 2, 43, 0});
    EXPECT_EQ(window_->last_image_mouse_move, 43);
    EXPECT_EQ(window_->last_mouse_move_screen, 0);
    take();
}

TEST_F(MainWindow, screens_are_laid_out_in_the_client_area_with_no_study_row_reserve) {
    // Any value but zero will do here, so that the zeros checked below must come from
    // layout_screens().
    for (int32_t& reserve : get_display_station().study_row_reserve) reserve = 9;
    ASSERT_EQ(window_->layout_screens(), 0);
    screen_area_record& areas = get_screen_area_record();
    ASSERT_EQ(areas.count, 2);
    EXPECT_EQ(areas.parent, window_.get());
    const uint32_t expected[2][4] = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
    for (int i = 0; i < 2; ++i) {
        const screen_area& a = areas.current[i];
        EXPECT_EQ((std::vector<uint32_t>{a.x, a.y, a.width, a.height}),
                  (std::vector<uint32_t>(expected[i], expected[i] + 4)));
        EXPECT_EQ(areas.full[i].width, a.width);
        EXPECT_EQ(get_display_station().study_row_reserve[i], 0);
    }
    EXPECT_EQ(get_monitor_layout_record().bits_per_pixel, 32);
    // Over the second screen alone: the first has nothing left in the
    // client area, and the window's resize lays the screens out again.
    window_->MoveWindow(1280, 0, 1280, 1024, TRUE);
    // Areas are in client coordinates: with the window's left edge at 1280 the second screen
    // starts at x 0, and the first is clipped to width 0.
    EXPECT_EQ(areas.current[0].width, 0u);
    EXPECT_EQ((std::vector<uint32_t>{areas.current[1].x, areas.current[1].y, areas.current[1].width}),
              (std::vector<uint32_t>{0, 0, 1280}));
    EXPECT_EQ(window_->screen_at(POINT{10, 10}), 1);
    EXPECT_EQ(window_->screen_at(POINT{1280, 10}), -1);
}

// A master that is in the middle of a run, and a window whose own idle work
// asks for more or not.
class running_master : public wizard_master_class {
public:
    running_master() { run_stack.push_back(wizard_run_entry{RUN_DIRECT, 0}); }
};
class idle_window : public main_window_handler_class {
public:
    idle_window() : main_window_handler_class(102, nullptr) {}
    int do_idle_work(int32_t count) override {
        counts.push_back(count);
        return more;
    }
    int more = 0;
    std::vector<int32_t> counts;
};

void count_run(ClientData data) { ++*static_cast<int*>(data); }

// WM_KICKIDLE hands its lParam, 3, to do_idle_work() in both passes. An answer of 1 is returned
// and Tcl's idle queue is left alone; after an answer of 0 the queued callback runs once and 0 is
// returned.
TEST_F(MainWindow, idle_turns_let_a_running_wizard_work_unless_the_window_wants_more) {
    norva_ref_ptr<idle_window> w(new idle_window);
    ASSERT_TRUE(w->Create(102, nullptr));
    wizard_master_ref master(new running_master);
    int ran = 0;
    for (int more : {1, 0}) {
        w->more = more;
        ran = 0;
        Tcl_DoWhenIdle(count_run, &ran);
        EXPECT_EQ(w->SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, 3), more);
        EXPECT_EQ(ran, more ? 0 : 1) << "own idle work answered " << more;
        // When the window wanted more, the callback is still queued. Left there, it would run in
        // the next pass and make the count 2.
        Tcl_CancelIdleCall(count_run, &ran);
    }
    EXPECT_EQ(w->counts, (std::vector<int32_t>{3, 3}));
}

}  // namespace
