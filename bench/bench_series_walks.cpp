// Series of the study tree: 10,000 images added in ascending number order
// beside appending the same nodes to a vector; an image iterator over 5,000
// images beside a plain walk of the child list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "tests/support/bench_database.h"
#include "study/tree_iterators.h"

namespace {

// The dictionary the nodes' attributes need, loaded once.
bool dictionary_loaded() {
    static bench_database_class base{"series_walks", NORVA_LOG_AUDIT};
    static bool ok = base.ok && qdz_initialize_attribute_list(&base.db) == 0;
    return ok;
}

std::vector<image_tree_ref> numbered_images(int count) {
    std::vector<image_tree_ref> out;
    for (int i = 1; i <= count; ++i) {
        qdz_object_class row;
        row.set_attribute(qdz_well_known::object.image_number, std::to_string(i).c_str());
        out.push_back(image_tree_ref(new image_tree_class(row)));
    }
    return out;
}

series_tree_ref empty_series() {
    qdz_object_class row;
    return series_tree_ref(new series_tree_class(row));
}

void BM_add_image_in_number_order(benchmark::State& state) {
    if (!dictionary_loaded()) return state.SkipWithError("no database");
    std::vector<image_tree_ref> images = numbered_images(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        series_tree_ref s = empty_series();
        for (image_tree_ref image : images) s->add_image(image, 1);
        benchmark::DoNotOptimize(s->get_number_of_children());
    }
}
BENCHMARK(BM_add_image_in_number_order)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_append_to_vector(benchmark::State& state) {
    if (!dictionary_loaded()) return state.SkipWithError("no database");
    std::vector<image_tree_ref> images = numbered_images(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<image_tree_ref> list;
        for (const image_tree_ref& image : images) list.push_back(image);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_append_to_vector)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_image_iterator(benchmark::State& state) {
    if (!dictionary_loaded()) return state.SkipWithError("no database");
    series_tree_ref s = empty_series();
    for (const image_tree_ref& image : numbered_images(static_cast<int>(state.range(0)))) s->add_image_to_tail(image);
    for (auto _ : state) {
        int64_t n = 0;
        qdz_dicom_tree_image_iterator it(s.get());
        while (it.over()) n += it.current()->get_frame_number();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_image_iterator)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_child_list_walk(benchmark::State& state) {
    if (!dictionary_loaded()) return state.SkipWithError("no database");
    series_tree_ref s = empty_series();
    for (const image_tree_ref& image : numbered_images(static_cast<int>(state.range(0)))) s->add_image_to_tail(image);
    for (auto _ : state) {
        int64_t n = 0;
        for (int32_t i = 0; i < s->get_number_of_children(); ++i) {
            image_tree_ref image(static_cast<image_tree_class*>(s->child_at(i)));
            n += image->get_frame_number();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_child_list_walk)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
