/*
 * Holds one cursor and one display count for the whole process behind a mutex, and tells a
 * listener when the cursor to show changes. SetCursor and ShowCursor compare the shown value
 * before and after their change under the lock, then call the listener with the lock released, so
 * that a listener may call back into these functions without a deadlock.
 */
#include "port/ui/cursor.h"

#include <mutex>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/backend.h"

namespace port {
namespace {

struct cursor_state {
    std::mutex lock;
    win::HCURSOR current;
    int show_count = 0;
    cursor_listener listener = ui::backend_show_cursor;
};

// Allocated on first use and not freed, so a call during static destruction still finds a live
// mutex.
cursor_state& state() {
    static cursor_state* s = new cursor_state;
    return *s;
}

// What the backend shows; the lock is held.
win::HCURSOR shown(const cursor_state& s) { return s.show_count >= 0 ? s.current : win::HCURSOR(); }

}  // namespace

cursor_listener set_cursor_listener(cursor_listener listener) {
    cursor_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    cursor_listener before = s.listener;
    s.listener = listener;
    return before;
}

namespace win {

HCURSOR SetCursor(HCURSOR cursor) {
    static const char name[] = "port::SetCursor";
    if (cursor && handle_kind_of(cursor.id()) != handle_kind::icon) {
        log_line(log_level::error, name, "no such cursor %#x", cursor.id());
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    cursor_state& s = state();
    cursor_listener tell = nullptr;
    HCURSOR before, now;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        before = s.current;
        HCURSOR was_shown = shown(s);
        s.current = cursor;
        now = shown(s);
        // At count -1 shown() is null before and after, so a new cursor is stored silently;
        // ShowCursor announces it when the count returns to 0.
        if (now != was_shown) tell = s.listener;
    }
    if (tell) tell(now);
    return before;
}

HCURSOR GetCursor() {
    cursor_state& s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.current;
}

int ShowCursor(BOOL show) {
    cursor_state& s = state();
    cursor_listener tell = nullptr;
    HCURSOR now;
    int count;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        HCURSOR was_shown = shown(s);
        s.show_count += show ? 1 : -1;
        count = s.show_count;
        now = shown(s);
        if (now != was_shown) tell = s.listener;
    }
    if (tell) tell(now);
    return count;
}

}  // namespace win
}  // namespace port
