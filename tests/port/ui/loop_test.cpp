// Window timers on the virtual clock, the modal loop with its idle kicks,
// nested loops, watched descriptors and the stall guard.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class loops : public ui_fixture {};

// Collects the virtual times at which each timer of the window fired.
std::map<UINT_PTR, std::vector<uint64_t>> g_fired;

TEST_F(loops, timers_of_100_250_and_1000_ms_fire_20_8_and_2_times_in_2_virtual_seconds) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    std::vector<std::pair<uint64_t, UINT_PTR>> fired;
    on(h, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) fired.emplace_back(now(), w);
        return std::nullopt;
    });
    SetTimer(h, 1, 100, nullptr);
    SetTimer(h, 2, 250, nullptr);
    SetTimer(h, 3, 1000, nullptr);
    auto real_start = std::chrono::steady_clock::now();
    // The condition never holds, so this runs the full 2000 virtual ms and returns false. A timer
    // due exactly at the end still fires: 2000 / 100 is 20, 2000 / 250 is 8 and 2000 / 1000 is 2.
    EXPECT_FALSE(display_.run_until([] { return false; }, std::chrono::milliseconds(2000)));
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(2));
    std::map<UINT_PTR, int> counts;
    for (auto& f : fired) ++counts[f.second];
    EXPECT_EQ(counts[1], 20);
    EXPECT_EQ(counts[2], 8);
    EXPECT_EQ(counts[3], 2);
    // Due at one moment, they fire in the order set.
    std::vector<UINT_PTR> at_1000;
    for (auto& f : fired)
        if (f.first == 1000) at_1000.push_back(f.second);
    EXPECT_THAT(at_1000, ElementsAre(1, 2, 3));
    EXPECT_EQ(fired.front(), (std::pair<uint64_t, UINT_PTR>{100, 1}));
    DestroyWindow(h);
}

TEST_F(loops, setting_again_restarts_the_period_and_a_slow_handler_leaves_one_pending) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    std::vector<std::pair<uint64_t, UINT_PTR>> fired;
    on(h, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_TIMER) return std::nullopt;
        fired.emplace_back(now(), w);
        // The size check lets only the first firing be slow. fired is cleared before timer 2 is
        // set, so that is the firing at 2000.
        if (w == 2 && fired.size() == 1) display_.clock()->advance(1000);  // a handler that takes a second
        return 0;
    });
    SetTimer(h, 1, 1000, nullptr);
    display_.clock()->advance(900);
    // Set again at 900, the timer is due at 1900. Without the restart it would fire at 1000.
    SetTimer(h, 1, 1000, nullptr);
    display_.run_until([&] { return !fired.empty(); }, std::chrono::milliseconds(5000));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 1900u);
    KillTimer(h, 1);

    fired.clear();
    SetTimer(h, 2, 100, nullptr);  // at 1900
    display_.run_until([&] { return fired.size() == 3; }, std::chrono::milliseconds(5000));
    // 2000: the slow handler moves the clock to 3000. One WM_TIMER is pending
    // then (taken at once), not ten; the next comes a period later.
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, 2000u);
    EXPECT_EQ(fired[1].first, 3000u);
    EXPECT_EQ(fired[2].first, 3100u);
    EXPECT_TRUE(KillTimer(h, 2));
    EXPECT_FALSE(KillTimer(h, 2));
    EXPECT_FALSE(KillTimer(h, 77));
    DestroyWindow(h);
}

TEST_F(loops, kill_and_set_on_every_size_fires_once_500_ms_after_the_last) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    std::vector<uint64_t> fired;
    on(h, [&](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SIZE) {
            // Each size puts the end off to 500 ms from then, and the WM_TIMER branch kills the
            // timer at its first firing, so a run of sizes gives one firing.
            KillTimer(hwnd, 126);
            SetTimer(hwnd, 126, 500, nullptr);
        }
        if (m == WM_TIMER && w == 126) {
            fired.push_back(now());
            KillTimer(hwnd, 126);
        }
        return std::nullopt;
    });
    for (int i = 1; i <= 5; ++i) {
        // The width grows each time, because a size equal to the present one gives no WM_SIZE. The
        // five come at 0, 100, 200, 300 and 400, too close together for the timer to fire, which
        // puts it at 400 + 500 = 900.
        SetWindowPos(h, HWND(), 0, 0, 10 + i, 10, SWP_NOMOVE | SWP_NOZORDER);
        display_.run_until([] { return false; }, std::chrono::milliseconds(100));
    }
    // The last size was at 400.
    EXPECT_TRUE(display_.run_until([&] { return !fired.empty(); }, std::chrono::milliseconds(2000)));
    EXPECT_THAT(fired, ElementsAre(900u));
    EXPECT_FALSE(KillTimer(h, 126));  // gone: it fired once
    DestroyWindow(h);
}

