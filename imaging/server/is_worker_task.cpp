/*
 * Reads images ahead on a background thread, so that the server's thread can push requests, go on,
 * and collect the results in the same order. The task half holds three queues under one lock:
 * requests pushed and not yet popped, copies still waiting for the worker, and results done. With
 * one worker taking jobs from the front and posting one result per job, the front result belongs
 * to the front pushed request. The thread half takes a copy, parses its header, reads its pixels
 * and posts, keeping a multiframe image's file for its next frames. Pushing needs a started
 * worker; stopping empties the queues and ends a wait.
 */
#include "imaging/server/is_worker_task.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/norva_log.h"
#include "imaging/pixels/is_log.h"
#include "imaging/server/is_request_list.h"
#include "imaging/server/original_pixels.h"

// ---------------------------------------------------------------- task

is_worker_task_class::is_worker_task_class(is_memory_count_class* memory_count, norva_file_opener_class* kavro_client,
                                           is_reader_control_class* readers,
                                           is_encapsulated_frame_cache_class* frame_cache, float upper_reduce,
                                           float upper_magnify, float lower_reduce, float lower_magnify)
    : upper_reduce_(upper_reduce),
      upper_magnify_(upper_magnify),
      lower_reduce_(lower_reduce),
      lower_magnify_(lower_magnify),
      work_(0),
      stop_(0),
      thread_(nullptr),
      memory_count_(memory_count),
      kavro_client_(kavro_client),
      frame_cache_(frame_cache),
      readers_(readers),
      done_signals_(0),
      done_waits_(0) {
    static const char name[] = "is_worker_task_class constructor";
    // A null client is accepted here because set_kavro_client can supply one later; the worker
    // asks for it anew with each request.
    if (!kavro_client) norva_log_debug() << name << ": kavro_client is null for now." << norva_log_eol;
}

is_worker_task_class::~is_worker_task_class() { stop_worker(); }

// The thread works through self but is given this object's semaphores, so self must be this same
// task and must live as long as the thread uses them. A call while a worker is set does nothing.
void is_worker_task_class::start_worker(is_worker_task_class* self) {
    static const char name[] = "is_worker_task_class::start_worker";
    std::lock_guard<std::mutex> g(lock_);
    if (thread_) return;
    thread_ = new is_worker_thread_class(self, memory_count_.get(), frame_cache_.get(), &work_, &stop_, 1);
    norva_log_audit() << name << ": about to start worker" << norva_log_eol;
    thread_->start();
}

// Does not wait for the worker to end: one in the middle of a read finishes it and sees the stop
// at its next take_request. A second call finds no thread and returns.
void is_worker_task_class::stop_worker() {
    // Declared outside the locked block, so that what the queues held is released after the lock
    // is given up.
    std::deque<norva_ref_ptr<ip_image_server_request_class>> pushed;
    std::deque<job> waiting;
    std::deque<result> results;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!thread_) return;
        stop_.signal();
        stop_.signal();
        // An idle worker sleeps on work_, not on stop_, so without this signal it would not wake
        // to find the stop.
        work_.signal();
        // A null thread_ is the mark of a stopped task: from here pushes are refused and
        // wait_for_image returns.
        thread_ = nullptr;
        // The thread may outlive the server and drop the task last: what the
        // server's thread put here, or was handed, goes here and now.
        pushed.swap(pushed_);
        waiting.swap(waiting_);
        results.swap(results_);
    }
    // Wakes a wait_for_image in progress, whose condition also ends on a null thread_; the results
    // it waited for will not be collected.
    posted_.notify_all();
}

