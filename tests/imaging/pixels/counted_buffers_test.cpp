// Counted pixel buffers charge exactly what they hold to their budget, from
// allocation or mapping to freeing, unmapping or destruction.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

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

}  // namespace
