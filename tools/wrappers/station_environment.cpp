/*
 * Keeps the process-wide database connection handle and gathers the values a host passes to its
 * control. Where the station uses the connection server, the handle has to be stored before a
 * station_environment_class is built, because the constructor copies it once. Later changes to the
 * handle or the configuration do not reach an existing object.
 */
#include "tools/wrappers/station_environment.h"

#include <atomic>

#include "base/norva_log.h"
#include "shell/seam/display_station.h"

namespace {
// Relaxed order keeps the handle itself whole across threads but publishes no other data along
// with it.
std::atomic<int32_t> g_db_connection{0};
}

void set_station_db_connection(int32_t handle) { g_db_connection.store(handle, std::memory_order_relaxed); }

int32_t get_station_db_connection() { return g_db_connection.load(std::memory_order_relaxed); }

station_environment_class::station_environment_class(int32_t screen, const char* user, bool read_ae) {
    static const char name[] = "station_environment_class::station_environment_class";
    display_station_class& station = get_display_station();
    const ae_config_class& config = station.config();
    db_connection = get_station_db_connection();
    log_file = norva_log_get_file_name();
    log_level = norva_log_get_level();
    monitor_size = config.high_resolution() ? "LARGE" : "SMALL";
    font_name = config.font_name;
    font_size = config.font_size;
    language = config.language();
    // With read_ae false the && skips the site call, so ae_ref keeps its default 0 and no error is
    // logged.
    if (read_ae && station.site().get_ae_ref(ae_ref) != 0) {
        ae_ref = 0;
        norva_log_error() << name << ": Unable to get global ae_ref" << norva_log_eol;
    }
    if (read_ae && station.site().get_ae_title(ae_title) != 0) {
        ae_title.clear();
        norva_log_error() << name << ": Unable to get global ae_title" << norva_log_eol;
    }
    monitors_across = config.num_x_monitors;
    monitors_down = config.num_y_monitors;
    starting_monitor = config.display_starting_monitor_x;
    // Starting monitor 2 and screen 1 give monitor 3.
    monitor_number = starting_monitor + screen;
    screen_number = screen;
    user_id = user ? user : "";
}