// Returns 0, or -1 with the queues unchanged when no worker is set, the request is null or the
// limit is reached. data may be null.
int is_worker_task_class::push_request(ip_image_server_request_class* request, ip_returned_data_class* data) {
    static const char name[] = "is_worker_task_class::push_request";
    std::lock_guard<std::mutex> g(lock_);
    if (!thread_) {
        norva_log_error() << name << ": no background task running" << norva_log_eol;
        return -1;
    }
    if (!request) {
        norva_log_error() << name << ": NULL request attempted to push" << norva_log_eol;
        return -1;
    }
    // The limit counts everything not yet popped, finished results included, so room comes from
    // pop_request or withdraw_waiting and not from the worker getting done.
    if (pushed_.size() >= static_cast<size_t>(k_requests_ahead)) {
        norva_log_error() << name << ": can't push request: background worker not ready" << norva_log_eol;
        return -1;
    }
    pushed_.push_back(request);
    // The worker gets its own copies, while the caller's request stays in pushed_ to be handed
    // back by pop_request. Both queues grow together under the lock, which keeps waiting_ matched
    // to the tail of pushed_.
    waiting_.push_back(job{new ip_image_server_request_class(*request, 2),
                           data ? new ip_returned_data_class(*data, 1) : nullptr});
    work_.signal();
    return 0;
}

// Takes back the requests the worker has not started and hands them to the caller in push order;
// the one being read and those done stay.
void is_worker_task_class::withdraw_waiting(std::vector<norva_ref_ptr<ip_image_server_request_class>>* out) {
    std::deque<job> withdrawn;
    std::lock_guard<std::mutex> g(lock_);
    // The waiting jobs are the last ones of pushed_. With 4 pushed, 1 done, 1 being read and 2
    // waiting, out gets the last 2 and pushed_ keeps the first 2.
    out->assign(pushed_.end() - static_cast<std::ptrdiff_t>(waiting_.size()), pushed_.end());
    pushed_.resize(pushed_.size() - waiting_.size());
    // The signals given for these jobs remain in work_, so the worker may wake later to an empty
    // queue; take_request allows for that. The jobs themselves are released after the lock, as
    // withdrawn was declared before it.
    withdrawn.swap(waiting_);
}

void is_worker_task_class::take_request(norva_ref_ptr<ip_image_server_request_class>* copy,
                                        norva_ref_ptr<ip_returned_data_class>* input, int32_t* stop) {
    // Waits before taking the lock: sleeping with it held would block the push that is to give the
    // signal.
    work_.wait();
    std::lock_guard<std::mutex> g(lock_);
    *stop = stop_.try_wait() == 0 ? 1 : 0;
    // On a stop, or on a signal left over from a withdrawn job, copy stays null and the reader
    // loop decides what to do.
    if (*stop || waiting_.empty()) return;
    *copy = std::move(waiting_.front().copy);
    *input = std::move(waiting_.front().input);
    waiting_.pop_front();
}

void is_worker_task_class::put_result(norva_ref_ptr<ip_returned_data_class>&& data,
                                      norva_ref_ptr<dicom_data_class>&& dicom_data,
                                      const norva_string_class& transfer_syntax,
                                      norva_ref_ptr<ip_returned_data_class>&& header) {
    static const char name[] = "is_worker_task_class::put_result";
    {
        std::lock_guard<std::mutex> g(lock_);
        results_.push_back(result{std::move(data), std::move(dicom_data), transfer_syntax, std::move(header)});
        norva_log_debug() << name << ": Worker done signal " << done_signals_ << norva_log_eol;
        // Counts results for the log only; waiting goes by the size of results_.
        ++done_signals_;
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    posted_.notify_all();
}

// Hands back the oldest finished request with its data. Both stay null when no worker is set or
// nothing is done yet; this does not wait, so wait_for_image or has_done_request comes first.
void is_worker_task_class::pop_request(norva_ref_ptr<ip_image_server_request_class>* request,
                                       norva_ref_ptr<ip_returned_data_class>* data) {
    static const char name[] = "is_worker_task_class::pop_request";
    *request = nullptr;
    *data = nullptr;
    // Outlives the locked block, because the header it carries is still needed after the lock is
    // released.
    result r;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!thread_) {
            norva_log_error() << name << ": no background task running" << norva_log_eol;
            return;
        }
        if (results_.empty()) {
            norva_log_error() << name << ": can't pop request: no request processed from " << "background worker"
                              << norva_log_eol;
            return;
        }
        r = std::move(results_.front());
        results_.pop_front();
        *request = std::move(pushed_.front());
        // Removed in step with results_: dropping only one of the two fronts would pair all later
        // results with the wrong requests.
        pushed_.pop_front();
        *data = std::move(r.data);
    }
    ip_image_server_request_class* q = request->get();
    // The worker parsed the header on its copy, so the caller's request takes it over here, unless
    // it already has a data set or the worker kept the header for its cache.
    if (!q->dicom_data && r.dicom_data) {
        q->dicom_data = r.dicom_data;
        q->transfer_syntax = r.transfer_syntax;
        q->parsed_header = r.header;
        norva_ref_ptr<norva_file_class> file;
        int32_t local = 0;
        // Run again on the caller's own request, outside the lock, so the worker can post
        // meanwhile. The file and the local flag it yields are dropped, as the pixels have already
        // been read.
        q->read_and_parse_header(kavro_client_.get(), readers_.get(), upper_reduce_, upper_magnify_, lower_reduce_,
                                 lower_magnify_, &file, &local);
    }
    // Only a request still marked as in the background is taken off; another list kind set
    // meanwhile is kept.
    if (q->list_kind == IS_LIST_IN_BACKGROUND) q->list_kind = IS_LIST_OFF;
}

