// DICOM files put into the station's own archive as the site's store would
// leave them for the display: the patient, study, series and image rows
// through the object store's mapping, the file on the station's cache
// volume, each new study on the station's display worklist, and a login at
// the station, so that a display request shows them. The tool rq7410_store
// runs it; tests and benchmarks seed their archives with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_database.h"

enum {
    DISPLAY_STORE_STORED = 0,
    DISPLAY_STORE_KNOWN = 1,      // the instance is stored already: left alone
    DISPLAY_STORE_NOT_DICOM = 2,  // not a DICOM file: passed over
};

class display_archive_store {
public:
    // The station's AE (from its signal service) is asked of the database
    // on first use.
    explicit display_archive_store(norva_database_class* db) : db_(db) {}

    // One file: a DISPLAY_STORE_ value, or -1 (a line) when it could not be
    // stored (what was written of it stays).
    int store_file(const char* path);
    // Every file of the folder and its sub-folders, in name order; a file
    // is the same as store_file. An entry whose links lead out of its
    // folder, or nowhere, is passed over with a line. The count stored, or
    // -1 after the first failure.
    int store_path(const char* path);
    // The studies stored since the last call appended to the station's
    // display worklist, after its items: 0 or -1.
    int add_stored_studies_to_worklist();
    // A login of the user at the station, as the worklist records it: 0 or
    // -1.
    int record_login(const char* user_id);

    int32_t station_ae_ref();
    // The folder of the station's cache volume (made when it has none).
    int cache_folder(std::string& out);

private:
    int find_station(const char* name);
    int next_ref(const char* name, const char* table, const char* column, long& out);
    // The ref of the row whose text column equals value: 1 found, 0 not,
    // -1 failure.
    int find_ref(const char* name, const char* table, const char* ref_column, const char* text_column,
                 const char* value, long& out);
    int copy_file(const char* name, const char* from, const std::string& to);

    norva_database_class* db_;
    int32_t ae_ref_ = -1;
    long volume_ref_ = -1;
    std::string volume_folder_;
    std::vector<long> new_studies_;
};
