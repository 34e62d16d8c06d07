/*
 * Maps a transfer syntax UID to a compression kind and sends one compressed frame to the decoder
 * for that kind. Data flows from a source object through the decoder into a destination object,
 * whose swap and sign settings are changed along the way and stay changed afterwards. Lossy JPEG
 * that is wanted by plane takes a detour through scratch buffers. Lossless JPEG is driven here in
 * full: headers are read first, then the output layout is chosen, then the image is decoded, with
 * a second pass when the first asks for it.
 */
#include "imaging/codecs/decompress_entry.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_syntax.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "imaging/codecs/jpeg_kit.h"
#include "imaging/codecs/ljpeg_decoder.h"
#include "imaging/codecs/rle_decoder.h"
#include "imaging/codecs/wavelet_codec.h"

namespace {

// Passed to the lossless driver as its input buffer size: 0x8000 is 32768 bytes.
const int32_t k_frame_input_buffer_size = 0x8000;

// libjpeg gives colour-by-pixel rows only: a frame that is to be stored
// colour-by-plane is decoded into a scratch buffer and written plane by plane.
int32_t jpeg_decompress_to_planes(const norva_ref_ptr<compress_io_source_class>& source,
                                  const norva_ref_ptr<compress_io_destination_class>& destination,
                                  uint16_t samples_per_pixel, const char* photometric, uint16_t rows,
                                  uint16_t columns, const char* pixel_aspect_ratio, int32_t byte_order,
                                  uint16_t bits_allocated, uint16_t bits_stored, uint16_t high_bit,
                                  uint16_t pixel_representation, uint16_t planar_configuration) {
    static const char name[] = "dicom_decompress";
    // Anything above 8 allocated bits takes two bytes per sample, so 16-bit data with three
    // samples has pixel_bytes = 6. The arithmetic is 64-bit so that the product of the 16-bit
    // dimensions cannot overflow before it is checked.
    const int64_t sample_bytes = bits_allocated > 8 ? 2 : 1;
    const int64_t pixel_bytes = sample_bytes * samples_per_pixel;
    // The frame with the same spare room the caller's destination has.
    const int64_t room = static_cast<int64_t>(rows) * columns * pixel_bytes + 12;
    // The destination counts in int32_t, so this check has to come before the casts of room and
    // count further down.
    if (room > std::numeric_limits<int32_t>::max()) {
        norva_log_error() << name << ": frame of " << room << " bytes is too large" << norva_log_eol;
        return 1;
    }
    // Two buffers of equal size are needed because the planes cannot be built in place: writing
    // the first plane would overwrite pixels not yet read. A failed allocation shows up as null
    // and is reported below.
    norva_buffer_ptr<uint8_t[]> pixels = norva_alloc_buffer<uint8_t>(static_cast<size_t>(room));
    norva_buffer_ptr<uint8_t[]> planes = norva_alloc_buffer<uint8_t>(static_cast<size_t>(room));
    if (!pixels || !planes) {
        norva_log_error() << name << ": Insufficient space for a frame of " << room << " bytes" << norva_log_eol;
        return 1;
    }
    // The scratch output may not grow, and its growth step is not the -999 that would make it cut
    // off silently. It borrows the memory of pixels, which must therefore outlive the decode.
    norva_ref_ptr<compress_io_destination_class> scratch(
        new compress_io_destination_class(pixels.get(), static_cast<int32_t>(room), 0, 1000, 0));
    // The caller's sign conversion is carried over because the decoder sees only the scratch
    // object, not the real destination.
    scratch->set_sign_conversion(destination->sign_conversion());
    const int32_t result =
        jpeg_decompress(source, scratch, "JPEG", samples_per_pixel, photometric, rows, columns, pixel_aspect_ratio,
                        byte_order, bits_allocated, bits_stored, high_bit, pixel_representation, planar_configuration);
    // The real destination has received no bytes at this point, so a failed decode leaves its
    // contents as they were.
    if (result != 0) return result;
    const int64_t count = scratch->bytes_written();
    // Whole pixels are counted from what was really written, not from rows and columns. With 10
    // bytes of 8-bit RGB, whole is 3 and one byte is left over. The caller guarantees more than
    // one sample per pixel, so the divisor is not zero.
    const int64_t whole = count / pixel_bytes;
    const uint8_t* in = pixels.get();
    uint8_t* out = planes.get();
    // Sample s of pixel p moves to place p in plane s. For three 8-bit RGB pixels, sample 2 of
    // pixel 1 goes from byte 1 * 3 + 2 = 5 to byte 2 * 3 + 1 = 7.
    for (int64_t p = 0; p < whole; ++p)
        for (int64_t s = 0; s < samples_per_pixel; ++s)
            std::memcpy(out + (s * whole + p) * sample_bytes, in + p * pixel_bytes + s * sample_bytes,
                        static_cast<size_t>(sample_bytes));
    // Bytes after the last whole pixel belong to no plane and are copied to the same offset, which
    // keeps the total length at count. In the 10-byte case this is byte 9.
    std::memcpy(out + whole * pixel_bytes, in + whole * pixel_bytes, static_cast<size_t>(count - whole * pixel_bytes));
    // Swapping and sign conversion were applied on the way into the scratch buffer.
    destination->set_swap_bytes(0);
    destination->set_sign_conversion(0);
    // The planes go out in one write, and a failure becomes 1, which decompress_frame turns into
    // -1 like any other nonzero result.
    return destination->write_data(out, static_cast<int32_t>(count)) == 0 ? 0 : 1;
}

}  // namespace