// Blocks until the last pushed request for the same image is done, and returns at once if none is
// outstanding. It pops nothing.
void is_worker_task_class::wait_for_image(ip_image_server_request_class* request) {
    static const char name[] = "is_worker_task_class::wait_for_image";
    std::unique_lock<std::mutex> g(lock_);
    if (!thread_) return;
    if (!request) {
        norva_log_error() << name << ": NULL request." << norva_log_eol;
        return;
    }
    // The last of the image's requests not yet read: all up to it are read
    // first.
    size_t last = 0;
    bool found = false;
    // The first results_.size() entries of pushed_ are done already, so the search starts behind
    // them.
    for (size_t i = results_.size(); i < pushed_.size(); ++i)
        if (request->is_same_image(*pushed_[i])) {
            last = i;
            found = true;
        }
    if (!found) {
        if (results_.size() < pushed_.size())
            norva_log_debug() << name << ": request for image_ref " << request->image_ref << ", frame "
                              << request->frame << " not compatable with those read ahead" << norva_log_eol;
        return;
    }
    const int32_t wait_number = done_waits_++;
    is_log.info() << name << ": Waiting for worker request to complete." << norva_log_eol;
    norva_log_debug() << name << ": worker done wait " << wait_number << norva_log_eol;
    // With 1 result done and the match at index 2, this waits until 3 results are there. The index
    // counts from the front of pushed_, so nothing may be popped during the wait.
    posted_.wait(g, [&] { return !thread_ || results_.size() > last; });
}

bool is_worker_task_class::reads_image(const ip_image_server_request_class* request) {
    std::lock_guard<std::mutex> g(lock_);
    if (!thread_ || !request) return false;
    // Covers requests waiting, being read, and done but not yet popped.
    return std::any_of(pushed_.begin(), pushed_.end(),
                       [request](const norva_ref_ptr<ip_image_server_request_class>& p) {
                           return request->is_same_image(*p) != 0;
                       });
}

int is_worker_task_class::has_done_request() {
    std::lock_guard<std::mutex> g(lock_);
    return thread_ && !results_.empty() ? 1 : 0;
}

int is_worker_task_class::is_idle() {
    std::lock_guard<std::mutex> g(lock_);
    // Tells whether push_request has room, not whether the worker is resting; it is 0 without a
    // worker.
    return thread_ && pushed_.size() < static_cast<size_t>(k_requests_ahead) ? 1 : 0;
}

int is_worker_task_class::has_thread() {
    std::lock_guard<std::mutex> g(lock_);
    return thread_ ? 1 : 0;
}

