/*
 * Shares, copies, masks or reorders pixel buffers, and fills ranges of lookup tables. The grey
 * converter replaces the base conversion outright. The mask converter first scans the buffer,
 * hands on the input itself if nothing needs doing, and otherwise goes through the base
 * conversion, with convert_frame calling mask_out_data. Scan and masking both rely on
 * mask_test_input_data, so they agree on which sample layouts are usable. The mask converter keeps
 * byte_order_fixed_ between its steps, so conversions on one object must not overlap. The 8-bit
 * converter treats a run of frames as a single block.
 */
#include "imaging/conversion/ip_grey_convert.h"

#include <algorithm>
#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"

namespace {

// The last overlay group index before the numbering of 60xx comes round again.
const int32_t k_last_overlay_index = 127;

// Exchanges the two bytes, so 0x1234 becomes 0x3412; applying it twice gives the value back.
inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Reading through memcpy means the address need not be even. The value is taken in host byte
// order, and callers swap it where needed.
inline uint16_t read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void write16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

// ---------------------------------------------------------------- grey to grey

ip_convert_grey_to_grey_class::ip_convert_grey_to_grey_class(const is_allocation_context& context, int32_t share,
                                                             int32_t byte_order)
    : ip_base_image_convert_class(context), share_(share), byte_order_(byte_order) {}

int ip_convert_grey_to_grey_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_grey_to_grey_class::input_type_okay";
    if (input.data_type != XDISPLAY_GRAYSCALE) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    // A wrong plane count is logged but still accepted; convert works on the buffer as a whole and
    // does not go by planes.
    if (input.num_planes != 1)
        norva_log_error() << name << ": incorrect number of planes for GRAYSCALE image: " << input.num_planes
                          << norva_log_eol;
    return 1;
}

// The convert below does not pass its work on to this method, so arriving here is reported as an
// error.
int ip_convert_grey_to_grey_class::convert_frame(const ip_returned_data_class&, const uint8_t*, uint8_t*) {
    static const char name[] = "ip_convert_grey_to_grey_class::convert_frame";
    norva_log_error() << name << ": this routine should not get called" << norva_log_eol;
    return -1;
}

// Builds a new description whose pixels are either the input's own buffer or a fresh copy. The
// method itself assigns output only at the very end, once all steps have succeeded.
int ip_convert_grey_to_grey_class::convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                                           int32_t buffer_type) {
    static const char name[] = "ip_base_image_convert_class::convert";
    if (check_input(name, input, output) != 0) return -1;
    norva_ref_ptr<base_memory_class> source = input->pixel_memory;
    // Single-byte samples have no byte order, so a swap is considered only for two-byte ones that
    // differ from the host.
    const int swap = byte_order_ && input->bytes_per_plane_per_pixel == 2 && input->byte_order != norva_host_byte_order;
    // Swapping rules out sharing, because reordering a shared buffer would change the input's
    // pixels as well.
    const bool shared = share_ && !swap;
    // A shared buffer is handed on unread, with the frames still to come.
    norva_ref_ptr<portion_frames_pending_class> pending;
    // If the multiframe object has no buffer for this frame, source stays the input's
    // pixel_memory. On the copying path pending is left null.
    if (input->multiframe && input->multiframe->get_buffer_exists_for_frame(frame)) {
        int32_t index = 0, count = 0;
        if ((shared ? input->multiframe->get_frame_buffer(frame, index, count, source, &pending)
                    : input->multiframe->get_multiframe_buffer(frame, index, count, source)) != 0) {
            norva_log_error() << name << ": can't get pixel data from the "
                              << "input multiframe object" << norva_log_eol;
            return -1;
        }
    }
    if (!source || !source->data()) {
        norva_log_error() << name << ": input image buffer is NULL" << norva_log_eol;
        return -1;
    }
    // A separate description object lets byte_order and pixel_memory be set below without touching
    // the input's.
    ip_returned_data_ref made(new ip_returned_data_class(*input, 0));
    if (!shared) {
        norva_ref_ptr<is_memory_buffer_class> copy;
        // The copy below writes every byte.
        if (is_allocate_memory_buffer(source->size(), context_, buffer_type, copy, IS_BUFFER_OVERWRITTEN) != 0) {
            norva_log_error() << name << ": unable to allocate target image space" << norva_log_eol;
            return -1;
        }
        uint8_t* out = static_cast<uint8_t*>(copy->data());
        std::memcpy(out, source->data(), source->size());
        if (swap) {
            // Swaps in place within the copy, pair by pair. The bound leaves a last unpaired byte
            // as copied: with 5 bytes, pairs 0-1 and 2-3 are swapped and byte 4 stays.
            for (uint32_t k = 0; k + 1 < source->size(); k += 2) std::swap(out[k], out[k + 1]);
            // The label has to change together with the bytes, or a later step would swap them
            // back.
            made->byte_order = norva_host_byte_order;
        }
        made->pixel_memory = copy.get();
    } else {
        made->pixel_memory = source;
    }
    // The frame's buffer is registered with the multiframe object too, so that both routes to the
    // pixels lead to the same memory.
    if (made->multiframe &&
        made->multiframe->set_buffer_data_by_frame(frame, made->pixel_memory.get(), 1, pending.get()) != 0) {
        norva_log_error() << name << ": error setting multiframe buffer data." << norva_log_eol;
        return -1;
    }
    output = made;
    return 0;
}

