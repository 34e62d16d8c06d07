/*
 * Turns the text of a monitor's reserved areas into trees of study, series and image nodes, and
 * answers whether a slot is reserved. parse_layout_areas makes one tree per area text; the tree's
 * constructor walks the parts and calls the add methods, which create missing nodes on the way
 * down. A node with its whole flag set stands for everything below it, so the add methods first
 * ask the matching query and add nothing inside a slot already reserved.
 */
#include "display/layout/layout_area.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "display/layout/layout_text.h"

layout_area_class::~layout_area_class() { norva_ref_list_clear<layout_area_class>(children); }

// The cast is there for the iterator; the loop itself only reads the list.
layout_area_class* layout_area_class::find_child(layout_position at) const {
    norva_iterator_class it(const_cast<norva_list_class&>(children));
    while (it.next()) {
        layout_area_class* child = norva_ref_list_element<layout_area_class>(it.node());
        if (child->row == at.row && child->column == at.column) return child;
    }
    return nullptr;
}

layout_area_class* layout_area_class::find_or_add_child(layout_position at) {
    layout_area_class* child = find_child(at);
    if (child) return child;
    // The new node is not whole, as it merely leads to a reserved part further down. The node must
    // be of a kind that has a level below it, because make_child gives null otherwise.
    child = make_child(at, 0);
    add_child(child);
    return child;
}

void layout_area_class::add_child(layout_area_class* child) { norva_ref_list_push_back(children, child); }

// Holds for image cells, the lowest level, which do not override it.
layout_area_class* layout_area_class::make_child(layout_position, int32_t) const { return nullptr; }

layout_area_class* layout_series_area_class::make_child(layout_position at, int32_t whole) const {
    return new layout_image_area_class(at.row, at.column, whole);
}

layout_area_class* layout_study_area_class::make_child(layout_position at, int32_t whole) const {
    return new layout_series_area_class(at.row, at.column, whole);
}

layout_area_class* layout_tree::make_child(layout_position at, int32_t whole) const {
    return new layout_study_area_class(at.row, at.column, whole);
}

namespace {

// Marks a slot that has not been named or could not be read; is_set rejects it by its negative
// numbers.
constexpr layout_position k_unset{-1, -1};

bool is_set(layout_position p) { return p.row >= 0 && p.column >= 0; }

// The digits at the start of a text as a number (0 when there are none).
int32_t leading_digits(const std::string& text) {
    // Wider than the result, so the limit can be tested after each digit: a value up to 2147483647
    // times ten plus nine still fits. Larger numbers end at INT32_MAX.
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// The row and column a part carries: from its third character on, the text
// before the first "-" and the text after it. A part without them names no
// slot.
layout_position part_numbers(const std::string& part) {
    // "ST0-1" leaves "0-1" and gives row 0, column 1. "ST" and "ST1" give no slot. A missing
    // number beside the dash counts as 0, so "ST-1" is also row 0, column 1.
    if (part.size() <= 2) return k_unset;
    std::string rest = part.substr(2);
    size_t dash = rest.find('-');
    if (dash == std::string::npos) return k_unset;
    return layout_position{leading_digits(rest.substr(0, dash)), leading_digits(rest.substr(dash + 1))};
}

bool contains(const std::string& text, const char* letters) { return text.find(letters) != std::string::npos; }

}  // namespace

// The default constructor runs first, so the node is complete before parsing adds children.
// Virtual calls made from here reach layout_tree's own make_child, not one of a class derived from
// it.
layout_tree::layout_tree(const char* area) : layout_tree() {
    std::string text = layout_trim_blanks(area ? area : "");
    if (text.size() < 2) return;
    std::vector<std::string> parts = layout_split(text, ':');
    // These carry over from part to part. In "ST0-1:SE0-0:IM1-0:IM1-1" the first two parts are
    // just remembered; each image part then adds its cell under study 0-1, series 0-0. A malformed
    // study part unsets the study, so series and image parts add nothing until a readable study
    // part follows.
    layout_position study = k_unset, series = k_unset, image = k_unset;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        const std::string next = last ? std::string() : parts[i + 1];
        if (contains(part, "ST")) {
            study = part_numbers(part);
            if ((last || contains(next, "ST")) && is_set(study)) add_study_area(study);
        } else if (contains(part, "SE")) {
            series = part_numbers(part);
            if ((last || !contains(next, "IM")) && is_set(study) && is_set(series)) add_series_area(study, series);
        } else if (contains(part, "IM")) {
            image = part_numbers(part);
            if (is_set(study) && is_set(series) && is_set(image)) add_image_area(study, series, image);
        }
    }
}

