/*
 * Carries out archive operations for dialogs and tools that hold a qsl handle: it builds and reads
 * qdz objects and lists, starts sends and moves, changes a study's status and answers questions
 * about caches and AEs. Objects and lists are allocated here and belong to the caller until handed
 * back to the matching free call. The archive operations build a dare, voz or qeb object on the
 * handle's database, let it do the work and turn its code into a qsl status with qsl_map_status.
 * The status change is the longest path: it loads the study, changes it, loads its station and may
 * finish through qsl_study_read.
 */
#include "archive/qsl/qsl_objects.h"

#include <cstring>

#include "archive/dare_ae.h"
#include "archive/dare_job.h"
#include "archive/dare_series.h"
#include "archive/dare_station.h"
#include "archive/dare_status.h"
#include "archive/dare_study.h"
#include "archive/dare_values.h"
#include "archive/qdz_attribute.h"
#include "archive/voz_location.h"
#include "base/norva_log.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_service.h"
#include "platform/qeb_status.h"
#include "platform/qsl_status.h"

namespace {

namespace wk = qdz_well_known;

// Lets optional text arguments be null where the callee is to get plain text.
const char* or_empty(const char* text) { return text ? text : ""; }

// The test of letter itself is needed: strchr also finds the terminating zero, so a letter of 0,
// as from an empty status, would otherwise count as a member of any set.
bool one_of(char letter, const char* letters) { return letter && std::strchr(letters, letter); }

// True, with a line under name, when a pointer the call needs is missing.
bool null_given(const char* name, bool missing) {
    if (missing) norva_log_error() << name << ": null pointer given" << norva_log_eol;
    return missing;
}

}  // namespace

// --- objects and lists ---------------------------------------------------------------------------

int qsl_alloc_object_list(norva_list_class** list) {
    *list = new norva_list_class;
    return 0;
}

// The caller's pointer is dead after a return of 0. The reference the list held on each object
// goes with it.
int qsl_free_object_list(norva_list_class* list) {
    static const char name[] = "qsl_free_object_list";
    if (null_given(name, !list)) return QSL_STEP_FAILED;
    // norva_list_class does not carry its element type, so the type of the references has to be
    // named here, and they go while the list still exists.
    norva_ref_list_clear<qdz_object_class>(*list);
    delete list;
    return 0;
}

// Calling this until it returns QSL_NOT_FOUND drains the list from the front. The values are
// copied into the caller's object, and the list's own reference ends with the local pointer, so
// the caller has nothing extra to free. On an empty list the given object stays as it was.
int qsl_remove_first_object_from_object_list(norva_list_class* list, qdz_object_class* object) {
    static const char name[] = "qsl_remove_first_object_from_object_list";
    if (null_given(name, !list || !object)) return QSL_STEP_FAILED;
    norva_ref_ptr<qdz_object_class> first;
    if (!norva_ref_list_pop_front(*list, first)) return QSL_NOT_FOUND;
    object->copy(*first);
    return 0;
}

// The new object belongs to the caller, who ends it with qsl_free_object or gives it to a list,
// not both.
int qsl_alloc_object(qdz_object_class** object) {
    *object = new qdz_object_class;
    return 0;
}

// The delete pays no regard to the reference count. An object that a list still refers to must not
// come here, or the list would later release one that is already gone.
int qsl_free_object(qdz_object_class* object) {
    static const char name[] = "qsl_free_object";
    if (null_given(name, !object)) return QSL_STEP_FAILED;
    delete object;
    return 0;
}

// A stored -1 looks the same in value as a missing attribute, so callers tell the two apart by the
// return code or by length, which is 4 for a value found and 0 otherwise.
int qsl_get_object_long_attribute(qdz_object_class* object, const char* attribute_class, const char* attribute_name,
                                  int32_t* value, int32_t* length) {
    static const char name[] = "qsl_get_object_long_attribute";
    if (null_given(name, !object || !value)) return QSL_STEP_FAILED;
    // The getter writes a long, which is wider than int32_t on some platforms, so it gets a
    // variable of its own and not the caller's pointer.
    long number = 0;
    int rc = object->get_attribute_value_by_name(or_empty(attribute_class), or_empty(attribute_name), &number);
    if (rc == 0) {
        *value = static_cast<int32_t>(number);
        if (length) *length = 4;
        return 0;
    }
    *value = -1;
    if (length) *length = 0;
    norva_log_debug() << name << ": attribute " << or_empty(attribute_class) << "." << or_empty(attribute_name)
                      << " is set to " << -1 << norva_log_eol;
    return qsl_map_status(rc);
}

