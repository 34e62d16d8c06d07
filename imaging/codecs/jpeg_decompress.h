// Lossy and extended JPEG through libjpeg, in an 8-bit and a 12-bit build of
// the library, and JPEG files for image import. Results: 0 decoded, 1 failure,
// 2 algorithm not supported.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/codecs/compress_io.h"

int32_t jpeg_decompress(const norva_ref_ptr<compress_io_source_class>& source,
                        const norva_ref_ptr<compress_io_destination_class>& destination, const char* algorithm,
                        uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                        const char* pixel_aspect_ratio, int32_t byte_order, uint16_t bits_allocated,
                        uint16_t bits_stored, uint16_t high_bit, uint16_t pixel_representation,
                        uint16_t planar_configuration);

// The wrapper, once per libjpeg build: samples of up to 8 bits, and of 9 to 12.
#define RQ_JPEG_DECOMPRESS_XX_DECLARATION                                                                      \
    int32_t jpeg_decompress_xx(const norva_ref_ptr<compress_io_source_class>& source,                           \
                               const norva_ref_ptr<compress_io_destination_class>& destination,                 \
                               const char* algorithm, uint16_t samples_per_pixel, const char* photometric,      \
                               uint16_t rows, uint16_t columns, const char* pixel_aspect_ratio,                 \
                               int32_t byte_order, uint16_t bits_allocated)
namespace jpeg_8bit {
RQ_JPEG_DECOMPRESS_XX_DECLARATION;
}
namespace jpeg_12bit {
RQ_JPEG_DECOMPRESS_XX_DECLARATION;
}

// Decodes a JPEG file into 8-bit greyscale or RGB pixels and describes them.
// A stream whose frame header states a side past jpeg_import_max_side (an
// image's rows and columns) or more decoded bytes than jpeg_import_max_bytes
// is refused (1, logged) before anything is decoded.
constexpr uint32_t jpeg_import_max_side = 32767;
constexpr uint64_t jpeg_import_max_bytes = uint64_t{256} << 20;
int32_t jpeg_decompress_for_import(const norva_ref_ptr<compress_io_source_class>& source,
                                   const norva_ref_ptr<compress_io_destination_class>& destination,
                                   const char* algorithm, uint16_t* columns, uint16_t* rows,
                                   norva_string_class* photometric, uint16_t* planar_configuration,
                                   int32_t byte_order, uint16_t* bits_allocated, uint16_t* bits_stored,
                                   uint16_t* high_bit, uint16_t* samples_per_pixel);

// Shared by both builds. libjpeg's colour space numbers, which both builds share.
enum { JPEG_CS_UNKNOWN = 0, JPEG_CS_GRAYSCALE = 1, JPEG_CS_RGB = 2, JPEG_CS_YCBCR = 3, JPEG_CS_CMYK = 4 };
// The colour space and component count a photometric interpretation asks for;
// false when the text is not in the table (the stream's own then apply).
bool jpeg_colour_of_photometric(const char* photometric, int32_t* colour_space, int32_t* components);
bool jpeg_photometric_is_422(const char* photometric);
// Packs a row of (Y, Cb, Cr) samples to 4:2:2 (Y Y Cb Cr per pixel pair);
// the number of samples written.
int32_t jpeg_pack_422(const uint8_t* row, uint8_t* out, int32_t width);
int32_t jpeg_pack_422(const int16_t* row, int16_t* out, int32_t width);
