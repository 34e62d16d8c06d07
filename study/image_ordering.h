// Reordering a node's children in place: by one object-store attribute, by
// reversal, by slice position along the image plane; and the list of the
// attributes a user may order by.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "study/base_tree.h"

class series_tree_class;

// A sort key over one attribute of the object store.
class qdz_attribute_container_class : public norva_refable_class {
public:
    // type: QDZ_STRING (0) or QDZ_LONG (1); any other type compares as
    // neither less nor equal.
    qdz_attribute_container_class(int32_t attribute, int32_t type, int32_t sort_string_as_number);
    // The type is the dictionary's for the attribute.
    qdz_attribute_container_class(int32_t attribute, int32_t sort_string_as_number);
    qdz_attribute_container_class(const qdz_attribute_container_class& other) = default;
    qdz_attribute_container_class& operator=(const qdz_attribute_container_class& other) = default;

    // A node lacking the attribute is compared by its first child when both
    // nodes have children.
    bool less_than(base_tree_class* a, base_tree_class* b) const;
    bool equals(base_tree_class* a, base_tree_class* b) const;

    int32_t get_attribute() const { return attribute_; }
    int32_t get_attribute_type() const { return attribute_type_; }
    int32_t get_sort_string_as_number() const { return sort_string_as_number_; }

private:
    // -1, 0 or 1; 2 for a type that does not compare.
    int compare(base_tree_class* a, base_tree_class* b) const;

    int32_t attribute_;
    int32_t attribute_type_;
    int32_t sort_string_as_number_;
};

// The orderer of one node's children.
class qdz_dicom_tree_ordering_class {
public:
    explicit qdz_dicom_tree_ordering_class(const base_tree_ref& node);
    virtual ~qdz_dicom_tree_ordering_class() = default;
    qdz_dicom_tree_ordering_class(const qdz_dicom_tree_ordering_class&) = delete;
    qdz_dicom_tree_ordering_class& operator=(const qdz_dicom_tree_ordering_class&) = delete;

    // Direction 1 ascending, 2 descending; equal values keep their present
    // order either way. 0, or -1 without a node.
    int sort_by_attribute(const qdz_attribute_container_class& key, int32_t direction);
    int reverse_order();
    int renumber();

protected:
    // The node's child vector, for the orderers.
    std::vector<base_tree_ref>* children();

    base_tree_ref node_;
    qdz_attribute_container_class key_;
    int32_t direction_;
};

// The orderer of a series' images, adding the slice sort.
class qdz_dicom_tree_image_ordering_class : public qdz_dicom_tree_ordering_class {
public:
    explicit qdz_dicom_tree_image_ordering_class(const norva_ref_ptr<series_tree_class>& series);

    // By the image position's coordinate nearest the first image's normal
    // (z axial, x sagittal, y coronal), falling with direction 2. Every image
    // is checked before any moves: -1 when one lacks a usable plane.
    int sort_by_slice_position(int32_t direction);

private:
    int32_t slice_mode_;
    int32_t orientation_code_;
};

// One attribute the user may order by.
struct ordering_attribute_entry {
    char attribute_class[33];
    char attribute_name[33];
    int32_t message_index;
};

// The attributes the user may order by, from norva_display_ordering joined
// with the dictionary.
class ordering_class : public norva_refable_class {
public:
    ordering_class() = default;
    ordering_class(const ordering_class&) = delete;
    ordering_class& operator=(const ordering_class&) = delete;

    // 0, or -1 on a database failure (entries read before it stay).
    int read_ordering_list_from_database(norva_database_class* db);
    // Replaces out with copies of the entries; 0.
    int get_ordering_attribute_list(std::vector<ordering_attribute_entry>& out) const;
    // The name the ordering tool reads the list by.
    int get_ordering_attributes(std::vector<ordering_attribute_entry>& out) const {
        return get_ordering_attribute_list(out);
    }

private:
    std::vector<ordering_attribute_entry> entries_;
};
