// The machine's byte order, in the codes the image data and the data model
// carry: 1 most significant byte first, 2 least significant byte first.
#pragma once
#include <cstdint>

#if !defined(__BYTE_ORDER__) || !defined(__ORDER_LITTLE_ENDIAN__) || !defined(__ORDER_BIG_ENDIAN__)
#error "the compiler does not say the machine's byte order"
#endif

constexpr bool norva_host_is_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr int32_t norva_host_byte_order = norva_host_is_little_endian ? 2 : 1;
