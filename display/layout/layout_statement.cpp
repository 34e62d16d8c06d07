/*
 * Turns a text with "?" marks into a prepared statement, binds the values in order and runs it.
 * layout_run_change does this for a change on a statement of its own; for a select, layout_execute
 * runs on the caller's statement and layout_fetch then steps through the rows.
 */
#include "display/layout/layout_statement.h"

#include "base/norva_log.h"

norva_string_class layout_statement_text(norva_database_class* db, qeb_parameters& bound, const char* text) {
    norva_string_class out;
    for (const char* p = text; *p; ++p) {
        // A "?" inside a quoted literal would be replaced as well, so such a text has to be bound
        // as a value.
        if (*p == '?')
            bound.marker(out);
        else
            out += *p;
    }
    return out;
}

int layout_execute(norva_database_class* db, odbc_stmt_class& stmt, const char* text,
                   const std::vector<layout_value>& values) {
    qeb_parameters bound(db, stmt);
    // The markers come from the same object that binds the values below.
    norva_string_class statement = layout_statement_text(db, bound, text);
    if (bound.prepare(statement) != 0) return -1;
    for (const layout_value& v : values) {
        if (v.text)
            bound.text(v.text);
        else
            bound.number(v.number);
    }
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return -1;
    }
    return 0;
}

int layout_run_change(const char* name, norva_database_class* db, odbc_dbc_class* pool, const char* text,
                      const std::vector<layout_value>& values) {
    odbc_stmt_class stmt(pool);
    if (layout_execute(db, stmt, text, values) != 0) {
        norva_log_error() << name << ": could not execute statement :" << text << norva_log_eol;
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    return 0;
}

int layout_fetch(const char* name, odbc_stmt_class& stmt) {
    const int rc = stmt.fetch();
    if (rc == 0) return 1;
    if (rc == 100) return 0;
    norva_log_error() << name << ": could not fetch" << norva_log_eol;
    return -1;
}
