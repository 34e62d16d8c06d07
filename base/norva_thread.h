// Self-deleting worker threads and the counting semaphore that guards the
// queues between them.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

class norva_thread_class {
public:
    explicit norva_thread_class(int32_t argument) : argument_(argument), started_(0) {}
    virtual ~norva_thread_class() = default;
    norva_thread_class(const norva_thread_class&) = delete;
    norva_thread_class& operator=(const norva_thread_class&) = delete;

    virtual void main() = 0;
    virtual void startup(norva_thread_class* self) {}
    virtual void shutdown(norva_thread_class* self) {}

    // Runs startup, main and shutdown on a new detached thread, which then
    // deletes the object. The object must have been created with new. 0, or
    // -1 (logged) when no thread could be made: the object is then still the
    // caller's, and started() stays 0.
    int start();

    int32_t argument() const { return argument_; }
    int32_t started() const { return started_; }

    static void boot(norva_thread_class* self);

protected:
    int32_t argument_;

private:
    int32_t started_;
};

// Makes the next thread starts fail with the given error number, as
// pthread_create would (0 lets them run again). For tests.
void norva_thread_set_start_failure_for_test(int error);

class norva_semaphore_class {
public:
    explicit norva_semaphore_class(int32_t initial_count) : count_(initial_count) {}
    ~norva_semaphore_class() = default;
    norva_semaphore_class(const norva_semaphore_class&) = delete;
    norva_semaphore_class& operator=(const norva_semaphore_class&) = delete;

    void wait();
    // 0 when a unit was taken, -1 otherwise; never blocks on the count.
    int try_wait();
    void signal();

    int32_t count() {
        std::lock_guard<std::mutex> g(state_lock_);
        return count_;
    }

private:
    std::mutex state_lock_;
    std::condition_variable wake_;
    int32_t count_;
};

class norva_lock_guard {
public:
    explicit norva_lock_guard(norva_semaphore_class* s) : s_(s) { s_->wait(); }
    explicit norva_lock_guard(norva_semaphore_class& s) : norva_lock_guard(&s) {}
    ~norva_lock_guard() { s_->signal(); }
    norva_lock_guard(const norva_lock_guard&) = delete;
    norva_lock_guard& operator=(const norva_lock_guard&) = delete;

private:
    norva_semaphore_class* s_;
};
