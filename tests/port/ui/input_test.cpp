// The input queue: scripted mouse and key input becomes the messages the
// windows see, with their points, key flags, targets and order.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "port/testkit/input.h"
#include "port/ui/backend.h"
#include "port/ui/input.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

using port::test::button;
using port::test::input_script;
using namespace std::chrono_literals;

constexpr const char* double_class = "rq test double-click window";

// A popup P at (100, 100) 200 x 200 with a child C at (50, 50) 80 x 80 in its
// client area (C on the screen: 150..230); D, a double-click class popup at
// (400, 100); N, a popup whose procedure answers WM_NCHITTEST with
// HTCAPTION in its top 20 rows and keeps WM_NCLBUTTONDOWN to itself.
class input : public ui_fixture {
protected:
    // Indexes into wins_, unscoped so that a table row can give C or P as the plain int that
    // ref_of returns for a handle.
    enum win_ref { P, C, D, N };

    // Runs before each test, so each starts with four new windows. C's screen origin is (150,
    // 150), which turns a scripted (160, 170) into the client point (10, 20) used in many rows
    // below.
    input() {
        WNDCLASS wc{};
        if (!GetClassInfo(HINSTANCE(), double_class, &wc)) {
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = CALLBACK_test_proc;
            wc.lpszClassName = double_class;
            RegisterClass(&wc);
        }
        wins_[P] = make_window(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
        wins_[C] = make_window(WS_CHILD | WS_VISIBLE, 50, 50, 80, 80, wins_[P], 7);
        wins_[D] = CreateWindowEx(0, double_class, "", WS_POPUP | WS_VISIBLE, 400, 100, 100, 100, HWND(), 0,
                                  HINSTANCE(), nullptr);
        wins_[N] = make_window(WS_POPUP | WS_VISIBLE, 600, 100, 100, 100);
        // c_hook_ is looked up at each message, so a test can give C a behaviour, or take it away,
        // after the windows exist.
        on(wins_[C], [this](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (c_hook_) return c_hook_(h, m, w, l);
            return std::nullopt;
        });
        on(wins_[N], [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
            // WM_NCHITTEST carries a screen point. N's top is at 100, so a y of 110 is caption and
            // 130 is left to the default answer.
            if (m == WM_NCHITTEST && GET_Y_LPARAM(l) < 120) return HTCAPTION;
            // By default a press on a caption starts the window's move loop, which would take the
            // release that the table expects as WM_NCLBUTTONUP.
            if (m == WM_NCLBUTTONDOWN) return 0;
            return std::nullopt;
        });
    }
    // C is not in the list because it goes with its parent P. c_hook_ is still set at this point
    // while the test's locals are gone, so a hook may touch captured locals only for the input
    // messages it filters.
    ~input() override {
        ReleaseCapture();
        for (HWND h : {wins_[P], wins_[D], wins_[N]})
            if (IsWindow(h)) DestroyWindow(h);
    }
    input_script script() { return display_.input(); }
    int ref_of(HWND h) const {
        for (int i = 0; i < 4; ++i)
            if (wins_[i] == h) return i;
        return -1;
    }

    HWND wins_[4];
    handler c_hook_;
};

// One message as a test expects it: the window, the message, wParam, and
// lParam as two signed words.
struct seen {
    int win;
    UINT message;
    WPARAM w;
    // The low and high words of lParam. They are signed because points under capture can be
    // negative, and because WM_SETCURSOR puts its hit code in x, where HTERROR is -2. Its y is the
    // mouse message that asked.
    int x, y;
    bool operator==(const seen& o) const {
        return win == o.win && message == o.message && w == o.w && x == o.x && y == o.y;
    }
};

std::ostream& operator<<(std::ostream& os, const seen& s) {
    return os << "{win " << s.win << ", message 0x" << std::hex << s.message << ", w 0x" << s.w << std::dec << ", "
              << s.x << ", " << s.y << "}";
}

// The cast to WORD cuts off the sign extension before the shift: -120 becomes 0xFF88 and then
// 0xFF880000, with nothing set above it. 240 with MK_SHIFT gives 0x00F00004.
WPARAM wheel_word(int delta, WPARAM keys) { return (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16) | keys; }

// Each row compares the full list of watched messages, so an extra one, a missing one or a change
// of order fails it. The double-click rows lie on both sides of the limits: 400 ms and 4 px each
// way still pair two presses, 600 ms or 5 px do not.
TEST_F(input, scripted_sequences_give_these_messages) {
    const UINT mouse[] = {WM_MOUSEMOVE,   WM_LBUTTONDOWN, WM_LBUTTONUP,    WM_LBUTTONDBLCLK,
                          WM_RBUTTONDOWN, WM_RBUTTONUP,   WM_RBUTTONDBLCLK};
    const std::vector<UINT> buttons(std::begin(mouse) + 1, std::end(mouse));
    const std::vector<UINT> all_mouse(std::begin(mouse), std::end(mouse));
    const std::vector<UINT> buttons_and_moves(std::begin(mouse), std::begin(mouse) + 3);
    // WM_SETCURSOR names the window under the pointer in wParam: P is asked with C's id there, not
    // its own.
    const WPARAM c_id = wins_[C].id(), d_id = wins_[D].id(), n_id = wins_[N].id();
    const int cursor_move = WM_MOUSEMOVE, cursor_down = WM_LBUTTONDOWN, cursor_up = WM_LBUTTONUP;
    struct row {
        const char* name;
        std::vector<UINT> watched;
        std::function<void(input_script&)> run;
        std::vector<seen> want;
    };
    // The rows share the four windows and run in this order, so a row that moves or disables a
    // window puts it back itself. The loop below resets focus, capture and c_hook_.
    const std::vector<row> rows = {
        {"client points with key flags", all_mouse,
         [](input_script& s) {
             // A press counts its own button as down and a release counts it as up: the right
             // press carries both buttons, the right release only MK_LBUTTON and the left release
             // nothing.
             s.move(160, 170).key_down(VK_SHIFT).press(button::left).key_up(VK_SHIFT);
             s.key_down(VK_CONTROL).press(button::right).key_up(VK_CONTROL);
             s.release(button::right).release(button::left).move(110, 105);
         },
         {{C, WM_MOUSEMOVE, 0, 10, 20},
          {C, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 10, 20},
          {C, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON | MK_CONTROL, 10, 20},
          {C, WM_RBUTTONUP, MK_LBUTTON, 10, 20},
          {C, WM_LBUTTONUP, 0, 10, 20},
          {P, WM_MOUSEMOVE, 0, 10, 5}}},
        {"the wheel goes to the focus window with the screen point, then up to its parent", {WM_MOUSEWHEEL},
         [this](input_script& s) {
             // None of the four windows lies at (700, 700), so only the focus can make C the
             // target.
             s.move(700, 700);
             SetFocus(wins_[C]);
             s.wheel(-120).key_down(VK_SHIFT).wheel(240).key_up(VK_SHIFT);
         },
         {{C, WM_MOUSEWHEEL, wheel_word(-120, 0), 700, 700},
          {P, WM_MOUSEWHEEL, wheel_word(-120, 0), 700, 700},
          {C, WM_MOUSEWHEEL, wheel_word(240, MK_SHIFT), 700, 700},
          {P, WM_MOUSEWHEEL, wheel_word(240, MK_SHIFT), 700, 700}}},
        {"a second press within 500 ms and 4 px is a double click", buttons,
         [](input_script& s) { s.move(410, 110).click(button::left).wait(400ms).move(414, 114).click(button::left); },
         {{D, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {D, WM_LBUTTONUP, 0, 10, 10},
          {D, WM_LBUTTONDBLCLK, MK_LBUTTON, 14, 14},
          {D, WM_LBUTTONUP, 0, 14, 14}}},
        {"the right button too, and a third press starts over", buttons,
         [](input_script& s) { s.move(410, 110).click(button::right).click(button::right).click(button::right); },
         {{D, WM_RBUTTONDOWN, MK_RBUTTON, 10, 10},
          {D, WM_RBUTTONUP, 0, 10, 10},
          {D, WM_RBUTTONDBLCLK, MK_RBUTTON, 10, 10},
          {D, WM_RBUTTONUP, 0, 10, 10},
          {D, WM_RBUTTONDOWN, MK_RBUTTON, 10, 10},
          {D, WM_RBUTTONUP, 0, 10, 10}}},
        {"none after 600 ms", buttons,
         [](input_script& s) { s.move(410, 110).click(button::left).wait(600ms).click(button::left); },
         {{D, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {D, WM_LBUTTONUP, 0, 10, 10},
          {D, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {D, WM_LBUTTONUP, 0, 10, 10}}},
        {"none 5 px away", buttons,
         [](input_script& s) { s.move(410, 110).click(button::left).move(410, 115).click(button::left); },
         {{D, WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {D, WM_LBUTTONUP, 0, 10, 10},
          {D, WM_LBUTTONDOWN, MK_LBUTTON, 10, 15},
          {D, WM_LBUTTONUP, 0, 10, 15}}},
        {"none without CS_DBLCLKS", buttons,
         [](input_script& s) { s.move(160, 170).click(button::left).click(button::left); },
         {{C, WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
          {C, WM_LBUTTONUP, 0, 10, 20},
          {C, WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
          {C, WM_LBUTTONUP, 0, 10, 20}}},
        {"a capture taken on the press gets the moves outside, in negative client points, and no WM_SETCURSOR",
         {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_SETCURSOR},
         [this](input_script& s) {
             c_hook_ = [](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
                 // With the capture C gets moves that lie outside it: (120, 130) less its origin
                 // (150, 150) is (-30, -20), and (20, 10) is (-130, -140).
                 if (m == WM_LBUTTONDOWN) SetCapture(h);
                 // TRUE ends the question at C, so P is not asked, unlike in the later row that
                 // has no hook.
                 if (m == WM_SETCURSOR) return TRUE;
                 return std::nullopt;
             };
             s.move(160, 170).press(button::left).move(120, 130).move(20, 10).release(button::left);
         },
         {{C, WM_SETCURSOR, c_id, HTCLIENT, cursor_move},
          {C, WM_MOUSEMOVE, 0, 10, 20},
          {C, WM_SETCURSOR, c_id, HTCLIENT, cursor_down},
          {C, WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
          {C, WM_MOUSEMOVE, MK_LBUTTON, -30, -20},
          {C, WM_MOUSEMOVE, MK_LBUTTON, -130, -140},
          {C, WM_LBUTTONUP, 0, -130, -140}}},
        {"a disabled window on top takes no input and lets none through to the one beneath",
         {WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP},
         [this](input_script& s) {
             SetWindowPos(wins_[D], HWND_TOP, 100, 100, 100, 100, SWP_NOACTIVATE);
             EnableWindow(wins_[D], FALSE);
             s.move(110, 110).click(button::left);
             EnableWindow(wins_[D], TRUE);
             // Left at (100, 100), D would cover the points (110, 105) and (160, 170) that the
             // next rows use.
             SetWindowPos(wins_[D], HWND_TOP, 400, 100, 100, 100, SWP_NOACTIVATE);
         },
         {{D, WM_SETCURSOR, d_id, HTERROR, cursor_move},
          {D, WM_SETCURSOR, d_id, HTERROR, cursor_down},
          {D, WM_SETCURSOR, d_id, HTERROR, cursor_up}}},
        {"one WM_MOUSELEAVE when the pointer leaves the tracked client area", {WM_MOUSELEAVE},
         [this](input_script& s) {
             s.move(160, 170);
             TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, wins_[C], 0};
             EXPECT_TRUE(TrackMouseEvent(&t));
             // The move to (170, 175) stays in C and gives nothing. The first step out to P uses
             // the request up, so the second time out gives no message.
             s.move(170, 175).move(110, 105).move(160, 170).move(110, 105);
             // Cancelled: none.
             s.move(160, 170);
             EXPECT_TRUE(TrackMouseEvent(&t));
             t.dwFlags = TME_LEAVE | TME_CANCEL;
             EXPECT_TRUE(TrackMouseEvent(&t));
             s.move(110, 105);
         },
         {{C, WM_MOUSELEAVE, 0, 0, 0}}},
        {"moves queued together come as one WM_MOUSEMOVE at the last point", {WM_MOUSEMOVE},
         [](input_script& s) { s.batch().move(160, 170).move(170, 175).move(180, 180).run(); },
         {{C, WM_MOUSEMOVE, 0, 30, 30}}},
        {"a button between moves keeps its place", buttons_and_moves,
         [](input_script& s) {
             // Moves merge only with their neighbours. The first two become one at (165, 172),
             // client (15, 22), and the two after the press become one at (175, 178), client (25,
             // 28).
             s.batch().move(160, 170).move(165, 172).press(button::left).move(170, 175).move(175, 178);
             s.release(button::left).run();
         },
         {{C, WM_MOUSEMOVE, 0, 15, 22},
          {C, WM_LBUTTONDOWN, MK_LBUTTON, 15, 22},
          {C, WM_MOUSEMOVE, MK_LBUTTON, 25, 28},
          {C, WM_LBUTTONUP, 0, 25, 28}}},
        {"the display's leave ends mouse tracking and its enter is a move", {WM_MOUSELEAVE, WM_MOUSEMOVE},
         [this](input_script& s) {
             s.move(160, 170);
             TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, wins_[C], 0};
             EXPECT_TRUE(TrackMouseEvent(&t));
             // This leave uses the request up, so the next one gives no message. The point of
             // enter is a screen point: (165, 175) reaches C as (15, 25).
             s.leave(wins_[P]).enter(wins_[P], 165, 175);
             // Tracked again while the pointer is away: the leave comes at once.
             s.leave(wins_[P]);
             EXPECT_TRUE(TrackMouseEvent(&t));
         },
         {{C, WM_MOUSEMOVE, 0, 10, 20},
          {C, WM_MOUSELEAVE, 0, 0, 0},
          {C, WM_MOUSEMOVE, 0, 15, 25},
          {C, WM_MOUSELEAVE, 0, 0, 0}}},
        {"WM_SETCURSOR with the hit code goes before each mouse message, the parent asked after the child",
         {WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP},
         [](input_script& s) { s.move(160, 170).click(button::left); },
         {{C, WM_SETCURSOR, c_id, HTCLIENT, cursor_move},
          {P, WM_SETCURSOR, c_id, HTCLIENT, cursor_move},
          {C, WM_MOUSEMOVE, 0, 10, 20},
          {C, WM_SETCURSOR, c_id, HTCLIENT, cursor_down},
          {P, WM_SETCURSOR, c_id, HTCLIENT, cursor_down},
          {C, WM_LBUTTONDOWN, MK_LBUTTON, 10, 20},
          {C, WM_SETCURSOR, c_id, HTCLIENT, cursor_up},
          {P, WM_SETCURSOR, c_id, HTCLIENT, cursor_up},
          {C, WM_LBUTTONUP, 0, 10, 20}}},
        {"a procedure's own hit code gives the frame's messages with the screen point",
         {WM_SETCURSOR, WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_MOUSEMOVE},
         [](input_script& s) { s.move(610, 110).click(button::left).move(610, 130); },
         {{N, WM_SETCURSOR, n_id, HTCAPTION, cursor_move},
          {N, WM_NCMOUSEMOVE, HTCAPTION, 610, 110},
          {N, WM_SETCURSOR, n_id, HTCAPTION, cursor_down},
          {N, WM_NCLBUTTONDOWN, HTCAPTION, 610, 110},
          {N, WM_SETCURSOR, n_id, HTCAPTION, cursor_up},
          {N, WM_NCLBUTTONUP, HTCAPTION, 610, 110},
          {N, WM_SETCURSOR, n_id, HTCLIENT, cursor_move},
          {N, WM_MOUSEMOVE, 0, 10, 30}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The last click must be forgotten between rows: the 600 ms row ends with a left click at
        // (410, 110), and the next row starts with one that has to come as a plain press.
        port::input_reset();
        // The hook of the capture row would go on answering WM_SETCURSOR and hide P's part in a
        // later row.
        c_hook_ = nullptr;
        SetFocus(HWND());
        port::test::message_spy spy(HWND(), r.watched);
        input_script s = script();
        r.run(s);
        std::vector<seen> got;
        for (const auto& m : spy.records())
            got.push_back(seen{ref_of(m.hwnd), m.message, m.w, GET_X_LPARAM(m.l), GET_Y_LPARAM(m.l)});
        EXPECT_EQ(got, r.want);
        // The capture row ends with C still holding the capture, which would draw the next row's
        // input to C.
        ReleaseCapture();
    }
}

// Two key states are compared: the async one changes as soon as input is fed, the other only when
// the message is taken from the queue. A key that is down has the high bit set, so the SHORT is
// below 0.
TEST_F(input, async_button_state_follows_the_script_and_key_state_the_messages) {
    std::vector<std::pair<SHORT, SHORT>> in_handler;
    c_hook_ = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
            in_handler.emplace_back(GetAsyncKeyState(VK_LBUTTON), GetKeyState(VK_LBUTTON));
        return std::nullopt;
    };
    script().move(160, 170);
    EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
    port::input_event e;
    e.kind = port::input_event::press;
    e.screen = POINT{160, 170};
    // Feeds the press without pumping, which leaves a moment between the input and its message.
    // The checks show that an event whose button is not set is the left one.
    port::input_feed(e);
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);  // at once, before any message is taken
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
    input_script::pump();
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    script().release(button::left);
    EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
    ASSERT_EQ(in_handler.size(), 2u);
    EXPECT_LT(in_handler[0].first, 0);
    EXPECT_LT(in_handler[0].second, 0);
    EXPECT_GE(in_handler[1].first, 0);
    EXPECT_GE(in_handler[1].second, 0);
}

TEST_F(input, the_pointer_stays_in_a_clip_strip_and_a_warp_queues_a_move) {
    // Covers every point reached here and has its origin at (0, 0), so client points equal screen
    // points and one window sees all the moves.
    HWND whole = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024);
    const int warps_before = port::ui::headless_pointer_state().warps;
    port::test::message_spy spy(whole, {WM_MOUSEMOVE});
    // Right and bottom are exclusive: the last point inside is (1279, 139).
    RECT strip{0, 100, 1280, 140};
    ASSERT_TRUE(ClipCursor(&strip));
    RECT back{};
    ASSERT_TRUE(GetClipCursor(&back));
    EXPECT_TRUE(EqualRect(&back, &strip));
    // x and y are clamped on their own: (60, 500) keeps its x and stops at y 139, (2000, 120)
    // keeps its y and stops at x 1279.
    struct {
        POINT to, at;
    } const moves[] = {{{50, 10}, {50, 100}}, {{60, 500}, {60, 139}}, {{2000, 120}, {1279, 120}}, {{-5, 139}, {0, 139}}};
    for (const auto& m : moves) {
        script().move(m.to.x, m.to.y);
        POINT p{};
        GetCursorPos(&p);
        EXPECT_EQ(p.x, m.at.x) << m.to.x << "," << m.to.y;
        EXPECT_EQ(p.y, m.at.y) << m.to.x << "," << m.to.y;
    }
    // A warp is kept inside too, and what follows it is a move there.
    EXPECT_TRUE(SetCursorPos(30, 300));
    EXPECT_EQ(port::ui::headless_pointer_state().last_warp.y, 139);
    // SetCursorPos only queues its move, so the test has to take it from the queue itself.
    input_script::pump();
    ClipCursor(nullptr);
    script().move(50, 10);
    EXPECT_TRUE(SetCursorPos(70, 80));
    input_script::pump();
    std::vector<std::pair<int, int>> got;
    for (const auto& r : spy.records()) got.emplace_back(GET_X_LPARAM(r.l), GET_Y_LPARAM(r.l));
    const std::vector<std::pair<int, int>> want = {{50, 100}, {60, 139}, {1279, 120}, {0, 139},
                                                   {30, 139}, {50, 10},  {70, 80}};
    EXPECT_EQ(got, want);
    const port::ui::headless_pointer warps = port::ui::headless_pointer_state();
    // Only the two SetCursorPos calls count. Scripted moves are not warps, even where the clip
    // changed their point.
    ASSERT_EQ(warps.warps, warps_before + 2);
    EXPECT_EQ(warps.last_warp.x, 70);
    DestroyWindow(whole);
}

TEST_F(input, key_downs_translate_to_characters_with_shift) {
    struct row {
        // Held down around vk and released after it. Their own events must type nothing, as chars
        // is compared whole.
        std::vector<UINT> held;
        UINT vk;
        std::u16string chars;  // empty: none
    } const rows[] = {
        {{}, 'A', u"a"},         {{VK_SHIFT}, 'A', u"A"},      {{}, '1', u"1"},          {{VK_SHIFT}, '1', u"!"},
        {{VK_SHIFT}, '0', u")"}, {{VK_SHIFT}, 0xBF, u"?"},     {{}, 0xBD, u"-"},         {{VK_SHIFT}, 0xDE, u"\""},
        {{}, VK_SPACE, u" "},    {{}, VK_RETURN, u"\r"},       {{}, VK_BACK, u"\b"},     {{}, VK_TAB, u"\t"},
        {{}, VK_ESCAPE, u"\x1b"}, {{}, VK_NUMPAD0 + 7, u"7"}, {{}, VK_F1 + 1, u""},     {{}, VK_LEFT, u""},
        {{VK_CONTROL}, 'C', u"\x03"},
    };
    SetFocus(wins_[C]);
    std::u16string chars;
    c_hook_ = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CHAR) chars += static_cast<char16_t>(w);
        return std::nullopt;
    };
    for (const row& r : rows) {
        chars.clear();
        input_script s = script();
        for (UINT k : r.held) s.key_down(k);
        s.key(r.vk);
        for (UINT k : r.held) s.key_up(k);
        EXPECT_EQ(chars, r.chars) << "vk " << r.vk;
    }
    // Built by hand, because the return value is what matters: TRUE for a key message even if it
    // yields no character, FALSE for a mouse message.
    MSG up{wins_[C], WM_KEYUP, 'A', 0, 0, {0, 0}};
    MSG move{wins_[C], WM_MOUSEMOVE, 0, 0, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&up));
    EXPECT_FALSE(TranslateMessage(&move));
}

TEST_F(input, keys_go_to_the_focus_window_and_alt_makes_them_system_keys) {
    SetFocus(wins_[C]);
    port::test::message_spy spy(HWND(), {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    // VK_F1 + 9 is F10, which makes system messages even without Alt: the last two in want. Alt's
    // own press and release are system keys as well.
    script().key('D').key_down(VK_MENU).key('X').key_up(VK_MENU).key(VK_F1 + 9);
    auto recs = spy.records();
    const UINT want[] = {WM_KEYDOWN,    WM_KEYUP,      WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP,
                         WM_SYSKEYUP,   WM_SYSKEYDOWN, WM_SYSKEYUP};
    ASSERT_EQ(recs.size(), std::size(want));
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].hwnd, wins_[C]) << i;
        EXPECT_EQ(recs[i].message, want[i]) << i;
    }
    // 'D': scan code mapped, repeat count 1, transition and previous state on the up.
    EXPECT_EQ(static_cast<uint32_t>(recs[0].l), 0x00200001u);
    // Bits 30 and 31, 0xC0000000, on top of the same scan code 0x20 and count 1.
    EXPECT_EQ(static_cast<uint32_t>(recs[1].l), 0xC0200001u);
    // 'X' with Alt: the context bit.
    EXPECT_EQ(static_cast<uint32_t>(recs[3].l), 0x202D0001u);
}

TEST_F(input, text_feeds_utf16_units_to_the_focus_window) {
    SetFocus(wins_[C]);
    std::u16string chars;
    c_hook_ = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CHAR) chars += static_cast<char16_t>(w);
        return std::nullopt;
    };
    // The script takes UTF-8. C3 A9 becomes the one unit 0x00E9, and the four bytes from F0 become
    // the surrogate pair D83D DE00, one WM_CHAR for each half.
    script().text("a\xC3\xA9\xF0\x9F\x98\x80z");
    EXPECT_EQ(chars, std::u16string(u"a\u00E9\xD83D\xDE00z"));
}

