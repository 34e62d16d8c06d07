// The "scrollbar" class, the bars of WS_HSCROLL/WS_VSCROLL windows and the
// scroll-bar calls. A bar never moves its own thumb: it tells its owner what
// the user did (a control its parent's WM_HSCROLL or WM_VSCROLL with lParam
// the bar, a window bar the window itself with lParam 0), and the owner sets
// the position. Arrow and page presses repeat while the button is held; a
// thumb drag reports SB_THUMBTRACK, then SB_THUMBPOSITION and SB_ENDSCROLL,
// with the 32-bit position in SIF_TRACKPOS (the message's word has 16 bits).
// Controls and window bars share the measuring, drawing and the press and
// drag steps; only where the bar lies and how the press is followed differ.
#include <strings.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"
#include "port/core/clock.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// The control's only timer; WM_TIMER ignores other ids.
constexpr UINT_PTR repeat_timer = 1;
// A held arrow or page area acts at once, again after 400 ms and then each 100 ms.
constexpr UINT first_repeat_ms = 400, repeat_ms = 100;
// In pixels, so that a small page in a large range still leaves a thumb to grab. measure goes
// below it only when the track itself is shorter.
constexpr int min_thumb = 8;

// What the owner sets. Both ends of the range count: 0 to 100 is 101 positions. After clamp, pos
// lies between min and top_pos, or max when there is no page.
struct bar_values {
    int min = 0, max = 100;
    // How many positions are visible at once. 0 means no page was given, and the thumb then has
    // the length of an arrow.
    UINT page = 0;
    // track is where a drag has the thumb. pos does not follow it until the owner sets it.
    int pos = 0, track = 0;
    UINT disabled = ESB_ENABLE_BOTH;  // EnableScrollBar's arrows
};

// In order along the bar from its start. back means up or left, forward means down or right.
enum class part { none, arrow_back, page_back, thumb, page_forward, arrow_forward };

// A press being followed.
struct bar_press {
    part held = part::none;
    bool over = false;  // the pointer is over the held part
    // From the start of the thumb to the pointer at the press, so that the thumb does not jump to
    // the pointer when a drag begins.
    int drag_offset = 0;
};

// Where a bar lies, in the coordinates of the DC it is drawn into.
struct bar_view {
    RECT area;
    bool vert;
};

// The state of one scroll bar control, kept with its window. Window bars use window_bar_rec, which
// has no keyboard part.
struct scrollbar_state {
    bar_values v;
    bar_press k;
    // The key whose press was reported; WM_KEYUP sends SB_ENDSCROLL for this key alone.
    int held_key = 0;
};

struct window_bar_rec {
    bar_values v;
    bar_press k;
};

// The record of a window's horizontal or vertical bar, made with default values when first asked
// for. A std::map never moves its elements, so the pointer stays good after the lock is released
// and later records are added. The lock guards the map, not the values in a record.
window_bar_rec* window_bar(HWND hwnd, int bar) {
    static std::mutex lock;
    static auto* bars = new std::map<std::pair<uint32_t, int>, window_bar_rec>;
    std::lock_guard<std::mutex> hold(lock);
    return &(*bars)[{hwnd.id(), bar}];
}

// The highest position, where the last page ends at max. For 0 to 100 with a page of 10 it is 100
// - 10 + 1 = 91. A page of 0 counts as 1 and gives max itself; a page larger than the range gives
// min.
int top_pos(const bar_values& v) { return std::max(v.min, v.max - std::max(static_cast<int>(v.page), 1) + 1); }

// There is somewhere to go: the range is wider than the page.
bool needs_scroll(const bar_values& v) { return v.max > v.min && (!v.page || top_pos(v) > v.min); }

// One disabled arrow leaves the bar usable; both together disable the thumb and the page areas
// too.
bool usable(const bar_values& v) { return needs_scroll(v) && v.disabled != ESB_DISABLE_BOTH; }

// Run after each change of range, page or position. The page comes first because top_pos depends
// on it: with 0 to 100 and a page of 10, a position of 95 becomes 91.
void clamp(bar_values& v) {
    // The number of positions is computed in 64 bits, as max - min can exceed an int.
    v.page = std::min<UINT>(v.page, static_cast<UINT>(static_cast<int64_t>(v.max) - v.min + 1));
    v.pos = std::clamp(v.pos, v.min, v.page ? top_pos(v) : v.max);
}

