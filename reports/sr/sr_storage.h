// The gateway between the viewer's report text and the archive: a report
// stored as a new Basic Text SR instance by C-STORE to the service its
// state picks (final when completed and verified, else preliminary), a
// stored report read back as viewable XML, and the folder of the JPEG
// files of referenced images, emptied of this object's files when it goes.
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_data.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "platform/qeb_service.h"
#include "reports/sr/sr_converter.h"
#include "study/study_tree.h"

class dicom_sr_storage_class : public norva_refable_class {
public:
    dicom_sr_storage_class(const char* cache_folder, const char* raw_to_viewable, const char* viewable_to_raw);
    ~dicom_sr_storage_class();

    void set_screen_number(int32_t screen);
    // Who sends and where the UIDs and services come from; the station's
    // own (its database, AE reference and title) when not set.
    void set_station(norva_database_class* db, int32_t ae_ref, const char* ae_title);

    int store(study_tree_ref study, const char* preliminary_ae, const char* final_ae, norva_string_class& xml,
              const char* sop_class_uid);
    int get_xml(norva_ref_ptr<dicom_base_data_class> data, norva_string_class& out);
    int convert_image(const char* uid, norva_string_class& path);
    int edit_report(norva_string_class& xml);
    int find_acceptor(const char* ae_title, qeb_service_configuration_record& out);
    int create_directory(const char* folder);
    int clear_local_cache_directory();
    int set_series_number(study_tree_ref study, dtk_ddo_class& ddo);
    int set_instance_number(dtk_ddo_class& ddo);

    dicom_sr_converter_class& converter() { return *converter_; }

private:
    norva_database_class* database();
    int station_ae(int32_t& ae_ref, norva_string_class& title);

    norva_string_class cache_folder_;
    norva_ref_ptr<dicom_sr_converter_class> converter_;
    norva_database_class* db_ = nullptr;
    int32_t ae_ref_ = 0;
    norva_string_class ae_title_;
    bool station_set_ = false;
};
