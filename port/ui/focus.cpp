// The mouse capture, the keyboard focus and the active window of a thread.
#include "port/ui/backend.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

// Handlers run inside each SendMessage and may destroy either window or activate another one, so
// both ids are looked up again before every message instead of keeping a window_rec pointer.
void activate(thread_state& t, uint32_t id, WPARAM how, bool raise) {
    if (t.active == id) return;
    if (id && raise) {
        // Raising comes first and may itself change things: the window can be gone afterwards, or
        // already active, and then nothing is left to do.
        raise_top_level(t, id);
        if (!own_window(t, id) || t.active == id) return;
    }
    uint32_t old = t.active;
    // Set before the first message, so a handler that asks for the active window sees the new one,
    // and a nested call for the same id returns at once.
    t.active = id;
    // The frames first, then the windows themselves.
    if (old && own_window(t, old)) SendMessage(HWND(old), WM_NCACTIVATE, FALSE, 0);
    if (old && own_window(t, old)) SendMessage(HWND(old), WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(id));
    // The program as a whole gains or loses the activation: all its
    // top-level windows hear it.
    if ((old == 0) != (id == 0)) {
        // Runs for 0 to 5 or 5 to 0, but not for 5 to 7, where the activation stays within the
        // program.
        for (uint32_t top : top_level_order()) {
            window_rec* x = own_window(t, top);
            if (x && !is_child(x)) SendMessage(HWND(top), WM_ACTIVATEAPP, id ? TRUE : FALSE, 0);
        }
    }
    // If a handler has activated another window meanwhile, t.active differs from id and this
    // window is not told that it is active.
    if (id && own_window(t, id) && t.active == id) SendMessage(HWND(id), WM_NCACTIVATE, TRUE, 0);
    if (id && own_window(t, id) && t.active == id)
        SendMessage(HWND(id), WM_ACTIVATE, how, static_cast<LPARAM>(old));
    // Without an active window no window of the program has the keys.
    if (!id && t.active == 0 && t.focus) SetFocus(HWND());
}

namespace {

// A top-level window that may take the activation handed on.
bool may_activate(thread_state& t, uint32_t id, uint32_t leaving) {
    window_rec* w = own_window(t, id);
    return w && id != leaving && !is_child(w) && !w->destroying && (w->style & WS_VISIBLE) &&
           !(w->style & WS_DISABLED) && !(w->ex_style & WS_EX_TOOLWINDOW);
}

}  // namespace

// Prefers the owner of the leaving window, then the first eligible window in top-level order. With
// none, next stays 0 and activate() clears the activation and with it the focus.
void activate_next(thread_state& t, uint32_t leaving) {
    window_rec* w = own_window(t, leaving);
    uint32_t next = 0;
    if (w && w->owner && may_activate(t, w->owner, leaving)) next = w->owner;
    if (!next) {
        for (uint32_t id : top_level_order()) {
            if (may_activate(t, id, leaving)) {
                next = id;
                break;
            }
        }
    }
    activate(t, next, WA_ACTIVE, false);
}

}  // namespace ui

namespace win {

using namespace ui;

HWND SetCapture(HWND hwnd) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::SetCapture");
    if (!w) return nullptr;
    uint32_t old = t.capture;
    t.capture = w->id;
    backend_capture_pointer(hwnd);
    if (old && old != w->id && own_window(t, old))
        SendMessage(HWND(old), WM_CAPTURECHANGED, 0, static_cast<LPARAM>(w->id));
    return HWND(old);
}

HWND GetCapture() { return HWND(current().capture); }

BOOL ReleaseCapture() {
    thread_state& t = current();
    uint32_t old = t.capture;
    // Cleared before the message, so a WM_CAPTURECHANGED handler that calls GetCapture already
    // gets null.
    t.capture = 0;
    if (old) backend_capture_pointer(HWND());
    if (old && own_window(t, old)) SendMessage(HWND(old), WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND SetActiveWindow(HWND hwnd) {
    static const char name[] = "port::SetActiveWindow";
    thread_state& t = current();
    window_rec* w = nullptr;
    if (hwnd) {
        w = checked_window(t, hwnd, name);
        if (!w) return nullptr;
        w = window_top_level(t, w);
    }
    uint32_t old = t.active;
    activate(t, w ? w->id : 0, WA_ACTIVE, true);
    return HWND(old);
}

HWND GetActiveWindow() { return HWND(current().active); }

HWND GetForegroundWindow() { return HWND(current().active); }

HWND SetFocus(HWND hwnd) {
    static const char name[] = "port::SetFocus";
    thread_state& t = current();
    uint32_t old = t.focus;
    if (!hwnd) {
        t.focus = 0;
        if (old && own_window(t, old)) SendMessage(HWND(old), WM_KILLFOCUS, 0, 0);
        return HWND(old);
    }
    window_rec* w = checked_window(t, hwnd, name);
    if (!w) return nullptr;
    if (old == w->id) return hwnd;
    uint32_t id = w->id;
    uint32_t first = old;
    window_rec* top = window_top_level(t, w);
    if (top && t.active != top->id) {
        // Activation handlers may destroy the window or move the focus. If the focus was 3,
        // SetFocus(8) is called and a handler moves it to 5, then 5 gets WM_KILLFOCUS while the
        // caller still gets 3 back.
        SetActiveWindow(HWND(top->id));
        if (!own_window(t, id)) return nullptr;
        old = t.focus;  // activation may have moved the focus
        if (old == id) return HWND(first);
    }
    t.focus = id;
    if (old && own_window(t, old)) SendMessage(HWND(old), WM_KILLFOCUS, static_cast<WPARAM>(id), 0);
    // Skipped when the WM_KILLFOCUS handler has moved the focus elsewhere or destroyed this
    // window.
    if (t.focus == id && own_window(t, id)) SendMessage(HWND(id), WM_SETFOCUS, static_cast<WPARAM>(old), 0);
    return HWND(first);
}

HWND GetFocus() { return HWND(current().focus); }

}  // namespace win
}  // namespace port
