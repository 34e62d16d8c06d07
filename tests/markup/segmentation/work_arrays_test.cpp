// The work arrays: a row table over one block for each element type, and
// the sizes they refuse.
#include <gtest/gtest.h>

#include <cstdint>

#include "markup/segmentation/work_arrays.h"
#include "tests/support/log_capture.h"

namespace {

// Checks that the builders lay their rows end to end in one block and point a separate table at
// them. The helper takes the table a builder returned and the block it filled, compares each row's
// address with the offset worked out in bytes, then writes the last element and ties its end to
// the end of the block. Sizes below one or too large must give null and a log line.
template <class T>
void expect_rows(T** table, const malloc_memory_class& block, int32_t rows, int32_t columns) {
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(block.size(), static_cast<uint32_t>(rows) * columns * sizeof(T));
    for (int32_t i = 0; i < rows; ++i)
        EXPECT_EQ(reinterpret_cast<uint8_t*>(table[i]),
                  static_cast<uint8_t*>(block.data()) + static_cast<size_t>(i) * columns * sizeof(T))
            << "row " << i << " of " << sizeof(T) << "-byte elements";
    // Every element is addressable through its row; the last one ends the block.
    table[rows - 1][columns - 1] = T(7);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&table[rows - 1][columns - 1]) + sizeof(T),
              static_cast<uint8_t*>(block.data()) + block.size());
}

TEST(WorkArrays, RowIStartsIRowsOfElementsAfterTheBlockForEachType) {
    // Rows and columns differ so that a swap shows: row 1 must start at element 7, not 5.
    const int32_t rows = 5, columns = 7;
    malloc_memory_class b[6], t[6];
    expect_rows(make_2d_array_int8(b[0], t[0], rows, columns), b[0], rows, columns);
    expect_rows(make_2d_array_double(b[1], t[1], rows, columns), b[1], rows, columns);
    expect_rows(make_2d_array_int32(b[2], t[2], rows, columns), b[2], rows, columns);
    expect_rows(make_2d_array_int16(b[3], t[3], rows, columns), b[3], rows, columns);
    expect_rows(make_2d_array_uint16(b[4], t[4], rows, columns), b[4], rows, columns);
    expect_rows(make_2d_array_uint8(b[5], t[5], rows, columns), b[5], rows, columns);
    // One builder serves every size.
    void* table[3];
    char block[3 * 4 * 8];
    // Row 2 starts 2 x 4 x 8 = 64 bytes in.
    fill_row_table(table, block, 3, 4, 8);
    EXPECT_EQ(table[2], block + 64);
}

TEST(WorkArrays, SizesBelowOneOrPastThirtyTwoBitsAreRefusedWithALine) {
    // 65536 x 65536 is 2^32 elements, already past 32 bits; 32768 x 65536 is only 2^31, but at 2
    // bytes each it comes to 2^32 bytes.
    struct row {
        int32_t rows, columns;
    } rows[] = {{0, 4}, {4, 0}, {-1, 4}, {65536, 65536}, {32768, 65536}};
    for (const row& r : rows) {
        rq_log_capture log;
        malloc_memory_class block, table;
        EXPECT_EQ(make_2d_array_uint16(block, table, r.rows, r.columns), nullptr) << r.rows << " x " << r.columns;
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_TRUE(log.contains("make_2d_array_uint16: ")) << log.text();
    }
    malloc_memory_class block, table;
    EXPECT_EQ(make_2d_array_of_type(4, block, table, 2, 2), nullptr);
    EXPECT_EQ(work_pixel_size(4), 0u);
}

}  // namespace
