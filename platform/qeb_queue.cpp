/*
 * Looks up queues in a process-wide cache and keeps the job rows of qeb_job. Queue lookups take
 * the cache lock, reload the list if its domain has moved, and search it in memory. Job operations
 * go through one record object: it is loaded by job_ref, the row is changed under the job lock,
 * and the record is then updated or cleared to match. A table of columns drives the select list,
 * the insert, the binding of results and the clearing, so its order matters. Status changes and
 * deletions are announced by signals once the row is committed.
 */
#include "platform/qeb_queue.h"

#include <strings.h>

#include <vector>

#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_signal.h"
#include "platform/qeb_status.h"

namespace {

// The cache domain under which the queue list is checked for validity and marked valid after a
// reload.
const char k_queues[] = "QEB_QUEUES";

// The lock admits one holder at a time and guards the records through both the reload and the
// search that follows it.
struct queue_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<qeb_queue_record>> records;
};

// Allocated on first use and never deleted, so the cache stays usable while other static objects
// are being destroyed at exit.
queue_cache& queues() {
    static queue_cache* c = new queue_cache;
    return *c;
}

// Every statement on qeb_job runs under it.
norva_semaphore_class& job_lock() {
    static norva_semaphore_class* lock = new norva_semaphore_class(1);
    return *lock;
}

using job = qeb_job_record_class;

// The columns of qeb_job in their order, each a number or a text field.
struct job_field {
    // Exactly one of the two member pointers is set, and the code tells a number from a text by
    // testing number for null.
    const char* column;
    int32_t job::*number;
    norva_string_class job::*text;
};

// The order here is also the order of the insert in create_job, which binds its 25 values by
// position. Adding, removing or moving an entry needs the same change there; select, bind and
// clear follow by themselves.
const job_field k_job_fields[] = {
    {"job_ref", &job::job_ref, nullptr},
    {"queue_ref", &job::queue_ref, nullptr},
    {"originating_user_id", nullptr, &job::originating_user_id},
    {"type", nullptr, &job::type},
    {"priority", &job::priority, nullptr},
    {"identifier", nullptr, &job::identifier},
    {"source", nullptr, &job::source},
    {"destination", nullptr, &job::destination},
    {"service_ref_to_notify", &job::service_ref_to_notify, nullptr},
    {"date_time_created", &job::date_time_created, nullptr},
    {"date_time_modified", &job::date_time_modified, nullptr},
    {"delivery_date_time", &job::delivery_date_time, nullptr},
    {"status", nullptr, &job::status},
    {"num_tries", &job::num_tries, nullptr},
    {"date_time_closed", &job::date_time_closed, nullptr},
    {"remaining", &job::remaining, nullptr},
    {"completed", &job::completed, nullptr},
    {"failed", &job::failed, nullptr},
    {"object_ref", &job::object_ref, nullptr},
    {"object_type", nullptr, &job::object_type},
    {"object_class", nullptr, &job::object_class},
    {"arg1", nullptr, &job::arg1},
    {"arg2", nullptr, &job::arg2},
    {"arg3", nullptr, &job::arg3},
    {"arg4", nullptr, &job::arg4},
};

// "a, b, ..." of every column.
norva_string_class column_list() {
    norva_string_class text;
    for (const job_field& f : k_job_fields) {
        if (!text.empty()) text += ", ";
        text += f.column;
    }
    return text;
}

// Runs a prepared change on qeb_job under the job lock.
int run_job_change(odbc_stmt_class& stmt, const qeb_parameters& bound) {
    // The lock covers execution, commit and close together. A caller must not already hold it,
    // since it has a single slot.
    norva_lock_guard hold(job_lock());
    return qeb_run_change(stmt, bound);
}

