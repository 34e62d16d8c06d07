// The "msctls_trackbar32" class: a thumb on a channel with tick marks and
// a selection. It moves its own thumb, then tells its parent.
#include <algorithm>

#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Runs a slider whose range, position, selection and ticks sit in one trackbar_state per window.
// Geometry flows one way: the client size and the tick rows give the band, the band gives the
// channel and thumb, and offset_of and value_at convert between values and pixels for painting,
// paging and dragging. proc routes mouse input through press, the move and timer messages and
// release, and keyboard input through key; these change the position first and report it with tell
// afterwards. The parent's handler runs inside tell and may destroy the control, so the state is
// fetched again before any later use. Positions set by message are not reported.
constexpr UINT_PTR repeat_timer = 1;
constexpr UINT first_repeat_ms = 400, repeat_ms = 100;
constexpr int thumb_length = 11;  // along the channel
constexpr int thumb_breadth = 20;  // across it, at most
constexpr int channel_margin = 8;  // from each end of the control to the channel
constexpr int channel_breadth = 6;
constexpr int tick_room = 6;  // a row of ticks: 3-pixel marks and the gaps around them

enum class held_part { none, channel, thumb };

struct trackbar_state {
    // Holds min <= max and min <= pos <= max: set_range refuses inverted ranges and clamps pos,
    // and the other writers clamp too. std::clamp relies on the first part.
    int min = 0, max = 100, pos = 0;
    int sel_start = 0, sel_end = 0;
    int freq = 1, page = 20, line = 1;
    // Kept unsorted and possibly with duplicates; inner_tics sorts and filters on each use. A
    // range change leaves the list alone, so a tick that falls outside shows again if the range
    // widens.
    std::vector<int> tics;  // set one by one (TBM_SETTIC)
    held_part held = held_part::none;
    int page_step = 0;    // -1 or +1 while the channel is held
    int pointer = 0;      // where along the control the pointer is while held
    int drag_offset = 0;  // from the thumb's centre to where it was taken
    // The last key that moved the thumb, 0 when none. WM_KEYUP compares against it, so only that
    // key's release sends TB_ENDTRACK.
    int held_key = 0;
};

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }
bool vertical(HWND h) { return (style_of(h) & TBS_VERT) != 0; }

// The control's size along and across its channel.
void extent(HWND h, int* along, int* across) {
    RECT c;
    GetClientRect(h, &c);
    *along = vertical(h) ? c.bottom : c.right;
    *across = vertical(h) ? c.right : c.bottom;
}

// The rows of ticks before (above or left of) and after the channel.
void tick_rows(DWORD style, int* before, int* after) {
    *before = *after = 0;
    if (style & TBS_NOTICKS) return;
    if (style & (TBS_TOP | TBS_BOTH)) *before = tick_room;
    // With neither TBS_TOP nor TBS_BOTH the ticks go below or to the right, so that row is the
    // default and needs no style bit of its own.
    if (!(style & TBS_TOP) || (style & TBS_BOTH)) *after = tick_room;
}

// A rectangle from offsets along and across the control.
RECT oriented(HWND h, int a0, int c0, int a1, int c1) {
    return vertical(h) ? RECT{c0, a0, c1, a1} : RECT{a0, c0, a1, c1};
}

// The band between the tick rows, across the control.
void band(HWND h, int* c0, int* c1) {
    int along = 0, across = 0, before = 0, after = 0;
    extent(h, &along, &across);
    tick_rows(style_of(h), &before, &after);
    *c0 = before;
    *c1 = std::max(before, across - after);
}

// The channel is centred in the band, not in the control, so a single tick row shifts it. A
// horizontal control 30 high with ticks below has the band 0..24, the middle 12 and the channel
// from 9 to 15.
RECT channel_rect(HWND h) {
    int along = 0, across = 0, c0 = 0, c1 = 0;
    extent(h, &along, &across);
    band(h, &c0, &c1);
    int mid = (c0 + c1) / 2;
    return oriented(h, channel_margin, mid - channel_breadth / 2, std::max(channel_margin, along - channel_margin),
                    mid - channel_breadth / 2 + channel_breadth);
}

