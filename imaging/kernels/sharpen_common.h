// Tables and helpers shared by the plain and the vector sharpen kernels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/norva_log.h"

namespace sharpen_detail {

struct sharpen_row {
    int radius;
    int weight;  // W: multiplies the centre sample
    int shift;   // S
};

// Strengths 1 to 9; W - (sum of w)^2 == 2^S in every row.
inline bool sharpen_parameters(int strength, sharpen_row* out) {
    static const sharpen_row table[9] = {{1, 32, 4},   {1, 24, 3},  {1, 20, 2},  {2, 209, 7}, {2, 145, 6},
                                         {2, 113, 5},  {3, 1280, 10}, {3, 768, 9}, {3, 512, 8}};
    if (strength < 1 || strength > 9) return false;
    *out = table[strength - 1];
    return true;
}

struct smooth_row {
    int outer;   // a
    int middle;  // b
    int shift;   // s, with 2a + b == 2^s
};

inline bool smooth_parameters(int strength, smooth_row* out) {
    static const smooth_row table[3] = {{5, 22, 5}, {3, 10, 4}, {1, 2, 2}};
    if (strength < 10 || strength > 12) return false;
    *out = table[strength - 10];
    return true;
}

// One-dimensional weights w(-r)..w(r) of radius r, centred at index r.
inline const int* sharpen_weights(int radius) {
    static const int w1[3] = {1, 2, 1};
    static const int w2[5] = {1, 2, 3, 2, 1};
    static const int w3[7] = {1, 2, 3, 4, 3, 2, 1};
    return radius == 1 ? w1 : radius == 2 ? w2 : w3;
}

// Rounds toward minus infinity: the shift is arithmetic on two's complement
// (as GCC and C++20 define it).
inline int32_t floor_shift(int32_t v, int s) { return v >> s; }

template <class T>
inline T clamp_sample(int32_t v) {
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

template <class T>
inline void copy_rows(const T* source, T* destination, int first_row, int count, int columns) {
    if (count <= 0 || columns <= 0) return;
    const size_t at = static_cast<size_t>(first_row) * static_cast<size_t>(columns);
    std::memcpy(destination + at, source + at, static_cast<size_t>(count) * static_cast<size_t>(columns) * sizeof(T));
}

// The unfiltered samples of a middle row: the first and last r, or the whole
// row when it is too narrow to hold a filtered sample.
template <class T>
inline void copy_row_borders(const T* source_row, T* destination_row, int columns, int radius) {
    if (columns >= 2 * radius) {
        for (int x = 0; x < radius; ++x) {
            destination_row[x] = source_row[x];
            destination_row[columns - radius + x] = source_row[columns - radius + x];
        }
    } else {
        std::memcpy(destination_row, source_row, static_cast<size_t>(columns) * sizeof(T));
    }
}

// Scratch bytes for `rows` rows of `columns` elements of `element` bytes; false
// when the count does not fit the allocator's 32-bit size.
inline bool scratch_bytes(int rows, int columns, size_t element, uint32_t* out) {
    static const char name[] = "sharpen_detail::scratch_bytes";
    const uint64_t n = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * element;
    if (n > 0xFFFFFFFFull) {
        norva_log_error() << name << ": couldn't malloc " << n << " bytes of scratch" << norva_log_eol;
        return false;
    }
    *out = static_cast<uint32_t>(n == 0 ? 1 : n);
    return true;
}

}  // namespace sharpen_detail

// The exported entry points of one kernel template, one per sample type.
#define RQ_SHARPEN_TYPED(name, body)                                                      \
    int name##_8u(const uint8_t* s, uint8_t* d, int rows, int columns, int strength) {  \
        return body<uint8_t>(s, d, rows, columns, strength);                             \
    }                                                                                     \
    int name##_8s(const int8_t* s, int8_t* d, int rows, int columns, int strength) {    \
        return body<int8_t>(s, d, rows, columns, strength);                              \
    }                                                                                     \
    int name##_16u(const uint16_t* s, uint16_t* d, int rows, int columns, int strength) { \
        return body<uint16_t>(s, d, rows, columns, strength);                            \
    }                                                                                     \
    int name##_16s(const int16_t* s, int16_t* d, int rows, int columns, int strength) { \
        return body<int16_t>(s, d, rows, columns, strength);                             \
    }
