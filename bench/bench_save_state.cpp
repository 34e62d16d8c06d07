// The save-state tracking and the reset's undo over four screens of studies
// of 500 images each (2,000 images), headless, on an SQLite file:
//   save_state_global: the recheck of every shown study (1199, 1200),
//     against
//   nine_gathers_bare: the nine change lists of the same studies gathered
//     bare (within 1.5 times);
//   undo_reset_all: one undo and one redo of a "reset all" of 500 images,
//     against
//   apply_values_directly: the same values written straight into the 500
//     images twice (within 2 times).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/support/bench_database.h"
#include "bench/support/bench_screens.h"
#include "display/controller/undo_redo_controller.h"
#include "display/layout/user_modality.h"
#include "study/study_seams.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/geometry_base.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/save_dialog.h"
#include "tools/modes/undo_redo_dialog.h"
#include "tools/modes/window_level_interface.h"

namespace {

// Measures save-state tracking and undo on one scene that is built once and shared by the four
// benchmarks. The scene puts a study on each screen, takes the save inventory, then changes and
// resets the first study so that exactly one undo step is waiting. Each benchmark skips itself if
// the scene could not be completed. Because the state is shared, the undo benchmark has to end
// where it began, and the one that writes values directly, which does not put the old ones back,
// is registered last.
const int32_t k_screens = 4, k_side = 256, k_format = 1, k_images = 500;

// One study per screen, as the engine would answer.
class one_study_engine : public screen_format_engine_base_class {
public:
    int get_study(int32_t screen, int32_t, study_tree_ref& out) override {
        // With four studies, screens 0 to 3 are answered; another number gives -1 and leaves out
        // untouched. Until the scene has filled the list, every screen is refused.
        if (screen < 0 || screen >= static_cast<int32_t>(studies.size())) return -1;
        out = studies[screen];
        return 0;
    }
    int get_number_of_studies_per_screen(int32_t, int32_t& count) override {
        count = 1;
        return 0;
    }
    int study_mode_changed() override { return 0; }
    int series_mode_changed(int32_t) override { return 0; }
    int screen_format_changed(int32_t) override { return 0; }
    int set_start_position_from_slot(int32_t, int32_t) override { return 0; }
    int set_bookmark(const norva_ref_ptr<snapshot_navigate_data_class>&) override { return 0; }
    std::vector<study_tree_ref> studies;
};

// Answers the save and the two prompts with 0 and does nothing else, so a recheck that reaches
// them neither waits for a user nor stores a study.
class tracking : public save_dialog_class {
public:
    int save_study_without_prompt(study_tree_class*) override { return 0; }
    int configurable_prompt_to_save_study(study_tree_class*) override { return 0; }
    int prompt_to_save_study(study_tree_class*) override { return 0; }
};

struct scene {
    bench_database_class d{"save_state", NORVA_LOG_ERROR};
    // Stays false until the constructor's last line, so an early return at any step makes the
    // benchmarks skip instead of timing a half-built scene.
    bool ok = false;
    port::win::HWND parent;
    norva_ref_ptr<one_study_engine> engine{new one_study_engine};
    std::unique_ptr<interface_controller_class> controller;
    undo_redo_controller_class undo;
    patient_tree_ref patient;
    tracking save;
    undo_redo_dialog_class reset;
    series_image_list first_study;

