#include "imaging/pixels/is_counted_buffers.h"

#include <memory>

#include "base/norva_log.h"

namespace {

void charge(is_memory_count_class* count, int32_t budget, int64_t amount) {
    if (count && amount != 0) count->add_bytes(budget, static_cast<int32_t>(amount));
}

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
    charge(memory_count_.get(), budget_index_, size());
    return p;
}

void is_counted_mmap_class::unmap_guts() {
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

void* is_counted_mmap_storage_class::malloc(uint32_t n) {
    void* p = is_old_mmap_storage_class::malloc(n);
    charge(memory_count_.get(), budget_index_, size_);
    return p;
}

void is_counted_mmap_storage_class::free_guts() {
    charge(memory_count_.get(), budget_index_, -static_cast<int64_t>(size_));
    is_old_mmap_storage_class::free_guts();
}

void* is_counted_mmap_storage_class::realloc(uint32_t n) { return is_old_mmap_storage_class::realloc(n); }

int is_allocate_memory_buffer(uint32_t size, const is_allocation_context& context, int32_t type,
                              norva_ref_ptr<is_memory_buffer_class>& out) {
    static const char name[] = "is_allocate_memory_buffer";
    out.release();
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
    if (!storage->malloc(size)) {
        norva_log_error() << name << ": unable to allocate target image space" << norva_log_eol;
        return -1;
    }
    out = buffer;
    return 0;
}
