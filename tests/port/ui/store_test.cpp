// Backing stores: window DCs drawing pixels where the window shows, the
// erase and paint steps reaching the store, presents to the headless
// backend, grabs of windows and the desktop, pixels following a window to
// another top-level window, and DCs outliving their windows.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "port/gdi/screen.h"
#include "port/ui/store.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

// Draws through window DCs and paint handlers, then reads the result back as pixels from grabs, or
// as present counts, dirty rectangles and surface state from the headless backend. A test sets its
// windows' handlers with on(), lets pump() deliver the pending paints, and checks a few probe
// points against the grab. Paint colours are held by reference in the handlers, so changing one
// between two steps shows which pixels were painted again and which were kept or moved.
const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), blue = RGB(0, 0, 255), yellow = RGB(255, 255, 0),
               white = RGB(255, 255, 255);

class stores : public ui_fixture {
protected:
    // Windows go before brushes, because the paint handlers of living windows fetch their brushes
    // from brushes_. The IsWindow check is needed since a test may already have destroyed a window
    // it registered here.
    ~stores() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
        for (auto& b : brushes_) DeleteObject(b.second);
    }
    // Registers a window for teardown and hands it back, so it can wrap the creating call.
    // Children are not registered: they go with their parent.
    HWND keep(HWND h) {
        made_.push_back(h);
        return h;
    }
    // Makes one brush per colour and finds it again by a linear search. The fixture owns the
    // handle until teardown, so callers must not delete it.
    HBRUSH brush(COLORREF c) {
        for (auto& b : brushes_)
            if (b.first == c) return b.second;
        brushes_.emplace_back(c, CreateSolidBrush(c));
        return brushes_.back().second;
    }
    // Empties the queue without waiting for new messages. WM_PAINT keeps coming while a window has
    // an invalid area, so a paint handler must validate through BeginPaint or this loop would not
    // end.
    void pump() {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    // WM_PAINT fills what is invalid with *colour; the background is left.
    void paints(HWND h, const COLORREF* colour) {
        // The handler keeps the pointer and reads the colour at paint time. A test can therefore
        // change its variable later, and that variable must outlive the paints of the window.
        on(h, [this, colour](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_ERASEBKGND) return 1;
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            FillRect(dc, &ps.rcPaint, brush(*colour));
            EndPaint(hwnd, &ps);
            return 0;
        });
    }
    // Draws straight through the client DC, outside any paint cycle, so nothing is invalidated and
    // no handler runs. The rectangle is in client coordinates with right and bottom excluded. A
    // failed assertion leaves only this helper; the calling test goes on.
    void fill(HWND h, RECT r, COLORREF c) {
        HDC dc = GetDC(h);
        ASSERT_TRUE(dc);
        FillRect(dc, &r, brush(c));
        ReleaseDC(h, dc);
    }
    // Returns the id of the surface that the window draws to, or 0 when it has no store. The
    // optional top receives the top-level window owning that store and is left as it was on
    // failure.
    port::ui::surface_id surface_of(HWND h, HWND* top = nullptr) {
        port::ui::store_view v;
        POINT at;
        if (!port::ui::store_of(h.id(), &v, &at)) return 0;
        if (top) *top = HWND(v.window);
        return v.surface;
    }
    std::vector<HWND> made_;
    std::vector<std::pair<COLORREF, HBRUSH>> brushes_;
};

struct probe {
    POINT p;
    COLORREF colour;
};

void expect_pixels(const port::test::image& img, const std::vector<probe>& probes, const char* what) {
    // An empty image ends the check here, before any pixel is read from it.
    ASSERT_FALSE(img.empty()) << what;
    for (const probe& pr : probes)
        EXPECT_EQ(img.at(pr.p.x, pr.p.y), pr.colour) << what << " at " << pr.p.x << "," << pr.p.y;
}

