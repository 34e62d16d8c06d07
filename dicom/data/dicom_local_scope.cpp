/*
 * Keeps a stack of nesting levels in which the object itself is the current level and outer_frame
 * links to saved copies of the enclosing ones. push copies the current fields into a new frame and
 * pop copies them back, so a holder of the object keeps the same pointer at any depth.
 * apply_length_delta walks the same chain outward to correct lengths and ends after a size change
 * inside.
 */
#include "dicom/data/dicom_local_scope.h"

#include "base/norva_log.h"
#include "dicom/data/dicom_value_hdr.h"

dicom_local_scope_allocated_class::dicom_local_scope_allocated_class()
    : scope_end(DICOM_UNDEFINED_LENGTH),
      pixel_width(1),
      pixel_signed(0),
      nesting_header_offset(0),
      outer_frame(nullptr) {}

dicom_local_scope_allocated_class::~dicom_local_scope_allocated_class() {
    while (outer_frame) {
        dicom_local_scope_allocated_class* f = outer_frame;
        outer_frame = f->outer_frame;
        f->outer_frame = nullptr;
        delete f;
    }
}

int dicom_local_scope_allocated_class::push() {
    auto* f = new dicom_local_scope_allocated_class;
    f->scope_end = scope_end;
    f->pixel_width = pixel_width;
    f->pixel_signed = pixel_signed;
    f->nesting_header_segment = nesting_header_segment;
    f->nesting_header_offset = nesting_header_offset;
    f->outer_frame = outer_frame;
    outer_frame = f;
    // The new level inherits the scope end and pixel type but not the header; otherwise
    // apply_length_delta would correct the same header twice, once here and once in the saved
    // frame.
    nesting_header_segment.release();
    nesting_header_offset = 0;
    return 0;
}

int dicom_local_scope_allocated_class::pop() {
    static const char name[] = "dicom_local_scope_allocated_class::pop";
    dicom_local_scope_allocated_class* f = outer_frame;
    if (!f) {
        norva_log_error() << name << ": Popping from empty pdtype stack"
                          << norva_log_eol;
        scope_end = DICOM_UNDEFINED_LENGTH;
        return -1;
    }
    scope_end = f->scope_end;
    pixel_width = f->pixel_width;
    pixel_signed = f->pixel_signed;
    nesting_header_segment = f->nesting_header_segment;
    nesting_header_offset = f->nesting_header_offset;
    outer_frame = f->outer_frame;
    // Unlinked before the delete, because the destructor frees whatever still hangs on
    // outer_frame, which is now this object's own chain.
    f->outer_frame = nullptr;
    delete f;
    return 0;
}

void dicom_local_scope_allocated_class::reduce_scope(uint32_t new_end) {
    static const char name[] = "dicom_local_scope_allocated_class::reduce_scope";
    if (scope_end != DICOM_UNDEFINED_LENGTH && new_end > scope_end)
        norva_log_error() << name
                          << ": Attempt to violate enclosing length, believing sub-object" << norva_log_eol;
    // The new end is taken even when it lies beyond the enclosing one; that case is only logged.
    scope_end = new_end;
}

int dicom_local_scope_allocated_class::apply_length_delta(int32_t delta) {
    static const char name[] = "dicom_local_scope_allocated_class::apply_length_delta";
    for (dicom_local_scope_allocated_class* f = this; f; f = f->outer_frame) {
        if (f->nesting_header_segment) {
            dicom_value_hdr_class h;
            if (h.read(*f->nesting_header_segment, f->nesting_header_offset) != 0) {
                norva_log_error() << name << ": Could not reread nesting header" << norva_log_eol;
                return -1;
            }
            // A negative delta works through unsigned wrap-around: length 100 with delta -4
            // becomes 96. The undefined length is not tested for, so a nesting header may be set
            // only for a level of defined length.
            h.set_length(h.get_length() + static_cast<uint32_t>(delta));
            if (h.write(*f->nesting_header_segment, f->nesting_header_offset) != 0) {
                norva_log_error() << name << ": Could not rewrite nesting header" << norva_log_eol;
                return -1;
            }
        }
        if (f->scope_end != DICOM_UNDEFINED_LENGTH) f->scope_end += static_cast<uint32_t>(delta);
    }
    return 0;
}

int32_t dicom_local_scope_allocated_class::depth() const {
    int32_t n = 0;
    // Counts the saved frames only, so the outermost level has depth 0.
    for (const dicom_local_scope_allocated_class* f = outer_frame; f; f = f->outer_frame) ++n;
    return n;
}
