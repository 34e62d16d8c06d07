/*
 * Loads a presentation table, or a named shape in its place, from a DICOM header and evaluates
 * values through it. read_from_header starts from a cleared object and sets shape_, which decides
 * whether evaluate follows a straight line or looks up entries. The extremes of the entries are
 * scanned when a table is loaded or its first mapped value moves. From them and the two range
 * maxima come the multipliers, which are worked out on the next evaluate after multipliers_valid_
 * has been reset.
 */
#include "imaging/presentation/presentation_lut_table.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/presentation/lut_header.h"

base_dicom_presentation_lut_class::base_dicom_presentation_lut_class()
    : input_multiplier_(1.0),
      output_multiplier_(1.0),
      multipliers_valid_(0),
      output_range_maximum_(255.0),
      input_range_maximum_(255.0),
      number_of_entries_(0),
      first_mapped_value_(0),
      bits_per_entry_(16),
      invert_input_(0),
      invert_output_(0),
      minimum_output_(0),
      maximum_output_(0),
      minimum_input_(0),
      maximum_input_(0),
      shape_(PRESENTATION_LUT_SHAPE_NONE),
      increasing_(1) {
    clear();
}

base_dicom_presentation_lut_class::~base_dicom_presentation_lut_class() = default;

// The range maxima go back to 255 as well, so ranges set before read_from_header do not outlast it
// and have to be passed again.
void base_dicom_presentation_lut_class::clear() {
    shape_ = PRESENTATION_LUT_SHAPE_NONE;
    table_.reset();
    explanation_.clear();
    input_multiplier_ = output_multiplier_ = 1.0;
    multipliers_valid_ = 0;
    input_range_maximum_ = output_range_maximum_ = 255.0;
    number_of_entries_ = 0;
    first_mapped_value_ = 0;
    invert_input_ = invert_output_ = 0;
    minimum_output_ = maximum_output_ = 0;
    minimum_input_ = maximum_input_ = 0;
    bits_per_entry_ = 16;
    increasing_ = 1;
}

// The index counts from 0 whatever the first mapped value is. An index outside the table gives 0,
// which can also be a real entry.
uint16_t base_dicom_presentation_lut_class::entry(int32_t i) const {
    if (!table_ || i < 0 || i >= number_of_entries_) return 0;
    return table_[i];
}

// The maximum must be above 0, since evaluate divides by it for the straight shapes. It is not
// checked here; dicom_presentation_lut_class does so before passing a range on.
void base_dicom_presentation_lut_class::set_input_range_maximum(double maximum) {
    input_range_maximum_ = maximum;
    multipliers_valid_ = 0;
}

void base_dicom_presentation_lut_class::set_output_range_maximum(double maximum) {
    output_range_maximum_ = maximum;
    multipliers_valid_ = 0;
}

// The multipliers do not depend on these flags, which evaluate reads each time, so
// multipliers_valid_ can stay as it is.
void base_dicom_presentation_lut_class::set_inversion(int32_t invert_input, int32_t invert_output) {
    invert_input_ = invert_input;
    invert_output_ = invert_output;
}

int base_dicom_presentation_lut_class::set_first_mapped_value(int32_t first) {
    if (first == first_mapped_value_) return 0;
    first_mapped_value_ = first;
    // The first mapped value goes into the scan, so the stored extremes would be out of date
    // without a new one.
    evaluate_output_range();
    multipliers_valid_ = 0;
    return 0;
}

int base_dicom_presentation_lut_class::get_output_description(int32_t& minimum, int32_t& maximum,
                                                              int32_t& bits) const {
    if (shape_ == PRESENTATION_LUT_SHAPE_TABLE) {
        minimum = minimum_output_;
        maximum = maximum_output_;
        bits = bits_per_entry_;
        return 0;
    }
    // A shape has no entries to describe, so it is given as 8 bits from 0 to 255. An empty object
    // gets the same numbers, but with -1.
    minimum = 0;
    maximum = 255;
    bits = 8;
    return shape_ != PRESENTATION_LUT_SHAPE_NONE ? 0 : -1;
}

int base_dicom_presentation_lut_class::get_input_range(int32_t& first, int32_t& last) const {
    if (shape_ == PRESENTATION_LUT_SHAPE_TABLE) {
        first = first_mapped_value_;
        // The last value is inclusive: 256 entries from 0 end at 255, and 4096 entries from -1024
        // end at 3071.
        last = first_mapped_value_ + number_of_entries_ - 1;
        return 0;
    }
    first = 0;
    last = 255;
    return shape_ != PRESENTATION_LUT_SHAPE_NONE ? 0 : -1;
}