// Inside the parent the lower child covers (10,10) to (110,110) and the upper one (60,60) to
// (160,160), so they overlap from (60,60) to (110,110).
TEST_F(stores, paints_land_only_where_each_window_shows) {
    COLORREF parent_colour = red, lower_colour = blue, upper_colour = green;
    HWND parent = keep(make_window(WS_POPUP | WS_VISIBLE, 100, 50, 200, 200));
    HWND lower = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, parent);
    HWND upper = make_window(WS_CHILD | WS_VISIBLE, 60, 60, 100, 100, parent);
    // A new child goes below its siblings, so the later one has to be raised to become the upper
    // one.
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    paints(parent, &parent_colour);
    paints(lower, &lower_colour);
    paints(upper, &upper_colour);
    pump();
    // The lower sibling and then the parent paint everything again.
    lower_colour = yellow;
    InvalidateRect(lower, nullptr, FALSE);
    // Paints before returning. The lower child goes first and the parent second, so each has its
    // chance to spoil pixels that belong to a window above it.
    UpdateWindow(lower);
    parent_colour = white;
    InvalidateRect(parent, nullptr, FALSE);
    UpdateWindow(parent);
    // Points (20,20) and (105,20) lie in the lower child alone, (70,70) in the overlap and
    // (150,150) in the upper child alone; the last two belong to the parent. For the desktop, add
    // the pop-up's origin (100,50): (20,20) becomes (120,70), and (99,49) is just outside and
    // black.
    expect_pixels(display_.grab_client(parent),
                  {{{5, 5}, white}, {{20, 20}, yellow}, {{105, 20}, yellow}, {{70, 70}, green}, {{150, 150}, green},
                   {{180, 20}, white}, {{20, 150}, white}},
                  "parent");
    // The desktop holds the same at the pop-up's place.
    expect_pixels(display_.grab_desktop(), {{{120, 70}, yellow}, {{170, 120}, green}, {{99, 49}, RGB(0, 0, 0)}},
                  "desktop");
}

TEST_F(stores, a_synchronous_redraw_has_changed_the_pixels_without_erasing) {
    COLORREF colour = red;
    HWND h = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
    paints(h, &colour);
    pump();
    std::vector<UINT> seen;
    // Replaces the handler set by paints(). It notes both messages but leaves the erase to
    // DefWindowProc, so an erase that was sent would show up in seen.
    on(h, [&](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT && m != WM_ERASEBKGND) return std::nullopt;
        seen.push_back(m);
        if (m == WM_ERASEBKGND) return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillRect(dc, &ps.rcPaint, brush(colour));
        EndPaint(hwnd, &ps);
        return 0;
    });
    colour = blue;
    RECT pending;
    GetUpdateRect(h, &pending, FALSE);
    // The null rectangle and region stand for the whole client area. RDW_UPDATENOW paints before
    // the call returns, which is why the grab follows with no pump() between.
    RedrawWindow(h, nullptr, HRGN(), RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE | RDW_NOINTERNALPAINT);
    expect_pixels(display_.grab_client(h), {{{0, 0}, blue}, {{99, 99}, blue}}, "after the redraw");
    // Exactly one paint and no erase: RDW_NOERASE must keep WM_ERASEBKGND from being sent.
    EXPECT_EQ(seen, std::vector<UINT>{WM_PAINT});
}

TEST_F(stores, the_erase_step_fills_with_the_class_brush_unless_answered) {
    static const char cls[] = "rq store brush";
    WNDCLASS wc{};
    // A registered class stays for the life of the process, so a repeated run finds it here and
    // makes no second brush.
    if (!GetClassInfo(HINSTANCE(), cls, &wc)) {
        wc.lpfnWndProc = CALLBACK_test_proc;
        wc.lpszClassName = cls;
        wc.hbrBackground = CreateSolidBrush(green);  // the class keeps it for the run
        RegisterClass(&wc);
    }
    struct row {
        bool answer;
        COLORREF after;
    };
    // Both rows start from red pixels. When the handler answers the erase, red stays; when it does
    // not, DefWindowProc fills with the green class brush.
    for (const row& r : {row{true, red}, row{false, green}}) {
        HWND h = keep(CreateWindowEx(0, cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, HWND(), HMENU(), HINSTANCE(),
                                     nullptr));
        // Copied for the capture by value, because the handler lives until teardown while the row
        // is gone after the loop.
        bool answer = r.answer;
        on(h, [answer](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_ERASEBKGND && answer) return 1;
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;  // validates only
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        });
        pump();
        // Laid down after the first paints are through, so the only thing that can change it is
        // the erase that follows.
        fill(h, RECT{0, 0, 50, 50}, red);
        // TRUE asks for an erase, which BeginPaint then triggers in the update below. The paint
        // itself draws nothing.
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
        expect_pixels(display_.grab_client(h), {{{25, 25}, r.after}}, answer ? "answered" : "default");
    }
}