// A timer procedure is a plain function and cannot capture, hence the global map. It stores a 0
// for each firing: only the size of the list counts.
void CALLBACK_count(HWND, UINT, UINT_PTR id, DWORD) { g_fired[id].push_back(0); }

TEST_F(loops, timers_die_with_their_window_and_run_their_procedures) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    g_fired.clear();
    SetTimer(h, 5, 1, CALLBACK_count);  // under 10 ms means 10
    // With the period raised from 1 to 10, 30 ms give three firings.
    display_.run_until([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(g_fired[5].size(), 3u);
    // With no window the id passed in is not used, and the returned one names the timer. It does
    // not go with h, so it is killed by hand below.
    UINT_PTR thread_timer = SetTimer(HWND(), 0, 50, CALLBACK_count);
    EXPECT_NE(thread_timer, 0u);
    DestroyWindow(h);
    // Timer 5 went with its window and stays at three. The thread timer fires 50 and 100 ms after
    // it was set, so twice.
    display_.run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(g_fired[5].size(), 3u);
    EXPECT_EQ(g_fired[thread_timer].size(), 2u);
    EXPECT_TRUE(KillTimer(HWND(), thread_timer));
    SetLastError(0);
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetTickCount(), static_cast<DWORD>(port::monotonic_ms()));
    EXPECT_EQ(timeGetTime(), GetTickCount());
}

// Many timers on one window are found by window and id: each is set, killed
// and set again on its own, and another window's timers of the same ids
// stay apart.
TEST_F(loops, a_hundred_thousand_timers_on_one_window_are_each_found_by_their_id) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND g = make_window(WS_POPUP, 0, 0, 10, 10);
    std::map<UINT_PTR, int> fired_h, fired_g;
    on(h, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) ++fired_h[w];
        return std::nullopt;
    });
    on(g, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER) ++fired_g[w];
        return std::nullopt;
    });
    const UINT_PTR count = 100000;
    int wrong = 0;
    // Failures are summed so that one check covers all the ids. The period of an hour keeps these
    // timers from firing in the 250 ms run further down.
    for (UINT_PTR id = 1; id <= count; ++id) wrong += SetTimer(h, id, 3600000, nullptr) != id;
    EXPECT_EQ(wrong, 0);
    for (UINT_PTR id = 2; id <= count; id += 2) wrong += !KillTimer(h, id);
    for (UINT_PTR id = 2; id <= count; id += 2) wrong += KillTimer(h, id) != FALSE;
    EXPECT_EQ(wrong, 0);
    for (UINT_PTR id = 1; id <= 3; ++id) SetTimer(g, id, 100, nullptr);
    // The odd ones live on after the others' removal moved them about.
    for (UINT_PTR id = 1; id <= count; id += 2) wrong += !KillTimer(h, id);
    EXPECT_EQ(wrong, 0);
    SetTimer(h, 7, 100, nullptr);
    SetTimer(h, 7, 150, nullptr);  // set again: one timer, restarted
    // Timer 7 of h fires after 150 ms and would next at 300, so once. Those of g fire after 100
    // and 200 ms, so twice.
    display_.run_until([] { return false; }, std::chrono::milliseconds(250));
    EXPECT_EQ(fired_h, (std::map<UINT_PTR, int>{{7, 1}}));
    EXPECT_EQ(fired_g, (std::map<UINT_PTR, int>{{1, 2}, {2, 2}, {3, 2}}));
    DestroyWindow(h);
    for (UINT_PTR id = 1; id <= 3; ++id) EXPECT_TRUE(KillTimer(g, id));
    EXPECT_FALSE(KillTimer(g, 7));
    DestroyWindow(g);
}

