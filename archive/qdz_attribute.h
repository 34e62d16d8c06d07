// The object store's data dictionary: every attribute kept about patients,
// studies, locations, series and images, read once per process from
// qdz_data_dictionary into a list sorted by (class, name) whose positions are
// the attribute references. Also the table roles that joins are built from,
// the well-known references, and the attribute class lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

enum {
    QDZ_STRING = 0,
    QDZ_LONG = 1,
};

// The object store's own log category; the dictionary dump and the by-name
// lookups write to its debug stream.
extern norva_log_category_class qdz_log_category;  // "qdzobject"

// One row of qdz_data_dictionary as fetched: texts cut to their buffers, a
// NULL text empty, a NULL number 0. The *_null flags mark NULLs in the three
// columns a row cannot do without.
struct qdz_dictionary_row {
    char attribute_class[33];
    char attribute_name[33];
    char attribute_type[33];
    int32_t attribute_length;
    char data_format[33];
    int32_t message_index;
    int32_t column_width;
    char database_table[33];
    char database_column[33];
    char query_constraint[33];
    char constraint_separator[33];
    int32_t dicom_tag;
    char dicom_vr[3];
    char dicom_creator[33];
    int class_null, name_null, type_null;
};

class qdz_object_attribute_class : public norva_refable_class {
public:
    // A cleared definition.
    qdz_object_attribute_class();
    // A copy of the list entry; an invalid reference gives reference -1.
    explicit qdz_object_attribute_class(int32_t attribute_ref);
    // A copy of the entry found by class and name (case ignored), else reference -1.
    qdz_object_attribute_class(const char* attribute_class, const char* attribute_name);

    void clear();
    void assign(const qdz_object_attribute_class& other);
    // The definition's description line on the qdzobject debug stream.
    void dump() const;

    // Reads the dictionary once per process: 0, 30502, 30504 or -1. A failed
    // load leaves the list unloaded and a later call tries again.
    int initialize_attribute_list(norva_database_class* db);
    // The same from rows already fetched, with the dialect to build statements
    // for (the database load passes its own).
    static int load_attribute_rows(const qdz_dictionary_row* rows, size_t count, int32_t database_type);

    int32_t get_attribute_ref() const { return attribute_ref_; }
    const char* get_attribute_class() const { return attribute_class_; }
    const char* get_attribute_name() const { return attribute_name_; }
    int32_t get_attribute_type() const { return attribute_type_; }
    int32_t get_attribute_length() const { return attribute_length_; }
    const char* get_data_format() const { return data_format_; }
    int32_t get_message_index() const { return message_index_; }
    int32_t get_column_width() const { return column_width_; }
    const char* get_database_table() const { return database_table_; }
    const char* get_database_column() const { return database_column_; }
    int32_t get_can_constrain() const { return can_constrain_; }
    char get_separator() const { return separator_; }
    uint32_t get_dicom_tag() const { return dicom_tag_; }
    const char* get_dicom_vr() const { return dicom_vr_; }
    const char* get_dicom_creator() const { return dicom_creator_; }

private:
    friend struct qdz_attribute_list_access;
    // The load itself, under the caller's hold of the load lock.
    static int load_rows(const qdz_dictionary_row* rows, size_t count, int32_t database_type);
    void set_from_row(const qdz_dictionary_row& row, int32_t type);

    int32_t attribute_ref_;
    char attribute_class_[33];
    char attribute_name_[33];
    int32_t attribute_type_;
    int32_t attribute_length_;
    char data_format_[33];
    int32_t message_index_;
    int32_t column_width_;
    char database_table_[33];
    char database_column_[33];
    int32_t can_constrain_;
    char separator_;
    uint32_t dicom_tag_;
    char dicom_vr_[3];
    char dicom_creator_[33];
};

// Loads the dictionary through a scratch definition.
int qdz_initialize_attribute_list(norva_database_class* db);

// -1 until the list is loaded.
int32_t qdz_max_attribute_ref();
// The list entry itself, or null for an invalid reference (no copy, no log).
const qdz_object_attribute_class* qdz_attribute_definition(int32_t attribute_ref);
// The reference of (class, name), case ignored, or -1; no log line.
int32_t qdz_find_attribute_ref(const char* attribute_class, const char* attribute_name);
// 1 (unknown) until the list is loaded, then the dialect of Part statements.
int32_t qdz_object_database_type();

// Letters, digits and underscores only: the names written into statements.
bool qdz_is_plain_identifier(const char* name);

enum qdz_table_role {
    QDZ_ROLE_PATIENT,
    QDZ_ROLE_STUDY,
    QDZ_ROLE_STUDY_LOCATION,
    QDZ_ROLE_SL_DETAIL,
    QDZ_ROLE_AE,
    QDZ_ROLE_SERIES,
    QDZ_ROLE_IMAGE,
    QDZ_ROLE_IMAGE_DETAIL,
    QDZ_ROLE_COUNT,
};
// The table that fills a role, empty when no dictionary row names one.
const char* qdz_table_role_name(int role);

// The predefined class lists (null-terminated).
extern const char* const qdz_classes_patient[];
extern const char* const qdz_classes_patient_study[];
extern const char* const qdz_classes_patient_study_series[];
extern const char* const qdz_classes_study[];
extern const char* const qdz_classes_series[];
extern const char* const qdz_classes_series_object_detail[];
extern const char* const qdz_classes_object[];
extern const char* const qdz_classes_object_detail[];
extern const char* const qdz_classes_all_records[];

