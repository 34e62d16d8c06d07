// Window frames: widths by style, WM_NCCALCSIZE, hit codes, the frame's
// pixels, minimise, maximise and restore, and the switch between a framed
// pop-up and a child.
#include <gmock/gmock.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "port/gdi/icon.h"
#include "port/testkit/image.h"
#include "port/testkit/recording_dc.h"
#include "port/ui/screens.h"
#include "port/ui/ui_internal.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

class frames : public ui_fixture {};

// Frame thickness in pixels on each side, that is, the distance from the window rectangle in to
// the client rectangle.
struct widths {
    LONG left, top, right, bottom;
};

TEST_F(frames, styles_give_window_and_client_rectangles_and_adjust_agrees) {
    // For a child the window is created inside the shared parent and its position is relative to
    // that parent; otherwise the position is on the screen. The expected frame widths are in nc.
    struct style_case {
        const char* what;
        DWORD style;
        DWORD ex;
        bool child;
        widths nc;
    };
    // The widths add up from parts: a sizing frame is 4, a dialog frame 3, a caption 19, a client
    // edge 2. The overlapped window has 4 + 19 = 23 on top, and the captioned child with a client
    // edge has 3 + 19 + 2 = 24 on top and 3 + 2 = 5 elsewhere.
    const style_case cases[] = {
        {"overlapped window", WS_OVERLAPPEDWINDOW, 0, false, {4, 23, 4, 4}},
        {"overlapped gets a caption", WS_OVERLAPPED, 0, false, {3, 22, 3, 3}},
        {"captioned pop-up", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, false, {3, 22, 3, 3}},
        {"sizing pop-up", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN, 0, false, {4, 23, 4, 4}},
        {"sizing without border", WS_POPUP | WS_THICKFRAME, 0, false, {3, 3, 3, 3}},
        {"dialog frame", WS_POPUP | WS_DLGFRAME, 0, false, {3, 3, 3, 3}},
        {"modal frame style", WS_POPUP | DS_MODALFRAME, 0, false, {3, 3, 3, 3}},
        {"modal frame ex style", WS_POPUP, WS_EX_DLGMODALFRAME, false, {3, 3, 3, 3}},
        {"modal frame and caption", WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, false, {3, 22, 3, 3}},
        {"bordered child", WS_CHILD | WS_BORDER, 0, true, {1, 1, 1, 1}},
        {"client edge child", WS_CHILD, WS_EX_CLIENTEDGE, true, {2, 2, 2, 2}},
        {"static edge child", WS_CHILD, WS_EX_STATICEDGE, true, {1, 1, 1, 1}},
        {"caption and client edge child", WS_CHILD | WS_CAPTION, WS_EX_CLIENTEDGE, true, {5, 24, 5, 5}},
        {"a control's 0x80 is no frame", WS_CHILD | 0x80, 0, true, {0, 0, 0, 0}},
        {"no frame", WS_POPUP, 0, false, {0, 0, 0, 0}},
    };
    // The parent has no frame, so its client origin is its corner (200, 100) and a child at (10,
    // 20) is expected at (210, 120) on the screen.
    HWND parent = make_window(WS_POPUP | WS_VISIBLE, 200, 100, 400, 300);
    for (const style_case& c : cases) {
        SCOPED_TRACE(c.what);
        POINT at = c.child ? POINT{10, 20} : POINT{100, 50};
        LPARAM last_size = -1;
        HWND h = CreateWindowEx(c.ex, test_class, "", c.style, at.x, at.y, 120, 80, c.child ? parent : HWND(), 0,
                                HINSTANCE(), nullptr);
        ASSERT_TRUE(h);
        // Attached after creation, so last_size holds only what the later resize reports. It
        // refers to a local of this round, which is why the window is destroyed before the round
        // ends.
        on(h, [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (m == WM_SIZE) last_size = l;
            return std::nullopt;
        });
        POINT origin = c.child ? POINT{200 + at.x, 100 + at.y} : at;
        RECT window, client;
        ASSERT_TRUE(GetWindowRect(h, &window));
        ASSERT_TRUE(GetClientRect(h, &client));
        EXPECT_EQ(window.left, origin.x);
        EXPECT_EQ(window.top, origin.y);
        EXPECT_EQ(window.right, origin.x + 120);
        EXPECT_EQ(window.bottom, origin.y + 80);
        EXPECT_EQ(client.right, 120 - c.nc.left - c.nc.right);
        EXPECT_EQ(client.bottom, 80 - c.nc.top - c.nc.bottom);
        POINT p{0, 0};
        ClientToScreen(h, &p);
        EXPECT_EQ(p.x, origin.x + c.nc.left);
        EXPECT_EQ(p.y, origin.y + c.nc.top);
        // The window rectangle for this client, from the styles alone.
        RECT adjusted{p.x, p.y, p.x + client.right, p.y + client.bottom};
        // The style is read back from the window because creation can add to it: the plain
        // WS_OVERLAPPED case ends up with a caption, and its original style would not account for
        // that.
        ASSERT_TRUE(AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)), FALSE, c.ex));
        EXPECT_TRUE(EqualRect(&adjusted, &window));
        // A new size is told as the client's.
        SetWindowPos(h, HWND(), 0, 0, 150, 100, SWP_NOMOVE | SWP_NOZORDER);
        // The low word is the client width and the high word its height. For the first case that
        // is 150 - 8 = 142 by 100 - 27 = 73.
        EXPECT_EQ(last_size, MAKELPARAM(150 - c.nc.left - c.nc.right, 100 - c.nc.top - c.nc.bottom));
        DestroyWindow(h);
    }
    // The table behind the frames is the one the metrics answer from.
    struct metric {
        int index, value;
    };
    // These are the same numbers as the frame widths above: SM_CYMIN, for one, is 27, the 23 on
    // top and 4 below of a sizing window with a caption.
    for (const metric& m : {metric{SM_CXBORDER, 1}, metric{SM_CYBORDER, 1}, metric{SM_CXDLGFRAME, 3},
                            metric{SM_CXFRAME, 4}, metric{SM_CXEDGE, 2}, metric{SM_CYCAPTION, 19}, metric{SM_CXSIZE, 18},
                            metric{SM_CYSIZE, 18}, metric{SM_CYMIN, 27}}) {
        SCOPED_TRACE(m.index);
        EXPECT_EQ(GetSystemMetrics(m.index), m.value);
    }
    // Starting from an empty rectangle, the result is the frame itself: the top comes out negative
    // and the right side positive. The TRUE asks for a menu bar, which adds SM_CYMENU to the top
    // only.
    RECT r{0, 0, 0, 0};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, TRUE);
    EXPECT_EQ(r.top, -(GetSystemMetrics(SM_CYSIZEFRAME) + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU)));
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSIZEFRAME));
    EXPECT_FALSE(AdjustWindowRectEx(nullptr, 0, FALSE, 0));
    EXPECT_EQ(GetLastError(), 87u);
}

