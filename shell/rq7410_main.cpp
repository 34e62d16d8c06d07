// The display station's program.
#include <cstdio>
#include <cstring>

#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_signal_task.h"
#include "port/components/components.h"
#include "port/core/paths.h"
#include "port/x11/x11.h"
#include "shell/station_startup.h"

int main(int argc, char** argv) {
    static const char name[] = "main";
    norva_log_set_app_name("rq7410");
    // Windows go to the X display when there is one (PORT_DISPLAY chooses).
    port::x11::install();
    port::components::register_components();
    // Each argument must be a log level. The first unknown one ends the program with 2, before the
    // lock is taken or the database touched.
    for (int i = 1; i < argc; ++i) {
        if (station_apply_log_level(argv[i]) != 0) {
            std::fprintf(stderr, "rq7410: unknown log level \"%s\"\n", argv[i]);
            return 2;
        }
    }
    // The lock comes before the trace log and the database, so a second display leaves without
    // opening either.
    if (station_take_instance_lock() != 0) {
        std::fprintf(stderr, "rq7410: another display is already running\n");
        return 1;
    }
    station_connection_values values;
    if (station_read_connection_values(&values) != 0) {
        std::fprintf(stderr, "rq7410: no database configured in %s\n", STATION_REGISTRY_KEY);
        return 1;
    }
    // The log is opened before connecting because the message for a failed connection sends the
    // user to it.
    if (station_open_trace_log(STATION_LOG_PATH) != 0) {
        std::fprintf(stderr, "rq7410: cannot create the trace log's folder\n");
        return 1;
    }
    std::printf("rq7410: trace log %s\n", port::map_path(STATION_LOG_PATH).c_str());
    norva_database_class database;
    if (station_connect_database(&database, values) != 0) {
        std::fprintf(stderr, "rq7410: cannot connect to data source \"%s\" (see the trace log)\n", values.name.c_str());
        return 1;
    }
    std::printf("rq7410: connected to data source \"%s\" as \"%s\"\n", values.name.c_str(), values.user.c_str());
    norva_log_info() << name << ": connected to data source " << values.name.c_str() << norva_log_eol;
    // Signals still waiting for delivery are dropped, their threads ended.
    qeb_signal_sender_shutdown();
    // The connection is closed while the lock is still held, so another display cannot get past
    // the lock until this one has disconnected.
    database.disconnect();
    station_release_instance_lock();
    return 0;
}
