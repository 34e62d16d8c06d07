// The bars of WS_HSCROLL/WS_VSCROLL windows: the room and hit codes the
// frame gives them, what the window hears for a press on each part, showing
// and hiding with the range, and a list box drawn with its bar.
#include <gmock/gmock.h>

#include <cstdlib>

#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Tests the scroll bars that belong to a window's frame, on a bare window whose class leaves
// everything to DefWindowProc. make_window gives it a fixed place and size, so client sizes and
// hit points can be written down as numbers. Input then goes to screen points worked out from
// client_on_screen, and heard() lists what the window was sent. The last test repeats this with a
// list box and an edit, whose bars must also follow their contents, and looks at the drawn pixels.
class window_bars : public std_controls_fixture {
protected:
    window_bars() {
        WNDCLASS wc{};
        // The class outlives the fixture, and registering the same name twice fails, so only the
        // first test registers it.
        if (!GetClassInfo(HINSTANCE(), "rqbarred", &wc)) {
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = "rqbarred";
            RegisterClass(&wc);
        }
    }
    ~window_bars() override {
        if (IsWindow(win_)) DestroyWindow(win_);
    }
    HWND make_window(DWORD style, DWORD ex, int w, int h) {
        // A test may ask for several windows in a row; each replaces the one before, and the
        // destructor takes the last.
        if (IsWindow(win_)) DestroyWindow(win_);
        // The origin 100, 100 is part of the contract: the hit tests add it to their window
        // coordinates.
        win_ = CreateWindowEx(ex, "rqbarred", "", WS_POPUP | WS_VISIBLE | style, 100, 100, w, h, HWND(), 0, HINSTANCE(),
                              nullptr);
        port::test::input_script::pump();
        return win_;
    }
    // (code, 16-bit position) pairs heard, each with lParam 0.
    static std::vector<std::pair<UINT, int>> heard(const port::test::message_spy& spy) {
        std::vector<std::pair<UINT, int>> out;
        for (const auto& r : spy.records()) {
            // A frame's bar is no window of its own, so there is no handle to pass. This is what
            // tells it from a scroll bar control.
            EXPECT_EQ(r.l, 0);
            out.emplace_back(LOWORD(r.w), HIWORD(r.w));
        }
        return out;
    }
    static RECT client_on_screen(HWND h) {
        RECT c;
        GetClientRect(h, &c);
        // The rectangle is mapped as two points, its corners, from the client area to the screen,
        // which the null window stands for.
        MapWindowPoints(h, HWND(), reinterpret_cast<POINT*>(&c), 2);
        return c;
    }
    HWND win_;
};

TEST_F(window_bars, styles_give_room_and_hit_codes_to_the_bars) {
    struct probe {
        int x, y;  // window coordinates
        int hit;
    };
    struct row {
        const char* what;
        DWORD style, ex;
        int w, h;
        LONG client_w, client_h;
        std::vector<probe> probes;
    };
    // A bar takes 16 pixels and a plain border 1 on each side: 120 - 2 - 16 = 102 wide. The bar
    // then covers x from 103 to 118, and 119 is border again. A client edge takes 2 on each side,
    // giving 120 - 4 - 16 = 100. In a window 12 wide the bar does not fit, and the client keeps
    // all 12.
    const row rows[] = {
        {"vertical", WS_BORDER | WS_VSCROLL, 0, 120, 80, 102, 78, {{111, 40, HTVSCROLL}, {100, 40, HTCLIENT}, {119, 40, HTBORDER}}},
        {"horizontal", WS_BORDER | WS_HSCROLL, 0, 120, 80, 118, 62, {{60, 71, HTHSCROLL}, {60, 60, HTCLIENT}}},
        {"both, with the corner between",
         WS_BORDER | WS_HSCROLL | WS_VSCROLL,
         0,
         120,
         80,
         102,
         62,
         {{111, 10, HTVSCROLL}, {10, 71, HTHSCROLL}, {111, 71, HTBORDER}, {101, 61, HTCLIENT}}},
        {"inside a client edge",
         WS_HSCROLL | WS_VSCROLL,
         WS_EX_CLIENTEDGE,
         120,
         80,
         100,
         60,
         {{110, 40, HTVSCROLL}, {118, 40, HTBORDER}, {40, 70, HTHSCROLL}}},
        {"under a caption", WS_CAPTION | WS_VSCROLL, 0, 120, 80, 98, 55, {{108, 30, HTVSCROLL}, {108, 10, HTCAPTION}}},
        {"no room for the bar", WS_VSCROLL, 0, 12, 80, 12, 80, {{6, 40, HTCLIENT}}},
    };
    for (const row& r : rows) {
        // Names the row in every failure below, also in those of the probes.
        SCOPED_TRACE(r.what);
        HWND h = make_window(r.style, r.ex, r.w, r.h);
        RECT c;
        GetClientRect(h, &c);
        EXPECT_EQ(c.right, r.client_w);
        EXPECT_EQ(c.bottom, r.client_h);
        for (const probe& p : r.probes)
            EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(100 + p.x, 100 + p.y)), p.hit) << p.x << "," << p.y;
    }
    // ShowScrollBar takes the room back and gives it again.
    HWND h = make_window(WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0, 120, 80);
    RECT c;
    // Without bars only the border is left to take off: 120 - 2 = 118 and 80 - 2 = 78.
    EXPECT_TRUE(ShowScrollBar(h, SB_BOTH, FALSE));
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 118);
    EXPECT_EQ(c.bottom, 78);
    EXPECT_TRUE(ShowScrollBar(h, SB_VERT, TRUE));
    GetClientRect(h, &c);
    EXPECT_EQ(c.right, 102);
    // The style bits follow the bars, and only the vertical one has come back.
    EXPECT_EQ(GetWindowLongPtr(h, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL);
}