TEST_F(frames, the_client_area_is_what_wm_nccalcsize_answers_at_creation_on_size_and_on_frame_change) {
    // A handler keeping 5 pixels of its own on each side, in both forms.
    WNDCLASS wc{};
    wc.lpszClassName = "rq inset frame";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NCCALCSIZE && l) {
            // With a true wParam, lParam points to a NCCALCSIZE_PARAMS whose first rectangle is
            // the proposed window; otherwise it points to a bare RECT. Either way the rectangle is
            // shrunk in place and becomes the client area.
            RECT* r = w ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0] : reinterpret_cast<RECT*>(l);
            InflateRect(r, -5, -5);
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    };
    RegisterClass(&wc);
    // The spy is set up before the window exists, so no handle can be given to it. Limited to
    // three messages, it shows that WM_NCCALCSIZE comes between WM_NCCREATE and WM_CREATE.
    port::test::message_spy spy(HWND(), {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE});
    HWND h = CreateWindowEx(0, "rq inset frame", "", WS_POPUP, 10, 10, 100, 60, HWND(), 0, HINSTANCE(), nullptr);
    ASSERT_TRUE(h);
    auto seen = spy.records();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_NCCALCSIZE));
    // Creation uses the bare RECT form, so a handler that knew only the NCCALCSIZE_PARAMS form
    // would have no effect on the first client area.
    EXPECT_EQ(seen[1].w, static_cast<WPARAM>(FALSE));
    RECT c;
    GetClientRect(h, &c);
    // 5 pixels go from each side, so 100 x 60 leaves 90 x 50, and the 200 x 100 move below leaves
    // 190 x 90.
    EXPECT_EQ(c.right, 90);
    EXPECT_EQ(c.bottom, 50);
    MoveWindow(h, 10, 10, 200, 100, TRUE);
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 190);
    EXPECT_EQ(c.bottom, 90);
    DestroyWindow(h);

    // The default answer follows a style change once SWP_FRAMECHANGED asks.
    HWND p = make_window(WS_POPUP, 0, 0, 100, 60);
    LPARAM last_size = -1;
    on(p, [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_SIZE) last_size = l;
        return std::nullopt;
    });
    // Writing the style does not recalculate the frame by itself; the client area keeps its old
    // size until the SetWindowPos below.
    SetWindowLongPtr(p, GWL_STYLE, WS_POPUP | WS_CAPTION);
    GetClientRect(p, &c);
    EXPECT_EQ(c.right, 100);  // not yet
    // The position, size and order flags rule out any other change, so what follows comes from the
    // frame alone.
    SetWindowPos(p, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    GetClientRect(p, &c);
    // The caption's frame is 3 on the sides and below and 22 on top: 100 - 6 = 94 and 60 - 25 =
    // 35. WM_SIZE reports this although the window itself kept its size, because the client area
    // changed.
    EXPECT_EQ(c.right, 94);
    EXPECT_EQ(c.bottom, 35);
    EXPECT_EQ(last_size, MAKELPARAM(94, 35));
    DestroyWindow(p);
}

