// The move and size loop a button-down on the frame starts, and the boxes
// tracked until the button comes up. The scripts are queued before the
// button-down, as a user's hand would have been ahead of the loop.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

// Runs the frame's move, size and box loops on the test's own thread and compares, as text, what
// the window was told and where it ended. The button-down is sent, and that send returns only when
// the loop is over, so whatever should steer the loop must be queued or due beforehand. Handlers
// set through record() or on() write the log during the send, and the checks follow it. Rectangles
// are turned into text for the log and the comparisons alike, so a mismatch can be read directly.
std::string text_of(const RECT& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld %ld %ld %ld", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
    return buf;
}

RECT window_rect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

class move_size : public ui_fixture {
protected:
    // Cleans up after a test that stopped early, and skips windows already gone, such as a child
    // that died with its parent. Doing it in the destructor's body matters: log_ still exists if a
    // handler is called during the destruction.
    ~move_size() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
    }
    HWND make(DWORD style, int x, int y, int w, int h, HWND parent = HWND()) {
        HWND r = make_window(style, x, y, w, h, parent);
        made_.push_back(r);
        return r;
    }
    // Queues a mouse message for the screen point p, in to's client
    // coordinates as they are now.
    void post_mouse(HWND to, UINT message, POINT p) {
        ScreenToClient(to, &p);
        // A move carries the held left button, and a release carries none because the button is
        // already up. Each coordinate is packed into 16 bits, so a negative one, such as 200 - 500
        // = -300, has to be read back as signed.
        PostMessage(to, message, message == WM_MOUSEMOVE ? WPARAM(MK_LBUTTON) : WPARAM(0), MAKELPARAM(p.x, p.y));
    }
    void note(const std::string& s) { log_ += log_.empty() ? s : " | " + s; }
    // Writes what the loop tells the window to log_, then lets extra answer.
    void record(HWND hwnd, handler extra = {}) {
        // The handler outlives this call, so extra is captured by value. A later on() for the same
        // window would take the place of this logging.
        on(hwnd, [this, extra](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            char buf[96];
            if (m == WM_SYSCOMMAND) {
                std::snprintf(buf, sizeof buf, "syscommand %x", static_cast<unsigned>(w));
                note(buf);
            } else if (m == WM_ENTERSIZEMOVE) {
                note("enter");
            } else if (m == WM_EXITSIZEMOVE) {
                note("exit");
            } else if (m == WM_CAPTURECHANGED) {
                note("lost");
            } else if (m == WM_MOVING || m == WM_SIZING) {
                // The loop must hold the capture for as long as it reports positions. This is
                // checked at each report, since the tests can look only after the loop has ended.
                EXPECT_EQ(GetCapture(), h);
                std::string what = m == WM_MOVING ? "moving " : "sizing " + std::to_string(w) + " ";
                // Logged before extra runs, so the log shows the rectangle the loop proposed, even
                // where the handler then writes another one over it.
                note(what + text_of(*reinterpret_cast<RECT*>(l)));
            }
            // Logging never answers a message. Without an extra handler the result is
            // std::nullopt, so system commands still take their effect.
            return extra ? extra(h, m, w, l) : std::nullopt;
        });
    }

    std::vector<HWND> made_;
    // Entries are joined with " | ". Tests with several rows clear it after making the windows, so
    // each row's log stands alone.
    std::string log_;
};

// One scripted action of the user. An esc step leaves dx and dy unused.
struct step {
    enum { move, up, esc } kind;
    int dx, dy;  // the pointer's travel from the press
};

