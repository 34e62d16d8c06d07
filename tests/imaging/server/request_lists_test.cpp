// The request lists and the originals cache: filing by kind and priority,
// freeing within the budgets, the prefetch set, and the charges moved
// between the two budgets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "base/norva_block_pool.h"
#include "imaging/server/is_originals_list.h"
#include "imaging/server/is_request_list.h"
#include "tests/imaging/support/converter_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// Small requests and counted buffers are filed, moved and freed, and the tests check the list each
// request ends on and the bytes charged. Budget 0 belongs to the originals and budget 1 to the
// returned data, and one memory count object serves both caches, so freeing in one can show up in
// the other's figures. Requests made here are for image 1, frame 0 unless a test says otherwise,
// which makes them requests for the same image in the prefetch tests. Data must be attached before
// a request is filed as having data.
norva_ref_ptr<ip_image_server_request_class> make_request(int32_t priority, int32_t image_ref = 1, int32_t frame = 0) {
    return new ip_image_server_request_class("f", "f", 7, image_ref, XDISPLAY_GRAYSCALE,
                                             XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1, -1,
                                             8.0f, 0, 0, 0, 0, priority, frame, nullptr, "", 0, 0);
}

// Both budgets start at a million bytes, so nothing is over budget until a test lowers them.
struct Lists : ::testing::Test {
    Lists() : count(new is_memory_count_class()), lists(new is_request_list_class(count.get())) {
        count->set_budgets(1000000, 1000000);
    }
    // Single-frame returned data of bytes counted against a budget.
    norva_ref_ptr<ip_returned_data_class> data(int32_t bytes, int32_t budget, int32_t image_ref = 1) {
        // The context carries the budget and the counter, so the bytes are charged on allocation
        // and given back when the buffer is freed.
        auto d = rq_returned_data({bytes, 1, 1, 1, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE},
                                  std::vector<uint8_t>(static_cast<size_t>(bytes), 1),
                                  is_allocation_context(budget, count.get()));
        d->image_ref = image_ref;
        return d;
    }
    // A request holding data on its list with data.
    norva_ref_ptr<ip_image_server_request_class> with_data(int32_t priority, int32_t bytes) {
        auto r = make_request(priority);
        r->returned_data = data(bytes, 1);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(lists->add_to_list(IS_LIST_WITH_DATA, r.get()), 0);
        return r;
    }
    // Lists requests from head to tail as plain pointers that hold no reference. The default
    // priority 0 also serves kinds not split by priority, such as the prefetch lists, where
    // requests of priority 1 are found under it.
    std::vector<ip_image_server_request_class*> on(int32_t kind, int32_t priority = 0) {
        std::vector<ip_image_server_request_class*> v;
        const norva_list_class* l = lists->get_list(kind, priority);
        // The walk ends at a null node or at the list's sentinel, which is not a request and must
        // not be cast to one.
        for (norva_listable_class* n = l->first(); n && n != l->sentinel(); n = n->next())
            v.push_back(norva_ref_list_element<ip_image_server_request_class>(n));
        return v;
    }
    // Declared before lists, because members are initialised in this order and lists is built from
    // count.
    norva_ref_ptr<is_memory_count_class> count;
    norva_ref_ptr<is_request_list_class> lists;
};

