#include "app/station_warm_up.h"

#include <malloc.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "port/core/config.h"

namespace {

const int k_page_bytes = 4096;
// glibc's ceiling for the mapping threshold on 64 bits.
const int k_mmap_threshold_bytes = 32 * 1024 * 1024;

// The blocks held until the last step gives them back together.
struct heap_reserve {
    std::vector<void*> blocks;
    ~heap_reserve() {
        for (void* b : blocks) std::free(b);
    }
};

}  // namespace

bool station_warm_up_wanted() { return strcasecmp(port::config_value("station.warm_up", "on").c_str(), "off") != 0; }

void add_heap_reserve_steps(station_warm_up& warm, int32_t mib, int32_t step_mib) {
    if (mib <= 0 || step_mib <= 0) return;
    auto reserve = std::make_shared<heap_reserve>();
    warm.add("the heap's thresholds fixed", [mib] {
        // Freed blocks at the heap's top stay while they are below the
        // reserve and a third again; the thresholds stop drifting.
        const int trim = mib * 1024 * 1024 + mib * 1024 * 1024 / 3;
        // An allocator other than glibc's (a sanitizer's) refuses them: it
        // keeps its own ways, and the touched reserve is all the warming.
        if (mallopt(M_MMAP_THRESHOLD, k_mmap_threshold_bytes) != 1 || mallopt(M_TRIM_THRESHOLD, trim) != 1)
            norva_log_info() << "add_heap_reserve_steps: the allocator keeps its own thresholds" << norva_log_eol;
        return 0;
    });
    for (int32_t taken = 0; taken < mib; taken += step_mib) {
        const size_t bytes = static_cast<size_t>(std::min(step_mib, mib - taken)) * 1024 * 1024;
        warm.add("a share of the heap's reserve touched", [reserve, bytes] {
            auto* block = static_cast<volatile char*>(std::malloc(bytes));
            if (!block) {
                norva_log_error() << "add_heap_reserve_steps: no " << static_cast<int64_t>(bytes)
                                  << " bytes for the heap's reserve" << norva_log_eol;
                return -1;
            }
            for (size_t i = 0; i < bytes; i += k_page_bytes) block[i] = 0;
            reserve->blocks.push_back(const_cast<char*>(block));
            return 0;
        });
    }
    warm.add("the heap's reserve given back", [reserve] {
        for (void* b : reserve->blocks) std::free(b);
        reserve->blocks.clear();
        return 0;
    });
}

void station_warm_up::add(const char* what, std::function<int()> run) {
    steps_.push_back(step{what, std::move(run)});
}

bool station_warm_up::run_next() {
    static const char name[] = "station_warm_up::run_next";
    // A step that runs a loop of its own may meet the next turn or a stop.
    if (running_ || finished()) return !finished();
    const step s = steps_[next_++];
    running_ = true;
    norva_timer timer;
    norva_timer_start(&timer);
    const int rc = s.run ? s.run() : -1;
    norva_timer_stop(&timer);
    running_ = false;
    if (rc != 0)
        norva_log_error() << name << ": " << s.what << " failed after " << norva_timer_elapsed_ms(&timer) << " ms"
                          << norva_log_eol;
    else
        norva_log_info() << name << ": " << s.what << " in " << norva_timer_elapsed_ms(&timer) << " ms"
                         << norva_log_eol;
    return !finished();
}

void station_warm_up::stop(const char* why) {
    static const char name[] = "station_warm_up::stop";
    if (!finished())
        norva_log_info() << name << ": " << (why ? why : "") << ": " << static_cast<int32_t>(steps_.size() - next_)
                         << " steps left to the request" << norva_log_eol;
    // The steps' captures (a reserve held between steps) go with them.
    steps_.clear();
    next_ = 0;
}
