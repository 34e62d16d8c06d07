/*
 * Decodes one compressed frame into a caller's buffer with the codec that belongs to the transfer
 * syntax. The returned-data description is first turned into the terms the decoders take
 * (photometric string, depth, sign, planar configuration). The frame's bytes then reach the
 * decoder whole or through a streaming source that pulls them from the encapsulated-frame object
 * on demand. RLE and one-byte JPEG write straight to the output buffer and have their pixel layout
 * derived afterwards; the other codecs go through source and destination objects.
 */
#include "imaging/server/fragment_decompress.h"

#include <cstring>

#include "base/norva_byte_order.h"
#include "base/norva_log.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "imaging/codecs/rle_decoder.h"
#include "imaging/codecs/wavelet_codec.h"
#include "imaging/pixels/xdisplay_types.h"

namespace {

// Handed to the JPEG decoders in place of a pixel aspect ratio, which they
// do not read.
const char k_fixed_constant[] = "\x31\x01";

// Clamps to the 16-bit range the decoders take, where a plain cast would wrap: -5 becomes 0 and
// 70000 becomes 65535, not 4464.
uint16_t dimension(int32_t v) { return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v); }

}  // namespace

// The base class gets no buffer, size or position, because the bytes come through
// read_compress_io_data and the cursor remembers how far the frame has been read.
encapsulated_frame_source_class::encapsulated_frame_source_class(int32_t frame_number,
                                                                 is_pixel_data_window_class* window,
                                                                 encapsulated_multiframe_class* frames)
    : compress_io_source_class(nullptr, 0, 0), frames_(frames), cursor_(frame_number, window) {}

encapsulated_frame_source_class::~encapsulated_frame_source_class() = default;

int32_t encapsulated_frame_source_class::read_compress_io_data(void* buffer, int32_t count) {
    if (!frames_ || !buffer) return -1;
    const uint8_t* data = nullptr;
    norva_ref_ptr<malloc_memory_class> scratch;
    // scratch is declared outside the copy so that a buffer handed back in it lives until memcpy
    // is done. Zero and negative results go back to the decoder unchanged, with buffer untouched.
    const int32_t got = frames_->read_frame_data(cursor_, count, &data, scratch);
    if (got > 0) std::memcpy(buffer, data, static_cast<size_t>(got));
    return got;
}

int decoded_photometric_interpretation(const ip_returned_data_class& data, norva_string_class* photometric,
                                       int32_t* bits_stored, int32_t* high_bit, int32_t* is_signed,
                                       int32_t* planar_configuration) {
    *is_signed = data.pixel_representation != 0 ? 1 : 0;
    // Depth follows from the bytes per sample alone: one byte gives 8 bits stored and high bit 7,
    // and two bytes give 12 and 11.
    const bool wide = data.bytes_per_plane_per_pixel > 1;
    *bits_stored = wide ? 12 : 8;
    *high_bit = wide ? 11 : 7;
    // Palette and grey data return without writing planar_configuration, so the caller must set it
    // beforehand; decompress_encapsulated_pixel_data starts it at 0.
    if (data.data_type == XDISPLAY_PSEUDOCOLOR) {
        *photometric = "PALETTE COLOR";
        return 0;
    }
    if (data.data_type != XDISPLAY_RGB) {
        *photometric = "MONOCHROME2";
        return 0;
    }
    // BGR and ABGR orders share the strings of RGB and ARGB, so the component order is not passed
    // on. XDISPLAY_YBR_FULL_422_SEPARATE, for example, gives "YBR_FULL_422" with configuration 1.
    static const struct {
        int32_t planar;
        const char* photometric;
        int32_t configuration;
    } forms[] = {
        {XDISPLAY_RGB_INTERLEAVED, "RGB", 0},
        {XDISPLAY_BGR_INTERLEAVED, "RGB", 0},
        {XDISPLAY_ARGB_INTERLEAVED, "ARGB", 0},
        {XDISPLAY_ABGR_INTERLEAVED, "ARGB", 0},
        {XDISPLAY_YBR_FULL_SEPARATE, "YBR_FULL", 1},
        {XDISPLAY_YBR_FULL_422_INTERLEAVED, "YBR_FULL_422", 0},
        {XDISPLAY_YBR_PARTIAL_422_INTERLEAVED, "YBR_PARTIAL_422", 0},
        {XDISPLAY_NO_PLANAR_TYPE, "RGB", 1},
        {XDISPLAY_YBR_FULL_INTERLEAVED, "YBR_FULL", 0},
        {XDISPLAY_YBR_FULL_422_SEPARATE, "YBR_FULL_422", 1},
        {XDISPLAY_YBR_PARTIAL_422_SEPARATE, "YBR_PARTIAL_422", 1},
    };
    *photometric = "RGB";
    *planar_configuration = 1;
    // A planar type without a row, such as XDISPLAY_RGB_SEPARATE, keeps the "RGB" and 1 set just
    // above.
    for (const auto& f : forms) {
        if (f.planar != data.planar_type) continue;
        *photometric = f.photometric;
        *planar_configuration = f.configuration;
        break;
    }
    return 0;
}

