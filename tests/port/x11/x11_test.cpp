// The X11 backend under an Xvfb of the test's own: what the window system
// drew reaches the screen pixel for pixel (a combo box's list dropped by a
// message too), and a user's input (XTest, which passes through the server)
// comes back as the platform's messages.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/ole/clipboard.h"
#include "port/ole/global.h"
#include "port/res/dialog.h"
#include "port/testkit/display.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/support/port_log_capture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/port/x11/x11_session.h"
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
    void start(port::screen_format format = port::screen_format::bgrx32,
               std::chrono::milliseconds stall_after = 5000ms) {
        port::test::display_options o;
        o.format = format;
        o.stall_after = stall_after;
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
        settle_x11(*display_);
        XSync(peer_, False);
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
// memory (from the store's own segment, or a copy in one) and plain puts,
// from a 32-bit and a 16-bit store.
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
        // A 32-bit store made with shared memory in force lies in a segment
        // of its own: the server takes its pixels from there.
        EXPECT_EQ(port::x11::store_puts() > 0, c.format == port::screen_format::bgrx32 && c.shm);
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

// Puts a 24-bit bottom-up DIB of width x height, pixel (x, y) = colour(x, y)
// as 0xRRGGBB, and a text on the clipboard.
template <class F>
void put_on_clipboard(int width, int height, F colour, const char* text) {
    const int stride = (width * 3 + 3) / 4 * 4;
    HGLOBAL dib = GlobalAlloc(GHND, static_cast<SIZE_T>(40 + stride * height));
    auto* p = static_cast<uint8_t*>(GlobalLock(dib));
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(p);
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = 24;
    h->biSizeImage = static_cast<DWORD>(stride * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* q = p + 40 + (height - 1 - y) * stride + x * 3;
            q[0] = static_cast<uint8_t>(c);
            q[1] = static_cast<uint8_t>(c >> 8);
            q[2] = static_cast<uint8_t>(c >> 16);
        }
    GlobalUnlock(dib);
    ASSERT_TRUE(OpenClipboard(HWND()));
    EmptyClipboard();
    ASSERT_TRUE(SetClipboardData(CF_DIB, dib));
    if (text) {
        HGLOBAL t = GlobalAlloc(GHND, std::strlen(text) + 1);
        std::memcpy(GlobalLock(t), text, std::strlen(text) + 1);
        GlobalUnlock(t);
        ASSERT_TRUE(SetClipboardData(CF_TEXT, t));
    }
    ASSERT_TRUE(CloseClipboard());
}

// Other X clients read the clipboard: its targets, the picture as PNG (in
// INCR pieces when larger than a request), the text; an emptied clipboard
// is let go.
TEST_F(x11_test, other_clients_read_the_clipboard) {
    RQ_REQUIRE_COMMANDS("xclip");
    start();
    // A thread with windows waits on the display too.
    HWND owner = ui_test::make_window(WS_OVERLAPPED, 0, 0, 50, 50, HWND(), 0, "owner");
    rq_temp_dir dir;
    // xclip waits for our answers, which the loop gives meanwhile.
    auto ask = [&](const std::string& args, std::string* out) {
        std::atomic<bool> done{false};
        int status = -1;
        if (out) out->clear();
        std::thread t([&] {
            status = rq_run("timeout 20 xclip -selection clipboard " + args, out);
            done = true;
            PostMessage(owner, WM_NULL, 0, 0);  // wakes the loop
        });
        EXPECT_TRUE(display_->run_until([&] { return done.load(); }, 30000ms));
        t.join();
        return status;
    };
    auto colour = [](int x, int y) { return static_cast<uint32_t>(x * 7 << 16 | y * 11 << 8 | (x ^ y)); };
    put_on_clipboard(31, 17, colour, "Chest PA \xc3\xa9");
    std::string out;
    EXPECT_EQ(ask("-t TARGETS -o", &out), 0);
    EXPECT_EQ(out, "TARGETS\nimage/png\nUTF8_STRING\n");
    EXPECT_EQ(ask("-t UTF8_STRING -o", &out), 0);
    EXPECT_EQ(out, "Chest PA \xc3\xa9");
    EXPECT_EQ(ask("-t image/png -o > " + dir.file("small.png"), nullptr), 0);
    image small = image::read_png(dir.file("small.png"));
    image expected(31, 17);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) {
            const uint32_t c = colour(x, y);
            expected.set(x, y, RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF));
        }
    EXPECT_EQ(port::test::compare(expected, small), "");

    // Noise does not compress: past one request, sent in pieces.
    auto noise = [](int x, int y) {
        uint32_t v = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
        return (v ^ (v >> 13)) * 1274126177u >> 8;
    };
    put_on_clipboard(700, 500, noise, nullptr);
    EXPECT_EQ(ask("-t image/png -o > " + dir.file("large.png"), nullptr), 0);
    image large = image::read_png(dir.file("large.png"));
    ASSERT_EQ(large.width(), 700);
    bool same = true;
    for (int y = 0; y < 500 && same; ++y)
        for (int x = 0; x < 700 && same; ++x) {
            const uint32_t c = noise(x, y) & 0xFFFFFF;
            same = large.at(x, y) == RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
        }
    EXPECT_TRUE(same);
    EXPECT_NE(ask("-t UTF8_STRING -o 2>/dev/null", &out), 0);

    // Emptied: nobody owns CLIPBOARD.
    ASSERT_TRUE(OpenClipboard(HWND()));
    EmptyClipboard();
    ASSERT_TRUE(CloseClipboard());
    port::x11::sync();
    XSync(peer_, False);
    EXPECT_EQ(XGetSelectionOwner(peer_, XInternAtom(peer_, "CLIPBOARD", False)), 0u);
    DestroyWindow(owner);
}

