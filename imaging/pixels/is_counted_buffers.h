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

// A committed block of exactly the size asked for. Its pages come from the
// process's block pool and go back to it when freed while the budget has room
// for them, so that the next block of the same size is not paid for again;
// the charge covers only the time a buffer holds them.
class is_counted_mmap_storage_class : public is_old_mmap_storage_class {
public:
    explicit is_counted_mmap_storage_class(const is_allocation_context& context);
    ~is_counted_mmap_storage_class() override;

    void set_budget(const int32_t* budget_index) override;
    // Zero-filled, as fresh pages are.
    void* malloc(uint32_t n) override;
    // For a caller that writes every byte itself: a kept block keeps its
    // last owner's bytes.
    void* malloc_overwritten(uint32_t n);
    void free_guts() override;
    // The base class allocates through malloc and frees through free_guts,
    // so the charge follows without anything further here.
    void* realloc(uint32_t n) override;

private:
    void* take_block(uint32_t n, bool clear);
};

// What a new counted block holds: zeros, or whatever its pages held last,
// for a caller that writes every byte before reading any.
enum { IS_BUFFER_CLEARED = 0, IS_BUFFER_OVERWRITTEN = 1 };

// A new counted block of exactly size bytes charged to the context's budget
// into out (released and cleared first). Types 0 to 3 give the same buffer.
// 0, or -1 with out null and nothing charged.
int is_allocate_memory_buffer(uint32_t size, const is_allocation_context& context, int32_t type,
                              norva_ref_ptr<is_memory_buffer_class>& out, int32_t contents = IS_BUFFER_CLEARED);

// Gives the kept blocks of the process's pool back to the system: the image
// server's budgets ask it when they run over.
void is_release_kept_blocks();
