// Numbers read in turn from the front of a fuzz input; once it runs out,
// every further number is zero.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

template <class T>
T rq_fuzz_take(const uint8_t*& p, size_t& left) {
    T v{};
    if (left >= sizeof v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        left -= sizeof v;
    }
    return v;
}
