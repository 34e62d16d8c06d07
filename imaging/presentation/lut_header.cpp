/*
 * Reads a lookup table out of a DICOM header into memory the caller owns, for modality and VOI
 * tables alike. lut_read_table drives the work: lut_read_first_item fetches the descriptor,
 * explanation and data words and reports by code, the failures are logged here, and the sizes are
 * checked before the words are copied. The small helpers decide whether the descriptor's first
 * mapped value is read as signed, using facts gathered from the same header.
 */
#include "imaging/presentation/lut_header.h"

#include <cstring>

#include "base/norva_log.h"

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be visible in this file alone.
const char LUT_CT_IMAGE_STORAGE[] = "1.2.840.10008.5.1.4.1.1.2";
const char LUT_CR_IMAGE_STORAGE[] = "1.2.840.10008.5.1.4.1.1.1";

int lut_read_first_item(dicom_base_data_class& header, const dicom_tag_class& sequence, lut_item_values& out) {
    dicom_sq_class sq(header.get_byte_order(), header.get_vr_type());
    if (header.get_sq(sequence, sq) != 0) return LUT_ITEM_NO_SEQUENCE;
    dicom_sq_item_class item(header.get_byte_order(), header.get_vr_type());
    if (sq.first(item) != 0) return LUT_ITEM_NO_FIRST_ITEM;
    dicom_short_array_class descriptor;
    // Three words are needed because the count, the first mapped value and the bits per entry are
    // taken from them by position.
    if (item.get_short_array(DICOM_tag_lut_descriptor, descriptor) != 0 || descriptor.count() < 3 ||
        !descriptor.data())
        return LUT_ITEM_NO_DESCRIPTOR;
    out.count = descriptor[0];
    out.first = descriptor[1];
    out.bits = descriptor[2];
    // The explanation is optional: failing to read it is no error, and clearing it keeps text from
    // an earlier read out of a reused struct.
    out.explanation.clear();
    if (item.get_string(DICOM_tag_lut_explanation, out.explanation) != 0) out.explanation.clear();
    if (item.get_short_array(DICOM_tag_lut_data, out.data) != 0) return LUT_ITEM_NO_DATA;
    // A count without its block is no data at all.
    if (out.data.count() > 0 && !out.data.data()) return LUT_ITEM_NO_DATA;
    return LUT_ITEM_OK;
}

void lut_read_header_facts(dicom_base_data_class& header, lut_header_facts& out) {
    if (header.get_string(DICOM_tag_sop_class_uid, out.sop_class_uid) != 0) out.sop_class_uid.clear();
    if (header.get_string(DICOM_tag_manufacturer, out.manufacturer) != 0) out.manufacturer.clear();
    if (header.get_string(DICOM_tag_rescale_type, out.rescale_type) != 0) out.rescale_type.clear();
    uint16_t pr = 0;
    out.pixel_representation = header.get_short(DICOM_tag_pixel_representation, pr) == 0 ? pr : 0;
}

// A pixel representation of 1 is enough by itself. The CT rule, where the caller asks for it, also
// makes the value signed for CT images whose header gives another representation or none.
bool lut_first_value_signed(const lut_header_facts& facts, bool ct_rule) {
    if (facts.pixel_representation == 1) return true;
    return ct_rule && facts.sop_class_uid == LUT_CT_IMAGE_STORAGE;
}

// The same 16 bits read two ways: 64512 stays 64512 when unsigned and becomes -1024 when signed.
int32_t lut_first_mapped_value(uint16_t raw, bool is_signed) {
    return is_signed ? static_cast<int32_t>(static_cast<int16_t>(raw)) : static_cast<int32_t>(raw);
}

int lut_read_table(dicom_base_data_class& header, const dicom_tag_class& sequence, const char* name,
                   const lut_table_labels& labels, lut_item_values& item, norva_buffer_ptr<uint16_t[]>& table,
                   lut_header_facts& facts) {
    switch (lut_read_first_item(header, sequence, item)) {
    case LUT_ITEM_OK:
        break;
    case LUT_ITEM_NO_SEQUENCE:
        return -1;
    case LUT_ITEM_NO_FIRST_ITEM:
        norva_log_error() << name << ": error retrieving first item from the VOI LUT sequence" << norva_log_eol;
        return -1;
    case LUT_ITEM_NO_DESCRIPTOR:
        norva_log_error() << name << ": error retrieving LUT descriptor from " << "first " << labels.sequence_label
                          << " sequence item" << norva_log_eol;
        return -1;
    default:
        norva_log_error() << name << ": unable to get LUT data from " << "first " << labels.sequence_label
                          << " sequence item" << norva_log_eol;
        return -1;
    }
    const uint32_t count = item.count, words = item.data.count();
    // Surplus words are accepted but missing ones are not, since a lookup indexed by the
    // descriptor's count would run past the data.
    if (words < count) {
        norva_log_error() << name << ": the " << labels.table_label << " descriptor says there are " << count
                          << " elements, but the data only has " << words << " elements." << norva_log_eol;
        return -1;
    }
    if (count < 2) {
        norva_log_error() << name << ": there must be at least 2 elements in the " << labels.table_label << " "
                          << "for it to be useful, but there are only " << count << ".  Not using VOI LUT"
                          << norva_log_eol;
        return -1;
    }
    if (item.bits != 8 && item.bits != 12 && item.bits != 16) {
        norva_log_error() << name << ": the output bits of the " << labels.table_label << " table must be "
                          << "8, 12 or 16, not " << item.bits << ".  Not using " << labels.table_label
                          << norva_log_eol;
        return -1;
    }
    lut_read_header_facts(header, facts);
    // Sized by the words present, which may be more than count.
    norva_buffer_ptr<uint16_t[]> owned = norva_alloc_buffer<uint16_t>(words);
    if (!owned) {
        norva_log_error() << name << ": error getting new memory of size " << words * 2
                          << " to store VOI LUT object" << norva_log_eol;
        return -1;
    }
    std::memcpy(owned.get(), item.data.data(), sizeof(uint16_t) * words);
    // The caller's table is replaced only once nothing more can fail; item and facts may already
    // have changed when -1 is returned.
    table = std::move(owned);
    return 0;
}
