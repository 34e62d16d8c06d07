// A picture test's own X server: an Xvfb with the X11 backend shown on it,
// waiting for the server to catch up, and the screenshot tool's picture of
// a top-level window. Free of the window-system test headers, so that tests
// which see ODBC's window types can use it too.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "port/testkit/display.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/support/log_capture.h"

// An Xvfb of the test's own with the X11 backend shown on it.
inline void start_x11_session(std::unique_ptr<port::test::xvfb>& server,
                              std::unique_ptr<port::test::backend_scope>& scope) {
    server = std::make_unique<port::test::xvfb>();
    ASSERT_TRUE(server->running()) << server->error();
    std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
    ASSERT_TRUE(b);
    scope = std::make_unique<port::test::backend_scope>(std::move(b));
}

// The top-level window as the X server shows it, into png.
inline void shoot_x11_window(port::win::HWND top_level, const std::string& png) {
    const unsigned long x_window = port::x11::window_of([&] {
        port::ui::store_view v;
        port::win::POINT at{};
        port::ui::store_of(top_level.id(), &v, &at);
        return v.surface;
    }());
    ASSERT_NE(x_window, 0u);
    const std::string shot = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window) + " '" + png + "'";
    ASSERT_EQ(rq_run(shot + " 2>&1"), 0) << shot;
}

// Until every window has painted and the X server shows what the stores
// hold: the loop settles (every paint done and presented), the server does
// every request (the windows' maps among them), the loop takes the exposures
// that brings, and the server does those presents too. However long a busy
// machine takes, capped at a minute a round.
inline void settle_x11(port::test::display& display) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(display.settle()) << "the windows never stopped painting";
        port::x11::sync();
    }
}