TEST_F(move_size, a_caption_drag_moves_the_window_where_the_handler_lets_it_and_esc_puts_it_back) {
    struct row {
        const char* what;
        bool by_system_command;  // the program's own 0xF012, not a press on the caption
        DWORD extra_style;
        std::vector<step> script;
        bool handler_moves;  // WM_MOVING's handler proposes (400, 300) instead
        const char* log;
        RECT ends;
    };
    // Each row starts from this rectangle. The press is at 150, 105, so a move by 30, 20 gives 130
    // 120 330 270. Travel counts from the press and not from the last move: 10, 5 followed by 30,
    // 20 still gives 130 120, not 140 125. An up at 0, 0 leaves the window where the last move put
    // it.
    const RECT origin{100, 100, 300, 250};
    const row rows[] = {
        {"plain drag", false, 0, {{step::move, 30, 20}, {step::up, 30, 20}}, false,
         "syscommand f012 | enter | moving 130 120 330 270 | lost | exit", {130, 120, 330, 270}},
        {"each move from the press, a repeat unsent", false, 0,
         {{step::move, 10, 5}, {step::move, 10, 5}, {step::move, 30, 20}, {step::up, 0, 0}}, false,
         "syscommand f012 | enter | moving 110 105 310 255 | moving 130 120 330 270 | lost | exit",
         {130, 120, 330, 270}},
        {"the handler's rectangle wins", false, 0, {{step::move, 30, 20}, {step::up, 30, 20}}, true,
         "syscommand f012 | enter | moving 130 120 330 270 | lost | exit", {400, 300, 600, 450}},
        {"esc puts it back", false, 0, {{step::move, 30, 20}, {step::esc, 0, 0}}, false,
         "syscommand f012 | enter | moving 130 120 330 270 | lost | exit", origin},
        {"the program's system command", true, 0, {{step::move, -40, 60}, {step::up, 0, 0}}, false,
         "syscommand f012 | enter | moving 60 160 260 310 | lost | exit", {60, 160, 260, 310}},
        {"a maximised window stays", false, WS_MAXIMIZE, {{step::move, 30, 20}, {step::up, 30, 20}}, false,
         "syscommand f012", origin},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HWND pad = make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
        HWND w = make(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 100, 100, 200, 150);
        // Sets the style bit alone, so the window counts as maximised while its rectangle stays as
        // it was, which the next line confirms.
        if (r.extra_style) SetWindowLongPtr(w, GWL_STYLE, GetWindowLongPtr(w, GWL_STYLE) | r.extra_style);
        ASSERT_EQ(text_of(window_rect(w)), text_of(origin));
        log_.clear();
        bool handler_moves = r.handler_moves;
        record(w, [handler_moves](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            // The loop reads the rectangle back after the message, so writing through the pointer
            // is enough. The handler still returns std::nullopt and the change counts.
            if (m == WM_MOVING && handler_moves) *reinterpret_cast<RECT*>(l) = RECT{400, 300, 600, 450};
            return std::nullopt;
        });
        // The pad stays put, so its client points name the screen points the script means.
        const POINT press{150, 105};
        for (const step& s : r.script) {
            POINT p{press.x + s.dx, press.y + s.dy};
            if (s.kind == step::esc)
                PostMessage(pad, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            else
                post_mouse(pad, s.kind == step::move ? WM_MOUSEMOVE : WM_LBUTTONUP, p);
        }
        LPARAM at = MAKELPARAM(press.x, press.y);
        // A press on the caption turns into the same command, SC_MOVE | HTCAPTION, which is why
        // the logs of both ways in begin with f012.
        if (r.by_system_command)
            SendMessage(w, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, at);
        else
            SendMessage(w, WM_NCLBUTTONDOWN, HTCAPTION, at);
        EXPECT_EQ(log_, r.log);
        EXPECT_EQ(text_of(window_rect(w)), text_of(r.ends));
        EXPECT_EQ(GetCapture(), HWND());
        DestroyWindow(w);
        // Destroying the pad also drops posts the loop never took, as in the maximised row, so
        // they cannot steer the next row's loop.
        DestroyWindow(pad);
    }
}

// Only the edges named by the hit code move, and a limit is applied to the moving edge while the
// opposite one stays. With a widest size of 240, dragging the left edge by -100 stops it at 300 -
// 240 = 60. With the default smallest width of 112, dragging it by 150 stops it at 300 - 112 =
// 188.
TEST_F(move_size, each_border_sizes_its_edges_within_the_track_sizes_the_window_answers) {
    struct row {
        int hit;
        int dx, dy;
        RECT proposed;  // and where the window ends
        bool limited = false;  // WM_GETMINMAXINFO answers 150 x 100 to 240 x 180
    };
    // From (100, 100, 300, 250); by default the smallest is 112 by 27.
    const row rows[] = {
        {HTRIGHT, 100, 0, {100, 100, 340, 250}, true},   {HTLEFT, -100, 0, {60, 100, 300, 250}, true},
        {HTBOTTOMRIGHT, -500, -500, {100, 100, 250, 200}, true},
        {HTTOPLEFT, -100, -100, {60, 70, 300, 250}, true},
        {HTLEFT, 30, 20, {130, 100, 300, 250}},          {HTRIGHT, 30, 20, {100, 100, 330, 250}},
        {HTTOP, 30, 20, {100, 120, 300, 250}},           {HTTOPLEFT, 30, 20, {130, 120, 300, 250}},
        {HTTOPRIGHT, 30, 20, {100, 120, 330, 250}},      {HTBOTTOM, 30, 20, {100, 100, 300, 270}},
        {HTBOTTOMLEFT, 30, 20, {130, 100, 300, 270}},    {HTBOTTOMRIGHT, 30, 20, {100, 100, 330, 270}},
        {HTLEFT, -60, 0, {40, 100, 300, 250}},           {HTLEFT, 150, 0, {188, 100, 300, 250}},
        {HTTOPRIGHT, -150, 140, {100, 223, 212, 250}},   {HTBOTTOMLEFT, 150, -140, {188, 100, 300, 127}},
        {HTBOTTOMRIGHT, -500, -500, {100, 100, 212, 127}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.hit);
        SCOPED_TRACE(r.dx);
        HWND pad = make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
        HWND w = make(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 100, 100, 200, 150);
        log_.clear();
        bool limited = r.limited;
        record(w, [limited](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            if (m != WM_GETMINMAXINFO || !limited) return std::nullopt;
            auto* mm = reinterpret_cast<MINMAXINFO*>(l);
            // Replaces the default limits for this window. The row with -500, -500 then ends at
            // 150 by 100 instead of 112 by 27.
            mm->ptMinTrackSize = POINT{150, 100};
            mm->ptMaxTrackSize = POINT{240, 180};
            return 0;
        });
        // The press is in the middle of the window, on no border at all. The hit code in wParam
        // chooses the edges, and the point serves only as the start of the travel.
        const POINT press{200, 200};
        post_mouse(pad, WM_MOUSEMOVE, POINT{press.x + r.dx, press.y + r.dy});
        post_mouse(pad, WM_LBUTTONUP, POINT{press.x + r.dx, press.y + r.dy});
        SendMessage(w, WM_NCLBUTTONDOWN, static_cast<WPARAM>(r.hit), MAKELPARAM(press.x, press.y));
        // The edge number runs from 1 for HTLEFT to 8 for HTBOTTOMRIGHT. It is added to 0xF000 in
        // the system command and comes again as the wParam of WM_SIZING, so one value gives both
        // numbers in the expected log.
        int edge = r.hit - HTLEFT + 1;
        char expected[160];
        std::snprintf(expected, sizeof expected, "syscommand %x | enter | sizing %d %s | lost | exit", 0xF000 + edge,
                      edge, text_of(r.proposed).c_str());
        EXPECT_EQ(log_, expected);
        EXPECT_EQ(text_of(window_rect(w)), text_of(r.proposed));
        EXPECT_EQ(GetCapture(), HWND());
        DestroyWindow(w);
        DestroyWindow(pad);
    }
}

// A child's proposed rectangle is in its parent's client coordinates, not the screen's. The child
// starts at 10, 10 and moves by 30, 20, which gives 40 30 140 80 although the parent stands at
// 100, 100.
TEST_F(move_size, a_child_moves_in_its_parents_client_coordinates) {
    HWND parent = make(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
    HWND child = make(WS_CHILD | WS_VISIBLE | WS_CAPTION, 10, 10, 100, 50, parent);
    record(child);
    POINT origin{0, 0};
    ClientToScreen(parent, &origin);
    const POINT press{origin.x + 20, origin.y + 15};
    // Queued to the child itself, as the captured input would be.
    post_mouse(child, WM_MOUSEMOVE, POINT{press.x + 30, press.y + 20});
    // Both points are converted before the child moves. The release point may therefore name
    // another place by the time it is taken, but a release does not move the window, so the result
    // holds.
    post_mouse(child, WM_LBUTTONUP, POINT{press.x + 30, press.y + 20});
    SendMessage(child, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(press.x, press.y));
    EXPECT_EQ(log_, "syscommand f012 | enter | moving 40 30 140 80 | lost | exit");
    RECT r = window_rect(child);
    // A RECT is laid out as two POINTs, so mapping 2 points takes both corners from the screen
    // into the parent's client area.
    MapWindowPoints(HWND(), parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(text_of(r), "40 30 140 80");
    EXPECT_EQ(text_of(window_rect(parent)), "100 100 500 400");
}

TEST_F(move_size, a_box_gives_its_command_only_when_released_over_it) {
    struct row {
        int hit;
        DWORD extra_style;  // toggled
        bool over;  // released over the box, else in the client area
        const char* log;
    };
    // A held box runs its own loop, and the command comes only after the release. The maximise box
    // gives f120 instead of f030 when the window is already maximised. In the last row no loop
    // starts at all: even the pad's "capture held" is missing, because its post was not dispatched
    // during the send.
    const row rows[] = {
        {HTMINBUTTON, 0, true, "capture held | syscommand f020 at 270 110"},
        {HTMAXBUTTON, 0, true, "capture held | syscommand f030 at 270 110"},
        {HTMAXBUTTON, WS_MAXIMIZE, true, "capture held | syscommand f120 at 270 110"},
        {HTCLOSE, 0, true, "capture held | syscommand f060 at 270 110"},
        {HTHELP, 0, true, "capture held | syscommand f180 at 270 110"},
        {HTCLOSE, 0, false, "capture held"},
        {HTMAXBUTTON, 0, false, "capture held"},
        // Drawn disabled: the minimise box's style without the maximise box's.
        {HTMAXBUTTON, WS_MAXIMIZEBOX, true, ""},
    };
    const RECT box{260, 100, 280, 120};  // on the screen
    for (const row& r : rows) {
        SCOPED_TRACE(r.hit);
        SCOPED_TRACE(r.over);
        HWND pad = make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
        HWND w = make(WS_POPUP | WS_VISIBLE | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 100, 100, 200, 150);
        // A maximise-box row's extra style is toggled: WS_MAXIMIZE set, WS_MAXIMIZEBOX taken away.
        if (r.extra_style) SetWindowLongPtr(w, GWL_STYLE, GetWindowLongPtr(w, GWL_STYLE) ^ r.extra_style);
        log_.clear();
        int hit = r.hit;
        on(w, [&, hit](HWND, UINT m, WPARAM wp, LPARAM l) -> std::optional<LRESULT> {
            // Stands in for the frame's own hit test, so that each row's box is at the same place
            // on the screen. A point outside it counts as client area.
            if (m == WM_NCHITTEST) return PtInRect(&box, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}) ? hit : HTCLIENT;
            if (m != WM_SYSCOMMAND) return std::nullopt;
            char buf[64];
            std::snprintf(buf, sizeof buf, "syscommand %x at %d %d", static_cast<unsigned>(wp), GET_X_LPARAM(l),
                          GET_Y_LPARAM(l));
            note(buf);
            return 0;  // answered: the window stays for the next row
        });
        // Messages for other windows go on while the box is held.
        on(pad, [&, w](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // This runs inside the box loop, between the scripted move and the release, so it
            // shows both that other windows' messages are dispatched and that w holds the capture
            // meanwhile.
            if (m == WM_USER) note(GetCapture() == w ? "capture held" : "capture not held");
            return std::nullopt;
        });
        const POINT press{270, 110};
        // The pointer leaves the box first. In the rows released over it, it comes back for the
        // release and the command is still given, so leaving the box must not end the tracking.
        post_mouse(w, WM_MOUSEMOVE, POINT{150, 200});
        PostMessage(pad, WM_USER, 0, 0);
        post_mouse(w, WM_LBUTTONUP, r.over ? press : POINT{150, 200});
        SendMessage(w, WM_NCLBUTTONDOWN, static_cast<WPARAM>(r.hit), MAKELPARAM(press.x, press.y));
        EXPECT_EQ(log_, r.log);
        EXPECT_EQ(GetCapture(), HWND());
        EXPECT_TRUE(IsWindow(w));
        DestroyWindow(w);
        DestroyWindow(pad);
    }
}

// Losing the capture ends the loop without putting the window back, unlike Esc. The first move is
// applied, the pad then takes the capture, and the second move, by 90, 90, must have no effect.
TEST_F(move_size, capture_taken_by_another_window_ends_the_loop_where_it_is) {
    HWND pad = make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND w = make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
    record(w);
    on(pad, [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER) SetCapture(h);
        return std::nullopt;
    });
    const POINT press{150, 105};
    post_mouse(pad, WM_MOUSEMOVE, POINT{press.x + 30, press.y + 20});
    PostMessage(pad, WM_USER, 0, 0);
    post_mouse(pad, WM_MOUSEMOVE, POINT{press.x + 90, press.y + 90});
    SendMessage(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(press.x, press.y));
    EXPECT_EQ(log_, "syscommand f012 | enter | moving 130 120 330 270 | lost | exit");
    EXPECT_EQ(text_of(window_rect(w)), "130 120 330 270");
    // The loop must not release a capture that now belongs to another window.
    EXPECT_EQ(GetCapture(), pad);
    // The pad took the capture itself and nothing in its handler gives it back, so the test does.
    ReleaseCapture();
}

// After its handler destroys the window, the loop must stop without sending it anything more, so
// these logs break off at the proposed rectangle with neither "lost" nor "exit".
TEST_F(move_size, a_window_destroyed_in_the_loop_ends_it_cleanly) {
    struct row {
        const char* what;
        int hit;
        UINT destroy_on;  // the window destroys itself on this message
        const char* log;
    };
    const row rows[] = {
        {"in its WM_MOVING handler", HTCAPTION, WM_MOVING, "syscommand f012 | enter | moving 130 120 330 270"},
        {"in its WM_SIZING handler", HTBOTTOMRIGHT, WM_SIZING, "syscommand f008 | enter | sizing 8 100 100 330 270"},
        // Nothing scripted: the timer, due in 100 virtual ms, runs in the loop.
        {"by its timer while a box is held", HTCLOSE, WM_TIMER, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        HWND pad = make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
        HWND w = make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
        log_.clear();
        UINT destroy_on = r.destroy_on;
        record(w, [destroy_on](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == destroy_on) DestroyWindow(h);
            return std::nullopt;
        });
        const POINT press{150, 105};
        if (r.destroy_on == WM_TIMER) {
            // No pointer messages are queued in this row, so the loop has nothing to do until the
            // timer comes due and its handler destroys the window.
            SetTimer(w, 1, 100, nullptr);
        } else {
            post_mouse(pad, WM_MOUSEMOVE, POINT{press.x + 30, press.y + 20});
            post_mouse(pad, WM_LBUTTONUP, POINT{press.x + 30, press.y + 20});
        }
        SendMessage(w, WM_NCLBUTTONDOWN, static_cast<WPARAM>(r.hit), MAKELPARAM(press.x, press.y));
        EXPECT_EQ(log_, r.log);
        EXPECT_FALSE(IsWindow(w));
        EXPECT_EQ(GetCapture(), HWND());
        // The loop is gone: the outer loop gets the thread's messages again.
        bool seen = false;
        on(pad, [&seen](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_USER) seen = true;
            return std::nullopt;
        });
        PostMessage(pad, WM_USER, 0, 0);
        // The post is handled by the ordinary loop here. The cap makes the check fail rather than
        // wait forever if the message never arrives.
        EXPECT_TRUE(display_.run_until([&] { return seen; }, std::chrono::milliseconds(100)));
        DestroyWindow(pad);
    }
    // Waiting in a loop for a timer that is due must not count as a stall, unlike the drag in the
    // next test, which has nothing to wait for.
    EXPECT_EQ(display_.stalls(), 0);
}

