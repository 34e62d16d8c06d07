// The summary rows of where a study's visible objects lie, recounted from
// dare_object, voz_location and voz_volume after every change of an
// object's locations: per AE and volume type (dare_study_location, with the
// study's cached flag kept in step) and, on BRISEL sites, per object kind
// and storage class (dare_sl_detail).
//
// An object with two visible locations of one volume type counts once on
// every database.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_string.h"

// Object kinds (dare_object.norva_object_type) and storage classes (the
// first letter of voz_volume.volume_type) of the detail counts.
enum {
    DARE_OBJECT_KINDS = 4,  // FULL_SINGLE, QTR_SINGLE, FULL_MULTI, QTR_MULTI
    DARE_STORAGE_ALL = 0,   // on any volume
    DARE_STORAGE_CACHE = 1,
    DARE_STORAGE_NEARLINE = 2,
    DARE_STORAGE_OFFLINE = 3,
    DARE_STORAGE_PACS = 4,
    DARE_STORAGE_CLASSES = 5,
};

// One dare_sl_detail row.
struct dare_study_location_detail_record {
    // counts[storage class][object kind]
    int32_t counts[DARE_STORAGE_CLASSES][DARE_OBJECT_KINDS] = {};
    norva_string_class nearline_carrier_id;
    norva_string_class offline_carrier_id;
    norva_string_class pacs_carrier_id;
    norva_string_class external_carrier_id_1;
    norva_string_class external_carrier_id_2;
    int32_t study_ref = 0;
};

class dare_study_location_detail_class {
public:
    explicit dare_study_location_detail_class(norva_database_class* db) : db_(db) {}

    // Recounts the study and writes its row when a count changed (deletes
    // it when nothing is visible, inserts nothing then). 0, or 22004.
    int count(int32_t study_ref);

private:
    int load(int32_t study_ref, dare_study_location_detail_record& stored, bool* found);
    int count_objects(int32_t study_ref, dare_study_location_detail_record& actual);
    int read_carriers(int32_t study_ref, const char* volume_condition, norva_string_class& carriers);
    int read_pacs(int32_t study_ref, norva_string_class& title);
    int write(const dare_study_location_detail_record& actual, bool existed, bool visible);

    norva_database_class* db_;
};

// One volume type of a study on an AE: the count its row holds (-1 without
// a row) and the count the locations give.
struct dare_study_location_entry {
    char volume_type;
    int32_t database_num_objects;
    int32_t actual_num_objects;
};

class dare_study_location_class {
public:
    explicit dare_study_location_class(norva_database_class* db) : db_(db) {}

    // Brings the study's rows on the AE and its cached flag in step with its
    // visible locations. 0; 22003 without the study; 22004; or the code of
    // the study's read or of the detail count.
    int count(int32_t study_ref, int32_t ae_ref);

private:
    int read_study(int32_t study_ref, norva_string_class& study_uid, int* database_cached);
    int read_rows(int32_t study_ref, int32_t ae_ref, int* actually_cached);
    int count_locations(int32_t study_ref, int32_t ae_ref, int* actually_cached);
    int update_cached_flag(int32_t study_ref, int actually_cached, int database_cached);
    int write_entries(int32_t study_ref, int32_t ae_ref, int* rows_added_or_removed);

    norva_database_class* db_;
    std::vector<dare_study_location_entry> entries_;
};
