/*
 * Holds the debug bits in one relaxed atomic, so concurrent sets and clears lose no change but
 * order no other memory.
 */
#include "dicom/dicom_debug.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_flags{0};
}

void set_dicom_debug_flags(uint32_t bits) { g_flags.fetch_or(bits, std::memory_order_relaxed); }

void clear_dicom_debug_flags(uint32_t bits) { g_flags.fetch_and(~bits, std::memory_order_relaxed); }

uint32_t test_dicom_debug_flags(uint32_t bits) { return g_flags.load(std::memory_order_relaxed) & bits; }
