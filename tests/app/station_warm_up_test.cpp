// The warm-up's turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/station_warm_up.h"

namespace {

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

}  // namespace