TEST_F(loops, kick_idle_counts_0_1_2_and_stops_at_the_0_answer) {
    HWND dlg = make_window(WS_POPUP, 0, 0, 10, 10);
    std::vector<LPARAM> counts;
    on(dlg, [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        // lParam is the number of the kick since the last message. The answer 1 asks for another
        // and 0 ends the round, so with these answers the counts are 0, 1 and 2, and then the loop
        // waits for a message.
        if (m == WM_KICKIDLE) {
            EXPECT_EQ(w, static_cast<WPARAM>(MSGF_DIALOGBOX));
            counts.push_back(l);
            if (l < 2) return 1;
            if (counts.size() == 3) SetTimer(hwnd, 1, 50, nullptr);
            return 0;
        }
        if (m == WM_TIMER) {
            // After a message the count starts again from 0, once.
            KillTimer(hwnd, 1);
            // The second timer ends the loop with 12. The first posts a WM_USER, so the queue is
            // not empty when this returns and the next kicks come only after WM_USER: that is why
            // the count runs from 0 to 2 twice and not three times.
            if (counts.size() > 3) port::end_modal_loop(hwnd, 12);
            else PostMessage(hwnd, WM_USER, 0, 0);
            return 0;
        }
        if (m == WM_USER) {
            SetTimer(hwnd, 1, 50, nullptr);
            return 0;
        }
        return std::nullopt;
    });
    EXPECT_EQ(port::run_modal_loop(dlg, port::loop_kind::dialog), 12);
    EXPECT_THAT(counts, ElementsAre(0, 1, 2, 0, 1, 2));
    DestroyWindow(dlg);
}

TEST_F(loops, a_loop_nested_in_a_timer_handler_still_delivers_timers_posts_and_descriptors) {
    HWND outer = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND box = make_window(WS_POPUP, 0, 0, 10, 10, outer);
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> seen;
    EXPECT_TRUE(port::watch_fd(fd, POLLIN, [&](int f, short revents) {
        // The read takes the counter back to 0. Left unread, the descriptor would stay ready and
        // the callback would be due again.
        uint64_t n;
        EXPECT_EQ(read(f, &n, sizeof n), 8);
        seen.push_back("fd");
        port::end_modal_loop(box, 6);
    }));
    int nested_result = -5;
    on(outer, [&](HWND hwnd, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER && w == 1) {
            KillTimer(hwnd, 1);
            seen.push_back("open box");
            SetTimer(hwnd, 2, 100, nullptr);
            PostMessage(hwnd, WM_USER, 0, 0);
            // Holds this handler until the descriptor's callback ends the box's loop with 6. The
            // post, timer 2 and the descriptor it makes ready are all served by this inner loop,
            // while the outer one waits further up the stack.
            nested_result = port::run_modal_loop(box, port::loop_kind::message_box);
            seen.push_back("box closed");
            port::end_modal_loop(hwnd, 1);
            return 0;
        }
        if (m == WM_TIMER && w == 2) {
            KillTimer(hwnd, 2);
            seen.push_back("timer 2");
            uint64_t one = 1;
            EXPECT_EQ(write(fd, &one, sizeof one), 8);
            return 0;
        }
        if (m == WM_USER) {
            seen.push_back("post");
            return 0;
        }
        return std::nullopt;
    });
    SetTimer(outer, 1, 100, nullptr);
    EXPECT_EQ(port::run_modal_loop(outer, port::loop_kind::dialog), 1);
    EXPECT_EQ(nested_result, 6);
    EXPECT_THAT(seen, ElementsAre("open box", "post", "timer 2", "fd", "box closed"));
    EXPECT_TRUE(port::unwatch_fd(fd));
    EXPECT_FALSE(port::unwatch_fd(fd));
    close(fd);
    DestroyWindow(outer);
}

TEST_F(loops, ending_from_a_posted_1251_ends_only_the_innermost_loop) {
    HWND outer = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND inner = make_window(WS_POPUP, 0, 0, 10, 10, outer);
    int inner_result = -5;
    on(outer, [&](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) {
            // Posted before the inner loop starts, so that loop is the one which takes it.
            PostMessage(inner, 1251, 0, 0);
            inner_result = port::run_modal_loop(inner, port::loop_kind::dialog);
            // Set once the inner loop is over. The outer loop ends only through this timer, which
            // shows that it was still running after the inner one had ended.
            SetTimer(hwnd, 1, 10, nullptr);
            return 0;
        }
        if (m == WM_TIMER) {
            KillTimer(hwnd, 1);
            port::end_modal_loop(hwnd, 1);  // IDOK
            return 0;
        }
        return std::nullopt;
    });
    on(inner, [&](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == 1251) {
            port::end_modal_loop(hwnd, 2);  // IDCANCEL, as closing all modal dialogs does
            return 0;
        }
        return std::nullopt;
    });
    PostMessage(outer, WM_USER, 0, 0);
    EXPECT_EQ(port::run_modal_loop(outer, port::loop_kind::dialog), 1);
    EXPECT_EQ(inner_result, 2);
    SetLastError(0);
    EXPECT_FALSE(port::end_modal_loop(outer, 3));  // no loop runs any more
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DestroyWindow(outer);
}

