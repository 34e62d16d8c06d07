// The screen format engine's paging on the headless window system and an
// SQLite file, four screens of 3 x 3 study slots over a patient of 200
// studies (one CT series each):
//   slot_move: advance_study_positions moving every free slot by one study
//     and redisplaying, against
//   place_afresh: the start moved by one study and the same studies placed
//     afresh by hang_studies_in_study_slots, with the same series positions
//     and redisplay (aim: at least as fast).
// At the last page both start again from the first study, untimed.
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
#include "fuzz/placement_scene.h"

namespace {

namespace w = port::win;
namespace wk = qdz_well_known;

// Two benchmarks move a full page of studies on by one, each in its own way, over a single scene
// made on first use. The scene's constructor sets up the dictionary, controller, formats, screen
// areas, patient and engine in an order where later parts use earlier ones, then hangs the first
// page. The benchmarks change the state of that shared engine and view as they run, and restart()
// brings both back to the first study. Setup trouble shows in ok, which both test before timing.
const int32_t k_screens = 4, k_side = 256, k_studies = 200;

struct scene {
    bench_database_class d{"engine_paging", NORVA_LOG_AUDIT};
    bool ok = false;
    w::HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    norva_ref_ptr<screen_format_class> formats;
    screen_format_engine_controller_ref engine;
    patient_tree_ref patient;
    patient_view_ref view;

    // An early return leaves ok false and the engine and view empty, so nothing but ok may be used
    // after a failed setup.
    scene() {
        if (!d.ok) return;
        parent = bench_screens_parent("engine paging bench", k_screens, k_side, &d.db);
        // The two extra rows add study.body_part and patient.patient_uid to the dictionary. They
        // are loaded before the patient is made, because patient_uid is set on it below.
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
        // Format 1 gives each screen 3 x 3 study slots, 36 over the four screens. Format 5 has a
        // single study per screen; it is registered, but the code below selects format 1 on every
        // screen.
        for (int32_t index : {1, 5}) {
            norva_ref_ptr<screen_format_entry> entry(new screen_format_entry);
            entry->format_index = index;
            for (int m = 0; m < k_screens; ++m)
                entry->add_monitor("bench", index == 1 ? "3:3:1:1:1:1:N" : "1:1:1:1:1:1:N", "");
            norva_ref_list_push_back(formats->formats, entry.get());
        }
        get_controller_companions().screen_formats = formats;
        // Takes a plain pointer; the formats member holds a reference for as long as the scene
        // exists.
        set_station_screen_formats(formats.get());
        get_controller_companions().user_modality = new user_modality_class;
        for (int32_t s = 0; s < k_screens; ++s) {
            get_controller_companions().user_modality->modify_format_info_for_format_using_index("CT", "CHEST", s, 1);
            controller->set_current_screen_format(s, 1);
        }
        screen_area_record& areas = get_screen_area_record();
        areas.parent = port::afx::CWnd::FromHandle(parent);
        areas.count = k_screens;
        // The areas lie side by side: screen 2 starts at x = 512 and is 256 x 256.
        for (int s = 0; s < k_screens; ++s)
            areas.current[s] = {uint32_t(s * k_side), 0, uint32_t(k_side), uint32_t(k_side)};

        patient = new patient_tree_class;
        patient->set_attribute(wk::patient.patient_uid, "2.1");
        for (long i = 1; i <= k_studies; ++i) patient->add_study_to_tail(placement_ct_study(i, i));
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->reset_current_patient_position();
        engine = new screen_format_engine_controller_class(controller.get());
        get_controller_companions().screen_format_engine = engine.get();
        // Called after all 200 studies are attached, so that the view is built over the complete
        // patient.
        engine->build_view_for_patient(patient, 0);
        // The view is fetched first because restart() uses it. The last test checks the page
        // itself: screen 3, slot 8 must hold study 35, counted from 0, which is so when the 36
        // slots are filled in order from the first study.
        ok = engine->get_current_patient_view(view) == 0 && restart() == 0 &&
             engine->find_positional_info(k_screens - 1, 8) == 4 * 9 - 1;
    }
    // Every screen from the first study again.
    int restart() {
        // The start has to be set before the placement, which reads it from the view. Returns 0
        // only if both placing and displaying succeed, otherwise -1.
        view->current_position = 0;
        return engine->hang_studies_in_study_slots(view, 1) == 0 && engine->display_all_studies() == 0 ? 0 : -1;
    }
};

// Made on the first call and never deleted, so no scene destructor runs while the process is
// taking down its other statics.
scene& the_scene() {
    static scene* s = new scene;
    return *s;
}

void slot_move(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    for (auto _ : state) {
        int32_t at_end = 0;
        if (s.engine->advance_study_positions(at_end) != 0) state.SkipWithError("advance failed");
        // Without the restart, further passes would time an engine that has nowhere left to move.
        // The pause keeps this full placement out of the result.
        if (at_end) {
            state.PauseTiming();
            s.restart();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(s.engine->positional_info);
    }
}
BENCHMARK(slot_move)->Unit(benchmark::kMicrosecond);

void place_afresh(benchmark::State& state) {
    scene& s = the_scene();
    if (!s.ok) {
        state.SkipWithError("no scene");
        return;
    }
    // The scene is shared, and slot_move may have left the view anywhere in the list, so this run
    // sets its own starting point.
    s.restart();
    for (auto _ : state) {
        // With 200 studies and 36 slots the restart comes at position 164. The last timed
        // placement therefore starts at 164 and shows studies 164 to 199, so no page has an empty
        // slot.
        if (s.view->current_position + 4 * 9 >= k_studies) {
            state.PauseTiming();
            s.restart();
            state.ResumeTiming();
        }
        s.view->current_position += 1;
        // Placing comes before the series positions, which are set for the studies now in the
        // slots, and the redisplay comes last. A failure in one step leaves out the rest.
        if (s.engine->hang_studies_in_study_slots(s.view, 1) != 0 ||
            s.engine->initialize_series_position_information(*s.view) != 0 || s.engine->display_all_studies() != 0)
            state.SkipWithError("placement failed");
        benchmark::DoNotOptimize(s.engine->positional_info);
    }
}
BENCHMARK(place_afresh)->Unit(benchmark::kMicrosecond);

}  // namespace
