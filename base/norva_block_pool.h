// Released committed blocks kept mapped for the next block of the same size:
// a fresh block costs a page fault for each of its pages on first touch, a
// kept one costs nothing. The pool is bounded per size and in bytes, and its
// owner trims it when memory runs short. What it keeps is charged to nobody:
// the counted kinds charge a block only while a buffer holds it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/norva_critical.h"

class norva_block_pool_class {
public:
    // At most per_size blocks of any one size and byte_limit bytes in all.
    norva_block_pool_class(uint32_t per_size, uint64_t byte_limit);
    // Releases what is kept.
    ~norva_block_pool_class();
    norva_block_pool_class(const norva_block_pool_class&) = delete;
    norva_block_pool_class& operator=(const norva_block_pool_class&) = delete;

    // A block of n bytes (n > 0): the last one kept of the same size in
    // pages, else fresh zero-filled pages (large pages where n allows).
    // reused tells which: a kept block holds its last owner's bytes. Null
    // after logging under log_name when the system has no pages left.
    void* take(uint32_t n, bool& reused, const char* log_name);
    // Keeps a block that take gave for n bytes, or releases it when its
    // size's list or the pool is full. The caller no longer touches it.
    void give(void* block, uint32_t n, const char* log_name);
    // Releases the oldest kept blocks until at most keep bytes stay.
    void trim(uint64_t keep);

    uint64_t kept_bytes();
    uint32_t kept_blocks();

private:
    struct entry {
        void* block;
        size_t length;  // in whole pages
    };
    const uint32_t per_size_;
    const uint64_t byte_limit_;
    // Oldest first: take looks from the newest end, whose pages are warmest.
    std::vector<entry> kept_;
    uint64_t kept_bytes_;
    norva_critical_section_class lock_;
};

// The one pool of the process, behind the image server's counted blocks.
norva_block_pool_class& norva_block_pool();

// A block of the process's pool held by one owner and given back when it
// goes: for buffers made again and again at like sizes (file read windows),
// which malloc would map and fault in afresh each time.
class norva_pool_block {
public:
    norva_pool_block() = default;
    ~norva_pool_block() { reset(); }
    norva_pool_block(const norva_pool_block&) = delete;
    norva_pool_block& operator=(const norva_pool_block&) = delete;

    // Gives the block held back and holds one of n bytes (its contents
    // unknown); false, holding none, when there is none.
    bool take(uint32_t n, const char* log_name);
    void reset();
    void swap(norva_pool_block& other);
    uint8_t* get() const { return block_; }
    uint32_t size() const { return size_; }

private:
    uint8_t* block_ = nullptr;
    uint32_t size_ = 0;
};

// Asks for large pages over the whole 2 MiB stretches of a block, where the
// system offers them on request.
void norva_advise_large_pages(void* block, size_t size);
