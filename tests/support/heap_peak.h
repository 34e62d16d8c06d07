// The heap's growth over a stretch of a test, through the address
// sanitizer's allocation hooks: the most bytes held at once beyond what was
// held when the stretch began (any thread's). Without the sanitizer there
// are no hooks and available() is false.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tests/support/sanitizer.h"

#ifdef RQ_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

class rq_heap_peak {
public:
    rq_heap_peak() {
        live() = 0;
        highest() = 0;
        counting() = installed();
    }
    ~rq_heap_peak() { counting() = false; }
    rq_heap_peak(const rq_heap_peak&) = delete;
    rq_heap_peak& operator=(const rq_heap_peak&) = delete;

    static bool available() { return installed(); }
    size_t peak() const { return static_cast<size_t>(highest().load()); }

private:
    static std::atomic<int64_t>& live() {
        static std::atomic<int64_t> v{0};
        return v;
    }
    static std::atomic<int64_t>& highest() {
        static std::atomic<int64_t> v{0};
        return v;
    }
    static std::atomic<bool>& counting() {
        static std::atomic<bool> v{false};
        return v;
    }
#ifdef RQ_UNDER_ASAN
    // Called inside malloc and free: no allocation here.
    static void on_malloc(const volatile void*, size_t size) {
        if (!counting()) return;
        const int64_t now = live().fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
        int64_t top = highest().load();
        while (now > top && !highest().compare_exchange_weak(top, now)) {
        }
    }
    static void on_free(const volatile void* p) {
        if (!counting() || !p || !__sanitizer_get_ownership(const_cast<const void*>(p))) return;
        live().fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
    }
    static bool installed() {
        static const bool done = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
        return done;
    }
#else
    static bool installed() { return false; }
#endif
};
