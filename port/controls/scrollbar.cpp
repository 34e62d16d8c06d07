// The "scrollbar" class and the scroll-bar calls. A bar never moves its own
// thumb: it tells its owner (the parent's WM_HSCROLL or WM_VSCROLL with
// lParam the bar) what the user did, and the owner sets the position.
// Arrow and page clicks repeat on a timer while the button is held; a thumb
// drag reports SB_THUMBTRACK, then SB_THUMBPOSITION and SB_ENDSCROLL, with
// the 32-bit position in SIF_TRACKPOS (the message's word has 16 bits).
//
// The bars of WS_HSCROLL/WS_VSCROLL windows keep their values here; the
// frame does not draw them yet.
#include <algorithm>
#include <map>
#include <mutex>

#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

constexpr UINT_PTR repeat_timer = 1;
constexpr UINT first_repeat_ms = 400, repeat_ms = 100;
constexpr int min_thumb = 8;

struct bar_values {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0, track = 0;
};

enum class part { none, arrow_back, page_back, thumb, page_forward, arrow_forward };

struct scrollbar_state {
    bar_values v;
    part held = part::none;
    bool over = false;  // the pointer is over the held part
    int drag_offset = 0;
    int held_key = 0;
};

bar_values* window_bar(HWND hwnd, int bar) {
    static std::mutex lock;
    static auto* bars = new std::map<std::pair<uint32_t, int>, bar_values>;
    std::lock_guard<std::mutex> hold(lock);
    return &(*bars)[{hwnd.id(), bar}];
}

int top_pos(const bar_values& v) { return std::max(v.min, v.max - std::max(static_cast<int>(v.page), 1) + 1); }

void clamp(bar_values& v) {
    v.page = std::min<UINT>(v.page, static_cast<UINT>(static_cast<int64_t>(v.max) - v.min + 1));
    v.pos = std::clamp(v.pos, v.min, v.page ? top_pos(v) : v.max);
}

bool vertical(HWND h) { return (GetWindowLongPtr(h, GWL_STYLE) & SBS_VERT) != 0; }

struct geometry {
    int length, arrow, track_start, track_len, thumb_start, thumb_len;
};

geometry measure(HWND h, const bar_values& v, int pos) {
    RECT c;
    GetClientRect(h, &c);
    geometry g{};
    g.length = vertical(h) ? c.bottom : c.right;
    int breadth = vertical(h) ? c.right : c.bottom;
    g.arrow = std::min(breadth, g.length / 2);
    g.track_start = g.arrow;
    g.track_len = std::max(0, g.length - 2 * g.arrow);
    int64_t range = static_cast<int64_t>(v.max) - v.min + 1;
    g.thumb_len = v.page ? static_cast<int>(g.track_len * static_cast<int64_t>(v.page) / std::max<int64_t>(range, 1))
                         : g.arrow;
    g.thumb_len = std::clamp(g.thumb_len, std::min(min_thumb, g.track_len), g.track_len);
    int64_t span = static_cast<int64_t>(v.page ? top_pos(v) : v.max) - v.min;
    int room = g.track_len - g.thumb_len;
    g.thumb_start = g.track_start + (span > 0 ? static_cast<int>(room * (static_cast<int64_t>(pos) - v.min) / span) : 0);
    return g;
}

part part_at(HWND h, const scrollbar_state* s, int at) {
    geometry g = measure(h, s->v, s->v.pos);
    if (at < 0 || at >= g.length) return part::none;
    if (at < g.arrow) return part::arrow_back;
    if (at >= g.length - g.arrow) return part::arrow_forward;
    if (at < g.thumb_start) return part::page_back;
    if (at >= g.thumb_start + g.thumb_len) return part::page_forward;
    return part::thumb;
}

int coordinate(HWND h, LPARAM l) { return vertical(h) ? GET_Y_LPARAM(l) : GET_X_LPARAM(l); }

void tell(HWND h, UINT code, int pos = 0) {
    HWND parent = GetParent(h);
    if (!parent) return;
    SendMessage(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<int>(code), pos & 0xFFFF),
                static_cast<LPARAM>(h.id()));
}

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
    for (int i = 0; i < 4; ++i) {
        int k = back ? i : 3 - i;
        RECT line = vert ? RECT{cx - k, cy - 2 + i, cx + k + 1, cy - 1 + i} : RECT{cx - 2 + i, cy - k, cx - 1 + i, cy + k + 1};
        FillRect(dc, &line, b);
    }
}

