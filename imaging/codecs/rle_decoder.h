// DICOM RLE Lossless: a 64-byte header of segment offsets followed by
// PackBits segments, one byte plane each.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/codecs/compress_io.h"

class rle_header : public norva_refable_class {
public:
    rle_header(const uint8_t* frame, uint16_t bits_allocated, uint16_t samples_per_pixel, int32_t frame_length);
    ~rle_header();
    rle_header(const rle_header&) = delete;
    rle_header& operator=(const rle_header&) = delete;

    // 0, or -1 after a logged failure. Afterwards offset(count) is the frame length.
    int32_t read();
    int32_t segment_count() const { return count_; }
    int32_t offset(int32_t i) const { return offsets_[i]; }
    // Bytes of segment i; a segment whose end lies before its start is empty.
    int32_t segment_length(int32_t i) const {
        return offsets_[i + 1] > offsets_[i] ? offsets_[i + 1] - offsets_[i] : 0;
    }
    const uint8_t* segment(int32_t i) const { return frame_ + offsets_[i]; }

private:
    int32_t* offsets_;
    int32_t capacity_;
    int32_t count_;
    const uint8_t* frame_;
    int32_t frame_length_;
    uint16_t samples_per_pixel_;
};

// Decodes one segment into plane_length bytes of output; what a segment that
// ends early does not give is zero. Bytes produced.
int32_t rle_decode_segment(const uint8_t* segment, int32_t segment_length, uint8_t* output, int32_t plane_length);
// The same into every other byte: sample k of the segment lands at output
// + 2k, so that the two byte segments of 16-bit samples are decoded straight
// into their words. The bytes between are not touched. Samples produced.
int32_t rle_decode_segment_strided(const uint8_t* segment, int32_t segment_length, uint8_t* output,
                                   int32_t samples);
// Decodes one segment and writes exactly plane_length bytes to the destination.
int32_t rle_decode_segment_to_destination(const uint8_t* segment, int32_t segment_length,
                                          compress_io_destination_class* destination, int32_t plane_length);

// Memory to memory, with the planes rearranged as asked. 0, or -1.
int32_t rle_decompress_with_planar_conversion(const uint8_t* frame, int32_t frame_length, uint8_t* destination,
                                              int32_t destination_size, uint16_t bits_allocated,
                                              uint16_t samples_per_pixel, const char* photometric, uint16_t rows,
                                              uint16_t columns, uint16_t planar_configuration, uint16_t byte_order);

// Source to destination, for the decompression entry. 0, or -1.
int32_t rle_decompress(const norva_ref_ptr<compress_io_source_class>& source,
                       const norva_ref_ptr<compress_io_destination_class>& destination, const char* algorithm,
                       uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                       const char* pixel_aspect_ratio, uint16_t bits_allocated, uint16_t bits_stored,
                       uint16_t high_bit, uint16_t pixel_representation, uint16_t planar_configuration,
                       int32_t byte_order);
