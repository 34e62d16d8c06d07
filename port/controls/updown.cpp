// The "msctls_updown32" class: two arrows that step a position in a range,
// asking the parent first (UDN_DELTAPOS), and show it in a buddy window.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Steps a position within a range and keeps a buddy window's text in line with it. Mouse presses,
// timer repeats and the buddy's arrow keys all go through step, which takes in the buddy's text,
// asks the parent, moves or wraps the position, shows it and reports it. set_buddy ties the two
// windows together by watching the buddy's keys, fitting the arrows to its edge and writing the
// position into it. The buddy's text counts as the position only under UDS_SETBUDDYINT. Since the
// parent's handlers may destroy the control, the state is fetched again after they run.
constexpr UINT_PTR repeat_timer = 1;
constexpr UINT first_repeat_ms = 400, repeat_ms = 100;
constexpr int default_width = 16;

struct updown_state {
    int min = 0, max = 100, pos = 0;
    HWND buddy;
    int held = 0;  // the arrow held: +1 up (right), -1 down (left)
    // Whether the pointer is on the held arrow. Off it, the arrow is drawn raised and the timer
    // ticks without stepping.
    bool over = false;
};

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }
bool horizontal(HWND h) { return (style_of(h) & UDS_HORZ) != 0; }

// "-1,234": the thousands apart unless UDS_NOTHOUSANDS.
std::string shown(HWND h, int value) {
    // Negated in 64 bits because the lowest int has no positive counterpart in 32.
    std::string digits = std::to_string(value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
    // Commas go in from the right, so an insertion doesn't shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The sign is added last, or -123 would be grouped as
    // four characters.
    if (!(style_of(h) & UDS_NOTHOUSANDS))
        for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
    return value < 0 ? "-" + digits : digits;
}

// The buddy's text as a number (separators and blanks allowed); false when it is none.
bool read_buddy(HWND buddy, int* out) {
    std::string text;
    for (char c : window_text(buddy))
        if (c != ',' && c != ' ') text += c;
    // strtol would turn an empty string into 0 without complaint, so it is rejected here.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // Leftover characters such as the "a" of "12a" make it no number. The int limits are tested
    // separately because long is wider than int on some platforms. On failure *out is left as it
    // was.
    if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

void show_in_buddy(HWND h, const updown_state* s) {
    if (s->buddy && (style_of(h) & UDS_SETBUDDYINT) && IsWindow(s->buddy))
        SetWindowText(s->buddy, shown(h, s->pos).c_str());
}

// Where the up (right) and down (left) arrows are.
void halves(HWND h, RECT* up, RECT* down) {
    RECT c;
    GetClientRect(h, &c);
    *up = *down = c;
    if (horizontal(h)) {
        down->right = up->left = c.right / 2;
    } else {
        up->bottom = down->top = c.bottom / 2;
    }
}

void draw_arrow(HDC dc, RECT r, bool pressed, int direction, bool horz, bool enabled) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT e = r;
    DrawEdge(dc, &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // A pressed arrow shifts one pixel right and down along with its sunken edge.
    int cx = (r.left + r.right) / 2 + (pressed ? 1 : 0), cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    HBRUSH b = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // A triangle of three rows, one, three and five pixels, its tip the way it points.
    for (int i = 0; i < 3; ++i) {
        RECT line;
        if (horz) {
            // Row 0 is the tip. Pointing right, it sits at cx + 1 and the five-pixel row at cx -
            // 1; the other directions mirror this.
            int x = direction > 0 ? cx + 1 - i : cx - 1 + i;
            line = RECT{x, cy - i, x + 1, cy + i + 1};
        } else {
            int y = direction > 0 ? cy - 1 + i : cy + 1 - i;
            line = RECT{cx - i, y, cx + i + 1, y + 1};
        }
        FillRect(dc, &line, b);
    }
}

void paint(HWND h, updown_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT up, down;
    halves(h, &up, &down);
    bool enabled = IsWindowEnabled(h) != FALSE;
    draw_arrow(dc, up, s->held > 0 && s->over, 1, horizontal(h), enabled);
    draw_arrow(dc, down, s->held < 0 && s->over, -1, horizontal(h), enabled);
    EndPaint(h, &ps);
}

// One step: the parent may refuse it; else the position moves and the
// parent hears where it is.
void step(HWND h, updown_state* s, int delta) {
    int read = 0;
    if (s->buddy && (style_of(h) & UDS_SETBUDDYINT) && IsWindow(s->buddy) && read_buddy(s->buddy, &read))
        s->pos = std::clamp(read, s->min, s->max);
    NMUPDOWN nm{};
    nm.iPos = s->pos;
    nm.iDelta = delta;
    if (notify_parent_nm(h, &nm.hdr, UDN_DELTAPOS)) return;
    // The parent may have destroyed the control or changed its range or position while answering,
    // so everything below reads the state afresh.
    if (!(s = state_of<updown_state>(h))) return;
    int64_t next = static_cast<int64_t>(s->pos) + delta;
    bool wrap = (style_of(h) & UDS_WRAP) != 0;
    // Wrapping lands on the opposite end whatever the overshoot: in 0..100, a step of +1 from 100
    // gives 0. The 64-bit sum lets a step past the largest int be noticed.
    if (next > s->max) next = wrap ? s->min : s->max;
    if (next < s->min) next = wrap ? s->max : s->min;
    s->pos = static_cast<int>(next);
    show_in_buddy(h, s);
    if (HWND parent = GetParent(h))
        SendMessage(parent, horizontal(h) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s->pos & 0xFFFF),
                    static_cast<LPARAM>(h.id()));
}

// Up and Down in the buddy press the arrows.
bool buddy_keys(HWND updown, HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    updown_state* s = state_of<updown_state>(updown);
    if (!s) return false;
    bool arrow = w == static_cast<WPARAM>(VK_UP) || w == static_cast<WPARAM>(VK_DOWN);
    if (m == WM_KEYDOWN && arrow) {
        step(updown, s, w == static_cast<WPARAM>(VK_UP) ? 1 : -1);
        *result = 0;
        return true;
    }
    return false;
}

// Against the buddy's edge, inside it: the buddy gives up the room.
void align(HWND h, updown_state* s) {
    DWORD style = style_of(h);
    if (!s->buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    HWND parent = GetParent(h);
    RECT b, me;
    if (!parent || !GetWindowRect(s->buddy, &b) || !GetWindowRect(h, &me)) return;
    // GetWindowRect gives screen coordinates while MoveWindow wants the parent's, so the rectangle
    // is converted as two points.
    MapWindowPoints(HWND(), parent, reinterpret_cast<POINT*>(&b), 2);
    int width = me.right - me.left > 0 ? me.right - me.left : default_width;
    int buddy_width = std::max<int>(0, b.right - b.left - width);
    bool right = (style & UDS_ALIGNRIGHT) != 0;
    // With a buddy 100 wide at 10 and arrows 16 wide, aligning right leaves the buddy 84 wide at
    // 10 and puts the arrows at 94; aligning left puts the arrows at 10 and the buddy at 26.
    MoveWindow(s->buddy, right ? b.left : b.left + width, b.top, buddy_width, b.bottom - b.top, TRUE);
    MoveWindow(h, right ? b.left + buddy_width : b.left, b.top, width, b.bottom - b.top, TRUE);
}

// A new buddy (null: none); false (logged) for a window that cannot be one.
bool set_buddy(HWND h, updown_state* s, HWND buddy) {
    static const char name[] = "port::updown";
    // Checked before anything changes, so a refusal leaves the old buddy in place and still
    // watched.
    if (buddy && (!IsWindow(buddy) || buddy == h)) {
        log_line(log_level::error, name, "window %#x cannot be the buddy of up-down %#x", buddy.id(), h.id());
        return false;
    }
    if (s->buddy) unwatch_window(s->buddy, h);
    s->buddy = buddy;
    if (!buddy) return true;
    if (style_of(h) & UDS_ARROWKEYS) watch_window(buddy, h, buddy_keys);
    align(h, s);
    show_in_buddy(h, s);
    return true;
}

// Refusing inverted ranges keeps min <= max, which std::clamp needs. A position clamped here is
// not written to the buddy until the next step or set_pos.
bool set_range(updown_state* s, int64_t min, int64_t max) {
    static const char name[] = "port::updown";
    if (min > max) {
        log_line(log_level::error, name, "range %lld..%lld refused: its minimum is above its maximum",
                 static_cast<long long>(min), static_cast<long long>(max));
        return false;
    }
    s->min = static_cast<int>(min);
    s->max = static_cast<int>(max);
    s->pos = std::clamp(s->pos, s->min, s->max);
    return true;
}

// Returns the position before the change, which is the reply to UDM_SETPOS. Unlike step, it
// neither asks nor tells the parent.
int set_pos(HWND h, updown_state* s, int pos) {
    int old = s->pos;
    s->pos = std::clamp(pos, s->min, s->max);
    show_in_buddy(h, s);
    return old;
}

void press(HWND h, updown_state* s, LPARAM l) {
    RECT up, down;
    halves(h, &up, &down);
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    s->held = PtInRect(&up, p) ? 1 : -1;
    s->over = true;
    SetCapture(h);
    InvalidateRect(h, nullptr, FALSE);
    // The first step comes at once, with held and the capture already set. It may end with the
    // window destroyed or the arrow released, hence the check before the timer starts.
    step(h, s, s->held);
    if ((s = state_of<updown_state>(h)) && s->held) SetTimer(h, repeat_timer, first_repeat_ms, nullptr);
}

void release(HWND h, updown_state* s) {
    if (!s->held) return;
    // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED back here and the nested call
    // must find nothing held.
    s->held = 0;
    KillTimer(h, repeat_timer);
    if (GetCapture() == h) ReleaseCapture();
    InvalidateRect(h, nullptr, FALSE);
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    // Has to come before state_life, which can end the handling of a message. The buddy may
    // outlive the up-down, and its watch must not go on naming a window that is gone.
    if (m == WM_NCDESTROY)
        if (updown_state* s = state_of<updown_state>(h); s && s->buddy) unwatch_window(s->buddy, h);
    if (state_life<updown_state>(h, m, w, l, &life)) return life;
    updown_state* s = state_of<updown_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_CREATE:
        if (style_of(h) & UDS_AUTOBUDDY)
            if (HWND before = GetWindow(h, GW_HWNDPREV)) set_buddy(h, s, before);
        return 0;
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
        if (!s->held && IsWindowEnabled(h)) press(h, s, l);
        return 0;
    case WM_MOUSEMOVE:
        if (s->held) {
            RECT up, down;
            halves(h, &up, &down);
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // Only the arrow first pressed counts; sliding onto the other one pauses the repeat,
            // and coming back resumes it.
            bool over = PtInRect(s->held > 0 ? &up : &down, p) != FALSE;
            if (over != s->over) {
                s->over = over;
                InvalidateRect(h, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        release(h, s);
        return 0;
    case WM_CAPTURECHANGED:
        if (s->held && HWND(static_cast<uint32_t>(l)) != h) release(h, s);
        return 0;
    case WM_TIMER:
        if (w != repeat_timer || !s->held) return 0;
        // Shortens the first delay to the repeat interval, and does so before step, whose messages
        // may destroy the window.
        SetTimer(h, repeat_timer, repeat_ms, nullptr);
        if (s->over) step(h, s, s->held);
        return 0;
    case UDM_SETRANGE:
        // The minimum is in the high word and the maximum in the low one, the reverse of
        // TBM_SETRANGE: 0x00000064 means 0..100.
        set_range(s, static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))),
                  static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))));
        return 0;
    case UDM_GETRANGE:
        return static_cast<LRESULT>(static_cast<DWORD>(MAKELPARAM(s->max, s->min)));
    case UDM_SETRANGE32:
        set_range(s, static_cast<int>(static_cast<intptr_t>(w)), static_cast<int>(l));
        return 0;
    case UDM_GETRANGE32:
        if (w) *reinterpret_cast<int*>(w) = s->min;
        if (l) *reinterpret_cast<int*>(l) = s->max;
        return 0;
    case UDM_SETPOS:
        return set_pos(h, s, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))));
    case UDM_SETPOS32:
        return set_pos(h, s, static_cast<int>(l));
    case UDM_GETPOS:
    case UDM_GETPOS32: {
        bool error = false;
        if (s->buddy && (style_of(h) & UDS_SETBUDDYINT) && IsWindow(s->buddy)) {
            int read = 0;
            // Text outside the range is an error here, not clamped as in step: with 0..100 and
            // "250" in the buddy, the old position is returned with the error set. Text within the
            // range becomes the position.
            error = !read_buddy(s->buddy, &read) || read < s->min || read > s->max;
            if (!error) s->pos = read;
        }
        if (m == UDM_GETPOS32) {
            if (l) *reinterpret_cast<BOOL*>(l) = error ? TRUE : FALSE;
            return s->pos;
        }
        // The low word holds the position cut to 16 bits and the high word is 1 on error;
        // UDM_GETPOS32 returns the full value and reports the error through l.
        return static_cast<LRESULT>(static_cast<DWORD>(MAKELPARAM(s->pos, error ? 1 : 0)));
    }
    case UDM_SETBUDDY: {
        // Read before set_buddy overwrites it. A reply of 0 means either a refusal or that there
        // was no buddy before.
        HWND old = s->buddy;
        if (!set_buddy(h, s, HWND(static_cast<uint32_t>(w)))) return 0;
        return static_cast<LRESULT>(old.id());
    }
    case UDM_GETBUDDY:
        return static_cast<LRESULT>(s->buddy.id());
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC updown_proc() { return proc; }

}  // namespace controls
}  // namespace port
