/*
 * Keeps one user's display settings for each modality and body part, along with that user's
 * toolbars, and moves both between memory and the database. The read methods fill parallel tables:
 * a group of settings and its row of screen format numbers share one index, while toolbar entries
 * and their buttons are joined by toolbar id. Setters go through change(), which gives a missing
 * key a group of its own, and most getters go through answer(), which falls back to the modality's
 * DEFAULT group and then to DEFAULT/DEFAULT. Setters alter memory only;
 * save_user_info_from_database writes one group out. The toolbar saves write the database first
 * and touch memory only once that has succeeded. A read must come before the other calls, since
 * without a DEFAULT/DEFAULT group an unknown key can be neither answered nor created.
 */
#include "display/layout/user_modality.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/layout/layout_columns.h"
#include "display/layout/layout_shell.h"
#include "platform/qeb_parameters.h"
#include "display/layout/layout_text.h"
#include "port/core/unicode.h"

namespace {

// The station value bound into the statements below. The display_station argument of
// save_modality_toolbar has no effect, because the rows are keyed by this constant instead.
const char k_station[] = "RQ7410";
// Stands in for a modality or a body part in the keys of fallback groups. When modality_only is
// set it also replaces the body part in group lookups, so one group then serves the whole
// modality.
const char k_default[] = "DEFAULT";
// Used when the cine_flags column is null, and as the base text in flags_text(). Read through the
// table below it turns on members 1, 8, 11 and 12. It must have exactly CINE_FLAGS_LENGTH
// characters, because flags_text() copies that many plus the terminator.
const char k_default_cine_flags[] = "TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF";
// Used when the modality_flags column is null. Only its first two characters are looked at:
// presets are applied, and window level with dynamic range is off.
const char k_default_modality_flags[] = "TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";

// The flag character of each member (1 to 22), -1 for the start percentage.
const int k_cine_character[CINE_SETTINGS_MEMBERS] = {0,  1,  -1, 3,  5,  6,  7,  8,  9,  10, 11,
                                                     12, 13, 14, 15, 17, 21, 19, 20, 18, 22, 23};

// Only the exact text "T" counts as true; an empty text, "t" or "TRUE" is false.
bool is_t(const char* text) { return std::strcmp(text, "T") == 0; }

// Only 1 is stored as "T". The setters keep whatever number they are given, so a 2 counts as on
// for a plain test in memory but is written as "F".
const char* t_or_f(int32_t value) { return value == 1 ? "T" : "F"; }

// A real number of a settings text; empty gives the default.
float real_or(const char* text, float fallback) {
    // The fallback covers an empty text only. Otherwise strtod takes the leading number and
    // ignores what follows it, so "2.2x" gives 2.2.
    if (!text[0]) return fallback;
    return static_cast<float>(std::strtod(text, nullptr));
}

}  // namespace

// --- cine_settings ---------------------------------------------------------------

cine_settings::cine_settings() : members{} {
    // These two are the members that read_flags() leaves on unless it finds an "F", so a new
    // object equals one read from an empty flag text with a start percentage of 0.
    member(1) = 1;
    member(11) = 1;
}

// Fills the members from a flag text of any length. The table gives each member its character:
// member 16 reads character 17 and member 17 reads character 21, so member numbers and text
// positions must not be mixed up. Member 3 has no character and takes the start percentage.
void cine_settings::read_flags(const char* cine_flags, int32_t start_percentage) {
    const size_t length = std::strlen(cine_flags);
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n) {
        const int c = k_cine_character[n - 1];
        if (c < 0) {
            member(n) = start_percentage;
            continue;
        }
        // A text shorter than the position gives 0, which is neither "T" nor "F". Members 1 and 11
        // then come out on and the others off, without reading past the end.
        const char letter = static_cast<size_t>(c) < length ? cine_flags[c] : 0;
        // Members 1 and 11 are on unless "F", the others only for "T".
        member(n) = (n == 1 || n == 11) ? letter != 'F' : letter == 'T';
    }
}

// The reverse of read_flags(): reading the result back gives the same on and off members. Member 3
// is not in the text, so the caller has to store the start percentage separately.
norva_string_class cine_settings::flags_text() const {
    char text[CINE_FLAGS_LENGTH + 1];
    // Starting from the default text fills the characters that belong to no member, such as 2, 4
    // and 16, and brings the terminator along.
    std::memcpy(text, k_default_cine_flags, sizeof text);
    for (int n = 1; n <= CINE_SETTINGS_MEMBERS; ++n) {
        const int c = k_cine_character[n - 1];
        // A member counts as on only when it is exactly 1, and member 3 is skipped because its
        // table value is -1.
        if (c >= 0) text[c] = member(n) == 1 ? 'T' : 'F';
    }
    return norva_string_class(text);
}

// --- user_modality_class -----------------------------------------------------------

user_modality_class::user_modality_class() = default;

// Both lists hold references to counted objects, so they are emptied with the typed helper, which
// has to be given the element type of each list.
user_modality_class::~user_modality_class() {
    norva_ref_list_clear<norva_string_class>(regroup_list);
    norva_ref_list_clear<toolbar_button_record>(button_list);
}

// Exact match on both parts of the key, with no fallback; the callers decide what to try next.
// Slots without a group are passed over, and of two groups with the same key the first wins. Gives
// -1 when there is none.
int32_t user_modality_class::scan(const norva_string_class& modality, const char* body_part) const {
    for (int32_t i = 0; i < attribute_count; ++i) {
        const user_modality_container_class* g = attributes[i].get();
        if (g && g->modality == modality && g->body_part == body_part) return i;
    }
    return -1;
}

// Tells whether the key has a group of its own, without trying the DEFAULT groups. index is
// written only on success.
bool user_modality_class::find_attribute_for_modality_and_body_part(const norva_string_class& modality,
                                                                    const norva_string_class& body_part,
                                                                    int32_t& index) const {
    int32_t found = scan(modality, modality_only ? k_default : body_part.text());
    if (found < 0) return false;
    index = found;
    return true;
}

// Gives the key a group of its own so that it can be changed without touching the group it
// inherits from. An existing group is simply returned. Otherwise the modality's DEFAULT group is
// copied, or failing that DEFAULT/DEFAULT. With CT/DEFAULT at index 3 and 7 groups in use, asking
// for CT/CHEST copies group 3 into slot 7 and the count becomes 8.
int user_modality_class::create_attribute_for_modality_and_body_part(const norva_string_class& modality,
                                                                     const norva_string_class& body_part,
                                                                     int32_t& index) {
    static const char name[] = "user_modality_class::create_attribute_for_modality_and_body_part";
    index = 0;
    // In modality_only mode the new group is also stored under DEFAULT, since that is the body
    // part later lookups will ask for.
    const norva_string_class part = modality_only ? norva_string_class(k_default) : body_part;
    int32_t found = scan(modality, part.text());
    if (found >= 0) {
        index = found;
        return 0;
    }
    norva_log_info() << name << ": modality/body_part not found, looking for " << "modality/DEFAULT" << norva_log_eol;
    int32_t source = scan(modality, k_default);
    if (source < 0) {
        norva_log_info() << name << ": modality/DEFAULT not found, looking for " << "DEFAULT/DEFAULT"
                         << norva_log_eol;
        source = scan(norva_string_class(k_default), k_default);
        if (source < 0) {
            norva_log_error() << name << ": Cannot find default attribute index" << norva_log_eol;
            return -1;
        }
        norva_log_info() << name << ": Found: DEFAULT/DEFAULT" << norva_log_eol;
    }
    // Checked before the count is raised, so a full table stays as it was and the slot used below
    // lies within the arrays.
    if (attribute_count >= USER_MODALITY_MAX_GROUPS) {
        norva_log_error() << name << ": reached maximum number of attribute groups" << norva_log_eol;
        return -1;
    }
    const int32_t slot = attribute_count++;
    // The copy takes over every setting of the source, so the key must be overwritten next. Until
    // then two groups would answer to the source's key.
    user_modality_container_class* group = new user_modality_container_class(*attributes[source]);
    group->modality = modality;
    group->body_part = part;
    attributes[slot] = group;
    // The format numbers are not part of the group but sit in a parallel table, so they have to be
    // copied to the same slot. Without this the new group would have the source's active format
    // count over unrelated numbers.
    std::memcpy(formats[slot], formats[source], sizeof formats[slot]);
    norva_log_info() << name << ": Found: modality/DEFAULT" << norva_log_eol;
    index = slot;
    return 0;
}

