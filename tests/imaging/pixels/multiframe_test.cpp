// Multi-frame buffers: portions cut from counts or from another object,
// frame lookups, filling with the age order and eviction of the oldest.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "imaging/pixels/is_counted_buffers.h"
#include "imaging/pixels/multiframe_pixel_data.h"
#include "tests/support/log_capture.h"

namespace {

// A by-value snapshot of one portion, so whole portion lists compare with a single EXPECT_EQ. The
// buffer is reduced to whether there is one; tests that care which buffer it is compare the
// pointers themselves.
struct portion_view {
    int32_t first;
    int32_t count;
    int32_t age;
    bool filled;
    bool operator==(const portion_view& o) const {
        return first == o.first && count == o.count && age == o.age && filled == o.filled;
    }
};

// gtest prints mismatched values through this operator, so a failed list comparison shows readable
// portions instead of raw bytes.
std::ostream& operator<<(std::ostream& s, const portion_view& p) {
    return s << "(" << p.first << ", " << p.count << ", age " << p.age << (p.filled ? ", filled)" : ")");
}

// Walks the portions by index, so entry i of the result describes portion i. The result is a copy
// and does not follow later changes to the object.
std::vector<portion_view> portions(const multiframe_pixel_data_class& m) {
    std::vector<portion_view> out;
    for (int32_t i = 0; i < m.portion_count(); ++i) {
        auto p = m.get_buffer_portion_by_index(i);
        out.push_back({p->first_frame, p->frame_count, p->age, static_cast<bool>(p->buffer)});
    }
    return out;
}

// The result is in portion order, not age order: {1, 2, 0, 3} says that portion 2 is the youngest,
// age 0, and portion 3 the oldest.
std::vector<int32_t> ages(const multiframe_pixel_data_class& m) {
    std::vector<int32_t> out;
    for (const auto& p : portions(m)) out.push_back(p.age);
    return out;
}

// A plain heap block of n bytes.
norva_ref_ptr<base_memory_class> block(uint32_t n) {
    // The raw pointer is handed to a ref pointer on return. Callers often pass block(n).get()
    // straight into a setter, where the temporary dies at the end of that statement, so the
    // portion has to hold a reference of its own by then.
    auto* b = new malloc_memory_class();
    b->malloc(n);
    return norva_ref_ptr<base_memory_class>(b);
}

// Portions hold limit / bytes whole frames, at least one. In the first case 3500 / 1000 gives 3,
// so 10 frames fall into 3, 3, 3 and a last portion of 1, with ages starting equal to the index.
TEST(MultiframePixelData, CountsCutPortionsOfAtMostTheLimit) {
    struct cut {
        int32_t frames, bytes, limit;
        std::vector<portion_view> want;
    };
    const cut cases[] = {
        {10, 1000, 3500, {{0, 3, 0, false}, {3, 3, 1, false}, {6, 3, 2, false}, {9, 1, 3, false}}},
        // A limit below one frame still gives one frame a portion.
        {3, 1000, 10, {{0, 1, 0, false}, {1, 1, 1, false}, {2, 1, 2, false}}},
        // More room than frames: one portion.
        {4, 10, 1000000, {{0, 4, 0, false}}},
        // Bytes per frame 0 is taken as 100: 250 / 100 = 2 frames a portion.
        {5, 0, 250, {{0, 2, 0, false}, {2, 2, 1, false}, {4, 1, 2, false}}},
        // No frames is taken as one.
        {0, 10, 100, {{0, 1, 0, false}}},
    };
    for (const cut& c : cases) {
        // The capture has to exist before the constructor runs, because the messages checked below
        // are logged while the object is being built.
        rq_log_capture log;
        multiframe_pixel_data_class m(c.frames, c.bytes, c.limit);
        EXPECT_EQ(portions(m), c.want) << c.frames << " x " << c.bytes << " in " << c.limit;
        // Only the row with 0 bytes per frame gets here. The replacement value 100 must also be
        // what the object reports afterwards, not just what the cut was made with.
        if (c.bytes < 1) {
            EXPECT_EQ(m.bytes_per_frame(), 100);
            EXPECT_TRUE(rq_logged(log, 'E', "multiframe_pixel_data_class constructor: ERROR: bytes per frame of 0 is "
                                            "illegal.  Setting to 100, which is obviously WRONG.  You may have "
                                            "troubles later!!!!"));
        }
        if (c.frames < 1) {
            EXPECT_EQ(m.total_frames(), 1);
            EXPECT_TRUE(rq_logged(log, 'E', "multiframe_pixel_data_class constructor: ERROR: total_number_of_frames "
                                            "given as 0 is illegal.  Setting to 1, but you may have troubles later."));
        }
    }
}

// The source gets 2097152 / 524288 = 4 frames a portion, so 100 frames make 25 portions. The other
// object has room for 1000 frames in its limit and so stays in one piece, which leaves the
// splitting to repartition.
TEST(MultiframePixelData, RepartitionModesCutTheSourcesPortions) {
    multiframe_pixel_data_class source(100, 524288, 2097152);
    ASSERT_EQ(source.portion_count(), 25);
    multiframe_pixel_data_class whole(100, 1000, 1000000);
    ASSERT_EQ(whole.portion_count(), 1);

    // Mode 1 over one portion of 100 frames: h = 26, g = 4, 25 portions of 4.
    auto split = multiframe_pixel_data_class::repartition(whole, 524288, 1, 2097152);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->portion_count(), 25);
    // The new frame size is kept along with the new cut, so later size checks would go by 524288
    // and not by the 1000 of the source.
    EXPECT_EQ(split->bytes_per_frame(), 524288);
    const auto cut = portions(*split);
    for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(cut[i], (portion_view{4 * i, 4, i, false})) << i;

