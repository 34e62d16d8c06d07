// The caliper tool's drag through the router and its mode against the same
// drag as the markup engine's calls alone: a click, 100 moves and the
// completing click on a headless 256 x 256 cell (the mode's checks and
// notices within 1.3 times the engine's work).
#include <benchmark/benchmark.h>

#include "base/norva_log.h"
#include "display/controller/undo_redo_controller.h"
#include "fuzz/markup_modes_scene.h"
#include "study/study_seams.h"

namespace {

// The undo history the drags' commits record into, kept for the program.
undo_redo_controller_class& the_undo() {
    static undo_redo_controller_class* undo = [] {
        norva_log_set_level(NORVA_LOG_AUDIT);
        norva_log_set_file_name("/dev/null");
        auto* u = new undo_redo_controller_class;
        study_get_services().undo = u;
        the_undo_controller() = u;
        return u;
    }();
    return *undo;
}

// A new drag starts on an image without captions and an empty history.
void clear(const widget_image_ref& cell) {
    image_tree_ref image;
    cell->get_associated_image(image);
    image->set_markup_list(norva_ref_ptr<caption_class>());
    the_undo().clear_history();
}

void BM_CaliperDragThroughTheMode(benchmark::State& state) {
    the_undo();
    // A station of its own, gone with its dialogs at the end.
    markup_modes_scene scene;
    start_mode_for_button(0, 2015, 1);
    if (scene.made != 0 || scene.controller->get_current_mode() != MARKUP_CALIPER_MODE) {
        state.SkipWithError("no caliper mode");
        return;
    }
    const widget_image_ref& cell = scene.cells[0];
    const int32_t uid = cell->get_uid();
    for (auto _ : state) {
        clear(cell);
        markup_modes_scene::send(image_left_up_message, 20, 20, uid);
        for (int32_t k = 0; k < 100; ++k) markup_modes_scene::send(image_mouse_move_message, 20 + k, 20 + k / 2, uid);
        markup_modes_scene::send(image_left_up_message, 120, 70, uid);
        if (!cell->has_image()) state.SkipWithError("no image");
    }
    image_tree_ref image;
    cell->get_associated_image(image);
    if (!image->get_markup_list() || image->get_markup_list()->get_number_of_captions() != 1)
        state.SkipWithError("the drag drew no caliper");
    scene.controller->restore_base_mode();
}
BENCHMARK(BM_CaliperDragThroughTheMode);

void BM_CaliperDragEngineAlone(benchmark::State& state) {
    the_undo();
    markup_modes_scene scene;
    display_markup_class* e = the_display_markup().get();
    const widget_image_ref& cell = scene.cells[0];
    e->set_user_id("scene");
    for (auto _ : state) {
        clear(cell);
        e->perform_caliper_select(0, 20, 20, cell, markup_modes_scene::format, 1.0f);
        for (int32_t k = 0; k < 100; ++k) e->perform_caliper_motion(0, 20 + k, 20 + k / 2, cell);
        if (e->perform_caliper_select(0, 120, 70, cell, markup_modes_scene::format, 1.0f) != 0)
            state.SkipWithError("select failed");
    }
}
BENCHMARK(BM_CaliperDragEngineAlone);

}  // namespace
