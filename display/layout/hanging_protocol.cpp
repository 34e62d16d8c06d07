/*
 * Loads, looks up, changes and stores two tables of series descriptions keyed by modality and body
 * part, one for a user and one for the site. The class's methods pick a table, wrap it in a
 * protocol_table and leave searching, merging and SQL to the shared helpers. Rows travel from
 * read_rows through update_row into an entry, and back through described_positions into
 * write_rows. A write takes its content from memory, so the key must have been read or updated
 * there first. The user table is read again at each look-up, the site table just until one read
 * has succeeded.
 */
#include "display/layout/hanging_protocol.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/layout/layout_columns.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/write_rights.h"

// A null text is stored as an empty one. snprintf ends the text with a zero even when it cuts it,
// so a modality of 20 characters keeps its first 16.
void hanging_protocol_entry::set_key(const char* modality_text, const char* body_part_text) {
    std::snprintf(modality, sizeof modality, "%s", modality_text ? modality_text : "");
    std::snprintf(body_part, sizeof body_part, "%s", body_part_text ? body_part_text : "");
}

// A position outside the array is dropped silently, so a caller that has to report it must test
// the range first, as update_row does. A null or empty description frees the position.
void hanging_protocol_entry::set_description(int32_t position, const char* description) {
    if (position < 0 || position >= HANGING_PROTOCOL_POSITIONS) return;
    std::snprintf(series_description[position], sizeof series_description[position], "%s",
                  description ? description : "");
}

// Looks at the first character of each description, so a single blank, as
// write_empty_modality_hanging_protocol stores it, counts as a description.
int hanging_protocol_entry::is_empty() const {
    for (const auto& d : series_description)
        if (d[0]) return 0;
    return 1;
}