// Lookup for reading: the exact key first, then modality/DEFAULT, then DEFAULT/DEFAULT. Nothing is
// created, so the index can belong to a more general group than the one asked for. Writing through
// it would change the settings of other body parts too, which is why setters use
// group_to_change(). index is left alone on failure.
int user_modality_class::get_attribute_index_from_modality_and_body_part(const norva_string_class& modality,
                                                                         const norva_string_class& body_part,
                                                                         int32_t& index) const {
    static const char name[] = "user_modality_class::get_attribute_index_from_modality_and_body_part";
    int32_t found = scan(modality, modality_only ? k_default : body_part.text());
    if (found < 0) found = scan(modality, k_default);
    if (found < 0) found = scan(norva_string_class(k_default), k_default);
    if (found < 0) {
        norva_log_error() << name << ": no DEFAULT DEFAULT modality body part attribute for this user"
                          << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": Found: modality/body_part" << norva_log_eol;
    norva_log_debug() << name << ": attribute index is " << found << norva_log_eol;
    index = found;
    return 0;
}

// Turns an index back into its key, so a caller can walk the groups from 0 up to attribute_count -
// 1. Both outputs stay untouched when the index is out of range or its slot is empty.
int user_modality_class::get_modality_body_part(int32_t index, norva_string_class& modality,
                                                norva_string_class& body_part) const {
    static const char name[] = "user_modality_class::get_modality_body_part";
    if (index < 0 || index >= attribute_count || !attributes[index]) {
        norva_log_error() << name << ": attribute_index > number_of_attributes" << norva_log_eol;
        return -1;
    }
    modality = attributes[index]->modality;
    body_part = attributes[index]->body_part;
    return 0;
}

int user_modality_class::empty_regroup_list() {
    norva_ref_list_clear<norva_string_class>(regroup_list);
    return 0;
}

// Collects the modalities that have at least one group with regrouping on. The body part is
// dropped: if CT/DEFAULT and CT/CHEST are both on, CT is listed once. This only adds names, so a
// modality that was switched off disappears only if empty_regroup_list() is called first.
int user_modality_class::build_regroup_list() {
    for (int32_t i = 0; i < attribute_count; ++i) {
        const user_modality_container_class* g = attributes[i].get();
        if (!g || g->regroup_series != 1) continue;
        bool listed = false;
        // A fresh iterator for each group, because the walk has to start again from the head,
        // including the names added in this loop.
        norva_iterator_class it(regroup_list);
        while (!listed && it.next()) listed = *norva_ref_list_element<norva_string_class>(it.node()) == g->modality;
        // The list gets its own string object, so a listed name does not depend on the group
        // staying in its slot.
        if (!listed) norva_ref_list_push_back(regroup_list, new norva_string_class(g->modality));
    }
    return 0;
}

// --- reading and writing -------------------------------------------------------------

namespace {

// ODBC binds result columns by number, so a changed order here must be matched in
// user_modality_row::bind. The text has to end inside the where clause, because
// read_user_info_from_database may append a further condition to it.
const char k_select_settings[] =
    "select modality, body_part, screen_format, series_presentation, feature_scope, roi, geometry, image_inversion, "
    "reorder_images, study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, max_scale_factor, "
    "active_formats, series_mode, modality_flags, use_exp_for_perception, perception_exp, perception_alpha, dmax "
    "from norva_display_modality_config where user_id = ? and display_station = ?";

// Any value other than 0 selects the first text, unlike t_or_f(), where only 1 counts.
const char* on_off(int32_t value, const char* on, const char* off) { return value ? on : off; }

}  // namespace

// Turns one fetched row into a group and its row of format numbers. The group may be one left from
// an earlier read, so a field that is not assigned here keeps its former value. format_row must
// have room for USER_MODALITY_FORMATS_READ numbers.
void user_modality_read_row(const char* name, const user_modality_row& row, user_modality_container_class& g,
                            int32_t* format_row) {
    g.modality = row.modality.value();
    g.body_part = row.body_part.value();
    norva_log_info() << name << ": new modality and body part " << g.modality << " " << g.body_part << norva_log_eol;
    g.regroup_series = is_t(row.series_presentation.value());
    norva_log_info() << name
                     << on_off(g.regroup_series, ": series will be knocked out and regrouped",
                               ": series will not be knocked out")
                     << norva_log_eol;
    // Two letters in one text: the first is the window level scope, the second the magnify scope.
    // "SI" gives series for window level and image for magnify. Anything but "I" means series, so
    // a study scope never comes from a stored row.
    const char* scope = row.feature_scope.value();
    g.window_level_scope = scope[0] == 'I' ? SETTINGS_SCOPE_IMAGE : SETTINGS_SCOPE_SERIES;
    // The first letter is tested before the second is read, since an empty text ends at position 0
    // and has no position 1.
    g.magnify_scope = scope[0] && scope[1] == 'I' ? SETTINGS_SCOPE_IMAGE : SETTINGS_SCOPE_SERIES;
    for (int32_t s : {g.window_level_scope, g.magnify_scope})
        norva_log_info() << name << on_off(s == SETTINGS_SCOPE_IMAGE, ": image window level", ": series window level")
                         << norva_log_eol;
    g.roi_active = is_t(row.roi.value());
    norva_log_info() << name << on_off(g.roi_active, ": enable ROI", ": disable ROI") << norva_log_eol;
    g.geometry_active = is_t(row.geometry.value());
    norva_log_info() << name << on_off(g.geometry_active, ": enable GEO", ": disable GEO") << norva_log_eol;
    g.image_inversion_active = is_t(row.image_inversion.value());
    norva_log_info() << name
                     << on_off(g.image_inversion_active, ": enable image inversion", ": disable image inversion")
                     << norva_log_eol;
    g.reorder_images_active = is_t(row.reorder_images.value());
    norva_log_info() << name << on_off(g.reorder_images_active, ": enable image reorder", ": disable image reorder")
                     << norva_log_eol;
    const char* study = row.study_mode.value();
    // The mode is set before the comparisons so that an unknown or empty text gives 0, the same as
    // "S", rather than the value of a previous read.
    g.study_startup_mode = 0;
    if (std::strcmp(study, "S") == 0) {
        norva_log_info() << name << ": enable single study mode" << norva_log_eol;
    } else if (std::strcmp(study, "C") == 0) {
        g.study_startup_mode = 1;
        norva_log_info() << name << ": enable dual mode" << norva_log_eol;
    } else if (std::strcmp(study, "A") == 0) {
        g.study_startup_mode = 2;
        norva_log_info() << name << ": enable all mode" << norva_log_eol;
    }
    const char* series = row.series_mode.value();
    // Here "S" stands for 1, while in the study mode above it stands for 0. "D" and any other text
    // give 0.
    g.series_startup_mode = 0;
    if (std::strcmp(series, "S") == 0) {
        g.series_startup_mode = 1;
        norva_log_info() << name << ": enable single series mode" << norva_log_eol;
    } else if (std::strcmp(series, "D") == 0) {
        norva_log_info() << name << ": enable dual mode" << norva_log_eol;
    }
    // Another text leaves the type as it was.
    const char* cine = row.cine_type.value();
    if (std::strcmp(cine, "ROCK") == 0) {
        g.cine_type = CINE_TYPE_ROCK;
        norva_log_info() << name << ": set cine to ROCK" << norva_log_eol;
    } else if (std::strcmp(cine, "LOOP") == 0) {
        g.cine_type = CINE_TYPE_LOOP;
        norva_log_info() << name << ": set cine to LOOP" << norva_log_eol;
    } else if (std::strcmp(cine, "NONE") == 0) {
        g.cine_type = CINE_TYPE_NONE;
        norva_log_info() << name << ": set cine to NONE" << norva_log_eol;
    }
    // Held in tenths: 125 here is a speed of 12.5 in set_cine_speed() and cine_speed().
    g.cine_speed = row.cine_speed.value();
    norva_log_info() << name << ": cine speed " << g.cine_speed << norva_log_eol;
    g.max_scale_factor = row.max_scale_factor.value();
    // A null column and an empty text differ: null takes the default flags, with members 8 and 12
    // on as well, while an empty text leaves only 1 and 11 on.
    g.cine.read_flags(row.cine_flags.is_null() ? k_default_cine_flags : row.cine_flags.value(),
                      row.cine_start_percentage.value());
    // These three columns are text, so an empty one can be told from a stored 0 and gets the
    // default given here.
    g.perception_exponent = real_or(row.perception_exp.value(), 1.0f);
    g.perception_alpha = real_or(row.perception_alpha.value(), 2.2f);
    g.dmax = real_or(row.dmax.value(), 2.1f);
    g.use_exponent_for_perception = is_t(row.use_exp_for_perception.value());
    // Character 0 is the presets flag and character 1 the dynamic range flag, the same places
    // save_user_info_from_database writes them to. The second is read only when the first exists.
    const char* flags = row.modality_flags.is_null() ? k_default_modality_flags : row.modality_flags.value();
    g.apply_presets = flags[0] == 'T';
    g.window_level_with_dynamic_range = flags[0] && flags[1] == 'T';
    int32_t count = 0;
    // The format numbers are joined by colons: "3:12:7" puts 3, 12 and 7 in positions 0 to 2 and
    // makes the count 3. Numbers beyond the read limit are dropped, and positions after the last
    // one keep what they held.
    for (const std::string& number : layout_split(row.screen_format.value(), ':')) {
        if (count >= USER_MODALITY_FORMATS_READ) break;
        format_row[count++] = layout_leading_int(number.c_str());
    }
    // The count comes from the numbers actually present, not from the active_formats column, so it
    // can't run past what this row filled in. A group with none is logged but still kept.
    g.active_format_count = count;
    if (count == 0)
        norva_log_error() << name << ": number of active formats for modality is zero, modality: " << g.modality
                          << ", body_part: " << g.body_part << norva_log_eol;
}

namespace {

// The reverse of the study mode read from a row. A mode outside 0 to 2 is written as an empty
// text, which reads back as 0.
const char* study_mode_text(int32_t mode) { return mode == 0 ? "S" : mode == 1 ? "C" : mode == 2 ? "A" : ""; }

// A type without a text is written as empty, and such a row leaves the cine type alone when it is
// read.
const char* cine_type_text(int32_t type) {
    return type == CINE_TYPE_ROCK ? "ROCK" : type == CINE_TYPE_LOOP ? "LOOP" : type == CINE_TYPE_NONE ? "NONE" : "";
}

// Called just before a successful return, so the log has no time line for a call that failed.
void log_time(const char* name, norva_timer& timer) {
    norva_timer_stop(&timer);
    norva_log_service() << name << ":(NORMAL_EXIT): TIME " << static_cast<long long>(norva_timer_elapsed_ms(&timer))
                        << norva_log_eol;
}

}  // namespace

// Replaces the groups with the user's rows for this station and then rebuilds the regroup list
// from them. Returns 0, or -1 after logging. A failure before the first fetch leaves the former
// groups in place; a failure while fetching leaves only those read so far counted. Only a
// statement that can't be executed also shows the user an error box.
int user_modality_class::read_user_info_from_database(norva_database_class* database, const char* user_id) {
    static const char name[] = "user_modality_class::read_user_info_from_database";
    norva_timer timer;
    norva_timer_start(&timer);
    // Kept for get_format_from_modality(), which may have to load the screen format table much
    // later. The database object therefore has to outlive this one.
    database_ = database;
    norva_string_class text = k_select_settings;
    // Limits the rows to those that modality_only lookups can match, because they ask for the
    // DEFAULT body part alone.
    if (modality_only) text += " and body_part='DEFAULT'";
    norva_log_info() << name << ": statement : " << text << norva_log_eol;
    odbc_stmt_class stmt(database->get_dbc());
    if (qeb_execute(database, stmt, text.text(), {qeb_text_value(user_id), qeb_text_value(k_station)}) !=
        0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        norva_string_class title, button, message;
        display_load_string_or(name, 3044, "Error", title);
        display_load_string_or(name, 402, "Ok", button);
        display_load_string_or(name, 5477,
                               "An error occurred reading the user modality information for this station. The "
                               "station is not configured or the database schema is incompatible",
                               message);
        display_show_error_box(title.text(), button.text(), message.text());
        return -1;
    }
    // The columns are bound once to this object's buffers and each fetch writes into them, so it
    // has to stay in place until the statement is closed.
    user_modality_row row;
    if (row.bind(stmt) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    // Reset only after the statement ran and was bound, so that an early failure does not throw
    // away groups that are still usable.
    attribute_count = 0;
    for (;;) {
        // The same buffers serve each row; clearing them keeps one row's values from showing
        // through in the next.
        row.clear();
        const int rc = qeb_fetch_row(name, stmt);
        if (rc == 0) break;
        if (rc < 0) {
            stmt.close();
            return -1;
        }
        const int32_t i = attribute_count;
        // A group from an earlier read is filled again instead of being replaced, so a pointer to
        // it sees the new settings. Slots at or beyond the new count may still hold old groups,
        // and for that reason the lookups stop at attribute_count.
        if (!attributes[i]) attributes[i] = new user_modality_container_class;
        user_modality_read_row(name, row, *attributes[i], formats[i]);
        // Filling the last slot already counts as exceeding the limit, whether or not more rows
        // follow. The next row would have no slot to go to.
        if (++attribute_count >= USER_MODALITY_MAX_GROUPS) {
            norva_log_error() << name << ": total number of modalities limit exceeded" << norva_log_eol;
            stmt.close();
            return -1;
        }
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    // Must come before the rebuild, which only adds names; modalities of the previous read would
    // otherwise stay listed.
    if (empty_regroup_list() != 0) {
        norva_log_error() << name << ": could not empty regroup list" << norva_log_eol;
        return -1;
    }
    if (build_regroup_list() != 0) {
        norva_log_error() << name << ": could not build regroup list" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": number of modalities is " << attribute_count << norva_log_eol;
    log_time(name, timer);
    return 0;
}

// Writes one group to the database, despite the name. The row is stored under the key that was
// asked for, even if the settings come from a fallback: saving CT/CHEST when only CT/DEFAULT
// exists stores a CT/CHEST row with the CT/DEFAULT values. Delete, insert and update share one
// transaction, so a failure leaves the stored rows as they were.
int user_modality_class::save_user_info_from_database(norva_database_class* database, const char* user_id,
                                                      const norva_string_class& modality,
                                                      const norva_string_class& body_part) {
    static const char name[] = "user_modality_class::save_user_info_from_database";
    norva_timer timer;
    norva_timer_start(&timer);
    // The group to write is found before anything is deleted: a key without
    // one keeps its stored row.
    int32_t index = 0;
    if (get_attribute_index_from_modality_and_body_part(modality, body_part, index) != 0 || !attributes[index]) {
        norva_log_error() << name << ": Could not get default attributes" << norva_log_eol;
        return -1;
    }
    const user_modality_container_class& g = *attributes[index];
    const char* user = user_id ? user_id : "";
    // Builds the two letters that user_modality_read_row() takes apart, window level first: image
    // and series give "IS". A study scope is written as "S" and so comes back as series.
    const norva_string_class scope = norva_string_class(g.window_level_scope == SETTINGS_SCOPE_IMAGE ? 'I' : 'S') +
                                     (g.magnify_scope == SETTINGS_SCOPE_IMAGE ? 'I' : 'S');
    const norva_string_class flags = g.cine.flags_text();
    // Converted to text because these columns are read back as text, where an empty value means
    // the default.
    const norva_string_class exponent(g.perception_exponent), alpha(g.perception_alpha), dmax(g.dmax);
    norva_string_class format_text;
    // The count can be set to any number by set_active_formats(), so it is held to the size of the
    // row before it is used as a loop limit. A negative count writes no numbers.
    const int32_t shown = g.active_format_count < USER_MODALITY_FORMATS ? g.active_format_count : USER_MODALITY_FORMATS;
    for (int32_t i = 0; i < shown; ++i) {
        // The separator goes before each number but the first, so 3, 12 and 7 give "3:12:7" with
        // no colon at the end.
        if (i) format_text += ":";
        format_text += formats[index][i];
    }
    char modality_flags[CINE_FLAGS_LENGTH + 1];
    // The literal has to have exactly CINE_FLAGS_LENGTH characters, since the copy takes the whole
    // buffer and relies on the terminator being its last byte. Only the first two characters are
    // then given a meaning.
    std::memcpy(modality_flags, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", sizeof modality_flags);
    modality_flags[0] = g.apply_presets == 1 ? 'T' : 'F';
    modality_flags[1] = g.window_level_with_dynamic_range == 1 ? 'T' : 'F';

    odbc_transaction_class txn(database->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    // Removing the old row first makes the insert below a replacement, so a key saved twice does
    // not end up with two rows.
    int rc = qeb_run_values_change(
        name, database, txn.pool(),
        "delete from norva_display_modality_config where user_id = ? and modality =? and body_part =? and "
        "display_station = ?",
        {qeb_text_value(user), qeb_text_value(modality.text()), qeb_text_value(body_part.text()),
         qeb_text_value(k_station)});
    // The 24 values are bound by position and must stay in the order of the column list. Note that
    // the last six columns are in another order here than in the select statement.
    if (rc == 0)
        rc = qeb_run_values_change(
            name, database, txn.pool(),
            "insert into norva_display_modality_config (user_id, display_station, modality, body_part, "
            "series_presentation, feature_scope, roi, geometry, image_inversion, reorder_images,"
            "study_mode, cine_type, cine_speed, cine_flags, cine_start_percentage, max_scale_factor, active_formats, "
            "series_mode,use_exp_for_perception, perception_exp, perception_alpha, dmax,screen_format, "
            "modality_flags ) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            {qeb_text_value(user), qeb_text_value(k_station), qeb_text_value(modality.text()),
             qeb_text_value(body_part.text()), qeb_text_value(t_or_f(g.regroup_series)),
             qeb_text_value(scope.text()), qeb_text_value(t_or_f(g.roi_active)),
             qeb_text_value(t_or_f(g.geometry_active)), qeb_text_value(t_or_f(g.image_inversion_active)),
             qeb_text_value(t_or_f(g.reorder_images_active)),
             qeb_text_value(study_mode_text(g.study_startup_mode)), qeb_text_value(cine_type_text(g.cine_type)),
             qeb_number_value(g.cine_speed), qeb_text_value(flags.text()),
             qeb_number_value(g.cine.member(3)), qeb_text_value(g.max_scale_factor.text()),
             qeb_number_value(g.active_format_count),
             qeb_text_value(g.series_startup_mode == 1 ? "S" : "D"),
             qeb_text_value(t_or_f(g.use_exponent_for_perception)), qeb_text_value(exponent.text()),
             qeb_text_value(alpha.text()), qeb_text_value(dmax.text()), qeb_text_value(format_text.text()),
             qeb_text_value(modality_flags)});
    // Regrouping is shared by a whole modality, so the flag is copied to the user's rows for its
    // other body parts as well. This reaches the stored rows only; other groups in memory keep
    // their own flag until the next read.
    if (rc == 0)
        rc = qeb_run_values_change(name, database, txn.pool(),
                               "update norva_display_modality_config set series_presentation = ? where user_id=? and "
                               "modality =? and display_station = ?",
                               {qeb_text_value(t_or_f(g.regroup_series)), qeb_text_value(user),
                                qeb_text_value(modality.text()), qeb_text_value(k_station)});
    if (rc != 0 || txn.commit() != 0) return -1;  // an open transaction rolls back as it ends
    log_time(name, timer);
    return 0;
}

// --- single settings ---------------------------------------------------------------------

int user_modality_class::group_to_change(const char* name, const norva_string_class& modality,
                                         const norva_string_class& body_part, user_modality_container_class*& group,
                                         int32_t& index) {
    // Used for changes: it takes the exact group, or creates one from the defaults, so a setter
    // for CT/CHEST can't alter CT/DEFAULT. The creation runs only when the search fails. group is
    // a borrowed pointer into the table, and index also selects the matching row of formats.
    if (!find_attribute_for_modality_and_body_part(modality, body_part, index) &&
        create_attribute_for_modality_and_body_part(modality, body_part, index) != 0) {
        norva_log_error() << name << ": could not create attribute container " << norva_log_eol;
        return -1;
    }
    group = attributes[index].get();
    if (!group) {
        norva_log_error() << name << ": container class was NULL" << norva_log_eol;
        return -1;
    }
    return 0;
}

int user_modality_class::group_to_read(const char* name, const norva_string_class& modality,
                                       const norva_string_class& body_part,
                                       const user_modality_container_class*& group, int32_t& index) const {
    // Used for reading: it accepts a fallback group and creates nothing. The group comes back
    // const because it may be shared by other keys.
    if (get_attribute_index_from_modality_and_body_part(modality, body_part, index) != 0) {
        norva_log_error() << name << ": could not attribute index from modality and body part for " << modality
                          << " " << body_part << norva_log_eol;
        return -1;
    }
    group = attributes[index].get();
    if (!group) {
        norva_log_error() << name << ": container class was NULL" << norva_log_eol;
        return -1;
    }
    return 0;
}

// The common frame of the setters: set is called with the group and its index, and only when a
// group was found or made. It reports nothing back, so values that can be wrong must be checked
// before this call.
template <class F>
int user_modality_class::change(const char* name, const norva_string_class& modality,
                                const norva_string_class& body_part, F set) {
    user_modality_container_class* g = nullptr;
    int32_t index = 0;
    if (group_to_change(name, modality, body_part, g, index) != 0) return -1;
    set(*g, index);
    return 0;
}

// The common frame of the getters. Unlike in change(), get returns the status, so it can still
// refuse, for example a bad format position. When no group is found get is not run and the
// caller's outputs keep their values.
template <class F>
int user_modality_class::answer(const char* name, const norva_string_class& modality,
                                const norva_string_class& body_part, F get) const {
    const user_modality_container_class* g = nullptr;
    int32_t index = 0;
    if (group_to_read(name, modality, body_part, g, index) != 0) return -1;
    return get(*g, index);
}

// Puts a format number at one position of the key's row, extending the active count if needed.
// With 2 active formats, setting position 5 makes the count 6, and positions 2 to 4 become active
// with whatever numbers the row already held. Filling positions in rising order avoids that.
int user_modality_class::modify_format_info_for_format_using_index(const norva_string_class& modality,
                                                                   const norva_string_class& body_part,
                                                                   int32_t position, int32_t format_number) {
    static const char name[] = "user_modality_class::modify_format_info_for_format_using_index";
    // Checked before the group is looked up, so a bad position does not leave a newly created
    // group behind.
    if (position < 0 || position >= USER_MODALITY_FORMATS) {
        norva_log_error() << name << ": invalid position " << position << norva_log_eol;
        return -1;
    }
    user_modality_container_class* g = nullptr;
    int32_t index = 0;
    if (group_to_change(name, modality, body_part, g, index) != 0) return -1;
    formats[index][position] = format_number;
    if (position >= g->active_format_count) g->active_format_count = position + 1;
    return 0;
}

// Changes the flag and then rebuilds the regroup list, which is derived from all groups. The
// modality leaves the list only when none of its groups has the flag at 1: turning off CT/CHEST
// keeps CT listed while CT/DEFAULT is still on.
int user_modality_class::set_regroup_series(const norva_string_class& modality, const norva_string_class& body_part,
                                            int32_t value) {
    static const char name[] = "user_modality_class::set_regroup_series";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.regroup_series = value;
        norva_log_info() << name << (value == 1 ? ": set regrouping on for " : ": set regrouping off for ")
                         << modality << norva_log_eol;
        // Emptying first is what lets a modality disappear, since the rebuild does not remove
        // names.
        empty_regroup_list();
        build_regroup_list();
    });
}

// The scope is stored without a check; window_level_scope() replaces a value out of range when it
// is asked for.
int user_modality_class::set_window_level_scope(const norva_string_class& modality,
                                                const norva_string_class& body_part, int32_t scope) {
    static const char name[] = "user_modality_class::set_window_level_scope";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.window_level_scope = scope;
    });
}

// A study scope lasts only as long as the group stays in memory, because the saved row has letters
// for image and series alone.
int user_modality_class::set_magnify_scope(const norva_string_class& modality, const norva_string_class& body_part,
                                           int32_t scope) {
    static const char name[] = "user_modality_class::set_magnify_scope";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.magnify_scope = scope;
    });
}

