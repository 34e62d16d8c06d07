/*
 * Delivers queued signals over TCP from background threads. send_to_port_and_host picks the task
 * that serves the host, or starts a new one, and adds the signal to its list; the task's thread
 * takes the signals in order and opens one connection for each. The local host has a task of its
 * own, while other hosts share tasks up to a limit. Senders and a task's thread meet at the
 * pending list, its lock and a counting semaphore. qeb_signal_sender_shutdown detaches the tasks,
 * drops what is still queued and waits for the threads to end.
 */
#include "platform/qeb_signal_task.h"

#include <sys/socket.h>

#include <cstdlib>

#include "base/norva_log.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_status.h"
#include "platform/qvy_status.h"

namespace {

const char k_localhost[] = "localhost";
const uint32_t k_minimum_timeout = 10;

// The tasks of the process; the lock is held while a task is chosen or
// created and the signal queued.
struct task_state {
    norva_semaphore_class lock{1};
    std::vector<qeb_signal_sender_task*> tasks;
    // Kept apart from tasks, so other hosts are not placed on it; null until the first local
    // signal and again after a shutdown.
    qeb_signal_sender_task* local = nullptr;
};

task_state& tasks() {
    static task_state* s = new task_state;
    return *s;
}

// Signalled by each stopped task as its thread ends; never destroyed, so a
// thread still leaving it cannot outlive it.
norva_semaphore_class& finished() {
    static norva_semaphore_class* s = new norva_semaphore_class(0);
    return *s;
}

}  // namespace

// ---------------------------------------------------------------- the quiet client

int32_t norva_silent_tcp_client_class::connect(int32_t port, const char* host) {
    return connect_as("norva_silent_tcp_client_class::connect", port, host, true);
}

// ---------------------------------------------------------------- a task

qeb_signal_sender_task::qeb_signal_sender_task(int32_t host_limit) : norva_thread_class(0), host_limit_(host_limit) {}

qeb_signal_sender_task::~qeb_signal_sender_task() {
    // Only a thread that ran says so: the joiner counts started tasks.
    if (started()) finished().signal();
}

// A host already listed is accepted even when the list is full, so QEB_NOT_FOUND means that there
// is no room. With a limit of 2 and hosts a and b listed, a is accepted again and c is refused.
int qeb_signal_sender_task::add_host(const char* host) {
    norva_lock_guard hold(host_lock_);
    for (auto& h : hosts_)
        if (h == host) return QEB_OK;
    if (static_cast<int32_t>(hosts_.size()) == host_limit_) return QEB_NOT_FOUND;
    hosts_.emplace_back(host);
    return QEB_OK;
}

int qeb_signal_sender_task::add_pending_signal(const qeb_signal_class& signal, const char* host, uint16_t port,
                                               uint32_t timeout) {
    std::unique_ptr<qeb_pending_signal> pending(new qeb_pending_signal(signal, port, host, timeout));
    {
        norva_lock_guard hold(pending_lock_);
        pending_.push_back(std::move(pending));
    }
    // Raised only after the signal is in the list. The other way round, the thread could use up
    // the count on an empty list and then sleep with the signal still waiting.
    pending_count_.signal();
    return QEB_OK;
}

// Drops the pending signals for this host and port but leaves the host in hosts_, so it stays with
// this task. Signals for another port of the same host remain. The semaphore is not lowered, which
// take allows for.
int qeb_signal_sender_task::remove_host(const char* host, int32_t port) {
    static const char name[] = "qeb_signal_sender_task::remove_host";
    int32_t removed = 0;
    {
        norva_lock_guard hold(pending_lock_);
        for (auto at = pending_.begin(); at != pending_.end();) {
            if ((*at)->host == host && (*at)->port == port) {
                // erase returns the element after the removed one, so only the other branch steps
                // forward.
                at = pending_.erase(at);
                ++removed;
            } else {
                ++at;
            }
        }
    }
    norva_log_debug() << name << ": Removed " << removed << " pending signals from signal list of host " << host
                      << " and port " << port << norva_log_eol;
    return QEB_OK;
}