// A backend that takes over from another comes before the other goes: the
// stores made after it still lie in shared segments.
TEST_F(x11_test, a_backend_taking_over_keeps_stores_in_segments) {
    setenv("PORT_X11_SHM", "on", 1);
    start();
    std::unique_ptr<port::ui::backend> first = port::ui::set_backend(port::x11::make_backend());
    ASSERT_TRUE(first);
    first.reset();
    HWND top = make_scene();
    image expected = display_->grab_window(top);
    EXPECT_EQ(port::test::compare(expected, screen_of(top)), "");
    EXPECT_GT(port::x11::store_puts(), 0);
    DestroyWindow(top);
}

// Where a window's client point lies on the screen.
POINT on_screen(HWND w, int x, int y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    return p;
}

POINT client_point(LPARAM l) {
    return POINT{static_cast<short>(l & 0xFFFF), static_cast<short>((l >> 16) & 0xFFFF)};
}

// A user's clicks, wheel, keys and the window manager's close request, as
// XTest and a client message bring them through the server, against what
// the windows received.
TEST_F(x11_test, user_input_arrives_as_messages) {
    start();
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 200, 150, 400, 300, HWND(), 0, "input");
    HWND child = ui_test::make_window(WS_CHILD | WS_VISIBLE, 50, 40, 120, 80, top, 5);
    HWND popup = ui_test::make_window(WS_POPUP, 900, 500, 100, 60);
    // The close request stays a request: the window keeps living.
    ui_test::handlers()[top.id()] = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) return 0;
        return std::nullopt;
    };
    ShowWindow(top, SW_SHOW);
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    SetFocus(child);
    settle();

    // The pop-up is the server's to place, no window manager's.
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(peer_, x_window(popup), &wa));
    EXPECT_TRUE(wa.override_redirect);
    int rx = 0, ry = 0;
    Window ignored;
    XTranslateCoordinates(peer_, x_window(popup), DefaultRootWindow(peer_), 0, 0, &rx, &ry, &ignored);
    EXPECT_EQ(rx, 900);
    EXPECT_EQ(ry, 500);

    port::test::message_spy spy(HWND(), {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL, WM_KEYDOWN, WM_KEYUP, WM_CHAR,
                                         WM_HELP, WM_SYSCOMMAND, WM_MOUSEMOVE});
    POINT in_child = on_screen(child, 30, 20);
    // The pointer rests over our window, where the server sends the keys.
    motion(in_child.x, in_child.y);
    settle();

    struct expect {
        HWND hwnd;
        UINT message;
        WPARAM w;
        LPARAM l;
    };
    auto click_at = [&](POINT p) {
        motion(p.x, p.y);
        button(1, true);
        button(1, false);
    };
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<expect> expected;  // in order, among the spied messages but moves
    } cases[] = {
        {"click on a child", [&] { click_at(in_child); },
         {{child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20)}, {child, WM_LBUTTONUP, 0, MAKELPARAM(30, 20)}}},
        {"wheel up and down to the focus",
         [&] {
             motion(in_child.x, in_child.y);
             button(4, true);
             button(4, false);
             button(5, true);
             button(5, false);
         },
         {{child, WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, MAKELPARAM(in_child.x, in_child.y)},
          {child, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(-120)) << 16,
           MAKELPARAM(in_child.x, in_child.y)}}},
        {"shift and a",
         [&] {
             key(XK_Shift_L, true);
             key(XK_a, true);
             key(XK_a, false);
             key(XK_Shift_L, false);
         },
         {{child, WM_KEYDOWN, VK_SHIFT, 0}, {child, WM_KEYDOWN, 'A', 0}, {child, WM_CHAR, 'A', 0},
          {child, WM_KEYUP, 'A', 0}, {child, WM_KEYUP, VK_SHIFT, 0}}},
        // With Num Lock on the keypad's keys are its digits.
        {"keypad 8 with Num Lock",
         [&] {
             key(XK_Num_Lock, true);
             key(XK_Num_Lock, false);
             key(XK_KP_8, true);
             key(XK_KP_8, false);
             key(XK_Num_Lock, true);
             key(XK_Num_Lock, false);
             key(XK_KP_8, true);
             key(XK_KP_8, false);
         },
         {{child, WM_KEYDOWN, 0x90, 0}, {child, WM_KEYUP, 0x90, 0}, {child, WM_KEYDOWN, 0x68, 0},
          {child, WM_CHAR, '8', 0}, {child, WM_KEYUP, 0x68, 0}, {child, WM_KEYDOWN, 0x90, 0},
          {child, WM_KEYUP, 0x90, 0}, {child, WM_KEYDOWN, VK_UP, 0}, {child, WM_KEYUP, VK_UP, 0}}},
        {"F1 asks for help",
         [&] {
             key(XK_F1, true);
             key(XK_F1, false);
         },
         {{child, WM_KEYDOWN, VK_F1, 0}, {child, WM_HELP, 0, 0}, {top, WM_HELP, 0, 0}, {child, WM_KEYUP, VK_F1, 0}}},
        {"the window manager's close", [&] {
             XEvent e{};
             e.xclient.type = ClientMessage;
             e.xclient.window = x_window(top);
             e.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
             e.xclient.format = 32;
             e.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
             e.xclient.data.l[1] = CurrentTime;
             XSendEvent(peer_, x_window(top), False, NoEventMask, &e);
             XSync(peer_, False);
         },
         {{top, WM_SYSCOMMAND, SC_CLOSE, 0}}},
        // Last: the click activates the pop-up, which then has the keys.
        {"click on a pop-up", [&] { click_at(POINT{910, 515}); },
         {{popup, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 15)}, {popup, WM_LBUTTONUP, 0, MAKELPARAM(10, 15)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spy.clear();
        c.act();
        size_t want = c.expected.size();
        auto seen = [&] {
            std::vector<port::test::message_spy::record> out;
            for (const auto& r : spy.records())
                if (r.message != WM_MOUSEMOVE && (r.posted || r.message == WM_HELP || r.message == WM_SYSCOMMAND))
                    out.push_back(r);
            return out;
        };
        pump_until([&] { return seen().size() >= want; });
        settle();
        auto got = seen();
        ASSERT_EQ(got.size(), want);
        for (size_t i = 0; i < want; ++i) {
            const expect& e = c.expected[i];
            EXPECT_EQ(got[i].hwnd, e.hwnd) << i;
            EXPECT_EQ(got[i].message, e.message) << i;
            // Key words carry a scan code and repeat bits of their own; WM_HELP points to a structure.
            if (e.message == WM_HELP) continue;
            EXPECT_EQ(got[i].w, e.w) << i;
            bool key = e.message == WM_KEYDOWN || e.message == WM_KEYUP || e.message == WM_CHAR;
            if (!key && e.message != WM_SYSCOMMAND) EXPECT_EQ(got[i].l, e.l) << i;
        }
    }
    DestroyWindow(popup);
    DestroyWindow(top);
}

