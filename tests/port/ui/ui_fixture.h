// What the window tests share: one window class whose procedure hands each
// message to a handler the test sets per window, windows made from it, and a
// display (virtual clock and stall guard) per test.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "port/core/last_error.h"
#include "port/testkit/display.h"
#include "port/ui/ui.h"

namespace ui_test {

using namespace port::win;

// Returns a result to answer the message, or nothing to let DefWindowProc answer.
using handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline std::map<uint32_t, handler>& handlers() {
    static std::map<uint32_t, handler> h;
    return h;
}

// Windows of several threads share the table: the procedure reads and
// erases under this lock (tests set handlers before other threads run).
inline std::mutex& handlers_lock() {
    static std::mutex m;
    return m;
}

inline LRESULT CALLBACK_test_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    handler h;  // a copy: the handler may replace itself
    {
        std::lock_guard<std::mutex> hold(handlers_lock());
        auto it = handlers().find(hwnd.id());
        if (it != handlers().end()) h = it->second;
    }
    if (h)
        if (auto r = h(hwnd, message, w, l)) return *r;
    if (message == WM_NCDESTROY) {
        std::lock_guard<std::mutex> hold(handlers_lock());
        handlers().erase(hwnd.id());
    }
    return DefWindowProc(hwnd, message, w, l);
}

constexpr const char* test_class = "rq test window";

inline void register_test_class() {
    WNDCLASS wc{};
    if (GetClassInfo(HINSTANCE(), test_class, &wc)) return;
    wc.lpfnWndProc = CALLBACK_test_proc;
    wc.lpszClassName = test_class;
    RegisterClass(&wc);  // a second time fails with 1410, which is fine here
}

inline HWND make_window(DWORD style, int x, int y, int w, int h, HWND parent = HWND(), int id = 0,
                        const char* title = "") {
    return CreateWindowEx(0, test_class, title, style, x, y, w, h, parent, static_cast<HMENU>(id), HINSTANCE(), nullptr);
}

inline port::test::display_options options(bool virtual_clock, std::chrono::milliseconds stall_after,
                                          std::vector<port::monitor_rect> monitors = {}) {
    port::test::display_options o;
    o.monitors = std::move(monitors);
    o.virtual_clock = virtual_clock;
    o.stall_after = stall_after;
    return o;
}

class ui_fixture : public ::testing::Test {
protected:
    ui_fixture() : display_(options(true, std::chrono::milliseconds(3000))) { register_test_class(); }
    void on(HWND hwnd, handler h) {
        std::lock_guard<std::mutex> hold(handlers_lock());
        handlers()[hwnd.id()] = std::move(h);
    }
    // Virtual milliseconds since the test began.
    uint64_t now() { return port::monotonic_ms() - start_; }

    port::test::display display_;
    uint64_t start_ = port::monotonic_ms();
};

}  // namespace ui_test
