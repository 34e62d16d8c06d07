// Queues of the site's services and the jobs on them. A queue belongs to
// one service and is known by its title on an AE; lookups come from the
// cache "QEB_QUEUES". A job row is created "NEW" on no queue, made ready on
// a queue by its title, updated by the serving program and destroyed; each
// status change and deletion is announced by "JOB_READY" and "JOB_DELETED".
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/odbc_stmt.h"

struct qeb_queue_record : public norva_refable_class {
    int32_t queue_ref = 0;
    norva_string_class queue_title;
    norva_string_class alias;
    int32_t service_ref = 0;
    int32_t ae_ref = 0;
    norva_string_class host;
    int32_t port = 0;
};

class qeb_queue_class {
public:
    explicit qeb_queue_class(norva_database_class* db) : db_(db) {}

    // The first queue of the title (case-blind) on the AE: 0, 20003, or the
    // freshen's code.
    int get_queue_ref(const char* queue_title, int32_t ae_ref, int32_t* queue_ref);
    // The service of a queue: 0, 20003, or the freshen's code.
    int get_service_ref(int32_t queue_ref, int32_t* service_ref);

private:
    norva_database_class* db_;
};

// Re-reads the queue cache when its domain moved (the queue lock held): 0,
// 20002 or 20004.
int freshen_queues(norva_database_class* db);

// One job row in memory.
class qeb_job_record_class {
public:
    qeb_job_record_class() { clear(); }

    void clear();
    // Reads the row unless it is the one held already: 0, 20003, 20004, or
    // a binding code.
    int load(norva_database_class* db, int32_t job_ref);
    // Binds each result column to the field of its name: 0, 20001 for a
    // column that names no field, 20004 when the driver fails.
    int bind(odbc_stmt_class& stmt);

    int32_t job_ref;
    int32_t queue_ref;
    norva_string_class originating_user_id;
    norva_string_class type;
    int32_t priority;
    norva_string_class identifier;
    norva_string_class source;
    norva_string_class destination;
    int32_t service_ref_to_notify;
    int32_t date_time_created;
    int32_t date_time_modified;
    int32_t delivery_date_time;
    norva_string_class status;
    int32_t num_tries;
    int32_t date_time_closed;
    int32_t remaining;
    int32_t completed;
    int32_t failed;
    int32_t object_ref;
    norva_string_class object_type;
    norva_string_class object_class;
    norva_string_class arg1;
    norva_string_class arg2;
    norva_string_class arg3;
    norva_string_class arg4;
};

class qeb_job_class {
public:
    explicit qeb_job_class(norva_database_class* db) : db_(db) {}
    virtual ~qeb_job_class() = default;

    // Deletes the row (and a folder job's items) and announces "JOB_DELETED".
    virtual int destroy_job(int32_t job_ref);
    // Stores the status, queue, times and counts; any status but "OPEN"
    // closes the job once. Announces "JOB_READY".
    virtual int set_job_status(int32_t job_ref, const char* status, int32_t queue_ref, int32_t delivery_date_time,
                               int32_t remaining, int32_t completed, int32_t failed);
    // set_job_status on the queue of the title on the AE: 0 or a code.
    virtual int make_job_ready(int32_t job_ref, const char* status, const char* queue_title, int32_t ae_ref,
                               int32_t delivery_date_time, int32_t remaining, int32_t completed, int32_t failed);
    // Counts and times only: no status, no close time, no signal.
    virtual int set_job_progress(int32_t job_ref, int32_t queue_ref, const char* ignored_status,
                                 int32_t delivery_date_time, int32_t remaining, int32_t completed, int32_t failed);

    // A "NEW" job on no queue: 0 with its job_ref, 20004, or the counter's code.
    int create_job(int32_t* job_ref, const char* originating_user_id, const char* type, int32_t priority,
                   const char* identifier, const char* source, const char* destination, int32_t object_ref,
                   const char* object_type, const char* object_class, int32_t service_ref_to_notify, const char* arg1,
                   const char* arg2, const char* arg3, const char* arg4);

    const qeb_job_record_class& record() const { return record_; }

protected:
    qeb_job_record_class record_;
    norva_database_class* db_;
};
