// The outside tools the tests use as peers, makers and checkers of their
// files (dcmtk, GDCM, libjpeg's and netpbm's programs, Orthanc), the run's
// database servers and the locales and fonts they build on. Run by hand
// without one, a test skips; with RQ_REQUIRE_TOOLS=1, as scripts/test.sh runs
// them, it fails with a line naming what is missing, so that no skip passes
// for a test in CI.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// Whether RQ_REQUIRE_TOOLS=1 is set.
bool rq_tools_required();

// The commands of the list not found on the path, joined by ", "; empty when
// every one is there.
std::string rq_missing_commands(std::initializer_list<const char*> commands);

// Ends the test unless available: skipped by hand, failed under
// RQ_REQUIRE_TOOLS=1. what names the tool (evaluated only when missing).
#define RQ_REQUIRE_TOOL(available, what)                                                  \
    do {                                                                                  \
        if (!(available)) {                                                               \
            if (rq_tools_required()) GTEST_FAIL() << "required tool missing: " << (what); \
            GTEST_SKIP() << "tool missing: " << (what);                                   \
        }                                                                                 \
    } while (0)

// Ends the test (as RQ_REQUIRE_TOOL) unless every command is on the path.
#define RQ_REQUIRE_COMMANDS(...)                                                \
    do {                                                                        \
        const std::string rq_missing_ = rq_missing_commands({__VA_ARGS__});     \
        RQ_REQUIRE_TOOL(rq_missing_.empty(), rq_missing_ + " (not on the path)"); \
    } while (0)