TEST_F(Lists, FilingByPriorityAndRefusals) {
    struct filing {
        int32_t priority, index;
    };
    // Priorities are clamped to the lists 0 to 7: 9 is filed under 7, -3 under 0, and 4 stays 4.
    for (const filing& c : {filing{9, 7}, filing{-3, 0}, filing{4, 4}}) {
        auto r = make_request(c.priority);
        ASSERT_EQ(lists->add_to_list(IS_LIST_WAITING, r.get()), 0);
        EXPECT_EQ(r->list_priority, c.index);
        EXPECT_EQ(on(IS_LIST_WAITING, c.index), std::vector<ip_image_server_request_class*>{r.get()});
        // Found again by the recorded priority, not the current one.
        r->priority = 2;
        EXPECT_EQ(lists->remove_from_list(r.get()), 0);
        EXPECT_TRUE(on(IS_LIST_WAITING, c.index).empty());
        // A removed request is OFF, which differs from the NEW that clear() leaves behind.
        EXPECT_EQ(r->list_kind, IS_LIST_OFF);
    }
    struct refusal {
        int32_t kind_before, kind_asked;
        const char* line;
    };
    // Two reasons to refuse: the first two requests are already on a list or in background, and
    // the last two ask for a kind that has no list to be put on.
    const refusal cases[] = {
        {IS_LIST_WAITING, IS_LIST_ERROR, "is_request_list_class::add_to_list: item is on a list or in background."},
        {IS_LIST_IN_BACKGROUND, IS_LIST_WAITING, "is_request_list_class::add_to_list: item is on a list or in background."},
        {IS_LIST_OFF, IS_LIST_IN_BACKGROUND, "is_request_list_class::add_to_list: You have to put item on an actual list "},
        {IS_LIST_NEW, IS_LIST_OFF, "is_request_list_class::add_to_list: You have to put item on an actual list "},
    };
    for (const auto& c : cases) {
        rq_log_capture log;
        auto r = make_request(1);
        // Only the waiting case is really linked into a list. The other kinds have no list behind
        // them, so setting list_kind is enough.
        if (c.kind_before == IS_LIST_WAITING)
            ASSERT_EQ(lists->add_to_list(IS_LIST_WAITING, r.get()), 0);
        else
            r->list_kind = c.kind_before;
        EXPECT_EQ(lists->add_to_list(c.kind_asked, r.get()), -1);
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << c.line;
        // A refusal changes nothing: the kind stays, the error list stays empty, and a request
        // that was waiting is still linked.
        EXPECT_EQ(r->list_kind, c.kind_before);
        EXPECT_EQ(on(IS_LIST_ERROR).size(), 0u);
        if (c.kind_before == IS_LIST_WAITING) EXPECT_EQ(on(IS_LIST_WAITING, 1).size(), 1u);
        // Empties the waiting list for the next case. For kinds without a list the result does not
        // matter and is not checked.
        lists->remove_from_list(r.get());
    }
    rq_log_capture log;
    EXPECT_EQ(lists->add_to_list(IS_LIST_WAITING, nullptr), -1);
    EXPECT_EQ(lists->remove_from_list(nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "is_request_list_class::add_to_list: request is NULL"));
}

TEST_F(Lists, UpdateMovesARequestWhereItsDataSaysAndLeavesFailuresAlone) {
    auto r = make_request(2);
    ASSERT_EQ(lists->add_to_list(IS_LIST_WAITING, r.get()), 0);
    // Attaching data does not move the request. It stays on the waiting list until update_request
    // is called.
    r->returned_data = data(10, 1);
    int32_t kind = -1;
    // Returns 0 for a wrong list and reports the right one in kind, without moving anything.
    EXPECT_EQ(lists->is_on_correct_list(r.get(), &kind), 0);
    EXPECT_EQ(kind, IS_LIST_WITH_DATA);
    lists->update_request(r.get());
    EXPECT_EQ(r->list_kind, IS_LIST_WITH_DATA);
    EXPECT_EQ(on(IS_LIST_WITH_DATA, 2), std::vector<ip_image_server_request_class*>{r.get()});
    EXPECT_TRUE(on(IS_LIST_WAITING, 2).empty());

    // An error is final for update_request: even with data attached the request stays on the error
    // list.
    auto failed = make_request(2);
    ASSERT_EQ(lists->add_to_list(IS_LIST_ERROR, failed.get()), 0);
    failed->returned_data = data(10, 1);
    lists->update_request(failed.get());
    EXPECT_EQ(failed->list_kind, IS_LIST_ERROR);
    // A prefetch without data stays where it is.
    auto pending = make_request(2);
    ASSERT_EQ(lists->add_to_list(IS_LIST_PREFETCH_PENDING, pending.get()), 0);
    EXPECT_EQ(lists->is_on_correct_list(pending.get(), &kind), 1);
}

