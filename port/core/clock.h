// The one seam through which the system reads the clock and sleeps, so that
// tests can run long retry paths (10 s x 20 and the like) in milliseconds.
#pragma once
#include <cstdint>

struct pollfd;

class port_clock_class {
public:
    virtual ~port_clock_class() = default;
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
port_clock_class& port_clock();
// Installs a replacement (nullptr restores the system clock). Not thread-safe:
// install it before the threads that use it start.
void port_set_clock(port_clock_class* clock);

inline int64_t port_wall_ms() { return port_clock().wall_ms(); }
inline uint64_t port_monotonic_ms() { return port_clock().monotonic_ms(); }
inline void port_sleep_ms(uint32_t ms) { port_clock().sleep_ms(ms); }
inline int port_poll(struct pollfd* fds, unsigned long count, int timeout_ms) {
    return port_clock().poll_fds(fds, count, timeout_ms);
}

// A clock for tests: sleeping advances time at once instead of waiting.
class port_fake_clock_class : public port_clock_class {
public:
    explicit port_fake_clock_class(int64_t start_wall_ms = 1700000000000LL);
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
    ~port_fake_clock_class() override;
    port_fake_clock_class(const port_fake_clock_class&) = delete;
    port_fake_clock_class& operator=(const port_fake_clock_class&) = delete;
};

// RAII installer for tests.
class port_clock_override {
public:
    explicit port_clock_override(port_clock_class* c) { port_set_clock(c); }
    ~port_clock_override() { port_set_clock(nullptr); }
    port_clock_override(const port_clock_override&) = delete;
    port_clock_override& operator=(const port_clock_override&) = delete;
};
