// Internal buffers owned through std::unique_ptr with a free deleter, so that
// no path leaks or frees them twice, and the allocation that fills one: it
// returns null where new would throw, and the caller logs and returns its code.
//
// The allocation rule: nodes and small objects come from plain new, and a
// heap too full for one ends the program through the new-handler below, with
// a log line. Buffers sized by pixels, frames, files or any count read from
// outside come from norva_alloc_buffer (or a memory object of norva_memory.h),
// which never reaches the handler. new (std::nothrow) is not a checked
// allocation here: the library's nothrow new runs the handler as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>

struct norva_free_deleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

// T is an element type (T[]) or a single object of a trivial type.
template <class T>
using norva_buffer_ptr = std::unique_ptr<T, norva_free_deleter>;

// count elements of T (at least one), uninitialised or zeroed; null when the
// size overflows or the memory is not there.
template <class T>
norva_buffer_ptr<T[]> norva_alloc_buffer(size_t count, bool zeroed = false) {
    static_assert(std::is_trivially_copyable<T>::value, "raw buffers hold plain data only");
    if (count == 0) count = 1;
    // No object may pass the largest pointer difference.
    if (count > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) / sizeof(T)) return nullptr;
    void* p = zeroed ? std::calloc(count, sizeof(T)) : std::malloc(count * sizeof(T));
    return norva_buffer_ptr<T[]>(static_cast<T*>(p));
}

// Installs the handler plain new calls when the heap is exhausted: it logs
// one line and aborts. The trace log installs it when it starts, so every
// program (and test program) that has the trace log has it from static
// initialisation on; installing it again changes nothing.
void norva_install_new_handler();
