// The block pool hands a released block to the next taker of the same size in
// pages, never one still held, within its bounds, and gives all back on trim.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "base/norva_block_pool.h"
#include "tests/support/sanitizer.h"

#if defined(RQ_UNDER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

const uint32_t k_page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

TEST(BlockPool, AReleasedBlockGoesToTheNextTakerOfItsSizeInPagesOnly) {
    norva_block_pool_class pool(8, uint64_t(1) << 30);
    bool reused = true;
    void* first = pool.take(3 * k_page - 100, reused, "test");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(reused);
    EXPECT_TRUE(all_zero(first, 3 * k_page - 100));
    std::memset(first, 0x5A, 3 * k_page - 100);
    pool.give(first, 3 * k_page - 100, "test");
    EXPECT_EQ(pool.kept_blocks(), 1u);
    EXPECT_EQ(pool.kept_bytes(), 3u * k_page);

    struct ask {
        uint32_t n;
        bool reused;  // and the same block as the first
    };
    // Taken one after the other and all held: the kept block goes once, to
    // the first ask of the same size in pages.
    const ask asks[] = {
        {2 * k_page, false},      // smaller in pages
        {3 * k_page + 1, false},  // larger in pages
        {3 * k_page, true},       // same pages, other bytes
        {3 * k_page - 100, false},
    };
    std::vector<std::pair<void*, uint32_t>> held;
    for (const ask& a : asks) {
        void* p = pool.take(a.n, reused, "test");
        ASSERT_NE(p, nullptr) << a.n;
        EXPECT_EQ(reused, a.reused) << a.n;
        EXPECT_EQ(p == first, a.reused) << a.n;
        // A kept block holds its last owner's bytes; a fresh one zeros.
        EXPECT_EQ(static_cast<unsigned char*>(p)[0], a.reused ? 0x5A : 0) << a.n;
        std::memset(p, 1, a.n);
        held.emplace_back(p, a.n);
    }
    EXPECT_EQ(pool.kept_blocks(), 0u);
    std::set<void*> distinct;
    for (const auto& h : held) distinct.insert(h.first);
    EXPECT_EQ(distinct.size(), held.size());
    for (const auto& h : held) pool.give(h.first, h.second, "test");
    EXPECT_EQ(pool.kept_blocks(), 4u);
    EXPECT_EQ(pool.kept_bytes(), uint64_t(k_page) * (2 + 4 + 3 + 3));
}

TEST(BlockPool, KeepsNoMoreThanItsBoundsAndTrimsTheOldestFirst) {
    struct bounds {
        uint32_t per_size;
        uint64_t bytes;
        uint32_t kept_of_five;  // blocks of 2 pages given back one by one
    };
    const bounds cases[] = {
        {8, uint64_t(1) << 30, 5},
        {3, uint64_t(1) << 30, 3},
        {8, 7u * k_page, 3},  // 6 pages fit, 8 would not
        {0, uint64_t(1) << 30, 0},
    };
    for (const bounds& c : cases) {
        norva_block_pool_class pool(c.per_size, c.bytes);
        std::vector<void*> blocks;
        bool reused = false;
        for (int i = 0; i < 5; ++i) blocks.push_back(pool.take(2 * k_page, reused, "test"));
        for (void* b : blocks) pool.give(b, 2 * k_page, "test");
        EXPECT_EQ(pool.kept_blocks(), c.kept_of_five) << c.per_size << " " << c.bytes;
        EXPECT_EQ(pool.kept_bytes(), uint64_t(c.kept_of_five) * 2 * k_page);
    }

    norva_block_pool_class pool(8, uint64_t(1) << 30);
    bool reused = false;
    void* small = pool.take(k_page, reused, "test");
    void* large = pool.take(4 * k_page, reused, "test");
    void* newest = pool.take(k_page, reused, "test");
    pool.give(small, k_page, "test");
    pool.give(large, 4 * k_page, "test");
    pool.give(newest, k_page, "test");
    // Down to 5 pages: the oldest (one page) goes, the rest stay.
    pool.trim(5u * k_page);
    EXPECT_EQ(pool.kept_blocks(), 2u);
    EXPECT_EQ(pool.kept_bytes(), 5u * k_page);
    EXPECT_EQ(pool.take(k_page, reused, "test"), newest);
    EXPECT_TRUE(reused);
    pool.give(newest, k_page, "test");
    pool.trim(0);
    EXPECT_EQ(pool.kept_blocks(), 0u);
    EXPECT_EQ(pool.kept_bytes(), 0u);
    void* fresh = pool.take(4 * k_page, reused, "test");
    EXPECT_FALSE(reused);
    EXPECT_TRUE(all_zero(fresh, 4 * k_page));
    pool.give(fresh, 4 * k_page, "test");
}

