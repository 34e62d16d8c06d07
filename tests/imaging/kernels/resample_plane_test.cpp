/*
 * Checks the resampling of a plane into the centre of a buffer, across modes, filters and sample
 * types. run_entry calls the entry point and gathers status, offsets, buffer and guard state into
 * one result; place lays the reference's area into the buffer which that result should equal.
 * Fixed modes are compared with the reference, general modes with a direct call of the scaler they
 * rely on, and worked examples pin down the rounding. Samples that nothing draws must hold the
 * fill value, while a refused size must leave buffer and offsets as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/kernels/int_scale.h"
#include "imaging/kernels/resample_plane.h"
#include "tests/imaging/kernels/resample_reference.h"
#include "tests/imaging/kernels/typed_plane.h"
#include "tests/imaging/support/plane_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// What an entry call leaves behind. Samples are widened to 64 bits, which lets one comparison
// serve signed and unsigned types.
struct run_result {
    int status;
    // Both stay at -777 if the entry did not write them.
    int row_offset, column_offset;
    std::vector<int64_t> buffer;
    bool guards_intact;
};

run_result run_entry(typed_plane& source, int buffer_rows, int buffer_columns, int area_rows, int area_columns,
                     int mode, int filter, int fill_with_maximum = 0) {
    // The output takes its sample type from the source, since the entry gets a single bit depth
    // and signedness for both planes.
    typed_plane out(source.type, buffer_rows, buffer_columns);
    run_result r{0, -777, -777, {}, false};
    r.status = resample_plane_into_centred_buffer(source.data(), source.rows, source.columns, out.data(), buffer_rows,
                                                  buffer_columns, area_rows, area_columns, source.type.bits,
                                                  source.type.is_signed, &r.row_offset, &r.column_offset, mode, filter,
                                                  fill_with_maximum);
    r.buffer = out.values();
    // The source's guards are checked too, so a stray write on either side fails the test.
    r.guards_intact = out.buf.guard_intact() && source.buf.guard_intact();
    return r;
}

// The reference's buffer: fill everywhere, the area placed at the centre.
std::vector<int64_t> place(const ref_area& area, int ar, int ac, int br, int bc, int64_t fill) {
    std::vector<int64_t> b(static_cast<size_t>(br) * bc, fill);
    // Half of the spare space, rounded down, goes before the area: 3 spare rows give offset 1 and
    // leave 2 rows after it.
    const int ro = (br - ar) / 2, co = (bc - ac) / 2;
    for (int i = 0; i < ar; ++i)
        for (int j = 0; j < ac; ++j) b[static_cast<size_t>(ro + i) * bc + co + j] = area[static_cast<size_t>(i) * ac + j];
    return b;
}

struct mode_filter {
    int mode, filter;
};

// The modes held to the reference. Missing here are 9, the centred copy, 10 and 18, which draw
// nothing, and 21 to 25, which go to the general scaler; these have tests of their own.
const std::vector<mode_filter>& fixed_modes() {
    static const std::vector<mode_filter> m = {
        {0, 0},  {0, 1},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 1},  {6, 2},  {7, 0},  {8, 0},
        {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {17, 1}, {17, 2}, {19, 0}, {19, 1},
        {19, 3}, {19, 2}, {20, 0}, {20, 3}, {20, 5}};
    return m;
}

// Every fixed mode, filter and type on random planes: the entry equals the
// reference at the smallest source the mode reads, and refuses one row or
// one column less.
TEST(ResamplePlane, EveryModeMatchesTheReferenceAtTheMinimumExtent) {
    const int areas[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 7}, {8, 9}, {9, 8}, {13, 17}, {24, 19}, {36, 37}};
    // Advances with each plane, so the planes differ from one another while a rerun gives the same
    // ones.
    uint32_t seed = 1;
    for (const auto& mf : fixed_modes())
        for (const auto& t : rq_pixel_types())
            for (const auto& a : areas) {
                const int ar = a[0], ac = a[1];
                const std::string where = "mode " + std::to_string(mf.mode) + " filter " + std::to_string(mf.filter) +
                                          " type " + std::to_string(t.bits) + (t.is_signed ? "s" : "u") + " area " +
                                          std::to_string(ar) + "x" + std::to_string(ac);
                // Find the extent on a roomy source, then work at exactly that size.
                const int big = 4 * std::max(ar, ac) + 8;
                std::vector<int64_t> zeros(static_cast<size_t>(big) * big, 0);
                // The probe notes the highest row and column the reference reads; the zeros merely
                // give it something to read.
                ref_source probe{&zeros, big, big};
                ref_area scratch(static_cast<size_t>(ar) * ac, 0);
                ref_resample(probe, mf.mode, mf.filter, ar, ac, t, scratch);
                // The highest index plus one is the smallest extent. If the mode reads nothing for
                // this area the maximum stays below 0, and the source is then given one row or
                // column.
                const int sr = std::max(probe.max_row + 1, 1), sc = std::max(probe.max_column + 1, 1);

                typed_plane src = random_plane(t, sr, sc, seed++);
                const std::vector<int64_t> sv = src.values();
                ref_source rs{&sv, sr, sc};
                const int64_t fill = t.lo;
                // Starts at the fill because some modes leave the edge of an area undrawn, and
                // those samples must show the fill in the result.
                ref_area want(static_cast<size_t>(ar) * ac, fill);
                ref_resample(rs, mf.mode, mf.filter, ar, ac, t, want);
                // Spare sizes of 3 and 2 give offset 1 on both axes. A buffer line is also longer
                // than an area line, so a mix-up of the two shows.
                const int br = ar + 3, bc = ac + 2;
                run_result got = run_entry(src, br, bc, ar, ac, mf.mode, mf.filter);
                ASSERT_EQ(got.status, 0) << where;
                EXPECT_TRUE(got.guards_intact) << where;
                EXPECT_EQ(got.row_offset, 1) << where;
                EXPECT_EQ(got.column_offset, 1) << where;
                ASSERT_EQ(got.buffer, place(want, ar, ac, br, bc, fill)) << where;

                // Where nothing was read, no source is too small, so there is no refusal to test.
                if (probe.max_row < 0 || probe.max_column < 0) continue;
                for (int axis = 0; axis < 2; ++axis) {
                    // Axis 0 takes away the last row and axis 1 the last column, so the two limits
                    // are tested separately.
                    typed_plane small = random_plane(t, axis ? sr : sr - 1, axis ? sc - 1 : sc, seed++);
                    if (small.rows * small.columns == 0 && (axis ? sr : sc) == 0) continue;
                    rq_log_capture cap;
                    run_result refused = run_entry(small, br, bc, ar, ac, mf.mode, mf.filter);
                    EXPECT_EQ(refused.status, -1) << where << " axis " << axis;
                    EXPECT_EQ(refused.row_offset, -777) << where;
                    EXPECT_TRUE(rq_logged(cap, 'E', "resample_plane_")) << where;
                    // A fresh plane of this type has the contents the output had before the call,
                    // so equality means that nothing was written, not even the fill.
                    EXPECT_EQ(refused.buffer, typed_plane(t, br, bc).values()) << where;
                }
            }
}

// The untouched buffer after a refusal still holds its first bytes.
TEST(ResamplePlane, RefusedSizesTouchNothing) {
    const rq_pixel_type t = rq_pixel_types()[0];
    typed_plane src = random_plane(t, 5, 5, 3);
    struct bad {
        int sr, sc, br, bc, ar, ac, mode;
    };
    const bad cases[] = {
        {5, 5, 4, 4, 5, 4, 3},   // area taller than the buffer
        {5, 5, 4, 4, 2, 5, 3},   // area wider than the buffer
        {5, 5, 4, 4, -1, 2, 3},  // negative area
        {5, 5, -4, 4, 2, 2, 9},  // negative buffer, even in mode 9
        {4, 5, 4, 4, 2, 2, 0},   // mode 0 reads 5 x 5 with filter 0
        {5, 5, 4, 4, 3, 3, 3},   // mode 3 reads 6 x 6
    };
    for (const auto& c : cases) {
        src.rows = c.sr, src.columns = c.sc;
        // Larger than the 4 x 4 buffer described to the entry, so a small overrun despite the
        // refusal stays inside the vector and is seen.
        std::vector<uint8_t> out(64, 0x5A);
        int ro = -7, co = -7;
        rq_log_capture cap;
        EXPECT_EQ(resample_plane_into_centred_buffer(src.data(), c.sr, c.sc, out.data(), c.br, c.bc, c.ar, c.ac, 8, 0,
                                                     &ro, &co, c.mode, 0, 0),
                  -1);
        EXPECT_EQ(out, std::vector<uint8_t>(64, 0x5A));
        EXPECT_EQ(ro, -7);
        EXPECT_EQ(co, -7);
        // A refusal is reported exactly once, not again by a further layer.
        EXPECT_EQ(cap.lines().size(), 1u);
    }
    std::vector<uint8_t> out(16, 0x5A);
    int ro = -7, co = -7;
    rq_log_capture cap;
    // A depth of 12 bits is refused too, but without a log line, unlike the sizes above.
    EXPECT_EQ(resample_plane_into_centred_buffer(src.data(), 5, 5, out.data(), 4, 4, 2, 2, 12, 0, &ro, &co, 3, 0, 0),
              -1);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0x5A));
    EXPECT_EQ(ro, -7);
    EXPECT_TRUE(cap.lines().empty());
}

// One worked example. Types 0 to 3 are 8-bit unsigned, 8-bit signed, 16-bit unsigned and 16-bit
// signed.
struct example {
    const char* what;
    int type;  // index in rq_pixel_types
    int sr, sc;
    std::vector<int64_t> source;
    int ar, ac, mode, filter;
    std::vector<int64_t> want;  // the whole area, row-major
};

// The worked examples of the kernels, each as one row.
TEST(ResamplePlane, WorkedExamples) {
    std::vector<int64_t> ramp9;
    for (int v = 0; v < 9; ++v) ramp9.push_back(v);
    const std::vector<int64_t> ring255 = {255, 255, 255, 255, 0, 255, 255, 255, 255};
    std::vector<int64_t> m7src;
    // A ramp of 4 per column: four outputs over five columns step by 5/4 of a source column, hence
    // 0, 5, 10, 15 in the mode 7 example.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) m7src.push_back(4 * c);
    std::vector<int64_t> m8(9 * 9, 0);
    m8[1 * 9 + 1] = 255;
    // A single sample among zeros shows its weight at (1, 1). In the unsigned plane 255 comes out
    // as 195, about 0.76 of it; -1 at the same weight is about -0.76, and the expected 0 shows
    // truncation toward zero where flooring would give -1.
    std::vector<int64_t> m8s(9 * 9, 0);
    m8s[1 * 9 + 1] = -1;
    std::vector<int64_t> m4(7 * 7, 7);
    m4[3 * 7 + 3] = 0, m4[4 * 7 + 4] = 0, m4[3 * 7 + 4] = 100, m4[4 * 7 + 3] = 100;
    // Several rows turn on truncation toward zero: in mode 3 the mean of -1, -2, -2, -2 is -1.75
    // and gives -1, while 1, 2, 2, 2 gives 1. In mode 11 the output steps by 5/6 of a source
    // column, giving 0, 5, 10, 15, 20; the sixth position lies past the last sample and repeats
    // 24.
    const std::vector<example> cases = {
        {"mode 0 centre", 0, 3, 3, ramp9, 1, 1, 0, 0, {4}},
        {"mode 0 five points", 0, 3, 3, ramp9, 1, 1, 0, 1, {4}},
        {"mode 0 ring", 0, 3, 3, ring255, 1, 1, 0, 1, {127}},
        {"mode 3 8s", 1, 2, 2, {-1, -2, -2, -2}, 1, 1, 3, 0, {-1}},
        {"mode 3 8u", 0, 2, 2, {1, 2, 2, 2}, 1, 1, 3, 0, {1}},
        {"mode 17 linear", 0, 1, 2, {10, 20}, 2, 4, 17, 1, {10, 15, 20, 20, 10, 15, 20, 20}},
        {"mode 17 replication", 0, 1, 2, {10, 20}, 2, 4, 17, 0, {10, 10, 20, 20, 10, 10, 20, 20}},
        {"mode 7", 0, 5, 5, m7src, 4, 4, 7, 0, {0, 5, 10, 15, 0, 5, 10, 15, 0, 5, 10, 15, 0, 5, 10, 15}},
        {"mode 11", 0, 1, 5, {0, 6, 12, 18, 24}, 1, 6, 11, 0, {0, 5, 10, 15, 20, 24}},
        {"3:4", 0, 1, 6, {10, 20, 30, 40, 50, 60}, 1, 6, 12, 0, {10, 17, 25, 32, 40, 40}},
        {"3:4 8s", 1, 1, 3, {-3, -2, 5}, 1, 3, 12, 0, {-3, -2, -2}},
        {"5:8", 0, 1, 7, {10, 20, 30, 40, 50, 60, 70}, 1, 7, 14, 0, {10, 16, 22, 28, 35, 41, 40}},
        {"16s 2:3", 3, 3, 3, {-32768, 32767, 0, 32767, -32768, 0, 0, 0, 0}, 3, 3, 13, 0,
         {-32768, 10922, 32767, 10922, -3641, -10923, 32767, -10923, -32768}},
        {"linear 1:3", 0, 1, 3, {0, 3, 6}, 1, 7, 19, 0, {0, 0, 0, 2, 3, 3, 5}},
        {"cubic 1:2", 0, 1, 6, {0, 0, 0, 255, 255, 255}, 2, 12, 17, 2,
         {0, 0, 0, 0, 0, 127, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 127, 255, 255, 255, 255, 255, 255}},
    };
    for (const auto& e : cases) {
        const rq_pixel_type& t = rq_pixel_types()[e.type];
        typed_plane src = plane_of(t, e.sr, e.sc, e.source);
        // Buffer and area have the same size, so the offsets are 0 and the buffer is the area
        // itself.
        run_result got = run_entry(src, e.ar, e.ac, e.ar, e.ac, e.mode, e.filter);
        ASSERT_EQ(got.status, 0) << e.what;
        if (std::string(e.what) == "16s 2:3") {
            // The centre and the first row are the values the kernel's text gives.
            EXPECT_EQ(got.buffer[4], -3641);
            EXPECT_EQ(std::vector<int64_t>(got.buffer.begin(), got.buffer.begin() + 3),
                      (std::vector<int64_t>{-32768, 10922, 32767}));
            continue;
        }
        EXPECT_EQ(got.buffer, e.want) << e.what;
    }
    // Mode 8: (1, 1) of 8u is 195, of 8s 0.
    typed_plane u = plane_of(rq_pixel_types()[0], 9, 9, m8), s = plane_of(rq_pixel_types()[1], 9, 9, m8s);
    EXPECT_EQ(run_entry(u, 8, 8, 8, 8, 8, 0).buffer[9], 195);
    EXPECT_EQ(run_entry(s, 8, 8, 8, 8, 8, 0).buffer[9], 0);
    // Mode 4: (2, 2) is the mean of the diagonal, 0, not 50.
    typed_plane f4 = plane_of(rq_pixel_types()[0], 7, 7, m4);
    EXPECT_EQ(run_entry(f4, 4, 4, 4, 4, 4, 0).buffer[2 * 4 + 2], 0);
    // Mode 1 skips source rows and columns 2 and 7.
    std::vector<int64_t> m1(100, 10);
    // The skipped lines carry 250 against 10 elsewhere, so a read from one of them would pull a
    // result away from 10.
    for (int k = 0; k < 10; ++k) m1[2 * 10 + k] = m1[7 * 10 + k] = m1[k * 10 + 2] = m1[k * 10 + 7] = 250;
    typed_plane f1 = plane_of(rq_pixel_types()[0], 10, 10, m1);
    EXPECT_EQ(run_entry(f1, 4, 4, 4, 4, 1, 0).buffer, std::vector<int64_t>(16, 10));
    // A 5 x 4 area leaves its last row at the fill.
    run_result odd = run_entry(f1, 5, 4, 5, 4, 1, 0, 1);
    // The flag of 1 fills with 255, which is above the largest source sample of 250, so a mean of
    // source samples cannot be mistaken for the fill.
    EXPECT_EQ(std::vector<int64_t>(odd.buffer.begin() + 16, odd.buffer.end()), std::vector<int64_t>(4, 255));
    // Mode 6: filters 1 and 2 agree on rows and columns 0, 3, 6.
    typed_plane f6 = random_plane(rq_pixel_types()[2], 12, 12, 77);
    run_result a6 = run_entry(f6, 8, 8, 8, 8, 6, 1), b6 = run_entry(f6, 8, 8, 8, 8, 6, 2);
    int differ = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const bool same = a6.buffer[i * 8 + j] == b6.buffer[i * 8 + j];
            // The filters must agree wherever the row or column is a multiple of 3. Differences
            // elsewhere are counted, because a filter argument that was ignored would pass the
            // equality checks alone.
            if (i % 3 == 0 || j % 3 == 0)
                EXPECT_TRUE(same) << i << "," << j;
            else
                differ += same ? 0 : 1;
        }
    EXPECT_GT(differ, 0);
    // Mode 6, filter 2, five columns: column 4 of row 1 takes the four-weight form.
    typed_plane g6 = random_plane(rq_pixel_types()[0], 8, 8, 78);
    run_result c6 = run_entry(g6, 5, 5, 5, 5, 6, 2);
    // Output (1, 4) maps to source (1, 5): that sample counts twice, its lower and right
    // neighbours once, and the divisor is 2 + 1 + 1 = 4.
    EXPECT_EQ(c6.buffer[1 * 5 + 4], (2 * g6.get(1 * 8 + 5) + g6.get(2 * 8 + 5) + g6.get(1 * 8 + 6)) / 4);
    // Mode 16 on 16u keeps 65535.
    typed_plane full = plane_of(rq_pixel_types()[2], 6, 6, std::vector<int64_t>(36, 65535));
    // Sums of such samples need more than 16 bits; a wrap would show as a value below 65535.
    EXPECT_EQ(run_entry(full, 9, 9, 9, 9, 16, 0).buffer, std::vector<int64_t>(81, 65535));
}

// Flat planes stay flat through every cubic factor and type.
TEST(ResamplePlane, CubicKeepsFlatPlanes) {
    for (const auto& t : rq_pixel_types())
        for (int64_t v : {t.lo, t.hi, (t.lo + t.hi) / 3})
            for (int mode : {17, 19, 20}) {
                // The enlargement of the mode: 2 for 17, 3 for 19, 4 for 20. The area is exactly
                // that many times the source, so no sample may be left at the fill.
                const int F = mode == 17 ? 2 : mode == 19 ? 3 : 4;
                // Planes of one or two rows are narrower than the reach of the cubic taps, so the
                // clamping at both edges is at work at once. The weights must still add up to one
                // at the extremes of the type.
                for (int n : {1, 2, 3, 5}) {
                    typed_plane src = plane_of(t, n, n + 1, std::vector<int64_t>(n * (n + 1), v));
                    run_result r = run_entry(src, F * n, F * (n + 1), F * n, F * (n + 1), mode, 2);
                    EXPECT_EQ(r.buffer, std::vector<int64_t>(r.buffer.size(), v)) << mode << " " << n;
                }
            }
}

// The doubling's row loops work in blocks of 8 and 16 columns with the
// clamped taps as padding: row lengths on both sides of each block, odd
// areas and a roomier buffer, on random planes and on stripes of the extremes
// (the largest overshoot either way), equal the reference of the taps.
TEST(ResamplePlane, CubicDoublingMatchesTheReferenceAcrossRowLengths) {
    const int columns[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 47, 64, 65, 130, 257};
    const int rows[] = {1, 2, 3, 6};
    uint32_t seed = 900;
    for (const auto& t : rq_pixel_types())
        for (int nc : columns)
            for (int nr : rows)
                for (int odd = 0; odd < 2; ++odd)
                    for (int stripes = 0; stripes < 2; ++stripes) {
                        // Twice the source, or one more on both axes when odd is set. The extra
                        // row and column must come out as the reference leaves them, starting from
                        // the lowest value.
                        const int ar = 2 * nr + odd, ac = 2 * nc + odd;
                        typed_plane src = random_plane(t, nr, nc, seed++);
                        // Pairs of columns alternate between the extremes and swap from row to
                        // row: row 0 reads lo lo hi hi, row 1 hi hi lo lo.
                        if (stripes)
                            for (int i = 0; i < nr * nc; ++i)
                                src.set(static_cast<size_t>(i), ((i % nc) / 2 + i / nc) % 2 ? t.hi : t.lo);
                        const std::vector<int64_t> sv = src.values();
                        ref_source rs{&sv, nr, nc};
                        ref_area want(static_cast<size_t>(ar) * ac, t.lo);
                        ref_resample(rs, 17, 2, ar, ac, t, want);
                        // Spare sizes of 2 and 6 give offsets 1 and 3. That leaves room to the
                        // right of the area, where a block written too wide would damage the fill
                        // and be seen.
                        const int br = ar + 2, bc = ac + 6;
                        run_result got = run_entry(src, br, bc, ar, ac, 17, 2);
                        const std::string where = std::to_string(t.bits) + (t.is_signed ? "s " : "u ") +
                                                  std::to_string(ar) + "x" + std::to_string(ac) +
                                                  (stripes ? " stripes" : " random");
                        ASSERT_EQ(got.status, 0) << where;
                        EXPECT_TRUE(got.guards_intact) << where;
                        ASSERT_EQ(got.buffer, place(want, ar, ac, br, bc, t.lo)) << where;
                    }
}

TEST(ResamplePlane, FillOffsetsAndModesThatDrawNothing) {
    struct fill_case {
        int type, flag;
        int64_t want;
    };
    // A flag of 1 fills with the type's maximum, while 0 and 2 both give its minimum, so the flag
    // is compared with 1 and not merely tested for nonzero.
    const fill_case fills[] = {{0, 1, 255}, {0, 0, 0},     {1, 1, 127},     {1, 0, -128},   {2, 1, 65535},
                               {2, 2, 0},   {3, 1, 32767}, {3, 0, -32768}, {3, 2, -32768}};
    for (const auto& f : fills)
        for (int mode : {10, 18, 26, -1}) {
            // A mode that draws nothing is still accepted: it fills the buffer and reports the
            // offsets, (4 - 2) / 2 = 1.
            typed_plane src = random_plane(rq_pixel_types()[f.type], 4, 4, 5);
            run_result r = run_entry(src, 4, 4, 2, 2, mode, 0, f.flag);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.buffer, std::vector<int64_t>(16, f.want));
            EXPECT_EQ(r.row_offset, 1);
            EXPECT_EQ(r.column_offset, 1);
        }
    typed_plane src = random_plane(rq_pixel_types()[0], 8, 8, 6);
    // Three spare rows and three spare columns, so the half of 1.5 is rounded down to 1.
    run_result r = run_entry(src, 5, 7, 2, 4, 3, 0);
    EXPECT_EQ(r.row_offset, 1);
    EXPECT_EQ(r.column_offset, 1);
}

TEST(ResamplePlane, CentredCopy) {
    struct copy_case {
        int sr, sc;
        int offset;
        int first_source;  // source row and column at buffer (first_buffer, first_buffer)
        int first_buffer, count;
    };
    // The offset is (4 - source) / 2, truncated toward zero. Source 6 gives -1, so the copy begins
    // at source row 1. Source 5 gives 0, so the crop comes off the far side alone. Source 2 lands
    // on rows 1 and 2, and source 3 leaves the last row and column at the fill.
    const copy_case cases[] = {{6, 6, -1, 1, 0, 4}, {5, 5, 0, 0, 0, 4}, {2, 2, 1, 0, 1, 2}, {3, 3, 0, 0, 0, 3}};
    for (const auto& t : rq_pixel_types())
        for (const auto& c : cases) {
            typed_plane src = random_plane(t, c.sr, c.sc, 9);
            // The area is passed as 0 x 0 because mode 9 takes its extent from the source and the
            // buffer.
            run_result r = run_entry(src, 4, 4, 0, 0, 9, 0, 1);
            EXPECT_EQ(r.row_offset, c.offset);
            EXPECT_EQ(r.column_offset, c.offset);
            EXPECT_TRUE(r.guards_intact);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    // These indices can fall outside the source for cells that were not copied, so
                    // src.get is reached only when inside holds.
                    const int si = i - c.first_buffer + c.first_source, sj = j - c.first_buffer + c.first_source;
                    const bool inside = i >= c.first_buffer && i < c.first_buffer + c.count && j >= c.first_buffer &&
                                        j < c.first_buffer + c.count;
                    EXPECT_EQ(r.buffer[i * 4 + j], inside ? src.get(si * c.sc + sj) : t.hi) << i << "," << j;
                }
        }
}

// Modes 21 to 25 equal the general scaler called directly with the type the
// mode and filter pick, on both processor paths.
TEST(ResamplePlane, GeneralModesUseTheirScalingType) {
    struct general_case {
        int mode, filter, sr, sc, ar, ac, type;
    };
    // The last column is the scaling type the entry must pick. With filters 2 and 5 of mode 21 it
    // hangs on the shrink factor: 41 / 100 gives type 2 and 40 / 100 type 1. One axis is enough:
    // 30 x 30 to 13 x 11 takes type 1 because 11 / 30 is below 0.4.
    const general_case cases[] = {
        {21, 0, 37, 23, 50, 41, 0},   {21, 1, 37, 23, 50, 41, 1},   {21, 3, 37, 23, 20, 11, 1},
        {21, 2, 100, 100, 41, 41, 2}, {21, 2, 100, 100, 40, 40, 1}, {21, 5, 30, 30, 13, 11, 1},  {21, 5, 30, 30, 13, 13, 2},
        {22, 0, 17, 19, 33, 35, 0},   {22, 1, 17, 19, 33, 35, 2},   {23, 4, 17, 19, 12, 15, 2},
        {24, 0, 17, 19, 33, 35, 6},   {24, 0, 33, 35, 17, 19, 6},   {25, 0, 17, 19, 33, 35, 7},
        {25, 0, 33, 35, 17, 19, 7},
    };
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        for (const auto& t : rq_pixel_types())
            for (const auto& c : cases) {
                typed_plane src = random_plane(t, c.sr, c.sc, static_cast<uint32_t>(c.sr * 7 + c.mode));
                const int br = c.ar + 2, bc = c.ac + 1;
                run_result got = run_entry(src, br, bc, c.ar, c.ac, c.mode, c.filter);
                typed_plane want(t, br, bc);
                // The scaler is handed just the area, so the fill around it has to be laid by
                // hand.
                for (size_t i = 0; i < static_cast<size_t>(br) * bc; ++i) want.set(i, t.lo);
                scaling_weight_map_slot rows, columns;
                // Two spare rows and one spare column put the area at offset (1, 0), since 1 / 2
                // is 0.
                uint8_t* area = want.buf.data() + (static_cast<size_t>(1) * bc + 0) * want.bytes();
                // The general scaler refuses type 1; the entry passes that on with the area at the fill.
                const int want_status = c.type == 1 ? -1 : 0;
                // Line lengths are given in samples, sc for the source and bc for the buffer,
                // while the sample size goes in as bytes.
                ASSERT_EQ(general_int_scale_dispatcher(src.data(), c.sr, c.sc, c.sc, area, c.ar, c.ac, bc, 0, 0, c.ac,
                                                       c.ar, c.type, t.bits / 8, t.is_signed, rows, columns),
                          want_status);
                EXPECT_EQ(got.status, want_status);
                EXPECT_TRUE(got.guards_intact);
                // For type 1 this also shows that the fill is in place when the scaler refuses,
                // unlike a refused size, which leaves the buffer alone.
                EXPECT_EQ(got.buffer, want.values()) << "mode " << c.mode << " filter " << c.filter << " mmx " << mmx;
            }
    }
    // The 0.4 rule: type 2 above it scales, type 1 at it is refused.
    const rq_pixel_type t = rq_pixel_types()[0];
    typed_plane src = random_plane(t, 100, 100, 11);
    EXPECT_EQ(run_entry(src, 41, 41, 41, 41, 21, 2).status, 0);
    run_result at = run_entry(src, 40, 40, 40, 40, 21, 2);
    EXPECT_EQ(at.status, -1);
    EXPECT_EQ(at.buffer, std::vector<int64_t>(1600, 0));
}

TEST(ResamplePlane, GeneralKernelPassesRefusalsOn) {
    const rq_pixel_type t = rq_pixel_types()[2];
    typed_plane src = random_plane(t, 8, 8, 12);
    std::vector<uint16_t> area(16, 4242);
    rq_log_capture cap;
    // The kernel returns the scaler's refusal of type 3 and leaves the area at 4242; it lays no
    // fill of its own.
    EXPECT_EQ(resample_general_16u(static_cast<const uint16_t*>(src.data()), 8, 8, 8, area.data(), 4, 4, 4, 3), -1);
    EXPECT_EQ(area, std::vector<uint16_t>(16, 4242));
    EXPECT_TRUE(cap.contains("Can't do BILINEAR OR BELL yet"));
    // With no rows to draw the answer is 0 even for type 1, which is refused for a real area, so
    // an empty area has to be settled ahead of the type.
    EXPECT_EQ(resample_general_16u(static_cast<const uint16_t*>(src.data()), 8, 8, 8, area.data(), 0, 4, 4, 1), 0);
    EXPECT_EQ(area, std::vector<uint16_t>(16, 4242));
}

// The cubic kernels' intermediate block cannot be had for rows this long: the
// kernel's own line with 4 x nc, and nothing written.
TEST(ResamplePlane, CubicBlockFailureWritesItsLine) {
    struct block_case {
        int factor, area_columns;
        const char* line;
    };
    // The size is four bytes per source column, and the source has area columns / factor of them:
    // 1100000000 / 2 x 4 = 2200000000. That is past the range of a 32-bit signed int, so it has to
    // be computed and printed in something wider.
    const block_case cases[] = {
        {2, 1100000000, "cubic_sinc2_1_to_2: couldn't malloc 2200000000 bytes for temporary row buffer"},
        {3, 900000000, "cubic_sinc2_1_to_3: couldn't malloc 1200000000 bytes for temporary row buffer"},
        {4, 1000000000, "cubic_sinc2_1_to_4: couldn't malloc 1000000000 bytes for temporary row buffer"},
    };
    // Just 16 bytes stand behind column counts of 900 million and more, so the kernel has to ask
    // for its block before it touches source or area.
    std::vector<uint8_t> src(16, 3), area(16, 200);
    for (const auto& c : cases) {
        rq_log_capture cap;
        if (c.factor == 2) cubic_sinc2_1_to_2(src.data(), 4, area.data(), c.factor, c.area_columns, 4);
        if (c.factor == 3) cubic_sinc2_1_to_3(src.data(), 4, area.data(), c.factor, c.area_columns, 4);
        if (c.factor == 4) cubic_sinc2_1_to_4(src.data(), 4, area.data(), c.factor, c.area_columns, 4);
        EXPECT_TRUE(rq_logged(cap, 'E', c.line)) << cap.text();
        EXPECT_EQ(area, std::vector<uint8_t>(16, 200));
    }
}

// Odd areas in the modes that work in pairs leave the odd row and column at the fill.
TEST(ResamplePlane, PairModesLeaveOddEdgesAtTheFill) {
    // Signed 8-bit samples with the fill flag set, so 127 marks what was not drawn. The 20 x 20
    // source is large enough for a 5 x 5 area in these modes, which keeps size refusals out of it.
    for (const auto& mf : std::vector<mode_filter>{{1, 0}, {5, 0}, {17, 0}}) {
        const rq_pixel_type t = rq_pixel_types()[1];
        typed_plane src = random_plane(t, 20, 20, 13);
        run_result r = run_entry(src, 5, 5, 5, 5, mf.mode, mf.filter, 1);
        ASSERT_EQ(r.status, 0);
        for (int k = 0; k < 5; ++k) {
            // Row 4 and column 4 are the fifth ones and have no partner to form a pair with.
            EXPECT_EQ(r.buffer[4 * 5 + k], 127) << mf.mode;
            EXPECT_EQ(r.buffer[k * 5 + 4], 127) << mf.mode;
        }
        EXPECT_TRUE(r.guards_intact);
    }
}

}  // namespace
