/*
 * Runs timer callbacks one after another on a single detached thread, started by the first event
 * set. Setting and killing edit a map of events under one mutex; the thread picks the earliest
 * entry, moves or removes it, then calls its callback with the mutex released. wake_ tells the
 * thread that there is something new to look at, and done_ tells waiters that a callback ended or
 * nothing is due. Under a fake clock, events fire against the time granted through meet_deadlines
 * instead of the real clock.
 */
#include "port/mm/mmsystem.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "port/core/clock.h"
#include "port/core/port_log.h"

namespace port::win {
namespace {

constexpr uint64_t k_ns_per_ms = 1000000;

bool virtual_time() { return dynamic_cast<port::fake_clock*>(&port::current_clock()) != nullptr; }

uint64_t real_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t now_ns() { return virtual_time() ? port::monotonic_ms() * k_ns_per_ms : real_ns(); }

struct timer_event {
    uint64_t due_ns;
    uint64_t period_ns;
    bool periodic;
    LPTIMECALLBACK callback;
    DWORD_PTR user;
};

class timer_thread : public port::deadline_source {
public:
    UINT set(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
        std::unique_lock<std::mutex> lock(mutex_);
        start_locked();
        const UINT id = next_id_++;
        // Widened before multiplying: the longest delay, 1000000 ms, is 10^12 ns and would
        // overflow 32 bits.
        const uint64_t period = static_cast<uint64_t>(delay) * k_ns_per_ms;
        events_[id] = timer_event{now_ns() + period, period, periodic, callback, user};
        wake_.notify_all();
        return id;
    }

    bool kill(UINT id) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (events_.erase(id) == 0) return false;
        // From another thread the kill waits for a running callback of that
        // id; from the callback itself it must not.
        if (std::this_thread::get_id() != thread_id_)
            done_.wait(lock, [&] { return running_ != id; });
        // The event removed may have been the last one due, which meet_deadlines is waiting to see
        // gone.
        done_.notify_all();
        return true;
    }

    size_t live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

    bool next_deadline_ms(uint64_t& due) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.empty()) return false;
        const uint64_t ns = earliest_locked()->second.due_ns;
        // Rounded up, so that granting the answer covers the event: 1,500,000 ns gives 2 ms, while
        // 1 ms would leave it not yet due.
        due = (ns + k_ns_per_ms - 1) / k_ns_per_ms;
        return true;
    }

    void meet_deadlines(uint64_t now_ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // A callback that gets here would wait for its own end, since running_ holds its id until
        // it returns.
        if (std::this_thread::get_id() == thread_id_) return;
        granted_ns_ = std::max(granted_ns_, now_ms * k_ns_per_ms);
        wake_.notify_all();
        // Real time bounds the wait: a callback that never returns must not
        // hold the loop for ever.
        done_.wait_for(lock, std::chrono::seconds(30), [&] {
            return running_ == 0 && (events_.empty() || earliest_locked()->second.due_ns > granted_ns_);
        });
    }

private:
    // The caller holds mutex_, so the new thread blocks at the top of run() until thread_id_ is
    // written and the first event is in the map.
    void start_locked() {
        if (started_) return;
        started_ = true;
        std::thread t([this] { run(); });
        thread_id_ = t.get_id();
        t.detach();
        port::set_deadline_source(this);
    }

    // events_ must not be empty, as callers dereference the result. On equal due times the lowest
    // id wins, the map being in id order.
    std::map<UINT, timer_event>::iterator earliest_locked() {
        return std::min_element(events_.begin(), events_.end(),
                                [](const auto& a, const auto& b) { return a.second.due_ns < b.second.due_ns; });
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (events_.empty()) {
                done_.notify_all();
                wake_.wait(lock);
                continue;
            }
            auto it = earliest_locked();
            const uint64_t due = it->second.due_ns;
            if (virtual_time()) {
                if (due > granted_ns_) {
                    done_.notify_all();
                    wake_.wait(lock);
                    continue;
                }
            } else {
                const uint64_t now = real_ns();
                if (due > now) {
                    // A new event ends the sleep through wake_; a kill does not, and the thread
                    // then wakes at the old time and looks afresh.
                    wake_.wait_for(lock, std::chrono::nanoseconds(due - now));
                    continue;
                }
            }
            const UINT id = it->first;
            // Copied, because once the lock is dropped the callback or another thread may erase
            // the entry.
            const timer_event event = it->second;
            // Rescheduled before the call, so a callback that kills its own id erases the entry
            // and it stays gone.
            if (event.periodic) {
                // Absolute deadlines; one that fell a whole period behind
                // starts again from now instead of firing in a burst.
                uint64_t next = due + event.period_ns;
                const uint64_t now = virtual_time() ? granted_ns_ : real_ns();
                // With a period of 10 ms and an event due at 10: at 25 the next is 20, fired late;
                // at 35, 20 + 10 <= 35 holds and the next is 45.
                if (next + event.period_ns <= now) next = now + event.period_ns;
                it->second.due_ns = next;
            } else {
                events_.erase(it);
            }
            running_ = id;
            lock.unlock();
            event.callback(id, 0, event.user, 0, 0);
            lock.lock();
            running_ = 0;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::map<UINT, timer_event> events_;
    UINT next_id_ = 1;
    // 0 means no callback is running; ids count from 1, which leaves 0 free.
    UINT running_ = 0;
    uint64_t granted_ns_ = 0;
    bool started_ = false;
    std::thread::id thread_id_;
};

// Never destroyed: the detached thread may outlive static destruction.
timer_thread& timers() {
    static timer_thread* t = new timer_thread;
    return *t;
}

}  // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return MMSYSERR_INVALPARAM;
    caps->wPeriodMin = MM_TIMER_PERIOD_MIN;
    caps->wPeriodMax = MM_TIMER_PERIOD_MAX;
    return TIMERR_NOERROR;
}

// The thread waits on absolute deadlines whatever the period asked: the
// calls only check it.
MMRESULT timeBeginPeriod(UINT period) {
    return period >= MM_TIMER_PERIOD_MIN && period <= MM_TIMER_PERIOD_MAX ? TIMERR_NOERROR : TIMERR_NOCANDO;
}
MMRESULT timeEndPeriod(UINT period) { return timeBeginPeriod(period); }

// The resolution is ignored, and of the flags just TIME_PERIODIC is looked at.
UINT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    static const char name[] = "timeSetEvent";
    if (!callback || delay < MM_TIMER_PERIOD_MIN || delay > MM_TIMER_PERIOD_MAX) {
        port::log_line(port::log_level::error, name, "refused: delay %u ms%s", delay, callback ? "" : ", no callback");
        return 0;
    }
    return timers().set(delay, callback, user, (flags & TIME_PERIODIC) != 0);
}

MMRESULT timeKillEvent(UINT id) { return timers().kill(id) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM; }

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return 0;
    frequency->QuadPart = 1000000000LL;
    return 1;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) return 0;
    // Under a fake clock this moves in steps of 1,000,000, as that clock is read in milliseconds.
    counter->QuadPart = static_cast<int64_t>(now_ns());
    return 1;
}

}  // namespace port::win

namespace port::mm {
size_t live_event_count() { return port::win::timers().live(); }
}  // namespace port::mm
