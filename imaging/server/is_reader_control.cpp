/*
 * Reads whole files on background threads and hands them out as in-memory files. A reader takes a
 * job from pending_ and moves it to in_progress_, reads or maps the file, and pushes the job back,
 * which puts it in results_ if the read succeeded. get_read_result looks through the same three
 * lists and waits if the job is under way. One lock guards the lists, while the semaphores carry
 * the blocking, so no thread sleeps with the lock held.
 */
#include "imaging/server/is_reader_control.h"

#include <cstring>

#include "base/norva_log.h"

int32_t is_read_result_file_class::read(void* buffer, int32_t n) {
    // A negative n has to be refused here, as it would become a huge size_t in the copy.
    if (!memory_ || buffer == nullptr || n < 0)
        return -1;
    const int64_t size = memory_->size();
    // The position may lie past the end, since lseek sets no upper limit; that reads as end of
    // file.
    if (position_ >= size)
        return 0;
    // With 250 bytes and the position at 200, a read of 100 copies 50 and the next one returns 0.
    // The count never exceeds n, so the cast back to 32 bits loses nothing.
    const int64_t count = n < size - position_ ? n : size - position_;
    std::memcpy(buffer, static_cast<const uint8_t*>(memory_->data()) + position_, static_cast<size_t>(count));
    position_ += count;
    return static_cast<int32_t>(count);
}

int32_t is_read_result_file_class::write(const void*, int32_t) { return -1; }

// The memory is already there, so path, flags and mode are ignored and opening just rewinds.
int32_t is_read_result_file_class::open(const char*, int32_t, int32_t) {
    position_ = 0;
    return 0;
}

int64_t is_read_result_file_class::lseek(int64_t offset, int32_t origin) {
    int64_t next;
    switch (origin) {
    case SEEK_SET: next = offset; break;
    case SEEK_CUR: next = position_ + offset; break;
    case SEEK_END: next = get_size(); break;
    default: return -1;
    }
    // A read from a negative position would copy from before the memory.
    if (next < 0)
        return -1;
    // Reached only with a valid target: a failed seek leaves the position as it was.
    position_ = next;
    return position_;
}

is_reader_control_class::is_reader_control_class() : job_count_(0), stop_count_(0), started_{0, 0, 0, 0}, readers_(0) {}

is_reader_control_class::~is_reader_control_class() {
    stop_readers();
    norva_critical_section_guard g(lock_);
    in_progress_.clear();
    results_.clear();
    pending_.clear();
}

// Slot 0 stands for the whole set: while it is marked, another call changes nothing. A count of 6
// is cut to 4 and a negative one becomes 0. Readers hold a counted reference to this object, so
// they have to be stopped before it can go away.
void is_reader_control_class::start_readers(int32_t n, norva_file_opener_class* const* clients) {
    norva_critical_section_guard g(lock_);
    if (started_[0])
        return;
    readers_ = n < 0 ? 0 : (n > MAX_READERS ? MAX_READERS : n);
    for (int32_t i = 0; i < readers_; ++i) {
        (new is_background_reader_class(this, clients ? clients[i] : nullptr))->start();
        started_[i] = 1;
    }
}

void is_reader_control_class::stop_readers() {
    norva_critical_section_guard g(lock_);
    // The stop signals come before the job signals that wake the readers, so a woken reader finds
    // the stop waiting instead of going back to sleep.
    for (int32_t i = 0; i < readers_; ++i) {
        stop_count_.signal();
        stop_count_.signal();
        started_[i] = 0;
    }
    for (int32_t i = 0; i < readers_; ++i)
        job_count_.signal();
    // Releases callers waiting in get_read_result; one whose job has no result yet gets a null
    // file.
    for (auto& job : in_progress_)
        job->signal_done();
}

void is_reader_control_class::reader_pop_job(norva_ref_ptr<is_read_job_class>* job, int32_t* stop) {
    *job = nullptr;
    *stop = 0;
    for (;;) {
        // Waits before taking the lock; with the lock held, stop_readers could not get in to wake
        // it.
        job_count_.wait();
        norva_critical_section_guard g(lock_);
        // Tested ahead of the pending jobs, so a stop wins over work still queued.
        if (stop_count_.try_wait() == 0) {
            *stop = 1;
            return;
        }
        // A wake-up can find nothing here, because get_read_result drops cancelled jobs without
        // taking their count back. The loop then waits again.
        if (!pending_.empty()) {
            *job = pending_.front();
            pending_.pop_front();
            // Done under the same lock as the removal, so get_read_result cannot miss the job
            // between the two lists.
            in_progress_.push_back(*job);
            return;
        }
    }
}

void is_reader_control_class::reader_push_result(is_read_job_class* job) {
    static const char name[] = "is_reader_control_class::reader_push_result";
    if (job == nullptr) {
        norva_log_error() << name << ": attempt to push back null result" << norva_log_eol;
        return;
    }
    norva_ref_ptr<is_read_job_class> hold(job);
    {
        norva_critical_section_guard g(lock_);
        // A failed read has no result and is left out of results_, but it still leaves
        // in_progress_ below and still signals.
        if (job->get_result())
            results_.push_back(hold);
        for (auto it = in_progress_.begin(); it != in_progress_.end(); ++it) {
            if ((*it)->key == job->key && (*it)->ae_ref == job->ae_ref) {
                in_progress_.erase(it);
                break;
            }
        }
    }
    // Comes after the lists are updated and outside the lock. wait_done signals again for the next
    // waiter, so one signal releases them all.
    job->signal_done();
}

