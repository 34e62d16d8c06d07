/*
 * Changes the form of RGB frames: 16-bit samples to 8 bits, colour to grey, and one sample layout
 * to another. In several converters input_type_okay also prepares what the conversion uses, such
 * as the lookup table, the red and blue swap or the chosen converter, so it has to run first for
 * the same input. The layout converters share one implementation driven by a constant rule, with a
 * selector for the output's colour order. The last class picks one of the others, or a YBR
 * converter, by input and target layout and hands the work to it.
 */
#include "imaging/conversion/ip_rgb_convert.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/conversion/ip_ybr_convert.h"
#include "imaging/kernels/line_lookup.h"

namespace {

// Used by both rules that read four-sample pixels, so their error lines carry the same name.
const char k_four_sample_name[] = "ip_convert_abgr_separate_to_abgr_interleaved_class::input_type_okay";

// The shift left is done in int, and the cast drops what rises above 16 bits: 0x1234 gives
// 0x123412, cut to 0x3412.
inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Copies the bytes instead of casting the pointer, so p needs no alignment for T. The value comes
// back in the order it is stored in.
template <typename T>
inline T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Counterpart of load, with the same freedom from alignment.
template <typename T>
inline void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Three and four stand for the samples per pixel of an interleaved frame. sample_at treats
// anything but the first two values as the four-sample layout.
enum { LAYOUT_SEPARATE = 0, LAYOUT_THREE = 3, LAYOUT_FOUR = 4 };

// Where colour sample k of pixel p lies, in samples from the frame start.
inline int64_t sample_at(int32_t layout, int64_t n, int64_t p, int32_t k) {
    // With n = 100 pixels, colour 2 of pixel 5 lies at 205 when separate, at 17 with three samples
    // and at 23 with four, where the extra 1 steps over the alpha sample in front. n matters for
    // the separate layout alone.
    switch (layout) {
        case LAYOUT_SEPARATE:
            return k * n + p;
        case LAYOUT_THREE:
            return 3 * p + k;
        default:
            return 4 * p + 1 + k;
    }
}

// Moves the three colours of n pixels from one layout to another. Samples are carried as stored,
// so their byte order passes through unchanged. in and out must not overlap, since a write could
// land on a sample not yet read.
template <typename T>
void move_samples(const uint8_t* in, uint8_t* out, int64_t n, int32_t from, int32_t to, int32_t swap) {
    const size_t s = sizeof(T);
    // All bits set, 255 or 65535. ~ works on a promoted int, so the cast brings the result back to
    // the sample's width.
    const T full = static_cast<T>(~T(0));
    for (int64_t p = 0; p < n; ++p) {
        // The alpha sample is not a colour; it is written opaque so that no
        // frame carries stale memory.
        if (to == LAYOUT_FOUR) store<T>(out + 4 * p * s, full);
        // k is the colour's place in the output. The alpha of a four-sample input is not read,
        // because sample_at starts its colours at sample 1.
        for (int32_t k = 0; k < 3; ++k) {
            // Exchanges places 0 and 2 and leaves the middle one, green, alone. That turns RGB
            // order into BGR order and the other way round.
            const int32_t source = swap && k != 1 ? 2 - k : k;
            store<T>(out + sample_at(to, n, p, k) * s, load<T>(in + sample_at(from, n, p, source) * s));
        }
    }
}

}  // namespace

// Leaves sample width and byte order as they are, which suits the grey conversion below: it writes
// 16-bit grey for 16-bit input, in the input's own order.
void ip_rgb_to_grey_output_info(ip_returned_data_class& output) {
    output.data_type = XDISPLAY_GRAYSCALE;
    output.planar_type = XDISPLAY_NO_PLANAR_TYPE;
    output.num_planes = 1;
}

// ---------------------------------------------------------------- 16 to 8 bits