TEST_F(Lists, CandidateScores) {
    // The fields follow the argument order of is_candidate_score, with the expected score last.
    struct score_case {
        int32_t rotation, scaling, sharpening, colour, data_rotation, score;
    };
    // A perfect match scores 11. In these cases colour costs 1, rotation 2, scaling 3 and
    // sharpening 4, so needing all four gives 11 - 10 = 1. The data's own rotation costs nothing
    // by itself, as the 9 in the second case shows, but together with scaling it brings the score
    // to 0, the lowest here.
    const score_case cases[] = {
        {0, 0, 0, 0, 0, 11}, {1, 0, 0, 0, 3, 9}, {0, 1, 0, 0, 0, 8}, {0, 0, 1, 0, 0, 7},
        {0, 0, 0, 1, 0, 10}, {1, 1, 1, 1, 0, 1}, {0, 1, 0, 0, 2, 0},  // a rotated buffer is never rescaled
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_candidate_score(c.rotation, c.scaling, c.sharpening, c.colour, c.data_rotation), c.score)
            << c.rotation << c.scaling << c.sharpening << c.colour << c.data_rotation;
}

TEST_F(Lists, FreeingStripsTheLowestPriorityLeastRecentlyUsedFirst) {
    // Four buffers of 100 bytes make 400 of the 450 allowed, so there is room for exactly 50 more.
    count->set_budgets(1000000, 450);
    auto high = with_data(0, 100);
    auto middle = with_data(3, 100);
    auto old7 = with_data(7, 100);
    auto new7 = with_data(7, 100);  // the head of list 7: used most recently
    EXPECT_EQ(count->get_usage(1), 400);
    // A block of five pages kept for reuse.
    const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    // Drops blocks kept from earlier work, so that the pool's figure below comes from this test
    // alone.
    is_release_kept_blocks();
    {
        // Allocated with a default context, so no budget is charged. Leaving the scope frees the
        // buffer and the pool keeps its five pages.
        norva_ref_ptr<is_memory_buffer_class> spare;
        ASSERT_EQ(is_allocate_memory_buffer(5 * page, is_allocation_context(), 0, spare), 0);
    }
    ASSERT_EQ(norva_block_pool().kept_bytes(), 5u * page);
    // Room already: nothing touched.
    EXPECT_EQ(lists->memory_successfully_freed(50, 0, 0), 1);
    EXPECT_EQ(count->get_usage(1), 400);
    EXPECT_EQ(norva_block_pool().kept_bytes(), 5u * page);

    // 100 more bytes wanted: the kept blocks go back to the system, then the
    // older request of priority 7 goes, whose page the budget has room to keep.
    EXPECT_EQ(lists->memory_successfully_freed(100, 0, 1), 1);
    EXPECT_FALSE(old7->returned_data);
    // The stripped request is not lost: it goes back to waiting and can be served again.
    EXPECT_EQ(old7->list_kind, IS_LIST_WAITING);
    EXPECT_TRUE(new7->returned_data);
    EXPECT_EQ(count->get_usage(1), 300);
    EXPECT_EQ(norva_block_pool().kept_bytes(), page);
    is_release_kept_blocks();

    // Without the all-lists flag lists at or above the given priority stay.
    EXPECT_EQ(lists->memory_successfully_freed(400, 3, 0), 0);
    EXPECT_FALSE(new7->returned_data);
    EXPECT_TRUE(middle->returned_data);
    EXPECT_TRUE(high->returned_data);
    EXPECT_EQ(count->get_usage(1), 200);
    // With it, priority 0 may go too.
    EXPECT_EQ(lists->memory_successfully_freed(400, 3, 1), 1);
    EXPECT_FALSE(middle->returned_data);
    EXPECT_FALSE(high->returned_data);
    EXPECT_EQ(count->get_usage(1), 0);
    EXPECT_EQ(on(IS_LIST_WAITING, 0), std::vector<ip_image_server_request_class*>{high.get()});

    // Without a memory count the call answers 0 even when no bytes are asked for, and logs the
    // reason.
    norva_ref_ptr<is_request_list_class> without(new is_request_list_class(nullptr));
    rq_log_capture log;
    EXPECT_EQ(without->memory_successfully_freed(0, 0, 1), 0);
    EXPECT_TRUE(log.contains("is_request_list_class::memory_successfully_freed: Yup, this NULL memory_count_class"));
}

