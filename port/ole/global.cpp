/*
 * Keeps zero-filled memory blocks behind handles and tracks who holds each one. A block lives in
 * the shared handle table; most calls take a reference through find and then blocks_lock for the
 * fields, while GlobalLock and GlobalUnlock work inside the table's own lock. The holder decides
 * whether GlobalFree and GlobalReAlloc may touch a block, and global_pass and global_release
 * change or end that hold. insert and remove keep g_live in step with the table.
 */
#include "port/ole/global.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {

using namespace win;

namespace {

// Small blocks keep their bytes beside the record: one allocation less for
// the short texts most blocks carry.
constexpr size_t inline_bytes = 32;

// The bytes come from calloc, so they have to go back through free, not delete.
struct free_bytes {
    void operator()(uint8_t* p) const { std::free(p); }
};

// data points at small or at heap's bytes, so a block must stay where it was made; just the
// shared_ptr to it is moved about. size + 1 never exceeds capacity, and the bytes from size up to
// capacity are zero.
struct global_block {
    std::unique_ptr<uint8_t, free_bytes> heap;
    uint8_t small[inline_bytes] = {};
    uint8_t* data = small;
    size_t size = 0;
    size_t capacity = inline_bytes;  // bytes at data, the zero past size included
    uint32_t locks = 0;
    global_holder holder = global_holder::none;
};

// One lock for every block's fields; the handle table has its own.
std::mutex& blocks_lock() {
    static std::mutex* m = new std::mutex;  // blocks may be freed by static destructors
    return *m;
}

// Atomic because insert and remove run outside blocks_lock.
std::atomic<uint32_t> g_live{0};

// A live block, held for the call. It keeps the table's pointer as it came
// (a cast copy would cost two more reference counts on every call).
struct found {
    std::shared_ptr<void> keep;
    global_block* operator->() const { return static_cast<global_block*>(keep.get()); }
    global_block& operator*() const { return *static_cast<global_block*>(keep.get()); }
    explicit operator bool() const { return keep != nullptr; }
};

found find(HGLOBAL h) { return found{handle_lookup(h.id(), handle_kind::global_memory)}; }

// A data object's copies are not refused: their receiver may free or resize them.
bool holder_refuses_free(global_holder h) { return h == global_holder::clipboard || h == global_holder::data_source; }

const char* holder_name(global_holder h) {
    switch (h) {
    case global_holder::clipboard:
        return "the clipboard";
    case global_holder::data_source:
        return "a data source";
    case global_holder::data_object:
        return "a data object";
    case global_holder::none:
        break;
    }
    return "nobody";
}

// Room for bytes plus the zero past them, zeroed; false when it cannot be had.
bool make_room(global_block& b, size_t bytes) {
    // 31 bytes plus the zero make 32 and stay inline; 32 bytes need 33 and go to the heap. The
    // inline branch clears nothing, so it relies on a fresh block whose small is still zero, as
    // both callers pass.
    if (bytes + 1 <= inline_bytes) {
        b.heap.reset();
        b.data = b.small;
        b.capacity = inline_bytes;
        return true;
    }
    uint8_t* p = static_cast<uint8_t*>(std::calloc(bytes + 1, 1));
    if (!p) return false;
    b.heap.reset(p);
    b.data = p;
    b.capacity = bytes + 1;
    return true;
}

HGLOBAL insert(std::shared_ptr<global_block> b) {
    uint32_t id = handle_insert(handle_kind::global_memory, std::move(b));
    if (id) ++g_live;
    return HGLOBAL(id);
}

void remove(HGLOBAL h) {
    // Counts down only when the table really gave up the handle, so two frees racing on one handle
    // lower g_live once.
    if (handle_remove(h.id(), handle_kind::global_memory)) --g_live;
}

}  // namespace