// A type other than rock, loop or none is accepted here but saved as an empty text.
int user_modality_class::set_cine_type(const norva_string_class& modality, const norva_string_class& body_part,
                                       int32_t type) {
    static const char name[] = "user_modality_class::set_cine_type";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.cine_type = type;
    });
}

namespace {

// Tenths of a speed, cut toward zero and held within 32 bits.
int32_t speed_in_tenths(float speed) {
    // Converting a float outside the integer range is undefined in C++, so NaN and the limits are
    // handled before the cast. NaN is the one value that differs from itself. 2147483520 is the
    // largest float below 2 to the power 31, which makes it the last value worth comparing with.
    // An ordinary 12.5 gives 125, and 2.55 gives 25 because the rest is cut off.
    const float tenths = speed * 10.0f;
    if (!(tenths == tenths)) return 0;
    if (tenths >= 2147483520.0f) return INT32_MAX;
    if (tenths <= -2147483520.0f) return INT32_MIN;
    return static_cast<int32_t>(tenths);
}

}  // namespace

// Stores whole tenths, the unit of the database column, so finer steps are lost: 2.55 is answered
// as 2.5 afterwards.
int user_modality_class::set_cine_speed(const norva_string_class& modality, const norva_string_class& body_part,
                                        float speed) {
    static const char name[] = "user_modality_class::set_cine_speed";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.cine_speed = speed_in_tenths(speed);
    });
}