TEST_F(Lists, ThePrefetchSetKeepsParkedRequestsParked) {
    // Four requests for the same image, in different states: a pending, b parked, c waiting, and d
    // on no list yet.
    auto a = make_request(1), b = make_request(1), c = make_request(1), d = make_request(1);
    ASSERT_EQ(lists->add_to_list(IS_LIST_PREFETCH_PENDING, a.get()), 0);
    ASSERT_EQ(lists->add_to_list(IS_LIST_PREFETCH_PARKED, b.get()), 0);
    ASSERT_EQ(lists->add_to_list(IS_LIST_WAITING, c.get()), 0);
    auto held = with_data(1, 10);
    norva_list_class set;
    // The set's order, d, c, b, a, held, is the order expected on the pending list afterwards.
    for (auto* r : {d.get(), c.get(), b.get(), a.get(), held.get()}) norva_ref_list_push_back(set, r);
    lists->set_prefetch_requests(set);
    // c is taken off its waiting list and d is filed for the first time. b stays parked, and held
    // needs no fetch because it already has data.
    EXPECT_EQ(on(IS_LIST_PREFETCH_PENDING), (std::vector<ip_image_server_request_class*>{d.get(), c.get(), a.get()}));
    EXPECT_EQ(on(IS_LIST_PREFETCH_PARKED), std::vector<ip_image_server_request_class*>{b.get()});
    EXPECT_EQ(held->list_kind, IS_LIST_WITH_DATA);

    // The fetch of c's image parks every pending request of it.
    lists->remove_redundant_prefetch_items(c.get());
    EXPECT_TRUE(on(IS_LIST_PREFETCH_PENDING).empty());
    EXPECT_EQ(on(IS_LIST_PREFETCH_PARKED).size(), 4u);

    // Image 2, so this request is untouched by the parking above and is the only one left to pop.
    auto e = make_request(1, 2);
    ASSERT_EQ(lists->add_to_list(IS_LIST_PREFETCH_PENDING, e.get()), 0);
    norva_ref_ptr<ip_image_server_request_class> popped;
    EXPECT_EQ(lists->pop_prefetch_request(&popped), 0);
    EXPECT_EQ(popped.get(), e.get());
    EXPECT_EQ(e->list_kind, IS_LIST_OFF);
    // With nothing pending the call fails and also clears popped, which still held e.
    EXPECT_EQ(lists->pop_prefetch_request(&popped), -1);
    EXPECT_FALSE(popped);

    // An empty set sends pending and parked requests to their waiting lists.
    ASSERT_EQ(lists->add_to_list(IS_LIST_PREFETCH_PENDING, e.get()), 0);
    norva_list_class none;
    lists->set_prefetch_requests(none);
    EXPECT_TRUE(on(IS_LIST_PREFETCH_PENDING).empty());
    EXPECT_TRUE(on(IS_LIST_PREFETCH_PARKED).empty());
    // The four parked requests and e, all of priority 1.
    EXPECT_EQ(on(IS_LIST_WAITING, 1).size(), 5u);
    // The counterpart of the push_back above, naming the element type, empties the set before it
    // goes out of scope.
    norva_ref_list_clear<ip_image_server_request_class>(set);
}

