#include "reports/sr/sr_study_rows.h"

#include <sql.h>
#include <sqlext.h>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

int sr_read_study_rows(norva_database_class* db, int32_t study_ref, norva_string_class& patient_id,
                       norva_string_class& patient_name, norva_string_class& study_uid, norva_string_class& accession) {
    static const char name[] = "sr_read_study_rows";
    if (!db) return -1;
    norva_string_class text(
        "select patient.patient_id, patient.patient_name, dare_study.study_uid, dare_study.accession_number "
        "from dare_study, patient where dare_study.patient_ref = patient.patient_ref and dare_study.study_ref = ");
    qeb_append_bind_marker(db, text, 1);
    odbc_stmt_class stmt(db->get_dbc());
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
