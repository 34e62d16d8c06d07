// The worker that completes the studies of later patients of a display
// request ahead of need: studies queued by the GUI thread are completed one
// at a time (get_ready, as the worker) while the fetch is enabled. The
// owner makes it, starts it (disabled), and at the end stops and joins it
// before the studies go; the queue holds plain study pointers, so the
// owner stops and clears it before it removes studies from the tree.
#pragma once
#include <atomic>
#include <deque>
#include <thread>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_thread.h"
#include "study/study_tree.h"

class background_fetch_class : public norva_refable_class {
public:
    // The completions read through db.
    explicit background_fetch_class(norva_database_class* db);
    // Stops and joins the thread.
    ~background_fetch_class();
    background_fetch_class(const background_fetch_class&) = delete;
    background_fetch_class& operator=(const background_fetch_class&) = delete;

    // Starts the thread, disabled: 0, or -1 (logged) when it runs already.
    int start();
    // GUI thread: queues a study (one wake each).
    void add(study_tree_class* study);
    // Enables the fetch; a second go while enabled does nothing.
    void go();
    // Disables it; returns once a completion in progress has ended.
    void stop();
    // Forgets the queued studies.
    void clear();
    // The regroup modality list (norva_string_class texts) every completion
    // gets; waits for a completion in progress.
    void set_grouplist(norva_list_class& modalities);
    // Ends the thread for good: it leaves its loop after the completion in
    // progress, and is joined.
    void stop_and_join();

    // The studies waiting.
    int32_t queued();

private:
    void main();

    norva_database_class* db_;
    std::thread thread_;
    std::deque<study_tree_class*> queue_;
    norva_semaphore_class queue_lock_{1};
    norva_semaphore_class wake_up_{0};
    norva_list_class group_list_;
    norva_semaphore_class group_list_lock_{1};
    std::atomic<int32_t> keep_running_{1};
    norva_semaphore_class control_lock_{1};
    // Read once without a lock as the fast path, hence atomic.
    std::atomic<int32_t> enabled_{0};
};
