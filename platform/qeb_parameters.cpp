/*
 * Builds parameterised statements in two passes that must agree: markers are written into the text
 * first, then values are bound in the same order. Markers and values are counted separately, and
 * the first failure sets a flag that turns later bindings into no-ops and makes the run functions
 * refuse to execute. The free functions wrap this for statements that commit themselves, for
 * changes inside a caller's transaction, and for row fetching.
 */
#include "platform/qeb_parameters.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "base/norva_log.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_status.h"

void qeb_parameters::marker(norva_string_class& text) { qeb_append_bind_marker(db_, text, ++markers_); }

// A count of 3 appends three markers with ", " between them and then " )", so the caller's text
// must already hold the opening parenthesis.
void qeb_parameters::values(norva_string_class& text, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) text += ", ";
        marker(text);
    }
    text += " )";
}

int qeb_parameters::prepare(const norva_string_class& text) {
    if (stmt_.prepare(text) == 0) return QEB_OK;
    failed_ = 1;
    return QEB_DATABASE_FAILURE;
}

// Hands out the zero-based slot for the next value; the ODBC parameter number is that slot plus 1.
// The arrays hold 40 values, so slots run from 0 to 39 and a 41st value sets the failure flag
// instead of writing past the end.
int qeb_parameters::next() {
    if (failed_) return -1;
    if (bound_ >= static_cast<int>(numbers_.size())) {
        failed_ = 1;
        return -1;
    }
    return bound_++;
}

void qeb_parameters::text(const char* value, bool secret) {
    int n = next();
    if (n < 0) return;
    if (!value) value = "";
    indicators_[n] = static_cast<odbc_len>(std::strlen(value));
    odbc_len size = indicators_[n] > 0 ? indicators_[n] : 1;
    char* buffer = const_cast<char*>(value);
    int rc = secret ? stmt_.bindparm_masked(n + 1, SQL_PARAM_INPUT, SQL_C_CHAR, buffer, size, &indicators_[n],
                                            SQL_VARCHAR)
                    : stmt_.bindparm(n + 1, SQL_PARAM_INPUT, SQL_C_CHAR, buffer, size, &indicators_[n], SQL_VARCHAR);
    if (rc != 0) failed_ = 1;
}

void qeb_parameters::number(int32_t value) {
    int n = next();
    if (n < 0) return;
    // The driver is given an address and reads it at execution, so the number is copied into a
    // member slot that outlives this call.
    numbers_[n] = value;
    indicators_[n] = 0;
    if (stmt_.bindparm(n + 1, SQL_PARAM_INPUT, SQL_C_LONG, &numbers_[n], 0, &indicators_[n], SQL_INTEGER) != 0)
        failed_ = 1;
}

void qeb_parameters::real(float value) {
    int n = next();
    if (n < 0) return;
    reals_[n] = value;
    indicators_[n] = 0;
    if (stmt_.bindparm(n + 1, SQL_PARAM_INPUT, SQL_C_FLOAT, &reals_[n], 0, &indicators_[n], SQL_REAL) != 0) failed_ = 1;
}

int qeb_run_change(odbc_stmt_class& stmt, const qeb_parameters& bound) {
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.commit() != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    return stmt.close() != 0 ? QEB_DATABASE_FAILURE : QEB_OK;
}

// The replacement knows nothing of SQL quoting: a "?" inside a literal would also become a marker
// and upset the count, so such a character has to be passed as a value.
norva_string_class qeb_statement_text(qeb_parameters& bound, const char* text) {
    norva_string_class out;
    for (const char* p = text; *p; ++p) {
        if (*p == '?')
            bound.marker(out);
        else
            out += *p;
    }
    return out;
}

// The parameter object lives only in this function, which is enough because execution happens
// before it returns. On success the statement stays open, for the caller to fetch from or close.
int qeb_execute(norva_database_class* db, odbc_stmt_class& stmt, const char* text,
                const std::vector<qeb_value>& values) {
    qeb_parameters bound(db, stmt);
    norva_string_class statement = qeb_statement_text(bound, text);
    if (bound.prepare(statement) != 0) return -1;
    for (const qeb_value& v : values) {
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

int qeb_run_values_change(const char* name, norva_database_class* db, odbc_dbc_class* pool, const char* text,
                          const std::vector<qeb_value>& values) {
    odbc_stmt_class stmt(pool);
    if (qeb_execute(db, stmt, text, values) != 0) {
        norva_log_error() << name << ": could not execute statement :" << text << norva_log_eol;
        return -1;
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt" << norva_log_eol;
        return -1;
    }
    return 0;
}

int qeb_run_bound_change(norva_database_class* db, odbc_dbc_class* pool,
                         const std::function<int(qeb_parameters& bound)>& prepare_and_bind) {
    odbc_stmt_class stmt(pool);
    qeb_parameters bound(db, stmt);
    int rc = prepare_and_bind(bound);
    // A non-zero result from the callback skips execution, but the close below still runs.
    if (rc == 0 && (bound.failed() || stmt.execute_prepared() != 0)) rc = -1;
    if (stmt.close() != 0) rc = -1;
    return rc;
}

int qeb_fetch_row(const char* name, odbc_stmt_class& stmt) {
    const int rc = stmt.fetch();
    if (rc == 0) return 1;
    if (rc == 100) return 0;
    norva_log_error() << name << ": could not fetch" << norva_log_eol;
    return -1;
}

int qeb_write_in_one_transaction(norva_database_class* db, const char* name, const std::string& what,
                                 const std::function<int(odbc_dbc_class* pool)>& work) {
    odbc_transaction_class txn(db->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
    // The work must run its statements on the connection passed to it; changes made on another one
    // would escape the rollback.
    if (work(txn.pool()) != 0) {
        txn.rollback();
        norva_log_error() << name << ": could not save " << what << ", the stored rows are kept" << norva_log_eol;
        return -1;
    }
    if (txn.commit() != 0) {
        norva_log_error() << name << ": could not commit " << what << norva_log_eol;
        return -1;
    }
    return 0;
}