ip_convert_rgb_16to8_class::ip_convert_rgb_16to8_class(const is_allocation_context& context,
                                                       dicom_base_data_class* data)
    : ip_base_image_convert_class(context), bits_stored_(8), high_bit_(7) {
    static const char name[] = "ip_convert_rgb_16to8_class::ip_convert_rgb_16to8_class";
    // Without a header the defaults from the initialiser list stay: 8 bits stored, high bit 7.
    if (!data) return;
    uint16_t v = 0;
    // A missing or out-of-range value is ignored and the default stays. The limits keep the shifts
    // in the table build within 16-bit samples.
    if (data->get_short(DICOM_tag_bits_stored, v) == 0 && v >= 1 && v <= 16) {
        bits_stored_ = v;
        if (v != 8) norva_log_info() << name << ": RGB image bits stored not 8!  This is unusual." << norva_log_eol;
    }
    // Judged apart from the bits stored, so one unusable header value does not discard the other.
    if (data->get_short(DICOM_tag_high_bit, v) == 0 && v <= 15) {
        high_bit_ = v;
        if (v != 7) norva_log_info() << name << ": RGB image high bit not 7!  This is unusual." << norva_log_eol;
    }
}

// Colour type, layout and plane count are left alone, as the conversion works sample by sample and
// keeps each in its place.
void ip_convert_rgb_16to8_class::update_output_image_info(ip_returned_data_class& output) {
    output.bytes_per_plane_per_pixel = 1;
    output.pixel_representation = 0;
    output.byte_order = 2;
}

// Accepts three or four planes, because the table is applied to all samples alike, alpha included.
// On success the table for this input's byte order is ready for convert_frame.
int ip_convert_rgb_16to8_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_rgb_16to8_class::input_type_okay";
    if (input.bytes_per_plane_per_pixel != 2) {
        norva_log_error() << name << ": You can't call this unless bits_allocated is 16" << norva_log_eol;
        return 0;
    }
    if (input.data_type != XDISPLAY_RGB) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    if (input.num_planes != 3 && input.num_planes != 4) {
        norva_log_error() << name << ": incorrect number of planes for RGB image: " << input.num_planes
                          << norva_log_eol;
        return 0;
    }
    // The table depends on the input's byte order alone beside this
    // object's own bits: made again only when that changes.
    if (table_.data() && table_byte_order_ == input.byte_order) return 1;
    // Takes the memory from an earlier build again if there is some; the loop below rewrites all
    // 65536 entries.
    auto* table = static_cast<uint8_t*>(table_.data() ? table_.data() : table_.malloc(65536));
    if (!table) {
        norva_log_error() << name << ": Error getting 64K of memory for lookup table" << norva_log_eol;
        return 0;
    }
    // Marks the table as unfinished while it is rewritten. If the temporary copy cannot be had,
    // the mark stays and the next call builds the table again.
    table_byte_order_ = -1;
    // c is the number of bits kept, at most 8, and levels the number of output values that gives.
    const int32_t c = bits_stored_ < 8 ? bits_stored_ : 8;
    const int64_t levels = int64_t(1) << c;
    // How many neighbouring input values share one output value. With 12 bits stored and high bit
    // 11, c is 8 and run is 1 << 4 = 16, so 800 becomes 50 and 4095 becomes 255. With the defaults
    // run is 1 and values up to 255 stay as they are.
    const int64_t run = c - 1 < high_bit_ ? int64_t(1) << (high_bit_ - c + 1) : 1;
    // Values above the high bit's range are held at 255 and do not wrap: in the 12-bit case that
    // starts at 256 * 16 = 4096.
    for (int64_t v = 0; v < 65536; ++v) table[v] = v < levels * run ? static_cast<uint8_t>(v / run) : 255;
    // The table so far expects values in host order. Samples stored the other way are looked up
    // with their two bytes exchanged, so the entries are moved to match and the pixels need no
    // swapping.
    if (input.byte_order != norva_host_byte_order) {
        mmap_storage_class temporary;
        auto* t = static_cast<uint8_t*>(temporary.malloc(65536));
        if (!t) {
            norva_log_error() << name << ": error mmapping 65536 bytes for temporary table" << norva_log_eol;
            return 0;
        }
        // The rearrangement needs a copy to read from, since in place it would overwrite entries
        // still to be moved.
        std::memcpy(t, table, 65536);
        // Exchanges high and low index byte: a sample of value 0x0120 is read as 0x2001, and with
        // i = 0x20 and j = 0x01 that slot takes t[0x0120].
        for (int32_t i = 0; i < 256; ++i)
            for (int32_t j = 0; j < 256; ++j) table[i * 256 + j] = t[j * 256 + i];
    }
    // Set last, once the entries are complete, since a matching order lets later calls skip the
    // build.
    table_byte_order_ = input.byte_order;
    return 1;
}

