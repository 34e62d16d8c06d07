/*
 * Keeps the ordered child lists of a tree in which a parent counts references to its children and
 * a child points back without counting. A child stores its own index, so finding a sibling or an
 * entry to remove takes no search; the price is that a change of order must be followed by a
 * renumbering. Calls that work relative to a child first check that the stored index really leads
 * to that child in this list. Removal leaves the child a weak link to its old parent, which
 * expires when that parent is destroyed.
 */
#include "study/base_tree.h"

#include <atomic>
#include <cstddef>

#include "base/norva_log.h"

namespace {
// Atomic, so nodes made on different threads at once still get different numbers; the first is 1.
std::atomic<int64_t> g_next_serial{1};
}

// The child list grows as children come: most nodes are leaves and hold none.
base_tree_class::base_tree_class() : parent_(nullptr), position_(-1), serial_(g_next_serial++) {}

// Children held elsewhere outlive this node, so their plain pointer to it is cleared. A child that
// names another node as its parent keeps that link. Links of former children expire as life_ goes.
base_tree_class::~base_tree_class() {
    static const char name[] = "base_tree_class::~base_tree_class";
    if (children_.empty()) norva_log_debug() << name << ": child_list empty" << norva_log_eol;
    for (auto& c : children_)
        if (c && c->parent_ == this) c->parent_ = nullptr;
    children_.clear();
}

base_tree_class* base_tree_class::child_at(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

// Looks at the one entry the stored position names instead of searching. A child removed from
// position 2 keeps the 2, but entry 2 is by then another node or past the end, so the check fails;
// null fails too.
bool base_tree_class::holds(const char* name, const base_tree_class* child) const {
    if (child && child->position_ >= 0 && static_cast<size_t>(child->position_) < children_.size() &&
        children_[static_cast<size_t>(child->position_)].get() == child)
        return true;
    norva_log_error() << name << ": node is not a child of this node, position "
                      << (child ? child->position_ : -1) << norva_log_eol;
    return false;
}

base_tree_class* base_tree_class::former_parent() const {
    const std::shared_ptr<base_tree_class* const> alive = former_parent_.lock();
    return alive ? *alive : nullptr;
}

// A child that meanwhile has another parent is left alone, so its newer link is not overwritten.
void base_tree_class::leave(base_tree_class* child) {
    if (child->parent_ != this) return;
    if (!life_) life_ = std::make_shared<base_tree_class* const>(this);
    child->parent_ = nullptr;
    child->former_parent_ = life_;
}

// Without renumbering the child takes the last index, so renumber may be false just for an
// insertion at the end. set_parent also drops the child's link to a former parent.
void base_tree_class::insert_at(size_t index, const base_tree_ref& child, bool renumber) {
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), child);
    child->set_parent(this);
    if (renumber)
        renumber_children();
    else
        child->position_ = static_cast<int32_t>(children_.size()) - 1;
}

int base_tree_class::add_child_to_head(const base_tree_ref& child) {
    static const char name[] = "base_tree_class::add_child_to_head";
    if (!child) {
        norva_log_debug() << name << ": child not initialized" << norva_log_eol;
        return -1;
    }
    insert_at(0, child, true);
    return 0;
}

int base_tree_class::add_child_to_tail(const base_tree_ref& child) {
    static const char name[] = "base_tree_class::add_child_to_tail";
    if (!child) {
        norva_log_debug() << name << ": child not initialized" << norva_log_eol;
        return -1;
    }
    // Nothing shifts when the child goes in at the end, so no sibling needs a new number.
    insert_at(children_.size(), child, false);
    return 0;
}

int base_tree_class::insert_child(const base_tree_ref& new_child, const base_tree_ref& cur_child) {
    static const char name[] = "base_tree_class::insert_child";
    return insert_beside(name, new_child, cur_child, 0);
}

int base_tree_class::append_child(const base_tree_ref& new_child, const base_tree_ref& cur_child) {
    static const char name[] = "base_tree_class::append_child";
    return insert_beside(name, new_child, cur_child, 1);
}

// With cur_child at position 2, after 0 inserts at 2 and pushes cur_child to 3, while after 1
// inserts at 3 and leaves cur_child where it is. name is the public caller's, for the log lines.
int base_tree_class::insert_beside(const char* name, const base_tree_ref& new_child, const base_tree_ref& cur_child,
                                   size_t after) {
    if (!cur_child) {
        norva_log_debug() << name << ": child not initialized" << " (cur_child)" << norva_log_eol;
        return -1;
    }
    if (!new_child) {
        norva_log_debug() << name << ": child not initialized" << " (new_child)" << norva_log_eol;
        return -1;
    }
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    if (!holds(name, cur_child.get())) return -1;
    insert_at(static_cast<size_t>(cur_child->position_) + after, new_child, true);
    return 0;
}

int base_tree_class::remove_child(const base_tree_ref& child) {
    static const char name[] = "base_tree_class::remove_child";
    if (!child) {
        norva_log_debug() << name << ": child not initialized" << norva_log_eol;
        return -1;
    }
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    if (!holds(name, child.get())) return -1;
    // The caller's reference keeps the child alive through the erase.
    leave(child.get());
    // leave did not touch position_, so it still names the entry to erase; the child keeps that
    // number afterwards.
    children_.erase(children_.begin() + child->position_);
    renumber_children();
    return 0;
}

