/*
 * Keeps the logged-in user's wizards in a map by id and carries changes to them between that map
 * and the database. Reading empties the map and fills it level by level through one shared row
 * reader, then marks the wizards this user has switched off, so that last pass needs the levels
 * already set. Saving, deleting and switching look the id up in the map first, because the level
 * held there decides which rights are asked for and which table is changed. Saving touches the map
 * only after its transaction has committed. The user id remembered by the last reading is the one
 * written into user rows, so a reading has to come before a save or a switch.
 */
#include "tools/wizards/user_wizard.h"

#include <cstring>
#include <string>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "base/odbc_text.h"
#include "display/controller/mouse_tracker_base.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"
#include "shell/seam/write_rights.h"
#include "tools/wizards/wizard_display.h"

// Last: the ODBC headers define BOOL as a macro, which the port's window
// headers above would meet.
#include <sql.h>
#include <sqlext.h>

// --- wizard_definition ---------------------------------------------------------

int32_t wizard_script_flags(const char* script) {
    // Two characters or fewer could hold no more than the "#!" mark itself, so null and very short
    // scripts have no flags.
    if (!script || std::strlen(script) <= 2) return 0;
    // The flag line ends at the first semicolon, carriage return or line feed, so the same words
    // further down the script have no effect. For example "#!no_edit no_copy;no_disable" gives 1 +
    // 4 = 5.
    const size_t line_end = std::strcspn(script, ";\r\n");
    const std::string line(script, line_end);
    if (line.size() <= 2 || line.compare(0, 2, "#!") != 0) return 0;
    int32_t flags = 0;
    // The words are found as plain substrings from the third character on, in any order and with
    // any separator between them.
    if (line.find("no_edit", 2) != std::string::npos) flags |= WIZARD_NO_EDIT;
    if (line.find("no_disable", 2) != std::string::npos) flags |= WIZARD_NO_DISABLE;
    if (line.find("no_copy", 2) != std::string::npos) flags |= WIZARD_NO_COPY;
    return flags;
}

// Every change of script goes through here so that the cached flags cannot lag behind the text;
// null counts as an empty script and clears them.
void wizard_definition::set_script(const char* text) {
    script = text ? text : "";
    script_flags = wizard_script_flags(script.text());
}

// The wizard's own switch wins at every level. The user's switch counts only above user level, so
// a user_disabled left set on a user wizard is ignored.
int wizard_definition::is_disabled() const {
    if (disabled) return 1;
    return assignment_level != WIZARD_LEVEL_USER && user_disabled ? 1 : 0;
}

int wizard_definition::get_level_disabled() const {
    return assignment_level == WIZARD_LEVEL_USER ? disabled : user_disabled;
}

// Has to choose the same field as get_level_disabled, or a switch would be written to one place
// and read back from the other.
void wizard_definition::set_level_disabled(int32_t flag) {
    if (assignment_level == WIZARD_LEVEL_USER)
        disabled = flag;
    else
        user_disabled = flag;
}

// --- reading -------------------------------------------------------------------

namespace {

// The column order is a contract with read_level, which fetches by position 1 to 11. The text
// stops after "in" so that each reading can add its own sub-select.
const char k_select[] =
    "select wizard_id, wizard_name, wizard_description, wizard_script, wizard_group, wizard_states, wizard_bitmap, "
    "wizard_modality, wizard_body_part, user_recorded, disabled from norva_display_wizards where wizard_id in ";

// What differs between the three readings.
struct level_reading {
    // Becomes the assignment level of each definition read, since the wizard table's selected
    // columns do not carry it.
    int32_t level;
    const char* kind;        // "site", "privilege", "user"
    const char* condition;   // the sub-select
    const char* close_text;  // the close failure's words
};

const level_reading k_site = {WIZARD_LEVEL_SITE, "site", "( select wizard_id from norva_display_site_wizards )",
                              ": could not close stmt after site wizards"};
const level_reading k_privilege = {
    WIZARD_LEVEL_PRIVILEGE, "privilege",
    "( select wizard_id from norva_display_priv_wizards where privilege_level = ? )",
    ": could not close stmt for privilege wizards"};
const level_reading k_user = {WIZARD_LEVEL_USER, "user",
                              "( select wizard_id from norva_display_user_wizards where user_id = ? )",
                              ": could not close stmt for user wizards"};

// One integer column of the fetched row; a NULL keeps the value.
int read_number(odbc_stmt_class& stmt, int column, int32_t& value) {
    // The value arrives in a local first, so on a failure or a NULL the caller's default stays in
    // place.
    int32_t v = 0;
    odbc_len indicator = 0;
    if (stmt.get_data(column, SQL_C_SLONG, &v, sizeof v, &indicator) != 0) return -1;
    if (indicator != SQL_NULL_DATA) value = v;
    return 0;
}

// The flag columns hold the letters T and F; reading takes a first letter of T as set and anything
// else as not set.
const char* flag_letter(int32_t flag) { return flag ? "T" : "F"; }

}  // namespace

