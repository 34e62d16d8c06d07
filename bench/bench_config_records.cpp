// Station loads and per-AE getters answered from warm caches (500 stations,
// 200 AEs), each beside a std::map lookup of the same key that hands out
// the same values, on an SQLite file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "archive/dare_remote_access.h"
#include "archive/dare_station.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"

namespace {

// Fills one database with stations and AEs on first use and times lookups by a fixed key against
// it. Each database benchmark has a partner that finds the same key in a std::map and copies the
// result out, so the difference is the cost of the record classes over a plain lookup. Benchmarks
// that need the database reach it through database() and skip if filling it failed.
const int STATIONS = 500;
const int AES = 200;

struct config_database {
    bench_database_class d{"config_records", NORVA_LOG_ERROR};
    bool ok = false;

    // Leaves ok false if the database did not open or an insert failed. Both loops test ok, so the
    // first failure stops all further inserts.
    config_database() {
        if (!d.ok) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        ok = true;
        for (int i = 0; i < STATIONS && ok; ++i) {
            char text[1024];
            // Each new station copies the remaining columns from the row with station_ref 1, which
            // must therefore exist already. Refs start at 100 to stay clear of it: ST250 gets ref
            // 350.
            std::snprintf(text, sizeof text,
                          "insert into dare_station select %d, 'ST%d', 'ST%d', department_ref, his_ae_title, "
                          "verify_flag, notify_started, notify_completed, notify_verified, notify_read, archive_flag, "
                          "archive_multiframe, routing_name, allow_null_accession_number, ignore_accession_number, "
                          "verify_patient_id, verify_patient_name, verify_modality, ocr_flag, demog_layout_name, "
                          "acquisition_mode, ocr_layouts, ocr_patient_name_filter, ocr_patient_id_filter, "
                          "ocr_accession_number_filter, ocr_study_description_filter from dare_station where "
                          "station_ref = 1",
                          100 + i, i, i);
            ok = stmt.execute(text) == 0;
        }
        for (int i = 0; i < AES && ok; ++i) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "insert into dare_remote_access values (%d, 'T', 'entry%d', 'book', 'user', 'secret')",
                          100 + i, i);
            ok = stmt.execute(text) == 0;
        }
    }
};

// Built by the first benchmark that asks and then shared, so the 700 inserts run once and outside
// the timed loops.
config_database& database() {
    static config_database c;
    return c;
}

// What a caller gets back from a per-AE lookup.
struct access_values {
    int dialup = 1;
    std::string entry, book, user, password;
};

// Cuts text that is too long and always ends it with a zero: a 65-byte buffer takes at most 64
// characters.
void copy_out(const std::string& text, char* buffer, size_t size) { std::snprintf(buffer, size, "%s", text.c_str()); }

void BM_station_load_same_record(benchmark::State& state) {
    config_database& c = database();
    if (!c.ok) return state.SkipWithError("no database");
    dare_station_record_class r;
    // One load ahead of the loop proves the station can be found and leaves the record already
    // holding it, which is the case being timed.
    if (r.load(&c.d.db, "", "", "ST250") != 0) return state.SkipWithError("load failed");
    for (auto _ : state) benchmark::DoNotOptimize(r.load(&c.d.db, "", "", "ST250"));
}
BENCHMARK(BM_station_load_same_record);

void BM_station_load_fresh_record(benchmark::State& state) {
    config_database& c = database();
    if (!c.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // The record is constructed inside the loop, so its construction and destruction are timed
        // along with the load.
        dare_station_record_class r;
        benchmark::DoNotOptimize(r.load(&c.d.db, "", "", "ST250"));
    }
}
BENCHMARK(BM_station_load_fresh_record);

void BM_station_map_lookup(benchmark::State& state) {
    config_database& c = database();
    if (!c.ok) return state.SkipWithError("no database");
    std::map<std::string, dare_station_record_class> stations;
    for (int i = 0; i < STATIONS; ++i) {
        dare_station_record_class r;
        r.station_ref = 100 + i;
        // Only the ref and the name are filled in; the other fields keep their defaults, but copy
        // still runs on a whole record.
        r.station_name = ("ST" + std::to_string(i)).c_str();
        stations.emplace(r.station_name.str(), r);
    }
    for (auto _ : state) {
        dare_station_record_class r;
        // The map's key is a std::string, so each search also builds one from the literal.
        auto found = stations.find("ST250");
        if (found != stations.end()) r.copy(found->second);
        benchmark::DoNotOptimize(r.station_ref);
    }
}
BENCHMARK(BM_station_map_lookup);

void BM_remote_access_get(benchmark::State& state) {
    config_database& c = database();
    if (!c.ok) return state.SkipWithError("no database");
    dare_remote_access_class access(&c.d.db);
    int dialup = 0;
    char entry[65], book[65], user[65], password[65];
    for (auto _ : state) {
        // AE 250 was inserted with i = 150, so its entry is entry150; the map version below holds
        // the same one under key 250.
        benchmark::DoNotOptimize(
            access.get_remote_access_parameters(250, &dialup, entry, 65, book, 65, user, 65, password, 65));
    }
}
BENCHMARK(BM_remote_access_get);

void BM_remote_access_map_lookup(benchmark::State& state) {
    std::map<int, access_values> aes;
    // Keys run from 100 to 299, the refs the database uses.
    for (int i = 0; i < AES; ++i) aes[100 + i] = {1, "entry" + std::to_string(i), "book", "user", "secret"};
    int dialup = 0;
    char entry[65], book[65], user[65], password[65];
    for (auto _ : state) {
        auto found = aes.find(250);
        if (found != aes.end()) {
            dialup = found->second.dialup;
            copy_out(found->second.entry, entry, sizeof entry);
            copy_out(found->second.book, book, sizeof book);
            copy_out(found->second.user, user, sizeof user);
            copy_out(found->second.password, password, sizeof password);
        }
        benchmark::DoNotOptimize(dialup);
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_remote_access_map_lookup);

}  // namespace