int ip_convert_rgb_16to8_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                              uint8_t* out) {
    int32_t size = 0;
    // Fails when no table has been allocated, as when input_type_okay has not run.
    if (input.get_expected_frame_buffer_size(size) != 0 || !table_.data()) return -1;
    // Counts the samples of all planes together, so one lookup call serves separate and
    // interleaved frames alike.
    const int32_t samples = size / 2;
    single_pixel_lookup(in, out, table(), 0, 0, 0, 0, samples, 1, 2 * samples, samples);
    return 0;
}

// ---------------------------------------------------------------- colour to grey

ip_convert_rgb_to_grey_class::ip_convert_rgb_to_grey_class(const is_allocation_context& context)
    : ip_base_image_convert_class(context) {}

int ip_convert_rgb_to_grey_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_rgb_to_grey_class::input_type_okay";
    // A range test on the layout constants: it relies on the separate and interleaved RGB and BGR
    // forms being numbered next to each other. The four-sample forms are turned away by the plane
    // count below.
    if (input.data_type != XDISPLAY_RGB || input.planar_type < XDISPLAY_RGB_SEPARATE ||
        input.planar_type > XDISPLAY_BGR_INTERLEAVED) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    if (input.num_planes != 3) {
        norva_log_error() << name << ": incorrect number of planes for RGB image: " << input.num_planes
                          << norva_log_eol;
        return 0;
    }
    return 1;
}

// Weighs the samples 1/4, 1/2, 1/4. The outer weights are equal, so RGB and BGR order give the
// same grey and need no telling apart.
int ip_convert_rgb_to_grey_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                uint8_t* out) {
    int32_t size = 0;
    if (input.get_expected_frame_buffer_size(size) != 0) return -1;
    // Relies on the constants' order as well: within the range let through by input_type_okay, all
    // up to BGR separate are separate planes and the rest are interleaved.
    const int32_t layout = input.planar_type <= XDISPLAY_BGR_SEPARATE ? LAYOUT_SEPARATE : LAYOUT_THREE;
    if (input.bytes_per_plane_per_pixel == 2) {
        // Three samples of two bytes make 6 bytes per pixel.
        const int64_t n = size / 6;
        // Worked on the values, and written back in the order they are stored in.
        const int swapped = input.byte_order != norva_host_byte_order;
        for (int64_t p = 0; p < n; ++p) {
            uint32_t s[3];
            for (int32_t k = 0; k < 3; ++k) {
                const uint16_t v = load<uint16_t>(in + 2 * sample_at(layout, n, p, k));
                s[k] = swapped ? swap16(v) : v;
            }
            // Each term is divided before adding, so the sum stays within 16 bits: three samples
            // of 65535 give 16383 + 32767 + 16383 = 65533.
            const uint16_t grey = static_cast<uint16_t>(s[0] / 4 + s[1] / 2 + s[2] / 4);
            store<uint16_t>(out + 2 * p, swapped ? swap16(grey) : grey);
        }
        return 0;
    }
    const int64_t n = size / 3;
    if (layout == LAYOUT_SEPARATE) {
        const uint8_t* a = in;
        const uint8_t* b = in + n;
        const uint8_t* c = in + 2 * n;
        // The same weights on bytes: 255, 255, 255 gives 63 + 127 + 63 = 253, which fits a byte.
        for (int64_t p = 0; p < n; ++p) out[p] = static_cast<uint8_t>(a[p] / 4 + b[p] / 2 + c[p] / 4);
    } else {
        for (int64_t p = 0; p < n; ++p)
            out[p] = static_cast<uint8_t>(in[3 * p] / 4 + in[3 * p + 1] / 2 + in[3 * p + 2] / 4);
    }
    return 0;
}

// ---------------------------------------------------------------- layouts

struct ip_rgb_layout_rule {
    // Starts the error lines that input_type_okay writes.
    const char* name;
    // The two layouts accepted as input; they differ in colour order alone.
    int32_t input_a;
    int32_t input_b;
    // Also used to work out the pixel count from the frame's byte size, so it has to count the
    // alpha sample where there is one.
    int32_t planes_in;
    // Layout reported for the output when the selector is nonzero; the next field is for zero.
    int32_t out_selected;
    int32_t out_not_selected;
    int32_t planes_out;
    int32_t swap_follows_selector_for;  // the other input takes the selector's negation
    // Sample arrangements handed to move_samples. They have to agree with the input and output
    // layouts named above, as nothing compares them.
    int32_t from;
    int32_t to;
};

