// The language library as the program uses it: loaded by name, its one
// export looked up by name, texts cut to the caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "port/sys/modules.h"
#include "resources/qm58_english/qm58_english.h"
#include "tests/resources/support/module_symbols.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;

constexpr char guard = '#';

struct written {
    int result;
    std::string bytes;  // the buffer up to the first guard byte
};

// LRLoadString into a buffer of guard bytes.
written load(LRLoadString_function f, int id, int max) {
    char buffer[600];
    std::memset(buffer, guard, sizeof buffer);
    written w;
    w.result = f(id, buffer, max);
    w.bytes.assign(buffer, std::find(buffer, buffer + sizeof buffer, guard));
    return w;
}

class lr_load_string : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibrary("qm58_english");
        ASSERT_TRUE(module_);
        function_ = reinterpret_cast<LRLoadString_function>(GetProcAddress(module_, "LRLoadString"));
        ASSERT_TRUE(function_);
    }
    void TearDown() override { FreeLibrary(module_); }
    HMODULE module_;
    LRLoadString_function function_ = nullptr;
};

TEST_F(lr_load_string, found_by_name_is_the_export) {
    EXPECT_EQ(function_, &LRLoadString);
}

TEST_F(lr_load_string, cuts_to_max_bytes_and_terminates) {
    using std::string;
    const string t4 = "A DICOM association failed.";  // 27 characters
    ASSERT_EQ(t4.size(), 27u);
    const string area = "Area (mm\xC2\xB2)";  // a two-byte character at bytes 8 and 9
    struct row {
        int id, max, result;
        string bytes;
    } rows[] = {
        {4, 10, 1, t4.substr(0, 10) + string(1, '\0')},
        {4, 27, 1, t4 + string(1, '\0')},
        {4, 26, 1, t4.substr(0, 26) + string(1, '\0')},
        {4, 500, 1, t4 + string(1, '\0')},
        {4, 0, 1, string(1, '\0')},
        {500, 510, 1, string("Resource string not found.") + string(1, '\0')},
        {3700, 9, 1, string("Area (mm") + string(1, '\0')},
        {3700, 10, 1, string("Area (mm\xC2\xB2") + string(1, '\0')},
        {3700, 11, 1, area + string(1, '\0')},
        // Nothing written: a gap, ids outside the table, a negative max.
        {35, 100, 0, ""},
        {9999, 100, 0, ""},
        {0, 100, 0, ""},
        {-1, 100, 0, ""},
        {65536 + 4, 100, 0, ""},
        {4, -1, 0, ""},
    };
    for (const row& r : rows) {
        written w = load(function_, r.id, r.max);
        EXPECT_EQ(w.result, r.result) << r.id << " max " << r.max;
        EXPECT_EQ(w.bytes, r.bytes) << r.id << " max " << r.max;
    }
}

TEST_F(lr_load_string, null_buffer_gives_0) {
    for (int id : {1, 4, 35, 500, 8098}) EXPECT_EQ(function_(id, nullptr, 100), 0) << id;
}

TEST(qm58_english_library, exports_and_needs_of_the_program) {
    RQ_REQUIRE_COMMANDS("nm");
    EXPECT_TRUE(resources_test::dynamic_symbols(RQ_TEXTS_FILE, true).count("LRLoadString"));
    EXPECT_EQ(resources_test::port_symbols_missing(RQ_TEXTS_FILE, RQ_PROGRAM_FILE), "") << "missing in rq7410";
    EXPECT_EQ(resources_test::port_symbols_missing(RQ_TEXTS_FILE, resources_test::own_program()), "") << "missing in the test";
}

}  // namespace
