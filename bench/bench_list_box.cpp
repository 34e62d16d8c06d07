// Filling a sorted list box with 10,000 strings through LB_ADDSTRING next to
// sorting the same strings with std::sort by the same folded comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "port/controls/std_controls.h"

namespace {

using namespace port::win;

// Sets the cost of keeping a list box sorted while strings arrive one by one against sorting them
// all at once. Both sides start from the same unsorted list, made afresh from a fixed seed.
constexpr int string_count = 10000;

// Upper and lower case prefixes are mixed, so the order depends on case folding, and equal strings
// can occur.
std::vector<std::string> names() {
    std::mt19937 random(7);
    std::vector<std::string> out;
    for (int i = 0; i < string_count; ++i) {
        std::string s = (random() % 2 ? "Series " : "series ") + std::to_string(random() % 100000);
        out.push_back(s);
    }
    return out;
}

bool folded_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The cast matters for characters above 127: a negative char passed to tolower is
        // undefined.
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

void BM_sorted_list_box_fill(benchmark::State& state) {
    port::register_control_classes();
    std::vector<std::string> strings = names();
    for (auto _ : state) {
        // A new, empty list each pass; adding to the old one would make every pass slower.
        HWND list = CreateWindowEx(0, "listbox", "", WS_POPUP | LBS_SORT, 0, 0, 200, 200, HWND(), 0, HINSTANCE(), nullptr);
        for (const std::string& s : strings) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        benchmark::DoNotOptimize(SendMessage(list, LB_GETCOUNT, 0, 0));
        DestroyWindow(list);
    }
}
BENCHMARK(BM_sorted_list_box_fill)->Unit(benchmark::kMillisecond);

void BM_std_sort_of_the_same_strings(benchmark::State& state) {
    std::vector<std::string> strings = names();
    for (auto _ : state) {
        // Sorting works in place, so each pass needs an unsorted copy, whose cost is timed too.
        std::vector<std::string> copy = strings;
        std::sort(copy.begin(), copy.end(), folded_less);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_std_sort_of_the_same_strings)->Unit(benchmark::kMillisecond);

}  // namespace