namespace {

// In each rule, swap_follows_selector_for must be the input whose colour order differs from
// out_selected's. Here that is RGB, since the selected output is ABGR: RGB input then needs the
// swap and BGR input does not. Naming the other input would exchange red and blue in all four
// combinations.
const ip_rgb_layout_rule k_separate_to_four = {
    "ip_convert_rgb_separate_to_abgr_interleaved_class::input_type_okay",
    XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE, 3, XDISPLAY_ABGR_INTERLEAVED, XDISPLAY_ARGB_INTERLEAVED, 4,
    XDISPLAY_RGB_SEPARATE, LAYOUT_SEPARATE, LAYOUT_FOUR};
const ip_rgb_layout_rule k_interleaved_to_separate = {
    "ip_convert_rgb_interleaved_to_separate_class::input_type_okay",
    XDISPLAY_RGB_INTERLEAVED, XDISPLAY_BGR_INTERLEAVED, 3, XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE, 3,
    XDISPLAY_BGR_INTERLEAVED, LAYOUT_THREE, LAYOUT_SEPARATE};
const ip_rgb_layout_rule k_separate_to_interleaved = {
    "ip_convert_rgb_separate_to_interleaved_class::input_type_okay",
    XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE, 3, XDISPLAY_RGB_INTERLEAVED, XDISPLAY_BGR_INTERLEAVED, 3,
    XDISPLAY_BGR_SEPARATE, LAYOUT_SEPARATE, LAYOUT_THREE};
const ip_rgb_layout_rule k_four_to_separate = {
    k_four_sample_name,
    XDISPLAY_ARGB_INTERLEAVED, XDISPLAY_ABGR_INTERLEAVED, 4, XDISPLAY_RGB_SEPARATE, XDISPLAY_BGR_SEPARATE, 3,
    XDISPLAY_ABGR_INTERLEAVED, LAYOUT_FOUR, LAYOUT_SEPARATE};
const ip_rgb_layout_rule k_four_to_three = {
    k_four_sample_name,
    XDISPLAY_ARGB_INTERLEAVED, XDISPLAY_ABGR_INTERLEAVED, 4, XDISPLAY_RGB_INTERLEAVED, XDISPLAY_BGR_INTERLEAVED, 3,
    XDISPLAY_ABGR_INTERLEAVED, LAYOUT_FOUR, LAYOUT_THREE};

}  // namespace

// The rules passed by the constructors below are constants of this file and outlive the
// converters. swap_ holds no usable answer until input_type_okay has seen an input.
ip_rgb_layout_convert_class::ip_rgb_layout_convert_class(const is_allocation_context& context,
                                                         const ip_rgb_layout_rule& rule, int32_t selector)
    : ip_base_image_convert_class(context), rule_(rule), selector_(selector), swap_(0) {}

// Sample width and byte order stay as they were, because samples are moved and not changed.
void ip_rgb_layout_convert_class::update_output_image_info(ip_returned_data_class& output) {
    output.planar_type = selector_ ? rule_.out_selected : rule_.out_not_selected;
    output.num_planes = rule_.planes_out;
}

int ip_rgb_layout_convert_class::input_type_okay(const ip_returned_data_class& input) {
    if (input.data_type != XDISPLAY_RGB || (input.planar_type != rule_.input_a && input.planar_type != rule_.input_b)) {
        norva_log_error() << rule_.name << ": called for the wrong input color type: " << input.data_type
                          << norva_log_eol;
        return 0;
    }
    if (input.num_planes != rule_.planes_in) {
        norva_log_error() << rule_.name
                          << (rule_.planes_in == 4 ? ": incorrect number of planes for ABGR or ARGB image: "
                                                   : ": incorrect number of planes for RGB image: ")
                          << input.num_planes << norva_log_eol;
        return 0;
    }
    // Brings the selector to 0 or 1, so that its negation below is the exact opposite.
    const int32_t selected = selector_ ? 1 : 0;
    // For interleaved to separate with selector 1, BGR input sets swap_ to 1 and the first output
    // plane takes sample 2, the red one. RGB input sets it to 0 and is copied in order.
    swap_ = input.planar_type == rule_.swap_follows_selector_for ? selected : !selected;
    return 1;
}

