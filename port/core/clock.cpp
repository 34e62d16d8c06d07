/*
 * Supplies the time, sleeps and descriptor waits behind the clock_source seam, from the installed
 * clock or, when there is none, from the kernel's clocks. The installed clock and deadline source
 * are bare atomic pointers that are not owned here, so whoever installs one keeps it alive while
 * it may be used. The fake clock holds its times in atomics, and its sleeps and timed waits go
 * through advance(), which moves wall and monotonic time together.
 */
#include "port/core/clock.h"

#include <poll.h>

#include <atomic>
#include <ctime>
#include <cerrno>

namespace port {
namespace {

class system_clock_class : public clock_source {
public:
    int64_t wall_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    uint64_t monotonic_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
    }
    void sleep_ms(uint32_t ms) override {
        // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        // A signal ends nanosleep early with the rest written back to ts, so the loop sleeps on
        // for what is left.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

system_clock_class& system_clock() {
    static system_clock_class c;
    return c;
}

std::atomic<clock_source*> g_override{nullptr};
std::atomic<deadline_source*> g_deadlines{nullptr};

}  // namespace

clock_source& current_clock() {
    // Pairs with the release store in set_clock: a thread that sees the pointer also sees the
    // clock fully built.
    clock_source* c = g_override.load(std::memory_order_acquire);
    return c ? *c : system_clock();
}

void set_clock(clock_source* clock) { g_override.store(clock, std::memory_order_release); }

deadline_source* current_deadline_source() { return g_deadlines.load(std::memory_order_acquire); }
void set_deadline_source(deadline_source* source) { g_deadlines.store(source, std::memory_order_release); }

struct fake_clock::state {
    std::atomic<int64_t> wall;
    std::atomic<uint64_t> mono{1000};
    std::atomic<uint64_t> slept{0};
};

fake_clock::fake_clock(int64_t start_wall_ms) : s_(new state) {
    s_->wall = start_wall_ms;
}
fake_clock::~fake_clock() { delete s_; }
int64_t fake_clock::wall_ms() { return s_->wall.load(); }
uint64_t fake_clock::monotonic_ms() { return s_->mono.load(); }
void fake_clock::sleep_ms(uint32_t ms) {
    s_->slept += ms;
    advance(ms);
}
void fake_clock::advance(uint64_t ms) {
    s_->wall += static_cast<int64_t>(ms);
    s_->mono += ms;
}
uint64_t fake_clock::slept_ms() const { return s_->slept.load(); }

int clock_source::poll_fds(struct pollfd* fds, unsigned long count, int timeout_ms) {
    return ::poll(fds, static_cast<nfds_t>(count), timeout_ms);
}

int fake_clock::poll_fds(struct pollfd* fds, unsigned long count, int timeout_ms) {
    int r = ::poll(fds, static_cast<nfds_t>(count), 0);
    if (r != 0 || timeout_ms == 0) return r;
    if (timeout_ms < 0) return ::poll(fds, static_cast<nfds_t>(count), -1);
    // Goes to advance() and not sleep_ms(), so waits for descriptors do not count in slept_ms().
    advance(static_cast<uint64_t>(timeout_ms));
    return 0;
}

}  // namespace port