TEST_F(stores, window_dcs_draw_at_their_window_in_the_top_level_store) {
    HWND popup = keep(make_window(WS_POPUP | WS_VISIBLE, 100, 50, 200, 150));
    // The child's client area starts at (30,40) in the pop-up's store and ends before (80,90).
    // Adding (30,40) to a child coordinate gives the place to probe in the pop-up.
    HWND child = make_window(WS_CHILD | WS_VISIBLE, 30, 40, 50, 50, popup);
    COLORREF none = white;
    paints(popup, &none);
    paints(child, &none);
    pump();
    fill(child, RECT{0, 0, 10, 10}, red);
    fill(child, RECT{-20, -20, 100, -1}, blue);  // outside the child: clipped away
    HDC dc = GetDC(child);
    // The last pixel inside the child; it lands at (79,89) in the pop-up.
    SetPixel(dc, 49, 49, green);
    EXPECT_EQ(GetPixel(dc, 49, 49), green);
    // A blit from a memory DC, half of it past the child's right edge.
    HDC memory = CreateCompatibleDC(dc);
    // The bitmap is 20 wide and is blitted to x 40 in a child 50 wide, so columns 40 to 49 show
    // and the rest is cut. In the pop-up yellow ends at x 79, and x 80 stays white.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 10);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, 20, 10};
    FillRect(memory, &all, brush(yellow));
    EXPECT_TRUE(BitBlt(dc, 40, 20, 20, 10, memory, 0, 0, SRCCOPY));
    // The old bitmap goes back first, since a bitmap cannot be deleted while it is selected into a
    // DC.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(child, dc);
    expect_pixels(display_.grab_window(popup),
                  {{{30, 40}, red}, {{39, 49}, red}, {{29, 40}, white}, {{40, 50}, white}, {{30, 39}, white},
                   {{79, 89}, green}, {{70, 60}, yellow}, {{79, 69}, yellow}, {{80, 60}, white}, {{70, 70}, white}},
                  "pop-up");
    expect_pixels(display_.grab_client(child), {{{0, 0}, red}, {{10, 10}, white}, {{49, 49}, green}}, "child");
    expect_pixels(display_.grab_desktop(), {{{130, 90}, red}, {{129, 90}, white}}, "desktop");

    // Resized, the store keeps the old pixels at the top-left.
    COLORREF gained = blue;
    // Paints from here on are blue, so white or red pixels after the resize can only be kept ones.
    paints(popup, &gained);
    SetWindowPos(popup, HWND(), 0, 0, 250, 180, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    port::test::image after = display_.grab_window(popup);
    EXPECT_EQ(after.width(), 250);
    EXPECT_EQ(after.height(), 180);
    // The store grew from 200 by 150 to 250 by 180. Point (199,149) is the last old pixel and
    // stays white, while (200,10) and (10,150) lie in the gained strips on the right and below.
    expect_pixels(after, {{{30, 40}, red}, {{0, 0}, white}, {{199, 149}, white}, {{200, 10}, blue}, {{10, 150}, blue}},
                  "resized");
}

TEST_F(stores, stores_take_the_screen_format_and_grabs_read_it_as_colours) {
    // The screen settings are shared by the whole process, so they are put back at the end for the
    // tests that follow.
    const port::screen_settings saved = port::screen_current();
    for (port::screen_format f : {port::screen_format::bgrx32, port::screen_format::rgb565, port::screen_format::rgb555,
                                  port::screen_format::pal8}) {
        port::screen_settings s = saved;
        s.format = f;
        port::screen_set(s);
        // Made after the format is set, so that its store takes that format. It is destroyed
        // within the same turn, and no window is left over when the format changes next.
        HWND h = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 40, 20);
        COLORREF none = white;
        paints(h, &none);
        pump();
        fill(h, RECT{0, 0, 10, 20}, red);
        fill(h, RECT{10, 0, 20, 20}, blue);
        // Red, blue and white use only the channel values 0 and 255, the two ends of the range, so
        // an exact comparison is possible in the narrower formats too.
        expect_pixels(display_.grab_client(h), {{{5, 5}, red}, {{15, 5}, blue}, {{30, 5}, white}},
                      ("format " + std::to_string(static_cast<int>(f))).c_str());
        DestroyWindow(h);
    }
    port::screen_set(saved);
}

