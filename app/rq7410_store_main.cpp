// rq7410_store: DICOM files into the station's own archive, shown by the
// station's next display request.
//   rq7410_store [--user USER] [--] FILE-OR-FOLDER...
// The station's data source, from the same connection values the station
// reads; the studies of the files go first on the station's display
// worklist (also those stored before, not listed twice) and USER
// ("radiologist" unless given) is recorded as logged in at the station.
// Every other argument names a file or folder, even one that starts with
// a dash; "--" ends the options. What is not a regular DICOM file is
// passed over with a line naming it and why, and the rest is stored; a
// stored file whose pixels the station cannot decode is named with its
// transfer syntax.
// Status: 0 when at least one file is in the archive (stored now or
// before) and on the display worklist (a login that cannot be recorded is
// said, the files still shown), 1 when none is (everything refused) or the
// archive cannot be reached, 2 for a wrong command line (a user id past 64
// characters too).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/station_startup.h"
#include "base/norva_log.h"
#include "display/controller/display_archive_store.h"

namespace {

int usage(const char* why) {
    std::fprintf(stderr, "rq7410_store: %s\nusage: rq7410_store [--user USER] [--] FILE-OR-FOLDER...\n", why);
    return 2;
}

// A name as a line may show it: control characters as "\ooo".
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\%03o", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    norva_log_set_app_name("rq7410_store");
    std::string user = "radiologist";
    std::vector<const char*> paths;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0) {
            options = false;
        } else if (options && std::strcmp(argv[i], "--user") == 0) {
            // A user is a name, never the next file.
            if (i + 1 >= argc || !argv[i + 1][0] || argv[i + 1][0] == '-') return usage("--user needs a user name");
            user = argv[++i];
            // Checked before anything is stored: the login is refused later.
            if (user.size() > DISPLAY_STORE_USER_ID_MAX)
                return usage("a user id is at most 64 characters (--user names a user of the worklist)");
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) return usage("no file or folder named");
    station_connection_values values;
    norva_database_class db;
    if (station_read_connection_values(&values) != 0 || station_connect_database(&db, values) != 0) {
        std::fprintf(stderr, "rq7410_store: cannot connect to the station's data source (see the trace log)\n");
        return 1;
    }
    display_archive_store store(&db);
    std::string folder;
    if (store.cache_folder(folder) != 0) {
        std::fprintf(stderr, "rq7410_store: the station's cache volume cannot be used (see the trace log)\n");
        return 1;
    }
    display_store_result result;
    for (const char* path : paths) store.store_path(path, result);
    for (const auto& r : result.refused)
        std::fprintf(stderr, "rq7410_store: %s not stored: %s\n", printable(r.first).c_str(), r.second.c_str());
    for (const auto& u : result.undecodable)
        std::fprintf(stderr, "rq7410_store: %s stored, but the station cannot show its pixels: %s\n",
                     printable(u.first).c_str(), printable(u.second).c_str());
    if (result.stored + result.known == 0) {
        std::fprintf(stderr, "rq7410_store: no file stored\n");
        return 1;
    }
    if (store.add_stored_studies_to_worklist() != 0) {
        std::fprintf(stderr, "rq7410_store: could not fill the display worklist (see the trace log)\n");
        return 1;
    }
    // The worklist holds the studies: they are shown, under the login the
    // station had, when this one cannot be recorded.
    if (store.record_login(user.c_str()) != 0)
        std::fprintf(stderr, "rq7410_store: the login of %s could not be recorded (see the trace log); the files are "
                     "on the display worklist\n", printable(user).c_str());
    std::printf("rq7410_store: %d files stored for %s", result.stored, printable(user).c_str());
    if (result.known) std::printf(", %d stored before", result.known);
    if (!result.refused.empty()) std::printf(", %d not stored", static_cast<int>(result.refused.size()));
    std::printf("\n");
    return 0;
}
