#include "imaging/codecs/dicom_decompress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/norva_block_pool.h"
#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_fragment_index.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_vr.h"
#include "imaging/codecs/compress_io.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// Room each frame's destination has beyond the frame's native size.
const int64_t k_frame_spare = 12;

}  // namespace

compress_parms::compress_parms()
    : rows(0),
      columns(0),
      samples_per_pixel(1),
      bits_allocated(0),
      bits_stored(0),
      high_bit(0),
      pixel_representation(0),
      planar_configuration(0),
      number_of_frames(1),
      modality("XX"),
      byte_order(DICOM_LITTLE_ENDIAN) {}

int64_t compress_parms::get_data_size() const {
    return static_cast<int64_t>(rows) * columns * samples_per_pixel * bits_allocated / 8;
}

int32_t compress_parms::read(dicom_base_data_class& data, const char* transfer_syntax_uid) {
    static const char name[] = "compress_parms::read";
    byte_order = dicom_byte_order_of_transfer_syntax(transfer_syntax_uid ? transfer_syntax_uid : "");

    uint16_t samples = 0;
    if (data.get_short(DICOM_tag_samples_per_pixel, samples) != 0) {
        norva_log_debug() << name << ": Could not get samples, assuming 1" << norva_log_eol;
        samples = 1;
    }
    samples_per_pixel = samples;

    number_of_frames = 1;
    norva_string_class frames;
    if (data.get_string(DICOM_tag_number_of_frames, frames) == 0) {
        const long long n = std::strtoll(frames.text(), nullptr, 10);
        if (n > 0) number_of_frames = n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                              : static_cast<int32_t>(n);
    }

    struct required {
        const dicom_integer_tag_class& tag;
        uint16_t* value;
        const char* missing;
    };
    const required chain[] = {
        {DICOM_tag_rows, &rows, ": Could not get rows, not compressing"},
        {DICOM_tag_columns, &columns, ": Could not get columns, not compressing"},
        {DICOM_tag_bits_allocated, &bits_allocated, ": Could not get bits allocated, not compressing"},
        {DICOM_tag_bits_stored, &bits_stored, ": Could not get bits stored, not compressing"},
        {DICOM_tag_high_bit, &high_bit, ": Could not get high bits, not compressing"},
        {DICOM_tag_pixel_representation, &pixel_representation,
         ": Could not get pixel_representation, not compressing"},
    };
    bool complete = true;
    for (const required& r : chain) {
        if (data.get_short(r.tag, *r.value) != 0) {
            norva_log_info() << name << r.missing << norva_log_eol;
            complete = false;
            break;
        }
    }
    if (complete && data.get_upper_string(DICOM_tag_photometric_interpretation, photometric_interpretation) != 0) {
        norva_log_info() << name << ": Could not get photometric interpretation , not compressing" << norva_log_eol;
        complete = false;
    }

    if (data.get_string(DICOM_tag_pixel_aspect_ratio, pixel_aspect_ratio) != 0) {
        norva_log_info() << name << ": unable to get pixel aspect ratio" << norva_log_eol;
        if (data.get_string(DICOM_tag_pixel_spacing, pixel_aspect_ratio) != 0) pixel_aspect_ratio = "1.0\\1.0";
    }
    planar_configuration = 0;
    if (data.get_short(DICOM_tag_planar_configuration, planar_configuration) != 0)
        norva_log_info() << name << ": could not get planar_configuration " << norva_log_eol;
    if (data.get_upper_string(DICOM_tag_modality, modality) != 0) {
        norva_log_info() << name << ": Could not get modality, set to TEST " << norva_log_eol;
        modality = "TEST";
    }

    if (!complete) {
        norva_log_debug() << name << ": cannot read parms" << norva_log_eol;
        return -1;
    }
    return 0;
}

