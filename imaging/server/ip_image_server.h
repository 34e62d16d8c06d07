// The in-process pixel server. A request is served from the returned data
// other requests hold, from the originals read before, or by reading the
// file; the converter chain then brings the data into the wanted form. Both
// caches live within one memory budget split between them. A worker thread
// reads prefetched images ahead of need. Used on one thread (the display's).
#pragma once
#include <cstdint>

#include "base/is_memory_buffer.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/pixels/is_encapsulated_frame_cache.h"
#include "imaging/server/ip_image_server_request.h"
#include "imaging/server/is_frame_completer.h"
#include "imaging/server/is_originals_list.h"
#include "imaging/server/is_reader_control.h"
#include "imaging/server/is_request_list.h"
#include "imaging/server/is_worker_task.h"
#include "imaging/server/norva_predict_file.h"

class ip_base_image_convert_class;

enum cache_size_enum {
    CACHE_SIZE_QUERY = 0,
    CACHE_SIZE_SET_AND_FREE = 1,
    CACHE_SIZE_SET = 2,
};

class ip_image_server_class : public norva_refable_class {
public:
    // cache_percentage: the originals' share of the cache; the tolerance
    // percentages widen the scale planner's bands around one.
    ip_image_server_class(int32_t cache_bytes, int32_t cache_percentage, int32_t no_prefetch_worker,
                          float upper_reduce_percent, float upper_magnify_percent, float lower_reduce_percent,
                          float lower_magnify_percent);
    ~ip_image_server_class();
    ip_image_server_class(const ip_image_server_class&) = delete;
    ip_image_server_class& operator=(const ip_image_server_class&) = delete;

    // The frame in the wanted form in the request's returned data. 0 or -1.
    int fetch_now(ip_image_server_request_class* request);
    // Runs the converter chain the flags call for and merges the result into
    // the request. 0, or -1 with the request in its error state.
    int process_compatable_data(ip_image_server_request_class* request, ip_returned_data_class* data,
                                int32_t needs_rotation, int32_t needs_scaling, int32_t needs_sharpening);
    // mode: cache_size_enum. The budgets' sum for a query, else the size given.
    int32_t modify_image_cache_size(int32_t size, int32_t mode);
    void forget_request(ip_image_server_request_class* request);
    void clear_caches();
    int put_request_in_error_state(ip_image_server_request_class* request);
    // The first call sets the client; later ones change nothing. 0.
    int set_kavro_client(norva_file_opener_class* client);
    void start_background_readers(int32_t count, norva_file_opener_class* const* clients);
    void rebalance_memory_charges();

    // Prefetch.
    // The list of request references, in the order they are wanted.
    int add_prefetch_requests(norva_list_class& requests);
    void cancel_prefetch();
    int run_prefetch();
    void get_next_prefetch(norva_ref_ptr<ip_image_server_request_class>* request, int32_t* done);
    // 1 when a finished read was taken.
    int get_done_worker_data();
    void sync_with_worker(ip_image_server_request_class* request);

    is_memory_count_class* memory_count() const { return memory_count_.get(); }
    is_request_list_class* request_lists() const { return request_lists_.get(); }
    is_originals_list_class* originals() const { return originals_.get(); }
    is_worker_task_class* worker_task() const { return worker_task_.get(); }
    is_encapsulated_frame_cache_class* frame_cache() const { return frame_cache_.get(); }
    is_reader_control_class* reader_control() const { return reader_control_.get(); }
    void get_tolerances(float* upper_reduce, float* upper_magnify, float* lower_reduce, float* lower_magnify) const;

private:
    void set_budgets(uint32_t size);
    void free_memory();
    // Runs one step of the chain on *data; a failure (failure, the file name,
    // suffix; or null_failure for a missing output) puts the request in error.
    int run_converter(ip_image_server_request_class* request, ip_base_image_convert_class* converter,
                      norva_ref_ptr<ip_returned_data_class>* data, const char* failure, const char* suffix,
                      const char* null_failure);
    // A search of the caches that asks for no conversion at all.
    static bool exact(int32_t rotation, int32_t scaling, int32_t sharpening, int32_t colour) {
        return !rotation && !scaling && !sharpening && !colour;
    }

    norva_ref_ptr<norva_file_opener_class> kavro_client_;
    int32_t headerless_prefetch_;
    float upper_reduce_tolerance_;
    float upper_magnify_tolerance_;
    float lower_reduce_tolerance_;
    float lower_magnify_tolerance_;
    int32_t no_prefetch_worker_;
    int32_t cache_percentage_;
    norva_ref_ptr<is_memory_count_class> memory_count_;
    norva_ref_ptr<is_worker_task_class> worker_task_;
    norva_ref_ptr<is_originals_list_class> originals_;
    norva_ref_ptr<is_request_list_class> request_lists_;
    norva_ref_ptr<is_encapsulated_frame_cache_class> frame_cache_;
    norva_ref_ptr<is_reader_control_class> reader_control_;
    // Decodes the rest of a portion whose asked frame came first.
    norva_ref_ptr<is_frame_completer_class> completer_;
};
