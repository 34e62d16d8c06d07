// The cache validity test within its interval against a bare lock and unlock,
// and numbers drawn through the cached counter against the database form, on
// an SQLite file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/norva_database.h"
#include "base/norva_log.h"
#include "base/norva_schema.h"
#include "base/norva_thread.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"

namespace {

std::string source_folder() {
    std::string file = __FILE__;
    return file.substr(0, file.rfind("/bench/"));
}

std::string driver_path() {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                          "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so"})
        if (access(p, R_OK) == 0) return p;
    return "";
}

struct bench_database {
    std::string dir;
    norva_database_class db;
    bool ok = false;

    bench_database() {
        norva_log_set_level(NORVA_LOG_ERROR);
        char tmpl[] = "/tmp/rq_bench_site_cache.XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        const std::string driver = driver_path();
        if (driver.empty()) return;
        FILE* f = std::fopen((dir + "/odbcinst.ini").c_str(), "w");
        std::fprintf(f, "[SQLite3]\nDriver=%s\n", driver.c_str());
        std::fclose(f);
        f = std::fopen((dir + "/odbc.ini").c_str(), "w");
        std::fprintf(f, "[bench]\nDriver=SQLite3\nDatabase=%s/bench.sqlite\n", dir.c_str());
        std::fclose(f);
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        db.set_data_source("bench");
        db.set_user("bench");
        db.set_password("unused");
        if (db.connect() != 0) return;
        ok = norva_schema_load_folder(db.get_dbc(), (source_folder() + "/schema").c_str()) == 0;
    }
    ~bench_database() {
        db.disconnect();
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

bench_database& database() {
    static bench_database d;
    return d;
}

void BM_cache_valid_within_interval(benchmark::State& state) {
    bench_database& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    qeb_set_domain_cache_valid("BENCH_CACHE");
    qeb_is_domain_cache_valid(&d.db, "BENCH_CACHE");
    qeb_set_domain_cache_valid("BENCH_CACHE");
    for (auto _ : state) benchmark::DoNotOptimize(qeb_is_domain_cache_valid(&d.db, "BENCH_CACHE"));
}
BENCHMARK(BM_cache_valid_within_interval);

void BM_uncontended_lock_unlock(benchmark::State& state) {
    norva_semaphore_class lock(1);
    for (auto _ : state) {
        lock.wait();
        lock.signal();
    }
}
BENCHMARK(BM_uncontended_lock_unlock);

void BM_counter_cached(benchmark::State& state) {
    bench_database& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    qeb_counter_class counter(&d.db);
    int32_t remaining = 0, next = 0, value = 0;
    for (auto _ : state) {
        if (counter.get_next_value("series", &value, 10, &remaining, &next) != 0)
            return state.SkipWithError("draw failed");
    }
}
BENCHMARK(BM_counter_cached);

void BM_counter_database(benchmark::State& state) {
    bench_database& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    qeb_counter_class counter(&d.db);
    int32_t value = 0;
    for (auto _ : state) {
        if (counter.get_next_value("object", &value, 1, 1000) != 0) return state.SkipWithError("draw failed");
    }
}
BENCHMARK(BM_counter_database);

}  // namespace
