// The threads that deliver signals, so no sender waits for the network:
// each task serves a fixed group of hosts (signals to this machine have a
// task of their own) and delivers one signal at a time over a new
// connection. A signal that cannot be delivered is dropped together with
// every other pending signal of its host and port; nothing is retried.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/norva_socket.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "platform/qeb_signal.h"

// The plain client whose failed connections are logged at debug level only.
class norva_silent_tcp_client_class : public norva_tcp_client_class {
public:
    norva_silent_tcp_client_class(int32_t type, int32_t protocol) : norva_tcp_client_class(type, protocol) {}

    // 0, -1 invalid socket, -20 host not found, -7 refused or failed, or
    // the time-out code of the wait.
    int32_t connect(int32_t port, const char* host) override;
};

// A copy of the signal's fields, where it goes and within what time.
struct qeb_pending_signal {
    qeb_pending_signal(const qeb_signal_class& s, uint16_t p, const char* h, uint32_t t)
        : signal(s), port(p), host(h), timeout(t) {}

    qeb_signal_class signal;
    uint16_t port;
    norva_string_class host;
    uint32_t timeout;
};

class qeb_signal_sender_task : public norva_thread_class {
public:
    // The most distinct hosts the task serves (a negative limit never fills).
    explicit qeb_signal_sender_task(int32_t host_limit);
    ~qeb_signal_sender_task() override;

    // The delivery loop, until the task is stopped.
    void main() override;

    // 0 when the host is served here or has been added, 20003 when the task
    // is full.
    int add_host(const char* host);
    // 0 or 20002.
    int add_pending_signal(const qeb_signal_class& signal, const char* host, uint16_t port, uint32_t timeout);
    // Drops every pending signal of the host and port: 0.
    int remove_host(const char* host, int32_t port);

    int32_t host_limit() const { return host_limit_; }
    // Nothing waits and nothing is being delivered.
    bool idle();

    // Drops the tasks' pending signals (the number dropped is returned),
    // ends their threads and waits until each is gone; a task never started
    // is deleted here.
    static int32_t stop_and_join(const std::vector<qeb_signal_sender_task*>& tasks);

private:
    // Takes the oldest pending signal; false when stopped.
    bool take(std::unique_ptr<qeb_pending_signal>& out);
    void deliver(qeb_pending_signal& pending);

    norva_semaphore_class pending_count_{0};
    const int32_t host_limit_;
    norva_semaphore_class pending_lock_{1};
    norva_semaphore_class host_lock_{1};
    std::vector<norva_string_class> hosts_;
    std::deque<std::unique_ptr<qeb_pending_signal>> pending_;
    bool stopping_ = false;
    bool delivering_ = false;
};

// Ends every sender task: after up to grace_ms (on the clock seam) for what
// they hold to go, their pending signals are dropped (one line) and their
// threads joined. Sends afterwards start new tasks. For close-down, which
// lets the station's last signals go, and for tests.
void qeb_signal_sender_shutdown(uint32_t grace_ms = 0);
