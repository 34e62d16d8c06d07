// The open sequences and items met while a data set is re-encoded: where
// each ends, where its header lies (to correct a defined length when a
// header inside it changes size), and the pixel-data type in force there.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "dicom/data/dicom_value.h"

class dicom_local_scope_allocated_class : public norva_refable_class {
public:
    dicom_local_scope_allocated_class();
    // Frees the saved frames one by one, not recursively.
    ~dicom_local_scope_allocated_class();
    dicom_local_scope_allocated_class(const dicom_local_scope_allocated_class&) = delete;
    dicom_local_scope_allocated_class& operator=(const dicom_local_scope_allocated_class&) = delete;

    // Saves the current level and opens a new one without a nesting header.
    int push();
    // Returns to the saved level; -1 when there is none.
    int pop();
    void reduce_scope(uint32_t new_end);
    // Adds delta to the length of every enclosing defined-length header and
    // to every scope end, outward.
    int apply_length_delta(int32_t delta);
    int32_t depth() const;

    uint32_t scope_end;
    int32_t pixel_width;
    int32_t pixel_signed;
    norva_ref_ptr<dicom_value_class> nesting_header_segment;
    uint32_t nesting_header_offset;
    dicom_local_scope_allocated_class* outer_frame;
};
