/*
 * Loads and saves one user's display settings as a row of norva_display_config, reads the user's
 * menu items, and answers which privilege level applies. A read resets the object through
 * set_defaults, fetches the columns as text and numbers, and decodes the 'T' and 'F' letters into
 * int flags; a save encodes them back in the same column order. The privilege level is fetched on
 * first need and kept until a rights user is named or the profile is reset. The current profile,
 * the current user name and the redisplay hook are process-wide objects handed out by reference,
 * so callers read and set them through the same function.
 */
#include "shell/seam/user_profile.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_status.h"
#include "shell/seam/display_station.h"
#include "platform/qeb_parameters.h"

namespace {

// The columns in the order they are read and written.
const char* const k_columns[] = {
    "user_id",         "mouse_repeat_timing", "calibration_unit",        "show_summary",
    "show_demographic_info", "encode_patient_name", "clinical_info",     "prev_report",
    "study_order",     "worklist_active_flag", "scout_docked",           "save_auto_prompt",
    "markup_stats",    "single_click_to_dictate", "body_part_disabled",  "show_remaining_series",
    "auto_hide_status_bar", "user_flags",      "snapshot_flags",
};
// Sizes the text buffers, the bind loop and the insert's placeholders. A column added to k_columns
// also needs its index handled in read_user_info_from_database and its value bound at the same
// place in save_user_info_to_database.
constexpr int k_column_count = sizeof k_columns / sizeof k_columns[0];

// The select and the insert both take their column names from here, which keeps result column i +
// 1 and inserted value i + 1 the same setting.
norva_string_class column_list() {
    norva_string_class text;
    for (int i = 0; i < k_column_count; ++i) {
        if (i) text += ", ";
        text += k_columns[i];
    }
    return text;
}

// Only the exact text "T" gives 1: an empty column, "t" or "TF" gives 0.
int32_t is_t(const norva_string_class& s) { return std::strcmp(s.text(), "T") == 0 ? 1 : 0; }

// A text shorter than count does not fail: the missing positions are taken as '\0', which is
// neither letter, so they fall to the column's default. With count 6, "TF" gives 1,0,1,1,1,1 when
// on_unless_f is set and 1,0,0,0,0,0 when it is not. Characters past count are ignored.
void read_positions(const norva_string_class& s, int32_t* out, int count, bool on_unless_f) {
    const char* t = s.text();
    const int n = static_cast<int>(s.length());
    for (int i = 0; i < count; ++i) {
        const char c = i < n ? t[i] : '\0';
        out[i] = on_unless_f ? (c != 'F') : (c == 'T');
    }
}

// Starts from length times 'F' and sets only the first used positions, so used must not exceed
// length. For save_auto_prompt 10 of 15 are copied, and the last five stay 'F' whatever the array
// holds.
std::string positions_text(const int32_t* flags, int used, int length) {
    std::string s(static_cast<size_t>(length), 'F');
    for (int i = 0; i < used; ++i) s[static_cast<size_t>(i)] = flags[i] ? 'T' : 'F';
    return s;
}

const char* letter(int32_t flag) { return flag ? "T" : "F"; }

}  // namespace

// The constructor and each database read of the profile start here, so no int field is left
// without a value. It also forgets the named rights user and the kept privilege level, but leaves
// the menu item lists alone.
void user_display_config_class::set_defaults() {
    user_id.clear();
    mouse_repeat_timing = 0;
    calibration_unit = 0;
    show_summary = show_demographic_info = encode_patient_name = clinical_info = prev_report = 0;
    study_order = "L";
    worklist_active_flag = 1;
    scout_docked = 0;
    for (int32_t& f : save_auto_prompt) f = 0;
    for (int32_t& f : markup_stats) f = 1;
    single_click_to_dictate = body_part_disabled = auto_hide_status_bar = 0;
    show_remaining_series = 1;
    for (int32_t& f : user_flags) f = 0;
    user_flags[0] = 1;
    for (int32_t& f : snapshot_flags) f = 0;
    strict_cr_hanging_protocols = last_study_location_pinned = 0;
    privilege_read_ = false;
    privilege_level_.clear();
    rights_named_ = false;
    rights_user_.clear();
}

