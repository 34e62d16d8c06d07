// The move and size loop a button-down on a window's frame starts, and the
// tracking of the frame's boxes until the button comes up.
//
// The loop holds the capture and takes the thread's messages itself: the
// mouse and key messages are its own, everything else (timers, paints,
// posts) is dispatched as usual. It ends on the button's release, on Esc
// (which puts the window back), when the capture goes to another window,
// when the window is destroyed, or when the test kit's stall guard fires.
#include <algorithm>

#include "port/core/clock.h"
#include "port/core/port_log.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

namespace {

// The messages of the mouse (client and non-client) and of the keys.
bool is_input_message(UINT m) {
    return (m >= 0x00A0 && m <= 0x00AD) || (m >= WM_KEYDOWN && m <= 0x0109) || (m >= WM_MOUSEMOVE && m <= 0x020D);
}

bool is_sizing(int hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }
bool is_box(int hit) { return hit == HTMINBUTTON || hit == HTMAXBUTTON || hit == HTCLOSE || hit == HTHELP; }

bool running_here(const thread_state& t) {
    return std::any_of(t.loops.begin(), t.loops.end(),
                       [](const loop_rec* l) { return l->kind == loop_kind::move_size && !l->ended; });
}

// The pointer a mouse message tells of, on the screen: its point is in the
// client coordinates of the window it was queued for.
bool message_point(thread_state& t, const MSG& m, POINT* out) {
    window_rec* to = own_window(t, m.hwnd.id());
    if (!to) return false;
    POINT o = window_client_origin(to);
    *out = POINT{o.x + GET_X_LPARAM(m.lParam), o.y + GET_Y_LPARAM(m.lParam)};
    return true;
}

// Runs the loop for window id, which holds the capture, handing each input
// message to step until it answers true.
template <typename Step>
void track(thread_state&, uint32_t id, Step step) {
    run_capture_loop(HWND(id), loop_kind::move_size, [&](const MSG* m) { return m && step(*m); });
}

// The rectangle the pointer's travel (dx, dy) proposes: the whole window
// moved, or the dragged edges moved with the size kept between min and max.
RECT propose(const RECT& from, int hit, LONG dx, LONG dy, POINT min, POINT max) {
    RECT r = from;
    if (hit == HTCAPTION) {
        OffsetRect(&r, dx, dy);
        return r;
    }
    auto clamp = [](LONG v, LONG lo, LONG hi) { return std::min(std::max(v, lo), hi); };
    if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT)
        r.left = clamp(from.left + dx, from.right - max.x, from.right - min.x);
    if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT)
        r.right = clamp(from.right + dx, from.left + min.x, from.left + max.x);
    if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT)
        r.top = clamp(from.top + dy, from.bottom - max.y, from.bottom - min.y);
    if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT)
        r.bottom = clamp(from.bottom + dy, from.top + min.y, from.top + max.y);
    return r;
}