// Where a value stands along the control.
int offset_of(HWND h, const trackbar_state* s, int value) {
    RECT ch = channel_rect(h);
    int a0 = vertical(h) ? ch.top : ch.left, a1 = vertical(h) ? ch.bottom : ch.right;
    int len = std::max(a1 - 1 - a0, 0);
    int64_t range = static_cast<int64_t>(s->max) - s->min;
    if (range <= 0) return a0;
    return a0 + static_cast<int>((static_cast<int64_t>(value) - s->min) * len / range);
}

// The value nearest to an offset along the control.
int value_at(HWND h, const trackbar_state* s, int offset) {
    RECT ch = channel_rect(h);
    int a0 = vertical(h) ? ch.top : ch.left, a1 = vertical(h) ? ch.bottom : ch.right;
    int len = std::max(a1 - 1 - a0, 1);
    int64_t range = static_cast<int64_t>(s->max) - s->min;
    int64_t v = s->min + ((static_cast<int64_t>(offset) - a0) * range + len / 2) / len;
    return static_cast<int>(std::clamp<int64_t>(v, s->min, s->max));
}

// The thumb's 11 pixels run from at - 5 up to, not including, at + 6, so the value's own pixel is
// the middle one. Its breadth shrinks to the band when the control is thin.
RECT thumb_rect(HWND h, const trackbar_state* s) {
    int c0 = 0, c1 = 0;
    band(h, &c0, &c1);
    int breadth = std::min(thumb_breadth, c1 - c0);
    int mid = (c0 + c1) / 2, at = offset_of(h, s, s->pos);
    return oriented(h, at - thumb_length / 2, mid - breadth / 2, at - thumb_length / 2 + thumb_length,
                    mid - breadth / 2 + breadth);
}

// The tick values between the ends (the ends always have one).
std::vector<int> inner_tics(HWND h, const trackbar_state* s) {
    std::vector<int> out;
    if (style_of(h) & TBS_NOTICKS) return out;
    if ((style_of(h) & TBS_AUTOTICKS) && s->freq > 0)
        for (int64_t v = static_cast<int64_t>(s->min) + s->freq; v < s->max; v += s->freq) out.push_back(static_cast<int>(v));
    for (int t : s->tics)
        if (t > s->min && t < s->max) out.push_back(t);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Drawn from back to front: background, channel, selection, ticks and then the thumb, which must
// come last to cover what it stands on. The whole client area is filled here, which is why
// WM_ERASEBKGND is answered with 1.
void paint(HWND h, trackbar_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, control_colours(h, dc, WM_CTLCOLORSTATIC));
    RECT ch = channel_rect(h);
    RECT edge = ch;
    // BF_ADJUST shrinks edge to the inside of the sunken border, so the fill and the selection
    // below don't paint over it.
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &edge, GetSysColorBrush(COLOR_WINDOW));
    DWORD style = style_of(h);
    if ((style & TBS_ENABLESELRANGE) && s->sel_end > s->sel_start) {
        // The + 1 includes the pixel of the end value, since a rectangle's right and bottom edges
        // are exclusive.
        int a = offset_of(h, s, s->sel_start), b = offset_of(h, s, s->sel_end) + 1;
        RECT sel = vertical(h) ? RECT{edge.left, a, edge.right, b} : RECT{a, edge.top, b, edge.bottom};
        // A selection is not clamped to the range, so its ends may map outside the channel; this
        // cuts them off.
        IntersectRect(&sel, &sel, &edge);
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    int before = 0, after = 0, along = 0, across = 0;
    tick_rows(style, &before, &after);
    extent(h, &along, &across);
    std::vector<int> tics = inner_tics(h, s);
    if (!(style & TBS_NOTICKS)) {
        // inner_tics leaves the two ends out, so they are added here, in order, around its result.
        tics.insert(tics.begin(), s->min);
        tics.push_back(s->max);
    }
    HBRUSH ink = GetSysColorBrush(COLOR_BTNTEXT);
    for (int t : tics) {
        int at = offset_of(h, s, t);
        if (before) {
            // In a row 6 pixels deep the mark takes pixels 1 to 3, leaving one free at the
            // control's edge and two next to the band. The row after the channel mirrors this.
            RECT mark = oriented(h, at, before - 5, at + 1, before - 2);
            FillRect(dc, &mark, ink);
        }
        if (after) {
            RECT mark = oriented(h, at, across - after + 2, at + 1, across - after + 5);
            FillRect(dc, &mark, ink);
        }
    }
    if (!(style & TBS_NOTHUMB)) {
        RECT thumb = thumb_rect(h, s);
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    }
    EndPaint(h, &ps);
}

