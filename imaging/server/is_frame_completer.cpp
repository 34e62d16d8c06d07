/*
 * Runs posted work one item at a time, in order, on a thread that the first post starts; the mutex
 * guards the queue and stop flag and is free while an item runs.
 */
#include "imaging/server/is_frame_completer.h"

#include <utility>

is_frame_completer_class::~is_frame_completer_class() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void is_frame_completer_class::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.push_back(std::move(work));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void is_frame_completer_class::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
            // Stop alone does not end the loop: work still queued is run first.
            if (queue_.empty()) return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
}
