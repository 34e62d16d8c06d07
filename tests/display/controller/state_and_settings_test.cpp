// The state map's keys of one, two and three integers, and the internal
// settings file: the repository's copy, then missing, malformed and odd files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "display/controller/display_internals.h"
#include "display/controller/state_map.h"
#include "port/core/paths.h"
#include "tests/support/heap_peak.h"
#include "tests/support/log_capture.h"

namespace {

// Stores the same leading integer under one, two and three keys, with zeros as the extra keys. A
// map that padded short keys with zeros would fold 2024, (2024, 0) and (2024, 0, 0) into one entry
// and return 9 for all three. The last argument of set_state is the value, so the fourth call
// stores 1 under (-5, 3).
TEST(state_map, keys_of_different_lengths_are_different_entries) {
    state_map_class map;
    map.set_state(2024, 7);
    map.set_state(2024, 0, 8);
    map.set_state(2024, 0, 0, 9);
    map.set_state(-5, 3, 1);
    // keys says how many of a, b and c form the lookup; the rest are filler.
    struct row {
        int keys, a, b, c, result, value;
    } rows[] = {
        {1, 2024, 0, 0, 0, 7}, {2, 2024, 0, 0, 0, 8}, {3, 2024, 0, 0, 0, 9}, {2, 2024, 1, 0, -1, -1},
        {2, -5, 3, 0, 0, 1},   {1, -5, 0, 0, -1, -1}, {1, 9999, 0, 0, -1, -1},
    };
    for (const row& r : rows) {
        // 55 is neither a stored value nor the -1 of a miss, so a lookup that left the output
        // alone would fail here. A miss has to return -1 and also write -1.
        int32_t value = 55;
        int result = r.keys == 1 ? map.get_state(r.a, &value)
                     : r.keys == 2 ? map.get_state(r.a, r.b, &value)
                                   : map.get_state(r.a, r.b, r.c, &value);
        EXPECT_EQ(result, r.result) << r.keys << " " << r.a << " " << r.b;
        EXPECT_EQ(value, r.value) << r.keys << " " << r.a << " " << r.b;
    }
    // Setting an existing key replaces its value, here 7 by 1. The null pointer below shows that a
    // caller may ask just whether a key exists.
    map.set_state(2024, 1);
    int32_t value = 0;
    EXPECT_EQ(map.get_state(2024, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(map.get_state(2024, nullptr), 0);
}

// Without the environment variable the path is relative to the working directory, so the tests
// must then run from the top of the source tree.
std::string source_file(const std::string& relative) {
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    return std::string(top ? top : ".") + "/" + relative;
}

TEST(display_internals, the_repository_file_holds_the_built_in_values) {
    display_internals_loader_class loader(source_file("resources/root/display_internal_config.xml"));
    // Eight entries are the seven integers in the table plus the one float read at the end, so an
    // entry added to the file needs a change here too.
    EXPECT_EQ(loader.size(), 8u);
    struct row {
        const char* key;
        int32_t value;
    } rows[] = {{"TOTAL_PREFETCH_REQUESTS_PER_SERIES", 10}, {"CINE_TIMER_MISSED_WAIT_TIME_IN_MS", 5},
                {"FORCE_SINGLE_FRAME_READ", 1},             {"CINE_PANEL_BUTTON_SIZE_1280", 38},
                {"CINE_PANEL_BUTTON_SIZE_1024", 28},        {"CINE_PANEL_SCALE_SIZE_1280", 38},
                {"CINE_PANEL_SCALE_SIZE_1024", 28}};
    for (const row& r : rows) {
        int32_t v = -7;
        EXPECT_EQ(loader.get_integer_value(r.key, v), 0) << r.key;
        EXPECT_EQ(v, r.value) << r.key;
    }
    float upfront = 0;
    EXPECT_EQ(loader.get_float_value("UPFRONT_PERCENTAGE_OF_SERIES_TO_DOWNLOAD", upfront), 0);
    EXPECT_FLOAT_EQ(upfront, 1.0f);
}

TEST(display_internals, missing_or_bad_entries_leave_the_callers_value) {
    // Of two entries with the same name the first wins, so A reads 12 and not 13. Trailing
    // characters, an empty value and a number beyond 32 bits such as 99999999999 are failures, not
    // partial results. An empty line means that no log text is checked.
    struct row {
        const char* text;
        const char* key;
        int result;
        int32_t value;
        const char* line;
    } rows[] = {
        {"<c><entry name='A' value='12'/><entry name='A' value='13'/></c>", "A", 0, 12, ""},
        {"<c><entry name='A' value='12'/></c>", "B", -1, 99,
         "display_internals_loader_class::get_integer_value could not find key B"},
        {"<c><entry name='A' value='12x'/></c>", "A", -1, 99, ": not an integer for key A"},
        {"<c><entry name='A' value='99999999999'/></c>", "A", -1, 99, ": not an integer for key A"},
        {"<c><entry value='3'/><entry name='A' value=''/></c>", "A", -1, 99, ": not an integer for key A"},
        {"<c><entry name='A' value='1'>", "A", -1, 99, ": could not parse"},
        {"", "A", -1, 99, ": could not parse"},
    };
    for (const row& r : rows) {
        rq_log_capture cap;
        // The path does not exist, so the loader starts without entries and what it holds comes
        // from read_from_text alone.
        display_internals_loader_class loader("/nonexistent/none.xml");
        loader.read_from_text(r.text);
        int32_t v = 99;
        EXPECT_EQ(loader.get_integer_value(r.key, v), r.result) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
        if (*r.line) EXPECT_TRUE(cap.contains(r.line)) << r.text << "\n" << cap.text();
    }
    // After F is read, f is 0.25; the bad value of G and the null key must both leave it there.
    float f = 2.5f;
    display_internals_loader_class loader("/nonexistent/none.xml");
    loader.read_from_text("<c><entry name='F' value='0.25'/><entry name='G' value='x'/></c>");
    EXPECT_EQ(loader.get_float_value("F", f), 0);
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_EQ(loader.get_float_value("G", f), -1);
    EXPECT_EQ(loader.get_float_value(nullptr, f), -1);
    EXPECT_FLOAT_EQ(f, 0.25f);
}

// The root folder is shared by the whole process, so the old one is kept and put back at the end.
TEST(display_internals, read_from_the_root_folder_and_a_missing_file_gives_no_entries) {
    rq_temp_dir dir;
    const std::string before = port::root_folder();
    port::set_root_folder(dir.path());
    ASSERT_TRUE(rq_write_file(dir.file("display_internal_config.xml"),
                              "<display_internal_config><entry name='FORCE_SINGLE_FRAME_READ' value='0'/>"
                              "</display_internal_config>"));
    display_internals_loader_class loader;
    // Starts at 1 because the file says 0: the result can then come from nowhere but the file.
    int32_t v = 1;
    EXPECT_EQ(loader.get_integer_value("FORCE_SINGLE_FRAME_READ", v), 0);
    EXPECT_EQ(v, 0);
    // Removed while the root still points at this folder, so the second default loader looks in
    // the same place and finds nothing.
    std::remove(dir.file("display_internal_config.xml").c_str());
    rq_log_capture cap;
    display_internals_loader_class none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(cap.contains("display_internals_loader_class::read_from_file: could not open"));
    port::set_root_folder(before);
}

// A settings file within the size the loader takes (1 MiB) whose one
// entity of 700 KB is referenced 991 times is refused within a second,
// holding little more than the file; the file's entries are not taken.
TEST(display_internals, an_expanding_file_is_refused_early_and_small) {
    rq_temp_dir dir;
    // The entity is 716,800 bytes and each reference adds three, so the text stays near 720 KB,
    // while full expansion would need about 710 MB.
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY v \"" + std::string(700 * 1024, '7') +
                       "\">]><c><entry name='A' value='1'/><entry name='B' value='";
    for (int i = 0; i < 991; ++i) text += "&v;";
    text += "'/></c>";
    // Keeps the file under the size limit, so the refusal must come from its content.
    ASSERT_LT(text.size(), size_t{1} << 20);
    ASSERT_TRUE(rq_write_file(dir.file("display_internal_config.xml"), text));
    rq_log_capture cap;
    const auto start = std::chrono::steady_clock::now();
    rq_heap_peak heap;
    display_internals_loader_class loader(dir.file("display_internal_config.xml"));
    // Read before the checks below, whose own allocations could otherwise count.
    const size_t peak = heap.peak();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Ten times the text is about 7 MB, far below the expanded size. The bound is skipped where
    // the heap cannot be measured.
    if (rq_heap_peak::available()) EXPECT_LT(peak, 10 * text.size()) << peak;
    // Entry A is well formed and precedes the references, yet it must not survive: a refused file
    // yields no entries at all.
    EXPECT_EQ(loader.size(), 0u);
    EXPECT_TRUE(cap.contains("a document type declaration is not read")) << cap.text();
    EXPECT_TRUE(cap.contains("display_internals_loader_class::read_from_text: could not parse")) << cap.text();
}

}  // namespace
