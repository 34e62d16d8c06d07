// A user's hand through the test's X server (XTest on a second connection):
// the clicks and keys the window tests send, each flushed to the server.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "port/ui/ui.h"

// count clicks of the left button at a point of the screen.
inline void x11_click_at(Display* peer, port::win::POINT at, int count = 1) {
    XTestFakeMotionEvent(peer, -1, at.x, at.y, 0);
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(peer, 1, 1, 0);
        XTestFakeButtonEvent(peer, 1, 0, 0);
    }
    XSync(peer, 0);
}

// A point of window on the screen; its client area's middle by default.
inline port::win::POINT x11_point_of(port::win::HWND window, port::win::POINT at = port::win::POINT{-1, -1}) {
    if (at.x < 0) {
        port::win::RECT r{};
        port::win::GetClientRect(window, &r);
        at = port::win::POINT{r.right / 2, r.bottom / 2};
    }
    port::win::MapWindowPoints(window, port::win::HWND(), &at, 1);
    return at;
}

// A key down and up, with shift held about it when asked.
inline void x11_key(Display* peer, KeySym sym, bool shift = false) {
    const KeyCode shift_code = XKeysymToKeycode(peer, 0xffe1);  // Shift_L
    if (shift) XTestFakeKeyEvent(peer, shift_code, 1, 0);
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), 1, 0);
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), 0, 0);
    if (shift) XTestFakeKeyEvent(peer, shift_code, 0, 0);
    XSync(peer, 0);
}
