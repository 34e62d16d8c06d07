// Intrusive doubly linked lists whose live iterators move on when the node
// they stand on is unlinked, so that a walk may remove the element it is on.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"

class norva_list_class;
class norva_iterator_class;

class norva_listable_class {
public:
    norva_listable_class() : owner_(nullptr), next_(nullptr), prev_(nullptr) {}
    virtual ~norva_listable_class() = default;
    // Links carry no meaning for a copy.
    norva_listable_class(const norva_listable_class&) : owner_(nullptr), next_(nullptr), prev_(nullptr) {}
    norva_listable_class& operator=(const norva_listable_class&) { return *this; }

    void link_before(norva_list_class* list, norva_listable_class* node);
    void link_after(norva_list_class* list, norva_listable_class* node);
    norva_listable_class* unlink();

    norva_list_class* owner() const { return owner_; }
    norva_listable_class* next() const { return next_; }
    norva_listable_class* previous() const { return prev_; }

private:
    friend class norva_list_class;
    friend class norva_iterator_class;
    norva_list_class* owner_;
    norva_listable_class* next_;
    norva_listable_class* prev_;
};

class norva_list_class : public norva_refable_class {
public:
    norva_list_class();
    virtual ~norva_list_class() = default;
    norva_list_class(const norva_list_class&) = delete;
    norva_list_class& operator=(const norva_list_class&) = delete;

    int is_empty() const { return count_ == 0; }
    int32_t count() const { return count_; }
    void push_front(norva_listable_class* node) { node->link_after(this, &sentinel_); }
    void push_back(norva_listable_class* node) { node->link_before(this, &sentinel_); }
    norva_listable_class* first() const { return count_ ? sentinel_.next_ : nullptr; }
    norva_listable_class* last() const { return count_ ? sentinel_.prev_ : nullptr; }
    norva_listable_class* remove_first();
    norva_listable_class* remove_last();

    void add_iterator(norva_iterator_class* it);
    void remove_iterator(norva_iterator_class* it);

    // Unlinks and deletes every node (for lists whose nodes are the elements).
    void delete_all();

    const norva_listable_class* sentinel() const { return &sentinel_; }

private:
    friend class norva_listable_class;
    friend class norva_iterator_class;
    norva_listable_class sentinel_;
    int32_t count_;
    norva_iterator_class* iterators_;
};

class norva_iterator_class : public norva_refable_class {
public:
    explicit norva_iterator_class(norva_list_class* list);
    explicit norva_iterator_class(norva_list_class& list) : norva_iterator_class(&list) {}
    norva_iterator_class(const norva_iterator_class& o);
    norva_iterator_class& operator=(const norva_iterator_class&) = delete;
    virtual ~norva_iterator_class();

    void reset();
    void reset_to_end();
    int next();
    int previous();
    int is_valid() const { return forward_ && backward_; }
    // The node the iterator stands on (the list's sentinel when on none).
    norva_listable_class* current() const { return current_; }
    // The node, or null when the iterator stands on no node.
    norva_listable_class* node() const { return current_ && current_->owner_ ? current_ : nullptr; }

private:
    friend class norva_listable_class;
    friend class norva_list_class;
    norva_list_class* list_;
    norva_listable_class* current_;
    int16_t forward_;
    int16_t backward_;
    norva_iterator_class* next_iterator_;
};

// A list node that holds one counted reference to an element.
template <class T>
class norva_ref_node : public norva_listable_class {
public:
    explicit norva_ref_node(T* p) : ref(p) {}
    norva_ref_ptr<T> ref;
};

// A list node that holds a plain pointer.
template <class T>
class norva_ptr_node : public norva_listable_class {
public:
    explicit norva_ptr_node(T* p) : ptr(p) {}
    T* ptr;
};

// Operations on lists of references.
template <class T>
void norva_ref_list_push_back(norva_list_class& list, T* element) {
    list.push_back(new norva_ref_node<T>(element));
}

// Moves the first element's reference into out; returns 0 when the list was empty.
template <class T>
int norva_ref_list_pop_front(norva_list_class& list, norva_ref_ptr<T>& out) {
    auto* node = static_cast<norva_ref_node<T>*>(list.remove_first());
    if (!node) {
        out.release();
        return 0;
    }
    out.adopt(node->ref.detach());
    delete node;
    return 1;
}

template <class T>
void norva_ref_list_clear(norva_list_class& list) {
    norva_ref_ptr<T> p;
    while (norva_ref_list_pop_front(list, p)) p.release();
}

template <class T>
T* norva_ref_list_element(norva_listable_class* node) {
    return node ? static_cast<norva_ref_node<T>*>(node)->ref.get() : nullptr;
}

// Operations on lists of plain pointers.
template <class T>
void norva_ptr_list_push_back(norva_list_class& list, T* element) {
    list.push_back(new norva_ptr_node<T>(element));
}

template <class T>
T* norva_ptr_list_pop_front(norva_list_class& list) {
    auto* node = static_cast<norva_ptr_node<T>*>(list.remove_first());
    if (!node) return nullptr;
    T* p = node->ptr;
    delete node;
    return p;
}
