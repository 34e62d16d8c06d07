// Painting: update regions merging into one paint, the erase step, the
// synchronous redraw, visible regions of overlapping windows, DC misuse.
#include <gtest/gtest.h>

#include <vector>

#include "port/gdi/screen.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

// Drives windows through invalidation, redraw, resizing and destruction, and checks the messages,
// update rectangles and clip boxes that result. A test makes its windows, installs a handler with
// on() or count(), invalidates something, and then lets pump() or a synchronous call deliver the
// paints. The order matters: the first paint has to be pumped away before the handler goes in, or
// it would be counted too. Top-level windows are recorded in made_, which the destructor walks at
// the end of each test.
class painting : public ui_fixture {
protected:
    // Handlers capture the test's locals: its windows go with it.
    ~painting() override {
        // Several tests destroy their windows themselves, so a recorded handle may already be dead
        // here. Child windows need no entry, because they are destroyed along with their parent.
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
    }
    HWND top_level(HWND hwnd) {
        made_.push_back(hwnd);
        return hwnd;
    }
    // WM_PAINT is generated from a pending update region, not queued once, so this loop ends only
    // when the windows have been validated. A handler that swallows WM_PAINT without validating
    // would keep it running forever.
    void pump() {
        MSG m;
        while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    // A shown top-level window with nothing left to paint.
    HWND shown(int w = 100, int h = 100) {
        HWND hwnd = top_level(make_window(WS_POPUP | WS_VISIBLE, 10, 10, w, h));
        pump();
        return hwnd;
    }
    // Counts the messages the window gets, answering none of them.
    void count(HWND hwnd, std::vector<UINT>* seen) {
        // Returning nullopt leaves WM_PAINT to the default handling, which validates the window
        // and so lets pump() finish. The vector is held by pointer and must outlive the window's
        // last message.
        on(hwnd, [seen](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_PAINT || m == WM_ERASEBKGND) seen->push_back(m);
            return std::nullopt;
        });
    }
    std::vector<HWND> made_;
};

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(painting, two_invalid_rectangles_merge_into_one_paint_clipped_to_both) {
    HWND hwnd = shown();
    int paints = 0;
    RECT box{};
    int type = 0;
    // Both start as the opposite of what is expected, so a handler that is not run cannot pass the
    // test.
    BOOL between = TRUE, inside = FALSE;
    on(hwnd, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        ++paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        // The clip box is the bounding box of the update region, and the return value tells its
        // shape. Two separate squares give COMPLEXREGION with the box (0,0,30,30). The point
        // (15,15) lies inside that box but in neither square, while (25,25) lies in the second.
        type = GetClipBox(dc, &box);
        between = PtVisible(dc, 15, 15);
        inside = PtVisible(dc, 25, 25);
        EndPaint(h, &ps);
        return 0;
    });
    RECT a{0, 0, 10, 10}, b{20, 20, 30, 30};
    InvalidateRect(hwnd, &a, FALSE);
    InvalidateRect(hwnd, &b, FALSE);
    pump();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(type, COMPLEXREGION);
    EXPECT_TRUE(same(box, RECT{0, 0, 30, 30}));
    EXPECT_FALSE(between);
    EXPECT_TRUE(inside);
}

TEST_F(painting, a_validate_only_handler_ends_the_paints) {
    HWND hwnd = shown();
    int paints = 0;
    on(hwnd, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_PAINT) return std::nullopt;
        ++paints;
        // Empties the update region without BeginPaint. Returning 0 then keeps the message from
        // the default handling, so this call alone is what stops further paints.
        ValidateRect(h, nullptr);
        return 0;
    });
    InvalidateRect(hwnd, nullptr, TRUE);
    pump();
    pump();
    EXPECT_EQ(paints, 1);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
}