// Sends synchronously, so the parent's handler has finished, and may have destroyed h, by the time
// this returns. Only 16 bits of the position fit beside the code: 70000 arrives as 4464, and a
// parent with a wider range has to ask with TBM_GETPOS.
void tell(HWND h, UINT code, int pos = 0) {
    HWND parent = GetParent(h);
    if (!parent) return;
    SendMessage(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), pos & 0xFFFF),
                static_cast<LPARAM>(h.id()));
}

// Moves the thumb (kept in the range); true when it moved.
bool move_to(HWND h, trackbar_state* s, int64_t pos) {
    int to = static_cast<int>(std::clamp<int64_t>(pos, s->min, s->max));
    if (to == s->pos) return false;
    s->pos = to;
    InvalidateRect(h, nullptr, FALSE);
    return true;
}

// The coordinates are signed, and while the mouse is captured they can be negative or lie beyond
// the client area.
int along_of(HWND h, LPARAM l) { return vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l); }

// One page toward the pointer; false once the thumb has reached it.
bool page_toward(HWND h, trackbar_state* s) {
    int at = offset_of(h, s, s->pos);
    if ((s->page_step < 0 && s->pointer >= at) || (s->page_step > 0 && s->pointer <= at)) return false;
    // From 50 with a page of 20 and the pointer over 58, the step would reach 70 but is cut to 58.
    // The sum is 64-bit so that a large page cannot overflow before move_to clamps it.
    int64_t to = static_cast<int64_t>(s->pos) + static_cast<int64_t>(s->page_step) * s->page;
    // Not past the pointer.
    int under = value_at(h, s, s->pointer);
    to = s->page_step < 0 ? std::max<int64_t>(to, under) : std::min<int64_t>(to, under);
    move_to(h, s, to);
    tell(h, s->page_step < 0 ? TB_PAGEUP : TB_PAGEDOWN);
    return true;
}

void press(HWND h, trackbar_state* s, LPARAM l) {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    s->pointer = along_of(h, l);
    RECT thumb = thumb_rect(h, s);
    SetCapture(h);
    if (!(style_of(h) & TBS_NOTHUMB) && PtInRect(&thumb, p)) {
        s->held = held_part::thumb;
        // Remembering where the thumb was taken keeps it from jumping to the pointer. Taken at 60
        // with its centre at 58, the offset is 2, and a move to 70 looks up the value at 68.
        s->drag_offset = s->pointer - offset_of(h, s, s->pos);
        return;
    }
    s->held = held_part::channel;
    // The direction is fixed for the whole press. If the pointer moves back past the thumb,
    // page_toward returns false and the repeat stops instead of reversing.
    s->page_step = s->pointer < offset_of(h, s, s->pos) ? -1 : 1;
    // The parent has been told by now, so the window may be gone or the button already released; a
    // timer started then would have nothing to end it.
    if (page_toward(h, s) && (s = state_of<trackbar_state>(h)) && s->held == held_part::channel)
        SetTimer(h, repeat_timer, first_repeat_ms, nullptr);
}

