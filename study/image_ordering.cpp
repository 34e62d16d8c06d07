/*
 * Puts the children of a tree node in order, by an attribute or, for the images of a series, by
 * slice position, and reads the list of attributes to order by from the database. An attribute
 * sort works out each child's key values once, sorts those records and writes the nodes back; the
 * same comparison also exists for a single pair of nodes. Both sorts change the node's own child
 * list and end by renumbering the children. The two comparisons have to agree, so a change to one
 * belongs in the other as well.
 */
#include "study/image_ordering.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "markup/geometry/image_plane.h"
#include "study/series_tree.h"

namespace {

// A text read as a decimal number; text that is no number (also "nan")
// counts as 0, so that every pair of keys compares consistently.
double text_number(const char* text) {
    // strtod reads as far as the text is a number: "12abc" counts as 12, "abc" as 0.
    const double value = std::strtod(text, nullptr);
    return std::isnan(value) ? 0.0 : value;
}

std::string lower_text(const char* text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One node's value of the key, as the comparison reads it.
struct key_value {
    // A sort fills only the member its key calls for: number for QDZ_LONG, decimal for strings
    // sorted as numbers, text for other strings. The others keep their defaults and are not
    // compared.
    long number = 0;
    double decimal = 0;
    std::string text;
};

// One child's values, resolved once per sort: its own, and its first
// child's, which stands for it against another node with children when it
// lacks the attribute.
struct resolved_key {
    key_value own, first;
    bool holds;
    bool has_child;
    int32_t position;
    // Holds a reference of its own, so the node stays alive while the child list is being
    // rewritten.
    base_tree_ref node;
};

// The comparison copied into the sort, the pairwise one of the key (a
// node's fallback depends on the other node too); ties by present position,
// so the result does not depend on the sort routine's stability.
struct attribute_order {
    int32_t type;
    int32_t as_number;
    // 1 sorts upwards; every other value sorts downwards.
    int32_t direction;
    int compare_values(const key_value& a, const key_value& b) const {
        // The type is asked before as_number, because that setting concerns strings only. The
        // lambda in sort_by_attribute chooses in the same order, so the member compared here is
        // the one it filled.
        if (type == QDZ_LONG) return a.number < b.number ? -1 : (a.number == b.number ? 0 : 1);
        if (as_number) return a.decimal < b.decimal ? -1 : (a.decimal == b.decimal ? 0 : 1);
        const int c = a.text.compare(b.text);
        return c < 0 ? -1 : (c == 0 ? 0 : 1);
    }
    int compare(const resolved_key& a, const resolved_key& b) const {
        // The first children stand in only when a lacks the attribute and both nodes have
        // children; whether b holds it is not asked. If a lacks it and b has no child, the nodes'
        // own values are compared, with a's as the getter returned it.
        if (!a.holds && a.has_child && b.has_child) return compare_values(a.first, b.first);
        return compare_values(a.own, b.own);
    }
    bool operator()(const resolved_key& a, const resolved_key& b) const {
        const int c = compare(a, b);
        if (c < 0) return direction == 1;
        if (c > 0) return direction != 1;
        // Ties keep their present order in both directions. Values 3, 5, 5 sorted downwards give
        // the 5 from position 1, the 5 from position 2, then 3.
        return a.position < b.position;
    }
};

}  // namespace

// ------------------------------------------------------------------ key

qdz_attribute_container_class::qdz_attribute_container_class(int32_t attribute, int32_t type,
                                                             int32_t sort_string_as_number)
    : attribute_(attribute), attribute_type_(type), sort_string_as_number_(sort_string_as_number) {}

qdz_attribute_container_class::qdz_attribute_container_class(int32_t attribute, int32_t sort_string_as_number)
    : attribute_(attribute), attribute_type_(-1), sort_string_as_number_(sort_string_as_number) {
    // An attribute without a definition keeps type -1. Sorting by such a key leaves the order
    // alone, and compare gives 2.
    const qdz_object_attribute_class* definition = qdz_attribute_definition(attribute);
    if (definition) attribute_type_ = definition->get_attribute_type();
}

// Gives -1, 0 or 1, and 2 for a type that is neither long nor string, which makes both less_than
// and equals false. It does not test for null; those two do so before calling.
int qdz_attribute_container_class::compare(base_tree_class* a, base_tree_class* b) const {
    static const char name[] = "qdz_attribute_container_class::compare";
    if (a->has_attribute(attribute_) != 0) {
        if (a->get_number_of_children() == 0) {
            norva_log_debug() << name
                              << " : attribute not found in object and not in first child either, proceeding with "
                                 "empty attribute value"
                              << norva_log_eol;
        } else if (b->get_number_of_children() > 0) {
            norva_log_debug() << name << " : attribute not found in object, using attribute in first child "
                              << norva_log_eol;
            // Both nodes step down together, so the values compared come from the same level of
            // the tree.
            a = a->child_at(0);
            b = b->child_at(0);
        }
    }
    if (attribute_type_ == QDZ_LONG) {
        const long x = a->get_long_attribute(attribute_), y = b->get_long_attribute(attribute_);
        return x < y ? -1 : (x == y ? 0 : 1);
    }
    if (attribute_type_ != QDZ_STRING) return 2;
    const char* x = a->get_string_attribute(attribute_);
    const char* y = b->get_string_attribute(attribute_);
    if (sort_string_as_number_) {
        const double u = text_number(x), v = text_number(y);
        return u < v ? -1 : (u == v ? 0 : 1);
    }
    // Upper and lower case count as the same, so "Chest" equals "CHEST".
    const int c = lower_text(x).compare(lower_text(y));
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

bool qdz_attribute_container_class::less_than(base_tree_class* a, base_tree_class* b) const {
    // A null node is neither less than nor equal to another, as equals gives false for it too.
    if (!a || !b) {
        norva_log_error() << "qdz_attribute_container_class::less_than object is null " << norva_log_eol;
        return false;
    }
    return compare(a, b) == -1;
}

bool qdz_attribute_container_class::equals(base_tree_class* a, base_tree_class* b) const {
    if (!a || !b) {
        norva_log_error() << "qdz_attribute_container_class::equals object is null " << norva_log_eol;
        return false;
    }
    return compare(a, b) == 0;
}

// ------------------------------------------------------------- orderers

qdz_dicom_tree_ordering_class::qdz_dicom_tree_ordering_class(const base_tree_ref& node)
    : node_(node), key_(-1, QDZ_STRING, 0), direction_(1) {}

// Hands out the node's own list, not a copy, so reordering it reorders the tree. Null stands for a
// missing node, which the sorts turn into -1.
std::vector<base_tree_ref>* qdz_dicom_tree_ordering_class::children() {
    return node_ ? &node_->child_list() : nullptr;
}

int qdz_dicom_tree_ordering_class::renumber() {
    if (!node_) return -1;
    return node_->renumber_children();
}

int qdz_dicom_tree_ordering_class::sort_by_attribute(const qdz_attribute_container_class& key, int32_t direction) {
    static const char name[] = "qdz_dicom_tree_ordering_class::sort_by_attribute";
    // Key and direction are kept before the node is checked, so they are set even when the sort
    // returns -1.
    key_ = key;
    direction_ = direction;
    std::vector<base_tree_ref>* list = children();
    if (!list) {
        norva_log_error() << name << " : node is null" << norva_log_eol;
        return -1;
    }
    const int32_t type = key.get_attribute_type();
    // A key that compares neither less nor equal keeps the present order.
    if (type != QDZ_STRING && type != QDZ_LONG) return renumber();
    const int32_t attribute = key.get_attribute();
    // Has to convert values just as qdz_attribute_container_class::compare does, or a sort would
    // disagree with the pairwise comparison.
    auto read = [&](base_tree_class* node, key_value& v) {
        if (type == QDZ_LONG) {
            v.number = node->get_long_attribute(attribute);
        } else if (key.get_sort_string_as_number()) {
            v.decimal = text_number(node->get_string_attribute(attribute));
        } else {
            v.text = lower_text(node->get_string_attribute(attribute));
        }
    };
    std::vector<resolved_key> keys(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        resolved_key& k = keys[i];
        k.node = (*list)[i];
        k.position = static_cast<int32_t>(i);
        // has_attribute returns 0 when the attribute is present.
        k.holds = k.node->has_attribute(attribute) == 0;
        k.has_child = k.node->get_number_of_children() > 0;
        // Read even when the attribute is missing, because this value is still compared when the
        // other node has no children.
        read(k.node.get(), k.own);
        if (k.has_child) read(k.node->child_at(0), k.first);
    }
    // The pairwise fallback need not order consistently; the merge sort
    // stays within the vector whatever the comparison says.
    std::stable_sort(keys.begin(), keys.end(), attribute_order{type, key.get_sort_string_as_number(), direction});
    // Only here does the child list change. The nodes are moved back into their slots, so its size
    // stays the same, and the new order then has to be numbered.
    for (size_t i = 0; i < keys.size(); ++i) (*list)[i] = std::move(keys[i].node);
    return renumber();
}

// Turns round whatever order is present, ties included; the remembered key and direction stay as
// they were.
int qdz_dicom_tree_ordering_class::reverse_order() {
    std::vector<base_tree_ref>* list = children();
    if (!list) return -1;
    std::reverse(list->begin(), list->end());
    return renumber();
}

qdz_dicom_tree_image_ordering_class::qdz_dicom_tree_image_ordering_class(
    const norva_ref_ptr<series_tree_class>& series)
    : qdz_dicom_tree_ordering_class(base_tree_ref(series.get())), slice_mode_(0), orientation_code_(0) {}

// Sorts images along one axis, chosen by the first image's orientation. Every child must be an
// image with an initialized plane; otherwise the result is -1 and the order stays as it was,
// though slice_mode_ and direction_ are already set.
int qdz_dicom_tree_image_ordering_class::sort_by_slice_position(int32_t direction) {
    static const char name[] = "qdz_dicom_tree_image_ordering_class::sort_by_slice_position";
    slice_mode_ = 1;
    direction_ = direction;
    std::vector<base_tree_ref>* list = children();
    if (!list) {
        norva_log_error() << name << " : node is null" << norva_log_eol;
        return -1;
    }
    if (list->empty()) return renumber();
    std::vector<std::pair<double, int32_t>> coordinates;
    coordinates.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        // A child that is no image gives null here, so its plane stays null and the sort stops
        // below.
        image_tree_ref image = tree_cast<image_tree_class>((*list)[i]);
        norva_ref_ptr<image_plane_class> plane;
        if (image) image->get_image_plane_class(plane);
        if (i == 0) {
            if (!plane) {
                norva_log_error() << name << " : image plane null " << norva_log_eol;
                return -1;
            }
            if (!plane->is_initialized()) {
                norva_log_error() << name << " : image plane not initialized" << norva_log_eol;
                return -1;
            }
            norva_string_class orientation_name;
            int code = 0;
            if (plane->orientation(orientation_name, code) != 0 || code < 0 || code > 2) {
                norva_log_error() << name << " : could not get orientation of first image in series"
                                  << norva_log_eol;
                return -1;
            }
            // Set once, from the first image, and used for the whole series, so that all
            // coordinates are measured along the same axis.
            orientation_code_ = code;
        }
        if (!plane) {
            norva_log_error() << name << " : image plane is null cannot sort by slice position " << norva_log_eol;
            return -1;
        }
        if (!plane->is_initialized()) {
            norva_log_error() << name << " : image plane must have failed to initialize, cannot sort by slice position  "
                              << norva_log_eol;
            return -1;
        }
        const triplet_class& p = plane->position;
        // Axial slices are ordered by z, sagittal ones by x and the remaining orientation by y.
        // Axial images at z 30, 10 and 20 come out as 10, 20, 30, or as 30, 20, 10 with direction
        // 2.
        const double c = orientation_code_ == IMAGE_PLANE_AXIAL      ? p.z
                         : orientation_code_ == IMAGE_PLANE_SAGITTAL ? p.x
                                                                     : p.y;
        coordinates.emplace_back(c, static_cast<int32_t>(i));
    }
    // Pairs compare by coordinate, then by present index, so equal slices keep their order.
    std::sort(coordinates.begin(), coordinates.end());
    std::vector<base_tree_ref> sorted;
    sorted.reserve(list->size());
    for (const auto& c : coordinates) sorted.push_back((*list)[static_cast<size_t>(c.second)]);
    // Turns ties round as well, unlike the attribute sort. For z values 5, 5, 1 the indexes run 2,
    // 0, 1 upwards and 1, 0, 2 with direction 2. Values other than 2 sort upwards.
    if (direction == 2) std::reverse(sorted.begin(), sorted.end());
    list->swap(sorted);
    return renumber();
}

// ------------------------------------------------------------ user list

int ordering_class::read_ordering_list_from_database(norva_database_class* db) {
    static const char name[] = "ordering_class::read_ordering_list_from_database";
    // Emptied first, so a failed query leaves an empty list and not the entries of an earlier
    // read.
    entries_.clear();
    if (!db) {
        norva_log_error() << name << ": could not execute text " << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    // The join supplies the message index from the data dictionary; a display ordering row with no
    // matching class and name there drops out.
    if (stmt.execute("select attribute_message_index, norva_display_ordering.attribute_class, "
                     "norva_display_ordering.attribute_name from qdz_data_dictionary, norva_display_ordering  "
                     "where norva_display_ordering.attribute_class  = qdz_data_dictionary.attribute_class and "
                     "norva_display_ordering.attribute_name = qdz_data_dictionary.attribute_name") != 0) {
        norva_log_error() << name << ": could not execute text " << norva_log_eol;
        return -1;
    }
    int message_index = 0;
    char attribute_class[33] = {0};
    char attribute_name[33] = {0};
    // Bound once before fetching: each fetch writes its row into these same variables, so the loop
    // has to copy them into an entry before the next one.
    if (stmt.bind(1, &message_index) != 0) {
        norva_log_debug() << name << ": could not bind snapshot data" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.bind(2, attribute_class, sizeof attribute_class) != 0 ||
        stmt.bind(3, attribute_name, sizeof attribute_name) != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        stmt.close();
        return -1;
    }
    while (stmt.fetch() == 0) {
        ordering_attribute_entry entry{};
        // Cuts a longer text to the entry's own size and still ends it with a null character.
        std::snprintf(entry.attribute_class, sizeof entry.attribute_class, "%s", attribute_class);
        std::snprintf(entry.attribute_name, sizeof entry.attribute_name, "%s", attribute_name);
        entry.message_index = message_index;
        entries_.push_back(entry);
    }
    if (stmt.close() != 0) {
        norva_log_debug() << name << ": could not close dstmt after execute." << norva_log_eol;
        return -1;
    }
    return 0;
}

// Hands out a copy, so the caller may change it freely. An empty list is no error: out is emptied
// and the result is 0.
int ordering_class::get_ordering_attribute_list(std::vector<ordering_attribute_entry>& out) const {
    // The name as the station has always written it.
    static const char name[] = "ordering_class::::get_ordering_attribute_list";
    out.clear();
    if (entries_.empty()) {
        norva_log_debug() << name << ": ordering_attribute_list is empty " << norva_log_eol;
        return 0;
    }
    out = entries_;
    return 0;
}