namespace win {

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    static const char name[] = "port::GlobalAlloc";
    // The flags are checked and then have no further effect. GHND (0x42) passes; a bit outside the
    // three, such as 0x1, is refused.
    if (flags & ~static_cast<UINT>(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE)) {
        log_line(log_level::error, name, "flags %#x not known", flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // This limit also keeps the bytes + 1 in make_room from wrapping round to 0.
    if (bytes > global_max_bytes) {
        log_line(log_level::error, name, "a block of %zu bytes is above the largest, %zu", bytes, global_max_bytes);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto b = std::make_shared<global_block>();
    if (!make_room(*b, bytes)) {
        log_line(log_level::error, name, "cannot allocate a block of %zu bytes", bytes);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->size = bytes;
    return insert(std::move(b));
}

// Lock and unlock work on the block inside the table's lock, which keeps it
// alive: no reference is taken on these hot calls. The table's lock is taken
// before the blocks' one, never the other way round.
void* GlobalLock(HGLOBAL h) {
    void* data = nullptr;
    // Captures nothing: the block comes in through object and the address goes out through out.
    auto lock = [](void* object, void* out) {
        global_block& b = *static_cast<global_block*>(object);
        std::lock_guard<std::mutex> hold(blocks_lock());
        ++b.locks;
        *static_cast<void**>(out) = b.data;
    };
    if (!handle_visit(h.id(), handle_kind::global_memory, lock, &data)) return nullptr;
    return data;
}

BOOL GlobalUnlock(HGLOBAL h) {
    BOOL still_locked = FALSE;
    auto unlock = [](void* object, void* out) {
        global_block& b = *static_cast<global_block*>(object);
        std::lock_guard<std::mutex> hold(blocks_lock());
        if (b.locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return;
        }
        if (--b.locks > 0) {
            *static_cast<BOOL*>(out) = TRUE;
            return;
        }
        // The last unlock also returns FALSE, so the cleared error is what tells it from unlocking
        // a block that was not locked.
        SetLastError(ERROR_SUCCESS);
    };
    if (!handle_visit(h.id(), handle_kind::global_memory, unlock, &still_locked)) return FALSE;
    return still_locked;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
    static const char name[] = "port::GlobalReAlloc";
    (void)flags;  // every block is zeroed and keeps its handle
    auto b = find(h);
    if (!b) return nullptr;
    if (bytes > global_max_bytes) {
        log_line(log_level::error, name, "a block of %zu bytes is above the largest, %zu", bytes, global_max_bytes);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(blocks_lock());
    if (holder_refuses_free(b->holder)) {
        log_line(log_level::error, name, "block %#x belongs to %s", h.id(), holder_name(b->holder));
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (bytes + 1 <= b->capacity) {
        // In place; past the size every byte stays zero.
        if (bytes < b->size) std::memset(b->data + bytes, 0, b->size - bytes);
        b->size = bytes;
        return h;
    }
    if (b->locks > 0) {
        // A locked block's address must stay good.
        log_line(log_level::error, name, "block %#x is locked and cannot grow from %zu to %zu bytes in place", h.id(),
                 b->size, bytes);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    uint8_t* p = static_cast<uint8_t*>(std::calloc(bytes + 1, 1));
    if (!p) {
        log_line(log_level::error, name, "cannot allocate %zu bytes for block %#x", bytes, h.id());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Copy before reset, since data may point into the heap block that reset frees. The new room
    // is larger than the old capacity, so size bytes fit, and calloc has zeroed the rest.
    std::memcpy(p, b->data, b->size);
    b->heap.reset(p);
    b->data = p;
    b->capacity = bytes + 1;
    b->size = bytes;
    return h;
}

SIZE_T GlobalSize(HGLOBAL h) {
    auto b = find(h);
    if (!b) return 0;
    std::lock_guard<std::mutex> hold(blocks_lock());
    return b->size;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    static const char name[] = "port::GlobalFree";
    auto b = find(h);
    if (!b) {
        log_line(log_level::error, name, "%#x is no live block", h.id());
        SetLastError(ERROR_INVALID_HANDLE);
        return h;
    }
    {
        std::lock_guard<std::mutex> hold(blocks_lock());
        if (holder_refuses_free(b->holder)) {
            log_line(log_level::error, name, "block %#x belongs to %s, which frees it", h.id(), holder_name(b->holder));
            SetLastError(ERROR_ACCESS_DENIED);
            return h;
        }
    }
    // The scope above has let go of blocks_lock first: remove goes into the handle table, whose
    // lock must be taken before the blocks' one, or this could deadlock with GlobalLock. The
    // reference in b keeps the record alive until the function returns.
    remove(h);
    return nullptr;
}

}  // namespace win

bool global_pass(HGLOBAL h, global_holder from, global_holder who) {
    auto b = find(h);
    if (!b) return false;
    std::lock_guard<std::mutex> hold(blocks_lock());
    // Test and change happen under one lock, so when two callers pass the same block on from one
    // holder to different new ones, just one succeeds.
    if (b->holder != from) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    b->holder = who;
    return true;
}

bool global_release(HGLOBAL h, global_holder who) {
    auto b = find(h);
    if (!b) return true;
    {
        std::lock_guard<std::mutex> hold(blocks_lock());
        // A block passed on to another holder is no longer the caller's to free.
        if (b->holder != who) return false;
    }
    remove(h);
    return true;
}

HGLOBAL global_copy(HGLOBAL h, global_holder who) {
    static const char name[] = "port::global_copy";
    auto b = find(h);
    if (!b) return nullptr;
    auto c = std::make_shared<global_block>();
    {
        std::lock_guard<std::mutex> hold(blocks_lock());
        if (!make_room(*c, b->size)) {
            log_line(log_level::error, name, "cannot allocate %zu bytes for a copy of block %#x", b->size, h.id());
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::memcpy(c->data, b->data, b->size);
        c->size = b->size;
    }
    // Needs no lock, as the copy has no handle yet and no other thread can reach it.
    c->holder = who;
    return insert(std::move(c));
}

bool global_read(HGLOBAL h, const std::function<void(const uint8_t*, size_t)>& read) {
    auto b = find(h);
    if (!b) return false;
    std::lock_guard<std::mutex> hold(blocks_lock());
    // read runs with blocks_lock held, so it must not call back into these functions: GlobalSize
    // or GlobalLock from inside it would wait on a lock its own thread has. The pointer is good
    // only during the call.
    read(b->data, b->size);
    return true;
}

uint32_t global_block_count() { return g_live.load(); }

}  // namespace port
