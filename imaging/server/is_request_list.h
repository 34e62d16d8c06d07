// Every request the image server knows, each on exactly one list chosen by
// its state and priority: waiting, with data (the cache of converted frames,
// most recently used first), failed, and the prefetch lists. Used on the
// server's own thread only.
#pragma once
#include <cstdint>

#include "base/is_memory_buffer.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "imaging/pixels/ip_returned_data.h"
#include "imaging/server/ip_image_server_request.h"

// The list kind of a request.
enum is_list_kind {
    IS_LIST_WAITING = 0,
    IS_LIST_WITH_DATA = 1,
    IS_LIST_ERROR = 2,
    IS_LIST_IN_BACKGROUND = 3,
    IS_LIST_OFF = 4,
    IS_LIST_NEW = 5,
    IS_LIST_PREFETCH_PENDING = 6,
    IS_LIST_PREFETCH_PARKED = 7,
};

// A priority as a list index: clamped to 0..7.
inline int32_t is_list_priority(int32_t priority) { return priority < 0 ? 0 : (priority > 7 ? 7 : priority); }

// The worth of cached data for a request, from the four conversions it still
// needs (higher is better, 11 an exact fit); 0 when it must not be taken: a
// rotated buffer is never rescaled.
int32_t is_candidate_score(int32_t needs_rotation, int32_t needs_scaling, int32_t needs_sharpening,
                           int32_t needs_colour_change, int32_t data_rotation);

// Moves the charge of every buffer the data holds (its frame buffer and each
// multi-frame portion's) to the context's budget.
void is_charge_returned_data(ip_returned_data_class& data, const is_allocation_context& context);

class is_request_list_class : public norva_refable_class {
public:
    explicit is_request_list_class(is_memory_count_class* memory_count);
    ~is_request_list_class();
    is_request_list_class(const is_request_list_class&) = delete;
    is_request_list_class& operator=(const is_request_list_class&) = delete;

    // Only a request off every list (kind 4 or 5) is added. 0 or -1.
    int add_to_list(int32_t kind, ip_image_server_request_class* request);
    // Found by the recorded list priority and by identity; kind 4 after. 0 or -1.
    int remove_from_list(ip_image_server_request_class* request);
    // 1 when the request is where it belongs; *kind the kind it belongs to.
    int is_on_correct_list(ip_image_server_request_class* request, int32_t* kind);
    void update_request(ip_image_server_request_class* request);
    // 1 with the best usable returned data of a request of the same image.
    int request_fullfilled_from_returned(ip_image_server_request_class* request,
                                         norva_ref_ptr<ip_returned_data_class>* out, int32_t* needs_rotation,
                                         int32_t* needs_scaling, int32_t* needs_sharpening,
                                         int32_t* needs_colour_change);
    // 1 when the returned-data budget has needed bytes of room, freeing data
    // of the lists below priority (of every list with all_lists) to get it.
    int memory_successfully_freed(int32_t needed, int32_t priority, int32_t all_lists);
    void charge_all_to_returned();
    // The list of request references becomes the pending prefetch set, in
    // its order; requests parked before stay parked.
    void set_prefetch_requests(norva_list_class& requests);
    void remove_redundant_prefetch_items(ip_image_server_request_class* fetched);
    // 0 with the first pending prefetch request (now off-list), or -1.
    int pop_prefetch_request(norva_ref_ptr<ip_image_server_request_class>* out);
    // The first pending prefetch request, left on its list; null for none.
    ip_image_server_request_class* first_prefetch_request() const;
    void clear();

    // The list a kind and priority name (priority only for kinds 0 and 1),
    // or null for the kinds without one.
    const norva_list_class* get_list(int32_t kind, int32_t priority) const;

private:
    norva_list_class* list_of(int32_t kind, int32_t priority);
    void free_list_head(norva_list_class& list, int32_t new_kind, int drop_data);

    norva_ref_ptr<is_memory_count_class> memory_count_;
    norva_list_class waiting_[8];
    norva_list_class error_;
    norva_list_class with_data_[8];
    norva_list_class pending_;
    norva_list_class parked_;
};
