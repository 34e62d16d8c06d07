// The "tooltips_class32" class: tools (rectangles of a window, or whole
// windows), the pointer followed through relayed or watched messages, and
// the tip shown after the initial delay, hidden on leaving, a click, a key
// or the automatic delay.
#include <algorithm>
#include <cstring>

#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Follows the pointer over a list of tools and shows one tip window for the tool it rests on.
// Mouse and key messages arrive at relay, either by TTM_RELAYEVENT or through watch_tool. A move
// becomes a tool index, and rest_on acts only when that index changes: it hides the old tip and
// starts the show and leave timers. The timers then lead to show, hide and check_leave. The shared
// state is current, an index into tools, so code that removes a tool has to correct it.
constexpr UINT_PTR show_timer = 1, pop_timer = 2, leave_timer = 3;
// The leave timer polls because a pointer that moves on to a window that relays nothing sends no
// message from which the tip could learn it.
constexpr UINT leave_check_ms = 100;
constexpr int pad_x = 3, pad_y = 1;
// Below and right of the pointer, clear of the arrow cursor.
constexpr int below = 20, right_of = 10;
// The buffer size assumed when a message carries none: up to 79 bytes of text and the terminator.
constexpr size_t legacy_text_max = 80;
// A marker, not an address: it has to be compared before the pointer is read as text.
char* const text_callback = reinterpret_cast<char*>(-1);

// hwnd and id together identify a tool. rect is in client coordinates of hwnd and goes unused with
// TTF_IDISHWND, where the tool is a whole window.
struct tool_rec {
    UINT flags = 0;
    HWND hwnd;
    UINT_PTR id = 0;
    RECT rect{};
    std::string text;
    HINSTANCE hinst;
    LPARAM lparam = 0;
};

struct tooltip_state {
    std::vector<tool_rec> tools;
    bool active = true;
    int current = -1;    // the tool the pointer rests on
    bool shown = false;
    bool spent = false;  // a click or key hid it: not again until the pointer leaves the tool
    // Milliseconds. reshow replaces initial when the pointer passes straight from a tool whose tip
    // is showing to another.
    UINT initial = 500, autopop = 5000, reshow = 100;
    // Zero or less means a single line of any length; a positive value breaks the text at words.
    int max_width = -1;
    POINT at{};  // the pointer, on the screen
};

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }

// With TTF_IDISHWND the id is itself the tool window's handle, and hwnd is then only the window
// that gets the notifications.
HWND tool_window(const tool_rec& t) { return (t.flags & TTF_IDISHWND) ? HWND(static_cast<uint32_t>(t.id)) : t.hwnd; }

// False once the tool's window is gone, so such a tool is never hit and a tip resting on it is
// dropped at the next leave check.
bool tool_screen_rect(const tool_rec& t, RECT* out) {
    HWND w = tool_window(t);
    if (!IsWindow(w)) return false;
    if (t.flags & TTF_IDISHWND) return GetWindowRect(w, out) != FALSE;
    *out = t.rect;
    MapWindowPoints(w, HWND(), reinterpret_cast<POINT*>(out), 2);
    return true;
}

int find(const tooltip_state* s, HWND hwnd, UINT_PTR id) {
    for (size_t i = 0; i < s->tools.size(); ++i)
        if (s->tools[i].hwnd == hwnd && s->tools[i].id == id) return static_cast<int>(i);
    return -1;
}

// The tool of a message's window under a screen point.
int tool_at(const tooltip_state* s, HWND window, POINT p) {
    for (size_t i = 0; i < s->tools.size(); ++i) {
        RECT r;
        if (tool_window(s->tools[i]) == window && tool_screen_rect(s->tools[i], &r) && PtInRect(&r, p))
            return static_cast<int>(i);
    }
    return -1;
}

// Shared by size_for and paint: measuring and drawing with different flags would break the lines
// in different places.
UINT text_format(HWND h, const tooltip_state* s) {
    UINT f = DT_LEFT | DT_TOP;
    if (style_of(h) & TTS_NOPREFIX) f |= DT_NOPREFIX;
    f |= s->max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE;
    return f;
}

// The window's size for the text.
SIZE size_for(HWND h, const tooltip_state* s, const std::string& text) {
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, control_font(h));
    // DT_CALCRECT draws nothing and sets r to the text's extent. A text of 60 by 13 pixels then
    // gives a client area of 66 by 15, to which AdjustWindowRectEx adds the border.
    RECT r{0, 0, s->max_width > 0 ? s->max_width : 0, 0};
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, text_format(h, s) | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);
    RECT box{0, 0, r.right + 2 * pad_x, r.bottom + 2 * pad_y};
    AdjustWindowRectEx(&box, style_of(h), FALSE, static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE)));
    return SIZE{box.right - box.left, box.bottom - box.top};
}

