// A thread of the image server's own that decodes (or, for native frames,
// reads) the rest of a portion after the frame asked for was handed on:
// the work is queued and done in order (work for a portion nobody holds any
// more ends at once); the completer's end waits for what is queued.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/norva_refable.h"

class is_frame_completer_class : public norva_trefable_class {
public:
    is_frame_completer_class() = default;
    ~is_frame_completer_class() override;
    is_frame_completer_class(const is_frame_completer_class&) = delete;
    is_frame_completer_class& operator=(const is_frame_completer_class&) = delete;

    // Queues work, starting the thread with the first. The work holds no
    // counted object another thread still holds, but those counted with a
    // lock.
    void post(std::function<void()> work);

private:
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    std::thread thread_;
};