int user_modality_class::set_study_startup_mode(const norva_string_class& modality,
                                                const norva_string_class& body_part, int32_t mode) {
    static const char name[] = "user_modality_class::set_study_startup_mode";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.study_startup_mode = mode;
    });
}

int user_modality_class::set_series_startup_mode(const norva_string_class& modality,
                                                 const norva_string_class& body_part, int32_t mode) {
    static const char name[] = "user_modality_class::set_series_startup_mode";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.series_startup_mode = mode;
    });
}

// The factor stays a text from the row to the caller and back; nothing here converts or checks it.
int user_modality_class::set_max_scale_factor(const norva_string_class& modality,
                                              const norva_string_class& body_part, const norva_string_class& factor) {
    static const char name[] = "user_modality_class::set_max_scale_factor";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.max_scale_factor = factor;
        norva_log_info() << name << ": max scale factor " << factor << norva_log_eol;
    });
}

// Changes the count without touching the numbers, so lowering it hides the later positions and
// raising it again brings them back. The count is not held to the row size here, which is why code
// that walks or indexes the row also tests USER_MODALITY_FORMATS.
int user_modality_class::set_active_formats(const norva_string_class& modality, const norva_string_class& body_part,
                                            int32_t count) {
    static const char name[] = "user_modality_class::set_active_formats";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.active_format_count = count;
        norva_log_info() << name << ": active formats " << count << norva_log_eol;
    });
}

