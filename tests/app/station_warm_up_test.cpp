// The warm-up's turns, and the heap reserve it holds between them.
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "app/station_warm_up.h"
#include "tests/support/sanitizer.h"

#ifdef RQ_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

const size_t k_mib = 1024 * 1024;

size_t held_bytes() {
#ifdef RQ_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A turn runs one step, a failing step does not end the others, a turn met
// inside a step runs nothing more, and a stop leaves the rest undone.
TEST(station_warm_up, one_step_a_turn_past_a_failing_one_until_a_stop) {
    station_warm_up warm;
    std::vector<std::string> ran;
    warm.add("first", [&] {
        ran.push_back("first");
        return -1;
    });
    warm.add("second", [&] {
        ran.push_back("second");
        // A loop inside the step meets the next turn.
        warm.run_next();
        return 0;
    });
    warm.add("third", [&] {
        ran.push_back("third");
        return 0;
    });
    EXPECT_TRUE(warm.run_next());
    EXPECT_TRUE(warm.run_next());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    warm.stop("a display request");
    EXPECT_TRUE(warm.finished());
    EXPECT_FALSE(warm.run_next());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

// The reserve's blocks stay held while its steps run, and go back whether
// its last step gives them back or a request stops the warm-up halfway.
TEST(station_warm_up, the_heap_reserve_is_held_between_its_turns_and_given_back_at_its_end_or_at_a_stop) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "to the end");
        station_warm_up warm;
        add_heap_reserve_steps(warm, 4, 1);
        const size_t before = held_bytes();
        // The thresholds, then three of the four MiB.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(warm.run_next());
        EXPECT_GE(held_bytes(), before + 3 * k_mib);
        if (stopped)
            warm.stop("a display request");
        else
            while (warm.run_next()) {
            }
        EXPECT_TRUE(warm.finished());
        EXPECT_LT(held_bytes(), before + k_mib);
    }
}

}  // namespace