// The JPEG syntaxes are the root and a two-digit process number: 57, 58, 65, 66
// and 70 lossless, the others from 50 to 64 lossy; -1 for any other UID.
static int32_t jpeg_process_kind(const char* uid) {
    // The size of the literal includes its terminating zero, hence the - 1. The root must stay a
    // string literal macro; with a pointer, sizeof would give the pointer's size.
    const size_t n = sizeof DICOM_TS_JPEG_ROOT - 1;
    if (std::strncmp(uid, DICOM_TS_JPEG_ROOT, n) != 0) return -1;
    const char* tail = uid + n;
    // The length is tested first, so both characters exist when they are read. A longer tail such
    // as "100" is refused here rather than being read as process 10.
    if (std::strlen(tail) != 2 || tail[0] < '0' || tail[0] > '9' || tail[1] < '0' || tail[1] > '9') return -1;
    switch ((tail[0] - '0') * 10 + (tail[1] - '0')) {
    case 57:
    case 58:
    case 65:
    case 66:
    case 70:
        return COMPRESSION_KIND_LOSSLESS_JPEG;
    case 50: case 51: case 52: case 53: case 54: case 55: case 56:
    case 59: case 60: case 61: case 62: case 63: case 64:
        return COMPRESSION_KIND_JPEG;
    default:
        return -1;
    }
}

int32_t compression_kind_of_transfer_syntax(const char* uid) {
    static const struct {
        const char* uid;
        int32_t kind;
    } table[] = {
        {"", COMPRESSION_KIND_NATIVE},
        {DICOM_TS_IMPLICIT_LITTLE_ENDIAN, COMPRESSION_KIND_NATIVE},
        {DICOM_TS_EXPLICIT_LITTLE_ENDIAN, COMPRESSION_KIND_NATIVE},
        {DICOM_TS_IMPLICIT_BIG_ENDIAN, COMPRESSION_KIND_NATIVE},
        {DICOM_TS_EXPLICIT_BIG_ENDIAN, COMPRESSION_KIND_NATIVE},
        {DICOM_TS_RLE, COMPRESSION_KIND_RLE},
    };
    // A null UID becomes empty text so that the string comparisons below have something to read.
    const char* text = uid ? uid : "";
    for (const auto& row : table)
        if (std::strcmp(text, row.uid) == 0) return row.kind;
    // The exact matches have been tried by now; JPEG process numbers come next and the wavelet
    // registry last. Both JPEG kinds are positive, so -1 can only mean that the UID is not one of
    // the listed processes.
    const int32_t jpeg = jpeg_process_kind(text);
    if (jpeg >= 0) return jpeg;
    if (wavelet_versions().is_wavelet_syntax(text)) return COMPRESSION_KIND_WAVELET;
    return COMPRESSION_KIND_UNKNOWN;
}

