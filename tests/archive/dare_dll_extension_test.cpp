// Event extensions: a test library with entry points of the three shapes,
// copied into the extensions folder of a temporary root folder; the table on
// both databases; the guard that keeps two calls for one uid apart; the
// checks before a library is loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/dare_dll_extension.h"
#include "archive/dare_status.h"
#include "platform/qeb_cache.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "port/sys/modules.h"
#include "tests/archive/extension_env.h"
#include "tests/support/schema_fixture.h"
#include "tests/support/state_guard.h"

namespace {

// Real time, but a sleep of the guard is short here and counted.
class counting_clock : public port::clock_source {
public:
    // The time is the machine's own, so code that stamps or compares wall times behaves as usual
    // while this clock is in place.
    int64_t wall_ms() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Read from the steady clock, so elapsed times stay right even if the system time is set while
    // a test runs.
    uint64_t monotonic_ms() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    // The guard's wait is cut to 5 ms of real time, so a waiting thread still yields the processor
    // but a test does not take seconds per round.
    void sleep_ms(uint32_t ms) override {
        // The guard is expected to ask for 3000 ms. A request of another length is counted apart
        // and makes the test fail at its end, because the real length cannot be seen from the
        // shortened sleep.
        if (ms != 3000) odd_sleeps++;
        sleeps++;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Atomic because the waiting thread adds to it while the test thread polls it.
    std::atomic<int> sleeps{0};
    std::atomic<int> odd_sleeps{0};
};

// Polls a condition set by another thread, up to 2000 times 5 ms, so it gives up after about ten
// seconds instead of hanging the run. It sleeps directly and not through the port clock, as
// otherwise its own sleeps would be counted as sleeps of the guard.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Three threads show the guard at work: the first is held inside the library, the second asks for
// the same uid and has to wait, the third asks for another uid and must get through while the
// first is still held.
TEST(DareExtensionGuard, ASecondCallForTheSameUidWaitsAndOtherUidsRunAtOnce) {
    extension_env env;
    counting_clock clock;
    port::clock_override use(&clock);
    dare_dll_extension_record_class r = extension_env::record("ext_text");
    // Must come before the first thread starts, or that call could finish before the second one
    // has anything to wait for.
    env.hold("1.2.3");
    int first = -1, second = -1, other = -1;
    std::thread a([&] { first = r.execute_extension("1.2.3"); });
    // The begin line proves that the first call is inside the library and its uid is active.
    // Starting the second thread earlier would leave it to chance which of the two goes first.
    ASSERT_TRUE(wait_for([&] { return env.count("begin ext_text 1.2.3 1") == 1; }));
    std::thread b([&] { second = r.execute_extension("1.2.3"); });
    // Two sleeps rather than one show that the second call went round the wait again after finding
    // the uid still active.
    ASSERT_TRUE(wait_for([&] { return clock.sleeps >= 2; }));
    std::thread c([&] { other = r.execute_extension("9.9.9"); });
    // Joined while 1.2.3 is still held. If the guard let one call run at a time whatever the uid,
    // this join would not return.
    c.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(env.count("end ext_text 9.9.9"), 1u);
    // The first call is still inside the library here, so the other uid did not merely run after
    // it.
    EXPECT_EQ(env.count("end ext_text 1.2.3"), 0u);
    env.release("1.2.3");
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(clock.odd_sleeps, 0);
    std::vector<std::string> lines = env.lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "begin ext_text 1.2.3 1");
    EXPECT_EQ(lines[3], "end ext_text 1.2.3");
    // The 21 characters are "begin ext_text 1.2.3 " up to and including the last space, which
    // leaves out the call number that ends the line.
    EXPECT_EQ(lines[4].substr(0, 21), "begin ext_text 1.2.3 ");
    EXPECT_EQ(lines[5], "end ext_text 1.2.3");
}

TEST(DareExtensionGuard, AThreadAskingAgainForItsOwnUidFailsAtOnce) {
    extension_env env;
    rq_log_capture log;
    // The test thread takes the uid itself and so plays a caller that is already working on that
    // object.
    ASSERT_EQ(test_and_set_active_uid("4.5.6"), 0);
    // Waiting would never end here, since the thread that would have to clear the uid is the one
    // that waits. So the guard refuses at once.
    EXPECT_EQ(test_and_set_active_uid("4.5.6"), DARE_BAD_VALUE);
    EXPECT_TRUE(rq_logged(log, 'E', "test_and_set_active_uid: object_uid\"4.5.6\" is already active on this thread"));
    // The extension for that uid is refused rather than run or waited for.
    dare_dll_extension_record_class r = extension_env::record("ext_text");
    EXPECT_EQ(r.execute_extension("4.5.6"), DARE_BAD_VALUE);
    // No line from the library means the entry point was not reached, so the refusal came before
    // the call and not from it.
    EXPECT_TRUE(env.lines().empty());
    EXPECT_EQ(clear_active_uid("4.5.6"), 0);
    // The same record works once the uid is cleared, which shows that the refused call left
    // nothing behind.
    EXPECT_EQ(r.execute_extension("4.5.6"), 0);
    EXPECT_EQ(env.count("end ext_text 4.5.6"), 1u);

    // The finished call has already cleared its uid, so there is nothing to find. Clearing an
    // unknown uid is logged as an error but still returns 0.
    EXPECT_EQ(clear_active_uid("4.5.6"), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "clear_active_uid: failed to find object_uid\"4.5.6\" in list of active uids"));
    // An empty or null uid takes no part in the guard: both functions log it and return 0, so such
    // calls are not kept apart from each other.
    EXPECT_EQ(test_and_set_active_uid(""), 0);
    EXPECT_EQ(clear_active_uid(nullptr), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "test_and_set_active_uid: ignoring null object_uid"));
    EXPECT_TRUE(rq_logged(log, 'E', "clear_active_uid: ignoring null object_uid"));
}