// The rows of one reading into the store: 0, or -1 when the statement could
// not be closed.
static int read_level(user_wizard_class& store, norva_database_class* db, const level_reading& reading,
                      const char* value) {
    static const char name[] = "user_wizard_class::read_wizard_info_from_database";
    odbc_stmt_class stmt(db->get_dbc());
    std::string text = std::string(k_select) + reading.condition;
    std::vector<qeb_value> values;
    // The site condition has no question mark and comes with a null value; the other two have one
    // each, so the number of values has to match the condition chosen.
    if (value) values.push_back(qeb_text_value(value));
    if (qeb_execute(db, stmt, text.c_str(), values) != 0) {
        norva_log_error() << name << ": error executing SQL for " << reading.kind << " wizards" << norva_log_eol;
        // A reading that cannot be executed counts as an empty level, so the remaining levels are
        // still loaded. Only a failed close further down stops the whole reading.
        return 0;
    }
    while (stmt.fetch() == 0) {
        // Each row needs an object of its own, because the store keeps a reference to it after the
        // loop moves on.
        wizard_definition_ref d(new wizard_definition);
        // These are what a NULL column leaves behind: the toolbar group, state 1 and bitmap 0.
        int32_t id = 0, group = WIZARD_GROUP_TOOLBAR, states = 1, bitmap = 0;
        norva_string_class texts[7];
        // Widths by text slot: name, description, script, modality, body part, recorded flag,
        // disabled flag. The order has to follow the slot numbers given to text_column below.
        const int32_t widths[7] = {WIZARD_NAME_WIDTH,     WIZARD_DESCRIPTION_WIDTH, WIZARD_SCRIPT_LIMIT, WIZARD_MODALITY_WIDTH,
                                   WIZARD_MODALITY_WIDTH, 2,                        2};
        bool script_whole = true;
        // Columns count from 1, so 0 means none failed; with several failures the last one is
        // logged.
        int failed_column = 0;
        auto number = [&](int column, int32_t& target) {
            if (read_number(stmt, column, target) != 0) failed_column = column;
        };
        auto text_column = [&](int column, int slot) {
            // Only the script slot asks whether the text came through whole, as only there does a
            // cut text make the row unusable.
            if (odbc_read_text(stmt, column, widths[slot], texts[slot], slot == 2 ? &script_whole : nullptr) != 0)
                failed_column = column;
        };
        // Columns are fetched in ascending order, which ODBC drivers may insist on for data read
        // piece by piece.
        number(1, id);
        text_column(2, 0);
        text_column(3, 1);
        text_column(4, 2);
        number(5, group);
        number(6, states);
        number(7, bitmap);
        text_column(8, 3);
        text_column(9, 4);
        text_column(10, 5);
        text_column(11, 6);
        if (failed_column)
            norva_log_debug() << name << ": could not bind " << reading.kind << " wizard value " << failed_column
                              << norva_log_eol;
        // Half a script must not enter the store, where it could be run or saved back over the
        // complete one. The id was read first, so the line can name the wizard.
        if (!script_whole) {
            norva_log_error() << name << ": the script of wizard " << id << " is longer than " << WIZARD_SCRIPT_LIMIT
                              << " characters, wizard skipped" << norva_log_eol;
            continue;
        }
        // The id has to be set before add_wizard_to_map, which files the definition under it.
        d->set_id(id);
        d->set_name(texts[0].text());
        d->set_description(texts[1].text());
        d->set_script(texts[2].text());
        d->set_group(group);
        d->set_states(states);
        d->set_bitmap(bitmap);
        d->set_modality(texts[3].text());
        d->set_body_part(texts[4].text());
        d->set_recorded_by_user(texts[5].first_char() == 'T' ? 1 : 0);
        d->set_disabled(texts[6].first_char() == 'T' ? 1 : 0);
        d->set_assignment_level(reading.level);
        store.add_wizard_to_map(d);
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << reading.close_text << norva_log_eol;
        return -1;
    }
    return 0;
}

