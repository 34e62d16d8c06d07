// One frame of encapsulated pixel data decoded into a caller's buffer: the
// codec picked by the transfer syntax, the frame's bytes taken whole (or
// streamed, for lossless JPEG) from the image's encapsulated-frame object,
// and for RLE and 8-bit lossy JPEG the pixel layout of what was decoded.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "imaging/codecs/compress_io.h"
#include "imaging/pixels/encapsulated_frames.h"
#include "imaging/pixels/ip_returned_data.h"

// Streams one frame's bytes to a decoder through a frame cursor.
class encapsulated_frame_source_class : public compress_io_source_class {
public:
    encapsulated_frame_source_class(int32_t frame_number, is_pixel_data_window_class* window,
                                    encapsulated_multiframe_class* frames);
    ~encapsulated_frame_source_class() override;

    // What read_frame_data gives, the bytes copied into buffer.
    int32_t read_compress_io_data(void* buffer, int32_t count) override;
    // Not known ahead: -1.
    int32_t get_source_size() override { return -1; }

private:
    norva_ref_ptr<encapsulated_multiframe_class> frames_;
    encapsulated_frame_cursor cursor_;
};

// The photometric interpretation, sample depth and planar configuration
// (in/out: kept for grey and palette colour) the decoders are told for data
// described as returned data. Always 0.
int decoded_photometric_interpretation(const ip_returned_data_class& data, norva_string_class* photometric,
                                       int32_t* bits_stored, int32_t* high_bit, int32_t* is_signed,
                                       int32_t* planar_configuration);

// Frame frame_index (from 0) into output. 0 or -1. destination_made is set
// once the output destination exists; layout_found with the data and planar
// types of what RLE and 8-bit lossy JPEG decoded.
int decompress_encapsulated_pixel_data(int32_t frame_index, const char* transfer_syntax,
                                       const ip_returned_data_class& data, encapsulated_multiframe_class* frames,
                                       is_pixel_data_window_class* window, uint8_t* output, int32_t output_size,
                                       int32_t* destination_made, int32_t streaming, int32_t lossless_buffer_size,
                                       int32_t force_planar, int32_t* layout_found, int32_t* data_type,
                                       int32_t* planar_type);
