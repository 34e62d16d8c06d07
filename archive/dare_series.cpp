/*
 * Keeps the series and object records of a study: gives an arriving series its series_ref, sends
 * series or objects through jobs, hides their stored copies and finally removes an object's rows.
 * Each class is itself the loaded record, so the methods first load by ref or uid and then read
 * the attributes from themselves; loading the same ref again does not go back to the database.
 * Deleting only marks voz_location rows invisible, recounts the study and signals the AEs
 * concerned. The rows of an object go in sweep, which acts only once no location row names the
 * object, visible or not.
 */
#include "archive/dare_series.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "archive/dare_ae.h"
#include "archive/dare_dll_extension.h"
#include "archive/dare_job.h"
#include "archive/dare_status.h"
#include "archive/dare_study_location.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_event.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_signal.h"
#include "platform/qeb_status.h"

namespace {

namespace wk = qdz_well_known;

// The tables an object's rows are swept from, in this order; ortho_implant
// only where the site has implants.
const char* const k_object_tables[] = {"dare_transmitted_objects", "dare_pending_deletes", "dare_storage_commit",
                                       "dare_markup",              "dare_object_detail",   "dare_object_document",
                                       "ortho_implant",            "dare_object"};

// An empty value means the setting has not been read yet; the lock covers both the value and the
// reading that fills it.
struct ortho_setting {
    std::mutex lock;
    norva_string_class value;
};

// The function-local static is built on first use, and the language makes that safe between
// threads, so no start-up order matters.
ortho_setting& ortho() {
    static ortho_setting s;
    return s;
}

// A null or empty table name, or the default name in other case, leaves the mapping alone:
// "DARE_SERIES" for "dare_series" changes nothing, while any other name redirects the default
// table to it.
void map_table(qdz_object_class& object, const char* table_name, const char* table) {
    if (table_name && table_name[0] && strcasecmp(table_name, table) != 0)
        object.set_database_table_name_mapping(table, table_name);
}

// The whole description must match, in any case: "Summary Series" is a summary, "Summary Series 2"
// is not.
bool is_summary(const char* description) {
    norva_string_class text = description;
    text.to_upper();
    return text == "SUMMARY SERIES";
}

// Turns zero and negative values into 0, so a missing or odd ref can never equal the positive ref
// that a load asks for.
int32_t positive(long value) { return value > 0 ? static_cast<int32_t>(value) : 0; }

// Returns nothing on purpose of its callers: a failed audit record is logged and the send or
// delete goes on.
void record_audit(norva_database_class* db, const char* name, const char* user_id, const char* event_type,
                  const char* object_type, int32_t object_ref, const char* identifier, const char* source,
                  const char* destination, int32_t num_objects, const char* info) {
    if (qeb_event_class(db).record_stat(user_id, "AUDIT", event_type, 0, 0, "", object_type, object_ref, identifier,
                                        source, destination, num_objects, 0, 0, info) != 0)
        norva_log_error() << name << ": failed to record audit information, ignoring" << norva_log_eol;
}

// "update voz_location set visible = 'F' where location_ref = ?": 0 or 22004.
int hide_location(norva_database_class* db, int32_t location_ref) {
    // The calls on the statement have a fixed order: marker puts each parameter's place into the
    // text, prepare takes the finished text, and the values follow in the order of their markers.
    // The result of prepare is not looked at here, since qeb_run_change is given the same
    // parameter object.
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text = "update voz_location set visible = 'F' where location_ref = ";
    bound.marker(text);
    bound.prepare(text);
    bound.number(location_ref);
    return qeb_run_change(stmt, bound) == 0 ? DARE_OK : DARE_DATABASE_FAILURE;
}

// A send job of a series or an object of the study.
int send_job(norva_database_class* db, const char* name, const char* user_id, int32_t study_ref,
             const char* event_type, const char* object_type, int32_t object_ref, int32_t remaining,
             int32_t source_ae_ref, int32_t priority, const char* source, const char* destination,
             const char* queue_title, int32_t service_ref_to_notify) {
    // The study is loaded for its identifier, which goes into both the audit record and the job.
    // When it cannot be loaded, neither is written.
    dare_study_object_class study;
    int rc = study.load_study(db, study_ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load study, code is " << rc << norva_log_eol;
        return rc;
    }
    norva_string_class identifier;
    study.get_identifier(identifier);
    // Written before the job parameters are looked up, so the audit record stays even when no job
    // comes of it. The count is 1 for a series as well as for an object.
    record_audit(db, name, user_id, event_type, object_type, object_ref, identifier.text(), source, destination, 1,
                 "");
    // "SEND" and the caller's AE are only starting values: find_better_job_parameters gets both to
    // change, and the job is made with whatever it leaves in them. The audit record above keeps
    // the source the caller named.
    norva_string_class job_type = "SEND";
    int32_t ae_ref = source_ae_ref;
    rc = find_better_job_parameters(db, study_ref, queue_title, destination, &ae_ref, job_type);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to find best job parameters, code is " << rc << norva_log_eol;
        return rc;
    }
    int32_t job_ref = 0;
    return dare_job_class(db).transfer_objects(&job_ref, user_id, job_type.text(), ae_ref, priority,
                                               identifier.text(), source, destination, queue_title, object_ref,
                                               object_type, remaining, 0, 0, service_ref_to_notify, "", "", "", "");
}

}  // namespace

