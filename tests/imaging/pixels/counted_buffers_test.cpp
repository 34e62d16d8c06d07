// Counted pixel buffers charge exactly what they hold to their budget, from
// allocation or mapping to freeing, unmapping or destruction.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/norva_block_pool.h"
#include "imaging/pixels/is_counted_buffers.h"
#include "tests/support/log_capture.h"

namespace {

struct account {
    account() : count(new is_memory_count_class()) {}
    int32_t usage(int32_t budget) { return count->get_usage(budget); }
    norva_ref_ptr<is_memory_count_class> count;
};

TEST(CountedBuffers, AllocationRefusesBadSizesAndTypesWithTheirLines) {
    account a;
    is_allocation_context context(0, a.count.get());
    struct bad {
        uint32_t size;
        int32_t type;
        const char* line;
    };
    const bad cases[] = {
        {0, 0, "is_allocate_memory_buffer: buffer size of 0 is invalid"},
        {0x80000000u, 0, "is_allocate_memory_buffer: buffer size of 2147483648 is invalid"},
        {0xFFFFFFFFu, 1, "is_allocate_memory_buffer: buffer size of 4294967295 is invalid"},
        {100, 4, "is_allocate_memory_buffer: unkown buffer type 4"},
        {100, -1, "is_allocate_memory_buffer: unkown buffer type -1"},
    };
    for (const bad& c : cases) {
        rq_log_capture log;
        norva_ref_ptr<is_memory_buffer_class> out;
        // The out reference is cleared first, even when it held a buffer.
        ASSERT_EQ(is_allocate_memory_buffer(64, context, 0, out), 0);
        EXPECT_EQ(is_allocate_memory_buffer(c.size, context, c.type, out), -1) << c.line;
        EXPECT_FALSE(out) << c.line;
        EXPECT_TRUE(rq_logged(log, 'E', c.line)) << log.text();
        EXPECT_EQ(a.usage(0), 0) << c.line;
    }
}

TEST(CountedBuffers, ABufferChargesItsSizeUntilDestroyedAndMovesWithoutCountingAsAdded) {
    account a;
    for (int32_t type = 0; type <= 3; ++type) {
        is_allocation_context context(0, a.count.get());
        norva_ref_ptr<is_memory_buffer_class> out;
        ASSERT_EQ(is_allocate_memory_buffer(12345, context, type, out), 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->kind(), 997);
        EXPECT_EQ(out->size(), 12345u);
        std::memset(out->data(), 0xAB, 12345);
        EXPECT_EQ(a.usage(0), 12345);
        EXPECT_EQ(a.count->get_added_bytes(), 12345 * (type + 1));

        const int32_t same = 0, other = 1;
        out->set_budget(&same);
        EXPECT_EQ(a.usage(0), 12345);
        out->set_budget(&other);
        EXPECT_EQ(out->budget_index(), 1);
        EXPECT_EQ(a.usage(0), 0);
        EXPECT_EQ(a.usage(1), 12345);
        out->set_budget(&same);
        EXPECT_EQ(a.usage(0), 12345);
        EXPECT_EQ(a.usage(1), 0);
        EXPECT_EQ(a.count->get_added_bytes(), 12345 * (type + 1));
        out.release();
        EXPECT_EQ(a.usage(0), 0);
    }
}

TEST(CountedBuffers, GrowingShrinkingAndFreeingKeepTheChargeEqualToTheBlock) {
    account a;
    is_allocation_context context(1, a.count.get());
    is_counted_mmap_storage_class block(context);
    EXPECT_EQ(block.size(), 0u);
    EXPECT_EQ(a.usage(1), 0);
    ASSERT_NE(block.malloc(1000), nullptr);
    std::memset(block.data(), 7, 1000);
    EXPECT_EQ(a.usage(1), 1000);
    ASSERT_NE(block.realloc(4000), nullptr);
    EXPECT_EQ(a.usage(1), 4000);
    EXPECT_EQ(static_cast<unsigned char*>(block.data())[999], 7);
    ASSERT_NE(block.realloc(10), nullptr);
    EXPECT_EQ(a.usage(1), 10);
    ASSERT_NE(block.malloc(300), nullptr);  // a new block replaces the old one
    EXPECT_EQ(a.usage(1), 300);
    block.free_guts();
    EXPECT_EQ(a.usage(1), 0);
    EXPECT_EQ(a.count->get_added_bytes(), 0);
}

TEST(CountedBuffers, AFileViewChargesTheBytesFromItsPositionOn) {
    account a;
    rq_temp_dir dir;
    const std::string path = dir.file("pixels.bin");
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(rq_write_file(path, bytes));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        is_allocation_context context(0, a.count.get());
        is_counted_mmap_class view(context);
        EXPECT_EQ(view.kind(), 998);
        ASSERT_EQ(::lseek(fd, 5000, SEEK_SET), 5000);
        ASSERT_NE(view.map(fd, 20000, path.c_str()), nullptr);
        EXPECT_EQ(view.size(), 20000u);
        EXPECT_EQ(std::memcmp(view.data(), bytes.data() + 5000, 20000), 0);
        EXPECT_EQ(a.usage(0), 20000);
        // Mapping again replaces the charge; the end of the file cuts the view.
        ASSERT_EQ(::lseek(fd, 60000, SEEK_SET), 60000);
        ASSERT_NE(view.map(fd, 20000, path.c_str()), nullptr);
        EXPECT_EQ(view.size(), 10000u);
        EXPECT_EQ(a.usage(0), 10000);
        const int32_t returned = 1;
        view.set_budget(&returned);
        EXPECT_EQ(a.usage(0), 0);
        EXPECT_EQ(a.usage(1), 10000);
        view.unmap_guts();
        EXPECT_EQ(a.usage(1), 0);
        ASSERT_NE(view.map(fd, 100, path.c_str()), nullptr);
        EXPECT_EQ(a.usage(1), 100);
    }
    EXPECT_EQ(a.usage(0), 0);
    EXPECT_EQ(a.usage(1), 0);
    ::close(fd);
}

