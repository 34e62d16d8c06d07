/*
 * Creates and removes archive jobs in a fixed order: the job row comes first, then any item rows
 * that refer to it, and only then is the job made ready on its queue. Removal deletes the items
 * before the job. move_images_by_series follows the whole path and undoes it through destroy_job
 * when a later step fails, while transfer_objects first looks for an equal job and creates one
 * only without a match. Output references are written only on success, so a caller's variable is
 * left alone on failure.
 */
#include "archive/dare_job.h"

#include <cstring>

#include "archive/dare_status.h"
#include "archive/dare_study.h"
#include "archive/dare_transfer_settings.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_event.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_status.h"

namespace {

// "delete from <table> where job_ref = ?": 0 or 20004.
int delete_job_rows(norva_database_class* db, const char* table, int32_t job_ref) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    // The table name is joined into the text because a marker can stand only for a value.
    // destroy_job passes its own literals here, and job_ref is the one bound value.
    norva_string_class text = "delete from ";
    text += table;
    bound.marker(text, " where job_ref = ");
    bound.prepare(text);
    bound.number(job_ref);
    return qeb_run_change(stmt, bound) == 0 ? QEB_OK : QEB_DATABASE_FAILURE;
}

// Turns null into an empty text, so that an optional argument can be appended, logged or bound
// without a null pointer reaching that call.
const char* or_empty(const char* text) { return text ? text : ""; }

// A move item's text: one blank for an empty one.
const char* or_blank(const char* text) { return text && *text ? text : " "; }

}  // namespace

// The job is loaded into record_ first because its type decides which table holds its items. A
// type without a table here, such as "SEND", leaves table null and goes straight to the base
// class. The items go before the job: if their delete fails, the job row is still there and the
// call can be repeated with the same job_ref.
int dare_job_class::destroy_job(int32_t job_ref) {
    static const char name[] = "dare_job_class::destroy_job";
    int rc = record_.load(db_, job_ref);
    if (rc != 0) {
        norva_log_error() << name << ": failed to load job with job_ref " << job_ref << norva_log_eol;
        return rc;
    }
    const norva_string_class& type = record_.type;
    const char* table = nullptr;
    if (type == "MOVE_STUDY" || type == "MOVE_SERIES" || type == "MOVE_IMAGE") {
        table = "dare_move_item";
    } else if (type == "PRINT") {
        table = "dare_print_document";
    } else if (type == "STORE") {
        dare_study_class study(db_);
        int32_t unarchived = 0;
        // A "STORE" job has no item table. A code from this check is logged but does not stop the
        // job from being destroyed.
        rc = study.check_archived_status(record_.object_ref, record_.queue_ref, &unarchived);
        if (rc != 0) norva_log_error() << name << ": check_archived_status returned " << rc << norva_log_eol;
    } else if (type == "ERASE_VOLUME") {
        norva_log_debug() << name << ": cleaning up erase volume job" << norva_log_eol;
        table = "dare_volume_temp";
    }
    if (table && delete_job_rows(db_, table, job_ref) != QEB_OK) {
        norva_log_error() << name << ": failed to delete from " << table << " for job_ref " << job_ref
                          << norva_log_eol;
        return QEB_DATABASE_FAILURE;
    }
    return qeb_job_class::destroy_job(job_ref);
}

