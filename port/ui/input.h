// The one input queue. The presentation backend (its display's events) and
// the test kit's input script both report here what the user did; the
// window system turns it into mouse and key messages for the windows under
// the pointer or with the focus, in the order it was reported.
#pragma once
#include <cstdint>

#include "port/ui/ui.h"

namespace port {

enum class mouse_button { left, right, middle };

struct input_event {
    enum kind_t {
        move,
        press,
        release,
        wheel,
        key_down,
        key_up,
        text,
        // What a display reports of its own windows (surface names which):
        focus_in,   // the display gave the window the focus: it becomes active
        focus_out,  // the display took it away: the program is inactive
        close,      // a close request: WM_SYSCOMMAND SC_CLOSE
        enter,      // the pointer came in at screen: a move there
        leave,      // the pointer left for somewhere not ours: mouse-leave tracking ends
        expose,     // rect (store coordinates) lost its pixels: shown again from the store
        configure,  // a window manager put the window at rect (screen): a move through the window system
    } kind = move;
    // The backend's surface of the top-level window the event names (0: the
    // pointer's and the keys' events may name none); an event for a window
    // of another thread is handed to that thread's queue.
    uint32_t surface = 0;
    win::POINT screen{};  // move, press, release, wheel, enter: the pointer on the screen
    mouse_button button = mouse_button::left;
    int wheel_delta = 0;  // wheel: plus or minus 120 a notch
    win::UINT vk = 0;     // key_down, key_up: the platform's virtual-key code
    win::UINT scan = 0;   // 0: the set-1 code of vk
    bool extended = false;
    char16_t unit = 0;  // text: one UTF-16 unit; key_down with has_text: the key's character (0: none)
    // key_down: the display says what character the key gives (its own
    // keyboard layout); else TranslateMessage follows the US layout.
    bool has_text = false;
    win::RECT rect{};   // expose, configure
};

// Queues what the user did for the windows of the calling thread (of the
// surface's thread when it names one of another). The pointer and the async
// state of buttons and keys change at once; the messages are made when the
// thread takes them, so a capture or focus set by the handler of one event
// governs the next. A move queued right after a move replaces it: the
// window sees the latest point.
void input_feed(const input_event& e);

// For the test kit: empties the calling thread's input queue, frees the
// pointer's confinement, puts it at (0, 0) and lifts every button and key.
void input_reset();

}  // namespace port