void is_worker_task_class::set_kavro_client(norva_file_opener_class* client) {
    std::lock_guard<std::mutex> g(lock_);
    // The first client set stays; later calls change nothing, so a worker never has its client
    // swapped for another.
    if (!kavro_client_) kavro_client_ = client;
}

void is_worker_task_class::get_kavro_client(norva_ref_ptr<norva_file_opener_class>* out) {
    std::lock_guard<std::mutex> g(lock_);
    *out = kavro_client_;
}

void is_worker_task_class::get_reader_control(norva_ref_ptr<is_reader_control_class>* out) {
    std::lock_guard<std::mutex> g(lock_);
    *out = readers_;
}

void is_worker_task_class::get_tolerances(float* upper_reduce, float* upper_magnify, float* lower_reduce,
                                          float* lower_magnify) {
    std::lock_guard<std::mutex> g(lock_);
    *upper_reduce = upper_reduce_;
    *upper_magnify = upper_magnify_;
    *lower_reduce = lower_reduce_;
    *lower_magnify = lower_magnify_;
}

// ---------------------------------------------------------------- thread

is_worker_thread_class::is_worker_thread_class(is_worker_task_class* task, is_memory_count_class* memory_count,
                                               is_encapsulated_frame_cache_class* frame_cache,
                                               norva_semaphore_class* work, norva_semaphore_class* stop,
                                               int32_t argument)
    : norva_thread_class(argument),
      work_(work),
      stop_(stop),
      memory_count_(memory_count),
      frame_cache_(frame_cache),
      task_(task),
      cached_local_(0),
      cached_pixel_offset_(-1),
      cached_image_ref_(-1),
      cached_ae_ref_(-1) {}

is_worker_thread_class::~is_worker_thread_class() = default;

// Drops the kept file together with its keys. The fields describe one image and are only valid as
// a set.
void is_worker_thread_class::empty_cache() {
    cached_header_file_ = nullptr;
    cached_parsed_header_ = nullptr;
    cached_pixel_file_ = nullptr;
    cached_local_ = 0;
    cached_pixel_offset_ = -1;
    cached_image_ref_ = -1;
    cached_ae_ref_ = -1;
}

void is_worker_thread_class::put_request_in_error_state(norva_ref_ptr<ip_image_server_request_class> request) {
    static const char name[] = "is_worker_thread_class::put_request_in_error_state";
    if (!request) {
        norva_log_info() << name << ": WARING: request is NULL, and should " << "not be for this routine"
                         << norva_log_eol;
        return;
    }
    request->set_request_in_error();
}

