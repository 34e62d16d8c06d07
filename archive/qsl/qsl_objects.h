// The qsl calls that give dialogs and tools the archive's operations: qdz
// objects and lists of them that the caller owns, sends of studies, series
// and objects, the move of a series to the station, a study's status
// change with the hospital information system told when it was read, the
// best cached copy of an image, and whether an AE may be sent to.
#pragma once
#include <cstdint>

#include "archive/qdz_object.h"
#include "base/norva_database.h"
#include "base/norva_list.h"

// A new empty list (of counted references to qdz objects); 0.
int qsl_alloc_object_list(norva_list_class** list);
// Releases every object of the list, then the list.
int qsl_free_object_list(norva_list_class* list);
// Moves the first object's values into the given object. 20503 when empty.
int qsl_remove_first_object_from_object_list(norva_list_class* list, qdz_object_class* object);
int qsl_alloc_object(qdz_object_class** object);
// Destroys an object of qsl_alloc_object (the caller's only reference).
int qsl_free_object(qdz_object_class* object);
// A value by class and name: -1 and length 0 when absent.
int qsl_get_object_long_attribute(qdz_object_class* object, const char* attribute_class, const char* attribute_name,
                                  int32_t* value, int32_t* length);
int qsl_get_object_string_attribute(qdz_object_class* object, const char* attribute_class,
                                    const char* attribute_name, char* buffer, int32_t buffer_size, int32_t* length);

int qsl_send_study(qsl_database_handle_class* handle, const char* user_id, int32_t study_ref, int32_t source_ae_ref,
                   int32_t priority, const char* source, const char* destination);
int qsl_send_series(qsl_database_handle_class* handle, const char* user_id, int32_t series_ref, int32_t ae_ref,
                    int32_t priority, const char* source, const char* destination);
int qsl_send_object(qsl_database_handle_class* handle, const char* user_id, int32_t object_ref, int32_t ae_ref,
                    int32_t priority, const char* source, const char* destination);
// A "MOVE_SERIES" job on the "QDZ_SCU" queue of the archive that the
// station prefers; 20501 when the site has no "QDZ_SCP" service.
int qsl_move_series_ex(qsl_database_handle_class* handle, int32_t* job_ref, const char* user_id,
                       const char* identifier, const char* patient_id, const char* study_uid, const char* series_uid,
                       int32_t priority, const char* source, const char* destination);
// Tells the HIS of the title that the study (a qsl object) was read.
int qsl_study_read(qsl_database_handle_class* handle, qdz_object_class* study, const char* calling_ae_title,
                   const char* his_ae_title);
// The study's status change by the first letter of status ("N" nothing,
// "d"/"t" started, "D"/"T" completed, "r" transcribed, "R" approved); the
// HIS is told once when the change made it read.
int qsl_update_study_status(qsl_database_handle_class* handle, const char* user_id, int32_t* study_ref,
                            const char* status, const char* source);
int qsl_find_best_cache_location(qsl_database_handle_class* handle, int32_t local_ae_ref, int32_t object_ref,
                                 int32_t* location_ref, int32_t* volume_ref, int32_t* ae_ref, char* visible,
                                 char* path, int32_t path_size);
// 1 when the AE may be sent to, else 0.
int qsl_ae_can_transmit(qsl_database_handle_class* handle, int32_t ae_ref);
