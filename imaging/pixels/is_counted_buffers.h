// Pixel memory that charges what it holds to one budget of the server's
// memory account, from allocation or mapping to freeing, unmapping or
// destruction.
#pragma once
#include <cstdint>

#include "base/is_memory_buffer.h"
#include "base/norva_refable.h"

// A read-only view of part of a file.
class is_counted_mmap_class : public is_old_partial_mmap_class {
public:
    explicit is_counted_mmap_class(const is_allocation_context& context);
    ~is_counted_mmap_class() override;

    void set_budget(const int32_t* budget_index) override;
    void* map(int fd, uint32_t n, const char* path) override;
    void unmap_guts() override;
};

// A committed block of exactly the size asked for.
class is_counted_mmap_storage_class : public is_old_mmap_storage_class {
public:
    explicit is_counted_mmap_storage_class(const is_allocation_context& context);
    ~is_counted_mmap_storage_class() override;

    void set_budget(const int32_t* budget_index) override;
    void* malloc(uint32_t n) override;
    void free_guts() override;
    // The base class allocates through malloc and frees through free_guts,
    // so the charge follows without anything further here.
    void* realloc(uint32_t n) override;
};

// A new counted block of exactly size bytes charged to the context's budget
// into out (released and cleared first). Types 0 to 3 give the same buffer.
// 0, or -1 with out null and nothing charged.
int is_allocate_memory_buffer(uint32_t size, const is_allocation_context& context, int32_t type,
                              norva_ref_ptr<is_memory_buffer_class>& out);