    // Mode 1 with smaller frames than the source keeps each portion whole.
    auto smaller = multiframe_pixel_data_class::repartition(source, 1000, 1, 2097152);
    // Four frames of 1000 bytes are far below the limit, so each of the 25 source portions stays
    // as it is; portions are split here but neighbours are not merged.
    EXPECT_EQ(smaller->portion_count(), 25);
    // An uneven split leaves a shorter last portion: c = 10, h = 3, g = 4.
    multiframe_pixel_data_class ten(10, 100, 100000);
    // Ten frames of 500 bytes are 5000 bytes. The limit of 2000 goes into that twice, one more
    // makes 3 pieces, and 10 frames over 3 pieces rounds up to 4 frames each: 4, 4 and 2.
    auto uneven = multiframe_pixel_data_class::repartition(ten, 500, 1, 2000);
    EXPECT_EQ(portions(*uneven), (std::vector<portion_view>{{0, 4, 0, false}, {4, 4, 1, false}, {8, 2, 2, false}}));

    // Modes 0 and 2 keep the portions; 0 takes the new bytes per frame.
    for (int32_t mode : {0, 2}) {
        auto kept = multiframe_pixel_data_class::repartition(ten, 777, mode, 2097152);
        EXPECT_EQ(portions(*kept), portions(ten)) << mode;
        // Mode 2 ignores the 777 passed in and keeps the 100 bytes per frame of the source.
        EXPECT_EQ(kept->bytes_per_frame(), mode == 0 ? 777 : 100) << mode;
    }
    // Mode 3: a portion a frame, ages in order.
    auto single = multiframe_pixel_data_class::repartition(ten, 50, 3, 2097152);
    // The limit has no say in this mode: all ten frames would fit in one portion, yet each gets
    // its own.
    ASSERT_EQ(single->portion_count(), 10);
    EXPECT_EQ(portions(*single)[9], (portion_view{9, 1, 9, false}));

    rq_log_capture log;
    // An unknown mode still returns an object, not null. It has no portions, so a caller has to
    // look at the portion count or the log to notice.
    auto unknown = multiframe_pixel_data_class::repartition(ten, 50, 4, 2097152);
    EXPECT_EQ(unknown->portion_count(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', "multiframe_pixel_data_class constructor: unknown multiframe_constructor_enum.  "
                                    "Object NOT CONSTRUCTED PROPERLY 4"));
    // A limit of 0 would divide by zero: it gives one frame a portion.
    auto no_limit = multiframe_pixel_data_class::repartition(ten, 500, 1, 0);
    // The 500 bytes of one frame exceed the limit of 0, so the smallest possible cut is used, ten
    // portions for ten frames.
    EXPECT_EQ(no_limit->portion_count(), 10);
}