// Once the arguments are accepted the earlier settings are gone: a failure further down leaves the
// defaults with user_id set, not the previous profile.
int user_display_config_class::read_user_info_from_database(norva_database_class* db, const char* user) {
    static const char name[] = "user_display_config_class::read_user_info_from_database";
    if (!db || !user) {
        norva_log_error() << name << ": no database or user" << norva_log_eol;
        return -1;
    }
    set_defaults();
    user_id = user;
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select ";
    text += column_list();
    text += " from norva_display_config";
    bound.marker(text, " where user_id = ");
    // One slot per column, indexed as in k_columns. Columns 1 and 2 are numbers and the rest text,
    // so texts[1], texts[2] and numbers[0] stay unused.
    norva_string_class texts[k_column_count];
    int32_t numbers[3] = {0, 0, 0};
    if (bound.prepare(text) != 0) {
        norva_log_error() << name << ": could not prepare " << text << norva_log_eol;
        return -1;
    }
    bound.text(user);
    int rc = bound.failed() || stmt.execute_prepared() != 0 ? -1 : 0;
    // Result columns count from 1, so index i is bound to column i + 1: mouse_repeat_timing, index
    // 1, is column 2. The first failing bind ends the loop through rc.
    for (int i = 0; rc == 0 && i < k_column_count; ++i)
        rc = (i == 1 || i == 2) ? stmt.bind(i + 1, &numbers[i]) : stmt.bind(i + 1, texts[i]);
    if (rc != 0) {
        stmt.close();
        norva_log_error() << name << ": could not read the profile of " << user << norva_log_eol;
        return -1;
    }
    const int fetched = stmt.fetch();
    // The fetched values are already in the bound variables, so the statement can be closed before
    // the result is judged, and the three ways out below share this one close.
    stmt.close();
    // 100 is ODBC's SQL_NO_DATA: the user has no row, which counts as success with the defaults
    // set above.
    if (fetched == 100) {
        norva_log_info() << name << ": no profile for user " << user << ", using defaults" << norva_log_eol;
        return 0;
    }
    if (fetched != 0) {
        norva_log_error() << name << ": could not fetch the profile of " << user << norva_log_eol;
        return -1;
    }
    mouse_repeat_timing = numbers[1];
    calibration_unit = numbers[2];
    show_summary = is_t(texts[3]);
    show_demographic_info = is_t(texts[4]);
    encode_patient_name = is_t(texts[5]);
    clinical_info = is_t(texts[6]);
    prev_report = is_t(texts[7]);
    study_order = texts[8];
    worklist_active_flag = is_t(texts[9]);
    scout_docked = is_t(texts[10]);
    read_positions(texts[11], save_auto_prompt, SAVE_PROMPT_LENGTH, false);
    read_positions(texts[12], markup_stats, MARKUP_STATS_LENGTH, true);
    single_click_to_dictate = is_t(texts[13]);
    body_part_disabled = is_t(texts[14]);
    // An empty column reads as on here, unlike the is_t fields around it.
    show_remaining_series = std::strcmp(texts[15].text(), "F") != 0;
    auto_hide_status_bar = is_t(texts[16]);
    read_positions(texts[17], user_flags, USER_FLAGS_LENGTH, false);
    read_positions(texts[18], snapshot_flags, SNAPSHOT_FLAGS_LENGTH, false);
    return 0;
}

