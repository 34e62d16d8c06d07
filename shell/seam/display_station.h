// The station: who it is (AE reference and title, read once), its screens
// and their rectangles, its configuration (font, monitor type, language),
// the database it works on, and the switches start-up sets (editions,
// timing). One program-wide object, filled by start-up.
//
// What the site services give the station and its users that is not built
// yet reaches it through shell_site_services; tests put fakes in.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/norva_string.h"

enum { STATION_MAX_SCREENS = 4 };

struct screen_rectangle {
    int32_t left = 0, top = 0, width = 0, height = 0;
};

namespace port {
namespace afx {
class CWnd;
}
}  // namespace port

// The main window's record of the screens' image areas in its client
// coordinates: the area each screen shows images in now (docked windows
// take from it) and the whole area the main window gave it when it laid
// the screens out. The screen format engine builds a screen's widget tree
// in its current area, under the main window.
struct screen_area {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct screen_area_record {
    int32_t count = 0;
    screen_area current[STATION_MAX_SCREENS];
    screen_area full[STATION_MAX_SCREENS];
    port::afx::CWnd* parent = nullptr;
};
screen_area_record& get_screen_area_record();

// The monitors the screens lie on, in screen coordinates: each screen's
// offset and size, and the width of them all side by side.
struct monitor_geometry_record {
    int32_t count = 0;
    screen_rectangle screen[STATION_MAX_SCREENS];
    int32_t monitors_width = 0;
};
// The screen's colour depth, read by the main window.
struct monitor_layout_record {
    int32_t bits_per_pixel = 0;
};
monitor_layout_record& get_monitor_layout_record();

// What the station asks of the site services.
class shell_site_services {
public:
    virtual ~shell_site_services() = default;
    // The AE of this station's own service: 0, else non-zero.
    virtual int read_station_ae(norva_database_class* db, int32_t* ae_ref, norva_string_class& ae_title) = 0;
    // A text kept in the database for a language: 0 with at most size - 1
    // bytes and a terminator in buffer, else non-zero.
    virtual int get_message_translation(norva_database_class* db, const char* language, int32_t index, char* buffer,
                                        int32_t size) = 0;
    // The user's privilege level: 0, else non-zero.
    virtual int get_privilege_level(norva_database_class* db, const char* user_id, norva_string_class& level) = 0;
    // The rights of a privilege level for a feature: 0 with the word
    // (shell_right bits), 1 when the level has no row for it, -1 when they
    // cannot be read.
    virtual int get_feature_word(norva_database_class* db, const char* privilege_level, const char* feature,
                                 int32_t* word) = 0;
};

// The station's own services through the site's registry and the archive's
// users and privileges (context "DISPLAY").
class shell_archive_site_services : public shell_site_services {
public:
    int read_station_ae(norva_database_class* db, int32_t* ae_ref, norva_string_class& ae_title) override;
    int get_message_translation(norva_database_class* db, const char* language, int32_t index, char* buffer,
                                int32_t size) override;
    int get_privilege_level(norva_database_class* db, const char* user_id, norva_string_class& level) override;
    int get_feature_word(norva_database_class* db, const char* privilege_level, const char* feature,
                         int32_t* word) override;
};

// Null puts the archive's back.
void set_shell_site_services(shell_site_services* services);
shell_site_services& get_shell_site_services();

// This station's identity, read once.
class norva_display_site_class {
public:
    explicit norva_display_site_class(norva_database_class* db = nullptr) : db_(db) {}
    void set_database(norva_database_class* db) { db_ = db; }
    // 0 with the reference; -1 (with a line) when it cannot be read.
    int get_ae_ref(int32_t& ae_ref);
    int get_ae_title(norva_string_class& ae_title);
    // Read again on the next ask.
    void forget() { read_ = false; }

private:
    int read(const char* name);