int dare_job_class::move_images_by_series(int32_t* job_ref, const char* originating_user_id, int32_t ae_ref,
                                          int32_t priority, const char* identifier, const char* source,
                                          const char* destination, const char* move_destination,
                                          const char* patient_id, const char* study_uid, const char* series_uid,
                                          const char* queue_title, int32_t service_ref_to_notify) {
    static const char name[] = "dare_job_class::move_images_by_series";
    norva_string_class info = "series_uid=";
    info += or_empty(series_uid);
    // The audit entry is written before the job exists, so it remains even when a later step fails
    // and the job is taken away again.
    if (qeb_event_class(db_).record_stat(originating_user_id, "AUDIT", "SERIES_MOVED", 0, 0, "", "SERIES", 0,
                                         identifier, source, destination, 0, 0, 0, info.text()) != 0)
        norva_log_error() << name << ": failed to record audit information, ignoring" << norva_log_eol;
    int32_t ref = 0;
    int rc = create_job(&ref, originating_user_id, "MOVE_SERIES", priority, identifier, source, destination, 0,
                        "MOVE_ITEM", "", service_ref_to_notify, "", "", "", "");
    if (rc != 0) {
        norva_log_error() << name << ": failed to create job, code is " << rc << norva_log_eol;
        return rc;
    }
    int32_t item_ref = 0;
    // The item needs the reference of the job just created. Its image_uid is empty, so the row
    // names a series and no single image, and the ordinal is 0 as the job has just this item.
    rc = create_move_item(&item_ref, ref, move_destination, patient_id, study_uid, series_uid, "", 0);
    if (rc != 0) {
        norva_log_error() << name << ": failed to create move item, code is " << rc << norva_log_eol;
        // The result of destroy_job is dropped, so that the caller gets the code of the step that
        // failed and not that of the clean-up.
        destroy_job(ref);
        return rc;
    }
    // The delivery time is 0, and the counts are one remaining, none completed and none failed,
    // which matches the single item above. The item must be stored by now, since the job is open
    // to processing once it is ready.
    rc = make_job_ready(ref, "NEW", queue_title, ae_ref, 0, 1, 0, 0);
    if (rc != 0) {
        norva_log_error() << name << ": failed to make job ready, code is " << rc << norva_log_eol;
        // The item row exists at this point. destroy_job reads the type "MOVE_SERIES" back from
        // the job and so deletes the row from dare_move_item as well.
        destroy_job(ref);
        return rc;
    }
    *job_ref = ref;
    return DARE_OK;
}

int dare_job_class::create_move_item(int32_t* item_ref, int32_t job_ref, const char* destination,
                                     const char* patient_id, const char* study_uid, const char* series_uid,
                                     const char* image_uid, int32_t ordinal) {
    static const char name[] = "dare_job_class::create_move_item";
    // This class's range of the "item" counter (guarded by the counter lock).
    static int32_t remaining = 0, next = 0;
    int32_t ref = 0;
    // Both statics keep their values between calls, so what is left of the range serves the next
    // item, whichever object of the class asks. A number taken here is not given back when the
    // insert fails, so item_ref values can have gaps.
    int rc = qeb_counter_class(db_).get_next_value("item", &ref, 20, &remaining, &next);
    if (rc != 0) {
        norva_log_error() << name << ": failed to allocate item_ref, code is " << rc << norva_log_eol;
        return rc;
    }
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text =
        "insert into dare_move_item ( job_ref, item_ref, destination, patient_id, study_uid, series_uid, image_uid, "
        "ordinal, status ) values ( ";
    // Nine markers for the nine columns named above. The values below must be bound in that same
    // order, job_ref first and status last; a new column needs a change in all three places.
    bound.values(text, 9);
    bound.prepare(text);
    bound.number(job_ref);
    bound.number(ref);
    bound.text(or_empty(destination));
    bound.text(or_blank(patient_id));
    bound.text(or_blank(study_uid));
    bound.text(or_blank(series_uid));
    bound.text(or_blank(image_uid));
    bound.number(ordinal);
    bound.number(1);
    if (qeb_run_change(stmt, bound) != 0) return DARE_DATABASE_FAILURE;
    *item_ref = ref;
    return DARE_OK;
}

