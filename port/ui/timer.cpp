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

timer_rec* timer_table::find(uint32_t hwnd, win::UINT_PTR id) {
    auto it = index_.find({hwnd, id});
    return it == index_.end() ? nullptr : &list_[it->second];
}

timer_rec& timer_table::find_or_add(uint32_t hwnd, win::UINT_PTR id) {
    auto ins = index_.emplace(std::make_pair(hwnd, id), list_.size());
    if (ins.second) list_.push_back(timer_rec{hwnd, id});
    return list_[ins.first->second];
}

// The last record takes the freed place.
void timer_table::remove_at(size_t i) {
    index_.erase({list_[i].hwnd, list_[i].id});
    if (i + 1 != list_.size()) {
        list_[i] = list_.back();
        index_[{list_[i].hwnd, list_[i].id}] = i;
    }
    list_.pop_back();
}

bool timer_table::erase(uint32_t hwnd, win::UINT_PTR id) {
    auto it = index_.find({hwnd, id});
    if (it == index_.end()) return false;
    remove_at(it->second);
    return true;
}

void timer_table::erase_window(uint32_t hwnd) {
    for (size_t i = list_.size(); i-- > 0;)
        if (list_[i].hwnd == hwnd) remove_at(i);
}

void timer_table::clear() {
    list_.clear();
    index_.clear();
}

void drop_window_timers(thread_state& t, uint32_t id) { t.timers.erase_window(id); }

}  // namespace ui

namespace win {
using namespace ui;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
    static const char name[] = "port::SetTimer";
    thread_state& t = current();
    if (hwnd && !checked_window(t, hwnd, name)) return 0;
    if (!hwnd) {
        // A thread timer: the id given is kept only when it names one of them.
        if (id == 0 || !t.timers.find(0, id)) id = t.next_thread_timer++;
    }
    // Setting a timer again restarts it.
    timer_rec* it = &t.timers.find_or_add(hwnd.id(), id);
    it->period = std::min<UINT>(std::max<UINT>(elapse_ms, 10), 0x7FFFFFFF);
    it->due = port::monotonic_ms() + it->period;
    it->seq = ++t.timer_seq;
    it->proc = proc;
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    thread_state& t = current();
    if (hwnd && !checked_window(t, hwnd, "port::KillTimer")) return FALSE;
    return t.timers.erase(hwnd.id(), id) ? TRUE : FALSE;
}

DWORD GetTickCount() { return static_cast<DWORD>(port::monotonic_ms()); }
DWORD timeGetTime() { return static_cast<DWORD>(port::monotonic_ms()); }

}  // namespace win
}  // namespace port
