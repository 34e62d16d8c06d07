// Helpers shared by the pixel-kernel tests.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/kernels/pixel_cpu.h"

// Forces the processor test's answer for the life of the object.
class rq_forced_mmx {
public:
    explicit rq_forced_mmx(int mode) { set_mmx_available_for_test(mode); }
    ~rq_forced_mmx() { set_mmx_available_for_test(-1); }
    rq_forced_mmx(const rq_forced_mmx&) = delete;
    rq_forced_mmx& operator=(const rq_forced_mmx&) = delete;
};

inline std::vector<uint8_t> rq_random_bytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(d(gen));
    return v;
}

// A buffer whose bytes after `used` are a known pattern, so a write past the
// bytes a kernel was given shows up.
struct rq_guarded_buffer {
    std::vector<uint8_t> bytes;
    size_t used;
    explicit rq_guarded_buffer(size_t used_bytes, size_t guard = 64, uint8_t fill = 0xA5)
        : bytes(used_bytes + guard, fill), used(used_bytes) {}
    bool guard_intact(uint8_t fill = 0xA5) const {
        for (size_t i = used; i < bytes.size(); ++i)
            if (bytes[i] != fill) return false;
        return true;
    }
    uint8_t* data() { return bytes.data(); }
};
