/*
 * Keeps one process-wide flag word in an atomic; fetch_or and fetch_and return the old word, hence
 * the repeated operation.
 */
#include "dicom/data/dicom_debug_flags.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_flags(0);
}

int32_t set_dicom_debug_flags(int32_t bits) { return g_flags.fetch_or(bits) | bits; }

int32_t clear_dicom_debug_flags(int32_t bits) { return g_flags.fetch_and(~bits) & ~bits; }

int32_t test_dicom_debug_flags(int32_t bits) { return g_flags.load() & bits; }
