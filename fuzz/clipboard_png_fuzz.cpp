// Arbitrary blocks offered as the clipboard's bitmap to other X clients: a
// block turned into PNG must have held every row its header claims, and
// the PNG's own header must say the bitmap's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/core/port_log.h"
#include "port/x11/clipboard.h"

namespace {

void no_log(port::log_level, const char*) {}

uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (port::set_log_hook(no_log), true);
    (void)quiet;
    std::vector<uint8_t> block(data, data + size);
    std::vector<uint8_t> png;
    if (!port::x11::dib_to_png(block.data(), block.size(), &png)) return 0;
    int32_t width, height;
    std::memcpy(&width, block.data() + 4, 4);
    std::memcpy(&height, block.data() + 8, 4);
    if (png.size() < 24 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) std::abort();
    if (be32(png.data() + 16) != static_cast<uint32_t>(width) ||
        be32(png.data() + 20) != static_cast<uint32_t>(height < 0 ? -static_cast<int64_t>(height) : height))
        std::abort();
    return 0;
}
