/*
 * Runs one modal drag between windows of the program and keeps the table of windows that accept
 * drops. drag_and_drop gives a hidden tracker window the capture and asks the source to begin,
 * which may call drag_threshold to wait on that same tracker; then drag_loop passes input to the
 * source and pointer moves to the target found in g_targets. g_running points at a drag_run on
 * drag_and_drop's stack, so it has to be cleared before that function returns. target_live checks
 * the remembered target against the table again, since a callback may have revoked it or destroyed
 * its window.
 */
#include "port/ole/drag_drop.h"

#include <algorithm>
#include <mutex>

#include "port/core/clock.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/res/builtin.h"
#include "port/res/res.h"
#include "port/ui/cursor.h"
#include "port/ui/screens.h"

namespace port {

using namespace win;

namespace {

constexpr UINT begin_delay_ms = 200;
constexpr UINT_PTR delay_timer = 1;
constexpr const char* tracker_class = "rq drag tracker";

// Window and target pair one to one: register_drop_target refuses a second entry for either. The
// target is borrowed, so it must be revoked before it dies while its window lives.
struct registration {
    uint32_t hwnd;
    drop_target_calls* target;
};

// Targets by window; touched on the windows' thread, guarded for the odd
// revoke from a destructor elsewhere.
std::mutex g_targets_lock;
std::vector<registration> g_targets;

// The drag that runs on this thread, if any.
struct drag_run {
    HWND tracker;
    POINT press{};
};
drag_run* g_running = nullptr;
std::mutex g_running_lock;

// The registered target of a window, dropping registrations whose windows
// went; null when it has none.
drop_target_calls* target_of(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_targets_lock);
    // A dead window gives null here, but its entry stays until the next registration calls
    // forget_dead_windows. The lock ends with this call, so the target's own methods run without
    // it.
    for (const registration& r : g_targets)
        if (r.hwnd == hwnd.id()) return IsWindow(hwnd) ? r.target : nullptr;
    return nullptr;
}

void forget_dead_windows() {
    std::lock_guard<std::mutex> hold(g_targets_lock);
    g_targets.erase(std::remove_if(g_targets.begin(), g_targets.end(),
                                   [](const registration& r) { return !IsWindow(HWND(r.hwnd)); }),
                    g_targets.end());
}

// The window under the pointer with a target, or its nearest parent with one.
HWND target_window_at(POINT screen, drop_target_calls** target) {
    *target = nullptr;
    // Climbs from the innermost window, so a child's own target wins over its parent's.
    for (HWND w = WindowFromPoint(screen); w; w = GetParent(w)) {
        if ((*target = target_of(w))) return w;
    }
    return HWND();
}

DWORD key_flags() {
    DWORD keys = 0;
    if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    return keys;
}

POINT client_point(HWND hwnd, POINT screen) {
    ScreenToClient(hwnd, &screen);
    return screen;
}

bool is_mouse(UINT m) { return m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL; }
// Without a focus window the keys come as system keys.
bool is_escape(const MSG& m) {
    return (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && m.wParam == static_cast<WPARAM>(VK_ESCAPE);
}

LRESULT tracker_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, message, w, l); }

HWND make_tracker() {
    WNDCLASS wc{};
    // The class stays registered after a tracker is destroyed, so later drags find it here.
    if (!GetClassInfo(HINSTANCE(), tracker_class, &wc)) {
        wc.lpfnWndProc = tracker_proc;
        wc.lpszClassName = tracker_class;
        RegisterClass(&wc);
    }
    return CreateWindowEx(0, tracker_class, "", WS_POPUP, 0, 0, 0, 0, HWND(), 0, HINSTANCE(), nullptr);
}

void show_default_cursor(DROPEFFECT effect) {
    HCURSOR c;
    // Move is tested first, so an effect of 3 (copy and move) shows the move cursor; link shares
    // the copy cursor.
    if (effect & DROPEFFECT_MOVE)
        c = res::builtin_cursor(res::drag_move_cursor);
    else if (effect & (DROPEFFECT_COPY | DROPEFFECT_LINK))
        c = res::builtin_cursor(res::drag_copy_cursor);
    else
        c = res::builtin_cursor(IDC_NO);
    SetCursor(c);
}

// The drag proper, after the threshold: the target under the pointer, the
// calls on it and on the source, the drop.
class drag_loop {
public:
    drag_loop(const drag_formats& formats, drop_source_calls& source, DROPEFFECT allowed)
        : data_(formats), source_(source), allowed_(allowed) {}