// ---------------------------------------------------------------- bit mask

ip_convert_bit_mask_class::ip_convert_bit_mask_class(const is_allocation_context& context,
                                                     dicom_base_data_class* data)
    : ip_base_image_convert_class(context),
      bits_stored_(8),
      high_bit_(7),
      overlay_bit_mask_(0),
      byte_order_fixed_(0),
      manufacturer_(""),
      modality_("") {
    // Without a data set the defaults stand: 8 stored bits, high bit 7 and no overlay bits.
    if (!data) return;
    uint16_t v = 0;
    // The high bit is read only if the stored bit count was, so a lone high bit is not paired with
    // the default count of 8.
    if (data->get_short(DICOM_tag_bits_stored, v) == 0) {
        bits_stored_ = v;
        if (data->get_short(DICOM_tag_high_bit, v) == 0) high_bit_ = v;
    }
    if (data->get_string(DICOM_tag_manufacturer, manufacturer_) != 0) manufacturer_ = "";
    // DICOM pads strings with blanks, and manufacturer_case compares the whole text exactly, so
    // the padding has to go.
    manufacturer_.trim_trailing_blanks();
    manufacturer_.trim_leading_blanks();
    if (data->get_upper_string(DICOM_tag_modality, modality_) != 0) modality_ = "";
    // Groups that are absent are passed over among the first eight; later the
    // first absent one ends the scan, as does the last group number.
    for (int32_t i = 0; i <= k_last_overlay_index; ++i) {
        uint16_t allocated = 0, position = 0;
        if (data->get_short(DICOM_tag_60xx_bits_allocated.for_repeating_group(i), allocated) != 0) {
            if (i < 8) continue;
            // The group that ends the scan can still add to the mask. With allocated at 0, only a
            // nonzero position below 16 does so.
            allocated = 0;
            if (data->get_short(DICOM_tag_60xx_bit_position.for_repeating_group(i), position) != 0) position = 0;
            if ((allocated > 1 || position != 0) && position < 16) overlay_bit_mask_ |= 1 << position;
            break;
        }
        if (data->get_short(DICOM_tag_60xx_bit_position.for_repeating_group(i), position) != 0) position = 0;
        // More than one allocated bit, or a nonzero position, marks an overlay that lives inside
        // the pixel words. With 16 allocated and position 12 the mask gains 1 << 12 = 0x1000,
        // while 1 allocated at position 0 adds nothing. Positions from 16 up cannot lie in a
        // 16-bit sample.
        if ((allocated > 1 || position != 0) && position < 16) overlay_bit_mask_ |= 1 << position;
    }
}

