// The libjpeg wrappers on arbitrary streams. The first byte picks the build
// (bit 0: 12-bit), the photometric interpretation and the import decoder.
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/norva_log.h"
#include "imaging/codecs/jpeg_decompress.h"

namespace {

// Frames larger than this would only measure the machine's memory and time.
bool frame_is_small(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i) {
        const uint8_t m = data[i + 1];
        if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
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
    static const struct {
        const char* photometric;
        uint16_t samples;
    } forms[] = {{"MONOCHROME2", 1}, {"RGB", 3}, {"YBR_FULL_422", 3}, {"YBR_FULL", 3},
                 {"CMYK", 4},        {"HSV", 3}, {"OTHER", 1},        {"OTHER", 3}};
    const uint8_t form = data[0];
    const bool twelve = form & 1;
    const auto& f = forms[(form >> 1) & 7];
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(data + 1, static_cast<int32_t>(size - 1), 0));
    std::vector<uint8_t> out(1u << 18);
    norva_ref_ptr<compress_io_destination_class> destination(
        new compress_io_destination_class(out.data(), static_cast<int32_t>(out.size()), 0, 1000, 0));
    if (form & 0x10) {
        uint16_t columns, rows, planar, allocated, stored, high, samples;
        norva_string_class photometric;
        jpeg_decompress_for_import(source, destination, "JPEG", &columns, &rows, &photometric, &planar, 2, &allocated,
                                   &stored, &high, &samples);
    } else {
        jpeg_decompress(source, destination, "JPEG", f.samples, f.photometric, 0, 1024, "1\\1", 1,
                        twelve ? 16 : 8, twelve ? 12 : 8, twelve ? 11 : 7, 0, 0);
    }
    return 0;
}
