// The front door of the image codecs: transfer syntax to compression kind,
// one compressed frame to its decoder, and the lossless JPEG driver.
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_refable.h"
#include "imaging/codecs/compress_io.h"

enum {
    COMPRESSION_KIND_UNKNOWN = 0,
    COMPRESSION_KIND_NATIVE = 1,
    COMPRESSION_KIND_RLE = 2,
    COMPRESSION_KIND_LOSSLESS_JPEG = 3,
    COMPRESSION_KIND_JPEG = 4,
    COMPRESSION_KIND_WAVELET = 5,
};

// The lossless decode found both layouts of difference category 16 and must be run again.
enum { LJPG_DECODE_AGAIN = 17 };

int32_t compression_kind_of_transfer_syntax(const char* transfer_syntax_uid);
// The name of a transfer syntax whose pixels no decoder here reads, to tell
// a user: its family ("JPEG-LS", "JPEG 2000", "MPEG", ...) or else its UID.
// Empty for the syntaxes that are decoded here or need no decoding.
std::string undecodable_transfer_syntax_name(const char* transfer_syntax_uid);

// 0 decoded, -1 failure.
int32_t decompress_frame(const char* transfer_syntax_uid, const norva_ref_ptr<compress_io_source_class>& source,
                         const norva_ref_ptr<compress_io_destination_class>& destination,
                         uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                         const char* pixel_aspect_ratio, uint16_t bits_allocated, uint16_t bits_stored,
                         uint16_t high_bit, uint16_t pixel_representation, uint16_t planar_configuration,
                         int32_t byte_order);

// One lossless JPEG frame, decoded again with the standard category-16 layout
// when the first pass saw both. 0 decoded, -1 failure.
int32_t ljpgcor1_decompress(const norva_ref_ptr<compress_io_source_class>& source,
                            const norva_ref_ptr<compress_io_destination_class>& destination, const char* algorithm,
                            uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                            const char* pixel_aspect_ratio, uint16_t bits_allocated, uint16_t bits_stored,
                            uint16_t high_bit, uint16_t pixel_representation, uint16_t planar_configuration,
                            int32_t byte_order, int32_t input_buffer_size);

// One lossy 8-bit JPEG frame from memory into memory in the planar
// configuration wanted, the DICOM 4:2:2 forms at their stored chroma
// resolution. 0 decoded, else failure.
int32_t jpeg_kit_decompress(const uint8_t* jpeg, int32_t jpeg_size, uint8_t* output, int32_t output_size,
                            uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                            uint16_t planar_configuration);

// One pass of the lossless decoder: 0, -1, or LJPG_DECODE_AGAIN.
int32_t decompress(const norva_ref_ptr<compress_io_source_class>& source,
                   const norva_ref_ptr<compress_io_destination_class>& destination, uint16_t bits_allocated,
                   uint16_t planar_configuration, int32_t byte_order, int32_t input_buffer_size, int32_t retry);
