// Processor features the pixel kernels choose their forms by.
#pragma once

namespace port {

// Whether the processor reports MMX (CPUID leaf 1, EDX bit 23); false on
// processors without CPUID.
bool cpu_has_mmx();

}  // namespace port