// On failure the buffer receives an empty text and length 0, so a caller that ignores the return
// code does not read what the buffer held before.
int qsl_get_object_string_attribute(qdz_object_class* object, const char* attribute_class,
                                    const char* attribute_name, char* buffer, int32_t buffer_size, int32_t* length) {
    static const char name[] = "qsl_get_object_string_attribute";
    if (null_given(name, !object)) return QSL_STEP_FAILED;
    norva_string_class text;
    int rc = object->get_attribute_value_by_name(or_empty(attribute_class), or_empty(attribute_name), text);
    if (rc != 0) text.clear();
    dare_copy_text(text, buffer, buffer_size);
    // Measured in the buffer after the copy, so it counts the characters the caller really
    // received and not those of the stored attribute. A null buffer or a size of 0 gives 0.
    if (length) *length = rc == 0 && buffer && buffer_size > 0 ? static_cast<int32_t>(std::strlen(buffer)) : 0;
    return qsl_map_status(rc);
}

// --- sends and moves -------------------------------------------------------------------------------

int qsl_send_study(qsl_database_handle_class* handle, const char* user_id, int32_t study_ref, int32_t source_ae_ref,
                   int32_t priority, const char* source, const char* destination) {
    static const char name[] = "qsl_send_study";
    dare_study_class study(handle->database);
    // The arguments go on as they came, with no null test on this level. If the send fails, the
    // log shows the archive's own code while the caller gets the mapped one, so the two numbers
    // can differ.
    int rc = study.send(user_id, study_ref, source_ae_ref, priority, source, destination, "QDZ_SCU", 0);
    if (rc != 0)
        norva_log_error() << name << ": failed to send study_ref " << study_ref << ", code is " << rc << norva_log_eol;
    return qsl_map_status(rc);
}

int qsl_send_series(qsl_database_handle_class* handle, const char* user_id, int32_t series_ref, int32_t ae_ref,
                    int32_t priority, const char* source, const char* destination) {
    static const char name[] = "qsl_send_series";
    dare_series_class series(handle->database);
    // Works as qsl_send_study does, for one series; ae_ref stands where that call passes
    // source_ae_ref.
    int rc = series.send(user_id, series_ref, ae_ref, priority, source, destination, "QDZ_SCU", 0);
    if (rc != 0) norva_log_error() << name << ": failed to send series, code is " << rc << norva_log_eol;
    return qsl_map_status(rc);
}

int qsl_send_object(qsl_database_handle_class* handle, const char* user_id, int32_t object_ref, int32_t ae_ref,
                    int32_t priority, const char* source, const char* destination) {
    static const char name[] = "qsl_send_object";
    dare_object_class object(handle->database);
    // The same again for a single object.
    int rc = object.send(user_id, object_ref, ae_ref, priority, source, destination, "QDZ_SCU", 0);
    if (rc != 0) norva_log_error() << name << ": failed to send object, code is " << rc << norva_log_eol;
    return qsl_map_status(rc);
}

