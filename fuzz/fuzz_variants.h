// What the fuzz targets of the dispatch layer share: a fuzz input read in
// turn as bytes, words and texts (zero once it runs out), and the caller's
// places that reference arguments point at, freed by the caller.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "port/com/variant.h"

struct rq_fuzz_reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    // Up to most bytes, their count read first.
    std::string text(size_t most = 47) {
        size_t n = std::min<size_t>(byte() % (most + 1), size - std::min(at, size));
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
};

struct rq_fuzz_places {
    port::win::LONG number = 0;
    port::win::VARIANT_BOOL flag = 0;
    port::win::BSTR text = nullptr;
    port::com::variant any;
    rq_fuzz_places() = default;
    rq_fuzz_places(const rq_fuzz_places&) = delete;
    rq_fuzz_places& operator=(const rq_fuzz_places&) = delete;
    ~rq_fuzz_places() { port::win::SysFreeString(text); }
};
