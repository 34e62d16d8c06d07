/*
 * Holds the program's one station object and reads what it needs from the database: identity,
 * configuration, translated messages and users' rights. Identity, messages and rights go through a
 * replaceable services pointer, which starts at the archive-backed implementation, while the
 * configuration row is queried directly. The station passes its database to its site object, which
 * reads the AE reference and title on first demand and keeps them. Start with set_database,
 * because without a database these reads fail. The shared records are created on first use and
 * live until the process ends.
 */
#include "shell/seam/display_station.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "archive/dare_user.h"
#include "archive/qsl/qsl_users.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_service.h"
#include "platform/qsl_status.h"
#include "port/res/res.h"
#include "port/sys/host.h"
#include "port/sys/modules.h"

// --- the site services -----------------------------------------------------------------------

int shell_archive_site_services::read_station_ae(norva_database_class* db, int32_t* ae_ref,
                                                 norva_string_class& ae_title) {
    if (!db) return -1;
    qeb_service_class services(db);
    qeb_service_configuration_list list;
    // The empty test also protects the front() calls below. When several services carry the title,
    // the first in the list gives both reference and title.
    if (services.get_service_configurations_by_process_title("DISPLAY", list) != 0 || list.empty()) return -1;
    *ae_ref = list.front()->ae_ref;
    ae_title = list.front()->ae_title;
    return 0;
}

int shell_archive_site_services::get_message_translation(norva_database_class* db, const char* language,
                                                         int32_t index, char* buffer, int32_t size) {
    if (!db) return -1;
    qsl_database_handle_class handle(db, 0);
    return qsl_get_message_translation(&handle, language, index, buffer, size) == 0 ? 0 : -1;
}

int shell_archive_site_services::get_privilege_level(norva_database_class* db, const char* user_id,
                                                     norva_string_class& level) {
    if (!db) return -1;
    dare_user_object_class user;
    if (user.load(db, user_id) != 0) return -1;
    level = user.privilege_level;
    return 0;
}

int shell_archive_site_services::get_feature_word(norva_database_class* db, const char* privilege_level,
                                                  const char* feature, int32_t* word) {
    if (!db) return -1;
    qsl_database_handle_class handle(db, 0);
    int32_t open = 0, fresh = 0, dictated = 0, reported = 0, approved = 0, cached = 0;
    const int rc = qsl_get_privileges(&handle, privilege_level, "DISPLAY", feature, &open, &fresh, &dictated,
                                      &reported, &approved, &cached);
    // Tested before the general failure, so that a level without a row gives 1 and not the -1 of a
    // failed read.
    if (rc == QSL_NOT_FOUND) return 1;
    // The word is written only on success, and its bits must stay equal to the shell_right values.
    // A row with open and reported set gives 1 | 8 = 9.
    if (rc != 0) return -1;
    *word = (open ? 1 : 0) | (fresh ? 2 : 0) | (dictated ? 4 : 0) | (reported ? 8 : 0) | (approved ? 16 : 0) |
            (cached ? 32 : 0);
    return 0;
}

namespace {
shell_archive_site_services g_archive_services;
shell_site_services* g_services = &g_archive_services;
}  // namespace

// The pointer is kept but not owned, so a replacement must outlive its use. Identity that a site
// object has already read stays as it is until forget().
void set_shell_site_services(shell_site_services* services) {
    g_services = services ? services : &g_archive_services;
}

shell_site_services& get_shell_site_services() { return *g_services; }

// --- the site object ---------------------------------------------------------------------------

int norva_display_site_class::read(const char* name) {
    // The flag is set only after a successful read, so a failure is tried again on the next ask.
    // Changing the database does not clear it; forget() does.
    if (read_) return 0;
    // Locals take the result, so a failed read leaves the stored pair untouched.
    int32_t ref = 0;
    norva_string_class title;
    if (get_shell_site_services().read_station_ae(db_, &ref, title) != 0) {
        norva_log_error() << name << ": could not read this station's AE from the database" << norva_log_eol;
        return -1;
    }
    ae_ref_ = ref;
    ae_title_ = title;
    read_ = true;
    return 0;
}

int norva_display_site_class::get_ae_ref(int32_t& ae_ref) {
    if (read("norva_display_site_class::get_ae_ref") != 0) return -1;
    ae_ref = ae_ref_;
    return 0;
}

int norva_display_site_class::get_ae_title(norva_string_class& ae_title) {
    if (read("norva_display_site_class::get_ae_title") != 0) return -1;
    ae_title = ae_title_;
    return 0;
}

// --- configuration -------------------------------------------------------------------------------