bool vertical(HWND h) { return (GetWindowLongPtr(h, GWL_STYLE) & SBS_VERT) != 0; }

bar_view control_view(HWND h) {
    RECT c;
    GetClientRect(h, &c);
    return bar_view{c, vertical(h)};
}

// Offsets along the bar from its start.
struct geometry {
    int length, arrow, track_start, track_len, thumb_start, thumb_len;
};

// Turns values into pixels for drawing, hit tests and drags alike, so these agree. Take a bar 200
// long and 16 broad, 0 to 100 with a page of 10: arrows 16, track 168, thumb 168 * 10 / 101 = 16,
// which leaves room for 152. Position 45 starts the thumb at 16 + 152 * 45 / 91 = 91; position 91
// starts it at 168, so it ends where the arrow begins.
geometry measure(const bar_view& b, const bar_values& v, int pos) {
    geometry g{};
    g.length = b.vert ? b.area.bottom - b.area.top : b.area.right - b.area.left;
    int breadth = b.vert ? b.area.right - b.area.left : b.area.bottom - b.area.top;
    // On a short bar the arrows share the length. One 20 long and 16 broad has two arrows of 10
    // and no track.
    g.arrow = std::min(breadth, g.length / 2);
    g.track_start = g.arrow;
    g.track_len = std::max(0, g.length - 2 * g.arrow);
    int64_t range = static_cast<int64_t>(v.max) - v.min + 1;
    g.thumb_len = v.page ? static_cast<int>(g.track_len * static_cast<int64_t>(v.page) / std::max<int64_t>(range, 1))
                         : g.arrow;
    // The inner min keeps the lower bound from passing the upper one when the track is shorter
    // than min_thumb, which std::clamp does not allow.
    g.thumb_len = std::clamp(g.thumb_len, std::min(min_thumb, g.track_len), g.track_len);
    int64_t span = static_cast<int64_t>(v.page ? top_pos(v) : v.max) - v.min;
    int room = g.track_len - g.thumb_len;
    // With a span of 0 there is nowhere to go and nothing to divide by; the thumb stays at the
    // start of the track.
    g.thumb_start = g.track_start + (span > 0 ? static_cast<int>(room * (static_cast<int64_t>(pos) - v.min) / span) : 0);
    return g;
}

// The stretch a .. e along the bar.
RECT span(const bar_view& b, int a, int e) {
    return b.vert ? RECT{b.area.left, b.area.top + a, b.area.right, b.area.top + e}
                  : RECT{b.area.left + a, b.area.top, b.area.left + e, b.area.bottom};
}

// Only the offset along the bar counts; straying sideways does not leave a part. The arrows are
// tested before the thumb, so the tests after them concern the track alone.
part part_at(const bar_view& b, const bar_values& v, int at) {
    geometry g = measure(b, v, v.pos);
    if (at < 0 || at >= g.length) return part::none;
    if (at < g.arrow) return part::arrow_back;
    if (at >= g.length - g.arrow) return part::arrow_forward;
    if (at < g.thumb_start) return part::page_back;
    if (at >= g.thumb_start + g.thumb_len) return part::page_forward;
    return part::thumb;
}

int coordinate(HWND h, LPARAM l) { return vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l); }

// Reports to the parent of a control. The parent may do anything in its handler, even destroy the
// bar, so callers must fetch the state again before using it afterwards.
void tell(HWND h, UINT code, int pos = 0) {
    HWND parent = GetParent(h);
    if (!parent) return;
    SendMessage(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), pos & 0xFFFF),
                static_cast<LPARAM>(h.id()));
}

// The up and down codes serve horizontal bars too, since SB_LINELEFT and the others like it have
// the same values.
UINT code_of(part p) {
    switch (p) {
    case part::arrow_back: return SB_LINEUP;
    case part::arrow_forward: return SB_LINEDOWN;
    case part::page_back: return SB_PAGEUP;
    case part::page_forward: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}

void draw_arrow(HDC dc, RECT r, bool vert, bool back, bool enabled) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT e = r;
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    HBRUSH b = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // Four strips, one pixel thick, make the triangle. Pointing back, their widths are 1, 3, 5 and
    // 7; pointing forward, the reverse.
    for (int i = 0; i < 4; ++i) {
        int k = back ? i : 3 - i;
        RECT line = vert ? RECT{cx - k, cy - 2 + i, cx + k + 1, cy - 1 + i} : RECT{cx - 2 + i, cy - k, cx - 1 + i, cy + k + 1};
        FillRect(dc, &line, b);
    }
}

