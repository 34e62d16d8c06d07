/*
 * Reads and writes single settings rows, with section, key and value passed as bound parameters
 * and never as part of the SQL text. The writer calls the reader first, and what that read returns
 * chooses between insert and update. Both prepare, bind, execute and close on a statement of their
 * own; the write also commits. Status codes tell a missing row apart from a database failure, and
 * the writer depends on that difference.
 */
#include "platform/qeb_ini.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_status.h"

namespace {

// Binds a text as input parameter n; the indicator must outlive the execution.
int bind_text(odbc_stmt_class& stmt, int n, const char* text, odbc_len* indicator) {
    *indicator = static_cast<odbc_len>(std::strlen(text));
    // An empty text gets a buffer size of 1 while its indicator stays 0, so the parameter is still
    // an empty string: "" gives size 1 and length 0, "host" gives 4 and 4.
    odbc_len size = *indicator > 0 ? *indicator : 1;
    return stmt.bindparm(n, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(text), size, indicator, SQL_VARCHAR);
}

}  // namespace

int qeb_ini_class::get_ini_value(norva_database_class* db, const char* section, const char* key,
                                 norva_string_class& value) {
    static const char name[] = "qeb_ini_class::get_ini_value";
    if (!section) section = "";
    if (!key) key = "";
    odbc_stmt_class stmt(db->get_dbc());
    odbc_len section_ind = 0, key_ind = 0;
    // The chain stops at the first step that fails. The result column is bound after execution,
    // and the fetch below then fills value.
    if (stmt.prepare("select ini_value from qeb_ini where ini_section = ? and ini_key = ?") != 0 ||
        bind_text(stmt, 1, section, &section_ind) != 0 || bind_text(stmt, 2, key, &key_ind) != 0 ||
        stmt.execute_prepared() != 0 || stmt.bind(1, value) != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    // The fetch result is kept across the close and judged afterwards, so the statement is closed
    // on every outcome. 100 is ODBC's "no data".
    int rc = stmt.fetch();
    if (stmt.close() != 0) return QEB_DATABASE_FAILURE;
    if (rc == 0) return QEB_OK;
    if (rc == 100) {
        norva_log_info() << name << ": failed to get ini value from section \"" << section << "\" with key \"" << key
                         << "\", code is " << rc << norva_log_eol;
        return QEB_NOT_FOUND;
    }
    return QEB_DATABASE_FAILURE;
}

int qeb_ini_class::set_ini_value(norva_database_class* db, const char* section, const char* key, const char* value) {
    static const char name[] = "qeb_ini_class::set_ini_value";
    if (!section) section = "";
    if (!key) key = "";
    if (!value) value = "";
    norva_string_class old_value;
    int rc = get_ini_value(db, section, key, old_value);
    // Only a missing row leads to an insert: after a failed read an insert
    // could add a second row for the key.
    if (rc != QEB_OK && rc != QEB_NOT_FOUND) return QEB_DATABASE_FAILURE;
    odbc_stmt_class stmt(db->get_dbc());
    // One indicator per parameter, declared out here because the driver reads them at execution,
    // after the branches have ended.
    odbc_len ind[3] = {0, 0, 0};
    int failed;
    if (rc == QEB_NOT_FOUND) {
        norva_log_info() << name << ": will insert new qeb_ini value \"" << value << "\" for section \"" << section
                         << "\" and key \"" << key << "\"" << norva_log_eol;
        failed = stmt.prepare("insert into qeb_ini ( ini_section, ini_key, ini_value ) values ( ?, ?, ? )") != 0 ||
                 bind_text(stmt, 1, section, &ind[0]) != 0 || bind_text(stmt, 2, key, &ind[1]) != 0 ||
                 bind_text(stmt, 3, value, &ind[2]) != 0;
    } else {
        norva_log_info() << name << ": about to change ini value from \"" << old_value << "\" to \"" << value
                         << "\" for section \"" << section << "\" and key \"" << key << "\"" << norva_log_eol;
        // The value is marker 1 here, ahead of section and key, whereas the insert takes it last;
        // the bindings follow the markers.
        failed = stmt.prepare("update qeb_ini set ini_value = ? where ini_section = ? and ini_key = ?") != 0 ||
                 bind_text(stmt, 1, value, &ind[0]) != 0 || bind_text(stmt, 2, section, &ind[1]) != 0 ||
                 bind_text(stmt, 3, key, &ind[2]) != 0;
    }
    if (failed || stmt.execute_prepared() != 0 || stmt.commit() != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    if (stmt.close() != 0) return QEB_DATABASE_FAILURE;
    return QEB_OK;
}
