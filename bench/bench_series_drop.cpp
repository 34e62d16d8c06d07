// A series dropped onto another series cell of its study, on the headless
// window system and an SQLite file: one screen of one study cell of three
// series cells (one CT image cell each), the study's three series shown
// through the screen format engine.
//   series_drop: the drop of series 1 onto the middle third of series 2's
//     cell, its drag-over untimed (the mark taken away, the two swapped,
//     the study cell shown again), against
//   redisplay_alone: the study cell shown again by the engine alone
//     (aim: within 1.2x);
//   drag_over_alone: a drag-over that marks the cell anew, for scale.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

// The port's window headers before ODBC's, which define BOOL.
#include "display/controller/interface_controller.h"
#include "shell/seam/display_station.h"

#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "bench/support/bench_screens.h"
#include "display/canvas/canvas_resources.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/user_modality.h"
#include "display/widgets/widget_screen.h"
#include "fuzz/placement_scene.h"
#include "tools/dialogs/series_rearrange_dialog_nt.h"

namespace {

namespace wk = qdz_well_known;

const int32_t k_side = 512;

struct scene {
    bench_database_class d{"series_drop", NORVA_LOG_AUDIT};
    bool ok = false;
    port::win::HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    norva_ref_ptr<screen_format_class> formats;
    screen_format_engine_controller_ref engine;
    patient_tree_ref patient;
    patient_view_ref view;
    widget_study_ref study_cell;
    widget_image_ref target;
    series_rearrange_dialog_class_nt dialog;

    scene() {
        if (!d.ok) return;
        parent = bench_screens_parent("series drop bench", 1, k_side, &d.db);
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("study", "body_part", "STRING", 16, 0, "", ""),
            rq_fuzz_dictionary_row("patient", "patient_uid", "STRING", 64, 0, "", ""),
        };
        rq_fuzz_load_image_dictionary(extra, 2);
        set_shared_canvas_resources(new canvas_resources_class);
        controller.reset(new interface_controller_class);
        the_image_controller() = controller.get();
        controller->store_study_mode(STUDY_MODE_ONE_SCREEN);
        get_view_services().hanging_table = nullptr;
        formats = new screen_format_class;
        norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
        entry->format_index = 1;
        entry->add_monitor("bench", "1:1:1:3:1:1:N", "");
        norva_ref_list_push_back(formats->formats, entry.get());
        get_controller_companions().screen_formats = formats;
        set_station_screen_formats(formats.get());
        get_controller_companions().user_modality = new user_modality_class;
        get_controller_companions().user_modality->modify_format_info_for_format_using_index("CT", "CHEST", 0, 1);
        controller->set_current_screen_format(0, 1);
        screen_area_record& areas = get_screen_area_record();
        areas.parent = port::afx::CWnd::FromHandle(parent);
        areas.count = 1;
        areas.current[0] = {0, 0, uint32_t(k_side), uint32_t(k_side)};

        patient = new patient_tree_class;
        patient->set_attribute(wk::patient.patient_uid, "2.1");
        study_tree_ref study = placement_ct_study(1, 1);
        for (long s = 2; s <= 3; ++s) {
            qdz_object_class row;
            row.set_attribute(wk::series.series_ref, s);
            row.set_attribute(wk::series.modality, "CT");
            study->add_series_to_tail(series_tree_ref(new series_tree_class(row)));
        }
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->reset_current_patient_position();
        engine = new screen_format_engine_controller_class(controller.get());
        get_controller_companions().screen_format_engine = engine.get();
        engine->build_view_for_patient(patient, 0);
        ok = engine->get_current_patient_view(view) == 0 && engine->hang_studies_in_study_slots(view, 1) == 0 &&
             engine->display_all_studies() == 0 && controller->get_widget_hierarchy() &&
             controller->get_widget_hierarchy()->get_widget_study(0, 1, 0, study_cell) == 0 && study_cell;
        widget_series_ref second;
        ok = ok && study_cell->get_series_widget_by_val(second, 1) == 0 && second &&
             second->get_image_widget_by_val(target, 0) == 0 && target;
    }
};

scene& the_scene() {
    static scene* s = new scene;
    return *s;
}

void series_drop(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    int32_t w = 0, h = 0;
    s.target->get_dimensions(w, h);
    for (auto _ : state) {
        // The drag-over that marks the cell is the drag's, not the drop's.
        state.PauseTiming();
        s.dialog.OnImageDragOver(w / 2, h / 2, s.target->get_uid(), "0,0,0");
        state.ResumeTiming();
        s.dialog.OnImageDrop(w / 2, h / 2, s.target->get_uid(), "0,0,0");
        benchmark::DoNotOptimize(s.dialog.drop_position());
    }
}
BENCHMARK(series_drop)->Unit(benchmark::kMicrosecond);

void redisplay_alone(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state)
        if (s.engine->redisplay_widget_study(s.study_cell, 0) != 0) state.SkipWithError("redisplay failed");
}
BENCHMARK(redisplay_alone)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
void drag_over_alone(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    int32_t w = 0, h = 0;
    s.target->get_dimensions(w, h);
    int32_t x = 0;
    for (auto _ : state) {
        // Across the thirds, so that each call marks the cell anew.
        x = (x + w / 3) % w;
        s.dialog.OnImageDragOver(x, h / 2, s.target->get_uid(), "0,0,0");
    }
}
BENCHMARK(drag_over_alone)->Unit(benchmark::kMicrosecond);
}  // namespace
