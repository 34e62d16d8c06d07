// The one top-level window a display fuzz target or benchmark draws into,
// headless, of a plain class of the target's own.
#pragma once
#include <cstdlib>

#include "port/ui/ui.h"

inline port::win::HWND rq_fuzz_headless_window(const char* class_name, int width, int height) {
    namespace w = port::win;
    setenv("PORT_DISPLAY", "headless", 1);
    w::WNDCLASS wc{};
    wc.lpfnWndProc = [](w::HWND hwnd, w::UINT message, w::WPARAM wp, w::LPARAM lp) -> w::LRESULT {
        return w::DefWindowProc(hwnd, message, wp, lp);
    };
    wc.lpszClassName = class_name;
    // A scene made again for another benchmark finds its class there.
    w::WNDCLASS known{};
    if (!w::GetClassInfo(w::HINSTANCE(), class_name, &known)) w::RegisterClass(&wc);
    return w::CreateWindowEx(0, class_name, "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, width, height, w::HWND(), 0,
                             w::HINSTANCE(), nullptr);
}
