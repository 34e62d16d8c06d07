// Tables of 256 bytes held in four AVX-512 registers and looked up sixty-four
// bytes a step with the byte permutes (VBMI), for the pixel loops of the
// raster core and of the canvas. Callers ask has_byte_permute() first and
// keep a plain loop beside it; RQ_AVX2_TARGET marks their AVX2 forms, taken
// where lookup_form_in_force() says avx2.
#pragma once
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define RQ_BYTE_PERMUTE 1
#include <immintrin.h>

#include <cstdint>

#include "port/core/lookup_form.h"

#define RQ_PERMUTE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define RQ_AVX2_TARGET __attribute__((target("avx2")))

namespace port {

inline bool has_byte_permute() { return lookup_form_in_force() == lookup_form::vbmi; }
// The VBMI form's processors have AVX2 too: loops without a VBMI form take this.
inline bool has_avx2_gathers() { return lookup_form_in_force() >= lookup_form::avx2; }

struct byte_table_registers {
    __m512i t[4];
};

RQ_PERMUTE_TARGET inline void load_byte_table(const uint8_t* table, byte_table_registers& r) {
    for (int k = 0; k < 4; ++k) r.t[k] = _mm512_loadu_si512(table + 64 * k);
}

// The table's byte for each of the 64 bytes of x: the low seven bits choose
// within a half, the eighth the half.
RQ_PERMUTE_TARGET inline __m512i look_up_bytes(const byte_table_registers& r, __m512i x) {
    const __m512i low = _mm512_permutex2var_epi8(r.t[0], x, r.t[1]);
    const __m512i high = _mm512_permutex2var_epi8(r.t[2], x, r.t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// The byte patterns that spread four byte planes of 64 pixels into their
// 32-bit words: register q takes pixels 16 q to 16 q + 15.
struct word_spread {
    __m512i q[4];
};

RQ_PERMUTE_TARGET inline word_spread make_word_spread() {
    alignas(64) uint8_t pattern[4][64];
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 64; ++i) pattern[q][i] = static_cast<uint8_t>(16 * q + i / 4);
    word_spread s;
    for (int q = 0; q < 4; ++q) s.q[q] = _mm512_load_si512(pattern[q]);
    return s;
}

// Writes the 64 words whose byte c is plane b[c] (256 bytes at d).
RQ_PERMUTE_TARGET inline void store_planes_as_words(const __m512i b[4], const word_spread& s, uint8_t* d) {
    for (int q = 0; q < 4; ++q) {
        __m512i w = _mm512_maskz_permutexvar_epi8(0x1111111111111111ull, s.q[q], b[0]);
        w = _mm512_mask_permutexvar_epi8(w, 0x2222222222222222ull, s.q[q], b[1]);
        w = _mm512_mask_permutexvar_epi8(w, 0x4444444444444444ull, s.q[q], b[2]);
        w = _mm512_mask_permutexvar_epi8(w, 0x8888888888888888ull, s.q[q], b[3]);
        _mm512_storeu_si512(d + 64 * q, w);
    }
}

}  // namespace port
#endif
