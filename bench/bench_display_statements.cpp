// The database's share of a display request, on an SQLite file through its
// ODBC driver (synced commits, as the station's data source has them):
//   study_row: a study's row read by its reference and its objects counted,
//     each through statement objects made afresh, as the display's readers
//     make them; range 0 is 1 when the connection keeps its prepared
//     statements, 0 when each is freed with its statement (every text
//     prepared again).
//   viewed_event: the viewing audit's "STUDY_VIEWED" as the GUI thread sees
//     it: range 0 is 1 with the audit's writer started (the event queued for
//     its own connection), 0 written and committed at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "archive/dare_study.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/controller/study_view_audit.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "tests/support/bench_database.h"

namespace {

namespace wk = qdz_well_known;

const int OBJECTS = 200;
const int STUDIES = 50;
// Above the refs of the schema's own rows.
const int FIRST_REF = 1001;

struct display_database {
    bench_database_class d{"display_statements", NORVA_LOG_ERROR};
    bool ok = false;

    display_database() {
        if (!d.ok || qdz_initialize_attribute_list(&d.db) != 0) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        ok = stmt.begin_transaction() == 0;
        for (int i = FIRST_REF; i < FIRST_REF + STUDIES && ok; ++i) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "insert into patient (patient_ref, patient_id, patient_name) values (%d, 'P%d', 'NAME^%d')",
                          i, i, i);
            ok = stmt.execute(text) == 0;
            std::snprintf(text, sizeof text,
                          "insert into dare_study (study_ref, patient_ref, study_uid, modality, accession_number) "
                          "values (%d, %d, '1.2.7410.%d', 'CT', 'ACC%d')",
                          i, i, i, i);
            ok = ok && stmt.execute(text) == 0;
        }
        for (int i = 0; i < OBJECTS && ok; ++i) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "insert into dare_object (object_ref, series_ref, study_ref, sop_class_uid) values (%d, 21, "
                          "%d, '1.2.840.10008.5.1.4.1.1.2')",
                          5000 + i, FIRST_REF + i % STUDIES);
            ok = stmt.execute(text) == 0;
        }
        ok = ok && stmt.commit() == 0;
    }
};

display_database& database() {
    static display_database r;
    return r;
}

void BM_study_row(benchmark::State& state) {
    display_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    // A database object of its own on the same data source, its pool's
    // keeping set before it connects.
    norva_database_class db;
    db.set_data_source(r.d.db.data_source());
    db.set_user(r.d.db.user());
    db.set_password(r.d.db.password());
    db.get_dbc()->set_prepared_limit(state.range(0) ? ODBC_PREPARED_PER_HDBC : 0);
    if (db.connect() != 0) return state.SkipWithError("no connection");
    int32_t ref = 0;
    for (auto _ : state) {
        ref = FIRST_REF + (ref + 1) % STUDIES;
        dare_study_object_class study;
        if (study.load_study(&db, ref) != 0) return state.SkipWithError("no study row");
        dare_study_class counts(&db);
        benchmark::DoNotOptimize(counts.count(ref, 1));
    }
    db.disconnect();
    state.SetLabel(state.range(0) ? "prepared statements kept" : "prepared each time");
}
BENCHMARK(BM_study_row)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_viewed_event(benchmark::State& state) {
    display_database& r = database();
    if (!r.ok) return state.SkipWithError("no database");
    qdz_object_class row;
    row.set_attribute(wk::study.study_ref, static_cast<long>(FIRST_REF));
    row.set_attribute(wk::study.accession_number, "ACC1");
    row.set_attribute(wk::study.modality, "CT");
    study_tree_class study(row);
    study_view_audit_class audit;
    if (state.range(0) && audit.start_writer(&r.d.db) != 0) return state.SkipWithError("no writer");
    for (auto _ : state) {
        audit.slot_display_started(0, 1);
        audit.add_image_statistics(1, 1, 5, 300);
        if (audit.end_study(&r.d.db, "bench", study) != 0) return state.SkipWithError("the event was not stored");
    }
    // Past the timed loop: the queued events are stored before the next run.
    audit.finish_writer();
    state.SetLabel(state.range(0) ? "queued for the writer" : "committed at once");
}
// Bounded, so that the writer's queue drains in moments at the end.
BENCHMARK(BM_viewed_event)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