TEST_F(window_bars, ranges_show_and_hide_the_bar_unless_it_is_kept_disabled) {
    HWND h = make_window(WS_BORDER | WS_VSCROLL, 0, 120, 80);
    // Hiding a bar clears its style bit, so the style tells whether it is there.
    auto shown = [&] { return (GetWindowLongPtr(h, GWL_STYLE) & WS_VSCROLL) != 0; };
    struct row {
        const char* what;
        UINT mask;
        int max;
        UINT page;
        bool shown;
    };
    // The rows build on each other, so their order matters. A range of 0 to 9 is ten units and
    // fits a page of 10; 0 to 99 does not. The fifth row needs the bar hidden by the fourth, and
    // the last needs it shown by the fifth.
    const row rows[] = {
        {"everything fits: hidden", SIF_RANGE | SIF_PAGE, 9, 10, false},
        {"more than a page: shown", SIF_RANGE | SIF_PAGE, 99, 10, true},
        {"fits, kept disabled", SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 9, 10, true},
        {"an empty range: hidden", SIF_RANGE, 0, 0, false},
        {"kept even when hidden before", SIF_RANGE | SIF_DISABLENOSCROLL, 0, 0, true},
        {"the position alone changes nothing", SIF_POS, 0, 0, true},
    };
    for (const row& r : rows) {
        SCROLLINFO si{sizeof si, r.mask, 0, r.max, r.page, 0, 0};
        SetScrollInfo(h, SB_VERT, &si, TRUE);
        EXPECT_EQ(shown(), r.shown) << r.what;
        RECT c;
        GetClientRect(h, &c);
        // The client gives up the bar's 16 pixels exactly when the bar is shown: 118 or 102.
        EXPECT_EQ(c.right, r.shown ? 102 : 118) << r.what;
    }
}

