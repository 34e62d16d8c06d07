/*
 * Tests the handle table, the per-thread last error, the port.conf reader and the log hook through
 * their public calls. Handle ids are inserted, looked up with a kind and removed, and a refused
 * lookup must also leave ERROR_INVALID_HANDLE behind. The settings tests write port.conf into a
 * temporary root folder, read it back through config_value, and check how the environment and
 * later rewrites change the answer. Root folder, environment variables and log hook belong to the
 * whole process, so a test that changes one resets it before it ends.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <cstdio>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port/core/config.h"
#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "tests/support/log_capture.h"

namespace {

using port::handle_kind;
using namespace port::win;

TEST(HandleTable, StaleAndWrongKindIdsFailWithoutReachingTheObject) {
    auto object = std::make_shared<int>(5);
    std::weak_ptr<int> watch = object;
    uint32_t id = port::handle_insert(handle_kind::module, object);
    object.reset();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(port::handle_kind_of(id), handle_kind::module);
    ASSERT_TRUE(port::handle_get<int>(id, handle_kind::module));
    EXPECT_EQ(*port::handle_get<int>(id, handle_kind::module), 5);

    // Clearing the error first means the code checked below can only come from this lookup. The
    // failed removal with the wrong kind must leave the object in place for the real removal that
    // follows.
    SetLastError(0);
    EXPECT_FALSE(port::handle_lookup(id, handle_kind::mutex));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(port::handle_remove(id, handle_kind::mutex));

    // The local pointer was reset above, so the table holds the last share and removal must
    // destroy the object.
    EXPECT_TRUE(port::handle_remove(id, handle_kind::module));
    EXPECT_TRUE(watch.expired());
    // The slot comes back with a new generation: the old id stays dead.
    uint32_t next = port::handle_insert(handle_kind::module, std::make_shared<int>(6));
    // Rows with kind none test the id itself, since none matches a handle of another kind, as the
    // last removal in this test shows. Flipping the lowest kind bit of the live id must kill it
    // too, although its slot is in use.
    struct {
        uint32_t id;
        handle_kind kind;
    } dead[] = {{id, handle_kind::module}, {0, handle_kind::module}, {0, handle_kind::none},
                {next ^ (1u << port::handle_kind_shift), handle_kind::none}, {0xFFFFFFFFu, handle_kind::none}};
    for (const auto& d : dead) {
        SetLastError(0);
        EXPECT_FALSE(port::handle_lookup(d.id, d.kind)) << std::hex << d.id;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << std::hex << d.id;
        EXPECT_EQ(port::handle_kind_of(d.id), handle_kind::none) << std::hex << d.id;
    }
    // Id 0 stands for failure, so an empty pointer takes no slot.
    EXPECT_EQ(port::handle_insert(handle_kind::module, nullptr), 0u);
    EXPECT_TRUE(port::handle_remove(next, handle_kind::none));
}

TEST(HandleTable, AStaleIdStaysDeadUntilItsSlotHasComeRound4096Times) {
    uint32_t stale = port::handle_insert(handle_kind::mutex, std::make_shared<int>(1));
    ASSERT_TRUE(port::handle_remove(stale, handle_kind::mutex));
    // Only the index bits are compared, because the generation differs on each reuse until it
    // wraps.
    auto same_slot = [&](uint32_t id) { return (id & port::handle_index_mask) == (stale & port::handle_index_mask); };
    // Slots are reused oldest first: hold every slot freed before it until
    // its slot comes back (its first round); then it is the only free slot.
    std::vector<uint32_t> held;
    uint32_t id = 0;
    for (;;) {
        id = port::handle_insert(handle_kind::mutex, std::make_shared<int>(0));
        ASSERT_NE(id, 0u);
        if (same_slot(id)) break;
        held.push_back(id);
    }
    // The insert that ended the loop above was the first reuse and these 4,095 rounds add the
    // rest, so 1 + 4,095 = 4,096 reuses bring the old id back. The check runs before each new
    // insert, so the final id is compared only after the loop.
    for (int round = 1; round < 4096; ++round) {
        ASSERT_NE(id, stale) << "round " << round;
        ASSERT_FALSE(port::handle_lookup(stale, handle_kind::mutex)) << "round " << round;
        ASSERT_TRUE(port::handle_remove(id, handle_kind::mutex));
        id = port::handle_insert(handle_kind::mutex, std::make_shared<int>(round));
        ASSERT_TRUE(same_slot(id));
    }
    // The 4,096th round gives the slot its first generation again.
    EXPECT_EQ(id, stale);
    EXPECT_TRUE(port::handle_remove(id, handle_kind::mutex));
    // The held ids are still live and would otherwise stay in the table for later tests.
    for (uint32_t h : held) EXPECT_TRUE(port::handle_remove(h, handle_kind::mutex));
}

TEST(HandleTable, ThreadsInsertAndRemoveConcurrently) {
    // The table is shared by the process, so the count is compared with its starting value and not
    // with zero.
    uint32_t before = port::handle_count();
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes only its own element, so no lock is
    // needed, and the totals are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<uint32_t> ids;
            for (int i = 0; i < 500; ++i) ids.push_back(port::handle_insert(handle_kind::mutex, std::make_shared<int>(i)));
            for (int i = 0; i < 500; ++i) {
                auto v = port::handle_get<int>(ids[i], handle_kind::mutex);
                if (!v || *v != i) ++failures[t];
                if (!port::handle_remove(ids[i], handle_kind::mutex)) ++failures[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    EXPECT_EQ(port::handle_count(), before);
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(183);
    // Starts at 1 so that the 0 expected below must have been read in the new thread, which begins
    // with no error of its own.
    DWORD other = 1;
    std::thread([&other] {
        other = GetLastError();
        SetLastError(6);
    }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), 183u);
}

TEST(PortConf, ParsesLinesAndSkipsUnreadableOnesByNumber) {
    rq_log_capture cap;
    std::map<std::string, std::string> values;
    // Blank lines and comments count towards the line numbers but not as skipped, so the three bad
    // lines are 5, 7 and 8. Keys are lower-cased, blanks and the CR around a value are dropped,
    // the later display wins, and the last line needs no line end.
    int skipped = port::config_parse(
        "# backend\n"
        "display = headless\n"
        "\n"
        "Monitor.0 =  0 0 1280 1024  \r\n"
        "no equals sign\n"
        "; comment\n"
        " = value without key\n"
        "bad key = x\n"
        "display=x11\n"
        "font-folder=/usr/share/fonts",
        &values);
    EXPECT_EQ(skipped, 3);
    std::map<std::string, std::string> expected = {
        {"display", "x11"}, {"monitor.0", "0 0 1280 1024"}, {"font-folder", "/usr/share/fonts"}};
    EXPECT_EQ(values, expected);
    for (const char* line : {"line 5 skipped", "line 7 skipped", "line 8 skipped"})
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("port::config_parse: port.conf ") + line)) << line;
}

TEST(PortConf, EnvironmentOverridesTheFile) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    ASSERT_TRUE(rq_write_file(dir.file("port.conf"), "display = x11\nspool.folder = C:\\spool\nDPI=96\n"));
    // A value inherited from the caller's environment would hide the one in the file.
    unsetenv("PORT_DISPLAY");
    EXPECT_EQ(port::config_value("display"), "x11");
    EXPECT_EQ(port::config_value("dpi"), "96");
    EXPECT_EQ(port::config_value("missing", "fallback"), "fallback");
    setenv("PORT_DISPLAY", "headless", 1);
    // The variable's name is PORT_ and the key in capitals with the dot as an underscore:
    // spool.folder becomes PORT_SPOOL_FOLDER.
    setenv("PORT_SPOOL_FOLDER", "/var/spool/x", 1);
    EXPECT_EQ(port::config_value("display"), "headless");
    EXPECT_EQ(port::config_value("spool.folder"), "/var/spool/x");
    unsetenv("PORT_DISPLAY");
    unsetenv("PORT_SPOOL_FOLDER");
    port::set_root_folder("");
}

// The parsed file is kept between calls: an old file is read once, and any
// rewrite shows at the next call, even one of the same size whose
// modification time is put back (its change time still moves).
TEST(PortConf, AKeptFileIsReadAgainWhenItChanges) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    const std::string path = dir.file("port.conf");
    // Access time and modification time, in the order utimensat takes them.
    const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_TRUE(rq_write_file(path, "dpi = 96\n"));
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    EXPECT_EQ(port::config_value("dpi"), "96");
    EXPECT_EQ(port::config_value("dpi"), "96");
    // Both texts are nine bytes long, so neither size nor modification time tells the two files
    // apart.
    ASSERT_TRUE(rq_write_file(path, "dpi = 72\n"));
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
    EXPECT_EQ(port::config_value("dpi"), "72");
    // With the file gone the kept values must go too: the answer is the fallback, not 72.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(port::config_value("dpi", "none"), "none");
    // Another root is another file.
    rq_temp_dir other;
    port::set_root_folder(other.path());
    ASSERT_TRUE(rq_write_file(other.file("port.conf"), "dpi = 120\n"));
    EXPECT_EQ(port::config_value("dpi"), "120");
    port::set_root_folder("");
}

TEST(PortConf, PositiveNumbersFallBackWithALine) {
    rq_log_capture cap;
    struct row {
        const char* value;  // nullptr: not set
        long long expected;
    } rows[] = {{nullptr, 7}, {"12", 12}, {"0", 7}, {"-3", 7}, {"10s", 7}, {"99999999999999999999", 7}};
    // Zero, a negative number, trailing text and a number too large for long long all give the
    // fallback of 7; only 12 is taken as written.
    for (const row& r : rows) {
        if (r.value)
            setenv("PORT_TEST_LIMIT", r.value, 1);
        else
            unsetenv("PORT_TEST_LIMIT");
        EXPECT_EQ(port::config_positive("test.limit", 7), r.expected) << (r.value ? r.value : "unset");
    }
    unsetenv("PORT_TEST_LIMIT");
    EXPECT_TRUE(rq_logged(cap, 'E', "port::config_positive: test.limit \"10s\" is not a positive whole number; 7 it is"))
        << cap.text();
}

// The hook is a plain function and can capture nothing, so it reaches the test's local list
// through this pointer, which must be set before the hook is installed.
std::vector<std::string>* g_hooked = nullptr;
void hook(port::log_level level, const char* line) {
    g_hooked->push_back(std::to_string(static_cast<int>(level)) + " " + line);
}

TEST(PortLog, LinesGoThroughTheInstalledHook) {
    std::vector<std::string> lines;
    g_hooked = &lines;
    port::log_hook before = port::set_log_hook(hook);
    port::log_line(port::log_level::error, "port::demo", "code is %d", 126);
    port::log_line(port::log_level::debug, "port::demo", "%s", "text");
    // Without a hook the line goes to standard error, with no level number in front; that number
    // in the expected list is added by the test's own hook.
    port::set_log_hook(nullptr);
    testing::internal::CaptureStderr();
    port::log_line(port::log_level::info, "port::demo", "before the trace log");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, (std::vector<std::string>{"3 port::demo: code is 126", "7 port::demo: text"}));
    EXPECT_EQ(err, "port::demo: before the trace log\n");
    port::set_log_hook(before);
    g_hooked = nullptr;
}

}  // namespace
