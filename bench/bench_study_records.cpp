// The study records against the statements they run, on an SQLite file: a
// study of 2,000 objects counted (its record kept, and made afresh) beside
// its bare grouped select, and a transfer job found among 2,000 queued jobs
// beside the bare duplicate select.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "archive/dare_job.h"
#include "archive/dare_study.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "platform/qeb_parameters.h"

namespace {

// Spread over the four CLASSES by i % 4, so each class gets 500 of the added rows; a number that
// four does not divide would make the groups uneven.
const int OBJECTS = 2000;
const int JOBS = 2000;
const char* const CLASSES[] = {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.4",
                               "1.2.840.10008.5.1.4.1.1.88.1", "1.2.840.10008.5.1.4.1.1.7"};

// Built once and shared by the benchmarks here. ok ends up true only when the attribute list, the
// inserts and the commit all succeeded, and each benchmark tests it before its loop.
struct records_database {
    bench_database_class d{"study_records", NORVA_LOG_ERROR};
    bool ok = false;
    int32_t job_ref = 0;

    records_database() {
        if (!d.ok || qdz_initialize_attribute_list(&d.db) != 0) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        // One transaction around some 4,000 inserts: SQLite would otherwise commit each row by
        // itself, which makes filling a file very slow.
        ok = stmt.begin_transaction() == 0;
        for (int i = 0; i < OBJECTS && ok; ++i) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "insert into dare_object (object_ref, series_ref, study_ref, sop_class_uid) values (%d, 21, "
                          "12, '%s')",
                          1000 + i, CLASSES[i % 4]);
            ok = stmt.execute(text) == 0;
        }
        // Job i gets ref 5000 + i, user i % 7 and object i. The object differs in every row, so no
        // two of these jobs answer the same look-up; the last is job 6999, of user4, for object
        // 1999.
        for (int i = 0; i < JOBS && ok; ++i) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "insert into qeb_job (job_ref, queue_ref, originating_user_id, type, source, destination, "
                          "object_ref, object_type, status) values (%d, 101, 'user%d', 'SEND', 'STATION', 'DEST', %d, "
                          "'STUDY', 'NEW')",
                          5000 + i, i % 7, i);
            ok = stmt.execute(text) == 0;
        }
        for (const char* text :
             {"insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (11, 1, 'PUBLIC', "
              "'QUEUE', 'station', 104)",
              "insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (101, 'QDZ_SCU', '', 11)"})
            ok = ok && stmt.execute(text) == 0;
        ok = ok && stmt.commit() == 0;
        // The job the look-up finds: the last one of the keys.
        job_ref = 5000 + JOBS - 1;
    }
};

records_database& database() {
    // Built at the first call, which comes before a timed loop, so the filling is not measured.
    // The library may run a benchmark function several times, and each run meets the same rows.
    static records_database r;
    return r;
}

void BM_count_kept_record(benchmark::State& state) {
    records_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    dare_study_class study(&r.d.db);
    // The first count runs outside the timing, so the loop measures only repeated calls on an
    // object that has already counted this study.
    if (study.count(12, 1) != 0) return state.SkipWithError("count failed");
    for (auto _ : state) benchmark::DoNotOptimize(study.count(12, 1));
}
BENCHMARK(BM_count_kept_record);

void BM_count_fresh_record(benchmark::State& state) {
    records_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // A new object in each iteration has nothing kept from the one before; its construction
        // and destruction are timed too.
        dare_study_class study(&r.d.db);
        benchmark::DoNotOptimize(study.count(12, 1));
    }
}
BENCHMARK(BM_count_fresh_record);

// The count's statement alone: bound, run and every row summed.
void BM_bare_grouped_select(benchmark::State& state) {
    records_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        odbc_stmt_class stmt(r.d.db.get_dbc());
        qeb_parameters bound(&r.d.db, stmt);
        norva_string_class text = "select sop_class_uid, count(*) from dare_object where study_ref = ";
        // The marker goes where the text ends at this moment, so it must be added before the group
        // by clause. The value follows only after prepare.
        bound.marker(text);
        text += " group by sop_class_uid";
        bound.prepare(text);
        bound.number(12);
        norva_string_class uid;
        int32_t n = 0;
        long objects = 0;
        // The order matters: the statement runs first, then both columns are bound, and only then
        // are rows fetched into uid and n.
        if (stmt.execute_prepared() != 0 || stmt.bind(1, uid) != 0 || stmt.bind(2, &n) != 0)
            return state.SkipWithError("select failed");
        while (stmt.fetch() == 0) objects += n;
        stmt.close();
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(BM_bare_grouped_select);

void BM_transfer_finds_queued_job(benchmark::State& state) {
    records_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    dare_job_class jobs(&r.d.db);
    // These values must repeat what the constructor wrote for its last job: 1999 % 7 is 4, so the
    // user is user4 and the expected job is 5000 + 1999 = 6999.
    const int32_t last = JOBS - 1;
    const std::string user = "user" + std::to_string(last % 7);
    int32_t found = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(jobs.transfer_objects(&found, user.c_str(), "SEND", 1, 1, "ID", "STATION", "DEST",
                                                       "QDZ_SCU", last, "STUDY", 1, 0, 0, 0, "", "", "", ""));
    }
    // Every call writes the same variable, so this checks the last call's answer. It guards
    // against timing a path that does not find the queued job.
    if (found != r.job_ref) state.SkipWithError("another job was found");
}
BENCHMARK(BM_transfer_finds_queued_job);

// The duplicate look-up alone, its seven values bound.
void BM_bare_duplicate_select(benchmark::State& state) {
    records_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    const int32_t last = JOBS - 1;
    const std::string user = "user" + std::to_string(last % 7);
    for (auto _ : state) {
        odbc_stmt_class stmt(r.d.db.get_dbc());
        qeb_parameters bound(&r.d.db, stmt);
        norva_string_class text = "select job_ref, status from qeb_job where queue_ref = ";
        bound.marker(text);
        // Together with queue_ref this makes seven markers. The values below are given by
        // position, so a change in the order of these words needs the same change there.
        for (const char* words : {" and originating_user_id = ", " and source = ", " and destination = ",
                                  " and type = ", " and object_type = ", " and object_ref = "})
            bound.marker(text, words);
        bound.prepare(text);
        bound.number(101);
        for (const char* value : {user.c_str(), "STATION", "DEST", "SEND", "STUDY"}) bound.text(value);
        bound.number(last);
        int32_t job_ref = 0;
        norva_string_class status;
        if (stmt.execute_prepared() != 0 || stmt.bind(1, &job_ref) != 0 || stmt.bind(2, status) != 0)
            return state.SkipWithError("select failed");
        // One fetch is enough, since object_ref differs in every job added above.
        stmt.fetch();
        stmt.close();
        benchmark::DoNotOptimize(job_ref);
    }
}
BENCHMARK(BM_bare_duplicate_select);

}  // namespace