// A key held down: the server's auto-repeat gives repeats (the previous-state
// bit) and one key-up at the end.
TEST_F(x11_test, a_held_key_repeats_and_ends_once) {
    start();
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 200, 150, 300, 200, HWND(), 0, "keys");
    ShowWindow(top, SW_SHOW);
    SetFocus(top);
    motion(300, 250);
    settle();
    port::test::message_spy spy(top, {WM_KEYDOWN, WM_KEYUP});
    key(XK_b, true);
    display_->run_until([] { return false; }, 1200ms);
    key(XK_b, false);
    pump_until([&] { return !spy.records().empty() && spy.records().back().message == WM_KEYUP; });
    settle();
    int downs = 0, repeats = 0, ups = 0;
    for (const auto& r : spy.records()) {
        if (r.message == WM_KEYDOWN) {
            ++downs;
            repeats += (r.l >> 30) & 1;
        }
        ups += r.message == WM_KEYUP;
    }
    EXPECT_GE(downs, 3);
    EXPECT_EQ(repeats, downs - 1);
    EXPECT_EQ(ups, 1);
    DestroyWindow(top);
}

// A capture keeps the pointer's messages when it leaves the window: client
// points go negative.
TEST_F(x11_test, a_capture_follows_the_pointer_outside) {
    start();
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 400, 300, 300, 200, HWND(), 0, "capture");
    ShowWindow(top, SW_SHOW);
    POINT inside = on_screen(top, 20, 20);
    motion(inside.x, inside.y);
    settle();
    SetCapture(top);
    settle();
    port::test::message_spy spy(top, {WM_MOUSEMOVE});
    POINT outside = on_screen(top, -100, -50);
    motion(outside.x, outside.y);
    pump_until([&] { return !spy.records().empty(); });
    ASSERT_FALSE(spy.records().empty());
    POINT p = client_point(spy.records().back().l);
    EXPECT_EQ(p.x, -100);
    EXPECT_EQ(p.y, -50);
    ReleaseCapture();
    DestroyWindow(top);
}