// Picks the archive that is to serve the move, then has dare_job_class create the job. The choice
// joins two lists: the sources this host's AE prefers, in order, and the AEs that run a "QDZ_SCP"
// service.
int qsl_move_series_ex(qsl_database_handle_class* handle, int32_t* job_ref, const char* user_id,
                       const char* identifier, const char* patient_id, const char* study_uid, const char* series_uid,
                       int32_t priority, const char* source, const char* destination) {
    static const char name[] = "qsl_move_series_ex";
    norva_database_class* db = handle->database;
    int32_t station_ae_ref = 0;
    norva_string_class station_title;
    dare_get_host_ae(db, norva_string_class(qeb_get_localhost_name()).text(), &station_ae_ref, station_title);
    voz_ae_priority_list priorities;
    get_priority_list_by_destination(db, station_ae_ref, priorities);
    qeb_service_configuration_list archives;
    // A failed look-up and an empty list end alike, with DARE_BAD_VALUE mapped. Past this point
    // archives has at least one entry, which the fallback to its front relies on.
    if (qeb_service_class(db).get_service_configurations_by_process_title("QDZ_SCP", archives) != 0 ||
        archives.empty()) {
        norva_log_error() << name << ": unable to create job to move series_uid " << or_empty(series_uid)
                          << ", no QDZ_SCP found in cluster" << norva_log_eol;
        return qsl_map_status(DARE_BAD_VALUE);
    }
    // Borrowed from archives, which has to stay alive and unchanged until the job is made.
    const qeb_service_configuration_record* chosen = nullptr;
    // The priorities form the outer loop, so the order of preference wins over the order of the
    // services. With priorities 7, 4 and services on AEs 4, 7, the one on AE 7 is taken although
    // it is listed second.
    for (auto& p : priorities) {
        for (auto& s : archives)
            if (s->ae_ref == p->source) {
                chosen = s.get();
                break;
            }
        // The inner break leaves just the loop over services; without this one a less preferred
        // source could replace the choice.
        if (chosen) break;
    }
    // No preferred source runs the service, so the first one listed serves.
    if (!chosen) chosen = archives.front().get();
    int32_t ref = 0;
    int rc = dare_job_class(db).move_images_by_series(&ref, user_id, chosen->ae_ref, priority, identifier, source,
                                                     destination, chosen->ae_title.text(), patient_id, study_uid,
                                                     series_uid, "QDZ_SCU", 0);
    // Written on failure too: the caller then sees 0, unless the job call had already set a
    // number.
    if (job_ref) *job_ref = ref;
    return qsl_map_status(rc);
}

// --- study status ------------------------------------------------------------------------------

int qsl_study_read(qsl_database_handle_class* handle, qdz_object_class* study, const char* calling_ae_title,
                   const char* his_ae_title) {
    static const char name[] = "qsl_study_read";
    if (null_given(name, !study)) return QSL_STEP_FAILED;
    return qsl_map_status(dare_send_his_read_notification(handle->database, *study, or_empty(his_ae_title),
                                                          or_empty(calling_ae_title), name, ""));
}