int user_modality_class::set_apply_presets(const norva_string_class& modality, const norva_string_class& body_part,
                                           int32_t value) {
    static const char name[] = "user_modality_class::set_apply_presets";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.apply_presets = value;
        norva_log_info() << name << ": apply presets " << value << norva_log_eol;
    });
}

// Sets the four values together, so that a key which had no group takes none of them from the
// group it was copied from.
int user_modality_class::set_presentation_lut(const norva_string_class& modality,
                                              const norva_string_class& body_part, float perception_exponent,
                                              float perception_alpha, int32_t use_exponent, float dmax) {
    static const char name[] = "user_modality_class::set_presentation_lut";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.perception_exponent = perception_exponent;
        g.perception_alpha = perception_alpha;
        g.use_exponent_for_perception = use_exponent;
        g.dmax = dmax;
    });
}

// Replaces all members at once, the start percentage in member 3 included. To change a single
// flag, fetch the settings with get_cine_settings() first and hand them back altered.
int user_modality_class::set_cine_settings(const norva_string_class& modality, const norva_string_class& body_part,
                                           const cine_settings& settings) {
    static const char name[] = "user_modality_class::set_cine_settings";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.cine = settings;
    });
}

int user_modality_class::set_window_level_with_dynamic_range(const norva_string_class& modality,
                                                             const norva_string_class& body_part, int32_t value) {
    static const char name[] = "user_modality_class::set_window_level_with_dynamic_range";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        g.window_level_with_dynamic_range = value;
        norva_log_info() << name << ": window_level_with_dynamic_range " << value << norva_log_eol;
    });
}

// Gives the format number at a position of the group that answers for the key, which may be a
// fallback group. format_number is left alone when the position is refused.
int user_modality_class::get_index_info_for_format(const norva_string_class& modality,
                                                   const norva_string_class& body_part, int32_t position,
                                                   int32_t& format_number) const {
    static const char name[] = "user_modality_class::get_index_info_for_format";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t index) {
        // Both limits are needed: the active count says which positions are in use, and
        // USER_MODALITY_FORMATS guards the array when that count was set higher than its size.
        if (position < 0 || position >= g.active_format_count || position >= USER_MODALITY_FORMATS) {
            norva_log_error() << name << ": invalid format number" << position << norva_log_eol;
            return -1;
        }
        format_number = formats[index][position];
        return 0;
    });
}

// Finds the layout a monitor should show for one position of the key's formats. It loads the
// format table if there is none, replaces an unknown format, and uses the layout of screen 0 when
// the format does not cover the monitor. For a format of 2 monitors asked for monitor 3, layout
// holds the division of screen 0, monitor_used is 0 and layout->screen is 3. Returns -1 when no
// layout can be had.
int user_modality_class::get_format_from_modality(const norva_string_class& modality,
                                                  const norva_string_class& body_part, int32_t monitor,
                                                  int32_t position, norva_ref_ptr<screen_format_record_class>& layout,
                                                  int32_t& monitor_used) const {
    static const char name[] = "user_modality_class::get_format_from_modality";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t index) {
        // Tested against the row size only, not the active count, so an inactive position still
        // answers with the number it holds.
        if (position < 0 || position >= USER_MODALITY_FORMATS) {
            norva_log_error() << name << ": invalid format number" << position << norva_log_eol;
            return -1;
        }
        int32_t format = formats[index][position];
        screen_format_class* table = station_screen_formats();
        if (!table) {
            // The table is loaded on first need and then becomes the program's shared one. fresh
            // owns it while it is being read, so a failed read releases it again and the next call
            // starts over.
            norva_ref_ptr<screen_format_class> fresh(new screen_format_class);
            if (!database_ || fresh->read_all_screen_formats_from_database(database_) != 0) {
                norva_log_error() << name << ": could no read screen format info from database " << norva_log_eol;
                return -1;
            }
            // Must happen before fresh goes out of scope: from here on the station's reference
            // keeps the table alive, and the plain pointer in table relies on it.
            set_station_screen_formats(fresh.get());
            table = fresh.get();
        }
        int32_t monitors = 0;
        // Two outcomes differ here. A result other than 0 means the table has no such format; 0
        // with an empty layout means the format exists but does not include this monitor, which is
        // dealt with further down.
        if (table->parse_screen_format_info(monitor, format, monitors, layout) != 0) {
            // A format the table refused (or never had) would leave the
            // display down: the group's first format the table has stands
            // in, else the table's first.
            norva_log_error() << name << ": couldn't find screen format index: " << format << norva_log_eol;
            // format is overwritten during the search, so the number asked for is kept for the log
            // lines.
            const int32_t asked = format;
            bool found = false;
            // Stops at the first format the table knows, leaving its number in format and its
            // record in layout. The row size is tested as well because the count may exceed it.
            for (int32_t p = 0; p < g.active_format_count && p < USER_MODALITY_FORMATS && !found; ++p) {
                format = formats[index][p];
                found = table->parse_screen_format_info(monitor, format, monitors, layout) == 0;
            }
            if (!found) {
                // The list gets references to the entries, so the index is copied out of the first
                // one before the references are dropped. An empty table gives -1, which ends the
                // search just below.
                norva_list_class all;
                table->get_screen_format_list(all);
                norva_iterator_class it(all);
                format = it.next() ? norva_ref_list_element<screen_format_entry>(it.node())->format_index : -1;
                norva_ref_list_clear<screen_format_entry>(all);
                if (format < 0 || table->parse_screen_format_info(monitor, format, monitors, layout) != 0) {
                    norva_log_error() << name << ": no screen format can stand in for " << asked << norva_log_eol;
                    return -1;
                }
            }
            norva_log_error() << name << ": screen format " << format << " shown instead of " << asked
                              << norva_log_eol;
        }
        // An empty layout means the format has fewer monitors than the one asked for. Screen 0 is
        // then used, and monitor_used tells the caller which screen the division really came from.
        if (layout) {
            monitor_used = monitor;
        } else {
            monitor_used = 0;
            if (table->parse_screen_format_info(0, format, monitors, layout) != 0) {
                norva_log_error() << name << ": couldn't find screen format index: " << format << norva_log_eol;
                return -1;
            }
            // The format may have no usable screen 0 either, and the line after this block would
            // then follow a null pointer.
            if (!layout) {
                norva_log_error() << name << ": no screens configured is format,  format index: " << format
                                  << norva_log_eol;
                return -1;
            }
        }
        // The record was made new for this call, so changing its screen does not alter the table.
        // It matters when screen 0 stood in, as the record would otherwise name the wrong monitor.
        layout->screen = monitor;
        return 0;
    });
}

// Answers from the group's own flag, falling back as usual. It does not consult regroup_list,
// which covers a modality as a whole.
int user_modality_class::regroup_series(const norva_string_class& modality, const norva_string_class& body_part,
                                        int32_t& value) const {
    static const char name[] = "user_modality_class::regroup_series";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        value = g.regroup_series;
        norva_log_info() << name << (value == 1 ? ": set regrouping on for " : ": set regrouping off for ")
                         << modality << norva_log_eol;
        return 0;
    });
}

namespace {

// A stored scope outside 0 to 2 answers as series.
void answer_scope(const char* name, int32_t stored, int32_t& scope) {
    // The range test relies on image and study being the lowest and highest of the scope values.
    // The caller gets a scope it can use in either case, and the bad stored value stays as it is.
    if (stored < SETTINGS_SCOPE_IMAGE || stored > SETTINGS_SCOPE_STUDY) {
        norva_log_error() << name << ": invalid value for scope " << stored << norva_log_eol;
        scope = SETTINGS_SCOPE_SERIES;
        return;
    }
    scope = stored;
}

}  // namespace

int user_modality_class::window_level_scope(const norva_string_class& modality, const norva_string_class& body_part,
                                            int32_t& scope) const {
    // Set before the lookup, so the caller has a usable scope even when the result is -1. Other
    // getters in this group, such as roi_active(), leave their output untouched on failure.
    scope = SETTINGS_SCOPE_SERIES;
    static const char name[] = "user_modality_class::window_level_scope";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        answer_scope(name, g.window_level_scope, scope);
        return 0;
    });
}

