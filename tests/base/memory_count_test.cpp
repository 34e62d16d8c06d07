// The image server's memory account: two budgets, their limits and the bytes
// newly added to the originals budget, each operation indivisible.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/is_memory_buffer.h"

namespace {

TEST(MemoryCount, AddingAndAdjustingChargeTheirBudgetOnlyPositiveAddsToOriginalsCountAsAdded) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    count->set_budgets(1000, 3000);
    EXPECT_EQ(count->get_excess(0), -1000);
    EXPECT_EQ(count->get_excess(1), -3000);

    struct step {
        bool adjust;
        int32_t budget;
        int32_t amount;
        int32_t originals, returned, added;
    };
    const step steps[] = {
        {false, 0, 600, 600, 0, 600},     // added to originals: counted
        {false, 0, -200, 400, 0, 600},    // negative add: not counted
        {true, 0, 900, 1300, 0, 600},     // adjust: never counted
        {false, 1, 700, 1300, 700, 600},  // returned data: never counted
        {false, 7, 50, 1300, 750, 600},   // any other index is returned data
        {true, -3, -750, 1300, 0, 600},
        {false, 0, -2000, -700, 0, 600},  // usage is not clamped
    };
    for (const step& s : steps) {
        if (s.adjust)
            count->adjust_bytes(s.budget, s.amount);
        else
            count->add_bytes(s.budget, s.amount);
        EXPECT_EQ(count->get_usage(0), s.originals) << s.budget << " " << s.amount;
        EXPECT_EQ(count->get_usage(1), s.returned) << s.budget << " " << s.amount;
        EXPECT_EQ(count->get_added_bytes(), s.added) << s.budget << " " << s.amount;
    }
    EXPECT_EQ(count->get_excess(0), -1700);
    EXPECT_EQ(count->get_excess(1), -3000);
    count->clear_added_bytes();
    EXPECT_EQ(count->get_added_bytes(), 0);
    EXPECT_EQ(count->get_limit(0), 1000);
    EXPECT_EQ(count->get_limit(1), 3000);
}

TEST(MemoryCount, ConcurrentChargesAndMovesLoseNothing) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    const int rounds = 20000;
    auto worker = [&count](int32_t home) {
        for (int i = 0; i < rounds; ++i) {
            count->add_bytes(home, 3);
            count->adjust_bytes(home, -3);
            count->adjust_bytes(1 - home, 3);
            count->add_bytes(1 - home, -3);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(count->get_usage(0), 0);
    EXPECT_EQ(count->get_usage(1), 0);
    // Only thread a's adds to budget 0 were positive adds there.
    EXPECT_EQ(count->get_added_bytes(), 3 * rounds);
}

}  // namespace
