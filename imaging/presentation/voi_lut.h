// The value-of-interest table of an image (first item of its VOI LUT
// Sequence) or a curve drawn by the user, with its own lookup.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "dicom/data/dicom_array.h"

class dicom_base_data_class;

// The numbers are written out one by one and do not rise in order (3 stands before 2), so a new
// mode needs its own unused number. Modes travel as plain int32_t through set_scaling and
// scaling_mode_, so the compiler does not check that a value belongs to this list.
enum voi_lut_scaling_enum {
    VOI_LUT_NO_SCALING = 0,
    VOI_LUT_SUBTRACT_MINIMUM = 1,
    VOI_LUT_SCALE_RANGE_TO_BITS = 3,
    VOI_LUT_SCALE_MAXIMUM_TO_BITS = 2,
    VOI_LUT_SCALE_TO_BITS_FROM_BITS_OUTPUT = 4,
    VOI_LUT_SCALE_TO_BITS_FROM_BITS_RANGE = 5,
};

class base_voi_lut_class : public norva_refable_class {
public:
    base_voi_lut_class();
    virtual ~base_voi_lut_class();
    base_voi_lut_class(const base_voi_lut_class&) = delete;
    base_voi_lut_class& operator=(const base_voi_lut_class&) = delete;

    void clear();
    // Looks at the table alone: an object that holds only curve points in curve_x_ and curve_y_ is
    // not valid by this test.
    bool is_valid() const { return table_ && number_of_entries_ > 0; }
    // Reports keep_constant_ends_ under another name, so whatever sets that field also changes
    // this answer.
    int32_t is_logarithmic() const { return keep_constant_ends_; }
    int get_window_equivalent(int32_t& centre, int32_t& width) const;
    int get_input_range(int32_t& first, int32_t& last) const;
    void set_window(int32_t centre, int32_t width);
    void set_inversion(int32_t invert_input, int32_t invert_output);
    void set_scaling(int32_t mode, int32_t bits);
    int get_value(float input, float& output) const;
    void evaluate_output_range();
    int set_new_normalized_curve(const float* x, const float* y, int32_t count, const char* explanation);
    int get_normalized_curve(dicom_float_array_class& x, dicom_float_array_class& y) const;
    void get_explanation(norva_string_class& out) const { out = explanation_; }

    int32_t get_kind() const { return kind_; }
    int32_t get_number_of_entries() const { return number_of_entries_; }
    int32_t get_first_mapped_value() const { return first_mapped_value_; }
    int32_t get_bits_per_entry() const { return bits_per_entry_; }
    int32_t get_minimum_output() const { return minimum_output_; }
    int32_t get_maximum_output() const { return maximum_output_; }
    int32_t get_minimum_input() const { return minimum_input_; }
    int32_t get_maximum_input() const { return maximum_input_; }
    int32_t get_scaling_mode() const { return scaling_mode_; }
    int32_t get_output_bits() const { return output_bits_; }
    int32_t is_window_set() const { return window_set_; }
    int32_t get_window_center() const { return window_center_; }
    int32_t get_window_width() const { return window_width_; }
    int32_t get_invert_input() const { return invert_input_; }
    int32_t get_invert_output() const { return invert_output_; }
    // Entry i, or 0 outside the table.
    uint16_t entry(int32_t i) const;

protected:
    // Protected, so a derived class can choose the kind, while outside code can only use the
    // constructor without arguments.
    explicit base_voi_lut_class(int32_t kind);
    // Scale factor, offset and mirror top of the current scaling mode.
    void scaling_terms(double& factor, double& offset, double& top) const;

    // The curve has its own point counts, apart from number_of_entries_, which is_valid reads
    // together with table_.
    norva_buffer_ptr<float[]> curve_x_;
    norva_buffer_ptr<float[]> curve_y_;
    int32_t curve_x_count_;
    int32_t curve_y_count_;
    int32_t kind_;
    int32_t keep_constant_ends_;
    // Entries are unsigned 16-bit values, so the 0 that entry() gives for an index outside the
    // table looks the same as a stored 0; compare the index with number_of_entries_ where the
    // difference matters.
    norva_buffer_ptr<uint16_t[]> table_;
    norva_string_class explanation_;
    int32_t number_of_entries_;
    int32_t first_mapped_value_;
    int32_t bits_per_entry_;
    int32_t invert_input_;
    int32_t invert_output_;
    int32_t minimum_output_;
    int32_t maximum_output_;
    int32_t minimum_input_;
    int32_t maximum_input_;
    int32_t scaling_mode_;
    int32_t output_bits_;
    int32_t window_set_;
    int32_t window_center_;
    int32_t window_width_;
};

// Adds no data members, so whatever its methods keep has to go into the protected fields of the
// base class, and the defaulted destructor has nothing of its own to release. The copy ban holds
// here too, since the base cannot be copied.
class dicom_voi_lut_class : public base_voi_lut_class {
public:
    dicom_voi_lut_class();
    ~dicom_voi_lut_class() override = default;

    int read_from_header(dicom_base_data_class& header);
    void remove_constant_range_on_ends();
    int make_first_value_signed();
};