int ip_convert_bit_mask_class::manufacturer_case() const {
    // This combination is exempt from masking in frame_needs_mask. In 16-bit samples, 8 stored
    // bits under high bit 15 would otherwise mean a shift of 15 - 8 + 1 = 8, moving every sample
    // down a whole byte.
    return modality_ == "CT" && manufacturer_ == "GE MEDICAL SYSTEMS" && bits_stored_ == 8 && high_bit_ == 15;
}

int ip_convert_bit_mask_class::frame_needs_mask(const ip_returned_data_class& input, const uint8_t* frame,
                                                int32_t frame_size) const {
    if (input.data_type != XDISPLAY_GRAYSCALE || !frame || manufacturer_case()) return 0;
    // Any width other than 2 is handled as single bytes. A 4096-byte frame is thus 2048 samples at
    // width 2 and 4096 otherwise.
    const int32_t bytes = input.bytes_per_plane_per_pixel == 2 ? 2 : 1;
    return test_for_mask_needed(frame, frame_size / bytes, bytes * 8, bits_stored_, high_bit_,
                                input.pixel_representation, overlay_bit_mask_,
                                input.byte_order != norva_host_byte_order);
}

// Decides for the whole buffer that holds the requested frame, not just for that frame, then
// either hands on the input or starts the base conversion.
int ip_convert_bit_mask_class::convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                                       int32_t buffer_type) {
    static const char name[] = "ip_convert_bit_mask_class::convert";
    if (check_input(name, input, output) != 0) return -1;
    int32_t frame_size = 0;
    if (input->get_expected_frame_buffer_size(frame_size) != 0) {
        norva_log_error() << name << ": couldn't calculate input frame buffer size for image " << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<base_memory_class> source = input->pixel_memory;
    int32_t frames = 1, first = 0;
    if (input->multiframe) {
        if (input->multiframe->get_buffer_exists_for_frame(frame) != 1) {
            norva_log_error() << name << ": input pixel data does not exist in multiframe object" << norva_log_eol;
            return -1;
        }
        int32_t index = 0;
        // frames becomes the number of frames in the buffer holding the requested one. From here
        // on they are taken as lying back to back from the buffer's start.
        if (input->multiframe->get_multiframe_buffer(frame, index, frames, source) != 0) {
            norva_log_error() << name << ": can't get pixel data from the "
                              << "input multiframe object" << norva_log_eol;
            return -1;
        }
        (void)first;
    }
    // A buffer without an address skips the size check; frame_needs_mask then answers 0 for its
    // null frame and the input is handed on.
    const uint8_t* address = source ? static_cast<const uint8_t*>(source->data()) : nullptr;
    // Keeps the scan inside the buffer. The product is taken in 64 bits because 1024 frames of
    // 2097152 bytes already make 2^31, one more than int32_t can hold.
    if (address && static_cast<int64_t>(frames) * frame_size > static_cast<int64_t>(source->size())) {
        norva_log_error() << name << ": input pixel memory holds " << source->size() << " bytes, fewer than its "
                          << frames << " frames need" << norva_log_eol;
        return -1;
    }
    int needed = 0;
    // One frame in need settles the matter, so the scan stops at the first.
    for (int32_t i = 0; i < frames && !needed; ++i)
        needed = frame_needs_mask(*input, address ? address + static_cast<int64_t>(i) * frame_size : nullptr,
                                  frame_size);
    if (!needed) {
        // No copy is made: output and input now refer to the same object, so a change through one
        // shows through the other.
        output = input;
        return 0;
    }
    norva_log_info() << name << ": UNUSUAL -- bit masking conversion required." << norva_log_eol;
    // Cleared for each conversion, since a flag left from an earlier swapped input would make
    // post_conversion relabel this output.
    byte_order_fixed_ = 0;
    return ip_base_image_convert_class::convert(input, output, frame, buffer_type);
}

int ip_convert_bit_mask_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in, uint8_t* out) {
    static const char name[] = "ip_convert_bit_mask_class::convert_frame";
    int32_t frame_size = 0;
    if (!in || input.get_expected_frame_buffer_size(frame_size) != 0) {
        norva_log_error() << name << ": no input frame to mask" << norva_log_eol;
        return -1;
    }
    const int32_t bytes = input.bytes_per_plane_per_pixel == 2 ? 2 : 1;
    const int32_t swapped = input.byte_order != norva_host_byte_order;
    // mask_out_data writes swapped 16-bit samples in host order, so this is noted for
    // post_conversion, which corrects the label on the output.
    if (bytes == 2 && swapped) byte_order_fixed_ = 1;
    return mask_out_data(in, out, frame_size / bytes, bytes * 8, bits_stored_, high_bit_, input.pixel_representation,
                         overlay_bit_mask_, swapped);
}