// A drag nobody scripted trips the stall guard, which names the loop; the
// loop then ends as on a release.
TEST(move_size_stall, an_unscripted_drag_names_its_loop_and_lets_go) {
    register_test_class();
    port::test::display d(options(true, std::chrono::milliseconds(100)));
    HWND w = make_window(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, HWND(), 0, "Magnifier");
    std::string log;
    // Sets the handler directly in the table by window id, since this test is not built on the
    // fixture. It refers to the local log, so the window is destroyed before the test ends.
    handlers()[w.id()] = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_ENTERSIZEMOVE) log += "enter ";
        if (m == WM_EXITSIZEMOVE) log += "exit ";
        return std::nullopt;
    };
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // The stall is reported as a test failure, which the reporter collects instead of failing
        // this test. Watching the current thread is enough because the loop runs inside this send.
        // The reporter's scope closes before the checks below, so their own failures are reported
        // normally.
        SendMessage(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(150, 105));
    }
    // Must stop the test if it fails, because asking for result 0 of an empty array aborts the
    // program.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("move or size loop of window"));
    EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr("\"Magnifier\""));
    EXPECT_EQ(log, "enter exit ");
    EXPECT_EQ(GetCapture(), HWND());
    EXPECT_EQ(text_of(window_rect(w)), "100 100 300 250");
    DestroyWindow(w);
}