// The limit gives portions of 3, 3, 3 and 1 frames, all empty at first. Filling with the flag set
// makes a portion age 0 and moves up only those that were younger than it; eviction then takes the
// filled portion with the highest age.
TEST(MultiframePixelData, FillingMakesThePortionYoungestAndEvictionDropsTheOldest) {
    multiframe_pixel_data_class m(10, 1000, 3500);
    ASSERT_EQ(ages(m), (std::vector<int32_t>{0, 1, 2, 3}));
    // Portion 2 had age 2, so portions 0 and 1 go from 0 and 1 to 1 and 2, while portion 3 was
    // already older and keeps age 3.
    ASSERT_EQ(m.set_buffer_data(2, block(3000).get(), 1), 0);
    EXPECT_EQ(ages(m), (std::vector<int32_t>{1, 2, 0, 3}));
    // Without the flag the ages stay.
    ASSERT_EQ(m.set_buffer_data(0, block(3000).get(), 0), 0);
    ASSERT_EQ(m.set_buffer_data(1, block(3000).get(), 0), 0);
    // Frame 9 is alone in portion 3, so 1000 bytes are enough there where the other portions need
    // 3000.
    ASSERT_EQ(m.set_buffer_data_by_frame(9, block(1000).get(), 0), 0);
    EXPECT_EQ(ages(m), (std::vector<int32_t>{1, 2, 0, 3}));

    int64_t total = 0;
    int32_t filled = 0;
    m.get_filled_buffer_stats(total, filled);
    // Three portions of 3000 bytes and one of 1000.
    EXPECT_EQ(total, 10000);
    EXPECT_EQ(filled, 4);

    norva_log_parse_level("is_log.debug");
    rq_log_capture log;
    // The eviction messages are debug lines. The level is set once more after the capture is made,
    // so that debug is in force when they are logged.
    norva_log_parse_level("is_log.debug");
    int32_t index = -1, left = -1;
    uint32_t freed = 0;
    // All four portions are filled, and portion 3 has the highest age, 3. Its single frame
    // explains the 1000 bytes freed.
    ASSERT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 1), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(freed, 1000u);
    EXPECT_EQ(left, 3);
    EXPECT_TRUE(rq_logged(log, 'D',
                          "multiframe_pixel_data_class::destroy_least_recently_used_buffer: deleted buffer index 3.  "
                          "There are 3 filled buffers left"))
        << log.text();
    // Then portion 1 (age 2), then portion 0 (age 1); the last one stays with keep-one.
    ASSERT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 1), 0);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 1), 0);
    EXPECT_EQ(index, 0);
    // Only portion 2 is still filled, and the last argument of 1 protects it: the call returns -1
    // and logs why.
    EXPECT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'D',
                          "multiframe_pixel_data_class::destroy_least_recently_used_buffer: only 1 found.  Not "
                          "destroying any buffers."));
    // Frame 6 is the first frame of portion 2, so this shows that the refused eviction left the
    // buffer in place.
    EXPECT_EQ(m.get_buffer_exists_for_frame(6), 1);
    // With 0 as the last argument even the last filled portion may go. The next call then finds
    // nothing to evict and returns -1 as well.
    ASSERT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 0), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 0), -1);
    // The ages stay a permutation through eviction.
    EXPECT_EQ(ages(m), (std::vector<int32_t>{1, 2, 0, 3}));
    // The level outlives this test, so it is set to error here for the tests that run after it in
    // the same process.
    norva_log_parse_level("is_log.error");
}

TEST(MultiframePixelData, KeepOneLeavesASingleFilledPortion) {
    multiframe_pixel_data_class m(10, 1000, 3500);
    ASSERT_EQ(m.set_buffer_data(0, block(3000).get(), 1), 0);
    int32_t index = -1, left = -1;
    // Starts at a value other than 0, so that the check below proves the refused call itself wrote
    // 0.
    uint32_t freed = 7;
    EXPECT_EQ(m.destroy_least_recently_used_buffer(index, freed, left, 1), -1);
    EXPECT_EQ(freed, 0u);
    EXPECT_EQ(m.get_buffer_exists_for_frame(0), 1);
}

// Each refused call returns -1 and logs its reason. The flag is 1 in all of them, so a refusal
// that had already touched the age order would show up in the check of the ages.
TEST(MultiframePixelData, SettingRefusesNullShortAndOutOfRangeBuffersAndAcceptsLargerOnes) {
    multiframe_pixel_data_class m(10, 1000, 3500);
    rq_log_capture log;
    EXPECT_EQ(m.set_buffer_data(0, nullptr, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::set_buffer_data: input pixel data is NULL.  Not changing "
                          "buffer data"));
    EXPECT_EQ(m.set_buffer_data(4, block(3000).get(), 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::set_buffer_data: buffer number 4 is outside the range of 0 to "
                          "3 for this image"));
    // One byte short of 3 frames x 1000 bytes. The size is measured against the frames in the
    // portion, not against the limit of 3500.
    EXPECT_EQ(m.set_buffer_data(1, block(2999).get(), 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::set_buffer_data: Size too small.  Input pixel data with bytes "
                          "are 2999 when the class expected 3000 bytes for 3 image frames.  ERROR, Not setting "
                          "buffer."));
    // After three refusals the ages are still those from construction.
    EXPECT_EQ(ages(m), (std::vector<int32_t>{0, 1, 2, 3}));
    // One byte too many is accepted, so the needed size is a minimum and not an exact match. Frame
    // 4 lies in portion 1, which covers frames 3 to 5.
    EXPECT_EQ(m.set_buffer_data(1, block(3001).get(), 1), 0);
    EXPECT_EQ(m.get_buffer_exists_for_frame(4), 1);
    EXPECT_EQ(m.set_buffer_data_by_frame(-1, block(3000).get(), 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::set_buffer_data_by_frame: couldn't get buffer info for frame "
                          "-1"));
}

