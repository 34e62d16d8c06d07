// A study's completion: get_ready of a study of 2,000 images (four series
// of 500) beside the bare select and fetch of the same rows, which it should
// stay within twice of; and twenty queued studies of 100 images completed
// by the background fetch's thread beside the same completions on the
// caller, which the thread should stay within 1.1 times of (its wall time,
// from the first add until the last study is complete).
//
// PostgreSQL is the test environment's source (scripts/test-env.sh), and so
// is SQLite when the environment is there, else an embedded SQLite database;
// the first run loads the schema and the rows, later runs find them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "study/background_fetch.h"

// After the station's headers: the driver headers define BOOL as a macro.
#include <sql.h>
#include <sqlext.h>

namespace {

// The benchmarks time how a bare study node becomes a full tree of series and images, on SQLite or
// PostgreSQL by their argument. They share one database object per kind, which counts its rows
// when it is opened and fills them only if there are none. Each pass then starts from new nodes
// that carry just a study_ref, lets get_ready or the fetch thread complete them, and frees the
// trees with the clock stopped. Row and image counts are compared with the constants below, so a
// short result ends the run with an error instead of a good time.
const char* const k_classes[] = {"series", "object", "object_detail", nullptr};
// A series_ref is its study_ref times ten plus the series' number, so study 9001 owns 90011 to
// 90014 and the queued studies 9101 to 9120 own 91011 to 91201. Keep all study refs within 9001 to
// 9200, the range count_rows looks at.
const long k_big_study = 9001;
const long k_queued_first = 9101;
const int k_queued = 20;
const int k_big_series = 4, k_big_images = 500, k_queued_images = 100;

bool run(norva_database_class& db, const char* text) {
    odbc_stmt_class stmt(db.get_dbc());
    return stmt.execute(text) == 0;
}

// The big study's four series and the twenty small studies' one series each.
bool fill(norva_database_class& db) {
    // One transaction holds all 21 studies, 24 series and 4,000 images, so a later run finds
    // either the whole set or none of it.
    if (!run(db, "begin")) return false;
    odbc_stmt_class series(db.get_dbc()), object(db.get_dbc()), detail(db.get_dbc()), study(db.get_dbc());
    if (study.prepare("insert into dare_study (study_ref, patient_ref, study_uid, accession_number) values (?, 1, ?, "
                      "'BENCH')") != 0 ||
        series.prepare("insert into dare_series (series_ref, study_ref, series_uid, modality, series_number) values "
                       "(?, ?, ?, 'CT', ?)") != 0 ||
        object.prepare("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, sop_class_uid, "
                       "image_number, is_hidden) values (?, ?, ?, ?, '1.2.840.10008.5.1.4.1.1.2', ?, 'F')") != 0 ||
        detail.prepare("insert into dare_object_detail (object_ref, rows, columns, image_type, image_position_patient, "
                       "image_orientation_patient, pixel_spacing, frame_of_reference_uid) values (?, 512, 512, "
                       "'ORIGINAL\\PRIMARY\\AXIAL', ?, '1\\0\\0\\0\\1\\0', '0.7\\0.7', '1.2.826.0.1.77.9')") != 0)
        return false;
    // object_ref is raised before each insert and never reset between studies, so the images get
    // 2000001 to 2004000 without a clash.
    int32_t study_ref = 0, series_ref = 0, object_ref = 2000000;
    // A DICOM UID has at most 64 characters and an integer string at most 12, so these sizes leave
    // room for the terminator.
    char uid[65], number[13], position[65];
    // Integers give their length of 4; SQL_NTS marks the texts as null-terminated, so their length
    // may differ from row to row without touching the indicators.
    odbc_len four = 4, nts = SQL_NTS, nts2 = SQL_NTS, nts3 = SQL_NTS;
    // The parameters are bound once and the variables rewritten before each execute, so they must
    // outlive the last one. Study, series and object share uid, and series and object share
    // number: each statement has to run before the next text is printed over its own.
    study.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &study_ref, 4, &four, SQL_INTEGER);
    study.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, uid, sizeof uid, &nts, SQL_VARCHAR);
    series.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &series_ref, 4, &four, SQL_INTEGER);
    series.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &study_ref, 4, &four, SQL_INTEGER);
    series.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, uid, sizeof uid, &nts, SQL_VARCHAR);
    series.bindparm(4, SQL_PARAM_INPUT, SQL_C_CHAR, number, sizeof number, &nts2, SQL_VARCHAR);
    object.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &object_ref, 4, &four, SQL_INTEGER);
    object.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &series_ref, 4, &four, SQL_INTEGER);
    object.bindparm(3, SQL_PARAM_INPUT, SQL_C_LONG, &study_ref, 4, &four, SQL_INTEGER);
    object.bindparm(4, SQL_PARAM_INPUT, SQL_C_CHAR, uid, sizeof uid, &nts, SQL_VARCHAR);
    object.bindparm(5, SQL_PARAM_INPUT, SQL_C_CHAR, number, sizeof number, &nts2, SQL_VARCHAR);
    detail.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &object_ref, 4, &four, SQL_INTEGER);
    detail.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, position, sizeof position, &nts3, SQL_VARCHAR);
    // Inserts parents before children: the study, then each series followed by its images, each
    // image as an object row and its detail row. It stops at the first failure.
    const auto add_study = [&](long ref, int series_count, int images) {
        study_ref = static_cast<int32_t>(ref);
        std::snprintf(uid, sizeof uid, "1.2.826.0.1.3680043.9.7410.%ld", ref);
        if (study.execute_prepared() != 0) return false;
        for (int s = 1; s <= series_count; ++s) {
            series_ref = static_cast<int32_t>(ref * 10 + s);
            std::snprintf(uid, sizeof uid, "1.2.826.0.1.3680043.9.7410.%d", series_ref);
            std::snprintf(number, sizeof number, "%d", s);
            if (series.execute_prepared() != 0) return false;
            for (int i = 1; i <= images; ++i) {
                ++object_ref;
                std::snprintf(uid, sizeof uid, "1.2.826.0.1.3680043.9.7410.%d.%d", series_ref, i);
                std::snprintf(number, sizeof number, "%d", i);
                // Each image lies one unit below the one before: image 3 gets -175\-175\-3, with
                // the backslash that separates DICOM values.
                std::snprintf(position, sizeof position, "-175\\-175\\%d", -i);
                if (object.execute_prepared() != 0 || detail.execute_prepared() != 0) return false;
            }
        }
        return true;
    };
    if (!add_study(k_big_study, k_big_series, k_big_images)) return false;
    for (int q = 0; q < k_queued; ++q)
        if (!add_study(k_queued_first + q, 1, k_queued_images)) return false;
    // The analyze gives the query planner statistics on the new rows; it runs only if the commit
    // succeeded.
    return run(db, "commit") && run(db, "analyze");
}