// The row is written under user, which need not equal user_id. The delete comes first so that the
// insert does not add a second row for the user.
int user_display_config_class::save_user_info_to_database(norva_database_class* db, const char* user) {
    static const char name[] = "user_display_config_class::save_user_info_to_database";
    if (!db || !user) {
        norva_log_error() << name << ": no database or user" << norva_log_eol;
        return -1;
    }
    return qeb_write_in_one_transaction(db, name, std::string("the profile of ") + user, [&](odbc_dbc_class* pool) {
        int rc = qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
            norva_string_class text = "delete from norva_display_config";
            bound.marker(text, " where user_id = ");
            const int prepared = bound.prepare(text);
            bound.text(user);
            return prepared;
        });
        if (rc != 0) return rc;
        const std::string prompt = positions_text(save_auto_prompt, SAVE_PROMPT_USED, SAVE_PROMPT_LENGTH);
        const std::string stats = positions_text(markup_stats, MARKUP_STATS_LENGTH, MARKUP_STATS_LENGTH);
        // Position 0 is forced on in a copy, so a save does not alter the object.
        int32_t flags[USER_FLAGS_LENGTH];
        std::memcpy(flags, user_flags, sizeof flags);
        flags[0] = 1;
        const std::string user_flag_text = positions_text(flags, USER_FLAGS_LENGTH, USER_FLAGS_LENGTH);
        const std::string snapshots = positions_text(snapshot_flags, SNAPSHOT_FLAGS_USED, SNAPSHOT_FLAGS_LENGTH);
        // The 19 values must be bound in the order of k_columns, because the placeholders carry no
        // names. The strings built above live until this call returns, so their c_str() pointers
        // stay valid while the statement runs.
        return qeb_run_bound_change(db, pool, [&](qeb_parameters& bound) {
            norva_string_class text = "insert into norva_display_config ( ";
            text += column_list();
            text += " ) values ( ";
            bound.values(text, k_column_count);
            const int prepared = bound.prepare(text);
            bound.text(user);
            bound.number(mouse_repeat_timing);
            bound.number(calibration_unit);
            bound.text(letter(show_summary));
            bound.text(letter(show_demographic_info));
            bound.text(letter(encode_patient_name));
            bound.text(letter(clinical_info));
            bound.text(letter(prev_report));
            bound.text(study_order.text());
            bound.text(letter(worklist_active_flag));
            bound.text(letter(scout_docked));
            bound.text(prompt.c_str());
            bound.text(stats.c_str());
            bound.text(letter(single_click_to_dictate));
            bound.text(letter(body_part_disabled));
            bound.text(letter(show_remaining_series));
            bound.text(letter(auto_hide_status_bar));
            bound.text(user_flag_text.c_str());
            bound.text(snapshots.c_str());
            return prepared;
        });
    });
}

