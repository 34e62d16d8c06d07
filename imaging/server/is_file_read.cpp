/*
 * Gets a DICOM image file from a background reader, the local disk or a remote archive, reads its
 * header and turns the header into the geometry, pixel layout and frame table that the image
 * server works with. The opening step feeds both the prefix-only read and the full header read;
 * the full read also decides whether 8-bit pixels need a byte swap and leaves the file standing at
 * its pixel data. Parsing works on the header in memory, with a fallback for standalone overlay
 * objects. Palette and overlays are added later on request, and share one header that is read from
 * the file if the caller has none yet.
 */
#include "imaging/server/is_file_read.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_file_prefix.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_hdr.h"
#include "dicom/data/dicom_value_list.h"
#include "dicom/data/dicom_vr.h"
#include "imaging/pixels/is_log.h"
#include "imaging/pixels/overlay_planes.h"
#include "imaging/planes/region_rect.h"

namespace {

const char k_standalone_curve[] = "1.2.840.10008.5.1.4.1.1.9";
const char k_standalone_overlay[] = "1.2.840.10008.5.1.4.1.1.8";
// Upper bound in bytes (2 MiB) on the buffer limit that parse_header gives the multiframe table,
// however many frames the caller asks to buffer.
const int32_t k_buffer_limit = 2097152;

// Number of Frames as an integer; 0 when absent, not a number or below 1.
int32_t frame_count(dicom_base_data_class& data) {
    // A result of 0 makes parse_header treat the image as a single frame without a frame table.
    // strtol skips leading blanks and stops at the first character that is not a digit, so "12 "
    // gives 12, while an empty text leaves end at the start and gives 0.
    norva_string_class text;
    if (data.get_string(DICOM_tag_number_of_frames, text) != 0)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || n < 1 || n > INT32_MAX)
        return 0;
    return static_cast<int32_t>(n);
}

// Drops the header's values that stay in the file (the pixel data, read from
// the file itself): the header outlives the file, and a value whose length
// runs on into them would read through a file that is gone.
void forget_values_in_file(dicom_data_class& header) {
    // A header without a list of its own has nothing to drop.
    dicom_value_list_class* list = header.get_own_list();
    if (!list) return;
    norva_list_class* segments = list->segments();
    for (norva_listable_class* node = segments->first(); node && node != segments->sentinel();) {
        // The successor is fetched before the node is unlinked and deleted, since the node's links
        // are gone afterwards. The cast below relies on this list holding dicom_segment_node
        // objects.
        norva_listable_class* next = node->next();
        if (static_cast<dicom_segment_node*>(node)->ref->storage_kind() == DICOM_STORAGE_FILE_REF) {
            node->unlink();
            delete node;
        }
        node = next;
    }
}

}  // namespace

// A reference of 0 or below means local even without a client. A positive one is local when the
// client can name its own archive and the two match; with no client, or a failed lookup, it counts
// as remote.
bool is_own_archive(int32_t ae_ref, norva_file_opener_class* client) {
    int32_t own = 0;
    return ae_ref <= 0 || (client && client->get_local_ae_ref(&own) == 0 && own == ae_ref);
}

