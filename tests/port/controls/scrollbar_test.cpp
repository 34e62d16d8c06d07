// Scroll bars: values set and kept, what the owner hears for drags, held
// clicks and keys, and that the bar never moves its own thumb.
#include <gmock/gmock.h>

#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// Puts one scroll bar control into a dialog and checks it from two sides: the values it keeps, and
// the messages its parent gets. A test makes the bar, sets its SCROLLINFO, plays scripted input
// and turns the spy's records into pairs with heard(). Those pairs hold 16 bits of the position,
// so info() is there to read the whole values. The position stays put until a test sets it, which
// is why GetScrollPos is compared again after the input.
class scroll_bars : public std_controls_fixture {
protected:
    // The (code, 16-bit position) pairs the owner heard, and each one's lParam.
    static std::vector<std::pair<UINT, int>> heard(const port::test::message_spy& spy, HWND bar) {
        std::vector<std::pair<UINT, int>> out;
        for (const auto& r : spy.records()) {
            // A scroll bar control names itself in lParam, which is how a parent with several bars
            // tells them apart.
            EXPECT_EQ(HWND(static_cast<uint32_t>(r.l)), bar);
            // The low word is the SB_ code, the high word the position.
            out.emplace_back(LOWORD(r.w), HIWORD(r.w));
        }
        return out;
    }
    static SCROLLINFO info(HWND h, int bar) {
        // The size and the mask must be filled in before the call; SIF_ALL asks for the track
        // position as well.
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(h, bar, &si);
        return si;
    }
};

// The page is cut to the length of the range, then the position to what is left. With 0 to 100 and
// a page of 10 the last position is 100 - 10 + 1 = 91, so 200 becomes 91. A page of 50 over 0 to 9
// is cut to 10, which leaves only position 0.
TEST_F(scroll_bars, values_set_are_kept_with_the_position_inside_max_less_page) {
    HWND bar = make({"scrollbar", SBS_HORZ, "", 100, 10});
    struct row {
        const char* name;
        // Only the fields named here count. The "position only" row passes zeros for range and
        // page, and the page of 10 still stands.
        UINT mask;
        int min, max;
        UINT page;
        int pos;
        int want_pos;
        UINT want_page;
    };
    const row rows[] = {
        {"plain", SIF_ALL, 0, 100, 10, 50, 50, 10},
        {"past the end", SIF_ALL, 0, 100, 10, 200, 91, 10},
        {"below the start", SIF_ALL, 10, 20, 0, 5, 10, 0},
        {"no page: up to max", SIF_ALL, 0, 100, 0, 100, 100, 0},
        {"a page beyond the range", SIF_ALL, 0, 9, 50, 3, 0, 10},
        {"position only", SIF_POS, 0, 0, 0, 40, 40, 10},
    };
    SCROLLINFO start{sizeof start, SIF_ALL, 0, 100, 10, 0, 0};
    SetScrollInfo(bar, SB_CTL, &start, TRUE);
    for (const row& r : rows) {
        // Every row starts from the same values, so none depends on the row before it.
        SetScrollInfo(bar, SB_CTL, &start, TRUE);
        SCROLLINFO si{sizeof si, r.mask, r.min, r.max, r.page, r.pos, 0};
        EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), r.want_pos) << r.name;
        EXPECT_EQ(info(bar, SB_CTL).nPos, r.want_pos) << r.name;
        EXPECT_EQ(info(bar, SB_CTL).nPage, r.want_page) << r.name;
    }
    // min > max is refused, logged, and leaves the bar alone.
    port_log_capture log;
    SCROLLINFO bad{sizeof bad, SIF_RANGE, 50, 10, 0, 0, 0};
    // The refusal answers 0 and not the kept position, which is still 40 from the last row.
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &bad, TRUE), 0);
    EXPECT_EQ(log.count("SetScrollInfo"), 1);
    EXPECT_EQ(info(bar, SB_CTL).nMax, 100);
    // The older calls, and a window's own bars.
    EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 0, 20, TRUE));
    // SetScrollPos returns the position before the call, which shows what the smaller range had
    // made of it.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 7, TRUE), 11);  // 40 was kept to 20 - 10 + 1
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 7);
    // A window's own bars keep their values apart from each other: setting SB_VERT leaves SB_HORZ
    // at 0.
    SetScrollRange(dlg_, SB_VERT, 0, 500, TRUE);
    SetScrollPos(dlg_, SB_VERT, 480, TRUE);
    EXPECT_EQ(GetScrollPos(dlg_, SB_VERT), 480);
    EXPECT_EQ(GetScrollPos(dlg_, SB_HORZ), 0);
}

