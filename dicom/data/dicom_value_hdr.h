// Element headers (tag, VR, length) inside values: the one place where the
// implicit, explicit short and explicit long layouts are read and written.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "dicom/data/dicom_tag.h"
#include "dicom/data/dicom_vr.h"

class dicom_value_class;
class dicom_base_data_class;

enum : uint32_t { DICOM_UNDEFINED_LENGTH = 0xFFFFFFFFu };

class dicom_value_hdr_class : public norva_refable_class {
public:
    dicom_value_hdr_class();
    dicom_value_hdr_class(dicom_value_class& value, uint32_t offset);
    dicom_value_hdr_class(dicom_base_data_class& object, uint32_t offset);
    // A VR of DICOM_VR_UNKNOWN is taken from the dictionary.
    dicom_value_hdr_class(uint16_t group, uint16_t element, uint32_t length, dicom_vr_code vr);
    dicom_value_hdr_class(const dicom_tag_class& tag, dicom_vr_code vr);
    dicom_value_hdr_class(const dicom_tag_class& tag, uint32_t length, dicom_vr_code vr);

    // 8 or 12: the size of this header in the value's VR encoding.
    uint32_t header_length(dicom_value_class& value) const;
    // Sets the VR from the dictionary (private elements: Unknown or LO);
    // -1 leaves it as it was.
    int lookup_vr();
    int set_vr(dicom_vr_code vr);
    int set(uint16_t group, uint16_t element, dicom_vr_code vr);
    int get_tag(dicom_tag_class& tag) const;
    int get_tag_and_length(dicom_tag_class& tag, uint32_t& length) const;

    // Decodes the header at offset; next is the offset just after it.
    int read(dicom_value_class& value, uint32_t offset, uint32_t& next);
    int read(dicom_value_class& value, uint32_t offset);
    // As read, without the dictionary for implicit VR and without the warning
    // about reserved bytes: for the ordered tag search.
    int read_fast(dicom_value_class& value, uint32_t offset, uint32_t& next);
    // Encodes the header at offset over whatever is there.
    int write(dicom_value_class& value, uint32_t offset, uint32_t& next);
    int write(dicom_value_class& value, uint32_t offset);
    // Makes room for the header at offset, then writes it.
    int insert(dicom_value_class& value, uint32_t offset, uint32_t& next);
    int insert(dicom_value_class& value, uint32_t offset);
    // At an offset of a data object (relative to its window); next is an
    // offset of the object again.
    int read(dicom_base_data_class& object, uint32_t offset, uint32_t& next);
    int read(dicom_base_data_class& object, uint32_t offset);
    int write(dicom_base_data_class& object, uint32_t offset, uint32_t& next);
    int write(dicom_base_data_class& object, uint32_t offset);

    uint16_t get_group() const { return group_; }
    uint16_t get_element() const { return element_; }
    dicom_vr_code get_vr() const { return vr_; }
    uint32_t get_length() const { return length_; }
    void set_length(uint32_t length) { length_ = length; }

    // OB, OW, SQ, UN, UT, OW_OR_OB, Unknown, RET and the later VRs (UC, UR, OD,
    // OF, OL, OV, SV, UV) take the 12-byte explicit form.
    static bool is_long_vr(dicom_vr_code vr);

private:
    int decode(dicom_value_class& value, uint32_t offset, uint32_t& next, bool fast);

    uint16_t group_;
    uint16_t element_;
    dicom_vr_code vr_;
    uint32_t length_;
};
