/*
 * Opens a SQL database for benchmarks through the ODBC driver manager: either a fresh SQLite file
 * in a temporary folder or a data source named by the environment. The first class writes the ODBC
 * settings, points the environment at them, connects and loads the schema. The second chooses
 * between that class and an outside source. Failure shows as ok left false, or as a null db with
 * the reason in why.
 */
#include "tests/support/bench_database.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/norva_log.h"
#include "base/norva_schema.h"
#include "tests/support/remove_at_exit.h"

namespace {

// The first readable path wins; an empty result makes make_folder give up and remove its folder.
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
    // fclose runs first, so the file is closed even after a failed write, and an error in flushing
    // the buffered text counts as failure too.
    return std::fclose(f) == 0 && ok;
}

// The folder with its data source, named in the environment before the
// database object exists: the driver manager reads where its settings are
// when its environment handle is made.
std::string make_folder(const char* label) {
    std::string pattern = std::string("/tmp/rq_bench_") + label + ".XXXXXX";
    if (!mkdtemp(&pattern[0])) return "";
    const std::string driver = driver_path();
    if (driver.empty() || !write_file(pattern + "/odbcinst.ini", "[SQLite3]\nDriver=" + driver + "\n") ||
        !write_file(pattern + "/odbc.ini", "[bench]\nDriver=SQLite3\nDatabase=" + pattern + "/bench.sqlite\n")) {
        std::system(("rm -rf '" + pattern + "'").c_str());
        return "";
    }
    rq_bench_remove_at_exit(pattern);
    setenv("ODBCSYSINI", pattern.c_str(), 1);
    setenv("ODBCINI", (pattern + "/odbc.ini").c_str(), 1);
    return pattern;
}

}  // namespace

// dir is declared before db, so make_folder has set the environment by the time db is constructed;
// swapping the two members would break that order. After an early return ok stays false.
bench_database_class::bench_database_class(const char* label, int log_level) : dir(make_folder(label)) {
    norva_log_set_level(log_level);
    if (dir.empty()) return;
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

bench_source_database::bench_source_database(int kind, const char* label,
                                             const std::function<bool(norva_database_class&)>& has_schema) {
    const char* dsn = std::getenv(kind == 0 ? "RQ_TEST_SQLITE_DSN" : "RQ_TEST_PG_DSN");
    // SQLite with a data source given goes on below like PostgreSQL, but with an empty user and
    // password.
    if (!dsn && kind == 0) {
        embedded.reset(new bench_database_class(label, NORVA_LOG_AUDIT));
        if (!embedded->ok) {
            why = "no SQLite database";
            return;
        }
        db = &embedded->db;
        return;
    }
    norva_log_set_level(NORVA_LOG_AUDIT);
    if (!dsn) {
        why = "no PostgreSQL source (run under scripts/test-env.sh)";
        return;
    }
    const char* user = kind == 0 ? nullptr : std::getenv("RQ_TEST_PG_USER");
    const char* password = kind == 0 ? nullptr : std::getenv("RQ_TEST_PG_PASSWORD");
    source.reset(new norva_database_class);
    source->set_data_source(dsn);
    source->set_user(user ? user : "");
    source->set_password(password ? password : "");
    if (source->connect() != 0) {
        why = std::string("no connection to ") + dsn;
        return;
    }
    if (!has_schema(*source) &&
        norva_schema_load_folder(source->get_dbc(), (std::string(RQ_SOURCE_DIR) + "/schema").c_str()) != 0) {
        why = "loading the schema failed";
        return;
    }
    // Set last, so that db stays null on each failing path above.
    db = source.get();
}
