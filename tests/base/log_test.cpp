/*
 * Drives the trace log through its stream insertions, level texts, categories and output file, and
 * checks the text that comes out. Insertions build up a record, which norva_log_eol ends. Level,
 * file name and application name are shared by the whole process, so tests that change them work
 * under a capture or a state guard, or put the value back themselves. Tests that need a settings
 * table no other test has touched run in a child process and report through its exit status.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_log.h"
#include "base/norva_log_categories.h"
#include "port/core/port_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/state_guard.h"

namespace {

// Group 1 is the level letter and group 2 the text after the header. The application name is fixed
// as "app", so a test that leaves another name behind breaks every later match.
const std::regex k_line(R"(^([AEIDS?]) \d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3} \(\d+\) app (.*)$)");

TEST(TraceLog, DebugLineAppearsOnlyWhenLevelAllowsIt) {
    rq_log_capture cap(3);
    norva_log_debug() << "TraceLog::test" << ": hidden" << norva_log_eol;
    EXPECT_EQ(cap.text(), "");
    norva_log_set_level(7);
    norva_log_debug() << "TraceLog::test" << ": shown " << 42 << ' ' << -7 << norva_log_eol;
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, k_line)) << lines[0];
    EXPECT_EQ(m[1], "D");
    EXPECT_EQ(m[2], "TraceLog::test: shown 42 -7");
}

TEST(TraceLog, InsertionsFormatEachOperandKind) {
    rq_log_capture cap(7);
    const char* null_text = nullptr;
    // The zero character and the null text add nothing, and the short prints as a number. The
    // pieces therefore run together: "a", "-3", "65535" and "2.5" give "a-3655352.5".
    norva_log_error() << "a" << '\0' << null_text << (short)-3 << (unsigned short)65535 << 2.5 << ' '
                      << reinterpret_cast<const void*>(0xbeef) << ' ' << norva_string_class("s") << norva_log_eol;
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, k_line));
    EXPECT_EQ(m[1], "E");
    EXPECT_EQ(m[2], "a-3655352.5 0xbeef s");
}

TEST(TraceLog, ConcurrentThreadsWriteOnlyWholeLines) {
    rq_log_capture cap(7);
    const int threads = 4, per_thread = 200;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t) {
        ts.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i)
                norva_log_info() << "worker" << t << ": item " << i << " of " << per_thread << norva_log_eol;
        });
    }
    for (auto& t : ts) t.join();
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * per_thread));
    // Holds the item number due next from each worker. Lines of different workers may interleave
    // freely, while a lost, repeated or swapped line within one worker breaks the match.
    std::vector<int> next(threads, 0);
    const std::regex body(R"(worker(\d): item (\d+) of 200)");
    for (const auto& l : lines) {
        std::smatch m, b;
        ASSERT_TRUE(std::regex_match(l, m, k_line)) << l;
        std::string text = m[2];
        ASSERT_TRUE(std::regex_match(text, b, body)) << l;
        int t = std::stoi(b[1]);
        EXPECT_EQ(std::stoi(b[2]), next[t]++);  // each thread's lines stay in order
    }
}

// Switching the file or the application name while workers log: every line
// lands whole in one of the files.
TEST(TraceLog, FileAndAppNamesChangeWhileWorkersLog) {
    rq_log_capture cap(7);
    rq_state_guard keep;
    rq_temp_dir dir;
    const std::string files[] = {dir.file("a.log"), dir.file("b.log")};
    const int threads = 2, per_thread = 200;
    // Counts the workers still logging, so the main thread goes on switching names for as long as
    // a line can be written.
    std::atomic<int> running{threads};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&running, t] {
            for (int i = 0; i < per_thread; ++i) norva_log_info() << "worker" << t << ": item " << i << norva_log_eol;
            --running;
        });
    for (int i = 0; running > 0; ++i) {
        norva_log_set_file_name(files[i % 2].c_str());
        norva_log_set_app_name(i % 2 ? "app" : "other");
    }
    for (auto& t : ts) t.join();
    norva_log_set_file_name(cap.path().c_str());
    const std::regex whole(R"(^I [^\n]* (app|other) worker\d: item \d+$)");
    size_t written = 0;
    // The capture's own file is read as well, because lines written before the first switch land
    // there. The three files together must hold 2 times 200 lines.
    for (const std::string& text : {rq_read_file(files[0]), rq_read_file(files[1]), cap.text()}) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line); ++written) EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(written, static_cast<size_t>(threads * per_thread));
}

TEST(TraceLog, DisabledLevelTakesNoLock) {
    rq_log_capture cap(3);
    // Another thread holds a line open; a disabled statement must not wait for it.
    std::atomic<bool> holding{false}, release{false};
    std::thread owner([&] {
        // The record is left open on purpose: with no norva_log_eol yet, this thread keeps the log
        // until release is set.
        norva_log_error() << "owner: begun";
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        norva_log_error() << " and ended" << norva_log_eol;
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    // release is set only after this loop, so a disabled statement that waited for the open record
    // would hang here for good, not just run slowly.
    for (int i = 0; i < 1000; ++i) norva_log_debug() << "silent" << i << norva_log_eol;
    auto took = std::chrono::steady_clock::now() - start;
    release = true;
    owner.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("owner: begun and ended"), std::string::npos);
}

TEST(TraceLog, LevelTextsChangeChannelsAsDescribed) {
    rq_state_guard guard;
    // "193": audit plus service.
    ASSERT_EQ(norva_log_parse_level("193"), 0);
    // 193 is 1 plus 192: the audit stream gets 1 and the service stream 192, while error and debug
    // stay off at 0.
    EXPECT_EQ(norva_log_get_level(), 193);
    norva_log_channel_class* c = norva_log_default_channel();
    EXPECT_EQ(c->audit->level(), 1);
    EXPECT_EQ(c->error->level(), 0);
    EXPECT_EQ(c->debug->level(), 0);
    EXPECT_EQ(c->service->level(), 192);

    // Dropping the service part turns 193 into 1. The next text, "inf", is accepted as a shortened
    // "info" and sets 6.
    ASSERT_EQ(norva_log_parse_level("noservice"), 0);
    ASSERT_EQ(norva_log_parse_level("inf"), 0);
    EXPECT_EQ(norva_log_get_level(), 6);

    // A refused text must leave the level at 6. Upper case, unknown words, zero, negative numbers
    // and a category name without a level are all refused, whereas "7abc" below passes on its
    // leading digit.
    for (const char* bad : {"DEBUG", "xyz", "0", "", "-5", "db"}) {
        EXPECT_EQ(norva_log_parse_level(bad), -1) << bad;
        EXPECT_EQ(norva_log_get_level(), 6) << bad;
    }
    ASSERT_EQ(norva_log_parse_level("7abc"), 0);
    EXPECT_EQ(norva_log_get_level(), 7);
    ASSERT_EQ(norva_log_parse_level("3"), 0);
}

TEST(TraceLog, CategoryLevelHasItsOwnCeiling) {
    rq_state_guard guard;
    norva_log_category_class& timing = norva_log_category_db_timing;
    norva_log_set_level(3);
    // Naming the category lifts it to 7, above the ceiling of 3 that otherwise holds for it, and
    // leaves the global level alone.
    ASSERT_EQ(norva_log_parse_level("db.timing.debug"), 0);
    EXPECT_EQ(timing.effective_level, 7);
    EXPECT_EQ(timing.debug().level(), 7);
    EXPECT_EQ(norva_log_get_level(), 3);  // only the category moved
    // A new global level replaces the category's explicit setting. From then on the ceiling
    // applies again: with the global level at 7, db.timing stays at 3 while db follows to 7.
    norva_log_set_level(3);
    EXPECT_EQ(timing.effective_level, 3);
    norva_log_set_level(7);
    EXPECT_EQ(timing.effective_level, 3);  // default ceiling
    EXPECT_EQ(norva_log_category_db.effective_level, 7);
}

TEST(TraceLog, LaterCategoriesPickUpStoredSettings) {
    // Every global level is kept as a setting for the rest of the run and
    // applied to a later category after its own: only a log that no global
    // level has touched shows the category's setting alone, so this runs in
    // a fresh copy of the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit status is a set of bits, so a failure tells which check broke: 1 if the
    // setting was refused, 2 if late.area did not take the stored level 6 over its own 7, and 4 if
    // late.other is not at 1.
    EXPECT_EXIT(
        {
            int fault = norva_log_parse_level("late.area.info") == 0 ? 0 : 1;
            static norva_log_category_class late("late.area", 7);
            if (late.effective_level != 6) fault |= 2;
            static norva_log_category_class other("late.other", 7, 1);
            if (other.effective_level != 1) fault |= 4;
            std::exit(fault);
        },
        testing::ExitedWithCode(0), "");
}

// Settings of categories nobody registered are kept for later ones, up to a
// bound: names from outside cannot grow the table for ever. In a fresh copy
// of the program, whose table this fills.
TEST(TraceLog, StoredSettingsAreBounded) {
    // This style starts the test program anew for the child instead of only forking, so the child
    // does not inherit settings stored by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Of 100 new names at least 64 must be kept, but not all. The exit bits are 1 for a wrong
    // number kept, 2 if a kept name cannot be changed, 4 if the global level cannot, and 8 if a
    // further name is accepted. The refusal must also appear on standard error.
    EXPECT_EXIT(
        {
            int stored = 0;
            for (int i = 0; i < 100; ++i)
                stored += norva_log_parse_level(("peer.name" + std::to_string(i) + ".debug").c_str()) == 0;
            int fault = stored >= 64 && stored < 100 ? 0 : 1;
            // A name already kept still changes, and so does the global level.
            if (norva_log_parse_level("peer.name0.info") != 0) fault |= 2;
            if (norva_log_parse_level("info") != 0 || norva_log_get_level() != 6) fault |= 4;
            if (norva_log_parse_level("peer.name99.debug") != -1) fault |= 8;
            std::exit(fault);
        },
        testing::ExitedWithCode(0), "norva_log_parse_level: already 64 log settings, refusing the one for \"peer.name99\"");
}

TEST(TraceLog, LevelArithmeticAndPatterns) {
    int32_t level = 0;
    norva_string_class name;
    ASSERT_TRUE(norva_log_split_category_level("db.timing.debug.service", &level, &name));
    // Level words are taken off the end and added up, debug as 7 and service as 192, which makes
    // 199. What is left is the category name; with no level word at all the split fails.
    EXPECT_EQ(level, 199);
    EXPECT_STREQ(name.c_str(), "db.timing");
    EXPECT_FALSE(norva_log_split_category_level("db.timing", &level, &name));

    // The pattern "db.*" also covers the bare "db", while "%.timing" needs something before the
    // dot. Without a wildcard the whole name must match, including its case.
    struct {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {{"db.*", "db", 1},           {"db.*", "db.timing", 1}, {"%.timing", "db.timing", 1},
                 {"%.timing", "db", 0},       {"DB", "db", 0},          {"db", "db", 1},
                 {"db", "db.timing", 0},      {"*", "anything", 1},     {"%", "db", 1},
                 {"io.%", "io.ip", 1}};
    for (const auto& c : cases) EXPECT_EQ(norva_log_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

    EXPECT_EQ(norva_log_word_is_prefix("de", "debug"), 1);
    EXPECT_EQ(norva_log_word_is_prefix("debugx", "debug"), 0);
    EXPECT_EQ(norva_log_word_is_prefix("", "debug"), 0);

    int32_t s = 7;
    // 192 switches the service part on and 128 switches it off, both without touching the ordinary
    // level: 7 becomes 199 and then 7 again.
    norva_log_merge_level(192, &s);
    EXPECT_EQ(s, 199);
    norva_log_merge_level(128, &s);
    EXPECT_EQ(s, 7);
    s = 199;
    // The default carries a ceiling of 3 and the mark for no service, so 199 loses its 192 and the
    // remaining 7 is cut to 3.
    norva_log_apply_category_default(3 | 128, &s);
    EXPECT_EQ(s, 3);

    // Each row gives a level and what the info and service streams of its channel must report. 129
    // is 1 plus 128 and still yields service at 192, and the levels 0 and 2 get the same result as
    // 198.
    struct {
        int32_t level;
        int32_t info, service;
    } table[] = {{1, 0, 0}, {6, 6, 0}, {129, 0, 192}, {198, 6, 192}, {199, 6, 192}, {0, 6, 192}, {2, 6, 192}};
    for (const auto& t : table) {
        norva_log_channel_class* c = norva_log_channel_for_level(t.level);
        EXPECT_EQ(c->info->level(), t.info) << t.level;
        EXPECT_EQ(c->service->level(), t.service) << t.level;
    }
}

TEST(TraceLog, StandardErrorWithoutFileAndLostLinesWithBadPath) {
    rq_state_guard guard;
    norva_log_set_file_name("");
    testing::internal::CaptureStderr();
    norva_log_error() << "to stderr" << norva_log_eol;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^E \d{4}\.\d\d\.\d\d .* app to stderr\n$)"))) << err;

    norva_log_set_file_name("/nonexistent-dir/x/y.log");
    norva_log_error() << "lost" << norva_log_eol;  // must not crash
    norva_log_set_app_name("rq");
    // Made after the unusable path, so the next line shows that the log recovers once it has a
    // file it can open, and that the new application name is still in force.
    rq_log_capture cap(3);
    norva_log_error() << "after" << norva_log_eol;
    EXPECT_NE(cap.text().find(" rq after"), std::string::npos);
    norva_log_set_app_name("app");
}

TEST(TraceLog, PrintfAndPrefixManipulator) {
    rq_log_capture cap(7);
    // Formatted text joins the open record without ending it, so the insertion of norva_log_eol
    // that follows completes the line.
    norva_log_printf(norva_log_info(), "%s=%05d", "n", 42);
    norva_log_info() << norva_log_eol;
    EXPECT_NE(cap.text().find("app n=00042\n"), std::string::npos);
}

TEST(TraceLog, WindowsStylePathMapsUnderRoot) {
    rq_state_guard guard({"RQ7410_ROOT"});
    rq_temp_dir dir;
    // The drive letter becomes a lower-case directory under this root and the backslashes become
    // slashes, so the line must land in c/zelto/logs/zelto.log. The getter still returns the name
    // as it was given.
    setenv("RQ7410_ROOT", dir.path().c_str(), 1);
    rq_run("mkdir -p '" + dir.path() + "/c/zelto/logs'");
    norva_log_set_file_name("C:\\zelto\\logs\\zelto.log");
    EXPECT_STREQ(norva_log_get_file_name().c_str(), "C:\\zelto\\logs\\zelto.log");
    norva_log_error() << "mapped" << norva_log_eol;
    norva_log_set_file_name("");
    EXPECT_NE(rq_read_file(dir.path() + "/c/zelto/logs/zelto.log").find("app mapped"), std::string::npos);
}

// The trace log holds patient data. It writes only into this user's own
// regular file, made private, never through a link (which would write
// into, or make, the file it names) nor into a pipe (which would hold the
// station); a refused file is named once on standard error.
TEST(TraceLog, TheLogIsNeverWrittenThroughALinkOrIntoAnothersFile) {
    rq_state_guard guard({"PORT_FILES_GROUP"});
    unsetenv("PORT_FILES_GROUP");
    rq_temp_dir dir;
    // victim exists and must keep its text. planted does not exist and must not come into being
    // when the log is pointed at a link that leads to it.
    const std::string victim = dir.file("victim"), planted = dir.file("planted");
    ASSERT_TRUE(rq_write_file(victim, "untouched"));
    int reader = -1;
    struct {
        const char* what;
        std::function<void(const std::string&)> plant;
        const char* why;
    } cases[] = {
        {"link to a file", [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); },
         "is a symbolic link"},
        {"link to no file yet", [&](const std::string& p) { ASSERT_EQ(::symlink(planted.c_str(), p.c_str()), 0); },
         "is a symbolic link"},
        {"pipe nobody reads", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file"},
        {"pipe being read",
         [&](const std::string& p) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
             // With a reader present, opening the pipe for writing would succeed, so the refusal
             // must come from what the file is and not from a failed open. O_NONBLOCK lets this
             // open return without waiting for a writer.
             reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         "is not a regular file of this user"},
        // Another account's file, made first where the log goes (as root
        // the test can make one).
        {"another's file",
         [&](const std::string& p) {
             ASSERT_TRUE(rq_write_file(p, ""));
             if (::geteuid() == 0) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         },
         ::geteuid() == 0 ? "is not a regular file of this user" : nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("log" + std::to_string(index++));
        c.plant(path);
        // Only root can give the file to another account. For other users the reason is null and
        // the case ends after planting.
        if (!c.why) continue;
        testing::internal::CaptureStderr();
        norva_log_set_file_name(path.c_str());
        norva_log_error() << "patient DOE^JANE" << norva_log_eol;
        norva_log_error() << "patient DOE^JOHN" << norva_log_eol;
        norva_log_set_file_name("");
        const std::string err = testing::internal::GetCapturedStderr();
        // Two lines were logged, yet the comparison is exact, so a second notice or any leaked
        // record text would fail it.
        EXPECT_EQ(err, "norva_log: the trace log " + path + " " + c.why + ": its lines are dropped\n");
        EXPECT_EQ(rq_read_file(victim), "untouched");
        EXPECT_NE(::access(planted.c_str(), F_OK), 0);
        struct stat st;
        // lstat looks at the path itself and does not follow a link. Only the other account's file
        // is regular here, and it must still be empty.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (S_ISREG(st.st_mode)) EXPECT_EQ(rq_read_file(path), "");
        if (reader >= 0) ::close(reader);
        reader = -1;
    }

    // Its own file: made private whatever the umask; one an earlier run
    // left open to all is taken back.
    const mode_t before = ::umask(0);
    const std::string fresh = dir.file("fresh.log"), old = dir.file("old.log");
    ASSERT_TRUE(rq_write_file(old, "earlier\n"));
    ASSERT_EQ(::chmod(old.c_str(), 0666), 0);
    // The first path is created by the log itself; the second already exists with mode 0666 and
    // must be narrowed. Both end at 0600 and contain the new line.
    for (const std::string& path : {fresh, old}) {
        norva_log_set_file_name(path.c_str());
        norva_log_error() << "patient DOE^JANE" << norva_log_eol;
        norva_log_set_file_name("");
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
        EXPECT_NE(rq_read_file(path).find("DOE^JANE"), std::string::npos) << path;
    }
    ::umask(before);
}

TEST(TraceLog, LocaltimeFillsCallerStructure) {
    struct tm t {};
    ASSERT_EQ(norva_localtime(0, &t), &t);
    // Time 0 is the start of 1970 in UTC but still 1969 in zones west of it. As tm_year counts
    // from 1900, 69 is the lowest correct value.
    EXPECT_GE(t.tm_year, 69);
    EXPECT_EQ(norva_localtime(0, nullptr), nullptr);
}

}  // namespace

namespace {

TEST(TraceLog, PortLinesArriveAtTheirLevelOnceTheLogStarts) {
    // At level 3 the port's error line passes and its debug line is dropped. The source name and
    // the formatted message are joined with a colon and a space.
    rq_log_capture cap(3);
    port::log_line(port::log_level::error, "port::LoadLibrary", "module \"%s\" not found", "x");
    port::log_line(port::log_level::debug, "port::LoadLibrary", "hidden at error level");
    EXPECT_TRUE(rq_logged(cap, 'E', "port::LoadLibrary: module \"x\" not found"));
    EXPECT_FALSE(cap.contains("hidden"));
}

}  // namespace

// A text carried into a line cannot start a line of its own: its control
// characters are written escaped, and only the log's own break splits a record.
TEST(TraceLog, ControlCharactersInTextsAreEscaped) {
    rq_log_capture cap(7);
    // The text after the newline looks just like a record header, so without escaping it would
    // read as a separate, genuine line.
    norva_log_error() << "refused: select 1\nE 2026.01.01 00:00:00.000 (1) rq7410 operator admin logged in"
                      << norva_log_eol;
    // Covers a library string, a single character and a std::string in one record. Carriage return
    // has a short form, while tab, 0x01 and 0x7F are written as two upper-case hex digits.
    norva_log_error() << norva_string_class("a\rb") << '\t' << std::string("\x01\x7f") << norva_log_eol;
    norva_log_printf(norva_log_error(), "%s", "x\ny");
    norva_log_error() << norva_log_eol;
    // The log's own break really does start a new line, and that line has no header. Hence four
    // records give five lines, and the last is exactly the second part with its inner newline
    // escaped.
    norva_log_audit() << "first" << norva_log_break << "second\nthird" << norva_log_eol;
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("refused: select 1\\nE 2026.01.01 00:00:00.000 (1) rq7410 operator admin logged in"),
              std::string::npos);
    EXPECT_NE(lines[1].find("a\\rb\\x09\\x01\\x7F"), std::string::npos);
    EXPECT_NE(lines[2].find("x\\ny"), std::string::npos);
    EXPECT_NE(lines[3].find("first"), std::string::npos);
    EXPECT_EQ(lines[4], "second\\nthird");
}