    DROPEFFECT run(HWND tracker, POINT at) {
        move_to(at);
        bool ended = run_capture_loop(tracker, loop_kind::drag_drop, [&](const MSG* m) { return m && input(*m); });
        // The loop ended without a drop or cancel from input, so a target still entered has to
        // hear that the drag went.
        if (!ended) leave();
        return result_;
    }

private:
    // The target still there: its window lives and it is still registered.
    bool target_live() {
        if (!target_) return false;
        // Compares the pair, not the window alone: the window may have been given another target
        // since, one that never saw drag_enter.
        if (target_of(hwnd_) == target_) return true;
        target_ = nullptr;
        hwnd_ = HWND();
        return false;
    }

    void leave() {
        if (target_live()) target_->drag_leave(hwnd_);
        target_ = nullptr;
        hwnd_ = HWND();
        answer_ = DROPEFFECT_NONE;
    }

    void move_to(POINT at) {
        last_ = at;
        DWORD keys = key_flags();
        drop_target_calls* now = nullptr;
        HWND under = target_window_at(at, &now);
        bool same = target_live() && under == hwnd_ && now == target_;
        if (!same) {
            // Leave before enter, so the old target is done before the new one starts. It also
            // sets answer_ back to NONE, which stands when no target is under the pointer.
            leave();
            if (now) {
                hwnd_ = under;
                target_ = now;
                answer_ = target_->drag_enter(hwnd_, data_, keys, client_point(hwnd_, at));
            }
        } else {
            answer_ = target_->drag_over(hwnd_, data_, keys, client_point(hwnd_, at));
        }
        // The call above may itself have revoked the target or destroyed its window; its answer
        // then counts for nothing.
        if (!target_live()) answer_ = DROPEFFECT_NONE;
        // A target may answer beyond what the source allows; its drop still
        // comes, so the feedback shows what the source allows then.
        DROPEFFECT shown = answer_ & allowed_;
        // Picks the lowest allowed bit. With allowed_ 6 (move and link), 6 ^ 5 is 3 and 6 & 3 is
        // 2, so move is shown; with allowed_ 0 the result stays 0.
        if (!shown && answer_) shown = allowed_ & (allowed_ ^ (allowed_ - 1));
        if (source_.give_feedback(shown) == DRAGDROP_S_USEDEFAULTCURSORS) show_default_cursor(shown);
    }

    // One input message; true when the drag is over.
    bool input(const MSG& m) {
        // The source is asked before the pointer is followed, so a drop or cancel acts on the
        // target and answer of the last move.
        SCODE go = source_.query_continue(is_escape(m) ? TRUE : FALSE, key_flags());
        if (go == DRAGDROP_S_CANCEL) {
            leave();
            return true;
        }
        if (go == DRAGDROP_S_DROP) {
            // A key message does not update the point, so a drop it brings falls at the last one
            // recorded.
            if (is_mouse(m.message)) last_ = m.pt;
            drop();
            return true;
        }
        if (m.message == WM_MOUSEMOVE && (m.pt.x != last_.x || m.pt.y != last_.y)) move_to(m.pt);
        return false;
    }

    void drop() {
        if (!target_live() || answer_ == DROPEFFECT_NONE) {
            leave();
            return;
        }
        // The members are cleared first and locals carry the call, so no drag_leave can follow the
        // drop.
        DROPEFFECT answer = answer_;
        drop_target_calls* target = target_;
        HWND hwnd = hwnd_;
        target_ = nullptr;
        hwnd_ = HWND();
        // A target that answers copy (1) where just move (2) is allowed still gets its drop, with
        // effect 1, but the result is 1 & 2, which is NONE.
        if (target->drop(hwnd, data_, answer, client_point(hwnd, last_))) result_ = answer & allowed_;
    }

    drag_data data_;
    drop_source_calls& source_;
    DROPEFFECT allowed_;
    HWND hwnd_;
    drop_target_calls* target_ = nullptr;
    DROPEFFECT answer_ = DROPEFFECT_NONE;
    DROPEFFECT result_ = DROPEFFECT_NONE;
    POINT last_{};
};

}  // namespace

drag_data::~drag_data() {
    // Copies the receiver freed already are passed over, and one that has since gone to another
    // holder is left to it.
    for (HGLOBAL h : copies_) global_release(h, global_holder::data_object);
}

HGLOBAL drag_data::copy(UINT format) {
    auto it = formats_.find(format);
    if (it == formats_.end()) return nullptr;
    HGLOBAL c = global_copy(it->second, global_holder::data_object);
    if (c) copies_.push_back(c);
    return c;
}