// Deletes the rows whose key column (the statement's end) holds the key,
// qeb_job's under the job lock: 0 or 20004.
int delete_rows(norva_database_class* db, const char* statement, int32_t key, bool job_rows) {
    // The marker is appended straight after the given words, so they must end in "column = ". They
    // are put into the SQL as they are and must be fixed text, with only the key passed as a
    // value.
    norva_string_class text = statement;
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    bound.marker(text);
    bound.prepare(text);
    bound.number(key);
    return job_rows ? run_job_change(stmt, bound) : qeb_run_change(stmt, bound);
}

}  // namespace

// ---------------------------------------------------------------- queues

int freshen_queues(norva_database_class* db) {
    // Takes no lock itself: both lookups below hold the cache lock when they call it, because it
    // empties and refills the list they search. It returns at once while the domain is still
    // valid.
    static const char name[] = "freshen_queues";
    queue_cache& c = queues();
    if (qeb_is_domain_cache_valid(db, k_queues)) return QEB_OK;
    norva_log_debug() << name << ": re-reading queue information from the database" << norva_log_eol;
    // The old list goes before the query runs, so a failure leaves an empty cache, not a stale
    // one. The domain is marked valid only after a full read.
    c.records.clear();
    norva_string_class text =
        "select qeb_queue.queue_ref, qeb_queue.queue_title, qeb_queue.alias, qeb_queue.service_ref, "
        "qeb_service.ae_ref, qeb_service.host, qeb_service.port from qeb_queue, qeb_service where "
        "qeb_queue.service_ref = qeb_service.service_ref";
    // This type of database gets the query without the sort. The lookups take the first match, so
    // row order matters only if two records share the values searched for.
    if (qeb_get_database_type(db) != QEB_DATABASE_TYPE_SQRL) text += " order by qeb_service.host";
    odbc_stmt_class stmt(db->get_dbc());
    if (stmt.execute(text) != 0) {
        norva_log_error() << name << ": Database error executing query" << norva_log_eol;
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    // One buffer receives each row in turn and the next fetch overwrites it, which is why the loop
    // copies the fields into a new record owned by the list.
    qeb_queue_record row;
    if (stmt.bind(1, &row.queue_ref) != 0 || stmt.bind(2, row.queue_title) != 0 || stmt.bind(3, row.alias) != 0 ||
        stmt.bind(4, &row.service_ref) != 0 || stmt.bind(5, &row.ae_ref) != 0 || stmt.bind(6, row.host) != 0 ||
        stmt.bind(7, &row.port) != 0) {
        norva_log_error() << name << ": Database error binding query results" << norva_log_eol;
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        qeb_queue_record* copy = new qeb_queue_record;
        copy->queue_ref = row.queue_ref;
        copy->queue_title = row.queue_title;
        // Titles are compared whole in get_queue_ref, so padding from a fixed-width column would
        // stop "PRINT   " from matching "PRINT".
        copy->queue_title.trim_trailing_blanks();
        copy->alias = row.alias;
        copy->alias.trim_trailing_blanks();
        copy->service_ref = row.service_ref;
        copy->ae_ref = row.ae_ref;
        copy->host = row.host;
        copy->host.trim_trailing_blanks();
        copy->port = row.port;
        c.records.emplace_back(copy);
    }
    // Any end other than 100 (no more rows) means the list is incomplete. It is dropped, so that a
    // lookup can't report a queue as not found merely because its row was never reached.
    if (rc != 100) {
        norva_log_error() << name << ": Database error fetching query results" << norva_log_eol;
        stmt.close();
        c.records.clear();
        return QEB_DATABASE_FAILURE;
    }
    // All rows have been read by now, so a failed close is logged and the list is still used.
    if (stmt.close() != 0) norva_log_error() << name << ": Database error closing query" << norva_log_eol;
    qeb_set_domain_cache_valid(k_queues);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(c.records.size()) << " queue records"
                      << norva_log_eol;
    return QEB_OK;
}

// A queue is identified by title and ae_ref together; the same title may exist under another
// ae_ref. A null title is searched for as an empty one. The output is written only on success, so
// callers must check the result before using it.
int qeb_queue_class::get_queue_ref(const char* queue_title, int32_t ae_ref, int32_t* queue_ref) {
    static const char name[] = "qeb_queue_class::get_queue_ref";
    queue_cache& c = queues();
    norva_lock_guard hold(c.lock);
    int rc = freshen_queues(db_);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to freshen queues" << norva_log_eol;
        return rc;
    }
    const char* title = queue_title ? queue_title : "";
    for (auto& r : c.records) {
        if (r->ae_ref != ae_ref || r->queue_title != title) continue;
        *queue_ref = r->queue_ref;
        norva_log_debug() << name << ": found queue_ref " << r->queue_ref << " for queue_title \"" << title
                          << "\" on ae_ref " << ae_ref << norva_log_eol;
        return QEB_OK;
    }
    norva_log_info() << name << ": failed to find queue_ref for queue_title \"" << title << "\" on ae_ref " << ae_ref
                     << norva_log_eol;
    return QEB_NOT_FOUND;
}

