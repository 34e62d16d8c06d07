/*
 * Gives out 32-bit ids for shared objects, kept in one table behind one mutex. An id packs a kind,
 * a slot's generation and its index; find() unpacks them and wants all three to match the slot.
 * Removal steps the generation, so an old id is refused after its slot is used again, until the
 * generation wraps round. Lookup and removal return shared_ptrs, so an object lives on while a
 * caller holds one.
 */
#include "port/core/handles.h"

#include <deque>
#include <mutex>
#include <vector>

#include "port/core/last_error.h"
#include "port/core/port_log.h"

namespace port {
namespace {

struct slot {
    std::shared_ptr<void> object;
    // Outlives the object: it is stepped on removal and goes into the next id made from this slot.
    uint32_t generation = 0;
    handle_kind kind = handle_kind::none;
};

struct table {
    std::mutex lock;
    std::vector<slot> slots;
    // Taken from the front and refilled at the back, so the slot that has been free longest is
    // used next and generations wrap as late as possible.
    std::deque<uint32_t> free_slots;
    uint32_t live = 0;
};

table& the_table() {
    // Never destroyed: handles may be closed by other static objects' destructors.
    static table* t = new table;
    return *t;
}

// The generation must be masked already, as handle_remove leaves it, or it would spill into the
// kind bits.
uint32_t make_id(handle_kind kind, uint32_t generation, uint32_t index) {
    return (static_cast<uint32_t>(kind) << handle_kind_shift) | (generation << handle_generation_shift) | index;
}

// The slot of a live id of this kind, else null; the table lock is held.
slot* find(table& t, uint32_t id, handle_kind kind) {
    uint32_t index = id & handle_index_mask;
    uint32_t generation = (id >> handle_generation_shift) & handle_generation_mask;
    handle_kind id_kind = static_cast<handle_kind>(id >> handle_kind_shift);
    if (id == 0 || index >= t.slots.size()) return nullptr;
    slot& s = t.slots[index];
    if (!s.object || s.generation != generation || s.kind != id_kind) return nullptr;
    // Passing handle_kind::none accepts a live id of whatever kind; handle_kind_of relies on this.
    if (kind != handle_kind::none && s.kind != kind) return nullptr;
    // Points into the vector, which handle_insert may reallocate, so it is good only while the
    // lock is held.
    return &s;
}

}  // namespace

uint32_t handle_insert(handle_kind kind, std::shared_ptr<void> object) {
    static const char name[] = "port::handle_insert";
    // A kind too large for the bits above handle_kind_shift would lose its top bits in the id and
    // not match its slot again.
    if (!object || kind == handle_kind::none || static_cast<uint32_t>(kind) > (0xFFFFFFFFu >> handle_kind_shift)) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return 0;
    }
    table& t = the_table();
    std::lock_guard<std::mutex> hold(t.lock);
    uint32_t index;
    if (!t.free_slots.empty()) {
        index = t.free_slots.front();
        t.free_slots.pop_front();
    } else if (t.slots.size() < handle_max_slots) {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    } else {
        log_line(log_level::error, name, "the handle table is full (%u objects)", t.live);
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    slot& s = t.slots[index];
    s.object = std::move(object);
    s.kind = kind;
    ++t.live;
    return make_id(kind, s.generation, index);
}

std::shared_ptr<void> handle_lookup(uint32_t id, handle_kind kind) {
    table& t = the_table();
    std::lock_guard<std::mutex> hold(t.lock);
    slot* s = find(t, id, kind);
    if (!s) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return s->object;
}

bool handle_visit(uint32_t id, handle_kind kind, void (*visit)(void* object, void* context), void* context) {
    table& t = the_table();
    std::lock_guard<std::mutex> hold(t.lock);
    slot* s = find(t, id, kind);
    if (!s) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return false;
    }
    // Runs under the table lock, which keeps the object in place without a reference count. The
    // callback must not call the handle functions here: the mutex is not recursive.
    visit(s->object.get(), context);
    return true;
}

std::shared_ptr<void> handle_remove(uint32_t id, handle_kind kind) {
    table& t = the_table();
    std::lock_guard<std::mutex> hold(t.lock);
    slot* s = find(t, id, kind);
    if (!s) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Moved out rather than destroyed here, so that a destructor that closes other handles runs
    // after the lock is released.
    std::shared_ptr<void> out = std::move(s->object);
    s->object.reset();
    s->kind = handle_kind::none;
    s->generation = (s->generation + 1) & handle_generation_mask;
    t.free_slots.push_back(id & handle_index_mask);
    --t.live;
    return out;
}

handle_kind handle_kind_of(uint32_t id) {
    table& t = the_table();
    std::lock_guard<std::mutex> hold(t.lock);
    slot* s = find(t, id, handle_kind::none);
    // A dead id gives none and, unlike in handle_lookup, leaves the last error alone.
    return s ? s->kind : handle_kind::none;
}

uint32_t handle_count() {
    table& t = the_table();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.live;
}

}  // namespace port
