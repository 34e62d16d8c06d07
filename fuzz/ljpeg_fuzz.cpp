// The lossless JPEG decoder on arbitrary streams. The first byte picks the
// output form: bit 0 sixteen-bit samples, bit 1 interleaved colour, bit 2 big
// endian.
#include "fuzz/fuzz_codec.h"
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>

#include "base/norva_log.h"
#include "imaging/codecs/decompress_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1 || size > (1u << 20)) return 0;
    if (!rq_fuzz_frame_is_small(data + 1, size - 1, rq_fuzz_lossless_frame_marker)) return 0;
    const uint8_t form = data[0];
    const uint16_t bits = (form & 1) ? 16 : 8;
    const uint16_t planar = (form & 2) ? 1 : 0;
    const int32_t order = (form & 4) ? 1 : 2;
    rq_fuzz_codec_io io(data + 1, size - 1, 1u << 16);
    ljpgcor1_decompress(io.source, io.destination, "LOSSLESS_JPEG", 1, "MONOCHROME2", 0, 0, "1\\1", bits, bits,
                        static_cast<uint16_t>(bits - 1), 0, planar, order, 1024);
    return 0;
}