// Tells the window the tool is in (TTN_SHOW, TTN_POP); its answer.
LRESULT tell(HWND h, const tool_rec& t, UINT code) {
    NMHDR nm{h, t.id, code};
    // If the tool's window no longer exists the tip's owner is told instead; with neither, the
    // answer is 0.
    HWND to = IsWindow(t.hwnd) ? t.hwnd : GetWindow(h, GW_OWNER);
    return to ? SendMessage(to, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm)) : 0;
}

void hide(HWND h, tooltip_state* s) {
    // Done even when no tip shows, so that hiding also cancels one still waiting for its delay.
    KillTimer(h, show_timer);
    if (!s->shown) return;
    // Cleared before the window is hidden and the parent told, so a handler that causes another
    // hide returns early and TTN_POP is not sent twice.
    s->shown = false;
    KillTimer(h, pop_timer);
    ShowWindow(h, SW_HIDE);
    if (s->current >= 0 && static_cast<size_t>(s->current) < s->tools.size()) tell(h, s->tools[static_cast<size_t>(s->current)], TTN_POP);
}

void show(HWND h, tooltip_state* s) {
    if (!s->active || s->spent || s->current < 0 || static_cast<size_t>(s->current) >= s->tools.size()) return;
    // A copy, because the TTN_SHOW handler may change the tool list while this call is still using
    // the tool.
    tool_rec t = s->tools[static_cast<size_t>(s->current)];
    if (t.text.empty() || !IsWindow(tool_window(t))) return;
    // Without TTS_ALWAYSTIP a tool gives a tip only while its top-level window is the active one.
    if (!(style_of(h) & TTS_ALWAYSTIP) && top_level_of(tool_window(t)) != GetActiveWindow()) return;
    SIZE size = size_for(h, s, t.text);
    SetWindowPos(h, HWND(), s->at.x + right_of, s->at.y + below, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The tool's window hears of it first, and may place the tip itself.
    tell(h, t, TTN_SHOW);
    // The handler may also have destroyed the tip, so the state is fetched again. The next
    // SetWindowPos neither moves nor sizes, which keeps any place the handler chose.
    if (!(s = state_of<tooltip_state>(h))) return;
    s->shown = true;
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    InvalidateRect(h, nullptr, FALSE);
    SetTimer(h, pop_timer, s->autopop, nullptr);
}

// The pointer is on another tool (or none).
void rest_on(HWND h, tooltip_state* s, int tool) {
    // Moves within one tool end here: they do not restart the delay, and they do not clear spent,
    // so a tip put away by a click stays away.
    if (tool == s->current) return;
    // Read before hide clears it; it selects the delay below, by default 100 ms after a visible
    // tip and 500 ms otherwise.
    bool was_shown = s->shown;
    hide(h, s);
    s->current = tool;
    s->spent = false;
    if (tool < 0) {
        KillTimer(h, leave_timer);
        return;
    }
    SetTimer(h, show_timer, was_shown ? s->reshow : s->initial, nullptr);
    SetTimer(h, leave_timer, leave_check_ms, nullptr);
}

void relay(HWND h, tooltip_state* s, const MSG& m) {
    switch (m.message) {
    case WM_MOUSEMOVE: {
        POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        // tool_at compares screen rectangles, while the message has the point in client
        // coordinates of its window.
        ClientToScreen(m.hwnd, &p);
        s->at = p;
        rest_on(h, s, tool_at(s, m.hwnd, p));
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEWHEEL:
        // A click, key or wheel turn also cancels a tip that is still waiting, and spent blocks it
        // until rest_on sees another tool.
        hide(h, s);
        s->spent = true;
        return;
    case WM_MOUSELEAVE:
        rest_on(h, s, -1);
        return;
    default:
        return;
    }
}

// A TTF_SUBCLASS tool's own messages.
bool watch_tool(HWND tip, HWND target, UINT m, WPARAM w, LPARAM l, LRESULT*) {
    // relay reads only the window, message and lParam, so time and point can stay zero. The state
    // may be missing while the tip is being created or destroyed.
    if (tooltip_state* s = state_of<tooltip_state>(tip)) relay(tip, s, MSG{target, m, w, l, 0, POINT{0, 0}});
    return false;
}

// The pointer left the tool the tip rests on.
void check_leave(HWND h, tooltip_state* s) {
    RECT r;
    POINT p;
    // Asks for the pointer's present position rather than using at, which holds only the last
    // relayed move.
    bool inside = s->current >= 0 && static_cast<size_t>(s->current) < s->tools.size() &&
                  tool_screen_rect(s->tools[static_cast<size_t>(s->current)], &r) && GetCursorPos(&p) && PtInRect(&r, p);
    if (!inside) rest_on(h, s, -1);
}

// Reads a tool record; false (logged) when it is too short or has no text.
bool read_tool(const TTTOOLINFO* ti, bool need_text, const char* name) {
    if (!ti || ti->cbSize < TTTOOLINFO_V1_SIZE) {
        log_line(log_level::error, name, "a tool record of %u bytes is refused (at least %u)", ti ? ti->cbSize : 0u,
                 TTTOOLINFO_V1_SIZE);
        return false;
    }
    // Only pointers are compared here, so text_callback is refused without being read.
    if (need_text && (!ti->lpszText || ti->lpszText == text_callback)) {
        log_line(log_level::error, name, "tool %lu of window %#x has no text", static_cast<unsigned long>(ti->uId),
                 ti->hwnd.id());
        return false;
    }
    return true;
}

void copy_text(const std::string& text, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void paint(HWND h, tooltip_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    FillRect(dc, &c, GetSysColorBrush(COLOR_INFOBK));
    if (s->current >= 0 && static_cast<size_t>(s->current) < s->tools.size()) {
        const std::string& text = s->tools[static_cast<size_t>(s->current)].text;
        HGDIOBJ old = SelectObject(dc, control_font(h));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        // The same padding that size_for added, so the text gets back exactly the area it was
        // measured for.
        RECT t{c.left + pad_x, c.top + pad_y, c.right - pad_x, c.bottom - pad_y};
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &t, text_format(h, s));
        SelectObject(dc, old);
    }
    EndPaint(h, &ps);
}

LRESULT tool_message(HWND h, tooltip_state* s, UINT m, WPARAM w, LPARAM l) {
    static const char name[] = "port::tooltip";
    auto* ti = reinterpret_cast<TTTOOLINFO*>(l);
    switch (m) {
    case TTM_ADDTOOL: {
        if (!read_tool(ti, true, name)) return FALSE;
        tool_rec t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        t.text = ti->lpszText;
        t.hinst = ti->hinst;
        t.lparam = ti->lParam;
        int at = find(s, t.hwnd, t.id);
        // Adding a known tool again replaces it in place, so the indexes of the others, and
        // current, stay right.
        if (at >= 0) s->tools[static_cast<size_t>(at)] = t;
        else s->tools.push_back(t);
        if (t.flags & TTF_SUBCLASS) watch_window(tool_window(t), h, watch_tool);
        return TRUE;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(s->tools.size());
    default:
        break;
    }
    // Past this point the messages name an existing tool. Only TTM_UPDATETIPTEXT needs text in the
    // record; for TTM_GETTEXT lpszText is the buffer to fill.
    if (!read_tool(ti, m == TTM_UPDATETIPTEXT, name)) return FALSE;
    int at = find(s, ti->hwnd, ti->uId);
    if (at < 0) return FALSE;
    tool_rec& t = s->tools[static_cast<size_t>(at)];
    switch (m) {
    case TTM_DELTOOL: {
        // Before the erase, because hide looks the tool up by index to send TTN_POP.
        if (at == s->current) rest_on(h, s, -1);
        // t refers into the vector and is no longer valid after the erase, so the copy serves the
        // rest.
        tool_rec gone = t;
        s->tools.erase(s->tools.begin() + at);
        // Keeps current on the same tool: with current 3, deleting tool 1 gives 2.
        if (s->current > at) --s->current;
        HWND w_gone = tool_window(gone);
        // Several tools can lie in one watched window. The watch ends only with the last of them;
        // otherwise deleting one would silence the rest.
        bool still = std::any_of(s->tools.begin(), s->tools.end(), [&](const tool_rec& o) {
            return (o.flags & TTF_SUBCLASS) && tool_window(o) == w_gone;
        });
        if ((gone.flags & TTF_SUBCLASS) && !still) unwatch_window(w_gone, h);
        return TRUE;
    }
    case TTM_NEWTOOLRECT:
        t.rect = ti->rect;
        return TRUE;
    case TTM_UPDATETIPTEXT:
        t.text = ti->lpszText;
        // A tip already showing is resized where it stands and its delays run on.
        if (s->shown && at == s->current) {
            SIZE size = size_for(h, s, t.text);
            SetWindowPos(h, HWND(), 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            InvalidateRect(h, nullptr, FALSE);
        }
        return TRUE;
    case TTM_GETTEXT:
        // wParam is the buffer's size in bytes, with 0 standing for the assumed 80.
        copy_text(t.text, ti->lpszText, w ? static_cast<size_t>(w) : legacy_text_max);
        return TRUE;
    case TTM_GETTOOLINFO:
        ti->uFlags = t.flags;
        ti->rect = t.rect;
        ti->hinst = t.hinst;
        ti->lParam = t.lparam;
        copy_text(t.text, ti->lpszText, legacy_text_max);
        return TRUE;
    case TTM_SETTOOLINFO:
        t.flags = ti->uFlags;
        t.rect = ti->rect;
        // A null pointer or the marker leaves the old text in place.
        if (ti->lpszText && ti->lpszText != text_callback) t.text = ti->lpszText;
        t.lparam = ti->lParam;
        return TRUE;
    default:
        return FALSE;
    }
}

// Returns a reference so that setting and reading share one choice. Anything but TTDT_AUTOPOP and
// TTDT_RESHOW means the initial delay, so reading TTDT_AUTOMATIC gives that one.
UINT& delay_slot(tooltip_state* s, WPARAM which) {
    return which == TTDT_AUTOPOP ? s->autopop : which == TTDT_RESHOW ? s->reshow : s->initial;
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Runs before state_life sees the message, while the tool list can still be read, so that no
    // watch on a tool's window outlives the tip. There is no return: the message goes on as usual.
    if (m == WM_DESTROY) {
        if (tooltip_state* s = state_of<tooltip_state>(h))
            for (const tool_rec& t : s->tools)
                if (t.flags & TTF_SUBCLASS) unwatch_window(tool_window(t), h);
    }
    LRESULT life = 0;
    if (state_life<tooltip_state>(h, m, w, l, &life)) {
        // A tip that is not a child window gets a border whatever style its creator passed.
        // size_for reads the style back, so the border is counted in the size.
        if (m == WM_NCCREATE && !(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD))
            SetWindowLongPtr(h, GWL_STYLE, GetWindowLongPtr(h, GWL_STYLE) | WS_BORDER);
        return life;
    }
    tooltip_state* s = state_of<tooltip_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_NCHITTEST:
        // Lets the mouse through to the window beneath, so a tip lying over its own tool does not
        // take the moves that keep it up.
        return HTTRANSPARENT;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_TIMER:
        if (w == show_timer) {
            // Window timers repeat until killed; this one is meant to fire once.
            KillTimer(h, show_timer);
            show(h, s);
        } else if (w == pop_timer) {
            hide(h, s);
            // Without this the tip that just ran out would count as still allowed for this tool.
            s->spent = true;
        } else if (w == leave_timer) {
            check_leave(h, s);
        }
        return 0;
    case TTM_ACTIVATE:
        s->active = w != 0;
        if (!s->active) hide(h, s);
        return 0;
    case TTM_RELAYEVENT:
        if (l) relay(h, s, *reinterpret_cast<const MSG*>(l));
        return 0;
    case TTM_POP:
        // Unlike a click this leaves spent alone, yet the tip still waits for a change of tool,
        // because only rest_on starts the show timer.
        hide(h, s);
        return 0;
    case TTM_UPDATE:
        if (s->shown) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case TTM_SETDELAYTIME: {
        // The low word is signed: a negative value restores the defaults. With TTDT_AUTOMATIC one
        // number sets all three, so 200 gives 200 initial, 2000 autopop and 40 reshow.
        int v = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l)));
        if (w == TTDT_AUTOMATIC) {
            UINT base = v < 0 ? 500u : static_cast<UINT>(v);
            s->initial = base;
            s->autopop = base * 10;
            s->reshow = base / 5;
        } else {
            UINT fallback = w == TTDT_AUTOPOP ? 5000u : w == TTDT_RESHOW ? 100u : 500u;
            delay_slot(s, w) = v < 0 ? fallback : static_cast<UINT>(v);
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        return delay_slot(s, w);
    case TTM_SETMAXTIPWIDTH: {
        int before = s->max_width;
        s->max_width = static_cast<int>(l);
        return before;
    }
    case TTM_ADDTOOL:
    case TTM_DELTOOL:
    case TTM_NEWTOOLRECT:
    case TTM_UPDATETIPTEXT:
    case TTM_GETTEXT:
    case TTM_GETTOOLINFO:
    case TTM_SETTOOLINFO:
    case TTM_GETTOOLCOUNT:
        return tool_message(h, s, m, w, l);
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC tooltip_proc() { return proc; }

}  // namespace controls
}  // namespace port
