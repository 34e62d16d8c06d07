// A patient's bookmark on the headless window system and an SQLite file: a
// patient of 4 studies of 5 series of 100 images (2,000 images), one study
// on each of 4 screens of 2 x 2 series cells of 2 x 2 images:
//   bookmark_write: the document built from the widgets and views and
//     written beside and renamed into place;
//   bookmark_read: the file read back into its navigation states; against
//   xmllint_noout: xmllint --noout on the same file (ours no slower).
// Compare their "whole_cpu" counters: xmllint's CPU is a child's, which the
// CPU column leaves out.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The port's window headers before ODBC's, which define BOOL.
#include "display/controller/interface_controller.h"
#include "display/controller/snapshots.h"
#include "shell/seam/display_station.h"

#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_screens.h"
#include "bench/support/bench_temp_folder.h"
#include "bench/support/bench_whole_cpu.h"
#include "fuzz/study_fuzz_dictionary.h"

namespace {

using namespace port::win;
using port::win::HINSTANCE;
using port::win::HWND;

const int32_t k_screens = 4, k_side = 256, k_format = 1, k_series = 5, k_images = 100;

struct scene {
    bench_database_class d{"bookmarks", NORVA_LOG_ERROR};
    bool ok = false;
    HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    std::unique_ptr<bookmark_dialog_class> dialog;
    std::string folder, path;

    scene() {
        if (!d.ok) return;
        parent = bench_screens_parent("bookmarks bench", k_screens, k_side, &d.db);
        controller.reset(new interface_controller_class);
        controller->set_study_mode(STUDY_MODE_ONE_SCREEN);

        qdz_object_class row;
        patient_tree_ref patient(new patient_tree_class);
        patient->set_attribute_by_name("patient", "patient_id", "BENCH");
        std::vector<study_view_ref> views;
        for (int32_t st = 0; st < k_screens; ++st) {
            qdz_object_class study_row;
            study_row.set_attribute_by_name("study", "study_uid", ("1.2.3." + std::to_string(st)).c_str());
            study_tree_ref study(new study_tree_class(study_row));
            for (int32_t se = 0; se < k_series; ++se) {
                qdz_object_class series_row;
                series_row.set_attribute_by_name("series", "series_uid",
                                                 ("1.2.3." + std::to_string(st) + "." + std::to_string(se)).c_str());
                series_tree_ref series(new series_tree_class(series_row));
                for (int32_t i = 0; i < k_images; ++i)
                    series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
                study->add_series_to_tail(series);
            }
            patient->add_study_to_tail(study);
            study_view_ref view(new study_view_controller_class(study));
            view->force_rebuild();
            views.push_back(view);
        }
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->reset_current_patient_position();
        widget_topnode_ref top(new widget_topnode_class(k_screens));
        controller->set_widget_hierarchy(top);
        for (int32_t s = 0; s < k_screens; ++s) {
            screen_layout_ref layout(new screen_format_record_class);
            layout->screen = s;
            layout->format_index = k_format;
            layout->study_mode = STUDY_MODE_ONE_SCREEN;
            layout->study_rows = layout->study_columns = 1;
            layout->series_rows = layout->series_columns = layout->image_rows = layout->image_columns = 2;
            layout->compute_slots();
            if (bench_show_view_on_screen(*controller, *top, layout, views[s], k_side, parent) != 0) return;
        }
        controller->set_user_id("BENCH");
        dialog.reset(new bookmark_dialog_class(controller.get()));
        folder = rq_bench_temp_folder("bench_bookmarks");
        path = folder + "/Bench.bmk";
        // The document holds every shown series: the last one's is there.
        bookmark_ref written;
        snapshot_navigate_ref nav;
        int32_t first = -1;
        ok = dialog->save_bookmark("Bench", folder.c_str()) == 0 &&
             (written = new bookmark_class(path.c_str(), 1, controller.get()))->get_navigate_data("BENCH", nav) == 0 &&
             nav->get_first_image_position("1.2.3.3.4", first) == 0;
    }
};

scene& shared() {
    static scene* s = new scene();
    return *s;
}

void BM_bookmark_write(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    for (auto _ : state)
        if (s.dialog->save_bookmark("Bench", s.folder.c_str()) != 0) state.SkipWithError("save failed");
}
BENCHMARK(BM_bookmark_write)->Unit(benchmark::kMicrosecond);

void BM_bookmark_read(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state) {
        bookmark_ref b(new bookmark_class(s.path.c_str(), 1, s.controller.get()));
        if (!b->has_document() || b->get_patients().size() != 1) state.SkipWithError("not read");
    }
}
BENCHMARK(BM_bookmark_read)->Unit(benchmark::kMicrosecond);

void BM_xmllint_noout(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    const std::string command = "xmllint --noout '" + s.path + "'";
    bench::whole_cpu_counter cpu(state);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("xmllint failed");
}
BENCHMARK(BM_xmllint_noout)->Unit(benchmark::kMicrosecond);

}  // namespace
