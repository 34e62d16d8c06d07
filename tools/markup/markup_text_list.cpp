/*
 * Keeps a user's canned texts for one modality in a database table, with a copy of them in memory.
 * Adding and deleting both begin by reading the table again through create_markup_text_list, then
 * change the table, and alter the copy only once that has succeeded. The getters look at the copy
 * alone, so a read has to come before them. Failures are logged and come back as -1.
 */
#include "tools/markup/markup_text_list.h"

#include <cstring>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_parameters.h"
#include "study/study_seams.h"

namespace {

// Begins with a space because it is appended straight to a column list, as in "select short_text".
// The first marker takes the user and the second the modality, so the values must be bound in that
// order.
const char k_where[] = " from norva_display_markup_text where user_id = ? and modality = ?";

// The one value of "select <what> from ... where" the user and modality
// pick, on the transaction's pool: 0, or -1 logged (a failed fetch too, so
// that no ordinal is made up from a value never read).
int read_one_number(const char* name, norva_database_class* db, odbc_dbc_class* pool, const char* what,
                    const norva_string_class& user, const norva_string_class& modality, int32_t& out) {
    // The statement runs on the pool handed in, which keeps the read inside the caller's
    // transaction. The text in what goes into the SQL as it stands, so it has to be a fixed
    // expression; the user and modality are bound as values.
    odbc_stmt_class stmt(pool);
    const norva_string_class text = norva_string_class("select ") + what + k_where;
    if (qeb_execute(db, stmt, text.text(), {qeb_text_value(user.text()), qeb_text_value(modality.text())}) != 0) {
        norva_log_error() << name << ": Could not execute sql" << text << norva_log_eol;
        return -1;
    }
    long value = 0;
    if (stmt.bind(1, &value) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    // A missing row is refused as well as a failed fetch, since value would still hold the 0 set
    // above.
    if (qeb_fetch_row(name, stmt) != 1) {
        norva_log_error() << name << ": could not fetch  for max ordinal" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close statement" << norva_log_eol;
        return -1;
    }
    // Written only after the close has succeeded, so on -1 the caller's number is unchanged.
    out = static_cast<int32_t>(value);
    return 0;
}

}  // namespace

// Nothing is read here: the list stays empty until create_markup_text_list, or a change that calls
// it, has run.
markup_text_list_class::markup_text_list_class(norva_string_class user, norva_string_class modality,
                                               norva_database_class* db)
    : user_id(user), modality_(modality), db_(db) {
    norva_log_debug() << "markup_text_list_class::markup_text_list_class: constructing" << norva_log_eol;
}

markup_text_list_class::~markup_text_list_class() {
    norva_log_debug() << "markup_text_list_class::~markup_text_list_class: destructing" << norva_log_eol;
}

norva_database_class* markup_text_list_class::database() const {
    return db_ ? db_ : study_get_services().database;
}

// Texts already in memory stay as they are; create_markup_text_list has to run again to load those
// of the new pair.
int markup_text_list_class::set_user_and_modality(norva_string_class user, norva_string_class modality) {
    user_id = user;
    modality_ = modality;
    return 0;
}

// Gathers the rows in a local vector and swaps it in at the end, so a failure at any step leaves
// the earlier texts in place. A user without rows gets 0 and an empty list.
int markup_text_list_class::create_markup_text_list() {
    static const char name[] = "markup_text_list_class::create_markup_text_list";
    norva_database_class* db = database();
    if (user_id.length() == 0 || modality_.length() == 0) {
        norva_log_error() << name << ": string(s) zero length " << norva_log_eol;
        return -1;
    }
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    const norva_string_class text = norva_string_class("select short_text") + k_where;
    norva_log_debug() << name << ": select '" << text << "'" << norva_log_eol;
    if (qeb_execute(db, stmt, text.text(), {qeb_text_value(user_id.text()), qeb_text_value(modality_.text())}) !=
        0) {
        norva_log_error() << name << ": could not read in zelto_user from user_id" << norva_log_eol;
        return -1;
    }
    // One byte more than the longest text, for the closing zero: 33 in all.
    char buffer[max_text_bytes + 1] = {};
    if (stmt.bind(1, buffer, sizeof buffer) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    std::vector<norva_string_class> read;
    int rc;
    while ((rc = qeb_fetch_row(name, stmt)) == 1) {
        // Ends the string inside the buffer whatever the fetch left in the last byte.
        buffer[max_text_bytes] = 0;
        read.emplace_back(buffer);
        norva_log_debug() << name << ": string is '" << buffer << "'" << norva_log_eol;
        // Cleared so that nothing of a longer text can remain behind a shorter one from the next
        // row.
        std::memset(buffer, 0, sizeof buffer);
    }
    // The close stands first in the condition so that it runs after a failed fetch too. A negative
    // rc means the rows were cut short, and a partial list must not replace the old one.
    if (stmt.close() != 0 || rc < 0) {
        norva_log_error() << name << ": could not close statement" << norva_log_eol;
        return -1;
    }
    texts.swap(read);
    return 0;
}

int markup_text_list_class::add_to_markup_text_list(const norva_string_class& text) {
    static const char name[] = "markup_text_list_class::add_to_markup_text_list";
    // Tested before any database work, and in bytes, not characters: letters of two bytes each
    // reach the limit of 32 after 16.
    if (text.length() > max_text_bytes) {
        norva_log_error() << name << ": text of " << text.length() << " bytes is longer than " << max_text_bytes
                          << ": not added" << norva_log_eol;
        return -1;
    }
    if (create_markup_text_list() != 0) {
        norva_log_error() << name << ": could not create markup text list" << norva_log_eol;
        return -1;
    }
    for (const norva_string_class& t : texts) {
        if (t == text) {
            norva_log_error() << name << ": string already in list.  Return gracefully" << norva_log_eol;
            return 0;
        }
    }
    norva_database_class* db = database();
    int32_t uid = 0;
    // The uid is drawn from a counter before the transaction opens, while the ordinal is worked
    // out inside it from the user's own rows.
    if (qeb_counter_class(db).get_next_value("markup_uid_number", &uid, 1, 1) != 0) {
        norva_log_error() << name << ": failed to allocate new series_ref" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": max uid number " << uid << norva_log_eol;
    // Count, maximum and insert in one transaction: a failure writes nothing.
    const std::string what = std::string("the canned text of ") + user_id.text();
    const int rc = qeb_write_in_one_transaction(db, name, what, [&](odbc_dbc_class* pool) {
        // The count comes first because max(ordinal) over no rows is null in SQL, not a number.
        // The first text thus keeps ordinal 1.
        int32_t count = 0, ordinal = 1;
        if (read_one_number(name, db, pool, "count(*)", user_id, modality_, count) != 0) return -1;
        if (count > 0) {
            int32_t highest = 0;
            if (read_one_number(name, db, pool, "max(ordinal)", user_id, modality_, highest) != 0) return -1;
            // One above the highest, not the count plus one: when a deletion has left ordinals 1
            // and 3, the next is 4, where the count would give 3 a second time.
            ordinal = highest + 1;
        }
        norva_log_debug() << name << ": max_ordinal " << ordinal << norva_log_eol;
        return qeb_run_values_change(
            name, db, pool,
            "insert into norva_display_markup_text (user_id, uid_number, modality, short_text, ordinal) "
            "values (?, ?, ?, ?, ?)",
            {qeb_text_value(user_id.text()), qeb_number_value(uid), qeb_text_value(modality_.text()),
             qeb_text_value(text.text()), qeb_number_value(ordinal)});
    });
    if (rc != 0) return -1;
    texts.push_back(text);
    return 0;
}

int markup_text_list_class::delete_from_markup_text_list(const norva_string_class& text) {
    static const char name[] = "markup_text_list_class::delete_from_markup_text_list";
    if (create_markup_text_list() != 0) {
        norva_log_error() << name << ": could not create markup text list" << norva_log_eol;
        return -1;
    }
    // The search compares as the duplicate test in add_to_markup_text_list does, so a text found
    // there as already present is found here too.
    size_t i = 0;
    while (i < texts.size() && !(texts[i] == text)) ++i;
    if (i == texts.size()) {
        norva_log_error() << name << ": string currently not in list" << norva_log_eol;
        return 0;
    }
    // The stored spelling, since the database compares with case.
    const norva_string_class stored = texts[i];
    norva_database_class* db = database();
    const char statement[] =
        "delete from norva_display_markup_text where user_id = ? and modality = ? and short_text = ?";
    norva_log_debug() << name << ": select '" << statement << "'" << norva_log_eol;
    if (qeb_run_values_change(name, db, db->get_dbc(), statement,
                              {qeb_text_value(user_id.text()), qeb_text_value(modality_.text()),
                               qeb_text_value(stored.text())}) != 0) {
        norva_log_error() << name << ": could not execute text " << norva_log_eol;
        return -1;
    }
    // The position is still right, as texts has not changed since the search.
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(i));
    return 0;
}

// An empty list is an error here, whereas get_textlist returns 0 for it.
int markup_text_list_class::get_textlist_size(int32_t& out) const {
    if (texts.empty()) {
        norva_log_error() << "markup_text_list_class::get_textlist_size: textlist is not set up" << norva_log_eol;
        return -1;
    }
    out = static_cast<int32_t>(texts.size());
    return 0;
}

int markup_text_list_class::get_textlist_item(norva_string_class& out, int32_t i) const {
    static const char name[] = "markup_text_list::get_textlist_item";
    if (i == 0) {
        norva_log_error() << name << ": could not find list item" << norva_log_eol;
        return -1;
    }
    // The last valid number equals the size: with three texts, 3 gives texts[2] and 4 is refused.
    // An empty list refuses every number.
    if (i < 0 || i > static_cast<int32_t>(texts.size())) {
        norva_log_error() << name << ": index out of range" << norva_log_eol;
        return -1;
    }
    out = texts[static_cast<size_t>(i - 1)];
    return 0;
}

int markup_text_list_class::get_textlist(std::vector<norva_string_class>& out) const {
    if (texts.empty()) {
        norva_log_debug() << "markup_text_list_class::get_textlist: text list is empty " << norva_log_eol;
        // A caller that reuses its vector has to clear it first, or its old contents would pass
        // for the answer.
        return 0;
    }
    out = texts;
    return 0;
}