TEST_F(stores, the_frame_is_painted_first_and_the_window_dc_covers_it) {
    // A dialog frame: 3 pixels on each side.
    HWND h = keep(make_window(WS_POPUP | WS_DLGFRAME, 10, 10, 60, 60));
    std::vector<UINT> seen;
    on(h, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_NCPAINT || m == WM_ERASEBKGND || m == WM_PAINT) seen.push_back(m);
        return std::nullopt;
    });
    ShowWindow(h, SW_SHOW);
    pump();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), UINT(WM_NCPAINT));
    // This DC has its origin at the window's corner, frame included, whereas fill() uses the
    // client origin at (3,3). The same 2 by 2 rectangle therefore lands at (0,0) once and at (3,3)
    // to (4,4) the other time.
    HDC whole = GetWindowDC(h);
    RECT r{0, 0, 2, 2};
    FillRect(whole, &r, brush(red));
    ReleaseDC(h, whole);
    fill(h, RECT{0, 0, 2, 2}, blue);
    expect_pixels(display_.grab_window(h), {{{0, 0}, red}, {{3, 3}, blue}, {{4, 4}, blue}}, "window");
    expect_pixels(display_.grab_client(h), {{{0, 0}, blue}}, "client");
    // A frame change paints the frame again.
    seen.clear();
    SetWindowPos(h, HWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // Checked without a pump(), so the frame paint must be sent from within SetWindowPos, and no
    // client paint may come with it.
    EXPECT_EQ(seen, std::vector<UINT>{WM_NCPAINT});
}

