/*
 * Keeps counted references to returned data in order of use and picks the one best suited to a
 * request. Adding and matching both put data at the head, so memory_successfully_freed can take
 * from the tail and meet the longest unused first. add_to_list does not look at the budget; a
 * caller that keeps to it asks memory_successfully_freed beforehand. charge_all_to_originals books
 * what the list holds under class 0, and freeing moves the charge to class 1.
 */
#include "imaging/server/is_originals_list.h"

#include "base/norva_log.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/pixels/is_log.h"
#include "imaging/server/is_request_list.h"

namespace {

typedef norva_ref_node<ip_returned_data_class> original_node;

ip_returned_data_class* data_of(norva_listable_class* node) {
    return norva_ref_list_element<ip_returned_data_class>(node);
}

// The last node's next is the list's sentinel, not null. Turning it into null here lets the loops
// end on a plain pointer test and keeps the sentinel from being read as an original.
norva_listable_class* after(const norva_list_class& list, norva_listable_class* node) {
    norva_listable_class* n = node->next();
    return n == list.sentinel() ? nullptr : n;
}

}  // namespace

is_originals_list_class::is_originals_list_class(is_memory_count_class* memory_count) : memory_count_(memory_count) {
    // A null account is logged but accepted; memory_successfully_freed then answers 1 and frees
    // nothing.
    if (!memory_count)
        norva_log_error() << "is_originals_listis_request_list_class constructor"
                          << ": You BLEW IT.  The is_memory_count_class " << "passed in is NULL" << norva_log_eol;
}

is_originals_list_class::~is_originals_list_class() { clear(); }

int is_originals_list_class::add_to_list(ip_returned_data_class* data) {
    static const char name[] = "is_originals_list_class::add_to_list";
    if (!data) {
        norva_log_error() << name << ": attempt to add NULL returned data to list" << norva_log_eol;
        return -1;
    }
    originals_.push_front(new original_node(data));
    return 0;
}

// Walks from the head, so the cost grows with the index. A negative index, or one past the end,
// matches no node and gives null.
ip_returned_data_class* is_originals_list_class::get(int32_t index) const {
    int32_t i = 0;
    for (norva_listable_class* n = originals_.first(); n; n = after(originals_, n), ++i)
        if (i == index) return data_of(n);
    return nullptr;
}

int is_originals_list_class::memory_successfully_freed(int32_t extra, int32_t may_free) {
    static const char name[] = "is_originals_list_class::memory_successfully_freed";
    // Without an account there is no budget to keep.
    if (!memory_count_) return 1;
    // Widened so that the sum does not wrap at 32 bits. Room means strictly below zero: with an
    // excess of -1000, an extra of 600 gives -400 and fits, while an extra of 1000 gives 0 and
    // does not.
    auto over = [this, extra] { return static_cast<int64_t>(memory_count_->get_excess(0)) + extra; };
    if (over() < 0) {
        is_log.debug() << name << ": Still have extra room" << norva_log_eol;
        return 1;
    }
    if (!may_free) {
        is_log.debug() << name << ":  Not freeing" << norva_log_eol;
        return 0;
    }
    is_log.debug() << name << ": Still need to free " << over() << " bytes" << ", considering anonymous elements"
                   << norva_log_eol;
    // Blocks kept for reuse are charged to nobody, but the system's pages
    // under them are as short as the budget.
    is_release_kept_blocks();
    // What a request or the worker still holds stops counting here at once
    // and counts as returned data for as long as it lives.
    const is_allocation_context returned(1, memory_count_.get());
    norva_ref_ptr<ip_returned_data_class> data;
    while (originals_.count() > 0) {
        auto* node = static_cast<original_node*>(originals_.remove_last());
        // The reference moves out of the node without a change of count, so the data outlives the
        // node long enough to be charged anew. The charge has to move before the pointer is
        // dropped, since that may destroy the data.
        data.adopt(node->ref.detach());
        delete node;
        is_charge_returned_data(*data, returned);
        data = nullptr;
        if (over() < 0) return 1;
    }
    // Reached with the list empty: the originals are gone and the extra bytes still do not fit.
    norva_log_info() << name << ": Still need to free " << over() << " bytes." << norva_log_eol;
    return 0;
}