TEST_F(scroll_bars, a_thumb_drag_tracks_then_ends_and_only_the_owner_moves_the_thumb) {
    HWND bar = make({"scrollbar", SBS_HORZ, "", 150, 10});
    // The range is chosen to pass 65535: the last position is 100000 - 10000 + 1 = 90001, more
    // than the message's high word can hold.
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100000, 10000, 0, 0};
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    std::vector<int> track_positions;
    // nTrackPos is read inside the handler, while the drag is going on; the spy's records keep
    // only the cut position. FALSE lets the dialog treat the message as usual.
    dialog_hook() = [&](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_HSCROLL && LOWORD(w) == SB_THUMBTRACK) track_positions.push_back(info(bar, SB_CTL).nTrackPos);
        return FALSE;
    };
    RECT c;
    GetClientRect(bar, &c);
    // The arrows are square, so the height of a horizontal bar is also the length of each arrow.
    int arrow = c.bottom;
    port::test::message_spy spy(dlg_, {WM_HSCROLL});
    // At position 0 the thumb begins right behind the arrow, so 3 pixels further is on it. The end
    // lies 40 pixels outside the bar, to show that the position stops at the last one.
    POINT thumb = screen_point(bar, arrow + 3, c.bottom / 2), end = screen_point(bar, c.right + 40, c.bottom / 2);
    // The button stays down at the end, so the messages of the drag can be read apart from those
    // of the release. Two moves give two tracks; the press alone sends nothing.
    display_.input().move(thumb.x, thumb.y).press(port::test::button::left).move((thumb.x + end.x) / 2, thumb.y).move(end.x, end.y);
    auto during = heard(spy, bar);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].first, SB_THUMBTRACK);
    EXPECT_EQ(during[1].first, SB_THUMBTRACK);
    // The 16-bit word wraps; SIF_TRACKPOS has the whole position.
    EXPECT_EQ(track_positions.back(), 90001);
    // 90001 - 65536 = 24465 is what a handler sees if it trusts the message alone.
    EXPECT_EQ(during[1].second, 90001 & 0xFFFF);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0) << "the bar moved its own thumb";
    spy.clear();
    display_.input().release(port::test::button::left);
    auto after = heard(spy, bar);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].first, SB_THUMBPOSITION);
    EXPECT_EQ(after[1].first, SB_ENDSCROLL);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
    // Does what a real owner would do with the tracked position, and now the thumb moves.
    SetScrollPos(bar, SB_CTL, track_positions.back(), TRUE);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 90001);
}

TEST_F(scroll_bars, held_clicks_repeat_on_the_timer_and_keys_send_their_codes) {
    HWND bar = make({"scrollbar", SBS_VERT | WS_TABSTOP, "", 10, 80});
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 100, 10, 50, 0};
    SetScrollInfo(bar, SB_CTL, &si, TRUE);
    RECT c;
    GetClientRect(bar, &c);
    struct row {
        const char* name;
        int y;
        UINT code;
    };
    // In a vertical bar the width is the length of an arrow, so c.right + 2 lies just below the
    // upper arrow. Position 50 of 0 to 100 keeps the thumb near the middle, clear of both track
    // points.
    const row rows[] = {
        {"the lower arrow", static_cast<int>(c.bottom) - 3, SB_LINEDOWN},
        {"the upper arrow", 3, SB_LINEUP},
        {"the track above the thumb", static_cast<int>(c.right) + 2, SB_PAGEUP},
        {"the track below the thumb", static_cast<int>(c.bottom - c.right) - 2, SB_PAGEDOWN},
    };
    for (const row& r : rows) {
        port::test::message_spy spy(dlg_, {WM_VSCROLL});
        POINT p = screen_point(bar, c.right / 2, r.y);
        // The hold lasts 1000 ms: one message at the press and repeats from 400 to 1000 ms make up
        // to eight. The check asks for six, to leave the timer some slack.
        display_.input().wait(std::chrono::milliseconds(1000)).move(p.x, p.y).press(port::test::button::left).wait(std::chrono::milliseconds(1000));
        auto held = heard(spy, bar);
        // Once at the press, then after 400 ms every 100 ms.
        EXPECT_GE(held.size(), 6u) << r.name;
        for (const auto& h : held) EXPECT_EQ(h.first, r.code) << r.name;
        spy.clear();
        // The wait is longer than the 400 ms before a first repeat, so a timer left running would
        // show up here.
        display_.input().release(port::test::button::left).wait(std::chrono::milliseconds(500));
        EXPECT_THAT(heard(spy, bar), ElementsAre(std::make_pair(static_cast<UINT>(SB_ENDSCROLL), 0))) << r.name;
        EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50) << r.name;
    }
    // Keys go to the window with the focus, so the bar has to have it first.
    SetFocus(bar);
    port::test::message_spy spy(dlg_, {WM_VSCROLL});
    display_.input().key(VK_HOME).key(VK_END).key(VK_DOWN).key(VK_NEXT);
    std::vector<UINT> keys;
    for (const auto& h : heard(spy, bar)) keys.push_back(h.first);
    EXPECT_THAT(keys, ElementsAre(SB_TOP, SB_ENDSCROLL, SB_BOTTOM, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEDOWN,
                                  SB_ENDSCROLL));
}

}  // namespace
}  // namespace controls_test