int32_t ae_config_class::monitor_type_code(const char* monitor_type) {
    if (!monitor_type) return MONITOR_TYPE_STANDARD;
    // The match is exact, including case: "Portrait_2" falls through to standard.
    if (std::strcmp(monitor_type, "portrait_2") == 0) return MONITOR_TYPE_HIGH_RESOLUTION;
    if (std::strcmp(monitor_type, "portrait_1") == 0) return MONITOR_TYPE_PORTRAIT;
    return MONITOR_TYPE_STANDARD;
}

// Text and code are set together. An unrecognised text is kept as written although its code is the
// standard one.
void ae_config_class::set_monitor_type(const char* text) {
    monitor_type_text = text ? text : "";
    monitor_type = monitor_type_code(text);
}

norva_string_class ae_config_class::language() const {
    return language_of_choice.length() ? language_of_choice : norva_string_class("English");
}

namespace {

// The columns of the station's configuration, in the order they are read.
const char* const k_config_columns[] = {
    "font_name",      "font_size",          "monitor_type", "num_x_monitors",          "num_y_monitors",
    "display_starting_monitor_x", "monitor_width", "monitor_height", "language_of_choice", "help_path",
    "broker_host",    "broker_http_report_mask", "station_type", "use_db_connect", "pixel_size_x", "pixel_size_y",
};
// Positions in the list are used as fixed indexes by config_column_is_number and
// read_from_database, so a column inserted in the middle shifts both. Appending one leaves the
// existing indexes valid.
constexpr int k_config_column_count = sizeof k_config_columns / sizeof k_config_columns[0];
// Which of them are numbers.
bool config_column_is_number(int i) { return i == 1 || (i >= 3 && i <= 7); }

// A screen pixel size in millimetres; 0 (not configured) for an empty text,
// and for one that is no positive finite number (logged).
float screen_pixel_size(const char* name, const norva_string_class& text) {
    if (text.length() == 0) return 0.0f;
    char* end = nullptr;
    const float value = std::strtof(text.text(), &end);
    // Refuses text without a leading number, text with anything after it ("0.25mm"), infinities,
    // NaN, zero and negatives. "0.25" passes and gives 0.25.
    if (end == text.text() || *end != '\0' || !std::isfinite(value) || value <= 0.0f) {
        norva_log_error() << name << ": screen pixel size '" << text.text() << "' is no size, not configured"
                          << norva_log_eol;
        return 0.0f;
    }
    return value;
}

}  // namespace

// Builds the select from the column list, binds one buffer per column and fetches a single row.
// Members are assigned only after a row has arrived, so results 1 and -1 leave the object as it
// was.
int ae_config_class::read_from_database(norva_database_class* db, int32_t ae_ref) {
    static const char name[] = "ae_config_class::read_from_database";
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select ";
    for (int i = 0; i < k_config_column_count; ++i) {
        if (i) text += ", ";
        text += k_config_columns[i];
    }
    text += " from norva_ae_config";
    // The condition has to be in the text before prepare; its value, ae_ref, is supplied
    // afterwards.
    bound.marker(text, " where ae_ref = ");
    norva_string_class texts[k_config_column_count];
    int numbers[k_config_column_count] = {};
    int rc = bound.prepare(text);
    bound.number(ae_ref);
    // Supplying the value returns nothing, so its failure is picked up through failed(). The
    // statement runs only when both prepare and binding succeeded.
    if (rc == 0 && (bound.failed() || stmt.execute_prepared() != 0)) rc = -1;
    // ODBC counts result columns from 1, hence i + 1. The loop ends at the first bind that fails.
    for (int i = 0; rc == 0 && i < k_config_column_count; ++i)
        rc = config_column_is_number(i) ? stmt.bind(i + 1, &numbers[i]) : stmt.bind(i + 1, texts[i]);
    // An earlier failure becomes -1 here, so one test below covers prepare, execute, bind and
    // fetch. 100 is ODBC's no-data result.
    const int fetched = rc == 0 ? stmt.fetch() : -1;
    stmt.close();
    if (fetched == 100) {
        norva_log_info() << name << ": no configuration for station " << ae_ref << ", using defaults" << norva_log_eol;
        return 1;
    }
    if (fetched != 0) {
        norva_log_error() << name << ": could not read the configuration of station " << ae_ref << norva_log_eol;
        return -1;
    }
    // An empty number keeps its default.
    auto number = [&](int i, int32_t fallback) { return numbers[i] > 0 ? static_cast<int32_t>(numbers[i]) : fallback; };
    font_name = texts[0];
    // Negative numbers also take the fallback: a stored -3 gives font size 8. The fallbacks repeat
    // the member initialisers, so reading again returns to them and does not keep an earlier
    // value.
    font_size = number(1, 8);
    set_monitor_type(texts[2].text());
    num_x_monitors = number(3, 1);
    num_y_monitors = number(4, 1);
    display_starting_monitor_x = number(5, 1);
    monitor_width = number(6, 0);
    monitor_height = number(7, 0);
    language_of_choice = texts[8];
    help_path = texts[9];
    broker_host = texts[10];
    broker_http_report_mask = texts[11];
    station_type = texts[12];
    // Only an exact "T" turns this on; "t" or an empty text gives 0.
    use_db_connect = std::strcmp(texts[13].text(), "T") == 0 ? 1 : 0;
    screen_pixel_size_x = screen_pixel_size(name, texts[14]);
    screen_pixel_size_y = screen_pixel_size(name, texts[15]);
    return 0;
}

