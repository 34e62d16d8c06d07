// The lossless JPEG decoder on arbitrary streams. The first byte picks the
// output form: bit 0 sixteen-bit samples, bit 1 interleaved colour, bit 2 big
// endian.
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/norva_log.h"
#include "imaging/codecs/decompress_entry.h"

namespace {

// Frames larger than this would only measure the machine's memory and time.
bool frame_is_small(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != 0xFF || (data[i + 1] != 0xC0 && data[i + 1] != 0xC1 && data[i + 1] != 0xC3)) continue;
        auto at = [&](size_t k) -> uint32_t { return k < size ? data[k] : 0; };
        const uint32_t lines = (at(i + 5) << 8) | at(i + 6);
        const uint32_t columns = (at(i + 7) << 8) | at(i + 8);
        if (static_cast<uint64_t>(lines) * columns > (1u << 20)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1 || size > (1u << 20) || !frame_is_small(data + 1, size - 1)) return 0;
    const uint8_t form = data[0];
    const uint16_t bits = (form & 1) ? 16 : 8;
    const uint16_t planar = (form & 2) ? 1 : 0;
    const int32_t order = (form & 4) ? 1 : 2;
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(data + 1, static_cast<int32_t>(size - 1), 0));
    std::vector<uint8_t> out(1u << 16);
    norva_ref_ptr<compress_io_destination_class> destination(
        new compress_io_destination_class(out.data(), static_cast<int32_t>(out.size()), 0, 1000, 0));
    ljpgcor1_decompress(source, destination, "LOSSLESS_JPEG", 1, "MONOCHROME2", 0, 0, "1\\1", bits, bits,
                        static_cast<uint16_t>(bits - 1), 0, planar, order, 1024);
    return 0;
}
