// The processor test that picks the vector forms of the pixel kernels, and the
// scope object every vector kernel holds so the floating-point state is usable
// on each way out.
#pragma once
#include <cstdint>

// 1 when the processor reports MMX (CPUID 1, EDX bit 23), else 0. Asked on every
// call; tests may force either answer.
int is_mmx_available();

// Test hook: -1 asks the processor again (the default), 0 forces "no", 1 forces
// "yes". The forced "yes" is honoured on any processor, because the vector forms
// fall back to portable code where SSE2 is missing.
void set_mmx_available_for_test(int mode);

class mmx_state_guard {
public:
    mmx_state_guard() {}
    ~mmx_state_guard();
    mmx_state_guard(const mmx_state_guard&) = delete;
    mmx_state_guard& operator=(const mmx_state_guard&) = delete;
};