// A held block goes back to the process's pool when its holder lets it go
// or takes another, and the next holder of that size gets it again; the
// pool keeps more than eight blocks of one size (a multi-frame image's
// portions) within its bytes.
TEST(BlockPool, HeldBlocksComeBackToTheProcesssPool) {
    norva_block_pool().trim(0);
    const uint32_t n = 3 * k_page + 5;
    uint8_t* first = nullptr;
    {
        norva_pool_block held;
        ASSERT_TRUE(held.take(n, "test"));
        EXPECT_EQ(held.size(), n);
        first = held.get();
        held.get()[n - 1] = 7;
    }
    EXPECT_EQ(norva_block_pool().kept_blocks(), 1u);
    norva_pool_block a, b;
    ASSERT_TRUE(a.take(n, "test"));
    EXPECT_EQ(a.get(), first);
    ASSERT_TRUE(b.take(k_page, "test"));
    a.swap(b);
    EXPECT_EQ(b.get(), first);
    EXPECT_EQ(a.size(), k_page);
    ASSERT_TRUE(b.take(k_page, "test"));
    EXPECT_EQ(norva_block_pool().kept_blocks(), 1u);
    a.reset();
    b.reset();
    EXPECT_FALSE(a.get());
    EXPECT_EQ(a.size(), 0u);

    std::vector<norva_pool_block> many(20);
    for (auto& m : many) ASSERT_TRUE(m.take(16 * k_page, "test"));
    many.clear();
    EXPECT_EQ(norva_block_pool().kept_blocks(), 23u);
    norva_block_pool().trim(0);
}

#if defined(RQ_UNDER_ASAN)
TEST(BlockPool, AKeptBlockIsOutOfBoundsUntilTakenAgain) {
    norva_block_pool_class pool(8, uint64_t(1) << 30);
    bool reused = false;
    auto* p = static_cast<char*>(pool.take(2 * k_page, reused, "test"));
    EXPECT_EQ(__asan_region_is_poisoned(p, 2 * k_page), nullptr);
    pool.give(p, 2 * k_page, "test");
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    EXPECT_TRUE(__asan_address_is_poisoned(p + 2 * k_page - 1));
    ASSERT_EQ(pool.take(2 * k_page, reused, "test"), p);
    EXPECT_EQ(__asan_region_is_poisoned(p, 2 * k_page), nullptr);
    pool.give(p, 2 * k_page, "test");
    // Released pages leave no marks behind for the next mapping there.
    pool.trim(0);
    void* again = pool.take(2 * k_page, reused, "test");
    EXPECT_EQ(__asan_region_is_poisoned(again, 2 * k_page), nullptr);
    pool.give(again, 2 * k_page, "test");
}
#endif

TEST(BlockPool, ThreadsNeverShareABlockTheyHold) {
    norva_block_pool_class pool(4, uint64_t(1) << 30);
    auto worker = [&pool](unsigned char mark, bool* clean) {
        for (int i = 0; i < 400; ++i) {
            const uint32_t n = (1 + (i % 3)) * k_page;
            bool reused = false;
            auto* p = static_cast<unsigned char*>(pool.take(n, reused, "test"));
            if (!p) {
                *clean = false;
                return;
            }
            std::memset(p, mark, n);
            std::this_thread::yield();
            for (uint32_t k = 0; k < n; k += 509)
                if (p[k] != mark) *clean = false;
            pool.give(p, n, "test");
        }
    };
    bool clean[4] = {true, true, true, true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(worker, static_cast<unsigned char>(t + 1), &clean[t]);
    for (auto& t : threads) t.join();
    for (bool c : clean) EXPECT_TRUE(c);
    EXPECT_LE(pool.kept_blocks(), 12u);
}

}  // namespace
