/*
 * Turns an input value into an output level through a table of 16-bit entries, whose first entry
 * belongs to the input first_mapped_value_. The table comes either from a DICOM header or from a
 * drawn curve resampled to a fixed size. A lookup mirrors the input if asked, finds an entry
 * directly or through a window spread over the whole table, then scales and perhaps inverts the
 * result. Scaling relies on the stored output extremes, so evaluate_output_range has to run after
 * a table is replaced and before values are asked for.
 */
#include "imaging/presentation/voi_lut.h"

#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/presentation/base_lut.h"
#include "imaging/presentation/lut_header.h"

namespace {

// 2^bits - 1 for any bit count a caller may pass.
double top_of_bits(int32_t bits) {
    // Working in double keeps 32 bits exact (4294967295), where shifting a 32-bit integer by 32
    // would be undefined.
    if (bits < 0) bits = 0;
    if (bits > 32) bits = 32;
    return std::ldexp(1.0, bits) - 1.0;
}

int32_t round_half_away(double v) { return lut_round_half_away(v); }

// A drawn curve always fills this many entries.
constexpr int32_t k_points = 4096;

}  // namespace

base_voi_lut_class::base_voi_lut_class() : base_voi_lut_class(1) {}

base_voi_lut_class::base_voi_lut_class(int32_t kind)
    : curve_x_count_(0),
      curve_y_count_(0),
      kind_(kind),
      keep_constant_ends_(0),
      number_of_entries_(0),
      first_mapped_value_(0),
      bits_per_entry_(16),
      invert_input_(0),
      invert_output_(0),
      minimum_output_(0),
      maximum_output_(0),
      minimum_input_(0),
      maximum_input_(0),
      scaling_mode_(VOI_LUT_NO_SCALING),
      output_bits_(8),
      window_set_(0),
      window_center_(0),
      window_width_(-1) {
    clear();
}

base_voi_lut_class::~base_voi_lut_class() = default;

// Window and inversion are reset here, so they must be set after a table is read from a header,
// not before. Scaling mode and output bits are left alone and carry over to the next table.
void base_voi_lut_class::clear() {
    table_.reset();
    keep_constant_ends_ = 0;
    explanation_.clear();
    number_of_entries_ = 0;
    first_mapped_value_ = 0;
    invert_input_ = 0;
    invert_output_ = 0;
    minimum_output_ = 0;
    maximum_output_ = 0;
    minimum_input_ = 0;
    maximum_input_ = 0;
    window_set_ = 0;
    window_center_ = 0;
    window_width_ = -1;
    bits_per_entry_ = 16;
}

// An index outside the table gives 0, which a caller cannot tell from a stored 0.
uint16_t base_voi_lut_class::entry(int32_t i) const {
    if (!table_ || i < 0 || i >= number_of_entries_) return 0;
    return table_[i];
}

// Gives the window under which get_value lays the table on its own input range. Both halves
// truncate alike, so the window start falls on the first mapped value: 5 entries from 10 give
// centre 12 and width 5, and 12 - 5 / 2 is 10 again.
int base_voi_lut_class::get_window_equivalent(int32_t& centre, int32_t& width) const {
    if (!is_valid()) {
        centre = 0;
        width = 1;
        return -1;
    }
    centre = first_mapped_value_ + number_of_entries_ / 2;
    width = number_of_entries_;
    return 0;
}

// The last value is inclusive. Without a valid table the caller still gets a usable range, 0 to
// 255, along with the -1.
int base_voi_lut_class::get_input_range(int32_t& first, int32_t& last) const {
    if (!is_valid()) {
        first = 0;
        last = 255;
        return -1;
    }
    first = first_mapped_value_;
    last = first_mapped_value_ + number_of_entries_ - 1;
    return 0;
}

// Once set, the window replaces direct indexing in get_value until clear() runs. A width below 1
// is accepted and acts as a step.
void base_voi_lut_class::set_window(int32_t centre, int32_t width) {
    window_set_ = 1;
    window_center_ = centre;
    window_width_ = width;
}