BOOL register_drop_target(HWND hwnd, drop_target_calls* target) {
    static const char name[] = "port::register_drop_target";
    if (!target || !IsWindow(hwnd)) {
        log_line(log_level::error, name, "window %#x is not live (or no target)", hwnd.id());
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Comes before the lock below, because it takes the same non-recursive mutex. It also lets a
    // target whose old window died register again.
    forget_dead_windows();
    std::lock_guard<std::mutex> hold(g_targets_lock);
    for (const registration& r : g_targets) {
        if (r.hwnd == hwnd.id() || r.target == target) {
            log_line(log_level::error, name, "window %#x has a target, or the target serves window %#x", hwnd.id(),
                     r.hwnd);
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    g_targets.push_back(registration{hwnd.id(), target});
    return TRUE;
}

BOOL revoke_drop_target(drop_target_calls* target) {
    std::lock_guard<std::mutex> hold(g_targets_lock);
    auto it = std::find_if(g_targets.begin(), g_targets.end(), [&](const registration& r) { return r.target == target; });
    if (it == g_targets.end()) return FALSE;
    g_targets.erase(it);
    return TRUE;
}

bool drag_threshold(const RECT* start) {
    static const char name[] = "port::drag_threshold";
    drag_run* run = g_running;
    if (!run) {
        log_line(log_level::error, name, "no drag runs");
        return false;
    }
    if (GetKeyState(VK_LBUTTON) >= 0) return false;
    RECT box = start ? *start : RECT{};
    if (!start) {
        int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
        // PtInRect leaves out the right and bottom edges, hence the + 1. With a press at x 100 and
        // cx 4 the box runs from 96 to 105, so 96 to 104 stay inside and 95 or 105 begins the
        // drag.
        box = RECT{run->press.x - cx, run->press.y - cy, run->press.x + cx + 1, run->press.y + cy + 1};
    }
    bool begun = false;
    uint64_t due = port::monotonic_ms() + begin_delay_ms;
    // The timer wakes the loop when the delay is up (and moves a test's
    // virtual clock there).
    SetTimer(run->tracker, delay_timer, begin_delay_ms, nullptr);
    run_capture_loop(
        run->tracker, loop_kind::drag_drop,
        [&](const MSG* m) {
            if (!m) return begun = true;  // the delay passed with the button held
            if (is_escape(*m) || m->message == WM_LBUTTONUP) return true;
            if (m->message == WM_MOUSEMOVE && !PtInRect(&box, m->pt)) return begun = true;
            return false;
        },
        due);
    KillTimer(run->tracker, delay_timer);
    return begun;
}

DROPEFFECT drag_and_drop(const drag_formats& formats, drop_source_calls& source, DROPEFFECT allowed) {
    static const char name[] = "port::drag_and_drop";
    {
        std::lock_guard<std::mutex> hold(g_running_lock);
        if (g_running) {
            log_line(log_level::error, name, "a drag runs already; this one does not begin");
            return DROPEFFECT_NONE;
        }
    }
    DWORD pos = GetMessagePos();
    drag_run run;
    // The macros sign-extend each 16-bit half, so a point on a screen left of the primary one
    // stays negative: 0xFFFB becomes -5.
    run.press = POINT{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
    run.tracker = make_tracker();
    if (!run.tracker) {
        log_line(log_level::error, name, "no window to track the drag (error %u)", GetLastError());
        return DROPEFFECT_NONE;
    }
    {
        std::lock_guard<std::mutex> hold(g_running_lock);
        // Set before source.begin(), which may call drag_threshold, and that reads the tracker and
        // press point from here.
        g_running = &run;
    }
    HCURSOR cursor_before = GetCursor();
    SetCapture(run.tracker);
    DROPEFFECT result = DROPEFFECT_NONE;
    if (source.begin()) {
        // Where the pointer was for the last mouse message taken.
        DWORD now = GetMessagePos();
        POINT at{GET_X_LPARAM(now), GET_Y_LPARAM(now)};
        drag_loop loop(formats, source, allowed);
        result = loop.run(run.tracker, at);
    }
    // The capture may have moved to another window meanwhile; it is released only while the
    // tracker still has it.
    if (GetCapture() == run.tracker) ReleaseCapture();
    DestroyWindow(run.tracker);
    SetCursor(cursor_before);
    {
        std::lock_guard<std::mutex> hold(g_running_lock);
        g_running = nullptr;
    }
    return result;
}

}  // namespace port