TEST_F(frames, hit_codes_on_framed_pop_ups) {
    // 300 x 200 at (100, 100). The sizing pop-up: a 4-pixel sizing frame,
    // the caption from y 4 to 21 with its line at 22, boxes of 18 from the
    // right (close, maximise, minimise), the icon at the left.
    HWND sizing = make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                  WS_MAXIMIZEBOX,
                              100, 100, 300, 200);
    // An opaque red 16 x 16 icon. The sizing window needs one for its HTSYSMENU case, as the
    // icon's place exists only when there is an icon.
    std::vector<uint32_t> red(16 * 16, 0xFFFF0000u);
    HICON icon = port::icon_from_argb(16, 16, red.data(), 0, 0, false, false);
    SendMessage(sizing, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon.id()));
    // Fixed 3-pixel frame, help box in the maximise box's place; a frame
    // without an icon, a dialog's or another, has no icon place.
    HWND help = CreateWindowEx(WS_EX_CONTEXTHELP, test_class, "", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100,
                               400, 300, 200, HWND(), 0, HINSTANCE(), nullptr);
    HWND dialog = make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 100, 700, 300, 200);
    HWND bordered = make_window(WS_POPUP | WS_VISIBLE | WS_BORDER, 500, 100, 100, 100);
    // Points are relative to the window's own corner, so the cases do not depend on where each
    // window stands.
    struct hit_case {
        HWND hwnd;
        POINT at;  // window coordinates
        int code;
    };
    // Corners reach 18 pixels along each edge: x 17 is still the corner and 18 the top edge, and
    // from the right 300 - 18 = 282 is the corner and 281 is not. The boxes start inside the
    // 4-pixel frame at 296, so close covers 278 to 295, maximise 260 to 277 and minimise 242 to
    // 259, which leaves 241 to the caption. With the fixed frame of 3, close covers 279 to 296 and
    // help 261 to 278.
    const hit_case cases[] = {
        {sizing, {-1, 50}, HTNOWHERE},      {sizing, {300, 50}, HTNOWHERE},     {sizing, {150, 100}, HTCLIENT},
        {sizing, {4, 23}, HTCLIENT},        {sizing, {1, 100}, HTLEFT},         {sizing, {298, 100}, HTRIGHT},
        {sizing, {150, 1}, HTTOP},          {sizing, {150, 198}, HTBOTTOM},     {sizing, {1, 1}, HTTOPLEFT},
        {sizing, {298, 1}, HTTOPRIGHT},     {sizing, {1, 198}, HTBOTTOMLEFT},   {sizing, {298, 198}, HTBOTTOMRIGHT},
        {sizing, {17, 1}, HTTOPLEFT},       {sizing, {18, 1}, HTTOP},           {sizing, {1, 17}, HTTOPLEFT},
        {sizing, {1, 18}, HTLEFT},          {sizing, {282, 199}, HTBOTTOMRIGHT}, {sizing, {281, 199}, HTBOTTOM},
        {sizing, {150, 10}, HTCAPTION},     {sizing, {10, 10}, HTSYSMENU},      {sizing, {287, 12}, HTCLOSE},
        {sizing, {269, 12}, HTMAXBUTTON},   {sizing, {250, 12}, HTMINBUTTON},   {sizing, {241, 12}, HTCAPTION},
        {sizing, {150, 22}, HTBORDER},      {help, {1, 50}, HTBORDER},          {help, {288, 10}, HTCLOSE},
        {help, {270, 10}, HTHELP},          {help, {255, 10}, HTCAPTION},       {help, {10, 10}, HTCAPTION},
        {dialog, {10, 10}, HTCAPTION},      {bordered, {0, 50}, HTBORDER},      {bordered, {1, 50}, HTCLIENT},
    };
    for (const hit_case& c : cases) {
        RECT r;
        GetWindowRect(c.hwnd, &r);
        SCOPED_TRACE(testing::Message() << c.hwnd.id() << " at " << c.at.x << "," << c.at.y);
        // WM_NCHITTEST takes screen coordinates, so the window's corner is added to the point.
        EXPECT_EQ(SendMessage(c.hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + c.at.x, r.top + c.at.y)), c.code);
    }
    for (HWND h : {sizing, help, dialog, bordered}) DestroyWindow(h);
    DestroyIcon(icon);
}