    scene() {
        if (!d.ok) return;
        parent = bench_screens_parent("save state bench", k_screens, k_side, &d.db);
        install_geometry_base();
        install_display_markup();
        install_magnify_controller();
        install_window_level();
        // The lambda holds its own counted reference rather than the scene's pointer. Callers of
        // the factory get this very engine, so the studies added to it below are visible to them.
        norva_ref_ptr<one_study_engine> e = engine;
        get_controller_factories().screen_format_engine = [e] { return screen_format_engine_ref(e.get()); };
        controller.reset(new interface_controller_class);
        the_image_controller() = controller.get();
        the_undo_controller() = &undo;
        study_get_services().undo = &undo;
        controller->set_study_mode(STUDY_MODE_ONE_SCREEN);
        undo_redo_display_hooks& hooks = get_undo_redo_display_hooks();
        // These hooks do nothing, so redisplay requested through them adds no time to undo and
        // redo.
        hooks.display_all_studies = [] { return 0; };
        hooks.redisplay_widget_study = [](const widget_study_ref&) { return 0; };
        hooks.automate_redisplay_of_all_studies = [] { return 0; };

        patient = new patient_tree_class;
        widget_topnode_ref top(new widget_topnode_class(k_screens));
        controller->set_widget_hierarchy(top);
        for (int32_t s = 0; s < k_screens; ++s) {
            qdz_object_class row;
            // The studies get the references 100 to 103; the same row also serves the study's
            // series and images.
            row.set_attribute(qdz_well_known::study.study_ref, static_cast<long>(100 + s));
            study_tree_ref study(new study_tree_class(row));
            series_tree_ref series(new series_tree_class(row));
            for (int32_t i = 0; i < k_images; ++i) {
                image_tree_ref image(new image_tree_class(row));
                image->set_displayable_image_attributes(
                    new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
                series->add_child_to_tail(image);
            }
            study->add_series_to_tail(series);
            patient->add_study_to_tail(study);
            engine->studies.push_back(study);
        }
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->reset_current_patient_position();
        for (int32_t s = 0; s < k_screens; ++s) {
            screen_layout_ref layout(new screen_format_record_class);
            layout->screen = s;
            layout->format_index = k_format;
            layout->study_mode = STUDY_MODE_ONE_SCREEN;
            layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
            layout->image_rows = layout->image_columns = 4;
            // Comes after the row and column counts are filled in: one study cell, one series cell
            // and 4 x 4 image cells per screen.
            layout->compute_slots();
            study_view_ref view(new study_view_controller_class(engine->studies[s]));
            view->force_rebuild();
            if (bench_show_view_on_screen(*controller, *top, layout, view, k_side, parent) != 0) return;
        }
        // The inventory is taken while the images are still unchanged, and must hold one state per
        // screen, four in all.
        if (save.take_study_inventory(patient) != 0 || save.state_count() != static_cast<size_t>(k_screens)) return;
        engine->studies[0]->gather_all_images(first_study);
        // "Reset all" of the first study, its images changed first.
        for (const image_tree_ref& image : first_study) {
            image->set_rotation(1);
            image->apply_window_level(100, 300);
            image->set_palette(5);
            image->set_sharpen_level(2);
        }
        // Drops whatever the changes above may have recorded, so that the check for can_undo() ==
        // 1 below concerns the reset alone.
        undo.clear_history();
        // Screen 0 shows studies[0], whose images were just changed.
        reset.screen_number = 0;
        if (reset.start_mode(RESET_ALL_MODE) != 0 || undo.can_undo() != 1) return;
        ok = true;
    }
};

scene& shared() {
    // Never deleted: the global controller pointers refer to members of the scene and must stay
    // valid until the program ends. The first benchmark to call this builds it, before its timed
    // loop.
    static scene* s = new scene();
    return *s;
}

void BM_save_state_global(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    for (auto _ : state) s.save.OnUpdateSaveStateGlobal();
    // One pass counts as 4 x 500 = 2000 images, as in the bare gathers, so the two rates can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * k_screens * k_images);
}
BENCHMARK(BM_save_state_global)->Unit(benchmark::kMicrosecond);

void BM_nine_gathers_bare(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    for (auto _ : state)
        for (const study_tree_ref& study : s.engine->studies) {
            // New lists for each study, so their allocation is timed. Six gathers share the image
            // list and two the series list; the ninth check is the summary series flag.
            series_image_list images;
            std::vector<series_tree_ref> series;
            study->gather_all_changed_reorder_lists(series);
            study->gather_all_changed_window_level_lists(images);
            study->gather_all_changed_geometry_lists(images);
            study->gather_all_changed_markup_lists(images);
            study->gather_all_changed_hidden_images(images);
            study->gather_all_changed_tabstop_lists(series);
            benchmark::DoNotOptimize(study->get_summary_series_modified());
            study->gather_all_changed_implant_lists(images);
            study->gather_all_changed_image_user_calibration_lists(images);
            benchmark::DoNotOptimize(images.size() + series.size());
        }
    state.SetItemsProcessed(state.iterations() * k_screens * k_images);
}
BENCHMARK(BM_nine_gathers_bare)->Unit(benchmark::kMicrosecond);

void BM_undo_reset_all(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    for (auto _ : state) {
        // The redo brings back the reset state, leaving the one step ready for the next pass. If
        // the undo fails, the redo is not tried.
        if (s.undo.undo() != 0 || s.undo.redo() != 0) state.SkipWithError("step failed");
    }
    // Counts 500 images although each is visited by both undo and redo; the direct version also
    // counts its two passes once.
    state.SetItemsProcessed(state.iterations() * k_images);
}
BENCHMARK(BM_undo_reset_all)->Unit(benchmark::kMicrosecond);

void BM_apply_values_directly(benchmark::State& state) {
    scene& s = shared();
    if (!s.ok) return state.SkipWithError("no scene");
    // Taken out of the study services while the values are written, and put back after the loop.
    // The skip above returns before this line, so it cannot leave the pointer null.
    study_get_services().undo = nullptr;
    const norva_ref_ptr<histogram_class> none;
    for (auto _ : state)
        for (int pass = 0; pass < 2; ++pass)
            for (const image_tree_ref& image : s.first_study) {
                // The two passes alternate between different values, such as 100/300 and 40/400
                // for window level, so rotation, window level, palette and sharpening change at
                // each write. Invert, tabstop and histogram get the same value in both.
                image->set_rotation(pass);
                image->apply_window_level(pass ? 40 : 100, pass ? 400 : 300);
                image->set_invert(0);
                image->set_palette(pass ? 0 : 5);
                image->set_tabstop(0);
                image->set_sharpen_level(pass ? 0 : 2);
                image->set_histogram_equalization(none);
                norva_ref_ptr<displayable_image_class> view;
                // Images without a displayable for this format are passed over.
                if (image->get_displayable_by_screen_format(view, k_format) == 0)
                    view->set_magnification_level(pass ? 0.0f : 1.0f);
            }
    study_get_services().undo = &s.undo;
    state.SetItemsProcessed(state.iterations() * k_images);
}
// Benchmarks run in registration order by default. This one leaves the first study with the values
// of pass 1, so one that relies on the reset state belongs before it.
BENCHMARK(BM_apply_values_directly)->Unit(benchmark::kMicrosecond);

}  // namespace
