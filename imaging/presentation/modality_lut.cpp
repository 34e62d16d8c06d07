/*
 * Holds a modality lookup table of 16-bit entries and answers with the entry for a stored value.
 * read_from_header fills it from a DICOM header, and entry i belongs to input first_mapped_value_
 * + i. The output and input limits are derived by evaluate_output_range, so they must be computed
 * again after a change to the entries or to the first mapped value. The getters still fill their
 * results when the table is not valid, and then return -1.
 */
#include "imaging/presentation/modality_lut.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/lut_header.h"

base_modality_lut_class::base_modality_lut_class() : base_modality_lut_class(1) {}

base_modality_lut_class::base_modality_lut_class(int32_t kind)
    : kind_(kind),
      number_of_entries_(0),
      first_mapped_value_(0),
      bits_per_entry_(16),
      minimum_output_(0),
      maximum_output_(0),
      minimum_input_(0),
      maximum_input_(0) {
    clear();
}

base_modality_lut_class::~base_modality_lut_class() = default;

void base_modality_lut_class::clear() {
    table_.reset();
    explanation_.clear();
    number_of_entries_ = 0;
    first_mapped_value_ = 0;
    minimum_output_ = maximum_output_ = 0;
    minimum_input_ = maximum_input_ = 0;
    bits_per_entry_ = 16;
}

// Counts bits from the largest entry found in the table, whereas get_output_description reports
// the bits the descriptor declared.
int base_modality_lut_class::get_output_bits(int32_t& bits) const {
    if (!is_valid()) {
        bits = 8;
        return -1;
    }
    bits = lut_bit_count(maximum_output_);
    return 0;
}

int base_modality_lut_class::get_output_description(int32_t& minimum, int32_t& maximum, int32_t& bits) const {
    if (!is_valid()) {
        minimum = 0;
        maximum = 255;
        bits = 8;
        return -1;
    }
    minimum = minimum_output_;
    maximum = maximum_output_;
    bits = bits_per_entry_;
    return 0;
}

int base_modality_lut_class::get_input_range(int32_t& first, int32_t& last) const {
    if (!is_valid()) {
        first = 0;
        last = 255;
        return -1;
    }
    first = first_mapped_value_;
    // A first value of -1024 with 4096 entries gives a last input of 3071.
    last = first_mapped_value_ + number_of_entries_ - 1;
    return 0;
}

int base_modality_lut_class::get_value(float input, float& output) const {
    if (number_of_entries_ < 1 || !table_) {
        output = 0.0f;
        return -1;
    }
    const int64_t n = number_of_entries_;
    const double first = first_mapped_value_;
    // n is 64 bits wide, so the sum cannot overflow.
    const double last = static_cast<double>(first_mapped_value_ + n - 1);
    const double in = input;
    // Outside the table (or not a number) takes the end entries.
    if (!(in > first)) {
        output = static_cast<float>(table_[0] + 0.00001);
    } else if (in >= last) {
        output = static_cast<float>(table_[n - 1] + 0.00001);
    } else {
        output = static_cast<float>(table_[static_cast<int64_t>(in - first)] + 0.0001);
    }
    return 0;
}

void base_modality_lut_class::evaluate_output_range() {
    static const char name[] = "base_modality_lut_class::evaluate_output_range";
    if (!is_valid()) {
        norva_log_error() << name << ": HEY - I am asked to evaluate the Modality LUT "
                          << "output range, when the LUT is not correctly set up" << norva_log_eol;
        minimum_output_ = maximum_output_ = 0;
        minimum_input_ = maximum_input_ = first_mapped_value_;
        return;
    }
    const lut_output_range r = lut_scan_output_range(table_.get(), number_of_entries_, first_mapped_value_);
    minimum_output_ = r.minimum_output;
    maximum_output_ = r.maximum_output;
    minimum_input_ = r.minimum_input;
    maximum_input_ = r.maximum_input;
}

dicom_modality_lut_class::dicom_modality_lut_class() : base_modality_lut_class(2) {}

int dicom_modality_lut_class::read_from_header(dicom_base_data_class& header) {
    static const char name[] = "dicom_modality_lut_class::read_from_header";
    // Emptied first, so that a failed read leaves no entries from an earlier header.
    clear();
    lut_item_values item;
    lut_header_facts facts;
    norva_buffer_ptr<uint16_t[]> table;
    static const lut_table_labels labels = {"Modality LUT", "LUT"};
    if (lut_read_table(header, DICOM_tag_modality_lut_sequence, name, labels, item, table, facts) != 0) return -1;
    const uint32_t count = item.count;
    table_ = std::move(table);
    explanation_ = item.explanation;
    number_of_entries_ = static_cast<int32_t>(count);
    bits_per_entry_ = item.bits;
    // Passing false leaves out the CT rule: only a pixel representation of 1 makes the value
    // signed here.
    first_mapped_value_ = lut_first_mapped_value(item.first, lut_first_value_signed(facts, false));
    // Must come last, as it scans the table with the count and first value set above.
    evaluate_output_range();
    return 0;
}

// Reads the low 16 bits as signed: 64512 becomes -1024, while -1024 masks to 64512 and comes back
// as -1024, so a second call changes nothing. The scan takes the first mapped value as an
// argument, so it is run again.
int dicom_modality_lut_class::make_first_value_signed() {
    first_mapped_value_ = static_cast<int16_t>(static_cast<uint16_t>(first_mapped_value_ & 0xFFFF));
    evaluate_output_range();
    return 0;
}
