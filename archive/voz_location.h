// Stored copies of archive objects (voz_location) and the choice of the copy
// the station reads: visible before hidden, on the station's own AE before
// another, then the AE the station prefers most (voz_ae_priority). Three
// process-wide cached lists serve the choice: every cache volume, the cache
// volumes the station can read (its own and those of the AEs with file
// servers), and the AE-to-AE priorities.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// Status codes of the locations and volumes.
enum {
    VOZ_OK = 0,
    // A counter, a parameter binding or a list refresh failed.
    VOZ_STEP_FAILED = 21001,
    VOZ_NO_MEMORY = 21002,
    // No usable copy.
    VOZ_NOT_FOUND = 21003,
    VOZ_DATABASE_FAILURE = 21004,
};

// One cache volume: voz_volume joined with voz_cache_volume.
class voz_cache_volume_record : public norva_trefable_class {
public:
    int32_t ae_ref = 0;
    int32_t volume_ref = 0;
    char volume_type = 'C';
    int32_t queue_ref = 0;
    norva_string_class dir_name;
    bool open_flag = true;
    int32_t total_space = 0;
    int32_t free_space = 0;
    int32_t priority = 0;
};

class voz_ae_priority_record : public norva_trefable_class {
public:
    voz_ae_priority_record(int32_t s, int32_t d, int32_t p) : source(s), destination(d), priority(p) {}
    int32_t source;
    int32_t destination;
    int32_t priority;
};

using voz_cache_volume_list = std::vector<norva_ref_ptr<voz_cache_volume_record>>;
using voz_ae_priority_list = std::vector<norva_ref_ptr<voz_ae_priority_record>>;

class voz_location_class {
public:
    // local_ae_ref: the AE the station reads its files from.
    voz_location_class(norva_database_class* db, int32_t local_ae_ref) : db_(db), local_ae_ref_(local_ae_ref) {}

    // Adds a visible copy of the object on the volume under a new
    // location_ref: 0, 21001 or 21004.
    int add_location(int32_t* location_ref, int32_t volume_ref, int32_t object_ref, int32_t ordinal);
    // The best copy on readable volumes of the type: its location, volume,
    // AE, visible letter and file path (the volume's directory, a slash
    // unless it ends in one, the ordinal as eight lower-case hex digits).
    // The outputs are reset first; 0, 21003 without a usable copy, or a
    // code of the lists or the statement.
    int find_best_cache_location(int32_t object_ref, char volume_type, int32_t* location_ref, int32_t* volume_ref,
                                 int32_t* ae_ref, char* visible, norva_string_class& path);

private:
    norva_database_class* db_;
    int32_t local_ae_ref_;
};

// Re-reads every cache volume when its cache is invalid or 300 seconds have
// passed: 0, 21002 or 21004.
int freshen_cache_volumes(norva_database_class* db);
// The cache volumes of an AE, in the list's order (priority descending).
int get_cache_volumes_for_ae(norva_database_class* db, int32_t ae_ref, voz_cache_volume_list& out);
// Rebuilds the list of volumes the local AE can read when invalid.
int freshen_available_cache_volumes(norva_database_class* db, int32_t local_ae_ref);
// Re-reads voz_ae_priority when invalid: 0, 21002 or 21004.
int freshen_priority_list(norva_database_class* db);
// The priority of a pair; a pair not yet known is added with 0. Never fails.
int get_priority(norva_database_class* db, int32_t source, int32_t destination);
// The priority records toward a destination, ascending: 0 or 21001.
int get_priority_list_by_destination(norva_database_class* db, int32_t destination, voz_ae_priority_list& out);
