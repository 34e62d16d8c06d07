// The bar controls: what each keeps (a state table per control) and what
// its parent hears (a notification table per control).
#include <gmock/gmock.h>

#include "port/controls/bar_controls.h"
#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Adds readers for scroll messages and rectangles to the shared fixture, which supplies the
// dialog, the simulated input and the means to make controls.
class bar_controls : public std_controls_fixture {
protected:
    // (code, position word) of each scroll message a control sent its parent.
    static std::vector<std::pair<UINT, int>> heard(const port::test::message_spy& spy, HWND from) {
        std::vector<std::pair<UINT, int>> out;
        // The spy may hold other messages; only the two scroll messages are kept, in the order
        // they came, and each must name the expected control in its lParam.
        for (const auto& r : spy.records()) {
            if (r.message != WM_HSCROLL && r.message != WM_VSCROLL) continue;
            EXPECT_EQ(HWND(static_cast<uint32_t>(r.l)), from);
            // The position travels in 16 bits and is read as signed, so a word of 0xFFCE comes
            // back as -50 and not 65486.
            out.emplace_back(LOWORD(r.w), static_cast<int16_t>(HIWORD(r.w)));
        }
        return out;
    }
    // For tests where the order of the codes matters and the position word does not.
    static std::vector<UINT> codes_of(const std::vector<std::pair<UINT, int>>& h) {
        std::vector<UINT> out;
        for (const auto& p : h) out.push_back(p.first);
        return out;
    }
    static RECT rect_by(HWND h, UINT message) {
        // Starts zeroed, so a message the control ignores gives an empty rectangle instead of
        // stray values.
        RECT r{};
        SendMessage(h, message, 0, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }
};

// ---- trackbar ----

TEST_F(bar_controls, a_trackbar_keeps_its_range_position_selection_and_ticks) {
    HWND tb = make({TRACKBAR_CLASS, TBS_AUTOTICKS | TBS_ENABLESELRANGE, "", 150, 24});
    EXPECT_EQ(send(tb, TBM_GETRANGEMIN), 0);
    EXPECT_EQ(send(tb, TBM_GETRANGEMAX), 100);
    EXPECT_EQ(send(tb, TBM_GETNUMTICS), 101) << "a tick at every value by default";
    // Each row sends one message, then asks with get and expects want. The rows share one control
    // and run in order, so each starts from the state the one before left.
    struct row {
        const char* name;
        UINT message;
        WPARAM w;
        LPARAM l;
        UINT get;
        LRESULT want;
    };
    // MAKELPARAM packs two 16-bit words, so -50 must be read back as signed, and 100000 needs the
    // separate 32-bit messages. Positions are pulled to the nearer end: 200000 becomes 100000 and
    // -5 becomes 0. Ticks every 10000 over 0 to 100000 make 11 with both ends, and the one at
    // 12345 makes 12.
    const row rows[] = {
        {"a 16-bit range", TBM_SETRANGE, TRUE, MAKELPARAM(-50, 50), TBM_GETRANGEMIN, -50},
        {"its other end", TBM_SETRANGEMAX, TRUE, 50, TBM_GETRANGEMAX, 50},
        {"a 32-bit maximum", TBM_SETRANGEMAX, TRUE, 100000, TBM_GETRANGEMAX, 100000},
        {"the minimum", TBM_SETRANGEMIN, TRUE, 0, TBM_GETRANGEMIN, 0},
        {"a position", TBM_SETPOS, TRUE, 2500, TBM_GETPOS, 2500},
        {"a position past the end", TBM_SETPOS, TRUE, 200000, TBM_GETPOS, 100000},
        {"a position before the start", TBM_SETPOS, TRUE, -5, TBM_GETPOS, 0},
        {"the page", TBM_SETPAGESIZE, 0, 1000, TBM_GETPAGESIZE, 1000},
        {"the line", TBM_SETLINESIZE, 0, 10, TBM_GETLINESIZE, 10},
        {"the selection's start", TBM_SETSELSTART, TRUE, 20000, TBM_GETSELSTART, 20000},
        {"the selection's end", TBM_SETSELEND, TRUE, 60000, TBM_GETSELEND, 60000},
        {"ticks every 10000", TBM_SETTICFREQ, 10000, 0, TBM_GETNUMTICS, 11},
        {"a tick of its own", TBM_SETTIC, 0, 12345, TBM_GETNUMTICS, 12},
    };
    for (const row& r : rows) {
        send(tb, r.message, r.w, r.l);
        EXPECT_EQ(send(tb, r.get), r.want) << r.name;
    }
    // The end ticks are left out of this numbering: index 0 is 10000 and index 1 the added 12345,
    // sorted in between 10000 and 20000.
    EXPECT_EQ(send(tb, TBM_GETTIC, 1), 12345) << "the ticks between the ends, in order";
    // Inverted ranges and selections are refused, a line each, nothing changed.
    port_log_capture log;
    // A minimum above the maximum of 100000, then a range and a selection with their ends
    // reversed.
    send(tb, TBM_SETRANGEMIN, TRUE, 200000);
    send(tb, TBM_SETRANGE, TRUE, MAKELPARAM(10, 5));
    send(tb, TBM_SETSEL, TRUE, MAKELPARAM(30, 10));
    EXPECT_EQ(log.count("refused"), 3);
    EXPECT_EQ(send(tb, TBM_GETRANGEMIN), 0);
    EXPECT_EQ(send(tb, TBM_GETRANGEMAX), 100000);
    EXPECT_EQ(send(tb, TBM_GETSELEND), 60000);

    // The channel runs 8 pixels in from each end; the thumb, 11 wide, stands
    // centred on its value; a vertical trackbar has its minimum at the top.
    RECT c;
    GetClientRect(tb, &c);
    RECT channel = rect_by(tb, TBM_GETCHANNELRECT);
    EXPECT_EQ(channel.left, 8);
    EXPECT_EQ(channel.right, c.right - 8);
    EXPECT_EQ(channel.bottom - channel.top, 6);
    send(tb, TBM_SETPOS, TRUE, 0);
    RECT thumb = rect_by(tb, TBM_GETTHUMBRECT);
    // Value 0 stands on pixel 8; a thumb 11 wide has 5 pixels on either side of its centre, so it
    // covers 3 to 13.
    EXPECT_EQ(thumb.left, 8 - 5);
    EXPECT_EQ(thumb.right - thumb.left, 11);
    send(tb, TBM_SETPOS, TRUE, 100000);
    // The maximum stands on the channel's last pixel, c.right - 9. Five pixels more, plus one
    // because right is exclusive, gives c.right - 3.
    EXPECT_EQ(rect_by(tb, TBM_GETTHUMBRECT).right, c.right - 8 + 5);
    // Made directly rather than through make, so its size is exactly 30 by 120 and the expected
    // positions can be written as plain numbers.
    HWND vert = CreateWindowEx(0, TRACKBAR_CLASS, "", WS_CHILD | WS_VISIBLE | TBS_VERT, 200, 10, 30, 120, dlg_,
                               static_cast<HMENU>(77), HINSTANCE(), nullptr);
    // Taken before any position is set, so the thumb stands at the minimum.
    RECT top_thumb = rect_by(vert, TBM_GETTHUMBRECT);
    send(vert, TBM_SETPOS, TRUE, 100);
    RECT bottom_thumb = rect_by(vert, TBM_GETTHUMBRECT);
    EXPECT_EQ(top_thumb.top, 8 - 5);
    EXPECT_EQ(bottom_thumb.bottom, 120 - 8 + 5);
    EXPECT_EQ(top_thumb.right - top_thumb.left, 20);
}

TEST_F(bar_controls, a_trackbar_moves_its_thumb_then_tells_its_parent) {
    HWND tb = make({TRACKBAR_CLASS, WS_TABSTOP, "", 150, 24});
    send(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    send(tb, TBM_SETPAGESIZE, 0, 20);
    send(tb, TBM_SETLINESIZE, 0, 2);
    std::vector<int> seen;  // the position the parent reads as it hears each code
    // Reads the position from inside the parent's handler, the only moment that shows whether the
    // thumb moved before or after the message was sent. FALSE lets the dialog treat the message as
    // usual.
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_HSCROLL) seen.push_back(static_cast<int>(send(tb, TBM_GETPOS)));
        return FALSE;
    };
    {
        // The spy lives only in this block, so the messages of later steps do not mix with its
        // records.
        port::test::message_spy spy(dlg_, {WM_HSCROLL});
        send(tb, TBM_SETPOS, TRUE, 50);
        EXPECT_TRUE(heard(spy, tb).empty()) << "TBM_SETPOS tells nobody";
    }
    struct row {
        UINT vk;
        UINT code;
        int pos;
    };
    // Each key starts where the last one ended: from 50, two lines of 2 forward to 54, two back to
    // 50, a page of 20 up to 70 and back, then the two ends.
    const row keys[] = {{VK_RIGHT, TB_LINEDOWN, 52}, {VK_DOWN, TB_LINEDOWN, 54}, {VK_LEFT, TB_LINEUP, 52},
                        {VK_UP, TB_LINEUP, 50},      {VK_NEXT, TB_PAGEDOWN, 70}, {VK_PRIOR, TB_PAGEUP, 50},
                        {VK_END, TB_BOTTOM, 100},    {VK_HOME, TB_TOP, 0}};
    SetFocus(tb);
    for (const row& k : keys) {
        port::test::message_spy spy(dlg_, {WM_HSCROLL});
        seen.clear();
        display_.input().key(k.vk);
        // Every key gives its own code and then TB_ENDTRACK, as if pressed and let go.
        EXPECT_THAT(codes_of(heard(spy, tb)), ElementsAre(k.code, TB_ENDTRACK)) << k.vk;
        // The first position seen belongs to the key's own code, not to the TB_ENDTRACK after it.
        EXPECT_EQ(seen.front(), k.pos) << "the thumb moved before the parent heard " << k.vk;
    }