void ip_convert_bit_mask_class::post_conversion(ip_returned_data_class& output) {
    // Must come after convert_frame, which is where the flag is set.
    if (byte_order_fixed_) output.byte_order = norva_host_byte_order;
}

// ---------------------------------------------------------------- masking helpers

void mask_test_input_data(const void* samples, int64_t count, int32_t bits_allocated, int32_t bits_stored,
                          int32_t high_bit, int32_t is_signed, int32_t overlay_bit_mask, mask_test_result& result) {
    static const char name[] = "mask_test_input_data";
    (void)count;
    (void)overlay_bit_mask;
    // Anything the caller had in result is overwritten. The checks that follow do not return one
    // by one, so a single call logs each fault it finds before giving up.
    result = mask_test_result{1, 0, 0, 0, 0};
    if (bits_allocated != 8 && bits_allocated != 16) {
        norva_log_error() << name << ": bits_allocated must be either 8 or 16, not " << bits_allocated
                          << norva_log_eol;
        result.bad_data = 1;
    }
    result.bytes_per_sample = bits_allocated == 16 ? 2 : 1;
    if (!samples) {
        norva_log_error() << name << ": pixel data is NULL" << norva_log_eol;
        result.bad_data = 1;
    }
    if (bits_stored > bits_allocated) {
        norva_log_error() << name << ": bits_stored='" << bits_stored << "' is greater than bits_allocated='"
                          << bits_allocated << norva_log_eol;
        result.bad_data = 1;
    }
    // No stored bits at all cannot describe a sample (and no mask can be made of it).
    if (bits_stored < 1) {
        norva_log_error() << name << ": bits_stored='" << bits_stored << "' is not a positive count" << norva_log_eol;
        result.bad_data = 1;
    }
    // The stored bits must fit below the high bit and inside the sample: 12 stored in 16 allocated
    // allows high bits 11 to 15.
    if (high_bit < bits_stored - 1 || high_bit >= bits_allocated) {
        norva_log_error() << name << ": high bit='" << high_bit << "' is not valid for bits_stored='" << bits_stored
                          << "' and bits_allocated = '" << bits_allocated << "'" << norva_log_eol;
        result.bad_data = 1;
    }
    if (result.bad_data) return;
    // Spare bits may hold junk, hence masking. For signed data they must also repeat the sign: a
    // 12-bit -1 stored as 0x0FFF would read as 4095 until extended to 0xFFFF.
    if (bits_stored != bits_allocated) {
        result.masking = 1;
        if (is_signed) {
            result.sign_extension = 1;
            norva_log_info() << name << ": UNUSUAL IMAGE -- sign bit is not the high bit. "
                             << " We must sign-extend data" << norva_log_eol;
        }
    }
    // The stored bits then do not start at bit 0. With 12 stored and high bit 15 they sit 15 - 12
    // + 1 = 4 places too high.
    if (bits_stored != high_bit + 1) {
        result.shift = 1;
        norva_log_info() << name << ": UNUSUAL IMAGE -- high bit is not bits_stored-1."
                         << " We must shift bits." << norva_log_eol;
    }
}

