// Messages: sends on the same thread and across threads, posts, the queue
// and its order, registered message names, the update region, observers.
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "port/core/config.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/gdi/surface.h"
#include "port/ui/ui_internal.h"

namespace port {
namespace ui {

// Carries window messages within a thread and between threads. A send to the caller's own window
// runs its procedure at once through deliver; a send to another thread's window is queued there as
// a shared record, and the sender serves its own incoming sends until complete_send marks that
// record done. Posts wait in two lists per thread, one used by the owner without a lock and one
// filled by other threads under the thread's lock, numbered from one shared counter. Atomic counts
// kept beside the locked lists let a reader skip the lock when nothing waits. Update regions
// change through set_update, which keeps the thread's count of invalid windows in step.
std::atomic<int> g_observer_count{0};

namespace {

using namespace win;

struct observers {
    std::mutex lock;
    int next = 1;
    // Each function is held by a shared pointer, so a copy of the list taken by notify_observers
    // keeps it alive even if it is removed during the calls.
    std::vector<std::pair<int, std::shared_ptr<std::function<void(const observed_message&)>>>> list;
};

observers& obs() {
    // Never deleted, so a thread still running while the process exits can go on using it.
    static observers* o = new observers;
    return *o;
}

struct message_names {
    std::mutex lock;
    std::unordered_map<std::string, UINT> numbers;
    // Numbers are handed out upwards from 0xC000 to 0xFFFF, the platform's range for registered
    // messages, and are not given back.
    UINT next = 0xC000;
};

message_names& names() {
    static message_names* n = new message_names;
    return *n;
}

// How many posted messages a thread's queue holds at most; read once per
// thread, so that a setting changed later takes effect on new threads.
size_t post_limit(thread_state& t) {
    // Zero stands for "not read yet", which is one reason a configured zero is refused below.
    size_t limit = t.post_limit.load(std::memory_order_relaxed);
    if (limit) return limit;
    std::string text = config_value("ui.post_queue_limit", "10000");
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the value, so "-1" would read as the largest
    // possible count; the sign is therefore tested apart. Text such as "12x" fails because the
    // parse stops before its end.
    if (end == text.c_str() || *end != '\0' || n == 0 || text[0] == '-') {
        log_line(log_level::error, "port::PostMessage", "ui.post_queue_limit \"%s\" is not a positive count; 10000 it is",
                 text.c_str());
        n = 10000;
    }
    limit = static_cast<size_t>(n);
    t.post_limit.store(limit, std::memory_order_relaxed);
    return limit;
}

enum class post_result { queued, gone, full };

// A full queue fails the post with the platform's quota error. A flood of
// posts into it is logged once, when it fills (and once more with their
// count when it drains), not once a post.
post_result refuse(const char* name, int tid, UINT message, uint64_t refused_before) {
    // The callers pass the count as it was before this refusal, so the first of a flood arrives as
    // 0 and is logged, and later ones pass silently until note_drained resets the count.
    if (refused_before == 0)
        log_line(log_level::error, name,
                 "the queue of thread %d is full; message %u not posted, nor any other until it drains", tid, message);
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return post_result::full;
}

// The thread's own posts and other threads' are kept apart (see thread_state)
// and each side is held to the limit: another thread cannot see the owner's
// side without a lock on every take.
post_result post_to(const char* name, thread_state& target, bool same_thread, MSG m) {
    size_t limit = post_limit(target);
    if (same_thread) {
        if (target.local_posted.size() >= limit) return refuse(name, target.tid, m.message, target.local_refused++);
        // Without a locked increment: a post racing with another thread's may
        // share its number, and posts made at the same time have no order.
        uint64_t seq = target.post_seq.load(std::memory_order_relaxed);
        target.post_seq.store(seq + 1, std::memory_order_relaxed);
        target.local_posted.emplace_back(seq, m);
        return post_result::queued;
    }
    bool full = false;
    uint64_t refused_before = 0;
    {
        // The gone test, the size test and the insertion share one hold of the lock; otherwise two
        // posting threads could both take the last free place.
        std::lock_guard<std::mutex> hold(target.lock);
        if (target.gone) return post_result::gone;
        if (target.posted.size() >= limit) {
            full = true;
            // Counted under the same lock that note_drained holds when it resets the count, so a
            // refusal falls clearly before or after the reset.
            refused_before = target.remote_refused.fetch_add(1, std::memory_order_relaxed);
        } else {
            uint64_t seq = target.post_seq.fetch_add(1, std::memory_order_relaxed);
            target.posted.emplace_back(seq, m);
            target.remote_count.store(target.posted.size(), std::memory_order_release);
        }
    }
    // Logging and waking both wait until the lock is released, so neither holds up the target
    // thread.
    if (full) return refuse(name, target.tid, m.message, refused_before);
    target.wake();
    return post_result::queued;
}

void drained_line(int tid, const char* whose, uint64_t refused) {
    log_line(log_level::error, "port::GetMessage", "the queue of thread %d has room again; %llu %s posts were refused",
             tid, static_cast<unsigned long long>(refused), whose);
}

}  // namespace

// Reports the end of a flood once a list is down to half the limit, not at the first free place:
// with a limit of 10000, a list of 5001 stays quiet and one of 5000 is reported. Without that gap
// a queue hovering at its limit would log again and again. It must run on t's own thread, since
// the local list and its count have no lock.
void note_drained(thread_state& t) {
    const size_t room = t.post_limit.load(std::memory_order_relaxed) / 2;
    if (t.local_refused != 0 && t.local_posted.size() <= room) {
        drained_line(t.tid, "of its own", t.local_refused);
        t.local_refused = 0;
    }
    // The usual case, nothing refused, ends here without taking the lock.
    if (t.remote_refused.load(std::memory_order_relaxed) == 0) return;
    uint64_t refused = 0;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        if (t.posted.size() > room) return;
        refused = t.remote_refused.exchange(0, std::memory_order_relaxed);
    }
    if (refused) drained_line(t.tid, "other threads'", refused);
}

// The result and error are plain fields, so they must be written before the release store of done;
// the sender's acquire load then sees them. The wake comes last, because a sender woken before
// done is set could find nothing finished and go back to sleep.
void complete_send(const std::shared_ptr<sent_rec>& s, LRESULT result, DWORD error) {
    s->result = result;
    s->error = error;
    s->done.store(true, std::memory_order_release);
    s->sender->wake();
}

// The functions are called from a copy, after the lock is released, so an observer may add or
// remove observers without deadlock. One removed meanwhile can still get the message under way.
void notify_observers(const observed_message& m) {
    std::vector<std::shared_ptr<std::function<void(const observed_message&)>>> list;
    {
        std::lock_guard<std::mutex> hold(obs().lock);
        for (auto& o : obs().list) list.push_back(o.second);
    }
    for (auto& o : list) (*o)(m);
}

// Runs the window's procedure on its own thread. The call may erase the record, so a caller that
// needs w afterwards must hold its own reference, as DispatchMessage does for a paint.
LRESULT deliver(thread_state& t, window_rec* w, UINT message, WPARAM wp, LPARAM lp, int sender_tid, bool notify) {
    if (notify && g_observer_count.load(std::memory_order_relaxed) > 0)
        notify_observers(observed_message{HWND(w->id), message, wp, lp, sender_tid, false});
    // Counts nested calls: a procedure that sends to its own window takes this from 1 to 2 and
    // back, and a window that died meanwhile keeps its record until the outermost call brings it
    // to 0.
    ++w->calls;
    WNDPROC proc = w->proc;
    LRESULT r = proc ? proc(HWND(w->id), message, wp, lp) : DefWindowProc(HWND(w->id), message, wp, lp);
    if (--w->calls == 0 && w->dead) t.windows.erase(w->id);  // the record's last use
    return r;
}

// Answers the sends waiting for this thread, oldest first, and tells whether there were any. The
// lock is dropped before each procedure runs, since that procedure may send messages itself and
// come back here.
bool serve_sends(thread_state& t) {
    bool served = false;
    for (;;) {
        if (t.incoming_count.load(std::memory_order_acquire) == 0) return served;
        std::shared_ptr<sent_rec> s;
        {
            std::lock_guard<std::mutex> hold(t.lock);
            if (t.incoming.empty()) return served;
            s = std::move(t.incoming.front());
            t.incoming.pop_front();
            t.incoming_count.store(t.incoming.size(), std::memory_order_release);
        }
        served = true;
        // The window is looked up again now, as it may have gone since the send was queued; the
        // sender then gets an error, not an endless wait.
        window_rec* w = own_window(t, s->hwnd);
        if (!w) {
            complete_send(s, 0, ERROR_INVALID_WINDOW_HANDLE);
            continue;
        }
        LRESULT r = deliver(t, w, s->message, s->w, s->l, s->sender_tid, true);
        complete_send(s, r, 0);
    }
}

// Removes what is still queued for a window. It must run on t's own thread, because the local list
// is changed without the lock.
void drop_window_queue(thread_state& t, uint32_t id) {
    std::deque<std::shared_ptr<sent_rec>> failed;
    {
        auto for_window = [&](const std::pair<uint64_t, MSG>& p) { return p.second.hwnd.id() == id; };
        t.local_posted.erase(std::remove_if(t.local_posted.begin(), t.local_posted.end(), for_window),
                             t.local_posted.end());
        std::lock_guard<std::mutex> hold(t.lock);
        t.posted.erase(std::remove_if(t.posted.begin(), t.posted.end(), for_window), t.posted.end());
        t.remote_count.store(t.posted.size(), std::memory_order_release);
        for (auto it = t.incoming.begin(); it != t.incoming.end();) {
            if ((*it)->hwnd == id) {
                // Copied before the erase, so the record survives to be completed once the lock is
                // released.
                failed.push_back(*it);
                it = t.incoming.erase(it);
            } else {
                ++it;
            }
        }
        t.incoming_count.store(t.incoming.size(), std::memory_order_release);
    }
    // Their senders learn the window is gone instead of waiting for ever.
    for (auto& s : failed) complete_send(s, 0, ERROR_INVALID_WINDOW_HANDLE);
}

// Replaces the update region and moves the thread's count only when the region changes between
// empty and not empty: adding a rectangle to a region that already has one leaves the count alone,
// and removing the last one takes 1 off. Writing w->update directly would let the count drift. An
// emptied region also cancels a pending erase.
void set_update(thread_state& t, window_rec* w, std::vector<RECT> region) {
    bool was = !w->update.empty();
    w->update = std::move(region);
    bool is = !w->update.empty();
    if (was != is) t.invalid_windows += is ? 1 : -1;
    if (!is) w->erase_pending = false;
}

void invalidate_all(thread_state& t, window_rec* w) {
    RECT c = window_client_area(w);
    // A client area without width or height has nothing to paint, so the window's update state is
    // left as it was.
    if (c.right > 0 && c.bottom > 0) {
        set_update(t, w, {c});
        w->erase_pending = true;
    }
}

}  // namespace ui

