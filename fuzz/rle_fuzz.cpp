// Both RLE entry points on arbitrary frames. The first four bytes pick rows,
// columns, samples and bits, the photometric interpretation, planar
// configuration and byte order.
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/norva_log.h"
#include "imaging/codecs/rle_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // Four bytes alone are accepted and give a frame of length 0.
    if (size < 4 || size > (1u << 20)) return 0;
    static const char* const photometrics[] = {"MONOCHROME2", "RGB", "YBR_FULL_422", "YBR_PARTIAL_422",
                                               "rgb",         "YBR_FULL", "", "MONOCHROME1"};
    static const uint16_t samples_choices[] = {1, 3, 4, 2};
    static const uint16_t bits_choices[] = {8, 16, 8, 12};
    // Adding one gives 1 to 256, so neither dimension is ever zero.
    const uint16_t rows = static_cast<uint16_t>(data[0] + 1);
    const uint16_t columns = static_cast<uint16_t>(data[1] + 1);
    // The third byte holds both choices: 0x05 has low bits 1, for 3 samples, and next bits 1, for
    // 16 bits.
    const uint16_t samples = samples_choices[data[2] & 3];
    const uint16_t bits = bits_choices[(data[2] >> 2) & 3];
    const char* photometric = photometrics[data[3] & 7];
    const uint16_t planar = (data[3] >> 3) & 1;
    const uint16_t order = ((data[3] >> 4) & 1) ? 1 : 2;
    const uint8_t* frame = data + 4;
    const int32_t length = static_cast<int32_t>(size - 4);

    // Bits are rounded up to whole bytes, so 12 take two. The largest frame, 256 x 256 x 4 x 2, is
    // 524288 bytes and fits the type.
    const int32_t needed = rows * columns * samples * ((bits + 7) / 8);
    // Sometimes a byte short, to reach the size check.
    const int32_t room = ((data[3] >> 5) & 1) ? needed - 1 : needed;
    // A one-byte frame cut short leaves no room at all. The vector still gets one byte, so that
    // there is a valid pointer to pass, while the decoder is told 0.
    std::vector<uint8_t> out(static_cast<size_t>(room > 0 ? room : 1));
    rle_decompress_with_planar_conversion(frame, length, out.data(), room, bits, samples, photometric, rows, columns,
                                          planar, order);

    // The second entry point reads the same frame from its start, but always with the full output
    // size.
    norva_ref_ptr<compress_io_source_class> source(new compress_io_source_class(frame, length, 0));
    // Declared before the destination, which is given its memory, so that it is destroyed after
    // it.
    std::vector<uint8_t> stream_out(static_cast<size_t>(needed));
    norva_ref_ptr<compress_io_destination_class> destination(
        new compress_io_destination_class(stream_out.data(), needed, 0, 1000, 0));
    rle_decompress(source, destination, "RLE", samples, photometric, rows, columns, "1\\1", bits, bits,
                   static_cast<uint16_t>(bits - 1), 0, planar, order);
    return 0;
}
