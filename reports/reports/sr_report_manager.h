// The one object per screen through which reports are loaded, listed,
// stored, retrieved and removed across the database rows, the local cache
// and the site's remote store (a share for the Access and SQL Server kinds
// of archive database, FTP for the others), in a fixed order with a
// back-out of the rows when the remote store fails.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "reports/reports/sr_cache_storage.h"
#include "reports/reports/sr_qdz_storage.h"
#include "reports/reports/sr_records.h"

// Where the manager learns the kind of archive database (tests replace
// it); null puts qeb_get_database_type back.
using sr_database_type_source = int32_t (*)(norva_database_class* database);
void set_sr_database_type_source(sr_database_type_source source);

class sr_report_manager_class : public norva_refable_class {
public:
    sr_report_manager_class(const norva_string_class& cache_location, norva_database_class* database);
    ~sr_report_manager_class();
    sr_report_manager_class(const sr_report_manager_class&) = delete;
    sr_report_manager_class& operator=(const sr_report_manager_class&) = delete;

    int new_study(int32_t study_ref, const norva_string_class& modality);
    // One new reference per element into the caller's list; -1 when empty.
    int get_exam_list_copy(norva_list_class& out);
    int get_report_list_copy(norva_list_class& out);
    // 1 when an exam with that ref was found, else 0.
    int set_exam_associated(int32_t exam_ref, int32_t flag);
    void clear_exam_associations();
    int get_current_config(norva_ref_ptr<sr_config_class>& out);

    int store(sr_object_class* object);
    int retrieve(sr_object_class* object);
    int remove(sr_object_class* object);
    int copy_referenced_object_to_cache(sr_object_class* object);
    int clear_local_cache();

    sr_storage_class* get_remote_storage() const { return remote_storage.get(); }

private:
    int refresh(int32_t study_ref);
    int associate_exams(sr_object_class* object);
    int do_private_store(sr_object_class* object);
    int do_private_retrieve(sr_object_class* object);
    int do_private_remove(sr_object_class* object);

    norva_ref_ptr<sr_qdz_storage_class> database_storage;
    norva_ref_ptr<sr_cache_storage_class> local_cache;
    norva_ref_ptr<sr_storage_class> remote_storage;
    norva_list_class exam_list;    // of sr_exam_class
    norva_list_class report_list;  // of sr_object_class
    norva_ref_ptr<sr_config_class> current_config;
};
