// The bundle a module carries: one byte block written by
// scripts/make-bundle.py (little-endian):
//   "RQRB", format version, entry count, 0              (u32 each)
//   per entry: kind, id, name offset, name length, data offset, data length
//              (u32 each), width, height, hot spot x, hot spot y (u16 each)
//   then names and data, offsets counted from the block's start.
// A language library may be dropped in by a site, so every field is checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace port {
namespace res {

constexpr uint32_t bundle_format_version = 1;
constexpr int max_picture_side = 1024;

enum class entry_kind : uint32_t {
    bitmap = 1,
    icon = 2,
    cursor = 3,
    string = 4,
    dialog = 5,
    accelerators = 6,  // data: (flags, key, command) as three u16 per entry
    version = 7,       // name: the value's name; data: the value
};

struct bundle_entry {
    entry_kind kind = entry_kind::string;
    uint32_t id = 0;        // 0 for a named entry
    std::string_view name;  // empty for an entry with an id
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint16_t w = 0, h = 0, hot_x = 0, hot_y = 0;
};

// Reads the index; false with what is wrong (nothing is taken then).
bool bundle_read(const uint8_t* data, size_t size, std::vector<bundle_entry>* out, std::string* why);

// Decodes a PNG into 0xAARRGGBB pixels, rows top first; false with what is
// wrong for a corrupt or truncated picture or one above 1024 x 1024 (refused
// before its pixels are decoded).
bool png_decode(const uint8_t* data, size_t size, int* w, int* h, std::vector<uint32_t>* out, std::string* why);

}  // namespace res
}  // namespace port