// The well-known references, named as qdz_well_known::study.study_ref; each is
// -1 until the load finds its row.
#define QDZ_WK_AE(X) X(ae_ref) X(ae_title) X(parent_ae_ref)
#define QDZ_WK_OBJECT(X)                                                                                              \
    X(image_document) X(distance_source_to_patient) X(exposure) X(has_markup) X(has_ortho_template) X(image_number)    \
    X(kvp) X(norva_has_tabstop) X(norva_invert) X(norva_object_type) X(norva_rotation) X(norva_smooth_rotation)        \
    X(norva_window_center) X(norva_window_width) X(number_of_frames) X(object_ref) X(original_order)                  \
    X(original_sop_instance_uid) X(series_ref) X(sop_class_uid) X(sop_instance_uid) X(study_ref)
#define QDZ_WK_OBJECT_DETAIL(X)                                                                                       \
    X(acquisition_date) X(acquisition_number) X(acquisition_time) X(bits_allocated) X(bits_stored) X(columns)         \
    X(echo_numbers) X(echo_time) X(elscint_interleaved_tag) X(frame_of_reference_uid) X(hanging_protocol)             \
    X(image_orientation_patient) X(image_position_patient) X(image_type) X(object_ref) X(photometric_interpretation)   \
    X(pixel_spacing) X(rows) X(slice_location) X(slice_spacing) X(slice_thickness)
#define QDZ_WK_PATIENT(X)                                                                                             \
    X(current_patient_location) X(date_time_created) X(date_time_modified) X(other_patient_ids)                       \
    X(patient_birth_date) X(patient_id) X(patient_name) X(patient_ref) X(patient_sex) X(patient_uid)
#define QDZ_WK_SERIES(X)                                                                                              \
    X(date_time_created) X(date_time_modified) X(manufacturer) X(manufacturer_model_name) X(norva_series_type)        \
    X(modality) X(series_date) X(series_description) X(series_number) X(series_ref) X(series_time) X(series_uid)      \
    X(station_name) X(study_ref)
#define QDZ_WK_STUDY(X)                                                                                               \
    X(accession_number) X(additional_patient_history) X(admitting_diagnosis_description) X(archive_flag)              \
    X(archive_multiframe) X(body_part) X(body_part_examined) X(branch_of_service) X(confidentiality_code)             \
    X(date_time_closed) X(date_time_created) X(date_time_modified) X(date_time_protected_expires)                     \
    X(date_time_verified) X(department_ref) X(department_visit_number) X(group_ref) X(has_keyword)                   \
    X(institution_name) X(institution_ref) X(institutional_department_name) X(is_cached) X(is_summary_study)          \
    X(military_rank) X(modality) X(name_of_physicians_reading_study) X(num_images) X(num_objects)                    \
    X(num_tagged_objects) X(operator_name) X(patient_age) X(patient_ref) X(performing_physician_name)                 \
    X(private_study_field1) X(private_study_field2) X(reason_for_study) X(referring_physician_name)                   \
    X(requested_procedure_code) X(requested_procedure_id) X(requesting_physician) X(requesting_service)              \
    X(source_called_title) X(source_calling_title) X(specialty) X(specific_character_set) X(station_name)            \
    X(station_ref) X(status) X(study_comments) X(study_date) X(study_description) X(study_id) X(study_priority_id)    \
    X(study_ref) X(study_status_id) X(study_time) X(study_uid) X(summary_series_ref)
// "protected" is a C++ keyword: its field is protected_.
#define QDZ_WK_STUDY_LOCATION(X, Y)                                                                                      \
    X(ae_ref) X(date_time_created) X(date_time_modified) X(num_cache_objects) X(num_cdr_objects) X(num_dvd_objects)   \
    X(num_external_objects) X(num_hsm_objects) X(num_local_cache_objects) X(num_local_cdr_objects)                   \
    X(num_local_dvd_objects) X(num_local_hsm_objects) X(num_local_mod_objects) X(num_local_offline_objects)          \
    X(num_local_pacs_objects) X(num_local_tape_objects) X(num_local_web_objects) X(num_mod_objects) X(num_objects)    \
    X(num_offline_objects) X(num_pacs_objects) X(num_tape_objects) X(num_web_objects) Y(protected_, protected) X(study_ref)      \
    X(volume_type)

#define QDZ_WK_FIELD(n) int32_t n = -1;
#define QDZ_WK_FIELD_AS(n, text) int32_t n = -1;
namespace qdz_well_known {
struct ae_refs { QDZ_WK_AE(QDZ_WK_FIELD) };
struct object_refs { QDZ_WK_OBJECT(QDZ_WK_FIELD) };
struct object_detail_refs { QDZ_WK_OBJECT_DETAIL(QDZ_WK_FIELD) };
struct patient_refs { QDZ_WK_PATIENT(QDZ_WK_FIELD) };
struct series_refs { QDZ_WK_SERIES(QDZ_WK_FIELD) };
struct study_refs { QDZ_WK_STUDY(QDZ_WK_FIELD) };
struct study_location_refs { QDZ_WK_STUDY_LOCATION(QDZ_WK_FIELD, QDZ_WK_FIELD_AS) };
extern ae_refs ae;
extern object_refs object;
extern object_detail_refs object_detail;
extern patient_refs patient;
extern series_refs series;
extern study_refs study;
extern study_location_refs study_location;
}  // namespace qdz_well_known
#undef QDZ_WK_FIELD
#undef QDZ_WK_FIELD_AS

struct qdz_well_known_attribute {
    const char* attribute_class;
    const char* attribute_name;
    int32_t* reference;
};
// The 154 rows, by class and name.
const qdz_well_known_attribute* qdz_well_known_attributes(size_t* count);