// Only portion 1, frames 3 to 5, is filled. The lookups differ in how strict they are about the
// frame number, and callers can't swap one for another without regard to that.
TEST(MultiframePixelData, FrameLookupsFindThePortionAndCheckTheRange) {
    multiframe_pixel_data_class m(10, 1000, 3500);
    auto filled = block(3000);
    ASSERT_EQ(m.set_buffer_data(1, filled.get(), 1), 0);
    rq_log_capture log;

    int32_t index = -1;
    EXPECT_EQ(m.get_buffer_number_for_frame(5, index), 0);
    EXPECT_EQ(index, 1);
    // No upper bound: past the last frame is the last portion.
    EXPECT_EQ(m.get_buffer_number_for_frame(50, index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(m.get_buffer_number_for_frame(-1, index), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::get_buffer_number_for_frame: ERROR.  couldn't find correct "
                          "buffer in list for frame -1"));
    EXPECT_EQ(m.get_buffer_portion(7)->first_frame, 6);
    // Four portions have indexes 0 to 3, so 4 is one past the end and gives a null result together
    // with a logged error.
    EXPECT_FALSE(m.get_buffer_portion_by_index(4));
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::get_buffer_portion: internal class ERROR.  couldn't find "
                          "correct buffer in list"));

    int32_t in_portion = -1, count = -1, first = -1;
    // Starts out non-null, so that the call has to replace it and the later failing call has to
    // clear it.
    norva_ref_ptr<base_memory_class> buffer = block(1);
    EXPECT_EQ(m.get_multiframe_buffer(5, in_portion, count, buffer), 0);
    EXPECT_EQ(buffer.get(), filled.get());
    // Frame 5 minus first frame 3 gives position 2 inside the portion.
    EXPECT_EQ(in_portion, 2);
    EXPECT_EQ(count, 3);
    // An empty portion: -1 without a message, index and count set.
    log.clear();
    // Portion 2 starts at frame 6, so frame 7 is at position 1 of 3. Those two are filled in even
    // though the result is -1, and the empty log tells a portion not yet filled from a bad frame
    // number.
    EXPECT_EQ(m.get_multiframe_buffer(7, in_portion, count, buffer), -1);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(in_portion, 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(log.text(), "");
    // Here the upper bound is checked, unlike in get_buffer_number_for_frame, which answers for
    // frame 50.
    EXPECT_EQ(m.get_multiframe_buffer(10, in_portion, count, buffer), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::get_multiframe_buffer: frame number 10 is outside the range "
                          "of 0 to 9 for this image"));
    // Succeeds although portion 3 has no buffer: the layout is known without the pixels.
    EXPECT_EQ(m.get_multiframe_buffer_info_by_frame(9, in_portion, first, count), 0);
    EXPECT_EQ(in_portion, 0);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m.get_multiframe_buffer_info_by_frame(-2, in_portion, first, count), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "multiframe_pixel_data_class::get_multiframe_buffer_info_by_frame: frame number -2 is "
                          "outside the range of 0 to 9 for this image"));
    EXPECT_EQ(m.get_buffer_exists_for_frame(3), 1);
    EXPECT_EQ(m.get_buffer_exists_for_frame(0), 0);
    // A frame out of range is answered with 0, just like an empty portion, and not with -1.
    EXPECT_EQ(m.get_buffer_exists_for_frame(10), 0);
}

