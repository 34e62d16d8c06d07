#include "imaging/codecs/dicom_decompress.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/norva_block_pool.h"
#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_array.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_fragment_index.h"
#include "dicom/data/dicom_produced.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/data/dicom_value_list.h"
#include "dicom/data/dicom_vr.h"
#include "imaging/codecs/compress_io.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// Room each frame's destination has beyond the frame's native size.
const int64_t k_frame_spare = 12;
// Decoded bytes written at a time when frames are decoded as they are
// written: small enough to stay in the cache between decoder and file.
const int64_t k_stream_block = 256 * 1024;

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

namespace {

// The frames of one object as the decoders see them, and where each lands.
struct frame_plan {
    norva_ref_ptr<compress_parms> parms;
    norva_string_class syntax;
    int64_t frame_room = 0;          // each frame's destination
    int64_t native_frame_size = 0;   // what stays of each frame
    int32_t first = 0;               // fragment indexes: -1 alone for a single frame
    int32_t last = 0;
    uint64_t capacity = 0;           // every frame's room and the pad byte
    bool jpeg = false;               // frames without a table found by their markers

    uint64_t total() const {
        return static_cast<uint64_t>(last - first + 1) * static_cast<uint64_t>(native_frame_size);
    }
};

// 0; 1 for a native or unknown syntax, which has nothing to decode and
// touches nothing; -1 (logged) when the description cannot be read or the
// frames could not be held in one value.
int32_t plan_frames(const char* name, const char* transfer_syntax_uid, norva_string_class& new_syntax,
                    dicom_base_data_class& data, frame_plan& plan) {
    const int32_t kind = compression_kind_of_transfer_syntax(transfer_syntax_uid);
    if (kind == COMPRESSION_KIND_UNKNOWN || kind == COMPRESSION_KIND_NATIVE) return 1;
    new_syntax = DICOM_TS_IMPLICIT_LITTLE_ENDIAN;
    plan.parms = norva_ref_ptr<compress_parms>(new compress_parms);
    if (plan.parms->read(data, new_syntax.text()) != 0) {
        norva_log_debug() << name << ": Data cannot be compressed" << norva_log_eol;
        return -1;
    }
    const compress_parms& parms = *plan.parms;
    plan.syntax = transfer_syntax_uid ? transfer_syntax_uid : "";
    plan.jpeg = dicom_is_jpeg_syntax(transfer_syntax_uid);
    const int64_t frame_size = parms.get_data_size();
    plan.frame_room = frame_size + k_frame_spare;
    // A 4:2:2 frame stays packed: two samples per pixel, not three.
    const bool packed_422 =
        parms.samples_per_pixel == 3 && jpeg_photometric_is_422(parms.photometric_interpretation.text());
    plan.native_frame_size = packed_422 ? frame_size / 3 * 2 : frame_size;
    // One spare byte beyond the frames keeps room for the even-length pad
    // even when every frame filled its spare room.
    plan.capacity = static_cast<uint64_t>(parms.number_of_frames) * static_cast<uint64_t>(plan.frame_room) + 1;
    plan.first = parms.number_of_frames == 1 ? -1 : 1;
    plan.last = parms.number_of_frames == 1 ? -1 : parms.number_of_frames;
    if (plan.frame_room > std::numeric_limits<int32_t>::max() ||
        plan.capacity > std::numeric_limits<uint32_t>::max()) {
        norva_log_error() << name << ": Insufficient space for output buffer" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Decodes one frame into `into`, which has the plan's frame room: 0 or -1.
int32_t decode_frame(const char* name, const frame_plan& plan, int32_t index, const unsigned char* fragment,
                     uint32_t fragment_length, unsigned char* into) {
    const compress_parms& parms = *plan.parms;
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(fragment, static_cast<int32_t>(fragment_length), 0));
    norva_ref_ptr<compress_io_destination_class> destination(
        new compress_io_destination_class(into, static_cast<int32_t>(plan.frame_room), 0, 1000, 0));
    if (decompress_frame(plan.syntax.text(), source, destination, parms.samples_per_pixel,
                         parms.photometric_interpretation.text(), parms.rows, parms.columns,
                         parms.pixel_aspect_ratio.text(), parms.bits_allocated, parms.bits_stored, parms.high_bit,
                         parms.pixel_representation, parms.planar_configuration, parms.byte_order) != 0) {
        norva_log_error() << name << ": error in decompression" << norva_log_eol;
        return -1;
    }
    // The lossless decoder pads a frame of odd length with a zero byte;
    // only the frame's own bytes stay, so the next frame follows directly.
    // Any other size means the frame does not match the attributes, and
    // every later frame would land at the wrong offset.
    const int64_t written = destination->bytes_written();
    const int64_t native = plan.native_frame_size;
    if (written != native && !(written == native + 1 && (native & 1))) {
        norva_log_error() << name << ": Frame " << (index == -1 ? 1 : index) << " decoded to " << written
                          << " bytes where the native frame size is " << native << " bytes" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Reads each frame's compressed bytes through the index, calling
// take(index, bytes, length); 0, or -1 (logged) when one is missing or take
// refuses it. A frame may lie in several fragments.
template <class F>
int32_t read_frames(const char* name, dicom_fragment_index_class& fragments, const frame_plan& plan, F take) {
    if (plan.first != -1 && fragments.group_frames(static_cast<uint32_t>(plan.last), plan.jpeg) != 0) {
        norva_log_info() << name << ": No pixel data, not decompressing" << norva_log_eol;
        return -1;
    }
    for (int32_t index = plan.first; index <= plan.last; ++index) {
        const unsigned char* fragment = nullptr;
        uint32_t fragment_length = 0;
        if (fragments.read_frame(index, fragment, fragment_length) != 0 ||
            fragment_length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
            norva_log_info() << name << ": No pixel data, not decompressing" << norva_log_eol;
            return -1;
        }
        if (take(index, fragment, fragment_length) != 0) return -1;
    }
    return 0;
}

// Frames read from the object's own Pixel Data (kept by the producer after
// the element is replaced), decoded into one block of a few frames at a
// time and written from it while they are still in the cache: no frame is
// held beyond its block, compressed or decoded.
class frame_producer : public dicom_value_producer_class {
public:
    frame_producer(const frame_plan& plan, norva_ref_ptr<dicom_value_list_class> pixels,
                   std::unique_ptr<dicom_fragment_index_class> fragments, norva_buffer_ptr<unsigned char[]> block,
                   int32_t frames_per_block)
        : plan_(plan),
          pixels_(std::move(pixels)),
          fragments_(std::move(fragments)),
          block_(std::move(block)),
          frames_per_block_(frames_per_block) {}

    int produce(norva_io_class& file, uint32_t length) override {
        static const char name[] = "frame_producer::produce";
        const uint64_t total = plan_.total();
        if (length != total + (total & 1)) {
            norva_log_error() << name << ": " << length << " bytes asked of " << total << " decoded" << norva_log_eol;
            return -1;
        }
        const int64_t native = plan_.native_frame_size;
        int32_t held = 0;
        const auto decode = [&](int32_t index, const unsigned char* fragment, uint32_t fragment_length) {
            if (decode_frame(name, plan_, index, fragment, fragment_length, block_.get() + held * native) != 0)
                return -1;
            if (++held == frames_per_block_ || index == plan_.last) {
                if (put(name, file, block_.get(), held * native) != 0) return -1;
                held = 0;
            }
            return 0;
        };
        if (read_frames(name, *fragments_, plan_, decode) != 0) return -1;
        const unsigned char pad = 0;
        return (total & 1) ? put(name, file, &pad, 1) : 0;
    }

private:
    static int put(const char* name, norva_io_class& file, const unsigned char* bytes, int64_t count) {
        if (file.write(bytes, static_cast<int32_t>(count)) != count) {
            norva_log_error() << name << ": Error writing to file." << norva_log_eol;
            return -1;
        }
        return 0;
    }

    frame_plan plan_;
    norva_ref_ptr<dicom_value_list_class> pixels_;  // what fragments_ reads
    std::unique_ptr<dicom_fragment_index_class> fragments_;
    norva_buffer_ptr<unsigned char[]> block_;
    int32_t frames_per_block_;
};

}  // namespace

int32_t dicom_decompress(const char* transfer_syntax_uid, norva_string_class& new_transfer_syntax,
                         dicom_base_data_class& data) {
    static const char name[] = "dicom_decompress";
    frame_plan plan;
    const int32_t planned = plan_frames(name, transfer_syntax_uid, new_transfer_syntax, data, plan);
    if (planned != 0) return planned > 0 ? 0 : -1;
    norva_buffer_ptr<unsigned char[]> buffer = norva_alloc_buffer<unsigned char>(static_cast<size_t>(plan.capacity));
    if (!buffer) {
        norva_log_error() << name << ": Insufficient space for output buffer" << norva_log_eol;
        return -1;
    }
    // A fresh block otherwise costs a page fault per small page.
    norva_advise_large_pages(buffer.get(), static_cast<size_t>(plan.capacity));

    uint64_t total = 0;
    const auto decode = [&](int32_t index, const unsigned char* fragment, uint32_t length) {
        if (decode_frame(name, plan, index, fragment, length, buffer.get() + total) != 0) return -1;
        total += static_cast<uint64_t>(plan.native_frame_size);
        return 0;
    };
    dicom_fragment_index_class fragments;
    if (data.index_encapsulated_pixel_data(fragments) != 0) {
        norva_log_info() << name << ": No pixel data, not decompressing" << norva_log_eol;
        return -1;
    }
    if (read_frames(name, fragments, plan, decode) != 0) return -1;

    if (data.remove_element(DICOM_tag_pixel_data) != 0) {
        norva_log_error() << name << ": Could not remove pixel data from DICOM object" << norva_log_eol;
        return -1;
    }
    if (total & 1) buffer[total++] = 0;
    // The object takes the buffer whatever the outcome.
    unsigned char* pixels = buffer.release();
    const uint32_t capacity = static_cast<uint32_t>(plan.capacity);
    const int set = plan.parms->bits_allocated == 8
                        ? data.set_native_pixel_data(pixels, static_cast<uint32_t>(total), capacity)
                        : data.set_native_pixel_data(reinterpret_cast<uint16_t*>(pixels),
                                                     static_cast<uint32_t>(total), capacity);
    if (set != 0) {
        norva_log_error() << name << ": Could not set pixel data into DICOM object" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": DONE " << norva_log_eol;
    return 0;
}

int32_t dicom_decompress_on_write(const char* transfer_syntax_uid, norva_string_class& new_transfer_syntax,
                                  dicom_base_data_class& data) {
    static const char name[] = "dicom_decompress_on_write";
    frame_plan plan;
    const int32_t planned = plan_frames(name, transfer_syntax_uid, new_transfer_syntax, data, plan);
    if (planned != 0) return planned > 0 ? 0 : -1;
    const int64_t per_block = std::max<int64_t>(1, k_stream_block / std::max<int64_t>(plan.native_frame_size, 1));
    const int32_t frames_per_block =
        static_cast<int32_t>(std::min<int64_t>(per_block, static_cast<int64_t>(plan.last - plan.first + 1)));
    // The last frame of a block keeps its spare room behind it.
    const int64_t block_size = (frames_per_block - 1) * plan.native_frame_size + plan.frame_room;
    norva_buffer_ptr<unsigned char[]> block = norva_alloc_buffer<unsigned char>(static_cast<size_t>(block_size));
    if (!block) {
        norva_log_error() << name << ": Insufficient space for output buffer" << norva_log_eol;
        return -1;
    }
    // The producer reads the frames from the object's own Pixel Data, which
    // it keeps once the element is replaced; that every frame is there is
    // checked now, so that a missing one leaves the object untouched.
    norva_ref_ptr<dicom_value_list_class> pixels = data.share_pixel_data();
    std::unique_ptr<dicom_fragment_index_class> fragments(new dicom_fragment_index_class);
    const unsigned char* single = nullptr;
    uint32_t single_length = 0;
    if (!pixels || fragments->build(*pixels, 0) != 0 ||
        !(plan.first == -1 ? fragments->read(-1, single, single_length) == 0
                           : fragments->group_frames(static_cast<uint32_t>(plan.last), plan.jpeg) == 0)) {
        norva_log_info() << name << ": No pixel data, not decompressing" << norva_log_eol;
        return -1;
    }

    if (data.remove_element(DICOM_tag_pixel_data) != 0) {
        norva_log_error() << name << ": Could not remove pixel data from DICOM object" << norva_log_eol;
        return -1;
    }
    const uint64_t total = plan.total();
    const dicom_vr_code vr = plan.parms->bits_allocated == 8 ? DICOM_VR_OB : DICOM_VR_OW;
    norva_ref_ptr<dicom_value_producer_class> producer(
        new frame_producer(plan, std::move(pixels), std::move(fragments), std::move(block), frames_per_block));
    if (data.set_produced_pixel_data(producer, static_cast<uint32_t>(total + (total & 1)), vr) != 0) {
        norva_log_error() << name << ": Could not set pixel data into DICOM object" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": DONE " << norva_log_eol;
    return 0;
}