int add_message_observer(std::function<void(const observed_message&)> observer) {
    using namespace ui;
    std::lock_guard<std::mutex> hold(obs().lock);
    int id = obs().next++;
    obs().list.emplace_back(id, std::make_shared<std::function<void(const observed_message&)>>(std::move(observer)));
    // Changed while the lock is held, so the count follows the list; senders and posters read it
    // without the lock to skip notification when nobody listens.
    g_observer_count.fetch_add(1);
    return id;
}

void remove_message_observer(int id) {
    using namespace ui;
    std::lock_guard<std::mutex> hold(obs().lock);
    auto& l = obs().list;
    auto before = l.size();
    l.erase(std::remove_if(l.begin(), l.end(), [&](const auto& o) { return o.first == id; }), l.end());
    // An unknown or already removed id erases nothing and must not lower the count.
    if (l.size() != before) g_observer_count.fetch_sub(1);
}

namespace win {
using namespace ui;

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    static const char name[] = "port::SendMessage";
    thread_state& t = current();
    // A window of the calling thread gets a plain nested call, ahead of anything in the queue.
    if (window_rec* w = own_window(t, hwnd.id())) return deliver(t, w, message, wp, lp, t.tid, true);
    auto w = any_window(hwnd.id());
    if (!w) {
        log_line(log_level::error, name, "no such window %#x (message %u)", hwnd.id(), message);
        return 0;
    }
    thread_state& target = *w->thread;
    auto s = std::make_shared<sent_rec>();
    s->hwnd = hwnd.id();
    s->message = message;
    s->w = wp;
    s->l = lp;
    s->sender_tid = t.tid;
    s->sender = current_shared();
    {
        // Checking gone and queueing under one lock keeps a record from being added to a thread
        // already marked as ended, where it would wait unanswered.
        std::lock_guard<std::mutex> hold(target.lock);
        if (target.gone) {
            log_line(log_level::error, name, "the thread of window %#x has ended (message %u)", hwnd.id(), message);
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        target.incoming.push_back(s);
        target.incoming_count.store(target.incoming.size(), std::memory_order_release);
    }
    target.wake();
    // Serve sends made to this thread meanwhile, or two threads sending to
    // each other would wait for ever.
    while (!s->done.load(std::memory_order_acquire)) {
        if (serve_sends(t)) continue;
        // Tested again because the answer may have come while serve_sends found nothing to do; the
        // poll below has no timeout.
        if (s->done.load(std::memory_order_acquire)) break;
        // The display's input is queued meanwhile, for the loop after.
        int display = display_fd(t);
        struct pollfd p[2] = {{t.wake_fd, POLLIN, 0}, {display, POLLIN, 0}};
        // Without a display descriptor, the second entry is left out of the poll.
        nfds_t count = display >= 0 ? 2 : 1;
        if (::poll(p, count, -1) <= 0) continue;
        // Drained before the loop looks at done and the incoming sends again; the other order
        // could swallow a wake meant for work not yet seen.
        if (p[0].revents) t.drain_wake();
        if (count == 2 && p[1].revents) display_drain(t);
    }
    // The error field tells a failed send apart from a procedure that answered 0.
    if (s->error) {
        log_line(log_level::error, name, "window %#x went away before it answered message %u", hwnd.id(), message);
        SetLastError(s->error);
        return 0;
    }
    return s->result;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    static const char name[] = "port::PostMessage";
    thread_state& t = current();
    MSG m{hwnd, message, wp, lp, t.last_tick, POINT{0, 0}};
    // A null window makes this a post to the calling thread itself, a path that does not notify
    // observers.
    if (!hwnd) return PostThreadMessage(static_cast<DWORD>(t.tid), message, wp, lp);
    if (own_window(t, hwnd.id())) {
        // Observers hear of the post before it is queued, so they also see one that a full queue
        // then refuses.
        if (g_observer_count.load(std::memory_order_relaxed) > 0)
            notify_observers(observed_message{hwnd, message, wp, lp, t.tid, true});
        return post_to(name, t, true, m) == post_result::queued ? TRUE : FALSE;
    }
    auto w = any_window(hwnd.id());
    if (!w) {
        log_line(log_level::error, name, "no such window %#x (message %u)", hwnd.id(), message);
        return FALSE;
    }
    if (g_observer_count.load(std::memory_order_relaxed) > 0)
        notify_observers(observed_message{hwnd, message, wp, lp, t.tid, true});
    post_result r = post_to(name, *w->thread, false, m);
    // refuse has already set the error and done any logging.
    if (r == post_result::full) return FALSE;
    if (r == post_result::gone) {
        log_line(log_level::error, name, "the thread of window %#x has ended (message %u)", hwnd.id(), message);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessage(DWORD thread_id, UINT message, WPARAM wp, LPARAM lp) {
    static const char name[] = "port::PostThreadMessage";
    thread_state& t = current();
    MSG m{HWND(), message, wp, lp, t.last_tick, POINT{0, 0}};
    if (thread_id == static_cast<DWORD>(t.tid))
        return post_to(name, t, true, m) == post_result::queued ? TRUE : FALSE;
    auto target = find_thread(static_cast<int>(thread_id));
    // A thread that is not found and one that has ended are reported alike.
    post_result r = target ? post_to(name, *target, false, m) : post_result::gone;
    if (r == post_result::full) return FALSE;
    if (r == post_result::gone) {
        log_line(log_level::error, name, "no thread %u with a queue (message %u)", thread_id, message);
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

// Sets a flag and queues nothing, so a full queue cannot refuse it; a second call replaces the
// exit code.
void PostQuitMessage(int exit_code) {
    thread_state& t = current();
    t.quit = true;
    t.quit_code = exit_code;
}

UINT RegisterWindowMessage(const char* message_name) {
    static const char name[] = "port::RegisterWindowMessage";
    if (!message_name || !*message_name) {
        log_line(log_level::error, name, "no message name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Names that lower_name turns into the same text share a number. The first name registered
    // gets 0xC000, the next new one 0xC001, and asking for the first again gives 0xC000.
    std::string key = lower_name(message_name);
    // Held from the lookup to the insertion, so two threads registering the same new name get one
    // number.
    std::lock_guard<std::mutex> hold(names().lock);
    auto it = names().numbers.find(key);
    if (it != names().numbers.end()) return it->second;
    if (names().next > 0xFFFF) {
        log_line(log_level::error, name, "no message number left for \"%s\"", message_name);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    UINT number = names().next++;
    names().numbers.emplace(std::move(key), number);
    return number;
}

// Has three outcomes: -1 for a null pointer or a refused filter window, FALSE for WM_QUIT, TRUE
// otherwise. A loop that tests only for non-zero therefore keeps running on -1.
BOOL GetMessage(MSG* out, HWND filter, UINT first, UINT last) {
    static const char name[] = "port::GetMessage";
    thread_state& t = current();
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (filter && !checked_window(t, filter, name)) return -1;
    // A wait that ends does not prove that a message passing the filter is there, so the queue is
    // asked again each time.
    while (!get_message(t, out, filter.id(), first, last, true)) {
        if (!wait_for_input(t, nullptr, filter.id(), first, last, 0)) {
            // The test kit's stall guard ended the wait: end the caller's loop.
            *out = MSG{HWND(), WM_QUIT, 0, 0, GetTickCount(), POINT{0, 0}};
            return FALSE;
        }
    }
    return out->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* out, HWND filter, UINT first, UINT last, UINT remove) {
    static const char name[] = "port::PeekMessage";
    thread_state& t = current();
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (filter && !checked_window(t, filter, name)) return FALSE;
    // Does not wait, and WM_QUIT counts as a message found, so it gives TRUE here where GetMessage
    // gives FALSE. Of the remove flags, PM_REMOVE alone is looked at.
    return get_message(t, out, filter.id(), first, last, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    static const char name[] = "port::DispatchMessage";
    if (!msg) return 0;
    thread_state& t = current();
    note_key_message(t, *msg);
    if (msg->message == WM_TIMER && msg->lParam) {
        // A timer procedure runs only while its timer lives.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        const timer_rec* r = t.timers.find(msg->hwnd.id(), msg->wParam);
        // Comparing the procedure as well as the id drops a queued WM_TIMER whose timer has since
        // been set again with another procedure.
        if (r && r->proc == proc) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    window_rec* w = own_window(t, msg->hwnd.id());
    if (!w) {
        // Tells a window that belongs to another thread apart from one that does not exist;
        // neither gets the message.
        if (any_window(msg->hwnd.id())) SetLastError(ERROR_ACCESS_DENIED);
        log_line(log_level::error, name, "no window %#x of this thread (message %u)", msg->hwnd.id(), msg->message);
        return 0;
    }
    // Observers are not notified here: a message posted to a window was already shown to them by
    // PostMessage.
    if (msg->message != WM_PAINT) return deliver(t, w, msg->message, msg->wParam, msg->lParam, t.tid, false);
    // Holds the record through the call, since deliver may erase it from the table and w->dead is
    // read afterwards.
    auto keep = t.windows[w->id];
    LRESULT r = deliver(t, w, msg->message, msg->wParam, msg->lParam, t.tid, false);
    // A handler that does not validate must not be asked to paint for ever.
    if (!w->dead) set_update(t, w, {});
    return r;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::ValidateRect");
    if (!w) return FALSE;
    if (!rect)
        set_update(t, w, {});
    else
        set_update(t, w, gdi::region_combine(w->update, {*rect}, RGN_DIFF));
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase) {
    thread_state& t = current();
    window_rec* w = checked_window(t, hwnd, "port::GetUpdateRect");
    if (!w) return FALSE;
    if (erase) erase_now(t, w);
    // Gives the bounding box, which can cover more than the region: (0,0)-(10,10) and
    // (50,50)-(60,60) give (0,0)-(60,60).
    if (out) *out = gdi::region_box(w->update);
    return w->update.empty() ? FALSE : TRUE;
}

}  // namespace win

}  // namespace port
