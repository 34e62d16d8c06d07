/*
 * Routes a JPEG frame to the libjpeg build that suits its bit depth, and holds the colour rules
 * that decoding depends on. Depths beyond 12 bits are clamped first, then the stored bits alone
 * decide between the two wrappers. The photometric lookups and the row packer keep no state
 * between calls. The 4:2:2 test also sizes frames in dicom_decompress.cpp, so the names it accepts
 * and the packed layout have to change together.
 */
#include "imaging/codecs/jpeg_decompress.h"

#include <cstring>

#include "base/norva_log.h"

namespace {

// Each pixel pair becomes four samples, so six pixels give 8 from the loop and 4 from the tail, 12
// in place of 18. The output must not share memory with the row: out[1] would overwrite p[1]
// before that chroma sample is read.
template <class T>
int32_t pack_422(const T* row, T* out, int32_t width) {
    int32_t o = 0;
    int32_t i = 0;
    // In a group of four pixels each pair takes the chroma of one of its own
    // pixels; with smooth upsampling off both pixels of a pair carry the same.
    for (; i + 4 <= width; i += 4) {
        const T* p = row + 3 * i;
        out[o++] = p[0];
        out[o++] = p[3];
        out[o++] = p[1];
        out[o++] = p[2];
        out[o++] = p[6];
        out[o++] = p[9];
        // The second pair takes its chroma from its second pixel, where the first pair used its
        // first.
        out[o++] = p[10];
        out[o++] = p[11];
    }
    if (i + 2 <= width) {
        const T* p = row + 3 * i;
        out[o++] = p[0];
        out[o++] = p[3];
        out[o++] = p[1];
        out[o++] = p[2];
    }
    return o;
}

}  // namespace

int32_t jpeg_pack_422(const uint8_t* row, uint8_t* out, int32_t width) { return pack_422(row, out, width); }
int32_t jpeg_pack_422(const int16_t* row, int16_t* out, int32_t width) { return pack_422(row, out, width); }

// The match is exact and case-sensitive. Both outputs keep their old values when the result is
// false.
bool jpeg_colour_of_photometric(const char* photometric, int32_t* colour_space, int32_t* components) {
    static const struct {
        const char* text;
        int32_t colour_space;
        int32_t components;
    } table[] = {
        {"RGB", JPEG_CS_RGB, 3},
        {"YBR_FULL", JPEG_CS_YCBCR, 3},
        {"YBR_FULL_422", JPEG_CS_YCBCR, 3},
        {"YBR_PARTIAL_422", JPEG_CS_YCBCR, 3},
        {"MONOCHROME1", JPEG_CS_GRAYSCALE, 1},
        {"MONOCHROME2", JPEG_CS_GRAYSCALE, 1},
        {"HSV", JPEG_CS_UNKNOWN, 3},
        {"ARGB", JPEG_CS_UNKNOWN, 4},
        {"CMYK", JPEG_CS_CMYK, 4},
    };
    const char* text = photometric ? photometric : "";
    for (const auto& row : table) {
        if (std::strcmp(text, row.text) == 0) {
            *colour_space = row.colour_space;
            *components = row.components;
            return true;
        }
    }
    return false;
}

// With three samples per pixel, dicom_decompress.cpp expects such a frame to decode to two thirds
// of its size: 512 x 512 at 8 bits gives 524288 bytes, not 786432.
bool jpeg_photometric_is_422(const char* photometric) {
    const char* text = photometric ? photometric : "";
    return std::strcmp(text, "YBR_FULL_422") == 0 || std::strcmp(text, "YBR_PARTIAL_422") == 0;
}

int32_t jpeg_decompress(const norva_ref_ptr<compress_io_source_class>& source_in,
                        const norva_ref_ptr<compress_io_destination_class>& destination_in, const char* algorithm,
                        uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                        const char* pixel_aspect_ratio, int32_t byte_order, uint16_t bits_allocated,
                        uint16_t bits_stored, uint16_t high_bit, uint16_t pixel_representation,
                        uint16_t planar_configuration) {
    static const char name[] = "jpeg_decompress";
    norva_ref_ptr<compress_io_source_class> source = source_in;
    norva_ref_ptr<compress_io_destination_class> destination = destination_in;
    if (bits_stored > 12) {
        norva_log_info() << name << ": cannot support " << bits_stored << " bits stored"
                         << ", will assume that the data is actually 12 bits stored"
                         << ", will attempt to decompress the data" << norva_log_eol;
        bits_stored = 12;
    }
    if (high_bit > 11) {
        norva_log_info() << name << ": cannot support high bit " << high_bit
                         << ", will assume that the data is actually high bit 11"
                         << ", will attempt to decompress the data" << norva_log_eol;
        high_bit = 11;
    }
    if (std::strcmp(algorithm ? algorithm : "", "JPEG") != 0) {
        norva_log_error() << name << ": cannot support " << (algorithm ? algorithm : "") << " algorithm"
                          << norva_log_eol;
        return 2;
    }
    // Stored bits decide, not allocated ones: 8 stored in 16 allocated goes to the 8-bit build,
    // while 9 to 12, and 16 clamped to 12 above, go to the 12-bit one.
    if (bits_stored <= 8)
        return jpeg_8bit::jpeg_decompress_xx(source, destination, algorithm, samples_per_pixel, photometric, rows,
                                             columns, pixel_aspect_ratio, byte_order, bits_allocated);
    return jpeg_12bit::jpeg_decompress_xx(source, destination, algorithm, samples_per_pixel, photometric, rows,
                                          columns, pixel_aspect_ratio, byte_order, bits_allocated);
}
