#include "platform/qeb_parameters.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "platform/qeb_dialect.h"
#include "platform/qeb_status.h"

void qeb_parameters::marker(norva_string_class& text) { qeb_append_bind_marker(db_, text, ++markers_); }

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
