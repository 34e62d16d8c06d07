/*
 * Asks the processor at run time; __get_cpuid returns 0 when the leaf is not supported, which
 * counts as no MMX.
 */
#include "port/sys/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace port {

bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return ((edx >> 23) & 1u) != 0;
#else
    return false;
#endif
}

}  // namespace port