TEST_F(input, f1_sends_help_to_the_focus_window_and_up_to_its_parent) {
    SetFocus(wins_[C]);
    // Copies of the HELPINFO fields. lParam only points at them and need not be valid after the
    // message, so they are read in the spy's callback, not from its records.
    struct help {
        int win;
        UINT size;
        int type, ctrl;
        HWND item;
        POINT at;
    };
    std::vector<help> got;
    port::test::message_spy spy(HWND(), {WM_HELP}, [&](const port::test::message_spy::record& r) {
        auto* hi = reinterpret_cast<const HELPINFO*>(r.l);
        got.push_back(help{ref_of(r.hwnd), hi->cbSize, hi->iContextType, hi->iCtrlId, hi->hItemHandle, hi->MousePos});
    });
    script().move(170, 180).key(VK_F1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].win, C);
    EXPECT_EQ(got[1].win, P);
    // P gets the same details as C: item, control id and point still describe the child that has
    // the focus.
    for (const help& h : got) {
        EXPECT_EQ(h.size, sizeof(HELPINFO));
        EXPECT_EQ(h.type, HELPINFO_WINDOW);
        EXPECT_EQ(h.ctrl, 7);
        EXPECT_EQ(h.item, wins_[C]);
        EXPECT_EQ(h.at.x, 170);
        EXPECT_EQ(h.at.y, 180);
    }
}