int user_modality_class::magnify_scope(const norva_string_class& modality, const norva_string_class& body_part,
                                       int32_t& scope) const {
    // The same default as for window level: series is in place before the lookup can fail.
    scope = SETTINGS_SCOPE_SERIES;
    static const char name[] = "user_modality_class::magnify_scope";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        answer_scope(name, g.magnify_scope, scope);
        return 0;
    });
}

// Like the other on and off getters that follow, this hands out the stored number as it is and
// changes value only when a group was found.
int user_modality_class::roi_active(const norva_string_class& modality, const norva_string_class& body_part,
                                    int32_t& value) const {
    static const char name[] = "user_modality_class::roi_active";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        value = g.roi_active;
        norva_log_info() << name << (value ? ": enable roi" : ": disable roi") << norva_log_eol;
        return 0;
    });
}

int user_modality_class::geometry_active(const norva_string_class& modality, const norva_string_class& body_part,
                                         int32_t& value) const {
    static const char name[] = "user_modality_class::geometry_active";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        value = g.geometry_active;
        norva_log_info() << name << (value ? ": enable geometry" : ": disable geometry") << norva_log_eol;
        return 0;
    });
}

int user_modality_class::image_inversion_active(const norva_string_class& modality,
                                                const norva_string_class& body_part, int32_t& value) const {
    static const char name[] = "user_modality_class::image_inversion_active";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        value = g.image_inversion_active;
        norva_log_info() << name << (value ? ": enable image inversion" : ": disable image inversion")
                         << norva_log_eol;
        return 0;
    });
}

int user_modality_class::reorder_images_active(const norva_string_class& modality,
                                               const norva_string_class& body_part, int32_t& value) const {
    static const char name[] = "user_modality_class::reorder_images_active";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        value = g.reorder_images_active;
        norva_log_info() << name << (value ? ": enable image reorder" : ": disable image reorder") << norva_log_eol;
        return 0;
    });
}

int user_modality_class::cine_type(const norva_string_class& modality, const norva_string_class& body_part,
                                   int32_t& type) const {
    static const char name[] = "user_modality_class::cine_type";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        type = g.cine_type;
        norva_log_info() << name << (type == CINE_TYPE_ROCK ? ": default to ROCK" : ": default to LOOP")
                         << norva_log_eol;
        return 0;
    });
}

int user_modality_class::cine_speed(const norva_string_class& modality, const norva_string_class& body_part,
                                    float& speed) const {
    static const char name[] = "user_modality_class::cine_speed";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        // Undoes the tenths of set_cine_speed(): a stored 125 is answered as 12.5.
        speed = static_cast<float>(g.cine_speed * 0.1);
        norva_log_info() << name << ": cine speed " << speed << norva_log_eol;
        return 0;
    });
}

int user_modality_class::study_startup_mode(const norva_string_class& modality, const norva_string_class& body_part,
                                            int32_t& mode) const {
    static const char name[] = "user_modality_class::study_startup_mode";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        mode = g.study_startup_mode;
        return 0;
    });
}

int user_modality_class::series_startup_mode(const norva_string_class& modality,
                                             const norva_string_class& body_part, int32_t& mode) const {
    static const char name[] = "user_modality_class::series_startup_mode";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        mode = g.series_startup_mode;
        norva_log_info() << name << (mode == 0 ? ": startup consecutive" : ": startup overflow") << norva_log_eol;
        return 0;
    });
}

int user_modality_class::max_scale_factor(const norva_string_class& modality, const norva_string_class& body_part,
                                          norva_string_class& factor) const {
    static const char name[] = "user_modality_class::max_scale_factor";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        factor = g.max_scale_factor;
        norva_log_info() << name << ": max scale factor " << factor << norva_log_eol;
        return 0;
    });
}

// The number may be larger than USER_MODALITY_FORMATS if it was set so;
// get_index_info_for_format() refuses positions beyond the array in that case.
int user_modality_class::active_formats(const norva_string_class& modality, const norva_string_class& body_part,
                                        int32_t& count) const {
    static const char name[] = "user_modality_class::active_formats";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        count = g.active_format_count;
        norva_log_info() << name << ": active formats " << count << norva_log_eol;
        return 0;
    });
}

// Returns the setting itself rather than a status, so -1 for a missing group must be told apart
// from on; a plain test for non-zero would take it as on.
int user_modality_class::apply_presets(const norva_string_class& modality, const norva_string_class& body_part) const {
    static const char name[] = "user_modality_class::apply_presets";
    const user_modality_container_class* g = nullptr;
    int32_t index = 0;
    if (group_to_read(name, modality, body_part, g, index) != 0) return -1;
    return g->apply_presets;
}

int user_modality_class::get_cine_settings(const norva_string_class& modality, const norva_string_class& body_part,
                                           cine_settings& settings) const {
    static const char name[] = "user_modality_class::get_cine_settings";
    return answer(name, modality, body_part, [&](const user_modality_container_class& g, int32_t) {
        settings = g.cine;
        return 0;
    });
}

// Goes through change() although it only reads, so a key without its own group gets one here. That
// is why the method is not const, and it returns -1 when the group table is full.
int user_modality_class::presentation_lut(const norva_string_class& modality, const norva_string_class& body_part,
                                          float& perception_exponent, float& perception_alpha, int32_t& use_exponent,
                                          float& dmax) {
    static const char name[] = "user_modality_class::presentation_lut";
    return change(name, modality, body_part, [&](user_modality_container_class& g, int32_t) {
        perception_exponent = g.perception_exponent;
        perception_alpha = g.perception_alpha;
        use_exponent = g.use_exponent_for_perception;
        dmax = g.dmax;
    });
}

// Returns the setting itself, or -1 on failure. Like presentation_lut() it uses the lookup for
// changes, so asking about a new key adds a group copied from its defaults.
int user_modality_class::window_level_with_dynamic_range(const norva_string_class& modality,
                                                         const norva_string_class& body_part) {
    static const char name[] = "user_modality_class::window_level_with_dynamic_range";
    user_modality_container_class* g = nullptr;
    int32_t index = 0;
    if (group_to_change(name, modality, body_part, g, index) != 0) return -1;
    return g->window_level_with_dynamic_range;
}

// --- the user's toolbars ------------------------------------------------------------------------

const char* modality_toolbar_type_text(int32_t type) {
    // The texts stored in the toolbar_type column. Any code other than 1, 2 and 4 becomes "none",
    // so a toolbar saved with type 3 comes back as type 0.
    switch (type) {
    case 1:
        return "context";
    case 2:
        return "main";
    case 4:
        return "cine";
    default:
        return "none";
    }
}

int32_t modality_toolbar_type_code(const char* text) {
    // Searches through modality_toolbar_type_text(), so the two directions can't drift apart; a
    // new type has to be added to this list as well as to the switch. Null, "none" and unknown
    // texts give 0.
    for (int32_t type : {1, 2, 4})
        if (text && std::strcmp(text, modality_toolbar_type_text(type)) == 0) return type;
    return 0;
}

namespace {

// The text cut to at most max bytes, never inside a character.
norva_string_class cut_text(const char* text, size_t max) {
    // Gives the toolbar keys in memory the same length limits as the column buffers used for
    // reading, so a long name still matches after a reload. A null text counts as empty.
    const std::string_view t(text ? text : "");
    return norva_string_class(std::string(t.substr(0, port::utf8_cut(t, max))));
}

}  // namespace

// Exact match on modality, body part and type, first entry first. It neither falls back to DEFAULT
// nor looks at modality_only, so a caller that wants either must pass the replaced body part
// itself.
int32_t user_modality_class::find_toolbar(const norva_string_class& modality, const norva_string_class& body_part,
                                          int32_t toolbar_type) const {
    for (int32_t i = 0; i < toolbar_entry_count; ++i) {
        const modality_toolbar_entry& e = toolbar_entries[i];
        if (e.body_part == body_part && e.modality == modality && e.toolbar_type == toolbar_type) return i;
    }
    return -1;
}

