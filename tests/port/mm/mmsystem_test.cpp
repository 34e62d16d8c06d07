/*
 * Checks the multimedia timer calls and the performance counter, partly on a clock the test moves
 * by hand and partly in real time. The virtual tests put a fake clock in force before they set an
 * event, then step it from deadline to deadline, so the number of callbacks is exact. The
 * real-time tests depend on scheduling, so they check lower bounds and that nothing runs after a
 * kill. Callbacks are plain functions that report through atomics, reached either as globals or
 * through the user value.
 */
#include "port/mm/mmsystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "port/core/clock.h"

using namespace port::win;

namespace {

// Runs the virtual clock to end as a GUI loop would: to each deadline, then
// hands the due events over.
void run_virtual(port::fake_clock& clock, uint64_t end) {
    port::deadline_source* source = port::current_deadline_source();
    // A failure here returns from this helper only; the calling test goes on to its own checks.
    ASSERT_NE(source, nullptr);
    uint64_t due = 0;
    while (source->next_deadline_ms(due) && due <= end) {
        // A deadline already reached needs no advance, and the unsigned subtraction would wrap if
        // it were in the past.
        if (due > clock.monotonic_ms()) clock.advance(due - clock.monotonic_ms());
        source->meet_deadlines(clock.monotonic_ms());
    }
    // The last deadline may fall short of end, so the rest is added to leave the clock exactly
    // there for the next call.
    if (end > clock.monotonic_ms()) clock.advance(end - clock.monotonic_ms());
}

std::atomic<int> g_count{0};
void count_callback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++g_count; }

struct rearm_state {
    UINT first = 0;
    std::atomic<UINT> second{0};
    std::atomic<int> second_fired{0};
};
void second_callback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    ++reinterpret_cast<rearm_state*>(user)->second_fired;
}
void rearm_callback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* s = reinterpret_cast<rearm_state*>(user);
    // Killing the periodic event from inside its own callback keeps it from firing again at 20 and
    // 30 ms and setting further one-shots.
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    s->second = timeSetEvent(7, 5, second_callback, user, TIME_ONESHOT);
}

}  // namespace

TEST(MultimediaTimers, PeriodicEventsFollowTheVirtualClock) {
    port::fake_clock clock;
    port::clock_override in_force(&clock);
    g_count = 0;
    const uint64_t start = clock.monotonic_ms();
    UINT id = timeSetEvent(10, 5, count_callback, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    run_virtual(clock, start + 200);
    // Deadlines fall at start + 10, 20 and so on to 200; the last counts because run_virtual
    // includes end, giving 20.
    EXPECT_EQ(g_count.load(), 20);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    run_virtual(clock, start + 400);
    EXPECT_EQ(g_count.load(), 20);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << "a killed id is gone";
}

TEST(MultimediaTimers, ACallbackKillsAndSetsItsOwnTimer) {
    port::fake_clock clock;
    port::clock_override in_force(&clock);
    rearm_state s;
    s.first = timeSetEvent(10, 5, rearm_callback, reinterpret_cast<DWORD_PTR>(&s), TIME_PERIODIC);
    ASSERT_NE(s.first, 0u);
    run_virtual(clock, clock.monotonic_ms() + 30);
    EXPECT_NE(s.second.load(), 0u);
    EXPECT_GT(s.second.load(), s.first) << "ids are never reused";
    // The first event fires at 10 ms and sets a 7 ms one-shot, due at 17 ms, inside the 30 ms run.
    EXPECT_EQ(s.second_fired.load(), 1);
    // The one-shot leaves the live events by itself once it has fired, with no kill.
    EXPECT_EQ(port::mm::live_event_count(), 0u);
}

TEST(MultimediaTimers, RefusedArguments) {
    struct {
        UINT delay;
        LPTIMECALLBACK callback;
    } cases[] = {{0, count_callback}, {MM_TIMER_PERIOD_MAX + 1, count_callback}, {10, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(timeSetEvent(c.delay, 5, c.callback, 0, TIME_PERIODIC), 0u) << c.delay;
    TIMECAPS caps{};
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_LE(caps.wPeriodMin, 5u);
    EXPECT_EQ(timeGetDevCaps(&caps, 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

namespace {
constexpr int k_cycles = 1000;
std::atomic<int> g_dead[k_cycles];
std::atomic<int> g_after_kill{0};
std::atomic<int> g_fired{0};
void guarded_callback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    ++g_fired;
    // Slow enough that kills meet running callbacks.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The flag is read after the sleep, so a kill that returned while this call was still running
    // would show up here.
    if (g_dead[user].load()) ++g_after_kill;
}
}  // namespace

TEST(MultimediaTimers, NoCallbackRunsAfterItsKillReturns) {
    g_after_kill = 0;
    g_fired = 0;
    UINT running = timeSetEvent(1, 1, guarded_callback, 0, TIME_PERIODIC);
    ASSERT_NE(running, 0u);
    // Index 0 belongs to the timer that runs throughout, so the short-lived ones start at 1.
    for (int i = 1; i < k_cycles; ++i) {
        g_dead[i] = 0;
        UINT id = timeSetEvent(1, 1, guarded_callback, static_cast<DWORD_PTR>(i), TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        // Most cycles kill at once; every 50th waits 2 ms so that a 1 ms timer can come due first.
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        // Set only once the kill has returned: set earlier, it would also count callbacks that the
        // kill may still wait for.
        g_dead[i] = 1;
    }
    ASSERT_EQ(timeKillEvent(running), TIMERR_NOERROR);
    g_dead[0] = 1;
    // A callback still running now would count itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_after_kill.load(), 0);
    EXPECT_GT(g_fired.load(), 0);
    EXPECT_EQ(port::mm::live_event_count(), 0u);
}

TEST(MultimediaTimers, RealTimePeriodicEventsFire) {
    // Static, because a lambda passed as a plain function pointer can't capture a local.
    static std::atomic<int> fired{0};
    fired = 0;
    UINT id = timeSetEvent(5, 5, [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++fired; }, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // The minute only bounds a failing run; the loop ends at the fifth callback.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (fired.load() < 5 && std::chrono::steady_clock::now() < cap)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_GE(fired.load(), 5);
}

TEST(PerformanceCounter, NanosecondsThatNeverGoBack) {
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 1000000000LL);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(QueryPerformanceCounter(&b));
        ASSERT_GE(b.QuadPart, a.QuadPart);
        a = b;
    }
    port::fake_clock clock;
    port::clock_override in_force(&clock);
    // Read again under the fake clock, since the earlier value came from another clock.
    QueryPerformanceCounter(&a);
    clock.advance(15);
    QueryPerformanceCounter(&b);
    // 15 ms at 1,000,000 counts per millisecond is 15,000,000.
    EXPECT_EQ(b.QuadPart - a.QuadPart, 15000000LL);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}
