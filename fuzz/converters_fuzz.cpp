// Every converter over returned data built from the bytes: image info within
// the fields' ranges, a header for the converters that read one, a palette
// (descriptors and tables), and pixel bytes of whatever length is left.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/conversion/ip_grey_convert.h"
#include "imaging/conversion/ip_pseudo_convert.h"
#include "imaging/conversion/ip_rgb_convert.h"
#include "imaging/conversion/ip_ybr_convert.h"

namespace {

// Builds one image description from a 30-byte head and hands the same input to every converter in
// turn, whether or not the format suits it. The head sets the image fields, the DICOM header and
// the palette descriptors; the bytes after it serve both as lookup table entries and as pixels.
// Each conversion goes through run(), which starts with an empty output and traps when a failure
// leaves a result behind or a whole input frame gives a short output.
uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Runs one converter and reads every byte of what it made.
void run(ip_base_image_convert_class& c, const norva_ref_ptr<ip_returned_data_class>& in) {
    norva_ref_ptr<ip_returned_data_class> out;
    if (c.convert(in, out, 0, 3) != 0) {
        if (out) __builtin_trap();
        return;
    }
    if (!out || !out->pixel_memory) return;
    // From an input that holds a whole frame, an output must hold one too.
    int32_t size = 0, in_size = 0;
    // Pixel data is often shorter than the fields promise, and then a short output is no error;
    // the size check applies only when the input held its full frame.
    const bool whole_input = in->pixel_memory && in->get_expected_frame_buffer_size(in_size) == 0 &&
                             static_cast<uint32_t>(in_size) <= in->pixel_memory->size();
    if (whole_input && out->get_expected_frame_buffer_size(size) == 0 &&
        static_cast<uint32_t>(size) > out->pixel_memory->size())
        __builtin_trap();
    // The volatile reads can't be optimised away, so a memory checker sees an access to each
    // output byte.
    const auto* p = static_cast<const volatile uint8_t*>(out->pixel_memory->data());
    uint8_t sum = 0;
    for (uint32_t k = 0; k < out->pixel_memory->size(); ++k) sum = static_cast<uint8_t>(sum + p[k]);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // Byte 29 is the last one read by fixed index, so a shorter input would be read past its end.
    const size_t head = 30;
    if (size < head || size > 1 << 18) return 0;
    // Declared before the context that is given its raw pointer, so it is destroyed after it.
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    is_allocation_context context(1, count.get());

    norva_ref_ptr<ip_returned_data_class> in(new ip_returned_data_class());
    // The remainders keep the image small and never empty: width 1 to 64, height 1 to 16. A first
    // byte of 200 gives 1 + 200 % 64 = 9.
    in->width = 1 + data[0] % 64;
    in->height = 1 + data[1] % 16;
    in->bytes_per_plane_per_pixel = 1 + (data[2] & 1);
    // Shares its byte with the line above: 7 gives 2 bytes per plane from bit 0 and 1 + 3 % 4 = 4
    // planes from the rest.
    in->num_planes = 1 + (data[2] >> 1) % 4;
    in->data_type = data[3] % 4;
    in->planar_type = data[4] % 14;
    in->pixel_representation = data[5] & 1;
    in->byte_order = 1 + ((data[5] >> 1) & 1);

    dicom_data_class header(2, 2);
    // Both values are taken unchecked, so they may contradict each other and the pixel size set
    // above.
    header.set_short(DICOM_tag_bits_stored, word(data + 6));
    header.set_short(DICOM_tag_high_bit, word(data + 8));
    if (data[5] & 4) {
        header.set_string(DICOM_tag_modality, "CT");
        header.set_string(DICOM_tag_manufacturer, "GE MEDICAL SYSTEMS");
    }
    // Bits 0 to 3 of byte 10 switch on overlays at group offsets 0, 3, 6 and 9; a value of 5 sets
    // offsets 0 and 6. The bit position may lie beyond the pixel's bits.
    for (int g = 0; g < 4; ++g) {
        if (!(data[10] & (1 << g))) continue;
        header.set_short(DICOM_tag_60xx_bits_allocated.for_repeating_group(g * 3), static_cast<uint16_t>(1));
        header.set_short(DICOM_tag_60xx_bit_position.for_repeating_group(g * 3), static_cast<uint16_t>(data[11 + g]));
    }

    // Palette: three descriptors from the bytes, tables of up to 512 entries
    // repeating the pixel bytes.
    const uint8_t* rest = data + head;
    const size_t left = size - head;
    const dicom_tag_class* descriptors[3] = {&DICOM_tag_red_palette_color_lookup_table_descriptor,
                                             &DICOM_tag_green_palette_color_lookup_table_descriptor,
                                             &DICOM_tag_blue_palette_color_lookup_table_descriptor};
    const dicom_tag_class* tables[3] = {&DICOM_tag_red_palette_color_lookup_table_data,
                                        &DICOM_tag_green_palette_color_lookup_table_data,
                                        &DICOM_tag_blue_palette_color_lookup_table_data};
    for (int c = 0; c < 3; ++c) {
        dicom_short_array_class d(3, 3);
        d[0] = static_cast<uint16_t>(word(data + 15 + 4 * c) % 512);
        d[1] = word(data + 17 + 4 * c);
        // Gives 8, 12 or 16. With 9 in byte 27 the three channels get 8, 16 and 8, since 9, 2 and
        // 0 leave remainders 0, 2 and 0.
        d[2] = static_cast<uint16_t>(8 + (data[27] >> (2 * c)) % 3 * 4);
        header.set_short_array(*descriptors[c], d);
        // The stored table may fall short of its descriptor.
        const uint32_t n = d[0] > 0 && (data[28] & (1 << c)) ? d[0] - 1 : d[0];
        dicom_short_array_class t(n, 3);
        // Wraps within the largest even length so that both bytes of a word exist: 5 bytes left
        // give offsets 0, 2, 0, 2. With fewer than 2 the divisor could be zero, hence the guard.
        for (uint32_t i = 0; i < n; ++i) t[i] = left >= 2 ? word(rest + (2 * i) % (left - left % 2)) : 0;
        if (n) header.set_short_array(*tables[c], t);
    }
    norva_ref_ptr<is_raw_dicom_palette_class> palette(new is_raw_dicom_palette_class());
    // A palette that can't be read is not attached, and the converters then run without one.
    if (palette->retrieve_lut_data(header) == 0) in->palette = palette;

    // An input of the head alone leaves pixel_memory unset, which the converters must cope with as
    // well.
    if (left) {
        norva_ref_ptr<is_memory_buffer_class> pixels;
        if (is_allocate_memory_buffer(static_cast<uint32_t>(left), context, 0, pixels) != 0) return 0;
        std::memcpy(pixels->data(), rest, left);
        in->pixel_memory = pixels.get();
    }

    {
        ip_convert_grey_to_grey_class a(context, data[29] & 1, 1);
        run(a, in);
        ip_convert_bit_mask_class b(context, &header);
        run(b, in);
        ip_convert_8bit_be_order_class c(context, 1, data[29] >> 1 & 1);
        run(c, in);
        ip_convert_rgb_16to8_class d(context, &header);
        run(d, in);
        ip_convert_rgb_to_grey_class e(context);
        run(e, in);
    }
    // These five take a selector, and both of its values are tried for each input.
    for (int32_t selector = 0; selector < 2; ++selector) {
        ip_convert_rgb_separate_to_abgr_interleaved_class a(context, selector);
        run(a, in);
        ip_convert_rgb_interleaved_to_separate_class b(context, selector);
        run(b, in);
        ip_convert_rgb_separate_to_interleaved_class c(context, selector);
        run(c, in);
        ip_convert_abgr_separate_to_abgr_interleaved_class d(context, selector);
        run(d, in);
        ip_convert_abgr_interleaved_to_rgb_interleaved_class e(context, selector);
        run(e, in);
    }
    {
        ip_convert_pseudo_to_grey_class a(context);
        run(a, in);
        ip_convert_pseudo_to_rgb_class b(context);
        run(b, in);
        ip_convert_ybr_to_grey_class c(context);
        run(c, in);
        ip_convert_rgb_to_ybr_full_class d(context);
        run(d, in);
        ip_convert_ybr_to_rgb_class e(context, data[29] % 14);
        run(e, in);
        // Byte 29 is used again here: 0x80 asks for greyscale with 32 % 14 = 4 as the last
        // argument, while the converter above got 128 % 14 = 2.
        ip_convert_any_rgb_format_class f(context, data[29] & 0x80 ? XDISPLAY_GRAYSCALE : XDISPLAY_RGB,
                                          (data[29] >> 2) % 14);
        run(f, in);
    }
    return 0;
}