TEST_F(input, input_comes_after_posted_messages_and_before_paint_with_time_and_point) {
    input_script::pump();  // the first paints
    display_.clock()->advance(1234);
    port::input_event e;
    e.kind = port::input_event::move;
    e.screen = POINT{160, 170};
    // The move is fed first, then the paint is asked for, then the message posted. They come out
    // in another order, so it is the kind of message that decides and not its age.
    port::input_feed(e);
    DWORD fed = GetTickCount();
    InvalidateRect(wins_[P], nullptr, FALSE);
    PostMessage(wins_[P], WM_USER, 0, 0);
    // The move is taken 50 ms after it was fed, which tells the two times apart: m.time is the
    // time of feeding.
    display_.clock()->advance(50);
    std::vector<UINT> order;
    MSG m;
    while (PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        if (m.message == WM_MOUSEMOVE) {
            EXPECT_EQ(m.time, fed);
            EXPECT_EQ(m.pt.x, 160);
            EXPECT_EQ(m.pt.y, 170);
        }
        // WM_PAINT comes back until the window has been painted, so the loop can end only if each
        // message is dispatched.
        DispatchMessage(&m);
    }
    const std::vector<UINT> want = {WM_USER, WM_MOUSEMOVE, WM_PAINT};
    EXPECT_EQ(order, want);
}

