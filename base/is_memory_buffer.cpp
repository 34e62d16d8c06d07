/*
 * Keeps a byte account of two memory budgets and implements two kinds of buffer, one on committed
 * pages and one on a read-only view of part of a file. The account guards its counters with one
 * lock and treats budget index 0 as the originals and any other index as returned data. A buffer
 * carries a budget index and a reference to its account. Both kinds release what they hold before
 * they take new memory or a new view, and again when they are destroyed.
 */
#include "base/is_memory_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "base/norva_system_error.h"
#include "port/core/memory.h"
#include "port/core/paths.h"

is_memory_count_class::is_memory_count_class()
    : added_bytes_(0), originals_usage_(0), returned_data_usage_(0), originals_limit_(0), returned_data_limit_(0) {}

// The sums wrap as the account's 32-bit fields do instead of overflowing.
static int32_t is_memory_count_sum(int32_t a, int32_t b) {
    // Unsigned addition wraps where signed overflow would be undefined: 2147483647 plus 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Both limits change under one lock, so no reader sees a new limit beside an old one. Usage is not
// checked against them here.
void is_memory_count_class::set_budgets(int32_t originals_limit, int32_t returned_data_limit) {
    norva_critical_section_guard g(lock_);
    originals_limit_ = originals_limit;
    returned_data_limit_ = returned_data_limit;
}

// added_bytes_ counts only positive amounts charged to the originals. Adding 100 and then -40
// leaves a usage of 60 but 100 added bytes.
void is_memory_count_class::add_bytes(int32_t budget_index, int32_t amount) {
    norva_critical_section_guard g(lock_);
    if (budget_index != 0) {
        returned_data_usage_ = is_memory_count_sum(returned_data_usage_, amount);
        return;
    }
    originals_usage_ = is_memory_count_sum(originals_usage_, amount);
    if (amount > 0) added_bytes_ = is_memory_count_sum(added_bytes_, amount);
}

// Changes the usage like add_bytes but leaves added_bytes_ alone, even for a positive amount.
void is_memory_count_class::adjust_bytes(int32_t budget_index, int32_t amount) {
    norva_critical_section_guard g(lock_);
    if (budget_index != 0)
        returned_data_usage_ = is_memory_count_sum(returned_data_usage_, amount);
    else
        originals_usage_ = is_memory_count_sum(originals_usage_, amount);
}

// Restarts the running total only; the usage of both budgets stays.
void is_memory_count_class::clear_added_bytes() {
    norva_critical_section_guard g(lock_);
    added_bytes_ = 0;
}

int32_t is_memory_count_class::get_added_bytes() {
    norva_critical_section_guard g(lock_);
    return added_bytes_;
}

// Positive when the budget is exceeded, negative while there is room: a usage of 900 against a
// limit of 1000 gives -100. The subtraction wraps like the sums.
int32_t is_memory_count_class::get_excess(int32_t budget_index) {
    norva_critical_section_guard g(lock_);
    if (budget_index != 0)
        return static_cast<int32_t>(static_cast<uint32_t>(returned_data_usage_) -
                                    static_cast<uint32_t>(returned_data_limit_));
    return static_cast<int32_t>(static_cast<uint32_t>(originals_usage_) - static_cast<uint32_t>(originals_limit_));
}

int32_t is_memory_count_class::get_usage(int32_t budget_index) {
    norva_critical_section_guard g(lock_);
    return budget_index != 0 ? returned_data_usage_ : originals_usage_;
}

int32_t is_memory_count_class::get_limit(int32_t budget_index) {
    norva_critical_section_guard g(lock_);
    return budget_index != 0 ? returned_data_limit_ : originals_limit_;
}

// Without a context the buffer belongs to budget 0 and has no account.
is_memory_buffer_class::is_memory_buffer_class(const is_allocation_context* context)
    : budget_index_(context ? context->budget_index : 0),
      memory_count_(context ? context->memory_count.get() : nullptr) {}

is_memory_buffer_class::is_memory_buffer_class(int32_t budget_index, is_memory_count_class* memory_count)
    : budget_index_(budget_index), memory_count_(memory_count) {}

is_memory_buffer_class::~is_memory_buffer_class() = default;

// ---------------------------------------------------------------- committed pages

is_old_mmap_storage_class::is_old_mmap_storage_class(const is_allocation_context* context)
    : is_memory_buffer_class(context), data_(nullptr), size_(0), status_(0) {}

is_old_mmap_storage_class::~is_old_mmap_storage_class() { is_old_mmap_storage_class::free_guts(); }

// The old pages are released first, so their content is lost even if the new allocation fails. Use
// realloc to pass the held block on instead.
void* is_old_mmap_storage_class::malloc(uint32_t n) {
    free_guts();
    return norva_committed_malloc(data_, size_, n, "is_old_mmap_storage_class::malloc: ");
}

void is_old_mmap_storage_class::free_guts() {
    status_ = 0;
    norva_committed_free(data_, size_, "is_old_mmap_storage_class::free_guts: ");
}

void* is_old_mmap_storage_class::realloc(uint32_t n) {
    status_ = 0;
    return norva_committed_realloc(*this, data_, size_, n);
}

// ---------------------------------------------------------------- file view

is_old_partial_mmap_class::is_old_partial_mmap_class(const is_allocation_context* context)
    : is_memory_buffer_class(context), offset_(0), view_(nullptr), length_(0), status_(0) {}

is_old_partial_mmap_class::~is_old_partial_mmap_class() { is_old_partial_mmap_class::unmap_guts(); }

// Maps up to n bytes from the current position of fd. The descriptor supplies only the position
// and the file size; the view itself is made through a second descriptor opened from path, so both
// must name the same file.
void* is_old_partial_mmap_class::map(int fd, uint32_t n, const char* path) {
    static const char name[] = "is_old_partial_mmap_class::map";
    unmap_guts();
    status_ = 0;
    view_ = nullptr;
    length_ = 0;

    // Seeking by 0 from the current position reports it without moving it.
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0) {
        int err = errno;
        norva_log_error() << name << ": could not seek, errno is " << err << norva_log_eol;
        offset_ = 0;
        status_ = static_cast<int32_t>(position);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        norva_log_error() << name << ": could not stat file, errno is " << err << norva_log_eol;
        status_ = -1;
        return nullptr;
    }

    const int64_t granularity = port::allocation_granularity();
    const int64_t file_size = static_cast<int64_t>(st.st_size);
    // mmap needs an aligned file offset, so the view starts at or before the position. With a
    // granularity of 4096, position 10000 gives start 8192 and offset 1808. For n = 500 in a file
    // of 10100 bytes the length is 1908, which leaves 100 bytes from the position on.
    const int64_t start = position - position % granularity;
    const int64_t offset = position - start;
    // Cut at the end of the file; a position past the end leaves nothing.
    int64_t length = file_size - start;
    if (length > static_cast<int64_t>(n) + offset) length = static_cast<int64_t>(n) + offset;
    if (length < 0) length = 0;
    offset_ = static_cast<uint32_t>(offset);
    norva_log_debug() << name << ": size= " << static_cast<long long>(length) << ", offset = "
                      << static_cast<long long>(start) << ", page size is " << static_cast<long long>(granularity)
                      << ", offset = " << static_cast<long long>(offset) << norva_log_eol;

    // Puts the object back to having no view, so that a later unmap_guts finds nothing to release.
    auto fail = [this]() -> void* {
        view_ = nullptr;
        length_ = 0;
        offset_ = 0;
        status_ = -1;
        return nullptr;
    };

    if (!path) {
        norva_log_error() << name << ": file path is NULL -- a valid one must be "
                          << "entered for WINDOWS applications" << norva_log_eol;
        return fail();
    }
    std::string local = port::map_path(path);
    int view_fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (view_fd < 0) {
        int err = errno;
        norva_log_error() << name << ": couldn't open file '" << path
                          << "' for read/write: system error message is: " << norva_system_error_text(err)
                          << norva_log_eol;
        return fail();
    }
    (void)::posix_fadvise(view_fd, start, length, POSIX_FADV_SEQUENTIAL);
    // length_ has 32 bits. An n near the 32-bit maximum can pass that limit once the alignment
    // offset is added.
    if (length > static_cast<int64_t>(UINT32_MAX)) {
        ::close(view_fd);
        norva_log_error() << name << ": couldn't map " << static_cast<long long>(length) << " bytes from file " << path
                          << norva_log_eol;
        norva_log_error() << name << ": system error message is: " << norva_system_error_text(EFBIG) << norva_log_eol;
        return fail();
    }
    void* view = MAP_FAILED;
    // mmap is not called for an empty range, so the error it would give for a zero length is set
    // beforehand.
    int err = EINVAL;
    if (length > 0) {
        view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, view_fd, static_cast<off_t>(start));
        // Saved before close, which may change errno. The mapping itself outlives the descriptor.
        err = errno;
    }
    ::close(view_fd);
    if (view == MAP_FAILED) {
        norva_log_error() << name << ": error mapping " << static_cast<long long>(length)
                          << " bytes into the process address space." << norva_log_eol;
        norva_log_error() << name << ": system error message is: " << norva_system_error_text(err) << norva_log_eol;
        return fail();
    }
    view_ = view;
    length_ = static_cast<uint32_t>(length);
    status_ = 0;
    // The caller gets the address of the requested position, not the start of the view. Unmapping
    // needs the start, which is why view_ is kept apart from offset_.
    return static_cast<char*>(view_) + offset_;
}

void is_old_partial_mmap_class::unmap_guts() {
    static const char name[] = "is_old_partial_mmap_class::unmap_guts";
    status_ = 0;
    // A failed munmap is only logged. The fields are cleared either way, so a repeated call does
    // nothing more.
    if (view_ && ::munmap(view_, length_) != 0) {
        int err = errno;
        norva_log_error() << name << ": problem unmapping file." << norva_log_eol;
        norva_log_error() << name << ": system error message is: "
                          << norva_system_error_text(err) << norva_log_eol;
    }
    view_ = nullptr;
    length_ = 0;
    offset_ = 0;
}
