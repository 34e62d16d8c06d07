/*
 * Runs prepared changes on a caller's connection and groups several into one transaction. The work
 * callback must use the pool it is handed, because changes on another connection fall outside the
 * rollback. It must also pass on any failure as non-zero: that result alone decides between
 * rollback and commit.
 */
#include "shell/seam/seam_writes.h"

#include "base/norva_log.h"
#include "base/odbc_stmt.h"

int seam_run_change(norva_database_class* db, odbc_dbc_class* pool,
                    const std::function<int(qeb_parameters& bound)>& prepare_and_bind) {
    odbc_stmt_class stmt(pool);
    qeb_parameters bound(db, stmt);
    int rc = prepare_and_bind(bound);
    if (rc == 0 && (bound.failed() || stmt.execute_prepared() != 0)) rc = -1;
    // The statement is closed after a failure too, and a failed close turns even an executed
    // change into -1.
    if (stmt.close() != 0) rc = -1;
    return rc;
}

int seam_write_in_one_transaction(norva_database_class* db, const char* name, const std::string& what,
                                  const std::function<int(odbc_dbc_class* pool)>& work) {
    odbc_transaction_class txn(db->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not start a transaction" << norva_log_eol;
        return -1;
    }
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