TEST(CountedBuffers, BuffersWithoutAnAccountChargeNothing) {
    is_allocation_context context;
    norva_ref_ptr<is_memory_buffer_class> out;
    ASSERT_EQ(is_allocate_memory_buffer(500, context, 2, out), 0);
    EXPECT_EQ(out->size(), 500u);
    const int32_t other = 1;
    out->set_budget(&other);
    EXPECT_EQ(out->budget_index(), 1);
}

TEST(CountedBuffers, TwoThreadsChargeGrowMoveAndReleaseToZero) {
    account a;
    const int rounds = 300;
    auto worker = [&a](int32_t home) {
        is_allocation_context context(home, a.count.get());
        const int32_t away = 1 - home;
        for (int i = 0; i < rounds; ++i) {
            norva_ref_ptr<is_memory_buffer_class> out;
            if (is_allocate_memory_buffer(1000, context, i % 4, out) != 0) return;
            auto* block = static_cast<is_counted_mmap_storage_class*>(out.get());
            if (!block->realloc(4000)) return;
            out->set_budget(&away);
        }
    };
    std::thread t0(worker, 0), t1(worker, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(a.usage(0), 0);
    EXPECT_EQ(a.usage(1), 0);
    // Thread 0 adds 1,000 and then 4,000 to budget 0 each round; thread 1
    // only moves its blocks there and frees them.
    EXPECT_EQ(a.count->get_added_bytes(), rounds * 5000);
}

// Released blocks come back to the next buffer of their size with the charge
// following the holder exactly: nothing is charged while the pool keeps a
// block, and a block a buffer holds is never handed out again.
TEST(CountedBuffers, AReleasedBlockServesTheNextBufferWhileTheChargeStaysExact) {
    account a;
    a.count->set_budgets(1 << 20, 1 << 20);
    is_release_kept_blocks();
    const uint32_t n = 100000;
    is_allocation_context context(1, a.count.get());
    norva_ref_ptr<is_memory_buffer_class> first;
    ASSERT_EQ(is_allocate_memory_buffer(n, context, 0, first), 0);
    void* const block = first->data();
    std::memset(block, 0xAB, n);
    EXPECT_EQ(a.usage(1), static_cast<int32_t>(n));
    first.release();
    EXPECT_EQ(a.usage(1), 0);
    EXPECT_EQ(norva_block_pool().kept_blocks(), 1u);

    struct ask {
        int32_t contents;
        bool same_block;
        bool zeros;
    };
    // Each buffer is held while the next is asked for.
    const ask asks[] = {
        {IS_BUFFER_CLEARED, true, true},  // the kept block, cleared as fresh pages are
        {IS_BUFFER_CLEARED, false, true},
        {IS_BUFFER_OVERWRITTEN, false, true},  // nothing kept: fresh pages
    };
    std::vector<norva_ref_ptr<is_memory_buffer_class>> held;
    int32_t charged = 0;
    for (const ask& k : asks) {
        norva_ref_ptr<is_memory_buffer_class> b;
        ASSERT_EQ(is_allocate_memory_buffer(n, context, 0, b, k.contents), 0);
        EXPECT_EQ(b->data() == block, k.same_block);
        EXPECT_EQ(b->size(), n);
        const auto* bytes = static_cast<const unsigned char*>(b->data());
        EXPECT_EQ(bytes[0] == 0 && bytes[n / 2] == 0 && bytes[n - 1] == 0, k.zeros);
        std::memset(b->data(), 0xCD, n);
        charged += static_cast<int32_t>(n);
        EXPECT_EQ(a.usage(1), charged);
        held.push_back(b);
    }
    held.clear();
    EXPECT_EQ(a.usage(1), 0);
    EXPECT_EQ(norva_block_pool().kept_blocks(), 3u);
    // A buffer that writes every byte may take a kept block as it is.
    norva_ref_ptr<is_memory_buffer_class> overwritten;
    ASSERT_EQ(is_allocate_memory_buffer(n, context, 0, overwritten, IS_BUFFER_OVERWRITTEN), 0);
    EXPECT_EQ(static_cast<const unsigned char*>(overwritten->data())[0], 0xCD);
    EXPECT_EQ(a.usage(1), static_cast<int32_t>(n));
    overwritten.release();
    // Growing through realloc gives the old block back and zeros past the
    // old bytes.
    is_counted_mmap_storage_class grown(context);
    ASSERT_NE(grown.malloc(n), nullptr);
    std::memset(grown.data(), 0x11, n);
    ASSERT_NE(grown.malloc(n / 2), nullptr);
    std::memset(grown.data(), 0x22, n / 2);
    ASSERT_NE(grown.realloc(n), nullptr);
    const auto* bytes = static_cast<const unsigned char*>(grown.data());
    EXPECT_EQ(bytes[n / 2 - 1], 0x22);
    EXPECT_EQ(bytes[n / 2], 0);
    EXPECT_EQ(bytes[n - 1], 0);
    EXPECT_EQ(a.usage(1), static_cast<int32_t>(n));
    grown.free_guts();
    EXPECT_EQ(a.usage(1), 0);
    is_release_kept_blocks();
    EXPECT_EQ(norva_block_pool().kept_blocks(), 0u);
    EXPECT_EQ(norva_block_pool().kept_bytes(), 0u);
}

// A budget without room for a released block wants its pages back: the
// block goes to the system, not to the pool.
TEST(CountedBuffers, ABudgetWithoutRoomReleasesTheBlockInsteadOfKeepingIt) {
    account a;
    is_release_kept_blocks();
    struct limits {
        int32_t returned_limit;
        int32_t other_held;  // bytes another buffer of the budget holds
        uint32_t kept;
    };
    const limits cases[] = {
        {50000, 0, 1},      // exactly room for it
        {49999, 0, 0},      // one byte short
        {80000, 40000, 0},  // room taken by another buffer
        {0, 0, 0},          // no budget at all
    };
    for (const limits& c : cases) {
        a.count->set_budgets(0, c.returned_limit);
        is_allocation_context context(1, a.count.get());
        norva_ref_ptr<is_memory_buffer_class> other, b;
        if (c.other_held) ASSERT_EQ(is_allocate_memory_buffer(static_cast<uint32_t>(c.other_held), context, 0, other), 0);
        ASSERT_EQ(is_allocate_memory_buffer(50000, context, 0, b), 0);
        b.release();
        EXPECT_EQ(norva_block_pool().kept_blocks(), c.kept) << c.returned_limit;
        EXPECT_EQ(a.usage(1), c.other_held);
        other.release();
        is_release_kept_blocks();
    }
    EXPECT_EQ(a.usage(1), 0);
}

}  // namespace
