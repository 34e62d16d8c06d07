// The prefetch worker: a mailbox between the server's thread and one worker
// thread that reads originals ahead of need, in the order they were pushed.
// The server pushes requests, a few ahead, so that the worker goes from one
// to the next without waiting for the server; the worker reads the original
// for a private copy of each and posts the result; the server pops them in
// turn. Objects cross between the threads only by hand-over: whoever puts a
// reference into the mailbox gives it up, so no plain-counted object is
// ever held on both threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "base/is_memory_buffer.h"
#include "base/norva_critical.h"
#include "base/norva_file.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "dicom/data/dicom_data.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/is_encapsulated_frame_cache.h"
#include "imaging/server/ip_image_server_request.h"
#include "imaging/server/is_reader_control.h"
#include "imaging/server/norva_predict_file.h"

class is_worker_thread_class;

class is_worker_task_class : public norva_trefable_class {
public:
    is_worker_task_class(is_memory_count_class* memory_count, norva_file_opener_class* kavro_client,
                         is_reader_control_class* readers, is_encapsulated_frame_cache_class* frame_cache,
                         float upper_reduce, float upper_magnify, float lower_reduce, float lower_magnify);
    ~is_worker_task_class() override;
    is_worker_task_class(const is_worker_task_class&) = delete;
    is_worker_task_class& operator=(const is_worker_task_class&) = delete;

    // Server thread.
    // Starts the thread once; self is this task, which the thread holds.
    void start_worker(is_worker_task_class* self);
    // The thread ends at its next wake-up. The server's references in the
    // slots are dropped here, on the server's thread.
    void stop_worker();
    // While the worker has room (is_idle). 0 or -1.
    int push_request(ip_image_server_request_class* request, ip_returned_data_class* data);
    // Waits when the worker reads this image (this frame's portion) or has
    // it to read, until that read is posted.
    void wait_for_image(ip_image_server_request_class* request);
    // Whether a request pushed and not popped reads this image (this
    // frame's portion), so that its result will serve the request.
    bool reads_image(const ip_image_server_request_class* request);
    // The oldest finished request and what was read for it; nulls when none.
    void pop_request(norva_ref_ptr<ip_image_server_request_class>* request, norva_ref_ptr<ip_returned_data_class>* data);
    int has_done_request();
    // Whether the worker runs and takes another request: fewer than
    // k_requests_ahead are pushed and not popped.
    int is_idle();
    // Takes back, in the order pushed, the requests the worker has not
    // begun to read (for a prefetch list that changed).
    void withdraw_waiting(std::vector<norva_ref_ptr<ip_image_server_request_class>>* out);
    static const int32_t k_requests_ahead = 4;
    // Only the first client is kept.
    void set_kavro_client(norva_file_opener_class* client);

    // Worker thread.
    // Blocks until work or stop; hands out the oldest private copy and its
    // input data (nulls when it was withdrawn meanwhile).
    void take_request(norva_ref_ptr<ip_image_server_request_class>* copy, norva_ref_ptr<ip_returned_data_class>* input,
                      int32_t* stop);
    // Takes over the references given; the worker keeps none of them.
    void put_result(norva_ref_ptr<ip_returned_data_class>&& data, norva_ref_ptr<dicom_data_class>&& dicom_data,
                    const norva_string_class& transfer_syntax, norva_ref_ptr<ip_returned_data_class>&& header);
    void get_kavro_client(norva_ref_ptr<norva_file_opener_class>* out);
    void get_reader_control(norva_ref_ptr<is_reader_control_class>* out);
    void get_tolerances(float* upper_reduce, float* upper_magnify, float* lower_reduce, float* lower_magnify);

    int has_thread();

private:
    // A request's private copy and input, handed to the worker.
    struct job {
        norva_ref_ptr<ip_image_server_request_class> copy;
        norva_ref_ptr<ip_returned_data_class> input;
    };
    // What the worker read for one request, handed back.
    struct result {
        norva_ref_ptr<ip_returned_data_class> data;
        norva_ref_ptr<dicom_data_class> dicom_data;
        norva_string_class transfer_syntax;
        norva_ref_ptr<ip_returned_data_class> header;
    };

    float upper_reduce_;
    float upper_magnify_;
    float lower_reduce_;
    float lower_magnify_;
    std::mutex lock_;
    std::condition_variable posted_;
    norva_semaphore_class work_;
    norva_semaphore_class stop_;
    // Deletes itself when its loop ends; only compared with null here.
    is_worker_thread_class* thread_;
    norva_ref_ptr<is_memory_count_class> memory_count_;
    norva_ref_ptr<norva_file_opener_class> kavro_client_;
    norva_ref_ptr<is_encapsulated_frame_cache_class> frame_cache_;
    norva_ref_ptr<is_reader_control_class> readers_;
    // The server's requests pushed and not popped, oldest first: the first
    // results_.size() are read, the last waiting_.size() not begun.
    std::deque<norva_ref_ptr<ip_image_server_request_class>> pushed_;
    std::deque<job> waiting_;
    std::deque<result> results_;
    int32_t done_signals_;
    int32_t done_waits_;
};

class is_worker_thread_class : public norva_thread_class {
public:
    is_worker_thread_class(is_worker_task_class* task, is_memory_count_class* memory_count,
                           is_encapsulated_frame_cache_class* frame_cache, norva_semaphore_class* work,
                           norva_semaphore_class* stop, int32_t argument);
    ~is_worker_thread_class() override;

    void main() override { reader(); }
    void reader();
    // Marks the request failed; the reference given is dropped on return.
    void put_request_in_error_state(norva_ref_ptr<ip_image_server_request_class> request);

private:
    void empty_cache();

    // The task's semaphores, kept for its sake; the loop waits through the task.
    [[maybe_unused]] norva_semaphore_class* work_;
    [[maybe_unused]] norva_semaphore_class* stop_;
    norva_ref_ptr<is_memory_count_class> memory_count_;
    norva_ref_ptr<is_encapsulated_frame_cache_class> frame_cache_;
    norva_ref_ptr<is_worker_task_class> task_;
    // The last multi-frame image read: its header, open pixel file and where
    // its pixel data starts, so that its next frame is only a seek and a read.
    norva_ref_ptr<dicom_data_class> cached_header_file_;
    norva_ref_ptr<ip_returned_data_class> cached_parsed_header_;
    norva_ref_ptr<norva_file_class> cached_pixel_file_;
    int32_t cached_local_;
    int64_t cached_pixel_offset_;
    int32_t cached_image_ref_;
    int32_t cached_ae_ref_;
};
