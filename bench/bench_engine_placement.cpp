// The screen format engine placing 200 studies on four screens of 3 x 3
// study slots (hang_studies_in_study_slots with the current formats, then
// the series positions), page by page, beside filling the same positional
// map and the same series starts of the study views directly: the
// engine's cost over the bare work.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "base/norva_log.h"
#include "fuzz/placement_scene.h"

namespace {

// Both benchmarks take the same scene and step a page counter in the same way, so they walk
// through the same series of starts. One lets the engine place the studies; the other writes the
// slot map and the first series position of each placed study with plain loops. The scene is
// shared and changeable: both write into the same study views.
const int32_t k_studies = 200;
const int32_t k_format = 30;
const int32_t k_screens = 4;
const int32_t k_slots = 9;

// Built once by the lambda and never deleted. The screen count is set before the scene is
// constructed, and the format is added before it is made current on the four screens.
placement_scene& scene() {
    static placement_scene* s = [] {
        norva_log_set_level(NORVA_LOG_AUDIT);
        placement_scene::set_screens(k_screens);
        auto* made = new placement_scene;
        made->add_format(k_format, {"3:3:1:1:1:1:N", "3:3:1:1:1:1:N", "3:3:1:1:1:1:N", "3:3:1:1:1:1:N"},
                         {"", "", "", ""});
        made->make_patient(k_studies);
        made->controller.store_study_mode(STUDY_MODE_ONE_SCREEN);
        for (int32_t screen = 0; screen < k_screens; ++screen)
            made->controller.set_current_screen_format(screen, k_format);
        return made;
    }();
    return *s;
}

void BM_engine_placement(benchmark::State& state) {
    placement_scene& s = scene();
    int32_t page = 0;
    for (auto _ : state) {
        // A page is 36 studies, so the starts run 0, 36, 72, 108, 144, 180 and then 216 % 200 =
        // 16. The page at 180 has only 20 studies left, so partly empty pages are measured too.
        const int32_t start = (page++ * k_screens * k_slots) % k_studies;
        s.view->current_position = start;
        if (s.engine->hang_studies_in_study_slots(s.view, 1) != 0 ||
            s.engine->initialize_series_position_information(*s.view) != 0)
            return state.SkipWithError("placement failed");
        benchmark::DoNotOptimize(s.engine->positional_info.size());
    }
}
BENCHMARK(BM_engine_placement);

void BM_fill_map_directly(benchmark::State& state) {
    placement_scene& s = scene();
    view_vector& studies = s.view->get_children();
    std::map<std::pair<int32_t, int32_t>, int32_t> positions;
    int32_t page = 0;
    for (auto _ : state) {
        const int32_t start = (page++ * k_screens * k_slots) % k_studies;
        // Clearing frees the map's nodes, so every pass pays for 36 fresh inserts and not for
        // overwriting old entries.
        positions.clear();
        for (int32_t screen = 0; screen < k_screens; ++screen)
            for (int32_t slot = 0; slot < k_slots; ++slot) {
                const int32_t position = start + screen * k_slots + slot;
                // Slots past the last study still get an entry. With start 180, screen 2 slot 2
                // works out as 180 + 18 + 2 = 200 and is the first one marked.
                if (position >= k_studies) {
                    positions[{screen, slot}] = POSITION_NO_STUDY_LEFT;
                    continue;
                }
                positions[{screen, slot}] = position;
                // The children are held by a base type; the cast is unchecked and relies on a
                // patient view having study views as its children.
                auto* study = static_cast<study_view_controller_class*>(studies[position].get());
                study->first_position[screen] = 0;
            }
        benchmark::DoNotOptimize(positions.size());
        // Makes the compiler treat the first_position writes as seen, so they cannot be dropped as
        // dead stores.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_fill_map_directly);

}  // namespace
