/*
 * Gives start-up three functions through the station's makers: one adds the local signal service,
 * one adds the signal names as targets of it, and one closes the listener. The two registrations
 * share g_service_ref, which the first fills and the second reads, so the service must be
 * registered before the names.
 */
#include "app/station_signals.h"

#include "app/app_base.h"
#include "base/norva_log.h"
#include "platform/qsl_signals.h"
#include "shell/seam/display_station.h"
#include "shell/seam/socket_listener.h"
#include "tools/main_window/main_window_handler.h"

const char* const station_signal_names[] = {
    "WL_DISPLAY", "WL_STUDY_INFO", "WL_STATUS_CHANGED", "WL_SERIES_INFO", "WL_IMAGE_INFO", "ZELTO_LOGIN",
    "ZELTO_LOGOUT", "DICTATION_STARTED", "DICTATION_COMPLETED", "TRAINEE_DICTATION_STARTED",
    "TRAINEE_DICTATION_COMPLETED", "ZELTO_SIGNOFF", "WL_DISPLAY_BOOKMARK", "WL_DISPLAY_SNAPSHOT", "WL_ROND_INFO",
    "WL_ROND_BATCH_INFO", "SET_LOG_LEVEL_DEBUG", "SET_LOG_LEVEL_ERROR", "REFRESH_WORKSTATION",
    "WL_STUDY_INFO_AND_DISPLAY", "WL_STUDY_INFO_NEXT", "CD_DISPLAY", "TEACHING_AE", "ZELTO_TIMING_ON",
    "ZELTO_TIMING_OFF", "UPDATE_FORM",
};
// Taken from the array, so a name added above is registered without another change; the 26 names
// now give 26.
const int32_t station_signal_name_count = sizeof station_signal_names / sizeof station_signal_names[0];

namespace {

// The service the names are registered for.
int32_t g_service_ref = 0;

}  // namespace

int register_station_signal_service(norva_database_class* db) {
    static const char name[] = "register_station_signal_service";
    qsl_database_handle_class handle(db, 0);
    // Filled by the call below for the log line; an AE title has at most 16 characters, and the
    // 17th byte is for the terminator.
    char host[65] = "";
    char ae_title[17] = "";
    int32_t ae_ref = 0;
    const int32_t port = static_cast<int32_t>(station_signal_port());
    const int rc = qsl_add_local_signal_service(&handle, &ae_ref, &g_service_ref, host, sizeof host, ae_title,
                                                sizeof ae_title, nullptr, "DISPLAY", port, -1);
    if (rc != 0) return rc;
    norva_log_audit() << name << ": DISPLAY is service " << g_service_ref << " of " << ae_title << " on " << host
                      << ":" << port << norva_log_eol;
    return 0;
}

int register_station_signal_names(norva_database_class* db) {
    static const char name[] = "register_station_signal_names";
    qsl_database_handle_class handle(db, 0);
    int result = 0;
    for (int32_t i = 0; i < station_signal_name_count; ++i) {
        const int rc = qsl_add_signal_target(&handle, station_signal_names[i], g_service_ref);
        if (rc == 0) continue;
        norva_log_error() << name << ": could not register " << station_signal_names[i] << ", code is " << rc
                          << norva_log_eol;
        // The loop goes on after a failure and a later one overwrites the code: if the 3rd and 7th
        // names fail, the 7th's code is returned.
        result = rc;
    }
    if (result == 0)
        norva_log_audit() << name << ": " << station_signal_name_count << " signals registered for service "
                          << g_service_ref << norva_log_eol;
    return result;
}

void install_station_signals() {
    station_makers& makers = get_station_makers();
    makers.register_signal_service = register_station_signal_service;
    makers.register_signal_names = register_station_signal_names;
    makers.close_listeners = [] {
        // The main window's handler can be null here, so the pointer is tested before the listener
        // is closed.
        if (main_window_handler_class* main = the_main_window()) main->close_signal_listener();
    };
}