void base_voi_lut_class::set_inversion(int32_t invert_input, int32_t invert_output) {
    invert_input_ = invert_input;
    invert_output_ = invert_output;
}

void base_voi_lut_class::set_scaling(int32_t mode, int32_t bits) {
    scaling_mode_ = mode;
    output_bits_ = bits;
}

// Gives the terms of output = factor * (entry + offset), and the top from which an inverted output
// is subtracted. Scaling the range 100 to 300 to 8 bits gives offset -100 and factor 255 / 200 =
// 1.275, so entry 300 becomes 255.
void base_voi_lut_class::scaling_terms(double& factor, double& offset, double& top) const {
    static const char name[] = "base_voi_lut_class::get_value";
    const double out_top = top_of_bits(output_bits_);
    const double maximum = maximum_output_, minimum = minimum_output_;
    factor = 1.0;
    offset = 0.0;
    top = out_top;
    switch (scaling_mode_) {
    case VOI_LUT_SUBTRACT_MINIMUM:
        offset = -minimum;
        top = maximum;
        break;
    case VOI_LUT_SCALE_MAXIMUM_TO_BITS:
        // A table of zeros has nothing to scale up.
        factor = maximum > 0 ? out_top / maximum : 0.0;
        break;
    case VOI_LUT_SCALE_RANGE_TO_BITS:
        offset = -minimum;
        factor = maximum > minimum ? out_top / (maximum - minimum) : 0.0;
        break;
    // These two modes scale by whole bit ranges, not by the actual peak, so a peak below its bit
    // range stays below the output top. With 12 bits found and 8 wanted, the factor is 255 / 4095.
    case VOI_LUT_SCALE_TO_BITS_FROM_BITS_OUTPUT:
    case VOI_LUT_SCALE_TO_BITS_FROM_BITS_RANGE: {
        const bool range = scaling_mode_ == VOI_LUT_SCALE_TO_BITS_FROM_BITS_RANGE;
        const double span = range ? maximum - minimum : maximum;
        if (range) offset = -minimum;
        int32_t b = lut_bit_count(span);
        if (span <= 0) {
            norva_log_info() << name << ": VOI_LUT_SCALE_TO_BITS_FROM_BITS_OUTPUT cannot "
                             << (range ? "have a data output LUT range of " : "have a high_output LUT value of ")
                             << span << norva_log_eol;
            b = 8;
        }
        const double in_top = top_of_bits(b);
        // The floor of 1 keeps a bit count of 0 from causing a division by zero.
        factor = out_top / (in_top < 1.0 ? 1.0 : in_top);
        break;
    }
    default:  // no scaling
        // With the greatest entry as top, inversion sends that entry to 0.
        top = maximum;
        break;
    }
}