TEST_F(stores, what_is_drawn_is_presented_once_a_loop_turn_and_at_once_for_updates) {
    COLORREF colour = white;
    HWND h = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
    paints(h, &colour);
    pump();
    // Kept apart from the window, because the last check asks for this surface after the window is
    // gone.
    port::ui::surface_id s = surface_of(h);
    ASSERT_NE(s, 0u);
    int ticks = 0, presents_at_first = 0, presents_at_second = 0;
    std::vector<RECT> dirty_at_second;
    // The first tick notes the present count and then draws two overlapping rectangles. The second
    // tick sees what the loop presented in between: one present for both fills, with the two areas
    // joined.
    on(h, [&](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_TIMER) return std::nullopt;
        ++ticks;
        port::ui::headless_surface hs = port::ui::headless_state(s);
        if (ticks == 1) {
            presents_at_first = hs.presents;
            fill(hwnd, RECT{10, 20, 30, 40}, red);
            fill(hwnd, RECT{15, 25, 35, 45}, red);
        } else if (ticks == 2) {
            presents_at_second = hs.presents;
            dirty_at_second = hs.last_dirty;
        }
        return 0;
    });
    SetTimer(h, 7, 10, nullptr);
    EXPECT_TRUE(display_.run_until([&] { return ticks >= 2; }, std::chrono::seconds(1)));
    KillTimer(h, 7);
    EXPECT_EQ(presents_at_second, presents_at_first + 1);
    // The expected area is computed as a region, since the union is not one rectangle: the corners
    // of the bounding box (10,20) to (35,45) that neither fill touched are left out.
    std::vector<RECT> expected = port::gdi::region_combine({RECT{10, 20, 30, 40}}, {RECT{15, 25, 35, 45}}, RGN_OR);
    // Stops here on a mismatch, as the loop below indexes both lists by the same counter.
    ASSERT_EQ(dirty_at_second.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(EqualRect(&dirty_at_second[i], &expected[i])) << i;

    // Puts back a handler that draws; the timer handler passed WM_PAINT on.
    paints(h, &colour);
    int before = port::ui::headless_state(s).presents;
    RECT r{50, 50, 60, 70};
    InvalidateRect(h, &r, FALSE);
    UpdateWindow(h);
    port::ui::headless_surface hs = port::ui::headless_state(s);
    // No loop turn has run since the count was taken, so this present comes from UpdateWindow
    // itself. Its dirty area is exactly the invalidated rectangle.
    EXPECT_EQ(hs.presents, before + 1);
    ASSERT_EQ(hs.last_dirty.size(), 1u);
    EXPECT_TRUE(EqualRect(&hs.last_dirty[0], &r));
    EXPECT_TRUE(hs.shown);
    // The surface follows the window's title, place and visibility.
    SetWindowText(h, "renamed");
    SetWindowPos(h, HWND(), 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(h, SW_HIDE);
    hs = port::ui::headless_state(s);
    EXPECT_EQ(hs.title, "renamed");
    // SWP_NOSIZE keeps the size of 100 by 100, so the place (5,6) gives (5,6) to (105,106).
    RECT moved{5, 6, 105, 106};
    EXPECT_TRUE(EqualRect(&hs.rect, &moved));
    EXPECT_FALSE(hs.shown);
    DestroyWindow(h);
    EXPECT_FALSE(port::ui::headless_state(s).live);
}

// The windows overlap from (50,50) to (100,100), and (75,75) tells which one is on top. Point
// (125,25) lies in neither, so the black desktop shows there.
TEST_F(stores, the_desktop_is_composed_in_z_order) {
    COLORREF first_colour = red, second_colour = blue;
    HWND first = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
    paints(first, &first_colour);
    HWND second = keep(make_window(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100));
    paints(second, &second_colour);
    pump();
    expect_pixels(display_.grab_desktop(), {{{25, 25}, red}, {{75, 75}, blue}, {{125, 125}, blue}, {{125, 25}, 0}},
                  "second on top");
    // Raised, the first paints what the second covered.
    SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump();
    expect_pixels(display_.grab_desktop(), {{{75, 75}, red}, {{125, 125}, blue}}, "first raised");
    // Hidden, the first shows the second whole again.
    ShowWindow(first, SW_HIDE);
    pump();
    expect_pixels(display_.grab_desktop(), {{{25, 25}, 0}, {{75, 75}, blue}}, "first hidden");
}

TEST_F(stores, a_pop_up_moved_into_another_window_and_back_keeps_its_pixels) {
    COLORREF host_colour = white, popup_colour = green;
    HWND host = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200));
    paints(host, &host_colour);
    HWND popup = keep(make_window(WS_POPUP | WS_VISIBLE, 20, 30, 60, 40));
    paints(popup, &popup_colour);
    pump();
    // Both ids are noted while the windows are still separate, to tell later whose surface the
    // pop-up draws to.
    port::ui::surface_id own = surface_of(popup), host_surface = surface_of(host);
    // From now on the pop-up's paints draw nothing: only moved pixels can show.
    on(popup, [](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ERASEBKGND) return 1;
        if (m != WM_PAINT) return std::nullopt;
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    });

    // The host sits at (0,0), so the pop-up's place (20,30) reads the same on the screen and
    // inside the host. A new parent alone does not change the style, hence the second call.
    SetParent(popup, host);
    SetWindowLongPtr(popup, GWL_STYLE, WS_CHILD | WS_VISIBLE);
    pump();
    HWND top;
    EXPECT_EQ(surface_of(popup, &top), host_surface);
    EXPECT_EQ(top, host);
    // As a child the window draws to the host's surface, so its own surface must be gone.
    EXPECT_FALSE(port::ui::headless_state(own).live);
    expect_pixels(display_.grab_client(popup), {{{0, 0}, green}, {{59, 39}, green}}, "as a child");
    expect_pixels(display_.grab_client(host), {{{20, 30}, green}, {{19, 30}, white}}, "in the host");
    // Counts on the host's surface: drawing in the child and then updating the child must present
    // there, once.
    int before = port::ui::headless_state(host_surface).presents;
    fill(popup, RECT{0, 0, 5, 5}, red);
    UpdateWindow(popup);
    EXPECT_EQ(port::ui::headless_state(host_surface).presents, before + 1);

    SetParent(popup, HWND());
    SetWindowLongPtr(popup, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    pump();
    // The id may be any but the host's; whether the old number comes back is left open. The red
    // corner drawn while it was a child must have come along.
    port::ui::surface_id again = surface_of(popup, &top);
    EXPECT_EQ(top, popup);
    EXPECT_NE(again, host_surface);
    EXPECT_TRUE(port::ui::headless_state(again).shown);
    expect_pixels(display_.grab_client(popup), {{{0, 0}, red}, {{10, 10}, green}, {{59, 39}, green}}, "back on top");
}

TEST_F(stores, a_moved_child_takes_its_pixels_and_its_parent_paints_what_it_left) {
    COLORREF parent_colour = white, child_colour = green;
    HWND parent = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100));
    paints(parent, &parent_colour);
    HWND child = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 40, 40, parent);
    paints(child, &child_colour);
    pump();
    // Read by the child's handler at its next paint, so green at the new place can only be copied
    // pixels.
    child_colour = red;  // a repaint of the child would show red
    SetWindowPos(child, HWND(), 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pump();
    // The child now covers (30,20) to (70,60). Points (10,10), (29,19) and (45,15) lay in its old
    // place (10,10) to (50,50) but outside the new one, so the parent must have filled them.
    expect_pixels(display_.grab_client(parent),
                  {{{30, 20}, green}, {{69, 59}, green}, {{10, 10}, white}, {{29, 19}, white}, {{45, 15}, white}},
                  "moved");
}

