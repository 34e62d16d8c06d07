// The archive's study records: one row of dare_study with the values of its
// patient (kept in the patient table and joined by patient_ref), loaded and
// written back with what a change sets off (extensions, read-time routing,
// the HIS notification); and the operations on a whole study: object
// counts and the removal of a study left without objects, patient-name
// conflicts, sends and routes through transfer jobs, the archive check of a
// queue, the reading workflow's status changes with their signals, routing
// and linked-database updates, and the three DICOM messages that tell the
// hospital information system a study was read.
#pragma once
#include <atomic>
#include <cstdint>

#include "archive/qdz_object.h"
#include "base/norva_database.h"
#include "base/norva_string.h"

class dtk_requester_class;
class dare_station_record_class;

// The site's values the study records read: the raw-mode flag (read once
// per process), the OEM mode and the database type (read again by every
// dare_study_class construction).
struct dare_study_site_values {
    std::atomic<int> raw_mode{0};
    std::atomic<int> raw_mode_read{0};
    std::atomic<int> oem_mode{0};
    std::atomic<int32_t> database_type{1};
};
dare_study_site_values& dare_study_site();

class dare_study_object_class : public qdz_object_class {
public:
    // A table name other than "dare_study" is read and written instead of it.
    explicit dare_study_object_class(const char* table_name = nullptr);

    // The row of the study_ref, unless the object holds it already. 0;
    // 22003 for a ref below 1 or without a row; 22004; the store's code.
    int load_study(norva_database_class* db, int32_t study_ref);
    // Writes the changed values (never the object counts; patient values to
    // the patient's row), then runs the follow-ups of the change. 0, 22003
    // without a study_ref, or the code of the load or the write; follow-up
    // failures are logged only.
    int update_study(norva_database_class* db);

    // 1 when the names are a patient's, else 0; both are upper-cased.
    static int same_name(norva_string_class& name_a, norva_string_class& name_b);
    // How audit events and jobs name the study: the accession number, the
    // patient id (16 characters), the study id, or "SR#" and the study_ref.
    void get_identifier(norva_string_class& out_text);

    // The held study_ref, 0 without one.
    int32_t study_ref();
};

// The one row the query's key selects, every attribute of the classes,
// bound into the object and normalised. 0; 22003 without a row (a debug
// line of not_found and the key); 22004 for a failed fetch; the store's
// code. Lines go under name.
int dare_load_record(norva_database_class* db, qdz_object_class& object, const char* const* classes,
                     qdz_object_class& query, const char* name, const char* not_found, const norva_string_class& key);

// Person names, study date and time in place, on ORACLE sites only.
void dare_normalize_study_values(qdz_object_class& object);
// True for a SOP class whose objects are no images (reports, presentation
// states, waveforms, key objects): what a study's image count leaves out.
bool dare_is_non_image_class(const norva_string_class& sop_class_uid);
// The conversions (nothing in raw mode); each result fits max_length.
void convert_name(norva_string_class& text, int32_t max_length);
void convert_date(norva_string_class& text, int32_t max_length);
void convert_time(norva_string_class& text, int32_t max_length);

// The AE of the site's last "QDZ_SCU" service, 1000 when there is none.
int32_t dare_get_best_guess_ae_ref(norva_database_class* db);
// BRISEL_CONFIG / ROUTING_DELAY, written with its default "0" when missing.
// Always 0.
int dare_get_brisel_routing_parameters(norva_database_class* db, norva_string_class& out_routing_delay);

class dare_study_class : public dare_study_object_class {
public:
    explicit dare_study_class(norva_database_class* db);

    // Brings num_objects and num_images in step with dare_object; a study
    // without objects is removed (unless keep_empty) from its eight tables
    // in one transaction. 0, the load's code, or 22004 with nothing removed.
    int count(int32_t study_ref, int keep_empty);
    int register_potential_name_conflict(int32_t study_ref, const char* patient_id);
    int delete_old_and_add_new_conflict(int32_t study_ref, const char* conflict_source, const char* conflict_name,
                                        int add, const char* conflicting_value);