// A window holding the capture goes: the server's pointer is free again
// (another client grabs it), as after ReleaseCapture.
TEST_F(x11_test, a_capture_window_destroyed_frees_the_pointer) {
    start();
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 400, 300, 300, 200, HWND(), 0, "capture");
    HWND canvas = ui_test::make_window(WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, top, 7);
    ShowWindow(top, SW_SHOW);
    settle();
    auto peer_grabs = [&] {
        const int r = XGrabPointer(peer_, DefaultRootWindow(peer_), False, ButtonPressMask, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(peer_, CurrentTime);
        XSync(peer_, False);
        return r;
    };
    SetCapture(canvas);
    settle();
    EXPECT_EQ(peer_grabs(), AlreadyGrabbed);
    DestroyWindow(canvas);
    settle();
    EXPECT_EQ(GetCapture(), HWND());
    EXPECT_EQ(peer_grabs(), GrabSuccess);
    DestroyWindow(top);
}

// SetCursorPos moves the server's pointer, and ClipCursor holds it in its
// rectangle whatever the user does, until it is freed.
TEST_F(x11_test, the_pointer_is_warped_and_confined) {
    start();
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 100, 100, 800, 400, HWND(), 0, "pointer");
    ShowWindow(top, SW_SHOW);
    settle();
    auto pointer = [&] {
        Window root, child;
        int x = 0, y = 0, wx, wy;
        unsigned mask;
        XQueryPointer(peer_, DefaultRootWindow(peer_), &root, &child, &x, &y, &wx, &wy, &mask);
        return POINT{x, y};
    };
    SetCursorPos(333, 222);
    settle();
    EXPECT_EQ(pointer().x, 333);
    EXPECT_EQ(pointer().y, 222);
    RECT strip{150, 300, 850, 320};
    ClipCursor(&strip);
    settle();
    const POINT tries[] = {{10, 10}, {1000, 900}, {500, 310}};
    for (const POINT& t : tries) {
        motion(t.x, t.y);
        POINT p = pointer();
        EXPECT_TRUE(PtInRect(&strip, p)) << t.x << "," << t.y << " went to " << p.x << "," << p.y;
    }
    ClipCursor(nullptr);
    settle();
    motion(10, 10);
    EXPECT_EQ(pointer().x, 10);
    EXPECT_EQ(pointer().y, 10);
    DestroyWindow(top);
}