// Hidden or moved, a child hands the place it left to what lay beneath it
// there, and to nothing else: a sibling it never covered is not painted.
TEST_F(stores, a_child_that_leaves_repaints_only_what_it_uncovers) {
    COLORREF parent_colour = white, under_colour = blue, apart_colour = yellow, over_colour = green;
    HWND parent = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 300, 150));
    paints(parent, &parent_colour);
    HWND under = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, parent);
    paints(under, &under_colour);
    HWND apart = make_window(WS_CHILD | WS_VISIBLE, 200, 10, 60, 60, parent);
    paints(apart, &apart_colour);
    // Covers (50,50) to (90,90), wholly inside the sibling named under and far from the one named
    // apart, which begins at x 200.
    HWND over = make_window(WS_CHILD | WS_VISIBLE, 50, 50, 40, 40, parent);
    paints(over, &over_colour);
    SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump();
    expect_pixels(display_.grab_client(parent), {{{60, 60}, green}, {{20, 20}, blue}, {{210, 20}, yellow}}, "set up");
    // With a null window the spy notes the paints of all windows, and it starts only after the
    // set-up paints are through.
    port::test::message_spy spy(HWND(), {WM_PAINT});
    struct row {
        const char* what;
        std::function<void()> act;
        std::vector<probe> probes;
    };
    // The rows run in order, each from the state the last one left. The final move takes the child
    // to (120,100), clear of the sibling that ends at 110, so (115,105) shows the parent.
    const row rows[] = {
        {"hidden", [&] { ShowWindow(over, SW_HIDE); }, {{{60, 60}, blue}, {{89, 89}, blue}, {{210, 20}, yellow}}},
        {"shown again", [&] { ShowWindow(over, SW_SHOW); }, {{{60, 60}, green}, {{20, 20}, blue}}},
        {"moved off the sibling",
         [&] { SetWindowPos(over, HWND(), 120, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         {{{60, 60}, blue}, {{130, 110}, green}, {{115, 105}, white}, {{210, 20}, yellow}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spy.clear();
        r.act();
        pump();
        expect_pixels(display_.grab_client(parent), r.probes, r.what);
        // Paints of the parent, the covered sibling and the child itself are allowed; only the
        // sibling that was never covered must stay quiet.
        for (const auto& rec : spy.records()) EXPECT_NE(rec.hwnd, apart);
    }
}

// A pattern fixed to the client's own coordinates: a fill crossed by
// lines every few pixels, so pixels that land one place off show.
void paint_pattern(HWND hwnd, HBRUSH fill, HBRUSH lines) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c;
    GetClientRect(hwnd, &c);
    // Fills the whole client area rather than the invalid part. The paint DC clips to what is
    // invalid, so a partial paint joins up with kept pixels when those are in the right place.
    FillRect(dc, &c, fill);
    // Lines lie 9 apart across and 7 apart down. A shift shows unless it is a multiple of both:
    // the child's first move by (7,5), for example, matches neither spacing.
    for (LONG x = 0; x < c.right; x += 9) {
        RECT r{x, 0, x + 1, c.bottom};
        FillRect(dc, &r, lines);
    }
    for (LONG y = 0; y < c.bottom; y += 7) {
        RECT r{0, y, c.right, y + 1};
        FillRect(dc, &r, lines);
    }
    EndPaint(hwnd, &ps);
}

TEST_F(stores, moved_and_resized_framed_windows_show_what_a_full_repaint_shows) {
    HWND host = keep(make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 20, 20, 320, 240,
                                 HWND(), 0, "host"));
    HWND child = make_window(WS_CHILD | WS_VISIBLE | WS_BORDER, 30, 30, 80, 60, host);
    HWND inner = make_window(WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 20, 20, child);
    // Lies over the host, so moving or shrinking it also uncovers parts of the host.
    HWND popup = keep(make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 120, 110, 130,
                                  100, HWND(), 0, "pop-up"));
    const std::pair<HWND, std::pair<COLORREF, COLORREF>> looks[] = {
        {host, {white, blue}}, {child, {yellow, red}}, {inner, {green, blue}}, {popup, {RGB(0, 200, 200), red}}};
    for (const auto& look : looks) {
        HBRUSH fill = brush(look.second.first), lines = brush(look.second.second);
        on(look.first, [fill, lines](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_ERASEBKGND) return 1;
            if (m != WM_PAINT) return std::nullopt;
            paint_pattern(hwnd, fill, lines);
            return 0;
        });
    }
    pump();
    struct row {
        const char* what;
        HWND h;
        // The right and bottom fields hold a width and a height here, not edges.
        RECT to;  // left, top, width, height
    };
    // Each over the place it had: a move, a size, both, and a size from the
    // top-left corner.
    const row rows[] = {
        {"child moved", child, {37, 35, 80, 60}},       {"child resized", child, {37, 35, 95, 70}},
        {"child moved and resized", child, {31, 29, 70, 50}},
        {"child sized from the top-left", child, {25, 22, 76, 57}},
        {"pop-up moved", popup, {127, 116, 130, 100}},  {"pop-up resized", popup, {127, 116, 150, 115}},
        {"pop-up moved and resized", popup, {118, 109, 120, 95}},
        {"pop-up sized from the top-left", popup, {110, 100, 128, 104}},
    };
    // The rows run twice on the same windows. The second pass starts where the first one ended and
    // forbids copying, so everything must then be painted anew.
    for (UINT copy : {0u, static_cast<UINT>(SWP_NOCOPYBITS)}) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (copy ? ", no bits copied" : ""));
            SetWindowPos(r.h, HWND(), r.to.left, r.to.top, r.to.right, r.to.bottom, SWP_NOZORDER | copy);
            pump();
            // Grabbed before the full redraw, so these images hold what copying and partial
            // painting produced.
            port::test::image host_after = display_.grab_window(host), popup_after = display_.grab_window(popup);
            // A null window means the desktop, and with RDW_ALLCHILDREN every window repaints its
            // frame and client area before the call returns. That gives the reference to compare
            // with.
            RedrawWindow(HWND(), nullptr, HRGN(),
                         RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            EXPECT_EQ(port::test::compare(display_.grab_window(host), host_after), "");
            EXPECT_EQ(port::test::compare(display_.grab_window(popup), popup_after), "");
        }
    }
}

