// The libjpeg wrappers on arbitrary streams. The first byte picks the build
// (bit 0: 12-bit), the photometric interpretation and the import decoder.
#include "fuzz/fuzz_codec.h"
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>

#include "base/norva_log.h"
#include "imaging/codecs/jpeg_decompress.h"

// Only the stream after the first byte reaches a decoder, so the size test asks for at least that
// one byte before data[0] and data + 1 are used.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1 || size > (1u << 20)) return 0;
    if (!rq_fuzz_frame_is_small(data + 1, size - 1, rq_fuzz_any_frame_marker)) return 0;
    static const struct {
        const char* photometric;
        uint16_t samples;
    } forms[] = {{"MONOCHROME2", 1}, {"RGB", 3}, {"YBR_FULL_422", 3}, {"YBR_FULL", 3},
                 {"CMYK", 4},        {"HSV", 3}, {"OTHER", 1},        {"OTHER", 3}};
    const uint8_t form = data[0];
    const bool twelve = form & 1;
    // Bits 1 to 3 pick the row. A first byte of 0x05 gives twelve = true and row 2, YBR_FULL_422
    // with 3 samples.
    const auto& f = forms[(form >> 1) & 7];
    rq_fuzz_codec_io io(data + 1, size - 1, 1u << 18);
    // Bit 4 picks the import decoder, which reports the picture's form through its out parameters,
    // so f and twelve go unused there.
    if (form & 0x10) {
        uint16_t columns, rows, planar, allocated, stored, high, samples;
        norva_string_class photometric;
        jpeg_decompress_for_import(io.source, io.destination, "JPEG", &columns, &rows, &photometric, &planar, 2,
                                   &allocated, &stored, &high, &samples);
    } else {
        // The high bit is one below the stored bits: 16/12/11 or 8/8/7.
        jpeg_decompress(io.source, io.destination, "JPEG", f.samples, f.photometric, 0, 1024, "1\\1", 1,
                        twelve ? 16 : 8, twelve ? 12 : 8, twelve ? 11 : 7, 0, 0);
    }
    return 0;
}