void base_dicom_presentation_lut_class::evaluate_output_range() {
    static const char name[] = "base_dicom_presentation_lut_class::evaluate_output_range";
    if (!table_ || number_of_entries_ < 1) {
        // A shape has no entries to scan: its extremes stay at 0.
        if (!is_valid())
            norva_log_error() << name << ": HEY - I am asked to evaluate the VOI LUT "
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

int base_dicom_presentation_lut_class::get_input_and_output_multipliers(double& input_multiplier,
                                                                        double& output_multiplier) {
    static const char name[] = "base_dicom_presentation_lut_class::get_input_and_output_multipliers";
    // A straight shape has no table and counts as zero entries here, so it gets -1 and the
    // multipliers stored last.
    const int32_t n = table_ ? number_of_entries_ : 0;
    if (n < 1) {
        norva_log_error() << name << ": Can't calculate input multiplier based for a LUT with " << n << " entries"
                          << norva_log_eol;
        input_multiplier = input_multiplier_;
        output_multiplier = output_multiplier_;
        return -1;
    }
    // Only the two end entries are compared; the course between them is not looked at.
    increasing_ = table_[n - 1] >= table_[0] ? 1 : 0;
    // The width of one entry on the input scale, by which evaluate divides. With a maximum of 255
    // and 1024 entries it is 256 / 1024 = 0.25, so an input of 128 lands on 512.
    input_multiplier_ = (input_range_maximum_ + 1.0) / n;
    input_multiplier = input_multiplier_;
    // The entries are unsigned, so this is a table of zeros alone. The output multiplier keeps its
    // former value.
    if (maximum_output_ <= 0) {
        norva_log_error() << name << ": Can't calculate output multiplier based for a LUT with a high output value of "
                          << maximum_output_ << norva_log_eol;
        output_multiplier = output_multiplier_;
        return -1;
    }
    // Stretches the largest entry to the output range: 4095 against 255 gives 256 / 4096 = 0.0625,
    // and an entry of 2048 becomes 128.
    output_multiplier_ = (output_range_maximum_ + 1.0) / (maximum_output_ + 1.0);
    output_multiplier = output_multiplier_;
    return 0;
}

double base_dicom_presentation_lut_class::evaluate(double x) {
    const double out_max = output_range_maximum_;
    const auto clamp = [out_max](double r) {
        // The negated test turns a NaN into 0.
        if (!(r >= 0.0)) return 0.0;
        return r > out_max ? out_max : r;
    };
    if (shape_ == PRESENTATION_LUT_SHAPE_LINEAR || shape_ == PRESENTATION_LUT_SHAPE_LIN_OD) {
        const double v = invert_input_ ? input_range_maximum_ - x : x;
        double r = v / input_range_maximum_ * out_max;
        if (invert_output_) r = out_max - r;
        return clamp(r);
    }
    // Not valid: nothing to read.
    if (!table_ || number_of_entries_ < 1) return 0.0;
    // The flag is set whatever the status, so a failed calculation is not repeated, and its error
    // not logged again, for every value evaluated.
    if (!multipliers_valid_) {
        double in = 0.0, out = 0.0;
        get_input_and_output_multipliers(in, out);
        multipliers_valid_ = 1;
    }
    double c = x / input_multiplier_;
    // The range maximum is scaled like x, so this equals (maximum - x) / multiplier. With 255 and
    // 0.25, an input of 55 gives 1020 - 220 = 800.
    if (invert_input_) c = input_range_maximum_ / input_multiplier_ - c;
    // The output inversion is folded into scale and offset, so every lookup below has the same
    // form: an entry e gives the output maximum minus e times the multiplier.
    const double scale = invert_output_ ? -output_multiplier_ : output_multiplier_;
    const double offset = invert_output_ ? out_max : 0.0;
    // 64 bits wide, so that adding the count to the first mapped value cannot overflow.
    const int64_t n = number_of_entries_;
    const double first = first_mapped_value_;
    const double last = static_cast<double>(first_mapped_value_ + n - 1);
    // Outside the table (or not a number) takes the end entries.
    if (!(c > first)) return table_[0] * scale + offset;
    if (c >= last) return table_[n - 1] * scale + offset;
    // The cast cuts off the fraction, so 512.7 reads entry 512 and nothing is interpolated. The
    // two tests above keep the index inside the table.
    return clamp(table_[static_cast<int64_t>(c - first)] * scale + offset);
}

int32_t base_dicom_presentation_lut_class::evaluate_rounded(double x) { return lut_round_half_away(evaluate(x)); }

// ------------------------------------------------------------------ from a header

int dicom_pres_lut_class::read_from_header(dicom_base_data_class& header) {
    static const char name[] = "dicom_pres_lut_class::read_from_header";
    // Cleared before anything is read, so a failure leaves an object without a table or shape and
    // not the previous image's table.
    clear();
    lut_item_values item;
    // A sequence takes precedence: the shape text is looked at only when there is none, and a
    // faulty item does not fall back to it.
    switch (lut_read_first_item(header, DICOM_tag_presentation_lut_sequence, item)) {
    case LUT_ITEM_OK:
        break;
    case LUT_ITEM_NO_SEQUENCE: {
        norva_string_class read;
        if (header.get_string(DICOM_tag_presentation_lut_shape, read) != 0) {
            norva_log_debug() << name << ": No DICOM Presentation LUT sequence to get" << norva_log_eol;
            return -1;
        }
        // Blanks trimmed from the ends only: the blank inside "LIN OD" stays.
        norva_string_class text = read;
        text.trim_leading_blanks();
        text.trim_trailing_blanks();
        // Makes the comparison independent of case; the log message below still shows the text as
        // it was read.
        text.to_upper();
        if (text == "IDENTITY") {
            shape_ = PRESENTATION_LUT_SHAPE_LINEAR;
        } else if (text == "INVERSE") {
            // Stored as the straight shape with its output inverted, so 0 gives the output
            // maximum. A later set_inversion call replaces this.
            shape_ = PRESENTATION_LUT_SHAPE_LINEAR;
            set_inversion(0, 1);
        } else if (text == "LIN OD") {
            shape_ = PRESENTATION_LUT_SHAPE_LIN_OD;
        } else {
            norva_log_debug() << name << ": Presentation LUT shape of " << read << " is not a valid enumeration"
                              << norva_log_eol;
            return -1;
        }
        return 0;
    }
    case LUT_ITEM_NO_FIRST_ITEM:
        norva_log_error() << name << ": error retrieving first item from the VOI LUT sequence" << norva_log_eol;
        return -1;
    case LUT_ITEM_NO_DESCRIPTOR:
        norva_log_error() << name << ": error retrieving LUT descriptor from " << "first VOI LUT sequence item"
                          << norva_log_eol;
        return -1;
    default:
        norva_log_error() << name << ": unable to get LUT data from " << "first LUT sequence item" << norva_log_eol;
        return -1;
    }
    const uint32_t count = item.count, words = item.data.count();
    bool packed = false;
    // Too few words are accepted in one case: 8-bit entries stored two to a word, such as 256
    // entries in 128 words. More words than entries are allowed, and the surplus is not copied.
    if (words < count) {
        packed = item.bits == 8 && 2 * words == count;
        norva_log_error() << name << ": the LUT descriptor says there are " << count
                          << " elements, but the data only has " << words << " elements."
                          << (packed ? "Attempting to load data as 8 bit vs 16 bit data." : "") << norva_log_eol;
        if (!packed) return -1;
    }
    if (count < 2) {
        norva_log_error() << name << ": there must be at least 2 elements in the LUT "
                          << "for it to be useful, but there are only " << count << ".  Not using LUT"
                          << norva_log_eol;
        return -1;
    }
    if (item.bits != 8 && item.bits != 10 && item.bits != 16) {
        norva_log_error() << name << ": the output bits of the LUT table must be " << "8, 10 or 16, not " << item.bits
                          << ".  Not using LUT" << norva_log_eol;
        return -1;
    }
    lut_header_facts facts;
    lut_read_header_facts(header, facts);
    // Filled as a local buffer first; the members are set only once nothing can fail any more.
    norva_buffer_ptr<uint16_t[]> table = norva_alloc_buffer<uint16_t>(count);
    if (!table) {
        norva_log_error() << name << ": error getting new memory of size " << count * 2 << " to store VOI LUT object"
                          << norva_log_eol;
        return -1;
    }
    const uint16_t* words_in = item.data.data();
    if (packed) {
        // Two 8-bit entries a word, the low byte first.
        for (uint32_t i = 0; i < words; ++i) {
            table[2 * i] = static_cast<uint16_t>(words_in[i] & 0xFF);
            table[2 * i + 1] = static_cast<uint16_t>(words_in[i] >> 8);
        }
    } else {
        std::memcpy(table.get(), words_in, sizeof(uint16_t) * count);
    }
    table_ = std::move(table);
    explanation_ = item.explanation;
    number_of_entries_ = static_cast<int32_t>(count);
    bits_per_entry_ = item.bits;
    // The facts read from the header decide whether the descriptor's first value is taken as
    // signed.
    first_mapped_value_ = lut_first_mapped_value(item.first, lut_first_value_signed(facts, true));
    shape_ = PRESENTATION_LUT_SHAPE_TABLE;
    // Must come after the table, the count and the first mapped value are set, because the scan
    // reads all three.
    evaluate_output_range();
    return 0;
}