// Another program's window over ours and gone again: the lost pixels come
// back from the store, with no paint asked of the windows.
TEST_F(x11_test, uncovered_pixels_come_back_without_a_paint) {
    start();
    HWND top = make_scene();
    image before = display_->grab_window(top);
    settle();
    port::test::message_spy spy(HWND(), {WM_PAINT, WM_NCPAINT, WM_ERASEBKGND});
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(peer_, DefaultScreen(peer_));
    Window cover = XCreateWindow(peer_, DefaultRootWindow(peer_), 150, 120, 300, 200, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(peer_, cover);
    XSync(peer_, False);
    settle();
    EXPECT_NE(port::test::compare(before, screen_of(top)), "");
    XUnmapWindow(peer_, cover);
    XDestroyWindow(peer_, cover);
    XSync(peer_, False);
    EXPECT_EQ(port::test::compare(before, screen_of(top)), "");
    EXPECT_TRUE(spy.records().empty());
    DestroyWindow(top);
}

// Another client destroys our X window: the requests that fail on it are
// logged X errors, and the program goes on.
TEST_F(x11_test, x_errors_are_logged_and_not_fatal) {
    start();
    port_test::port_log_capture log;
    HWND top = make_scene();
    settle();
    XDestroyWindow(peer_, x_window(top));
    XSync(peer_, False);
    RedrawWindow(top, nullptr, HRGN(), RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    settle();
    EXPECT_GE(log.count("port::x11::backend::x_error: X error 9 (BadDrawable"), 1);
    DestroyWindow(top);
    settle();
    HWND again = make_scene();
    EXPECT_EQ(port::test::compare(display_->grab_window(again), screen_of(again)), "");
    DestroyWindow(again);
}

// The server going away under a running loop ends the loop through WM_QUIT,
// with a line saying why.
TEST_F(x11_test, a_lost_display_ends_the_loop) {
    start();
    port_test::port_log_capture log;
    // The test's own connection goes too; it must not end the test program.
    XSetIOErrorExitHandler(peer_, [](Display*, void*) {}, nullptr);
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 100, 100, 300, 200, HWND(), 0, "lost");
    ShowWindow(top, SW_SHOW);
    settle();
    server_->kill();
    MSG m;
    int taken = 0;
    while (GetMessage(&m, HWND(), 0, 0) > 0 && taken < 10000) {
        TranslateMessage(&m);
        DispatchMessage(&m);
        ++taken;
    }
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(log.count("the display is gone; the program ends"), 1);
    EXPECT_GE(log.count("is lost"), 1);
    DestroyWindow(top);
}

// What a window manager reads of a managed window: no decorations, the
// close protocol, the owner, the topmost state and the program's own place.
TEST_F(x11_test, managed_windows_tell_the_window_manager_their_place) {
    start();
    HWND owner = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 100, 100, 400, 300, HWND(), 0, "owner");
    HWND owned = CreateWindowEx(WS_EX_TOPMOST, ui_test::test_class, "owned", WS_OVERLAPPED | WS_CAPTION, 150, 160, 200,
                                100, owner, HMENU(), HINSTANCE(), nullptr);
    ShowWindow(owner, SW_SHOW);
    ShowWindow(owned, SW_SHOW);
    settle();
    Window w = x_window(owned);
    ASSERT_NE(w, 0u);
    Window transient = 0;
    EXPECT_TRUE(XGetTransientForHint(peer_, w, &transient));
    EXPECT_EQ(transient, x_window(owner));
    auto property = [&](const char* name) {
        Atom type;
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(peer_, w, XInternAtom(peer_, name, False), 0, 16, False, AnyPropertyType, &type, &format,
                               &n, &after, &data) == Success && data) {
            for (unsigned long i = 0; i < n; ++i) out.push_back(reinterpret_cast<long*>(data)[i]);
            XFree(data);
        }
        return out;
    };
    std::vector<long> motif = property("_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[0] & 2, 2);  // decorations given...
    EXPECT_EQ(motif[2], 0);      // ...and none
    std::vector<long> protocols = property("WM_PROTOCOLS");
    EXPECT_EQ(protocols, std::vector<long>{static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False))});
    std::vector<long> state = property("_NET_WM_STATE");
    EXPECT_EQ(state, std::vector<long>{static_cast<long>(XInternAtom(peer_, "_NET_WM_STATE_ABOVE", False))});
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(peer_, w, &hints, &supplied));
    EXPECT_TRUE(hints.flags & USPosition);
    DestroyWindow(owned);
    DestroyWindow(owner);

    // A pop-up without a caption is placed by the program alone (menus,
    // lists) unless WS_EX_APPWINDOW makes it an application's window, which
    // the window manager manages and may ask to close.
    for (DWORD ex : {DWORD{0}, DWORD{WS_EX_APPWINDOW}}) {
        SCOPED_TRACE(ex);
        HWND pop = CreateWindowEx(ex, ui_test::test_class, "pop", WS_POPUP, 20, 30, 200, 100, HWND(), HMENU(),
                                  HINSTANCE(), nullptr);
        ShowWindow(pop, SW_SHOW);
        settle();
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(peer_, x_window(pop), &a));
        EXPECT_EQ(a.override_redirect != False, ex == 0);
        Atom* offered = nullptr;
        int n = 0;
        if (!XGetWMProtocols(peer_, x_window(pop), &offered, &n)) n = 0;
        EXPECT_EQ(n, ex == 0 ? 0 : 1);
        if (n == 1) EXPECT_EQ(offered[0], XInternAtom(peer_, "WM_DELETE_WINDOW", False));
        if (offered) XFree(offered);
        DestroyWindow(pop);
    }
}