TEST_F(painting, the_erase_step_follows_the_erase_flag_and_its_answer) {
    struct row {
        BOOL erase;
        std::optional<LRESULT> answer;  // to WM_ERASEBKGND; nothing: DefWindowProc (no class brush)
        bool erase_sent;
        BOOL f_erase;
    };
    // Without the erase flag no WM_ERASEBKGND is sent. A nonzero answer means the background is
    // done, so fErase is FALSE; zero leaves the job to the painter, so fErase is TRUE. The default
    // handling has no brush to erase with and ends up like zero.
    const row rows[] = {
        {FALSE, std::nullopt, false, FALSE},
        {TRUE, LRESULT{1}, true, FALSE},
        {TRUE, LRESULT{0}, true, TRUE},
        {TRUE, std::nullopt, true, TRUE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "erase " << r.erase << " answer " << (r.answer ? int(*r.answer) : -1));
        HWND hwnd = shown();
        bool sent = false;
        // Neither TRUE nor FALSE, so a paint that does not happen fails every row.
        BOOL f_erase = -1;
        RECT erase_box{};
        on(hwnd, [&](HWND h, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_ERASEBKGND) {
                sent = true;
                // wParam carries the DC to erase with. It is already clipped to the invalid part,
                // hence the box (5,5,50,40) expected below.
                GetClipBox(HDC(static_cast<uint32_t>(w)), &erase_box);
                return r.answer;
            }
            if (m != WM_PAINT) return std::nullopt;
            PAINTSTRUCT ps;
            // BeginPaint sends WM_ERASEBKGND itself and so re-enters this handler before it
            // returns; by then ps.fErase reflects the answer given above.
            BeginPaint(h, &ps);
            f_erase = ps.fErase;
            EndPaint(h, &ps);
            return 0;
        });
        RECT part{5, 5, 50, 40};
        InvalidateRect(hwnd, &part, r.erase);
        pump();
        EXPECT_EQ(sent, r.erase_sent);
        EXPECT_EQ(f_erase, r.f_erase);
        if (r.erase_sent) {
            EXPECT_TRUE(same(erase_box, part));
        }
        // The handler refers to locals of this loop pass, so the window must not outlive it.
        DestroyWindow(hwnd);
    }
}

TEST_F(painting, the_synchronous_redraw_paints_before_it_returns_without_erasing) {
    HWND hwnd = shown();
    std::vector<UINT> seen;
    count(hwnd, &seen);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));
    // No pump() runs before the check: RDW_UPDATENOW has to send WM_PAINT from inside the call. A
    // null rectangle and a null region mean the whole client area.
    EXPECT_TRUE(RedrawWindow(hwnd, nullptr, HRGN(),
                             RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE | RDW_NOINTERNALPAINT));
    EXPECT_EQ(seen, std::vector<UINT>{WM_PAINT});
    EXPECT_FALSE(GetUpdateRect(hwnd, &r, FALSE));

    // A region with its children, erased at once but painted later.
    HWND child = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, hwnd);
    // Clears the new child's first paint before its counter is installed and before the region
    // test starts.
    pump();
    seen.clear();
    std::vector<UINT> child_seen;
    count(child, &child_seen);
    HRGN a = CreateRectRgn(0, 0, 20, 20), b = CreateRectRgn(30, 30, 60, 60);
    CombineRgn(a, a, b, RGN_OR);
    // RDW_ERASENOW sends only the erase messages, so the update region is still there for
    // GetUpdateRect. RDW_ALLCHILDREN carries the region into the child, which lies at (10,10).
    EXPECT_TRUE(RedrawWindow(hwnd, nullptr, a, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_ERASENOW));
    EXPECT_EQ(seen, std::vector<UINT>{WM_ERASEBKGND});
    EXPECT_EQ(child_seen, std::vector<UINT>{WM_ERASEBKGND});
    EXPECT_TRUE(GetUpdateRect(child, &r, FALSE));
    // The two pieces left are (0,0,10,10) and (20,20,30,30), and their bounding box is the whole
    // child.
    EXPECT_TRUE(same(r, RECT{0, 0, 30, 30}));  // (-10,-10,10,10) and (20,20,50,50) cut to the child
    pump();
    // The later paint does not send a second WM_ERASEBKGND.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
    // RedrawWindow does not take over the region, so the caller still has to delete it.
    DeleteObject(a);
    DeleteObject(b);
}

