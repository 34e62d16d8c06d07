/*
 * Builds the list of studies to display, either from one station's worklist or from the whole
 * archive. Each read starts by emptying items_ and then fills it, and get_worklist hands the
 * result over, so a read has to come before each handover. After a failed read the list is empty.
 */
#include "display/controller/display_worklist_reader.h"

#include "archive/qdz_object.h"
#include "archive/qsl/qsl_users.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"

int display_worklist_reader::read_user_info_from_database(const char* user_id, int32_t ae_ref) {
    static const char name[] = "display_worklist_reader::read_user_info_from_database";
    items_.clear();
    norva_list_class rows;
    qsl_database_handle_class handle(db_, 0);
    const int rc = qsl_load_worklist(&handle, ae_ref, &rows);
    // The list owns its rows: each is taken off as it is read.
    norva_ref_ptr<qdz_object_class> row;
    // Rows that a failed load may have left in the list are released here, and none becomes an
    // item.
    if (rc != 0) {
        norva_ref_list_clear<qdz_object_class>(rows);
        norva_log_error() << name << ": could not load the worklist of AE " << ae_ref << " for user "
                          << (user_id ? user_id : "") << ", code is " << rc << norva_log_eol;
        return -1;
    }
    while (norva_ref_list_pop_front(rows, row)) {
        long ref = 0;
        // A row whose study ref cannot be read costs only that item; the call still returns 0.
        if (row->get_attribute_value_by_name("qsl_display_workitem", "study_ref", &ref) != 0) {
            norva_log_error() << name << ": a work item without a study ref is skipped" << norva_log_eol;
            continue;
        }
        items_.push_back(new worklist_item_class("STUDY", static_cast<int32_t>(ref)));
    }
    return 0;
}

int display_worklist_reader::create_vantrel_worklist() {
    static const char name[] = "display_worklist_reader::create_vantrel_worklist";
    items_.clear();
    odbc_stmt_class stmt(db_->get_dbc());
    long ref = 0;
    if (stmt.execute("select study_ref from dare_study order by study_ref") != 0 || stmt.bind(1, &ref) != 0) {
        norva_log_error() << name << ": could not select the archived studies" << norva_log_eol;
        return -1;
    }
    // Each fetch that returns 0 has written the next study_ref into the bound ref; the loop's last
    // code tells why it ended.
    int rc;
    while ((rc = stmt.fetch()) == 0) items_.push_back(new worklist_item_class("STUDY", static_cast<int32_t>(ref)));
    stmt.close();
    // 100 is ODBC's SQL_NO_DATA, the normal end of the rows. Any other code is a failure, and the
    // items gathered so far are dropped so that no partial list is handed over.
    if (rc != 100) {
        norva_log_error() << name << ": could not read the archived studies" << norva_log_eol;
        items_.clear();
        return -1;
    }
    return 0;
}

int display_worklist_reader::get_worklist(worklist_list& out) {
    out.swap(items_);
    // After the swap items_ holds whatever the caller's list contained, which is discarded here.
    items_.clear();
    return 0;
}