int is_originals_list_class::request_fullfilled_from_originals(ip_image_server_request_class* request,
                                                                norva_ref_ptr<ip_returned_data_class>* out,
                                                                int32_t* needs_rotation, int32_t* needs_scaling,
                                                                int32_t* needs_sharpening,
                                                                int32_t* needs_colour_change) {
    static const char name[] = "is_originals_list_class::request_fullfilled_from_originals";
    if (!request) {
        norva_log_error() << name << ": request passed-in is NULL" << norva_log_eol;
        return 0;
    }
    is_log.debug() << name << " Searching for compatable buffers for " << request->image_ref << " frame "
                   << request->frame << norva_log_eol;
    *out = nullptr;
    *needs_rotation = *needs_scaling = *needs_sharpening = *needs_colour_change = 1;
    if (request->is_fulfilled()) {
        // The request's own data is already in its final form: nothing is
        // left to convert.
        *out = request->returned_data;
        *needs_rotation = *needs_scaling = *needs_sharpening = *needs_colour_change = 0;
        is_log.debug() << name << ": Found a returned data match for " << request->image_ref << norva_log_eol;
        return 1;
    }
    if (!request->parsed_header) {
        norva_log_error() << name << ": the request has not been parsed yet" << norva_log_eol;
        return 0;
    }
    int32_t best = 0;
    for (norva_listable_class* n = originals_.first(); n;) {
        // Taken before the match, because a match relinks n at the head and its next would then
        // lead back over nodes already seen.
        norva_listable_class* next = after(originals_, n);
        ip_returned_data_class* data = data_of(n);
        // Reset for each candidate, so that a rejected one leaves no flags behind for the next.
        int32_t r = 1, s = 1, h = 1, c = 1;
        if (data->image_ref == request->image_ref && request->data_fulfulls_request(data, 2, &r, &s, &h, &c)) {
            const int32_t score = is_candidate_score(r, s, h, c, data->rotation);
            // Strictly greater, so among equal scores the more recently used original stays, and a
            // score of 0 is not taken. With scores 2, 5 and 3 for A, B and C, A and then B are
            // taken, and the list ends as B, A, C.
            if (score > best) {
                best = score;
                *needs_rotation = r;
                *needs_scaling = s;
                *needs_sharpening = h;
                *needs_colour_change = c;
                *out = data;
                n->unlink();
                originals_.push_front(n);
            }
        }
        n = next;
    }
    is_log.debug() << name << (best ? ": Found a compatable buffer for " : ": Found no compatable buffers for ")
                   << request->image_ref << " frame " << request->frame << norva_log_eol;
    return best ? 1 : 0;
}

void is_originals_list_class::charge_all_to_originals() {
    // Class 0 is the one memory_successfully_freed asks get_excess about, so what is charged here
    // is what that budget test sees.
    const is_allocation_context originals(0, memory_count_.get());
    for (norva_listable_class* n = originals_.first(); n; n = after(originals_, n)) {
        norva_ref_ptr<ip_returned_data_class> data(data_of(n));
        is_charge_returned_data(*data, originals);
    }
}

void is_originals_list_class::keep_newest_portions(int32_t image_ref, int32_t keep) {
    int32_t seen = 0;
    for (norva_listable_class* n = originals_.first(); n;) {
        norva_listable_class* next = after(originals_, n);
        const ip_returned_data_class* data = data_of(n);
        // The count rises only for multi-frame data of this image, as the tests before it cut the
        // rest off. With keep 1 and three such portions, the first counts 1 and stays, the others
        // count 2 and 3 and go. Deleting the node gives up just the list's reference.
        if (data->image_ref == image_ref && data->multiframe && ++seen > keep)
            delete static_cast<original_node*>(n->unlink());
        n = next;
    }
}

bool is_originals_list_class::holds_portion_of(int32_t image_ref) const {
    for (norva_listable_class* n = originals_.first(); n; n = after(originals_, n)) {
        const ip_returned_data_class* data = data_of(n);
        if (data->image_ref == image_ref && data->multiframe) return true;
    }
    return false;
}

void is_originals_list_class::clear() { norva_ref_list_clear<ip_returned_data_class>(originals_); }
