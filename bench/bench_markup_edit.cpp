// The markup engine's edits and canned texts: a rectangle handle drag with
// its statistics on a headless 512 x 512 CT cell beside the rectangle
// statistics alone on the same rectangles (within 1.5 times), and adding a
// canned text on embedded SQLite beside the bare statements it runs (read,
// counter, count, maximum and insert; within 1.5 times). Each text goes to
// a user of its own, so that every add reads a list of the same length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_markup_cell.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/roi_statistics.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_parameters.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/markup_text_list.h"

namespace {

struct scene : bench_markup_cell {
    norva_ref_ptr<caption_rectangle_class> rectangle{new caption_rectangle_class};

    scene() : bench_markup_cell("markup edit bench") {
        rectangle->set_points(100, 100, 300, 300);
        rectangle->set_region_flag(1);
        rectangle->set_owner("bench");
        norva_ref_ptr<caption_class> list(new caption_class);
        list->add_a_caption(rectangle, -1);
        image->set_markup_list(list);
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

const int32_t k_ends[2][2] = {{300, 300}, {301, 299}};

void BM_RectangleEditMotionWithStatistics(benchmark::State& state) {
    scene& s = the_scene();
    s.bind();
    // The first move takes the far corner.
    s.engine->perform_edit_motion(300, 300, s.cell, 0, "");
    int i = 0;
    for (auto _ : state) {
        const int32_t* e = k_ends[i++ & 1];
        if (s.engine->perform_edit_motion(e[0], e[1], s.cell, 0, "") != 0) state.SkipWithError("motion failed");
    }
    s.engine->set_markup_edit_handle(-1);
}
BENCHMARK(BM_RectangleEditMotionWithStatistics);

void BM_RectangleStatisticsAlone(benchmark::State& state) {
    scene& s = the_scene();
    int i = 0;
    for (auto _ : state) {
        const int32_t* e = k_ends[i++ & 1];
        rectangle_roi_info_class roi(1.0f, 1.0f);
        roi.set_corners(100, 100, static_cast<float>(e[0]), static_cast<float>(e[1]), 0);
        roi.calculate_rectangle_roi(1, s.record.get(), s.layout.get(), s.buffer.get(), 0);
        benchmark::DoNotOptimize(roi.average);
    }
}
BENCHMARK(BM_RectangleStatisticsAlone);

bench_database_class& texts_db() {
    static bench_database_class* d = new bench_database_class("markup_edit", NORVA_LOG_ERROR);
    return *d;
}

void BM_AddCannedText(benchmark::State& state) {
    bench_database_class& d = texts_db();
    if (!d.ok) {
        state.SkipWithError("no database");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        markup_text_list_class list(("add" + std::to_string(n++)).c_str(), "CT", &d.db);
        if (list.add_to_markup_text_list("Liver") != 0) state.SkipWithError("add failed");
    }
}
BENCHMARK(BM_AddCannedText);

// The statements an add runs, bound the same way, without the list.
void BM_CannedTextBareStatements(benchmark::State& state) {
    bench_database_class& d = texts_db();
    if (!d.ok) {
        state.SkipWithError("no database");
        return;
    }
    norva_database_class* db = &d.db;
    int n = 0;
    const char where[] = " from norva_display_markup_text where user_id = ? and modality = ?";
    for (auto _ : state) {
        const std::string user = "bare" + std::to_string(n++);
        {
            odbc_stmt_class stmt(db->get_dbc());
            qeb_execute(db, stmt, (std::string("select short_text") + where).c_str(),
                        {qeb_text_value(user.c_str()), qeb_text_value("CT")});
            char text[33] = {};
            stmt.bind(1, text, sizeof text);
            while (qeb_fetch_row("bench", stmt) == 1) {
            }
            stmt.close();
        }
        int32_t uid = 0;
        qeb_counter_class(db).get_next_value("markup_uid_number", &uid, 1, 1);
        qeb_write_in_one_transaction(db, "bench", "bench", [&](odbc_dbc_class* pool) {
            for (const char* what : {"select count(*)", "select max(ordinal)"}) {
                odbc_stmt_class stmt(pool);
                qeb_execute(db, stmt, (std::string(what) + where).c_str(),
                            {qeb_text_value(user.c_str()), qeb_text_value("CT")});
                long value = 0;
                stmt.bind(1, &value);
                qeb_fetch_row("bench", stmt);
                stmt.close();
            }
            return qeb_run_values_change(
                "bench", db, pool,
                "insert into norva_display_markup_text (user_id, uid_number, modality, short_text, ordinal) "
                "values (?, ?, ?, ?, ?)",
                {qeb_text_value(user.c_str()), qeb_number_value(uid), qeb_text_value("CT"), qeb_text_value("Liver"),
                 qeb_number_value(1)});
        });
    }
}
BENCHMARK(BM_CannedTextBareStatements);

}  // namespace
