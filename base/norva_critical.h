// Re-entrant locks for code that needs a plain critical section.
#pragma once
#include <mutex>

// The mutex is recursive, so a thread that holds it may enter again, but every enter or successful
// try_enter needs its own leave on the same thread. Two enters and one leave still keep other
// threads out.
class norva_critical_section_class {
public:
    norva_critical_section_class() = default;
    ~norva_critical_section_class() = default;
    void enter() { m_.lock(); }
    void leave() { m_.unlock(); }
    bool try_enter() { return m_.try_lock(); }

    norva_critical_section_class(const norva_critical_section_class&) = delete;
    norva_critical_section_class& operator=(const norva_critical_section_class&) = delete;

private:
    std::recursive_mutex m_;
};

class norva_critical_section_guard {
public:
    explicit norva_critical_section_guard(norva_critical_section_class* cs) : cs_(cs), owned_(0) {
        // A null lock is accepted and leaves owned_ at 0, so the destructor calls leave only for
        // an enter that this guard made.
        if (cs_) {
            cs_->enter();
            owned_ = 1;
        }
    }
    explicit norva_critical_section_guard(norva_critical_section_class& cs)
        : norva_critical_section_guard(&cs) {}
    ~norva_critical_section_guard() {
        if (owned_) cs_->leave();
    }
    norva_critical_section_guard(const norva_critical_section_guard&) = delete;
    norva_critical_section_guard& operator=(const norva_critical_section_guard&) = delete;

private:
    norva_critical_section_class* cs_;
    int owned_;
};
