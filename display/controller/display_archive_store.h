// DICOM files put into the station's own archive as the site's store would
// leave them for the display: the patient, study, series and image rows
// through the object store's mapping, the file on the station's cache
// volume, the study of each file stored (or stored before) first on the
// station's display worklist, and a login at the station, so that a
// display request shows them. A study it adds is verified as it is stored
// (its verification time now), as the site's information system marks
// what it files; one stored before keeps its row. The tool rq7410_store runs it; tests and
// benchmarks seed their archives with it.
//
// Each file is read once, into a copy of the store's own in the cache
// folder: the rows are made from that copy, and it takes its place under
// its location's name only when the row names the instance it holds. Refs
// come from the site's named counters, so stores running at once never
// share one.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/norva_database.h"

enum {
    DISPLAY_STORE_STORED = 0,
    DISPLAY_STORE_KNOWN = 1,    // the instance is stored already: its rows left alone
    DISPLAY_STORE_REFUSED = 2,  // not stored, and nothing of it left behind
    // The longest user id a login records.
    DISPLAY_STORE_USER_ID_MAX = 64,
};

// What a store of files and folders did.
struct display_store_result {
    int stored = 0;
    int known = 0;
    // Each file or folder not stored, with why.
    std::vector<std::pair<std::string, std::string>> refused;
    // Each file in the archive (stored now or before) whose pixels the
    // station cannot decode, with its transfer syntax ("JPEG-LS
    // (1.2.840.10008.1.2.4.80)"): the cell that shows it says so.
    std::vector<std::pair<std::string, std::string>> undecodable;
};

class display_archive_store {
public:
    // The station's AE (from its signal service) is asked of the database
    // on first use.
    explicit display_archive_store(norva_database_class* db) : db_(db) {}

    // One regular file: a DISPLAY_STORE_ value; why a refused one was
    // refused in *reason; in *undecodable the transfer syntax of one in the
    // archive whose pixels the station cannot decode, else empty.
    int store_file(const char* path, std::string* reason = nullptr, std::string* undecodable = nullptr);
    // A file, or every file of a folder and its sub-folders in name order
    // (names starting with a dot passed over, a folder met again through a
    // link not walked twice), each counted in result. What is not a regular
    // DICOM file (a FIFO, a device, a dangling link, an unreadable file) is
    // refused alone; the others are stored all the same.
    void store_path(const char* path, display_store_result& result);
    // The studies of the files stored or met again since the last call put
    // first on the station's display worklist, in the order stored: a study
    // the worklist holds already keeps its item, moved there. 0 or -1.
    int add_stored_studies_to_worklist();
    // A login of the user at the station, as the worklist records it: 0 or
    // -1.
    int record_login(const char* user_id);

    int32_t station_ae_ref();
    // The folder of the station's cache volume (made when it has none).
    int cache_folder(std::string& out);

private:
    // The part of a counter's numbers this store holds.
    struct counter_range {
        int32_t remaining = 0;
        int32_t next = 0;
        bool above_rows = false;  // its numbers lie above the table's refs
    };
    // The rows one file added, removed again when it is refused.
    struct added_rows {
        long patient = 0, study = 0, series = 0, object = 0;
    };
    using walked_folders = std::set<std::pair<uint64_t, uint64_t>>;
    // The real path of the folder a store_path walks: nothing a link in it
    // leads to outside of it is stored.
    std::string walk_top_;

    int find_station(const char* name);
    // The station's cache volume: its first, else a new one.
    int find_cache_volume(const char* name);
    // A ref from the named counter, above every ref of the table's column.
    int take_ref(const char* name, const char* counter_name, int32_t range, const char* table, const char* column,
                 long& out);
    int highest_ref(const char* name, const char* table, const char* column, long& out);
    // The ref of the row whose text column equals value: 1 found, 0 not,
    // -1 failure.
    int find_ref(const char* name, const char* table, const char* ref_column, const char* text_column,
                 const char* value, long& out);
    void remove_rows(const char* table, const char* column, long ref);
    void remove_added(const added_rows& added);
    // The study for the worklist, once.
    void note_study(long study_ref);

    // The entry (a path, or a name in the folder at) refused or stored.
    void store_entry(int at, const char* entry, const std::string& shown, int depth, display_store_result& result,
                     walked_folders& walked);
    void store_folder(int fd, const std::string& shown, int depth, display_store_result& result,
                      walked_folders& walked);
    // The open regular file copied to the cache folder and stored from the
    // copy; undecodable as store_file's.
    int store_open_file(int fd, const std::string& shown, std::string& reason, std::string& undecodable);
    int store_copy(const std::string& copy, const std::string& shown, std::string& reason,
                   std::string& undecodable);

    norva_database_class* db_;
    int32_t ae_ref_ = -1;
    long volume_ref_ = -1;
    std::string volume_folder_;
    std::vector<long> stored_studies_;
    std::map<std::string, counter_range> ranges_;
};