// Works in entry units until the end: input inversion comes first, then the lookup, then scaling
// with output inversion. Without a table the output is 0 and the return is -1.
int base_voi_lut_class::get_value(float input, float& output) const {
    if (number_of_entries_ < 1 || !table_) {
        output = 0.0f;
        return -1;
    }
    const int64_t n = number_of_entries_;
    // The 64-bit sums keep the last mapped value from overflowing when the first lies near the
    // int32 limit.
    const int64_t first = first_mapped_value_;
    const int64_t last = first + n - 1;
    double in = input;
    // Mirrors the input about the middle of the table, so a table over 10 to 14 sends 11 to 13.
    // The window is applied to the mirrored value.
    if (invert_input_) in = static_cast<double>(first + last) - in;
    double factor = 1.0, offset = 0.0, top = 0.0;
    scaling_terms(factor, offset, top);
    const auto scaled = [&](double e) { return invert_output_ ? top - factor * (e + offset) : factor * (e + offset); };

    if (!window_set_) {
        // Outside the table (or not a number) takes the end entries.
        if (!(in > static_cast<double>(first))) {
            output = static_cast<float>(scaled(table_[0]) + 0.00001);
        } else if (in >= static_cast<double>(last)) {
            output = static_cast<float>(scaled(table_[n - 1]) + 0.00001);
        } else {
            // The two tests above leave the input strictly between first and last, so the index
            // stays in range. The fraction is dropped, not interpolated: 12.7 in a table from 10
            // reads entry 2.
            const int64_t k = static_cast<int64_t>(in - static_cast<double>(first));
            output = static_cast<float>(scaled(table_[k]) + 0.0001);
        }
        return 0;
    }

    // The half width is an integer division, so centre 50 with width 5 starts at 48.
    const double start = static_cast<double>(window_center_) - static_cast<double>(window_width_ / 2);
    double v = 0.0;
    if (window_width_ < 1) {
        // No width to spread the table over: a step at the window start.
        v = in > start ? table_[n - 1] : table_[0];
    } else {
        // Position in the table in entries: the n entries are stretched or squeezed over the
        // window width. With 4096 entries and width 256, an input 16 above the start lands on
        // entry 256.
        const float t = static_cast<float>((in - start) / window_width_ * static_cast<double>(n));
        // Written as a negation so that a NaN also takes the first entry instead of reaching the
        // integer cast below.
        if (!(t > 0.0f)) {
            v = table_[0];
        } else if (t >= static_cast<float>(n - 1)) {
            v = table_[n - 1];
        } else {
            // Since t is below n - 1 here, entry k + 1 exists. For t = 2.25 the result is three
            // quarters of entry 2 and one quarter of entry 3.
            const int64_t k = static_cast<int64_t>(t);
            const double f = static_cast<double>(t) - static_cast<double>(k);
            v = table_[k] * (1.0 - f) + table_[k + 1] * f;
        }
    }
    output = static_cast<float>(scaled(v) + 0.00001);
    return 0;
}

