#include "imaging/presentation/lut_header.h"

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"

const char LUT_CT_IMAGE_STORAGE[] = "1.2.840.10008.5.1.4.1.1.2";
const char LUT_CR_IMAGE_STORAGE[] = "1.2.840.10008.5.1.4.1.1.1";

int lut_read_first_item(dicom_base_data_class& header, const dicom_tag_class& sequence, lut_item_values& out) {
    dicom_sq_class sq(header.get_byte_order(), header.get_vr_type());
    if (header.get_sq(sequence, sq) != 0) return LUT_ITEM_NO_SEQUENCE;
    dicom_sq_item_class item(header.get_byte_order(), header.get_vr_type());
    if (sq.first(item) != 0) return LUT_ITEM_NO_FIRST_ITEM;
    dicom_short_array_class descriptor;
    if (item.get_short_array(DICOM_tag_lut_descriptor, descriptor) != 0 || descriptor.count() < 3 ||
        !descriptor.data())
        return LUT_ITEM_NO_DESCRIPTOR;
    out.count = descriptor[0];
    out.first = descriptor[1];
    out.bits = descriptor[2];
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

bool lut_first_value_signed(const lut_header_facts& facts, bool ct_rule) {
    if (facts.pixel_representation == 1) return true;
    return ct_rule && facts.sop_class_uid == LUT_CT_IMAGE_STORAGE;
}

int32_t lut_first_mapped_value(uint16_t raw, bool is_signed) {
    return is_signed ? static_cast<int32_t>(static_cast<int16_t>(raw)) : static_cast<int32_t>(raw);
}
