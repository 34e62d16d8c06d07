/*
 * Builds input events and puts them into the input queue, then dispatches what they cause on the
 * calling thread. Pointer, wheel and key steps go through feed, which pumps at once unless a batch
 * is open; text feeds all its units before one pump. Window events go through report, which first
 * finds the surface the window is drawn on. Steps return the script itself, so they can be
 * chained.
 */
#include "port/testkit/input.h"

#include <gtest/gtest.h>

#include "port/core/unicode.h"
#include "port/ui/backend.h"
#include "port/ui/store.h"
#include "port/ui/test_hooks.h"

namespace port {
namespace test {

void input_script::pump() {
    using namespace win;
    // A procedure that posts to itself for ever must not hang the test.
    constexpr int cap = 100000;
    MSG m;
    for (int n = 0; PeekMessage(&m, HWND(), 0, 0, PM_REMOVE); ++n) {
        if (m.message == WM_QUIT) {
            // Taking WM_QUIT removed it, so it is posted again for the loop that should end on it.
            // Returning at once matters: another turn would fetch the same quit again.
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        // n counts the messages already handled, so 100000 go through and the next one fails the
        // test undispatched.
        if (n == cap) {
            ADD_FAILURE() << "input script: the queue never empties (message " << m.message << ")";
            return;
        }
        // A message the filter takes is finished and must not be dispatched a second time.
        if (port::filter_message(&m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

input_script& input_script::feed(const input_event& e) {
    input_feed(e);
    if (!batch_) pump();
    return *this;
}

input_script& input_script::batch() {
    batch_ = true;
    return *this;
}

input_script& input_script::run() {
    batch_ = false;
    pump();
    return *this;
}

input_script& input_script::move(int x, int y) {
    input_event e;
    e.kind = input_event::move;
    e.screen = win::POINT{x, y};
    return feed(e);
}

input_script& input_script::press(button b) {
    input_event e;
    e.kind = input_event::press;
    // The position is read when the step is fed, not when a batch is run.
    win::GetCursorPos(&e.screen);
    e.button = b;
    return feed(e);
}

input_script& input_script::release(button b) {
    input_event e;
    e.kind = input_event::release;
    win::GetCursorPos(&e.screen);
    e.button = b;
    return feed(e);
}

input_script& input_script::click(button b) { return press(b).release(b); }

input_script& input_script::wheel(int delta) {
    input_event e;
    e.kind = input_event::wheel;
    win::GetCursorPos(&e.screen);
    e.wheel_delta = delta;
    return feed(e);
}

input_script& input_script::key(win::UINT vk) { return key_down(vk).key_up(vk); }

input_script& input_script::key_down(win::UINT vk, bool extended) {
    input_event e;
    e.kind = input_event::key_down;
    e.vk = vk;
    e.extended = extended;
    return feed(e);
}

input_script& input_script::key_up(win::UINT vk, bool extended) {
    input_event e;
    e.kind = input_event::key_up;
    e.vk = vk;
    e.extended = extended;
    return feed(e);
}

input_script& input_script::text(const std::string& utf8) {
    // A character past the Basic Multilingual Plane comes as its two units.
    for (char16_t unit : port::utf16_of(utf8)) {
        input_event e;
        e.kind = input_event::text;
        e.unit = unit;
        input_feed(e);
    }
    if (!batch_) pump();
    return *this;
}

input_script& input_script::wait(std::chrono::milliseconds ms) {
    // A negative wait counts as 0.
    long long total = std::max<long long>(ms.count(), 0);
    if (batch_) {
        port::sleep_ms(static_cast<uint32_t>(total));
        return *this;
    }
    if (!clock_) {
        // The condition never holds, so the loop runs until the time is up; the pump then takes
        // whatever is still due.
        run_loop_until([] { return false; }, static_cast<uint64_t>(total));
        pump();
        return *this;
    }
    pump();
    // Pumping after each millisecond lets timers due at 10 and 20 run at their own times, where a
    // single jump to 20 would find both due together.
    for (long long i = 0; i < total; ++i) {
        clock_->advance(1);
        pump();
    }
    return *this;
}

input_script& input_script::report(input_event::kind_t kind, win::HWND top, win::RECT r, win::POINT p) {
    ui::store_view view;
    win::POINT at{};
    // Without a surface the event could not be tied to a window, so the test fails and nothing is
    // fed.
    if (!ui::store_of(top.id(), &view, &at)) {
        ADD_FAILURE() << "input script: window " << top.id() << " has no surface the display could name";
        return *this;
    }
    input_event e;
    e.kind = kind;
    e.surface = view.surface;
    e.rect = r;
    e.screen = p;
    // False means the headless backend did not take the event, which then goes straight into the
    // queue.
    if (!ui::headless_report(e)) input_feed(e);
    if (!batch_) pump();
    return *this;
}

input_script& input_script::focus_in(win::HWND top) { return report(input_event::focus_in, top); }
input_script& input_script::focus_out(win::HWND top) { return report(input_event::focus_out, top); }
input_script& input_script::close(win::HWND top) { return report(input_event::close, top); }
input_script& input_script::enter(win::HWND top, int x, int y) {
    return report(input_event::enter, top, {}, win::POINT{x, y});
}
input_script& input_script::leave(win::HWND top) { return report(input_event::leave, top); }
input_script& input_script::expose(win::HWND top, win::RECT r) { return report(input_event::expose, top, r); }
input_script& input_script::placed(win::HWND top, win::RECT r) { return report(input_event::configure, top, r); }

}  // namespace test
}  // namespace port
