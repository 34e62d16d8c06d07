/*
 * Tests table lookups that copy a block between pixel buffers, and the filling of spans in a
 * single row. The lookup functions take source column and row, destination column and row, block
 * size and both line lengths in bytes, in that order. Destinations start with known bytes, so the
 * tests can show what stayed untouched as well as what was converted. Span filling takes one row's
 * records and stops at a record of another row, which is why the lists here end in one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/kernels/line_lookup.h"
#include "tests/imaging/support/plane_test_support.h"
#include "tests/support/log_capture.h"

namespace {

TEST(LineLookup, SixteenToEightWithAndWithoutTable) {
    // Two rows of three samples, little-endian, lines of 8 bytes.
    uint8_t src[16] = {0x34, 0x12, 0xFF, 0x00, 0x01, 0x80, 0, 0, 0x00, 0x00, 0xFE, 0xFF, 0x10, 0x00, 0, 0};
    std::vector<uint8_t> table(65536);
    // Mixing both bytes makes a lookup by the low byte alone fail: 0x8001 maps to 0x81, not 0x01.
    for (int v = 0; v < 65536; ++v) table[v] = static_cast<uint8_t>((v >> 8) ^ v);
    uint8_t dst[8];
    std::memset(dst, 0xEE, sizeof dst);
    // Without a table the low byte is kept: 0x1234 becomes 0x34. Two of the three samples are
    // asked for, so dst[2] keeps its filler.
    single_pixel_lookup(src, dst, nullptr, 0, 0, 0, 0, 2, 1, 8, 4);
    EXPECT_EQ(dst[0], 0x34);
    EXPECT_EQ(dst[1], 0xFF);
    EXPECT_EQ(dst[2], 0xEE);

    std::memset(dst, 0xEE, sizeof dst);
    // Starts at column 1 on both sides: the second row lands at 4 + 1, and columns 0 and 3 of the
    // first row stay untouched.
    single_pixel_lookup(src, dst, table.data(), 1, 0, 1, 0, 2, 2, 8, 4);
    EXPECT_EQ(dst[1], table[0x00FF]);
    EXPECT_EQ(dst[2], table[0x8001]);
    EXPECT_EQ(dst[5], table[0xFFFE]);
    EXPECT_EQ(dst[6], table[0x0010]);
    EXPECT_EQ(dst[0], 0xEE);
    EXPECT_EQ(dst[3], 0xEE);

    // Bottom-up: the last source row of the block lands in the first destination row.
    rq_log_capture cap(7);
    std::memset(dst, 0xEE, sizeof dst);
    single_pixel_16_8_lookup(src, dst, nullptr, 0, 0, 0, 0, 3, 2, 8, 4);
    EXPECT_EQ(dst[0], 0x00);
    EXPECT_EQ(dst[1], 0xFE);
    EXPECT_EQ(dst[2], 0x10);
    EXPECT_EQ(dst[4], 0x34);
    EXPECT_EQ(dst[6], 0x01);
    EXPECT_TRUE(cap.contains("single_pixel_16_8_lookup: doing lookup on line-by-line basis for block 3x2"));
}

TEST(LineLookup, DoubleLookupTypesGiveOneLookupPerByte) {
    std::vector<uint8_t> bytes(256);
    for (int v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(255 - v);
    std::vector<uint16_t> pairs(65536);
    // A 16-bit entry packs the results of its two index bytes in the same places: 0x0102 holds
    // 0xFEFD. One lookup of a pair then equals two single lookups, whatever the byte order.
    for (int h = 0; h < 256; ++h)
        for (int l = 0; l < 256; ++l) pairs[h * 256 + l] = static_cast<uint16_t>(bytes[h] * 256 + bytes[l]);
    const int w = 11, h = 3, in_line = 16, out_line = 20;
    auto src = rq_random_bytes(in_line * h, 5);
    // Every destination start alignment, so the single, pair and tail stretches all run.
    for (int offset = 0; offset < 4; ++offset) {
        for (int type : {0, 1, 2}) {
            rq_log_capture cap(7);
            std::vector<uint8_t> dst(out_line * h + 8, 0xEE);
            const void* table = type == 0 ? static_cast<const void*>(pairs.data()) : bytes.data();
            ASSERT_EQ(do_double_pixel_lookup(src.data(), dst.data(), table, type, 2, 0, offset + 1, 0, w, h,
                                             in_line, out_line),
                      0);
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < out_line; ++x) {
                    uint8_t got = dst[r * out_line + x];
                    if (x >= offset + 1 && x < offset + 1 + w)
                        ASSERT_EQ(got, 255 - src[r * in_line + 2 + x - offset - 1]) << type << " " << r << " " << x;
                    else
                        ASSERT_EQ(got, 0xEE);
                }
            // Type 2 still returns 0 and gives the same bytes as type 1; the log line is what sets
            // it apart.
            EXPECT_EQ(cap.contains("do_double_pixel_lookup: error, 16_8 lookup used for two byte 8-8.  You won't "
                                   "get a correct image"),
                      type == 2);
        }
    }
    // Without a table the bytes are copied; bottom-up reverses the rows.
    std::vector<uint8_t> dst(out_line * h, 0);
    // Type 7 is accepted because no table is given; with a table, an unknown type is refused, as
    // the next test shows.
    ASSERT_EQ(do_double_pixel_lookup_bottom_up(src.data(), dst.data(), nullptr, 7, 0, 0, 0, 0, w, h, in_line, out_line), 0);
    for (int r = 0; r < h; ++r) EXPECT_EQ(std::memcmp(&dst[r * out_line], &src[(h - 1 - r) * in_line], w), 0);
}

TEST(LineLookup, DoubleLookupRefusals) {
    uint8_t table[256] = {}, src[64] = {}, dst[64] = {};
    rq_log_capture cap(7);
    EXPECT_EQ(do_double_pixel_lookup(src, dst, table, 3, 0, 0, 0, 0, 4, 1, 8, 8), -1);
    EXPECT_TRUE(cap.contains("do_double_pixel_lookup: unknown lookup type: 3"));
    EXPECT_EQ(do_double_pixel_lookup(nullptr, dst, table, 1, 0, 0, 0, 0, 4, 1, 8, 8), -1);
    EXPECT_TRUE(cap.contains("do_double_pixel_lookup: input or output data pointers are NULL"));
    // Blocks that would leave their lines would touch bytes outside the buffers.
    cap.clear();
    // Destination columns 6 to 9 do not fit a line of 8. The next two calls start left of the
    // source and above it.
    EXPECT_EQ(do_double_pixel_lookup(src, dst, table, 1, 0, 0, 6, 0, 4, 1, 8, 8), -1);
    EXPECT_EQ(do_double_pixel_lookup(src, dst, table, 1, -1, 0, 0, 0, 4, 1, 8, 8), -1);
    EXPECT_EQ(do_double_pixel_lookup_bottom_up(src, dst, table, 1, 0, -2, 0, 0, 4, 1, 8, 8), -1);
    EXPECT_TRUE(cap.contains("do_double_pixel_lookup: block of width 4"));
    std::vector<uint8_t> before(dst, dst + 64);
    single_pixel_lookup(src, dst, nullptr, 3, 0, 0, 0, 2, 1, 8, 8);  // 2 x (3 + 2) bytes > 8
    EXPECT_EQ(std::memcmp(before.data(), dst, 64), 0);
    EXPECT_TRUE(cap.contains("single_pixel_lookup: block of width 2"));
}

// Copies instead of casting, since a byte row need not be aligned for 16-bit reads. An odd last
// byte is dropped.
std::vector<uint16_t> halves(const std::vector<uint8_t>& row) {
    std::vector<uint16_t> v(row.size() / 2);
    std::memcpy(v.data(), row.data(), v.size() * 2);
    return v;
}

TEST(SpanFill, EveryPixelKind) {
    // Row, first column, last column, with both ends included. The third record belongs to row 5
    // and so ends the list for row 4.
    span_record spans[] = {{4, 3, 8}, {4, 10, 10}, {5, 0, 12}};
    struct {
        int kind, bytes;
    } kinds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}};
    for (auto k : kinds) {
        norva_ref_ptr<span_fill_class> fill(new span_fill_class(k.kind, 0xA1B2C3D4u, 0x55, 0x66));
        std::vector<uint8_t> row(16 * 4, 0);
        fill->fill_spans(spans, row.data());
        for (int c = 0; c < 16; ++c) {
            const uint8_t* p = &row[c * k.bytes];
            bool inside = (c >= 3 && c <= 8) || c == 10;  // the record of row 5 is another list
            SCOPED_TRACE("kind " + std::to_string(k.kind) + " column " + std::to_string(c));
            if (!inside) {
                for (int b = 0; b < k.bytes; ++b) ASSERT_EQ(p[b], 0);
                continue;
            }
            switch (k.kind) {
            case 0: EXPECT_EQ(p[0], 0xD4); break;
            case 1: EXPECT_EQ(halves(row)[c], 0xC3D4); break;
            case 2: EXPECT_EQ(p[0], 0xD4); EXPECT_EQ(p[1], 0x55); EXPECT_EQ(p[2], 0x66); break;
            case 3: { uint32_t v; std::memcpy(&v, p, 4); EXPECT_EQ(v, 0xA1B2C3D4u); break; }
            case 4: {
                // Odd first column: low half; whole pairs: the 32-bit value; a
                // single pixel left over: the high half.
                uint16_t want = (c == 3 || (c >= 4 && c <= 7 && (c & 1) == 0)) ? 0xC3D4 : 0xA1B2;
                if (c == 10) want = 0xA1B2;
                // In span 3 to 8, column 3 holds 0xC3D4, the pairs 4-5 and 6-7 hold 0xC3D4 then
                // 0xA1B2, and column 8 is left with 0xA1B2. Column 10 is a span of one at an even
                // column, so it counts as left over too.
                EXPECT_EQ(halves(row)[c], want);
                break;
            }
            }
        }
    }
    // Other kinds write nothing; null arguments are ignored; a span left of the row is refused.
    std::vector<uint8_t> row(32, 0);
    span_fill_class(9, 1, 1, 1).fill_spans(spans, row.data());
    span_fill_class(0, 1, 1, 1).fill_spans(nullptr, row.data());
    span_fill_class(0, 1, 1, 1).fill_spans(spans, nullptr);
    rq_log_capture cap(7);
    span_record left[] = {{0, -2, 1}, {1, 0, 0}};
    // The row starts 8 bytes into the vector, so writes at columns -2 and -1 would land inside it
    // and be seen. Columns 0 and 1 must stay zero as well: the span is refused whole, not clipped.
    span_fill_class(0, 7, 7, 7).fill_spans(left, row.data() + 8);
    EXPECT_EQ(std::vector<uint8_t>(32, 0), row);
    EXPECT_TRUE(cap.contains("span_fill_class::fill_spans: span -2 to 1 of row 0 starts left of the row"));
}

}  // namespace
