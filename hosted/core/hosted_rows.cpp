/*
 * Runs one select with bound values and gathers its rows as strings, all or nothing: a failure at
 * a column or a later row also drops the rows already read.
 */
#include "hosted/core/hosted_rows.h"

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "base/odbc_text.h"

namespace hosted {

int read_text_rows(const char* name, norva_database_class* db, const char* text, const std::vector<qeb_value>& values,
                   int columns, int32_t width, text_rows* out) {
    out->clear();
    if (!db) {
        norva_log_error() << name << ": no database" << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    if (qeb_execute(db, stmt, text, values) != 0) {
        norva_log_error() << name << ": could not read: " << text << norva_log_eol;
        return -1;
    }
    int rc;
    while ((rc = qeb_fetch_row(name, stmt)) == 1) {
        std::vector<std::string> row;
        // ODBC counts columns from 1, so the select must yield at least this many, in the order
        // the caller reads them.
        for (int c = 1; c <= columns; ++c) {
            norva_string_class value;
            if (odbc_read_text(stmt, c, width, value) != 0) {
                norva_log_error() << name << ": could not read column " << c << norva_log_eol;
                stmt.close();
                out->clear();
                return -1;
            }
            row.emplace_back(value.text());
        }
        out->push_back(std::move(row));
    }
    stmt.close();
    // The loop also ends on a negative code, a failed fetch. A select without rows gives 0 and an
    // empty list, so callers tell the two apart by the return value.
    if (rc >= 0) return 0;
    out->clear();
    return -1;
}

}  // namespace hosted
