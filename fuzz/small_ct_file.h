// A small 12-bit CT as the bytes of a DICOM file (explicit little
// endian), for targets and benchmarks that fetch through the image server:
// a ramp of stored values from 800 up.
#pragma once
#include <cstdint>
#include <string>

namespace rq_small_ct_detail {
inline void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
// Short explicit form with a 16-bit length: vr needs two characters, and value must come already
// padded to an even length and stay under 65536 bytes.
inline void element(std::string& s, uint16_t group, uint16_t number, const char* vr, const std::string& value) {
    put16(s, group);
    put16(s, number);
    s.append(vr, 2);
    put16(s, static_cast<uint16_t>(value.size()));
    s += value;
}
inline std::string us(uint16_t v) {
    std::string s;
    put16(s, v);
    return s;
}
}  // namespace rq_small_ct_detail

inline std::string rq_small_ct_file(int columns, int rows) {
    using namespace rq_small_ct_detail;
    std::string f(128, '\0');
    f += "DICM";
    // The UID has 19 characters, so one zero byte makes the length even; it is added as a char
    // because a C string would end before it.
    element(f, 0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
    element(f, 0x0008, 0x0016, "UI", std::string("1.2.840.10008.5.1.4.1.1.2") + '\0');
    element(f, 0x0008, 0x0018, "UI", std::string("1.2.3.4") + '\0');
    element(f, 0x0008, 0x0060, "CS", "CT");
    element(f, 0x0028, 0x0002, "US", us(1));
    element(f, 0x0028, 0x0004, "CS", "MONOCHROME2 ");
    element(f, 0x0028, 0x0010, "US", us(static_cast<uint16_t>(rows)));
    element(f, 0x0028, 0x0011, "US", us(static_cast<uint16_t>(columns)));
    element(f, 0x0028, 0x0100, "US", us(16));
    element(f, 0x0028, 0x0101, "US", us(12));
    element(f, 0x0028, 0x0102, "US", us(11));
    element(f, 0x0028, 0x0103, "US", us(0));
    // OW takes two reserved bytes and a 32-bit length, which element() does not write. For 512 by
    // 512 the length is 524288, or 0x80000: low half 0, then high half 8.
    put16(f, 0x7fe0);
    put16(f, 0x0010);
    f += "OW";
    put16(f, 0);
    const uint32_t bytes = static_cast<uint32_t>(columns * rows * 2);
    put16(f, static_cast<uint16_t>(bytes & 0xFFFF));
    put16(f, static_cast<uint16_t>(bytes >> 16));
    // Column plus row, wrapped at 400, stays within 800 to 1199 and so within 12 bits: row 0 has
    // 1199 at column 399 and 800 again at column 400.
    for (int i = 0; i < columns * rows; ++i) put16(f, static_cast<uint16_t>(800 + (i % columns + i / columns) % 400));
    return f;
}