TEST_F(painting, update_window_and_the_desktop_redraw_paint_at_once) {
    HWND one = shown(), two = top_level(make_window(WS_POPUP | WS_VISIBLE, 300, 300, 50, 50));
    HWND child = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, one);
    pump();
    std::vector<UINT> s1, s2, sc;
    count(one, &s1);
    count(two, &s2);
    count(child, &sc);
    InvalidateRect(one, nullptr, FALSE);
    InvalidateRect(child, nullptr, FALSE);
    // Updating the parent also paints its invalid child before the call returns.
    EXPECT_TRUE(UpdateWindow(one));
    EXPECT_EQ(s1, std::vector<UINT>{WM_PAINT});
    EXPECT_EQ(sc, std::vector<UINT>{WM_PAINT});
    EXPECT_TRUE(UpdateWindow(one));  // nothing left to paint
    EXPECT_EQ(s1.size(), 1u);

    RECT screen{0, 0, 1280, 1024};
    // With a null window the rectangle is in screen coordinates and covers both top-level windows.
    // The child is painted again too, although no child flag is given.
    EXPECT_TRUE(RedrawWindow(HWND(), &screen, HRGN(), RDW_INVALIDATE | RDW_UPDATENOW));
    EXPECT_EQ(s1.size(), 2u);
    EXPECT_EQ(s2, std::vector<UINT>{WM_PAINT});
    EXPECT_EQ(sc.size(), 2u);
}

TEST_F(painting, window_dcs_are_clipped_to_the_visible_region) {
    HWND parent = shown(200, 200);
    HWND lower = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, parent);
    HWND upper = make_window(WS_CHILD | WS_VISIBLE, 60, 60, 100, 100, parent);
    // Makes the overlap explicit instead of leaving it to the order of creation.
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND hanging = make_window(WS_CHILD | WS_VISIBLE, 170, 180, 100, 100, parent);
    HWND above = top_level(make_window(WS_POPUP | WS_VISIBLE, 200, 10, 50, 50));  // covers the parent's right edge
    pump();
    struct row {
        HWND hwnd;
        POINT p;
        BOOL visible;
    };
    // Points are in client coordinates. The lower child's (80,80) is the parent's (90,90), inside
    // the upper child, which starts at (60,60). The parent sits at (10,10) on the screen, so its
    // (195,20) is screen (205,30), inside the pop-up that spans 200 to 250 across.
    const row rows[] = {
        {lower, {20, 20}, TRUE},   {lower, {80, 80}, FALSE},  // under the upper sibling
        {upper, {10, 10}, TRUE},   {parent, {5, 5}, TRUE},    {parent, {20, 20}, FALSE},  // a child's
        {parent, {195, 20}, FALSE},                                                     // the pop-up's
        {hanging, {5, 5}, TRUE},   {hanging, {40, 40}, FALSE},                          // beyond the parent
    };
    for (const row& r : rows) {
        HDC dc = GetDC(r.hwnd);
        ASSERT_TRUE(dc);
        EXPECT_EQ(PtVisible(dc, r.p.x, r.p.y), r.visible) << r.hwnd.id() << " at " << r.p.x << "," << r.p.y;
        EXPECT_EQ(ReleaseDC(r.hwnd, dc), 1);
    }
    RECT box;
    HDC dc = GetDC(hanging);
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    // The parent is 200 by 200 and the child starts at (170,180), which leaves 30 by 20 of it
    // visible.
    EXPECT_TRUE(same(box, RECT{0, 0, 30, 20}));
    ReleaseDC(hanging, dc);

    // Hidden, or under a hidden parent: nothing is visible.
    ShowWindow(upper, SW_HIDE);
    ShowWindow(parent, SW_HIDE);
    // The upper child is hidden in its own right, the lower one only through its parent. Either
    // way GetDC still returns a DC that has to be released.
    for (HWND h : {upper, lower}) {
        dc = GetDC(h);
        EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
        ReleaseDC(h, dc);
    }
    DestroyWindow(above);
}