int ip_rgb_layout_convert_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                               uint8_t* out) {
    int32_t size = 0;
    if (input.get_expected_frame_buffer_size(size) != 0) return -1;
    const int32_t bytes = input.bytes_per_plane_per_pixel == 2 ? 2 : 1;
    // Bytes per pixel come from the rule's input side: four samples of 16 bits make 8, so 8000
    // bytes are 1000 pixels. The output may be larger or smaller when alpha is added or dropped.
    const int64_t n = size / (int64_t(rule_.planes_in) * input.bytes_per_plane_per_pixel);
    if (bytes == 2)
        move_samples<uint16_t>(in, out, n, rule_.from, rule_.to, swap_);
    else
        move_samples<uint8_t>(in, out, n, rule_.from, rule_.to, swap_);
    return 0;
}

// Adds an opaque alpha sample in front of each pixel. Selector 1 gives ABGR, 0 gives ARGB.
ip_convert_rgb_separate_to_abgr_interleaved_class::ip_convert_rgb_separate_to_abgr_interleaved_class(
    const is_allocation_context& context, int32_t selector)
    : ip_rgb_layout_convert_class(context, k_separate_to_four, selector) {}
// For this and the three constructors below, selector 1 gives RGB order and 0 gives BGR order.
ip_convert_rgb_interleaved_to_separate_class::ip_convert_rgb_interleaved_to_separate_class(
    const is_allocation_context& context, int32_t selector)
    : ip_rgb_layout_convert_class(context, k_interleaved_to_separate, selector) {}
ip_convert_rgb_separate_to_interleaved_class::ip_convert_rgb_separate_to_interleaved_class(
    const is_allocation_context& context, int32_t selector)
    : ip_rgb_layout_convert_class(context, k_separate_to_interleaved, selector) {}
// Goes by its rule and not by its name: the input is interleaved with four samples per pixel, and
// the output is three separate planes without alpha.
ip_convert_abgr_separate_to_abgr_interleaved_class::ip_convert_abgr_separate_to_abgr_interleaved_class(
    const is_allocation_context& context, int32_t selector)
    : ip_rgb_layout_convert_class(context, k_four_to_separate, selector) {}
// Drops the alpha sample and keeps the pixels interleaved.
ip_convert_abgr_interleaved_to_rgb_interleaved_class::ip_convert_abgr_interleaved_to_rgb_interleaved_class(
    const is_allocation_context& context, int32_t selector)
    : ip_rgb_layout_convert_class(context, k_four_to_three, selector) {}

// ---------------------------------------------------------------- any RGB form

ip_convert_any_rgb_format_class::ip_convert_any_rgb_format_class(const is_allocation_context& context,
                                                                 int32_t output_data_type, int32_t target_planar_type)
    : ip_base_image_convert_class(context),
      output_data_type_(output_data_type),
      target_(target_planar_type),
      same_form_(0) {}

// A later call replaces an earlier choice, so where two of the tests in input_type_okay hold, the
// last one decides.
void ip_convert_any_rgb_format_class::choose(ip_base_image_convert_class* converter) { chosen_ = converter; }