namespace {

// One menu's item names for one user: 0 with the names (none when the user
// has no rows), or -1 (logged).
int read_menu_items(norva_database_class* db, const char* user, const char* menu, std::vector<norva_string_class>& out) {
    static const char name[] = "user_display_config_class::read_menu_items_from_database";
    out.clear();
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select item_name from norva_select_user_context";
    bound.marker(text, " where user_id = ");
    bound.marker(text, " and menu = ");
    text += " order by item_order";
    // One buffer serves all rows: each fetch overwrites it and push_back stores a copy.
    norva_string_class item;
    int rc = bound.prepare(text);
    bound.text(user);
    bound.text(menu);
    if (rc != 0 || bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, item) != 0) {
        stmt.close();
        norva_log_error() << name << ": could not read the " << menu << " menu items of " << user << norva_log_eol;
        return -1;
    }
    int fetched;
    while ((fetched = stmt.fetch()) == 0) out.push_back(item);
    stmt.close();
    // Only 100, the end of the rows, is a normal end of the loop. On another code out may already
    // hold some names, so the caller must not use it.
    if (fetched != 100) {
        norva_log_error() << name << ": could not fetch the " << menu << " menu items of " << user << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// The fallback is decided per menu: a user with STUDY rows but no PATIENT rows gets their own
// study items and the default patient items. Both lists are gathered in locals and moved into the
// members only after the reads succeeded. If "default" has no rows either, the list is empty and
// the call still succeeds.
int user_display_config_class::read_menu_items_from_database(norva_database_class* db, const char* user) {
    static const char name[] = "user_display_config_class::read_menu_items_from_database";
    if (!db || !user) {
        norva_log_error() << name << ": no database or user" << norva_log_eol;
        return -1;
    }
    std::vector<norva_string_class> lists[2];
    const char* menus[2] = {"STUDY", "PATIENT"};
    for (int i = 0; i < 2; ++i) {
        if (read_menu_items(db, user, menus[i], lists[i]) != 0) return -1;
        if (lists[i].empty() && read_menu_items(db, "default", menus[i], lists[i]) != 0) return -1;
    }
    study_menu_items = std::move(lists[0]);
    patient_menu_items = std::move(lists[1]);
    return 0;
}

int user_display_config_class::get_side_setting(norva_string_class& out) const {
    if (std::strcmp(study_order.text(), "L") != 0 && std::strcmp(study_order.text(), "R") != 0) return -1;
    out = study_order;
    return 0;
}

// Takes any text, and null as empty; a value other than "L" or "R" is turned down only later, by
// get_side_setting.
int user_display_config_class::set_side_setting(const char* text) {
    study_order = text ? text : "";
    return 0;
}

// The flag is set before the hook runs so that the hook finds the new value, and it stays set if
// the hook fails. Nothing is written to the database here.
int user_display_config_class::set_display_ecg_curve(int32_t flag) {
    user_flags[USER_FLAG_DISPLAY_ECG_CURVE] = flag ? 1 : 0;
    const std::function<int()>& redisplay = profile_redisplay_hook();
    return redisplay ? redisplay() : 0;
}

// A static inside the function is made on the first call, so setting the hook does not depend on
// the order in which globals are built. It starts empty, which set_display_ecg_curve tests for.
std::function<int()>& profile_redisplay_hook() {
    static std::function<int()> hook;
    return hook;
}

// A level is kept after the first success. A failure is not kept, so the next call asks again, and
// out stays unchanged.
int user_display_config_class::get_string_setting(norva_string_class& out) {
    static const char name[] = "user_display_config_class::get_string_setting";
    if (!privilege_read_) {
        norva_string_class level;
        // rights_named_ tells an empty name that was given from no name given: the first gets the
        // viewing-only level without asking the site, the second goes on with user_id.
        if (rights_named_ && rights_user_.length() == 0) {
            level = USER_VIEWING_ONLY_LEVEL;
        } else if (get_shell_site_services().get_privilege_level(get_display_station().database(),
                                                                 rights_user().text(), level) != 0) {
            norva_log_error() << name << ": could not get the privilege level of user " << rights_user()
                              << norva_log_eol;
            return -1;
        }
        privilege_level_ = level;
        privilege_read_ = true;
    }
    out = privilege_level_;
    return 0;
}

// The kept level belongs to the previous rights user, so it is dropped here and the next
// get_string_setting works out the new one. Null counts as an empty name.
void user_display_config_class::set_rights_user(const char* user) {
    rights_named_ = true;
    rights_user_ = user ? user : "";
    privilege_read_ = false;
    privilege_level_.clear();
}

// Allocated once and never deleted, so no destructor runs at exit and code running late in
// shutdown can still use the reference.
norva_ref_ptr<user_display_config_class>& current_user_profile() {
    static norva_ref_ptr<user_display_config_class>* profile = new norva_ref_ptr<user_display_config_class>;
    return *profile;
}

norva_string_class& current_user_name() {
    static norva_string_class* name = new norva_string_class;
    return *name;
}

// A missing setting and an unreadable one both give an empty name, but only the second is logged;
// a null db takes the second path.
norva_string_class read_no_login_rights_user(norva_database_class* db) {
    static const char name[] = "read_no_login_rights_user";
    norva_string_class user;
    const int rc = db ? qeb_ini_class().get_ini_value(db, "DISPLAY", "NO_LOGIN_RIGHTS_USER", user) : QEB_DATABASE_FAILURE;
    if (rc == QEB_NOT_FOUND) return norva_string_class();
    if (rc != 0) {
        norva_log_error() << name << ": could not read the setting DISPLAY / NO_LOGIN_RIGHTS_USER, code is " << rc
                          << ": viewing only" << norva_log_eol;
        return norva_string_class();
    }
    // A setting of blanks alone becomes empty here, and so means viewing only once it is passed to
    // set_rights_user.
    user.trim_leading_blanks();
    user.trim_trailing_blanks();
    return user;
}