TEST_F(input, a_batch_feeds_a_handlers_own_loop) {
    // The press's handler runs a loop until the button comes up, as a drag
    // does; the later steps of the batch are waiting for it there.
    std::vector<std::pair<int, int>> moves;
    bool up = false;
    c_hook_ = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_LBUTTONDOWN) return std::nullopt;
        // No window lies at (400, 10): without the capture the last move and the release would not
        // reach C.
        SetCapture(h);
        MSG msg;
        while (!up && GetMessage(&msg, HWND(), 0, 0)) {
            if (msg.message == WM_MOUSEMOVE) moves.emplace_back(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
            if (msg.message == WM_LBUTTONUP) up = true;
        }
        ReleaseCapture();
        return 0;
    };
    // The first move is over before the press, so it is not in moves. The last one at (400, 10) is
    // (250, -140) from C's origin, and the wait does not keep it from merging with the one before.
    script().batch().move(160, 170).press(button::left).move(190, 190).wait(100ms).move(400, 10).release(button::left).run();
    EXPECT_TRUE(up);
    // The two moves queued together come as one, at the later point.
    const std::vector<std::pair<int, int>> want = {{250, -140}};
    EXPECT_EQ(moves, want);
    EXPECT_EQ(display_.stalls(), 0);
}

TEST_F(input, input_for_a_window_destroyed_meanwhile_is_dropped) {
    // Gets the move out of the way, so that the press is the only mouse input left in the queue.
    script().move(160, 170);
    port::input_event e;
    e.kind = port::input_event::press;
    e.screen = POINT{160, 170};
    port::input_feed(e);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, HWND(), WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, wins_[C]);
    DestroyWindow(wins_[C]);
    // The press is gone from the queue: it is not handed on to P, which lies beneath the same
    // point.
    EXPECT_FALSE(PeekMessage(&m, HWND(), WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE));
    // A stale window given to TrackMouseEvent fails.
    TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, wins_[C], 0};
    SetLastError(0);
    EXPECT_FALSE(TrackMouseEvent(&t));
    EXPECT_EQ(GetLastError(), 1400u);
    // The message was dropped but the button was fed as pressed, so it is let go before the next
    // test.
    script().release(button::left);
}

}  // namespace
}  // namespace ui_test