// Returns the number of images of these studies, or -1 when the query fails, for instance because
// the tables are not there. The constructor below uses both meanings: -1 as "no schema", 0 as "not
// yet filled".
long count_rows(norva_database_class& db) {
    odbc_stmt_class stmt(db.get_dbc());
    int n = -1;
    if (stmt.execute("select count(*) from dare_object where study_ref between 9001 and 9200") != 0 ||
        stmt.bind(1, &n) != 0 || stmt.fetch() != 0)
        return -1;
    return n;
}

// The filled database of one kind: 0 SQLite, 1 PostgreSQL.
struct completion_database : bench_source_database {
    explicit completion_database(int kind)
        : bench_source_database(kind, "study_completion",
                                [](norva_database_class& db) { return count_rows(db) >= 0; }) {
        if (!db) return;
        const long rows = count_rows(*db);
        // No rows means fill them; exactly 4 * 500 + 20 * 100 = 4,000 means use them as they are.
        // Any other count, such as 3,000 after a change of the constants, is refused rather than
        // topped up, since the old rows would mix with the new.
        if ((rows == 0 && !fill(*db)) ||
            (rows != 0 && rows != k_big_series * k_big_images + k_queued * k_queued_images) ||
            qdz_initialize_attribute_list(db) != 0) {
            // The count is the one taken before filling, so "0 rows there" points to fill or to
            // the attribute list.
            why = "filling the rows failed (" + std::to_string(rows) + " rows there)";
            // A null db is what the benchmarks test before they skip with why.
            db = nullptr;
        }
    }
};

// Each database is opened once per process. The SQLite one is constructed on the first call
// whatever the kind, the PostgreSQL one only when kind 1 is first asked for.
completion_database& database(int kind) {
    static completion_database sqlite(0);
    if (kind == 0) return sqlite;
    static completion_database pg(1);
    return pg;
}

study_tree_ref study_node(long ref) {
    qdz_object_class row;
    row.set_attribute(qdz_well_known::study.study_ref, ref);
    return study_tree_ref(new study_tree_class(row));
}

