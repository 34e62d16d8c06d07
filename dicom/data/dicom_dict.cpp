/*
 * Finds the VR, multiplicity and name of a tag by binary search in dicom_dictionary_table, which
 * must stay sorted by group, then element. lookup folds repeating groups, tries the table and only
 * then falls back to the fixed records for group lengths and private creators, so a table entry
 * wins over them.
 */
#include "dicom/data/dicom_dict.h"

namespace {

const dicom_dictionary_entry k_group_length = {0, 0, DICOM_VR_UL, 1, 1, "1", "group_length"};
const dicom_dictionary_entry k_private_creator = {0, 0, DICOM_VR_LO, 1, 1, "1", "private_creator"};
const dicom_dictionary_entry k_unknown = {0, 0, DICOM_VR_UNKNOWN, 1, DICOM_VM_UNLIMITED, " ? ",
                                          "unknown element"};

// Private creators sit in odd groups at elements 0x0010 to 0x00FF: (0009,0010) is one, (0008,0010)
// is not.
bool is_private_creator(uint16_t group, uint16_t element) {
    return (group & 1) && element >= 0x0010 && element <= 0x00FF;
}

// The entry or fallback record for a tag; null when the tag is unknown.
const dicom_dictionary_entry* lookup(uint16_t group, uint16_t element) {
    group = dicom_dict_class::fold_group(group);
    const dicom_dictionary_entry* e =
        dicom_dict_class::find_entry(0, DICOM_DICTIONARY_SIZE - 1, group, element);
    if (e) return e;
    if (element == 0x0000) return &k_group_length;
    if (is_private_creator(group, element)) return &k_private_creator;
    return nullptr;
}

}  // namespace

// Maps the repeating groups 50xx and 60xx to one table group, so 0x6002 becomes 0x6000. The mask
// keeps the lowest bit: 0x6003 becomes 0x6001 and still counts as private.
uint16_t dicom_dict_class::fold_group(uint16_t group) {
    if ((group >= 0x5000 && group <= 0x50FF) || (group >= 0x6000 && group <= 0x60FF))
        return static_cast<uint16_t>(group & 0xFF01);
    return group;
}

const dicom_dictionary_entry* dicom_dict_class::find_entry(int32_t first, int32_t last, uint16_t group,
                                                           uint16_t element) {
    // The range is clamped to the table, and an empty range gives null. The group is compared as
    // given, so callers fold it first.
    if (first < 0) first = 0;
    if (last > DICOM_DICTIONARY_SIZE - 1) last = DICOM_DICTIONARY_SIZE - 1;
    while (last >= first) {
        const int32_t middle = first + (last - first) / 2;
        const dicom_dictionary_entry& e = dicom_dictionary_table[middle];
        if (group < e.group || (group == e.group && element < e.element)) {
            last = middle - 1;
        } else if (group > e.group || element > e.element) {
            first = middle + 1;
        } else {
            return &e;
        }
    }
    return nullptr;
}

// Returns 0 for a known tag and -1 otherwise, so the result must not be tested as a boolean.
int dicom_dict_class::is_known(uint16_t group, uint16_t element) const {
    if (element == 0x0000) return 0;
    if (is_private_creator(group, element)) return 0;
    return find_entry(0, DICOM_DICTIONARY_SIZE - 1, fold_group(group), element) ? 0 : -1;
}

int dicom_dict_class::get_element_info(uint16_t group, uint16_t element, dicom_vr_code& vr, uint16_t& vm_min,
                                       uint16_t& vm_max, norva_string_class& vm_text,
                                       norva_string_class& name) const {
    const dicom_dictionary_entry* e = lookup(group, element);
    // An unknown tag still fills every output, from k_unknown, and returns -1; get_vr leaves its
    // output unchanged instead.
    const dicom_dictionary_entry& r = e ? *e : k_unknown;
    vr = r.vr;
    vm_min = r.vm_min;
    vm_max = r.vm_max;
    vm_text = r.vm_text;
    name = r.name;
    return e ? 0 : -1;
}

int dicom_dict_class::get_vr(uint16_t group, uint16_t element, dicom_vr_code& vr) const {
    const dicom_dictionary_entry* e = lookup(group, element);
    if (!e) return -1;
    vr = e->vr;
    return 0;
}

const char* dicom_dict_class::get_name(uint16_t group, uint16_t element) const {
    const dicom_dictionary_entry* e = lookup(group, element);
    return e ? e->name : k_unknown.name;
}
