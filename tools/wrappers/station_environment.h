// The station's values that every host hands its outside control at
// start-up, before the control's start method. Read when made: the
// configuration of the station object, its AE (read once by the site
// object), the trace log's file and level, and the connection handle that
// start-up keeps; the host passes its screen and its controller's user id.
//
// Most hosts pass the font only when font_given(): both values or neither.
#pragma once
#include <cstdint>

#include "base/norva_string.h"

// The 32-bit handle the database connection server returned at start-up; 0
// (the default) when the station does not use that server.
void set_station_db_connection(int32_t handle);
int32_t get_station_db_connection();

class station_environment_class {
public:
    // An AE reference or title that cannot be read is logged ("Unable to get
    // global ae_ref", "... ae_title") and stays 0 or empty: the host goes on.
    // A host that passes neither reads no AE.
    station_environment_class(int32_t screen_number, const char* user_id, bool read_ae = true);

    // A font size that is not 0 and a font name that is not empty.
    bool font_given() const { return font_size != 0 && font_name.length() != 0; }

    int32_t db_connection = 0;
    norva_string_class log_file;
    int32_t log_level = 0;
    // "LARGE" on a high-resolution station (monitor type "portrait_2"), else "SMALL".
    norva_string_class monitor_size;
    norva_string_class font_name;
    int32_t font_size = 0;
    // "English" when none is configured.
    norva_string_class language;
    int32_t ae_ref = 0;
    norva_string_class ae_title;
    int32_t monitors_across = 1;
    int32_t monitors_down = 1;
    // The station's first monitor (display_starting_monitor_x), and that
    // plus the host's screen.
    int32_t starting_monitor = 0;
    int32_t monitor_number = 0;
    int32_t screen_number = 0;
    norva_string_class user_id;
};
