// Stations that send studies to the archive (table dare_station), each with
// the queues its studies are archived on (dare_archive_destination), cached
// process-wide. load finds a station by name and creates its row on first
// use, copied from the station named "DEFAULT" (values, queues and
// attribute mappings) or from a station of the same name in another
// department.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dare_station_record_class : public norva_refable_class {
public:
    dare_station_record_class() { set_defaults(); }

    // Every field to its default; no archive queues.
    void set_defaults();
    // Every field and the archive queues of the other record, then blanks
    // around the station, alias, institution and department names removed.
    void copy(const dare_station_record_class& other);

    // The station of this name (blank: "DEFAULT") in the department of these
    // names; without names, the department of the one cached station of that
    // name, else DEFAULT/DEFAULT. A station new to the department is saved.
    // 0; 22003 when the DEFAULT station of the department has no row; the
    // loader's, the department's, the counter's or the save's code.
    int load(norva_database_class* db, const char* institution_name, const char* department_name,
             const char* station_name);
    // Updates the row of station_ref, or inserts a new row with the next ref
    // of the counter "dare_station" and its archive queues when it is 0.
    // 0, the counter's code, or 22004.
    int save(norva_database_class* db);
    // Appends a queue once; a repeat is logged and ignored. 0.
    int add_archive_queue_ref(int32_t queue_ref);
    // One row of dare_archive_destination for this station: 0 or 22004.
    int insert_archive_destination(norva_database_class* db, int32_t queue_ref);

    int32_t station_ref;
    norva_string_class station_name;
    norva_string_class alias;
    norva_string_class institution_name;  // of the station's department
    norva_string_class department_name;   // of the station's department
    int32_t department_ref;
    norva_string_class his_ae_title;
    int32_t verify_flag;
    int32_t notify_started;
    int32_t notify_completed;
    int32_t notify_verified;
    int32_t notify_read;
    int32_t archive_flag;
    int32_t archive_multiframe;
    norva_string_class routing_name;
    int32_t allow_null_accession_number;
    int32_t ignore_accession_number;
    int32_t verify_patient_id;
    int32_t verify_patient_name;
    int32_t verify_modality;
    int32_t ocr_flag;
    norva_string_class demog_layout_name;
    norva_string_class acquisition_mode;
    norva_string_class ocr_layouts;
    norva_string_class ocr_patient_name_filter;
    norva_string_class ocr_patient_id_filter;
    norva_string_class ocr_accession_number_filter;
    norva_string_class ocr_study_description_filter;
    std::vector<int32_t> archive_queue_refs;
};

// Reads the stations and their archive queues when the cache
// "DARE_STATIONS" is no longer valid: 0 or 22004.
int freshen_stations(norva_database_class* db);
