// The display's configuration reads on an SQLite file: a user's 499 settings
// rows and the station's 200 screen formats, each beside the bare select and
// fetch of the same rows into column buffers (what any read must pay).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "display/layout/layout_columns.h"
#include "platform/qeb_parameters.h"
#include "display/layout/screen_format.h"
#include "display/layout/user_modality.h"

namespace {

// Both counts drive the inserts and the items reported, and FORMATS is also the row count that
// BM_screen_formats_read insists on.
const int SETTINGS_ROWS = 499;
const int FORMATS = 200;

struct settings_database {
    bench_database_class d{"display_settings", NORVA_LOG_ERROR};
    bool ok = false;

    // Fills both tables statement by statement. The first failure leaves ok false and ends the
    // loops, and each benchmark then skips itself instead of timing a partly filled table.
    settings_database() {
        if (!d.ok) return;
        odbc_stmt_class stmt(d.db.get_dbc());
        // Rows already in the table would make the count differ from FORMATS, so it is emptied
        // before the inserts.
        ok = stmt.execute("delete from norva_display_special_format") == 0;
        for (int i = 0; i < SETTINGS_ROWS && ok; ++i) {
            char text[1024];
            // The modality repeats every 97 rows while the body part does not, so each pair is
            // distinct: rows 0 and 97 are M0 with PART0 and M0 with PART97.
            std::snprintf(text, sizeof text,
                          "insert into norva_display_modality_config values ('BENCH', 'RQ7410', 'M%d', 'PART%d', "
                          "'1:2:3:4:5:6', 'T', 'IS', 'T', 'F', 'F', 'T', 'C', 'LOOP', 150, "
                          "'TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF', 20, '4', 6, 'S', 'TTFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'T', "
                          "'1.5', '2.2', '2.1')",
                          i % 97, i);
            ok = stmt.execute(text) == 0;
        }
        // Indexes run from 1 to 200. The number set into the first text cycles through 1 to 4: i =
        // 3 gives 4 and i = 4 gives 1 again. The nulls at the end make both reads deal with null
        // columns.
        for (int i = 1; i <= FORMATS && ok; ++i) {
            char text[512];
            std::snprintf(text, sizeof text,
                          "insert into norva_display_special_format values ('RQ7410', %d, '1:2:2:2:1:%d:N', "
                          "'ST0-0:SE1-1', '1:1:1:1:2:2:P', '', null, null, null, null)",
                          i, 1 + i % 4);
            ok = stmt.execute(text) == 0;
        }
    }
};

settings_database& database() {
    // Built on the first call and shared by the benchmarks of this file. They call it ahead of
    // their loops, so the inserts are not timed.
    static settings_database s;
    return s;
}

void BM_settings_read(benchmark::State& state) {
    settings_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    // One object serves all rounds, so each read after the first goes into an object that has been
    // filled before.
    user_modality_class settings;
    for (auto _ : state) {
        if (settings.read_user_info_from_database(&s.d.db, "BENCH") != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(settings.attribute_count);
    }
    state.SetItemsProcessed(state.iterations() * SETTINGS_ROWS);
}
BENCHMARK(BM_settings_read)->Unit(benchmark::kMillisecond);

void BM_settings_bare_fetch(benchmark::State& state) {
    settings_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // Statement and row buffers are made afresh in every round, so preparing, binding and
        // closing are timed along with the fetches.
        odbc_stmt_class stmt(s.d.db.get_dbc());
        user_modality_row row;
        int rows = 0;
        // The row is bound only once the select has succeeded. The 22 columns must stay in the
        // order that row.bind expects.
        if (qeb_execute(&s.d.db, stmt,
                           "select modality, body_part, screen_format, series_presentation, feature_scope, roi, "
                           "geometry, image_inversion, reorder_images, study_mode, cine_type, cine_speed, cine_flags, "
                           "cine_start_percentage, max_scale_factor, active_formats, series_mode, modality_flags, "
                           "use_exp_for_perception, perception_exp, perception_alpha, dmax from "
                           "norva_display_modality_config where user_id = ? and display_station = ?",
                           {qeb_text_value("BENCH"), qeb_text_value("RQ7410")}) != 0 ||
            row.bind(stmt) != 0)
            state.SkipWithError("select failed");
        while (stmt.fetch() == 0) ++rows;
        // Closes the cursor while the bound buffers still exist; row is declared after stmt and so
        // is destroyed before it.
        stmt.close();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * SETTINGS_ROWS);
}
BENCHMARK(BM_settings_bare_fetch)->Unit(benchmark::kMillisecond);

void BM_screen_formats_read(benchmark::State& state) {
    settings_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        // A new table in each round, so that building and destroying it count and no round starts
        // with the formats of the last.
        screen_format_class table;
        // The count is checked as well as the return code, so a read that comes back short is not
        // timed as a good one.
        if (table.read_all_screen_formats_from_database(&s.d.db) != 0 || table.format_count != FORMATS)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(table.format_count);
    }
    state.SetItemsProcessed(state.iterations() * FORMATS);
}
BENCHMARK(BM_screen_formats_read)->Unit(benchmark::kMillisecond);

void BM_screen_formats_bare_fetch(benchmark::State& state) {
    settings_database& s = database();
    if (!s.ok) return state.SkipWithError("no database");
    for (auto _ : state) {
        odbc_stmt_class stmt(s.d.db.get_dbc());
        layout_int_column index;
        layout_text_column<SCREEN_FORMAT_INFO_SIZE> info[SCREEN_FORMAT_MONITORS];
        layout_text_column<SCREEN_FORMAT_DOCKABLE_SIZE> dockable[SCREEN_FORMAT_MONITORS];
        bool ok = qeb_execute(&s.d.db, stmt,
                                 "select screen_format_index, screen_format_info_0, dockable_info_0, "
                                 "screen_format_info_1, dockable_info_1, screen_format_info_2, dockable_info_2, "
                                 "screen_format_info_3, dockable_info_3 from norva_display_special_format where  "
                                 "display_station = ?",
                                 {qeb_text_value("RQ7410")}) == 0 &&
                  index.bind(stmt, 1) == 0;
        // Column 1 is the index, then each monitor takes two: monitor 0 binds columns 2 and 3,
        // monitor 3 binds 8 and 9. The select names four such pairs, so SCREEN_FORMAT_MONITORS
        // must not exceed four without more columns there.
        for (int i = 0; i < SCREEN_FORMAT_MONITORS && ok; ++i)
            ok = info[i].bind(stmt, 2 + 2 * i) == 0 && dockable[i].bind(stmt, 3 + 2 * i) == 0;
        if (!ok) state.SkipWithError("select failed");
        int rows = 0;
        while (stmt.fetch() == 0) ++rows;
        stmt.close();
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * FORMATS);
}
BENCHMARK(BM_screen_formats_bare_fetch)->Unit(benchmark::kMillisecond);

}  // namespace