// Counts two levels down, the children of each series, without visiting the images themselves.
int32_t images_of(study_tree_class& study) {
    int32_t n = 0;
    for (int32_t i = 0; i < study.get_number_of_children(); ++i) n += study.child_at(i)->get_number_of_children();
    return n;
}

void BM_get_ready(benchmark::State& state) {
    completion_database& d = database(static_cast<int>(state.range(0)));
    if (!d.db) return state.SkipWithError(d.why.c_str());
    norva_list_class regroup;
    for (auto _ : state) {
        // A new node for each pass, so that each completion starts from the study_ref alone.
        study_tree_ref study = study_node(k_big_study);
        if (study->get_ready(d.db, 1, regroup) != 0 || images_of(*study) != k_big_series * k_big_images)
            return state.SkipWithError("completion failed");
        state.PauseTiming();
        // Drops the tree while the clock is stopped, so that freeing 2,000 image nodes is not
        // counted as completion.
        study = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_big_series * k_big_images);
}
// Real time, because PostgreSQL works in a process of its own whose CPU time this one would not
// show.
BENCHMARK(BM_get_ready)->ArgName("pg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_bare_select_and_fetch(benchmark::State& state) {
    completion_database& d = database(static_cast<int>(state.range(0)));
    if (!d.db) return state.SkipWithError(d.why.c_str());
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db->get_dbc());
        qdz_object_class query(k_classes), row;
        query.set_attribute(qdz_well_known::series.study_ref, k_big_study);
        if (row.execute_and_bind_attribute_classes(stmt, query, k_classes, nullptr) != 0)
            return state.SkipWithError("select failed");
        long n = 0;
        // The loop ends on any nonzero result, the end of the rows or an error alike; the count
        // after it tells them apart.
        while (stmt.fetch() == 0) {
            benchmark::DoNotOptimize(row.get_long_attribute(qdz_well_known::object.object_ref));
            ++n;
        }
        if (n != k_big_series * k_big_images) return state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * k_big_series * k_big_images);
}
BENCHMARK(BM_bare_select_and_fetch)->ArgName("pg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<study_tree_ref> queued_studies() {
    std::vector<study_tree_ref> out;
    for (int q = 0; q < k_queued; ++q) out.push_back(study_node(k_queued_first + q));
    return out;
}

void BM_queued_studies_on_the_caller(benchmark::State& state) {
    completion_database& d = database(static_cast<int>(state.range(0)));
    if (!d.db) return state.SkipWithError(d.why.c_str());
    norva_list_class regroup;
    // The program's fetch thread is there, idle, as it always is: the
    // allocator then works as in a process of several threads.
    background_fetch_class idle(d.db);
    idle.start();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<study_tree_ref> studies = queued_studies();
        state.ResumeTiming();
        for (const study_tree_ref& study : studies)
            if (study->get_ready(d.db, 1, regroup) != 0) return state.SkipWithError("completion failed");
        state.PauseTiming();
        studies.clear();
        state.ResumeTiming();
    }
    // Items are studies here, not images as in the two benchmarks above.
    state.SetItemsProcessed(state.iterations() * k_queued);
}
BENCHMARK(BM_queued_studies_on_the_caller)->ArgName("pg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_queued_studies_by_the_thread(benchmark::State& state) {
    completion_database& d = database(static_cast<int>(state.range(0)));
    if (!d.db) return state.SkipWithError(d.why.c_str());
    norva_ref_ptr<background_fetch_class> fetch(new background_fetch_class(d.db));
    fetch->start();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<study_tree_ref> studies = queued_studies();
        state.ResumeTiming();
        // The vector keeps its reference to each study while the thread works, and is cleared only
        // after the stop.
        for (const study_tree_ref& study : studies) fetch->add(study.get());
        fetch->go();
        // The caller waits as the GUI thread would for its last study.
        while (studies.back()->get_fetch_state() != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Stops the fetching before the trees are read below; the next pass starts it again with
        // go.
        fetch->stop();
        state.PauseTiming();
        // The wait watched only the last study, so all twenty are checked here, with the clock
        // stopped.
        for (const study_tree_ref& study : studies)
            if (images_of(*study) != k_queued_images) return state.SkipWithError("completion failed");
        studies.clear();
        state.ResumeTiming();
    }
    fetch->stop_and_join();
    state.SetItemsProcessed(state.iterations() * k_queued);
}
BENCHMARK(BM_queued_studies_by_the_thread)->ArgName("pg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
