// What the picture tests on a real X server share: an Xvfb of the test's
// own with a 32-bit window system shown on it through the X11 backend, the
// test window class, and the steps of a picture test: let the server catch
// up, grab a top-level window with the screenshot tool beside the headless
// grab of a window in it, and run a Pillow script of data/ over a case
// file. RQ_TEST_PICTURES names a folder to keep the pictures in.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "port/gdi/screen.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

class x11_picture_test : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0,
                        "python3 with PIL and numpy (python3-pil, python3-numpy)");
        port::test::display_options o;
        o.format = port::screen_format::bgrx32;
        display_ = std::make_unique<port::test::display>(o);
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        ui_test::register_test_class();
    }
    void TearDown() override {
        scope_.reset();
        display_.reset();
        server_.reset();
    }
    void settle() { settle_x11(*display_); }
    // The folder the pictures go to: RQ_TEST_PICTURES, else fallback.
    static std::string picture_folder(const std::string& fallback) {
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        return kept ? kept : fallback;
    }
    // The top-level window as the X server shows it, into png; the headless
    // grab of shown, a window in it at its corner, must be the same.
    void shoot(port::win::HWND top_level, port::win::HWND shown, const std::string& png) {
        shoot_x11_window(top_level, png);
        if (HasFatalFailure()) return;
        EXPECT_EQ(port::test::compare(display_->grab_client(shown), port::test::image::read_png(png)), "")
            << "the headless grab";
    }
    // tests/display/<script> over the case file; its report
    // is printed, and it must exit 0.
    static void run_oracle(const char* script, const std::string& case_file) {
        const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
        const std::string path = std::string(top ? top : ".") + "/tests/display/" + script;
        std::string report;
        EXPECT_EQ(rq_run("/usr/bin/python3 '" + path + "' '" + case_file + "' 2>&1", &report), 0) << report;
        std::cout << report;
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
};
