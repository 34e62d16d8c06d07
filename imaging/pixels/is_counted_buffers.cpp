/*
 * Ties the byte charges of a budget to the lifetime of mapped and allocated memory. Both classes
 * override the base operations that gain or lose bytes, adding the size to the account on a gain
 * and taking it off on a loss while it is still known. Blocks go through take_block and free_guts,
 * which also trade pages with the shared block pool. The destructors free through their own class,
 * because a base destructor can no longer reach an override.
 */
#include "imaging/pixels/is_counted_buffers.h"

#include <cstring>
#include <memory>

#include "base/norva_block_pool.h"
#include "base/norva_log.h"

namespace {

// A null account or a zero amount does nothing, so freeing an empty object needs no test by the
// caller.
void charge(is_memory_count_class* count, int32_t budget, int64_t amount) {
    if (count && amount != 0) count->add_bytes(budget, static_cast<int32_t>(amount));
}

// Moves bytes already charged: 4096 held under budget 1 become -4096 there and +4096 under budget
// 2. An object holding nothing only changes its index, and a null or equal index changes nothing.
void move_charge(is_memory_count_class* count, int32_t& budget, const int32_t* new_budget, uint32_t size) {
    if (!new_budget || *new_budget == budget) return;
    if (count && size != 0) {
        count->adjust_bytes(budget, -static_cast<int32_t>(size));
        count->adjust_bytes(*new_budget, static_cast<int32_t>(size));
    }
    budget = *new_budget;
}

}  // namespace

// ---------------------------------------------------------------- file view

is_counted_mmap_class::is_counted_mmap_class(const is_allocation_context& context)
    : is_old_partial_mmap_class(&context) {}

is_counted_mmap_class::~is_counted_mmap_class() { is_counted_mmap_class::unmap_guts(); }

void is_counted_mmap_class::set_budget(const int32_t* budget_index) {
    move_charge(memory_count_.get(), budget_index_, budget_index, size());
}

void* is_counted_mmap_class::map(int fd, uint32_t n, const char* path) {
    void* p = is_old_partial_mmap_class::map(fd, n, path);
    // Charges what size() reports after the base call, not n.
    charge(memory_count_.get(), budget_index_, size());
    return p;
}

void is_counted_mmap_class::unmap_guts() {
    // Must come before the base unmaps, while size() still gives the bytes that were charged.
    charge(memory_count_.get(), budget_index_, -static_cast<int64_t>(size()));
    is_old_partial_mmap_class::unmap_guts();
}

// ---------------------------------------------------------------- committed block

is_counted_mmap_storage_class::is_counted_mmap_storage_class(const is_allocation_context& context)
    : is_old_mmap_storage_class(&context) {}

is_counted_mmap_storage_class::~is_counted_mmap_storage_class() { is_counted_mmap_storage_class::free_guts(); }

void is_counted_mmap_storage_class::set_budget(const int32_t* budget_index) {
    move_charge(memory_count_.get(), budget_index_, budget_index, size_);
}

void* is_counted_mmap_storage_class::malloc(uint32_t n) { return take_block(n, true); }

void* is_counted_mmap_storage_class::malloc_overwritten(uint32_t n) { return take_block(n, false); }

void* is_counted_mmap_storage_class::take_block(uint32_t n, bool clear) {
    static const char name[] = "is_counted_mmap_storage_class::malloc";
    // The old block goes first, so its charge ends even when the new request fails or is zero.
    free_guts();
    if (n == 0) {
        norva_log_error() << name << ": cannot allocate zero size" << norva_log_eol;
        return nullptr;
    }
    bool reused = false;
    void* p = norva_block_pool().take(n, reused, "is_counted_mmap_storage_class::malloc: ");
    if (!p) return nullptr;
    // Only a reused block needs clearing; fresh pages are already zero.
    if (reused && clear) std::memset(p, 0, n);
    data_ = p;
    size_ = n;
    charge(memory_count_.get(), budget_index_, size_);
    return p;
}

void is_counted_mmap_storage_class::free_guts() {
    static const char name[] = "is_counted_mmap_storage_class::free_guts: ";
    // Uncharged before the room test below, which adds size_ back itself. With an excess of -100
    // and 60 bytes the sum is -40 and the block goes to the pool; with an excess of -40 it is 20
    // and the pages are released.
    charge(memory_count_.get(), budget_index_, -static_cast<int64_t>(size_));
    status_ = 0;
    if (data_) {
        // Kept only while the budget would have room for it: one that has run
        // over wants the pages back in the system.
        if (memory_count_ && static_cast<int64_t>(memory_count_->get_excess(budget_index_)) + size_ > 0)
            norva_release_pages(data_, size_, name);
        else
            norva_block_pool().give(data_, size_, name);
    }
    data_ = nullptr;
    size_ = 0;
}

void* is_counted_mmap_storage_class::realloc(uint32_t n) { return is_old_mmap_storage_class::realloc(n); }

int is_allocate_memory_buffer(uint32_t size, const is_allocation_context& context, int32_t type,
                              norva_ref_ptr<is_memory_buffer_class>& out, int32_t contents) {
    static const char name[] = "is_allocate_memory_buffer";
    out.release();
    // Sizes from 0x80000000 up would not fit the signed 32-bit amount that charge passes on.
    if (size == 0 || size >= 0x80000000u) {
        norva_log_error() << name << ": buffer size of " << size << " is invalid" << norva_log_eol;
        return -1;
    }
    if (type < 0 || type > 3) {
        norva_log_error() << name << ": unkown buffer type " << type << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<is_memory_buffer_class> buffer(new is_counted_mmap_storage_class(context));
    auto* storage = static_cast<is_counted_mmap_storage_class*>(buffer.get());
    if (!(contents == IS_BUFFER_OVERWRITTEN ? storage->malloc_overwritten(size) : storage->malloc(size))) {
        norva_log_error() << name << ": unable to allocate target image space" << norva_log_eol;
        return -1;
    }
    // Filled only once the block exists; on the failure paths the local reference drops the
    // storage.
    out = buffer;
    return 0;
}

void is_release_kept_blocks() { norva_block_pool().trim(0); }
