// Records of the configuration tables described once as a list of columns:
// the list gives the select's column list, the binding of a fetched row and
// the bound values of an insert or an update, so the three always agree.
// The first column of a list is the row's key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_parameters.h"

enum dare_column_kind {
    DARE_COLUMN_TEXT,
    DARE_COLUMN_NUMBER,
    // A one-letter text held as 0 or 1: true when it begins with "t" or "T";
    // written "T" or "F".
    DARE_COLUMN_FLAG,
    // A one-letter text held as 0 or 1: true only for the text "t" or "T".
    DARE_COLUMN_WHOLE_FLAG,
    // One character of text: read as the column's first character, written
    // as that one character.
    DARE_COLUMN_CHARACTER,
    // A one-letter text held as 0 or 1: false only when it begins with "f"
    // or "F", so an empty column reads true; written "T" or "F".
    DARE_COLUMN_FLAG_UNLESS_F,
};

template <class R>
struct dare_column {
    const char* name;
    dare_column_kind kind;
    norva_string_class R::*text;  // text and character columns
    int32_t R::*number;           // number and flag columns
    bool secret;                  // logged masked when bound
};

template <class R>
dare_column<R> dare_text_column(const char* name, norva_string_class R::*text, bool secret = false) {
    return {name, DARE_COLUMN_TEXT, text, nullptr, secret};
}
template <class R>
dare_column<R> dare_character_column(const char* name, norva_string_class R::*text) {
    return {name, DARE_COLUMN_CHARACTER, text, nullptr, false};
}
template <class R>
dare_column<R> dare_number_column(const char* name, int32_t R::*number, dare_column_kind kind = DARE_COLUMN_NUMBER) {
    return {name, kind, nullptr, number, false};
}

template <class R>
using dare_column_list = std::vector<dare_column<R>>;

// "select c1, c2, ... from table".
template <class R>
norva_string_class dare_select_text(const dare_column_list<R>& columns, const char* table) {
    norva_string_class text = "select ";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ", ";
        text += columns[i].name;
    }
    text += " from ";
    text += table;
    return text;
}

// The columns of an executed select bound to one row; after each fetch,
// finish() turns the fetched letters and characters into the row's values.
template <class R>
class dare_row_binding {
public:
    explicit dare_row_binding(const dare_column_list<R>& columns) : columns_(columns), raw_(columns.size()) {}

    // 0, or nonzero when a bind failed.
    int bind(odbc_stmt_class& stmt) {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const dare_column<R>& c = columns_[i];
            int column = static_cast<int>(i) + 1;
            int rc;
            switch (c.kind) {
                case DARE_COLUMN_TEXT: rc = stmt.bind(column, row.*c.text); break;
                case DARE_COLUMN_NUMBER: rc = stmt.bind(column, &(row.*c.number)); break;
                default: rc = stmt.bind(column, raw_[i]); break;
            }
            if (rc != 0) return rc;
        }
        return 0;
    }

    void finish() {
        for (size_t i = 0; i < columns_.size(); ++i) {
            const dare_column<R>& c = columns_[i];
            switch (c.kind) {
                case DARE_COLUMN_FLAG: row.*c.number = dare_flag_begins_with_t(raw_[i]); break;
                case DARE_COLUMN_WHOLE_FLAG: row.*c.number = dare_flag_is_t(raw_[i]); break;
                case DARE_COLUMN_FLAG_UNLESS_F: row.*c.number = !dare_flag_begins_with_f(raw_[i]); break;
                case DARE_COLUMN_CHARACTER:
                    row.*c.text = raw_[i];
                    (row.*c.text).truncate(1);
                    break;
                default: break;
            }
        }
    }

    R row;

private:
    const dare_column_list<R>& columns_;
    std::vector<norva_string_class> raw_;
};

// Binds the values of the columns [first, end) of a record in their order.
// Characters are cut to one; the cut texts live in `held` until the
// statement has run.
template <class R>
void dare_bind_columns(qeb_parameters& bound, const dare_column_list<R>& columns, size_t first,
                       const R& r, std::vector<norva_string_class>& held) {
    held.reserve(columns.size());
    for (size_t i = first; i < columns.size(); ++i) {
        const dare_column<R>& c = columns[i];
        switch (c.kind) {
            case DARE_COLUMN_TEXT: bound.text((r.*c.text).text(), c.secret); break;
            case DARE_COLUMN_NUMBER: bound.number(r.*c.number); break;
            case DARE_COLUMN_FLAG:
            case DARE_COLUMN_FLAG_UNLESS_F:
            case DARE_COLUMN_WHOLE_FLAG: bound.text(dare_flag_letter(r.*c.number)); break;
            case DARE_COLUMN_CHARACTER:
                held.push_back(r.*c.text);
                held.back().truncate(1);
                bound.text(held.back().text());
                break;
        }
    }
}