TEST(MultiframePixelData, CopiesShareBuffersAndBudgetMovesReachCountedBuffers) {
    norva_ref_ptr<is_memory_count_class> count(new is_memory_count_class());
    // The first argument picks the slot of the counter that is charged: 0 here, 1 for the copy
    // further down.
    is_allocation_context originals(0, count.get());
    multiframe_pixel_data_class m(10, 1000, 3500);
    norva_ref_ptr<is_memory_buffer_class> counted;
    ASSERT_EQ(is_allocate_memory_buffer(3000, originals, 0, counted), 0);
    ASSERT_EQ(m.set_buffer_data(0, counted.get(), 1), 0);
    ASSERT_EQ(m.set_buffer_data(3, block(1000).get(), 1), 0);
    // Drops the reference of the test, so that from here only the portions keep the counted buffer
    // alive and the final usage check depends on them alone.
    counted.release();

    auto copy = multiframe_pixel_data_class::copy(m);
    ASSERT_TRUE(copy);
    EXPECT_EQ(portions(*copy), portions(m));
    // Same pointer, not just equal contents: a copy shares the pixels with its source.
    EXPECT_EQ(copy->get_buffer_portion(0)->buffer.get(), m.get_buffer_portion(0)->buffer.get());

    // Only the counted buffer carries a charge to move.
    copy->set_budget(is_allocation_context(1, count.get()));
    EXPECT_EQ(count->get_usage(0), 0);
    EXPECT_EQ(count->get_usage(1), 3000);
    // A move is not a new allocation, so the total of added bytes stays at 3000.
    EXPECT_EQ(count->get_added_bytes(), 3000);
    copy.release();
    EXPECT_EQ(count->get_usage(1), 3000);  // the source still holds it
    // The lookup gives access to the portion itself, so this empties portion 0 of the source. That
    // was the last reference, and the charge goes with it.
    m.get_buffer_portion(0)->buffer.release();
    EXPECT_EQ(count->get_usage(1), 0);
}

// Frames filled by another thread: a reader of one frame waits for it
// alone, a reader of the portion for all of them; a frame that failed is not
// there, and the portion it is in counts as empty for whole reads. Copies
// and refills carry or drop what is pending.
TEST(MultiframePixelData, PendingFramesAreWaitedForByWhatReadsThem) {
    multiframe_pixel_data_class m(8, 100, 400);
    // Tracks the 4 frames of one portion, since 400 / 100 puts frames 0 to 3 in portion 0. The
    // numbers given to frame_done are positions within the portion.
    norva_ref_ptr<portion_frames_pending_class> pending(new portion_frames_pending_class(4));
    pending->frame_done(1, true);
    ASSERT_EQ(m.set_buffer_data_by_frame(1, block(400).get(), 1, pending.get()), 0);
    auto copy = multiframe_pixel_data_class::copy(m);
    // The copy shares the same pending object, so a frame finished later is seen through both.
    EXPECT_EQ(copy->get_buffer_portion(2)->pending.get(), pending.get());

    int32_t index = 0, count = 0;
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<portion_frames_pending_class> carried;
    // Frame 1 is already done, so this must return at once. The thread that finishes the others
    // has not started yet, and waiting for the whole portion here would never end.
    EXPECT_EQ(m.get_frame_buffer(1, index, count, buffer, &carried), 0);
    EXPECT_EQ(carried.get(), pending.get());
    EXPECT_EQ(index, 1);
    // The lambda captures the ref pointer by value, so the thread holds its own reference to the
    // pending object.
    std::thread filler([pending] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pending->frame_done(0, true);
        pending->frame_done(3, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pending->frame_done(2, false);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m.get_buffer_exists_for_frame(3), 1);
    // Frame 3 is finished after about 20 ms. The clock starts slightly after the thread does, so
    // the bound is 15 to leave slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
    // A read of the whole portion waits for frame 2 as well, about 20 ms more. That frame fails,
    // so the result is -1 with no buffer although the other three are good.
    EXPECT_EQ(m.get_multiframe_buffer(0, index, count, buffer), -1);
    EXPECT_FALSE(buffer);
    filler.join();
    EXPECT_EQ(m.get_buffer_exists_for_frame(2), 0);
    // A read of a single frame is judged by that frame alone, so frame 0 is still available in a
    // portion with a failed frame.
    EXPECT_EQ(copy->get_frame_buffer(0, index, count, buffer), 0);
    // The other portion is filled whole.
    EXPECT_EQ(m.get_buffer_exists_for_frame(5), 0);
    // A fresh buffer for the portion has nothing pending.
    ASSERT_EQ(m.set_buffer_data_by_frame(2, block(400).get(), 1), 0);
    EXPECT_EQ(m.get_multiframe_buffer(2, index, count, buffer), 0);
    EXPECT_FALSE(m.get_buffer_portion(2)->pending);
}

}  // namespace
