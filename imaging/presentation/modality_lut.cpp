#include "imaging/presentation/modality_lut.h"

#include <cstring>
#include <new>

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
    minimum_output_ = maximum_output_ = table_[0];
    minimum_input_ = maximum_input_ = first_mapped_value_;
    for (int32_t i = 1; i < number_of_entries_; ++i) {
        const int32_t e = table_[i];
        if (e < minimum_output_) {
            minimum_output_ = e;
            minimum_input_ = first_mapped_value_ + i;
        }
        if (e > maximum_output_) {
            maximum_output_ = e;
            maximum_input_ = first_mapped_value_ + i;
        }
    }
}

dicom_modality_lut_class::dicom_modality_lut_class() : base_modality_lut_class(2) {}

int dicom_modality_lut_class::read_from_header(dicom_base_data_class& header) {
    static const char name[] = "dicom_modality_lut_class::read_from_header";
    clear();
    lut_item_values item;
    switch (lut_read_first_item(header, DICOM_tag_modality_lut_sequence, item)) {
    case LUT_ITEM_OK:
        break;
    case LUT_ITEM_NO_SEQUENCE:
        return -1;
    case LUT_ITEM_NO_FIRST_ITEM:
        norva_log_error() << name << ": error retrieving first item from the VOI LUT sequence" << norva_log_eol;
        return -1;
    case LUT_ITEM_NO_DESCRIPTOR:
        norva_log_error() << name << ": error retrieving LUT descriptor from " << "first Modality LUT sequence item"
                          << norva_log_eol;
        return -1;
    default:
        norva_log_error() << name << ": unable to get LUT data from " << "first Modality LUT sequence item"
                          << norva_log_eol;
        return -1;
    }
    const uint32_t count = item.count, words = item.data.count();
    if (words < count) {
        norva_log_error() << name << ": the LUT descriptor says there are " << count
                          << " elements, but the data only has " << words << " elements." << norva_log_eol;
        return -1;
    }
    if (count < 2) {
        norva_log_error() << name << ": there must be at least 2 elements in the LUT "
                          << "for it to be useful, but there are only " << count << ".  Not using VOI LUT"
                          << norva_log_eol;
        return -1;
    }
    if (item.bits != 8 && item.bits != 12 && item.bits != 16) {
        norva_log_error() << name << ": the output bits of the LUT table must be " << "8, 12 or 16, not "
                          << item.bits << ".  Not using LUT" << norva_log_eol;
        return -1;
    }
    lut_header_facts facts;
    lut_read_header_facts(header, facts);
    std::unique_ptr<uint16_t[]> table(new (std::nothrow) uint16_t[words]);
    if (!table) {
        norva_log_error() << name << ": error getting new memory of size " << words * 2
                          << " to store VOI LUT object" << norva_log_eol;
        return -1;
    }
    std::memcpy(table.get(), item.data.data(), sizeof(uint16_t) * words);
    table_ = std::move(table);
    explanation_ = item.explanation;
    number_of_entries_ = static_cast<int32_t>(count);
    bits_per_entry_ = item.bits;
    first_mapped_value_ = lut_first_mapped_value(item.first, lut_first_value_signed(facts, false));
    evaluate_output_range();
    return 0;
}

int dicom_modality_lut_class::make_first_value_signed() {
    first_mapped_value_ = static_cast<int16_t>(static_cast<uint16_t>(first_mapped_value_ & 0xFFFF));
    evaluate_output_range();
    return 0;
}