int user_wizard_class::read_wizard_info_from_database(norva_database_class* db, norva_string_class user) {
    static const char name[] = "user_wizard_class::read_wizard_info_from_database";
    norva_timer timer;
    norva_timer_start(&timer);
    // Kept for later calls: saving and switching write this id into the user's rows.
    user_id = user;
    // Emptied before the database is checked, so a call without one leaves an empty store and not
    // the previous user's wizards.
    wizards.clear();
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    // The order of the three readings sets precedence, since a later definition replaces an
    // earlier one of the same id. If 5003 is both a site and a user wizard, the user's is the one
    // that stays.
    if (read_level(*this, db, k_site, nullptr) != 0) return -1;

    norva_string_class level;
    user_display_config_class* profile = current_user_profile().get();
    // Without a privilege level only that one reading is left out; site and user wizards still
    // load.
    if (!profile || profile->get_string_setting(level) != 0)
        norva_log_debug() << name << ": could not get user privilege level" << norva_log_eol;
    else if (read_level(*this, db, k_privilege, level.text()) != 0)
        return -1;

    if (read_level(*this, db, k_user, user_id.text()) != 0) return -1;

    // Runs after all the levels, because it can only mark wizards already in the map; a disabled
    // row for any other id is passed over.
    odbc_stmt_class stmt(db->get_dbc());
    if (qeb_execute(db, stmt, "select wizard_id from norva_display_disabled_wizards where user_id = ?",
                       {qeb_text_value(user_id.text())}) != 0) {
        norva_log_error() << name << ": error executing SQL for disabled wizards" << norva_log_eol;
    } else {
        while (stmt.fetch() == 0) {
            int32_t id = 0;
            if (read_number(stmt, 1, id) != 0) {
                norva_log_debug() << name << ": could not bind disabled wizard value 1" << norva_log_eol;
                continue;
            }
            auto it = wizards.find(id);
            // The level decides the field: for a site or privilege wizard the row sets the user's
            // switch and leaves the wizard's own alone.
            if (it != wizards.end()) it->second->set_level_disabled(1);
        }
        if (stmt.close() != 0) {
            norva_log_error() << name << ": could not close stmt for disabled wizards" << norva_log_eol;
            // The wizards and switches read so far stay in the store although the caller gets -1.
            return -1;
        }
    }
    norva_timer_stop(&timer);
    timing_stream() << name << ":(LOADING WIZARDS): TIME " << static_cast<long long>(norva_timer_elapsed_ms(&timer))
                    << norva_log_eol;
    return 0;
}

// --- changes -------------------------------------------------------------------

