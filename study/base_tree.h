// The study tree's node: an object-store object with an ordered child list
// whose entries know their index, and an uncounted link to the parent that
// holds it. Every patient, study, series, image and displayable derives from
// it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/norva_refable.h"

class base_tree_class;
typedef norva_ref_ptr<base_tree_class> base_tree_ref;

class base_tree_class : public qdz_object_class {
public:
    base_tree_class();
    ~base_tree_class() override;
    base_tree_class(const base_tree_class&) = delete;
    base_tree_class& operator=(const base_tree_class&) = delete;

    // 0 or -1; out references change only on success.
    int add_child_to_head(const base_tree_ref& child);
    int add_child_to_tail(const base_tree_ref& child);
    int insert_child(const base_tree_ref& new_child, const base_tree_ref& cur_child);
    int append_child(const base_tree_ref& new_child, const base_tree_ref& cur_child);
    int remove_child(const base_tree_ref& child);
    int remove_all_children();
    int swap_two_children(const base_tree_ref& a, const base_tree_ref& b);
    int move_insert_child(const base_tree_ref& child, const base_tree_ref& target);
    int move_append_child(const base_tree_ref& child, const base_tree_ref& target);
    int get_first_child(base_tree_ref& out);
    int get_last_child(base_tree_ref& out);
    int get_previous_child(const base_tree_ref& cur_child, base_tree_ref& out);
    int get_next_child(const base_tree_ref& cur_child, base_tree_ref& out);
    int get_child_position(const base_tree_ref& child, int32_t& position);
    int32_t get_number_of_children() const { return static_cast<int32_t>(children_.size()); }
    // The child at an index, or null; no log.
    base_tree_class* child_at(int32_t index) const;

    // A removed child still reports the node that held it, until that node
    // goes.
    int get_parent(base_tree_ref& out) const;
    int set_parent(base_tree_class* parent) {
        parent_ = parent;
        former_parent_.reset();
        return 0;
    }
    base_tree_class* parent() const { return parent_ ? parent_ : former_parent(); }
    // A number of the process no other node has had: names the node to
    // outside readers (scripts) without its address.
    int64_t serial() const { return serial_; }
    int32_t position() const { return position_; }
    // A node that was never in a child list takes its key in a series' own
    // lists here; a child list renumbers it again.
    void set_list_key(int32_t key) { position_ = key; }
    int renumber_children();
    int remove_from_parent();
    // The place the display's views gave the node among its siblings; apart
    // from the child-list position, which stays the index.
    int32_t get_view_position() const { return view_position_; }
    void set_view_position(int32_t position) { view_position_ = position; }

protected:
    friend class qdz_dicom_tree_ordering_class;
    friend class series_order_undo_entry;
    friend class displayables_undo_entry;
    // The child list in place, for the reordering rules (renumber after).
    std::vector<base_tree_ref>& child_list() { return children_; }

private:
    // Whether the node is held by this list at its stored position; an error
    // line under the caller's name when not.
    bool holds(const char* name, const base_tree_class* child) const;
    void insert_at(size_t index, const base_tree_ref& child, bool renumber);
    // Places new_child just before (after 0) or after (after 1) cur_child.
    int insert_beside(const char* name, const base_tree_ref& new_child, const base_tree_ref& cur_child,
                      size_t after);
    // Moves child just before (after 0) or after (after 1) target.
    int move_beside(const char* name, const base_tree_ref& child, const base_tree_ref& target, int after);

    // The former parent while it lives: the link is uncounted, so a plain
    // pointer kept after the removal could outlive the node it names.
    base_tree_class* former_parent() const;
    void leave(base_tree_class* child);

    std::vector<base_tree_ref> children_;
    base_tree_class* parent_;
    std::weak_ptr<base_tree_class* const> former_parent_;
    // Made at the first removal: what former children's links watch.
    std::shared_ptr<base_tree_class* const> life_;
    int32_t position_;
    int64_t serial_;
    int32_t view_position_ = 0;
};

// Casts a node reference to a node kind; null when it is another kind.
template <class T>
norva_ref_ptr<T> tree_cast(const base_tree_ref& node) {
    return norva_ref_ptr<T>(dynamic_cast<T*>(node.get()));
}

// Hands out a child that a child-list call found as the child's kind; -1
// when the call failed or the child is of another kind.
template <class T>
int typed_child(int status, const base_tree_ref& child, norva_ref_ptr<T>& out) {
    if (status != 0) return -1;
    norva_ref_ptr<T> typed = tree_cast<T>(child);
    if (!typed) return -1;
    out = typed;
    return 0;
}

// Hands out the parent of a node as the parent's kind; info line and -1 when
// the node has none or it is of another kind.
// The name is the calling getter's own ("get_image_parent").
template <class Parent>
int get_typed_parent(const char* name, const base_tree_ref& node, norva_ref_ptr<Parent>& out) {
    base_tree_ref parent;
    if (!node || node->get_parent(parent) != 0) {
        norva_log_info() << name << ": could not get parent" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<Parent> typed = tree_cast<Parent>(parent);
    if (!typed) {
        norva_log_info() << name << ": parent was NULL" << norva_log_eol;
        return -1;
    }
    out = typed;
    return 0;
}