    // A drag: TB_THUMBTRACK per move with the position, then
    // TB_THUMBPOSITION and TB_ENDTRACK.
    send(tb, TBM_SETPOS, TRUE, 0);
    RECT thumb = rect_by(tb, TBM_GETTHUMBRECT);
    RECT channel = rect_by(tb, TBM_GETCHANNELRECT);
    POINT at = screen_point(tb, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    // The distance between the pixels of the lowest and highest values; right is exclusive, hence
    // the 1.
    int length = channel.right - 1 - channel.left;
    {
        port::test::message_spy spy(dlg_, {WM_HSCROLL});
        // The press lands on the thumb's centre, so moving by a quarter and a half of the length
        // gives 25 and 50 on a range of 0 to 100. The third move goes far past the end and is held
        // at 100. The move before the press sends nothing, and TB_ENDTRACK carries no position.
        display_.input()
            .move(at.x, at.y)
            .press(port::test::button::left)
            .move(at.x + length / 4, at.y)
            .move(at.x + length / 2, at.y)
            .move(at.x + length * 2, at.y)
            .release(port::test::button::left);
        EXPECT_THAT(heard(spy, tb), ElementsAre(std::make_pair(static_cast<UINT>(TB_THUMBTRACK), 25),
                                                std::make_pair(static_cast<UINT>(TB_THUMBTRACK), 50),
                                                std::make_pair(static_cast<UINT>(TB_THUMBTRACK), 100),
                                                std::make_pair(static_cast<UINT>(TB_THUMBPOSITION), 100),
                                                std::make_pair(static_cast<UINT>(TB_ENDTRACK), 0)));
    }

    // A held press on the channel pages toward the pointer, repeating, and
    // stops there.
    send(tb, TBM_SETPOS, TRUE, 0);
    // Three quarters along the channel stands for the value 75.
    POINT on_channel = screen_point(tb, channel.left + length * 3 / 4, (channel.top + channel.bottom) / 2);
    port::test::message_spy spy(dlg_, {WM_HSCROLL});
    display_.input().move(on_channel.x, on_channel.y).press(port::test::button::left).wait(1500ms).release(port::test::button::left);
    // With pages of 20 the thumb goes to 20, 40 and 60, and the fourth step stops at 75 under the
    // pointer instead of going on to 80. The press lasts long enough for more repeats, yet none
    // follow; the last code comes with the release.
    EXPECT_THAT(codes_of(heard(spy, tb)), ElementsAre(TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_ENDTRACK));
    EXPECT_EQ(send(tb, TBM_GETPOS), 75);
}

// ---- up-down ----

TEST_F(bar_controls, an_up_down_keeps_its_range_position_and_buddy) {
    HWND dlg = make_dialog({{"edit", WS_BORDER, "", 60, 12},
                            {UPDOWN_CLASS, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, "", 10, 12}});
    // Controls get their ids from 1001 upward in the order they are listed.
    HWND edit = GetDlgItem(dlg, 1001), ud = GetDlgItem(dlg, 1002);
    EXPECT_EQ(HWND(static_cast<uint32_t>(send(ud, UDM_GETBUDDY))), edit) << "the sibling before it";
    RECT e, u;
    GetWindowRect(edit, &e);
    GetWindowRect(ud, &u);
    EXPECT_EQ(u.left, e.right) << "against the buddy's right edge, inside it";
    EXPECT_EQ(u.top, e.top);
    EXPECT_EQ(u.bottom, e.bottom);

    // After each message both the position and the buddy's text are checked, since UDS_SETBUDDYINT
    // has to keep the two in step.
    struct row {
        const char* name;
        UINT message;
        WPARAM w;
        LPARAM l;
        int pos;
        const char* buddy;
    };
    // UDM_SETRANGE packs the upper limit in the low word and the lower in the high word, so this
    // is -1000 to 1000; UDM_SETRANGE32 takes the lower first. Positions outside are held at the
    // nearer end: 5000 becomes 1000, and 0 in a range from 1 becomes 1. A new range leaves a
    // position that fits it alone. Thousands are separated in the text.
    const row rows[] = {
        {"a 16-bit range", UDM_SETRANGE, 0, MAKELPARAM(1000, -1000), 0, "0"},
        {"a position", UDM_SETPOS, 0, MAKELPARAM(-999, 0), -999, "-999"},
        {"past the end", UDM_SETPOS, 0, MAKELPARAM(5000, 0), 1000, "1,000"},
        {"a 32-bit range", UDM_SETRANGE32, 1, 10000, 1000, "1,000"},
        {"kept inside it", UDM_SETPOS32, 0, 0, 1, "1"},
        {"0..100000", UDM_SETRANGE32, 0, 100000, 1, "1"},
        {"its top", UDM_SETPOS32, 0, 100000, 100000, "100,000"},
    };
    for (const row& r : rows) {
        send(ud, r.message, r.w, r.l);
        EXPECT_EQ(send(ud, UDM_GETPOS32), r.pos) << r.name;
        EXPECT_EQ(text_of(edit), r.buddy) << r.name;
    }
    int lo = 0, hi = 0;
    send(ud, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100000);
    // The buddy's text is the position; text that is no number is an error.
    SetWindowText(edit, "2,500");
    // The position is read from the text the user could have typed, separators included, with no
    // message to the control in between.
    EXPECT_EQ(send(ud, UDM_GETPOS32), 2500);
    SetWindowText(edit, "12x");
    BOOL error = FALSE;
    // For text that is no number the last good position is answered, and the failure is told
    // through the pointer in lParam.
    EXPECT_EQ(send(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 2500);
    EXPECT_TRUE(error);
    // The older message has no such pointer; a non-zero high word of its answer marks the error.
    EXPECT_NE(HIWORD(static_cast<uintptr_t>(send(ud, UDM_GETPOS))), 0);

    // Refused, a line each, nothing changed: an inverted range, a buddy
    // that is no window, the control itself as its buddy.
    port_log_capture log;
    send(ud, UDM_SETRANGE32, 10, 5);
    EXPECT_EQ(send(ud, UDM_SETBUDDY, 0x7777), 0);
    EXPECT_EQ(send(ud, UDM_SETBUDDY, ud.id()), 0);
    EXPECT_EQ(log.count("port::updown"), 3);
    // Range and buddy are read again, to show that the refused messages left both as they were.
    send(ud, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(hi, 100000);
    EXPECT_EQ(HWND(static_cast<uint32_t>(send(ud, UDM_GETBUDDY))), edit);

    // Without separators.
    DestroyWindow(dlg);
    HWND plain = make_dialog({{"edit", 0, "", 40, 12}, {UPDOWN_CLASS, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, "", 10, 12}});
    // The range goes first, because a position is held to the range in force when it arrives.
    send(GetDlgItem(plain, 1002), UDM_SETRANGE32, 0, 10000);
    send(GetDlgItem(plain, 1002), UDM_SETPOS32, 0, 2500);
    EXPECT_EQ(text_of(GetDlgItem(plain, 1001)), "2500");
}

TEST_F(bar_controls, an_up_down_asks_its_parent_before_each_step) {
    HWND dlg = make_dialog({{"edit", 0, "", 40, 12},
                            {UPDOWN_CLASS, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_WRAP, "", 10, 24}});
    HWND edit = GetDlgItem(dlg, 1001), ud = GetDlgItem(dlg, 1002);
    send(ud, UDM_SETRANGE32, 1, 10);
    send(ud, UDM_SETPOS32, 0, 5);
    // Set by each row and read by the hook through its capture, so one hook serves both the
    // accepting and the refusing parent.
    bool refuse = false;
    std::vector<std::pair<int, int>> asked;  // (iPos, iDelta)
    std::vector<std::string> order;
    dialog_hook() = [&](HWND d, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
        if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == UDN_DELTAPOS) {
            auto* nm = reinterpret_cast<NMUPDOWN*>(l);
            // iPos is the position before the step and iDelta the change proposed.
            asked.emplace_back(nm->iPos, nm->iDelta);
            order.push_back("ask");
            // A dialog procedure gives its answer through DWLP_MSGRESULT and returns TRUE to say
            // it is there. A non-zero answer stops the step.
            SetWindowLongPtr(d, DWLP_MSGRESULT, refuse ? 1 : 0);
            return TRUE;
        }
        // Written to the same list as the questions, so the list shows which of the two came
        // first.
        if (m == WM_VSCROLL) order.push_back("scroll " + std::to_string(HIWORD(w)));
        return FALSE;
    };
    RECT c;
    GetClientRect(ud, &c);
    // One point near the top edge and one near the bottom edge, inside the upper and the lower
    // arrow.
    POINT up = screen_point(ud, c.right / 2, 2), down = screen_point(ud, c.right / 2, c.bottom - 2);
    struct row {
        const char* name;
        POINT at;
        bool refuse;
        int delta;
        int pos;
    };
    // The rows follow on from position 5: up to 6, down to 5, then a refused step that stays at 5.
    const row rows[] = {
        {"up", up, false, 1, 6},
        {"down", down, false, -1, 5},
        {"marked handled", up, true, 1, 5},
    };
    for (const row& r : rows) {
        refuse = r.refuse;
        asked.clear();
        order.clear();
        port::test::message_spy spy(dlg, {WM_VSCROLL});
        display_.input().move(r.at.x, r.at.y).click(port::test::button::left).wait(50ms);
        // Works back to the position before the step: 6 - 1 = 5 for up, 5 + 1 = 6 for down, and
        // the unchanged 5 when refused.
        EXPECT_THAT(asked, ElementsAre(std::make_pair(r.pos - (r.refuse ? 0 : r.delta), r.delta))) << r.name;
        EXPECT_EQ(send(ud, UDM_GETPOS32), r.pos) << r.name;
        if (r.refuse) {
            EXPECT_TRUE(heard(spy, ud).empty()) << "no WM_VSCROLL when marked handled";
        } else {
            EXPECT_THAT(order, ElementsAre("ask", "scroll " + std::to_string(r.pos))) << r.name;
            EXPECT_THAT(heard(spy, ud), ElementsAre(std::make_pair(static_cast<UINT>(SB_THUMBPOSITION), r.pos)));
        }
    }
    refuse = false;
    // A held press repeats (400 ms, then every 100 ms); UDS_WRAP goes round.
    asked.clear();
    display_.input().move(up.x, up.y).press(port::test::button::left).wait(1000ms).release(port::test::button::left);
    // One step at the press, then repeats at 400 ms and each 100 ms after it. Six is a floor that
    // leaves room for timing.
    EXPECT_GE(asked.size(), 6u);
    int expected = 5;
    for (const auto& a : asked) {
        // Each question must start where the last step ended: 5, 6 and on to 10, then 1 again,
        // since the range is 1 to 10.
        EXPECT_EQ(a.first, expected);
        expected = expected == 10 ? 1 : expected + 1;
    }
    // Up and Down in the buddy press the arrows.
    send(ud, UDM_SETPOS32, 0, 3);
    SetFocus(edit);
    // The focus is in the edit, not the up-down: from 3, two steps up and one down end at 4, and
    // the buddy's text follows.
    display_.input().key(VK_UP).key(VK_UP).key(VK_DOWN);
    EXPECT_EQ(send(ud, UDM_GETPOS32), 4);
    EXPECT_EQ(text_of(edit), "4");
}

// ---- progress bar ----

TEST_F(bar_controls, a_progress_bar_answers_what_it_had_and_starts_over_past_its_end) {
    HWND pb = make({PROGRESS_CLASS, 0, "", 100, 10});
    // answer is what the message itself returns, mostly the value it replaced; pos is where the
    // bar stands afterwards.
    struct row {
        const char* name;
        UINT message;
        WPARAM w;
        LPARAM l;
        LRESULT answer;
        int pos;
    };
    // One bar goes through all the rows, starting at 0 in a range of 0 to 100 with a step of 10.
    // Setting a position past the end stops at the end, so 500 becomes 200, but stepping past it
    // does not: 190 plus 20 passes 200 and the bar returns to 0, with no remainder carried over.
    const row rows[] = {
        {"a 16-bit range answers the one before", PBM_SETRANGE, 0, MAKELPARAM(0, 200), MAKELPARAM(0, 100), 0},
        {"a position answers the one before", PBM_SETPOS, 50, 0, 0, 50},
        {"past the end is kept at the end", PBM_SETPOS, 500, 0, 50, 200},
        {"a delta", PBM_DELTAPOS, static_cast<WPARAM>(-30), 0, 200, 170},
        {"a step answers the step before", PBM_SETSTEP, 20, 0, 10, 170},
        {"a step", PBM_STEPIT, 0, 0, 170, 190},
        {"past the maximum it starts over", PBM_STEPIT, 0, 0, 190, 0},
        {"and goes on", PBM_STEPIT, 0, 0, 0, 20},
        {"a 32-bit range", PBM_SETRANGE32, 0, 100000, MAKELPARAM(0, 200), 20},
        {"a position in it", PBM_SETPOS, 99999, 0, 20, 99999},
    };
    for (const row& r : rows) {
        EXPECT_EQ(send(pb, r.message, r.w, r.l), r.answer) << r.name;
        EXPECT_EQ(send(pb, PBM_GETPOS), r.pos) << r.name;
    }
    PBRANGE range{};
    // FALSE asks for the upper limit as the answer; the record is filled in as well.
    EXPECT_EQ(send(pb, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 100000);
    EXPECT_EQ(range.iLow, 0);
    port_log_capture log;
    EXPECT_EQ(send(pb, PBM_SETRANGE32, 10, 5), 0);
    EXPECT_EQ(log.count("refused"), 1);
    // The record is optional: with a null pointer the limit is still answered, and it shows the
    // refused range changed nothing.
    EXPECT_EQ(send(pb, PBM_GETRANGE, FALSE, 0), 100000);
}

// ---- tooltip ----

class tooltips : public bar_controls {
protected:
    // A dialog with a button and a tooltip watching it.
    void make_tip(DWORD tip_style, UINT flags = TTF_IDISHWND | TTF_SUBCLASS) {
        // Must run before tool is used, as it sets the dialog and the button that tool names. Only
        // the first button gets a tip; the second is a place to move the pointer away to.
        make_dialog({{"button", BS_PUSHBUTTON, "Tool", 50, 14}, {"button", BS_PUSHBUTTON, "Other", 50, 14}});
        button_ = GetDlgItem(dlg_, 1001);
        other_ = GetDlgItem(dlg_, 1002);
        // Created with no size, because the tip takes its size from the text.
        tip_ = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASS, "", WS_POPUP | tip_style, 0, 0, 0, 0, dlg_,
                              0, HINSTANCE(), nullptr);
        ASSERT_TRUE(tip_);
        // TTF_IDISHWND makes uId a window instead of a number, and TTF_SUBCLASS lets the tooltip
        // see that window's messages by itself. A test that leaves the second flag out must relay
        // the messages.
        TTTOOLINFO ti = tool(flags, "Window level");
        ASSERT_TRUE(send(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    TTTOOLINFO tool(UINT flags, const char* text) {
        TTTOOLINFO ti{};
        // The control judges the record by this size and refuses one shorter than the first
        // version's.
        ti.cbSize = sizeof ti;
        ti.uFlags = flags;
        ti.hwnd = dlg_;
        ti.uId = button_.id();
        ti.lpszText = const_cast<char*>(text);
        return ti;
    }
    void point_at(HWND h) {
        // Two moves a pixel apart, both inside the window.
        POINT p = screen_point(h, 10, 5);
        display_.input().move(p.x, p.y).move(p.x + 1, p.y);
    }
    HWND button_, other_, tip_;
};

TEST_F(tooltips, a_tip_shows_after_the_delay_below_right_of_the_pointer_telling_the_tool_first) {
    make_tip(TTS_ALWAYSTIP);
    // Starts as true so that the check below also fails if TTN_SHOW never arrives.
    bool visible_when_told = true;
    std::vector<UINT> told;
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        // Other controls may notify the dialog as well; only what the tip sends is recorded.
        if (m != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->hwndFrom != tip_) return FALSE;
        told.push_back(reinterpret_cast<NMHDR*>(l)->code);
        if (reinterpret_cast<NMHDR*>(l)->code == TTN_SHOW) visible_when_told = IsWindowVisible(tip_);
        return FALSE;
    };
    point_at(button_);
    // The two waits place the delay between 300 and 600 ms.
    display_.input().wait(300ms);
    EXPECT_FALSE(IsWindowVisible(tip_)) << "before the initial delay";
    display_.input().wait(300ms);
    ASSERT_TRUE(IsWindowVisible(tip_));
    EXPECT_THAT(told, ElementsAre(TTN_SHOW));
    EXPECT_FALSE(visible_when_told) << "TTN_SHOW comes before the tip shows";
    POINT pointer;
    GetCursorPos(&pointer);
    RECT r;
    GetWindowRect(tip_, &r);
    EXPECT_GT(r.left, pointer.x);
    EXPECT_GT(r.top, pointer.y);
    EXPECT_NE(GetActiveWindow(), tip_) << "a tip never takes the activation";

    // A new text while it shows: the tip grows to it.
    int width = r.right - r.left;
    // The tool is found by its window and uId, so the flags can stay 0 here.
    TTTOOLINFO ti = tool(0, "Window level: the width and centre of the grey values shown");
    send(tip_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
    GetWindowRect(tip_, &r);
    EXPECT_GT(r.right - r.left, width + 100);
    char text[128] = "";
    // Points the same record at a buffer for the answer; the buffer's size goes in wParam.
    ti.lpszText = text;
    send(tip_, TTM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(text, "Window level: the width and centre of the grey values shown");

    // The automatic delay hides it, and it stays hidden until the pointer
    // leaves and comes back.
    display_.input().wait(5100ms);
    EXPECT_FALSE(IsWindowVisible(tip_));
    EXPECT_THAT(told, ElementsAre(TTN_SHOW, TTN_POP));
    // The pointer has not moved, so the end of another initial delay must not bring the tip back.
    display_.input().wait(1000ms);
    EXPECT_FALSE(IsWindowVisible(tip_));
}

TEST_F(tooltips, leaving_a_click_a_key_or_an_inactive_tooltip_hide_it) {
    make_tip(TTS_ALWAYSTIP);
    struct row {
        const char* name;
        std::function<void()> act;
    };
    // Leaving the tool is given 150 ms to be noticed; the other acts are checked at once.
    // Deactivating has to be the last row, since nothing turns the tooltip on again and the rows
    // before it need it to show.
    const row rows[] = {
        {"leaving the tool", [&] { point_at(other_); display_.input().wait(150ms); }},
        {"a click", [&] { display_.input().click(port::test::button::left); }},
        {"a key in the tool", [&] { SetFocus(button_); display_.input().key(VK_SHIFT); }},
        {"deactivated", [&] { send(tip_, TTM_ACTIVATE, FALSE); }},
    };
    for (const row& r : rows) {
        // Goes to the other button first, because a hidden tip returns only after the pointer has
        // left the tool and come back.
        point_at(other_);
        display_.input().wait(200ms);
        point_at(button_);
        display_.input().wait(600ms);
        ASSERT_TRUE(IsWindowVisible(tip_)) << r.name;
        r.act();
        EXPECT_FALSE(IsWindowVisible(tip_)) << r.name;
    }
    // Inactive, it never shows.
    point_at(other_);
    point_at(button_);
    display_.input().wait(1000ms);
    EXPECT_FALSE(IsWindowVisible(tip_));
}

TEST_F(tooltips, tools_by_rectangle_through_relayed_messages_and_the_tool_records) {
    make_tip(0, TTF_IDISHWND);
    // Without TTS_ALWAYSTIP a tip shows only over the active window's tools.
    HWND other_top = CreateWindowEx(0, "static", "", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50, HWND(), 0, HINSTANCE(), nullptr);
    // Activates a window other than the dialog, so the button is no longer in the active window.
    SetActiveWindow(other_top);
    POINT p = screen_point(button_, 10, 5);
    // A hand-made mouse message: lParam holds the point in the button's own coordinates, the last
    // field the same point on the screen.
    MSG m{button_, WM_MOUSEMOVE, 0, MAKELPARAM(10, 5), 0, p};
    send(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    display_.input().wait(600ms);
    EXPECT_FALSE(IsWindowVisible(tip_));
    DestroyWindow(other_top);
    SetActiveWindow(dlg_);
    // A rectangle of the dialog, fed by relayed messages.
    TTTOOLINFO ti{};
    // A record of the first version's size must still be accepted. Without TTF_IDISHWND, uId 7 is
    // just a number, and rect is the tool's area in the dialog's coordinates.
    ti.cbSize = TTTOOLINFO_V1_SIZE;
    ti.hwnd = dlg_;
    ti.uId = 7;
    ti.rect = RECT{200, 100, 260, 140};
    ti.lpszText = const_cast<char*>("Corner");
    ASSERT_TRUE(send(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(send(tip_, TTM_GETTOOLCOUNT), 2);
    POINT in = screen_point(dlg_, 210, 110);
    // The point 210, 110 lies inside the rectangle. The dialog is not subclassed, so the tooltip
    // learns of the move only through TTM_RELAYEVENT.
    MSG moved{dlg_, WM_MOUSEMOVE, 0, MAKELPARAM(210, 110), 0, in};
    display_.input().move(in.x, in.y);
    send(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&moved));
    display_.input().wait(600ms);
    EXPECT_TRUE(IsWindowVisible(tip_));
    // Removing the tool whose tip is showing must take the tip down too.
    send(tip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_FALSE(IsWindowVisible(tip_));
    EXPECT_EQ(send(tip_, TTM_GETTOOLCOUNT), 1);
    // Records shorter than the first version's, and tools without a text, are refused.
    port_log_capture log;
    ti.cbSize = TTTOOLINFO_V1_SIZE - 1;
    EXPECT_FALSE(send(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    // The full size again, so the missing text is the only reason left for the two refusals that
    // follow.
    ti.cbSize = sizeof ti;
    ti.lpszText = nullptr;
    EXPECT_FALSE(send(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_FALSE(send(tip_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(log.count("port::tooltip"), 3);
    EXPECT_EQ(send(tip_, TTM_GETTOOLCOUNT), 1);
}

// ---- status bar ----

TEST_F(bar_controls, a_status_bar_keeps_its_parts_and_its_place_at_the_bottom) {
    make_dialog({});
    // Created with no position or size; the bar has to place itself along the bottom of its
    // parent.
    HWND sb = CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, dlg_, static_cast<HMENU>(9),
                             HINSTANCE(), nullptr);
    RECT client, bar;
    GetClientRect(dlg_, &client);
    GetWindowRect(sb, &bar);
    // Treats the rectangle as two points, so both corners move from screen to dialog coordinates
    // in one call.
    MapWindowPoints(HWND(), dlg_, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, client.right);
    int borders[3] = {};
    ASSERT_TRUE(send(sb, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders)));
    EXPECT_THAT(borders, ElementsAre(0, 2, 2));
    // Right edges, not widths; -1 runs the last part to the bar's own right edge.
    int rights[3] = {100, 160, -1};
    ASSERT_TRUE(send(sb, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
    struct row {
        int part;
        RECT want;
    };
    LONG h = bar.bottom - bar.top;
    // The borders read above explain the numbers: 2 pixels from the top, and a gap of 2 between
    // parts, so the parts after the edges 100 and 160 begin at 102 and 162.
    const row rows[] = {{0, {0, 2, 100, h}}, {1, {102, 2, 160, h}}, {2, {162, 2, client.right, h}}};
    for (const row& r : rows) {
        RECT got{};
        ASSERT_TRUE(send(sb, SB_GETRECT, static_cast<WPARAM>(r.part), reinterpret_cast<LPARAM>(&got)));
        EXPECT_THAT((std::vector<LONG>{got.left, got.top, got.right, got.bottom}),
                    ElementsAreArray({r.want.left, r.want.top, r.want.right, r.want.bottom}))
            << "part " << r.part;
    }
    // The part's index and its drawing style share wParam.
    ASSERT_TRUE(send(sb, SB_SETTEXT, 1 | SBT_NOBORDERS, reinterpret_cast<LPARAM>("1:1")));
    char text[16] = "";
    // The answer packs two values: the text's length in the low word, 3 for "1:1", and the drawing
    // style in the high word.
    LRESULT word = send(sb, SB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "1:1");
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(word)), 3);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(word)), SBT_NOBORDERS);
    // Refused: a null text, a part it does not have.
    port_log_capture log;
    EXPECT_FALSE(send(sb, SB_SETTEXT, 0, 0));
    EXPECT_FALSE(send(sb, SB_SETTEXT, 5, reinterpret_cast<LPARAM>("x")));
    EXPECT_EQ(log.count("port::statusbar"), 2);
    // The parent hands its WM_SIZE on; the bar follows its bottom.
    SetWindowPos(dlg_, HWND(), 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(dlg_, &client);
    // The size sent is 0 by 0, yet the bar must fit the new client area, so it measures its parent
    // instead of trusting the message.
    send(sb, WM_SIZE, 0, 0);
    GetWindowRect(sb, &bar);
    MapWindowPoints(HWND(), dlg_, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(bar.right, client.right);
}

}  // namespace
}  // namespace controls_test
