// The rows of structured-report storage in the six norva_sr_ tables: the
// active repository configuration, the exam templates of a modality or of
// a report, a study's reports with the objects they reference (one level),
// and the store and removal of an object's rows. Every value is bound. The
// store or removal of one object and all it references is one transaction;
// a key taken at the same time by another station is taken afresh once.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "reports/reports/sr_records.h"

class sr_qdz_storage_class : public sr_storage_class {
public:
    explicit sr_qdz_storage_class(norva_database_class* database) : database_(database) {}

    // The active configuration into the record the pointer holds (every
    // holder sees the new values), or a new one.
    int get_config(norva_ref_ptr<sr_config_class>& config);
    int get_config(int32_t config_ref, norva_ref_ptr<sr_config_class>& config);
    // Exams with at least one document, documents in document_ref order.
    int get_exams_for_modality(const norva_wide_string_class& modality, norva_list_class& exams);
    // The exams mapped to a report, associated.
    int get_exams_for_modality(int32_t report_ref, norva_list_class& exams);
    // The study's reports (objects no other object references), each with
    // the objects it references.
    int retrieve_for_study(int32_t study_ref, norva_list_class& objects);
    int get_referenced_objects(sr_object_class* object);

    int store(sr_object_class* object) override;
    int retrieve(sr_object_class* object) override;
    int remove(sr_object_class* object) override;

    // The next key of a table: max + 1, 1 for an empty table.
    int generate_new_ref(odbc_dbc_class* pool, const char* table, const char* column, int32_t* ref);
    int generate_object_id(norva_string_class& id);

private:
    int store_tree(odbc_dbc_class* pool, sr_object_class* object, int* clash);
    int do_private_store(odbc_dbc_class* pool, sr_object_class* object, int* clash);
    int insert(odbc_dbc_class* pool, sr_object_class* object, int* clash);
    int update(odbc_dbc_class* pool, sr_object_class* object);
    int store_referenced_objects(odbc_dbc_class* pool, sr_object_class* object);
    int insert_referenced_objects(odbc_dbc_class* pool, sr_object_class* object);
    int remove_tree(odbc_dbc_class* pool, sr_object_class* object);
    int do_private_remove(odbc_dbc_class* pool, sr_object_class* object);
    // Fills a configuration from the columns after config_ref.
    int read_config(const char* name, int32_t config_ref, norva_ref_ptr<sr_config_class>& config);
    int read_exams(const char* name, int32_t report_ref, const norva_wide_string_class& modality,
                   norva_list_class& exams);
    // Rows of norva_sr_report into objects, with their configuration.
    int read_objects(const char* name, int32_t key, int referenced, sr_object_class* owner,
                     norva_list_class* objects);

    norva_database_class* database_;
};