void release(HWND h, trackbar_state* s) {
    held_part was = s->held;
    if (was == held_part::none) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight back to this window.
    // The nested call then finds nothing held, and the parent hears of the end once.
    s->held = held_part::none;
    KillTimer(h, repeat_timer);
    if (GetCapture() == h) ReleaseCapture();
    if (was == held_part::thumb) {
        tell(h, TB_THUMBPOSITION, s->pos);
        if (!(s = state_of<trackbar_state>(h))) return;
    }
    tell(h, TB_ENDTRACK);
}

// TB_ENDTRACK doubles as the answer for keys that don't move the thumb, and key stops on it. Up
// and Left go toward the minimum, which is at the top or left.
UINT key_code(int vk) {
    switch (vk) {
    case VK_LEFT:
    case VK_UP: return TB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN: return TB_LINEDOWN;
    case VK_PRIOR: return TB_PAGEUP;
    case VK_NEXT: return TB_PAGEDOWN;
    case VK_HOME: return TB_TOP;
    case VK_END: return TB_BOTTOM;
    default: return TB_ENDTRACK;
    }
}

void key(HWND h, trackbar_state* s, int vk) {
    UINT code = key_code(vk);
    if (code == TB_ENDTRACK) return;
    int64_t pos = s->pos;
    switch (code) {
    case TB_LINEUP: pos -= s->line; break;
    case TB_LINEDOWN: pos += s->line; break;
    case TB_PAGEUP: pos -= s->page; break;
    case TB_PAGEDOWN: pos += s->page; break;
    case TB_TOP: pos = s->min; break;
    default: pos = s->max; break;
    }
    // Stored before tell, after which s may no longer be valid. While a key repeats, the parent
    // gets one code per repeat and a single TB_ENDTRACK at the release.
    s->held_key = vk;
    move_to(h, s, pos);
    tell(h, code);
}

// A new range, refused (logged) when inverted.
bool set_range(HWND h, trackbar_state* s, int64_t min, int64_t max, bool redraw) {
    static const char name[] = "port::trackbar";
    if (min > max) {
        log_line(log_level::error, name, "range %lld..%lld refused: its minimum is above its maximum",
                 static_cast<long long>(min), static_cast<long long>(max));
        return false;
    }
    s->min = static_cast<int>(min);
    s->max = static_cast<int>(max);
    s->pos = std::clamp(s->pos, s->min, s->max);
    if (redraw) InvalidateRect(h, nullptr, FALSE);
    return true;
}