// Inserts the record as a new row ("insert into table ( c1, ... ) values (
// ?, ... )"), or updates the row of its key ("update table set c2 = ?, ...
// where c1 = ?"). The key is a number. 0 or 22004.
template <class R>
int dare_write_row(norva_database_class* db, const char* table, const dare_column_list<R>& columns, const R& r,
                   bool insert) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    std::vector<norva_string_class> held;
    norva_string_class text;
    if (insert) {
        text = "insert into ";
        text += table;
        text += " ( ";
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) text += ", ";
            text += columns[i].name;
        }
        text += " ) values ( ";
        bound.values(text, static_cast<int>(columns.size()));
    } else {
        text = "update ";
        text += table;
        text += " set ";
        for (size_t i = 1; i < columns.size(); ++i) {
            if (i > 1) text += ", ";
            text += columns[i].name;
            text += " = ";
            bound.marker(text);
        }
        text += " where ";
        text += columns[0].name;
        text += " = ";
        bound.marker(text);
    }
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    if (insert) {
        dare_bind_columns(bound, columns, 0, r, held);
    } else {
        dare_bind_columns(bound, columns, 1, r, held);
        bound.number(r.*columns[0].number);
    }
    return qeb_run_change(stmt, bound) == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
}

// Runs the select of the columns and hands each fetched row to add(const
// R&). 0 after the last row and a good close; 22004 when the statement, a
// bind, a fetch or the close fails (the rows handed out so far stay the
// caller's to drop).
template <class R, class Add>
int dare_read_rows(norva_database_class* db, const dare_column_list<R>& columns, const char* table, Add add) {
    odbc_stmt_class stmt(db->get_dbc());
    dare_row_binding<R> binding(columns);
    if (stmt.execute(dare_select_text(columns, table)) != 0 || binding.bind(stmt) != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        binding.finish();
        add(binding.row);
    }
    if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    return DARE_OK;
}

// The log words of one cached table.
struct dare_cache_names {
    const char* loader;      // "freshen_departments", the lines' first word
    const char* cache_name;  // "DARE_DEPARTMENTS", of the "DATABASE_UPDATE_REF" domain
    const char* rereading;   // ": re-reading <this> information from the database"
    const char* read;        // ": read <n> <this> records"
};

// The loader every cached table of records shares, run under the cache's
// own lock: nothing while the cache is valid; else the list read afresh,
// each new record handed to keep(R&) before it joins the list, and then
// finish(true) after the last row, the cache then valid, or finish(false)
// after a failure. 0, or 22004 with the list empty and the cache not valid.
template <class R, class Keep, class Finish>
int dare_freshen_list(norva_database_class* db, const dare_cache_names& names, const char* table,
                      const dare_column_list<R>& columns, std::vector<norva_ref_ptr<R>>& records, Keep keep,
                      Finish finish) {
    if (qeb_is_domain_cache_valid(db, names.cache_name)) return DARE_OK;
    norva_log_debug() << names.loader << ": re-reading " << names.rereading << " information from the database"
                      << norva_log_eol;
    records.clear();
    int rc = dare_read_rows(db, columns, table, [&](const R& row) {
        R* r = new R(row);
        keep(*r);
        records.emplace_back(r);
    });
    if (rc != DARE_OK) {
        records.clear();
        finish(false);
        return rc;
    }
    finish(true);
    qeb_set_domain_cache_valid(names.cache_name);
    norva_log_debug() << names.loader << ": read " << static_cast<int32_t>(records.size()) << " " << names.read
                      << " records" << norva_log_eol;
    return DARE_OK;
}

// Saves a record: an update of the row of its key, or, with a key of 0, an
// insert under the next number of the counter named like the table (the
// database form: increment 1, first number 1000). *inserted says which. A
// failed insert leaves the key 0. 0; the counter's code, logged under the
// caller's name; or 22004.
template <class R>
int dare_save_row(norva_database_class* db, const char* caller, const char* table,
                  const dare_column_list<R>& columns, R& r, bool* inserted) {
    int32_t R::*key = columns[0].number;
    *inserted = r.*key == 0;
    if (*inserted) {
        qeb_counter_class counter(db);
        int32_t ref = 0;
        int rc = counter.get_next_value(table, &ref, 1, 1000);
        if (rc != 0) {
            norva_log_error() << caller << ": failed to allocate new ref for " << table << " record, code is " << rc
                              << norva_log_eol;
            return rc;
        }
        r.*key = ref;
    }
    if (dare_write_row(db, table, columns, r, *inserted) == DARE_OK) return DARE_OK;
    // No row has this ref: a later save must insert again.
    if (*inserted) r.*key = 0;
    return DARE_DATABASE_FAILURE;
}
