// Memory objects: one counted object owns one block (heap, committed pages or
// a mapped file) so that a buffer can cross threads and be freed by whoever
// drops the last reference.
#pragma once
#include <cstdint>
#include <cstring>

#include "base/norva_refable.h"
#include "base/norva_string.h"

enum {
    NORVA_MEMORY_KIND_COMMITTED = 1,
    NORVA_MEMORY_KIND_MAPPED_FILE = 2,
    NORVA_MEMORY_KIND_HEAP = 3,
    NORVA_MEMORY_KIND_ARRAY = 5,
    NORVA_MEMORY_KIND_OLD_COMMITTED = 997,
    NORVA_MEMORY_KIND_OLD_FILE_VIEW = 998,
};

class base_memory_class : public norva_trefable_class {
public:
    base_memory_class() = default;
    ~base_memory_class() override = default;
    base_memory_class(const base_memory_class&) = delete;
    base_memory_class& operator=(const base_memory_class&) = delete;

    virtual int32_t kind() const = 0;
    // Bytes usable at data(); 0 when empty.
    virtual uint32_t size() const = 0;
    // Address of the first usable byte; null when empty.
    virtual void* data() const = 0;
};

class malloc_memory_class : public base_memory_class {
public:
    malloc_memory_class();
    ~malloc_memory_class() override;

    int32_t kind() const override { return NORVA_MEMORY_KIND_HEAP; }
    uint32_t size() const override { return size_; }
    void* data() const override { return data_; }

    virtual void* malloc(uint32_t n);
    // On failure the old block stays as it was. A size of 0 frees the block.
    virtual void* realloc(uint32_t n);
    virtual void free_guts();

protected:
    void* data_;
    uint32_t size_;
};

// Committed, zero-filled, read-write pages.
class mmap_storage_class : public base_memory_class {
public:
    mmap_storage_class();
    ~mmap_storage_class() override;

    int32_t kind() const override { return NORVA_MEMORY_KIND_COMMITTED; }
    uint32_t size() const override { return size_; }
    void* data() const override { return data_; }

    virtual void* malloc(uint32_t n);
    virtual void free_guts();
    // Unlike the heap kind, a failure leaves the object empty.
    virtual void* realloc(uint32_t n);

    int32_t status() const { return status_; }
    const norva_string_class& name() const { return name_; }

protected:
    void* data_;
    uint32_t size_;
    int32_t status_;
    norva_string_class name_;
};

// A whole file mapped for reading and writing; writes reach the file.
class mmap_class : public base_memory_class {
public:
    mmap_class();
    ~mmap_class() override;

    int32_t kind() const override { return NORVA_MEMORY_KIND_MAPPED_FILE; }
    uint32_t size() const override { return size_; }
    void* data() const override { return data_; }

    virtual void* map_by_path(const char* path);
    virtual void unmap_guts();

    int32_t status() const { return status_; }

protected:
    void* data_;
    uint32_t size_;
    int32_t status_;
};

// Committing and releasing pages, shared by the committed kinds. Both log
// their failures under the caller's name.
void* norva_commit_pages(uint32_t n, const char* log_name);
void norva_release_pages(void* p, uint32_t n, const char* log_name);

// The committed kinds' malloc and free_guts bodies over the object's own block;
// malloc expects the block already freed.
void* norva_committed_malloc(void*& data, uint32_t& size, uint32_t n, const char* log_name);
void norva_committed_free(void*& data, uint32_t& size, const char* log_name);

// The committed kinds' realloc: the new block comes from the object's own
// (virtual) malloc and the old one goes through its free_guts, so that a
// subclass sees both. A failure leaves the object empty.
template <class committed_class>
void* norva_committed_realloc(committed_class& self, void*& data, uint32_t& size, uint32_t n) {
    if (size == 0) return self.malloc(n);
    void* old_data = data;
    uint32_t old_size = size;
    // Cleared so that malloc's own free_guts leaves the old block alone.
    data = nullptr;
    size = 0;
    void* p = self.malloc(n);
    uint32_t new_size = size;
    if (p) std::memcpy(p, old_data, old_size < new_size ? old_size : new_size);
    data = old_data;
    size = old_size;
    self.free_guts();
    if (!p) return nullptr;
    data = p;
    size = new_size;
    return p;
}