void paint(HWND h, scrollbar_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    bool vert = vertical(h);
    bool enabled = IsWindowEnabled(h) && s->v.max > s->v.min;
    int pos = s->held == part::thumb ? s->v.track : s->v.pos;
    geometry g = measure(h, s->v, pos);
    auto span = [&](int a, int b) { return vert ? RECT{0, a, c.right, b} : RECT{a, 0, b, c.bottom}; };
    RECT track = span(g.track_start, g.track_start + g.track_len);
    FillRect(dc, &track, GetSysColorBrush(COLOR_3DHIGHLIGHT));
    draw_arrow(dc, span(0, g.arrow), vert, true, enabled);
    draw_arrow(dc, span(g.length - g.arrow, g.length), vert, false, enabled);
    if (enabled && g.track_len > 0) {
        if (s->held == part::page_back || s->held == part::page_forward) {
            RECT pressed = s->held == part::page_back ? span(g.track_start, g.thumb_start)
                                                      : span(g.thumb_start + g.thumb_len, g.track_start + g.track_len);
            if (s->over) FillRect(dc, &pressed, GetSysColorBrush(COLOR_BTNSHADOW));
        }
        RECT thumb = span(g.thumb_start, g.thumb_start + g.thumb_len);
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    }
    EndPaint(h, &ps);
}

void press(HWND h, scrollbar_state* s, LPARAM l) {
    if (s->v.max <= s->v.min) return;
    int at = coordinate(h, l);
    part p = part_at(h, s, at);
    if (p == part::none) return;
    s->held = p;
    s->over = true;
    SetCapture(h);
    if (p == part::thumb) {
        s->drag_offset = at - measure(h, s->v, s->v.pos).thumb_start;
        s->v.track = s->v.pos;
        return;
    }
    tell(h, code_of(p));
    if ((s = state_of<scrollbar_state>(h)) && s->held == p) SetTimer(h, repeat_timer, first_repeat_ms, nullptr);
    InvalidateRect(h, nullptr, FALSE);
}

void drag(HWND h, scrollbar_state* s, LPARAM l) {
    int at = coordinate(h, l);
    if (s->held != part::thumb) {
        s->over = part_at(h, s, at) == s->held;
        return;
    }
    geometry g = measure(h, s->v, s->v.pos);
    int room = g.track_len - g.thumb_len;
    int64_t span = static_cast<int64_t>(s->v.page ? top_pos(s->v) : s->v.max) - s->v.min;
    int offset = std::clamp(at - s->drag_offset - g.track_start, 0, std::max(room, 0));
    int track = room > 0 ? s->v.min + static_cast<int>((span * offset + room / 2) / room) : s->v.min;
    if (track == s->v.track) return;
    s->v.track = track;
    InvalidateRect(h, nullptr, FALSE);
    tell(h, SB_THUMBTRACK, track);
}

void release(HWND h, scrollbar_state* s) {
    part was = s->held;
    if (was == part::none) return;
    s->held = part::none;
    KillTimer(h, repeat_timer);
    if (GetCapture() == h) ReleaseCapture();
    InvalidateRect(h, nullptr, FALSE);
    if (was == part::thumb) {
        tell(h, SB_THUMBPOSITION, s->v.track);
        if (!state_of<scrollbar_state>(h)) return;
    }
    tell(h, SB_ENDSCROLL);
}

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
    clamp(v);
    return v.pos;
}

void get_info(const bar_values& v, SCROLLINFO* info) {
    if (info->fMask & SIF_RANGE) {
        info->nMin = v.min;
        info->nMax = v.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = v.page;
    if (info->fMask & SIF_POS) info->nPos = v.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = v.track;
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<scrollbar_state>(h, m, w, l, &life)) return life;
    scrollbar_state* s = state_of<scrollbar_state>(h);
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
        if ((GetWindowLongPtr(h, GWL_STYLE) & WS_TABSTOP) && GetFocus() != h) SetFocus(h);
        if ((s = state_of<scrollbar_state>(h))) press(h, s, l);
        return 0;
    case WM_MOUSEMOVE:
        if (s->held != part::none) drag(h, s, l);
        return 0;
    case WM_LBUTTONUP:
        release(h, s);
        return 0;
    case WM_CAPTURECHANGED:
        if (s->held != part::none && HWND(static_cast<uint32_t>(l)) != h) release(h, s);
        return 0;
    case WM_TIMER:
        if (w != repeat_timer) return 0;
        if (s->held == part::none || s->held == part::thumb) return 0;
        SetTimer(h, repeat_timer, repeat_ms, nullptr);
        if (s->over) tell(h, code_of(s->held));
        return 0;
    case WM_KEYDOWN: {
        UINT code = key_code(static_cast<int>(w));
        if (code == SB_ENDSCROLL) return 0;
        s->held_key = static_cast<int>(w);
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
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC scrollbar_proc() { return proc; }

}  // namespace controls

namespace win {

using controls::bar_values;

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
    if (bar == SB_CTL) return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    bar_values* v = controls::window_bar(hwnd, bar);
    return controls::set_info(*v, info);
}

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
    controls::get_info(*controls::window_bar(hwnd, bar), info);
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO old{sizeof old, SIF_POS, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &old)) return 0;
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old.nPos;
}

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
    return IsWindow(hwnd) && (SetScrollInfo(hwnd, bar, &si, redraw), TRUE);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
    if (min) *min = si.nMin;
    if (max) *max = si.nMax;
    return TRUE;
}

}  // namespace win
}  // namespace port
