/*
 * Keeps image requests on linked lists and moves them between lists as their pixel data comes and
 * goes. A move follows one protocol: take the request off its list, mark it off-list, then add it,
 * which records kind and priority beside the new position. The with-data lists double as a cache:
 * a lookup for the same image moves a useful entry to the head, and memory_successfully_freed
 * strips data starting from the tail. Nodes hold references to their requests, so code that
 * deletes a node keeps its own reference while it still needs the request.
 */
#include "imaging/server/is_request_list.h"

#include "base/array_storage.h"
#include "base/norva_log.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/pixels/is_log.h"

namespace {

typedef ip_image_server_request_class request_type;
typedef norva_ref_node<request_type> request_node;

request_type* request_of(norva_listable_class* node) { return norva_ref_list_element<request_type>(node); }

// The node before, or null at the head; a walk from the tail may unlink the
// node it stands on when it has read this first.
norva_listable_class* before(const norva_list_class& list, norva_listable_class* node) {
    norva_listable_class* p = node->previous();
    return p == list.sentinel() ? nullptr : p;
}

// Turns the sentinel that closes the ring into null, so loops can test the node itself. Read it
// before moving or deleting a node, since both change the links.
norva_listable_class* after(const norva_list_class& list, norva_listable_class* node) {
    norva_listable_class* n = node->next();
    return n == list.sentinel() ? nullptr : n;
}

// The first node holding this very request, or null.
norva_listable_class* find_node(const norva_list_class& list, const request_type* request) {
    for (norva_listable_class* n = list.first(); n; n = after(list, n))
        if (request_of(n) == request) return n;
    return nullptr;
}

void move_to_head(norva_list_class& list, norva_listable_class* node) {
    node->unlink();
    list.push_front(node);
}

// Whether the request holds pixels: a filled portion of multi-frame data, or
// the frame buffer of single-frame data.
int holds_data(const request_type& request) {
    const ip_returned_data_class* data = request.returned_data.get();
    if (!data) return 0;
    // Multi-frame data is judged by its filled portions alone, even if pixel_memory is set. The 0
    // or 1 returned also serves as a list kind, waiting or with data, so it must stay in step with
    // the enum.
    if (data->multiframe) {
        int64_t bytes = 0;
        int32_t filled = 0;
        data->multiframe->get_filled_buffer_stats(bytes, filled);
        return filled > 0 ? 1 : 0;
    }
    return data->pixel_memory ? 1 : 0;
}

}  // namespace

int32_t is_candidate_score(int32_t needs_rotation, int32_t needs_scaling, int32_t needs_sharpening,
                           int32_t needs_colour_change, int32_t data_rotation) {
    if (needs_scaling && data_rotation != 0) return 0;
    // Unrotated data that needs just scaling scores 1 + 2 + 4 + 1 = 8; data that needs just
    // rotation scores 4 + 0 + 4 + 1 = 9. Needing all four still gives 1, which leaves 0 to mean
    // unusable.
    return (needs_scaling ? 1 : 4) + (needs_rotation ? 0 : 2) + (needs_sharpening ? 0 : 4) +
           (needs_colour_change ? 0 : 1);
}

void is_charge_returned_data(ip_returned_data_class& data, const is_allocation_context& context) {
    // The cast gives null both for data without a frame buffer and for a buffer of another class;
    // neither is recharged here.
    if (auto* counted = dynamic_cast<is_memory_buffer_class*>(data.pixel_memory.get()))
        counted->set_budget(&context.budget_index);
    if (data.multiframe) data.multiframe->set_budget(context);
}

is_request_list_class::is_request_list_class(is_memory_count_class* memory_count) : memory_count_(memory_count) {
    static const char name[] = "is_request_list_class constructor";
    // A null count is logged but the object is still built; memory_successfully_freed tests for it
    // again and then reports no room.
    if (!memory_count)
        norva_log_error() << name << ": You BLEW IT.  The is_memory_count_class " << "passed in is NULL"
                          << norva_log_eol;
}

is_request_list_class::~is_request_list_class() {
    // Requests may outlive the lists through other references, so they keep their data and are
    // marked new, which lets add_to_list accept them again.
    for (int32_t kind : {IS_LIST_WITH_DATA, IS_LIST_WAITING})
        for (int32_t p = 0; p < 8; ++p) free_list_head(*list_of(kind, p), IS_LIST_NEW, 0);
    for (norva_list_class* list : {&error_, &pending_, &parked_}) free_list_head(*list, IS_LIST_NEW, 0);
}

norva_list_class* is_request_list_class::list_of(int32_t kind, int32_t priority) {
    return const_cast<norva_list_class*>(get_list(kind, priority));
}

