/*
 * Calls the station's start-up functions directly in the test process: connection values from the
 * registry, the instance lock, the trace log, log levels, the image cache size, and how the
 * Vantrel edition is recognised, checked and installed. The registry, lock, log and database copy
 * lie under the folder given to port::set_root_folder, which is shared by the whole process; tests
 * that set it do so before any such call and set it back to "" at the end. Log levels and
 * environment variables are shared too and are restored or guarded. Failures are told by a
 * negative result, often with a captured error line.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "base/odbc_stmt.h"

#include "app/station_startup.h"
#include "base/norva_log.h"
#include "base/norva_log_categories.h"
#include "port/core/paths.h"
#include "port/core/registry_store.h"
#include "port/testkit/display.h"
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
    // The root folder is new, so there is no "db name" yet and reading the values fails.
    EXPECT_EQ(station_read_connection_values(&values), -1);
    ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", dsn), 0);
    ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db user", "station"), 0);
    // No "db password" was written: its absence does not make reading fail.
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
    pid_t child = fork();
    if (child == 0) {
        // After fork the child's memory says the lock is already its own, and taking it again
        // would give 0 at once. Only after forgetting that does it really try for the lock the
        // parent holds.
        station_release_instance_lock();  // forget the parent's copy; its lock stays
        // 7 stands for "refused". _exit keeps the child from running the test program's own exit
        // work and from writing its buffered output a second time.
        _exit(station_take_instance_lock() == 0 ? 0 : 7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    station_release_instance_lock();

    // At the default level the file is there with its start line, as the
    // program prints its path.
    rq_set_log_level(3);
    // The name has to be set before the log is opened, as it is part of the start line checked
    // below.
    norva_log_set_app_name("rq7410");
    ASSERT_EQ(station_open_trace_log(STATION_LOG_PATH), 0);
    const std::string log = dir.path() + "/c/zelto/logs/zelto.log";
    EXPECT_NE(rq_read_file(log).find(" rq7410 station_open_trace_log: trace log of rq7410 started"), std::string::npos)
        << rq_read_file(log);
    norva_log_error() << "StationStartup" << ": written" << norva_log_eol;
    EXPECT_NE(rq_read_file(log).find("StationStartup: written"), std::string::npos);
    // Ends logging to the file in the temporary folder, so that later tests do not write there.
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
    // The counterpart to the cases below: a file the store has just written itself passes its own
    // check.
    EXPECT_EQ(port::registry_store_read(STATION_REGISTRY_KEY, "db name", &value), 0);

    // Each case turns a good registry file into a bad one and names words the refusal must
    // contain. Mode 0644 lets others read; 0620 lets the group write without being able to read,
    // and is refused as well.
    struct {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"readable by others", [&] { chmod(reg.c_str(), 0644); }, "chmod 600"},
        {"writable by the group", [&] { chmod(reg.c_str(), 0620); }, "chmod 600"},
        {"link to a private file",
         [&] {
             // The file behind the link stays private and this user's, so it is the link itself
             // that is refused.
             rq_run("mv '" + reg + "' '" + dir.path() + "/elsewhere' && ln -s '" + dir.path() + "/elsewhere' '" + reg + "'");
         },
         "symbolic link"},
        {"dangling link", [&] { rq_run("rm -f '" + reg + "' && ln -s '" + dir.path() + "/missing' '" + reg + "'"); }, "symbolic link"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case left. Removing a link leaves its target, so "elsewhere" goes
        // separately, and the write below then makes a new file instead of being refused.
        rq_run("rm -f '" + reg + "' '" + dir.path() + "/elsewhere'");
        ASSERT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", "zelto"), 0);
        c.make();
        std::string why;
        EXPECT_EQ(port::registry_store_check(&why), -1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // A refused file gives -2 for reading and writing alike, while the check itself gives -1.
        EXPECT_EQ(port::registry_store_read(STATION_REGISTRY_KEY, "db name", &value), -2);
        EXPECT_EQ(port::registry_store_write(STATION_REGISTRY_KEY, "db name", "other"), -2);
        // Capturing starts only now, so the error line must come from reading the connection
        // values and not from the calls above.
        rq_log_capture cap(3);
        station_connection_values values;
        EXPECT_EQ(station_read_connection_values(&values), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', c.reason));
    }
    EXPECT_EQ(access((dir.path() + "/missing").c_str(), F_OK), -1);  // never written through the link
    // Giving a file to another user takes root's rights, so this case runs for root only.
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
    // The levels are globals of the process; they are saved here and put back at the end for the
    // tests that follow.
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
    // A category's channel is derived from its level, so whoever sets the level by hand has to set
    // the channel with it.
    norva_log_category_norvaodbc.channel = norva_log_channel_for_level(saved_odbc);
    norva_log_category_db_timing.effective_level = saved_timing;
    norva_log_category_db_timing.channel = norva_log_channel_for_level(saved_timing);
    norva_log_set_level(saved_global);
}

TEST(StationStartup, ImageCacheFromTheMachinesMemory) {
    // Up to 136000000 bytes the cache is half the memory, above that 0.7 of it: 136000010 gives
    // 95200007. The normal station never goes below 45000000, so 64 MiB, whose half is 33554432,
    // gives the minimum, while the Vantrel edition keeps the half. The result is capped at the
    // largest int32_t. Unknown memory, 0, gives the minimum or, for Vantrel, 0.
    const struct {
        uint64_t memory;
        int vantrel;
        int32_t cache;
    } rows[] = {
        {100000000u, 0, 50000000},
        {136000000u, 0, 68000000},
        {136000010u, 0, 95200007},
        {64u << 20, 0, 45000000},
        {64u << 20, 1, 33554432},
        {3ull << 30, 0, 2147483647},  // 0.7 of 3 GiB no longer fits 32 bits
        {16ull << 30, 0, 2147483647},
        {0, 0, 45000000},
        {0, 1, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(station_image_cache_size(r.memory, r.vantrel), r.cache) << r.memory << (r.vantrel ? " vantrel" : "");
}

TEST(StationStartup, VantrelIsItsDatabaseAndDicomdirBesideTheProgram) {
    rq_temp_dir dir;
    EXPECT_EQ(station_detect_vantrel(dir.path()), 0);
    rq_write_file(dir.file(VANTREL_DATABASE_FILE), "db");
    // The database alone is not enough; the DICOMDIR has to be there too. The files' contents here
    // are only filler, so presence decides.
    EXPECT_EQ(station_detect_vantrel(dir.path()), 0);
    rq_write_file(dir.file(VANTREL_DICOMDIR_FILE), "dir");
    EXPECT_EQ(station_detect_vantrel(dir.path()), 1);
    // An empty folder name means no edition, wherever the test happens to run.
    EXPECT_EQ(station_detect_vantrel(""), 0);
    EXPECT_FALSE(station_program_folder().empty());
}

TEST(StationStartup, VantrelWantsAtLeast800By600InTrueColour) {
    // Both limits are inclusive: one pixel less in either direction is refused. The last row is
    // large enough and fails only for its 16-bit format.
    const struct {
        int width, height;
        port::screen_format format;
        int result;
    } rows[] = {
        {800, 600, port::screen_format::bgrx32, 0},
        {1280, 1024, port::screen_format::bgrx32, 0},
        {799, 600, port::screen_format::bgrx32, -1},
        {800, 599, port::screen_format::bgrx32, -1},
        {1280, 1024, port::screen_format::rgb565, -1},
    };
    for (const auto& r : rows) {
        port::test::display_options o;
        o.monitors = {{0, 0, r.width, r.height}};
        o.format = r.format;
        // The check takes its size and format from the display that exists at the moment, so each
        // row makes its own, gone again at the end of the turn.
        port::test::display d(o);
        rq_log_capture cap(3);
        EXPECT_EQ(vantrel_check_screen(), r.result) << r.width << " x " << r.height;
        if (r.result) EXPECT_TRUE(rq_logged(cap, 'E', "at least 800 x 600 in 24-bit colour is needed"));
    }
}

TEST(StationStartup, VantrelCopiesItsDatabaseAndMakesItsDataSource) {
    const char* sysini = std::getenv("ODBCSYSINI");
    RQ_REQUIRE_TOOL(sysini && std::getenv("RQ_TEST_SQLITE_DSN"), "the run's ODBC drivers (scripts/test.sh sets them)");
    RQ_REQUIRE_COMMANDS("sqlite3");
    // Installing the database points ODBCINI at the root folder's file, which must not outlast
    // this test.
    rq_state_guard guard({"ODBCINI", "ODBCSYSINI"});
    std::string driver;
    ASSERT_EQ(vantrel_check_database_driver(&driver), 0);
    EXPECT_NE(driver.find("SQLite3"), std::string::npos) << driver;

    rq_temp_dir cd, root;
    ASSERT_EQ(rq_run("sqlite3 '" + cd.file(VANTREL_DATABASE_FILE) +
                     "' 'create table t (v integer); insert into t values (41);'"),
              0);
    port::set_root_folder(root.path());
    // The root folder's data sources keep their others.
    rq_write_file(root.file("odbc.ini"), "[other]\nDriver=x\n[vantrel_test]\nDriver=stale\n");
    // The section of the same name is replaced, not added to: "stale" must be gone while [other]
    // stays.
    ASSERT_EQ(vantrel_install_database(cd.path(), "vantrel_test", driver), 0);
    const std::string copy = root.path() + "/c/zelto/vantrel/zelto.db";
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string ini = rq_read_file(root.file("odbc.ini"));
    EXPECT_NE(ini.find("[other]"), std::string::npos);
    EXPECT_EQ(ini.find("stale"), std::string::npos) << ini;
    EXPECT_STREQ(std::getenv("ODBCINI"), root.file("odbc.ini").c_str());
    norva_database_class db;
    station_connection_values values{"vantrel_test", "", ""};
    ASSERT_EQ(station_connect_database(&db, values), 0);
    odbc_stmt_class stmt(db.get_dbc());
    int v = 0;
    // Reading 41 back through ODBC shows that the new section leads to a usable database with the
    // table's row in it.
    ASSERT_EQ(stmt.execute("select v from t"), 0);
    ASSERT_EQ(stmt.bind(1, &v), 0);
    ASSERT_EQ(stmt.fetch(), 0);
    // The statement uses the connection's handle, so it is closed before the disconnect.
    stmt.close();
    EXPECT_EQ(v, 41);
    db.disconnect();

    // Without the database the edition stops (without the driver: the
    // program's own test, the driver manager keeps what it read).
    rq_log_capture cap(3);
    rq_temp_dir empty;
    EXPECT_EQ(vantrel_install_database(empty.path(), "vantrel_test", driver), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "could not copy the database"));
    port::set_root_folder("");
}

}  // namespace
