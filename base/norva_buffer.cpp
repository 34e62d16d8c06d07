#include "base/norva_buffer.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "base/norva_log.h"

namespace {

// Given back by the handler, so that its log line finds room.
std::atomic<void*> g_reserve{nullptr};
const size_t k_reserve_bytes = 64 * 1024;

[[noreturn]] void out_of_memory() {
    static const char name[] = "norva_out_of_memory";
    // An allocation that fails again while the line is written ends the
    // program at once instead of coming back here.
    std::set_new_handler(nullptr);
    std::free(g_reserve.exchange(nullptr));
    norva_log_error() << name << ": out of memory, ending the program" << norva_log_eol;
    std::abort();
}

}  // namespace

void norva_install_new_handler() {
    if (!g_reserve.load()) {
        void* expected = nullptr;
        void* block = std::malloc(k_reserve_bytes);
        if (!g_reserve.compare_exchange_strong(expected, block)) std::free(block);
    }
    std::set_new_handler(out_of_memory);
}