bool set_selection(HWND h, trackbar_state* s, int64_t start, int64_t end, bool redraw) {
    static const char name[] = "port::trackbar";
    if (start > end) {
        log_line(log_level::error, name, "selection %lld..%lld refused: its start is after its end",
                 static_cast<long long>(start), static_cast<long long>(end));
        return false;
    }
    s->sel_start = static_cast<int>(start);
    s->sel_end = static_cast<int>(end);
    if (redraw) InvalidateRect(h, nullptr, FALSE);
    return true;
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<trackbar_state>(h, m, w, l, &life)) return life;
    trackbar_state* s = state_of<trackbar_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if ((style_of(h) & WS_TABSTOP) && GetFocus() != h) SetFocus(h);
        // SetFocus runs other windows' handlers, so the state is looked up anew. Double clicks
        // come here too, so that the second of two quick clicks also pages.
        if ((s = state_of<trackbar_state>(h)) && s->held == held_part::none) press(h, s, l);
        return 0;
    case WM_MOUSEMOVE:
        if (s->held == held_part::none) return 0;
        s->pointer = along_of(h, l);
        if (s->held == held_part::thumb) {
            move_to(h, s, value_at(h, s, s->pointer - s->drag_offset));
            tell(h, TB_THUMBTRACK, s->pos);
        }
        return 0;
    case WM_LBUTTONUP:
        release(h, s);
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends the hold as a button release would, including
        // the messages to the parent.
        if (s->held != held_part::none && HWND(static_cast<uint32_t>(l)) != h) release(h, s);
        return 0;
    case WM_TIMER:
        if (w != repeat_timer || s->held != held_part::channel) return 0;
        // Setting the same timer again replaces the longer first delay with the repeat interval.
        // It is done before page_toward because the parent's handler may destroy the window.
        SetTimer(h, repeat_timer, repeat_ms, nullptr);
        if (!page_toward(h, s) && (s = state_of<trackbar_state>(h))) KillTimer(h, repeat_timer);
        return 0;
    case WM_KEYDOWN:
        key(h, s, static_cast<int>(w));
        return 0;
    case WM_KEYUP:
        if (static_cast<int>(w) == s->held_key) {
            s->held_key = 0;
            tell(h, TB_ENDTRACK);
        }
        return 0;
    case TBM_GETPOS:
        return s->pos;
    case TBM_SETPOS:
        s->pos = std::clamp(static_cast<int>(l), s->min, s->max);
        if (w) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case TBM_GETRANGEMIN:
        return s->min;
    case TBM_GETRANGEMAX:
        return s->max;
    case TBM_SETRANGE:
        // Two signed 16-bit ends, the minimum in the low word: 0x0064FFF6 means -10..100.
        set_range(h, s, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))),
                  static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))), w != 0);
        return 0;
    case TBM_SETRANGEMIN:
        set_range(h, s, static_cast<int>(l), s->max, w != 0);
        return 0;
    case TBM_SETRANGEMAX:
        set_range(h, s, s->min, static_cast<int>(l), w != 0);
        return 0;
    case TBM_SETTICFREQ:
        s->freq = std::max(1, static_cast<int>(w));
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case TBM_SETTIC:
        if (static_cast<int>(l) < s->min || static_cast<int>(l) > s->max) return FALSE;
        s->tics.push_back(static_cast<int>(l));
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    case TBM_CLEARTICS:
        s->tics.clear();
        if (w) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case TBM_GETTIC: {
        std::vector<int> tics = inner_tics(h, s);
        // The index counts the inner ticks only, in ascending order from 0; past the last one the
        // answer is -1.
        return w < tics.size() ? tics[w] : -1;
    }
    case TBM_GETNUMTICS:
        return (style_of(h) & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(inner_tics(h, s).size() + 2);
    case TBM_SETSEL:
        set_selection(h, s, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))),
                      static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))), w != 0);
        return 0;
    case TBM_SETSELSTART:
        // A start beyond the end takes the end along: 10..20 with a start of 30 becomes 30..30,
        // which paints nothing. TBM_SETSELEND does the same the other way round.
        set_selection(h, s, static_cast<int>(l), std::max(s->sel_end, static_cast<int>(l)), w != 0);
        return 0;
    case TBM_SETSELEND:
        set_selection(h, s, std::min(s->sel_start, static_cast<int>(l)), static_cast<int>(l), w != 0);
        return 0;
    case TBM_GETSELSTART:
        return s->sel_start;
    case TBM_GETSELEND:
        return s->sel_end;
    case TBM_CLEARSEL:
        s->sel_start = s->sel_end = 0;
        if (w) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case TBM_SETPAGESIZE: {
        int old = s->page;
        s->page = static_cast<int>(l);
        return old;
    }
    case TBM_GETPAGESIZE:
        return s->page;
    case TBM_SETLINESIZE: {
        int old = s->line;
        s->line = static_cast<int>(l);
        return old;
    }
    case TBM_GETLINESIZE:
        return s->line;
    case TBM_GETTHUMBRECT:
        if (l) *reinterpret_cast<RECT*>(l) = thumb_rect(h, s);
        return 0;
    case TBM_GETCHANNELRECT:
        if (l) *reinterpret_cast<RECT*>(l) = channel_rect(h);
        return 0;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC trackbar_proc() { return proc; }

}  // namespace controls
}  // namespace port
