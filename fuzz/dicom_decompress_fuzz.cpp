// Whole data objects decoded to native pixel data. The first five bytes pick
// rows, columns, samples, bits, planar configuration, photometric
// interpretation, frame count and transfer syntax (the wavelet one when the
// fourth byte's top bit is set); the rest is the value of an encapsulated
// Pixel Data element, items and all. Decoding as the object is written must
// give the bytes of the whole decode whenever that succeeds.
#include "fuzz/fuzz_codec.h"
#include "fuzz/fuzz_quiet.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/norva_io.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "imaging/codecs/dicom_decompress.h"

namespace {

void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

void element(std::string& s, uint16_t element_number, const char* vr, const std::string& value) {
    put16(s, 0x0028);
    put16(s, element_number);
    s += vr;
    put16(s, static_cast<uint32_t>(value.size()));
    s += value;
}

std::string us(uint16_t v) {
    std::string s;
    put16(s, v);
    return s;
}

// What an object writes, kept in memory.
class string_sink : public norva_io_class {
public:
    int32_t write(const void* data, int32_t n) override {
        bytes.append(static_cast<const char*>(data), static_cast<size_t>(n));
        return n;
    }
    std::string bytes;
};

std::string padded(std::string text) {
    if (text.size() % 2) text += ' ';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 5 || size > (1u << 20)) return 0;
    if (!rq_fuzz_frame_is_small(data + 5, size - 5, rq_fuzz_any_frame_marker)) return 0;
    if (!rq_fuzz_wavelet_is_small(data + 5, size - 5)) return 0;
    static const char* const syntaxes[] = {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.57",
                                           "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51"};
    static const char* const photometrics[] = {"MONOCHROME2", "RGB", "YBR_FULL_422", "YBR_FULL"};
    const uint16_t rows = static_cast<uint16_t>(data[0] + 1);
    const uint16_t columns = static_cast<uint16_t>(data[1] + 1);
    const uint16_t samples = (data[2] & 1) ? 3 : 1;
    const uint16_t bits_allocated = (data[2] & 2) ? 16 : 8;
    const uint16_t bits_stored = (data[2] & 2) ? ((data[2] & 4) ? 16 : 12) : 8;
    const uint16_t planar = (data[2] >> 3) & 1;
    const char* photometric = photometrics[(data[2] >> 4) & 3];
    const int32_t frames = (data[3] & 3) + 1;
    // The top bit of the frame count's byte asks for the wavelet syntax.
    const char* syntax = (data[3] & 0x80) ? "1.2.840.806417.3500.30.2" : syntaxes[data[4] % 5];

    std::string bytes;
    element(bytes, 0x0002, "US", us(samples));
    element(bytes, 0x0004, "CS", padded(photometric));
    element(bytes, 0x0006, "US", us(planar));
    element(bytes, 0x0008, "IS", padded(std::to_string(frames)));
    element(bytes, 0x0010, "US", us(rows));
    element(bytes, 0x0011, "US", us(columns));
    element(bytes, 0x0100, "US", us(bits_allocated));
    element(bytes, 0x0101, "US", us(bits_stored));
    element(bytes, 0x0102, "US", us(static_cast<uint16_t>(bits_stored - 1)));
    element(bytes, 0x0103, "US", us(0));
    put16(bytes, 0x7FE0);
    put16(bytes, 0x0010);
    bytes += "OB";
    put16(bytes, 0);
    put32(bytes, 0xFFFFFFFFu);
    bytes.append(reinterpret_cast<const char*>(data + 5), size - 5);

    dicom_data_class object(DICOM_LITTLE_ENDIAN, DICOM_EXPLICIT_VR);
    object.get_own_list()->first_segment()->ref->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    norva_string_class new_syntax;
    if (dicom_decompress(syntax, new_syntax, object) != 0) return 0;
    dicom_data_class streamed(DICOM_LITTLE_ENDIAN, DICOM_EXPLICIT_VR);
    streamed.get_own_list()->first_segment()->ref->pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (dicom_decompress_on_write(syntax, new_syntax, streamed) != 0) std::abort();
    string_sink whole, produced;
    if (object.write(whole, 16384) != 0 || streamed.write(produced, 16384) != 0 || whole.bytes != produced.bytes)
        std::abort();
    return 0;
}
