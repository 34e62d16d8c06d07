// An embedded SQLite database with the project's schema in a fresh temporary
// folder, for benchmarks that run statements; removed with the object.
#pragma once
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
