// Iterators over the children of one node kind. Each reads one child ahead,
// so the caller may remove the child it stands on; a child inserted right
// after it is not visited. The caller keeps the parent alive.
#pragma once
#include <typeinfo>
#include <utility>

#include "base/norva_log.h"
#include "study/patient_tree.h"
#include "study/topnode_tree.h"

// The child after current in parent's child list when current stands there
// and the next child is exactly of kind Child; null otherwise, and the kind's
// own getter then decides (with its checks and log lines). at is where the
// caller last saw current; a stale place (children moved or removed since) is
// read again from the node. On success at is the returned child's place.
// A step so pays neither a checked cast nor a read of the current node.
template <class Child>
Child* tree_child_after(const base_tree_class& parent, const Child* current, int32_t& at) {
    if (!current) return nullptr;
    if (parent.child_at(at) != current) {
        at = current->position();
        if (parent.child_at(at) != current) return nullptr;
    }
    base_tree_class* next = parent.child_at(at + 1);
    if (!next || typeid(*next) != typeid(Child)) return nullptr;
    ++at;
    return static_cast<Child*>(next);
}

// Traits: how a parent kind hands out its first and next child, and the
// iterator's log names.
template <class Parent, class Child, class Traits>
class qdz_dicom_tree_iterator {
public:
    explicit qdz_dicom_tree_iterator(Parent* parent) : parent_(parent) {
        int status = parent_ ? Traits::first(*parent_, next_) : -1;
        if (status != 0) {
            norva_log_debug() << Traits::constructor_name() << Traits::first_failure() << status << norva_log_eol;
            current_.release();
            next_.release();
        }
    }
    ~qdz_dicom_tree_iterator() {
        next_.release();
        current_.release();
    }
    qdz_dicom_tree_iterator(const qdz_dicom_tree_iterator&) = delete;
    qdz_dicom_tree_iterator& operator=(const qdz_dicom_tree_iterator&) = delete;

    // 1 when a child became current, 0 at the end.
    int over() {
        if (!next_) {
            norva_log_debug() << Traits::over_name() << Traits::end_text() << norva_log_eol;
            return 0;
        }
        // The reference moves on; the new current stays held, so the caller
        // may remove it from the tree.
        current_ = std::move(next_);
        if (Child* quick = tree_child_after(*parent_, current_.get(), next_at_)) {
            next_ = quick;
            return 1;
        }
        next_at_ = -1;
        if (Traits::next(*parent_, current_, next_) != 0) next_.release();
        return 1;
    }
    const norva_ref_ptr<Child>& current() const { return current_; }

private:
    Parent* parent_;
    norva_ref_ptr<Child> current_;
    norva_ref_ptr<Child> next_;
    // Where next_ stood in the parent's child list when read; -1 unknown.
    int32_t next_at_ = -1;
};

struct study_patient_iterator_traits {
    static int first(topnode_tree_class& parent, patient_tree_ref& out) { return parent.get_first_patient(out); }
    static int next(topnode_tree_class& parent, const patient_tree_ref& current, patient_tree_ref& out) {
        return parent.get_next_patient(current, out);
    }
    static const char* constructor_name() { return "qdz_dicom_tree_patient_iterator::qdz_dicom_tree_patient_iterator"; }
    static const char* over_name() { return "qdz_dicom_tree_patient_iterator::over"; }
    static const char* first_failure() { return ": failed to find first patient, code is "; }
    static const char* end_text() { return ": no more patients in tree"; }
};

struct study_study_iterator_traits {
    static int first(patient_tree_class& parent, study_tree_ref& out) { return parent.get_first_study(out); }
    static int next(patient_tree_class& parent, const study_tree_ref& current, study_tree_ref& out) {
        return parent.get_next_study(current, out);
    }
    static const char* constructor_name() { return "qdz_dicom_tree_study_iterator::qdz_dicom_tree_study_iterator"; }
    static const char* over_name() { return "qdz_dicom_tree_study_iterator::over"; }
    static const char* first_failure() { return ": failed to find first study, code is "; }
    static const char* end_text() { return ": no more studys in tree"; }
};

struct study_series_iterator_traits {
    static int first(study_tree_class& parent, series_tree_ref& out) { return parent.get_first_series(out); }
    static int next(study_tree_class& parent, const series_tree_ref& current, series_tree_ref& out) {
        return parent.get_next_series(current, out);
    }
    static const char* constructor_name() { return "qdz_dicom_tree_series_iterator::qdz_dicom_tree_series_iterator"; }
    static const char* over_name() { return "qdz_dicom_tree_series_iterator::over"; }
    static const char* first_failure() { return ": failed to find first series, code is "; }
    static const char* end_text() { return ": no more series in tree"; }
};

struct study_image_iterator_traits {
    static int first(series_tree_class& parent, image_tree_ref& out) { return parent.get_first_image(out); }
    static int next(series_tree_class& parent, const image_tree_ref& current, image_tree_ref& out) {
        return parent.get_next_image(current, out);
    }
    static const char* constructor_name() { return "qdz_dicom_tree_image_iterator::qdz_dicom_tree_image_iterator"; }
    static const char* over_name() { return "qdz_dicom_tree_image_iterator::over"; }
    static const char* first_failure() { return ": failed to find first image, code is "; }
    static const char* end_text() { return ": no more images in tree"; }
};

// The patients of the top node (any node whose children are patients).
typedef qdz_dicom_tree_iterator<topnode_tree_class, patient_tree_class, study_patient_iterator_traits>
    qdz_dicom_tree_patient_iterator;
typedef qdz_dicom_tree_iterator<patient_tree_class, study_tree_class, study_study_iterator_traits>
    qdz_dicom_tree_study_iterator;
typedef qdz_dicom_tree_iterator<study_tree_class, series_tree_class, study_series_iterator_traits>
    qdz_dicom_tree_series_iterator;
typedef qdz_dicom_tree_iterator<series_tree_class, image_tree_class, study_image_iterator_traits>
    qdz_dicom_tree_image_iterator;