// Another client moving our window, as a window manager would: the window
// system hears it as a move, so its coordinates stay true.
TEST_F(x11_test, a_move_from_outside_moves_the_window) {
    start();
    HWND top = ui_test::make_window(WS_OVERLAPPED | WS_CAPTION, 100, 100, 300, 200, HWND(), 0, "moved");
    ShowWindow(top, SW_SHOW);
    settle();
    port::test::message_spy spy(top, {WM_MOVE});
    XMoveWindow(peer_, x_window(top), 640, 480);
    XSync(peer_, False);
    pump_until([&] { return !spy.records().empty(); });
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 640);
    EXPECT_EQ(r.top, 480);
    EXPECT_EQ(r.right - r.left, 300);
    DestroyWindow(top);
}

// Which backend the window system takes: PORT_DISPLAY, else x11 on a
// display, but for tests run by CTest, which stay headless unless they ask.
TEST_F(x11_test, the_backend_is_chosen_by_setting_and_display) {
    port::x11::install();
    const char* ctest = std::getenv("DASHBOARD_TEST_FROM_CTEST");
    std::string ctest_value = ctest ? ctest : "";
    const struct {
        const char* port_display;  // null: unset
        bool under_ctest;
        const char* expected;
    } cases[] = {{"x11", true, "x11"},
                 {"headless", false, "headless"},
                 {nullptr, true, "headless"},
                 {nullptr, false, "x11"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port_display ? c.port_display : "unset") + (c.under_ctest ? ", CTest" : ""));
        if (c.port_display)
            setenv("PORT_DISPLAY", c.port_display, 1);
        else
            unsetenv("PORT_DISPLAY");
        if (c.under_ctest)
            setenv("DASHBOARD_TEST_FROM_CTEST", "1", 1);
        else
            unsetenv("DASHBOARD_TEST_FROM_CTEST");
        port::test::backend_scope scope(nullptr);
        EXPECT_STREQ(port::ui::current_backend().name(), c.expected);
    }
    unsetenv("PORT_DISPLAY");
    if (ctest)
        setenv("DASHBOARD_TEST_FROM_CTEST", ctest_value.c_str(), 1);
    else
        unsetenv("DASHBOARD_TEST_FROM_CTEST");
    port::ui::set_display_backend_maker(nullptr);
}

