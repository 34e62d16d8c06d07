// The image server's counted buffers: memory objects that carry a budget index
// and a reference to the server's shared memory account, so that their owner
// can charge what they hold. The older committed and file-view kinds live here
// so that the base library needs nothing of the image server.
#pragma once
#include <cstdint>

#include "base/norva_critical.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"

// The image server's shared memory account: what is charged to each of its two
// budgets (0 originals, 1 returned data; any other index counts as 1) against
// their limits. Usages are plain signed sums, never clamped. Every operation
// holds the lock for its whole duration.
class is_memory_count_class : public norva_trefable_class {
public:
    is_memory_count_class();
    ~is_memory_count_class() override = default;
    is_memory_count_class(const is_memory_count_class&) = delete;
    is_memory_count_class& operator=(const is_memory_count_class&) = delete;

    void set_budgets(int32_t originals_limit, int32_t returned_data_limit);
    // A positive amount charged to budget 0 also counts as added bytes.
    void add_bytes(int32_t budget_index, int32_t amount);
    // Moves a charge without counting it as added.
    void adjust_bytes(int32_t budget_index, int32_t amount);
    void clear_added_bytes();
    int32_t get_added_bytes();
    // Usage minus limit; negative while room is left.
    int32_t get_excess(int32_t budget_index);
    int32_t get_usage(int32_t budget_index);
    int32_t get_limit(int32_t budget_index);

private:
    int32_t added_bytes_;
    int32_t originals_usage_;
    int32_t returned_data_usage_;
    int32_t originals_limit_;
    int32_t returned_data_limit_;
    norva_critical_section_class lock_;
};

// Which budget new memory is charged to, and the account that keeps it.
struct is_allocation_context {
    is_allocation_context() : budget_index(0) {}
    is_allocation_context(int32_t budget, is_memory_count_class* count) : budget_index(budget), memory_count(count) {}

    int32_t budget_index;
    norva_ref_ptr<is_memory_count_class> memory_count;
};

class is_memory_buffer_class : public base_memory_class {
public:
    // Copies the budget index and takes a reference to the account; a null
    // context or account gives budget 0 and no account.
    explicit is_memory_buffer_class(const is_allocation_context* context);
    is_memory_buffer_class(int32_t budget_index, is_memory_count_class* memory_count);
    ~is_memory_buffer_class() override;

    // Moves what the buffer holds to another budget.
    virtual void set_budget(const int32_t* budget_index) = 0;

    int32_t budget_index() const { return budget_index_; }
    is_memory_count_class* memory_count() const { return memory_count_.get(); }

protected:
    int32_t budget_index_;
    norva_ref_ptr<is_memory_count_class> memory_count_;
};

// Committed pages, as mmap_storage_class; the image server derives from it.
class is_old_mmap_storage_class : public is_memory_buffer_class {
public:
    explicit is_old_mmap_storage_class(const is_allocation_context* context);
    ~is_old_mmap_storage_class() override;

    int32_t kind() const override { return NORVA_MEMORY_KIND_OLD_COMMITTED; }
    uint32_t size() const override { return size_; }
    void* data() const override { return data_; }

    virtual void* malloc(uint32_t n);
    virtual void free_guts();
    // A failure leaves the object empty.
    virtual void* realloc(uint32_t n);

    int32_t status() const { return status_; }
    const norva_string_class& name() const { return name_; }

protected:
    void* data_;
    uint32_t size_;
    int32_t status_;
    norva_string_class name_;
};

// A read-only view of a file from an open descriptor's current position on.
// The view itself starts at that position rounded down to the allocation
// granularity; data() is the byte at the position.
class is_old_partial_mmap_class : public is_memory_buffer_class {
public:
    explicit is_old_partial_mmap_class(const is_allocation_context* context);
    ~is_old_partial_mmap_class() override;

    int32_t kind() const override { return NORVA_MEMORY_KIND_OLD_FILE_VIEW; }
    uint32_t size() const override { return view_ && length_ > offset_ ? length_ - offset_ : 0; }
    void* data() const override { return view_ ? static_cast<char*>(view_) + offset_ : nullptr; }

    // Maps at most n bytes from fd's position; the path opens the file again
    // for the view. Returns data(), or null.
    virtual void* map(int fd, uint32_t n, const char* path);
    virtual void unmap_guts();

    int32_t status() const { return status_; }
    uint32_t offset() const { return offset_; }
    void* view() const { return view_; }
    uint32_t mapped_length() const { return length_; }

protected:
    uint32_t offset_;
    void* view_;
    uint32_t length_;
    int32_t status_;
};
