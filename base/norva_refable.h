// Reference counting: a plain counter for single-thread objects, a locked one
// for objects shared between threads, and the pointer that holds either.
#pragma once
#include <cstdint>

#include "base/norva_critical.h"

class norva_refable_class {
public:
    norva_refable_class() : count_(0), static_flag_(0) {}
    // A copy is a new, unshared object.
    norva_refable_class(const norva_refable_class&) : count_(0), static_flag_(0) {}
    norva_refable_class& operator=(const norva_refable_class&) { return *this; }

    int32_t add_ref() { return ++count_; }
    int32_t release() { return --count_; }
    void make_static() { static_flag_ = 1; }
    int is_deletable() const { return static_flag_ ? 0 : 1; }
    int32_t ref_count() const { return count_; }

private:
    int32_t count_;
    int32_t static_flag_;
};

class norva_trefable_class {
public:
    norva_trefable_class() : count_(0), static_flag_(0) {}
    norva_trefable_class(const norva_trefable_class&) : count_(0), static_flag_(0) {}
    norva_trefable_class& operator=(const norva_trefable_class&) { return *this; }
    virtual ~norva_trefable_class() = default;

    int32_t add_ref() {
        norva_critical_section_guard g(lock_);
        return ++count_;
    }
    int32_t release() {
        norva_critical_section_guard g(lock_);
        return --count_;
    }
    void make_static() {
        norva_critical_section_guard g(lock_);
        static_flag_ = 1;
    }
    int is_deletable() {
        norva_critical_section_guard g(lock_);
        return static_flag_ ? 0 : 1;
    }
    int32_t ref_count() {
        norva_critical_section_guard g(lock_);
        return count_;
    }

private:
    int32_t count_;
    int32_t static_flag_;
    norva_critical_section_class lock_;
};

// Holds one counted reference. The held class supplies add_ref, release and
// is_deletable; at count 0 a deletable object is destroyed with delete, which
// runs the virtual destructor of a polymorphic class and the plain one of a
// record.
template <class T>
class norva_ref_ptr {
public:
    norva_ref_ptr() : p_(nullptr) {}
    norva_ref_ptr(T* p) : p_(p) {  // NOLINT: implicit by design
        if (p_) p_->add_ref();
    }
    norva_ref_ptr(const norva_ref_ptr& o) : p_(o.p_) {
        if (p_) p_->add_ref();
    }
    template <class U>
    norva_ref_ptr(const norva_ref_ptr<U>& o) : p_(o.get()) {
        if (p_) p_->add_ref();
    }
    norva_ref_ptr(norva_ref_ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~norva_ref_ptr() { release(); }

    norva_ref_ptr& operator=(const norva_ref_ptr& o) {
        // Read before release(), which clears o.p_ as well when o is this.
        T* p = o.p_;
        if (p) p->add_ref();
        release();
        p_ = p;
        return *this;
    }
    norva_ref_ptr& operator=(norva_ref_ptr&& o) noexcept {
        if (this != &o) {
            release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    norva_ref_ptr& operator=(T* p) {
        if (p) p->add_ref();
        release();
        p_ = p;
        return *this;
    }

    // Drops the held reference; the result is the new count, or 0.
    int32_t release() {
        if (!p_) return 0;
        T* p = p_;
        p_ = nullptr;
        int32_t n = p->release();
        if (n == 0 && p->is_deletable()) delete p;
        return n;
    }

    // Hands the held reference to the caller without touching the count.
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Takes over a reference the caller already counted.
    void adopt(T* p) {
        release();
        p_ = p;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const norva_ref_ptr& o) const { return p_ == o.p_; }
    bool operator!=(const norva_ref_ptr& o) const { return p_ != o.p_; }

private:
    T* p_;
};
