// An embedded SQLite database with the project's schema in a fresh temporary
// folder, for benchmarks and fuzz targets that run statements; removed with
// the object.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "base/norva_database.h"

struct bench_database_class {
    std::string dir;
    norva_database_class db;
    bool ok = false;  // connected and the schema loaded

    // `label` names the temporary folder; log output is cut to `log_level`.
    bench_database_class(const char* label, int log_level);
    ~bench_database_class();
    bench_database_class(const bench_database_class&) = delete;
    bench_database_class& operator=(const bench_database_class&) = delete;
};

// The database of one kind for a benchmark: 0 SQLite, 1 PostgreSQL. Under
// the test environment (scripts/test-env.sh: RQ_TEST_SQLITE_DSN,
// RQ_TEST_PG_DSN, RQ_TEST_PG_USER, RQ_TEST_PG_PASSWORD) both are its
// sources, given the schema when has_schema finds it missing, so that a
// later run finds the rows of an earlier one; without it SQLite is an
// embedded database (bench_database_class) and PostgreSQL is missing. db is
// null, and why says why, when there is none.
struct bench_source_database {
    std::unique_ptr<bench_database_class> embedded;
    std::unique_ptr<norva_database_class> source;
    norva_database_class* db = nullptr;
    std::string why;

    bench_source_database(int kind, const char* label, const std::function<bool(norva_database_class&)>& has_schema);
};