// Searches the same cached list by queue_ref. As the query joins queues to services, a queue whose
// service row is missing is not in the list and gives QEB_NOT_FOUND.
int qeb_queue_class::get_service_ref(int32_t queue_ref, int32_t* service_ref) {
    static const char name[] = "qeb_queue_class::get_service_ref";
    queue_cache& c = queues();
    norva_lock_guard hold(c.lock);
    int rc = freshen_queues(db_);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to freshen queues" << norva_log_eol;
        return rc;
    }
    for (auto& r : c.records) {
        if (r->queue_ref != queue_ref) continue;
        *service_ref = r->service_ref;
        return QEB_OK;
    }
    norva_log_info() << name << ": failed to find service_ref for queue_ref " << queue_ref << norva_log_eol;
    return QEB_NOT_FOUND;
}

// ---------------------------------------------------------------- job rows

void qeb_job_record_class::clear() {
    // Sets job_ref to 0 along with the rest, and that marks the record as holding no job: load
    // never treats 0 as already loaded.
    for (const job_field& f : k_job_fields) {
        if (f.number)
            this->*f.number = 0;
        else
            (this->*f.text).clear();
    }
}

// Matches result columns to members by name, so a select may list them in another order or leave
// some out. A name outside the table is an error. Members without a column keep their values, so
// load clears the record first.
int qeb_job_record_class::bind(odbc_stmt_class& stmt) {
    static const char name[] = "qeb_job_record_class::bind";
    int16_t count = 0;
    if (stmt.num_result_cols(&count) != 0) {
        norva_log_error() << name << ": failed to fetch number of result columns" << norva_log_eol;
        return QEB_DATABASE_FAILURE;
    }
    for (int column = 1; column <= count; ++column) {
        norva_string_class column_name;
        if (stmt.column_name(column, column_name) != 0) {
            norva_log_error() << name << ": failed to get column name for column index " << column << norva_log_eol;
            return QEB_DATABASE_FAILURE;
        }
        // Blanks around the name are removed before the comparison: " job_ref " has to match
        // "job_ref" in the table.
        column_name.trim_leading_blanks();
        column_name.trim_trailing_blanks();
        if (column_name.empty()) {
            norva_log_error() << name << ": failed to find a column name to bind to" << norva_log_eol;
            return QEB_STEP_FAILED;
        }
        const job_field* field = nullptr;
        for (const job_field& f : k_job_fields)
            if (column_name == f.column) field = &f;
        if (!field) {
            norva_log_error() << name << ": failed to bind to \"" << column_name << "\", unexpected column name"
                              << norva_log_eol;
            return QEB_STEP_FAILED;
        }
        // The statement keeps the addresses of this object's members and the fetch writes into
        // them, so the record must stay in place until then.
        int rc = field->number ? stmt.bind(column, &(this->*field->number)) : stmt.bind(column, this->*field->text);
        if (rc != 0) {
            norva_log_error() << name << ": failed to bind to \"" << column_name << "\"" << norva_log_eol;
            return QEB_DATABASE_FAILURE;
        }
    }
    norva_log_debug() << name << ": successfully bound " << count << " columns" << norva_log_eol;
    return QEB_OK;
}

