// The station on an X server of the test's own, two monitors configured
// (the second shorter than the first): the screenshot tool's picture of the
// X screen must equal what Pillow draws of the main window over both
// monitors, its own colour around the screens' black image areas. Without
// DISPLAY the station runs headless and makes no X connection.
// RQ_TEST_PICTURES names a folder to keep the pictures in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "port/gdi/gdi.h"
#include "port/testkit/xvfb.h"
#include "tests/app/station_fixture.h"
#include "tests/support/require_tool.h"

// Xlib last: its macros (Bool, Status, None) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using shell_test::station_process;

class MainWindowPictureX11 : public shell_test::station_db_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0,
                        "python3 with PIL and numpy (python3-pil, python3-numpy)");
        shell_test::station_db_test::SetUp();
    }
    std::string output() const { return root_.file("output.txt"); }
    bool logged(const std::string& text) const { return rq_read_file(trace_log()).find(text) != std::string::npos; }
};

TEST_P(MainWindowPictureX11, the_main_window_is_its_colour_around_the_black_screens) {
    port::test::xvfb server;
    ASSERT_TRUE(server.running()) << server.error();
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    const std::string out = kept ? kept : root_.path();
    const std::string grab = out + "/main_window_grab.png";
    const std::string case_file = root_.file("case.json");
    const port::win::COLORREF face = port::win::GetSysColor(port::win::COLOR_BTNFACE);
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    const std::string oracle =
        "/usr/bin/python3 '" + std::string(top ? top : ".") + "/tests/app/data/main_window_picture_oracle.py' '" +
        case_file + "' 2>&1";

    station_process station(RQ7410_PROGRAM, root_.path(), output(), {"info"},
                            {"PORT_DISPLAY=x11", "DISPLAY=" + server.display(),
                             "PORT_DISPLAY_MONITORS=0,0,1280,1024;1280,0,1280,800"});
    ASSERT_TRUE(station.wait_for(trace_log(), "CMainWindow::OnInitDialog: main window of 2560 x 1024"))
        << rq_read_file(output());
    // The image areas lie below the screens' info bars and above the status
    // bar, whose top the trace log gives.
    const std::string log = rq_read_file(trace_log());
    const std::string said_bar = "create_status_bar: status bar at 0, ";
    const size_t at = log.find(said_bar);
    ASSERT_NE(at, std::string::npos) << log;
    const int bar_top = std::atoi(log.c_str() + at + said_bar.size());
    // The info bars are one standard button (40) and 10 high.
    const int info = 50;
    const std::string areas = "[[0, " + std::to_string(info) + ", 1280, " + std::to_string(bar_top - info) +
                              "], [1280, " + std::to_string(info) + ", 1280, " +
                              std::to_string(std::min(800, bar_top) - info) + "]]";
    const std::string skip = "[[0, 0, 1280, " + std::to_string(info) + "], [1280, 0, 1280, " +
                             std::to_string(info) + "], [0, " + std::to_string(bar_top) + ", 2560, " +
                             std::to_string(1024 - bar_top) + "]]";
    rq_write_file(case_file, "{\"width\": 2560, \"height\": 1024, \"face\": [" + std::to_string(face & 0xFF) + ", " +
                                 std::to_string((face >> 8) & 0xFF) + ", " + std::to_string((face >> 16) & 0xFF) +
                                 "], \"areas\": " + areas + ", \"skip\": " + skip + ", \"grab\": \"" + grab +
                                 "\", \"out\": \"" + out + "\"}");
    // The window shows once the station's loop has painted and presented
    // it, however long a busy machine takes (a minute at most).
    std::string report;
    int differs = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (differs && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(rq_run(std::string(PORT_XSHOT) + " '" + grab + "' 2>&1"), 0);
        report.clear();
        differs = rq_run(oracle, &report);
    }
    EXPECT_EQ(differs, 0) << report;
    std::cout << report;
    const std::string said = rq_read_file(output());
    EXPECT_NE(said.find("rq7410: the main window shows on the X display " + server.display()), std::string::npos)
        << said;
    EXPECT_NE(rq_read_file(trace_log()).find("port::x11::backend: display"), std::string::npos);
    station.signal(SIGTERM);
    EXPECT_EQ(station.wait_exit(), 0) << said;

    // Without DISPLAY the same station stays off the X server.
    rq_write_file(trace_log(), "");
    station_process headless(RQ7410_PROGRAM, root_.path(), output(), {"info"},
                             {"PORT_DISPLAY", "DASHBOARD_TEST_FROM_CTEST"});
    ASSERT_TRUE(headless.wait_for(trace_log(), "CMainWindow::OnInitDialog: main window")) << rq_read_file(output());
    headless.signal(SIGTERM);
    EXPECT_EQ(headless.wait_exit(), 0);
    EXPECT_NE(rq_read_file(output()).find("no X display: the station runs headless"), std::string::npos);
    EXPECT_EQ(rq_read_file(trace_log()).find("port::x11"), std::string::npos) << rq_read_file(trace_log());
}