void layout_tree::add_study_area(layout_position study) {
    if (whole || is_study_whole(study)) return;
    add_child(make_child(study, 1));
}

void layout_tree::add_series_area(layout_position study, layout_position series) {
    if (whole || is_study_whole(study) || is_series_whole(study, series)) return;
    layout_area_class* study_node = find_or_add_child(study);
    // make_child is protected and cannot be called through a base class pointer from here, so the
    // node's kind is named directly.
    study_node->add_child(new layout_series_area_class(series.row, series.column, 1));
}

void layout_tree::add_image_area(layout_position study, layout_position series, layout_position image) {
    // This query also covers a whole series or study above the cell.
    if (whole || is_image_whole(study, series, image)) return;
    layout_area_class* series_node = find_or_add_child(study)->find_or_add_child(series);
    series_node->add_child(new layout_image_area_class(image.row, image.column, 1));
}

// Takes out a cell that has its own node. Inside a whole study or series there is no single cell
// to take out, so nothing changes.
void layout_tree::remove_image_area(layout_position study, layout_position series, layout_position image) {
    if (!has_children() || whole || is_study_whole(study) || is_series_whole(study, series)) return;
    layout_area_class* study_node = find_child(study);
    layout_area_class* series_node = study_node ? study_node->find_child(series) : nullptr;
    layout_area_class* image_node = series_node ? series_node->find_child(image) : nullptr;
    if (!image_node) return;
    // find_child gives the area, not the list node that refers to it, so the list is walked again
    // to find that node.
    norva_iterator_class it(series_node->children);
    while (it.next()) {
        if (norva_ref_list_element<layout_area_class>(it.node()) != image_node) continue;
        // The node leaves the list before it is deleted, and the return keeps the iterator from
        // moving on from a deleted node.
        delete static_cast<norva_ref_node<layout_area_class>*>(it.node()->unlink());
        return;
    }
}

int layout_tree::is_study_whole(layout_position study) const {
    if (whole) return 1;
    const layout_area_class* node = find_child(study);
    return node ? node->whole : 0;
}

// Each query asks the level above first. After "ST0-1" alone, every series and image position in
// study 0-1 counts as whole, although no nodes exist for them.
int layout_tree::is_series_whole(layout_position study, layout_position series) const {
    if (is_study_whole(study)) return 1;
    const layout_area_class* study_node = find_child(study);
    const layout_area_class* node = study_node ? study_node->find_child(series) : nullptr;
    return node ? node->whole : 0;
}

int layout_tree::is_image_whole(layout_position study, layout_position series, layout_position image) const {
    if (is_series_whole(study, series)) return 1;
    const layout_area_class* study_node = find_child(study);
    const layout_area_class* series_node = study_node ? study_node->find_child(series) : nullptr;
    const layout_area_class* node = series_node ? series_node->find_child(image) : nullptr;
    return node && node->whole ? 1 : 0;
}

void parse_layout_areas(const char* dockable_info, norva_list_class& trees) {
    if (!dockable_info || std::strlen(dockable_info) <= 2) return;
    std::string text = layout_trim_blanks(dockable_info);
    // "ST0-0;ST0-1:SE0-0" gives two trees: one with study 0-0 whole, one with series 0-0 whole
    // inside study 0-1. The constructor copies the text, so a tree does not depend on the area
    // string.
    for (const std::string& area : layout_split(text, ';')) norva_ref_list_push_back(trees, new layout_tree(area.c_str()));
}