// Puts the window on r (its parent's client coordinates; the screen for a
// top-level window); false when the window is gone.
bool place_window(thread_state& t, uint32_t id, const RECT& r) {
    window_rec* w = own_window(t, id);
    if (!w) return false;
    if (EqualRect(&w->rect, &r)) return true;
    SetWindowPos(HWND(id), HWND(), r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return own_window(t, id) != nullptr;
}

// Moves (HTCAPTION) or sizes (a border code) the window after the pointer.
// The rectangles WM_MOVING and WM_SIZING carry are where the window itself
// is kept: in its parent's client coordinates for a child.
void move_or_size(thread_state& t, window_rec* w, int hit, POINT start) {
    static const char name[] = "port::move_or_size";
    uint32_t id = w->id;
    HWND hwnd(id);
    if (!window_shown(t, w)) {
        log_line(log_level::info, name, "%s is hidden; it is not moved or sized", describe_window(id).c_str());
        return;
    }
    // A maximised window stays where it is.
    if (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) return;
    const RECT origin = w->rect;
    // The sizes the window allows, asked once for the loop.
    const MINMAXINFO limits = min_max_info(t, w);
    if (!own_window(t, id)) return;
    SetCapture(hwnd);
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    POINT last = start;
    track(t, id, [&](const MSG& m) {
        if (m.message == WM_LBUTTONUP) return true;
        if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(VK_ESCAPE)) {
            place_window(t, id, origin);
            return true;
        }
        POINT p;
        if (m.message != WM_MOUSEMOVE || !message_point(t, m, &p)) return false;
        if (p.x == last.x && p.y == last.y) return false;
        last = p;
        RECT r = propose(origin, hit, p.x - start.x, p.y - start.y, limits.ptMinTrackSize, limits.ptMaxTrackSize);
        if (hit == HTCAPTION)
            SendMessage(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
        else
            SendMessage(hwnd, WM_SIZING, static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT), reinterpret_cast<LPARAM>(&r));
        // The handler's rectangle wins.
        return !place_window(t, id, r);
    });
    if (!own_window(t, id)) return;
    if (t.capture == id) ReleaseCapture();
    if (own_window(t, id)) SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// Holds a box pressed until the button comes up; over the same box that
// gives the box's command.
void track_box(thread_state& t, window_rec* w, int hit) {
    uint32_t id = w->id;
    HWND hwnd(id);
    SetCapture(hwnd);
    bool released = false;
    POINT at{};
    track(t, id, [&](const MSG& m) {
        if (m.message != WM_LBUTTONUP) return false;
        released = message_point(t, m, &at);
        return true;
    });
    if (!own_window(t, id)) return;
    if (t.capture == id) ReleaseCapture();
    if (!released || !own_window(t, id)) return;
    LPARAM where = MAKELPARAM(at.x, at.y);
    if (SendMessage(hwnd, WM_NCHITTEST, 0, where) != hit) return;
    window_rec* now = own_window(t, id);
    if (!now) return;
    UINT command = SC_CLOSE;
    if (hit == HTMINBUTTON) command = SC_MINIMIZE;
    if (hit == HTMAXBUTTON) command = (now->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE;
    if (hit == HTHELP) command = SC_CONTEXTHELP;
    SendMessage(hwnd, WM_SYSCOMMAND, command, where);
}

// The move or size loop a button-down on the frame starts (start: the
// screen point pressed): HTCAPTION moves, the border codes size, a box code
// tracks that box and sends its WM_SYSCOMMAND when released over it.
void move_size_loop(thread_state& t, window_rec* w, int hit, POINT start) {
    static const char name[] = "port::move_size_loop";
    if (running_here(t)) {
        log_line(log_level::error, name, "a move or size loop already runs; %s is left alone",
                 describe_window(w->id).c_str());
        return;
    }
    if (is_box(hit))
        track_box(t, w, hit);
    else if (hit == HTCAPTION || is_sizing(hit))
        move_or_size(t, w, hit, start);
}

}  // namespace

bool move_size_default(thread_state& t, window_rec* w, UINT message, WPARAM wp, LPARAM lp) {
    static const char name[] = "port::move_size_default";
    int hit = static_cast<int>(wp);
    POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    HWND hwnd(w->id);
    if (message == WM_NCLBUTTONDOWN) {
        // Moving and sizing go through the system command, as the platform's do.
        if (hit == HTCAPTION) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lp);
        } else if (is_sizing(hit)) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<UINT>(hit - HTLEFT + WMSZ_LEFT), lp);
        } else if (is_box(hit)) {
            // A box drawn disabled (its pair's style without its own) does nothing.
            if ((hit == HTMINBUTTON && !(w->style & WS_MINIMIZEBOX)) ||
                (hit == HTMAXBUTTON && !(w->style & WS_MAXIMIZEBOX)))
                return true;
            move_size_loop(t, w, hit, at);
        } else {
            return false;
        }
        return true;
    }
    if (message != WM_SYSCOMMAND) return false;
    UINT command = static_cast<UINT>(wp) & 0xFFF0;
    UINT low = static_cast<UINT>(wp) & 0x000F;
    if (command != SC_MOVE && command != SC_SIZE) return false;
    // The pointer starts where the message says; the modes moving and sizing
    // by the arrow keys are not offered.
    if (command == SC_MOVE && low == static_cast<UINT>(HTCAPTION))
        move_size_loop(t, w, HTCAPTION, at);
    else if (command == SC_SIZE && low >= WMSZ_LEFT && low <= WMSZ_BOTTOMRIGHT)
        move_size_loop(t, w, static_cast<int>(low - WMSZ_LEFT) + HTLEFT, at);
    else
        log_line(log_level::info, name, "system command %#x moves or sizes by the keys, which is not offered",
                 static_cast<unsigned>(wp));
    return true;
}

}  // namespace ui

bool run_capture_loop(win::HWND hwnd, loop_kind kind, const std::function<bool(const win::MSG*)>& input, uint64_t due) {
    using namespace ui;
    thread_state& t = current();
    uint32_t id = hwnd.id();
    loop_rec loop;
    loop.owner = id;
    loop.kind = kind;
    t.loops.push_back(&loop);
    bool ended_by_input = false;
    for (;;) {
        if (loop.ended || !own_window(t, id) || t.capture != id) break;
        if (due && port::monotonic_ms() >= due) {
            due = 0;
            if (input(nullptr)) {
                ended_by_input = true;
                break;
            }
            continue;
        }
        MSG m;
        if (!get_message(t, &m, 0, 0, 0, true)) {
            if (!wait_for_input(t, &loop, 0, 0, 0, due)) break;
            continue;
        }
        if (m.message == WM_QUIT) {
            // The outer loop ends too.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (is_input_message(m.message)) {
            note_key_message(t, m);
            if (input(&m)) {
                ended_by_input = true;
                break;
            }
            continue;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    t.loops.erase(std::remove(t.loops.begin(), t.loops.end(), &loop), t.loops.end());
    return ended_by_input;
}
}  // namespace port