// The whole chain from the user's hand: the pointer's hit code, the frame's
// button-down, the loop, and the box commands.
TEST_F(move_size, scripted_input_on_the_frame_drags_the_caption_and_presses_the_maximise_box) {
    HWND w = make(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX | WS_MINIMIZEBOX, 100, 100,
                  200, 150);
    // A handler that keeps the window's top at 125 or lower.
    record(w, [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m != WM_MOVING) return std::nullopt;
        auto* r = reinterpret_cast<RECT*>(l);
        // The loop proposes a top of 120, so the rectangle is shifted down by 5 and the window
        // ends at 130 125 330 275. The log still shows 120, since it is written before this
        // handler runs.
        if (r->top < 125) OffsetRect(r, 0, 125 - r->top);
        return TRUE;
    });
    const POINT caption{150, 110};  // below the 3-pixel frame, inside the 19-pixel caption
    // Confirms that the point really is on the caption, so that a wrong frame size shows up here
    // and not as a puzzling log later.
    ASSERT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
    // The press enters a loop that returns only when the button comes up, so the move and the
    // release must be on their way before it. The batch puts them together.
    display_.input()
        .batch()
        .move(caption.x, caption.y)
        .press(port::test::button::left)
        .move(caption.x + 30, caption.y + 20)
        .release(port::test::button::left)
        .run();
    EXPECT_EQ(log_, "syscommand f012 | enter | moving 130 120 330 270 | lost | exit");
    EXPECT_EQ(text_of(window_rect(w)), "130 125 330 275");
    EXPECT_EQ(GetCapture(), HWND());

    // The maximise box: the second box from the right end of the caption.
    RECT r = window_rect(w);
    // Worked out from the rectangle after the drag, 130 125 330 275, which gives the point 298,
    // 137. The window's first position would give the wrong place.
    POINT box{r.right - 3 - 2 - 18 - 9, r.top + 3 + 9};
    ASSERT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(box.x, box.y)), HTMAXBUTTON);
    log_.clear();
    display_.input().batch().move(box.x, box.y).click(port::test::button::left).run();
    // The capture is let go before the command is sent. There is no "enter" or "exit", since
    // holding a box is not a move or size loop.
    EXPECT_EQ(log_, "lost | syscommand f030");
    // The handler leaves WM_SYSCOMMAND unanswered, so the command is carried out and the window
    // really is maximised, unlike in the box test, whose handler answers it with 0.
    EXPECT_TRUE(IsZoomed(w));
}

}  // namespace
}  // namespace ui_test