// Refreshes the extremes that scaling_terms and get_normalized_curve read. The scan also takes the
// first mapped value, so it must run again when that value changes, even if the entries do not.
void base_voi_lut_class::evaluate_output_range() {
    static const char name[] = "base_voi_lut_class::evaluate_output_range";
    if (!is_valid()) {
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

// Replaces the table with a piecewise linear curve given as points from 0 to 1 on both axes,
// stored as entries from 0 to 65535. The points are copied and kept so that get_normalized_curve
// can return them exactly. Bad input or a failed allocation returns -1 before any member has
// changed.
int base_voi_lut_class::set_new_normalized_curve(const float* x, const float* y, int32_t count,
                                                 const char* explanation) {
    static const char name[] = "base_voi_lut_class::set_new_normalized_curve";
    if (!x || !y || count < 2) {
        norva_log_error() << name << ": invalid input parameters" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 1; i < count; ++i) {
        // Equal neighbours are refused as well as falling ones, because the slope below divides by
        // their distance. The negated test also catches NaN.
        if (!(x[i] > x[i - 1])) {
            norva_log_error() << name << ": x array is not monotonically increasing" << norva_log_eol;
            return -1;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!(x[i] >= 0.0f && x[i] <= 1.0f && y[i] >= 0.0f && y[i] <= 1.0f)) {
            norva_log_error() << name << "Data points don't fall in the range of 0 to 1" << norva_log_eol;
            return -1;
        }
    }
    norva_buffer_ptr<uint16_t[]> table = norva_alloc_buffer<uint16_t>(k_points);
    if (!table) {
        norva_log_error() << name << ": can't allocate " << k_points << " points." << norva_log_eol;
        return -1;
    }
    norva_buffer_ptr<float[]> cx = norva_alloc_buffer<float>(static_cast<size_t>(count));
    norva_buffer_ptr<float[]> cy = norva_alloc_buffer<float>(static_cast<size_t>(count));
    if (!cx || !cy) {
        norva_log_error() << name << ": unable to allocate " << count << " points for array" << norva_log_eol;
        return -1;
    }
    explanation_ = explanation ? explanation : "";
    std::memcpy(cx.get(), x, sizeof(float) * static_cast<size_t>(count));
    std::memcpy(cy.get(), y, sizeof(float) * static_cast<size_t>(count));
    curve_x_ = std::move(cx);
    curve_y_ = std::move(cy);
    curve_x_count_ = curve_y_count_ = count;

    // Must happen while the old table is still in place. The new one is indexed from 0 to 4095, so
    // without a window it would lose the old input range: a table of 2000 entries from -1000
    // leaves centre 0 and width 2000, and the curve then spreads over that same range.
    if (!window_set_ && is_valid()) {
        int32_t centre = 0, width = 0;
        get_window_equivalent(centre, width);
        set_window(centre, width);
    }

    const auto entry_of = [](double v) -> uint16_t {
        const int32_t r = round_half_away(v);
        return static_cast<uint16_t>(r < 0 ? 0 : (r > 65535 ? 65535 : r));
    };
    // Turns a position into a table index. The upper bound is k_points itself, which serves as an
    // exclusive loop end and is never written to.
    const auto at = [](double v) {
        const int32_t r = round_half_away(v);
        return r < 0 ? 0 : (r > k_points ? k_points : r);
    };
    // The head, the segments and the tail take their bounds from the same rounding, so each entry
    // is written exactly once. Entries before the first point hold its y.
    const int32_t head = at(4096.0 * x[0]);
    for (int32_t j = 0; j < head; ++j) table[j] = entry_of(65535.0 * y[0]);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const double xa = 4096.0 * x[i], xb = 4096.0 * x[i + 1];
        const int32_t ja = at(xa), jb = at(xb);
        // Rise per entry. From (0, 0) to (0.5, 1) it is 65535 / 2048, so entry 1024 gets 32767.5
        // before rounding. Points that round to the same index write no entry.
        const double slope = (static_cast<double>(y[i + 1]) - y[i]) * 65535.0 / (xb - xa);
        for (int32_t j = ja; j < jb; ++j) table[j] = entry_of((j - ja) * slope + 65535.0 * y[i]);
    }
    for (int32_t j = at(4096.0 * x[count - 1]); j < k_points; ++j) table[j] = entry_of(65535.0 * y[count - 1]);

    table_ = std::move(table);
    number_of_entries_ = k_points;
    first_mapped_value_ = 0;
    bits_per_entry_ = 16;
    evaluate_output_range();
    return 0;
}

// Returns the drawn points when there are any, otherwise derives one point per table entry. The
// derived y is relative to the full bit range of the greatest entry, not to that entry, so with 12
// bits an entry of 1024 gives 1024 / 4095, about 0.25.
int base_voi_lut_class::get_normalized_curve(dicom_float_array_class& x, dicom_float_array_class& y) const {
    static const char name[] = "base_voi_lut_class::get_normalized_curve";
    if (curve_x_ && curve_y_) {
        if (curve_x_count_ != curve_y_count_) {
            norva_log_error() << name << ": internal error as to new array length" << norva_log_eol;
            return -1;
        }
        if (x.assign(curve_x_.get(), static_cast<uint32_t>(curve_x_count_)) != 0 ||
            y.assign(curve_y_.get(), static_cast<uint32_t>(curve_y_count_)) != 0)
            return -1;
        return 0;
    }
    // Two entries are the least that can be spread from 0 to 1, since x is divided by n - 1.
    if (!table_ || number_of_entries_ < 2) return -1;
    int32_t b = lut_bit_count(maximum_output_);
    if (maximum_output_ <= 0) {
        norva_log_info() << name << ": VOI_LUT_SCALE_TO_BITS_FROM_BITS_OUTPUT cannot "
                         << "have a high_output LUT value of " << maximum_output_ << norva_log_eol;
        b = 8;
    }
    double top = top_of_bits(b);
    if (top < 1.0) top = 1.0;
    const uint32_t n = static_cast<uint32_t>(number_of_entries_);
    if (x.resize(n) != 0 || y.resize(n) != 0 || !x.data() || !y.data()) return -1;
    for (uint32_t i = 0; i < n; ++i) {
        double v = table_[i] / top;
        if (v > 1.0) v = 1.0;
        x[i] = static_cast<float>(static_cast<double>(i) / (n - 1));
        y[i] = static_cast<float>(v);
    }
    return 0;
}

// ------------------------------------------------------------------ from a header

dicom_voi_lut_class::dicom_voi_lut_class() : base_voi_lut_class(2) {}

// Clears first, so a failed read leaves the object without a table instead of with the previous
// one.
int dicom_voi_lut_class::read_from_header(dicom_base_data_class& header) {
    static const char name[] = "dicom_voi_lut_class::read_from_header";
    clear();
    lut_item_values item;
    lut_header_facts facts;
    norva_buffer_ptr<uint16_t[]> table;
    static const lut_table_labels labels = {"VOI LUT", "VOI LUT"};
    if (lut_read_table(header, DICOM_tag_voi_lut_sequence, name, labels, item, table, facts) != 0) return -1;
    const uint32_t count = item.count;
    table_ = std::move(table);
    explanation_ = item.explanation;
    number_of_entries_ = static_cast<int32_t>(count);
    bits_per_entry_ = item.bits;
    first_mapped_value_ = lut_first_mapped_value(item.first, lut_first_value_signed(facts, true));

    norva_string_class manufacturer = facts.manufacturer, rescale_type = facts.rescale_type;
    manufacturer.to_upper();
    rescale_type.to_upper();
    // All three conditions must hold for the flat ends to be kept. The manufacturer and rescale
    // type are compared in upper case, so their spelling in the header may vary in case.
    keep_constant_ends_ = manufacturer == "BREK" && facts.sop_class_uid == LUT_CR_IMAGE_STORAGE &&
                                  (rescale_type == "LOG_E REL" || rescale_type == "OD")
                              ? 1
                              : 0;
    if (!keep_constant_ends_) remove_constant_range_on_ends();
    // Has to follow the trimming, which may change both the table and its first mapped value.
    evaluate_output_range();
    return 0;
}

// Cuts the flat runs at both ends down to one entry each. Values beyond the table take its end
// entries, so a direct lookup without input inversion gives the same result, while the equivalent
// window shrinks to the part that varies. Entries 5 5 5 6 7 9 9 9 from 100 become 5 6 7 9 from
// 102.
void dicom_voi_lut_class::remove_constant_range_on_ends() {
    static const char name[] = "dicom_voi_lut_class::remove_constant_range_on_ends";
    if (!table_) {
        norva_log_info() << name << ": No data!" << norva_log_eol;
        return;
    }
    const int32_t n = number_of_entries_;
    if (n <= 2) return;
    int32_t j = -1, i = -1;
    for (int32_t x = 1; x < n; ++x)
        if (table_[x] != table_[0]) {
            j = x;
            break;
        }
    for (int32_t x = n - 2; x >= 0; --x)
        if (table_[x] != table_[n - 1]) {
            i = x;
            break;
        }
    // Without a differing entry the whole table is one constant.
    if (j < 0 || i < 0 || !(j - 1 < i + 1)) {
        norva_log_info() << name << ": There must be a constant LUT!" << norva_log_eol;
        return;
    }
    // Counts from j - 1, the last entry of the leading run, to i + 1, the first of the trailing
    // run. In the example j is 3 and i is 4, which keeps 4 entries.
    const int32_t kept = i - j + 3;
    norva_buffer_ptr<uint16_t[]> table = norva_alloc_buffer<uint16_t>(static_cast<size_t>(kept));
    if (!table) {
        norva_log_error() << name << ": Error getting " << kept * 2 << " bytes for new truncated VOI LUT"
                          << norva_log_eol;
        // The untrimmed table remains in use; it is only longer than needed.
        return;
    }
    std::memcpy(table.get(), table_.get() + (j - 1), sizeof(uint16_t) * static_cast<size_t>(kept));
    table_ = std::move(table);
    number_of_entries_ = kept;
    // Moves the start by the entries dropped in front, so the remaining ones keep their input
    // values.
    first_mapped_value_ += j - 1;
}

// Rereads the low 16 bits of the first mapped value as signed: 64512 becomes -1024, while 0 to
// 32767 stay as they are. A second call changes nothing more. The entries keep their order and
// only shift along the input axis, so the extremes are evaluated again.
int dicom_voi_lut_class::make_first_value_signed() {
    first_mapped_value_ = static_cast<int16_t>(static_cast<uint16_t>(first_mapped_value_ & 0xFFFF));
    evaluate_output_range();
    return 0;
}
