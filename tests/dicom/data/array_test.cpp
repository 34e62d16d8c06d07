/*
 * Exercises the typed DICOM arrays: where their bytes live (inline, on the heap or in mapped
 * memory), how resizing carries content between those places, and what a bad index or a failed
 * allocation yields. An invalid index never fails outright; it gives a reference to a spare
 * element reading 42 and logs a line. The steps of a test build on one another, because each
 * resize starts from the storage the previous one left.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dicom/data/dicom_array.h"
#include "tests/support/log_capture.h"

namespace {

TEST(DicomCharArray, InlineAndHeapStorage) {
    dicom_char_array_class a(4);
    ASSERT_EQ(a.length(), 4u);
    EXPECT_FALSE(a.on_heap());
    for (int i = 0; i < 4; ++i) a[i] = static_cast<unsigned char>(10 + i);
    ASSERT_EQ(a.resize(12), 0);
    EXPECT_TRUE(a.on_heap());
    EXPECT_EQ(a.size(), 12u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], 10 + i);
    for (int i = 4; i < 12; ++i) a[i] = static_cast<unsigned char>(10 + i);
    // Shrinking from 12 to 6 moves the bytes from the heap back inline, so they must be copied
    // before the block goes.
    ASSERT_EQ(a.resize(6), 0);
    EXPECT_FALSE(a.on_heap());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], 10 + i);
    ASSERT_EQ(a.resize(20), 0);  // back to the heap from inline
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], 10 + i);
    ASSERT_EQ(a.resize(0), 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.length(), 0u);

    const char ten[] = "0123456789";
    ASSERT_EQ(a.assign(ten, 10), 0);
    // The arguments are source, count and offset. The array ends where the written bytes end, so
    // two bytes at offset 4 cut the ten down to 6.
    ASSERT_EQ(a.assign_at("ab", 2, 4), 0);
    ASSERT_EQ(a.length(), 6u);
    EXPECT_EQ(std::memcmp(a.data(), "0123ab", 6), 0);
    ASSERT_EQ(a.assign_at("xyz", 3, 12), 0);  // past the end: grows
    EXPECT_EQ(a.length(), 15u);
    EXPECT_EQ(std::memcmp(a.data() + 12, "xyz", 3), 0);
    // 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and look like a tiny array.
    EXPECT_EQ(a.assign_at("x", 1, 0xFFFFFFFFu), -1);  // end beyond 4 GiB
}

TEST(DicomArrays, InvalidIndicesYieldTheJunkElement) {
    rq_log_capture cap(3);
    dicom_char_array_class c(3);
    c[0] = 1;
    unsigned char& j = c[3];
    EXPECT_EQ(j, 42);
    j = 99;  // the junk belongs to the array, not to its data
    // The spare element reads 42 again although 99 was just stored in it, so each bad access
    // resets it.
    EXPECT_EQ(c[-1], 42);
    EXPECT_EQ(c[0], 1);
    EXPECT_TRUE(cap.contains("dicom_char_array_class::operator[]: outside of bounds of array, returning junk."));

    // The first argument is the count and the second the byte order; an order of 3 reads back as
    // 2.
    dicom_short_array_class s(2u, 3);
    EXPECT_EQ(s.get_byte_order(), 2);
    EXPECT_EQ(s[2], 42);
    EXPECT_TRUE(cap.contains("dicom_short_array_class::operator[]: outside of bounds of array, returning junk."));

    cap.clear();
    dicom_long_array_class l(5u, 1);
    EXPECT_EQ(l.get_byte_order(), 1);
    EXPECT_EQ(l[5], 42u);
    EXPECT_TRUE(cap.contains("dicom_long_array_class::operator[]: outside of bounds of array."));
    ASSERT_EQ(l.resize(0), 0);
    EXPECT_EQ(l[0], 42u);

    dicom_double_array_class d(1u, 2);
    d[0] = 1.5;
    EXPECT_EQ(d[-1], 42.0);
    EXPECT_EQ(d[0], 1.5);
    dicom_float_array_class f(2);
    EXPECT_EQ(f[0], 42.0f);
    EXPECT_TRUE(cap.contains("dicom_float_array_class::operator[]: outside of bounds of array."));
}

TEST(DicomArrays, FailedResizeKeepsTheCountButNoData) {
    rq_log_capture cap(3);
    dicom_long_array_class l(2);
    // More than 4 GiB of elements cannot be held.
    EXPECT_EQ(l.resize(0x40000001u), -1);
    // 0x40000001 four-byte elements need 0x100000004 bytes, which would wrap to 4 in 32 bits. The
    // refused count stays, so index 5 passes the bounds check and must be caught by the no-data
    // check.
    EXPECT_EQ(l.count(), 0x40000001u);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l[5], 42u);
    EXPECT_TRUE(cap.contains("dicom_long_array_class::malloc: Error allocating memory."));
    EXPECT_TRUE(cap.contains("dicom_long_array_class::operator[]: no data in array, returning junk."));
    ASSERT_EQ(l.resize(3), 0);
    l[2] = 7;
    EXPECT_EQ(l[2], 7u);

    const uint16_t src[3] = {1, 2, 0xFFFF};
    dicom_short_array_class s(2);
    ASSERT_EQ(s.assign(src, 3), 0);
    EXPECT_EQ(s.count(), 3u);
    EXPECT_EQ(s.byte_size(), 6u);
    EXPECT_EQ(s[2], 0xFFFF);
}

}  // namespace

namespace {

TEST(DicomArrays, MappedMemory) {
    dicom_char_array_class held;
    held.assign("abc", 3);
    held.use_mapped_memory();  // already holds bytes: stays inline
    EXPECT_FALSE(held.is_mapped());
    EXPECT_EQ(held[2], 'c');

    dicom_char_array_class m;
    m.use_mapped_memory();
    ASSERT_TRUE(m.is_mapped());
    ASSERT_EQ(m.resize(5000), 0);
    for (int i = 0; i < 5000; ++i) m[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(m.resize(70000), 0);  // moves to a larger block, keeping the bytes
    EXPECT_EQ(m[4999], static_cast<unsigned char>(4999));
    // Unlike a heap array, a mapped one does not go inline when it shrinks.
    ASSERT_EQ(m.resize(4), 0);  // small sizes stay mapped
    EXPECT_TRUE(m.is_mapped());
    EXPECT_EQ(m[3], 3);
    ASSERT_EQ(m.resize(0), 0);
    EXPECT_EQ(m.data(), nullptr);

    dicom_short_array_class s;
    s.use_mapped_memory();
    ASSERT_EQ(s.resize(3), 0);
    s[2] = 0xBEEF;
    ASSERT_EQ(s.resize(30000), 0);
    EXPECT_EQ(s[2], 0xBEEF);
    EXPECT_EQ(s.byte_size(), 60000u);
}

}  // namespace
