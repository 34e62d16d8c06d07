#include "base/norva_block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "base/norva_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVA_POOL_ASAN 1
#endif
#endif
#if !defined(NORVA_POOL_ASAN) && defined(__SANITIZE_ADDRESS__)
#define NORVA_POOL_ASAN 1
#endif
#ifdef NORVA_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

const size_t k_large_page = size_t(1) << 21;

size_t whole_pages(uint32_t n) {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (static_cast<size_t>(n) + page - 1) / page * page;
}

// A kept block is out of bounds for everyone until it is taken again, so that
// a use after release still shows under the address checker.
void hide(void* block, size_t length) {
#ifdef NORVA_POOL_ASAN
    __asan_poison_memory_region(block, length);
#else
    (void)block;
    (void)length;
#endif
}

void show(void* block, size_t length) {
#ifdef NORVA_POOL_ASAN
    __asan_unpoison_memory_region(block, length);
#else
    (void)block;
    (void)length;
#endif
}

}  // namespace

void norva_advise_large_pages(void* block, size_t size) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + k_large_page - 1) & ~(k_large_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(k_large_page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

norva_block_pool_class::norva_block_pool_class(uint32_t per_size, uint64_t byte_limit)
    : per_size_(per_size), byte_limit_(byte_limit), kept_bytes_(0) {}

norva_block_pool_class::~norva_block_pool_class() { trim(0); }

void* norva_block_pool_class::take(uint32_t n, bool& reused, const char* log_name) {
    const size_t length = whole_pages(n);
    {
        norva_critical_section_guard g(lock_);
        for (size_t i = kept_.size(); i-- > 0;) {
            if (kept_[i].length != length) continue;
            void* block = kept_[i].block;
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
            kept_bytes_ -= length;
            show(block, length);
            reused = true;
            return block;
        }
    }
    reused = false;
    void* block = norva_commit_pages(n, log_name);
    if (block && length >= k_large_page) norva_advise_large_pages(block, length);
    return block;
}

void norva_block_pool_class::give(void* block, uint32_t n, const char* log_name) {
    if (!block) return;
    const size_t length = whole_pages(n);
    {
        norva_critical_section_guard g(lock_);
        uint32_t same = 0;
        for (const entry& e : kept_)
            if (e.length == length) ++same;
        if (same < per_size_ && kept_bytes_ + length <= byte_limit_) {
            hide(block, length);
            kept_.push_back(entry{block, length});
            kept_bytes_ += length;
            return;
        }
    }
    norva_release_pages(block, n, log_name);
}

void norva_block_pool_class::trim(uint64_t keep) {
    std::vector<entry> released;
    {
        norva_critical_section_guard g(lock_);
        size_t count = 0;
        while (count < kept_.size() && kept_bytes_ > keep) {
            kept_bytes_ -= kept_[count].length;
            ++count;
        }
        released.assign(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(count));
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    for (const entry& e : released) {
        // The checker's marks would outlive the pages and fall on the next
        // mapping at the same address.
        show(e.block, e.length);
        norva_release_pages(e.block, static_cast<uint32_t>(e.length), "norva_block_pool_class::trim: ");
    }
}

uint64_t norva_block_pool_class::kept_bytes() {
    norva_critical_section_guard g(lock_);
    return kept_bytes_;
}

uint32_t norva_block_pool_class::kept_blocks() {
    norva_critical_section_guard g(lock_);
    return static_cast<uint32_t>(kept_.size());
}

bool norva_pool_block::take(uint32_t n, const char* log_name) {
    reset();
    bool reused = false;
    block_ = static_cast<uint8_t*>(norva_block_pool().take(n, reused, log_name));
    size_ = block_ ? n : 0;
    return block_ != nullptr;
}

void norva_pool_block::reset() {
    norva_block_pool().give(block_, size_, "norva_pool_block::reset: ");
    block_ = nullptr;
    size_ = 0;
}

void norva_pool_block::swap(norva_pool_block& other) {
    std::swap(block_, other.block_);
    std::swap(size_, other.size_);
}

norva_block_pool_class& norva_block_pool() {
    // Bounded by bytes, not by count: a multi-frame image read again (a
    // second pass through its frames) gives back as many blocks of one size
    // as it holds, 16 or more, and each block not kept would be faulted in
    // afresh. 64 MiB is small beside the image server's budgets. Never
    // destroyed: blocks may come back from static destructors.
    static norva_block_pool_class* pool = new norva_block_pool_class(UINT32_MAX, uint64_t(64) << 20);
    return *pool;
}