    // A "SEND" job for the study (the job_ref kept to the caller of the
    // second form). 0 or a code.
    int send(const char* user_id, int32_t study_ref, int32_t source_ae_ref, int32_t priority, const char* source,
             const char* destination, const char* queue_title, int32_t service_ref_to_notify);
    int send(int32_t* job_ref, const char* user_id, dare_study_object_class& study, int32_t source_ae_ref,
             int32_t priority, const char* source, const char* destination, const char* queue_title,
             int32_t service_ref_to_notify);
    // "ROUTE" jobs to the routing rules' destinations of a new study and to
    // the station's archives (neither listed already nor the source AE).
    int route(int32_t* job_ref, const char* user_id, dare_study_object_class& study, int32_t source_ae_ref,
              int32_t priority, int32_t delay_seconds, const char* source);
    // Counts the study's objects not yet on the queue's archive volumes and
    // forgets the study's destination on the queue when none is left.
    int check_archived_status(int32_t study_ref, int32_t queue_ref, int32_t* unarchived_count);

    // The reading workflow. Old and new letters come back also when nothing
    // changes. 0, 22005, 22003 for an unexpected status, or a step's code.
    int study_dictation_started(int32_t study_ref, const char* user_id, norva_string_class& old_status,
                                norva_string_class& new_status);
    int study_dictation_completed(int32_t study_ref, const char* user_id, const char* source, int32_t source_ae_ref,
                                  norva_string_class& old_status, norva_string_class& new_status);
    int study_interpretation_transcribed(int32_t study_ref, const char* user_id, const char* source,
                                         int32_t source_ae_ref);
    int study_interpretation_approved(int32_t study_ref, const char* user_id, const char* source,
                                      int32_t source_ae_ref);

    // Update jobs ("UPDATE_STUDY", "UPDATE_OBJECTS") for the linked databases.
    int update_linked_study(int32_t study_ref, const char* user_id, const char* source);
    int update_linked_objects(int32_t study_ref, const char* user_id, const char* source);

    // The HIS messages on an open association: 0 or a code.
    static int send_performed_procedure_step(dtk_requester_class* requester, qdz_object_class& study,
                                             const char* action, const char* ae_title);
    static int send_study_component(dtk_requester_class* requester, qdz_object_class& study, const char* action,
                                    const char* ae_title);
    static int send_study_content_notification(dtk_requester_class* requester, qdz_object_class& study,
                                               const char* ae_title);

    norva_database_class* database() const { return db_; }

private:
    // The four changes: the study loaded, the letter (the trainee's when
    // trainee_change is given and the user is one), then the old letter's
    // row of the transitions.
    int change_status(const char* name, int32_t study_ref, const char* user_id, const char* source,
                      int32_t source_ae_ref, char change, char trainee_change, const char* what,
                      norva_string_class* old_status, norva_string_class* new_status);

    norva_database_class* db_;
};

// Stores the new letter (and study_status_id "READ" the first time), then
// records, signals and, the first time, notifies the HIS. 0 or 22004.
int dare_save_new_study_status(norva_database_class* db, dare_study_object_class& study, int32_t study_ref,
                               const char* user_id, char new_letter);
// Sends the study (or its summary series) to the destinations of the status
// mask's routing rules. 0 or the first failing code.
int route_new_study_status(norva_database_class* db, dare_study_object_class& study, int32_t status_mask,
                           const char* user_id, const char* source, int32_t source_ae_ref);
// The event and signal name of a status letter.
const char* dare_study_status_event_name(char letter);

// The HIS read notification: an association to the "PUBLIC" "DICOM" service
// of his_ae_title with the device "HIS_SCU", and the first of the
// performed procedure step, the study component and the study content
// notification that it accepted. Lines go under name, those of skipped
// steps ending in tail (", ignoring" or nothing). 0, or the failing code.
int dare_send_his_read_notification(norva_database_class* db, qdz_object_class& study, const char* his_ae_title,
                                    const char* calling_ae_title, const char* name, const char* tail);
// The same with the local AE's title, for a station that asks for it.
void dare_notify_his_when_read(norva_database_class* db, dare_study_object_class& study, const char* name);