// The window's frame drawn on a 32-bit canvas of the given size, filled
// first with a colour no frame uses.
constexpr COLORREF untouched = RGB(0, 255, 0);
port::test::image frame_pixels(HWND h, int width, int height) {
    port::test::recording_dc canvas(width, height, untouched);
    port::ui::thread_state& t = port::ui::current();
    // Calling the frame painter directly on the canvas leaves out the paint messages. Pixels still
    // holding the fill colour show where the frame drew nothing.
    port::ui::draw_frame(t, port::ui::own_window(t, h.id()), canvas.dc());
    return canvas.grab();
}

TEST_F(frames, the_frame_draws_edges_caption_title_icon_and_boxes) {
    // Declared before any window or icon is made, so that the check at the end covers everything
    // created and drawn in between.
    port::test::gdi_object_guard guard;
    const COLORREF light = RGB(192, 192, 192), dark = RGB(64, 64, 64), white = RGB(255, 255, 255),
                   shadow = RGB(128, 128, 128), black = RGB(0, 0, 0), navy = RGB(0, 0, 128);
    HWND h = make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                             WS_MAXIMIZEBOX,
                         10, 10, 200, 100, HWND(), 0, "Frame");
    std::vector<uint32_t> red(16 * 16, 0xFFFF0000u);
    HICON icon = port::icon_from_argb(16, 16, red.data(), 0, 0, false, false);
    SendMessage(h, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon.id()));
    // The caption colour depends on activation: navy here, and grey once another window is active
    // further down.
    SetActiveWindow(h);
    {
        port::test::image img = frame_pixels(h, 200, 100);
        // Outer raised edge, sizing band, inner border; the client untouched.
        struct probe {
            int x, y;
            COLORREF colour;
        };
        // A raised edge is light and white on the left and top and shadow and dark on the right
        // and bottom, which is why x 0 and 1 differ from x 199 and 198.
        const probe probes[] = {
            {0, 50, light},    {1, 50, white},    {199, 50, dark},  {198, 50, shadow}, {2, 50, light},
            {3, 50, light},    {100, 60, untouched}, {130, 5, navy},    {130, 22, light},
            {12, 12, RGB(255, 0, 0)},  // the icon
            // Close box (face 178..194 x 6..20): its edge, face and the X.
            {178, 6, light},   {179, 7, white},   {182, 9, black},  {185, 12, black},  {184, 9, light},
            // Maximise box (face 160..176): the top bar and the empty middle.
            {163, 8, black},   {167, 12, light},
            // Minimise box (face 144..160): the bar near the bottom.
            {149, 15, black},  {154, 16, black},  {151, 10, light},
        };
        for (const probe& p : probes)
            EXPECT_EQ(img.at(p.x, p.y), p.colour) << p.x << "," << p.y;
        // The title's pixels in the caption, left of the boxes only.
        int title = 0, past = 0;
        // Rows 4 to 21 are the caption. Three boxes of 18 inside the frame begin at 196 - 54 =
        // 142, so columns 140 and 141 must stay plain navy, while those from 24 on must show some
        // of the title's ink.
        for (int y = 4; y < 22; ++y) {
            for (int x = 24; x < 140; ++x) title += img.at(x, y) != navy;
            for (int x = 140; x < 142; ++x) past += img.at(x, y) != navy;
        }
        EXPECT_GT(title, 20);
        EXPECT_EQ(past, 0);
    }
    {
        // Inactive, zoomed: grey caption, the restore glyph in the maximise box.
        HWND other = make_window(WS_POPUP | WS_VISIBLE, 500, 500, 10, 10);
        SetActiveWindow(other);
        // Only the style bit is set, with no real maximising, so the window stays 200 x 100 and
        // the same probe points apply.
        SetWindowLongPtr(h, GWL_STYLE, GetWindowLongPtr(h, GWL_STYLE) | WS_MAXIMIZE);
        port::test::image img = frame_pixels(h, 200, 100);
        EXPECT_EQ(img.at(130, 5), shadow);
        // This point was black in the maximise glyph's top bar. It is now plain face, and the
        // black at (166, 9) belongs to the restore glyph.
        EXPECT_EQ(img.at(163, 8), light);
        EXPECT_EQ(img.at(166, 9), black);
        DestroyWindow(other);
    }
    {
        // A child with a border and a client edge.
        HWND child = CreateWindowEx(WS_EX_CLIENTEDGE, test_class, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 50, 40, h,
                                    0, HINSTANCE(), nullptr);
        // From the left come 1 pixel of border and then the sunken client edge, shadow before
        // dark. From the right the border is at 49 and the edge's white and light at 48 and 47.
        // The client begins at x 3.
        port::test::image img = frame_pixels(child, 50, 40);
        EXPECT_EQ(img.at(0, 20), black);
        EXPECT_EQ(img.at(1, 20), shadow);
        EXPECT_EQ(img.at(2, 20), dark);
        EXPECT_EQ(img.at(48, 20), white);
        EXPECT_EQ(img.at(47, 20), light);
        EXPECT_EQ(img.at(20, 20), untouched);
    }
    {
        // Without an icon the title starts at the caption's left as a
        // dialog's does: the captions are alike up to the boxes.
        HWND plain = make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 10, 10, 200, 100, HWND(), 0, "Frame");
        HWND dialog =
            make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 10, 10, 200, 100, HWND(), 0, "Frame");
        // Making the two new windows would leave the second one active. Activating h leaves both
        // inactive, so their captions have the same colour and can be compared.
        SetActiveWindow(h);
        port::test::image a = frame_pixels(plain, 200, 100), b = frame_pixels(dialog, 200, 100);
        // The strip starts just inside the 3-pixel frame and ends at 3 + 170 = 173, short of the
        // close box, which begins at 200 - 3 - 18 = 179.
        port::test::image strip_a(170, 18), strip_b(170, 18);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 170; ++x) {
                strip_a.set(x, y, a.at(x + 3, y + 3));
                strip_b.set(x, y, b.at(x + 3, y + 3));
            }
        EXPECT_EQ(port::test::compare(strip_b, strip_a), "");
        // Finds the first column with a pixel unlike the strip's top left corner. If there is no
        // title at all, ink stays -1 and the lower bound fails.
        int ink = -1;
        for (int x = 0; x < 170 && ink < 0; ++x)
            for (int y = 0; y < 18; ++y)
                if (strip_a.at(x, y) != strip_a.at(0, 0)) ink = x;
        EXPECT_GE(ink, 2);
        EXPECT_LT(ink, 6) << "the title's first ink";
        // The picture is written only when the variable names a folder, and it has no part in the
        // result.
        if (const char* folder = std::getenv("RQ_TEST_PICTURES")) a.write_png(std::string(folder) + "/frame_no_icon.png");
        DestroyWindow(plain);
        DestroyWindow(dialog);
    }
    // The window goes before the icon it was given, and both before the guard is asked, since
    // anything still alive would count as a leak.
    DestroyWindow(h);
    DestroyIcon(icon);
    EXPECT_EQ(guard.leaks(), "");
}