std::string undecodable_transfer_syntax_name(const char* uid) {
    // An empty result tells the caller that the syntax is not undecodable, so the lookup below
    // runs only for UIDs of unknown kind.
    if (compression_kind_of_transfer_syntax(uid) != COMPRESSION_KIND_UNKNOWN) return std::string();
    // The standard's families by the number after the JPEG root.
    static const struct {
        int first, last;
        const char* name;
    } families[] = {{80, 81, "JPEG-LS"},   {90, 93, "JPEG 2000"}, {94, 95, "JPIP"},
                    {100, 106, "MPEG"},    {107, 108, "HEVC"},    {201, 203, "High-Throughput JPEG 2000"}};
    const std::string text = uid;
    const std::string root = DICOM_TS_JPEG_ROOT;
    // One to three digits, and nothing else, must follow the root, which also keeps the number
    // within what atoi can return. A tail of "91" gives 91 and the name "JPEG 2000"; a tail of
    // "4.91" is refused because of the dot.
    if (text.compare(0, root.size(), root) == 0 && text.size() > root.size() && text.size() <= root.size() + 3 &&
        text.find_first_not_of("0123456789", root.size()) == std::string::npos) {
        const int number = std::atoi(text.c_str() + root.size());
        for (const auto& f : families)
            if (number >= f.first && number <= f.last) return f.name;
    }
    // The deflated syntax has no place in the numbered families and is compared as a whole.
    // Anything still unmatched, including a number between two families such as 96, is returned as
    // the UID itself.
    if (text == DICOM_TS_DEFLATED_EXPLICIT_LITTLE_ENDIAN) return "deflated";
    return text;
}

int32_t decompress_frame(const char* transfer_syntax_uid, const norva_ref_ptr<compress_io_source_class>& source,
                         const norva_ref_ptr<compress_io_destination_class>& destination,
                         uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                         const char* pixel_aspect_ratio, uint16_t bits_allocated, uint16_t bits_stored,
                         uint16_t high_bit, uint16_t pixel_representation, uint16_t planar_configuration,
                         int32_t byte_order) {
    static const char name[] = "dicom_decompress";
    // Starts as a failure, so a kind without a case, native and unknown alike, ends in the error
    // below. Uncompressed frames must not be sent through this function.
    int32_t result = -1;
    switch (compression_kind_of_transfer_syntax(transfer_syntax_uid)) {
        case COMPRESSION_KIND_RLE:
            result = rle_decompress(source, destination, "RLE", samples_per_pixel, photometric, rows, columns,
                                    pixel_aspect_ratio, bits_allocated, bits_stored, high_bit, pixel_representation,
                                    planar_configuration, byte_order);
            break;
        case COMPRESSION_KIND_LOSSLESS_JPEG:
            // The lossless driver's layout flag asks for colour-by-plane output
            // when it is 0, the reverse of the attribute's meaning.
            result = ljpgcor1_decompress(source, destination, "LOSSLESS_JPEG", samples_per_pixel, photometric, rows,
                                         columns, pixel_aspect_ratio, bits_allocated, bits_stored, high_bit,
                                         pixel_representation, planar_configuration != 0 ? 0 : 1, byte_order,
                                         k_frame_input_buffer_size);
            break;
        case COMPRESSION_KIND_JPEG:
            // The detour needs a real destination, since it reads that object's settings, and more
            // than one sample, since a single one has no planes to separate. The 4:2:2 forms go
            // straight to jpeg_decompress with the planar configuration passed along.
            if (destination && samples_per_pixel > 1 && planar_configuration != 0 &&
                !jpeg_photometric_is_422(photometric))
                result = jpeg_decompress_to_planes(source, destination, samples_per_pixel, photometric, rows, columns,
                                                   pixel_aspect_ratio, byte_order, bits_allocated, bits_stored,
                                                   high_bit, pixel_representation, planar_configuration);
            else
                result = jpeg_decompress(source, destination, "JPEG", samples_per_pixel, photometric, rows, columns,
                                         pixel_aspect_ratio, byte_order, bits_allocated, bits_stored, high_bit,
                                         pixel_representation, planar_configuration);
            break;
        case COMPRESSION_KIND_WAVELET: {
            // The wavelet decoder is given no image dimensions or bit depths, only the layout and
            // the byte order.
            norva_ref_ptr<wavelet_compress> wavelet(new wavelet_compress);
            result = wavelet->wavelet_to_raw(source, destination, planar_configuration, byte_order);
            break;
        }
        default:
            break;
    }
    // The decoders signal failure with different nonzero values; callers of this function see only
    // 0 or -1.
    if (result != 0) {
        norva_log_error() << name << ": Cannot expand compressed file " << norva_log_eol;
        return -1;
    }
    return 0;
}