TEST(DareExtensionCall, TheLibraryStaysLoadedUnlessAskedToUnload) {
    extension_env env;
    // The last argument asks for the library to be unloaded after the call. The record made below
    // leaves it out and keeps the library.
    dare_dll_extension_record_class unload = extension_env::record("ext_text", 1, 1);
    ASSERT_EQ(unload.execute_extension("u"), 0);
    EXPECT_FALSE(env.loaded());
    ASSERT_EQ(unload.execute_extension("u"), 0);
    // The number at the end of a begin line starts again at 1 with a freshly loaded library. Two
    // lines ending in 1 prove that the second call loaded it anew.
    EXPECT_EQ(env.count("begin ext_text u 1"), 2u);

    dare_dll_extension_record_class keep = extension_env::record("ext_text");
    ASSERT_EQ(keep.execute_extension("k"), 0);
    EXPECT_TRUE(env.loaded());
    ASSERT_EQ(keep.execute_extension("k"), 0);
    // Here the second call reads 2: the library's own state lived on between the calls, so it was
    // not loaded again.
    EXPECT_EQ(env.count("begin ext_text k 2"), 1u);
    EXPECT_TRUE(env.loaded());
}

TEST(DareExtensionCall, MissingLibrariesAndEntryPointsHaveTheirCodes) {
    extension_env env;
    rq_log_capture log;
    // The library itself is there and loads, only the function is missing, so the code differs
    // from that of an absent library.
    dare_dll_extension_record_class r = extension_env::record("no_such_entry");
    EXPECT_EQ(r.execute_extension("x"), DARE_ENTRY_POINT_MISSING);
    EXPECT_TRUE(rq_logged(log, 'E', "dare_dll_extension_record_class::execute_extension: failed to find "
                                    "function\"no_such_entry\""));
    // Set back to an entry point that exists, so that the library name is the one thing wrong in
    // the second half.
    r = extension_env::record("ext_text");
    r.dll_name = "absent.dll";
    EXPECT_EQ(r.execute_extension("x"), DARE_LIBRARY_NOT_LOADED);
    EXPECT_TRUE(rq_logged(log, 'E', "execute_extension: failed to load absent.dll library"));
    EXPECT_TRUE(env.lines().empty());
}