const norva_list_class* is_request_list_class::get_list(int32_t kind, int32_t priority) const {
    switch (kind) {
        case IS_LIST_WAITING: return &waiting_[is_list_priority(priority)];
        case IS_LIST_WITH_DATA: return &with_data_[is_list_priority(priority)];
        case IS_LIST_ERROR: return &error_;
        case IS_LIST_PREFETCH_PENDING: return &pending_;
        case IS_LIST_PREFETCH_PARKED: return &parked_;
        default: return nullptr;
    }
}

// Empties a list from the head, each request getting the new kind (and
// losing its returned data when asked).
void is_request_list_class::free_list_head(norva_list_class& list, int32_t new_kind, int drop_data) {
    norva_ref_ptr<request_type> request;
    while (norva_ref_list_pop_front(list, request)) {
        if (drop_data) request->returned_data = nullptr;
        request->list_kind = new_kind;
    }
}

int is_request_list_class::add_to_list(int32_t kind, request_type* request) {
    static const char name[] = "is_request_list_class::add_to_list";
    if (!request) {
        norva_log_error() << name << ": request is NULL" << norva_log_eol;
        return -1;
    }
    // This test keeps a request from having nodes on two lists. To move one, call remove_from_list
    // first.
    if (request->list_kind != IS_LIST_OFF && request->list_kind != IS_LIST_NEW) {
        norva_log_error() << name << ": item is on a list or in background.  You cannot " << "add it to another list"
                          << norva_log_eol;
        return -1;
    }
    const int32_t p = is_list_priority(request->priority);
    norva_list_class* list = list_of(kind, p);
    if (!list) {
        norva_log_error() << name << ": You have to put item on an actual list " << "when calling this method"
                          << norva_log_eol;
        return -1;
    }
    // New data goes to the head of its list: the tail is the least recently used.
    if (kind == IS_LIST_WITH_DATA)
        list->push_front(new request_node(request));
    else
        list->push_back(new request_node(request));
    // Records where the node really is. The request's own priority may change later, and
    // remove_from_list still finds the node through this value. A priority of 12 is recorded as 7.
    request->list_priority = p;
    request->list_kind = kind;
    return 0;
}

int is_request_list_class::remove_from_list(request_type* request) {
    static const char name[] = "is_request_list_class::remove_from_list";
    if (!request) {
        norva_log_error() << name << ": request is NULL" << norva_log_eol;
        return -1;
    }
    // Deleting the node may drop the last other reference, so this one keeps the request alive
    // until its kind is written below.
    norva_ref_ptr<request_type> hold(request);
    if (norva_list_class* list = list_of(request->list_kind, request->list_priority)) {
        if (norva_listable_class* node = find_node(*list, request)) delete node->unlink();
    }
    // Set even when no node was found or the kind has no list, so after a return of 0 the request
    // can be added again.
    request->list_kind = IS_LIST_OFF;
    return 0;
}

int is_request_list_class::is_on_correct_list(request_type* request, int32_t* kind) {
    static const char name[] = "is_request_list_class::is_on_correct_list";
    if (!request) {
        norva_log_debug() << name << ": asked about a NULL request.  Pretty wierd." << norva_log_eol;
        return 1;
    }
    *kind = request->list_kind;
    // Failed and background requests count as well placed whatever data they hold, so
    // update_request leaves them alone.
    if (request->list_kind == IS_LIST_ERROR || request->list_kind == IS_LIST_IN_BACKGROUND) return 1;
    const int32_t has_data = holds_data(*request);
    *kind = has_data;
    // A prefetch request without data is in place, yet *kind already says waiting, not the
    // prefetch kind. set_prefetch_requests relies on that to pick out requests without data.
    if (!has_data && (request->list_kind == IS_LIST_PREFETCH_PENDING || request->list_kind == IS_LIST_PREFETCH_PARKED))
        return 1;
    // A changed priority alone makes the place wrong: data listed under 3 whose request now has
    // priority 5 gives 0, and update_request moves it to the head of list 5.
    return request->list_kind == has_data && request->list_priority == is_list_priority(request->priority) ? 1 : 0;
}

void is_request_list_class::update_request(request_type* request) {
    static const char name[] = "is_request_list_class::update_request";
    int32_t kind = 0;
    if (is_on_correct_list(request, &kind)) return;
    if (remove_from_list(request) != 0)
        norva_log_error() << name << ": error removing item from list.  Keeping going" << norva_log_eol;
    if (add_to_list(kind, request) != 0) norva_log_error() << name << ": error adding item to new list" << norva_log_eol;
}

