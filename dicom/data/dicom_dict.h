// The attribute dictionary: VR, VM and name of every known attribute, looked
// up by tag, with the group-length, private-creator and unknown fallbacks.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "dicom/data/dicom_vr.h"

struct dicom_dictionary_entry {
    uint16_t group;  // curve and overlay groups are held under 0x5000 and 0x6000
    uint16_t element;
    dicom_vr_code vr;
    uint16_t vm_min;
    uint16_t vm_max;  // 9999: no limit
    const char* vm_text;
    const char* name;
};

enum { DICOM_DICTIONARY_SIZE = 1607, DICOM_VM_UNLIMITED = 9999 };

// Sorted by group, then element; tags with several entries keep them adjacent.
extern const dicom_dictionary_entry dicom_dictionary_table[DICOM_DICTIONARY_SIZE];

class dicom_dict_class {
public:
    dicom_dict_class() = default;

    // Binary search of the table between two indices (inclusive); null when
    // the tag is not there. Groups are not folded here.
    static const dicom_dictionary_entry* find_entry(int32_t first, int32_t last, uint16_t group,
                                                    uint16_t element);

    int is_known(uint16_t group, uint16_t element) const;
    int get_element_info(uint16_t group, uint16_t element, dicom_vr_code& vr, uint16_t& vm_min,
                         uint16_t& vm_max, norva_string_class& vm_text, norva_string_class& name) const;
    int get_vr(uint16_t group, uint16_t element, dicom_vr_code& vr) const;
    const char* get_name(uint16_t group, uint16_t element) const;

    // Every repetition of a curve or overlay group finds the entry held under
    // its first repetition; an odd group stays odd.
    static uint16_t fold_group(uint16_t group);
};
