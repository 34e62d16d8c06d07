/*
 * Two independent queries on the archive database, one for the identifying texts of a study and
 * one that sums up the status of a set of jobs. Both build the text with the database's own bind
 * markers, then prepare, bind, execute and fetch in that order, and keep nothing between calls.
 */
#include "reports/sr/sr_study_rows.h"

#include <sql.h>
#include <sqlext.h>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

// The join needs a patient row too, so a study without one counts as not found. Just the first row
// is fetched.
int sr_read_study_rows(norva_database_class* db, int32_t study_ref, norva_string_class& patient_id,
                       norva_string_class& patient_name, norva_string_class& study_uid, norva_string_class& accession) {
    static const char name[] = "sr_read_study_rows";
    if (!db) return -1;
    norva_string_class text(
        "select patient.patient_id, patient.patient_name, dare_study.study_uid, dare_study.accession_number "
        "from dare_study, patient where dare_study.patient_ref = patient.patient_ref and dare_study.study_ref = ");
    qeb_append_bind_marker(db, text, 1);
    odbc_stmt_class stmt(db->get_dbc());
    // ODBC reads bound parameters when the statement executes, so key and key_length must live
    // until then.
    int32_t key = study_ref;
    odbc_len key_length = 0;
    if (stmt.prepare(text) != 0 || stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 0, &key_length, SQL_INTEGER) != 0 ||
        stmt.execute_prepared() != 0 || stmt.bind(1, patient_id) != 0 || stmt.bind(2, patient_name) != 0 ||
        stmt.bind(3, study_uid) != 0 || stmt.bind(4, accession) != 0 || stmt.fetch() != 0) {
        stmt.close();
        norva_log_error() << name << ": no rows for study_ref " << study_ref << norva_log_eol;
        return -1;
    }
    stmt.close();
    return 0;
}

int sr_job_state(norva_database_class* db, const std::vector<int32_t>& jobs, int& answer) {
    static const char name[] = "dicom_sr_dialog_class_nt::check_current_jobs";
    answer = 1;
    if (!db) return -1;
    // The fixed 0 at the end takes up the last comma and keeps the list valid when jobs is empty:
    // two jobs give marker, marker, 0 and none gives 0 alone.
    norva_string_class text("select status from qeb_job where job_ref in ( ");
    int32_t marker = 1;
    for (size_t i = 0; i < jobs.size(); ++i) {
        qeb_append_bind_marker(db, text, marker++);
        text += ", ";
    }
    text += " 0 )";
    odbc_stmt_class stmt(db->get_dbc());
    // Both vectors get their full size before binding, because the bound addresses must not move
    // before the execute.
    std::vector<int32_t> keys(jobs);
    std::vector<odbc_len> lengths(jobs.size(), 0);
    if (stmt.prepare(text) != 0) {
        norva_log_error() << name << ": could not execute statement: " << text << norva_log_eol;
        return -1;
    }
    for (size_t i = 0; i < keys.size(); ++i)
        if (stmt.bindparm(static_cast<int>(i + 1), SQL_PARAM_INPUT, SQL_C_LONG, &keys[i], 0, &lengths[i],
                          SQL_INTEGER) != 0) {
            stmt.close();
            norva_log_error() << name << ": could not bind vars statement: " << text << norva_log_eol;
            return -1;
        }
    char status[16] = "";
    if (stmt.execute_prepared() != 0 || stmt.bind(1, status, sizeof status) != 0) {
        stmt.close();
        norva_log_error() << name << ": could not execute statement: " << text << norva_log_eol;
        return -1;
    }
    bool any = false;
    while (stmt.fetch() == 0) {
        any = true;
        const norva_string_class s(status);
        // One unfinished job settles the answer, so the remaining rows are not fetched.
        if (s == "NEW" || s == "PROGRESS") {
            answer = 3;
            stmt.close();
            return 0;
        }
    }
    stmt.close();
    answer = any ? 2 : 1;
    return 0;
}
