/*
 * Checks two readers of backslash-separated text: one fills an array of doubles and a count, the
 * other gives the nth value as text. The helpers split and nth wrap them so that case tables
 * compare whole results. Both readers leave out empty values, and both drop an overlong one, at
 * 256 characters for numbers and 512 for text. The last test repeats the split under a locale that
 * writes decimals with a comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_decimal_list.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

std::vector<double> split(const std::string& text, int max_count) {
    // Room for 16 values, so max_count must not go beyond that.
    double values[16];
    int32_t count = -1;
    norva_split_decimal_string(norva_string_class(text), max_count, values, count);
    return std::vector<double>(values, values + (count > 0 ? count : 0));
}

std::string nth(const std::string& text, int n) {
    // Starts as "stale" so that a case wanting an empty result passes only if the call clears it.
    norva_string_class value("stale");
    norva_nth_string_value(norva_string_class(text), n, value);
    return value.str();
}

TEST(DecimalList, SplitsBackslashSeparatedValues) {
    const std::string long_value(256, '7');
    struct {
        std::string text;
        int max_count;
        std::vector<double> want;
    } cases[] = {
        {"1.5\\2.5", 10, {1.5, 2.5}},
        {"1.5\\2.5", 1, {1.5}},
        {"3\\\\4", 10, {3, 4}},
        {"7\\", 10, {7}},
        {"", 10, {}},
        {"\\\\", 10, {}},
        {" -2.5e1x\\abc", 10, {-25, 0}},
        {"1\\2", 0, {}},
        {long_value + "\\9", 10, {9}},                 // 256 characters: dropped
        {long_value.substr(1) + "\\9", 10, {std::atof(long_value.substr(1).c_str()), 9}},  // 255: kept
    };
    // Text behind a number is ignored and text without a number counts as 0, so the row with
    // -2.5e1x and abc gives -25 and 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        auto got = split(c.text, c.max_count);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]);
    }
    // Preset to 5, so the 0 below must come from the call.
    int32_t count = 5;
    norva_split_decimal_string(norva_string_class("1\\2"), 4, nullptr, count);
    EXPECT_EQ(count, 0);
}

TEST(DecimalList, NthValueSkipsEmptyValues) {
    const std::string long_value(512, 'q');
    struct {
        std::string text;
        int n;
        std::string want;
    } cases[] = {
        {"a\\b\\c", 1, "a"}, {"a\\b\\c", 2, "b"}, {"a\\b\\c", 3, "c"},   {"a\\b\\c", 4, ""},
        {"a\\\\c", 2, "c"},  {"a\\b\\c", 0, ""},  {"a\\b\\c", -3, ""},   {"", 1, ""},
        {"a\\", 1, "a"},     {"a\\", 2, ""},      {long_value + "\\z", 1, "z"},
        {long_value.substr(1), 1, long_value.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20) + " n=" + std::to_string(c.n));
        EXPECT_EQ(nth(c.text, c.n), c.want);
    }
}

// Builds a German number locale in a temporary folder, so the test needs no
// locale installed system-wide.
class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        std::string out;
        RQ_REQUIRE_TOOL(rq_run("localedef -i de_DE -f ISO-8859-1 '" + dir_.file("de_DE.ISO-8859-1") + "' 2>&1", &out) == 0,
                        "the de_DE locale source (localedef said: " + out + ")");
        // setlocale searches LOCPATH, so this must come before the locale is asked for.
        setenv("LOCPATH", dir_.path().c_str(), 1);
        // Copied at once, since a later setlocale call may overwrite the returned text.
        old_numeric_ = std::setlocale(LC_NUMERIC, nullptr);
        RQ_REQUIRE_TOOL(std::setlocale(LC_NUMERIC, "de_DE.ISO-8859-1"), "a usable de_DE.ISO-8859-1 locale");
    }
    void TearDown() override {
        if (!old_numeric_.empty()) std::setlocale(LC_NUMERIC, old_numeric_.c_str());
    }

    rq_state_guard guard_{"LOCPATH"};
    rq_temp_dir dir_;
    std::string old_numeric_;
};

TEST_F(DecimalCommaLocale, PointsStillReadAsDecimals) {
    ASSERT_EQ(std::atof("0.1"), 0);  // the locale really writes commas
    auto got = split("1.5\\2.5\\-0.25", 10);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_DOUBLE_EQ(got[0], 1.5);
    EXPECT_DOUBLE_EQ(got[1], 2.5);
    EXPECT_DOUBLE_EQ(got[2], -0.25);
}

}  // namespace