// Two monitors of 1280 x 1024 side by side, the second starting at x 1280. As a member, the
// display is set up before the constructor's body registers the window class.
class frames_on_two_monitors : public ::testing::Test {
protected:
    frames_on_two_monitors() { register_test_class(); }
    port::test::display display_{options(true, std::chrono::milliseconds(3000),
                                         {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}})};
};

TEST_F(frames_on_two_monitors, minimise_maximise_and_restore_by_command_and_by_show) {
    // At x 1400 the window is on the second monitor, so maximising must fill that one and not the
    // first.
    HWND h = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 1400, 100, 300, 200);
    std::vector<std::pair<WPARAM, LPARAM>> sizes;
    handlers()[h.id()] = [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_SIZE) sizes.emplace_back(w, l);
        return std::nullopt;
    };
    const RECT normal{1400, 100, 1700, 300}, second{1280, 0, 2560, 1024};
    // The rectangle and the three flags are the state expected after act has run; kind and client
    // are the wParam and lParam of the last WM_SIZE it caused.
    struct step {
        const char* what;
        std::function<void()> act;
        RECT rect;
        bool iconic, zoomed, visible;
        WPARAM kind;
        LPARAM client;
    };
    // The command is captured by value because the maker's parameter is gone by the time a step
    // runs. The window handle outlives the steps and can be held by reference.
    auto command = [&](UINT sc) { return [&, sc] { SendMessage(h, WM_SYSCOMMAND, sc, 0); }; };
    auto show = [&](int sw) { return [&, sw] { ShowWindow(h, sw); }; };
    // Each step starts from the state the one before left, so the order matters. Minimised windows
    // keep their rectangle but count as not visible, and one minimised while maximised comes back
    // maximised. The client sizes take off the sizing frame and caption: 300 - 8 = 292 by 200 - 27
    // = 173.
    const step steps[] = {
        {"maximise on the second monitor", command(SC_MAXIMIZE), second, false, true, true, SIZE_MAXIMIZED,
         MAKELPARAM(1280 - 8, 1024 - 27)},
        {"restore", command(SC_RESTORE), normal, false, false, true, SIZE_RESTORED, MAKELPARAM(292, 173)},
        {"minimise", command(SC_MINIMIZE), normal, true, false, false, SIZE_MINIMIZED, 0},
        {"showing leaves it minimised", show(SW_SHOW), normal, true, false, false, SIZE_MINIMIZED, 0},
        {"restore from minimised", command(SC_RESTORE), normal, false, false, true, SIZE_RESTORED,
         MAKELPARAM(292, 173)},
        {"maximise by show", show(SW_MAXIMIZE), second, false, true, true, SIZE_MAXIMIZED,
         MAKELPARAM(1280 - 8, 1024 - 27)},
        {"minimise by show", show(SW_SHOWMINIMIZED), second, true, false, false, SIZE_MINIMIZED, 0},
        {"restore goes back to maximised", show(SW_RESTORE), second, false, true, true, SIZE_MAXIMIZED,
         MAKELPARAM(1280 - 8, 1024 - 27)},
        {"show normal restores", show(SW_SHOWNORMAL), normal, false, false, true, SIZE_RESTORED, MAKELPARAM(292, 173)},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        sizes.clear();
        s.act();
        RECT r;
        GetWindowRect(h, &r);
        EXPECT_TRUE(EqualRect(&r, &s.rect)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(IsIconic(h) != FALSE, s.iconic);
        EXPECT_EQ(IsZoomed(h) != FALSE, s.zoomed);
        EXPECT_EQ(IsWindowVisible(h) != FALSE, s.visible);
        // The step is recognised by its text in the table, so the two must be changed together. No
        // WM_SIZE may arrive here, and the kind and client of that row are not looked at.
        if (std::string(s.what) == "showing leaves it minimised") {
            EXPECT_TRUE(sizes.empty());
            continue;
        }
        ASSERT_FALSE(sizes.empty());
        // Only the last WM_SIZE counts; a step may send others before it.
        EXPECT_EQ(sizes.back().first, s.kind);
        EXPECT_EQ(sizes.back().second, s.client);
    }
    // A maximised child fills its parent's client area.
    HWND child = make_window(WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 50, 50, h);
    SendMessage(child, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    RECT c, pc;
    GetClientRect(h, &pc);
    GetWindowRect(child, &c);
    POINT o{0, 0};
    // The child's rectangle is in screen coordinates, so the parent's client origin has to be
    // converted before the two can be compared.
    ClientToScreen(h, &o);
    EXPECT_EQ(c.left, o.x);
    EXPECT_EQ(c.right - c.left, pc.right);
    EXPECT_EQ(c.bottom - c.top, pc.bottom);
    DestroyWindow(h);
}

// Walks the siblings from the top of the stacking order down, so an earlier place in the result
// means higher on the screen. The handle passed in must itself be a top-level window to list
// top-level windows.
std::vector<HWND> top_levels_from(HWND any) {
    std::vector<HWND> out;
    for (HWND w = GetWindow(any, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) out.push_back(w);
    return out;
}

TEST_F(frames, a_framed_pop_up_docks_as_a_child_and_undocks_again) {
    using ::testing::Contains;
    using ::testing::Not;
    // The owner has a frame, so its client origin (14, 33) is not its corner.
    HWND main = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 800, 600);
    // The frame bits are kept as one set so that docking can strip them and undocking put the same
    // ones back, leaving other bits such as WS_VISIBLE alone.
    const DWORD framed = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME | WS_THICKFRAME | DS_MODALFRAME;
    HWND tool = make_window(framed | WS_VISIBLE, 300, 200, 200, 150, main);
    LPARAM last_size = -1;
    on(tool, [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_SIZE) last_size = l;
        return std::nullopt;
    });
    ASSERT_EQ(GetParent(tool), main);
    ASSERT_THAT(top_levels_from(main), Contains(tool));

    // Docking: placed on the screen over the owner's client point (100, 50),
    // then made a frameless child.
    POINT cell{100, 50};
    // The owner's client origin (14, 33) makes this (114, 83). The window is still a pop-up when
    // it is placed, so it needs screen coordinates.
    ClientToScreen(main, &cell);
    SetWindowPos(tool, HWND(), cell.x, cell.y, 120, 90, SWP_NOZORDER | SWP_NOACTIVATE);
    LONG_PTR style = GetWindowLongPtr(tool, GWL_STYLE);
    // Changing the style turns the pop-up into a child without moving it on the screen. The frame
    // goes only with the SWP_FRAMECHANGED call that follows.
    SetWindowLongPtr(tool, GWL_STYLE, (style & ~static_cast<LONG_PTR>(framed)) | WS_CHILD);
    SetWindowPos(tool, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT r, c;
    GetWindowRect(tool, &r);
    GetClientRect(tool, &c);
    EXPECT_EQ(r.left, 114);
    EXPECT_EQ(r.top, 83);
    EXPECT_EQ(r.right - r.left, 120);
    EXPECT_EQ(c.right, 120);
    EXPECT_EQ(c.bottom, 90);
    EXPECT_EQ(last_size, MAKELPARAM(120, 90));
    // GetParent answers main in both states, as the owner of a pop-up and as the parent of a
    // child. IsChild, GW_CHILD and the top-level list are what tell them apart.
    EXPECT_EQ(GetParent(tool), main);
    EXPECT_TRUE(IsChild(main, tool));
    EXPECT_EQ(GetWindow(main, GW_CHILD), tool);
    EXPECT_THAT(top_levels_from(main), Not(Contains(tool)));
    EXPECT_EQ(WindowFromPoint(POINT{150, 100}), tool);

    // Undocking: placed back (in the parent's coordinates while a child),
    // then a framed pop-up again where it was on the screen.
    SetWindowPos(tool, HWND(), 300, 200, 200, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    style = GetWindowLongPtr(tool, GWL_STYLE);
    SetWindowLongPtr(tool, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_CHILD)) | framed);
    SetWindowPos(tool, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    GetWindowRect(tool, &r);
    GetClientRect(tool, &c);
    EXPECT_EQ(r.left, 314);
    EXPECT_EQ(r.top, 233);
    // The sizing frame and caption are back: 200 - 8 = 192 and 150 - 27 = 123.
    EXPECT_EQ(c.right, 192);
    EXPECT_EQ(c.bottom, 123);
    EXPECT_EQ(last_size, MAKELPARAM(192, 123));
    EXPECT_EQ(GetParent(tool), main);  // its owner now
    EXPECT_FALSE(IsChild(main, tool));
    EXPECT_EQ(GetWindow(main, GW_CHILD), HWND());
    auto tops = top_levels_from(main);
    auto at_tool = std::find(tops.begin(), tops.end(), tool), at_main = std::find(tops.begin(), tops.end(), main);
    ASSERT_NE(at_tool, tops.end());
    EXPECT_LT(at_tool, at_main);  // owned above its owner
    // One pixel in lies within the 4-pixel sizing frame, and 50 down is clear of the 18-pixel
    // corner.
    EXPECT_EQ(SendMessage(tool, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 50)), HTLEFT);
    // Destroying the owner takes the owned pop-up with it, though it is no longer a child.
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(tool));
}

}  // namespace
}  // namespace ui_test