int is_request_list_class::request_fullfilled_from_returned(request_type* request,
                                                            norva_ref_ptr<ip_returned_data_class>* out,
                                                            int32_t* needs_rotation, int32_t* needs_scaling,
                                                            int32_t* needs_sharpening, int32_t* needs_colour_change) {
    static const char name[] = "is_request_list_class::request_fullfilled_from_returned";
    if (!request) {
        norva_log_error() << name << ": request passed-in is NULL" << norva_log_eol;
        return 0;
    }
    is_log.debug() << name << " Searching for compatable buffers for " << request->image_ref << " frame "
                   << request->frame << norva_log_eol;
    *out = nullptr;
    *needs_rotation = *needs_scaling = *needs_sharpening = *needs_colour_change = 1;
    if (request->is_fulfilled()) {
        *out = request->returned_data;
        *needs_rotation = *needs_scaling = *needs_sharpening = *needs_colour_change = 0;
        return 1;
    }
    if (!request->parsed_header) {
        norva_log_error() << name << ": the request has not been parsed yet" << norva_log_eol;
        return 0;
    }
    int32_t best = 0;
    for (norva_list_class& list : with_data_) {
        for (norva_listable_class* n = list.first(); n;) {
            // Read before the node can move: after move_to_head its successor would be the old
            // head, and the walk would go over entries already seen.
            norva_listable_class* next = after(list, n);
            request_type* candidate = request_of(n);
            const ip_returned_data_class* data = candidate->returned_data.get();
            int32_t r = 1, s = 1, h = 1, c = 1;
            if (candidate->image_ref == request->image_ref && data &&
                request->data_fulfulls_request(data, 2, &r, &s, &h, &c)) {
                const int32_t score = is_candidate_score(r, s, h, c, data->rotation);
                // Strictly greater, so among equal scores the first one met wins, list 0 being
                // searched first. A candidate that takes the lead goes to the head of its list at
                // once, even if a later one beats it.
                if (score > best) {
                    best = score;
                    *needs_rotation = r;
                    *needs_scaling = s;
                    *needs_sharpening = h;
                    *needs_colour_change = c;
                    *out = candidate->returned_data;
                    move_to_head(list, n);
                }
            }
            n = next;
        }
    }
    is_log.debug() << name << (best ? ": Found a compatable buffer for " : ": Found no compatable buffers for ")
                   << request->image_ref << " frame " << request->frame << norva_log_eol;
    return best ? 1 : 0;
}

int is_request_list_class::memory_successfully_freed(int32_t needed, int32_t priority, int32_t all_lists) {
    static const char name[] = "is_request_list_class::memory_successfully_freed";
    if (!memory_count_) {
        norva_log_error() << name << ": Yup, this NULL memory_count_class error is "
                          << "still here.  It is DEADLY.  Fix it!!!!" << norva_log_eol;
        return 0;
    }
    // The excess is negative while the budget has room: at -500 a need of 300 bytes is met, one of
    // 600 is not.
    auto room = [this, needed] { return -static_cast<int64_t>(memory_count_->get_excess(1)) >= needed; };
    if (room()) return 1;
    // Blocks kept for reuse are charged to nobody, but the system's pages
    // under them are as short as the budget.
    is_release_kept_blocks();
    // Higher numbers are lower priorities. For priority 5 the sweep visits lists 7 and 6 and
    // spares 5 itself; for 7 it visits none; with all_lists the floor of -1 lets it reach list 0.
    const int32_t floor = all_lists ? -1 : is_list_priority(priority);
    // Back to the waiting list of its priority, without its data.
    auto to_waiting = [this](norva_list_class& list, norva_listable_class* node) {
        // Held because deleting the node could end the request. The kind must be off before
        // add_to_list, which would refuse a request still marked as with data.
        norva_ref_ptr<request_type> request(request_of(node));
        delete node->unlink();
        request->list_kind = IS_LIST_OFF;
        add_to_list(IS_LIST_WAITING, request.get());
    };
    // First each request gives up what pixel memory it can; then whole
    // returned data goes, least recently used first, lowest priority first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 7; i > floor; --i) {
            norva_list_class& list = with_data_[i];
            for (norva_listable_class* n = list.last(); n;) {
                // Read first, because to_waiting deletes the node the walk stands on.
                norva_listable_class* previous = before(list, n);
                request_type* request = request_of(n);
                if (pass == 0) {
                    if (request->release_returned_memory(memory_count_.get(), 1)) to_waiting(list, n);
                } else {
                    request->returned_data = nullptr;
                    to_waiting(list, n);
                }
                // Asked after each request, so the sweep stops as soon as enough is free. Dropping
                // a reference frees nothing while someone else holds the data; the sweep then goes
                // on.
                if (room()) return 1;
                n = previous;
            }
        }
    }
    return 0;
}

void is_request_list_class::charge_all_to_returned() {
    const is_allocation_context context(1, memory_count_.get());
    for (norva_list_class& list : with_data_)
        for (norva_listable_class* n = list.first(); n; n = after(list, n))
            if (request_type* request = request_of(n); request->returned_data)
                is_charge_returned_data(*request->returned_data, context);
}