// Tries three sources in order: a file the background reader already has, the local disk, then the
// remote archive through the client. Returns 0 with *file set, or -1 with *file null. *local tells
// where the file came from, and open_flags matters for the local open alone.
int open_image_file(const char* caller, const char* path, int32_t ae_ref, norva_file_opener_class* client,
                    is_reader_control_class* readers, int32_t open_flags, norva_ref_ptr<norva_file_class>* file,
                    int32_t* local, const char* kind) {
    *file = nullptr;
    *local = is_own_archive(ae_ref, client) ? 1 : 0;
    // The reader is asked first, even for local paths, so that a file already fetched is not
    // opened a second time. Such a file is reported as local whatever archive it belongs to.
    if (readers) {
        norva_ref_ptr<norva_file_class> fetched;
        readers->get_read_result_by_name(path, ae_ref, &fetched, 1);
        if (fetched) {
            *file = fetched;
            *local = 1;
            is_log.debug() << caller << ": read file fetched from background reader" << norva_log_eol;
            return 0;
        }
    }
    if (*local) {
        norva_ref_ptr<norva_file_class> f(new norva_file_class());
        // A file read whole is a regular one, opened without waiting.
        const int32_t opened =
            open_flags == port::crt_o_rdonly ? f->open_regular(path) : f->open(path, open_flags, 0666);
        if (opened != 0) {
            norva_log_error() << caller << ": unable to open " << kind << " file <" << path << ">" << norva_log_eol;
            return -1;
        }
        *file = f;
        return 0;
    }
    // Reached with a positive ae_ref and no client: is_own_archive then answers false, and there
    // is nobody to fetch the file through.
    if (!client) {
        norva_log_error() << caller << ": kavro client was NULL" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<norva_file_class> f;
    // A success code without a file is treated as a failure too, so callers can use *file after a
    // return of 0 without testing it.
    if (client->open(ae_ref, path, &f) != 0 || !f) {
        norva_log_error() << caller << ": could not open remote header file" << norva_log_eol;
        return -1;
    }
    *file = f;
    return 0;
}

// Reads the file prefix and nothing of the main header. A missing prefix or an absent or empty
// transfer syntax is not an error but yields implicit little endian, the DICOM default; -1 means
// the file could not be opened, and *transfer_syntax is then left as it was. read_header differs:
// it returns an empty string where this gives the default.
int read_transfer_syntax(const char* path, int32_t ae_ref, norva_file_opener_class* client,
                         is_reader_control_class* readers, norva_string_class* transfer_syntax, int32_t* local) {
    static const char name[] = "read_transfer_syntax";
    norva_ref_ptr<norva_file_class> file;
    if (open_image_file(name, path, ae_ref, client, readers, 0, &file, local) != 0)
        return -1;
    dicom_file_prefix_class prefix;
    norva_string_class ts;
    if (prefix.read(*file) == 0 && prefix.meta_group.get_string(DICOM_tag_file_transfer_syntax_uid, ts) == 0 &&
        !ts.empty())
        *transfer_syntax = ts;
    else
        *transfer_syntax = DICOM_TS_IMPLICIT_LITTLE_ENDIAN;
    file->close();
    return 0;
}

// Returns 1 on success and -1 on failure, not 0 as its neighbours do, so callers compare with 1.
// *data and *file are cleared first and set at the very end, so a failure leaves both null. On
// success the file stays open where the header read stopped; open_single_file_format_pixel_data
// takes that offset as the start of the pixels, so no step in here may leave it moved.
int read_header(const char* path, int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                norva_ref_ptr<dicom_data_class>* data, norva_ref_ptr<norva_file_class>* file, int32_t open_flags,
                norva_string_class* transfer_syntax, int32_t* swap_8bit_ow, int32_t* local) {
    static const char name[] = "read_header";
    *data = nullptr;
    *file = nullptr;
    *swap_8bit_ow = 0;
    // Stays empty when the file names no transfer syntax, which lets the caller tell an assumed
    // syntax from a stated one.
    transfer_syntax->clear();
    norva_ref_ptr<norva_file_class> f;
    if (open_image_file(name, path, ae_ref, client, readers, open_flags, &f, local) != 0)
        return -1;
    dicom_file_prefix_class prefix;
    norva_string_class ts;
    const bool has_prefix = prefix.read(*f) == 0;
    norva_ref_ptr<dicom_data_class> d;
    if (!has_prefix || prefix.meta_group.get_string(DICOM_tag_file_transfer_syntax_uid, ts) != 0 || ts.empty()) {
        norva_log_info() << name << ": No transfer syntax in prefix.  " << "Assuming little endian implicit"
                         << norva_log_eol;
        // The arguments are byte order and VR type, here little endian and implicit VR.
        // read_image_data_vr tests the same codes: byte order 1 is big endian, and VR type 1 is
        // implicit.
        d = new dicom_data_class(2, 1);
    } else {
        d = new dicom_data_class(dicom_byte_order_of_transfer_syntax(ts.c_str()),
                                 dicom_vr_type_of_transfer_syntax(ts.c_str()));
        *transfer_syntax = ts;
    }
    if (d->read_dicom_header(*f, 4096, 1) != 0) {
        norva_log_error() << name << ": failed to read from file <" << path << ">" << norva_log_eol;
        return -1;
    }
    // A failure here is logged and the read goes on with the swap flag at 0, because the header
    // itself is usable. The file must still stand where the header read stopped, since the VR may
    // have to be read from the bytes just before that point.
    if (read_image_data_vr(d.get(), swap_8bit_ow, f.get()) == -1)
        norva_log_error() << name << ": couldn't find VR for 8-bit Big Endian data. "
                          << " There is a possibility of bad image quality" << norva_log_eol;
    // Comes after read_image_data_vr, which looks up the pixel data element in this header and
    // could no longer find it once its in-file value is dropped.
    forget_values_in_file(*d);
    *data = d;
    *file = f;
    return 1;
}

// For callers that want the header alone. The file can be closed here because read_header has
// already removed the values that would be read through it. After a failure there is no file to
// close.
int read_header(const char* path, int32_t ae_ref, norva_file_opener_class* client, is_reader_control_class* readers,
                norva_ref_ptr<dicom_data_class>* data, int32_t open_flags, norva_string_class* transfer_syntax,
                int32_t* swap_8bit_ow, int32_t* local) {
    norva_ref_ptr<norva_file_class> file;
    const int r = read_header(path, ae_ref, client, readers, data, &file, open_flags, transfer_syntax, swap_8bit_ow,
                              local);
    if (file)
        file->close();
    return r;
}

// Sets *swap_8bit_ow to 1 for big endian pixel data of VR OW with 8 bits allocated, and to 0
// otherwise. OW data is written as 16-bit words, so in big endian the bytes of two neighbouring
// 8-bit pixels arrive in the order 1, 0, 3, 2 and must be exchanged; OB data is a plain byte
// stream. Returns -1 if there is no header or the VR code can't be read from the file.
int read_image_data_vr(dicom_base_data_class* data, int32_t* swap_8bit_ow, norva_file_class* file) {
    static const char name[] = "read_image_data_vr";
    *swap_8bit_ow = 0;
    if (data == nullptr)
        return -1;
    if (data->get_byte_order() != 1)
        return 0;
    bool ow = false;
    // Implicit VR files carry no VR code, and DICOM defines their pixel data as OW, so no lookup
    // is needed.
    if (data->get_vr_type() == 1) {
        ow = true;
    } else {
        const dicom_vr_code vr = data->get_element_vr(DICOM_tag_pixel_data);
        if (vr == DICOM_VR_OW) {
            is_log.debug() << name << ": Big endian OW pixel data -- do byte swapping." << norva_log_eol;
            ow = true;
        } else if (vr == DICOM_VR_UNKNOWN) {
            is_log.debug() << name << ": could not get VR of pixel data.  Must have done a read_only_dicom_header()"
                           << norva_log_eol;
            if (file == nullptr) {
                norva_log_info() << name << ": pixel file NULL.  "
                                 << "Can't verify if Big endian data needs a byte-swap" << norva_log_eol;
            } else {
                // Relies on the file standing at the first byte of the pixel value. An explicit VR
                // OB or OW element has a 4-byte tag, 2-byte VR, 2 reserved bytes and a 4-byte
                // length before its value. With the value at offset 1012 the element starts at
                // 1000 and its VR code lies at 1004, which is 1012 - 8.
                const int64_t here = file->lseek(0, SEEK_CUR);
                char code[2] = {0, 0};
                int32_t got = -1;
                // The test for 8 keeps the seek from going before the start of the file and also
                // catches a failed position query; got then stays -1 and is reported below as an
                // unreadable code.
                if (here >= 8 && file->lseek(here - 8, SEEK_SET) >= 0)
                    got = file->read(code, 2);
                // Puts the position back before the result is looked at, so that the caller finds
                // the file at the pixel data on the error path as well.
                file->lseek(here, SEEK_SET);
                if (got != 2) {
                    norva_log_info() << name << ": Can't read VR code from file. "
                                     << " Big Endian byte swapping may come out wrong" << norva_log_eol;
                    return -1;
                }
                if (code[0] == 'O' && code[1] == 'W')
                    ow = true;
                else if (!(code[0] == 'O' && code[1] == 'B'))
                    norva_log_info() << name << ": VR code not valid" << norva_log_eol;
            }
        } else {
            is_log.debug() << name << ": BIG endian OB pixel data -- leave it alone." << norva_log_eol;
        }
    }
    if (ow) {
        // If bits allocated is missing the flag stays 0 and the call still succeeds. 16-bit OW
        // data also leaves it 0, since this flag concerns 8-bit pixels alone.
        uint16_t bits = 0;
        if (data->get_short(DICOM_tag_bits_allocated, bits) != 0)
            norva_log_info() << name << ": can't get bits_allocated from header." << norva_log_eol;
        else if (bits == 8)
            *swap_8bit_ow = 1;
    }
    return 0;
}

// Fills info from the header and returns 0, or logs the reason and returns -1. Fields are written
// as they are read, so after -1 info may be partly filled and must not be used unless
// check_dicom_exception completes it. *invert becomes 1 for MONOCHROME1, where low values are
// shown bright.
int parse_header(dicom_base_data_class* data, ip_returned_data_class* info, int32_t* invert,
                 int32_t buffer_frame_count) {
    static const char name[] = "parse_header";
    if (data == nullptr) {
        norva_log_error() << name << ": passed-in DICOM header equals NULL" << norva_log_eol;
        return -1;
    }
    if (info == nullptr) {
        norva_log_error() << name << ": internal error.  hdr_info must already be newed, " << " and not be NULL"
                          << norva_log_eol;
        return -1;
    }
    *invert = 0;
    info->byte_order = data->get_byte_order();
    data_list_mode_guard guard(data);

    norva_string_class photometric;
    if (data->get_string(DICOM_tag_photometric_interpretation, photometric) != 0) {
        norva_log_error() << name << ": error reading DICOM_tag_photometric_interpretation" << norva_log_eol;
        return -1;
    }
    // The names below are compared in upper case and without blanks, hence PALETTECOLOR for the
    // DICOM term PALETTE COLOR.
    const std::string pi = stripped_upper(photometric);
    uint16_t planar = 0;
    // An absent planar configuration is tolerated: RGB is then taken as interleaved, and the YBR
    // forms get their one accepted layout. An explicit value that contradicts that layout is
    // refused.
    const bool has_planar = data->get_short(DICOM_tag_planar_configuration, planar) == 0;
    info->data_type = XDISPLAY_NO_CONFIG;
    if (pi == "MONOCHROME1") {
        info->data_type = XDISPLAY_GRAYSCALE;
        *invert = 1;
    } else if (pi == "MONOCHROME2") {
        info->data_type = XDISPLAY_GRAYSCALE;
    } else if (pi == "PALETTECOLOR") {
        info->data_type = XDISPLAY_PSEUDOCOLOR;
    } else if (pi == "RGB") {
        info->data_type = XDISPLAY_RGB;
        info->planar_type = has_planar && planar == 1 ? XDISPLAY_RGB_SEPARATE : XDISPLAY_RGB_INTERLEAVED;
    } else if (pi == "YBR_FULL") {
        info->data_type = XDISPLAY_RGB;
        info->planar_type = XDISPLAY_YBR_FULL_SEPARATE;
        if (has_planar && planar != 1) {
            norva_log_error() << name << ": the planar configuration for YBR_FULL "
                              << "was not separate planes (01H).  This is illegal" << norva_log_eol;
            return -1;
        }
    } else if (pi == "YBR_FULL_422" || pi == "YBR_PARTIAL_422") {
        const bool full = pi == "YBR_FULL_422";
        info->data_type = XDISPLAY_RGB;
        info->planar_type = full ? XDISPLAY_YBR_FULL_422_INTERLEAVED : XDISPLAY_YBR_PARTIAL_422_INTERLEAVED;
        if (has_planar && planar == 1) {
            norva_log_error() << name
                              << (full ? ": the planar configuration for YBR_FULL_422 "
                                       : ": the planar configuration for YBR_PARTIAL_422 ")
                              << "was not interleaved planes (00H).  " << "This is illegal" << norva_log_eol;
            return -1;
        }
    } else {
        norva_log_error() << name << ": " << photometric << " images unsupported" << norva_log_eol;
        return -1;
    }

    const int32_t frames = frame_count(*data);

    uint16_t rows = 0, columns = 0;
    if (data->get_short(DICOM_tag_rows, rows) != 0) {
        norva_log_error() << name << ": error reading DICOM_tag_rows" << norva_log_eol;
        return -1;
    }
    if (rows == 0) {
        norva_log_error() << name << ": BAD IMAGE HEADER: height (rows) is equal to 0." << norva_log_eol;
        return -1;
    }
    if (data->get_short(DICOM_tag_columns, columns) != 0) {
        norva_log_error() << name << ": error reading DICOM_tag_columns" << norva_log_eol;
        return -1;
    }
    if (columns == 0) {
        norva_log_error() << name << ": BAD IMAGE HEADER: width (columns) is equal to 0." << norva_log_eol;
        return -1;
    }
    // A freshly parsed image is neither rotated nor scaled, so the three pairs of sizes start out
    // equal, and the scale factors further down start at 1.
    info->height = info->unrotated_height = info->unscaled_unrotated_height = rows;
    info->width = info->unrotated_width = info->unscaled_unrotated_width = columns;

    // Pixel spacing takes precedence over pixel aspect ratio. If spacing is present but illegal,
    // the ratio is not consulted and the pixels are taken as square, which is what these starting
    // values of 1 give.
    double first = 1.0, second = 1.0;
    norva_string_class text;
    double values[2] = {0, 0};
    int32_t count = 0;
    if (data->get_string(DICOM_tag_pixel_spacing, text) == 0) {
        norva_split_decimal_string(text, 2, values, count);
        if (count >= 2 && values[0] > 0 && values[1] > 0) {
            first = values[0];
            second = values[1];
        } else {
            norva_log_info() << name << ": a pixel_spacing of '" << text << "' is illegal.  Assuming 1" << '\x01'
                             << " aspect ratio instead" << norva_log_eol;
        }
    } else if (data->get_string(DICOM_tag_pixel_aspect_ratio, text) == 0) {
        norva_split_decimal_string(text, 2, values, count);
        // The aspect ratio is a pair of whole numbers, so each part is rounded to the nearest one
        // before the test: 0.4 becomes 0 and is refused.
        const double a = count >= 1 ? std::floor(values[0] + 0.5) : 0;
        const double b = count >= 2 ? std::floor(values[1] + 0.5) : 0;
        if (count >= 2 && a > 0 && b > 0) {
            first = a;
            second = b;
        } else {
            norva_log_info() << name << ": a pixel_aspect_ratio of '" << text << "' is illegal.  Assuming 1"
                             << '\x01' << " aspect ratio instead" << norva_log_eol;
        }
    }
    // Both values give the vertical size first, so first goes to y. Dividing by the larger makes
    // one factor 1 and keeps the other at or below 1: a spacing of 0.5\0.25 gives y = 1 and x =
    // 0.5. Both are above 0 by now, so the division is defined.
    const double larger = first > second ? first : second;
    info->y_aspect_factor = static_cast<float>(first / larger);
    info->x_aspect_factor = static_cast<float>(second / larger);

    uint16_t bits_allocated = 0;
    if (data->get_short(DICOM_tag_bits_allocated, bits_allocated) != 0) {
        norva_log_error() << name << ": error reading DICOM_tag_bits_allocated" << norva_log_eol;
        return -1;
    }
    if (bits_allocated != 8 && bits_allocated != 16)
        norva_log_info() << name << ": bits_allocated = " << bits_allocated
                         << ".  This is weird.  It should be 8 or 16.  "
                         << "rounding up, but this could cause problems" << norva_log_eol;
    // Fewer than 8 bits would be packed several to a byte, which nothing
    // here reads.
    if (bits_allocated < 8 || bits_allocated > 16) {
        norva_log_error() << name << ": bits_allocated = " << bits_allocated
                          << " can't be interpreted.  It should be 8 or 16" << norva_log_eol;
        return -1;
    }
    // Rounds up to whole bytes: 8 bits give 1, and 12 bits give (12 + 7) / 8 = 2.
    info->bytes_per_plane_per_pixel = (bits_allocated + 7) / 8;

    uint16_t bits_stored = 0, representation = 0;
    if (data->get_short(DICOM_tag_bits_stored, bits_stored) != 0) {
        norva_log_error() << name << ": error reading DICOM_tag_bits_stored" << norva_log_eol;
        return -1;
    }
    if (bits_stored == 0) {
        norva_log_error() << name << ": bits_stored = 0 can't be interpreted" << norva_log_eol;
        return -1;
    }
    info->bits_stored = bits_stored;
    if (data->get_short(DICOM_tag_pixel_representation, representation) != 0) {
        norva_log_error() << name << ": error reading DICOM_tag_pixel_respresentation" << norva_log_eol;
        return -1;
    }
    info->pixel_representation = representation;
    // YBR images were given the RGB data type above and so count three planes too. Palette images
    // have one, since their pixels are indexes into a table.
    info->num_planes = info->data_type == XDISPLAY_RGB ? 3 : 1;
    info->x_scale_factor = 1.0f;
    info->y_scale_factor = 1.0f;

    // In 64 bits: a 32-bit product would wrap into an undersized buffer.
    int64_t frame = static_cast<int64_t>(info->bytes_per_plane_per_pixel) * info->num_planes * rows * columns;
    // In 4:2:2 data two neighbouring pixels share their colour samples, so a pair takes 4 samples
    // instead of 6. An 8-bit image of 512 by 512 goes from 786432 to 524288 bytes.
    if (info->planar_type == XDISPLAY_YBR_FULL_422_INTERLEAVED ||
        info->planar_type == XDISPLAY_YBR_PARTIAL_422_INTERLEAVED)
        frame = 2 * frame / 3;
    // The frame size is handed on as a 32-bit integer below, so a larger one has to stop here.
    if (frame > INT32_MAX) {
        norva_log_error() << name << ": a frame of " << frame << " bytes is too large" << norva_log_eol;
        return -1;
    }
    // Native pixel data must hold every frame the header announces; a
    // shorter element would have frames read from past its end.
    uint32_t position = 0;
    dicom_value_list_class* list = data->get_list(position);
    if (list != nullptr && list->find_tag(DICOM_tag_pixel_data, position) == 0) {
        // The length as stored: encapsulated pixel data has none, and the
        // length of its items says nothing of the frames' native size.
        uint32_t length = DICOM_UNDEFINED_LENGTH;
        dicom_tag_class tag;
        if (list->get_tag_and_length(position, tag, length) != 0) length = DICOM_UNDEFINED_LENGTH;
        // Without a frame count one frame is required. Both factors fit in 31 bits, so the 64-bit
        // product can't overflow. Ten frames of 524288 bytes need 5242880; a longer element is
        // accepted, a shorter one is refused.
        const int64_t needed = frame * (frames > 0 ? frames : 1);
        if (length != DICOM_UNDEFINED_LENGTH && needed > length) {
            norva_log_error() << name << ": " << (frames > 0 ? frames : 1) << " frames of " << frame
                              << " bytes need more than the " << length << " bytes of pixel data" << norva_log_eol;
            return -1;
        }
    }
    if (frames > 0) {
        // The buffer should hold the number of frames asked for, at least one, but the cap is
        // applied last and wins. For frames of 524288 bytes and a request for 10, the 5242880
        // bytes are cut to 2097152, room for four frames. A frame bigger than the cap gets a limit
        // below its own size.
        int64_t limit = frame * (buffer_frame_count > 0 ? buffer_frame_count : 1);
        if (limit < frame)
            limit = frame;
        if (limit > k_buffer_limit)
            limit = k_buffer_limit;
        norva_ref_ptr<multiframe_pixel_data_class> multi(
            new multiframe_pixel_data_class(frames, static_cast<int32_t>(frame), static_cast<int32_t>(limit)));
        // A table without portions means it could not be built, so the image is refused instead of
        // being passed on without access to its frames.
        if (multi->portion_count() <= 0) {
            norva_log_error() << name << ": unable to make the frame table of " << frames << " frames"
                              << norva_log_eol;
            return -1;
        }
        info->multiframe = multi;
    } else {
        // Clears a table that a reused info may still hold from an earlier multiframe image.
        info->multiframe = nullptr;
    }

    info->has_graphics_overlays = 0;
    info->has_roi_overlays = 0;
    // Overlay groups are expected to follow one another: the search stops at the first group
    // without an overlay type. A type is judged by its first letter, G for graphics and R for
    // region of interest.
    for (int32_t n = 0; n < 256; ++n) {
        norva_string_class type;
        if (data->get_string(DICOM_tag_60xx_overlay_type.for_repeating_group(n), type) != 0)
            break;
        const std::string t = stripped_upper(type);
        if (!t.empty() && t[0] == 'G')
            info->has_graphics_overlays = 1;
        else if (!t.empty() && t[0] == 'R')
            info->has_roi_overlays = 1;
        else
            is_log.debug() << name << ": unknown overlay type: '" << type << "'" << norva_log_eol;
    }
    return 0;
}

// Second attempt for headers that parse_header refused. *special says that the SOP class is one of
// the two standalone kinds, *valid that info has been filled and can be used. A curve gives 1 and
// 0, an overlay object of usable size 1 and 1, and other objects 0 and 0 with info untouched.
void check_dicom_exception(dicom_base_data_class* data, ip_returned_data_class* info, int32_t* invert,
                           int32_t* special, int32_t* valid) {
    static const char name[] = "check_dicom_exception";
    *special = 0;
    *valid = 0;
    norva_string_class sop;
    if (data == nullptr || info == nullptr || data->get_string(DICOM_tag_sop_class_uid, sop) != 0)
        return;
    if (sop == k_standalone_curve) {
        norva_log_info() << name << ": scandalone curve is not supported" << norva_log_eol;
        *special = 1;
        return;
    }
    if (!(sop == k_standalone_overlay))
        return;
    *special = 1;
    *invert = 0;
    region_rect all;
    for (int32_t n = 0; n < 256; ++n) {
        uint16_t rows = 0, columns = 0;
        norva_string_class type;
        dicom_short_array_class origin;
        // A group counts when its size, type and origin are present; the first incomplete one ends
        // the search.
        if (data->get_short(DICOM_tag_60xx_rows.for_repeating_group(n), rows) != 0 ||
            data->get_short(DICOM_tag_60xx_columns.for_repeating_group(n), columns) != 0 ||
            data->get_string(DICOM_tag_60xx_overlay_type.for_repeating_group(n), type) != 0 ||
            data->get_short_array(DICOM_tag_60xx_origin.for_repeating_group(n), origin) != 0 ||
            origin.count() < 2 || origin.data() == nullptr)
            break;
        const std::string t = stripped_upper(type);
        // The origin is stored row first, so origin[1] is the horizontal offset. The values are
        // signed, as an overlay may begin above or to the left of the image; without the cast to
        // 16 signed bits, -1 could be taken for 65535.
        if (!t.empty() && t[0] == 'G')
            all.unite(region_rect(columns, rows, static_cast<int16_t>(origin[1]), static_cast<int16_t>(origin[0])));
    }
    // Overlay origins count from 1, so 1 is taken off again. The size runs from the image's own
    // corner and not from the leftmost overlay, which keeps an overlay that starts further in at
    // its proper place.
    const int64_t right = all.right() - 1;
    const int64_t bottom = all.bottom() - 1;
    // Sizes below 1 mean that no usable graphics overlay was found. The upper bound is the largest
    // value that the 16-bit DICOM rows and columns can express.
    if (right <= 0 || bottom <= 0 || right > 0xFFFF || bottom > 0xFFFF) {
        norva_log_info() << name << ": can't find valid overlays in standalone overlay object" << norva_log_eol;
        return;
    }
    // Describes an unscaled 8-bit grayscale image with square pixels and no pixel data, on which
    // the overlays can be drawn. This overwrites what parse_header may have set before it failed,
    // and drops an old frame table or palette.
    info->height = info->unrotated_height = info->unscaled_unrotated_height = static_cast<int32_t>(bottom);
    info->width = info->unrotated_width = info->unscaled_unrotated_width = static_cast<int32_t>(right);
    info->has_graphics_overlays = 1;
    info->has_pixel_data = 0;
    info->has_roi_overlays = 0;
    info->bytes_per_plane_per_pixel = 1;
    info->num_planes = 1;
    info->byte_order = data->get_byte_order();
    info->pixel_representation = 0;
    info->data_type = XDISPLAY_GRAYSCALE;
    info->planar_type = XDISPLAY_NO_PLANAR_TYPE;
    info->x_scale_factor = info->y_scale_factor = 1.0f;
    info->x_aspect_factor = info->y_aspect_factor = 1.0f;
    info->multiframe = nullptr;
    info->palette = nullptr;
    *valid = 1;
}

// Tries the ordinary parse first and turns to the standalone objects when it fails. An overlay
// object that is accepted in the end has therefore already caused an error line in the log from
// parse_header.
int parse_all_header_types(dicom_base_data_class* data, ip_returned_data_class* info, int32_t* invert,
                           int32_t buffer_frame_count) {
    static const char name[] = "parse_all_header_types";
    if (parse_header(data, info, invert, buffer_frame_count) == 0)
        return 0;
    int32_t special = 0, valid = 0;
    check_dicom_exception(data, info, invert, &special, &valid);
    if (special && valid)
        return 0;
    if (special)
        norva_log_error() << name << ": standalone overlay or other non-standard "
                          << "image was not parsed successfully" << norva_log_eol;
    else
        norva_log_error() << name << ": image header not parsed succussfully." << "  Header is probably invalid"
                          << norva_log_eol;
    return -1;
}

// A header already in *data is used as it is, and *local is then not written, so the caller must
// give it a value beforehand. Otherwise the header is read, the file closed again, and
// read_header's 1 turned into the usual 0.
int read_header_once(const char* caller, const char* path, norva_ref_ptr<dicom_data_class>* data, int32_t ae_ref,
                     norva_file_opener_class* client, is_reader_control_class* readers, int32_t* local) {
    if (*data)
        return 0;
    norva_string_class ts;
    int32_t swap = 0;
    if (read_header(path, ae_ref, client, readers, data, 0, &ts, &swap, local) != 1) {
        norva_log_error() << caller << ": couldn't read header from disk for path " << path << norva_log_eol;
        return -1;
    }
    return 0;
}

// Can be called repeatedly: a palette already present, or an image that is not pseudocolor,
// returns 0 without reading the file. A header read here stays in *data, so a following
// ensure_overlays_in_returned_data with the same pointer need not read it again.
int ensure_palette_in_returned_data(const char* path, norva_ref_ptr<dicom_data_class>* data, int32_t ae_ref,
                                    norva_file_opener_class* client, is_reader_control_class* readers,
                                    ip_returned_data_class* info, int32_t* local) {
    static const char name[] = "ensure_palette_in_returned_data";
    if (info == nullptr) {
        norva_log_error() << name << ": the input ip_returned_data_class is NULL" << norva_log_eol;
        return -1;
    }
    if (info->palette)
        return 0;
    if (info->data_type != XDISPLAY_PSEUDOCOLOR) {
        is_log.debug() << name << ": this is not a pseudocolor image, so there is " << "nothing to do."
                       << norva_log_eol;
        return 0;
    }
    if (read_header_once(name, path, data, ae_ref, client, readers, local) != 0)
        return -1;
    info->palette = new is_raw_dicom_palette_class();
    if (info->palette->retrieve_lut_data(**data) != 0) {
        norva_log_error() << name << ": unable to retrieve pseudocolor LUT from DICOM header" << norva_log_eol;
        // The half-made palette must go, or the next call would take it for a finished one and
        // report success.
        info->palette = nullptr;
        return -1;
    }
    return 0;
}

// Loads the overlay planes unless info already holds some. Without overlay flags from the parse,
// the file is not touched. Returns -1 for a null info or an unreadable header; trouble with the
// planes themselves is logged and does not fail the call, since the image can be shown without
// them.
int ensure_overlays_in_returned_data(const char* path, norva_ref_ptr<dicom_data_class>* data, int32_t ae_ref,
                                     norva_file_opener_class* client, is_reader_control_class* readers,
                                     ip_returned_data_class* info, int32_t* local) {
    static const char name[] = "ensure_overlays_in_returned_data";
    if (info == nullptr) {
        norva_log_error() << name << ": the input ip_returned_data_class is NULL" << norva_log_eol;
        return -1;
    }
    if (info->get_overlay_count() != 0)
        return 0;
    if (!info->has_graphics_overlays && !info->has_roi_overlays) {
        is_log.debug() << name << ": this image has no overlays, so there is " << "nothing to do." << norva_log_eol;
    } else {
        if (read_header_once(name, path, data, ae_ref, client, readers, local) != 0)
            return -1;
        // Planes collected before a reading error are still added below.
        overlay_holder_list planes;
        if (read_overlay_information(data->get(), planes) != 0)
            norva_log_error() << name << ": error reading DICOM overlay information for image " << path
                              << ".  Continuing." << norva_log_eol;
        for (auto& p : planes)
            info->add_overlay(p.get());
    }
    // Covers both an image without overlays and one whose flagged overlays yielded no planes.
    if (info->get_overlay_count() == 0)
        info->overlay_burn_state = 1;
    return 0;
}

// Opens a file that holds header and pixels together and leaves it open for the caller, standing
// at the pixel data. *pixel_position is the offset where read_header stopped, so it has to be
// taken before the file is used for something else. On failure it is not written, and *data and
// *file are null.
int open_single_file_format_pixel_data(const char* path, int32_t ae_ref, norva_file_opener_class* client,
                                       is_reader_control_class* readers, norva_ref_ptr<dicom_data_class>* data,
                                       norva_ref_ptr<norva_file_class>* file, int64_t* pixel_position,
                                       norva_string_class* transfer_syntax, int32_t* swap_8bit_ow, int32_t* local) {
    static const char name[] = "open_single_file_format_pixel_data";
    if (read_header(path, ae_ref, client, readers, data, file, 0, transfer_syntax, swap_8bit_ow, local) != 1) {
        norva_log_error() << name << ": error reading header from single-file format dicom file " << path
                          << norva_log_eol;
        return -1;
    }
    *pixel_position = (*file)->lseek(0, SEEK_CUR);
    return 0;
}
