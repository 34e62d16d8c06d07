// What the main window's X11 tests share: an X server of the test's own
// showing two 1280 x 1024 screens side by side through the X11 backend,
// with the program's router and the station's screens set up for them.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "port/testkit/display.h"
#include "port/testkit/xvfb.h"
#include "port/x11/x11.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"

namespace main_window_test {

struct x11_screens {
    // Fails the test when the server or the backend cannot be had.
    void start() {
        server = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server->running()) << server->error();
        port::test::display_options o;
        o.monitors = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
        o.format = port::screen_format::bgrx32;
        display = std::make_unique<port::test::display>(o);
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope = std::make_unique<port::test::backend_scope>(std::move(b));
        create_message_router();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
    }
    // After the windows have gone.
    void stop() {
        release_message_router();
        scope.reset();
        display.reset();
        server.reset();
    }

    std::unique_ptr<port::test::xvfb> server;
    std::unique_ptr<port::test::display> display;
    std::unique_ptr<port::test::backend_scope> scope;
};

}  // namespace main_window_test