TEST_F(window_bars, a_press_on_each_part_tells_the_window_and_only_the_owner_moves_the_thumb) {
    HWND h = make_window(WS_BORDER | WS_VSCROLL, 0, 120, 200);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 10, 50, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    RECT c = client_on_screen(h);
    // x is the middle of the bar. The client is 198 high, so the track has 198 - 32 = 166 pixels.
    // The thumb is then 1660 / 101 = 16 long and starts 150 * 50 / 91 = 82 pixels into the track.
    int x = c.right + 8, arrow = 16, track = (c.bottom - c.top) - 2 * arrow;
    // The thumb: 10/101 of the track, at 50 of the 91 places.
    int thumb_len = track * 10 / 101, thumb_top = c.top + arrow + (track - thumb_len) * 50 / 91;
    // The press is followed in a loop that takes the script's input at
    // once; the owner's handler spends the time on the virtual clock (first
    // after the first message, then after each later one, the first five).
    auto hold = [&](int y, uint64_t first, uint64_t then) {
        // Counts the messages before the end code. The clock moves after each of the first four,
        // so with 400 and then 100 ms four repeats follow the press, five messages in all. After
        // the fifth, time stands still and the waiting release is taken.
        int seen = 0;
        port::test::message_spy spy(h, {WM_VSCROLL}, [&](const port::test::message_spy::record& r) {
            if (LOWORD(r.w) != SB_ENDSCROLL && ++seen < 5) display_.clock()->advance(seen == 1 ? first : then);
        });
        // All the input is queued before it runs, so the release is already waiting while the
        // press is handled. The number of repeats then depends on the virtual clock alone.
        display_.input().batch().move(x, y).press(port::test::button::left).release(port::test::button::left).run();
        return heard(spy);
    };
    using codes = std::vector<std::pair<UINT, int>>;
    // The expected list: the code n times with position 0, then one SB_ENDSCROLL.
    auto repeated = [](UINT code, size_t n) {
        codes out(n, std::make_pair(code, 0));
        out.emplace_back(SB_ENDSCROLL, 0);
        return out;
    };
    struct row {
        const char* what;
        int y;
        uint64_t first, then;
        codes want;
    };
    // The last two rows stop a millisecond short. 399 ms after the press no repeat is due, so one
    // message comes; 400 and then 99 ms allow the first repeat but not the second.
    const row rows[] = {
        {"the upper arrow", c.top + 3, 400, 100, repeated(SB_LINEUP, 5)},
        {"the lower arrow", c.bottom - 3, 400, 100, repeated(SB_LINEDOWN, 5)},
        {"the track above the thumb", c.top + arrow + 2, 400, 100, repeated(SB_PAGEUP, 5)},
        {"the track below the thumb", c.bottom - arrow - 2, 400, 100, repeated(SB_PAGEDOWN, 5)},
        {"released before the first repeat", c.bottom - 3, 399, 100, repeated(SB_LINEDOWN, 1)},
        {"released before the second", c.bottom - 3, 400, 99, repeated(SB_LINEDOWN, 2)},
    };
    for (const row& r : rows) {
        EXPECT_EQ(hold(r.y, r.first, r.then), r.want) << r.what;
        EXPECT_EQ(GetScrollPos(h, SB_VERT), 50) << r.what;
        // The loop that follows the press must give the mouse back, or later input would still go
        // to this window.
        EXPECT_EQ(GetCapture(), HWND()) << r.what;
    }
    // A thumb drag past the bottom: tracks, then the position and the end.
    port::test::message_spy spy(h, {WM_VSCROLL});
    // Starts 2 pixels inside the thumb and makes a single move, hence a single track message.
    display_.input()
        .batch()
        .move(x, thumb_top + 2)
        .press(port::test::button::left)
        .move(x, c.bottom + 30)
        .release(port::test::button::left)
        .run();
    // The drag stops at the last position, 100 - 10 + 1 = 91, however far below the bar the mouse
    // goes.
    EXPECT_EQ(heard(spy), (codes{{SB_THUMBTRACK, 91}, {SB_THUMBPOSITION, 91}, {SB_ENDSCROLL, 0}}));
    EXPECT_EQ(GetScrollPos(h, SB_VERT), 50) << "the bar moved its own thumb";
    // Disabled arrows and a disabled bar hear nothing.
    spy.clear();
    // Only the upper arrow is off. The lower one must still work, which the second press shows.
    EXPECT_TRUE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_UP));
    display_.input().batch().move(x, c.top + 3).press(port::test::button::left).release(port::test::button::left).run();
    EXPECT_TRUE(heard(spy).empty());
    // Nothing moves the clock here, so the press gives one line and the end, without repeats.
    display_.input().batch().move(x, c.bottom - 3).press(port::test::button::left).release(port::test::button::left).run();
    EXPECT_THAT(heard(spy), ElementsAre(std::make_pair(static_cast<UINT>(SB_LINEDOWN), 0),
                                        std::make_pair(static_cast<UINT>(SB_ENDSCROLL), 0)));
    spy.clear();
    EXPECT_TRUE(EnableScrollBar(h, SB_VERT, ESB_DISABLE_BOTH));
    display_.input().batch().move(x, c.bottom - 3).press(port::test::button::left).release(port::test::button::left).run();
    EXPECT_TRUE(heard(spy).empty());
}

