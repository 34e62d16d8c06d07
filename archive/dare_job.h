// The archive's jobs: the platform's jobs with the archive's kinds. Move
// jobs carry their images as rows of dare_move_item; send and route jobs
// to a destination with batch transmission wait "BATCHED"; a transfer job
// is reused when one with the same keys is already queued; a destroyed
// job takes its own item rows with it.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "platform/qeb_queue.h"

class dare_job_class : public qeb_job_class {
public:
    explicit dare_job_class(norva_database_class* db) : qeb_job_class(db) {}

    // The job's item rows by its type, then the job. 0, the load's code,
    // 20004 when an item delete fails (the job stays), or the base's code.
    int destroy_job(int32_t job_ref) override;
    // A "MOVE_SERIES" job with one move item, made ready "NEW" on the queue
    // of the title on the AE; destroyed again when a later step fails.
    int move_images_by_series(int32_t* job_ref, const char* originating_user_id, int32_t ae_ref, int32_t priority,
                              const char* identifier, const char* source, const char* destination,
                              const char* move_destination, const char* patient_id, const char* study_uid,
                              const char* series_uid, const char* queue_title, int32_t service_ref_to_notify);
    // One dare_move_item row (status 1; empty uids and patient_id stored as
    // one blank). 0, the counter's code, or 22004.
    int create_move_item(int32_t* item_ref, int32_t job_ref, const char* destination, const char* patient_id,
                         const char* study_uid, const char* series_uid, const char* image_uid, int32_t ordinal);
    // The job of these keys on the queue, reused whatever its status, or a
    // new one made ready after delay_seconds. 0, the queue's code, 22004
    // when the look-up fails, or the code of creating or readying it.
    int transfer_objects(int32_t* job_ref, const char* originating_user_id, const char* type, int32_t delay_seconds,
                         int32_t ae_ref, int32_t priority, const char* identifier, const char* source,
                         const char* destination, const char* queue_title, int32_t object_ref,
                         const char* object_type, int32_t remaining, int32_t completed, int32_t failed,
                         int32_t service_ref_to_notify, const char* arg1, const char* arg2, const char* arg3,
                         const char* arg4);
    int transfer_objects(int32_t* job_ref, const char* originating_user_id, const char* type, int32_t ae_ref,
                         int32_t priority, const char* identifier, const char* source, const char* destination,
                         const char* queue_title, int32_t object_ref, const char* object_type, int32_t remaining,
                         int32_t completed, int32_t failed, int32_t service_ref_to_notify, const char* arg1,
                         const char* arg2, const char* arg3, const char* arg4) {
        return transfer_objects(job_ref, originating_user_id, type, 0, ae_ref, priority, identifier, source,
                                destination, queue_title, object_ref, object_type, remaining, completed, failed,
                                service_ref_to_notify, arg1, arg2, arg3, arg4);
    }
};
