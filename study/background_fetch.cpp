/*
 * Completes studies on one worker thread, which sleeps on a semaphore and takes the front of the
 * queue at a wake. Wakes that come while the fetch is disabled are used up without touching the
 * queue, so enabling it sends one more, and a worker that leaves studies behind wakes itself for
 * the next. The control lock is held through a completion, which is what disabling and clearing
 * wait on.
 */
#include "study/background_fetch.h"

#include "base/norva_log.h"

background_fetch_class::background_fetch_class(norva_database_class* db) : db_(db) {}

background_fetch_class::~background_fetch_class() {
    stop_and_join();
    norva_ref_list_clear<norva_string_class>(group_list_);
}

int background_fetch_class::start() {
    static const char name[] = "background_fetch_class::start";
    if (thread_.joinable()) {
        norva_log_error() << name << ": thread has already been started" << norva_log_eol;
        return -1;
    }
    // Set before the thread exists, since a start after a join would else find 0 and leave the
    // loop at once.
    keep_running_ = 1;
    thread_ = std::thread([this] { main(); });
    return 0;
}

void background_fetch_class::add(study_tree_class* study) {
    norva_lock_guard g(queue_lock_);
    queue_.push_back(study);
    wake_up_.signal();
}

void background_fetch_class::go() {
    if (enabled_.load() == 1) return;
    norva_lock_guard g(control_lock_);
    enabled_ = 1;
    wake_up_.signal();
}

void background_fetch_class::stop() {
    // Cleared before the wait: the thread, ending a completion, could else
    // take the control lock again first and start the next study.
    enabled_ = 0;
    // Taken for the wait alone: the worker holds this lock until its completion ends.
    norva_lock_guard g(control_lock_);
}

void background_fetch_class::clear() {
    norva_lock_guard control(control_lock_);
    norva_lock_guard queue(queue_lock_);
    queue_.clear();
}

void background_fetch_class::set_grouplist(norva_list_class& modalities) {
    norva_lock_guard g(group_list_lock_);
    norva_ref_list_clear<norva_string_class>(group_list_);
    norva_iterator_class it(modalities);
    while (it.next())
        norva_ref_list_push_back(group_list_,
                                 new norva_string_class(*norva_ref_list_element<norva_string_class>(it.node())));
}

void background_fetch_class::stop_and_join() {
    if (!thread_.joinable()) return;
    keep_running_ = 0;
    enabled_ = 0;
    // The worker may be asleep; both flags are cleared first so that this wake leads it out of the
    // loop.
    wake_up_.signal();
    thread_.join();
}

int32_t background_fetch_class::queued() {
    norva_lock_guard g(queue_lock_);
    return static_cast<int32_t>(queue_.size());
}

void background_fetch_class::main() {
    static const char name[] = "background_fetch_class::main";
    while (keep_running_.load() == 1) {
        wake_up_.wait();
        if (enabled_.load() == 0) continue;
        norva_lock_guard control(control_lock_);
        // Asked again because a stop may have come while the worker waited for the lock.
        if (enabled_.load() == 0) continue;
        study_tree_class* study = nullptr;
        {
            norva_lock_guard queue(queue_lock_);
            if (!queue_.empty()) {
                study = queue_.front();
                queue_.pop_front();
                // Each study left gets a wake of its own.
                if (!queue_.empty()) wake_up_.signal();
            }
        }
        if (!study) continue;
        norva_lock_guard groups(group_list_lock_);
        if (study->get_ready(db_, 0, group_list_) != 0)
            norva_log_error() << name << ": could not get ready " << study->get_study_accession_number()
                              << norva_log_eol;
    }
}