void draw_bar(HDC dc, const bar_view& b, const bar_values& v, const bar_press& k, bool window_enabled) {
    bool enabled = window_enabled && usable(v);
    // During a drag the thumb is drawn where the pointer has it, even if the owner has not set the
    // position.
    int pos = k.held == part::thumb ? v.track : v.pos;
    geometry g = measure(b, v, pos);
    RECT track = span(b, g.track_start, g.track_start + g.track_len);
    FillRect(dc, &track, GetSysColorBrush(COLOR_3DHIGHLIGHT));
    draw_arrow(dc, span(b, 0, g.arrow), b.vert, true, enabled && !(v.disabled & ESB_DISABLE_LTUP));
    draw_arrow(dc, span(b, g.length - g.arrow, g.length), b.vert, false, enabled && !(v.disabled & ESB_DISABLE_RTDN));
    // A bar that cannot scroll shows its track without a thumb.
    if (enabled && g.track_len > 0) {
        if (k.held == part::page_back || k.held == part::page_forward) {
            RECT pressed = k.held == part::page_back ? span(b, g.track_start, g.thumb_start)
                                                     : span(b, g.thumb_start + g.thumb_len, g.track_start + g.track_len);
            // The page area is dark only while the pointer is on it, which is also when the press
            // repeats.
            if (k.over) FillRect(dc, &pressed, GetSysColorBrush(COLOR_BTNSHADOW));
        }
        RECT thumb = span(b, g.thumb_start, g.thumb_start + g.thumb_len);
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    }
}

void paint(HWND h, scrollbar_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    draw_bar(dc, control_view(h), s->v, s->k, IsWindowEnabled(h));
    EndPaint(h, &ps);
}

// A press at offset at along the bar: the part it holds (none: nothing
// there, or the part is disabled).
part press_at(const bar_view& b, bar_values& v, bar_press& k, int at) {
    // A bar that cannot scroll takes no press, and k stays as it was.
    if (!usable(v)) return part::none;
    part p = part_at(b, v, at);
    if (p == part::none || (p == part::arrow_back && (v.disabled & ESB_DISABLE_LTUP)) ||
        (p == part::arrow_forward && (v.disabled & ESB_DISABLE_RTDN)))
        return part::none;
    k.held = p;
    k.over = true;
    if (p == part::thumb) {
        k.drag_offset = at - measure(b, v, v.pos).thumb_start;
        // So that letting go without moving reports the present position, not that of an earlier
        // drag.
        v.track = v.pos;
    }
    return p;
}

// The pointer moved to at while held: true when the thumb's track position
// changed (SB_THUMBTRACK is due).
bool drag_to(const bar_view& b, bar_values& v, bar_press& k, int at) {
    // An arrow or page area does not move with the pointer. over only pauses the repeats until the
    // pointer returns.
    if (k.held != part::thumb) {
        k.over = part_at(b, v, at) == k.held;
        return false;
    }
    geometry g = measure(b, v, v.pos);
    int room = g.track_len - g.thumb_len;
    int64_t span = static_cast<int64_t>(v.page ? top_pos(v) : v.max) - v.min;
    // The offset stays within the track, so a pointer beyond the end gives the last position and
    // not one out of range.
    int offset = std::clamp(at - k.drag_offset - g.track_start, 0, std::max(room, 0));
    // The inverse of measure, rounded to the nearest position by adding half of room. With a span
    // of 91 and a room of 152, offset 76 gives (91 * 76 + 76) / 152 = 46, where plain division
    // would give 45.
    int track = room > 0 ? v.min + static_cast<int>((span * offset + room / 2) / room) : v.min;
    // Several pixels can mean the same position; the owner hears of each change only once.
    if (track == v.track) return false;
    v.track = track;
    return true;
}