// Empties the cached text, so the next sweep reads the setting again. The mutex is not recursive,
// so a caller must not hold it already.
void dare_forget_ortho_implant_setting() {
    std::lock_guard<std::mutex> hold(ortho().lock);
    ortho().value.clear();
}

// --- series ------------------------------------------------------------------------------------------

dare_series_object_class::dare_series_object_class(const char* table_name) {
    map_table(*this, table_name, "dare_series");
}

int32_t dare_series_object_class::series_ref() { return positive(get_long_attribute(wk::series.series_ref)); }

// Refs of 0 or less are refused before the comparison with the held ref, because an object with
// nothing loaded also answers 0 and would otherwise pass as already loaded.
int dare_series_object_class::load_series(norva_database_class* db, int32_t ref) {
    static const char name[] = "dare_series_object_class::load_series";
    if (ref <= 0) {
        norva_log_error() << name << ": failed to load series with series_ref of " << ref << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    // A record already held is not read again, so changes made to its row since then are not seen.
    if (series_ref() == ref) return DARE_OK;
    qdz_object_class query(qdz_classes_series);
    query.set_attribute(wk::series.series_ref, static_cast<long>(ref));
    return dare_load_record(db, *this, qdz_classes_series, query, name, "series_ref ", norva_string_class(ref));
}

int dare_series_object_class::load_series(norva_database_class* db, const char* series_uid) {
    static const char name[] = "dare_series_object_class::load_series";
    if (!series_uid || !series_uid[0]) {
        norva_log_error() << name << ": failed to load series with null uid" << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    // The uid alone is not enough: the object must also hold a positive series_ref, otherwise a
    // uid merely set on it would count as a loaded row.
    if (series_ref() > 0 && norva_string_class(get_string_attribute(wk::series.series_uid)) == series_uid)
        return DARE_OK;
    qdz_object_class query(qdz_classes_series);
    query.set_attribute(wk::series.series_uid, series_uid);
    return dare_load_record(db, *this, qdz_classes_series, query, name, "series_uid ", norva_string_class(series_uid));
}

// Finds or inserts the series described by the stored object and writes the series_ref back into
// it, under the series and the object attribute alike. The caller must have set the study_ref in
// it before. On success this class holds the series' record too, except for an object without a
// series uid, which gets ref 0 and still returns DARE_OK.
int dare_series_class::submit(qdz_object_class& stored) {
    static const char name[] = "dare_series_class::submit";
    const norva_string_class uid = stored.get_string_attribute(wk::series.series_uid);
    if (uid.empty()) {
        norva_log_info() << name << ": null series_uid found, assuming non-image object" << norva_log_eol;
        stored.set_attribute(wk::series.series_ref, 0L);
        stored.set_attribute(wk::object.series_ref, 0L);
        return DARE_OK;
    }
    // Both are taken from the incoming object; the loads below fill this class, not the stored
    // object, so the two study refs can be compared.
    const long stored_study_ref = stored.get_long_attribute(wk::series.study_ref);
    const bool summary = is_summary(stored.get_string_attribute(wk::series.series_description));
    if (load_series(db_, uid.text()) == DARE_OK) {
        const long existing = get_long_attribute(wk::series.study_ref);
        // A series uid belongs to one study only. With an existing series of study 12 and an
        // arriving one for study 15, the submit ends here and the refs in the stored object are
        // left as they came.
        if (existing != stored_study_ref) {
            norva_log_error() << name << ": series already belongs to a different study, existing study_ref "
                              << existing << ", new study_ref " << stored_study_ref << norva_log_eol;
            return DARE_SERIES_OF_OTHER_STUDY;
        }
        // The object's row has a series_ref attribute of its own, so setting only the series one
        // would leave the object without its link to the series.
        stored.set_attribute(wk::series.series_ref, static_cast<long>(series_ref()));
        stored.set_attribute(wk::object.series_ref, static_cast<long>(series_ref()));
        norva_log_info() << name << ": series_ref " << series_ref() << " ( " << uid << " ) already submitted"
                         << norva_log_eol;
        return DARE_OK;
    }
    // Set before the insert so that the type becomes part of the new row; a series found above
    // keeps the type it has.
    if (summary) stored.set_attribute(wk::series.norva_series_type, "SUMMARY");
    // This class's range of the "series" counter (guarded by the counter lock).
    static int32_t remaining = 0, next = 0;
    int32_t ref = 0;
    // The two statics carry the unused part of the range from one call to the next and are shared
    // by all instances in the process.
    int rc = qeb_counter_class(db_).get_next_value("series", &ref, 10, &remaining, &next);
    if (rc != 0) {
        norva_log_error() << name << ": failed to allocate new series_ref, code is " << rc << norva_log_eol;
        return rc;
    }
    // One reading of the clock serves both columns, so a new series starts with equal creation and
    // modification times.
    const long now = qeb_get_current_time();
    stored.set_attribute(wk::series.series_ref, static_cast<long>(ref));
    stored.set_attribute(wk::series.date_time_created, now);
    stored.set_attribute(wk::series.date_time_modified, now);
    // The earlier lookup and this insert are separate steps, so another station can get in
    // between. After a failed insert the uid is looked up once more: if the row is there now, that
    // row is used and the ref drawn here is dropped. Having drawn 41 while the other station
    // inserted 40, the stored object ends up with 40.
    rc = stored.insert_database_table(db_, wk::series.series_ref, "dare_series");
    if (rc != 0) {
        // Another station may have inserted the same series meanwhile.
        if (load_series(db_, uid.text()) != DARE_OK) {
            norva_log_error() << name << ": failed to insert series_uid " << uid << " in the database, code is " << rc
                              << norva_log_eol;
            // Takes back the ref set before the insert, so the stored object does not point at a
            // series row that was never written.
            stored.set_attribute(wk::series.series_ref, 0L);
            return rc;
        }
        norva_log_audit() << name << ": someone else must have already inserted series_uid " << uid
                          << " (race condition?)" << norva_log_eol;
        // The row the other station inserted has to pass the same test as one found at the start,
        // as it may have been made for a different study.
        if (get_long_attribute(wk::series.study_ref) != stored_study_ref) {
            norva_log_error() << name << ": series already belongs to a different study, existing study_ref "
                              << get_long_attribute(wk::series.study_ref) << ", new study_ref " << stored_study_ref
                              << norva_log_eol;
            stored.set_attribute(wk::series.series_ref, 0L);
            return DARE_SERIES_OF_OTHER_STUDY;
        }
    } else {
        // After the insert only the stored object knows the new series. Copying its series
        // attributes here makes series_ref() below answer correctly on this path, as the load does
        // on the other.
        copy_object_attribute_classes(stored, qdz_classes_series);
    }
    stored.set_attribute(wk::series.series_ref, static_cast<long>(series_ref()));
    stored.set_attribute(wk::object.series_ref, static_cast<long>(series_ref()));
    // Points the study at its summary series. This also runs when another station won the insert,
    // but not for a series found at the start.
    if (summary) {
        norva_log_debug() << name << ": adding a summary series to study_ref " << stored_study_ref << norva_log_eol;
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = "update dare_study set summary_series_ref = ";
        bound.marker(text);
        bound.marker(text, " where study_ref = ");
        int step = bound.prepare(text);
        // Values go in marker order, the series ref first and the study ref second; swapped, the
        // update would touch a different study.
        bound.number(series_ref());
        bound.number(static_cast<int32_t>(stored_study_ref));
        if (step == 0) step = qeb_run_change(stmt, bound);
        // The series row exists by now, so a failure of this link is logged and the submit still
        // succeeds.
        if (step != 0)
            norva_log_error() << name << ": failed to update study summary series_ref, code is " << step
                              << ", ignoring" << norva_log_eol;
    }
    norva_log_info() << name << ": series_ref " << series_ref() << " ( " << uid << " ) has been added"
                     << norva_log_eol;
    return DARE_OK;
}

// Queues the whole series as one job. The study ref comes from the loaded series row, not from the
// caller, and the remaining count passed on is 0, where a single object passes 1.
int dare_series_class::send(const char* user_id, int32_t ref, int32_t source_ae_ref, int32_t priority,
                            const char* source, const char* destination, const char* queue_title,
                            int32_t service_ref_to_notify) {
    static const char name[] = "dare_series_class::send";
    int rc = load_series(db_, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load series object, code is " << rc << norva_log_eol;
        return rc;
    }
    return send_job(db_, name, user_id, positive(get_long_attribute(wk::series.study_ref)), "SERIES_TRANSMITTED",
                    "SERIES", ref, 0, source_ae_ref, priority, source, destination, queue_title,
                    service_ref_to_notify);
}

// Hides the copies of one series on a single AE and volume type; the series, its objects and its
// copies elsewhere keep their rows unchanged. The audit record is written before anything is
// hidden, and the signal goes out last, only after the recount has succeeded.
int dare_series_class::delete_series(const char* user_id, int32_t ref, int32_t ae_ref, char volume_type) {
    static const char name[] = "dare_series_class::delete_series";
    int rc = load_series(db_, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load series, code is " << rc << norva_log_eol;
        return rc;
    }
    const int32_t study_ref = positive(get_long_attribute(wk::series.study_ref));
    dare_study_object_class study;
    rc = study.load_study(db_, study_ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load study, code is " << rc << norva_log_eol;
        return rc;
    }
    norva_string_class identifier;
    study.get_identifier(identifier);
    // The volume type is one character, but the audit text and the bound parameter need a
    // terminated string; 'X' gives "volume_type=X".
    const char type[2] = {volume_type, 0};
    norva_string_class info = "volume_type=";
    info += type;
    record_audit(db_, name, user_id, "SERIES_DELETED", "SERIES", ref, identifier.text(), "", "", 1, info.text());

    const int32_t dialect = qeb_get_database_type(db_);
    // For these two database types the location refs are read first and then hidden one by one;
    // the others do it in a single update with a subselect.
    if (dialect == QEB_DATABASE_TYPE_SQRL || dialect == QEB_DATABASE_TYPE_ACCESS) {
        std::vector<int32_t> locations;
        {
            // The inner block ends the reading statement before hide_location opens statements of
            // its own on the same connection.
            odbc_stmt_class stmt(db_->get_dbc());
            qeb_parameters bound(db_, stmt);
            norva_string_class text =
                "select voz_location.location_ref from dare_object, voz_location, voz_volume where series_ref = ";
            bound.marker(text);
            text += " and dare_object.object_ref = voz_location.object_ref and voz_location.volume_ref = "
                    "voz_volume.volume_ref and voz_volume.ae_ref = ";
            bound.marker(text);
            bound.marker(text, " and voz_volume.volume_type = ");
            text += " and voz_location.visible = 'T'";
            bound.prepare(text);
            bound.number(ref);
            bound.number(ae_ref);
            bound.text(type);
            int32_t location_ref = 0;
            // The results of prepare and of the bound values are not tested one by one; failed()
            // is asked once, before the statement is executed.
            if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &location_ref) != 0) {
                stmt.close();
                return QEB_DATABASE_FAILURE;
            }
            while (stmt.fetch() == 0) locations.push_back(location_ref);
            stmt.close();
        }
        for (int32_t location_ref : locations)
            if (hide_location(db_, location_ref) != DARE_OK) break;
    } else {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        // The subselect reads the same table that is being updated, so it goes by the alias l2
        // there to keep its columns apart from those of the outer update.
        norva_string_class text =
            "update voz_location set visible = 'F' where location_ref in (  select l2.location_ref from dare_object, "
            "voz_location l2, voz_volume where series_ref = ";
        bound.marker(text);
        text += " and dare_object.object_ref = l2.object_ref and l2.volume_ref = voz_volume.volume_ref and "
                "voz_volume.ae_ref = ";
        bound.marker(text);
        bound.marker(text, " and voz_volume.volume_type = ");
        text += " and l2.visible = 'T')";
        bound.prepare(text);
        bound.number(ref);
        bound.number(ae_ref);
        bound.text(type);
        if (qeb_run_change(stmt, bound) != 0) return DARE_DATABASE_FAILURE;
    }
    // Has to follow the hiding, so that the count for this AE is made on the new state. A failure
    // ends the method before the signal, unlike in delete_object, which logs it and goes on.
    rc = dare_study_location_class(db_).count(study_ref, ae_ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to count study, code is " << rc << norva_log_eol;
        return rc;
    }
    qeb_signal_class signal("SERIES_DELETED", ref);
    rc = qeb_signal_sender_class(db_).send_to_ae(signal, ae_ref, 0);
    // The copies are already hidden and counted, so a signal that cannot be sent does not turn the
    // delete into a failure.
    if (rc != 0)
        norva_log_error() << name << ": failed to send signal, code is " << rc << ", ignoring" << norva_log_eol;
    return DARE_OK;
}