void is_reader_control_class::get_read_result(int32_t key, const char* file_name, int32_t match_by_name,
                                              int32_t ae_ref, norva_ref_ptr<norva_file_class>* file,
                                              int32_t cancel) {
    *file = nullptr;
    // The AE has to match in both cases, as the same path on another AE is a different file.
    // Without match_by_name, or with a null name, the key alone decides.
    auto matches = [&](const norva_ref_ptr<is_read_job_class>& j) {
        return (j->key == key || (match_by_name && file_name && j->get_file_name() == file_name)) &&
               j->ae_ref == ae_ref;
    };
    norva_ref_ptr<is_read_job_class> waiting;
    {
        norva_critical_section_guard g(lock_);
        for (auto& j : results_) {
            // The job stays in results_, so a later request finds it again. Each caller gets a
            // file object with its own position over the shared memory.
            if (matches(j)) {
                *file = new is_read_result_file_class(j->get_result().get());
                return;
            }
        }
        for (auto& j : in_progress_) {
            if (matches(j)) {
                waiting = j;
                break;
            }
        }
        // A job no reader has taken is not worth waiting for. With cancel it is dropped, so the
        // file is not read a second time in the background once the caller, left with a null file,
        // reads it itself.
        if (!waiting && cancel) {
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (matches(*it)) {
                    pending_.erase(it);
                    break;
                }
            }
        }
    }
    if (waiting) {
        // Waits with the lock released, since reader_push_result needs it before it can signal.
        waiting->wait_done();
        norva_ref_ptr<base_memory_class> memory = waiting->get_result();
        if (memory)
            *file = new is_read_result_file_class(memory.get());
    }
}

int32_t is_reader_control_class::number_of_readers() {
    norva_critical_section_guard g(lock_);
    return readers_;
}

int32_t is_reader_control_class::started(int32_t slot) {
    norva_critical_section_guard g(lock_);
    return slot >= 0 && slot < MAX_READERS ? started_[slot] : 0;
}

void is_background_reader_class::main() {
    static const char name[] = "is_background_reader_class::main";
    norva_log_audit() << name << ": starting thread" << norva_log_eol;
    for (;;) {
        norva_ref_ptr<is_read_job_class> job;
        int32_t stop = 0;
        control_->reader_pop_job(&job, &stop);
        if (stop)
            break;
        if (!job) {
            norva_log_error() << name << ": list item returned is null" << norva_log_eol;
            continue;
        }
        norva_ref_ptr<base_memory_class> memory;
        norva_string_class file_name = job->get_file_name();
        // The result has to be set before the push, which tests for it. A failed read is pushed
        // too, or callers waiting for the job would stay blocked.
        if (read_file(job->ae_ref, file_name.c_str(), &memory) == 0)
            job->set_result(memory.get());
        control_->reader_push_result(job.get());
    }
}

int32_t is_background_reader_class::read_file(int32_t ae_ref, const char* file_name,
                                              norva_ref_ptr<base_memory_class>* memory) {
    static const char name[] = "is_background_reader_class::read_file";
    *memory = nullptr;
    int32_t own = 0;
    // An AE of 0 or less is local, and so is the client's own: with own AE 5, a job for 5 is
    // mapped by path and one for 3 goes through the client. Without a client, a positive AE fails
    // below.
    const bool local = ae_ref <= 0 || (client_ && client_->get_local_ae_ref(&own) == 0 && own == ae_ref);
    if (local) {
        norva_ref_ptr<mmap_class> map(new mmap_class());
        map->map_by_path(file_name);
        // The mapping is judged by its size and pointer, so an empty file counts as a failure too.
        if (map->size() == 0) {
            norva_log_error() << name << ": file size is zero for file " << file_name << " on AE " << ae_ref
                              << norva_log_eol;
            return -1;
        }
        if (map->data() == nullptr) {
            norva_log_error() << name << ": error mmapping local file " << file_name << " of size " << map->size()
                              << norva_log_eol;
            return -1;
        }
        *memory = map.get();
        return 0;
    }
    if (!client_) {
        norva_log_error() << name << ": kavro client was NULL" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<norva_file_class> file;
    if (client_->open(ae_ref, file_name, &file) != 0 || !file) {
        norva_log_error() << name << ": could not open remote image file " << file_name << " on AE " << ae_ref
                          << norva_log_eol;
        return -1;
    }
    const int64_t size = file->get_size();
    if (size <= 0) {
        norva_log_error() << name << ": file size is zero for file " << file_name << " on AE " << ae_ref
                          << norva_log_eol;
        return -1;
    }
    // The read below takes a 32-bit signed count, so a file of 3,000,000,000 bytes is refused.
    // Mapped local files do not pass this limit.
    if (size > INT32_MAX) {
        norva_log_error() << name << ": file of " << size << " bytes is too large to read " << file_name
                          << " on AE " << ae_ref << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<mmap_storage_class> storage(new mmap_storage_class());
    if (storage->malloc(static_cast<uint32_t>(size)) == nullptr || storage->data() == nullptr) {
        norva_log_error() << name << ": error allocating " << size << " bytes.  Cannot read file " << file_name
                          << " on AE " << ae_ref << norva_log_eol;
        return -1;
    }
    // The whole file is asked for in one call, and a short read fails the job instead of passing
    // on a buffer with an unfilled tail.
    if (file->read(storage->data(), static_cast<int32_t>(size)) < size) {
        norva_log_error() << name << ": Expected file of size " << size
                          << " but got fewer bytes when reading file " << file_name << " on AE " << ae_ref
                          << norva_log_eol;
        return -1;
    }
    *memory = storage.get();
    return 0;
}
