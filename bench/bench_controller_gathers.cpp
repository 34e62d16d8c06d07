// The image controller's gathers and pins on the headless window system and
// an SQLite file:
//   study_scope_gather: a click's cells in study scope, one study over 4
//     screens of 4 x 4 cells (64 cells), against
//   hand_walk: the same cells walked by hand through the tree (within 3
//     times);
//   pins_reload: a patient's 200 pins read again, against
//   pins_bare_fetch: the bare select and fetch of the same rows into column
//     buffers (within 2 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The port's window headers before ODBC's, which define BOOL.
#include "display/controller/interface_controller.h"
#include "display/controller/pinned_studies.h"
#include "shell/seam/display_station.h"

#include <sql.h>
#include <sqlext.h>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_screens.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "platform/qeb_parameters.h"

namespace {

using namespace port::win;
// ODBC's headers declare these two in the global namespace as well.
using port::win::HINSTANCE;
using port::win::HWND;

// Sets up one scene, with a controller, four screens of image cells and a table of pins, and times
// two operations on it against hand-written equivalents. The scene is built on the first call to
// shared() and used by all four benchmarks, which change neither its cells nor its rows. A setup
// step that is checked and fails returns early with ok still false, and the benchmarks then skip.
// Each one also checks its result count after the loop, so a fast but incomplete run is reported
// as an error.
const int32_t k_screens = 4, k_side = 256, k_format = 1, k_pins = 200;

struct scene {
    bench_database_class d{"controller_gathers", NORVA_LOG_ERROR};
    bool ok = false;
    HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    widget_image_ref clicked;
    patient_tree_ref patient;
    pinnable_view_controller_ref pins;

    scene() {
        if (!d.ok) return;
        parent = bench_screens_parent("controller gathers bench", k_screens, k_side, &d.db);
        controller.reset(new interface_controller_class);
        controller->set_study_mode(STUDY_MODE_ALL_SCREENS);
        // Study scope over all screens is what lets a gather from one clicked cell return the
        // cells of the other three screens too.
        controller->set_state(STATE_GLOBAL_SCOPE, GLOBAL_SCOPE_STUDY);

        // One study of one series of 64 images over the four screens.
        qdz_object_class row;
        patient = new patient_tree_class;
        // This patient_id must equal the one in the pin rows inserted below, or reading the pins
        // would find none.
        patient->set_attribute_by_name("patient", "patient_id", "BENCH");
        study_tree_ref study(new study_tree_class(row));
        series_tree_ref series(new series_tree_class(row));
        for (int32_t i = 0; i < 64; ++i) series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
        study->add_series_to_tail(series);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->reset_current_patient_position();
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        widget_topnode_ref top(new widget_topnode_class(k_screens));
        // The controller is given the tree that the screens are then filled into; BM_hand_walk
        // gets the same tree back from it.
        controller->set_widget_hierarchy(top);
        for (int32_t s = 0; s < k_screens; ++s) {
            screen_layout_ref layout(new screen_format_record_class);
            layout->screen = s;
            layout->format_index = k_format;
            layout->study_mode = STUDY_MODE_ALL_SCREENS;
            layout->overflow = s > 0 ? 1 : 0;
            // One study and one series take the whole screen, which is split into 4 x 4 image
            // cells. That makes 16 cells a screen and 64 over four screens, one for each image in
            // the series.
            layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
            layout->image_rows = layout->image_columns = 4;
            layout->compute_slots();
            if (bench_show_view_on_screen(*controller, *top, layout, view, k_side, parent) != 0) return;
        }
        widget_series_ref first;
        // The first cell of the first series on screen 0 stands in for the one the user clicked.
        if (top->get_series_widget(0, k_format, 0, first) != 0 || first->get_image_widget_by_val(clicked, 0) != 0)
            return;

        controller->set_user_id("BENCH");
        pins = new pinnable_view_controller_class(*controller);
        odbc_stmt_class stmt(d.db.get_dbc());
        // User and patient are the same in all rows, while the last UID component differs, giving
        // 200 separate pins. For i = 57 the pin text is 7:1:5:3, from 57 % 50, 57 % 4, 57 / 10 % 6
        // and 57 % 6.
        for (int32_t i = 0; i < k_pins; ++i) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "insert into norva_display_pinned_studies values ('BENCH', 'BENCH', "
                          "'1.2.826.0.1.3680043.2.%d', '%d:%d:%d:%d')",
                          i, i % 50, i % 4, i / 10 % 6, i % 6);
            if (stmt.execute(text) != 0) return;
        }
        // Reached only when every screen was shown and every pin inserted.
        ok = true;
    }
};

