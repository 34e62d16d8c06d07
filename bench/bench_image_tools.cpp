// The nuclear medicine palette's click on the headless window system and an
// SQLite file:
//   palette_click: a chosen palette given by one click to a screen of 4 x 4
//     cells (study scope), the images' palettes as one undo step and each
//     canvas handed the palette and repainted, against
//   canvases_alone: the same 16 canvases handed a palette and repainted
//     (within 1.2 times).
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/support/bench_database.h"
#include "bench/support/bench_screens.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/interface_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "imaging/presentation/presentation_values.h"
#include "shell/seam/display_station.h"
#include "study/study_seams.h"
#include "tools/dialogs/nm_palette_dialog_nt.h"

namespace {

const int32_t k_side = 256, k_format = 1;

// The screen, study tree and palette dialog that both benchmarks share. It counts as usable only
// once ok is true, which both check before touching the other members.
struct scene {
    bench_database_class d{"image_tools", NORVA_LOG_ERROR};
    bool ok = false;
    port::win::HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    undo_redo_controller_class undo;
    std::unique_ptr<nm_palette_dialog_class_nt> palette;
    widget_image_ref clicked;
    std::vector<norva_ref_ptr<NTnorvaImageCanvas>> canvases;

    // Builds from the inside out: controllers first, then the patient, study and series tree, then
    // the widgets that show it. Each early return leaves ok false, so a half-built scene is
    // skipped rather than timed.
    scene() {
        if (!d.ok) return;
        parent = bench_screens_parent("image tools bench", 1, k_side, &d.db);
        controller.reset(new interface_controller_class);
        // The global accessors get plain pointers to objects this scene owns, so the scene has to
        // stay alive while they are in use.
        the_image_controller() = controller.get();
        the_undo_controller() = &undo;
        study_get_services().undo = &undo;
        controller->set_study_mode(STUDY_MODE_ALL_SCREENS);
        // Study scope lets one click reach all the images of the study, not just the clicked one.
        controller->set_state(STATE_GLOBAL_SCOPE, GLOBAL_SCOPE_STUDY);
        qdz_object_class row;
        patient_tree_ref patient(new patient_tree_class);
        patient->set_attribute_by_name("patient", "patient_id", "BENCH");
        study_tree_ref study(new study_tree_class(row));
        series_tree_ref series(new series_tree_class(row));
        // Sixteen images, one for each cell of the 4 x 4 layout below.
        for (int32_t i = 0; i < 16; ++i) {
            image_tree_ref image(new image_tree_class(row));
            image->set_displayable_image_attributes(new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
            series->add_child_to_tail(image);
        }
        study->add_series_to_tail(series);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->reset_current_patient_position();
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        widget_topnode_ref top(new widget_topnode_class(1));
        controller->set_widget_hierarchy(top);
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = k_format;
        layout->study_mode = STUDY_MODE_ALL_SCREENS;
        // One study of one series, so all 16 cells belong to a single series widget. The slots are
        // computed after these counts are filled in.
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 4;
        layout->compute_slots();
        if (bench_show_view_on_screen(*controller, *top, layout, view, k_side, parent) != 0) return;
        widget_series_ref first;
        // The first image of that series is the one the benchmark clicks.
        if (top->get_series_widget(0, k_format, 0, first) != 0 || first->get_image_widget_by_val(clicked, 0) != 0)
            return;
        for (const widget_base_ref& cell : first->get_children()) {
            norva_ref_ptr<NTnorvaImageCanvas> canvas;
            // A cell without a canvas is passed over here; the count of 16 at the end then rejects
            // the scene.
            static_cast<widget_image_class*>(cell.get())->get_image_display_widget(canvas);
            if (canvas) canvases.push_back(canvas);
        }
        palette.reset(new nm_palette_dialog_class_nt);
        // The palette is chosen once, before any timing, so each timed click only applies it.
        palette->OnPaletteCommand(NM_PALETTE_FIRST_COMMAND + 23);
        ok = canvases.size() == 16;
    }
};

// Kept to the end of the process: the window system goes first.
scene& shared() {
    // Built on first use, so whichever benchmark runs first pays for it outside its timed loop,
    // and the second finds the same canvases.
    static scene* s = new scene();
    return *s;
}

void BM_palette_click(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    int64_t n = 0;
    for (auto _ : state) {
        if (s.palette->image_left_up(0, 0, s.clicked->get_uid()) != 0) return state.SkipWithError("click failed");
        // The history kept small, as a user's undoes would.
        if (++n % 256 == 0) s.undo.clear_history();
    }
}
BENCHMARK(BM_palette_click)->Unit(benchmark::kMicrosecond);

// The floor for the click: the same 16 canvases without the undo step or any change to the images'
// stored palettes.
void BM_canvases_alone(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    // One record made before the loop serves all canvases, so no allocation of it is timed.
    norva_ref_ptr<palette_record_class> record(new palette_record_class);
    for (auto _ : state)
        for (const norva_ref_ptr<NTnorvaImageCanvas>& canvas : s.canvases) {
            canvas->canvas_set_palette(record.get());
            // Redraws each canvas right after its palette is set, so a turn covers 16 palette
            // changes and 16 redraws.
            force_widget_redraw(canvas.get());
        }
}
BENCHMARK(BM_canvases_alone)->Unit(benchmark::kMicrosecond);

}  // namespace