int32_t ljpgcor1_decompress(const norva_ref_ptr<compress_io_source_class>& source_in,
                            const norva_ref_ptr<compress_io_destination_class>& destination_in,
                            const char* algorithm, uint16_t samples_per_pixel, const char* photometric,
                            uint16_t rows, uint16_t columns, const char* pixel_aspect_ratio,
                            uint16_t bits_allocated, uint16_t bits_stored, uint16_t high_bit,
                            uint16_t pixel_representation, uint16_t planar_configuration, int32_t byte_order,
                            int32_t input_buffer_size) {
    static const char name[] = "ljpgcor1_decompress";
    norva_ref_ptr<compress_io_source_class> source = source_in;
    norva_ref_ptr<compress_io_destination_class> destination = destination_in;
    // Only the first 13 characters are compared, so a longer name that begins with LOSSLESS_JPEG
    // is accepted as well.
    if (!algorithm || std::strncmp(algorithm, "LOSSLESS_JPEG", 13) != 0) {
        norva_log_error() << name << ": cannot support " << (algorithm ? algorithm : "") << " algorithm"
                          << norva_log_eol;
        return -1;
    }
    if (!source || !destination) {
        norva_log_error() << name << ": no source or destination" << norva_log_eol;
        return -1;
    }
    // The compressed bytes must reach the decoder in stream order, and the samples must leave
    // without a sign change. The destination's swap flag is not set here because decompress can
    // choose it only after reading the headers.
    source->set_swap_bytes(0);
    destination->set_sign_conversion(0);
    int32_t result =
        decompress(source, destination, bits_allocated, planar_configuration, byte_order, input_buffer_size, 0);
    // The first pass has consumed input, so the source is rewound before the second. Nothing was
    // recorded as written, so the second pass starts at the same output place. If it asks for yet
    // another pass, that counts as failure.
    if (result == LJPG_DECODE_AGAIN) {
        source->rewind();
        result = decompress(source, destination, bits_allocated, planar_configuration, byte_order,
                            input_buffer_size, 1);
    }
    return result == 0 ? 0 : -1;
}