// Changes the status first and considers the notice to the HIS afterwards, as the notice depends
// on the study's state before the change, the new letter and the station's settings.
int qsl_update_study_status(qsl_database_handle_class* handle, const char* user_id, int32_t* study_ref,
                            const char* status, const char* source) {
    static const char name[] = "qsl_update_study_status";
    norva_database_class* db = handle->database;
    if (null_given(name, !study_ref)) return QSL_STEP_FAILED;
    int32_t source_ae_ref = 0;
    norva_string_class source_title;
    dare_get_host_ae(db, norva_string_class(qeb_get_localhost_name()).text(), &source_ae_ref, source_title);
    dare_study_class study(db);
    int rc = study.load_study(db, *study_ref);
    if (rc != 0) {
        norva_log_error() << name << ": unable to load study with study_ref: " << *study_ref << ", code is " << rc
                          << norva_log_eol;
        return qsl_map_status(rc);
    }
    // Taken before the switch, because the same study object carries out the change and the
    // earlier letter could be lost. An empty status gives 0, which one_of refuses later.
    const char old_letter = study.get_string_attribute(wk::study.status)[0];
    // A change that makes the study read tells the HIS itself.
    const bool was_read = norva_string_class(study.get_string_attribute(wk::study.study_status_id)) == "READ";
    // Just the first letter counts, with regard to case: "Dictated" acts as 'D', "dictated" as
    // 'd'. A null or empty status gives 0 and ends in the default branch as an error.
    const char letter = status ? status[0] : 0;
    norva_string_class old_status, new_status;
    switch (letter) {
        case 'd':
        case 't': rc = study.study_dictation_started(*study_ref, user_id, old_status, new_status); break;
        case 'D':
        case 'T':
            rc = study.study_dictation_completed(*study_ref, user_id, source, source_ae_ref, old_status, new_status);
            break;
        case 'r': rc = study.study_interpretation_transcribed(*study_ref, user_id, source, source_ae_ref); break;
        case 'R': rc = study.study_interpretation_approved(*study_ref, user_id, source, source_ae_ref); break;
        // Returns at once, so neither the station nor the HIS is involved.
        case 'N': norva_log_debug() << name << ": nothing to do" << norva_log_eol; return 0;
        default:
            norva_log_error() << name << ": unexpected study_status of \"" << norva_string_class(letter) << "\""
                              << norva_log_eol;
            return QSL_STEP_FAILED;
    }
    if (rc != 0) {
        norva_log_error() << name << ": failed to update study status in database, code is " << rc << norva_log_eol;
        return qsl_map_status(rc);
    }
    dare_station_record_class station;
    // The station is found by the study's own institution, department and station name, since
    // whether to tell the HIS, and under which title, is set for each station.
    rc = station.load(db, study.get_string_attribute(wk::study.institution_name),
                      study.get_string_attribute(wk::study.institutional_department_name),
                      study.get_string_attribute(wk::study.station_name));
    if (rc != 0) {
        norva_log_error() << name << ": failed to load station, code is " << rc
                          << ", assuming notify_read is turned off" << norva_log_eol;
        return qsl_map_status(rc);
    }
    if (!station.notify_read || !one_of(letter, "DRr")) return 0;
    // With status "R", a study that had letter 'd' and was already "READ" passes and is told here.
    // One that had letter 'R' stops, and so does one not yet "READ".
    if (!one_of(old_letter, "NTdt") || !was_read) {
        norva_log_debug() << name << ": no notification will be sent to the his" << norva_log_eol;
        return 0;
    }
    qdz_object_class* copy = nullptr;
    rc = qsl_alloc_object(&copy);
    if (rc != 0) {
        norva_log_error() << name << ": unable to allocate qsl object" << norva_log_eol;
        return rc;
    }
    // Made after the change, so the notice is built from the study's attributes as they stand now,
    // in a plain qdz object.
    copy->copy(study);
    rc = qsl_study_read(handle, copy, source, station.his_ae_title.text());
    // Freed whether or not the notice succeeded; the result of the notice is what the caller gets.
    qsl_free_object(copy);
    return rc;
}

// --- locations and AEs -------------------------------------------------------------------------

int qsl_find_best_cache_location(qsl_database_handle_class* handle, int32_t local_ae_ref, int32_t object_ref,
                                 int32_t* location_ref, int32_t* volume_ref, int32_t* ae_ref, char* visible,
                                 char* path, int32_t path_size) {
    static const char name[] = "qsl_find_best_cache_location()";
    voz_location_class locations(handle->database, local_ae_ref);
    norva_string_class found;
    int rc = locations.find_best_cache_location(object_ref, 'C', location_ref, volume_ref, ae_ref, visible, found);
    // The path is copied out on success alone, so after a failure the caller's path buffer still
    // holds its old content. The other outputs are handed straight to the search.
    if (rc == 0)
        dare_copy_text(found, path, path_size);
    else
        norva_log_error() << name << ": failed to find best cache path, code is " << rc << norva_log_eol;
    return qsl_map_status(rc);
}

// The answer is a yes or no and not a status: 0 also stands for an unknown AE and for a failed
// look-up, and just the log tells these apart.
int qsl_ae_can_transmit(qsl_database_handle_class* handle, int32_t ae_ref) {
    static const char name[] = "qsl_ae_can_transmit";
    dare_dicom_capability_record record;
    int rc = dare_ae_class::get_dicom_capability_parameters(handle->database, ae_ref, record);
    // An AE without a capability record is an ordinary "no", hence no error line. Either of the
    // two codes can mean not found.
    if (rc == QEB_NOT_FOUND || rc == DARE_NOT_FOUND) return 0;
    if (rc != 0) {
        norva_log_error() << name << ": failed to load in dare_ae record of ae_ref " << ae_ref
                          << " from database, code is " << rc << norva_log_eol;
        return 0;
    }
    if (record.can_transmit) {
        norva_log_debug() << name << ": ae_ref " << ae_ref << " is transmittable" << norva_log_eol;
        return 1;
    }
    norva_log_debug() << name << ": ae_ref " << ae_ref << " is not transmittable, the transmit value is " << 0
                      << norva_log_eol;
    return 0;
}
