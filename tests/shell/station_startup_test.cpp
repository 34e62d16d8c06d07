#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "base/norva_log.h"
#include "port/core/paths.h"
#include "port/core/registry.h"
#include "shell/station_startup.h"
#include "tests/support/log_capture.h"

namespace {

TEST(StationStartup, ConnectsWithTheRegistryValues) {
    const char* dsn = std::getenv("RQ_TEST_SQLITE_DSN");
    if (!dsn) GTEST_SKIP() << "RQ_TEST_SQLITE_DSN is not set (run through scripts/test.sh)";
    rq_temp_dir dir;
    port_set_root_folder(dir.path());
    station_connection_values values;
    EXPECT_EQ(station_read_connection_values(&values), -1);
    ASSERT_EQ(port_registry_write(STATION_REGISTRY_KEY, "db name", dsn), 0);
    ASSERT_EQ(port_registry_write(STATION_REGISTRY_KEY, "db user", "station"), 0);
    ASSERT_EQ(station_read_connection_values(&values), 0);
    EXPECT_EQ(values.name, dsn);
    EXPECT_EQ(values.user, "station");
    norva_database_class db;
    EXPECT_EQ(station_connect_database(&db, values), 0);
    db.disconnect();
    port_set_root_folder("");
}

TEST(StationStartup, OneDisplayAtATimeAndLogFolderMade) {
    rq_temp_dir dir;
    port_set_root_folder(dir.path());
    ASSERT_EQ(station_take_instance_lock(), 0);
    EXPECT_EQ(station_take_instance_lock(), 0);  // already ours
    EXPECT_EQ(access((dir.path() + "/run/" STATION_MUTEX_NAME ".lock").c_str(), F_OK), 0);
    pid_t child = fork();
    if (child == 0) {
        station_release_instance_lock();  // forget the parent's copy; its lock stays
        _exit(station_take_instance_lock() == 0 ? 0 : 7);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    station_release_instance_lock();

    ASSERT_EQ(station_open_trace_log(STATION_LOG_PATH), 0);
    norva_log_error() << "StationStartup" << ": written" << norva_log_eol;
    EXPECT_NE(rq_read_file(dir.path() + "/c/zelto/logs/zelto.log").find("StationStartup: written"), std::string::npos);
    norva_log_set_file_name("");
    port_set_root_folder("");
}

}  // namespace