void is_request_list_class::set_prefetch_requests(norva_list_class& requests) {
    static const char name[] = "is_request_list_class::set_prefetch_requests";
    const int32_t n = requests.count();
    array_storage_class<request_type*> listed;
    array_storage_class<int32_t> kinds;
    array_storage_class<int32_t> was_prefetch;
    // Storage comes before any list is touched, so a failed allocation leaves the old prefetch set
    // in force. An empty set needs no arrays and still empties both prefetch lists.
    if (n > 0 && (!listed.set_array_length(n) || !kinds.set_array_length(n) || !was_prefetch.set_array_length(n)))
        return;
    int32_t j = 0;
    for (norva_listable_class* node = requests.first(); node && j < n; node = after(requests, node), ++j) {
        listed[j] = request_of(node);
        // Noted now, because popping the old set below overwrites list_kind and the parked state
        // would be lost.
        kinds[j] = listed[j] ? listed[j]->list_kind : IS_LIST_NEW;
        was_prefetch[j] = 0;
    }
    if (j < n) {
        norva_log_error() << name << ": coding error!  Got wrong list size." << norva_log_eol;
        return;
    }
    // The old prefetch set leaves both lists; what the new set does not name
    // waits like any request without data.
    for (norva_list_class* list : {&pending_, &parked_}) {
        norva_ref_ptr<request_type> request;
        while (norva_ref_list_pop_front(*list, request)) {
            request->list_kind = IS_LIST_OFF;
            bool named = false;
            for (int32_t k = 0; k < n; ++k) {
                // There is no break on a match, since the set may name a request twice and both
                // entries need the mark.
                if (listed[k] == request.get()) {
                    was_prefetch[k] = 1;
                    named = true;
                }
            }
            if (!named) add_to_list(IS_LIST_WAITING, request.get());
        }
    }
    for (j = 0; j < n; ++j) {
        request_type* request = listed[j];
        if (!request) continue;
        norva_ref_ptr<request_type> hold(request);
        int32_t kind = 0;
        const int correct = is_on_correct_list(request, &kind);
        // With B parked and A pending before, and no data for any of them, the new set B, C, A
        // parks B and queues C, then A. A request named twice is taken off and added again, so it
        // ends at its last place.
        if (kind == IS_LIST_WAITING) {
            remove_from_list(request);
            add_to_list(was_prefetch[j] && kinds[j] == IS_LIST_PREFETCH_PARKED ? IS_LIST_PREFETCH_PARKED
                                                                              : IS_LIST_PREFETCH_PENDING,
                        request);
        } else if (!correct) {
            // Reached when the request holds data but is not listed so, or is listed under an old
            // priority; it goes to the with-data lists instead of the prefetch set.
            remove_from_list(request);
            add_to_list(kind, request);
        }
    }
}

void is_request_list_class::remove_redundant_prefetch_items(request_type* fetched) {
    static const char name[] = "is_request_list_class::remove_redundant_prefetch_items";
    if (!fetched) {
        norva_log_error() << name << ": request is null" << norva_log_eol;
        return;
    }
    for (norva_listable_class* n = pending_.first(); n;) {
        norva_listable_class* next = after(pending_, n);
        // Taken before the node is deleted, to carry the request over to the parked list.
        // pop_prefetch_request does not look there, so it will not hand out the same image again.
        norva_ref_ptr<request_type> pending(request_of(n));
        if (fetched->is_same_image(*pending)) {
            pending->list_kind = IS_LIST_OFF;
            delete n->unlink();
            add_to_list(IS_LIST_PREFETCH_PARKED, pending.get());
        }
        n = next;
    }
}

int is_request_list_class::pop_prefetch_request(norva_ref_ptr<request_type>* out) {
    *out = nullptr;
    // The caller receives the reference and the request is on no list afterwards; marked off, it
    // can be given to add_to_list again.
    if (!norva_ref_list_pop_front(pending_, *out)) return -1;
    (*out)->list_kind = IS_LIST_OFF;
    return 0;
}

request_type* is_request_list_class::first_prefetch_request() const { return request_of(pending_.first()); }

void is_request_list_class::clear() {
    // Unlike the destructor this drops the returned data too, so other holders of a request find
    // it without data. Background requests are on no list and are not reached.
    for (int32_t kind : {IS_LIST_WITH_DATA, IS_LIST_WAITING})
        for (int32_t p = 0; p < 8; ++p) free_list_head(*list_of(kind, p), IS_LIST_NEW, 1);
    for (norva_list_class* list : {&error_, &pending_, &parked_}) free_list_head(*list, IS_LIST_NEW, 1);
}