// Leaves the record either filled with the wanted row or cleared, never half filled. The exception
// is a job_ref already held: the record is then returned as it stands, without a visit to the
// database, so whoever changes the row through this object must update or clear the record too.
int qeb_job_record_class::load(norva_database_class* db, int32_t wanted) {
    static const char name[] = "qeb_job_record_class::load";
    if (wanted != 0 && wanted == job_ref) return QEB_OK;
    clear();
    norva_string_class text = "select ";
    text += column_list();
    text += " from qeb_job where job_ref = ";
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    bound.marker(text);
    // Held until load returns, so the fetch is covered as well. It is released before the callers
    // go on to run_job_change, which takes the same lock.
    norva_lock_guard hold(job_lock());
    bound.prepare(text);
    bound.number(wanted);
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    int rc = bind(stmt);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to bind sql statement, code is " << rc << norva_log_eol;
        stmt.close();
        clear();
        return rc;
    }
    rc = stmt.fetch();
    // Closed before the fetch result is examined, so the found, missing and failed cases all leave
    // the statement closed.
    stmt.close();
    if (rc == 0) return QEB_OK;
    // The fetch may have written some members; clearing them keeps a later load of the same
    // job_ref from taking the remains for a loaded row.
    clear();
    if (rc == 100) {
        norva_log_info() << name << ": failed to find any data for job_ref " << wanted << norva_log_eol;
        return QEB_NOT_FOUND;
    }
    return QEB_DATABASE_FAILURE;
}

// ---------------------------------------------------------------- jobs

int qeb_job_class::create_job(int32_t* job_ref, const char* originating_user_id, const char* type, int32_t priority,
                              const char* identifier, const char* source, const char* destination,
                              int32_t object_ref, const char* object_type, const char* object_class,
                              int32_t service_ref_to_notify, const char* arg1, const char* arg2, const char* arg3,
                              const char* arg4) {
    static const char name[] = "qeb_job_class::create_job";
    // The process's range of the "job" counter (guarded by the counter lock).
    static int32_t remaining = 0, next = 0;
    int32_t ref = 0;
    int rc = qeb_counter_class(db_).get_next_value("job", &ref, 20, &remaining, &next);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to get a new job_ref, code is " << rc << norva_log_eol;
        return rc;
    }
    int32_t now = qeb_get_current_time();
    norva_string_class text = "insert into qeb_job ( ";
    text += column_list();
    text += " ) values ( ";
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    // The marker count comes from the column table, but the values below are written out by hand
    // and must match it in number and order.
    bound.values(text, static_cast<int>(sizeof k_job_fields / sizeof k_job_fields[0]));
    bound.prepare(text);
    bound.number(ref);
    // A queue_ref of 0 means no queue yet; the senders below skip the queue signal for it.
    bound.number(0);
    bound.text(originating_user_id);
    bound.text(type);
    bound.number(priority);
    bound.text(identifier);
    bound.text(source);
    bound.text(destination);
    bound.number(service_ref_to_notify);
    // The same moment goes into date_time_created, date_time_modified and delivery_date_time, so a
    // new job is due at once.
    bound.number(now);
    bound.number(now);
    bound.number(now);
    bound.text("NEW");
    // The five zeros are num_tries, date_time_closed, remaining, completed and failed.
    for (int i = 0; i < 5; ++i) bound.number(0);
    bound.number(object_ref);
    bound.text(object_type);
    bound.text(object_class);
    bound.text(arg1);
    bound.text(arg2);
    bound.text(arg3);
    bound.text(arg4);
    rc = run_job_change(stmt, bound);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to insert job_ref " << ref << norva_log_eol;
        return rc;
    }
    *job_ref = ref;
    return QEB_OK;
}