    norva_database_class* db_;
    bool read_ = false;
    int32_t ae_ref_ = 0;
    norva_string_class ae_title_;
};

enum {
    MONITOR_TYPE_HIGH_RESOLUTION = 1,  // "portrait_2": large cursors, 70-pixel buttons
    MONITOR_TYPE_STANDARD = 2,
    MONITOR_TYPE_PORTRAIT = 4,         // "portrait_1"
};

// The station's configuration values.
class ae_config_class {
public:
    // "portrait_2" 1, "portrait_1" 4, anything else 2.
    static int32_t monitor_type_code(const char* monitor_type);
    void set_monitor_type(const char* monitor_type);
    // "English" when empty.
    norva_string_class language() const;
    // The dialogs' scale: the font size over 8.
    float font_scale() const { return static_cast<float>(font_size) / 8.0f; }
    bool high_resolution() const { return monitor_type == MONITOR_TYPE_HIGH_RESOLUTION; }
    // 70 on high-resolution stations, else 40.
    int32_t button_size() const { return high_resolution() ? 70 : 40; }

    norva_string_class font_name;
    int32_t font_size = 8;
    norva_string_class monitor_type_text;
    int32_t monitor_type = MONITOR_TYPE_STANDARD;
    int32_t num_x_monitors = 1;
    int32_t num_y_monitors = 1;
    // The first monitor the display uses, counted from 1.
    int32_t display_starting_monitor_x = 1;
    int32_t monitor_width = 0;
    int32_t monitor_height = 0;
    norva_string_class language_of_choice;
    norva_string_class help_path;
    norva_string_class broker_host;
    norva_string_class broker_http_report_mask;
    norva_string_class station_type;
    // The station reaches its database through the connection server.
    int32_t use_db_connect = 0;
    // The size of one screen pixel in millimetres (true-size zoom); 0 when
    // not configured.
    float screen_pixel_size_x = 0.0f;
    float screen_pixel_size_y = 0.0f;

    // The station's row of norva_ae_config: 0, 1 (with a line) when it has
    // none and keeps the defaults, -1 (logged) when it cannot be read.
    int read_from_database(norva_database_class* db, int32_t ae_ref);
};

class display_station_class {
public:
    display_station_class();

    // 1 to 4 screens with their rectangles (screen coordinates): 0, else -1
    // (logged) and the screens unchanged.
    int set_screens(const std::vector<screen_rectangle>& screens);
    int32_t screen_count() const { return static_cast<int32_t>(screens_.size()); }
    // 0 with the rectangle; -1 (logged) for a screen the station has not.
    int get_screen(int32_t screen, screen_rectangle& out) const;
    // The width of the screens side by side.
    int32_t screen_width() const;
    // The screens as the monitor geometry.
    monitor_geometry_record monitor_geometry() const;

    norva_database_class* database() const { return database_; }
    void set_database(norva_database_class* db);
    norva_display_site_class& site() { return site_; }
    ae_config_class& config() { return config_; }
    const ae_config_class& config() const { return config_; }

    // The type of this display station: the setting, else "RQ7410".
    const norva_string_class& station_type() const { return station_type_; }
    void set_station_type(const char* type);
    // The machine's name; empty when it cannot be had.
    const norva_string_class& host_name();
    // The program's FileVersion; empty without one.
    const norva_string_class& project_version();

    // Read by every image widget and canvas as it is made.
    int32_t display_switch = 0;
    // Per screen, the pixels kept free below each study row of the
    // station's own screen formats; the main window writes 0 at each layout.
    int32_t study_row_reserve[STATION_MAX_SCREENS] = {};
    int32_t windows_major_version = 5;

private:
    std::vector<screen_rectangle> screens_;
    norva_database_class* database_ = nullptr;
    norva_display_site_class site_;
    ae_config_class config_;
    norva_string_class station_type_;
    norva_string_class host_name_;
    bool host_read_ = false;
    norva_string_class version_;
    bool version_read_ = false;
};

display_station_class& get_display_station();
// The names other parts of the program know the station's values by.
using station_configuration = display_station_class;
using screen_rectangle_table = screen_area_record;
using screen_area_table = display_station_class;
// 1 on high-resolution stations.
inline int32_t high_resolution_station_flag() { return get_display_station().config().high_resolution() ? 1 : 0; }

// The editions: off unless start-up finds their files.
extern int vantrel_edition;
extern int orvik_edition;

// The timing switch: while on, timing lines go to the audit stream, else
// to the service stream.
extern int display_timing_switch;
norva_log_stream_class& timing_stream();
// "ZELTO_TIMING_ON" and "ZELTO_TIMING_OFF" (any case) turn the switch: 1
// when the name was one of them, else 0.
int handle_timing_signal(const char* signal_name);
