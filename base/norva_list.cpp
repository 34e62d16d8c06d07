/*
 * Keeps a circular list around a sentinel node, so linking and unlinking need no special case at
 * either end. A node's owner tells whether it is linked; the sentinel has none, which is how a
 * walk notices the end. The list also chains its live iterators, and unlinking a node moves those
 * standing on it to the next one. Iterators must therefore be destroyed before their list.
 */
#include "base/norva_list.h"

// The node must not be on a list already, since its old neighbours would keep pointing to it.
void norva_listable_class::link_before(norva_list_class* list, norva_listable_class* node) {
    owner_ = list;
    next_ = node;
    prev_ = node->prev_;
    node->prev_->next_ = this;
    node->prev_ = this;
    ++list->count_;
}

void norva_listable_class::link_after(norva_list_class* list, norva_listable_class* node) {
    owner_ = list;
    prev_ = node;
    next_ = node->next_;
    node->next_->prev_ = this;
    node->next_ = this;
    ++list->count_;
}

norva_listable_class* norva_listable_class::unlink() {
    norva_list_class* list = owner_;
    if (!list) return this;
    prev_->next_ = next_;
    next_->prev_ = prev_;
    --list->count_;
    for (norva_iterator_class* it = list->iterators_; it; it = it->next_iterator_) {
        if (it->current_ == this) {
            it->current_ = next_;
            // The iterator already stands on the successor, so the following next() must not step.
            // Removing B from A, B, C during a walk makes next() yield C.
            it->forward_ = 0;
        }
    }
    owner_ = nullptr;
    next_ = nullptr;
    prev_ = nullptr;
    return this;
}

norva_list_class::norva_list_class() : count_(0), iterators_(nullptr) {
    sentinel_.next_ = &sentinel_;
    sentinel_.prev_ = &sentinel_;
}

norva_listable_class* norva_list_class::remove_first() {
    // Without this check an empty list would hand out its own sentinel.
    if (count_ == 0) return nullptr;
    return sentinel_.next_->unlink();
}

norva_listable_class* norva_list_class::remove_last() {
    if (count_ == 0) return nullptr;
    return sentinel_.prev_->unlink();
}

void norva_list_class::add_iterator(norva_iterator_class* it) {
    it->next_iterator_ = iterators_;
    iterators_ = it;
}

void norva_list_class::remove_iterator(norva_iterator_class* it) {
    norva_iterator_class** link = &iterators_;
    while (*link) {
        if (*link == it)
            *link = it->next_iterator_;
        else
            link = &(*link)->next_iterator_;
    }
}

// Every node must come from new. Each is unlinked before its deletion, so no iterator keeps
// pointing at freed memory.
void norva_list_class::delete_all() {
    while (norva_listable_class* n = remove_first()) delete n;
}

norva_iterator_class::norva_iterator_class(norva_list_class* list)
    : list_(list), current_(nullptr), forward_(1), backward_(0), next_iterator_(nullptr) {
    reset();
    list_->add_iterator(this);
}

// The copy continues from the same place but registers itself, so that removals move it too.
norva_iterator_class::norva_iterator_class(const norva_iterator_class& o)
    : norva_refable_class(),
      list_(o.list_),
      current_(o.current_),
      forward_(o.forward_),
      backward_(o.backward_),
      next_iterator_(nullptr) {
    list_->add_iterator(this);
}

norva_iterator_class::~norva_iterator_class() { list_->remove_iterator(this); }

void norva_iterator_class::reset() {
    current_ = &list_->sentinel_;
    forward_ = 1;
    backward_ = 0;
}

void norva_iterator_class::reset_to_end() {
    current_ = &list_->sentinel_;
    forward_ = 0;
    backward_ = 1;
}

int norva_iterator_class::next() {
    // At the end the flag is 0, so further calls stay on the sentinel instead of wrapping round to
    // the first node.
    if (forward_) current_ = current_->next_;
    backward_ = 1;
    forward_ = current_->owner_ ? 1 : 0;
    return forward_;
}

int norva_iterator_class::previous() {
    if (backward_) current_ = current_->prev_;
    forward_ = 1;
    backward_ = current_->owner_ ? 1 : 0;
    return backward_;
}