// Starts a press on a control. WM_MOUSEMOVE, WM_TIMER and WM_LBUTTONUP carry it on, with the
// capture keeping the mouse here. A thumb press sends nothing until the thumb moves.
void press(HWND h, scrollbar_state* s, LPARAM l) {
    part p = press_at(control_view(h), s->v, s->k, coordinate(h, l));
    if (p == part::none) return;
    SetCapture(h);
    if (p == part::thumb) return;
    tell(h, code_of(p));
    // The owner's handler may have destroyed the bar or ended the press, so the state is fetched
    // again and the timer starts only if the same part is still held.
    if ((s = state_of<scrollbar_state>(h)) && s->k.held == p) SetTimer(h, repeat_timer, first_repeat_ms, nullptr);
    InvalidateRect(h, nullptr, FALSE);
}

void drag(HWND h, scrollbar_state* s, LPARAM l) {
    if (!drag_to(control_view(h), s->v, s->k, coordinate(h, l))) return;
    // Before the message, after which the bar may be gone.
    InvalidateRect(h, nullptr, FALSE);
    tell(h, SB_THUMBTRACK, s->v.track);
}

// Ends a press, from the button coming up or from losing the capture. Without a press it does
// nothing, so a second call is harmless.
void release(HWND h, scrollbar_state* s) {
    part was = s->k.held;
    if (was == part::none) return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED; that handler would otherwise
    // come back in here and report the end twice.
    s->k.held = part::none;
    KillTimer(h, repeat_timer);
    if (GetCapture() == h) ReleaseCapture();
    InvalidateRect(h, nullptr, FALSE);
    if (was == part::thumb) {
        tell(h, SB_THUMBPOSITION, s->v.track);
        // The owner may destroy the bar while it handles SB_THUMBPOSITION.
        if (!state_of<scrollbar_state>(h)) return;
    }
    tell(h, SB_ENDSCROLL);
}

// SB_ENDSCROLL stands for a key that does not scroll. Both pairs of arrow keys work on either kind
// of bar.
UINT key_code(int vk) {
    switch (vk) {
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
    case VK_LEFT:
    case VK_UP: return SB_LINEUP;
    case VK_RIGHT:
    case VK_DOWN: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
    }
}

// Sets the values of a bar; the position it ends with.
int set_info(bar_values& v, const SCROLLINFO* info) {
    if (info->fMask & SIF_RANGE) {
        v.min = info->nMin;
        v.max = info->nMax;
    }
    if (info->fMask & SIF_PAGE) v.page = info->nPage;
    if (info->fMask & SIF_POS) v.pos = info->nPos;
    // Only after all the given fields are in, so that a new position is checked against the new
    // range and page, not the old ones. It also pulls in a position that was not given but no
    // longer fits.
    clamp(v);
    return v.pos;
}