bool qeb_signal_sender_task::take(std::unique_ptr<qeb_pending_signal>& out) {
    for (;;) {
        // Waits before taking the lock; a thread sleeping with the lock held would keep senders
        // from adding anything.
        pending_count_.wait();
        norva_lock_guard hold(pending_lock_);
        // Tested before the list, so a stopping task takes no further signal.
        if (stopping_) return false;
        // Empty when remove_host dropped the signal this count stood for.
        if (pending_.empty()) continue;
        out = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
}

void qeb_signal_sender_task::main() {
    std::unique_ptr<qeb_pending_signal> pending;
    while (take(pending)) {
        deliver(*pending);
        // Frees the signal now instead of holding it until the next one arrives.
        pending.reset();
    }
}

void qeb_signal_sender_task::deliver(qeb_pending_signal& p) {
    static const char name[] = "qeb_signal_sender_task::main";
    norva_log_debug() << name << ": about to send a signal to host \"" << p.host << "\", port " << p.port
                      << norva_log_eol;
    norva_silent_tcp_client_class client(SOCK_STREAM, 0);
    if (p.timeout < k_minimum_timeout) {
        // The time-out is in seconds: 3 becomes 10, while 30 stays 30.
        p.timeout = k_minimum_timeout;
        norva_log_debug() << name << ": using a minimum timeout value of " << k_minimum_timeout << norva_log_eol;
    }
    client.set_timeout(static_cast<int32_t>(p.timeout));
    int32_t rc = client.connect(p.port, p.host.text());
    if (rc != 0) {
        norva_log_info() << name << ": failed connect to host \"" << p.host << "\", port " << p.port << ", timeout "
                         << p.timeout << ", code is " << rc << norva_log_eol;
        // Signals waiting for the same host and port are dropped as well, since each could use up
        // a whole connect time-out and hold up the other hosts of this thread. The signal p has
        // already left the list.
        remove_host(p.host.text(), p.port);
        client.close();
        return;
    }
    rc = p.signal.write(client);
    norva_log_stream_class& line = rc != QEB_OK ? norva_log_error() : norva_log_debug();
    line << name << (rc != QEB_OK ? ": unable to send signal " : ": sent signal ");
    p.signal.write_tail(line);
    line << ", host \"" << p.host << "\", port " << p.port << ", timeout " << p.timeout << norva_log_eol;
    if (rc != QEB_OK) remove_host(p.host.text(), p.port);
    client.close();
}

int32_t qeb_signal_sender_task::stop_and_join(const std::vector<qeb_signal_sender_task*>& stopping) {
    int32_t dropped = 0;
    int32_t running = 0;
    for (qeb_signal_sender_task* task : stopping) {
        // A task whose thread was not started will not signal finished(), so it is deleted here
        // and left out of the running count; waiting for it would not end.
        if (!task->started()) {
            dropped += static_cast<int32_t>(task->pending_.size());
            delete task;
            continue;
        }
        {
            norva_lock_guard hold(task->pending_lock_);
            dropped += static_cast<int32_t>(task->pending_.size());
            task->pending_.clear();
            // Set under the same lock that take holds when it reads the flag.
            task->stopping_ = true;
        }
        // Wakes a thread that sleeps in take. The task can end from here on, so it is not touched
        // again.
        task->pending_count_.signal();
        ++running;
    }
    // One wait for each running task, in whatever order they end. A task in the middle of a
    // delivery completes it first, so this can last as long as a connect time-out.
    for (int32_t i = 0; i < running; ++i) finished().wait();
    return dropped;
}

// ---------------------------------------------------------------- choosing the task

namespace {

// The host limit of a new task: the signal's attribute, else qeb_ini, else
// "10" (stored).
norva_string_class hosts_per_task(norva_database_class* db, const qeb_signal_class& signal) {
    static const char name[] = "qeb_signal_sender_class::send_to_port_and_host";
    norva_string_class value;
    // Asked only when a new task is made, so a changed setting does not alter the tasks already
    // running.
    if (signal.get_string_attribute("QEB_SIGNAL_HOSTS_PER_TASK", value) == QVY_OK) return value;
    qeb_ini_class ini;
    if (db && ini.get_ini_value(db, "QEB_SIGNAL", "QEB_SIGNAL_HOSTS_PER_TASK", value) == QEB_OK) return value;
    norva_log_info() << name << ": Could not locate " << "QEB_SIGNAL" << " and " << "QEB_SIGNAL_HOSTS_PER_TASK"
                     << " setting in the qeb_ini table, using default hosts per sender task " << "10"
                     << norva_log_eol;
    value = "10";
    // The result is not tested, because this send uses the default whether or not it could be
    // stored.
    if (db) ini.set_ini_value(db, "QEB_SIGNAL", "QEB_SIGNAL_HOSTS_PER_TASK", "10");
    return value;
}

}  // namespace

int qeb_signal_sender_class::send_to_port_and_host(qeb_signal_class& signal, int32_t port, const char* host,
                                                  int32_t timeout) {
    static const char name[] = "qeb_signal_sender_class::send_to_port_and_host";
    task_state& s = tasks();
    // A record that can never go is refused here, before any connection.
    unsigned char record[QEB_SIGNAL_RECORD_LIMIT];
    // Only the size matters here: the bytes are thrown away, and write marshals the queued signal
    // again.
    if (signal.marshal(record) == 0) return QEB_STEP_FAILED;
    // Held until the signal is queued. If it were released earlier, a shutdown could end the
    // chosen task first, or two senders could each create a task for the same host.
    norva_lock_guard hold(s.lock);
    norva_string_class target = host ? host : "";
    // The machine's own name and "localhost" thus lead to the same local task.
    if (target == qeb_get_localhost_name()) {
        norva_log_debug() << name << ": mapping host name of \"" << target << "\" to \"" << k_localhost << "\""
                          << norva_log_eol;
        target = k_localhost;
    }
    // A new task's thread runs, or the task goes with a line.
    auto started = [&](qeb_signal_sender_task* t) {
        if (t->start() == 0) return true;
        norva_log_error() << name << ": unable to start the sender task for host \"" << target << "\""
                          << norva_log_eol;
        delete t;
        return false;
    };
    qeb_signal_sender_task* task = nullptr;
    if (target == k_localhost) {
        if (!s.local) {
            auto* local = new qeb_signal_sender_task(1);
            if (!started(local)) return QEB_STEP_FAILED;
            // Set only once the thread runs; after a failed start it stays null and the next local
            // signal tries again.
            s.local = local;
        }
        task = s.local;
    } else {
        for (qeb_signal_sender_task* t : s.tasks) {
            // add_host both asks for a place and claims it. A further task is made only when the
            // existing ones have refused the host, and hosts stay listed, so a host does not end
            // up on two tasks.
            if (t->add_host(target.text()) == QEB_OK) {
                task = t;
                break;
            }
        }
    }
    if (!task) {
        norva_log_debug() << name << ": about to create a new sender task for host \"" << target << "\""
                          << norva_log_eol;
        norva_string_class limit = hosts_per_task(db_, signal);
        norva_log_debug() << name << ": Using " << limit << " hosts per thread for host \"" << target << "\""
                          << norva_log_eol;
        // A text that does not begin with a number gives 0.
        long hosts = std::strtol(limit.text(), nullptr, 10);
        // With a limit of 0, add_host below refuses the first host and the send returns
        // QEB_STEP_FAILED before a thread is started.
        if (hosts > INT32_MAX || hosts < INT32_MIN) hosts = 0;
        task = new qeb_signal_sender_task(static_cast<int32_t>(hosts));
        if (task->add_host(target.text()) != QEB_OK) {
            norva_log_error() << name << ": failed to add the first host to the host list." << norva_log_eol;
            delete task;
            return QEB_STEP_FAILED;
        }
        if (!started(task)) return QEB_STEP_FAILED;
        // Listed only after a successful start, so later sends do not pick a task without a
        // thread.
        s.tasks.push_back(task);
    }
    // A negative time-out waits the minimum, like any other below it.
    uint32_t seconds = timeout < 0 ? 0u : static_cast<uint32_t>(timeout);
    int rc = task->add_pending_signal(signal, target.text(), static_cast<uint16_t>(port), seconds);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to add pending signal to list, code is " << rc << norva_log_eol;
        return rc;
    }
    return QEB_OK;
}

void qeb_signal_sender_shutdown() {
    static const char name[] = "qeb_signal_sender_shutdown";
    task_state& s = tasks();
    std::vector<qeb_signal_sender_task*> stopping;
    {
        norva_lock_guard hold(s.lock);
        // Detached under the lock, so no send can queue to a task that is stopping; a later send
        // finds none and starts a new one. The wait comes after the lock is released and does not
        // hold up other senders.
        stopping.swap(s.tasks);
        if (s.local) stopping.push_back(s.local);
        s.local = nullptr;
    }
    int32_t dropped = qeb_signal_sender_task::stop_and_join(stopping);
    // Only the size of the list is used here, as its pointers no longer lead to live tasks.
    norva_log_info() << name << ": stopped " << static_cast<int32_t>(stopping.size()) << " sender tasks, dropped "
                     << dropped << " pending signals" << norva_log_eol;
}