// --- the station -----------------------------------------------------------------------------------

display_station_class::display_station_class() : screens_(1), station_type_("RQ7410") {}

int display_station_class::set_screens(const std::vector<screen_rectangle>& screens) {
    static const char name[] = "display_station_class::set_screens";
    // With the constructor's single zero-sized screen, this keeps the count between 1 and 4 at all
    // times. monitor_geometry relies on the upper limit when it fills its fixed array.
    if (screens.empty() || screens.size() > STATION_MAX_SCREENS) {
        norva_log_error() << name << ": a station has 1 to 4 screens, not " << static_cast<int32_t>(screens.size())
                          << norva_log_eol;
        return -1;
    }
    screens_ = screens;
    return 0;
}

int display_station_class::get_screen(int32_t screen, screen_rectangle& out) const {
    static const char name[] = "display_station_class::get_screen";
    if (screen < 0 || screen >= screen_count()) {
        norva_log_error() << name << ": no screen " << screen << " on a station of " << screen_count() << " screens"
                          << norva_log_eol;
        return -1;
    }
    out = screens_[static_cast<size_t>(screen)];
    return 0;
}

// Adds widths and ignores the left offsets: two screens 1200 wide give 2400 even with a gap
// between them.
int32_t display_station_class::screen_width() const {
    int32_t width = 0;
    for (const screen_rectangle& s : screens_) width += s.width;
    return width;
}

monitor_geometry_record display_station_class::monitor_geometry() const {
    monitor_geometry_record g;
    g.count = screen_count();
    for (int32_t i = 0; i < g.count; ++i) g.screen[i] = screens_[static_cast<size_t>(i)];
    g.monitors_width = screen_width();
    return g;
}

// The site keeps its own pointer, so both are set here to stay in step.
void display_station_class::set_database(norva_database_class* db) {
    database_ = db;
    site_.set_database(db);
}

// Separate from config().station_type, which comes from the database row and does not change this
// value.
void display_station_class::set_station_type(const char* type) {
    station_type_ = type && *type ? type : "RQ7410";
}

const norva_string_class& display_station_class::host_name() {
    // The flag is set even when the lookup fails, so the name then stays empty and is not asked
    // for again.
    if (!host_read_) {
        std::string name;
        if (port::get_host_name(name) == 0) host_name_ = name.c_str();
        host_read_ = true;
    }
    return host_name_;
}

const norva_string_class& display_station_class::project_version() {
    if (!version_read_) {
        // A null module name means the running program itself. A missing version is remembered as
        // empty, just as with the host name.
        auto v = port::res::version_value(port::win::GetModuleHandle(nullptr), "FileVersion");
        if (v) version_ = v->c_str();
        version_read_ = true;
    }
    return version_;
}

display_station_class& get_display_station() {
    // Never deleted, so references to it stay valid even while other static objects are destroyed
    // at exit.
    static display_station_class* station = new display_station_class;
    return *station;
}

screen_area_record& get_screen_area_record() {
    static screen_area_record* record = new screen_area_record;
    return *record;
}

monitor_layout_record& get_monitor_layout_record() {
    static monitor_layout_record* record = new monitor_layout_record;
    return *record;
}

int vantrel_edition = 0;
int orvik_edition = 0;
int display_timing_switch = 0;

// The switch is looked at on each call, so a caller that keeps the reference misses later changes.
norva_log_stream_class& timing_stream() { return display_timing_switch ? norva_log_audit() : norva_log_service(); }

int handle_timing_signal(const char* signal_name) {
    // strcasecmp cannot take null. The result says whether the name was recognised, not whether
    // the switch changed.
    if (!signal_name) return 0;
    if (strcasecmp(signal_name, "ZELTO_TIMING_ON") == 0) {
        display_timing_switch = 1;
        return 1;
    }
    if (strcasecmp(signal_name, "ZELTO_TIMING_OFF") == 0) {
        display_timing_switch = 0;
        return 1;
    }
    return 0;
}
