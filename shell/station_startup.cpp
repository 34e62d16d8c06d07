/*
 * Holds the steps a display station takes at start: making sure it is the only one running,
 * setting the log level, opening the trace log, and reading the database settings and connecting
 * with them. station_read_connection_values fills the structure that station_connect_database
 * uses, so it must succeed first. The steps report failure as -1.
 */
#include "shell/station_startup.h"

#include <cstdlib>
#include <string>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "port/core/last_error.h"
#include "port/core/paths.h"
#include "port/core/registry_store.h"
#include "port/sys/mutex.h"

namespace {
// Null while this process does not hold the instance lock.
port::win::HANDLE g_instance_mutex;
}

// The lock is the existence of the named mutex, not its ownership, which is why it is created
// unowned. A second call while it is held just returns 0.
int station_take_instance_lock() {
    static const char name[] = "station_take_instance_lock";
    if (g_instance_mutex) return 0;
    port::win::HANDLE mutex = port::win::CreateMutex(nullptr, port::win::FALSE, STATION_MUTEX_NAME);
    if (!mutex) {
        norva_log_error() << name << ": cannot create the mutex " << STATION_MUTEX_NAME << ", code is "
                          << port::win::GetLastError() << norva_log_eol;
        return -1;
    }
    // CreateMutex still returns a handle when the name exists, so the last error has to be read
    // before another call changes it. The handle is closed because keeping it would hold the name
    // after the other display ends.
    if (port::win::GetLastError() == port::win::ERROR_ALREADY_EXISTS) {
        norva_log_error() << name << ": another display is already running" << norva_log_eol;
        port::win::CloseHandle(mutex);
        return -1;
    }
    g_instance_mutex = mutex;
    return 0;
}

// Clearing the handle makes a repeated call harmless and lets the lock be taken again.
void station_release_instance_lock() {
    if (g_instance_mutex) {
        port::win::CloseHandle(g_instance_mutex);
        g_instance_mutex = nullptr;
    }
}

// The text is parsed first, so a bad one returns -1. The debug and info levels are then applied
// again for all sources: "6" ends as "*.info", while "3" keeps what the first parse set.
int station_apply_log_level(const char* text) {
    if (!text || norva_log_parse_level(text) != 0) return -1;
    int32_t level = 0;
    if (norva_log_word_is_prefix(text, "debug") || std::atoi(text) == 7)
        level = 7;
    else if (norva_log_word_is_prefix(text, "info") || std::atoi(text) == 6)
        level = 6;
    if (level != 0) norva_log_parse_level(level == 7 ? "*.debug" : "*.info");
    return 0;
}

int station_read_connection_values(station_connection_values* values) {
    static const char name[] = "station_read_connection_values";
    // A refused registry file has logged its own reason and mend.
    int result = port::registry_store_read(STATION_REGISTRY_KEY, "db name", &values->name);
    if (result == -2) return -1;
    if (result != 0 || values->name.empty()) {
        norva_log_error() << name << ": no \"db name\" under " << STATION_REGISTRY_KEY << norva_log_eol;
        return -1;
    }
    // Only the name is required: the results of these two reads are not looked at.
    port::registry_store_read(STATION_REGISTRY_KEY, "db user", &values->user);
    port::registry_store_read(STATION_REGISTRY_KEY, "db password", &values->password);
    return 0;
}

int station_open_trace_log(const char* path) {
    static const char name[] = "station_open_trace_log";
    std::string mapped = port::map_path(path);
    std::string::size_type slash = mapped.rfind('/');
    // A name without a slash, or directly under the root such as "/a.log", needs no directory;
    // "/x/y/a.log" creates "/x/y".
    if (slash != std::string::npos && slash > 0) {
        norva_dir_class dir;
        if (dir.create(mapped.substr(0, slash).c_str(), 0755) != 0) return -1;
    }
    norva_log_set_file_name(path);
    // The file exists from here on, whatever the level: its path is shown.
    norva_log_audit() << name << ": trace log of " << norva_log_get_app_name() << " started" << norva_log_eol;
    return 0;
}

int station_connect_database(norva_database_class* database, const station_connection_values& values) {
    static const char name[] = "station_connect_database";
    database->set_data_source(values.name.c_str());
    database->set_user(values.user.c_str());
    database->set_password(values.password.c_str());
    // The error line names the source and the user but leaves out the password.
    if (database->connect() != 0) {
        norva_log_error() << name << ": cannot connect to data source " << values.name
                          << " as user " << values.user << norva_log_eol;
        return -1;
    }
    return 0;
}
