// The queue's order, waiting in poll(), the modal loop with its idle kicks,
// waiting for a worker while serving its sends, watched descriptors, and
// the test kit's stall guard and pumping loop.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <climits>

#include "port/core/clock.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/backend.h"
#include "port/ui/store.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

using namespace win;

namespace {

constexpr UINT WM_SYSTIMER = 0x0118;

std::mutex g_settings_lock;
std::shared_ptr<const loop_test_settings> g_settings;

// A range of 0 to 0 means no range at all, so every message passes.
bool in_range(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Reads the system's clock directly, so it runs on even while the program's own clock is virtual.
uint64_t real_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

std::string describe_loop(const thread_state& t, const loop_rec* loop) {
    if (!loop) return "the message loop of thread " + std::to_string(t.tid);
    std::string out = std::string(loop_kind_name(loop->kind)) + " loop of ";
    out += loop->owner ? describe_window(loop->owner) : std::string("no window");
    return out;
}

// After a message of these the loop is not idle again.
bool is_idle_message(const MSG& m) { return m.message != WM_PAINT && m.message != WM_SYSTIMER; }

// Loops that pass their messages through the filters first: those a dialog
// or the test kit runs, not the system's own (menus, drags, move and size).
bool filters_messages(loop_kind kind) {
    return kind == loop_kind::dialog || kind == loop_kind::message_box || kind == loop_kind::property_sheet ||
           kind == loop_kind::common_dialog || kind == loop_kind::test;
}

// The filters, lowest rank first; set at start-up, read on every message.
constexpr int max_filters = 4;
// Taken by writers only, and guards the plain ranks. filter_message reads the slots and the count
// without it, which is why those are atomic.
std::mutex g_filter_lock;
std::atomic<message_filter> g_filters[max_filters];
int g_filter_ranks[max_filters];
std::atomic<int> g_filter_count{0};

// Hands out a shared pointer, so a wait keeps the settings it began with alive even if they are
// replaced meanwhile.
std::shared_ptr<const loop_test_settings> test_settings() {
    std::lock_guard<std::mutex> hold(g_settings_lock);
    return g_settings;
}

// Counts what a drain hands to the input queues.
class counting_sink : public input_sink {
public:
    // The count tells wait_for_input whether the drain brought anything, in which case it must not
    // sleep.
    void event(const input_event& e) override {
        ++count;
        input_feed(e);
    }
    int count = 0;
};

}  // namespace

// A filter of 0 passes everything. Otherwise the walk climbs from the window through its parents,
// so a grandchild passes too. It climbs only from child windows and stops at a window own_window
// does not find for this thread.
bool filter_passes(thread_state& t, uint32_t filter, uint32_t hwnd) {
    if (!filter || hwnd == filter) return true;
    const window_rec* w = own_window(t, hwnd);
    while (w && is_child(w)) {
        if (w->parent == filter) return true;
        w = own_window(t, w->parent);
    }
    return false;
}

// A thread without windows gets -1 and leaves the display's descriptor out of its waits.
int display_fd(thread_state& t) { return t.windows.empty() ? -1 : current_backend().wait_fd(); }

int display_drain(thread_state&) {
    counting_sink sink;
    current_backend().drain(sink);
    return sink.count;
}

void display_poll(thread_state& t) {
    int fd = display_fd(t);
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    // The timeout of 0 makes this a mere look: get_message must not block here.
    if (::poll(&p, 1, 0) > 0) display_drain(t);
}

void take_forwarded_input(thread_state& t) {
    std::deque<input_event> taken;
    {
        // The queue and its count change under one lock, so they agree. The events are fed after
        // it is released, in the order they came, so input_feed does not run with it held.
        std::lock_guard<std::mutex> hold(t.lock);
        taken.swap(t.forwarded);
        t.forwarded_count.store(0, std::memory_order_release);
    }
    for (const input_event& e : taken) input_feed(e);
}

// Never waits. Serves sends first, then looks in a fixed order: posted messages, input, quit,
// paint, timers. With remove false the message found stays where it is, so callers can peek and
// take it later.
bool get_message(thread_state& t, MSG* out, uint32_t filter, UINT first, UINT last, bool remove) {
    note_drained(t);
    serve_sends(t);
    display_poll(t);
    if (t.forwarded_count.load(std::memory_order_acquire) > 0) take_forwarded_input(t);
    auto matches = [&](const std::pair<uint64_t, MSG>& p) {
        return filter_passes(t, filter, p.second.hwnd.id()) && in_range(p.second.message, first, last);
    };
    // With no filter the oldest local message always matches, so the search is skipped.
    bool any = filter == 0 && first == 0 && last == 0;
    auto local = any ? t.local_posted.begin() : std::find_if(t.local_posted.begin(), t.local_posted.end(), matches);
    // The count spares the lock on the usual path, when no other thread has posted anything.
    if (t.remote_count.load(std::memory_order_acquire) > 0) {
        std::lock_guard<std::mutex> hold(t.lock);
        auto remote = std::find_if(t.posted.begin(), t.posted.end(), matches);
        // The number paired with each message decides between the two queues, lower first. With 7
        // at the local match and 5 at the remote one, the remote is taken; if the next remote is
        // 9, the local 7 comes before it.
        if (remote != t.posted.end() && (local == t.local_posted.end() || remote->first < local->first)) {
            *out = remote->second;
            if (remove) {
                t.posted.erase(remote);
                t.remote_count.store(t.posted.size(), std::memory_order_release);
            }
            return true;
        }
    }
    if (local != t.local_posted.end()) {
        *out = local->second;
        if (remove) {
            if (local == t.local_posted.begin())
                t.local_posted.pop_front();
            else
                t.local_posted.erase(local);
        }
        return true;
    }
    if (t.input && take_input(t, out, filter, first, last, remove)) return true;
    // WM_QUIT passes every range.
    if (t.quit) {
        *out = MSG{HWND(), WM_QUIT, static_cast<WPARAM>(t.quit_code), 0, GetTickCount(), POINT{0, 0}};
        // Quit is a flag, not a queued message, and is reached only when no matching posted
        // message or input is left. A peek leaves it set.
        if (remove) t.quit = false;
        return true;
    }
    if (t.invalid_windows > 0 && in_range(WM_PAINT, first, last)) {
        // Nothing is dequeued for a paint: the message is made from the window's update region, so
        // it comes again on each call until that region is empty. The first match in slot order
        // wins.
        for (window_rec* w : t.slots) {
            if (!w || w->update.empty() || !filter_passes(t, filter, w->id)) continue;
            *out = MSG{HWND(w->id), WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
            // Observers hear only of a removal, so a message peeked at and then taken is not
            // reported twice.
            if (remove && g_observer_count.load(std::memory_order_relaxed) > 0)
                notify_observers(observed_message{out->hwnd, WM_PAINT, 0, 0, t.tid, true});
            return true;
        }
    }
    // Timers come last, so one is delivered only when nothing else that matches is waiting.
    if (!t.timers.empty() && in_range(WM_TIMER, first, last) &&
        take_due_timer(t, port::monotonic_ms(), filter, remove, out)) {
        t.last_tick = out->time;
        if (remove && g_observer_count.load(std::memory_order_relaxed) > 0)
            notify_observers(observed_message{out->hwnd, WM_TIMER, out->wParam, out->lParam, t.tid, true});
        return true;
    }
    return false;
}

// True means only that the caller should look at the queue again, not that a message is there;
// callers therefore loop. False is returned only when the test kit's stall guard gives up.
bool wait_for_input(thread_state& t, const loop_rec* loop, uint32_t filter, UINT first, UINT last, uint64_t cap_due) {
    static const char name[] = "port::wait_for_input";
    // What this turn drew goes to the display before the loop sleeps; what
    // the display has meanwhile is taken first, without sleeping.
    store_present(t);
    int display = display_fd(t);
    if (display >= 0 && display_drain(t) > 0) return true;
    auto settings = test_settings();
    bool virtual_time = settings && settings->virtual_time;
    uint64_t now = port::monotonic_ms();
    t.last_tick = static_cast<DWORD>(now);
    uint64_t due = 0;
    bool have_timer = in_range(WM_TIMER, first, last) && next_timer_due(t, filter, &due);
    long long timeout = -1;
    // A timeout of -1 waits without end. A timer due at 1016 with the clock at 1000 gives 16; one
    // already overdue gives 0, so the poll returns at once.
    if (have_timer) timeout = due > now ? static_cast<long long>(due - now) : 0;
    // Under a virtual clock the multimedia timers' deadlines move time as
    // window timers do; what is due is handed to their thread first.
    port::deadline_source* deadlines = virtual_time ? port::current_deadline_source() : nullptr;
    uint64_t external = 0;
    if (deadlines && deadlines->next_deadline_ms(external)) {
        if (external <= now) {
            // Meeting a deadline may have queued something, so the caller looks again before any
            // sleep.
            deadlines->meet_deadlines(now);
            return true;
        }
        long long wait = static_cast<long long>(external - now);
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
        // Counts as a timer from here on, so that the cap below applies under a virtual clock too.
        have_timer = true;
    }
    // Under a virtual clock only timers move time on at once; with nothing
    // due, other threads get a bounded real time before the clock jumps to
    // the cap.
    if (cap_due && (!virtual_time || have_timer)) {
        // The nearer limit wins: a timer 500 ms off and a cap 200 ms off give 200.
        long long c = cap_due > now ? static_cast<long long>(cap_due - now) : 0;
        timeout = timeout < 0 ? c : std::min(timeout, c);
    }
    std::vector<pollfd> fds;
    // The order matters to the code after the poll: the wake descriptor is at 0, the watches
    // follow from 1, and the display, if there is one, is last.
    fds.push_back(pollfd{t.wake_fd, POLLIN, 0});
    // A copy, because a callback may call watch_fd or unwatch_fd and change t.watches while the
    // results are being walked.
    std::vector<watch_rec> watches = t.watches;
    for (const watch_rec& w : watches) fds.push_back(pollfd{w.fd, w.events, 0});
    if (display >= 0) fds.push_back(pollfd{display, POLLIN, 0});
    int r;
    // Reached only with nothing due. It polls in real time, bypassing port::poll_fds, so stall_ms
    // is a true span for other threads to act in.
    if (timeout < 0 && settings && settings->stall_ms) {
        r = ::poll(fds.data(), fds.size(), static_cast<int>(settings->stall_ms));
        if (r == 0 && cap_due) {
            // Nothing came and nothing is due before the cap: time runs to it.
            uint64_t at = port::monotonic_ms();
            // Only a fake clock can be advanced; the step is measured from the time read after the
            // poll, not from now.
            if (auto* fake = dynamic_cast<port::fake_clock*>(&port::current_clock()))
                if (cap_due > at) fake->advance(cap_due - at);
            return true;
        }
        if (r == 0) {
            std::string what = describe_loop(t, loop);
            log_line(log_level::error, name, "%s waits for input nobody scripted", what.c_str());
            if (settings->on_stall) settings->on_stall(what);
            return false;
        }
    } else {
        // The clamp keeps a far-off timer within poll's int argument, and -1 passes through it
        // unchanged.
        r = port::poll_fds(fds.data(), fds.size(), static_cast<int>(std::min<long long>(timeout, INT_MAX)));
    }
    // The clock may have reached the deadline during the wait, whether or not a descriptor was
    // ready.
    if (deadlines && deadlines->next_deadline_ms(external) && external <= port::monotonic_ms())
        deadlines->meet_deadlines(port::monotonic_ms());
    // A timeout and a failed or interrupted poll are treated alike: the results are not read and
    // the caller looks again.
    if (r <= 0) return true;
    if (fds[0].revents) t.drain_wake();
    if (display >= 0 && fds.back().revents) display_drain(t);
    for (size_t i = 1; i < 1 + watches.size(); ++i) {
        if (!fds[i].revents) continue;
        const watch_rec& w = watches[i - 1];
        // Only while it is still watched: an earlier callback may have stopped it.
        bool live = std::any_of(t.watches.begin(), t.watches.end(),
                                [&](const watch_rec& x) { return x.serial == w.serial; });
        // The copied record shares ownership of the callback, so the function outlives its own
        // call even if it stops its own watch.
        if (live) (*w.callback)(w.fd, fds[i].revents);
    }
    return true;
}

}  // namespace ui

const char* loop_kind_name(loop_kind kind) {
    switch (kind) {
    case loop_kind::dialog:
        return "dialog";
    case loop_kind::message_box:
        return "message box";
    case loop_kind::property_sheet:
        return "property sheet";
    case loop_kind::common_dialog:
        return "common dialog";
    case loop_kind::menu:
        return "menu";
    case loop_kind::drag_drop:
        return "drag and drop";
    case loop_kind::move_size:
        return "move or size";
    case loop_kind::test:
        return "test";
    case loop_kind::context_help:
        return "context help";
    }
    return "?";
}

// Returns the result given to end_modal_loop, or -1 if the owner is invalid or destroyed, WM_QUIT
// arrives, or the wait gives up. Loops nest: a handler dispatched here may run another on the same
// thread.
int run_modal_loop(win::HWND owner, loop_kind kind) {
    static const char name[] = "port::run_modal_loop";
    using namespace ui;
    using namespace win;
    thread_state& t = current();
    if (owner && !checked_window(t, owner, name)) return -1;
    loop_rec loop;
    loop.owner = owner.id();
    loop.kind = kind;
    // The record lives on this stack frame, so every way out of the loop must reach the erase at
    // the end.
    t.loops.push_back(&loop);
    // A loop without an owner is never gone.
    auto owner_gone = [&] { return owner && !own_window(t, owner.id()); };
    bool idle = true;
    LPARAM idle_count = 0;
    for (;;) {
        MSG m;
        // Idle phase: while a peek finds nothing, the owner is kicked with a rising count until it
        // answers 0. The handler may end the loop or destroy the owner, so both are tested again
        // on each round and once more after it.
        while (idle && !loop.ended && !get_message(t, &m, 0, 0, 0, false)) {
            if (!owner || owner_gone()) {
                idle = false;
                break;
            }
            if (!SendMessage(owner, WM_KICKIDLE, MSGF_DIALOGBOX, idle_count++)) idle = false;
        }
        if (loop.ended) break;
        if (owner_gone()) {
            log_line(log_level::error, name, "the owner %#x of a %s loop was destroyed before the loop ended",
                     owner.id(), loop_kind_name(kind));
            loop.result = -1;
            break;
        }
        if (!get_message(t, &m, 0, 0, 0, true)) {
            if (!wait_for_input(t, &loop, 0, 0, 0, 0)) {
                loop.result = -1;
                break;
            }
            continue;
        }
        if (m.message == WM_QUIT) {
            // The outer loop ends too.
            PostQuitMessage(static_cast<int>(m.wParam));
            loop.result = -1;
            break;
        }
        // A message a filter takes is neither translated nor dispatched, but still counts for the
        // idle test below.
        if (!filters_messages(kind) || !filter_message(&m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (loop.ended) break;
        // Paints and system timers do not restart the kicks; otherwise a kick that causes
        // repainting would bring on another round, and so on.
        if (is_idle_message(m)) {
            idle = true;
            idle_count = 0;
        }
    }
    // Erased by address, so other loops' records stay.
    t.loops.erase(std::remove(t.loops.begin(), t.loops.end(), &loop), t.loops.end());
    return loop.result;
}

// Searches from the innermost loop outwards and only marks the record; run_modal_loop leaves when
// it next tests the flag. Loops already marked are passed over, so with two nested loops of one
// owner a second call ends the outer one. Only loops of the calling thread are found.
win::BOOL end_modal_loop(win::HWND hwnd, int result) {
    static const char name[] = "port::end_modal_loop";
    using namespace ui;
    thread_state& t = current();
    for (auto it = t.loops.rbegin(); it != t.loops.rend(); ++it) {
        if ((*it)->owner == hwnd.id() && !(*it)->ended) {
            (*it)->ended = true;
            (*it)->result = result;
            return win::TRUE;
        }
    }
    log_line(log_level::error, name, "window %#x runs no loop", hwnd.id());
    win::SetLastError(win::ERROR_INVALID_PARAMETER);
    return win::FALSE;
}

// Blocks the caller but keeps serving sends: a worker waiting for this thread's answer would
// otherwise never reach the state done() tests for. No posted message is dispatched here.
bool wait_pumping_sends(const std::function<bool()>& done, std::chrono::milliseconds cap) {
    using namespace ui;
    thread_state& t = current();
    auto settings = test_settings();
    // Under a virtual clock nothing moves time while this thread waits for
    // another, so the cap is real time then.
    bool real = settings && settings->virtual_time;
    auto now = [&] { return real ? real_ms() : port::monotonic_ms(); };
    uint64_t cap_ms = cap.count() > 0 ? static_cast<uint64_t>(cap.count()) : 0;
    uint64_t deadline = now() + cap_ms;
    for (;;) {
        serve_sends(t);
        // Tested before the deadline, so even a cap of 0 gets one look.
        if (done()) return true;
        uint64_t n = now();
        if (n >= deadline) return false;
        // At most 10 ms at a time, since done() may turn true without anything waking this thread.
        // With 3 ms left the slice is 3.
        int slice = static_cast<int>(std::min<uint64_t>(10, deadline - n));
        // The display's input is queued meanwhile, for the loop after.
        int display = display_fd(t);
        pollfd p[2] = {{t.wake_fd, POLLIN, 0}, {display, POLLIN, 0}};
        nfds_t count = display >= 0 ? 2 : 1;
        int r = real ? ::poll(p, count, slice) : port::poll_fds(p, count, slice);
        if (r > 0 && p[0].revents) t.drain_wake();
        if (r > 0 && count == 2 && p[1].revents) display_drain(t);
    }
}

// Belongs to the calling thread, whose waits in wait_for_input run the callback;
// wait_pumping_sends does not poll watches. A descriptor has one watch at most, so a second call
// replaces the first.
win::BOOL watch_fd(int fd, short events, std::function<void(int, short)> callback) {
    static const char name[] = "port::watch_fd";
    using namespace ui;
    if (fd < 0 || !callback) {
        log_line(log_level::error, name, "no descriptor or no callback (fd %d)", fd);
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE;
    }
    thread_state& t = current();
    t.watches.erase(std::remove_if(t.watches.begin(), t.watches.end(), [&](const watch_rec& w) { return w.fd == fd; }),
                    t.watches.end());
    watch_rec w;
    w.fd = fd;
    w.events = events;
    // Never reused within the thread, which lets wait_for_input tell a replaced watch from the one
    // it polled.
    w.serial = ++t.watch_serial;
    w.callback = std::make_shared<std::function<void(int, short)>>(std::move(callback));
    t.watches.push_back(std::move(w));
    return win::TRUE;
}

// A descriptor that is not watched is an error for the caller: FALSE with ERROR_INVALID_PARAMETER.
win::BOOL unwatch_fd(int fd) {
    using namespace ui;
    thread_state& t = current();
    auto before = t.watches.size();
    t.watches.erase(std::remove_if(t.watches.begin(), t.watches.end(), [&](const watch_rec& w) { return w.fd == fd; }),
                    t.watches.end());
    if (t.watches.size() != before) return win::TRUE;
    win::SetLastError(win::ERROR_INVALID_PARAMETER);
    return win::FALSE;
}

// A null filter or one already present is ignored, the latter even with a different rank. Filters
// are not removed again, and at most max_filters fit.
void add_message_filter(int rank, message_filter filter) {
    static const char name[] = "port::add_message_filter";
    using namespace ui;
    if (!filter) return;
    std::lock_guard<std::mutex> hold(g_filter_lock);
    int n = g_filter_count.load();
    for (int i = 0; i < n; ++i)
        if (g_filters[i].load() == filter) return;
    if (n == max_filters) {
        log_line(log_level::error, name, "no room for another message filter (rank %d)", rank);
        return;
    }
    // Readers see a slot filled before the count that covers it.
    int at = n;
    // Moves higher ranks up one slot to open a gap: adding rank 2 to ranks 1 and 3 shifts 3 and
    // fills the middle. Equal ranks are not moved, so they keep the order they were added in.
    while (at > 0 && g_filter_ranks[at - 1] > rank) {
        g_filters[at].store(g_filters[at - 1].load());
        g_filter_ranks[at] = g_filter_ranks[at - 1];
        --at;
    }
    g_filters[at].store(filter);
    g_filter_ranks[at] = rank;
    g_filter_count.store(n + 1);
}

bool filter_message(win::MSG* msg) {
    using namespace ui;
    int n = g_filter_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        message_filter f = g_filters[i].load(std::memory_order_relaxed);
        // The first filter to return true consumes the message; those of higher rank do not see
        // it.
        if (f && f(msg)) return true;
    }
    return false;
}

void set_loop_test_settings(std::shared_ptr<const loop_test_settings> settings) {
    std::lock_guard<std::mutex> hold(ui::g_settings_lock);
    ui::g_settings = std::move(settings);
}

// Unlike run_modal_loop it has no owner and sends no idle kicks. Returns whether done() held, and
// false when the cap or the stall guard ended the loop.
bool run_loop_until(const std::function<bool()>& done, uint64_t cap_ms) {
    using namespace ui;
    using namespace win;
    thread_state& t = current();
    loop_rec loop;
    loop.kind = loop_kind::test;
    t.loops.push_back(&loop);
    // At least 1 ms, which also keeps cap_due from being 0 on a clock that starts at 0:
    // wait_for_input takes 0 as no cap.
    uint64_t cap_due = port::monotonic_ms() + std::max<uint64_t>(cap_ms, 1);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        MSG m;
        if (get_message(t, &m, 0, 0, 0, true)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                // Quit ends the loop early, but the last message handled may have met the
                // condition, so it is asked once more.
                result = done();
                break;
            }
            if (!filter_message(&m)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            continue;
        }
        // Looked at only when the queue is empty, so messages already waiting are handled before
        // the cap ends the loop.
        if (port::monotonic_ms() >= cap_due) break;
        if (!wait_for_input(t, &loop, 0, 0, 0, cap_due)) break;
    }
    t.loops.erase(std::remove(t.loops.begin(), t.loops.end(), &loop), t.loops.end());
    return result;
}

namespace win {

// Peeks without removing, so the message stays for the caller to take and one already queued
// returns at once. FALSE means the stall guard gave up; no loop record exists, so it reports the
// thread's own message loop.
BOOL WaitMessage() {
    using namespace ui;
    thread_state& t = current();
    MSG m;
    while (!get_message(t, &m, 0, 0, 0, false))
        if (!wait_for_input(t, nullptr, 0, 0, 0, 0)) return FALSE;
    return TRUE;
}

}  // namespace win
}  // namespace port
