// The one seam through which the system reads the clock and sleeps, so that
// tests can run long retry paths (10 s x 20 and the like) in milliseconds.
#pragma once
#include <cstdint>

struct pollfd;

namespace port {

class clock_source {
public:
    virtual ~clock_source() = default;
    // Wall-clock time in milliseconds since 1970-01-01 UTC.
    virtual int64_t wall_ms() = 0;
    // A clock that never goes back, in milliseconds from an arbitrary start.
    virtual uint64_t monotonic_ms() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
    // Waits for descriptors like poll() (timeout_ms < 0: without limit). A
    // timed wait is a sleep too, so it passes the seam.
    virtual int poll_fds(struct pollfd* fds, unsigned long count, int timeout_ms);
};

// The clock in force: the system's unless a test installed its own.
clock_source& current_clock();
// Installs a replacement (nullptr restores the system clock). Not thread-safe:
// install it before the threads that use it start.
void set_clock(clock_source* clock);

inline int64_t wall_ms() { return current_clock().wall_ms(); }
inline uint64_t monotonic_ms() { return current_clock().monotonic_ms(); }
inline void sleep_ms(uint32_t ms) { current_clock().sleep_ms(ms); }
inline int poll_fds(struct pollfd* fds, unsigned long count, int timeout_ms) {
    return current_clock().poll_fds(fds, count, timeout_ms);
}

// A clock for tests: sleeping advances time at once instead of waiting.
class fake_clock : public clock_source {
public:
    explicit fake_clock(int64_t start_wall_ms = 1700000000000LL);
    int64_t wall_ms() override;
    uint64_t monotonic_ms() override;
    void sleep_ms(uint32_t ms) override;
    // Looks once without waiting; when nothing is ready, a timed wait ends at
    // once with the clock moved on by its length (an unlimited one really waits).
    int poll_fds(struct pollfd* fds, unsigned long count, int timeout_ms) override;
    void advance(uint64_t ms);
    // Total time slept through this clock.
    uint64_t slept_ms() const;
private:
    struct state;
    state* s_;
public:
    ~fake_clock() override;
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;
};

// Deadlines kept outside the window system (the multimedia timers) that a
// GUI loop under a virtual clock must meet as it meets its window timers:
// the earliest due time, and the hand-over of everything due by a time,
// which returns when the callbacks of what was due have run.
class deadline_source {
public:
    virtual ~deadline_source() = default;
    virtual bool next_deadline_ms(uint64_t& due) = 0;
    virtual void meet_deadlines(uint64_t now_ms) = 0;
};
deadline_source* current_deadline_source();
void set_deadline_source(deadline_source* source);

// RAII installer for tests.
class clock_override {
public:
    explicit clock_override(clock_source* c) { set_clock(c); }
    ~clock_override() { set_clock(nullptr); }
    clock_override(const clock_override&) = delete;
    clock_override& operator=(const clock_override&) = delete;
};

}  // namespace port
