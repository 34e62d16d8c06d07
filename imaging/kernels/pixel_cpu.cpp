#include "imaging/kernels/pixel_cpu.h"

#include <atomic>

#include "port/sys/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <mmintrin.h>
#define RQ_PIXEL_X86 1
#endif

namespace {
std::atomic<int> g_forced_mmx{-1};
}

int is_mmx_available() {
    int forced = g_forced_mmx.load(std::memory_order_relaxed);
    if (forced >= 0) return forced ? 1 : 0;
    return port::cpu_has_mmx() ? 1 : 0;
}

void set_mmx_available_for_test(int mode) {
    g_forced_mmx.store(mode < 0 ? -1 : (mode ? 1 : 0), std::memory_order_relaxed);
}

mmx_state_guard::~mmx_state_guard() {
#ifdef RQ_PIXEL_X86
    // The vector kernels use SSE2, which leaves the x87 state alone; clearing the
    // MMX tag word anyway keeps any caller that mixes in MMX code safe.
    _mm_empty();
#endif
}
