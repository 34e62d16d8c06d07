// The language library as the program uses it: loaded by name, its one
// export looked up by name, texts cut to the caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "port/sys/modules.h"
#include "resources/qm58_english/qm58_english.h"
#include "tests/resources/support/module_symbols.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;

// Fills the buffer before a call, so bytes the library wrote can be told from untouched ones. A
// text compared here must not itself hold '#', because load() would end it there.
constexpr char guard = '#';

// What one call returned and left behind. Empty bytes mean that nothing was written, not even a
// terminator; an empty text shows as a single 0 byte instead.
struct written {
    int result;
    std::string bytes;  // the buffer up to the first guard byte
};

// LRLoadString into a buffer of guard bytes.
written load(LRLoadString_function f, int id, int max) {
    // Must be at least one byte larger than the largest max passed, because max does not count the
    // terminator: 599 can fill all 600 bytes.
    char buffer[600];
    std::memset(buffer, guard, sizeof buffer);
    written w;
    w.result = f(id, buffer, max);
    // The terminating 0 lies before the first guard byte, so it stays in the string and the
    // comparisons check it along with the text.
    w.bytes.assign(buffer, std::find(buffer, buffer + sizeof buffer, guard));
    return w;
}

class lr_load_string : public ::testing::Test {
protected:
    // A failed ASSERT_TRUE only leaves SetUp: googletest then skips the test body but still calls
    // TearDown, so module_ is assigned before the first check.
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
    // max counts text bytes without the terminator: 27 keeps the whole of id 4, 26 drops its
    // period, and both give 1. A cut does not split a character: with max 9 the first byte of the
    // two-byte one would fit, yet 8 bytes come back, while 10 takes it whole. Id 65536 + 4 equals
    // 4 in its low 16 bits and must still find nothing.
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
    // 35 is a gap and the other four ids have texts, so a null buffer must give 0 even where a
    // text exists.
    for (int id : {1, 4, 35, 500, 8098}) EXPECT_EQ(function_(id, nullptr, 100), 0) << id;
}

// The ids of the table, as ranges; every other id has no text.
const char k_present[] =
    "1-34, 36-270, 272-350, 352-726, 729-785, 787-810, 812-817, 820-821, 823-827, 829-838, 840, 842-844, "
    "846-858, 860-863, 865-872, 874-876, 878-903, 905-911, 913-992, 995-1037, 1039-1056, 1058-1104, 1106-1124, "
    "1126-1140, 1142-1612, 1614-1619, 1621-1635, 1637-1644, 1647-1648, 1651-1676, 1678-1723, 1726-1755, "
    "1757-1766, 1769, 1772-1773, 1775, 1778-2187, 2189-2804, 2806-2817, 2819-2824, 2826-2827, 2829-3067, "
    "3072-3074, 3076-3077, 3079, 3081-3091, 3093-3109, 3120-3130, 3132-3161, 3163-3165, 3167-3182, 3185-3236, "
    "3238-3252, 3255-3261, 3263, 3265-3272, 3276-3280, 3282-3285, 3287-3292, 3294-3298, 3302-3305, 3308-3309, "
    "3311-3315, 3318-3325, 3327, 3336-3337, 3339, 3342-3343, 3345-3352, 3354, 3367-3371, 3376-3380, 3385-3389, "
    "3400, 3403-3404, 3407-3414, 3441-3442, 3444-3445, 3447, 3449-3452, 3454-3455, 3463-3464, 3466-3469, 3471, "
    "3473-3476, 3478-3480, 3482-3488, 3490-3501, 3503-3507, 3509-3513, 3515-3595, 3598, 3601-3634, 3637-3641, "
    "3643-3701, 3703-3744, 3746-3885, 3887-3902, 3904-4075, 4077-4161, 4164-4398, 4400-5071, 5073-5508, "
    "5510-6691, 6693-6722, 6724-6774, 6780-6782, 6784-6988, 6990-8003, 8005-8098";

// Turns the ranges into one flag per id, both ends included: "36-270" sets 36 to 270, and "840",
// with no hyphen after it, sets just itself. The list may hold only ids below 0x10000, hyphens,
// commas and spaces; at another character strtol would not advance and the loop would not end.
std::vector<bool> present_ids() {
    std::vector<bool> present(0x10000, false);
    const char* p = k_present;
    while (*p) {
        char* end = nullptr;
        long first = std::strtol(p, &end, 10), last = first;
        if (*end == '-') last = std::strtol(end + 1, &end, 10);
        for (long id = first; id <= last; ++id) present[static_cast<size_t>(id)] = true;
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return present;
}

// Tries each id from 0 to 8200, some way past the last one, 8098, and three far ones, against the
// flags. The final count is a second check that does not depend on the list: an id lost from both
// the list and the library would still change it.
TEST_F(lr_load_string, the_table_holds_exactly_its_ids) {
    std::vector<bool> present = present_ids();
    int count = 0;
    std::vector<int> ids;
    for (int id = 0; id <= 8200; ++id) ids.push_back(id);
    for (int id : {9999, 20000, 65535}) ids.push_back(id);
    for (int id : ids) {
        // 599 is more than the 510 bytes a text may have, so the size seen below is the text's own
        // and not a cut made by max.
        written w = load(function_, id, 599);
        ASSERT_EQ(w.result, present[static_cast<size_t>(id)] ? 1 : 0) << id;
        if (!w.result) continue;
        ++count;
        ASSERT_LE(w.bytes.size(), 511u) << id << ": at most 510 bytes and the 0";
        // One byte would be the terminator alone, so an id that gives 1 must have a text that is
        // not empty.
        ASSERT_GT(w.bytes.size(), 1u) << id;
    }
    EXPECT_EQ(count, 7885);
}

TEST_F(lr_load_string, texts_the_station_relies_on) {
    struct row {
        int id;
        const char* text;
    } rows[] = {
        {1, "2D Chart"},
        {2, "3D Chart"},
        {3, "A <%1>-specific error occurred."},
        {500, "Resource string not found."},
        {2124, "Could not start display"},
        {4704, "One study per screen"},
        {4705, "One study per two screens"},
        {4706, "One study per all screens"},
        {6622, "Navigate next series"},
        {6806, "Window level with a dynamic range"},
        {8098, "Add to worklist with all enterprise studies and display all images"},
        {288, "Information"},
        {402, "OK"},
        {63, "Cancel"},
        {3044, "Error"},
        {6315, "Retired"},
        {2633, "True size"},
    };
    for (const row& r : rows) {
        written w = load(function_, r.id, 599);
        EXPECT_EQ(w.bytes, std::string(r.text) + std::string(1, '\0')) << r.id;
    }
}

TEST(qm58_english_library, exports_and_needs_of_the_program) {
    RQ_REQUIRE_COMMANDS("nm");
    // The set holds names as nm prints them, so this also requires the export to have an unmangled
    // name, as the lookup by name does.
    EXPECT_TRUE(resources_test::dynamic_symbols(RQ_TEXTS_FILE, true).count("LRLoadString"));
    EXPECT_EQ(resources_test::port_symbols_missing(RQ_TEXTS_FILE, RQ_PROGRAM_FILE), "") << "missing in rq7410";
    EXPECT_EQ(resources_test::port_symbols_missing(RQ_TEXTS_FILE, resources_test::own_program()), "") << "missing in the test";
}

}  // namespace