int test_for_mask_needed(const void* samples, int64_t count, int32_t bits_allocated, int32_t bits_stored,
                         int32_t high_bit, int32_t is_signed, int32_t overlay_bit_mask, int32_t swapped) {
    static const char name[] = "test_for_mask_needed";
    mask_test_result t;
    mask_test_input_data(samples, count, bits_allocated, bits_stored, high_bit, is_signed, overlay_bit_mask, t);
    // Bad data counts as needing no mask, so the converter passes such an input on unchanged.
    if (t.bad_data) {
        norva_log_error() << name << ": bad data entered" << norva_log_eol;
        return 0;
    }
    // These two follow from the layout alone, so the answer is given without reading a sample.
    if (t.shift || t.sign_extension) return 1;
    if (!t.masking) return 0;
    const uint32_t width_mask = t.bytes_per_sample == 2 ? 0xFFFFu : 0xFFu;
    // Overlay bits count as expected, so their presence alone does not call for masking: 12 stored
    // bits and an overlay at bit 12 give 0x0FFF | 0x1000 = 0x1FFF. bits_stored is below the
    // allocated width here, so the shift stays within range.
    uint32_t valid = (((1u << bits_stored) - 1u) | static_cast<uint32_t>(overlay_bit_mask)) & width_mask;
    // Swapping the mask once spares swapping every sample: 0x0FFF becomes 0xFF0F and is tested
    // against the raw words.
    if (t.bytes_per_sample == 2 && swapped) valid = swap16(static_cast<uint16_t>(valid));
    // If every bit is expected, no sample can hold junk and the scan is pointless.
    if (valid == width_mask) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(samples);
    if (t.bytes_per_sample == 2 && (reinterpret_cast<uintptr_t>(p) & 1u)) {
        norva_log_error() << name << ": Serious memory aligment bug" << norva_log_eol;
        return 0;
    }
    // Looked at in runs, so that the first junk bit ends the scan: a frame
    // that needs masking is then not read twice in full.
    const int64_t run = 4096;
    // Gathers by OR the bits seen so far; it matters only whether an unexpected bit turns up, not
    // in which sample.
    uint32_t all = 0;
    for (int64_t start = 0; start < count && !(all & ~valid); start += run) {
        // The last run is cut at count: 10000 samples are read up to 4096, 8192 and then 10000.
        const int64_t end = count - start < run ? count : start + run;
        if (t.bytes_per_sample == 2) {
            for (int64_t k = start; k < end; ++k) all |= read16(p + 2 * k);
        } else {
            for (int64_t k = start; k < end; ++k) all |= p[k];
        }
    }
    if (all & ~valid) {
        norva_log_info() << name << ": UNUSUAL IMAGE -- we must mask off junk bits "
                         << "above the bits-stored boundary" << norva_log_eol;
        return 1;
    }
    return 0;
}

