/*
 * Implements three owners of a memory block: the C heap, anonymous private pages and a whole file
 * mapped shared. Each keeps an address and a size that change together, null and 0 meaning empty.
 * A fresh malloc or map first frees the old block, so pointers handed out earlier go stale. The
 * page-based owner works through free functions that take the address and size by reference, so
 * other page-based classes can share them.
 */
#include "base/norva_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/norva_log.h"
#include "base/norva_system_error.h"
#include "port/core/paths.h"

// ---------------------------------------------------------------- heap

malloc_memory_class::malloc_memory_class() : data_(nullptr), size_(0) {}

// The class name is written out because a destructor reaches only its own version of a virtual
// method; a subclass's part is already gone.
malloc_memory_class::~malloc_memory_class() { malloc_memory_class::free_guts(); }

// The old block goes first, so its contents are lost even when the new request fails and the
// object ends up empty.
void* malloc_memory_class::malloc(uint32_t n) {
    static const char name[] = "malloc_memory_class::malloc";
    free_guts();
    data_ = std::malloc(n);
    if (!data_) {
        norva_log_error() << name << ": couldn't malloc " << n << " bytes of memory"
                          << norva_log_eol;
        size_ = 0;
        return nullptr;
    }
    size_ = n;
    return data_;
}

void* malloc_memory_class::realloc(uint32_t n) {
    static const char name[] = "malloc_memory_class::realloc";
    // There is nothing to keep, so this is a first allocation; the call is virtual and reaches a
    // subclass's malloc.
    if (!data_) return malloc(n);
    if (n == 0) {
        // The C library would free the block and answer null; keeping the
        // pointer after that would free it twice.
        free_guts();
        return nullptr;
    }
    // The result stays in p until it is checked: on failure the old block is still valid, and
    // writing null into data_ would leak it.
    void* p = std::realloc(data_, n);
    if (!p) {
        norva_log_error() << name << ": couldn't realloc block of size" << n
                          << ". The previous block of size " << size_ << " still exists." << norva_log_eol;
        return nullptr;
    }
    data_ = p;
    size_ = n;
    return data_;
}

// May be called repeatedly: std::free ignores null, and clearing both fields keeps the destructor
// from freeing the block again.
void malloc_memory_class::free_guts() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

// ---------------------------------------------------------------- committed pages

void* norva_commit_pages(uint32_t n, const char* log_name) {
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so failure needs its own test and is turned into null for the
    // callers.
    if (p == MAP_FAILED) {
        int err = errno;
        norva_log_error() << log_name << ": couldn't allocate memory of size " << n << " bytes" << norva_log_eol;
        norva_log_error() << log_name << ": system error message is: " << norva_system_error_text(err)
                          << norva_log_eol;
        return nullptr;
    }
    return p;
}

void norva_release_pages(void* p, uint32_t n, const char* log_name) {
    if (!p) return;
    if (::munmap(p, n) != 0) norva_log_error() << log_name << ": VirtualFree failed" << norva_log_eol;
}

void* norva_committed_malloc(void*& data, uint32_t& size, uint32_t n, const char* log_name) {
    if (n == 0) {
        norva_log_error() << log_name << ": cannot allocate zero size" << norva_log_eol;
        return nullptr;
    }
    data = norva_commit_pages(n, log_name);
    size = data ? n : 0;
    return data;
}

// The size must still be the one that was committed, because munmap needs it; the fields are
// cleared only afterwards.
void norva_committed_free(void*& data, uint32_t& size, const char* log_name) {
    norva_release_pages(data, size, log_name);
    data = nullptr;
    size = 0;
}

mmap_storage_class::mmap_storage_class() : data_(nullptr), size_(0), status_(0) {}

mmap_storage_class::~mmap_storage_class() { mmap_storage_class::free_guts(); }

void* mmap_storage_class::malloc(uint32_t n) {
    free_guts();
    return norva_committed_malloc(data_, size_, n, "mmap_storage_class::malloc: ");
}

void mmap_storage_class::free_guts() {
    status_ = 0;
    norva_committed_free(data_, size_, "mmap_storage_class::free_guts: ");
}

// The template copies the smaller of the two sizes: growing from 4096 to 8192 bytes copies 4096,
// and the rest of the new block is zero. Both blocks exist at once during the copy.
void* mmap_storage_class::realloc(uint32_t n) {
    status_ = 0;
    return norva_committed_realloc(*this, data_, size_, n);
}

// ---------------------------------------------------------------- whole file

mmap_class::mmap_class() : data_(nullptr), size_(0), status_(0) {}

mmap_class::~mmap_class() { mmap_class::unmap_guts(); }

// An earlier mapping is dropped even if path is null. status_ is 0 after success and -1 after a
// failure, which also leaves the object empty.
void* mmap_class::map_by_path(const char* path) {
    static const char name[] = "mmap_class::map_by_path";
    unmap_guts();
    status_ = 0;
    if (!path) {
        norva_log_error() << name << ": file path is NULL" << norva_log_eol;
        status_ = -1;
        return nullptr;
    }
    std::string local = port::map_path(path);
    int fd = ::open(local.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        norva_log_error() << name << ": couldn't open file '" << path
                          << "' for read/write: system error message is: " << norva_system_error_text(err)
                          << norva_log_eol;
        status_ = -1;
        return nullptr;
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    struct stat st;
    int err = 0;
    uint64_t file_size = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else {
        file_size = static_cast<uint64_t>(st.st_size);
        // An empty file has nothing to map; one beyond 32 bits cannot be
        // described by this object's size.
        if (file_size == 0) err = EINVAL;
        else if (file_size > UINT32_MAX) err = EFBIG;
    }
    // A failing fstat and an unusable size both end here. A file of 4294967295 bytes still passes;
    // one byte more gives EFBIG.
    if (err != 0) {
        ::close(fd);
        norva_log_error() << name << ": couldn't map " << static_cast<unsigned long long>(file_size)
                          << " bytes from file " << path << norva_log_eol;
        norva_log_error() << name << ": system error message is: " << norva_system_error_text(err) << norva_log_eol;
        status_ = -1;
        return nullptr;
    }
    void* view = ::mmap(nullptr, static_cast<size_t>(file_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved before close, which may overwrite errno. The mapping stays valid without the
    // descriptor.
    err = errno;
    ::close(fd);
    if (view == MAP_FAILED) {
        norva_log_error() << name << ": error mapping " << static_cast<unsigned long long>(file_size)
                          << " bytes into the process address space." << norva_log_eol;
        norva_log_error() << name << ": system error message is: " << norva_system_error_text(err) << norva_log_eol;
        status_ = -1;
        return nullptr;
    }
    data_ = view;
    size_ = static_cast<uint32_t>(file_size);
    return data_;
}

void mmap_class::unmap_guts() {
    static const char name[] = "mmap_class::unmap_guts";
    status_ = 0;
    // A failed munmap is only logged; the fields are cleared all the same, so the object counts as
    // empty and can map another file.
    if (data_ && ::munmap(data_, size_) != 0) {
        int err = errno;
        norva_log_error() << name << ": problem unmapping file." << norva_log_eol;
        norva_log_error() << name << ": system error message is: "
                          << norva_system_error_text(err) << norva_log_eol;
    }
    data_ = nullptr;
    size_ = 0;
}
