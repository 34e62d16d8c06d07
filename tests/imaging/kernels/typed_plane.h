// Planes of any of the four pixel types held as bytes with a guard after
// them, read and written as plain integers.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/imaging/kernels/resample_reference.h"
#include "tests/imaging/support/plane_test_support.h"

// Length in bytes of the guard that typed_plane asks for after its samples.
constexpr int kGuard = 64;

// A typed plane in bytes with a guard after it.
struct typed_plane {
    rq_pixel_type type;
    int rows, columns;
    rq_guarded_buffer buf;
    // The sample count is widened to size_t before the multiplication, and bits / 8 turns it into
    // bytes: a 3 x 5 plane of 16 bits takes 30 bytes ahead of the guard.
    typed_plane(const rq_pixel_type& t, int r, int c)
        : type(t), rows(r), columns(c), buf(static_cast<size_t>(r) * c * (t.bits / 8), kGuard) {}
    size_t bytes() const { return static_cast<size_t>(type.bits / 8); }
    // Narrows to the signed type before widening, so the byte 0xFF reads as -1 when signed and 255
    // when not.
    int64_t get(size_t i) const {
        const uint8_t* p = buf.bytes.data() + i * bytes();
        if (type.bits == 8) return type.is_signed ? int64_t(int8_t(*p)) : int64_t(*p);
        uint16_t w;
        std::memcpy(&w, p, 2);
        return type.is_signed ? int64_t(int16_t(w)) : int64_t(w);
    }
    // Keeps only the low 8 or 16 bits of v, so a value outside the type wraps. The index counts
    // samples and is not checked.
    void set(size_t i, int64_t v) {
        uint8_t* p = buf.data() + i * bytes();
        if (type.bits == 8) {
            *p = static_cast<uint8_t>(v);
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(p, &w, 2);
        }
    }
    std::vector<int64_t> values() const {
        std::vector<int64_t> v(static_cast<size_t>(rows) * columns);
        for (size_t i = 0; i < v.size(); ++i) v[i] = get(i);
        return v;
    }
    void* data() { return buf.data(); }
};

inline typed_plane random_plane(const rq_pixel_type& t, int rows, int columns, uint32_t seed) {
    typed_plane p(t, rows, columns);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int64_t> d(t.lo, t.hi);
    for (size_t i = 0; i < static_cast<size_t>(rows) * columns; ++i) p.set(i, d(gen));
    return p;
}

// Takes v row by row; it must hold at most rows * columns values, since a longer one writes into
// the guard.
inline typed_plane plane_of(const rq_pixel_type& t, int rows, int columns, const std::vector<int64_t>& v) {
    typed_plane p(t, rows, columns);
    for (size_t i = 0; i < v.size(); ++i) p.set(i, v[i]);
    return p;
}