// A display of another depth, or none at all: a line naming the cause, and
// no backend (the station runs headless).
TEST_F(x11_test, an_unusable_display_leaves_the_station_headless) {
    port_test::port_log_capture log;
    {
        port::test::xvfb sixteen("1024x768x16");
        ASSERT_TRUE(sixteen.running()) << sixteen.error();
        EXPECT_FALSE(port::x11::make_backend());
        EXPECT_EQ(log.count("has depth 16, not a TrueColor depth of 24 or 32"), 1);
    }
    setenv("DISPLAY", ":9999", 1);
    EXPECT_FALSE(port::x11::make_backend());
    EXPECT_EQ(log.count("display \":9999\" cannot be reached"), 1);
}

// A combo box's list opened by CB_SHOWDROPDOWN in a modal dialog, from
// WM_INITDIALOG and from a button the user clicks: while the loop sleeps the
// screen shows the list as its store holds it, and the store is what a fresh
// paint gives. Another thread reads the screen, so that nothing wakes the
// loop meanwhile; a read that came before the loop slept is read again,
// until the screen shows the store or a minute passed.
struct drop_run {
    int variant = 0;
    port::test::display* display = nullptr;
    HWND list;
    std::atomic<Window> x_list{0};
    POINT button{};  // the push button's middle, in the dialog
    image shown, stored, fresh;
    std::chrono::steady_clock::time_point end;
    std::atomic<bool> again{false}, finished{false};
};
drop_run* g_drop = nullptr;

Window x_window_of(HWND top) {
    port::ui::store_view v;
    POINT at{};
    return port::ui::store_of(top.id(), &v, &at) ? port::x11::window_of(v.surface) : 0;
}

void drop_the_list(HWND dialog) {
    HWND combo = GetDlgItem(dialog, 1005);
    SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
    RECT r;
    SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&r));
    g_drop->list = WindowFromPoint(POINT{r.left + 5, r.bottom - 5});
    g_drop->x_list = x_window_of(g_drop->list);
}