// What the X server says of the station's main window: the shown top-level
// window that takes the window manager's close request.
struct x_main_window {
    Window window = 0;
    int width = 0, height = 0;
    std::string title;
};

x_main_window find_main_window(Display* d) {
    x_main_window out;
    const Atom protocols_atom = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom delete_atom = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count && !out.window; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        Atom* offered = nullptr;
        int n = 0;
        bool closes = false;
        if (XGetWMProtocols(d, children[i], &offered, &n)) {
            for (int k = 0; k < n; ++k) closes = closes || offered[k] == delete_atom;
            XFree(offered);
        }
        if (!closes || protocols_atom == 0) continue;
        out.window = children[i];
        out.width = a.width;
        out.height = a.height;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            out.title = name;
            XFree(name);
        }
    }
    if (children) XFree(children);
    return out;
}

// A new user's desktop: one 1920 x 1080 screen and no monitors configured.
// The main window fills the screen the X server reports, offers the window
// manager's close request, and that request closes the station down as its
// own close does.
TEST_P(MainWindowPictureX11, on_a_desktop_the_window_fills_the_screen_and_its_close_request_closes_the_station) {
    port::test::xvfb server("1920x1080x24");
    ASSERT_TRUE(server.running()) << server.error();
    station_process station(RQ7410_PROGRAM, root_.path(), output(), {"info"},
                            {"PORT_DISPLAY=x11", "DISPLAY=" + server.display(), "PORT_DISPLAY_MONITORS"});
    ASSERT_TRUE(station.wait_for(trace_log(), "CMainWindow::OnInitDialog: main window of")) << rq_read_file(output());
    EXPECT_TRUE(logged("CMainWindow::OnInitDialog: main window of 1920 x 1080 at 0, 0 over 1 screens"))
        << rq_read_file(trace_log());

    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    // Mapped once the station's loop has shown it, however busy the machine.
    x_main_window main;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(main = find_main_window(d)).window && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(main.window, 0u) << "no shown window takes WM_DELETE_WINDOW";
    EXPECT_EQ(main.width, 1920);
    EXPECT_EQ(main.height, 1080);
    EXPECT_EQ(main.title, "RQ7410");

    // What a window manager sends when the desktop's close is pressed.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = main.window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(d, main.window, False, NoEventMask, &e), 0);
    XFlush(d);
    EXPECT_EQ(station.wait_exit(), 0) << rq_read_file(output());
    XCloseDisplay(d);
    EXPECT_TRUE(logged("station_request_close_down: the main window was closed: closing the station down"))
        << rq_read_file(trace_log());
}

INSTANTIATE_TEST_SUITE_P(Database, MainWindowPictureX11, ::testing::Values("sqlite"));

}  // namespace
