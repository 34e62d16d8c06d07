// Global memory: blocks reached through 32-bit handles of port/'s table,
// their address only through GlobalLock. Thread-safe.
//
// A block never moves while it exists, except through GlobalReAlloc of an
// unlocked block, so an address taken under a lock stays good after the
// unlock until the block is freed or reallocated. Every block is zeroed and
// carries one zero byte past its size, so text read as a C string stops
// inside it.
//
// The clipboard and the data sources hold the blocks given to them: until
// they let go, GlobalFree refuses such a block (handle returned, last error
// 5, a log line) and GlobalReAlloc leaves it alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "port/core/win_types.h"

namespace port {
namespace win {

struct global_handle_tag;
using HGLOBAL = win_handle<global_handle_tag>;
using SIZE_T = size_t;

enum : UINT {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_DDESHARE = 0x2000,
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
    GPTR = GMEM_FIXED | GMEM_ZEROINIT,
};

// A new block of bytes (zeroed whatever the flags); null with last error 8
// when the size is above global_max_bytes or cannot be had, 87 for flags
// other than those above.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, counting one lock; null with 6 for a stale or
// wrong-kind handle.
void* GlobalLock(HGLOBAL h);
// TRUE while locks remain; FALSE with last error 0 when the count reaches
// 0, FALSE with 158 when the block was not locked, FALSE with 6 for a
// stale handle.
BOOL GlobalUnlock(HGLOBAL h);
// Gives the block a new size, keeping the bytes both sizes cover and zeroing
// the rest; the same handle back. A locked block keeps its place, so it
// grows only within what it has (else null with 8).
HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags);
// The size asked for; 0 with 6 for a stale handle.
SIZE_T GlobalSize(HGLOBAL h);
// Null when freed; the handle back when it was not (6: stale, 5: held).
HGLOBAL GlobalFree(HGLOBAL h);

}  // namespace win

// The largest block GlobalAlloc gives.
constexpr size_t global_max_bytes = (size_t(1) << 31) - 1;

// Who holds a block besides its maker. The clipboard and data sources own
// what they were given and refuse GlobalFree of it; a data object's copies
// are freed when the data object goes, or earlier by the receiver.
enum class global_holder : uint8_t { none, clipboard, data_source, data_object };

// Makes who the holder of a block held by from; false (last error 6 for a
// stale handle, 5 when held by another) otherwise.
bool global_pass(win::HGLOBAL h, global_holder from, global_holder who);
// Frees a block that who holds, without a word when it is already gone;
// false when it is live and held by another.
bool global_release(win::HGLOBAL h, global_holder who);
// A new block with the bytes of h, held by who; null with the last error
// of GlobalLock or GlobalAlloc.
win::HGLOBAL global_copy(win::HGLOBAL h, global_holder who);
// Calls read with the block's bytes while nobody may change or free them;
// false (6) for a stale handle.
bool global_read(win::HGLOBAL h, const std::function<void(const uint8_t* bytes, size_t size)>& read);
// How many blocks live (the test kit's leak guard watches it).
uint32_t global_block_count();

}  // namespace port
