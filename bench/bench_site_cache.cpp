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
#include "tests/support/bench_database.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"

namespace {

bench_database_class& database() {
    static bench_database_class d("site_cache", NORVA_LOG_ERROR);
    return d;
}

void BM_cache_valid_within_interval(benchmark::State& state) {
    bench_database_class& d = database();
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
    bench_database_class& d = database();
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
    bench_database_class& d = database();
    if (!d.ok) return state.SkipWithError("no database");
    qeb_counter_class counter(&d.db);
    int32_t value = 0;
    for (auto _ : state) {
        if (counter.get_next_value("object", &value, 1, 1000) != 0) return state.SkipWithError("draw failed");
    }
}
BENCHMARK(BM_counter_database);

}  // namespace
