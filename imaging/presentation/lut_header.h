// The steps the three LUT header readers share: the first item of a LUT
// sequence with its descriptor, explanation and data words, and the few
// header attributes that decide how the first mapped value is read.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"

class dicom_base_data_class;
class dicom_tag_class;

enum {
    LUT_ITEM_OK = 0,
    LUT_ITEM_NO_SEQUENCE = 1,
    LUT_ITEM_NO_FIRST_ITEM = 2,
    LUT_ITEM_NO_DESCRIPTOR = 3,
    LUT_ITEM_NO_DATA = 4,
};

struct lut_item_values {
    uint16_t count = 0;
    uint16_t first = 0;
    uint16_t bits = 0;
    norva_string_class explanation;
    dicom_short_array_class data;  // host order
};

// One of the LUT_ITEM_ codes; writes nothing to the log.
int lut_read_first_item(dicom_base_data_class& header, const dicom_tag_class& sequence, lut_item_values& out);

struct lut_header_facts {
    norva_string_class sop_class_uid;
    norva_string_class manufacturer;
    norva_string_class rescale_type;
    int32_t pixel_representation = 0;
};

// Each attribute may be absent (then empty or 0).
void lut_read_header_facts(dicom_base_data_class& header, lut_header_facts& out);

// Whether the descriptor's first mapped value is a signed 16-bit number.
bool lut_first_value_signed(const lut_header_facts& facts, bool ct_rule);

// The first mapped value as the header's facts read it.
int32_t lut_first_mapped_value(uint16_t raw, bool is_signed);

// The modality and VOI readers share every step and differ only in how their
// log lines name the table: `sequence_label` in "first <label> sequence item",
// `table_label` in "the <label> descriptor" and "Not using <label>".
struct lut_table_labels {
    const char* sequence_label;
    const char* table_label;
};

// Reads the first item of `sequence` into an owned table of 8-, 12- or 16-bit
// entries and the header's facts, logging each refusal as `name`. 0, or -1
// (no sequence is silent).
int lut_read_table(dicom_base_data_class& header, const dicom_tag_class& sequence, const char* name,
                   const lut_table_labels& labels, lut_item_values& item, norva_buffer_ptr<uint16_t[]>& table,
                   lut_header_facts& facts);

extern const char LUT_CT_IMAGE_STORAGE[];
extern const char LUT_CR_IMAGE_STORAGE[];