// Turns each sample into a plain right-aligned value in host order: swap, mask, shift down and, if
// signed, extend the sign. Each sample is read before its own place is written, so in and out may
// be the same buffer, though not partly overlapping ones. On bad data it returns -1 and leaves out
// untouched.
int mask_out_data(const void* in, void* out, int64_t count, int32_t bits_allocated, int32_t bits_stored,
                  int32_t high_bit, int32_t is_signed, int32_t overlay_bit_mask, int32_t swapped) {
    static const char name[] = "mask_out_data";
    mask_test_result t;
    mask_test_input_data(in, count, bits_allocated, bits_stored, high_bit, is_signed, overlay_bit_mask, t);
    if (t.bad_data || !out) {
        norva_log_error() << name << ": bad data entered" << norva_log_eol;
        return -1;
    }
    // Number of unused bits below the stored ones: 12 stored with high bit 13 gives 2.
    const int32_t shift = high_bit - bits_stored + 1;
    // The stored bits are masked where they lie, before any shift: for that example 0x0FFF << 2 =
    // 0x3FFC. Overlay bits are let through beside them.
    const uint32_t m = static_cast<uint32_t>(overlay_bit_mask) | (((1u << bits_stored) - 1u) << shift);
    // Number of bits above the high bit, 16 - 13 - 1 = 2 in the same example.
    const int32_t h = bits_allocated - high_bit - 1;
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (t.bytes_per_sample == 2) {
        const uint16_t mask = static_cast<uint16_t>(m);
        for (int64_t k = 0; k < count; ++k) {
            uint16_t v = read16(src + 2 * k);
            // The swap must come first, because mask and shifts assume host order.
            if (swapped) v = swap16(v);
            v = static_cast<uint16_t>(v & mask);
            uint16_t r;
            if (is_signed) {
                // Moving the high bit up to bit 15 makes it the sign, and the cast drops whatever
                // lay above it. The right shift then copies the sign down, which relies on an
                // arithmetic shift for negative values. With 12 stored and high bit 11, 0x0FFF
                // goes to 0xFFF0 and then to 0xFFFF, which is -1.
                const int16_t up = static_cast<int16_t>(static_cast<uint16_t>(v << h));
                r = static_cast<uint16_t>(static_cast<int16_t>(up >> (h + shift)));
            } else {
                r = static_cast<uint16_t>(v >> shift);
            }
            write16(dst + 2 * k, r);
        }
    } else {
        // The cast drops overlay positions 8 to 15, which lie outside a one-byte sample.
        const uint8_t mask = static_cast<uint8_t>(m);
        for (int64_t k = 0; k < count; ++k) {
            const uint8_t v = static_cast<uint8_t>(src[k] & mask);
            if (is_signed) {
                // The same sign extension at 8 bits: 6 stored with high bit 5 takes 0x3F to 0xFC
                // and then to 0xFF.
                const int8_t up = static_cast<int8_t>(static_cast<uint8_t>(v << h));
                dst[k] = static_cast<uint8_t>(static_cast<int8_t>(up >> (h + shift)));
            } else {
                dst[k] = static_cast<uint8_t>(v >> shift);
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- table fill

void ip_set_lut_mem(uint8_t* table, int32_t low, int32_t high, uint8_t value, int32_t bytes_per_entry,
                    int32_t is_signed) {
    static const char name[] = "ip_set_lut_mem";
    if (bytes_per_entry != 1 && bytes_per_entry != 2) {
        norva_log_error() << name << ": input value bytes_per_entry is " << bytes_per_entry << " instead of 1 or 2"
                          << norva_log_eol;
        return;
    }
    if (!table) {
        norva_log_error() << name << ": base address is entered as NULL" << norva_log_eol;
        return;
    }
    if (high < low) {
        norva_log_debug() << name << ": indices indicate nothing to be done" << norva_log_eol;
        return;
    }
    // bytes_per_entry is the width of the sample used as index. The entries themselves are one
    // byte each, so the table holds 256 or 65536 bytes.
    const int32_t size = bytes_per_entry == 1 ? 256 : 65536;
    const int32_t minimum = is_signed ? -size / 2 : 0;
    const int32_t maximum = is_signed ? size / 2 - 1 : size - 1;
    // Out-of-range limits are logged and pulled in, not refused, so the part of the range that
    // fits is still filled.
    if (low < minimum) {
        norva_log_error() << name << ": index low value of " << low << " is lower than the size of the array.  Setting to "
                          << minimum << " and continuing" << norva_log_eol;
        low = minimum;
    }
    if (high > maximum) {
        norva_log_error() << name << ": index high value of " << high
                          << " is larger than the size of the array.  Setting to " << maximum << " and continuing"
                          << norva_log_eol;
        high = maximum;
    }
    // Clamping can empty the range: 300 to 400 in an unsigned 256-entry table becomes 300 to 255,
    // and nothing is written.
    if (high < low) return;
    // Negative indices live in the upper half, where their bit pattern read as unsigned points.
    // For -10 to 5 in 256 entries this fills min(10, 16) = 10 entries, 246 to 255.
    if (low < 0) std::memset(table + size + low, value, static_cast<size_t>(std::min(-low, high - low + 1)));
    const int32_t from = std::max(low, 0);
    // Length of the part from index 0 up. For -10 to 5 it is min(6, 16) = 6, entries 0 to 5; for
    // 20 to 30 it is min(31, 11) = 11, starting at 20.
    const int32_t n = std::min(std::max(high + 1, 0), high - low + 1);
    if (high >= 0 && n > 0) std::memset(table + from, value, static_cast<size_t>(std::min(n, size - from)));
}

// ---------------------------------------------------------------- 8-bit big-endian order

ip_convert_8bit_be_order_class::ip_convert_8bit_be_order_class(const is_allocation_context& context,
                                                               int32_t flag_8bit_be, int32_t odd_start)
    : ip_base_image_convert_class(context), flag_8bit_be_(flag_8bit_be), odd_start_(odd_start) {}

int ip_convert_8bit_be_order_class::input_type_okay(const ip_returned_data_class& input) {
    // Refuses without logging. The reordering concerns single-byte samples stored in swapped
    // pairs, so wider samples do not qualify.
    return flag_8bit_be_ && input.bytes_per_plane_per_pixel == 1;
}

int ip_convert_8bit_be_order_class::convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                                            int32_t buffer_type) {
    return ip_base_image_convert_class::convert(input, output, frame, buffer_type);
}

int ip_convert_8bit_be_order_class::convert_frames(const ip_returned_data_class&, const uint8_t* in, int64_t in_size,
                                                   int32_t, int32_t frames, int32_t, uint8_t* out,
                                                   int32_t out_frame_size) {
    // Frames are joined into one run because a pair can straddle two of them: with 3-byte frames,
    // bytes 2 and 3 belong together but to different frames.
    return convert_block(in, out, in_size, static_cast<int64_t>(frames) * out_frame_size);
}

int ip_convert_8bit_be_order_class::convert_block(const uint8_t* in, uint8_t* out, int64_t in_size,
                                                  int64_t n) const {
    static const char name[] = "ip_convert_8bit_be_order_class::convert_block";
    // Counts how far the loops below read, which can go past n as pairs are stored swapped. An odd
    // n needs the partner byte, so 5 needs 6; an even n with an odd start ends in the middle of a
    // further pair, so 4 needs 6.
    const int64_t needed = (n & 1) ? n + 1 : (odd_start_ ? n + 2 : n);
    if (!in || !out || in_size < needed || n < 0) {
        norva_log_error() << name << ": input block size too small" << norva_log_eol;
        return -1;
    }
    if (!odd_start_) {
        // Stored B A D C comes out as A B C D. The buffers must be distinct, since the first store
        // would overwrite the byte the second one reads.
        for (int64_t k = 0; k + 1 < n; k += 2) {
            out[k] = in[k + 1];
            out[k + 1] = in[k];
        }
        // The last wanted byte sits second in its stored pair, one place past n - 1.
        if (n & 1) out[n - 1] = in[n];
    } else {
        // The wanted data begins at the second byte of a pair, while in still points at the pair's
        // start. Stored B A D C F E with n = 4 gives B C D E: bytes 0 and 3, then 2 and 5.
        for (int64_t k = 0; k + 1 < n; k += 2) {
            out[k] = in[k];
            out[k + 1] = in[k + 3];
        }
        // With an odd start an odd n ends on a full pair, whose second byte is stored first, at n
        // - 1.
        if (n & 1) out[n - 1] = in[n - 1];
    }
    return 0;
}
