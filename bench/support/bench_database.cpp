/*
 * Gives a benchmark a throwaway SQLite database behind ODBC. The constructor makes a temporary
 * folder, writes driver and data source files into it, points the ODBC environment there, connects
 * and loads the schema. It returns early at the first failure, and ok reports whether the schema
 * load succeeded. The destructor disconnects before it deletes the folder.
 */
#include "bench/support/bench_database.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "base/norva_schema.h"

namespace {

std::string driver_path() {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                          "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"})
        if (access(p, R_OK) == 0) return p;
    return "";
}

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    // fclose comes first so the file is closed even after a failed write; it also reports errors
    // from the final flush.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bench_database_class::bench_database_class(const char* label, int log_level) {
    norva_log_set_level(log_level);
    std::string pattern = std::string("/tmp/rq_bench_") + label + ".XXXXXX";
    // mkdtemp fills in the X characters in place. dir is set only afterwards, so the destructor
    // removes nothing if this fails.
    if (!mkdtemp(&pattern[0])) return;
    dir = pattern;
    const std::string driver = driver_path();
    if (driver.empty()) return;
    if (!write_file(dir + "/odbcinst.ini", "[SQLite3]\nDriver=" + driver + "\n") ||
        !write_file(dir + "/odbc.ini", "[bench]\nDriver=SQLite3\nDatabase=" + dir + "/bench.sqlite\n"))
        return;
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    db.set_data_source("bench");
    db.set_user("bench");
    db.set_password("unused");
    if (db.connect() != 0) return;
    ok = norva_schema_load_folder(db.get_dbc(), (std::string(RQ_SOURCE_DIR) + "/schema").c_str()) == 0;
}

bench_database_class::~bench_database_class() {
    db.disconnect();
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}