namespace {

// Indexed by wizard_assignment_level, 1 to 3. Entry 0 is a filler, so callers check the range
// before indexing.
const char* const k_assignment_tables[] = {nullptr, "norva_display_user_wizards", "norva_display_priv_wizards",
                                           "norva_display_site_wizards"};

// One change on the pool; its log lines name the table. 0, or -1 after
// the line (execution failures at error level, close failures at debug).
int run_change(const char* name, norva_database_class* db, odbc_dbc_class* pool, const std::string& text,
               const std::vector<qeb_value>& values, const char* execute_words, const char* table) {
    // The statement runs on the connection passed in, not on the one of db. That lets the same
    // helper work alone or inside a transaction, and a caller with a transaction has to pass its
    // pool or the change would fall outside it.
    odbc_stmt_class stmt(pool);
    if (qeb_execute(db, stmt, text.c_str(), values) != 0) {
        norva_log_error() << name << execute_words << table << norva_log_eol;
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_debug() << name << ": could not close stmt for " << table << norva_log_eol;
        // A failed close counts as a failed change, which makes a surrounding transaction roll
        // back.
        return -1;
    }
    return 0;
}

// The rows of an id: the wizard, its assignment row of the level and the
// users' disabled rows. Every statement runs; -1 when any failed.
int delete_rows(const char* name, norva_database_class* db, odbc_dbc_class* pool, int32_t id, int32_t level) {
    // Works with or without a transaction: saving rolls everything back on -1, while deleting
    // keeps whatever succeeded.
    const char* const removing = ": could not execute SQL to remove wizard from ";
    int rc = run_change(name, db, pool, "delete from norva_display_wizards where wizard_id = ?",
                        {qeb_number_value(id)}, removing, "norva_display_wizards");
    // The level has to be the one the wizard is stored under, as it picks the assignment table; a
    // level outside 1 to 3 leaves the assignment tables alone.
    if (level >= WIZARD_LEVEL_USER && level <= WIZARD_LEVEL_SITE) {
        const char* table = k_assignment_tables[level];
        if (run_change(name, db, pool, std::string("delete from ") + table + " where wizard_id = ?",
                       {qeb_number_value(id)}, removing, table) != 0)
            rc = -1;
    }
    if (run_change(name, db, pool, "delete from norva_display_disabled_wizards where wizard_id = ?",
                   {qeb_number_value(id)}, removing, "norva_display_disabled_wizards") != 0)
        rc = -1;
    return rc;
}

bool fits(const char* name, const char* what, const norva_string_class& text, int32_t width, int32_t id) {
    // The limit itself is allowed: a name of 32 characters passes and one of 33 is refused, not
    // shortened.
    if (text.length() <= width) return true;
    norva_log_error() << name << ": the " << what << " of wizard " << id << " is longer than " << width
                      << " characters, not saved" << norva_log_eol;
    return false;
}

}  // namespace

int user_wizard_class::may_change_level(const char* name, int32_t level) const {
    // Anything but the two shared levels passes without a check, so a user's own wizards need no
    // right.
    if (level != WIZARD_LEVEL_PRIVILEGE && level != WIZARD_LEVEL_SITE) return 1;
    const bool site = level == WIZARD_LEVEL_SITE;
    const int32_t mode = site ? MODE_SITE_WIZARDS : MODE_PRIVILEGE_WIZARDS;
    const char* what = site ? "change site wizards" : "change privilege wizards";
    study_tree_ref study;
    get_selected_study_tree_for_screen(0, study);
    // With no study selected on screen 0 the check is still made, with a null view, so that the
    // refusal is logged under the caller's name.
    if (!study) return check_write_right(name, mode, nullptr, what);
    study_access_view_class view(*study);
    return check_write_right(name, mode, &view, what);
}