TEST(DareExtensionSafety, OnlyBareNamesAreLoaded) {
    // A bare name is not empty and has no slash, backslash, drive colon or two dots in a row. Case
    // and a missing .dll do not matter. "a..b.dll" is refused too, although its dots are no step
    // to a parent folder.
    struct {
        const char* name;
        int bare;
    } cases[] = {
        {"archive_test_extension.dll", 1}, {"ARCHIVE_TEST_EXTENSION", 1},
        {"../archive_test_extension.dll", 0}, {"extensions/archive_test_extension.dll", 0},
        {"sub\\archive_test_extension.dll", 0}, {"C:archive_test_extension.dll", 0},
        {"/tmp/archive_test_extension.dll", 0}, {"a..b.dll", 0},
        {"..", 0}, {"", 0},
    };
    extension_env env;
    for (auto& c : cases) {
        EXPECT_EQ(dare_is_bare_library_name(c.name), c.bare) << c.name;
        // For bare names the check alone is tested here; the other tests load the library by such
        // a name.
        if (c.bare) continue;
        // A new capture per name, so a message from an earlier round cannot satisfy the check.
        rq_log_capture log;
        dare_dll_extension_record_class r = extension_env::record("ext_text");
        r.dll_name = c.name;
        // A refused name has the same code as an absent library. The log line is what tells the
        // two apart.
        EXPECT_EQ(r.execute_extension("x"), DARE_LIBRARY_NOT_LOADED) << c.name;
        EXPECT_TRUE(rq_logged(log, 'E', std::string("refusing to load \"") + c.name + "\"")) << c.name;
    }
    EXPECT_EQ(dare_is_bare_library_name(nullptr), 0);
    EXPECT_TRUE(env.lines().empty());
}

TEST(DareExtensionSafety, FilesOthersCouldChangeAreRefused) {
    extension_env env;
    rq_temp_dir elsewhere;
    std::string open_folder = elsewhere.path() + "/open";
    mkdir(open_folder.c_str(), 0777);
    // The mode given to mkdir is reduced by the umask, so it is set once more to be truly open to
    // others.
    chmod(open_folder.c_str(), 0777);
    rq_run("cp '" + env.library_ + "' '" + open_folder + "/'");
    // The copied file itself has proper rights, which leaves the open folder as the one reason to
    // refuse the link to it.
    chmod((open_folder + "/" + LIBRARY_FILE).c_str(), 0644);
    // Each case spoils one thing about an otherwise proper library and carries the command that
    // puts it right again. In the link case the name in the extensions folder stays the same, but
    // the file behind it lies in a folder others may write.
    struct {
        const char* what;
        std::string command;
        std::string undo;
    } cases[] = {
        {"world-writable file", "chmod 0646 '" + env.library_ + "'", "chmod 0644 '" + env.library_ + "'"},
        {"group-writable file", "chmod 0664 '" + env.library_ + "'", "chmod 0644 '" + env.library_ + "'"},
        {"group-writable folder", "chmod 0775 '" + env.folder_ + "'", "chmod 0755 '" + env.folder_ + "'"},
        {"world-writable folder", "chmod 0757 '" + env.folder_ + "'", "chmod 0755 '" + env.folder_ + "'"},
        {"link into an open folder",
         "mv '" + env.library_ + "' '" + env.library_ + ".kept' && ln -s '" + open_folder + "/" + LIBRARY_FILE +
             "' '" + env.library_ + "'",
         "rm '" + env.library_ + "' && mv '" + env.library_ + ".kept' '" + env.library_ + "'"},
        {"file of another user", geteuid() == 0 ? "chown 65534 '" + env.library_ + "'" : std::string(),
         geteuid() == 0 ? "chown 0 '" + env.library_ + "'" : std::string()},
    };
    dare_dll_extension_record_class r = extension_env::record("ext_text");
    for (auto& c : cases) {
        // Giving a file to another user takes root, so without it that case has no command and is
        // passed over.
        if (c.command.empty()) continue;
        ASSERT_EQ(rq_run(c.command), 0) << c.what;
        rq_log_capture log;
        EXPECT_EQ(r.execute_extension("x"), DARE_LIBRARY_NOT_LOADED) << c.what;
        EXPECT_TRUE(rq_logged(log, 'E', "refusing to load ARCHIVE_TEST_EXTENSION.dll library")) << c.what;
        // Has to succeed before the next case, or that one would be refused for the fault of this
        // one.
        ASSERT_EQ(rq_run(c.undo), 0) << c.what;
    }
    EXPECT_TRUE(env.lines().empty());
    EXPECT_FALSE(env.loaded());
    // With everything undone the same record runs. The refusals above therefore came from the
    // spoilt rights and not from a faulty setup.
    EXPECT_EQ(r.execute_extension("x"), 0);
    EXPECT_EQ(env.count("end ext_text x"), 1u);
}

