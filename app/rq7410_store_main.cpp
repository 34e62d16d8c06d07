// rq7410_store: DICOM files into the station's own archive, shown by the
// station's next display request.
//   rq7410_store [--user USER] FILE-OR-FOLDER...
// The station's data source, from the same connection values the station
// reads; each new study goes on the station's display worklist and USER
// ("radiologist" unless given) is recorded as logged in at the station.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/station_startup.h"
#include "base/norva_log.h"
#include "display/controller/display_archive_store.h"

int main(int argc, char** argv) {
    norva_log_set_app_name("rq7410_store");
    std::string user = "radiologist";
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc)
            user = argv[++i];
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: rq7410_store [--user USER] FILE-OR-FOLDER...\n");
        return 2;
    }
    station_connection_values values;
    norva_database_class db;
    if (station_read_connection_values(&values) != 0 || station_connect_database(&db, values) != 0) {
        std::fprintf(stderr, "rq7410_store: cannot connect to the station's data source (see the trace log)\n");
        return 1;
    }
    display_archive_store store(&db);
    int stored = 0;
    for (const char* path : paths) {
        const int n = store.store_path(path);
        if (n < 0) {
            std::fprintf(stderr, "rq7410_store: could not store %s (see the trace log)\n", path);
            return 1;
        }
        stored += n;
    }
    if (store.add_stored_studies_to_worklist() != 0 || store.record_login(user.c_str()) != 0) {
        std::fprintf(stderr, "rq7410_store: could not fill the display worklist (see the trace log)\n");
        return 1;
    }
    std::printf("rq7410_store: %d files stored for %s\n", stored, user.c_str());
    return 0;
}