int decompress_encapsulated_pixel_data(int32_t frame_index, const char* transfer_syntax,
                                       const ip_returned_data_class& data, encapsulated_multiframe_class* frames,
                                       is_pixel_data_window_class* window, uint8_t* output, int32_t output_size,
                                       int32_t* destination_made, int32_t streaming, int32_t lossless_buffer_size,
                                       int32_t force_planar, int32_t* layout_found, int32_t* data_type,
                                       int32_t* planar_type) {
    static const char name[] = "decompress_encapsulated_pixel_data";
    *layout_found = 0;
    const int32_t kind = compression_kind_of_transfer_syntax(transfer_syntax);
    // Callers count frames from 0, the encapsulated-frame object from 1.
    const int32_t frame_number = frame_index + 1;
    if (!frames) {
        norva_log_error() << name << ": can't get frame from 1: " << frame_number << norva_log_eol;
        return -1;
    }

    // The frame's bytes: streamed, or whole (in the window, or the scratch
    // buffer, which lives until the decoder is done).
    norva_ref_ptr<compress_io_source_class> source;
    norva_ref_ptr<malloc_memory_class> scratch;
    const uint8_t* frame = nullptr;
    int32_t frame_size = 0;
    int32_t first_position = 0;
    // Streaming is honoured for lossless JPEG only. RLE and one-byte JPEG read through the frame
    // pointer, which stays null on this branch.
    if (kind == COMPRESSION_KIND_LOSSLESS_JPEG && streaming) {
        source = new encapsulated_frame_source_class(frame_number, window, frames);
    } else {
        int32_t count = 0;
        array_storage_class<int32_t> positions, lengths;
        if (frames->get_frame_data(frame_number, window, &frame, &count, positions, lengths, scratch) != 0) {
            norva_log_error() << name << ": can't get frame from 1: " << frame_number << norva_log_eol;
            return -1;
        }
        first_position = positions[0];
        // The size runs from the start of the first fragment to the end of the last, so it
        // includes whatever lies between them. Fragments at 100 and 608 with lengths 500 and 300
        // give 608 + 300 - 100 = 808, though they hold 800 bytes.
        frame_size = count == 1 ? lengths[0] : positions[count - 1] + lengths[count - 1] - positions[0];
        norva_log_debug() << name << ": finished reading frame_from_1 " << frame_number << " of size " << frame_size
                          << " with " << count << " fragments." << norva_log_eol;
        source = new compress_io_source_class(frame, frame_size, first_position);
    }
    // Once this exists destination_made is 1 and stays so if decoding fails; it tells that
    // decoding was reached, not that it worked.
    norva_ref_ptr<compress_io_destination_class> destination(
        new compress_io_destination_class(output, output_size, 0, 10000, 0));
    destination->set_truncate_on_overflow();
    *destination_made = 1;

    norva_string_class photometric;
    int32_t bits_stored = 0, high_bit = 0, is_signed = 0, planar = 0;
    decoded_photometric_interpretation(data, &photometric, &bits_stored, &high_bit, &is_signed, &planar);
    // force_planar changes only what RLE and one-byte JPEG are asked for, and the layout derived
    // for them. The other codecs are given planar, the configuration of the returned data.
    const int32_t wanted = force_planar ? 1 : planar;
    const uint16_t samples = dimension(data.num_planes);
    const uint16_t rows = dimension(data.height);
    const uint16_t columns = dimension(data.width);
    const uint16_t bits_allocated = dimension(8 * data.bytes_per_plane_per_pixel);
    const int32_t host = norva_host_byte_order;

    int32_t result = -1;
    bool derive_layout = false;
    switch (kind) {
        case COMPRESSION_KIND_RLE:
            result = rle_decompress_with_planar_conversion(frame + first_position, frame_size, output, output_size,
                                                           bits_allocated, samples, photometric.c_str(), rows,
                                                           columns, dimension(wanted), static_cast<uint16_t>(host));
            derive_layout = true;
            break;
        case COMPRESSION_KIND_LOSSLESS_JPEG:
            // The lossless driver's flag asks for colour-by-plane output when
            // it is 0, the reverse of the configuration's meaning: passed as
            // it is, colour would come out in the other layout than the one
            // the returned data describes.
            result = ljpgcor1_decompress(source, destination, "LOSSLESS_JPEG", samples, photometric.c_str(), rows,
                                         columns, k_fixed_constant, bits_allocated, dimension(bits_stored),
                                         dimension(high_bit), dimension(is_signed), planar != 0 ? 0 : 1, host,
                                         lossless_buffer_size);
            break;
        case COMPRESSION_KIND_JPEG:
            // The one-byte path needs the whole frame in memory and writes to output itself; wider
            // samples go through source and destination.
            if (data.bytes_per_plane_per_pixel == 1) {
                result = jpeg_kit_decompress(frame + first_position, frame_size, output, output_size, samples,
                                             photometric.c_str(), rows, columns, dimension(wanted));
                derive_layout = true;
            } else {
                result = jpeg_decompress(source, destination, "JPEG", samples, photometric.c_str(), rows, columns,
                                         k_fixed_constant, host, bits_allocated, dimension(bits_stored),
                                         dimension(high_bit), dimension(is_signed), dimension(planar));
            }
            break;
        case COMPRESSION_KIND_WAVELET: {
            norva_ref_ptr<wavelet_compress> wavelet(new wavelet_compress());
            // No rows, columns or depth are passed here, unlike for the other codecs.
            result = wavelet->wavelet_to_raw(source, destination, dimension(planar), host);
            break;
        }
        default:
            norva_log_error() << name << ": conpression type not supported" << norva_log_eol;
            return -1;
    }
    // The layout depends on what was asked for, not on the decoder's output, so it is worked out
    // before result is looked at. layout_found can therefore be 1 while the return is -1, and
    // callers must check the return first.
    if (derive_layout) {
        if (xdisplay_types_from_photometric_interpretation(photometric.c_str(), wanted, *data_type, *planar_type) !=
            0) {
            norva_log_error() << name << ": cannot find planar type match for " << photometric
                              << ", planar configuration " << wanted << norva_log_eol;
            return -1;
        }
        *layout_found = 1;
    }
    if (result != 0) {
        norva_log_error() << name << ": Cannot expand compressed file " << norva_log_eol;
        return -1;
    }
    return 0;
}