TEST_F(painting, resizing_repaints_all_or_only_what_was_gained_by_class_style) {
    struct row {
        UINT style;
        int dw, dh;
        RECT update;
    };
    // CS_HREDRAW repaints everything only when the width changes, CS_VREDRAW only when the height
    // does. Otherwise just the gained strip is invalid: 10 more in height under CS_HREDRAW gives
    // (0,100,100,110).
    const row rows[] = {
        {CS_HREDRAW, 10, 0, {0, 0, 110, 100}},   {CS_HREDRAW, 0, 10, {0, 100, 100, 110}},
        {CS_VREDRAW, 0, 10, {0, 0, 100, 110}},   {CS_VREDRAW, 10, 0, {100, 0, 110, 100}},
        {0, 10, 0, {100, 0, 110, 100}},
    };
    int n = 0;
    for (const row& r : rows) {
        // The style belongs to the class, so each row needs a class of its own. A class outlives
        // its windows, and the lookup below lets a repeated run in the same process reuse it.
        std::string cls = "rq paint class " + std::to_string(n++);
        WNDCLASS wc{};
        wc.style = r.style;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = cls.c_str();
        WNDCLASS known{};
        if (!GetClassInfo(HINSTANCE(), cls.c_str(), &known)) {
            ASSERT_TRUE(RegisterClass(&wc));
        }
        HWND hwnd = top_level(CreateWindowEx(0, cls.c_str(), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, HWND(), 0,
                                             HINSTANCE(), nullptr));
        pump();
        SetWindowPos(hwnd, HWND(), 0, 0, 100 + r.dw, 100 + r.dh, SWP_NOMOVE | SWP_NOZORDER);
        RECT u{};
        // Read before any pump(), while the region left by the resize is still pending.
        EXPECT_TRUE(GetUpdateRect(hwnd, &u, FALSE));
        EXPECT_TRUE(same(u, r.update)) << "row " << n - 1 << ": " << u.left << "," << u.top << "," << u.right << ","
                                       << u.bottom;
        DestroyWindow(hwnd);
    }
}

TEST_F(painting, dcs_and_paints_misused_fail) {
    HWND hwnd = shown();
    PAINTSTRUCT ps{};
    // Cleared first, so that the code read afterwards must come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(EndPaint(hwnd, &ps));
    EXPECT_EQ(GetLastError(), 6u);

    HDC memory = CreateCompatibleDC(HDC());
    EXPECT_EQ(ReleaseDC(hwnd, memory), 0);
    DeleteDC(memory);

    InvalidateRect(hwnd, nullptr, FALSE);
    HDC paint = BeginPaint(hwnd, &ps);
    ASSERT_TRUE(paint);
    // The refused release must leave the paint intact: the EndPaint that follows still succeeds.
    EXPECT_EQ(ReleaseDC(hwnd, paint), 0);  // not a GetDC DC
    EXPECT_TRUE(EndPaint(hwnd, &ps));
    EXPECT_FALSE(EndPaint(hwnd, &ps));  // twice

    HDC dc = GetDC(hwnd);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
    SetLastError(0);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 0);  // stale
    EXPECT_EQ(GetLastError(), 6u);

    // A window destroyed in the middle of its paint takes the paint DC with it.
    uint32_t objects = port::gdi_object_count();
    InvalidateRect(hwnd, nullptr, FALSE);
    ASSERT_TRUE(BeginPaint(hwnd, &ps));
    DestroyWindow(hwnd);
    EXPECT_EQ(port::gdi_object_count(), objects);
    SetLastError(0);
    EXPECT_FALSE(GetDC(hwnd));
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_FALSE(BeginPaint(hwnd, &ps));
}

}  // namespace
}  // namespace ui_test