INT_PTR drop_proc(HWND dialog, UINT m, WPARAM w, LPARAM) {
    switch (m) {
    case WM_INITDIALOG: {
        HWND combo = GetDlgItem(dialog, 1005);
        for (const char* t : {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})
            SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        RECT b, d;
        GetWindowRect(GetDlgItem(dialog, 1), &b);
        GetWindowRect(dialog, &d);
        g_drop->button = POINT{(b.left + b.right) / 2 - d.left, (b.top + b.bottom) / 2 - d.top};
        if (g_drop->variant == 0) drop_the_list(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(w) == 1) drop_the_list(dialog);
        return TRUE;
    case WM_USER:
        // The screen has been read: the store as it was, then a fresh paint.
        g_drop->stored = g_drop->display->grab_window(g_drop->list);
        if (port::test::compare(g_drop->stored, g_drop->shown) != "" && std::chrono::steady_clock::now() < g_drop->end) {
            g_drop->again = true;
            return TRUE;
        }
        RedrawWindow(g_drop->list, nullptr, HRGN(), RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
        g_drop->fresh = g_drop->display->grab_window(g_drop->list);
        g_drop->finished = true;
        EndDialog(dialog, 2);
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(x11_test, a_list_dropped_by_message_is_on_the_screen_as_painted) {
    // The click comes from another thread and connection: on a loaded machine
    // it may reach the idle dialog well after the usual guard.
    start(port::screen_format::bgrx32, 30000ms);
    port::res::dialog_form form;
    int line = 0;
    std::string why;
    ASSERT_TRUE(port::res::dialog_parse(
        "dialog 500 200 100 style=popup,caption,sysmenu,modalframe font=\"MS Sans Serif\",8 caption=\"Drop\"\n"
        "control 1005 combobox \"\" 10 10 90 60 style=dropdownlist,vscroll,tabstop\n"
        "control 1 button \"Show\" 143 7 50 14 style=pushbutton,tabstop\n",
        &form, &line, &why))
        << why;
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "dropped in WM_INITDIALOG" : "dropped by a clicked button");
        drop_run run;
        run.variant = variant;
        run.display = display_.get();
        run.end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        g_drop = &run;
        std::thread reader;
        display_->on_dialog(500, [&](HWND dialog) {
            // The dialog is up and idle: the user clicks, then the screen is read.
            const Window x_dialog = x_window_of(dialog);
            const POINT button = run.button;
            reader = std::thread([&run, dialog, x_dialog, button] {
                Display* peer = XOpenDisplay(nullptr);
                if (run.variant == 1) {
                    // The dialog may be idle before the server has mapped and
                    // placed it: a click aimed earlier lands beside the button.
                    XWindowAttributes wa{};
                    while (XGetWindowAttributes(peer, x_dialog, &wa) && wa.map_state != IsViewable &&
                           std::chrono::steady_clock::now() < run.end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    int rx = 0, ry = 0;
                    Window child;
                    XTranslateCoordinates(peer, x_dialog, DefaultRootWindow(peer), 0, 0, &rx, &ry, &child);
                    XTestFakeMotionEvent(peer, -1, rx + button.x, ry + button.y, 0);
                    XTestFakeButtonEvent(peer, 1, True, 0);
                    XTestFakeButtonEvent(peer, 1, False, 0);
                    XSync(peer, False);
                }
                // A loaded machine may take its time over the click.
                while (!run.x_list && std::chrono::steady_clock::now() < run.end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                for (;;) {
                    // A pause for the loop to go to sleep; a read too early is
                    // only read again.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    XWindowAttributes wa{};
                    if (Window w = run.x_list; w && XGetWindowAttributes(peer, w, &wa)) {
                        XImage* x = XGetImage(peer, w, 0, 0, static_cast<unsigned>(wa.width),
                                              static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
                        run.shown = image(wa.width, wa.height);
                        for (int y = 0; x && y < wa.height; ++y)
                            for (int i = 0; i < wa.width; ++i) {
                                unsigned long p = XGetPixel(x, i, y);
                                run.shown.set(i, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
                            }
                        if (x) XDestroyImage(x);
                    }
                    run.again = false;
                    PostMessage(dialog, WM_USER, 0, 0);
                    while (!run.again && !run.finished && std::chrono::steady_clock::now() < run.end + std::chrono::seconds(5))
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    if (!run.again) break;
                }
                XCloseDisplay(peer);
            });
        });
        EXPECT_EQ(DialogBoxIndirectParam(HINSTANCE(), form, HWND(), drop_proc, 0), 2);
        if (reader.joinable()) reader.join();
        display_->on_dialog(500, nullptr);
        ASSERT_FALSE(run.shown.empty()) << "the list never reached the screen";
        EXPECT_EQ(port::test::compare(run.stored, run.shown), "") << "the screen lags the store";
        EXPECT_EQ(port::test::compare(run.fresh, run.stored), "") << "the store lags a paint";
    }
    g_drop = nullptr;
}

}  // namespace