// A root folder others may write lets them put any folder in place of the
// extensions folder, a link to a proper one included; a sticky root does not.
TEST(DareExtensionSafety, AFolderOnTheWayThatOthersMayChangeIsNamed) {
    extension_env env;
    rq_temp_dir elsewhere;
    std::string proper = elsewhere.path() + "/proper";
    mkdir(proper.c_str(), 0755);
    chmod(proper.c_str(), 0755);
    // The -p keeps the modes, so this copy is as proper as the one the environment made.
    ASSERT_EQ(rq_run("cp -p '" + env.library_ + "' '" + proper + "/'"), 0);
    const std::string root = port::root_folder();
    // In mode 01777 the sticky bit lets others add entries but not rename or remove those they do
    // not own, so the extensions folder cannot be swapped. That is why the same linked folder is
    // refused under 0777 and accepted under 01777.
    struct {
        const char* what;
        mode_t root_mode;
        bool linked;
        int status;
    } cases[] = {
        {"open root, linked folder", 0777, true, DARE_LIBRARY_NOT_LOADED},
        {"open root, own folder", 0777, false, DARE_LIBRARY_NOT_LOADED},
        {"group-writable root", 0775, false, DARE_LIBRARY_NOT_LOADED},
        {"sticky open root, linked folder", 01777, true, 0},
        {"sticky open root, own folder", 01777, false, 0},
    };
    // Unloaded after each call, so a case that passes does not leave a loaded library for the next
    // one.
    dare_dll_extension_record_class r = extension_env::record("ext_text", 1, 1);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rq_run("rm -rf '" + env.folder_ + "'"), 0);
        if (c.linked) {
            ASSERT_EQ(symlink(proper.c_str(), env.folder_.c_str()), 0);
        } else {
            // The old folder was removed just above. If it were still there, cp would put the copy
            // inside it instead of in its place.
            ASSERT_EQ(rq_run("cp -rp '" + proper + "' '" + env.folder_ + "'"), 0);
        }
        // Set on each round and by chmod, so the umask does not change the mode under test.
        ASSERT_EQ(chmod(root.c_str(), c.root_mode), 0);
        rq_log_capture log;
        EXPECT_EQ(r.execute_extension("x"), c.status);
        if (c.status != 0)
            EXPECT_TRUE(rq_logged(log, 'E', "refusing to load ARCHIVE_TEST_EXTENSION.dll library, the folder \"" +
                                                root + "\" may be changed by another user"));
    }
    chmod(root.c_str(), 0700);
    // Two of the five cases, the sticky ones, reached the library.
    EXPECT_EQ(env.count("end ext_text x"), 2u);
}

class DareExtensionTableTest : public rq_extension_db_test {};

TEST_P(DareExtensionTableTest, TheTableChoosesTheEntryPointForEachShape) {
    EXPECT_EQ(outside_query("select count(*) from dare_dll_extension"), "0\n");
    // The event types and flags are spelled differently on purpose: this row is found by
    // "EventStudyVerified", and "T", "true" and "t" all enable an extension.
    add("eventstudyverified", DLL_NAME, "ext_text", "T", "T");
    add("EventStudyDeleted", "absent.dll", "ext_text", "F", "T");
    add("EventObjectDeleted", DLL_NAME, "ext_text_pointer", "true", "T");
    add("EventNorvaSystemTableUpdated", DLL_NAME, "ext_text_number", "t", "T");
    add("EventStudyPatientIDUpdated", DLL_NAME, "ext_three_texts", "T", "T");
    rq_log_capture log;
    dare_dll_extension_record_class r;
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyVerified", "1.2.3"), 0);
    // Disabled: never loaded, so its missing library costs nothing.
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyDeleted", "1.2.3"), 0);
    EXPECT_FALSE(log.contains("absent.dll"));
    // The entry point gets the address of these characters as a number, so the string has to live
    // until the call is over.
    std::string sop = "1.2.3.4.5";
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventObjectDeleted", "1.2.3",
                                           reinterpret_cast<dare_extension_value>(sop.c_str())),
              0);
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventNorvaSystemTableUpdated", "DEPARTMENT", 42), 0);
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyPatientIDUpdated", "1.2.3", "NEW", "OLD"), 0);
    // No row for an event is the normal case of an event nobody extends, so it returns 0.
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventNobody", "1.2.3"), 0);
    std::vector<std::string> begins;
    // Keeps the begin lines and cuts the call number: "begin ext_text 1.2.3 1" becomes "begin
    // ext_text 1.2.3". The comparison then does not depend on how many calls the library has seen.
    for (auto& l : env_->lines())
        if (l.compare(0, 6, "begin ") == 0) begins.push_back(l.substr(0, l.rfind(' ')));
    // The disabled event and the event without a row add nothing to the list.
    EXPECT_EQ(begins, (std::vector<std::string>{"begin ext_text 1.2.3", "begin ext_text_pointer 1.2.3 1.2.3.4.5",
                                                "begin ext_text_number DEPARTMENT 42",
                                                "begin ext_three_texts 1.2.3 NEW OLD"}));
    EXPECT_TRUE(rq_logged(log, 'I', "dare_dll_extension_record_class::load: failed to find dll extension for "
                                    "event_type\"EventNobody\""));
    EXPECT_TRUE(rq_logged(log, 'D', "load_and_execute_extension: failed to find dll extension, code is 22003, "
                                    "ignoring"));
    EXPECT_TRUE(rq_logged(log, 'D', "execute_extension: about to call extension, object_uid\"1.2.3\""));

    // A load on its own gives back a disabled row as well. The look-up ignores case, while the
    // field holds the spelling of the table.
    ASSERT_EQ(r.load(&db_, "EVENTSTUDYDELETED"), 0);
    EXPECT_STREQ(r.event_type.text(), "EventStudyDeleted");
    EXPECT_STREQ(r.dll_name.text(), "absent.dll");
    EXPECT_EQ(r.is_enabled, 0);
    EXPECT_EQ(r.ignore_return_code, 1);
    EXPECT_EQ(r.unload_after_execute, 0);
    EXPECT_STREQ(r.usage_comments.text(), "test");
}

