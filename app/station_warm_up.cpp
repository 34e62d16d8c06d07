#include "app/station_warm_up.h"

#include <malloc.h>
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "port/core/config.h"

bool station_warm_up_wanted() { return strcasecmp(port::config_value("station.warm_up", "on").c_str(), "off") != 0; }

int station_warm_heap() {
    // Fixed thresholds also keep the allocator's own tuning from sending the
    // first large blocks to mappings and only later ones to the heap.
    const size_t heap_kept = size_t{64} << 20, large_block = size_t{32} << 20, touched = size_t{8} << 20;
    const size_t block = size_t{1} << 20;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(heap_kept));
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(large_block));
    std::vector<norva_buffer_ptr<uint8_t[]>> blocks;
    for (size_t made = 0; made < touched; made += block) {
        norva_buffer_ptr<uint8_t[]> b = norva_alloc_buffer<uint8_t>(block);
        if (!b) {
            norva_log_error() << "station_warm_heap: no block of " << block << " bytes after " << made << norva_log_eol;
            return -1;
        }
        // Written, not only taken: a page is mapped when first touched. Not
        // with zeros: the compiler makes malloc and a zero fill one calloc,
        // which knows fresh pages are zero and never touches them.
        std::memset(b.get(), 0xA5, block);
        blocks.push_back(std::move(b));
    }
    return 0;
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
    // The steps' captures go with them.
    steps_.clear();
    next_ = 0;
}
