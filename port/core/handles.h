// The one table behind every handle port/ gives out (modules, mutexes, and
// the GDI objects, windows and icons that later stand-ins add).
//
// A handle is a 32-bit id:
//     bits 27..31  kind (handle_kind, never 0)
//     bits 15..26  generation of the slot
//     bits  0..14  slot index
// so 0 is never a live handle. Removing an object bumps its slot's generation,
// and freed slots are reused oldest first, so a stale handle keeps failing
// until its slot has come round 4,096 times rather than reaching the slot's
// next object. A lookup
// checks kind and generation: a stale or wrong-kind id gives null and never
// touches freed memory.
//
// The table is thread-safe. Objects are held by shared_ptr: a lookup that
// raced with a removal keeps its object alive until it lets go.
#pragma once
#include <cstdint>
#include <memory>

namespace port {

// One value per object type. Later stand-ins add their kinds here (at most
// 31); the values never appear outside the process.
enum class handle_kind : uint8_t {
    none = 0,
    module = 1,
    mutex = 2,
    bitmap = 3,
    palette = 4,
    brush = 5,
    region = 6,
    dc = 7,
    pen = 8,
    font = 9,
    icon = 10,        // icons and cursors
    accelerator = 11,
    window = 12,
    global_memory = 13,
    menu = 24,
    image_list = 25,
    comm = 26,
    event = 27,
    thread = 28,
};

constexpr unsigned handle_kind_shift = 27;
constexpr unsigned handle_generation_shift = 15;
constexpr uint32_t handle_index_mask = (1u << handle_generation_shift) - 1;
constexpr uint32_t handle_generation_mask = (1u << (handle_kind_shift - handle_generation_shift)) - 1;
constexpr uint32_t handle_max_slots = handle_index_mask + 1;

// Enters an object; its new id, or 0 when the object is null or the table is
// full (last error ERROR_NOT_ENOUGH_MEMORY).
uint32_t handle_insert(handle_kind kind, std::shared_ptr<void> object);

// The object behind a live id of this kind (handle_kind::none: of any kind);
// null with last error ERROR_INVALID_HANDLE otherwise (stale, wrong kind, 0).
std::shared_ptr<void> handle_lookup(uint32_t id, handle_kind kind);

// Runs visit(object, context) on the object of a live id of this kind while
// the table is locked, taking no reference: for short work on hot paths. visit
// must not call back into the table. false (last error ERROR_INVALID_HANDLE)
// when the id is not live.
bool handle_visit(uint32_t id, handle_kind kind, void (*visit)(void* object, void* context), void* context);

template <class T>
std::shared_ptr<T> handle_get(uint32_t id, handle_kind kind) {
    return std::static_pointer_cast<T>(handle_lookup(id, kind));
}

// Takes the object out of the table and returns it (the caller decides when it
// dies); null with last error ERROR_INVALID_HANDLE when the id is not live.
std::shared_ptr<void> handle_remove(uint32_t id, handle_kind kind);

// The kind of a live id; handle_kind::none for 0 or a stale id.
handle_kind handle_kind_of(uint32_t id);

// How many objects are in the table (tests watch it for leaks).
uint32_t handle_count();

}  // namespace port