int32_t decompress(const norva_ref_ptr<compress_io_source_class>& source,
                   const norva_ref_ptr<compress_io_destination_class>& destination, uint16_t bits_allocated,
                   uint16_t planar_configuration, int32_t byte_order, int32_t input_buffer_size, int32_t retry) {
    static const char name[] = "decompress";
    huffdecoder decoder;
    if (decoder.declare_input_buffer(source, input_buffer_size) != 0) {
        norva_log_error() << name << ": Could not declare source manager" << norva_log_eol;
        return -1;
    }
    // Zeroed before any header is read, because the guard below hands it to ljpg_free_decode_info
    // even when the first step fails.
    ljpg_decode_info info{};
    // Frees the tables on every return path. A full run also frees them explicitly after decoding,
    // so ljpg_free_decode_info has to accept an info it has already freed.
    struct release_tables {
        ljpg_decode_info* info;
        ~release_tables() { ljpg_free_decode_info(info); }
    } release{&info};

    // These four steps keep their order: the file header comes before the scan header in the
    // stream, and the decoder structure and Huffman setup work on the info those two have filled.
    if (decoder.ReadFileHeader(&info) != 0) {
        norva_log_error() << name << ": Could not read file header" << norva_log_eol;
        return -1;
    }
    if (decoder.ReadScanHeader(&info) != 0) {
        norva_log_error() << name << ": Could not read scan header, or no scan found" << norva_log_eol;
        return -1;
    }
    if (decoder.DecoderStructInit(&info) != 0) {
        norva_log_error() << name << ": Could not initialize decoder structure" << norva_log_eol;
        return -1;
    }
    if (decoder.init_huffman_decoder(&info) != 0) {
        norva_log_error() << name << ": Could not initialize Huffman decoder" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": Decoding info: { " << "image_width " << info.image_width << ", "
                      << "image_height " << info.image_height << ", " << "data_precision " << info.data_precision
                      << ", " << "num_components " << info.num_components << ", " << "comps_in_scan "
                      << info.comps_in_scan << ", " << "Ss " << info.ss << ", " << "Pt " << info.pt << "}"
                      << norva_log_eol;

    // Rows past what an output that cuts off keeps are not worth decoding
    // (a few bytes can claim a huge frame).
    const int64_t kept = destination->kept_room();
    // Applies only to one-component images on an output that cuts off; kept is -1 for the others.
    // With 1050 bytes kept, width 100 and 16-bit samples, 1050 / 200 + 1 gives 6 rows: five whole
    // ones and the partly kept sixth. Lowering image_height here shortens both the size computed
    // below and the decode.
    if (kept >= 0 && info.num_components == 1) {
        const int64_t rows = kept / (static_cast<int64_t>(info.image_width) * (bits_allocated == 8 ? 1 : 2)) + 1;
        if (rows < info.image_height) info.image_height = static_cast<int32_t>(rows);
    }
    const int64_t pixels = static_cast<int64_t>(info.image_width) * info.image_height;
    // A nonzero point transform selects the _PT variant of whichever row putter is chosen below.
    const bool shifted = info.pt != 0;
    int64_t size;
    bool rounded = false;
    bool descramble = false;
    int64_t sample_bytes = 1;
    if (info.num_components == 1) {
        if (bits_allocated == 8) {
            // Byte output is padded to an even length: a 3 by 3 image has 9 samples and gets size
            // 10.
            size = pixels + (pixels & 1);
            rounded = (pixels & 1) != 0;
            decoder.kind = shifted ? row_putter::BYTE_ROWPUTTER_PT : row_putter::BYTE_ROWPUTTER;
        } else {
            size = pixels * 2;
            decoder.kind = shifted ? row_putter::SHORT_ROWPUTTER_PT : row_putter::SHORT_ROWPUTTER;
        }
    } else if (info.num_components == 3) {
        // For colour, the stream's precision decides the sample width, not bits_allocated. A
        // mismatch with samples of 8 bits or fewer is only logged, and the image is still written
        // as bytes.
        const bool wide = info.data_precision > 8;
        if (bits_allocated != 8 && !wide)
            norva_log_info() << name << ": Error, wrong colour depth, " << info.data_precision << ", treating as 8"
                             << norva_log_eol;
        if (info.comps_in_scan < 3) {
            // A scan without all three colour components would leave the
            // colour putters reading past its rows.
            norva_log_error() << name << ": Cannot decompress " << info.comps_in_scan << " of "
                              << info.num_components << " planes in one scan" << norva_log_eol;
            return -1;
        }
        // Three two-byte samples make 6 bytes per pixel, which is even for any pixel count, so no
        // padding is needed.
        if (wide) {
            size = pixels * 6;
            sample_bytes = 2;
            // Here a nonzero flag means colour-by-pixel. A DICOM planar configuration of 1 arrives
            // from decompress_frame as 0 and so takes the descrambler branch, which writes
            // separate planes.
            if (planar_configuration != 0) {
                decoder.kind = shifted ? row_putter::RGB16_ROWPUTTER_PT : row_putter::RGB16_ROWPUTTER;
            } else {
                decoder.kind =
                    shifted ? row_putter::RGB16_DESCRAMBLER_ROWPUTTER_PT : row_putter::RGB16_DESCRAMBLER_ROWPUTTER;
                descramble = true;
            }
        } else {
            // Padding is worked out on the whole frame, not per plane: 5 pixels give 15 bytes and
            // size 16.
            size = pixels * 3 + ((pixels * 3) & 1);
            rounded = ((pixels * 3) & 1) != 0;
            if (planar_configuration != 0) {
                decoder.kind = shifted ? row_putter::RGB_ROWPUTTER_PT : row_putter::RGB_ROWPUTTER;
            } else {
                decoder.kind =
                    shifted ? row_putter::RGB_DESCRAMBLER_ROWPUTTER_PT : row_putter::RGB_DESCRAMBLER_ROWPUTTER;
                descramble = true;
            }
        }
    } else {
        norva_log_error() << name << ": Cannot decompress " << info.num_components << " planes" << norva_log_eol;
        return -1;
    }
    // Must come before place_for, which refuses direct placement when a swap is pending. Wide
    // colour samples count as two bytes even when bits_allocated says 8.
    destination->set_swap_bytes(bits_allocated > 8 || sample_bytes == 2 ? byte_swap_needed(byte_order) : 0);
    // Straight into the destination where it takes the bytes as they are.
    uint8_t* place = size <= std::numeric_limits<int32_t>::max() ? destination->place_for(static_cast<int32_t>(size))
                                                                 : nullptr;
    // In this branch the rows land in the destination's own memory, so no separate output buffer
    // is allocated.
    if (place) {
        decoder.use_output_memory(place, static_cast<int32_t>(size));
    } else if (size <= std::numeric_limits<int32_t>::max() && !destination->can_hold(size)) {
        // The stream's own size, not the caller's: a frame that cannot be
        // written is not worth decoding (a few bytes can claim a huge one).
        norva_log_error() << name << ": a frame of " << size << " bytes does not fit the " << destination->capacity()
                          << " bytes of the output" << norva_log_eol;
        return -1;
    } else if (size > std::numeric_limits<int32_t>::max() ||
               decoder.resize_output_buffer(static_cast<int32_t>(size)) != 0) {
        norva_log_error() << name << ": Could not resize output buffer" << " to " << size << norva_log_eol;
        return -1;
    }
    // The samples account for size - 1 bytes, so the pad byte is set here to keep leftover memory
    // out of the output. For 9 samples in 10 bytes this is index 9.
    if (rounded) decoder.output_buffer[size - 1] = 0;
    decoder.point_transform = info.pt;
    decoder.samples_per_row = info.image_width;
    if (descramble) {
        // Both values are the bytes of one plane, without the pad byte: 8 pixels of 16-bit colour
        // give 16, a third of the 48-byte frame.
        decoder.plane_size = static_cast<int32_t>(pixels * sample_bytes);
        decoder.output_remaining = static_cast<int32_t>(pixels * sample_bytes);
    }
    // The second pass fixes the category 16 layout; the first leaves the decoder's own setting in
    // place.
    if (retry) decoder.category16_layout = LJPG_CATEGORY16_STANDARD;

    // The result is held back until the row buffers, input and tables have been released, so that
    // failure and repeat requests clean up the same way as success.
    const int32_t result = decoder.decode_image(&info);
    decoder.free_row_buffers();
    // Detaches the source from the decoder. A failure here is only logged and does not change the
    // outcome of the decode.
    if (decoder.declare_input_buffer(nullptr, 0) != 0)
        norva_log_error() << name << ": Could not remove input buffer" << norva_log_eol;
    ljpg_free_decode_info(&info);

    // With direct placement the bytes are already there, and only the destination's count has to
    // move on. After a failure or a repeat request wrote is not called, so whatever was placed
    // does not count as output.
    if (result == 0 && place) {
        destination->wrote(decoder.output_size);
    } else if (result == 0) {
        // The buffered path leaves swapping, growing and cutting off to write_data.
        if (destination->write_data(decoder.output_buffer, decoder.output_size) != 0) {
            norva_log_error() << name << ": Could not set pixel data into DICOM object" << norva_log_eol;
            decoder.free_output_buffer();
            return -1;
        }
    }
    // Also runs after direct placement, when the output memory belongs to the destination, so
    // free_output_buffer has to leave borrowed memory alone.
    decoder.free_output_buffer();
    return result;
}

// Works directly on the caller's two buffers, without source or destination objects, so none of
// their swap or sign settings apply. The status is passed back unchanged rather than reduced to 0
// or -1.
int32_t jpeg_kit_decompress(const uint8_t* jpeg, int32_t jpeg_size, uint8_t* output, int32_t output_size,
                            uint16_t samples_per_pixel, const char* photometric, uint16_t rows, uint16_t columns,
                            uint16_t planar_configuration) {
    return jpeg_decompress_8_with_planar_conversion(jpeg, jpeg_size, output, output_size, samples_per_pixel,
                                                    photometric, rows, columns, planar_configuration);
}