// Loads the job, updates its row, mirrors the change in the record and then sends JOB_READY. The
// load comes first because the closing time depends on the stored one and the signal needs
// service_ref_to_notify, which is not among the arguments.
int qeb_job_class::set_job_status(int32_t job_ref, const char* status, int32_t queue_ref,
                                  int32_t delivery_date_time, int32_t remaining, int32_t completed, int32_t failed) {
    static const char name[] = "qeb_job_class::set_job_status";
    int rc = record_.load(db_, job_ref);
    if (rc != QEB_OK) return rc;
    int32_t now = qeb_get_current_time();
    const char* new_status = status ? status : "";
    // The first status other than "OPEN", in any letter case, stamps the closing time; later calls
    // keep that first stamp, and going back to "OPEN" does not remove it. With a stored time of 0,
    // "open" leaves it at 0 and "DONE" sets it to now. A null status counts as an empty text and
    // so also stamps it.
    bool closes = strcasecmp(new_status, "OPEN") != 0 && record_.date_time_closed == 0;
    norva_string_class text = "update qeb_job set queue_ref = ";
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    bound.marker(text);
    text += ", status = ";
    bound.marker(text);
    text += ", date_time_modified = ";
    bound.marker(text);
    text += ", delivery_date_time = ";
    bound.marker(text);
    // The optional column adds a marker in the middle of the statement, so its value must be bound
    // under the same condition and at the same place, between delivery_date_time and remaining.
    if (closes) {
        text += ", date_time_closed = ";
        bound.marker(text);
    }
    for (const char* item : {", remaining = ", ", completed = ", ", failed = ", " where job_ref = "}) {
        text += item;
        bound.marker(text);
    }
    bound.prepare(text);
    bound.number(queue_ref);
    bound.text(new_status);
    bound.number(now);
    bound.number(delivery_date_time);
    if (closes) bound.number(now);
    bound.number(remaining);
    bound.number(completed);
    bound.number(failed);
    bound.number(job_ref);
    rc = run_job_change(stmt, bound);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to update job_ref " << job_ref << norva_log_eol;
        // The row is as it was: read it again next time.
        record_.clear();
        return rc;
    }
    // The next load of this job_ref returns the record without reading the row, so the members
    // must take on what was just committed.
    record_.queue_ref = queue_ref;
    record_.status = new_status;
    record_.date_time_modified = now;
    record_.delivery_date_time = delivery_date_time;
    if (closes) record_.date_time_closed = now;
    record_.remaining = remaining;
    record_.completed = completed;
    record_.failed = failed;

    // Built after the commit, so a receiver that reads the row on this signal finds the new
    // status. What the sends return does not affect the result: the change is stored either way.
    qeb_signal_class signal("JOB_READY", job_ref);
    signal.set_integer_attribute("queue_ref", record_.queue_ref);
    signal.set_integer_attribute("service_ref_to_notify", record_.service_ref_to_notify);
    qeb_signal_sender_class sender(db_);
    sender.send(signal, 0);
    if (record_.queue_ref != 0) sender.send_to_queue(signal, record_.queue_ref, 0);
    return QEB_OK;
}

// Turns a queue title and ae_ref into a queue_ref and hands the rest to set_job_status. If the
// queue is unknown, the job row is left untouched and no signal goes out.
int qeb_job_class::make_job_ready(int32_t job_ref, const char* status, const char* queue_title, int32_t ae_ref,
                                  int32_t delivery_date_time, int32_t remaining, int32_t completed, int32_t failed) {
    static const char name[] = "qeb_job_class::make_job_ready";
    int32_t queue_ref = 0;
    int rc = qeb_queue_class(db_).get_queue_ref(queue_title, ae_ref, &queue_ref);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to get queue_ref from queue_title \"" << (queue_title ? queue_title : "")
                          << "\" on ae_ref " << ae_ref << ", code is " << rc << norva_log_eol;
        return rc;
    }
    return set_job_status(job_ref, status, queue_ref, delivery_date_time, remaining, completed, failed);
}