void is_worker_thread_class::reader() {
    static const char name[] = "is_worker_thread_class::reader";
    norva_log_audit() << name << ": starting thread" << norva_log_eol;
    for (;;) {
        // Declared inside the loop, so each round starts with null references and holds nothing
        // from the request before.
        norva_ref_ptr<ip_image_server_request_class> request;
        norva_ref_ptr<ip_returned_data_class> input;
        int32_t stop = 0;
        task_->take_request(&request, &input, &stop);
        if (stop) {
            norva_log_audit() << name << "asked to shutdown thread" << norva_log_eol;
            return;
        }
        // A wake-up without a job, as after withdraw_waiting; no result may be posted for it.
        if (!request) continue;
        is_log.debug() << name << ": process request" << norva_log_eol;

        int32_t local = 0;
        // The file kept for an image's frames serves the next one with the
        // parsed header it was read with; a data set only if one was read.
        const bool cached = cached_image_ref_ == request->image_ref && cached_ae_ref_ == request->ae_ref &&
                            cached_pixel_file_ && cached_parsed_header_;
        if (cached) {
            if (cached_header_file_) request->dicom_data = cached_header_file_;
            request->parsed_header = cached_parsed_header_;
            local = cached_local_;
        } else {
            empty_cache();
        }

        norva_ref_ptr<norva_file_opener_class> client;
        norva_ref_ptr<is_reader_control_class> readers;
        float upper_reduce = 0, upper_magnify = 0, lower_reduce = 0, lower_magnify = 0;
        task_->get_kavro_client(&client);
        task_->get_reader_control(&readers);
        task_->get_tolerances(&upper_reduce, &upper_magnify, &lower_reduce, &lower_magnify);
        // A header from the cache stays on this thread: posted, it would be
        // held on both.
        int32_t pass_header_back = cached ? 0 : 1;

        norva_ref_ptr<ip_returned_data_class> result;
        norva_ref_ptr<norva_file_class> file;
        // Served from the kept file, a request without a data set has
        // nothing to read or parse.
        const bool parse = !cached || request->dicom_data;
        // The else branch is reached both when the header was parsed and when there was nothing to
        // parse. A failure skips the pixel read but still posts a result below.
        if (parse && request->read_and_parse_header(client.get(), readers.get(), upper_reduce, upper_magnify,
                                                    lower_reduce, lower_magnify, &file, &local) != 0) {
            put_request_in_error_state(request);
        } else {
            is_log.debug() << name << ": about to read pixel data" << norva_log_eol;
            bool reused = false;
            // Set here only when this request matched the cache, since empty_cache ran otherwise.
            // The kept file replaces any file the header parsing opened, and is put back to the
            // offset stored with it, as an earlier frame's read may have moved it.
            if (cached_pixel_file_) {
                file = cached_pixel_file_;
                file->lseek(cached_pixel_offset_, SEEK_SET);
                reused = true;
            }
            if (!request->returned_data_is_reusable()) request->returned_data = nullptr;
            const is_allocation_context originals(0, memory_count_.get());
            norva_ref_ptr<norva_file_class> kept;
            int64_t pixel_offset = -1;
            if (read_dicm_image(request->file_name.c_str(), &request->dicom_data, request->pixel_file_name.c_str(),
                                nullptr, &file, frame_cache_.get(), request->parsed_header.get(), &result,
                                request->data_type, originals, request->frame, 2, request->burn_in_overlays,
                                request->ae_ref, client.get(), readers.get(), &kept, &pixel_offset, &local) != 0) {
                norva_log_error() << name << ": Error reading or doing initial processing of image "
                                  << request->pixel_file_name << norva_log_eol;
                put_request_in_error_state(request);
                // Drops whatever a failed read may have left, so that the stand-alone result below
                // is posted in its place.
                result = nullptr;
            } else if (result && result->multiframe && !reused && kept) {
                // Kept on the first read of a multiframe image, if the read gave a file back. For
                // frames 1, 2 and 3 of one image, frame 1 fills the cache and 2 and 3 reuse it,
                // until a request for another image empties it.
                cached_header_file_ = request->dicom_data;
                cached_parsed_header_ = request->parsed_header;
                cached_pixel_file_ = kept;
                cached_local_ = local;
                cached_pixel_offset_ = pixel_offset;
                cached_image_ref_ = request->image_ref;
                cached_ae_ref_ = request->ae_ref;
                // The header is now in the cache, so it must stay on this thread like one that
                // came from there.
                pass_header_back = 0;
            }
        }
        if (!result) {
            norva_log_info() << name << ": returned data is NULL" << norva_log_eol;
            // A result is posted even after a failure: pop_request pairs results with requests by
            // position, and wait_for_image counts them. It is built from the parsed header if
            // there is one, else empty.
            result = request->parsed_header ? new ip_returned_data_class(*request->parsed_header, 0)
                                            : new ip_returned_data_class();
        }
        norva_ref_ptr<dicom_data_class> dicom_data;
        norva_ref_ptr<ip_returned_data_class> header;
        if (pass_header_back) {
            // Moved rather than copied, so that the worker gives up its own references.
            dicom_data = std::move(request->dicom_data);
            header = std::move(request->parsed_header);
        }
        // Copied before the request is released below, and posted even when the header is not.
        const norva_string_class transfer_syntax = request->transfer_syntax;
        // Nothing posted may still be held here.
        request = nullptr;
        input = nullptr;
        file = nullptr;
        task_->put_result(std::move(result), std::move(dicom_data), transfer_syntax, std::move(header));
    }
}
