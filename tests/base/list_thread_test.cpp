/*
 * Exercises reference counting, intrusive lists, threads and semaphores through their public
 * calls. Objects report back through variables that the test owns, such as alive, order and done,
 * so these must outlive whatever still writes to them. List elements carry their own links, and
 * iterators are expected to carry on after the node beneath them is unlinked. A probe thread
 * deletes itself when it finishes, so its tests cannot join it and instead poll an atomic flag for
 * a bounded time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_thread.h"
#include "tests/support/log_capture.h"

namespace {

// Construction through the int pointer adds one to the test's integer and destruction takes one
// off, so a missing or doubled deletion shows up as a wrong total.
struct counted : norva_refable_class {
    explicit counted(int* alive) : alive_(alive) { ++*alive_; }
    virtual ~counted() { --*alive_; }
    int* alive_;
};

TEST(RefCounting, StaticObjectsSurviveAndCopiesStartAfresh) {
    int alive = 0;
    {
        norva_ref_ptr<counted> p(new counted(&alive));
        norva_ref_ptr<counted> q = p;
        EXPECT_EQ(p->ref_count(), 2);
        // release() returns the count that remains: two holders less q leaves 1, so the object
        // lives until p goes at the end of the block.
        EXPECT_EQ(q.release(), 1);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
    {
        // Assigning a pointer to itself keeps its object and its count.
        norva_ref_ptr<counted> p(new counted(&alive));
        norva_ref_ptr<counted>& same = p;
        // The count is 1 here, so an assignment that dropped the old reference before taking the
        // new one would delete the object while p still points at it.
        p = same;
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ref_count(), 1);
    }
    EXPECT_EQ(alive, 0);

    counted held(&alive);
    // held lives on the stack, so a count that falls to zero must not delete it. r takes the only
    // reference and gives it back, after which the count reads 0 and alive is still 1.
    held.make_static();
    {
        norva_ref_ptr<counted> r(&held);
    }
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(held.ref_count(), 0);
    counted copy(held);
    EXPECT_EQ(copy.ref_count(), 0);
    // The static mark stays with the original: held was made static, yet its copy reports itself
    // deletable.
    EXPECT_EQ(copy.is_deletable(), 1);

    struct tcounted : norva_trefable_class {};
    norva_ref_ptr<tcounted> t(new tcounted);
    EXPECT_EQ(t->ref_count(), 1);
}

struct item : norva_listable_class {
    explicit item(int v) : value(v) {}
    int value;
};

TEST(IntrusiveList, WalkThatUnlinksEachNodeVisitsAllOnce) {
    norva_list_class list;
    std::vector<item> items;
    items.reserve(5);
    for (int i = 0; i < 5; ++i) items.emplace_back(i);
    // Nodes are linked by address, so this waits until the vector has its final size; a later
    // reallocation would move the items and leave the list pointing at old storage.
    for (auto& it : items) list.push_back(&it);
    norva_iterator_class walk(list);
    norva_iterator_class twin(list);
    std::vector<int> seen;
    while (walk.next()) {
        auto* n = static_cast<item*>(walk.current());
        seen.push_back(n->value);
        // Earlier rounds have unlinked all nodes before this one, so the first node of the list is
        // also the one walk stands on. That puts two iterators on the node about to go.
        twin.reset();
        twin.next();  // twin stands on the same (first) node
        n->unlink();
        EXPECT_FALSE(walk.is_valid());
        // After node 0 is unlinked, twin.next() must land on 1, not on 2. In the last round node 4
        // leaves the list empty and next() returns 0.
        EXPECT_EQ(twin.next(), list.is_empty() ? 0 : 1);  // moved on, not skipped
        if (!list.is_empty()) { EXPECT_EQ(static_cast<item*>(twin.current())->value, n->value + 1); }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(list.is_empty());
    EXPECT_EQ(list.remove_first(), nullptr);
    EXPECT_EQ(list.count(), 0);
    // An empty list is a ring of one: its sentinel is its own successor.
    EXPECT_EQ(list.sentinel()->next(), list.sentinel());
}

TEST(IntrusiveList, BackwardWalkAndPreviousAfterUnlink) {
    norva_list_class list;
    item a(1), b(2), c(3);
    list.push_back(&b);
    list.push_front(&a);
    list.push_back(&c);
    norva_iterator_class it(list);
    it.reset_to_end();
    std::vector<int> seen;
    while (it.previous()) seen.push_back(static_cast<item*>(it.current())->value);
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    it.reset();
    it.next();
    it.next();  // on b
    b.unlink();
    ASSERT_EQ(it.previous(), 1);  // the removed node's predecessor
    EXPECT_EQ(static_cast<item*>(it.current())->value, 1);
    norva_list_class empty;
    norva_iterator_class e(empty);
    EXPECT_EQ(e.next(), 0);
    EXPECT_EQ(e.is_valid(), 0);
    // a and c are still linked here. Being declared after list, they are destroyed before it, so
    // they are taken out while all three still exist.
    list.remove_first();
    list.remove_last();
}

TEST(IntrusiveList, ListsOfReferencesReleaseTheirElements) {
    int alive = 0;
    norva_list_class list;
    for (int i = 0; i < 3; ++i) norva_ref_list_push_back(list, new counted(&alive));
    norva_ref_ptr<counted> first;
    ASSERT_EQ(norva_ref_list_pop_front(list, first), 1);
    // A count of 1 shows that the popped entry's reference has passed to first and that the list
    // keeps none. Clearing then destroys the other two objects, which leaves alive at 1.
    EXPECT_EQ(first->ref_count(), 1);
    norva_ref_list_clear<counted>(list);
    EXPECT_EQ(alive, 1);
    first.release();
    EXPECT_EQ(alive, 0);
    int x = 5;
    // Plain pointer lists own nothing, so the address of a local variable can go in and must come
    // out unchanged. An empty list gives null.
    norva_ptr_list_push_back(list, &x);
    EXPECT_EQ(norva_ptr_list_pop_front<int>(list), &x);
    EXPECT_EQ(norva_ptr_list_pop_front<int>(list), nullptr);
}

// Each callback appends its step number to order, and the destructor stores done last. A test that
// has read 1 from the atomic can therefore read order without a lock.
struct probe_thread : norva_thread_class {
    explicit probe_thread(std::vector<int>* order, std::atomic<int>* done) : norva_thread_class(2), order_(order), done_(done) {}
    ~probe_thread() override { done_->store(1); }
    void startup(norva_thread_class*) override { order_->push_back(1); }
    void main() override { order_->push_back(2); }
    void shutdown(norva_thread_class*) override { order_->push_back(3); }
    std::vector<int>* order_;
    std::atomic<int>* done_;
};

TEST(Threads, SelfDeletingThreadRunsItsStepsInOrder) {
    rq_log_capture cap(7);
    std::vector<int> order;
    std::atomic<int> done{0};
    auto* t = new probe_thread(&order, &done);
    t->start();
    // The object may already be gone once start() returns, so the loop looks only at done. After
    // 5000 sleeps of at least a millisecond it gives up, and the assertion stops the test before
    // it reads order.
    for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(done.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    auto text = cap.text();
    EXPECT_NE(text.find("norva_thread_class::boot: startup callback completed"), std::string::npos);
    EXPECT_NE(text.find("norva_thread_class::boot: thread terminated"), std::string::npos);
    EXPECT_NE(text.find("norva_thread_class::boot: shutdown callback completed"), std::string::npos);
}

TEST(Threads, AThreadThatCannotBeMadeIsReportedAndStaysTheCallers) {
    rq_log_capture cap(3);
    std::vector<int> order;
    std::atomic<int> done{0};
    auto* t = new probe_thread(&order, &done);
    // The forced error is switched off right after the failed call, because the same object has to
    // start normally further down.
    norva_thread_set_start_failure_for_test(EAGAIN);
    EXPECT_EQ(t->start(), -1);
    norva_thread_set_start_failure_for_test(0);
    EXPECT_TRUE(cap.contains("norva_thread_class::start: unable to create thread, errno is " + std::to_string(EAGAIN)));
    EXPECT_EQ(t->started(), 0);
    // Nothing ran it, so nothing deleted it: it can still be started.
    ASSERT_EQ(t->start(), 0);
    for (int i = 0; i < 5000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(done.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Threads, StartingTwiceIsRefused) {
    rq_log_capture cap(3);
    // Static: the thread may still be leaving wait() when the test returns.
    static norva_semaphore_class gate(0);
    struct gated : norva_thread_class {
        explicit gated(norva_semaphore_class* g) : norva_thread_class(0), g_(g) {}
        // Blocks until the gate is signalled at the end of the test, which keeps the thread
        // running across both start() calls.
        void main() override { g_->wait(); }
        norva_semaphore_class* g_;
    };
    auto* g = new gated(&gate);
    EXPECT_EQ(g->start(), 0);
    EXPECT_EQ(g->start(), -1);  // still running: second start is refused
    EXPECT_TRUE(cap.contains(": thread has already been started"));
    gate.signal();
}

TEST(Semaphore, WaitTryWaitAndSignal) {
    norva_semaphore_class s(0);
    EXPECT_EQ(s.try_wait(), -1);
    s.signal();
    s.wait();  // returns at once
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        s.wait();
        passed = true;
    });
    // Gives the waiter time to reach wait(). A slow machine cannot fail the next check, since
    // passed also stays false if the thread has not got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(passed.load());
    s.signal();
    waiter.join();
    EXPECT_TRUE(passed.load());
}

TEST(Semaphore, ThreeSignalsReleaseThreeWaiters) {
    norva_semaphore_class s(0);
    // The signals come before any waiter exists and must add up to 3. Each wait() takes one,
    // leaving 0; a lost signal would leave a thread waiting and the join below would hang.
    for (int i = 0; i < 3; ++i) s.signal();
    std::atomic<int> through{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i) ts.emplace_back([&] {
            s.wait();
            ++through;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(through.load(), 3);
    EXPECT_EQ(s.count(), 0);
}

TEST(Semaphore, LockGuardSerialisesContendedCounter) {
    // Starting at 1 lets one holder in at a time, so the semaphore serves as a mutex. The counter
    // is a plain int, and 4 threads times 2000 rounds reach 8000 dependably only if no two
    // increments overlap.
    norva_semaphore_class lock(1);
    int counter = 0;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                norva_lock_guard g(lock);
                ++counter;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 8000);
    norva_critical_section_class cs;
    norva_critical_section_guard g1(cs);
    norva_critical_section_guard g2(cs);  // re-entrant for its owner
}

}  // namespace
