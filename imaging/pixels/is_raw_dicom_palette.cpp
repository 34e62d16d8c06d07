/*
 * Reads the three colour tables of a palette image and turns each into a form ready for lookup.
 * retrieve_lut_data fills the descriptors and raw words; massage_lut_data then makes a new masked
 * table from them and leaves the raw words as read. The first has to succeed before the second has
 * anything to work on.
 */
#include "imaging/pixels/is_raw_dicom_palette.h"


#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"

// Empty arrays from the start keep the descriptor and lut_data accessors from dereferencing null.
is_raw_dicom_palette_class::is_raw_dicom_palette_class() {
    for (int i = 0; i < 3; ++i) {
        descriptors_[i] = new dicom_short_array_class(3, 3);
        data_[i] = new dicom_short_array_class();
    }
}

int is_raw_dicom_palette_class::retrieve_lut_data(dicom_base_data_class& data) {
    static const char name[] = "retrieve_lut_data";
    const dicom_tag_class* descriptor_tags[3] = {&DICOM_tag_red_palette_color_lookup_table_descriptor,
                                                 &DICOM_tag_green_palette_color_lookup_table_descriptor,
                                                 &DICOM_tag_blue_palette_color_lookup_table_descriptor};
    const dicom_tag_class* data_tags[3] = {&DICOM_tag_red_palette_color_lookup_table_data,
                                           &DICOM_tag_green_palette_color_lookup_table_data,
                                           &DICOM_tag_blue_palette_color_lookup_table_data};
    // All descriptors are read before any data, so a missing one fails before a data array is
    // replaced.
    for (int i = 0; i < 3; ++i) {
        // A descriptor of fewer than three values cannot be used.
        if (data.get_short_array(*descriptor_tags[i], *descriptors_[i]) != 0 || descriptors_[i]->count() < 3) {
            norva_log_error() << name << ": Unable to read PALETTE color LUT descriptors" << norva_log_eol;
            return -1;
        }
    }
    for (int i = 0; i < 3; ++i) {
        data_[i] = new dicom_short_array_class((*descriptors_[i])[0], 3);
        if (data.get_short_array(*data_tags[i], *data_[i]) != 0) {
            norva_log_error() << name << ": Unable to read PALETTE color LUT data" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// The three reference outputs are written only on success.
norva_ref_ptr<array_storage_class<uint16_t>> is_raw_dicom_palette_class::massage_lut_data(int32_t which_lut,
                                                                                           int32_t& first_mapped,
                                                                                           int32_t& entries,
                                                                                           int32_t& bits) {
    static const char name[] = "is_raw_dicom_palette_class::massage_lut_data";
    norva_ref_ptr<array_storage_class<uint16_t>> table;
    if (which_lut < IS_PALETTE_RED || which_lut > IS_PALETTE_BLUE) {
        norva_log_error() << name << ": unknown which_lut " << which_lut << norva_log_eol;
        return table;
    }
    // The codes run from 89 to 91, so subtracting 89 gives the array index 0 to 2.
    dicom_short_array_class& descriptor = *descriptors_[which_lut - IS_PALETTE_RED];
    dicom_short_array_class& data = *data_[which_lut - IS_PALETTE_RED];
    if (descriptor.count() < 3) {
        norva_log_error() << name << ": ERROR, palette data is smaller than the "
                          << "palette description field indicates" << norva_log_eol;
        return table;
    }
    const int32_t count = descriptor[0] == 0 ? 65536 : descriptor[0];
    const uint16_t first = descriptor[1];
    int32_t table_bits = descriptor[2];
    // Fewer words than entries would make the loop below read past the data; extra words are
    // ignored.
    if (static_cast<int64_t>(data.count()) < count || !data.data()) {
        norva_log_error() << name << ": ERROR, palette data is smaller than the "
                          << "palette description field indicates" << norva_log_eol;
        return table;
    }
    // Bits beyond 16 keep the whole word; no shift past the integer's width.
    uint32_t mask = 1;
    // For 12 bits this gives 0x0FFF and for 16 or more 0xFFFF; 1 or less leaves just the lowest
    // bit.
    for (int32_t b = 1; b < table_bits && b < 16; ++b) mask |= 1u << b;
    table = new array_storage_class<uint16_t>();
    uint16_t* out = table->set_array_length(count);
    if (!out) {
        norva_log_error() << name << ": error mallocing " << count << " bytes for palette short array" << norva_log_eol;
        table.release();
        return table;
    }
    const uint16_t* in = data.data();
    uint32_t any = 0;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint16_t>(in[i] & mask);
        // Gathers the bits used anywhere in the table, by which the tests below tell misplaced
        // values.
        any |= out[i];
    }
    // An 8-bit table whose masked words are all zero may hold its values in the high bytes: 0xAB00
    // masks to 0 and is taken again as 0xAB. A table that really is all zero stays so.
    if (table_bits == 8 && any == 0) {
        norva_log_error() << name << ": Problem with color palette LUT. "
                          << " Attempting to fix color palette, but image may not look right!!" << norva_log_eol;
        for (int32_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(in[i] >> 8);
    } else if (table_bits != 8 && any < 256) {
        norva_log_info() << name << ": 16-bit LUT incorrectly stored only 8-bits.  Trying to fix" << norva_log_eol;
        // The words stay as they are; only the width given to the caller drops to 8.
        table_bits = 8;
    }
    // The caller's high 16 bits survive, so first_mapped must be set beforehand: with 0xFFF6 in
    // the descriptor, 0 becomes 65526 and -1 becomes -10.
    first_mapped = static_cast<int32_t>((static_cast<uint32_t>(first_mapped) & 0xFFFF0000u) | first);
    entries = count;
    bits = table_bits;
    return table;
}
