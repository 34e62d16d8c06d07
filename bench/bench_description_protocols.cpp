// The description sort of 500 series (ranks looked up from each series'
// description, computed once a view) beside std::sort of the same views on
// ranks computed beforehand: the protocol's cost over the bare sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "display/engine/description_protocols.h"

namespace {
namespace wk = qdz_well_known;

const int k_series = 500;

// Both benchmarks share one instance, so they sort the same views from the same starting order. A
// failed setup returns early and leaves views empty, which is what the benchmarks test for.
struct series_fixture {
    bench_database_class base{"description_protocols", NORVA_LOG_AUDIT};
    hanging_protocol_entry entry;
    view_vector views;
    std::vector<int32_t> ranks;

    series_fixture() {
        if (!base.ok || qdz_initialize_attribute_list(&base.db) != 0) return;
        for (int p = 0; p < HANGING_PROTOCOL_POSITIONS; ++p)
            entry.set_description(p, ("SEQ " + std::to_string(p * 7 % 20)).c_str());
        // The table is made from the entry, so the descriptions have to be set first. They are in
        // upper case and the series' own are in lower case; the lookup below takes the normalised
        // form.
        const description_table table(entry);
        for (int i = 0; i < k_series; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::series.series_ref, long(i));
            row.set_attribute(wk::series.modality, "CT");
            // The numbers run from 0 to 24 while the entry's stop at 19, so 20 to 24 match no
            // position: series 8 gives 104 % 25 = 4, series 19 gives 247 % 25 = 22.
            const std::string description = "seq " + std::to_string(i * 13 % 25);
            row.set_attribute(wk::series.series_description, description.c_str());
            series_tree_ref series(new series_tree_class(row));
            series->set_view_position(i);
            views.push_back(view_controller_ref(new series_view_controller_class(series)));
            const int rank = table.rank_of(normalise_hanging_description(description.c_str()));
            // A series that matches no position ranks behind the positions and keeps its original
            // place among the others like it, since i grows.
            ranks.push_back(rank >= 0 ? rank : HANGING_PROTOCOL_POSITIONS + i);
        }
    }
};

series_fixture& fixture() {
    static series_fixture f;
    return f;
}

void BM_description_sort(benchmark::State& state) {
    series_fixture& f = fixture();
    if (f.views.empty()) return state.SkipWithError("no database");
    const series_hanging_protocol_based_on_series_description protocol(f.entry);
    for (auto _ : state) {
        // Each pass needs a fresh copy, or from the second pass on the input would already be in
        // order. The copy is part of the time.
        view_vector v = f.views;
        protocol.apply(v);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_description_sort);

void BM_sort_on_precomputed_ranks(benchmark::State& state) {
    series_fixture& f = fixture();
    if (f.views.empty()) return state.SkipWithError("no database");
    for (auto _ : state) {
        std::vector<std::pair<int32_t, view_controller_ref>> v;
        v.reserve(f.views.size());
        for (size_t i = 0; i < f.views.size(); ++i) v.emplace_back(f.ranks[i], f.views[i]);
        // Views of equal rank may end in either order, as std::sort is not stable.
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_sort_on_precomputed_ranks);

}  // namespace
