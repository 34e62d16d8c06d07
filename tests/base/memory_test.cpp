/*
 * Checks memory blocks of several kinds (heap, committed pages, whole-file mapping, partial file
 * view), the reference-counted account that buffers hold, and a millisecond timer. The block tests
 * drive one object through a series of requests, comparing pointer, size, contents and sometimes
 * status after a step, and matching failures against captured log text. Small subclasses make
 * abstract kinds usable and let an allocation fail on demand. The kinds differ in what a failed
 * growth leaves behind: the heap kind keeps its old block, the committed kinds lose theirs.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/is_memory_buffer.h"
#include "base/norva_elapsed.h"
#include "base/norva_memory.h"
#include "port/core/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/sanitizer.h"


#if defined(RQ_UNDER_ASAN)
// Lets a heap request above 1 GiB fail with null instead of ending the test
// program, so that the failure paths of the heap kind can be driven for real.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }
// Defined in the AddressSanitizer build alone, since the failure test needs the size limit set
// above; elsewhere that test skips itself.
#define RQ_HEAP_FAILURE_TESTABLE 1
#endif

namespace {

// Mixes the block number into the bytes, so that neighbouring 256-byte blocks differ and a shifted
// read shows up. Byte 1 is 131; byte 257 would be 131 as well, but the XOR with 257 >> 8 = 1 makes
// it 130.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131u) ^ (i >> 8));
    return s;
}

// The image server's kinds are abstract until it gives set_budget a body.
struct test_storage : is_old_mmap_storage_class {
    explicit test_storage(const is_allocation_context* c = nullptr) : is_old_mmap_storage_class(c) {}
    void set_budget(const int32_t* b) override { budget_index_ = *b; }
    // A one-shot failure: the comma expression clears the flag before yielding null, so the
    // following request is served normally. check_committed_block sets the flag and then calls
    // realloc, so it relies on realloc reaching this override.
    void* malloc(uint32_t n) override { return fail_next ? (fail_next = false, nullptr) : is_old_mmap_storage_class::malloc(n); }
    bool fail_next = false;
};

struct test_view : is_old_partial_mmap_class {
    explicit test_view(const is_allocation_context* c = nullptr) : is_old_partial_mmap_class(c) {}
    void set_budget(const int32_t* b) override { budget_index_ = *b; }
};

// This kind can be created without a set_budget of its own, so the failure switch is all it adds.
// The member must be called fail_next as in test_storage, because the shared template sets it by
// that name.
struct failing_storage : mmap_storage_class {
    void* malloc(uint32_t n) override { return fail_next ? (fail_next = false, nullptr) : mmap_storage_class::malloc(n); }
    bool fail_next = false;
};

TEST(HeapMemory, GrowsKeepingContentsAndFreesOnZero) {
    malloc_memory_class m;
    EXPECT_EQ(m.kind(), 3);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.data(), nullptr);
    char* p = static_cast<char*>(m.realloc(10));  // without a block it allocates
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "0123456789", 10);
    // The block may move when it grows, so p has to be taken anew from the result.
    p = static_cast<char*>(m.realloc(100000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.size(), 100000u);
    EXPECT_EQ(std::string(p, 10), "0123456789");
    // realloc to 0 must not leave a freed pointer behind.
    EXPECT_EQ(m.realloc(0), nullptr);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.size(), 0u);
}

TEST(HeapMemory, FailedRequestsLogAndKeepTheOldBlock) {
#ifndef RQ_HEAP_FAILURE_TESTABLE
    GTEST_SKIP() << "needs the sanitizer build to make a heap request fail";
#else
    rq_log_capture log(3);
    malloc_memory_class m;
    char* p = static_cast<char*>(m.malloc(100));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 100);
    // 0xC0000000 is 3221225472 bytes, or 3 GiB: it fits the 32-bit size but exceeds the 1 GiB
    // limit, so the request must fail.
    EXPECT_EQ(m.realloc(0xC0000000u), nullptr);
    EXPECT_EQ(m.data(), p);
    EXPECT_EQ(m.size(), 100u);
    EXPECT_EQ(p[99], 'x');
    EXPECT_TRUE(log.contains("malloc_memory_class::realloc: couldn't realloc block of size3221225472. "
                             "The previous block of size 100 still exists."));
    // Unlike a failed realloc, a failed malloc does not preserve the previous block: the size
    // drops from 100 to 0.
    EXPECT_EQ(m.malloc(0xC0000000u), nullptr);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(log.contains("malloc_memory_class::malloc: couldn't malloc 3221225472 bytes of memory"));
#endif
}

// The plain committed kind and the image server's older one behave alike.
template <class T>
void check_committed_block(T& m, int32_t kind, const std::string& log_name) {
    rq_log_capture log(3);
    EXPECT_EQ(m.malloc(0), nullptr);
    EXPECT_TRUE(log.contains(log_name + "::malloc: : cannot allocate zero size"));

    char* p = static_cast<char*>(m.malloc(4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.kind(), kind);
    EXPECT_EQ(m.size(), 4096u);
    EXPECT_EQ(p[4095], 0);  // committed pages arrive cleared

    // Allocating over a live block replaces it, with no release in between.
    p = static_cast<char*>(m.malloc(100));
    std::string first = pattern(100);
    std::memcpy(p, first.data(), 100);
    p = static_cast<char*>(m.realloc(200));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.size(), 200u);
    EXPECT_EQ(std::string(p, 100), first);
    p = static_cast<char*>(m.realloc(40));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.size(), 40u);
    EXPECT_EQ(std::string(p, 40), first.substr(0, 40));

    // A refused new block takes the old one with it.
    m.fail_next = true;
    EXPECT_EQ(m.realloc(500), nullptr);
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.size(), 0u);
    // The status stays 0 after a refused allocation, so a caller has to test the returned pointer.
    EXPECT_EQ(m.status(), 0);
}

TEST(CommittedMemory, AllocateGrowShrinkAndFailedGrowth) {
    failing_storage plain;
    check_committed_block(plain, 1, "mmap_storage_class");
    test_storage old;
    check_committed_block(old, 997, "is_old_mmap_storage_class");
}

TEST(MappedFile, WholeFileReadsAndWritesThrough) {
    rq_temp_dir dir;
    std::string path = dir.file("whole.bin");
    std::string bytes = pattern(70001);
    ASSERT_TRUE(rq_write_file(path, bytes));
    {
        // The inner scope ends the mapping before the file is read back. The length 70001 is no
        // multiple of a page, so size() must give the file's length and not a rounded one.
        mmap_class m;
        char* p = static_cast<char*>(m.map_by_path(path.c_str()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(m.kind(), 2);
        EXPECT_EQ(m.size(), 70001u);
        EXPECT_EQ(std::string(p, m.size()), bytes);
        // The pattern puts 'A' at index 70000, so finding 'Z' in the file proves that the write
        // went through.
        p[70000] = 'Z';
    }
    EXPECT_EQ(rq_read_file(path).back(), 'Z');
}

TEST(MappedFile, FailuresLogTheSystemTextAndLeaveNothing) {
    rq_temp_dir dir;
    rq_log_capture log(3);
    mmap_class m;
    std::string missing = dir.file("missing.bin");
    EXPECT_EQ(m.map_by_path(missing.c_str()), nullptr);
    EXPECT_EQ(m.status(), -1);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(log.contains("mmap_class::map_by_path: couldn't open file '" + missing +
                             "' for read/write: system error message is: No such file or directory"));

    EXPECT_EQ(m.map_by_path(nullptr), nullptr);
    EXPECT_TRUE(log.contains("mmap_class::map_by_path: file path is NULL"));

    // An empty file opens, but mmap refuses a length of 0 with EINVAL, so the failure comes one
    // step later than for a missing file.
    std::string empty = dir.file("empty.bin");
    ASSERT_TRUE(rq_write_file(empty, ""));
    EXPECT_EQ(m.map_by_path(empty.c_str()), nullptr);
    EXPECT_EQ(m.status(), -1);
    EXPECT_TRUE(log.contains("mmap_class::map_by_path: couldn't map 0 bytes from file " + empty));
    EXPECT_TRUE(log.contains("mmap_class::map_by_path: system error message is: Invalid argument"));
}

TEST(PartialView, ReadsTheBytesAtUnalignedPositions) {
    rq_temp_dir dir;
    std::string path = dir.file("view.bin");
    const size_t file_size = 200000;
    std::string bytes = pattern(file_size);
    ASSERT_TRUE(rq_write_file(path, bytes));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    // The offset is the position modulo 65536: 70000 - 65536 = 4464, and 199990 - 3 * 65536 =
    // 3382. Position 131071 is the last byte of its 64 KiB block, so its five bytes run over into
    // the next one. In the last row 200000 - 199990 leaves 10 of the 1000 bytes asked for.
    struct view_case {
        off_t position;
        uint32_t n;
        uint32_t offset;   // position within the 64 KiB-aligned view
        uint32_t size;     // bytes usable from the position
    } cases[] = {
        {70000, 1000, 4464, 1000},
        {0, 100, 0, 100},
        {65536, 10, 0, 10},
        {131071, 5, 65535, 5},
        {199990, 1000, 3382, 10},  // cut at the end of the file
    };
    test_view v;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // map takes no position argument; it starts at the descriptor's current file position,
        // which must therefore be set before each call.
        ASSERT_EQ(::lseek(fd, c.position, SEEK_SET), c.position);
        char* p = static_cast<char*>(v.map(fd, c.n, path.c_str()));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(v.kind(), 998);
        EXPECT_EQ(v.status(), 0);
        EXPECT_EQ(v.offset(), c.offset);
        // view() is the aligned start of the mapping, while data() and the returned pointer are
        // the position asked for.
        EXPECT_EQ(p, static_cast<char*>(v.view()) + c.offset);
        EXPECT_EQ(v.data(), p);
        EXPECT_EQ(v.size(), c.size);
        EXPECT_EQ(std::string(p, v.size()), bytes.substr(static_cast<size_t>(c.position), c.size));
    }

    rq_log_capture log(7);
    // The mapping has to include the bytes between the aligned start and the position, so its
    // length is 4464 + 1000 = 5464.
    ASSERT_EQ(::lseek(fd, 70000, SEEK_SET), 70000);
    ASSERT_NE(v.map(fd, 1000, path.c_str()), nullptr);
    EXPECT_TRUE(log.contains("is_old_partial_mmap_class::map: size= 5464, offset = 65536, page size is 65536, offset = 4464"));
    ::close(fd);
}

TEST(PartialView, FailuresClearTheViewAndSetTheStatus) {
    rq_temp_dir dir;
    std::string path = dir.file("short.bin");
    ASSERT_TRUE(rq_write_file(path, pattern(1000)));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    rq_log_capture log(3);
    test_view v;

    // Seeking on descriptor -1 fails with EBADF, which is 9 on Linux.
    EXPECT_EQ(v.map(-1, 10, path.c_str()), nullptr);
    EXPECT_EQ(v.status(), -1);
    EXPECT_TRUE(log.contains("is_old_partial_mmap_class::map: could not seek, errno is 9"));

    // Position 500 lies inside the 1000-byte file, so the path alone is to blame for the next two
    // failures.
    ASSERT_EQ(::lseek(fd, 500, SEEK_SET), 500);
    EXPECT_EQ(v.map(fd, 10, nullptr), nullptr);
    EXPECT_EQ(v.status(), -1);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.offset(), 0u);
    EXPECT_TRUE(log.contains(": file path is NULL -- a valid one must be entered for WINDOWS applications"));

    std::string missing = dir.file("gone.bin");
    // The open descriptor does not help here: map opens the file by its path.
    EXPECT_EQ(v.map(fd, 10, missing.c_str()), nullptr);
    EXPECT_EQ(v.status(), -1);
    EXPECT_TRUE(log.contains("couldn't open file '" + missing + "' for read/write: system error message is: No such file"));

    // A position past the end leaves nothing to map.
    ASSERT_EQ(::lseek(fd, 70000, SEEK_SET), 70000);
    // lseek accepts a position beyond the end, so the error has to come from map itself.
    EXPECT_EQ(v.map(fd, 10, path.c_str()), nullptr);
    EXPECT_EQ(v.status(), -1);
    EXPECT_EQ(v.data(), nullptr);
    ::close(fd);
}

// Reports its own destruction through a counter outside the object, which must outlive it. The
// counter is atomic because the last reference may be dropped on another thread.
struct tracked_count : is_memory_count_class {
    explicit tracked_count(std::atomic<int>* gone) : gone_(gone) {}
    ~tracked_count() override { ++*gone_; }
    std::atomic<int>* gone_;
};

TEST(CountedBuffers, BuffersHoldTheAccountAndCrossThreads) {
    std::atomic<int> gone{0};
    {
        norva_ref_ptr<is_memory_count_class> count(new tracked_count(&gone));
        is_allocation_context context(1, count.get());
        // One reference belongs to count and one to the context; the eight buffers below add one
        // each, making 10.
        EXPECT_EQ(count->ref_count(), 2);

        std::vector<norva_ref_ptr<base_memory_class>> buffers;
        for (int i = 0; i < 8; ++i) {
            auto* b = new test_storage(&context);
            EXPECT_EQ(b->budget_index(), 1);
            EXPECT_EQ(b->memory_count(), count.get());
            b->malloc(4096);
            buffers.emplace_back(b);
        }
        EXPECT_EQ(count->ref_count(), 10);
        int32_t other = 0;
        static_cast<test_storage*>(buffers[0].get())->set_budget(&other);
        EXPECT_EQ(static_cast<test_storage*>(buffers[0].get())->budget_index(), 0);

        // Every buffer is shared by four threads that drop their references at
        // once; whichever drops last frees it.
        std::vector<std::thread> threads;
        std::vector<std::vector<norva_ref_ptr<base_memory_class>>> held(4, buffers);
        // Dropping the main thread's references first leaves four per buffer, one in each held
        // vector, so the last release happens on a worker. Each worker clears its own vector, and
        // held is not resized while they run.
        buffers.clear();
        for (auto& h : held) {
            threads.emplace_back([&h] {
                for (int round = 0; round < 100; ++round) {
                    for (auto& b : h) {
                        // The short-lived copy raises and lowers the shared count, so that the
                        // threads contend for it throughout the rounds.
                        norva_ref_ptr<base_memory_class> extra = b;
                    }
                }
                h.clear();
            });
        }
        for (auto& t : threads) t.join();
        // Back to 2 means that all eight buffers were freed and gave up their references to the
        // account.
        EXPECT_EQ(count->ref_count(), 2);
        EXPECT_EQ(gone.load(), 0);
    }
    EXPECT_EQ(gone.load(), 1);

    // No context, or a static account, is left alone.
    tracked_count fixed(&gone);
    // Must come before the account is handed out: it lives on the stack, so reference counting
    // must not delete it. Its count stays 0 throughout, and its destructor runs after the final
    // check of gone, which therefore still sees 1.
    fixed.make_static();
    {
        test_view v(nullptr);
        EXPECT_EQ(v.memory_count(), nullptr);
        is_allocation_context c(0, &fixed);
        test_storage s(&c);
    }
    EXPECT_EQ(fixed.ref_count(), 0);
    EXPECT_EQ(gone.load(), 1);
}

TEST(ElapsedTime, CountsAcrossASecondBoundary) {
    // 10900 ms is 10 s and 900 ms. Advancing by 200 gives 11 s and 100 ms, so the millisecond part
    // falls by 800 and the elapsed time must add the full second: 1000 - 800 = 200.
    port::fake_clock clock(10900);
    port::clock_override use(&clock);
    norva_timer t{};
    norva_timer_start(&t);
    EXPECT_EQ(t.start.time, 10);
    EXPECT_EQ(t.start.millitm, 900);
    clock.advance(200);
    norva_timer_stop(&t);
    EXPECT_EQ(norva_timer_elapsed_ms(&t), 200);
    EXPECT_EQ(norva_timer_elapsed_ms(nullptr), 0);
}

}  // namespace
