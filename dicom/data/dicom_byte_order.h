// Number conversion to and from encoded bytes in big or little endian order.
#pragma once
#include <cstdint>
#include <cstring>

// Wraps a byte order word and converts numbers one byte at a time, so the buffers need no
// alignment and the host's own order does not matter. No length is passed: the caller must provide
// 2, 4 or 8 bytes to match the method.
class dicom_byte_order_class {
public:
    dicom_byte_order_class() : order_(2) {}
    // The word is stored unchecked. The 3 that the arrays resolve to the host order is not
    // resolved here and acts as little endian.
    dicom_byte_order_class(int32_t order) : order_(order) {}  // NOLINT: a byte order is its word

    int32_t get() const { return order_; }
    void set(int32_t order) { order_ = order; }
    operator int32_t() const { return order_; }  // NOLINT
    // 1 is big endian; every other value is little endian.
    bool is_big_endian() const { return order_ == 1; }

    // 0x1234 is stored as 12 34 in big endian and as 34 12 in little endian.
    void pack_16(unsigned char* dest, uint16_t v) const {
        if (is_big_endian()) {
            dest[0] = static_cast<unsigned char>(v >> 8);
            dest[1] = static_cast<unsigned char>(v);
        } else {
            dest[0] = static_cast<unsigned char>(v);
            dest[1] = static_cast<unsigned char>(v >> 8);
        }
    }
    void pack_32(unsigned char* dest, uint32_t v) const { pack_n(dest, v, 4); }
    void pack_float(unsigned char* dest, float v) const {
        uint32_t bits;
        // Copies the bit pattern, as a cast would convert the value and lose the fraction.
        std::memcpy(&bits, &v, 4);
        pack_n(dest, bits, 4);
    }
    void pack_double(unsigned char* dest, double v) const {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        pack_n(dest, bits, 8);
    }

    void unpack_16(const unsigned char* src, uint16_t& v) const {
        v = is_big_endian() ? static_cast<uint16_t>((src[0] << 8) | src[1])
                            : static_cast<uint16_t>((src[1] << 8) | src[0]);
    }
    void unpack_32(const unsigned char* src, uint32_t& v) const { v = static_cast<uint32_t>(unpack_n(src, 4)); }
    void unpack_float(const unsigned char* src, float& v) const {
        const uint32_t bits = static_cast<uint32_t>(unpack_n(src, 4));
        std::memcpy(&v, &bits, 4);
    }
    void unpack_double(const unsigned char* src, double& v) const {
        const uint64_t bits = unpack_n(src, 8);
        std::memcpy(&v, &bits, 8);
    }

private:
    void pack_n(unsigned char* dest, uint64_t v, int n) const {
        for (int i = 0; i < n; ++i) {
            // For n of 4 the big endian shifts run 24, 16, 8, 0 and the little endian ones 0, 8,
            // 16, 24, so 0x01020304 starts with 01 or 04.
            const int shift = 8 * (is_big_endian() ? n - 1 - i : i);
            dest[i] = static_cast<unsigned char>(v >> shift);
        }
    }
    uint64_t unpack_n(const unsigned char* src, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const int shift = 8 * (is_big_endian() ? n - 1 - i : i);
            // Widened before the shift, which reaches 56 for 8 bytes and would overflow an int.
            v |= static_cast<uint64_t>(src[i]) << shift;
        }
        return v;
    }

    int32_t order_;
};