TEST_F(window_bars, a_list_box_and_a_multi_line_edit_show_working_bars) {
    // LBS_STANDARD brings WS_VSCROLL with it, so the list has a bar to hide. LBS_SORT is taken out
    // so that the rows stay in the order they are added.
    make_dialog({{"listbox", LBS_STANDARD & ~static_cast<DWORD>(LBS_SORT), "", 90, 60},
                 {"edit", ES_MULTILINE | WS_VSCROLL | WS_BORDER, "", 90, 30}});
    HWND list = GetDlgItem(dlg_, 1001), edit = GetDlgItem(dlg_, 1002);
    auto has_bar = [](HWND h) { return (GetWindowLongPtr(h, GWL_STYLE) & WS_VSCROLL) != 0; };
    // A few rows fit: no bar. An edit keeps its bar, disabled.
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    EXPECT_FALSE(has_bar(list));
    EXPECT_TRUE(has_bar(edit));
    // The text is a temporary that lives until SendMessage has returned, which is long enough for
    // the list to take it.
    for (int i = 0; i < 40; ++i) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(("row " + std::to_string(i)).c_str()));
    EXPECT_TRUE(has_bar(list));
    // A click on the lower arrow scrolls the list by a row, and the bar follows.
    RECT c = client_on_screen(list);
    // 8 pixels right of the client is the middle of the bar, and 3 above its bottom is on the
    // lower arrow.
    display_.input().batch().move(c.right + 8, c.bottom - 3).click(port::test::button::left).run();
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
    // The other direction: the program scrolls the list, and the bar has to follow.
    SendMessage(list, LB_SETTOPINDEX, 20, 0);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 20);
    // And in the edit: lines beyond its page enable it and a click scrolls.
    SetWindowText(edit, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
    SendMessage(edit, EM_LINESCROLL, 0, 0);
    RECT e = client_on_screen(edit);
    display_.input().batch().move(e.right + 8, e.bottom - 3).click(port::test::button::left).run();
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), 1);

    // Taken after all the scrolling, so the picture shows the list with row 20 on top.
    port::test::image shot = display_.grab_client(dlg_);
    const char* folder = std::getenv("RQ_TEST_PICTURES");
    // The temporary from TempDir lives to the end of this statement, by which time the path has
    // its own copy. The file is for looking at; the checks below read the picture in memory.
    std::string path = std::string(folder ? folder : ::testing::TempDir().c_str()) + "/list_with_bar.png";
    EXPECT_TRUE(shot.write_png(path)) << path;
    // The list's bar: arrow faces at its ends, the thumb in the lower half of
    // the track, the track's light colour above it.
    auto at = [&](HWND h, int x, int y) {
        // The picture covers the dialog's client area, so a point in a control is first mapped to
        // the dialog.
        POINT p{x, y};
        MapWindowPoints(h, dlg_, &p, 1);
        return shot.at(p.x, p.y);
    };
    RECT lc;
    GetClientRect(list, &lc);
    int bx = lc.right + 8;
    // 5 pixels left of the middle, to meet the plain face of the button and not its arrow.
    EXPECT_EQ(at(list, bx - 5, 8), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(at(list, bx - 5, lc.bottom - 8), GetSysColor(COLOR_BTNFACE));
    // Just below the 16 pixels of the upper arrow, and well above a thumb that stands at 20.
    EXPECT_EQ(at(list, bx, 20), GetSysColor(COLOR_3DHIGHLIGHT));
    int track = lc.bottom - 32;
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(list, SB_VERT, &si);
    // The thumb takes the page's share of the track, but at least 8 pixels. nPage is unsigned and
    // is cast to keep the arithmetic signed.
    int thumb_len = std::max(8, static_cast<int>(track * static_cast<int>(si.nPage) / (si.nMax + 1)));
    // The track left free by the thumb is shared out over nMax - nPage + 1 places, the same rule
    // as for the plain window above. The check then takes the middle of the thumb, where a pixel
    // of rounding does not matter.
    int thumb_top = 16 + (track - thumb_len) * si.nPos / (si.nMax - static_cast<int>(si.nPage) + 1);
    EXPECT_EQ(at(list, bx, thumb_top + thumb_len / 2), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
}  // namespace controls_test