// Kept to the end of the process: the window system goes first.
scene& shared() {
    static scene* s = new scene();
    return *s;
}

void BM_study_scope_gather(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    widget_list cells;
    for (auto _ : state) {
        // Emptied on each pass so that the check after the loop sees the cells of one gather, not
        // a running total.
        cells.clear();
        s.controller->gather_screen_images_given_image(0, s.clicked, cells, 1);
    }
    if (cells.size() != 64) state.SkipWithError("not 64 cells");
}
BENCHMARK(BM_study_scope_gather)->Unit(benchmark::kMicrosecond);

void BM_hand_walk(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    widget_list cells;
    for (auto _ : state) {
        cells.clear();
        // Goes down the four levels of the tree: screens, studies, series, cells. The static_cast
        // is unchecked and relies on the children of a series being image widgets. Cells that show
        // no image are left out.
        for (const widget_base_ref& screen : s.controller->get_widget_hierarchy()->get_children())
            for (const widget_base_ref& study : screen->get_children())
                for (const widget_base_ref& series : study->get_children())
                    for (const widget_base_ref& cell : series->get_children())
                        if (static_cast<widget_image_class*>(cell.get())->get_image_shown() != 0)
                            cells.push_back(cell);
    }
    if (cells.size() != 64) state.SkipWithError("not 64 cells");
}
BENCHMARK(BM_hand_walk)->Unit(benchmark::kMicrosecond);

void BM_pins_reload(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    for (auto _ : state) {
        if (s.pins->read_pin_information_for_patient(s.patient) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s.pins->pins.size());
    }
    // Exactly 200 after many reloads also shows that each read replaces the pins of the one before
    // rather than adding to them.
    if (s.pins->pins.size() != static_cast<size_t>(k_pins)) state.SkipWithError("not 200 pins");
}
BENCHMARK(BM_pins_reload)->Unit(benchmark::kMicrosecond);

void BM_pins_bare_fetch(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    int rows = 0;
    for (auto _ : state) {
        // Statement, text and prepare are all inside the loop, so the baseline pays for a complete
        // query each time and not just for the fetch.
        odbc_stmt_class stmt(s.d.db.get_dbc());
        qeb_parameters bound(&s.d.db, stmt);
        norva_string_class text = "select study_uid, pin_info from norva_display_pinned_studies";
        bound.marker(text, " where user_id = ");
        bound.marker(text, " and patient_id = ");
        bound.prepare(text);
        // Values are bound in the order of the markers, user_id first and patient_id second. Both
        // happen to be BENCH, so a swap would not show in the row count.
        bound.text("BENCH");
        bound.text("BENCH");
        // Room for a 64-character UID and its closing zero; the longest pin text inserted, such as
        // 49:1:4:1, has 8 characters.
        char uid[65], info[17];
        odbc_len uid_length = 0, info_length = 0;
        // Reset on every pass, so the check after the loop is on the rows of the last query alone.
        rows = 0;
        if (stmt.execute_prepared() != 0 || stmt.bind(1, SQL_C_CHAR, uid, sizeof uid, &uid_length) != 0 ||
            stmt.bind(2, SQL_C_CHAR, info, sizeof info, &info_length) != 0)
            state.SkipWithError("select failed");
        while (stmt.fetch() == 0) {
            // Uses a byte of each column so the compiler has to treat both buffers as read.
            benchmark::DoNotOptimize(uid[0] + info[0]);
            ++rows;
        }
        stmt.close();
    }
    if (rows != k_pins) state.SkipWithError("not 200 rows");
}
BENCHMARK(BM_pins_bare_fetch)->Unit(benchmark::kMicrosecond);

}  // namespace
