// The view tree of a patient of 10 studies x 20 series x 200 images built by
// force_rebuild, beside building the same vectors of node references alone;
// and a state look-up of the controller's map beside a std::map<int, int>
// look-up over as many keys.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "display/controller/state_map.h"
#include "display/views/view_controllers.h"

namespace {
namespace wk = qdz_well_known;

// Compares two of the display's structures with simpler ones that do similar work. The tree pair
// shares one patient, built once on first use, and times either a new view controller's rebuild or
// the filling of nested vectors from the same nodes. The map pair fills a state map and a std::map
// with the same 51 entries and looks up two keys a turn, one of them per screen.
const int k_studies = 10, k_series = 20, k_images = 200;

struct patient_fixture {
    // Declared before the patient, so it is opened first and closed last, after the tree has been
    // released.
    bench_database_class base{"view_tree", NORVA_LOG_AUDIT};
    patient_tree_ref patient;

    patient_fixture() {
        // A failure here leaves the patient null, which both tree benchmarks check before they use
        // it.
        if (!base.ok || qdz_initialize_attribute_list(&base.db) != 0) return;
        patient = new patient_tree_class;
        // One counter numbers all levels, so no two nodes share a reference: the first study gets
        // 1, its first series 2, that series' images 3 to 202, and the next series 203. The last
        // of the 10 + 200 + 40,000 nodes gets 40,210.
        long ref = 1;
        for (int st = 0; st < k_studies; ++st) {
            qdz_object_class study_row;
            study_row.set_attribute(wk::study.study_ref, ref++);
            study_tree_ref study(new study_tree_class(study_row));
            for (int se = 0; se < k_series; ++se) {
                qdz_object_class series_row;
                series_row.set_attribute(wk::series.series_ref, ref++);
                series_row.set_attribute(wk::series.modality, "CT");
                series_tree_ref series(new series_tree_class(series_row));
                for (int im = 0; im < k_images; ++im) {
                    qdz_object_class image_row;
                    image_row.set_attribute(wk::object.object_ref, ref++);
                    series->add_child_to_tail(image_tree_ref(new image_tree_class(image_row)));
                }
                study->add_series_to_tail(series);
            }
            patient->add_study_to_tail(study);
        }
    }
};

patient_fixture& fixture() {
    static patient_fixture f;
    return f;
}

void BM_force_rebuild(benchmark::State& state) {
    patient_fixture& f = fixture();
    if (!f.patient) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        // A new controller each pass, so no pass reuses the views of the one before. Its reference
        // is dropped at the end of the pass, so the release is timed as well.
        norva_ref_ptr<patient_view_controller_class> view(new patient_view_controller_class(f.patient));
        view->force_rebuild();
        benchmark::DoNotOptimize(view->get_children().data());
    }
}
BENCHMARK(BM_force_rebuild)->Unit(benchmark::kMillisecond);

// The same shape of vectors, holding the nodes themselves.
void BM_reference_vectors(benchmark::State& state) {
    patient_fixture& f = fixture();
    if (!f.patient) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        // Nested by study, series and image. Each vector is sized once before it is filled, so
        // none reallocates, and all are freed within the timed pass.
        std::vector<std::vector<std::vector<base_tree_ref>>> studies;
        studies.resize(static_cast<size_t>(f.patient->get_number_of_children()));
        for (int32_t st = 0; st < f.patient->get_number_of_children(); ++st) {
            base_tree_class* study = f.patient->child_at(st);
            auto& series_list = studies[static_cast<size_t>(st)];
            series_list.resize(static_cast<size_t>(study->get_number_of_children()));
            for (int32_t se = 0; se < study->get_number_of_children(); ++se) {
                base_tree_class* series = study->child_at(se);
                auto& images = series_list[static_cast<size_t>(se)];
                images.resize(static_cast<size_t>(series->get_number_of_children()));
                for (int32_t im = 0; im < series->get_number_of_children(); ++im) {
                    // Also writes to each image node, so a pass touches all 40,000 of them and
                    // does not merely copy pointers.
                    series->child_at(im)->set_view_position(im);
                    images[static_cast<size_t>(im)] = series->child_at(im);
                }
            }
        }
        benchmark::DoNotOptimize(studies.data());
    }
}
BENCHMARK(BM_reference_vectors)->Unit(benchmark::kMillisecond);

// The controller's defaults: 16 single keys and 7 keys for screens 0 to 4.
const int32_t k_keys[] = {2002, 2013, 2091, 2157, 2164, 2180, 2181, 2194, 2205, 2226, 2243, 2244, 2251, 2268, 2400, 2450};
// Each of these is stored once per screen, 7 x 5 = 35 entries beside the 16 single ones.
const int32_t k_screen_keys[] = {2011, 2012, 2014, 2024, 2097, 2169, 2287};

void BM_state_map_get(benchmark::State& state) {
    state_map_class map;
    for (int32_t k : k_keys) map.set_state(k, 0);
    for (int32_t k : k_screen_keys)
        for (int32_t s = 0; s <= 4; ++s) map.set_state(k, s, 1);
    size_t i = 0;
    int32_t value = 0;
    for (auto _ : state) {
        // 7 and 5 have no common factor, so 35 turns in a row visit each key and screen pair once.
        // The keys looked up were all set above, so only hits are timed.
        const int32_t k = k_screen_keys[i % 7];
        map.get_state(k, static_cast<int32_t>(i % 5), &value);
        map.get_state(k_keys[i % 16], &value);
        benchmark::DoNotOptimize(value);
        ++i;
    }
}
BENCHMARK(BM_state_map_get);

void BM_std_map_get(benchmark::State& state) {
    std::map<int32_t, int32_t> map;
    for (int32_t k : k_keys) map[k] = 0;
    // Folds key and screen into one integer. The screen stays below 8, so two pairs cannot
    // collide, and the smallest result, 2011 * 8 = 16088, lies above the largest single key, 2450.
    for (int32_t k : k_screen_keys)
        for (int32_t s = 0; s <= 4; ++s) map[k * 8 + s] = 1;
    size_t i = 0;
    int32_t value = 0;
    for (auto _ : state) {
        const int32_t k = k_screen_keys[i % 7];
        // The iterator is used without a check against end(), which holds only while this loop
        // asks for the keys inserted above. A change to either key list or to the screen range
        // must be made in both places.
        value += map.find(k * 8 + static_cast<int32_t>(i % 5))->second;
        value += map.find(k_keys[i % 16])->second;
        benchmark::DoNotOptimize(value);
        ++i;
    }
}
BENCHMARK(BM_std_map_get);

}  // namespace
