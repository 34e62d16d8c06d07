/*
 * Checks rotate_plane, which copies a plane of 8, 16 or 32-bit pixels into another in one of eight
 * orientations and reports the rows and columns of the output. A small plane is compared with
 * results written out by hand, larger ones with destination_of, a separate formula for where a
 * pixel goes. The rotated helper wraps the calls that must succeed and guards the end of the
 * output. The last test calls rotate_plane directly, because it expects refusals and untouched
 * outputs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/planes/rotate_plane.h"
#include "tests/support/log_capture.h"

namespace {

// The output needs as many pixels as the input, since an orientation only moves them. The checks
// are EXPECT because a fatal GoogleTest assertion cannot be used in a function that returns a
// value. The bits passed must agree with the size of P.
template <class P>
std::vector<P> rotated(const std::vector<P>& in, int rows, int columns, int bits, int mode, int* out_rows,
                       int* out_columns) {
    std::vector<P> out(in.size() + 1, static_cast<P>(0));  // one spare pixel must stay 0
    EXPECT_EQ(rotate_plane(in.data(), rows, columns, out.data(), out_rows, out_columns, bits, mode), 0);
    EXPECT_EQ(out.back(), 0);
    out.pop_back();
    return out;
}

TEST(RotatePlane, TheTwoByThreeExampleInEveryMode) {
    const std::vector<int> want[8] = {{1, 2, 3, 4, 5, 6}, {4, 1, 5, 2, 6, 3}, {6, 5, 4, 3, 2, 1}, {3, 6, 2, 5, 1, 4},
                                      {3, 2, 1, 6, 5, 4}, {6, 3, 5, 2, 4, 1}, {4, 5, 6, 1, 2, 3}, {1, 4, 2, 5, 3, 6}};
    // The same moves at each width, with samples that use every byte of the pixel.
    const uint32_t base32 = 0x12345600u;
    for (int mode = 0; mode < 8; ++mode) {
        int rows = 0, columns = 0;
        auto o8 = rotated<uint8_t>({1, 2, 3, 4, 5, 6}, 2, 3, 8, mode, &rows, &columns);
        // The low bit of the mode marks the orientations that exchange the axes: 2 x 3 becomes 3 x
        // 2 in modes 1, 3, 5 and 7.
        EXPECT_EQ(rows, mode & 1 ? 3 : 2) << mode;
        EXPECT_EQ(columns, mode & 1 ? 2 : 3) << mode;
        std::vector<uint16_t> in16;
        std::vector<uint32_t> in32;
        for (int v = 1; v <= 6; ++v) {
            in16.push_back(static_cast<uint16_t>(0x1200 + v));
            in32.push_back(base32 + v);
        }
        auto o16 = rotated(in16, 2, 3, 16, mode, &rows, &columns);
        auto o32 = rotated(in32, 2, 3, 32, mode, &rows, &columns);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(o8[k], want[mode][k]) << "mode " << mode << " pixel " << k;
            EXPECT_EQ(o16[k], 0x1200 + want[mode][k]);
            EXPECT_EQ(o32[k], base32 + want[mode][k]);
        }
    }
}

// Output position of source pixel (r, c) in each mode, from the mode table.
int destination_of(int mode, int R, int C, int r, int c) {
    // An output row is R pixels long once the axes are exchanged. In mode 1 on a 2 x 3 plane,
    // pixel (1, 0) goes to row 0, column 2 - 1 - 1 = 0, which is why the 4 comes first in the
    // small example.
    const int out_columns = (mode & 1) ? R : C;
    int orow, ocol;
    switch (mode) {
    case 0: orow = r, ocol = c; break;
    case 1: orow = c, ocol = R - 1 - r; break;
    case 2: orow = R - 1 - r, ocol = C - 1 - c; break;
    case 3: orow = C - 1 - c, ocol = r; break;
    case 4: orow = r, ocol = C - 1 - c; break;
    case 5: orow = C - 1 - c, ocol = R - 1 - r; break;
    case 6: orow = R - 1 - r, ocol = c; break;
    default: orow = c, ocol = r; break;
    }
    return orow * out_columns + ocol;
}

TEST(RotatePlane, SingleRowAndLargerPlanes) {
    int rows = 0, columns = 0;
    // A single row becomes a single column, so the order in memory shows the direction of the
    // turn: mode 1 keeps it and mode 3 reverses it.
    EXPECT_EQ(rotated<uint8_t>({1, 2, 3}, 1, 3, 8, 1, &rows, &columns), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(rotated<uint8_t>({1, 2, 3}, 1, 3, 8, 3, &rows, &columns), (std::vector<uint8_t>{3, 2, 1}));
    // On a 5 x 7 plane every mode is its table's mapping; mode k then its inverse gives the plane back.
    const int R = 5, C = 7;
    std::vector<uint16_t> in(R * C);
    for (int i = 0; i < R * C; ++i) in[i] = static_cast<uint16_t>(1000 + i);
    // Modes 1 and 3 are opposite quarter turns and undo each other; the other six undo themselves.
    // The way back must start from the reported rows and columns, since an odd mode has made the
    // plane 7 x 5.
    const int inverse[8] = {0, 3, 2, 1, 4, 5, 6, 7};
    for (int mode = 0; mode < 8; ++mode) {
        auto out = rotated(in, R, C, 16, mode, &rows, &columns);
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                ASSERT_EQ(out[destination_of(mode, R, C, r, c)], in[r * C + c]) << mode;
        int r2 = 0, c2 = 0;
        EXPECT_EQ(rotated(out, rows, columns, 16, inverse[mode], &r2, &c2), in) << mode;
    }
}

template <class P>
void expect_every_mode_maps(int R, int C, int bits) {
    std::vector<P> in(static_cast<size_t>(R) * C);
    // The product is formed before the shift and the cast keeps the low bits, so neighbouring
    // pixels get scattered values and a misplaced one seldom matches by chance.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<P>(0x9E3779B9u * (i + 1) >> 3);
    for (int mode = 0; mode < 8; ++mode) {
        int rows = 0, columns = 0;
        const std::vector<P> out = rotated(in, R, C, bits, mode, &rows, &columns);
        std::vector<P> want(in.size());
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) want[destination_of(mode, R, C, r, c)] = in[static_cast<size_t>(r) * C + c];
        // A failed ASSERT leaves only this function, so the caller still goes on to the next width
        // and size.
        ASSERT_EQ(out, want) << R << " x " << C << " at " << bits << " bits, mode " << mode;
    }
}

// Quarter turns go tile by tile; planes that end inside a tile, span several,
// or are one pixel thin still land every pixel where the table says.
TEST(RotatePlane, TiledQuarterTurnsMatchTheTable) {
    const int sizes[][2] = {{1, 1}, {1, 130}, {130, 1}, {63, 65}, {64, 64}, {129, 97}, {33, 200}};
    for (const auto& s : sizes) {
        expect_every_mode_maps<uint8_t>(s[0], s[1], 8);
        expect_every_mode_maps<uint16_t>(s[0], s[1], 16);
        expect_every_mode_maps<uint32_t>(s[0], s[1], 32);
    }
}

TEST(RotatePlane, RefusedDepthsAndSizes) {
    uint8_t in[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
    // No plane has -7 rows or columns, so these values show whether a call wrote its outputs.
    int rows = -7, columns = -7;
    rq_log_capture cap(7);
    EXPECT_EQ(rotate_plane(in, 2, 3, out, &rows, &columns, 24, 1), -1);
    EXPECT_EQ(rows, -7);
    EXPECT_EQ(columns, -7);
    EXPECT_TRUE(cap.contains("rotate_plane: cannot rotate pixels of 24 bits"));
    // A mode outside 0..7 does nothing and reports success.
    EXPECT_EQ(rotate_plane(in, 2, 3, out, &rows, &columns, 8, 9), 0);
    EXPECT_EQ(rows, -7);
    // Negative sizes and missing planes would move pixels outside the buffers.
    EXPECT_EQ(rotate_plane(in, -2, 3, out, &rows, &columns, 8, 1), -1);
    EXPECT_EQ(rotate_plane(in, 2, 3, nullptr, &rows, &columns, 16, 2), -1);
    // The refusal has to come before any pixel moves: six pixels of 32 bits take 24 bytes, and
    // these arrays hold 6.
    EXPECT_EQ(rotate_plane(in, 2, 3, out, nullptr, &columns, 32, 0), -1);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(6, 0));
    EXPECT_TRUE(cap.contains("rotate_plane: plane of -2 x 3 refused"));
    EXPECT_TRUE(cap.contains("rotate_plane_16: NULL plane or size pointer"));
}

}  // namespace
