// Regrouping a study of 20 MR series of 500 images each into one series,
// beside concatenating the 20 series' image vectors into one. The study is
// rebuilt from the same image nodes outside the timing before each round.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_list.h"
#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "study/study_tree.h"

namespace {
namespace wk = qdz_well_known;

const int k_series = 20;
const int k_images = 500;

// The dictionary the nodes' attributes need, loaded once.
bool dictionary_loaded() {
    static bench_database_class base{"series_regrouping", NORVA_LOG_AUDIT};
    static bool ok = base.ok && qdz_initialize_attribute_list(&base.db) == 0;
    return ok;
}

// Image numbers run on through the series, so none repeats.
std::vector<std::vector<image_tree_ref>> series_images() {
    std::vector<std::vector<image_tree_ref>> out(k_series);
    for (int s = 0; s < k_series; ++s) {
        for (int i = 1; i <= k_images; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.image_number, std::to_string(s * k_images + i).c_str());
            out[s].push_back(image_tree_ref(new image_tree_class(row)));
        }
    }
    return out;
}

study_tree_ref build_study(const std::vector<std::vector<image_tree_ref>>& images) {
    qdz_object_class study_row;
    study_row.set_attribute(wk::study.study_ref, 1L);
    study_tree_ref study(new study_tree_class(study_row));
    for (int s = 0; s < k_series; ++s) {
        qdz_object_class row;
        row.set_attribute(wk::series.series_number, std::to_string(s + 1).c_str());
        row.set_attribute(wk::series.modality, "MR");
        series_tree_ref series(new series_tree_class(row));
        for (const image_tree_ref& image : images[s]) series->add_image_to_tail(image);
        study->add_series_to_tail(series);
    }
    return study;
}

void BM_regroup_series(benchmark::State& state) {
    if (!dictionary_loaded()) return state.SkipWithError("no database");
    const std::vector<std::vector<image_tree_ref>> images = series_images();
    norva_list_class regroup;
    norva_ref_list_push_back(regroup, new norva_string_class("MR"));
    for (auto _ : state) {
        state.PauseTiming();
        study_tree_ref study = build_study(images);
        state.ResumeTiming();
        if (study->manage_series_regrouping(regroup) != 0) return state.SkipWithError("regrouping failed");
        benchmark::DoNotOptimize(study->get_number_of_children());
        state.PauseTiming();
        study.release();
        state.ResumeTiming();
    }
    norva_ref_list_clear<norva_string_class>(regroup);
}
BENCHMARK(BM_regroup_series)->Unit(benchmark::kMicrosecond);

void BM_concatenate_vectors(benchmark::State& state) {
    if (!dictionary_loaded()) return state.SkipWithError("no database");
    const std::vector<std::vector<image_tree_ref>> images = series_images();
    for (auto _ : state) {
        std::vector<image_tree_ref> merged;
        for (const std::vector<image_tree_ref>& series : images) merged.insert(merged.end(), series.begin(), series.end());
        benchmark::DoNotOptimize(merged.data());
    }
}
BENCHMARK(BM_concatenate_vectors)->Unit(benchmark::kMicrosecond);

}  // namespace