// Takes the same arguments as set_job_status but leaves the stored status and closing time alone
// and sends no signal, which suits frequent counter updates. The queue and delivery time are still
// overwritten, so callers must pass the current ones to keep them.
int qeb_job_class::set_job_progress(int32_t job_ref, int32_t queue_ref, const char* ignored_status,
                                    int32_t delivery_date_time, int32_t remaining, int32_t completed,
                                    int32_t failed) {
    static const char name[] = "qeb_job_class::set_job_progress";
    int rc = record_.load(db_, job_ref);
    if (rc != QEB_OK) return rc;
    int32_t now = qeb_get_current_time();
    norva_string_class text = "update qeb_job set queue_ref = ";
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    bound.marker(text);
    for (const char* item : {", date_time_modified = ", ", delivery_date_time = ", ", remaining = ", ", completed = ",
                             ", failed = ", " where job_ref = "}) {
        text += item;
        bound.marker(text);
    }
    bound.prepare(text);
    // The list follows the markers above: queue_ref first, then the five assignments, with job_ref
    // last for the where clause.
    for (int32_t v : {queue_ref, now, delivery_date_time, remaining, completed, failed, job_ref}) bound.number(v);
    rc = run_job_change(stmt, bound);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to update job_ref " << job_ref << norva_log_eol;
        // After a failed change the record is emptied, so the next call reads the row afresh.
        record_.clear();
        return rc;
    }
    record_.queue_ref = queue_ref;
    record_.date_time_modified = now;
    record_.delivery_date_time = delivery_date_time;
    record_.remaining = remaining;
    record_.completed = completed;
    record_.failed = failed;
    return QEB_OK;
}

// Loads the job before deleting it, because the follow-up work needs its queue, its service to
// notify and its object. A job that doesn't exist gives the load's QEB_NOT_FOUND and nothing is
// deleted.
int qeb_job_class::destroy_job(int32_t job_ref) {
    static const char name[] = "qeb_job_class::destroy_job";
    int rc = record_.load(db_, job_ref);
    if (rc != QEB_OK) return rc;
    rc = delete_rows(db_, "delete from qeb_job where job_ref = ", job_ref, true);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to delete job_ref " << job_ref << norva_log_eol;
        return rc;
    }
    // Copied out now because the clear below wipes these members, while the folder deletion and
    // the signals still need them.
    const int32_t queue_ref = record_.queue_ref;
    const int32_t notify = record_.service_ref_to_notify;
    const bool folder = record_.object_type == "FOLDER";
    const int32_t folder_ref = record_.object_ref;
    // The row is gone: the next load of this job_ref must not find it here.
    record_.clear();
    if (folder) {
        // For a "FOLDER" job object_ref is the folder's key, and its items go with the job. This
        // is a separate commit after the job row's, so a failure here returns with the job already
        // deleted and no JOB_DELETED sent.
        rc = delete_rows(db_, "delete from qeb_folder_item where folder_ref = ", folder_ref, false);
        if (rc != QEB_OK) {
            norva_log_error() << name << ": failed to delete the items of folder " << folder_ref << norva_log_eol;
            return rc;
        }
    }
    qeb_signal_class signal("JOB_DELETED", job_ref);
    signal.set_integer_attribute("queue_ref", queue_ref);
    signal.set_integer_attribute("service_ref_to_notify", notify);
    qeb_signal_sender_class sender(db_);
    sender.send(signal, 0);
    if (queue_ref != 0) sender.send_to_queue(signal, queue_ref, 0);
    // The service is signalled directly here, besides the general signal and the queue's;
    // set_job_status only passes its number along as an attribute.
    if (notify != 0) sender.send_to_service(signal, notify, 0);
    return QEB_OK;
}
