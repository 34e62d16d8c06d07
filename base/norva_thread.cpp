/*
 * Runs each thread object on a detached pthread that deletes the object when its work is done, and
 * provides a counting semaphore built on a mutex and a condition variable. start passes the object
 * to boot, which calls startup, main and shutdown in that order. Once start has returned 0, the
 * caller must not count on the object still existing.
 */
#include "base/norva_thread.h"

#include <pthread.h>

#include <atomic>

#include "base/norva_log.h"

namespace {
extern "C" void* norva_thread_entry(void* arg) {
    norva_thread_class::boot(static_cast<norva_thread_class*>(arg));
    return nullptr;
}

std::atomic<int> g_start_failure{0};
}  // namespace

void norva_thread_set_start_failure_for_test(int error) { g_start_failure = error; }

int norva_thread_class::start() {
    static const char name[] = "norva_thread_class::start";
    if (started_) {
        norva_log_error() << name << ": thread has already been started" << norva_log_eol;
        return -1;
    }
    // Set before the thread runs, which may end and delete the object at once.
    started_ = 1;
    int rc = g_start_failure.load();
    if (rc == 0) {
        pthread_t tid;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // No one joins these threads; detached, they release their resources when they end.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        rc = pthread_create(&tid, &attr, norva_thread_entry, this);
        pthread_attr_destroy(&attr);
    }
    // pthread_create returns its error number and does not set errno, so rc is what gets logged.
    // Resetting started_ lets the caller try again.
    if (rc != 0) {
        started_ = 0;
        norva_log_error() << name << ": unable to create thread" << ", errno is " << rc << norva_log_eol;
        return -1;
    }
    return 0;
}

void norva_thread_class::boot(norva_thread_class* self) {
    static const char name[] = "norva_thread_class::boot";
    self->startup(self);
    norva_log_debug() << name << ": startup callback completed" << norva_log_eol;
    self->main();
    norva_log_debug() << name << ": thread terminated" << norva_log_eol;
    self->shutdown(self);
    norva_log_debug() << name << ": shutdown callback completed" << norva_log_eol;
    delete self;
}

void norva_semaphore_class::wait() {
    std::unique_lock<std::mutex> g(state_lock_);
    // The condition is tested again after each wake-up, so a spurious one, or a unit already taken
    // by try_wait, sends the thread back to waiting.
    wake_.wait(g, [this] { return count_ > 0; });
    --count_;
}

int norva_semaphore_class::try_wait() {
    std::lock_guard<std::mutex> g(state_lock_);
    if (count_ > 0) {
        --count_;
        return 0;
    }
    return -1;
}

void norva_semaphore_class::signal() {
    // Woken under the lock: a waiter may destroy the semaphore as soon as it
    // has its unit (a thread that ends and deletes itself).
    std::lock_guard<std::mutex> g(state_lock_);
    ++count_;
    wake_.notify_one();
}