TEST_F(loops, a_loop_whose_owner_is_destroyed_or_that_gets_quit_ends_with_minus_1) {
    HWND dlg = make_window(WS_POPUP, 0, 0, 10, 10);
    // WM_CLOSE has no handler here, so its default destroys the window and the loop ends with it.
    PostMessage(dlg, WM_CLOSE, 0, 0);
    EXPECT_EQ(port::run_modal_loop(dlg, port::loop_kind::dialog), -1);
    EXPECT_FALSE(IsWindow(dlg));
    HWND other = make_window(WS_POPUP, 0, 0, 10, 10);
    // The loop takes the WM_QUIT, ends with -1 and puts it back with its exit code 9, so that an
    // enclosing loop can end as well.
    PostQuitMessage(9);
    EXPECT_EQ(port::run_modal_loop(other, port::loop_kind::dialog), -1);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, HWND(), 0, 0, PM_REMOVE));  // posted again for the outer loop
    EXPECT_EQ(m.message, WM_QUIT + 0u);
    EXPECT_EQ(m.wParam, 9u);
    DestroyWindow(other);
}

// The stall guard reports through the test's own failure list; it is caught
// here so that this test checks it instead of failing.
std::vector<std::string> caught_failures(const std::function<void()>& act) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        act();
    }
    // The reporter is gone by now and gtest's own is back in place. results had to outlive it,
    // hence the inner block.
    std::vector<std::string> out;
    for (int i = 0; i < results.size(); ++i) out.push_back(results.GetTestPartResult(i).message());
    return out;
}

TEST(stall_guard, fails_a_test_waiting_for_unscripted_input_and_ends_the_loop) {
    register_test_class();
    // This test needs its own display, with a real wait of only 100 ms, so it does without the
    // fixture and registers the window class itself.
    port::test::display d(options(true, std::chrono::milliseconds(100)));
    HWND dlg = make_window(WS_POPUP, 0, 0, 10, 10, HWND(), 0, "Save study");
    int result = 0;
    // Nothing is due and no input is scripted, so the loop could not end by itself. The guard
    // reports one failure and ends it with -1.
    auto failures = caught_failures([&] { result = port::run_modal_loop(dlg, port::loop_kind::message_box); });
    EXPECT_EQ(result, -1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("message box loop of window"));
    EXPECT_THAT(failures[0], HasSubstr("\"Save study\""));
    // A capped wait is not a stall: after the real wait the clock runs to the cap.
    uint64_t before = port::monotonic_ms();
    failures = caught_failures([&] { EXPECT_FALSE(d.run_until([] { return false; }, std::chrono::seconds(5))); });
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(port::monotonic_ms() - before, 5000u);
    MSG m;
    // A bare GetMessage is guarded too and returns FALSE, which also ends a usual message loop.
    failures = caught_failures([&] { EXPECT_FALSE(GetMessage(&m, HWND(), 0, 0)); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures[0], HasSubstr("the message loop of thread"));
    EXPECT_EQ(d.stalls(), 2);
    DestroyWindow(dlg);
}

TEST(stall_guard, waits_for_other_threads_in_real_time_before_it_fails) {
    register_test_class();
    // Far longer than the 30 ms the thread sleeps, so that the guard does not come first on a slow
    // machine.
    port::test::display d(options(true, std::chrono::milliseconds(3000)));
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    bool got = false;
    handlers()[h.id()] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) got = true;
        return std::nullopt;
    };
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PostMessage(h, WM_USER, 0, 0);
    });
    // The cap is one virtual second and no timer is due. If the clock were moved to the cap at
    // once, the run would end before the post arrives, so the real wait has to come first.
    EXPECT_TRUE(d.run_until([&] { return got; }, std::chrono::seconds(1)));
    // The thread uses h, so it is joined before the window goes.
    late.join();
    EXPECT_EQ(d.stalls(), 0);
    DestroyWindow(h);
}

}  // namespace
}  // namespace ui_test
