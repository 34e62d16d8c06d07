// The tool-requirement helper of tests/support: a missing tool skips a test
// run by hand and fails it under RQ_REQUIRE_TOOLS=1, naming the tool. Here,
// with the lowest test program, because every other one relies on it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

void needs(const char* command) { RQ_REQUIRE_COMMANDS("sh", command); }

// Records in results what needs(command) reported: nothing when it went on.
void run_needs(const char* command, ::testing::TestPartResultArray& results) {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    needs(command);
}

TEST(RequireTool, MissingCommandsAreNamedInOrder) {
    EXPECT_EQ(rq_missing_commands({"sh", "rq-no-such-tool", "ls", "rq-nor-this"}), "rq-no-such-tool, rq-nor-this");
    EXPECT_EQ(rq_missing_commands({"sh"}), "");
}

TEST(RequireTool, SkipsByHandAndFailsWhenToolsAreRequired) {
    rq_state_guard guard({"RQ_REQUIRE_TOOLS"});
    struct row {
        const char* required;  // RQ_REQUIRE_TOOLS, null for unset
        const char* command;
        int results;
        bool failed, skipped;
    } rows[] = {
        {nullptr, "rq-no-such-tool", 1, false, true},
        {"0", "rq-no-such-tool", 1, false, true},
        {"1", "rq-no-such-tool", 1, true, false},
        {"1", "ls", 0, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.required ? r.required : "unset") + " " + r.command);
        if (r.required)
            setenv("RQ_REQUIRE_TOOLS", r.required, 1);
        else
            unsetenv("RQ_REQUIRE_TOOLS");
        ::testing::TestPartResultArray results;
        run_needs(r.command, results);
        ASSERT_EQ(results.size(), r.results);
        if (r.results == 0) continue;
        const ::testing::TestPartResult& result = results.GetTestPartResult(0);
        EXPECT_EQ(result.fatally_failed(), r.failed);
        EXPECT_EQ(result.skipped(), r.skipped);
        EXPECT_NE(std::string(result.message()).find("rq-no-such-tool (not on the path)"), std::string::npos)
            << result.message();
    }
}

}  // namespace
