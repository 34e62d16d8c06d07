// Random sequences of request-list operations over a few requests, some
// holding counted data: after every step each request must sit on exactly
// the list its kind and recorded priority name (and on none for the kinds
// without a list), and the returned-data usage must equal the bytes held.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/server/is_request_list.h"

namespace {

// Eight, so that each bit of the argument byte stands for one request in the prefetch step (case
// 5).
const int k_requests = 8;

// Counts the places where the request is found over all lists. Kind and priority are those of the
// last place found and stay as the caller set them when there is none.
int32_t occurrences(const is_request_list_class& lists, const ip_image_server_request_class* r, int32_t* kind,
                    int32_t* priority) {
    int32_t found = 0;
    auto scan = [&](int32_t k, int32_t p) {
        const norva_list_class* l = lists.get_list(k, p);
        for (norva_listable_class* n = l->first(); n && n != l->sentinel(); n = n->next())
            if (norva_ref_list_element<ip_image_server_request_class>(n) == r) {
                ++found;
                *kind = k;
                *priority = p;
            }
    };
    // Only the waiting and with-data lists are split by priority, 0 to 7; the other three are
    // looked up under priority 0.
    for (int32_t p = 0; p < 8; ++p) {
        scan(IS_LIST_WAITING, p);
        scan(IS_LIST_WITH_DATA, p);
    }
    scan(IS_LIST_ERROR, 0);
    scan(IS_LIST_PREFETCH_PENDING, 0);
    scan(IS_LIST_PREFETCH_PARKED, 0);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // Two bytes make a step, so this allows at most 2048 steps, each of which searches all the
    // lists for all eight requests.
    if (size > 4096) return 0;
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    count->set_budgets(1000, 300);
    // The 1 is the number later given to get_usage, so buffers allocated through this context are
    // the ones the checks count.
    const is_allocation_context returned(1, count.get());
    norva_ref_ptr<is_request_list_class> lists(new is_request_list_class(count.get()));
    std::vector<norva_ref_ptr<ip_image_server_request_class>> requests;
    // The requests differ in two arguments: i % 3 repeats 0, 1, 2, and i - 2 runs from -2 to 5.
    for (int i = 0; i < k_requests; ++i)
        requests.push_back(new ip_image_server_request_class(
            "f", "f", 1, i % 3, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
            -1, 8.0f, 0, 0, 0, 0, i - 2, 0, nullptr, "", 0, 0));
    // Written as at + 1 < size so that an empty input runs no step; an odd last byte is ignored.
    for (size_t at = 0; at + 1 < size; at += 2) {
        const uint8_t op = data[at] % 12, arg = data[at + 1];
        // The low three bits of the argument pick the request and the higher ones serve as a
        // value: 0x2B is 43, so request 3, and add_to_list gets 43 >> 3 & 7 = 5.
        ip_image_server_request_class* r = requests[arg % k_requests].get();
        switch (op) {
            case 0: lists->add_to_list(arg >> 3 & 7, r); break;
            case 1: lists->remove_from_list(r); break;
            case 2: lists->update_request(r); break;
            case 3: {
                // Data of 100 bytes handed to the request, as a fetch merges it.
                norva_ref_ptr<is_memory_buffer_class> b;
                // A refused allocation leaves the request as it was, with any data it already
                // held.
                if (is_allocate_memory_buffer(100, returned, 0, b) != 0) break;
                norva_ref_ptr<ip_returned_data_class> d(new ip_returned_data_class());
                // The sizes must describe the buffer: 100 x 1 pixels, one plane, one byte each,
                // make the 100 bytes allocated.
                d->width = d->unrotated_width = 100;
                d->height = d->unrotated_height = 1;
                d->bytes_per_plane_per_pixel = 1;
                d->num_planes = 1;
                d->pixel_memory = b.get();
                r->returned_data = d;
                lists->update_request(r);
                break;
            }
            // Gives -8 to 23, beyond the eight list priorities at both ends. The lists are not
            // told, so the request stays where it is under its recorded list_priority.
            case 4: r->priority = static_cast<int32_t>(arg >> 3) - 8; break;
            case 5: {
                // An argument of 0x05 offers requests 0 and 2, and 0 offers an empty set. The
                // local list is emptied before it goes out of scope.
                norva_list_class set;
                for (int i = 0; i < k_requests; ++i)
                    if (arg & (1 << i)) norva_ref_list_push_back(set, requests[static_cast<size_t>(i)].get());
                lists->set_prefetch_requests(set);
                norva_ref_list_clear<ip_image_server_request_class>(set);
                break;
            }
            case 6: lists->remove_redundant_prefetch_items(r); break;
            case 7: {
                norva_ref_ptr<ip_image_server_request_class> popped;
                lists->pop_prefetch_request(&popped);
                break;
            }
            // One byte supplies all three arguments: 0xA1 gives 161, 5 and 1.
            case 8: lists->memory_successfully_freed(arg, arg >> 5, arg & 1); break;
            case 9: lists->clear(); break;
            case 10: lists->charge_all_to_returned(); break;
            // Operation 11. Only a request on no list has its kind written here, because changing
            // the kind of a listed one would break its match with the list it sits on. A new
            // request keeps its kind.
            default:
                // The worker takes an off-list request and gives it back.
                if (r->list_kind == IS_LIST_OFF || r->list_kind == IS_LIST_NEW)
                    r->list_kind = r->list_kind == IS_LIST_OFF ? IS_LIST_IN_BACKGROUND : r->list_kind;
                else if (r->list_kind == IS_LIST_IN_BACKGROUND)
                    r->list_kind = IS_LIST_OFF;
                break;
        }
        int64_t held = 0;
        for (auto& q : requests) {
            int32_t kind = -1, priority = -1;
            const int32_t n = occurrences(*lists, q.get(), &kind, &priority);
            const bool listed = q->list_kind == IS_LIST_WAITING || q->list_kind == IS_LIST_WITH_DATA ||
                                q->list_kind == IS_LIST_ERROR || q->list_kind == IS_LIST_PREFETCH_PENDING ||
                                q->list_kind == IS_LIST_PREFETCH_PARKED;
            // Catches a request left on two lists or twice on one, as well as one missing from its
            // list or still on a list after its kind says otherwise.
            if (n != (listed ? 1 : 0)) std::abort();
            if (listed && kind != q->list_kind) std::abort();
            // Compared with list_priority, not priority, since case 4 changes the latter without
            // moving the request.
            if (listed && (kind == IS_LIST_WAITING || kind == IS_LIST_WITH_DATA) && priority != q->list_priority)
                std::abort();
            if (q->returned_data && q->returned_data->pixel_memory) held += q->returned_data->pixel_memory->size();
        }
        if (count->get_usage(1) != held) std::abort();
    }
    // Emptying the lists does not end the requests, which the vector still holds. Their data has
    // to be dropped as well before the usage can be zero.
    lists->clear();
    for (auto& q : requests) q->returned_data = nullptr;
    if (count->get_usage(1) != 0) std::abort();
    return 0;
}
