/*
 * Moves the markup of an archived object between dare_markup rows and records with fixed-size text
 * buffers. One table, TEXT_COLUMNS, gives each text's column name, buffer and size, and the
 * constructor, the insert, the select and the parameter access all run over it, so their column
 * order agrees. Reading fills the list of records from the rows; writing replaces the matching
 * rows by that list in one transaction. A frame number of -1 stands for all frames when rows are
 * selected or deleted.
 */
#include "archive/dare_markup.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "archive/dare_status.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"

namespace {

// The fifteen texts in column order, with their sizes.
struct text_column {
    const char* name;
    char* (*field)(dare_markup_record&);
    int32_t size;
};

// The field's name is also the column's name, so renaming a member changes the SQL. The lambda
// captures nothing, which lets it convert to the plain function pointer in text_column.
#define DARE_MARKUP_FIELD(f, n) {#f, [](dare_markup_record& r) -> char* { return r.f; }, n}
const text_column TEXT_COLUMNS[] = {
    DARE_MARKUP_FIELD(markup_type, DARE_MARKUP_TYPE_SIZE),
    DARE_MARKUP_FIELD(markup_text, DARE_MARKUP_TEXT_SIZE),
    DARE_MARKUP_FIELD(param1, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param2, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param3, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param4, DARE_MARKUP_PARAM4_SIZE),
    DARE_MARKUP_FIELD(param5, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param6, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param7, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param8, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param9, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(param10, DARE_MARKUP_PARAM_SIZE),
    DARE_MARKUP_FIELD(pixel_size_x, DARE_MARKUP_PIXEL_SIZE),
    DARE_MARKUP_FIELD(pixel_size_y, DARE_MARKUP_PIXEL_SIZE),
    DARE_MARKUP_FIELD(markup_units, DARE_MARKUP_UNITS_SIZE),
};
#undef DARE_MARKUP_FIELD
const int TEXT_COUNT = sizeof TEXT_COLUMNS / sizeof TEXT_COLUMNS[0];

// " where object_ref = ?" and, unless frame_number is -1, " and
// frame_number = ?".
void append_object_condition(norva_string_class& text, qeb_parameters& bound, int32_t frame_number) {
    bound.marker(text, " where object_ref = ");
    if (frame_number == -1) return;
    bound.marker(text, " and frame_number = ");
}

// Must get the same frame_number as append_object_condition did: with -1 there is one marker and
// one value, with 3 there are two of each.
void bind_object_condition(qeb_parameters& bound, int32_t object_ref, int32_t frame_number) {
    bound.number(object_ref);
    if (frame_number != -1) bound.number(frame_number);
}

// Runs the prepared change without committing; 0, or 22004 with the
// statement closed.
int run_uncommitted(odbc_stmt_class& stmt, const qeb_parameters& bound) {
    // A value that could not be bound stops the change before it runs. The statement is closed on
    // both paths, so write_database can prepare its next change on it.
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    return stmt.close() == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
}

}  // namespace

// Only the first byte of each buffer is set, which makes every text empty; the bytes after it stay
// undefined.
dare_markup_record::dare_markup_record() : object_ref(-1), frame_number(-1) {
    for (const text_column& c : TEXT_COLUMNS) c.field(*this)[0] = 0;
}

// Numbers start at 1, and the type and the text come first in TEXT_COLUMNS, so param1 is entry 2
// and param4 is entry 5. Moving entries in the table breaks this sum. A number out of range gives
// null, and param_size gives 0 for it.
char* dare_markup_record::param(int number) {
    return number >= 1 && number <= DARE_MARKUP_PARAMS ? TEXT_COLUMNS[1 + number].field(*this) : nullptr;
}

const char* dare_markup_record::param(int number) const {
    return const_cast<dare_markup_record*>(this)->param(number);
}

int32_t dare_markup_record::param_size(int number) {
    return number >= 1 && number <= DARE_MARKUP_PARAMS ? TEXT_COLUMNS[1 + number].size : 0;
}

// Stores the two keys in the record itself before binding them, so the record is changed even when
// the insert fails. Nothing is committed here: the caller owns the transaction and must commit or
// roll back.
int dare_markup_record::insert(norva_database_class* db, odbc_stmt_class& stmt, int32_t object_ref_value,
                               int32_t frame_number_value) {
    object_ref = object_ref_value;
    frame_number = frame_number_value;
    qeb_parameters bound(db, stmt);
    norva_string_class text = "insert into dare_markup ( object_ref, frame_number";
    for (const text_column& c : TEXT_COLUMNS) {
        text += ", ";
        text += c.name;
    }
    text += " ) values ( ";
    // Two keys and fifteen texts make 17 markers, bound below in the order in which the columns
    // were named.
    bound.values(text, 2 + TEXT_COUNT);
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    bound.number(object_ref);
    bound.number(frame_number);
    // Each text ends within its size, whatever a caller wrote into it.
    for (const text_column& c : TEXT_COLUMNS) {
        char* field = c.field(*this);
        field[c.size - 1] = 0;
        bound.text(field);
    }
    return run_uncommitted(stmt, bound);
}

int dare_markup_record::insert(norva_database_class* db, int32_t object_ref_value, int32_t frame_number_value) {
    odbc_stmt_class stmt(db->get_dbc());
    // The commit is tried only after a successful insert, as the condition stops at the first
    // failure.
    if (insert(db, stmt, object_ref_value, frame_number_value) != DARE_OK || stmt.commit() != 0)
        return DARE_DATABASE_FAILURE;
    return DARE_OK;
}

int dare_markup_class::read_database(norva_database_class* db, int32_t object_ref, int32_t frame_number) {
    static const char name[] = "dare_markup_class::read_database";
    // The old list goes before anything can fail, so after an error the list is empty and never
    // holds another object's markup.
    records.clear();
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "select ";
    for (const text_column& c : TEXT_COLUMNS) {
        text += c.name;
        text += ", ";
    }
    // Each text column leaves a comma behind it, so frame_number closes the list as column 16, and
    // its length is lengths[15].
    text += "frame_number from dare_markup";
    append_object_condition(text, bound, frame_number);
    if (stmt.prepare(text) != 0) return DARE_DATABASE_FAILURE;
    bind_object_condition(bound, object_ref, frame_number);
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    // The fetches write into this row and these lengths, so both must live until the loop ends.
    // Each fetch overwrites them, which is why every row is copied into a record of its own.
    dare_markup_record row;
    odbc_len lengths[TEXT_COUNT + 1];
    for (int i = 0; i < TEXT_COUNT; ++i) {
        if (stmt.bind(i + 1, SQL_C_CHAR, TEXT_COLUMNS[i].field(row), TEXT_COLUMNS[i].size, &lengths[i]) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
    }
    if (stmt.bind(TEXT_COUNT + 1, SQL_C_LONG, &row.frame_number, sizeof row.frame_number, &lengths[TEXT_COUNT]) !=
        0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        auto* record = new dare_markup_record(row);
        record->object_ref = -1;
        for (int i = 0; i < TEXT_COUNT; ++i) {
            char* field = TEXT_COLUMNS[i].field(*record);
            // A NULL column leaves the buffer as the last row had it.
            if (lengths[i] == SQL_NULL_DATA) field[0] = 0;
            field[TEXT_COLUMNS[i].size - 1] = 0;
        }
        // A NULL frame number would otherwise keep the value of the row before.
        if (lengths[TEXT_COUNT] == SQL_NULL_DATA) record->frame_number = -1;
        records.emplace_back(record);
    }
    // The loop ends on any code but 0, and only 100 means that the rows ran out. After another
    // code the records read so far are dropped, so a caller never takes part of the markup for the
    // whole.
    if (stmt.close() != 0 || rc != 100) {
        norva_log_error() << name << ": failed to read the markup of object_ref " << object_ref << norva_log_eol;
        records.clear();
        return DARE_DATABASE_FAILURE;
    }
    return DARE_OK;
}

// The frame_number argument only chooses the rows to delete; each record is stored under its own
// frame number. With an empty list the call just removes the matching rows.
int dare_markup_class::write_database(norva_database_class* db, int32_t object_ref, int32_t frame_number) {
    static const char name[] = "dare_markup_class::write_database";
    odbc_stmt_class stmt(db->get_dbc());
    // The old rows go only when every new one is stored.
    if (stmt.begin_transaction() != 0) return DARE_DATABASE_FAILURE;
    qeb_parameters bound(db, stmt);
    norva_string_class text = "delete from dare_markup";
    append_object_condition(text, bound, frame_number);
    if (stmt.prepare(text) != 0) {
        stmt.rollback();
        return DARE_DATABASE_FAILURE;
    }
    bind_object_condition(bound, object_ref, frame_number);
    if (run_uncommitted(stmt, bound) != DARE_OK) {
        stmt.rollback();
        return DARE_DATABASE_FAILURE;
    }
    for (const norva_ref_ptr<dare_markup_record>& r : records) {
        // The same statement is passed on, so the inserts belong to the transaction of the delete.
        // One failure rolls back both, and the old rows are kept.
        int rc = r->insert(db, stmt, object_ref, r->frame_number);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to save markup item, code is " << rc << norva_log_eol;
            stmt.rollback();
            return rc;
        }
    }
    return stmt.commit() == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
}
