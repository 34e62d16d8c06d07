// Reading a bundle's index and decoding its pictures.
#include "port/res/bundle.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace port {
namespace res {
namespace {

// Four u32 fields: the magic, the format version, the entry count, and a last one that bundle_read
// leaves unread.
constexpr size_t header_size = 16;
// Six u32 fields (24 bytes) and four u16 fields (8 bytes); the offsets in bundle_read must add up
// to this.
constexpr size_t entry_size = 32;

// Put together byte by byte, so p needs no alignment: 01 02 00 00 gives 0x201.
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The offset is checked first so that size - offset cannot wrap, and the two u32 values are never
// added. With size 100, offset 90 and length 20, 20 <= 10 fails. An empty range at the very end
// passes.
bool inside(size_t size, uint32_t offset, uint32_t length) {
    return offset <= size && length <= size - offset;
}

// libpng wants the struct zeroed and its version set before a read begins. The destructor frees
// the read state on each return path of png_decode.
struct png_image_holder {
    png_image image;
    png_image_holder() {
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~png_image_holder() { png_image_free(&image); }
};

}  // namespace

bool bundle_read(const uint8_t* data, size_t size, std::vector<bundle_entry>* out, std::string* why) {
    if (!data || size < header_size || std::memcmp(data, "RQRB", 4) != 0) {
        *why = "not a bundle";
        return false;
    }
    uint32_t version = u32(data + 4);
    if (version != bundle_format_version) {
        *why = "bundle format " + std::to_string(version) + ", not " + std::to_string(bundle_format_version);
        return false;
    }
    uint32_t count = u32(data + 8);
    // Dividing avoids an overflowing count * entry_size. A block of 112 bytes has room for (112 -
    // 16) / 32 = 3 entries.
    if (count > (size - header_size) / entry_size) {
        *why = "index of " + std::to_string(count) + " entries runs past the bundle's end";
        return false;
    }
    std::vector<bundle_entry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + header_size + static_cast<size_t>(i) * entry_size;
        bundle_entry b;
        uint32_t kind = u32(e);
        uint32_t name_off = u32(e + 8), name_len = u32(e + 12), data_off = u32(e + 16), data_len = u32(e + 20);
        // The range test must come before the cast to entry_kind below; a new kind has to widen
        // it.
        if (kind < 1 || kind > 7 || !inside(size, name_off, name_len) || !inside(size, data_off, data_len)) {
            *why = "entry " + std::to_string(i) + " is malformed";
            return false;
        }
        b.kind = static_cast<entry_kind>(kind);
        b.id = u32(e + 4);
        // Name and data point into the caller's block, which must outlive the entries.
        b.name = std::string_view(reinterpret_cast<const char*>(data) + name_off, name_len);
        b.data = data + data_off;
        b.size = data_len;
        b.w = u16(e + 24);
        b.h = u16(e + 26);
        b.hot_x = u16(e + 28);
        b.hot_y = u16(e + 30);
        // The two sides are equal when both id and name are missing or both are given; exactly one
        // must be present.
        if ((b.id == 0) == b.name.empty() || b.name.find('\0') != std::string_view::npos) {
            *why = "entry " + std::to_string(i) + " has neither an id nor a name, or both";
            return false;
        }
        entries.push_back(b);
    }
    *out = std::move(entries);
    return true;
}

bool png_decode(const uint8_t* data, size_t size, int* w, int* h, std::vector<uint32_t>* out, std::string* why) {
    png_image_holder holder;
    png_image& image = holder.image;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        *why = image.message[0] ? image.message : "not a PNG picture";
        return false;
    }
    // Checked from the header alone, before the pixel buffer is allocated: at most 1024 * 1024 * 4
    // bytes, 4 MiB.
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(max_picture_side) ||
        image.height > static_cast<png_uint_32>(max_picture_side)) {
        *why = "picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " is above " + std::to_string(max_picture_side) + " x " + std::to_string(max_picture_side);
        return false;
    }
    // Bytes blue, green, red, alpha: one 0xAARRGGBB word on a little-endian host.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows. No background colour is needed because the
    // format keeps alpha.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        *why = image.message[0] ? image.message : "the picture cannot be decoded";
        return false;
    }
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    *out = std::move(pixels);
    return true;
}

}  // namespace res
}  // namespace port
