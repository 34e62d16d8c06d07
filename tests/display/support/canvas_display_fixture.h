// The headless display the canvas window tests run on: a 32-bit screen on
// the virtual clock, the test window class for parents, and test icons.
#pragma once
#include <gtest/gtest.h>

#include "port/gdi/screen.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"

class canvas_display_test : public ::testing::Test {
protected:
    canvas_display_test() : display_(options()) { ui_test::register_test_class(); }
    static port::test::display_options options() {
        port::test::display_options o;
        o.virtual_clock = true;
        o.format = port::screen_format::bgrx32;
        return o;
    }
    port::test::image grab(const canvas_fx::canvas_window& w) const { return display_.grab_client(w.hwnd()); }

    port::test::display display_;
    canvas_fx::test_icons icons_;
};
