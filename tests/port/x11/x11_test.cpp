// The X11 backend under an Xvfb of the test's own: what the window system
// drew reaches the screen pixel for pixel, and a user's input (XTest, which
// passes through the server) comes back as the platform's messages.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "port/controls/controls.h"
#include "port/testkit/display.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/support/port_log_capture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

// Last: Xlib's macros (None, Bool, Status) would clash with what is above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace port::win;
using namespace std::chrono_literals;
using port::test::image;

class x11_test : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        peer_ = XOpenDisplay(nullptr);
        ASSERT_NE(peer_, nullptr);
        ui_test::register_test_class();
        port::register_control_classes();
    }
    void TearDown() override {
        scope_.reset();
        display_.reset();
        if (peer_) XCloseDisplay(peer_);
        server_.reset();
        unsetenv("PORT_X11_SHM");
    }

    // The window system on the x11 backend, its stores in format.
    void start(port::screen_format format = port::screen_format::bgrx32) {
        port::test::display_options o;
        o.format = format;
        o.stall_after = 5000ms;
        display_ = std::make_unique<port::test::display>(o);
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
    }

    Window x_window(HWND top) {
        port::ui::store_view v;
        POINT at{};
        if (!port::ui::store_of(top.id(), &v, &at)) return 0;
        return port::x11::window_of(v.surface);
    }

    // Pumps until the server has done all we sent and we took what it said.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            port::x11::sync();
            XSync(peer_, False);
            display_->run_until([] { return false; }, 30ms);
        }
    }

    // What the X server shows of one of our top-level windows.
    image screen_of(HWND top) {
        settle();
        Window w = x_window(top);
        XWindowAttributes wa{};
        if (!w || !XGetWindowAttributes(peer_, w, &wa)) return image();
        XImage* x = XGetImage(peer_, w, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                              AllPlanes, ZPixmap);
        if (!x) return image();
        image out(wa.width, wa.height);
        for (int y = 0; y < wa.height; ++y)
            for (int i = 0; i < wa.width; ++i) {
                unsigned long p = XGetPixel(x, i, y);
                out.set(i, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
            }
        XDestroyImage(x);
        return out;
    }

    void motion(int x, int y) {
        XTestFakeMotionEvent(peer_, -1, x, y, 0);
        XSync(peer_, False);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(peer_, b, down ? True : False, 0);
        XSync(peer_, False);
    }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, sym), down ? True : False, 0);
        XSync(peer_, False);
    }
    bool pump_until(const std::function<bool()>& pred) { return display_->run_until(pred, 3000ms); }

    std::unique_ptr<port::test::xvfb> server_;
    Display* peer_ = nullptr;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
};

// A framed window with a button, a text and a child that draws text over a
// blitted DIB.
HWND make_scene() {
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 120, 90, 420, 300, HWND(), 0, "scene");
    HWND canvas = ui_test::make_window(WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 260, 200, top, 7);
    CreateWindowEx(0, "button", "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 290, 20, 100, 28, top,
                   static_cast<HMENU>(1), HINSTANCE(), nullptr);
    CreateWindowEx(0, "static", "Window level 40/400", WS_CHILD | WS_VISIBLE, 290, 70, 110, 40, top,
                   static_cast<HMENU>(2), HINSTANCE(), nullptr);
    ui_test::handlers()[canvas.id()] = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 200;
        bi.bmiHeader.biHeight = 150;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, HANDLE(), 0);
        auto* p = static_cast<uint8_t*>(bits);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                uint8_t* q = p + y * 600 + x * 3;
                q[0] = static_cast<uint8_t>(x + y);
                q[1] = static_cast<uint8_t>(y * 255 / 149);
                q[2] = static_cast<uint8_t>(x * 255 / 199);
            }
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(dc, 20, 20, 200, 150, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(dib);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 0));
        TextOut(dc, 30, 80, "Chest PA 1/3", 12);
        EndPaint(h, &ps);
        return 0;
    };
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    return top;
}

// The X window holds what the store holds, pixel for pixel, through shared
// memory and plain puts, from a 32-bit and a 16-bit store.
TEST_F(x11_test, presents_the_store_pixel_for_pixel) {
    const struct {
        port::screen_format format;
        bool shm;
    } cases[] = {{port::screen_format::bgrx32, true},
                 {port::screen_format::bgrx32, false},
                 {port::screen_format::rgb565, true},
                 {port::screen_format::rgb565, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format == port::screen_format::bgrx32 ? "bgrx32" : "rgb565") +
                     (c.shm ? " shm" : " plain"));
        setenv("PORT_X11_SHM", c.shm ? "on" : "0", 1);
        start(c.format);
        EXPECT_EQ(port::x11::presents_shared(), c.shm);
        HWND top = make_scene();
        image expected = display_->grab_window(top);
        ASSERT_FALSE(expected.empty());
        image shown = screen_of(top);
        EXPECT_EQ(port::test::compare(expected, shown), "");
        if (c.format == port::screen_format::bgrx32 && c.shm) {
            // What a developer looks at: the screenshot tool's picture.
            rq_temp_dir dir;
            std::string png = dir.file("scene.png");
            std::string command = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window(top)) + " " + png;
            ASSERT_EQ(rq_run(command), 0) << command;
            EXPECT_EQ(port::test::compare(expected, image::read_png(png)), "");
            if (const char* keep = std::getenv("RQ_KEEP_PNG")) {
                expected.write_png(std::string(keep) + "/scene_headless.png");
                image::read_png(png).write_png(std::string(keep) + "/scene_xshot.png");
            }
        }
        DestroyWindow(top);
        scope_.reset();
        display_.reset();
    }
}

}  // namespace
