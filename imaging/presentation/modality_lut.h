// The modality table of an image (first item of its Modality LUT
// Sequence), used in place of rescale slope and intercept.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_buffer.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class dicom_base_data_class;

// Copying is disabled, so the table and the values that describe it are handed on by pointer or
// reference, and one instance stays their single holder.
class base_modality_lut_class : public norva_refable_class {
public:
    base_modality_lut_class();
    virtual ~base_modality_lut_class();
    base_modality_lut_class(const base_modality_lut_class&) = delete;
    base_modality_lut_class& operator=(const base_modality_lut_class&) = delete;

    void clear();
    // Both conditions count: a buffer without entries is as unusable as no buffer. The inline
    // getters below do not test this, so ask here before relying on what they return.
    bool is_valid() const { return table_ && number_of_entries_ > 0; }
    int get_output_bits(int32_t& bits) const;
    int get_output_description(int32_t& minimum, int32_t& maximum, int32_t& bits) const;
    int get_input_range(int32_t& first, int32_t& last) const;
    int get_value(float input, float& output) const;
    void evaluate_output_range();

    int32_t get_kind() const { return kind_; }
    int32_t get_number_of_entries() const { return number_of_entries_; }
    int32_t get_first_mapped_value() const { return first_mapped_value_; }
    int32_t get_bits_per_entry() const { return bits_per_entry_; }
    int32_t get_minimum_input() const { return minimum_input_; }
    int32_t get_maximum_input() const { return maximum_input_; }
    void get_explanation(norva_string_class& out) const { out = explanation_; }

protected:
    // Protected, so the kind is chosen by a derived class; code that creates the base directly
    // gets the constructor without arguments.
    explicit base_modality_lut_class(int32_t kind);

    int32_t kind_;
    // Each entry takes 16 bits of storage, whatever bits_per_entry_ says.
    norva_buffer_ptr<uint16_t[]> table_;
    norva_string_class explanation_;
    int32_t number_of_entries_;
    int32_t first_mapped_value_;
    int32_t bits_per_entry_;
    int32_t minimum_output_;
    int32_t maximum_output_;
    int32_t minimum_input_;
    int32_t maximum_input_;
};

// Adds no fields of its own: what is read from a header ends up in the protected members of the
// base.
class dicom_modality_lut_class : public base_modality_lut_class {
public:
    dicom_modality_lut_class();
    ~dicom_modality_lut_class() override = default;

    int read_from_header(dicom_base_data_class& header);
    int make_first_value_signed();
};
