// Test kit: scripted input. Each step feeds the thread's input queue as the
// user would and then pumps the calling thread's queue until nothing is due
// now, so a chained script runs in order and a test checks right after it:
//
//   d.input().move(110, 120).press(button::left).move(140, 150).release(button::left).wheel(-120);
//   d.input().key_down(VK_SHIFT).key('A').key_up(VK_SHIFT).text("abc").wait(600ms);
//
// A step whose handler runs a loop of its own (the move/size loop of a press
// on a caption, a menu, a modal dialog) waits there for input the later
// steps have not fed yet; batch() queues the steps after it without pumping
// and run() pumps them all, so that loop finds them:
//
//   d.input().batch().move(150, 110).press(button::left).move(180, 130).release(button::left).run();
//
// What a display reports of its windows besides the pointer and the keys
// comes as the display's own input would: through the headless backend,
// whose descriptor wakes the loop that drains it (straight into the queue
// when another backend is in force):
//
//   d.input().focus_out(main).focus_in(main).expose(main, RECT{0, 0, 50, 20}).close(main);
#pragma once
#include <chrono>
#include <string>

#include "port/core/clock.h"
#include "port/ui/input.h"
#include "port/ui/ui.h"

namespace port {
namespace test {

using button = port::mouse_button;

class input_script {
public:
    // clock: the display's virtual clock, null on real time.
    explicit input_script(port::fake_clock* clock) : clock_(clock) {}

    // The pointer to a screen point.
    input_script& move(int x, int y);
    input_script& press(button b);
    input_script& release(button b);
    input_script& click(button b);
    // One notch is plus or minus 120; the pointer stays.
    input_script& wheel(int delta);
    // Down and up.
    input_script& key(win::UINT vk);
    input_script& key_down(win::UINT vk, bool extended = false);
    input_script& key_up(win::UINT vk, bool extended = false);
    // Characters as WM_CHAR units (UTF-16: two for one above U+FFFF).
    input_script& text(const std::string& utf8);
    // Pumps for that long: on the virtual clock, which moves 1 ms a step.
    input_script& wait(std::chrono::milliseconds ms);

    // The display's events for a top-level window: it got or lost the
    // focus, was asked to close, the pointer came in at (x, y) or left, it
    // lost the pixels of r (store coordinates), a window manager put it at
    // r (screen coordinates).
    input_script& focus_in(win::HWND top);
    input_script& focus_out(win::HWND top);
    input_script& close(win::HWND top);
    input_script& enter(win::HWND top, int x, int y);
    input_script& leave(win::HWND top);
    input_script& expose(win::HWND top, win::RECT r);
    input_script& placed(win::HWND top, win::RECT r);

    // The steps from here on are only fed (waits move the virtual clock
    // without pumping) until run(), which pumps once for them all.
    input_script& batch();
    input_script& run();

    // Dispatches what is due now on the calling thread.
    static void pump();

private:
    input_script& feed(const input_event& e);
    input_script& report(input_event::kind_t kind, win::HWND top, win::RECT r = {}, win::POINT p = {});
    port::fake_clock* clock_;
    bool batch_ = false;
};

}  // namespace test
}  // namespace port