TEST_F(Lists, ClearDropsAllDataAndTheUsageReturnsToZero) {
    auto r1 = with_data(0, 100);
    auto r2 = with_data(5, 50);
    auto w = make_request(2);
    ASSERT_EQ(lists->add_to_list(IS_LIST_WAITING, w.get()), 0);
    // Marked as in background but on no list, so clear() does not reach it and its kind must
    // survive.
    auto background = make_request(2);
    background->list_kind = IS_LIST_IN_BACKGROUND;
    lists->clear();
    // r1 and r2 are still referenced here, so the usage falls to zero because clear() drops their
    // data, not because the requests are destroyed.
    for (auto* r : {r1.get(), r2.get(), w.get()}) {
        EXPECT_EQ(r->list_kind, IS_LIST_NEW);
        EXPECT_FALSE(r->returned_data);
    }
    EXPECT_EQ(background->list_kind, IS_LIST_IN_BACKGROUND);
    EXPECT_EQ(count->get_usage(1), 0);
}

// Adds an originals list that shares the fixture's memory count, so both caches charge the same
// pair of budgets.
struct Originals : Lists {
    Originals() : originals(new is_originals_list_class(count.get())) {}
    norva_ref_ptr<is_originals_list_class> originals;
};

TEST_F(Originals, FreeingIsStrictAndMovesHeldOriginalsToTheReturnedBudget) {
    count->set_budgets(200, 1000);
    auto first = data(100, 0);
    auto second = data(100, 0);
    originals->add_to_list(first.get());
    originals->add_to_list(second.get());
    // The bytes were charged on allocation, and adding the data to the list does not charge them
    // again.
    EXPECT_EQ(count->get_usage(0), 200);
    // Over (equal is over) but not allowed to free.
    EXPECT_EQ(originals->memory_successfully_freed(0, 0), 0);
    EXPECT_EQ(originals->count(), 2);
    // A request still holds the least recently used one.
    auto holder = make_request(1);
    // first was added earlier and so is the least recently used. With the local pointers cleared
    // below, the holder and the list are its only owners, and second is owned by the list alone.
    holder->returned_data = first;
    first = nullptr;
    second = nullptr;
    // Dropping one entry is enough, since 100 is below 200. The holder keeps that buffer alive, so
    // its 100 bytes are not freed but move to budget 1.
    EXPECT_EQ(originals->memory_successfully_freed(0, 1), 1);
    EXPECT_EQ(originals->count(), 1);
    EXPECT_EQ(count->get_usage(0), 100);
    EXPECT_EQ(count->get_usage(1), 100);
    // The last reference goes, and the charge that was moved to budget 1 is given back.
    holder->returned_data = nullptr;
    EXPECT_EQ(count->get_usage(1), 0);
    // Room for 99 more bytes, not for 100.
    EXPECT_EQ(originals->memory_successfully_freed(99, 0), 1);
    EXPECT_EQ(originals->memory_successfully_freed(100, 0), 0);

    rq_log_capture log;
    EXPECT_EQ(originals->add_to_list(nullptr), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "is_originals_list_class::add_to_list: attempt to add NULL returned data to list"));
    // Nothing to free is left after the last one.
    count->set_budgets(0, 1000);
    EXPECT_EQ(originals->memory_successfully_freed(0, 1), 0);
    EXPECT_EQ(originals->count(), 0);
    EXPECT_EQ(count->get_usage(0), 0);
}

TEST_F(Originals, RebalancingChargesSharedDataToTheOriginalsBudget) {
    // Both start in the budget they should not end in: shared in budget 1, although it will be an
    // original too, and only_returned in budget 0.
    auto shared = data(100, 1);
    auto only_returned = data(40, 0);
    auto r = make_request(1);
    r->returned_data = shared;
    ASSERT_EQ(lists->add_to_list(IS_LIST_WITH_DATA, r.get()), 0);
    auto r2 = make_request(1);
    r2->returned_data = only_returned;
    ASSERT_EQ(lists->add_to_list(IS_LIST_WITH_DATA, r2.get()), 0);
    originals->add_to_list(shared.get());
    // The order matters. First all data of listed requests, 100 + 40, goes to budget 1, then the
    // originals take their 100 back. The other way round, the 140 would all end in budget 1.
    lists->charge_all_to_returned();
    EXPECT_EQ(count->get_usage(1), 140);
    originals->charge_all_to_originals();
    EXPECT_EQ(count->get_usage(0), 100);
    EXPECT_EQ(count->get_usage(1), 40);
}

}  // namespace
