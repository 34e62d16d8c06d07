// Walking every element of a data set with the toolkit iterator, over files
// read in chunks (the smart read), so that the value list is a long chain of
// segments: flat data sets of 1,000 and 50,000 elements, and sequences
// nested 10 and 120 deep. The per_element counter is the time per element
// visited; a walk linear in elements and depth keeps it flat across sizes.
// The files go into a fresh temporary folder of the run's own.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_ddo.h"

namespace {

std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }

std::string short_element(uint16_t g, uint16_t e, const char* vr, const std::string& value) {
    return u16(g) + u16(e) + vr + u16(static_cast<uint16_t>(value.size())) + value;
}

std::string part10(const std::string& data_set) {
    const std::string syntax("1.2.840.10008.1.2.1\0", 20);
    const std::string meta = u16(2) + u16(0x10) + "UI" + u16(static_cast<uint16_t>(syntax.size())) + syntax;
    return std::string(128, '\0') + "DICM" + u16(2) + u16(0) + "UL" + u16(4) + u32(static_cast<uint32_t>(meta.size())) +
           meta + data_set;
}

class temp_folder {
public:
    temp_folder() {
        char pattern[] = "/tmp/rq_bench_walk_XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~temp_folder() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

const temp_folder& folder() {
    static temp_folder f;
    return f;
}

// n short private elements in tag order.
std::string flat(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += short_element(static_cast<uint16_t>(0x0011 + 2 * (i / 0xE000)), static_cast<uint16_t>(0x1000 + i % 0xE000),
                           "LO", "ABCD");
    return s;
}

// Sequences of undefined length nested depth deep, each item holding two
// elements around the next sequence.
std::string nested(int depth) {
    const std::string open_sequence = u16(0x0040) + u16(0xA730) + "SQ" + u16(0) + u32(0xFFFFFFFFu);
    const std::string close_sequence = u16(0xFFFE) + u16(0xE0DD) + u32(0);
    std::string inner;
    for (int d = 0; d < depth; ++d) {
        std::string item = u16(0xFFFE) + u16(0xE000) + u32(0xFFFFFFFFu) + short_element(0x0008, 0x0100, "SH", "CODE");
        if (!inner.empty()) item += open_sequence + inner + close_sequence;
        item += u16(0x0040) + u16(0xA160) + "UT" + u16(0) + u32(4) + "TEXT" + u16(0xFFFE) + u16(0xE00D) + u32(0);
        inner = item;
    }
    return short_element(0x0008, 0x0060, "CS", "SR") + open_sequence + inner + close_sequence +
           short_element(0x0010, 0x0010, "PN", "DOE^JANE");
}

// Visits every element, entering every sequence and item; the count visited.
int64_t walk(dtk_ddo_class& ddo) {
    dtk_ddo_iterator_class it(ddo);
    int64_t visited = 0;
    int depth = 0;
    char vr[16];
    for (;;) {
        uint32_t tag = 0;
        if (it.over(tag, vr, sizeof vr) == DTK_END_OF_LEVEL) {
            if (depth == 0) break;
            it.ascend();
            --depth;
            continue;
        }
        ++visited;
        if (it.descend() == 0) ++depth;
    }
    return visited;
}

void run(benchmark::State& state, const std::string& name, const std::string& data_set) {
    norva_log_set_level(NORVA_LOG_ERROR);
    const std::string path = folder().file(name);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(part10(data_set).data(), 1, part10(data_set).size(), f);
        std::fclose(f);
    }
    dtk_ddo_class ddo;
    if (ddo.read_smart(path.c_str()) != DTK_OK) {
        state.SkipWithError("read_smart failed");
        return;
    }
    int64_t visited = 0;
    for (auto _ : state) {
        visited = walk(ddo);
        benchmark::DoNotOptimize(visited);
    }
    state.counters["elements"] = static_cast<double>(visited);
    state.counters["per_element"] = benchmark::Counter(static_cast<double>(visited),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_walk_flat(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    run(state, "flat_" + std::to_string(n) + ".dcm", flat(n));
}
BENCHMARK(BM_walk_flat)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_walk_nested(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    run(state, "nested_" + std::to_string(depth) + ".dcm", nested(depth));
}
BENCHMARK(BM_walk_nested)->Arg(10)->Arg(120)->Unit(benchmark::kMicrosecond);

}  // namespace
