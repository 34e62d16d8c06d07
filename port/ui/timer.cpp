// Window timers on the clock seam: one WM_TIMER at most pending per timer,
// timers due at one moment in the order they were set.
#include <algorithm>

#include "port/core/clock.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

bool take_due_timer(thread_state& t, uint64_t now, uint32_t filter, bool remove, MSG* out) {
    timer_rec* best = nullptr;
    for (timer_rec& r : t.timers) {
        if (r.due > now || !filter_passes(t, filter, r.hwnd)) continue;
        if (!best || r.due < best->due || (r.due == best->due && r.seq < best->seq)) best = &r;
    }
    if (!best) return false;
    *out = MSG{HWND(best->hwnd), WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), static_cast<DWORD>(now),
               POINT{0, 0}};
    if (remove) {
        // A slow handler leaves one WM_TIMER behind, not one per period missed.
        uint64_t next = best->due + best->period;
        best->due = next > now ? next : now + best->period;
    }
    return true;
}

bool next_timer_due(thread_state& t, uint32_t filter, uint64_t* due) {
    bool any = false;
    for (const timer_rec& r : t.timers) {
        if (!filter_passes(t, filter, r.hwnd)) continue;
        if (!any || r.due < *due) *due = r.due;
        any = true;
    }
    return any;
}

void drop_window_timers(thread_state& t, uint32_t id) {
    t.timers.erase(std::remove_if(t.timers.begin(), t.timers.end(), [&](const timer_rec& r) { return r.hwnd == id; }),
                   t.timers.end());
}

}  // namespace ui

namespace win {
using namespace ui;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
    static const char name[] = "port::SetTimer";
    thread_state& t = current();
    if (hwnd && !checked_window(t, hwnd, name)) return 0;
    if (!hwnd) {
        // A thread timer: the id given is kept only when it names one of them.
        bool known = std::any_of(t.timers.begin(), t.timers.end(),
                                 [&](const timer_rec& r) { return r.hwnd == 0 && r.id == id && id != 0; });
        if (!known) id = t.next_thread_timer++;
    }
    // Setting a timer again restarts it.
    auto it = std::find_if(t.timers.begin(), t.timers.end(),
                           [&](const timer_rec& r) { return r.hwnd == hwnd.id() && r.id == id; });
    if (it == t.timers.end()) it = t.timers.insert(t.timers.end(), timer_rec{hwnd.id(), id});
    it->period = std::min<UINT>(std::max<UINT>(elapse_ms, 10), 0x7FFFFFFF);
    it->due = port::monotonic_ms() + it->period;
    it->seq = ++t.timer_seq;
    it->proc = proc;
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    thread_state& t = current();
    if (hwnd && !checked_window(t, hwnd, "port::KillTimer")) return FALSE;
    auto it = std::find_if(t.timers.begin(), t.timers.end(),
                           [&](const timer_rec& r) { return r.hwnd == hwnd.id() && r.id == id; });
    if (it == t.timers.end()) return FALSE;
    t.timers.erase(it);
    return TRUE;
}

DWORD GetTickCount() { return static_cast<DWORD>(port::monotonic_ms()); }
DWORD timeGetTime() { return static_cast<DWORD>(port::monotonic_ms()); }

}  // namespace win
}  // namespace port