// Chooses by colour type and layout; the number of planes is not looked at here. The result is
// left in same_form_ or chosen_ for convert.
int ip_convert_any_rgb_format_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_any_rgb_format_class::input_type_okay";
    // Both are cleared first, so a refused input cannot leave the choice made for an earlier one.
    same_form_ = 0;
    chosen_.release();
    const int32_t in = input.planar_type;
    if (input.data_type != XDISPLAY_RGB) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    const is_allocation_context& c = context_;
    // Any other output type is taken as grey, and target_ plays no part then.
    if (output_data_type_ != XDISPLAY_RGB) {
        if (ip_planar_type_is_ybr(in))
            choose(new ip_convert_ybr_to_grey_class(c));
        else
            choose(new ip_convert_rgb_to_grey_class(c));
    } else if (in == target_) {
        norva_log_info() << name << ": input and output formats the same.  Nothing to do" << norva_log_eol;
        // Succeeds with chosen_ empty, so convert has to test this flag before it uses chosen_.
        same_form_ = 1;
        return 1;
    } else {
        // YBR inputs belong to none of these three groups and are picked up by their own test
        // further down.
        const bool four = in == XDISPLAY_ARGB_INTERLEAVED || in == XDISPLAY_ABGR_INTERLEAVED;
        const bool three = in == XDISPLAY_RGB_INTERLEAVED || in == XDISPLAY_BGR_INTERLEAVED;
        const bool separate = in == XDISPLAY_RGB_SEPARATE || in == XDISPLAY_BGR_SEPARATE;
        // The last argument is the selector: 1 asks for the rule's out_selected layout, 0 for the
        // other. For the two lines with four-sample targets that means ABGR and ARGB, for the rest
        // RGB and BGR.
        if (four && target_ == XDISPLAY_RGB_SEPARATE) choose(new ip_convert_abgr_separate_to_abgr_interleaved_class(c, 1));
        if (four && target_ == XDISPLAY_BGR_SEPARATE) choose(new ip_convert_abgr_separate_to_abgr_interleaved_class(c, 0));
        if (four && target_ == XDISPLAY_RGB_INTERLEAVED) choose(new ip_convert_abgr_interleaved_to_rgb_interleaved_class(c, 1));
        if (four && target_ == XDISPLAY_BGR_INTERLEAVED) choose(new ip_convert_abgr_interleaved_to_rgb_interleaved_class(c, 0));
        if (three && target_ == XDISPLAY_RGB_SEPARATE) choose(new ip_convert_rgb_interleaved_to_separate_class(c, 1));
        if (three && target_ == XDISPLAY_BGR_SEPARATE) choose(new ip_convert_rgb_interleaved_to_separate_class(c, 0));
        if (separate && target_ == XDISPLAY_RGB_INTERLEAVED) choose(new ip_convert_rgb_separate_to_interleaved_class(c, 1));
        if (separate && target_ == XDISPLAY_BGR_INTERLEAVED) choose(new ip_convert_rgb_separate_to_interleaved_class(c, 0));
        if (separate && target_ == XDISPLAY_ABGR_INTERLEAVED) choose(new ip_convert_rgb_separate_to_abgr_interleaved_class(c, 1));
        if (separate && target_ == XDISPLAY_ARGB_INTERLEAVED) choose(new ip_convert_rgb_separate_to_abgr_interleaved_class(c, 0));
        if (ip_planar_type_is_ybr(in)) choose(new ip_convert_ybr_to_rgb_class(c, target_));
        if (target_ == XDISPLAY_YBR_FULL_SEPARATE) choose(new ip_convert_rgb_to_ybr_full_class(c));
    }
    // Pairs without a direct converter end here, such as RGB separate to BGR separate, or three
    // interleaved samples to a four-sample target. No chain of two converters is tried.
    if (!chosen_) {
        norva_log_error() << name << ": could not find conversion routine for RGB image "
                          << "to rgb planar type " << target_ << norva_log_eol;
        return 0;
    }
    return 1;
}

// Reads same_form_ and chosen_ as input_type_okay left them, so that has to have run for this very
// input.
int ip_convert_any_rgb_format_class::convert(ip_returned_data_ref input, ip_returned_data_ref& output, int32_t frame,
                                             int32_t buffer_type) {
    static const char name[] = "ip_convert_any_rgb_format_class::convert";
    if (check_input(name, input, output) != 0) return -1;
    // No converter was chosen in this case, so returning here also keeps the call below from using
    // an empty chosen_.
    if (same_form_) {
        output = input;
        return 0;
    }
    return chosen_->convert(input, output, frame, buffer_type);
}

// convert passes the whole job to chosen_, which describes its output through its own override. A
// call that arrives here has bypassed convert; it is logged and output stays unchanged.
void ip_convert_any_rgb_format_class::update_output_image_info(ip_returned_data_class&) {
    static const char name[] = "ip_convert_any_rgb_format_class::update_output_image_info";
    norva_log_error() << name << ": this method should NEVER get called" << norva_log_eol;
}

// Out of use for the same reason; -1 makes a stray call fail instead of passing off an unwritten
// frame as converted.
int ip_convert_any_rgb_format_class::convert_frame(const ip_returned_data_class&, const uint8_t*, uint8_t*) {
    static const char name[] = "ip_convert_any_rgb_format_class::convert_frame";
    norva_log_error() << name << ": this method should NEVER get called" << norva_log_eol;
    return -1;
}
