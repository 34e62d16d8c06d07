/*
 * Runs the steps a station takes at startup against a temporary root folder: reading the
 * connection values and connecting, taking the instance lock, opening the trace log, refusing a
 * registry file that is not private and applying a log level. The registry, the lock file and the
 * log all lie below the root folder set with port::set_root_folder, so a test sets it to a fresh
 * folder before its first call and resets it at the end. The log level test needs no folder, but
 * changes global log categories and puts them back itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "base/norva_log.h"
#include "base/norva_log_categories.h"
#include "port/core/paths.h"
#include "port/core/registry_store.h"
#include "shell/station_startup.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/support/state_guard.h"

namespace {

TEST(StationStartup, ConnectsWithTheRegistryValues) {
    const char* dsn = std::getenv("RQ_TEST_SQLITE_DSN");
    RQ_REQUIRE_TOOL(dsn, "the SQLite data source RQ_TEST_SQLITE_DSN (scripts/test.sh sets it)");
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    station_connection_values values;
    // The fresh root holds no registry entries yet, so the read has to fail here and can succeed
    // only through the two writes below.
    EXPECT_EQ(station_read_connection_values(&values), -1);
    ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", dsn), 0);
    ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db user", "station"), 0);
    // Name and user are enough for a result of 0: no other value was written.
    ASSERT_EQ(station_read_connection_values(&values), 0);
    EXPECT_EQ(values.name, dsn);
    EXPECT_EQ(values.user, "station");
    norva_database_class db;
    EXPECT_EQ(station_connect_database(&db, values), 0);
    db.disconnect();
    port::set_root_folder("");
}

TEST(StationStartup, OneDisplayAtATimeAndLogFolderMade) {
    rq_state_guard guard;
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    ASSERT_EQ(station_take_instance_lock(), 0);
    EXPECT_EQ(station_take_instance_lock(), 0);  // already ours
    EXPECT_EQ(access((dir.path() + "/run/" STATION_MUTEX_NAME ".lock").c_str(), F_OK), 0);
    // A second process is needed, because a repeated call in the owning process returns 0 and
    // could not show a refusal.
    pid_t child = fork();
    if (child == 0) {
        station_release_instance_lock();  // forget the parent's copy; its lock stays
        // _exit keeps the forked copy from running the exit handlers and flushing the output
        // buffers it shares with the test program. Code 7 means the lock was refused, 0 that the
        // child got it.
        _exit(station_take_instance_lock() == 0 ? 0 : 7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // Released only after waitpid: a child still running could otherwise find the lock free and
    // exit with 0.
    station_release_instance_lock();

    // At the default level the file is there with its start line, as the
    // program prints its path.
    rq_set_log_level(3);
    norva_log_set_app_name("rq7410");
    // The temporary folder has no c/zelto/logs yet, so opening the log must also create the
    // folders on its path.
    ASSERT_EQ(station_open_trace_log(STATION_LOG_PATH), 0);
    const std::string log = dir.path() + "/c/zelto/logs/zelto.log";
    EXPECT_NE(rq_read_file(log).find(" rq7410 station_open_trace_log: trace log of rq7410 started"), std::string::npos)
        << rq_read_file(log);
    norva_log_error() << "StationStartup" << ": written" << norva_log_eol;
    // The log is still open here, so the line must have reached the file by norva_log_eol.
    EXPECT_NE(rq_read_file(log).find("StationStartup: written"), std::string::npos);
    norva_log_set_file_name("");
    port::set_root_folder("");
}

}  // namespace

namespace {

// The registry holds the database password: a link, a file of another user or
// one that others may read is refused with a line saying how to mend it.
TEST(StationStartup, RegistryFileMustBeThisUsersPrivateFile) {
    rq_temp_dir dir;
    port::set_root_folder(dir.path());
    const std::string reg = dir.path() + "/registry";
    ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", "zelto"), 0);
    std::string value;
    // The file as the store itself writes it passes; the cases below each spoil one property of
    // it.
    EXPECT_EQ(port::registry_store_read(STATION_REGISTRY_KEY, "db name", &value), 0);

    struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"readable by others", [&] { chmod(reg.c_str(), 0644); }, "chmod 600"},
        {"writable by the group", [&] { chmod(reg.c_str(), 0620); }, "chmod 600"},
        {"link to a private file",
         [&] {
             // The target stays a private file of this user, so only the link itself can be the
             // reason for the refusal.
             rq_run("mv '" + reg + "' '" + dir.path() + "/elsewhere' && ln -s '" + dir.path() + "/elsewhere' '" + reg + "'");
         },
         "symbolic link"},
        {"dangling link", [&] { rq_run("rm -f '" + reg + "' && ln -s '" + dir.path() + "/missing' '" + reg + "'"); }, "symbolic link"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The spoiled file of the previous case must go first, since a write to it is refused with
        // -2 and the next line would fail. For a link, rm removes the link and not its target.
        rq_run("rm -f '" + reg + "' '" + dir.path() + "/elsewhere'");
        ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", "zelto"), 0);
        c.make();
        std::string why;
        EXPECT_EQ(port::registry_store_check(&why), -1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(port::registry_store_read(STATION_REGISTRY_KEY, "db name", &value), -2);
        EXPECT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", "other"), -2);
        // Capturing starts after the direct store calls, so the line found must come from
        // station_read_connection_values, which turns the store's -2 into -1.
        rq_log_capture cap(3);
        station_connection_values values;
        EXPECT_EQ(station_read_connection_values(&values), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', c.reason));
    }
    EXPECT_EQ(access((dir.path() + "/missing").c_str(), F_OK), -1);  // never written through the link
    // Giving a file to another user takes root rights, so this part runs only as root; the ids
    // need only differ from 0.
    if (geteuid() == 0) {
        rq_run("rm -f '" + reg + "'");
        ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", "zelto"), 0);
        ASSERT_EQ(chown(reg.c_str(), 65534, 65534), 0);
        std::string why;
        EXPECT_EQ(port::registry_store_check(&why), -1);
        EXPECT_NE(why.find("another user"), std::string::npos);
    }
    port::set_root_folder("");
}

TEST(StationStartup, DebugAndInfoRaiseTheDatabaseCategories) {
    // The categories are global objects, so their levels are saved before the first change and
    // restored below.
    const int32_t saved_odbc = norva_log_category_norvaodbc.effective_level;
    const int32_t saved_timing = norva_log_category_db_timing.effective_level;
    const int32_t saved_global = norva_log_get_level();
    EXPECT_EQ(station_apply_log_level("nonsense-level"), -1);
    ASSERT_EQ(station_apply_log_level("info"), 0);
    EXPECT_EQ(norva_log_category_norvaodbc.effective_level, 6);
    ASSERT_EQ(station_apply_log_level("debug"), 0);
    EXPECT_EQ(norva_log_get_level(), 7);
    EXPECT_EQ(norva_log_category_norvaodbc.effective_level, 7);
    EXPECT_EQ(norva_log_category_db_timing.effective_level, 7);
    norva_log_category_norvaodbc.effective_level = saved_odbc;
    // Level and channel are separate fields. Restoring the level alone would leave the channel
    // chosen for the raised level.
    norva_log_category_norvaodbc.channel = norva_log_channel_for_level(saved_odbc);
    norva_log_category_db_timing.effective_level = saved_timing;
    norva_log_category_db_timing.channel = norva_log_channel_for_level(saved_timing);
    norva_log_set_level(saved_global);
}

}  // namespace
