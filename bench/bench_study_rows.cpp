// Image nodes of the study tree by the number of rows: series of 1,000, 10,000
// and 50,000 image rows selected through the object store and built into
// image nodes (with their planes) held under one parent as a series holds
// them, beside the bare select and fetch of the same rows, on embedded SQLite
// and on PostgreSQL. Items per second are rows: the cost per row should not
// grow with the rows, nor stand far above the bare select's.
//
// PostgreSQL is the test environment's source (scripts/test-env.sh:
// RQ_TEST_PG_DSN, RQ_TEST_PG_USER, RQ_TEST_PG_PASSWORD), and so is SQLite
// when the environment is there; the first run loads the schema and the rows,
// later runs in the same environment find them. Without it the PostgreSQL
// cases are skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "study/image_tree.h"

// After the station's headers: the driver headers define BOOL as a macro.
#include <sql.h>
#include <sqlext.h>

namespace {

const char* const k_classes[] = {"object", "object_detail", nullptr};
const int k_series_rows[] = {1000, 10000, 50000};

// Series 1, 2 and 3 of k_series_rows' sizes in the schema's tables.
bool fill(norva_database_class& db) {
    odbc_stmt_class begin(db.get_dbc());
    if (begin.execute("begin") != 0) return false;
    odbc_stmt_class object(db.get_dbc()), detail(db.get_dbc());
    if (object.prepare("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, "
                       "sop_class_uid, image_number, is_hidden, norva_rotation, norva_window_width, "
                       "norva_window_center) values (?, ?, 12, ?, '1.2.840.10008.5.1.4.1.1.2', ?, 'F', 0, "
                       "'400', '40')") != 0 ||
        detail.prepare("insert into dare_object_detail (object_ref, rows, columns, pixel_spacing, "
                       "image_position_patient, image_orientation_patient, slice_thickness, "
                       "frame_of_reference_uid) values (?, 512, 512, '0.68\\0.68', ?, '1\\0\\0\\0\\1\\0', "
                       "'1.25', '1.2.826.0.1.77.9')") != 0)
        return false;
    int32_t ref = 1000000, series = 0;  // above the schema's own rows
    char uid[65], number[13], position[65];
    odbc_len uid_ind = SQL_NTS, number_ind = SQL_NTS, position_ind = SQL_NTS, ref_ind = 4, series_ind = 4;
    object.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_ind, SQL_INTEGER);
    object.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &series, 4, &series_ind, SQL_INTEGER);
    object.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, uid, sizeof uid, &uid_ind, SQL_VARCHAR);
    object.bindparm(4, SQL_PARAM_INPUT, SQL_C_CHAR, number, sizeof number, &number_ind, SQL_VARCHAR);
    detail.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &ref, 4, &ref_ind, SQL_INTEGER);
    detail.bindparm(2, SQL_PARAM_INPUT, SQL_C_CHAR, position, sizeof position, &position_ind, SQL_VARCHAR);
    for (int s = 0; s < 3; ++s) {
        series = s + 1;
        for (int i = 0; i < k_series_rows[s]; ++i) {
            ++ref;
            std::snprintf(uid, sizeof uid, "1.2.826.0.1.3680043.9.7410.%d.%d", series, i);
            std::snprintf(number, sizeof number, "%d", i + 1);
            std::snprintf(position, sizeof position, "-175\\-175\\%d", -i);
            if (object.execute_prepared() != 0 || detail.execute_prepared() != 0) return false;
        }
    }
    // So that a series' select costs by its own rows, not by the table's.
    odbc_stmt_class index(db.get_dbc());
    if (index.execute("create index rq_bench_object_series on dare_object (series_ref)") != 0) return false;
    odbc_stmt_class commit(db.get_dbc());
    if (commit.execute("commit") != 0) return false;
    // As the server's own upkeep would: without the tables' statistics a
    // planner joins every series by scanning all of the rows.
    odbc_stmt_class analyze(db.get_dbc());
    return analyze.execute("analyze") == 0;
}

// The rows of the three series, or -1 without the table.
long count_rows(norva_database_class& db) {
    odbc_stmt_class stmt(db.get_dbc());
    int n = -1;
    if (stmt.execute("select count(*) from dare_object where series_ref in (1, 2, 3)") != 0 || stmt.bind(1, &n) != 0 ||
        stmt.fetch() != 0)
        return -1;
    return n;
}

// The filled database of one kind: 0 SQLite, 1 PostgreSQL.
struct rows_database : bench_source_database {
    explicit rows_database(int kind)
        : bench_source_database(kind, "study_rows", [](norva_database_class& db) { return count_rows(db) >= 0; }) {
        if (!db) return;
        const long rows = count_rows(*db);
        if ((rows == 0 && !fill(*db)) || (rows != 0 && rows != k_series_rows[0] + k_series_rows[1] + k_series_rows[2]) ||
            qdz_initialize_attribute_list(db) != 0) {
            why = "filling the rows failed (" + std::to_string(rows) + " rows there)";
            db = nullptr;
        }
    }
};

rows_database& database(int kind) {
    static rows_database sqlite(0);
    if (kind == 0) return sqlite;
    static rows_database pg(1);
    return pg;
}

int series_of(long rows) {
    for (int s = 0; s < 3; ++s)
        if (k_series_rows[s] == rows) return s + 1;
    return 0;
}

bool select_rows(odbc_stmt_class& stmt, qdz_object_class& row, int series) {
    qdz_object_class query(k_classes);
    query.set_attribute(qdz_well_known::object.series_ref, static_cast<long>(series));
    return row.execute_and_bind_attribute_classes(stmt, query, k_classes, nullptr) == 0;
}

// Arguments: the database kind and the series' rows.
void BM_nodes_from_rows(benchmark::State& state) {
    rows_database& d = database(static_cast<int>(state.range(0)));
    if (!d.db) return state.SkipWithError(d.why.c_str());
    const long rows = state.range(1);
    for (auto _ : state) {
        norva_ref_ptr<base_tree_class> series(new base_tree_class);
        {
            odbc_stmt_class stmt(d.db->get_dbc());
            qdz_object_class row;
            if (!select_rows(stmt, row, series_of(rows))) return state.SkipWithError("select failed");
            long n = 0;
            while (stmt.fetch() == 0) {
                norva_ref_ptr<image_tree_class> image(new image_tree_class(row));
                norva_ref_ptr<image_plane_class> plane;
                image->get_image_plane_class(plane);
                if (!plane || !plane->is_initialized()) return state.SkipWithError("no plane");
                series->add_child_to_tail(image.get());
                ++n;
            }
            if (n != rows) return state.SkipWithError("wrong row count");
        }
        state.PauseTiming();
        series = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_nodes_from_rows)
    ->ArgNames({"pg", "rows"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 50000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_bare_select(benchmark::State& state) {
    rows_database& d = database(static_cast<int>(state.range(0)));
    if (!d.db) return state.SkipWithError(d.why.c_str());
    const long rows = state.range(1);
    for (auto _ : state) {
        odbc_stmt_class stmt(d.db->get_dbc());
        qdz_object_class row;
        if (!select_rows(stmt, row, series_of(rows))) return state.SkipWithError("select failed");
        long n = 0;
        while (stmt.fetch() == 0) {
            benchmark::DoNotOptimize(row.get_long_attribute(qdz_well_known::object.object_ref));
            ++n;
        }
        if (n != rows) return state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_bare_select)
    ->ArgNames({"pg", "rows"})
    ->ArgsProduct({{0, 1}, {1000, 10000, 50000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
