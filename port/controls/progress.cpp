// The "msctls_progress32" class: a range, a position and a step, drawn as
// a part of the bar filled from its start.
#include <algorithm>

#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// low <= pos <= high holds throughout: set_range and move_to both clamp, and positions change
// nowhere else. step may be negative. CLR_DEFAULT stands for the system colour.
struct progress_state {
    int low = 0, high = 100, pos = 0, step = 10;
    COLORREF bar = CLR_DEFAULT, back = CLR_DEFAULT;
};

LRESULT range_word(const progress_state* s) {
    // Each end is cut to 16 bits, so a high end of 70000 reads as 4464. The cast through DWORD
    // keeps a high end of 0x8000 or more from turning the result negative.
    return static_cast<LRESULT>(static_cast<DWORD>(MAKELPARAM(s->low, s->high)));
}

// A new range, refused (logged) when inverted; the range before.
LRESULT set_range(HWND h, progress_state* s, int low, int high) {
    static const char name[] = "port::progress";
    if (low > high) {
        log_line(log_level::error, name, "range %d..%d refused: its low end is above its high end", low, high);
        return 0;
    }
    LRESULT before = range_word(s);
    s->low = low;
    s->high = high;
    // A position outside the new range moves to its nearer end: 80 in 0..100 becomes 50 in 0..50.
    s->pos = std::clamp(s->pos, low, high);
    InvalidateRect(h, nullptr, FALSE);
    return before;
}

// Takes 64 bits so that callers can pass a sum that would overflow an int; returns the old
// position and repaints just on a change.
LRESULT move_to(HWND h, progress_state* s, int64_t pos) {
    int before = s->pos;
    s->pos = static_cast<int>(std::clamp<int64_t>(pos, s->low, s->high));
    if (s->pos != before) InvalidateRect(h, nullptr, FALSE);
    return before;
}

HBRUSH brush_of(COLORREF c, int system, bool* made) {
    *made = c != CLR_DEFAULT;
    // made tells the caller to delete the brush; the system's brushes are shared and must not be
    // deleted.
    return *made ? CreateSolidBrush(c) : GetSysColorBrush(system);
}

// The filled part of the bar's inside.
RECT progress_fill(HWND h, RECT inner, int low, int high, int pos) {
    int64_t span = static_cast<int64_t>(high) - low;
    // The part done counts from low: in 50..150 at 75, done is 25 of 100, so a width of 200 fills
    // 50. The 64-bit sums hold the widest int range, and a range with equal ends fills nothing.
    int64_t done = span > 0 ? static_cast<int64_t>(pos) - low : 0;
    RECT fill = inner;
    if (GetWindowLongPtr(h, GWL_STYLE) & PBS_VERTICAL) {
        int64_t height = inner.bottom - inner.top;
        // A vertical bar grows upwards from the bottom edge.
        fill.top = inner.bottom - static_cast<LONG>(span > 0 ? height * done / span : 0);
    } else {
        int64_t width = inner.right - inner.left;
        fill.right = inner.left + static_cast<LONG>(span > 0 ? width * done / span : 0);
    }
    return fill;
}

void paint(HWND h, progress_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    bool made_back = false, made_bar = false;
    HBRUSH back = brush_of(s->back, COLOR_BTNFACE, &made_back);
    HBRUSH bar = brush_of(s->bar, COLOR_HIGHLIGHT, &made_bar);
    RECT inner = c;
    // BF_ADJUST shrinks inner to the space within the edge, so neither fill paints over it.
    DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    FillRect(dc, &inner, back);
    RECT fill = progress_fill(h, inner, s->low, s->high, s->pos);
    FillRect(dc, &fill, bar);
    if (made_back) DeleteObject(back);
    if (made_bar) DeleteObject(bar);
    EndPaint(h, &ps);
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<progress_state>(h, m, w, l, &life)) return life;
    progress_state* s = state_of<progress_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_ERASEBKGND:
        // paint covers the whole client area, so erasing first would just flicker.
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case PBM_SETRANGE:
        // Both ends come as unsigned words, 0 to 65535; negative or larger ends need
        // PBM_SETRANGE32.
        return set_range(h, s, LOWORD(static_cast<uintptr_t>(l)), HIWORD(static_cast<uintptr_t>(l)));
    case PBM_SETRANGE32:
        return set_range(h, s, static_cast<int>(static_cast<intptr_t>(w)), static_cast<int>(l));
    case PBM_GETRANGE:
        if (l) *reinterpret_cast<PBRANGE*>(l) = PBRANGE{s->low, s->high};
        // A nonzero w asks for the low end, zero for the high one; the structure is optional.
        return w ? s->low : s->high;
    case PBM_SETPOS:
        return move_to(h, s, static_cast<int>(static_cast<intptr_t>(w)));
    case PBM_DELTAPOS:
        // Stops at the ends of the range, unlike PBM_STEPIT.
        return move_to(h, s, static_cast<int64_t>(s->pos) + static_cast<int>(static_cast<intptr_t>(w)));
    case PBM_GETPOS:
        return s->pos;
    case PBM_SETSTEP: {
        int before = s->step;
        s->step = static_cast<int>(static_cast<intptr_t>(w));
        return before;
    }
    case PBM_STEPIT: {
        // Past either end the bar starts over.
        int64_t next = static_cast<int64_t>(s->pos) + s->step;
        // In 0..100 with a step of 10, 90 goes to 100 and the next step, 110, to 0; with a step of
        // -10, 5 goes to 100.
        if (next > s->high) next = s->low;
        if (next < s->low) next = s->high;
        return move_to(h, s, next);
    }
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR: {
        COLORREF& slot = m == PBM_SETBARCOLOR ? s->bar : s->back;
        COLORREF before = slot;
        slot = static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, FALSE);
        return static_cast<LRESULT>(before);
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC progress_proc() { return proc; }

}  // namespace controls
}  // namespace port