// --- objects ------------------------------------------------------------------------------------

dare_object_object_class::dare_object_object_class(const char* table_name) {
    map_table(*this, table_name, "dare_object");
}

int32_t dare_object_object_class::object_ref() { return positive(get_long_attribute(wk::object.object_ref)); }

// Works like the load of a series by ref: refs of 0 or less are refused, and a held record is
// returned without a new read. That is why sweep has to empty the object once its row is gone.
int dare_object_object_class::load_object(norva_database_class* db, int32_t ref) {
    static const char name[] = "dare_object_object_class::load_object";
    if (ref <= 0) {
        norva_log_error() << name << ": failed to load object with object_ref of " << ref << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    if (object_ref() == ref) return DARE_OK;
    qdz_object_class query(qdz_classes_object);
    query.set_attribute(wk::object.object_ref, static_cast<long>(ref));
    return dare_load_record(db, *this, qdz_classes_object, query, name, "object_ref ", norva_string_class(ref));
}

// Queues a single object; the study comes from the object's own row, and everything after the load
// is shared with the sending of a series.
int dare_object_class::send(const char* user_id, int32_t ref, int32_t source_ae_ref, int32_t priority,
                            const char* source, const char* destination, const char* queue_title,
                            int32_t service_ref_to_notify) {
    static const char name[] = "dare_object_class::send";
    int rc = load_object(db_, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load object object, code is " << rc << norva_log_eol;
        return rc;
    }
    return send_job(db_, name, user_id, positive(get_long_attribute(wk::object.study_ref)), "OBJECT_TRANSMITTED",
                    "OBJECT", ref, 1, source_ae_ref, priority, source, destination, queue_title,
                    service_ref_to_notify);
}

// Hides every visible copy of the object, whatever its AE or volume type, which is why the audit
// text says ALL. The rows themselves stay until sweep finds no location left.
int dare_object_class::delete_object(const char* user_id, int32_t ref) {
    static const char name[] = "dare_object_class::delete_object";
    int rc = load_object(db_, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load object, code is " << rc << norva_log_eol;
        return rc;
    }
    const int32_t study_ref = positive(get_long_attribute(wk::object.study_ref));
    rc = study_.load_study(db_, study_ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to load study, code is " << rc << norva_log_eol;
        return rc;
    }
    norva_string_class identifier;
    study_.get_identifier(identifier);
    record_audit(db_, name, user_id, "OBJECT_DELETED", "OBJECT", ref, identifier.text(), "", "", 1,
                 "volume_type=ALL");
    // Pairs of location_ref and ae_ref, collected completely before the first change, so the
    // reading statement is closed when the updates begin.
    std::vector<std::pair<int32_t, int32_t>> copies;
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text =
            "select voz_location.location_ref, voz_volume.ae_ref from voz_location, voz_volume where object_ref = ";
        bound.marker(text);
        text += " and voz_location.volume_ref = voz_volume.volume_ref and voz_location.visible = 'T'";
        bound.prepare(text);
        bound.number(ref);
        if (bound.failed() || stmt.execute_prepared() != 0) {
            stmt.close();
            return QEB_DATABASE_FAILURE;
        }
        int32_t location_ref = 0, ae_ref = 0;
        if (stmt.bind(1, &location_ref) != 0 || stmt.bind(2, &ae_ref) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        while ((rc = stmt.fetch()) == 0) copies.emplace_back(location_ref, ae_ref);
        // In ODBC a fetch returns 100 when no rows are left. Any other code at the end of the loop
        // means the list may be incomplete, so nothing is hidden on the strength of it.
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    }
    qeb_signal_class signal("OBJECT_DELETED", ref);
    dare_study_location_class locations(db_);
    qeb_signal_sender_class sender(db_);
    // Each copy is hidden first, then its AE is counted and signalled. An AE with several copies
    // gets this once per copy: for (7, 2), (9, 2) and (11, 3), AE 2 is counted and signalled twice
    // and AE 3 once. With no visible copy the loop does nothing and the delete succeeds.
    for (const auto& copy : copies) {
        // Stops at the first copy that cannot be hidden; those before it stay hidden and have been
        // counted and signalled.
        if (hide_location(db_, copy.first) != DARE_OK) return DARE_DATABASE_FAILURE;
        rc = locations.count(study_ref, copy.second);
        if (rc != DARE_OK)
            norva_log_error() << name << ": failed to count study, code is " << rc << ", ignoring" << norva_log_eol;
        rc = sender.send_to_ae(signal, copy.second, 0);
        if (rc != 0)
            norva_log_error() << name << ": failed to send signal, code is " << rc << ", ignoring" << norva_log_eol;
    }
    return DARE_OK;
}

// Removes the rows of an object that no location refers to any more. The object must still be
// loadable; past the location check, the remaining steps log their failures and carry on, so
// DARE_OK does not prove that each row is gone.
int dare_object_class::sweep(int32_t ref, int remove_empty_study) {
    static const char name[] = "dare_object_class::sweep";
    int rc = load_object(db_, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to find object_ref " << ref << norva_log_eol;
        return rc;
    }
    {
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        // There is no condition on visible here: a copy hidden by a delete still has its row and
        // still keeps the object from being swept.
        norva_string_class text = "select location_ref from voz_location where object_ref = ";
        bound.marker(text);
        bound.prepare(text);
        bound.number(ref);
        int32_t location_ref = 0, count = 0;
        if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &location_ref) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        while ((rc = stmt.fetch()) == 0) ++count;
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
        // Finding locations is a normal outcome, reported as DARE_OK just like a finished sweep,
        // so the caller cannot tell the two apart by the code.
        if (count > 0) {
            norva_log_debug() << name << ": found " << count << " objects still referencing object_ref " << ref
                              << ", not deleting record" << norva_log_eol;
            return DARE_OK;
        }
    }
    const norva_string_class sop_instance_uid = get_string_attribute(wk::object.sop_instance_uid);
    const int32_t study_ref = positive(get_long_attribute(wk::object.study_ref));
    // Stays as the uid given to the log and the extension when the study cannot be loaded; the
    // sweep goes on regardless.
    norva_string_class study_uid = "ABSENT";
    rc = study_.load_study(db_, study_ref);
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to load study object for study_ref " << study_ref << ", code " << rc
                          << norva_log_eol;
    else
        study_uid = study_.get_string_attribute(wk::study.study_uid);
    bool implants;
    {
        // Held over the reading and the writing of the default too, so concurrent sweeps do not
        // both look the setting up.
        std::lock_guard<std::mutex> hold(ortho().lock);
        qeb_ini_class ini;
        // The ini is asked only while the cache is empty. When that read fails, "F" is cached and
        // also written to the ini, so later sweeps in this process do not ask again until the
        // setting is forgotten.
        if (ortho().value.empty() && ini.get_ini_value(db_, "GENERAL", "ORTHO_IMPLANT_EXISTS", ortho().value) != 0) {
            ortho().value = "F";
            if (ini.set_ini_value(db_, "GENERAL", "ORTHO_IMPLANT_EXISTS", "F") != 0)
                norva_log_error() << name
                                  << ": Failed to set qeb_ini record.  Section = GENERAL, Key = ORTHO_IMPLANT_EXISTS, "
                                     "Value = F"
                                  << norva_log_eol;
        }
        // Only an exact "T" counts; any other text leaves ortho_implant out.
        implants = ortho().value == "T";
    }
    // The array ends with dare_object, so the object's own row is deleted only after its dependent
    // rows have been tried. Each table gets its own statement, and a failure in one does not keep
    // the others from being cleared.
    for (const char* table : k_object_tables) {
        if (!implants && std::strcmp(table, "ortho_implant") == 0) continue;
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        norva_string_class text = "delete from ";
        // A table name cannot be a bound parameter, so it is put into the text; it comes only from
        // the constant array.
        text += table;
        bound.marker(text, " where object_ref = ");
        bound.prepare(text);
        bound.number(ref);
        if (qeb_run_change(stmt, bound) != 0)
            norva_log_error() << name << ": failed to delete from " << table << ", ignoring" << norva_log_eol;
    }
    // The flag is turned round for count: a nonzero remove_empty_study passes 0, and zero passes
    // 1. The call comes after the deletes so that the study is counted without this object.
    rc = study_.count(study_ref, remove_empty_study ? 0 : 1);
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to sweep study, code is " << rc << ", ignoring" << norva_log_eol;
    norva_log_debug() << name << ": Object is deleted, event EventObjectDeleted is sent with study_uid = " << study_uid
                      << " and sop_instance_uid = " << sop_instance_uid << norva_log_eol;
    dare_dll_extension_record_class extension;
    // The extension's last value is the instance uid's text pointer in the guise of a number. It
    // refers to the local string, so it must not be used after sweep has returned.
    rc = extension.load_and_execute_extension(db_, "EventObjectDeleted", study_uid.text(),
                                              reinterpret_cast<dare_extension_value>(sop_instance_uid.text()));
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to signal EventObjectDeleted dll extension, code is " << rc
                          << ", continue" << norva_log_eol;
    // The object is gone: a later load of its ref must read again.
    delete_attributes();
    return DARE_OK;
}
