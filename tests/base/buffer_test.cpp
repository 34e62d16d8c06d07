#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "base/norva_buffer.h"
#include "tests/support/sanitizer.h"

namespace {

// The buffers below fail with null although the new-handler is in place:
// their allocation never reaches it.
TEST(OwnedBuffer, AllocationGivesNullInsteadOfThrowing) {
    auto zeroed = norva_alloc_buffer<int32_t>(64, true);
    ASSERT_TRUE(zeroed);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
    // A count whose byte size wraps, and one beyond any object's size.
    EXPECT_FALSE(norva_alloc_buffer<int64_t>(std::numeric_limits<size_t>::max() / 4));
    EXPECT_FALSE(norva_alloc_buffer<char>(std::numeric_limits<size_t>::max() - 4096));
    EXPECT_FALSE(norva_alloc_buffer<int16_t>(static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max())));
    // Nothing asked for still gives a block to free.
    EXPECT_TRUE(norva_alloc_buffer<char>(0));
    // Ownership moves out whole; the released block is the caller's to free.
    auto moved = std::move(zeroed);
    EXPECT_FALSE(zeroed);
    int32_t* raw = moved.release();
    norva_buffer_ptr<int32_t[]> again(raw);
    EXPECT_EQ(again.get(), raw);
}

// Plain new that finds no memory ends the program with one log line. The
// handler is in place from the trace log's start; the address sanitizer's
// allocator reports its own failures without it, so there it is called as
// the library would call it. The thread sanitizer's allocator does the same.
TEST(OutOfMemoryDeathTest, PlainNewEndsTheProgramWithALogLine) {
    ASSERT_NE(std::get_new_handler(), nullptr);
    EXPECT_DEATH(std::get_new_handler()(), "E .*norva_out_of_memory: out of memory, ending the program");
#if !defined(RQ_UNDER_ASAN) && !defined(RQ_UNDER_TSAN)
    EXPECT_DEATH(
        {
            volatile size_t huge = std::numeric_limits<size_t>::max() / 2;
            char* volatile kept = new char[huge];
            delete[] kept;
        },
        "norva_out_of_memory: out of memory, ending the program");
#endif
}

}  // namespace