TEST_F(stores, a_child_moved_hidden_or_resized_has_its_frame_painted_once_and_its_top_level_not_at_all) {
    HWND host = keep(make_window(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 300, 200));
    HWND child = make_window(WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 60, 40, host);
    pump();
    port::test::message_spy spy(HWND(), {WM_NCPAINT});
    struct row {
        const char* what;
        std::function<void()> act;
        int child_frames, host_frames;
    };
    // A mere move carries the frame along as pixels, and hiding needs none, so both expect 0. A
    // new size or a fresh showing needs one frame paint, not two.
    const row rows[] = {
        {"moved", [&] { SetWindowPos(child, HWND(), 20, 15, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, 0, 0},
        {"resized", [&] { SetWindowPos(child, HWND(), 0, 0, 70, 50, SWP_NOMOVE | SWP_NOZORDER); }, 1, 0},
        {"moved and resized", [&] { MoveWindow(child, 5, 5, 50, 30, TRUE); }, 1, 0},
        {"hidden", [&] { ShowWindow(child, SW_HIDE); }, 0, 0},
        {"shown", [&] { ShowWindow(child, SW_SHOW); }, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        spy.clear();
        r.act();
        pump();
        int child_frames = 0, host_frames = 0;
        for (const auto& rec : spy.records()) {
            // Each comparison adds 1 when it holds and 0 otherwise.
            child_frames += rec.hwnd == child;
            host_frames += rec.hwnd == host;
        }
        EXPECT_EQ(child_frames, r.child_frames);
        EXPECT_EQ(host_frames, r.host_frames);
    }
}

TEST_F(stores, stale_windows_and_dcs_fail_without_touching_freed_memory) {
    HWND h = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    pump();
    HDC dc = GetDC(h);
    ASSERT_TRUE(dc);
    // A window DC is given back by its window, never deleted.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    HDC memory = CreateCompatibleDC(HDC());
    EXPECT_EQ(ReleaseDC(h, memory), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    DeleteDC(memory);
    PAINTSTRUCT ps{};
    // This DC came from GetDC and not from BeginPaint, so EndPaint must refuse it.
    ps.hdc = dc;
    EXPECT_FALSE(EndPaint(h, &ps));

    // The window goes while its DC is out: drawing through it does nothing.
    DestroyWindow(h);
    RECT r{0, 0, 50, 50};
    FillRect(dc, &r, brush(red));
    EXPECT_EQ(SetPixel(dc, 1, 1, red), CLR_INVALID);
    TextOut(dc, 0, 0, "x", 1);
    // The DC stays on loan after its window has gone, and giving it back still succeeds, once. The
    // table below expects the second try to fail.
    EXPECT_EQ(ReleaseDC(h, dc), 1);

    // Calls on the gone window and the given-back DC.
    struct row {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    };
    const row rows[] = {
        {"GetDC", [&] { return GetDC(h) != HDC(); }, ERROR_INVALID_WINDOW_HANDLE},
        {"GetWindowDC", [&] { return GetWindowDC(h) != HDC(); }, ERROR_INVALID_WINDOW_HANDLE},
        {"ReleaseDC", [&] { return ReleaseDC(h, dc) != 0; }, ERROR_INVALID_HANDLE},
        {"FillRect", [&] { return FillRect(dc, &r, brush(red)) != 0; }, ERROR_INVALID_HANDLE},
    };
    for (const row& x : rows) {
        // Clears the code of the previous row, so the one read afterwards stems from this call.
        SetLastError(0);
        EXPECT_FALSE(x.call()) << x.what;
        EXPECT_EQ(GetLastError(), x.error) << x.what;
    }
}

// Used by the second thread's windows, so that they need no entry in the shared handler table.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST_F(stores, a_shown_window_of_another_thread_clips_the_windows_below_it) {
    HWND below = keep(make_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
    pump();
    // The first promise says that the other thread's windows exist; the second lets that thread
    // end. Setting and waiting on the first also orders the write of its_surface before it is read
    // here.
    std::promise<void> made, done;
    std::shared_future<void> finish = done.get_future().share();
    port::ui::surface_id its_surface = 0;
    std::thread other([&] {
        WNDCLASS wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = "store_test_other";
        RegisterClass(&wc);
        HWND h = CreateWindowEx(0, "store_test_other", "", WS_POPUP | WS_VISIBLE, 20, 20, 40, 40, HWND(), 0,
                                HINSTANCE(), nullptr);
        EXPECT_TRUE(h);
        port::ui::store_view view;
        POINT at{};
        if (port::ui::store_of(h.id(), &view, &at)) its_surface = view.surface;
        // A shown child of a hidden window, made top-level where its
        // rectangle now says: (70, 10) to (90, 30) on the screen.
        HWND hidden = CreateWindowEx(0, "store_test_other", "", WS_POPUP, 500, 500, 100, 100, HWND(), 0, HINSTANCE(),
                                     nullptr);
        HWND freed = CreateWindowEx(0, "store_test_other", "", WS_CHILD | WS_VISIBLE, 70, 10, 20, 20, hidden, 0,
                                    HINSTANCE(), nullptr);
        SetParent(freed, HWND());
        made.set_value();
        // A window lives only as long as its thread, so the thread waits here while the checks
        // run.
        finish.wait();
        // Not destroyed: the window goes with its thread.
    });
    made.get_future().wait();
    HDC dc = GetDC(below);
    // The window below sits at (0,0), so client and screen points agree. The other window covers
    // (20,20) to (60,60): (59,59) is its last hidden point and (60,60) the first free one. Point
    // (80,20) lies under the reparented window.
    EXPECT_TRUE(PtVisible(dc, 10, 10));
    EXPECT_FALSE(PtVisible(dc, 30, 30));
    EXPECT_FALSE(PtVisible(dc, 59, 59));
    EXPECT_TRUE(PtVisible(dc, 60, 60));
    EXPECT_FALSE(PtVisible(dc, 80, 20));
    ReleaseDC(below, dc);
    ASSERT_NE(its_surface, 0u);
    EXPECT_TRUE(port::ui::headless_state(its_surface).live);
    done.set_value();
    // The join guarantees that the thread, and with it its windows, has ended before the state is
    // read again.
    other.join();
    // Gone with its thread, surface and all: nothing covers the window any more.
    EXPECT_FALSE(port::ui::headless_state(its_surface).live);
    dc = GetDC(below);
    EXPECT_TRUE(PtVisible(dc, 30, 30));
    EXPECT_TRUE(PtVisible(dc, 80, 20));
    ReleaseDC(below, dc);
}

}  // namespace
}  // namespace ui_test
