// Ordering 5,000 images of a series by a text key read as a number, beside
// std::stable_sort of the same keys (converted the same way) in a vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "study/image_ordering.h"
#include "study/series_tree.h"

namespace {

const int k_images = 5000;

// Registers the attribute on the first call and keeps its reference, so later calls do not load
// the dictionary row again.
int32_t key_ref() {
    static int32_t ref = [] {
        qdz_dictionary_row row;
        // Clears the fields that are not set below, so they don't hold stack garbage.
        std::memset(&row, 0, sizeof row);
        std::strcpy(row.attribute_class, "object_detail");
        std::strcpy(row.attribute_name, "acquisition_number");
        std::strcpy(row.attribute_type, "STRING");
        row.attribute_length = 16;
        qdz_object_attribute_class::load_attribute_rows(&row, 1, 1);
        return qdz_find_attribute_ref("object_detail", "acquisition_number");
    }();
    return ref;
}

// Joins a draw from 0 to 1999 with the last digit of the index: a draw of 412 at index 13 gives
// "412.3". Keys can repeat, and the fixed seed gives both benchmarks the same list.
std::vector<std::string> shuffled_keys() {
    std::vector<std::string> keys;
    std::mt19937 random(7);
    for (int i = 0; i < k_images; ++i) keys.push_back(std::to_string(random() % 2000) + "." + std::to_string(i % 10));
    return keys;
}

void BM_sort_by_attribute(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_AUDIT);
    const int32_t ref = key_ref();
    const std::vector<std::string> keys = shuffled_keys();
    qdz_object_class row;
    norva_ref_ptr<series_tree_class> series(new series_tree_class(row));
    std::vector<norva_ref_ptr<image_tree_class>> images;
    for (const std::string& k : keys) {
        qdz_object_class image_row;
        image_row.set_attribute(ref, k.c_str());
        images.emplace_back(new image_tree_class(image_row));
        // The images join the series in shuffled order; the vector holds a second reference to
        // each.
        series->add_image_to_tail(images.back());
    }
    const qdz_attribute_container_class key(ref, QDZ_STRING, 1);
    int direction = 1;
    for (auto _ : state) {
        // Built anew each round, so its construction is part of the time.
        qdz_dicom_tree_image_ordering_class orderer(series);
        // Alternating directions: every round moves every image.
        orderer.sort_by_attribute(key, direction);
        // Swaps 1 and 2.
        direction = 3 - direction;
    }
}
BENCHMARK(BM_sort_by_attribute)->Unit(benchmark::kMicrosecond);

void BM_stable_sort_of_the_keys(benchmark::State& state) {
    const std::vector<std::string> keys = shuffled_keys();
    std::vector<std::pair<double, int>> sorted;
    int direction = 1;
    for (auto _ : state) {
        sorted.clear();
        // Starts again from the shuffled keys each round, so the conversion is timed and the input
        // order does not depend on the last sort. Clearing keeps the vector's capacity, so only
        // the first round has to grow it.
        for (size_t i = 0; i < keys.size(); ++i) sorted.emplace_back(std::strtod(keys[i].c_str(), nullptr), int(i));
        // Direction 1 is ascending, the other descending. Both comparisons are strict, so equal
        // keys stay in index order either way.
        if (direction == 1)
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        else
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
        benchmark::DoNotOptimize(sorted.data());
        direction = 3 - direction;
    }
}
BENCHMARK(BM_stable_sort_of_the_keys)->Unit(benchmark::kMicrosecond);

}  // namespace