// Writes only the fields asked for in fMask; the rest of the caller's structure keeps its values.
void get_info(const bar_values& v, SCROLLINFO* info) {
    if (info->fMask & SIF_RANGE) {
        info->nMin = v.min;
        info->nMax = v.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = v.page;
    if (info->fMask & SIF_POS) info->nPos = v.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = v.track;
}

// The window procedure of scroll bar controls. The user's input only leads to messages to the
// parent; pos changes through the SBM_ messages alone.
LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    // state_life sees each message first; when it returns true, its result is final.
    if (state_life<scrollbar_state>(h, m, w, l, &life)) return life;
    scrollbar_state* s = state_of<scrollbar_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move the focus.
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        // draw_bar paints the arrows and the whole track, so erasing first would only flicker.
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    // The second of two quick clicks arrives as a double click and must scroll as well.
    case WM_LBUTTONDBLCLK:
        if ((GetWindowLongPtr(h, GWL_STYLE) & WS_TABSTOP) && GetFocus() != h) SetFocus(h);
        // SetFocus sends messages to other windows, so the state is fetched again before use.
        if ((s = state_of<scrollbar_state>(h))) press(h, s, l);
        return 0;
    case WM_MOUSEMOVE:
        if (s->k.held != part::none) drag(h, s, l);
        return 0;
    case WM_LBUTTONUP:
        release(h, s);
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the capture, so no button-up will arrive here and the press must end
        // now.
        if (s->k.held != part::none && HWND(static_cast<uint32_t>(l)) != h) release(h, s);
        return 0;
    case WM_TIMER:
        if (w != repeat_timer) return 0;
        if (s->k.held == part::none || s->k.held == part::thumb) return 0;
        // Set before the owner is told: should its handler end the press, release kills this
        // timer. Using the same id replaces the first, longer interval.
        SetTimer(h, repeat_timer, repeat_ms, nullptr);
        if (s->k.over) tell(h, code_of(s->k.held));
        return 0;
    case WM_KEYDOWN: {
        UINT code = key_code(static_cast<int>(w));
        if (code == SB_ENDSCROLL) return 0;
        s->held_key = static_cast<int>(w);
        // A key held down repeats through WM_KEYDOWN itself, so no timer is needed.
        tell(h, code);
        return 0;
    }
    case WM_KEYUP:
        if (static_cast<int>(w) == s->held_key) {
            s->held_key = 0;
            tell(h, SB_ENDSCROLL);
        }
        return 0;
    case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const SCROLLINFO*>(l);
        if (!info) return 0;
        // Returns the position after clamping, which may differ from the one given.
        int pos = set_info(s->v, info);
        if (w) InvalidateRect(h, nullptr, FALSE);
        return pos;
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(l);
        if (!info) return FALSE;
        get_info(s->v, info);
        return TRUE;
    }
    case SBM_SETPOS: {
        int old = s->v.pos;
        // By way of a signed type, so that negative positions survive the unsigned WPARAM.
        s->v.pos = static_cast<int>(static_cast<intptr_t>(w));
        clamp(s->v);
        if (l) InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    case SBM_GETPOS:
        return s->v.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int old = s->v.pos;
        s->v.min = static_cast<int>(static_cast<intptr_t>(w));
        s->v.max = static_cast<int>(l);
        clamp(s->v);
        if (m == SBM_SETRANGEREDRAW) InvalidateRect(h, nullptr, FALSE);
        return old;
    }
    case SBM_GETRANGE:
        if (w) *reinterpret_cast<int*>(w) = s->v.min;
        if (l) *reinterpret_cast<int*>(l) = s->v.max;
        return 0;
    case SBM_ENABLE_ARROWS: {
        UINT arrows = static_cast<UINT>(w) & ESB_DISABLE_BOTH;
        // FALSE tells the caller that nothing changed, and the bar is not redrawn.
        if (arrows == s->v.disabled) return FALSE;
        s->v.disabled = arrows;
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

// Window bars.

void draw_window_bar(HWND h, HDC dc, bool vert, const RECT& area) {
    window_bar_rec* b = window_bar(h, vert ? SB_VERT : SB_HORZ);
    draw_bar(dc, bar_view{area, vert}, b->v, b->k, IsWindowEnabled(h));
}

void redraw_window_bar(HWND h, int bar) {
    RECT area;
    // A hidden window or one without this bar needs no drawing.
    if (!IsWindowVisible(h) || !window_bar_rect(h, bar == SB_VERT, &area)) return;
    HDC dc = GetWindowDC(h);
    if (!dc) return;
    draw_window_bar(h, dc, bar == SB_VERT, area);
    ReleaseDC(h, dc);
}

// A press on a window bar, followed in a capture loop until the button
// comes up; the loop's deadline gives the repeats.
void track_window_bar(HWND h, bool vert, POINT screen) {
    int bar = vert ? SB_VERT : SB_HORZ;
    RECT area, window;
    if (!window_bar_rect(h, vert, &area) || !GetWindowRect(h, &window)) return;
    window_bar_rec* b = window_bar(h, bar);
    // A press is already being followed further up the stack, since the loop below handles
    // messages.
    if (b->k.held != part::none) return;
    bar_view view{area, vert};
    // From a screen point to an offset along the bar. With the window at x 100 and the bar 3 into
    // it, a pointer at 150 is at 47.
    auto along = [&](POINT p) { return vert ? p.y - window.top - area.top : p.x - window.left - area.left; };
    part p = press_at(view, b->v, b->k, along(screen));
    if (p == part::none) return;
    UINT message = vert ? WM_VSCROLL : WM_HSCROLL;
    auto tell_window = [&](UINT code, int pos) { SendMessage(h, message, MAKEWPARAM(static_cast<int>(code), pos & 0xFFFF), 0); };
    SetCapture(h);
    redraw_window_bar(h, bar);
    // A thumb drag has no repeats and leaves this at 0.
    uint64_t due = 0;
    if (p != part::thumb) {
        due = port::monotonic_ms() + first_repeat_ms;
        tell_window(code_of(p), 0);
    }
    bool repeat = false;
    // Called for each message of the loop, and with null at the deadline. Returning true ends the
    // current run; repeat tells a deadline from the button coming up.
    auto input = [&](const MSG* m) {
        if (!m) {
            repeat = true;
            return true;
        }
        if (m->message == WM_LBUTTONUP) return true;
        if (m->message != WM_MOUSEMOVE) return false;
        POINT at{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
        // Mouse messages carry client coordinates, while along expects screen ones.
        ClientToScreen(m->hwnd, &at);
        bool was_over = b->k.over;
        if (drag_to(view, b->v, b->k, along(at))) {
            redraw_window_bar(h, bar);
            tell_window(SB_THUMBTRACK, b->v.track);
        } else if (was_over != b->k.over) {
            redraw_window_bar(h, bar);
        }
        return false;
    };
    // Each turn lasts until the next repeat is due. Losing the capture, the button coming up or a
    // failed run ends the press.
    while (GetCapture() == h) {
        repeat = false;
        if (!run_capture_loop(h, loop_kind::move_size, input, due) || !repeat) break;
        due = port::monotonic_ms() + repeat_ms;
        // Off the held part the deadlines go on but nothing is sent, so scrolling resumes when the
        // pointer comes back.
        if (b->k.over) tell_window(code_of(b->k.held), 0);
    }
    part was = b->k.held;
    b->k.held = part::none;
    // Any message sent above may have led the window to destroy itself.
    if (!IsWindow(h)) return;
    if (GetCapture() == h) ReleaseCapture();
    redraw_window_bar(h, bar);
    if (was == part::thumb) tell_window(SB_THUMBPOSITION, b->v.track);
    // Asked again, as the SB_THUMBPOSITION handler can destroy the window too.
    if (IsWindow(h)) tell_window(SB_ENDSCROLL, 0);
}

// Shows or hides a window's bar: its style bit and the frame with it.
void show_window_bar(HWND h, int bar, bool show) {
    DWORD flag = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : (WS_HSCROLL | WS_VSCROLL);
    auto style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
    DWORD now = show ? (style | flag) : (style & ~flag);
    // Without a change the costly recalculation of the frame is spared, along with its messages.
    if (now == style) return;
    SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>(now));
    // Changing the style alone does not resize the client area; SWP_FRAMECHANGED makes the window
    // work out its frame again.
    SetWindowPos(h, HWND(), 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

WNDPROC scrollbar_proc() { return proc; }

// Hands the window code the functions that draw and follow window bars. The static initializer
// runs once however often this is called, also with several threads.
void install_window_bars() {
    static const bool installed = (set_window_bar_calls(window_bar_calls{draw_window_bar, track_window_bar}), true);
    (void)installed;
}

}  // namespace controls

namespace win {

using controls::window_bar_rec;

// Changes a control by message and a window bar directly, and returns the resulting position.
// Errors return 0, which is also a valid position, so only the last error tells them apart: 87 for
// a bad argument, 1400 for a handle that is no window.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    static const char name[] = "SetScrollInfo";
    if (!info || bar < SB_HORZ || bar > SB_CTL) {
        SetLastError(87);
        return 0;
    }
    if ((info->fMask & SIF_RANGE) && info->nMin > info->nMax) {
        log_line(log_level::error, name, "range %d..%d refused: its minimum is above its maximum", info->nMin,
                 info->nMax);
        SetLastError(87);
        return 0;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(1400);
        return 0;
    }
    // Here hwnd is the scroll bar itself, not the window that contains it.
    if (bar == SB_CTL) return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    if (bar == SB_BOTH) {
        SetLastError(87);
        return 0;
    }
    controls::install_window_bars();
    window_bar_rec* b = controls::window_bar(hwnd, bar);
    int pos = controls::set_info(b->v, info);
    // A bar shows while there is somewhere to scroll to; with
    // SIF_DISABLENOSCROLL it stays, disabled, when there is not.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        bool shown = GetWindowLongPtr(hwnd, GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL);
        bool wanted = controls::needs_scroll(b->v) || (info->fMask & SIF_DISABLENOSCROLL);
        if (wanted != shown) {
            controls::show_window_bar(hwnd, bar, wanted);
            // No redraw of its own is needed, as the change of frame takes care of the bar.
            return pos;
        }
    }
    if (redraw) controls::redraw_window_bar(hwnd, bar);
    return pos;
}

// A window bar never set before answers with the defaults, 0 to 100 at position 0. Only the fields
// named in fMask are filled.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (!info || bar < SB_HORZ || bar > SB_CTL) {
        SetLastError(87);
        return FALSE;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(1400);
        return FALSE;
    }
    if (bar == SB_CTL) return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    if (bar == SB_BOTH) {
        SetLastError(87);
        return FALSE;
    }
    controls::get_info(controls::window_bar(hwnd, bar)->v, info);
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd)) {
        SetLastError(1400);
        return FALSE;
    }
    if (bar < SB_HORZ || bar > SB_BOTH) {
        SetLastError(87);
        return FALSE;
    }
    if (bar == SB_CTL) {
        // For a control the whole window is shown or hidden; there is no style bit for it.
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    controls::install_window_bars();
    controls::show_window_bar(hwnd, bar, show != FALSE);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    if (!IsWindow(hwnd)) {
        SetLastError(1400);
        return FALSE;
    }
    // bar is unsigned, so a negative number becomes large and is refused by the same test.
    if (bar > SB_BOTH || arrows > ESB_DISABLE_BOTH) {
        SetLastError(87);
        return FALSE;
    }
    if (bar == SB_CTL) return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
    BOOL changed = FALSE;
    // SB_BOTH takes both turns, and the result is TRUE if either bar changed.
    for (int one : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && static_cast<int>(bar) != one) continue;
        window_bar_rec* b = controls::window_bar(hwnd, one);
        if (b->v.disabled == arrows) continue;
        b->v.disabled = arrows;
        changed = TRUE;
        controls::redraw_window_bar(hwnd, one);
    }
    return changed;
}