TEST_P(DareExtensionTableTest, AReturnCodeIsKeptOnlyWhenNotIgnored) {
    // Makes the test library's entry point return 5, a failure from the caller's point of view.
    setenv("RQ_EXT_RESULT", "5", 1);
    // An ignored failure returns 0 and is logged for debugging; a kept one is returned and logged
    // as an error. An empty flag counts as not ignored.
    struct {
        const char* ignore;
        int expected;
        char level;
        const char* line;
    } cases[] = {
        {"T", 0, 'D', "execute_extension: failed to execute dll extension, code is 5, ignoring"},
        {"F", 5, 'E', "execute_extension: failed to execute dll extension, code is 5"},
        {"", 5, 'E', "execute_extension: failed to execute dll extension, code is 5"},
    };
    for (auto& c : cases) {
        ASSERT_EQ(run_sql("delete from dare_dll_extension"), 0);
        add("EventStudyVerified", DLL_NAME, "ext_text", "T", c.ignore);
        rq_log_capture log;
        dare_dll_extension_record_class r;
        EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyVerified", "1.2.3"), c.expected) << c.ignore;
        EXPECT_TRUE(rq_logged(log, c.level, c.line)) << c.ignore;
    }
    // The table is cached: a change is seen only once the cache is invalid.
    ASSERT_EQ(run_sql("update dare_dll_extension set is_enabled = 'F'"), 0);
    dare_dll_extension_record_class r;
    // Still 5, the result of the last case in the loop, although the row is now disabled in the
    // database.
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyVerified", "1.2.3"), 5);
    qeb_clear_domain_local_cache();
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyVerified", "1.2.3"), 0);
}

TEST_P(DareExtensionTableTest, ADatabaseFailureIsReportedByLoadAndIgnoredByTheEvent) {
    ASSERT_EQ(run_sql("drop table dare_dll_extension"), 0);
    // Without this the rows read earlier could answer from the cache and the dropped table would
    // go unnoticed.
    qeb_clear_domain_local_cache();
    dare_dll_extension_record_class r;
    EXPECT_EQ(r.load(&db_, "EventStudyVerified"), DARE_DATABASE_FAILURE);
    // An event must not fail because its extension could not be looked up, so the same failure
    // that load returns becomes 0 here.
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyVerified", "1.2.3"), 0);
    ASSERT_EQ(run_sql("create table dare_dll_extension (event_type varchar(64), dll_name varchar(255), "
                      "function_name varchar(64), is_enabled varchar(1), ignore_return_code varchar(1), "
                      "unload_after_execute varchar(1), usage_comments varchar(255))"),
              0);
    // Inserted directly and with no clearing of the cache, which is what the last call relies on.
    ASSERT_EQ(run_sql(std::string("insert into dare_dll_extension values ('EventStudyVerified', '") + DLL_NAME +
                      "', 'ext_text', 'T', 'T', 'F', '')"),
              0);
    // The failed read left the cache invalid, so the row is seen at once.
    EXPECT_EQ(r.load_and_execute_extension(&db_, "EventStudyVerified", "1.2.3"), 0);
    EXPECT_EQ(env_->count("end ext_text 1.2.3"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Databases, DareExtensionTableTest, ::testing::Values("sqlite", "pg"));

}  // namespace
