// The undo history: one action of 1,000 window entries (one per image, both
// window values each) undone and redone in turn, against setting the same
// 1,000 windows directly with nothing recorded (within 3 times).
#include <benchmark/benchmark.h>

#include <vector>

#include "base/norva_log.h"
#include "display/controller/undo_redo_controller.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "study/series_tree.h"

namespace {

// Times undo and redo of one large recorded action beside the same changes made directly. Both
// benchmarks share one static scene, whose images each get display attributes so that they have a
// window to change. Recording depends on the undo pointer in the study services: the first
// benchmark points it at the scene's history and resets it at the end, and the second runs with it
// null.
const int k_images = 1000;

struct window_scene {
    std::vector<image_tree_ref> images;
    undo_redo_controller_class history;
    window_scene() {
        norva_log_set_level(NORVA_LOG_AUDIT);
        rq_fuzz_load_image_dictionary();
        for (int i = 0; i < k_images; ++i) {
            qdz_object_class row;
            image_tree_ref image(new image_tree_class(row));
            image->set_displayable_image_attributes(
                new displayable_image_attributes(400, 40, 400, 40, 0.0f, 0.0f, 0, 0));
            images.push_back(image);
        }
    }
};

window_scene& scene() {
    static window_scene s;
    return s;
}

void BM_undo_window_action(benchmark::State& state) {
    window_scene& s = scene();
    // The scene outlives a run, so an earlier run's actions are dropped first.
    s.history.clear_history();
    study_get_services().undo = &s.history;
    s.history.begin_action();
    for (int i = 0; i < k_images; ++i) s.images[i]->apply_window_level(50 + i, 500 + i);
    s.history.end_action();
    bool undone = false;
    for (auto _ : state) {
        // Starts with an undo, since the action has just been recorded, then alternates so that
        // there is a step to take each time.
        benchmark::DoNotOptimize(undone ? s.history.redo() : s.history.undo());
        undone = !undone;
    }
    study_get_services().undo = nullptr;
    s.history.clear_history();
}
BENCHMARK(BM_undo_window_action)->Unit(benchmark::kMicrosecond);

void BM_set_windows_directly(benchmark::State& state) {
    window_scene& s = scene();
    study_get_services().undo = nullptr;
    int32_t shift = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_images; ++i)
            benchmark::DoNotOptimize(s.images[i]->apply_window_level(50 + i + shift, 500 + i));
        // Flips between 0 and 1, so each pass sets a value other than the one held: image 0 gets
        // 50, 51, 50 and so on.
        shift ^= 1;
    }
}
BENCHMARK(BM_set_windows_directly)->Unit(benchmark::kMicrosecond);

}  // namespace

