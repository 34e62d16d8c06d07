// The Huffman-table field of wavelet blocks and the symbols coded with it.
// Byte 0 picks the Huffman version (bits 0-2: 0, 2, 4, 8, 16), whether the
// field is compacted (bit 3) and the q factor (bits 4-7); bytes 1 and 2 give
// the field's length, which the field follows; the rest is coded data.
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/codecs/wavelet_entropy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 3 || size > (1u << 20)) return 0;
    static const int32_t versions[] = {0, 2, 4, 8, 16, 16, 8, 4};
    const int32_t version = versions[data[0] & 7];
    const bool compacted = (data[0] & 8) != 0;
    const int32_t q = data[0] >> 4;
    size_t length = static_cast<size_t>(data[1] | (data[2] << 8));
    if (length > size - 3) length = size - 3;
    const uint8_t* field = data + 3;
    std::vector<uint8_t> tree(field, field + length);
    if (compacted && wavelet_expand_table(field, static_cast<int32_t>(length), 1, &tree) != 0) return 0;
    const huffman_decode decoder(tree.data(), static_cast<int32_t>(tree.size()), version, q, q >= 2 ? 2 : 0);
    if (decoder.status() != 0) return 0;
    const uint8_t* coded = field + length;
    const size_t coded_length = size - 3 - length;
    std::vector<uint16_t> symbols(4096);
    decoder.decode(coded, static_cast<int64_t>(coded_length), symbols.data(), static_cast<int32_t>(symbols.size()));
    std::vector<int16_t> coefficients(8192);
    run_length_decode_zeros(symbols.data(), static_cast<int32_t>(symbols.size()), coefficients.data(),
                            static_cast<int32_t>(coefficients.size()), version);
    return 0;
}