// Returns the position before the change, read first because SetScrollInfo returns the new one.
// The new position is clamped to the range and page.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO old{sizeof old, SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &old)) return 0;
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old.nPos;
}

// 0 on failure as well as for a real position 0.
int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
    SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
    if (min > max) {
        SetScrollInfo(hwnd, bar, &si, redraw);  // refused and logged
        return FALSE;
    }
    // SetScrollInfo returns a position, which may be 0 on success, so the result here rests on the
    // window being valid.
    return IsWindow(hwnd) && (SetScrollInfo(hwnd, bar, &si, redraw), TRUE);
}

// Describes scroll bar controls only; window bars are not covered, so any object but OBJID_CLIENT
// is refused.
BOOL GetScrollBarInfo(HWND hwnd, LONG object, SCROLLBARINFO* info) {
    char cls[16] = "";
    if (!info || object != OBJID_CLIENT) {
        SetLastError(87);
        return FALSE;
    }
    if (!IsWindow(hwnd)) {
        SetLastError(1400);
        return FALSE;
    }
    controls::scrollbar_state* s = nullptr;
    // The class is checked before the state is fetched, since another class's state must not be
    // read as a scrollbar_state.
    if (GetClassName(hwnd, cls, sizeof cls) > 0 && strcasecmp(cls, "scrollbar") == 0)
        s = controls::state_of<controls::scrollbar_state>(hwnd);
    if (!s) {
        SetLastError(87);
        return FALSE;
    }
    controls::bar_view view = controls::control_view(hwnd);
    // The same choice as in draw_bar, so the numbers match what is on screen during a drag.
    int pos = s->k.held == controls::part::thumb ? s->v.track : s->v.pos;
    controls::geometry g = controls::measure(view, s->v, pos);
    GetWindowRect(hwnd, &info->rcScrollBar);
    info->dxyLineButton = g.arrow;
    // The conditions under which draw_bar paints a thumb; otherwise both ends are given as 0.
    bool thumb = controls::usable(s->v) && IsWindowEnabled(hwnd) && g.track_len > 0;
    info->xyThumbTop = thumb ? g.thumb_start : 0;
    info->xyThumbBottom = thumb ? g.thumb_start + g.thumb_len : 0;
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    // Either pointer may be null when the caller wants only one end.
    if (min) *min = si.nMin;
    if (max) *max = si.nMax;
    return TRUE;
}

}  // namespace win
}  // namespace port
