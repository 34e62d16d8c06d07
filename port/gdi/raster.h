// The evaluator of the three-operand raster codes, shared by the blits and
// their benchmark.
#pragma once
#include <cstdint>

namespace port {
namespace gdi {

// out[i] = code applied bitwise to p[i], s[i], d[i], cut to mask. Bit
// P*4 + S*2 + D of code (the third byte of a raster operation) is the result
// for those operand bits.
void raster_eval(uint8_t code, const uint32_t* p, const uint32_t* s, const uint32_t* d, uint32_t* out, int32_t n,
                 uint32_t mask);

// Whether the result depends on the pattern, the source, the destination.
bool raster_uses_pattern(uint8_t code);
bool raster_uses_source(uint8_t code);
bool raster_uses_destination(uint8_t code);

}  // namespace gdi
}  // namespace port
