// Whole wavelet streams decoded to native pixels. The first byte picks the
// planar configuration (bit 0) and the output byte order (bit 1); the rest is
// the stream.
#include "fuzz/fuzz_codec.h"
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>

#include "imaging/codecs/wavelet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 2 || size > (1u << 20)) return 0;
    // Small images keep the runs quick; the code paths are the same.
    if (!rq_fuzz_wavelet_is_small(data + 1, size - 1, int64_t(1) << 16)) return 0;
    const uint16_t planar = data[0] & 1;
    const int32_t byte_order = (data[0] & 2) ? 1 : 2;
    rq_fuzz_codec_io io(data + 1, size - 1, 3u << 16);
    norva_ref_ptr<wavelet_compress> codec(new wavelet_compress);
    codec->wavelet_to_raw(io.source, io.destination, planar, byte_order);
    return 0;
}