int32_t dicom_decompress(const char* transfer_syntax_uid, norva_string_class& new_transfer_syntax,
                         dicom_base_data_class& data) {
    static const char name[] = "dicom_decompress";
    const int32_t kind = compression_kind_of_transfer_syntax(transfer_syntax_uid);
    if (kind == COMPRESSION_KIND_UNKNOWN || kind == COMPRESSION_KIND_NATIVE) return 0;
    new_transfer_syntax = DICOM_TS_IMPLICIT_LITTLE_ENDIAN;

    norva_ref_ptr<compress_parms> parms(new compress_parms);
    if (parms->read(data, new_transfer_syntax.text()) != 0) {
        norva_log_debug() << name << ": Data cannot be compressed" << norva_log_eol;
        return -1;
    }

    // One spare byte beyond the frames keeps room for the even-length pad
    // even when every frame filled its spare room.
    const int64_t frame_size = parms->get_data_size();
    const int64_t frame_room = frame_size + k_frame_spare;
    // A 4:2:2 frame stays packed: two samples per pixel, not three.
    const int64_t native_frame_size = parms->samples_per_pixel == 3 &&
                                              jpeg_photometric_is_422(parms->photometric_interpretation.text())
                                          ? frame_size / 3 * 2
                                          : frame_size;
    const uint64_t capacity = static_cast<uint64_t>(parms->number_of_frames) * static_cast<uint64_t>(frame_room) + 1;
    norva_buffer_ptr<unsigned char[]> buffer;
    if (frame_room <= std::numeric_limits<int32_t>::max() && capacity <= std::numeric_limits<uint32_t>::max())
        buffer = norva_alloc_buffer<unsigned char>(static_cast<size_t>(capacity));
    if (!buffer) {
        norva_log_error() << name << ": Insufficient space for output buffer" << norva_log_eol;
        return -1;
    }
    // A fresh block otherwise costs a page fault per small page.
    norva_advise_large_pages(buffer.get(), static_cast<size_t>(capacity));

    const char* syntax = transfer_syntax_uid ? transfer_syntax_uid : "";
    uint64_t total = 0;
    const int32_t first = parms->number_of_frames == 1 ? -1 : 1;
    const int32_t last = parms->number_of_frames == 1 ? -1 : parms->number_of_frames;
    // The fragments are found once; each is read into the index's buffer.
    dicom_fragment_index_class fragments;
    if (data.index_encapsulated_pixel_data(fragments) != 0) {
        norva_log_info() << name << ": No pixel data, not decompressing" << norva_log_eol;
        return -1;
    }
    for (int32_t index = first; index <= last; ++index) {
        const unsigned char* fragment = nullptr;
        uint32_t fragment_length = 0;
        if (fragments.read(index, fragment, fragment_length) != 0 ||
            fragment_length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            norva_log_info() << name << ": No pixel data, not decompressing" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(fragment, static_cast<int32_t>(fragment_length), 0));
        norva_ref_ptr<compress_io_destination_class> destination(
            new compress_io_destination_class(buffer.get() + total, static_cast<int32_t>(frame_room), 0, 1000, 0));
        if (decompress_frame(syntax, source, destination, parms->samples_per_pixel,
                             parms->photometric_interpretation.text(), parms->rows, parms->columns,
                             parms->pixel_aspect_ratio.text(), parms->bits_allocated, parms->bits_stored,
                             parms->high_bit, parms->pixel_representation, parms->planar_configuration,
                             parms->byte_order) != 0) {
            norva_log_error() << name << ": error in decompression" << norva_log_eol;
            return -1;
        }
        // The lossless decoder pads a frame of odd length with a zero byte;
        // only the frame's own bytes stay, so the next frame follows directly.
        // Any other size means the frame does not match the attributes, and
        // every later frame would land at the wrong offset.
        const int64_t written = destination->bytes_written();
        if (written != native_frame_size && !(written == native_frame_size + 1 && (native_frame_size & 1))) {
            norva_log_error() << name << ": Frame " << (index == -1 ? 1 : index) << " decoded to " << written
                              << " bytes where the native frame size is " << native_frame_size << " bytes"
                              << norva_log_eol;
            return -1;
        }
        total += static_cast<uint64_t>(native_frame_size);
    }

    if (data.remove_element(DICOM_tag_pixel_data) != 0) {
        norva_log_error() << name << ": Could not remove pixel data from DICOM object" << norva_log_eol;
        return -1;
    }
    if (total & 1) buffer[total++] = 0;
    // The object takes the buffer whatever the outcome.
    unsigned char* pixels = buffer.release();
    const int set = parms->bits_allocated == 8
                        ? data.set_native_pixel_data(pixels, static_cast<uint32_t>(total),
                                                     static_cast<uint32_t>(capacity))
                        : data.set_native_pixel_data(reinterpret_cast<uint16_t*>(pixels),
                                                     static_cast<uint32_t>(total), static_cast<uint32_t>(capacity));
    if (set != 0) {
        norva_log_error() << name << ": Could not set pixel data into DICOM object" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": DONE " << norva_log_eol;
    return 0;
}