int base_tree_class::remove_all_children() {
    static const char name[] = "base_tree_class::remove_all_children";
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    // The list is emptied before the references drop at the end of the function, so a child
    // destroyed then no longer stands in it.
    std::vector<base_tree_ref> gone;
    gone.swap(children_);
    for (const base_tree_ref& child : gone) leave(child.get());
    return 0;
}

int base_tree_class::swap_two_children(const base_tree_ref& a, const base_tree_ref& b) {
    static const char name[] = "base_tree_class::swap_two_children";
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    if (!holds(name, a.get()) || !holds(name, b.get())) return -1;
    std::swap(children_[static_cast<size_t>(a->position_)], children_[static_cast<size_t>(b->position_)]);
    renumber_children();
    return 0;
}

namespace {
// The moving entry goes in first, so its old one shifts when the target lay
// before it; a move onto itself leaves the order as it was.
void move_child(std::vector<base_tree_ref>& list, const base_tree_ref& child, const base_tree_ref& target,
                int after) {
    // Both positions are read before the list changes. In A B C D, moving D before B has d 1 and e
    // 3: the insert gives A D B C D and the old entry, now at 4, is erased. Moving A after C has d
    // 2 and e 0: the insert gives A B C A D, and entry 0 goes.
    int32_t d = target->position();
    int32_t e = child->position();
    // A copy, since child may refer to an entry of this very list, whose storage the insert can
    // move.
    base_tree_ref keep = child;
    list.insert(list.begin() + d + after, keep);
    list.erase(list.begin() + (d < e ? e + 1 : e));
}
}  // namespace

int base_tree_class::move_insert_child(const base_tree_ref& child, const base_tree_ref& target) {
    static const char name[] = "base_tree_class::move_insert_child";
    return move_beside(name, child, target, 0);
}

int base_tree_class::move_append_child(const base_tree_ref& child, const base_tree_ref& target) {
    static const char name[] = "base_tree_class::move_append_child";
    return move_beside(name, child, target, 1);
}

int base_tree_class::move_beside(const char* name, const base_tree_ref& child, const base_tree_ref& target,
                                 int after) {
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    if (!child || !target) {
        norva_log_error() << name << " : child null " << norva_log_eol;
        return -1;
    }
    // Both must be children of this node, so a move changes the order but never the parent.
    if (!holds(name, child.get()) || !holds(name, target.get())) return -1;
    move_child(children_, child, target, after);
    renumber_children();
    return 0;
}

int base_tree_class::get_first_child(base_tree_ref& out) {
    static const char name[] = "base_tree_class::get_first_child";
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    out = children_.front();
    return 0;
}

int base_tree_class::get_last_child(base_tree_ref& out) {
    static const char name[] = "base_tree_class::get_last_child";
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    out = children_.back();
    return 0;
}

int base_tree_class::get_previous_child(const base_tree_ref& cur_child, base_tree_ref& out) {
    static const char name[] = "base_tree_class::get_previous_child";
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    if (!holds(name, cur_child.get())) return -1;
    // Tested first, because one less than an unsigned 0 would wrap to a huge index.
    if (cur_child->position_ == 0) {
        norva_log_debug() << name << " : current child is the first child, no previous" << norva_log_eol;
        return -1;
    }
    out = children_[static_cast<size_t>(cur_child->position_) - 1];
    return 0;
}

int base_tree_class::get_next_child(const base_tree_ref& cur_child, base_tree_ref& out) {
    static const char name[] = "base_tree_class::get_next_child";
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    if (!cur_child) {
        norva_log_error() << name << " : current child null" << norva_log_eol;
        return -1;
    }
    if (!holds(name, cur_child.get())) return -1;
    if (static_cast<size_t>(cur_child->position_) + 1 >= children_.size()) {
        norva_log_debug() << name << " : end of the list" << norva_log_eol;
        return -1;
    }
    out = children_[static_cast<size_t>(cur_child->position_) + 1];
    return 0;
}

int base_tree_class::get_child_position(const base_tree_ref& child, int32_t& position) {
    static const char name[] = "base_tree_class::get_child_position";
    if (!child) {
        norva_log_debug() << name << ": child not initialized" << norva_log_eol;
        return -1;
    }
    if (children_.empty()) {
        norva_log_debug() << name << ": child_list empty" << norva_log_eol;
        return -1;
    }
    position = child->position_;
    return 0;
}

int base_tree_class::get_parent(base_tree_ref& out) const {
    base_tree_class* p = parent();
    if (!p) return -1;
    out = p;
    return 0;
}

int base_tree_class::renumber_children() {
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->position_ = static_cast<int32_t>(i);
    return 0;
}

int base_tree_class::remove_from_parent() {
    base_tree_ref parent;
    // The parent found may be a former one; remove_child then refuses the node and the status is
    // -1.
    if (get_parent(parent) != 0) return -1;
    // Held across the removal: the parent's entry may be the last reference.
    base_tree_ref self(this);
    int status = parent->remove_child(self);
    // Clears the former link that remove_child just made, so that after this call get_parent finds
    // nothing.
    set_parent(nullptr);
    return status;
}
