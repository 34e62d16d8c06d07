// What the test kit reaches beneath the windows: observers that see every
// send and post (message spies), the settings of the stall guard and the
// virtual clock, and a loop that pumps until a condition holds. For the test
// kit only; the station never calls these.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "port/ui/ui.h"

namespace port {

struct observed_message {
    win::HWND hwnd;
    win::UINT message;
    win::WPARAM w;
    win::LPARAM l;
    int thread;   // the sender's or poster's kernel thread id
    bool posted;  // queued (posted, WM_PAINT, WM_TIMER) rather than sent
};

// Sends are seen just before the window's procedure runs, on the window's
// thread, so an observer may read what the words point at; posts are seen
// when they are posted, WM_PAINT and WM_TIMER when they are taken. Returns
// an id for remove_message_observer.
int add_message_observer(std::function<void(const observed_message&)> observer);
void remove_message_observer(int id);

struct loop_test_settings {
    // The clock is a test's fake one: a loop with nothing to do but timers
    // moves it straight to the next timer.
    bool virtual_time = false;
    // Non-zero: a loop with nothing due waits at most this long in real time
    // for descriptors and other threads, then calls on_stall naming itself
    // and ends.
    uint32_t stall_ms = 0;
    std::function<void(const std::string& what)> on_stall;
};
// nullptr: none (the product's behaviour).
void set_loop_test_settings(std::shared_ptr<const loop_test_settings> settings);

// Pumps the calling thread's messages as a loop would (no idle kicks) until
// done() holds (true), the clock reached cap_ms from now (false) or the stall
// guard ended the wait (false).
bool run_loop_until(const std::function<bool()>& done, uint64_t cap_ms);

// The major version GetVersionEx reports (0: the product's, 5), so a test
// can stand for an older system.
void set_reported_windows_major(uint32_t major);

}  // namespace port