// Reads the user's toolbars for this station and then the buttons on them, in two statements. The
// old entries are dropped once the first statement is bound and the old buttons once the second
// is, so a failure between them leaves new entries beside old buttons. Borrowed toolbars go too,
// and lend_missing_toolbars() has to be called again after a reload.
int user_modality_class::read_toolbar_info_from_database(norva_database_class* database, const char* user_id,
                                                          const char*) {
    static const char name[] = "user_modality_class::read_toolbar_info_from_database";
    norva_timer timer;
    norva_timer_start(&timer);
    norva_string_class text =
        "select modality, body_part, toolbar_type, toolbar_id from norva_display_modality_toolbar where user_id=? and "
        "display_station=?";
    if (modality_only) text += " and body_part='DEFAULT'";
    odbc_stmt_class stmt(database->get_dbc());
    if (qeb_execute(database, stmt, text.text(), {qeb_text_value(user_id), qeb_text_value(k_station)}) !=
        0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    layout_text_column<MODALITY_TOOLBAR_MODALITY_MAX> modality;
    layout_text_column<MODALITY_TOOLBAR_BODY_PART_MAX> body_part;
    layout_text_column<MODALITY_TOOLBAR_BODY_PART_MAX> type;
    layout_int_column id;
    if (modality.bind(stmt, 1) != 0 || body_part.bind(stmt, 2) != 0 || type.bind(stmt, 3) != 0 ||
        id.bind(stmt, 4) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    toolbar_entry_count = 0;
    // Tested before each fetch, so a row is never read without a slot for it.
    while (toolbar_entry_count < MODALITY_TOOLBAR_MAX) {
        modality.clear();
        body_part.clear();
        type.clear();
        id.clear();
        const int rc = qeb_fetch_row(name, stmt);
        if (rc == 0) break;
        if (rc < 0) {
            stmt.close();
            return -1;
        }
        modality_toolbar_entry& e = toolbar_entries[toolbar_entry_count++];
        // Resets the slot first, so that nothing of the toolbar it held before, such as the
        // borrowed mark, is carried over.
        e = modality_toolbar_entry();
        e.toolbar_id = id.value();
        e.modality = modality.value();
        e.body_part = body_part.value();
        e.toolbar_type = modality_toolbar_type_code(type.value());
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    // A full table is treated as an error even if exactly that many rows exist, as the loop
    // stopped without learning whether more follow. The buttons are not read in that case.
    if (toolbar_entry_count == MODALITY_TOOLBAR_MAX) {
        norva_log_error() << name << ": Maximum number of Modality toolbars" << norva_log_eol;
        return -1;
    }
    // The buttons of exactly the toolbars just read, chosen by the same
    // bound conditions (a list of their ids would need a marker each).
    norva_string_class buttons_text =
        "select norva_display_toolbar_buttons.button_id, norva_display_toolbar_buttons.button_x, "
        "norva_display_toolbar_buttons.button_y, norva_display_toolbar_buttons.toolbar_id from "
        "norva_display_toolbar_buttons where norva_display_toolbar_buttons.toolbar_id in (select toolbar_id from "
        "norva_display_modality_toolbar where user_id=? and display_station=?";
    // Goes inside the subselect, so it must be added before the closing bracket. It has to match
    // the condition of the first statement, or buttons would be read for toolbars that have no
    // entry.
    if (modality_only) buttons_text += " and body_part='DEFAULT'";
    buttons_text += ")";
    odbc_stmt_class rows(database->get_dbc());
    if (qeb_execute(database, rows, buttons_text.text(),
                       {qeb_text_value(user_id), qeb_text_value(k_station)}) != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    layout_int_column button, x, y, toolbar;
    if (button.bind(rows, 1) != 0 || x.bind(rows, 2) != 0 || y.bind(rows, 3) != 0 || toolbar.bind(rows, 4) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    // Emptied only now that the new rows are ready to be fetched, because append_buttons() would
    // find both old and new buttons of the same toolbar id.
    norva_ref_list_clear<toolbar_button_record>(button_list);
    for (;;) {
        const int rc = qeb_fetch_row(name, rows);
        if (rc == 0) break;
        if (rc < 0) {
            rows.close();
            return -1;
        }
        // The constructor takes the toolbar id first, while the select delivers it last, so the
        // arguments are in another order than the columns.
        norva_ref_list_push_back(button_list,
                                 new toolbar_button_record(toolbar.value(), button.value(), x.value(), y.value()));
    }
    if (rows.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    log_time(name, timer);
    return 0;
}

// 0 means there is no such toolbar. In modality_only mode the DEFAULT body part is asked for,
// matching the rows that were read.
int32_t user_modality_class::get_modality_toolbar_id(const norva_string_class& modality,
                                                     const norva_string_class& body_part,
                                                     int32_t toolbar_type) const {
    const int32_t i =
        find_toolbar(modality, modality_only ? norva_string_class(k_default) : body_part, toolbar_type);
    return i < 0 ? 0 : toolbar_entries[i].toolbar_id;
}

namespace {

// Adds the toolbar's buttons to out without emptying it first. The records themselves are shared,
// not copied, so a change made through one list shows in the other. from and out must be different
// lists: matching records appended to the list being walked would keep the walk from reaching its
// end.
void append_buttons(const norva_list_class& from, int32_t toolbar_id, norva_list_class& out) {
    for (norva_listable_class* n = from.first(); n && n != from.sentinel(); n = n->next()) {
        toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        if (r->toolbar_id == toolbar_id) norva_ref_list_push_back(out, r);
    }
}

}  // namespace

// The body part is used as given. -1 means no such toolbar, while 0 with nothing added means the
// toolbar has no buttons.
int user_modality_class::get_modality_toolbar_buttons(const norva_string_class& modality,
                                                      const norva_string_class& body_part, int32_t toolbar_type,
                                                      norva_list_class& out) const {
    const int32_t i = find_toolbar(modality, body_part, toolbar_type);
    if (i < 0) return -1;
    append_buttons(button_list, toolbar_entries[i].toolbar_id, out);
    return 0;
}

// Takes over the toolbars of another user's object for those keys this one lacks, and returns how
// many were added. This happens in memory only. An own toolbar wins over a lent one, and because
// each added entry is found by the next search, a key occurring twice in the source is lent once.
int32_t user_modality_class::lend_missing_toolbars(const user_modality_class& from) {
    static const char name[] = "user_modality_class::lend_missing_toolbars";
    int32_t lent = 0;
    for (int32_t i = 0; i < from.toolbar_entry_count; ++i) {
        const modality_toolbar_entry& e = from.toolbar_entries[i];
        if (find_toolbar(e.modality, e.body_part, e.toolbar_type) >= 0) continue;
        if (toolbar_entry_count >= MODALITY_TOOLBAR_MAX) {
            norva_log_error() << name << ": maximum number of toolbars reached" << norva_log_eol;
            break;
        }
        modality_toolbar_entry& mine = toolbar_entries[toolbar_entry_count++];
        mine = e;
        // Marks the entry as not the user's own; save_toolbar_entry() clears the mark once the
        // toolbar has been stored for this user.
        mine.borrowed = 1;
        // The lent buttons are the same records as the lender's, so they must not be altered as if
        // they belonged to this user alone.
        append_buttons(from.button_list, e.toolbar_id, button_list);
        ++lent;
    }
    return lent;
}

// Lets a caller walk the toolbars by index until it gets -1. The entry's buttons are added to out,
// which is not emptied here, so a caller reusing one list must clear it between calls.
int user_modality_class::get_modality_toolbar_info_from_index(norva_string_class& modality,
                                                              norva_string_class& body_part, int32_t& toolbar_type,
                                                              int32_t& toolbar_id, int32_t index,
                                                              norva_list_class& out) const {
    static const char name[] = "user_modality_class::get_modality_toolbar_info_from_index";
    if (index < 0 || index >= toolbar_entry_count) {
        norva_log_error() << name << ": toolbar index too large: " << index << norva_log_eol;
        return -1;
    }
    const modality_toolbar_entry& e = toolbar_entries[index];
    modality = e.modality;
    body_part = e.body_part;
    toolbar_type = e.toolbar_type;
    toolbar_id = e.toolbar_id;
    // An id of 0 means no toolbar, as in get_modality_toolbar_id(), so there are no buttons to
    // look for.
    if (toolbar_id) append_buttons(button_list, toolbar_id, out);
    return 0;
}

// Removes the user's stored toolbar and its buttons, then writes the new row and buttons if asked
// to, all in one transaction. Each early return leaves the transaction uncommitted, so the stored
// rows stay as they were. Suppose CT/CHEST has main toolbar 12 and 15 is saved for the same key:
// the rows of 12 go by the key, any rows of 15 this user has go by the id, and then 15 is
// inserted.
int user_modality_class::replace_toolbar_rows(const char* name, norva_database_class* database, const char* user_id,
                                              const char* modality, const char* body_part, int32_t toolbar_type,
                                              int32_t toolbar_id, bool insert, const norva_list_class* buttons,
                                              int32_t button_size) {
    odbc_transaction_class txn(database->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    // The user's rows of the id or of the key: a toolbar id never reaches
    // another user's rows.
    const char* type = modality_toolbar_type_text(toolbar_type);
    // One set of values serves both deletes, so their markers must stay in the same order.
    const std::vector<qeb_value> rows = {qeb_text_value(user_id),      qeb_text_value(k_station),
                                            qeb_number_value(toolbar_id), qeb_text_value(modality),
                                            qeb_text_value(body_part),    qeb_text_value(type)};
    // The buttons have to go first: they are found through the toolbar rows, and once the second
    // statement has removed those rows the subselect would find nothing.
    if (qeb_run_values_change(name, database, txn.pool(),
                          "delete from norva_display_toolbar_buttons where toolbar_id in (select distinct(toolbar_id) "
                          "from norva_display_modality_toolbar where user_id = ? and display_station = ? and "
                          "(toolbar_id = ? or (modality = ? and body_part = ? and toolbar_type = ?)))",
                          rows) != 0 ||
        qeb_run_values_change(name, database, txn.pool(),
                          "delete from norva_display_modality_toolbar where user_id = ? and display_station = ? and "
                          "(toolbar_id = ? or (modality = ? and body_part = ? and toolbar_type = ?))",
                          rows) != 0)
        return -1;
    if (insert &&
        qeb_run_values_change(name, database, txn.pool(),
                          "insert into norva_display_modality_toolbar (user_id,display_station, "
                          "modality,body_part,toolbar_type,toolbar_id) values (?,?,?,?,?,?)",
                          {qeb_text_value(user_id), qeb_text_value(k_station), qeb_text_value(modality),
                           qeb_text_value(body_part), qeb_text_value(type),
                           qeb_number_value(toolbar_id)}) != 0)
        return -1;
    // The buttons with their row: neither is kept without the other.
    if (buttons)
        for (norva_listable_class* n = buttons->first(); n && n != buttons->sentinel(); n = n->next()) {
            // The buttons are written under the id being saved, not the toolbar_id in the record,
            // so records taken from another toolbar can be passed in unchanged.
            const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
            if (qeb_run_values_change(name, database, txn.pool(),
                                      "insert into norva_display_toolbar_buttons "
                                      "(toolbar_id,button_id,button_x,button_y,button_size) values (?,?,?,?,?)",
                                      {qeb_number_value(toolbar_id), qeb_number_value(r->button_id),
                                       qeb_number_value(r->column), qeb_number_value(r->row),
                                       qeb_number_value(button_size)}) != 0)
                return -1;
        }
    return txn.commit() == 0 ? 0 : -1;
}

// Stores the toolbar row without buttons. The buttons stored for the replaced toolbar are deleted
// all the same, and none are written in their place.
int user_modality_class::save_modality_toolbar(norva_database_class* database, const char* user_id, const char*,
                                               const char* modality, const char* body_part, int32_t toolbar_type,
                                               int32_t toolbar_id) {
    return save_toolbar_entry("user_modality_class::save_modality_toolbar", database, user_id, modality, body_part,
                              toolbar_type, toolbar_id, nullptr, 0);
}

// Saves one toolbar in the database and then in the table of entries. The order matters: room in
// the table is checked first, the database comes next, and memory changes only after the commit,
// so the two do not drift apart when a step fails. button_list is left to the callers.
int user_modality_class::save_toolbar_entry(const char* name, norva_database_class* database, const char* user_id,
                                            const char* modality, const char* body_part, int32_t toolbar_type,
                                            int32_t toolbar_id, const norva_list_class* buttons,
                                            int32_t button_size) {
    norva_timer timer;
    norva_timer_start(&timer);
    const norva_string_class kept_modality = cut_text(modality, MODALITY_TOOLBAR_MODALITY_MAX);
    const norva_string_class kept_body_part = cut_text(body_part, MODALITY_TOOLBAR_BODY_PART_MAX);
    int32_t index = find_toolbar(kept_modality, kept_body_part, toolbar_type);
    // An unknown key is given the slot just past the last entry. The count is raised only at the
    // end, so a failed save adds nothing.
    if (index < 0) index = toolbar_entry_count;
    if (index >= MODALITY_TOOLBAR_MAX) {
        norva_log_error() << name << ": maximum number of toolbars reached" << norva_log_eol;
        return -1;
    }
    // The database gets the full texts, while the entry below keeps the cut ones, which are what a
    // later read would give.
    if (replace_toolbar_rows(name, database, user_id, modality, body_part, toolbar_type, toolbar_id, true, buttons,
                             button_size) != 0)
        return -1;
    modality_toolbar_entry& e = toolbar_entries[index];
    e.borrowed = 0;
    e.modality = kept_modality;
    e.body_part = kept_body_part;
    e.toolbar_id = toolbar_id;
    e.toolbar_type = toolbar_type;
    if (index == toolbar_entry_count) ++toolbar_entry_count;
    log_time(name, timer);
    return 0;
}

// Saves the toolbar row and makes button_records its buttons in memory; the button rows themselves
// are not written to the database here. The caller's records are shared with button_list and have
// their toolbar id changed, so they should not belong to another toolbar that is still in use.
int user_modality_class::save_modality_toolbar(norva_database_class* database, const char* user_id,
                                               const char* display_station, const char* modality,
                                               const char* body_part, int32_t toolbar_type, int32_t toolbar_id,
                                               norva_list_class& button_records) {
    static const char name[] = "user_modality_class::save_modality_toolbar";
    if (save_modality_toolbar(database, user_id, display_station, modality, body_part, toolbar_type, toolbar_id) !=
        0) {
        norva_log_error() << name << " : failed to save modality info" << norva_log_eol;
        return -1;
    }
    // The toolbar's old buttons must go before the new ones are added, since both carry the same
    // id and the loop would remove them together. It deletes the node the iterator stands on, so
    // it depends on norva_iterator_class being able to go on after that.
    norva_iterator_class it(button_list);
    while (it.next())
        if (norva_ref_list_element<toolbar_button_record>(it.node())->toolbar_id == toolbar_id)
            delete it.node()->unlink();
    for (norva_listable_class* n = button_records.first(); n && n != button_records.sentinel(); n = n->next()) {
        toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        r->toolbar_id = toolbar_id;
        norva_ref_list_push_back(button_list, r);
    }
    return 0;
}

// Saves the row and its buttons in one transaction and then replaces the toolbar's buttons in
// memory. Unlike the save_modality_toolbar overload that takes button records, it leaves the
// caller's records alone and keeps copies.
int user_modality_class::save_modality_toolbar_with_buttons(norva_database_class* database, const char* user_id,
                                                            const char* modality, const char* body_part,
                                                            int32_t toolbar_type, int32_t toolbar_id,
                                                            const norva_list_class& button_records,
                                                            int32_t button_size) {
    static const char name[] = "user_modality_class::save_modality_toolbar_with_buttons";
    if (save_toolbar_entry(name, database, user_id, modality, body_part, toolbar_type, toolbar_id, &button_records,
                           button_size) != 0)
        return -1;
    // Reached only after the commit, so a failed save leaves the buttons in memory matching the
    // stored ones.
    norva_iterator_class it(button_list);
    while (it.next())
        if (norva_ref_list_element<toolbar_button_record>(it.node())->toolbar_id == toolbar_id)
            delete it.node()->unlink();
    for (norva_listable_class* n = button_records.first(); n && n != button_records.sentinel(); n = n->next()) {
        const toolbar_button_record* r = norva_ref_list_element<toolbar_button_record>(n);
        // The copy takes the id, button and cell only; state, enabled and visible start from their
        // defaults. button_size goes to the database alone, as the record has no field for it.
        norva_ref_ptr<toolbar_button_record> kept(new toolbar_button_record(toolbar_id, r->button_id, r->column, r->row));
        norva_ref_list_push_back(button_list, kept.get());
    }
    return 0;
}

// Returns 1 when a toolbar was deleted, 0 when the key has none and -1 when the database refused.
// For a borrowed toolbar the statements reach only this user's toolbar rows, so the lender's
// toolbar row stays and the entry disappears from memory here.
int user_modality_class::delete_modality_toolbar(norva_database_class* database, const char* user_id, const char*,
                                                 const char* modality, const char* body_part, int32_t toolbar_type,
                                                 int32_t toolbar_id) {
    static const char name[] = "user_modality_class::delete_modality_toolbar";
    // The key is cut in the same way as on saving, otherwise a long name would not match its
    // entry.
    const int32_t index = find_toolbar(cut_text(modality, MODALITY_TOOLBAR_MODALITY_MAX),
                                       cut_text(body_part, MODALITY_TOOLBAR_BODY_PART_MAX), toolbar_type);
    if (index < 0) {
        norva_log_info() << name << ": could not find toolbar to delete" << norva_log_eol;
        return 0;
    }
    if (replace_toolbar_rows(name, database, user_id, modality, body_part, toolbar_type, toolbar_id, false) != 0)
        return -1;
    // The buttons stay in the list.
    for (int32_t i = index; i + 1 < toolbar_entry_count; ++i) toolbar_entries[i] = toolbar_entries[i + 1];
    // Moving the later entries down keeps their order but lowers their indexes by one. With 5
    // entries and index 1 deleted, entries 2 to 4 move to 1 to 3, slot 4 is reset and the count
    // becomes 4. An index held by a caller is therefore out of date after this.
    toolbar_entries[--toolbar_entry_count] = modality_toolbar_entry();
    return 1;
}