// A job counts as equal when queue, user, source, destination, type, object type and object
// reference all match. Priority, identifier, delay, counts and arg1 to arg4 are not compared: a
// second call that differs only in priority gets the first job's reference, and that job is left
// as it is.
int dare_job_class::transfer_objects(int32_t* job_ref, const char* originating_user_id, const char* type,
                                     int32_t delay_seconds, int32_t ae_ref, int32_t priority, const char* identifier,
                                     const char* source, const char* destination, const char* queue_title,
                                     int32_t object_ref, const char* object_type, int32_t remaining,
                                     int32_t completed, int32_t failed, int32_t service_ref_to_notify,
                                     const char* arg1, const char* arg2, const char* arg3, const char* arg4) {
    static const char name[] = "dare_job_class::transfer_objects";
    int32_t queue_ref = 0;
    int rc = qeb_queue_class(db_).get_queue_ref(queue_title, ae_ref, &queue_ref);
    if (rc != 0) {
        norva_log_error() << name << ": failed to find \"" << or_empty(queue_title) << "\" queue on ae_ref " << ae_ref
                          << norva_log_eol;
        return rc;
    }
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = "select job_ref, status from qeb_job where queue_ref = ";
        bound.marker(text);
        bound.marker(text, " and originating_user_id = ");
        bound.marker(text, " and source = ");
        bound.marker(text, " and destination = ");
        bound.marker(text, " and type = ");
        bound.marker(text, " and object_type = ");
        bound.marker(text, " and object_ref = ");
        bound.prepare(text);
        bound.number(queue_ref);
        // These five texts must keep the order of their markers, after queue_ref and before
        // object_ref. A null is looked up as an empty text.
        for (const char* value : {originating_user_id, source, destination, type, object_type})
            bound.text(or_empty(value));
        bound.number(object_ref);
        int32_t found = 0;
        norva_string_class status;
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &found) != 0 || stmt.bind(2, status) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        rc = stmt.fetch();
        // The close comes first in the condition so that it runs whatever the fetch returned. 0 is
        // a row and 100 is no match; any other code is a failure. With several matches the first
        // row fetched is used.
        if (stmt.close() != 0 || (rc != 0 && rc != 100)) return DARE_DATABASE_FAILURE;
        if (rc == 0) {
            norva_log_debug() << name << ": found existing job with ref " << found << ", type " << or_empty(type)
                              << ", identifier " << or_empty(identifier) << ", object_type " << or_empty(object_type)
                              << ", object_ref " << object_ref << norva_log_eol;
            *job_ref = found;
            return DARE_OK;
        }
    }
    const char* status = "NEW";
    // Exactly these words: a type in other letters is not batched.
    if (type && (std::strcmp(type, "SEND") == 0 || std::strcmp(type, "ROUTE") == 0)) {
        int batched = 0;
        char start[16], stop[16];
        // Settings that cannot be read do not fail the transfer: the job then keeps "NEW", as it
        // does for any flag other than 1.
        if (dare_batch_transmission_class(db_).get_batch_transmission_parameters(
                or_empty(destination), &batched, start, sizeof start, stop, sizeof stop) == 0 &&
            batched == 1) {
            norva_log_debug() << name << ": destination \"" << or_empty(destination)
                              << "\" is configured for batch transmission" << norva_log_eol;
            status = "BATCHED";
        }
    }
    int32_t ref = 0;
    rc = create_job(&ref, originating_user_id, type, priority, identifier, source, destination, object_ref,
                    object_type, "", service_ref_to_notify, arg1, arg2, arg3, arg4);
    if (rc != 0) {
        norva_log_error() << name << ": failed to create a new job, code is " << rc << norva_log_eol;
        return rc;
    }
    // With a delay of 60 at current time 1000 the delivery time is 1060. A delay of zero or less
    // gives 0, not the current time.
    const int32_t delivery = delay_seconds > 0 ? qeb_get_current_time() + delay_seconds : 0;
    rc = make_job_ready(ref, status, queue_title, ae_ref, delivery, remaining, completed, failed);
    if (rc != 0) {
        norva_log_error() << name << ": failed to make job ready, code is " << rc << norva_log_eol;
        return rc;
    }
    *job_ref = ref;
    return DARE_OK;
}