namespace {

// The entries of one table and their count.
struct protocol_table {
    hanging_protocol_entry* entries;
    // A reference, because the helpers take this struct by value: an entry added through their
    // copy still raises the count in the owning Hanging_protocol.
    int32_t& count;
};

// The entry of exactly this key (case included), or null.
hanging_protocol_entry* find(protocol_table t, const char* modality, const char* body_part) {
    // The key is cut exactly as set_key cuts it. A body part of 40 characters is stored as its
    // first 32; comparing the full text would miss that entry, and update_row would add another
    // one for the same key.
    char m[HANGING_MODALITY_SIZE], b[HANGING_BODY_PART_SIZE];
    std::snprintf(m, sizeof m, "%s", modality ? modality : "");
    std::snprintf(b, sizeof b, "%s", body_part ? body_part : "");
    // Slots from count on may still hold entries from before the table was emptied, so the search
    // must stop at count.
    for (int32_t i = 0; i < t.count; ++i)
        if (std::strcmp(t.entries[i].modality, m) == 0 && std::strcmp(t.entries[i].body_part, b) == 0)
            return &t.entries[i];
    return nullptr;
}

// Merges one position into the entry of the key, adding the entry if there is none. The other
// positions keep their text: with "A" at 0 and "B" at 1, a row of "C" for position 1 leaves "A"
// and "C".
int update_row(const char* name, protocol_table t, const char* modality, const char* body_part, int32_t position,
               const char* description) {
    // Tested before the search, so that a bad position does not leave behind a new entry without
    // descriptions.
    if (position < 0 || position >= HANGING_PROTOCOL_POSITIONS) {
        norva_log_error() << name << ": Maximum number of series descriptions for hanging protocol" << norva_log_eol;
        return -1;
    }
    hanging_protocol_entry* entry = find(t, modality, body_part);
    if (!entry) {
        // The limit concerns new keys; a full table still takes descriptions for the keys it
        // holds. With 29 entries, indexes 0 to 28 are in use and the next new key is refused.
        if (t.count >= HANGING_PROTOCOL_MAX) {
            norva_log_error() << name << ": Maximum number of hanging protocols reached" << norva_log_eol;
            return -1;
        }
        // Emptying a table just sets its count to 0, so the slot may hold an old entry. Without
        // the reset below, old descriptions would show at the positions the new entry does not
        // set.
        entry = &t.entries[t.count++];
        *entry = hanging_protocol_entry();
        entry->set_key(modality, body_part);
    }
    entry->set_description(position, description);
    return 0;
}

// Replaces the entry as a whole, unlike update_row: a position that is empty in the given entry
// becomes empty in the table too.
int update_entry(const char* name, protocol_table t, const hanging_protocol_entry& entry) {
    hanging_protocol_entry* found = find(t, entry.modality, entry.body_part);
    if (found) {
        *found = entry;
        return 0;
    }
    if (t.count >= HANGING_PROTOCOL_MAX) {
        norva_log_error() << name << ": Maximum number of hanging protocols reached" << norva_log_eol;
        return -1;
    }
    t.entries[t.count++] = entry;
    return 0;
}

// Runs one select of (modality, body part, position, description) rows and
// hands each to the row update; a refused row stops this statement's rows.
// With empty set, the table is emptied once the statement has run and its
// columns are bound.
int read_rows(const char* name, const char* update_name, norva_database_class* db, protocol_table t,
              const char* text, const std::vector<qeb_value>& values, bool empty_first) {
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    if (qeb_execute(db, stmt, text, values) != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    layout_text_column<HANGING_MODALITY_SIZE> modality;
    layout_text_column<HANGING_BODY_PART_SIZE> body_part;
    layout_int_column position;
    layout_text_column<HANGING_DESCRIPTION_SIZE> description;
    // The column numbers follow the order of the select lists: modality, body_part, position,
    // series_description. Each fetch writes into these same buffers, so they must live until the
    // loop ends.
    if (modality.bind(stmt, 1) != 0 || body_part.bind(stmt, 2) != 0 || position.bind(stmt, 3) != 0 ||
        description.bind(stmt, 4) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        return -1;
    }
    // Emptying waits until here so that a statement that fails to run or bind leaves the former
    // entries in place.
    if (empty_first) t.count = 0;
    int result = 0;
    for (;;) {
        modality.clear();
        body_part.clear();
        position.clear();
        description.clear();
        result = qeb_fetch_row(name, stmt);
        // Zero means no more rows, a negative value a failed fetch. Rows merged before a failure
        // stay in the table.
        if (result <= 0) break;
        // value() turns NULL into an empty text or 0, so a row with a NULL position lands at
        // position 0. After a refused row, result is still the positive value of the fetch: the
        // function returns 0 and the caller treats the table as read, with the rows taken so far.
        if (update_row(update_name, t, modality.value(), body_part.value(), position.value(), description.value()) !=
            0) {
            norva_log_error() << name << ": Maximum number of Hanging Protocols" << norva_log_eol;
            break;
        }
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    return result < 0 ? -1 : 0;
}

// Replaces the stored rows of one key by the descriptions given, as one
// transaction: the delete and every insert commit together or not at all.
// The user is null for the site table.
int write_rows(const char* name, norva_database_class* db, const char* user, const char* modality,
               const char* body_part, const std::vector<std::pair<int32_t, const char*>>& rows) {
    odbc_transaction_class txn(db->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    // The pointer, not the text, chooses the table: an empty user name still addresses the user
    // table. The user-table callers therefore turn a null user_id into an empty text, since a null
    // passed on would replace the site's rows.
    int rc = user ? qeb_run_values_change(name, db, txn.pool(),
                                      "delete from norva_display_hanging_protocol where user_id=?  and modality=? and "
                                      "body_part=?",
                                      {qeb_text_value(user), qeb_text_value(modality),
                                       qeb_text_value(body_part)})
                  : qeb_run_values_change(name, db, txn.pool(),
                                      "delete from norva_display_site_hanging where modality=? and body_part=?",
                                      {qeb_text_value(modality), qeb_text_value(body_part)});
    // The delete has to come first, as the new rows carry the same key. Descriptions at positions
    // 0 and 2 give one delete and two inserts; no descriptions give the delete alone, which leaves
    // the key without rows. The first failure ends the loop.
    for (size_t i = 0; i < rows.size() && rc == 0; ++i) {
        rc = user ? qeb_run_values_change(name, db, txn.pool(),
                                      "insert into  norva_display_hanging_protocol "
                                      "(user_id,modality,body_part,series_description,position) values (?,?,?,?,?)",
                                      {qeb_text_value(user), qeb_text_value(modality),
                                       qeb_text_value(body_part), qeb_text_value(rows[i].second),
                                       qeb_number_value(rows[i].first)})
                  : qeb_run_values_change(name, db, txn.pool(),
                                      "insert into  norva_display_site_hanging "
                                      "(modality,body_part,series_description,position) values (?,?,?,?)",
                                      {qeb_text_value(modality), qeb_text_value(body_part),
                                       qeb_text_value(rows[i].second), qeb_number_value(rows[i].first)});
    }
    if (rc != 0) return -1;  // the transaction rolls back as it ends
    return txn.commit();
}

// The non-empty descriptions of an entry with their positions.
std::vector<std::pair<int32_t, const char*>> described_positions(const hanging_protocol_entry& entry) {
    // The pointers lead into the entry's own buffers, so the entry must stay unchanged until the
    // rows are written. Free positions are skipped without renumbering: "A", free, "C" gives (0,
    // "A") and (2, "C").
    std::vector<std::pair<int32_t, const char*>> rows;
    for (int32_t p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p)
        if (entry.series_description[p][0]) rows.emplace_back(p, entry.series_description[p]);
    return rows;
}

void log_missing(const char* name, const char* modality, const char* body_part) {
    norva_log_error() << name << ": could not find hanging protocol for: Modaliy :" << modality
                      << ", Body Part: " << body_part << norva_log_eol;
}

// The entry of (modality, body part), else of (modality, "DEFAULT").
int look_up(const char* name, protocol_table t, const char* modality, const char* body_part,
            hanging_protocol_entry& entry) {
    // The exact key wins over the fallback. With entries CT/CHEST and CT/DEFAULT, a request for
    // CT/CHEST gets the first and one for CT/KNEE the second.
    const hanging_protocol_entry* found = find(t, modality, body_part);
    if (!found) found = find(t, modality, "DEFAULT");
    if (!found) {
        norva_log_debug() << name << ": no hanging protocol for modality" << norva_log_eol;
        return -1;
    }
    // The key is copied along with the descriptions, so a caller served by the fallback finds
    // "DEFAULT" in body_part. When nothing is found, the caller's entry is left untouched.
    entry = *found;
    return 0;
}

const char k_select_user[] =
    "select modality, body_part, position, series_description from norva_display_hanging_protocol where user_id=?";

}  // namespace

int Hanging_protocol::read_modality_hanging_protocols(norva_database_class* database, const char* user_id) {
    static const char name[] = "Hanging_protocol::read_modality_hanging_protocols";
    static const char update_name[] = "Hanging_protocol::update_modality_hanging_protocol";
    // Cleared before the first statement, so a failure of either read leaves the table marked as
    // not loaded.
    user_loaded = 0;
    protocol_table t{user_entries, user_count};
    // DEFAULT's rows must come first, because update_row lets the later row win. Only this read
    // empties the table; if the second did so too, the positions the user has not overridden would
    // be lost.
    if (read_rows(name, update_name, database, t, k_select_user, {qeb_text_value("DEFAULT")}, true) != 0)
        return -1;
    if (read_rows(name, update_name, database, t, k_select_user, {qeb_text_value(user_id)}, false) != 0)
        return -1;
    user_loaded = 1;
    return 0;
}

// Changes memory alone. The next get_modality_hanging_protocol reads the table again, so a change
// not written by then is lost.
int Hanging_protocol::update_modality_hanging_protocol(const char* modality, const char* body_part, int32_t position,
                                                       const char* description) {
    return update_row("Hanging_protocol::update_modality_hanging_protocol", {user_entries, user_count}, modality,
                      body_part, position, description);
}

int Hanging_protocol::update_modality_hanging_protocol(const hanging_protocol_entry& entry) {
    return update_entry("Hanging_protocol::update_modality_hanging_protocol", {user_entries, user_count}, entry);
}

int Hanging_protocol::write_modality_hanging_protocol(norva_database_class* database, const char* user_id,
                                                      const char* modality, const char* body_part) {
    static const char name[] = "Hanging_protocol::write_modality_hanging_protocol";
    // The entry in memory is the merged one. Positions taken over from DEFAULT are therefore
    // stored under the user's id as well, and later changes to DEFAULT's rows no longer show
    // through at those positions.
    const hanging_protocol_entry* entry = find({user_entries, user_count}, modality, body_part);
    if (!entry) {
        log_missing(name, modality, body_part);
        return -1;
    }
    if (write_rows(name, database, user_id ? user_id : "", modality, body_part, described_positions(*entry)) != 0)
        return -1;
    user_loaded = 0;
    return 0;
}

int Hanging_protocol::write_empty_modality_hanging_protocol(norva_database_class* database, const char* user_id,
                                                            const char* modality, const char* body_part) {
    static const char name[] = "Hanging_protocol::write_empty_modality_hanging_protocol";
    // The entry serves just to show that the key is known; its descriptions are neither stored nor
    // changed here.
    if (!find({user_entries, user_count}, modality, body_part)) {
        log_missing(name, modality, body_part);
        return -1;
    }
    return write_rows(name, database, user_id ? user_id : "", modality, body_part, {{0, " "}});
}

int Hanging_protocol::get_modality_hanging_protocol(const char* modality, const char* body_part,
                                                    norva_database_class* database, const char* user_id,
                                                    hanging_protocol_entry& entry) {
    static const char name[] = "Hanging_protocol::get_modality_hanging_protocol";
    // A failed read ends the look-up, so the caller is not answered from a table that may be only
    // partly filled.
    if (read_modality_hanging_protocols(database, user_id) != 0) {
        norva_log_error() << name << ": could not read modality hanging protocols" << norva_log_eol;
        return -1;
    }
    return look_up(name, {user_entries, user_count}, modality, body_part, entry);
}

int Hanging_protocol::read_site_hanging_protocols(norva_database_class* database) {
    static const char name[] = "Hanging_protocol::read_site_hanging_protocols";
    static const char update_name[] = "Hanging_protocol::update_site_hanging_protocol";
    // The table is not emptied: the rows merge over whatever site_entries holds. A caller that
    // wants the stored state alone must set site_count to 0 first.
    if (read_rows(name, update_name, database, {site_entries, site_count},
                  "select modality, body_part, position, series_description from norva_display_site_hanging", {},
                  false) != 0)
        return -1;
    site_loaded = 1;
    return 0;
}

int Hanging_protocol::update_site_hanging_protocol(const char* modality, const char* body_part, int32_t position,
                                                   const char* description) {
    return update_row("Hanging_protocol::update_modality_hanging_protocol", {site_entries, site_count}, modality,
                      body_part, position, description);
}

int Hanging_protocol::update_site_hanging_protocol(const hanging_protocol_entry& entry) {
    return update_entry("Hanging_protocol::update_site_hanging_protocol", {site_entries, site_count}, entry);
}

int Hanging_protocol::write_site_hanging_protocol(norva_database_class* database, const char* modality,
                                                  const char* body_part) {
    static const char name[] = "Hanging_protocol::write_site_hanging_protocol";
    const hanging_protocol_entry* entry = find({site_entries, site_count}, modality, body_part);
    if (!entry) {
        log_missing(name, modality, body_part);
        return -1;
    }
    // Any result other than 1 counts as a refusal, and the test stands before the first database
    // change.
    if (check_write_right(name, WRITE_RIGHT_SITE_HANGING_PROTOCOLS, WRITE_RIGHT_SITE_HANGING_MASK,
                          "change the site's hanging protocols") != 1) {
        // What the refused user changed in memory goes too: the next look-up
        // reads the stored table afresh.
        site_count = 0;
        // Both fields have to be reset. This one makes the next look-up read again, and the zero
        // count keeps that read from merging into the refused changes.
        site_loaded = 0;
        return -1;
    }
    // The null user selects the site table. site_loaded stays set, since memory already holds what
    // was written.
    return write_rows(name, database, nullptr, modality, body_part, described_positions(*entry));
}

int Hanging_protocol::get_site_hanging_protocol(const char* modality, const char* body_part,
                                                norva_database_class* database, hanging_protocol_entry& entry) {
    static const char name[] = "Hanging_protocol::get_site_hanging_protocol";
    // Once the table is loaded, the database is not touched, so rows changed there by others stay
    // unseen. A failed read leaves site_loaded at 0 and the next call tries again.
    if (!site_loaded && read_site_hanging_protocols(database) != 0) {
        norva_log_error() << name << ": could not read site hanging protocols" << norva_log_eol;
        return -1;
    }
    return look_up(name, {site_entries, site_count}, modality, body_part, entry);
}