int user_wizard_class::save_wizard_to_database(norva_database_class* db, wizard_definition_ref definition) {
    static const char name[] = "user_wizard_class::save_wizard_to_database";
    if (!db || !definition) {
        norva_log_error() << name << ": no database or wizard" << norva_log_eol;
        return -1;
    }
    const int32_t id = definition->get_id();
    const int32_t level = definition->get_assignment_level();
    // Trimmed copies are measured and written; the caller's definition keeps its blanks.
    norva_string_class modality = definition->get_modality(), body_part = definition->get_body_part();
    modality.trim_leading_blanks();
    modality.trim_trailing_blanks();
    body_part.trim_leading_blanks();
    body_part.trim_trailing_blanks();
    if (!fits(name, "name", definition->get_name(), WIZARD_NAME_WIDTH, id) ||
        !fits(name, "description", definition->get_description(), WIZARD_DESCRIPTION_WIDTH, id) ||
        !fits(name, "script", definition->get_script_text(), WIZARD_SCRIPT_LIMIT, id) ||
        !fits(name, "modality", modality, WIZARD_MODALITY_WIDTH, id) ||
        !fits(name, "body part", body_part, WIZARD_MODALITY_WIDTH, id))
        return -1;

    auto stored = wizards.find(id);
    // 0 stands for an id not in the store, which works because real levels start at 1.
    const int32_t stored_level = stored != wizards.end() ? stored->second->get_assignment_level() : 0;
    // Both the new and the stored level need the right. Otherwise a site wizard (3) could be taken
    // from everyone by saving it as a user wizard (1), a level that needs no right.
    if (!may_change_level(name, level) || (stored_level && !may_change_level(name, stored_level))) return -1;

    // Fetched before the transaction starts, so that a missing profile ends the call with nothing
    // to undo.
    norva_string_class privilege_level;
    if (level == WIZARD_LEVEL_PRIVILEGE) {
        user_display_config_class* profile = current_user_profile().get();
        if (!profile || profile->get_string_setting(privilege_level) != 0) return -1;
    }
    const norva_string_class& station = get_display_station().station_type();

    odbc_transaction_class txn(db->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    // The old rows go first, out of the table of the old level. A wizard moving from site to user
    // level loses its site row here and gains a user row below, so it is never assigned in both.
    int rc = stored_level ? delete_rows(name, db, txn.pool(), id, stored_level) : 0;
    const char* const adding = ": could not execute SQL to add to ";
    if (rc == 0)
        rc = run_change(name, db, txn.pool(),
                        "insert into norva_display_wizards (wizard_id, wizard_name, wizard_description, "
                        "wizard_script, wizard_group, wizard_states, wizard_bitmap, wizard_modality, "
                        "wizard_body_part, user_recorded, disabled ) values ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ? )",
                        {qeb_number_value(id), qeb_text_value(definition->get_name()),
                         qeb_text_value(definition->get_description()), qeb_text_value(definition->get_script()),
                         qeb_number_value(definition->get_group()), qeb_number_value(definition->get_states()),
                         qeb_number_value(definition->get_bitmap()), qeb_text_value(modality.text()),
                         qeb_text_value(body_part.text()),
                         qeb_text_value(flag_letter(definition->get_recorded_by_user())),
                         qeb_text_value(flag_letter(definition->get_disabled()))},
                        adding, "norva_display_wizards");
    // A level outside 1 to 3 gets no assignment row below and is not put into the store either.
    const bool assigned = level >= WIZARD_LEVEL_USER && level <= WIZARD_LEVEL_SITE;
    if (rc == 0 && level == WIZARD_LEVEL_USER)
        rc = run_change(name, db, txn.pool(),
                        "insert into norva_display_user_wizards (wizard_id, display_station, user_id ) values ( ?, "
                        "?, ? )",
                        {qeb_number_value(id), qeb_text_value(station.text()), qeb_text_value(user_id.text())},
                        adding, k_assignment_tables[level]);
    else if (rc == 0 && level == WIZARD_LEVEL_PRIVILEGE)
        rc = run_change(name, db, txn.pool(),
                        "insert into norva_display_priv_wizards (wizard_id, display_station, privilege_level ) "
                        "values ( ?, ?, ? )",
                        {qeb_number_value(id), qeb_text_value(station.text()),
                         qeb_text_value(privilege_level.text())},
                        adding, k_assignment_tables[level]);
    else if (rc == 0 && level == WIZARD_LEVEL_SITE)
        rc = run_change(name, db, txn.pool(),
                        "insert into norva_display_site_wizards (wizard_id, display_station) values ( ?, ? )",
                        {qeb_number_value(id), qeb_text_value(station.text())}, adding,
                        k_assignment_tables[level]);
    // The commit is tried only when every statement succeeded. After a rollback the map has not
    // been touched, so it still agrees with the tables.
    if (rc != 0 || txn.commit() != 0) {
        txn.rollback();
        norva_log_error() << name << ": could not save wizard " << id << ", the stored one is kept" << norva_log_eol;
        return -1;
    }
    // Erasing first keeps add_wizard_to_map from logging a replacement as a duplicate id. The
    // definition survives even if it is the stored object itself, because the by-value parameter
    // holds its own reference.
    if (stored != wizards.end()) wizards.erase(stored);
    if (assigned) add_wizard_to_map(definition);
    return 0;
}

int user_wizard_class::delete_wizard_from_database(norva_database_class* db, int32_t wizard_id) {
    static const char name[] = "user_wizard_class::delete_wizard_from_database";
    auto it = wizards.find(wizard_id);
    // An id not in the store is a success before the database is even looked at, so a repeated
    // delete does no harm.
    if (it == wizards.end()) return 0;
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    // Read before the erase, which makes the iterator invalid; the level is needed afterwards to
    // find the assignment table.
    const int32_t level = it->second->get_assignment_level();
    if (!may_change_level(name, level)) return -1;
    wizards.erase(it);
    // Each statement on its own: one that fails is logged and the rest go on.
    delete_rows(name, db, db->get_dbc(), wizard_id, level);
    return 0;
}

int user_wizard_class::save_wizard_disabled_state(norva_database_class* db, wizard_definition_ref definition) {
    static const char name[] = "user_wizard_class::save_wizard_disabled_state";
    if (!db || !definition) {
        norva_log_error() << name << ": no database or wizard" << norva_log_eol;
        return -1;
    }
    const int32_t id = definition->get_id();
    // The level is the store's, not the caller's: a site wizard handed in
    // as the user's own would switch it off for everyone.
    auto stored = wizards.find(id);
    if (stored == wizards.end()) {
        norva_log_error() << name << ": wizard " << id << " is not among the user's wizards, not switched"
                          << norva_log_eol;
        return -1;
    }
    // A user wizard has its switch in its own row, so one update does and no transaction is
    // needed. The level comes from the store, but the new flag comes from the definition handed
    // in.
    if (stored->second->get_assignment_level() == WIZARD_LEVEL_USER)
        return run_change(name, db, db->get_dbc(), "update norva_display_wizards set disabled = ? where wizard_id = ?",
                          {qeb_text_value(flag_letter(definition->get_disabled())), qeb_number_value(id)},
                          ": could not execute SQL to update ", "norva_display_wizards");

    // Two statements have to succeed together here: if the insert failed after the delete, the
    // user's earlier switch-off would be lost.
    odbc_transaction_class txn(db->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    // Deleting first means that switching off twice still leaves one row, and switching on is this
    // delete alone. The user id in the condition leaves other users' switches as they are.
    int rc = run_change(name, db, txn.pool(),
                        "delete from norva_display_disabled_wizards where wizard_id = ? and user_id = ?",
                        {qeb_number_value(id), qeb_text_value(user_id.text())},
                        ": could not execute SQL to remove disabled wizard from ", "norva_display_disabled_wizards");
    if (rc == 0 && definition->get_user_disabled())
        rc = run_change(name, db, txn.pool(),
                        "insert into norva_display_disabled_wizards (wizard_id, user_id) values ( ?, ? )",
                        {qeb_number_value(id), qeb_text_value(user_id.text())},
                        ": could not execute SQL to add to ", "norva_display_disabled_wizards");
    if (rc != 0 || txn.commit() != 0) {
        txn.rollback();
        return -1;
    }
    return 0;
}

// --- the store -----------------------------------------------------------------

int user_wizard_class::add_wizard_to_map(const wizard_definition_ref& definition) {
    static const char name[] = "user_wizard_class::add_wizard_to_map";
    if (!definition) return 0;
    // The lookup creates an empty slot for a new id, so a filled one means the id was already
    // taken. The key is the id at this moment; a later set_id on the definition does not move it.
    wizard_definition_ref& slot = wizards[definition->get_id()];
    if (slot)
        norva_log_error() << name << ": duplicate wizard id encountered. id = " << definition->get_id()
                          << ".  The wizard entitled '" << definition->get_name() << "' will eclipse '"
                          << slot->get_name() << "'." << norva_log_eol;
    // Replaced only after the log line, which still needs the old wizard's name.
    slot = definition;
    return 0;
}

// Returns 1 for found, unlike the 0 for success elsewhere in the class, and leaves out untouched
// otherwise. The definition is shared with the store, so changes to it show there.
int user_wizard_class::get_wizard(int32_t wizard_id, wizard_definition_ref& out) const {
    auto it = wizards.find(wizard_id);
    if (it == wizards.end()) return 0;
    out = it->second;
    return 1;
}

// The list is not emptied first, and its entries are the store's own definitions, not copies.
int user_wizard_class::gather_wizard_list(wizard_definition_list& out) const {
    for (const auto& entry : wizards) out.push_back(entry.second);
    return 0;
}

// Only the wizards go; the remembered user id stays.
int user_wizard_class::clear() {
    wizards.clear();
    return 0;
}

// The holder is allocated once and never freed, so no destructor runs on it at program exit while
// other static objects may still use it. The reference returned is to the holder itself, which
// lets make_current_user_wizards replace the store.
user_wizard_ref& current_user_wizards() {
    static user_wizard_ref* store = new user_wizard_ref;
    return *store;
}

// The new store is empty until it is read. Anyone still holding a reference to the previous store
// keeps that one alive.
user_wizard_ref make_current_user_wizards() {
    current_user_wizards() = new user_wizard_class;
    return current_user_wizards();
}
