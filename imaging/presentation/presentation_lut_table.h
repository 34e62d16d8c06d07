// The presentation LUT of a grey-scale presentation state or image: a shape
// (IDENTITY, INVERSE, LIN OD) or a supplied table.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "imaging/presentation/base_lut.h"

class dicom_base_data_class;

// is_valid() counts every value but 0 as a shape, so PRESENTATION_LUT_SHAPE_NONE has to stay 0.
// Inversion is held apart from the shape, in invert_input_ and invert_output_.
enum presentation_lut_shape_enum {
    PRESENTATION_LUT_SHAPE_NONE = 0,
    PRESENTATION_LUT_SHAPE_TABLE = 1,
    PRESENTATION_LUT_SHAPE_LINEAR = 2,
    PRESENTATION_LUT_SHAPE_LIN_OD = 3,
};

// Evaluation comes through base_lut_class and shared ownership through norva_refable_class.
// Copying is deleted, so holders share one object by reference instead of duplicating the table.
class base_dicom_presentation_lut_class : public base_lut_class, public norva_refable_class {
public:
    base_dicom_presentation_lut_class();
    ~base_dicom_presentation_lut_class() override;
    base_dicom_presentation_lut_class(const base_dicom_presentation_lut_class&) = delete;
    base_dicom_presentation_lut_class& operator=(const base_dicom_presentation_lut_class&) = delete;

    void clear();
    void set_input_range_maximum(double maximum);
    void set_output_range_maximum(double maximum);
    // Either source is enough: a table needs both its buffer and at least one entry, a shape needs
    // no table at all. With no buffer and PRESENTATION_LUT_SHAPE_LINEAR this is true; with a
    // buffer, 0 entries and shape NONE it is false.
    bool is_valid() const { return (table_ && number_of_entries_ > 0) || shape_ != PRESENTATION_LUT_SHAPE_NONE; }
    // Changes the shape alone. A table already held stays, and after a 0 is_valid() depends on
    // that table again.
    void set_shape(int32_t shape) { shape_ = shape; }
    void set_inversion(int32_t invert_input, int32_t invert_output);
    int set_first_mapped_value(int32_t first);
    int get_output_description(int32_t& minimum, int32_t& maximum, int32_t& bits) const;
    int get_input_range(int32_t& first, int32_t& last) const;
    void evaluate_output_range();
    // Not const, unlike get_input_range() and get_output_description(), so it cannot be called
    // through a const reference.
    int get_input_and_output_multipliers(double& input_multiplier, double& output_multiplier);

    double evaluate(double x) override;
    int32_t evaluate_rounded(double x) override;

    int32_t get_shape() const { return shape_; }
    int32_t get_number_of_entries() const { return number_of_entries_; }
    int32_t get_first_mapped_value() const { return first_mapped_value_; }
    int32_t get_bits_per_entry() const { return bits_per_entry_; }
    int32_t get_invert_input() const { return invert_input_; }
    int32_t get_invert_output() const { return invert_output_; }
    int32_t get_minimum_output() const { return minimum_output_; }
    int32_t get_maximum_output() const { return maximum_output_; }
    int32_t multipliers_valid() const { return multipliers_valid_; }
    int32_t is_increasing() const { return increasing_; }
    double get_input_range_maximum() const { return input_range_maximum_; }
    double get_output_range_maximum() const { return output_range_maximum_; }
    void get_explanation(norva_string_class& out) const { out = explanation_; }
    // Entry i, or 0 outside the table.
    uint16_t entry(int32_t i) const;

protected:
    double input_multiplier_;
    double output_multiplier_;
    int32_t multipliers_valid_;
    double output_range_maximum_;
    double input_range_maximum_;
    // Entries are unsigned 16-bit, 0 to 65535. The buffer and number_of_entries_ belong together
    // and have to change together, since is_valid() tests both.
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
    int32_t shape_;
    int32_t increasing_;
};

// Adds no fields, so its state is the protected members of the base.
class dicom_pres_lut_class : public base_dicom_presentation_lut_class {
public:
    dicom_pres_lut_class() = default;
    ~dicom_pres_lut_class() override = default;

    int read_from_header(dicom_base_data_class& header);
};
