/*
 * Checks sharpen_plane, which sharpens at strengths 1 to 9 and smooths at 10 to 12, on 8-bit and
 * 16-bit planes. Hand-computed values and flat planes come first, then random planes are compared
 * with a plain 64-bit reference on both the plain and the vector path. The two paths may differ by
 * one in certain 8-bit columns, and the reference models that difference exactly. The other tests
 * cover sizes and arguments that copy or write nothing, the log lines and failures to get scratch
 * memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/kernels/sharpen_plane.h"
#include "tests/imaging/kernels/typed_plane.h"
#include "tests/support/log_capture.h"

namespace {

// Rounds toward minus infinity for b > 0, as a right shift does: -12 over 16 gives -1, where C++
// division gives 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A sharpening setting: r is the window radius, W the weight of the centre sample and S the final
// right shift. The weighted window sum is subtracted from W times the centre.
struct strength_row {
    int r, W, S;
};
// In each row W minus the sum of the window weights equals 2^S, which keeps flat areas unchanged.
// For the first row the weights 1, 2, 1 multiply out to a sum of 16, and 32 - 16 = 16 = 2^4; for
// radius 3 the sum is 256, and 1280 - 256 = 1024 = 2^10.
const strength_row kSharpen[9] = {{1, 32, 4},   {1, 24, 3},   {1, 20, 2},  {2, 209, 7}, {2, 145, 6},
                                  {2, 113, 5},  {3, 1280, 10}, {3, 768, 9}, {3, 512, 8}};
// The weights satisfy 2a + b = 2^s, as in 5 + 22 + 5 = 32 = 2^5, so each smoothing pass keeps the
// level.
const int kSmooth[3][3] = {{5, 22, 5}, {3, 10, 4}, {1, 2, 2}};  // a, b, s

// Expects a strength of at least 1, since smaller values would index before the table. All
// smoothing strengths have radius 1.
int radius_of(int strength) { return strength <= 9 ? kSharpen[strength - 1].r : 1; }

// The whole destination the kernels write, with unfiltered rows of narrow planes
// copied; `vector` takes the 8-bit 7x7 columns with W / 8 and K / 8.
std::vector<int64_t> ref_sharpen(const std::vector<int64_t>& p, int rows, int columns, const rq_pixel_type& t,
                                 int strength, bool vector) {
    // Starting from a copy of the source gives the border its expected value, because the loops
    // below only overwrite samples with a full window.
    std::vector<int64_t> out = p;
    auto at = [&](int y, int x) { return p[static_cast<size_t>(y) * columns + x]; };
    if (strength >= 10) {
        const int a = kSmooth[strength - 10][0], b = kSmooth[strength - 10][1], s = kSmooth[strength - 10][2];
        for (int y = 1; y < rows - 1; ++y) {
            // The vertical pass covers all columns, edges included, because the horizontal pass
            // reads v[x - 1] and v[x + 1]. Each pass rounds down on its own, so merging them into
            // one division would change results.
            std::vector<int64_t> v(columns);
            for (int x = 0; x < columns; ++x) v[x] = floor_div((at(y - 1, x) + at(y + 1, x)) * a + at(y, x) * b, 1 << s);
            for (int x = 1; x < columns - 1; ++x)
                out[static_cast<size_t>(y) * columns + x] = floor_div((v[x - 1] + v[x + 1]) * a + v[x] * b, 1 << s);
        }
        return out;
    }
    const strength_row sr = kSharpen[strength - 1];
    const int r = sr.r;
    std::vector<int> w;
    // The weights rise toward the centre and fall again, 1, 2, 3, 4, 3, 2, 1 for radius 3; the
    // window weight is the product of the row weight and the column weight.
    for (int i = -r; i <= r; ++i) w.push_back(r + 1 - std::abs(i));
    // Signed 8-bit samples are shifted to 0..255. In the plain formula the shift cancels out, as W
    // minus the weight sum is 2^S, but in the vector branch it makes the cut at 0 match the lowest
    // sample value.
    const int64_t bias = t.bits == 8 && t.is_signed ? 128 : 0;
    // The vector columns start at 3 and come in whole groups of four out of the columns - 6 that
    // can be filtered. Eleven columns give E = 7, so columns 3 to 6 are vector and column 7 is
    // plain; seven columns give E = 3 and no vector column.
    const int E = 3 + 4 * ((columns - 6) / 4);
    for (int y = r; y < rows - r; ++y)
        for (int x = r; x < columns - r; ++x) {
            int64_t k = 0;
            for (int i = -r; i <= r; ++i)
                for (int j = -r; j <= r; ++j) k += w[i + r] * w[j + r] * (at(y + i, x + j) + bias);
            const int64_t q = at(y, x) + bias;
            int64_t v;
            if (vector && t.bits == 8 && r == 3 && x < E) {
                // W / 8 is exact for radius 3, but k / 8 drops up to 7, so less is subtracted and
                // the result can come out one higher than the plain one, never lower.
                v = sr.W / 8 * q - k / 8;
                v = v < 0 ? 0 : v >> (sr.S - 3);
            } else {
                v = floor_div(sr.W * q - k, int64_t(1) << sr.S);
            }
            v -= bias;
            out[static_cast<size_t>(y) * columns + x] = std::min(std::max(v, t.lo), t.hi);
        }
    return out;
}

// The outcome of one call: its return value, the destination afterwards, whether the guard areas
// of both buffers held, and whether the destination still has its initial pattern.
struct sharpened {
    int status;
    std::vector<int64_t> out;
    bool guards;
    bool untouched;
};

// Runs sharpen_plane on a destination pre-set to a pattern.
sharpened run(typed_plane& src, int bits, int is_signed, int strength) {
    typed_plane dst(src.type, src.rows, src.columns);
    const std::vector<int64_t> before = dst.values();
    sharpened s;
    s.status = sharpen_plane(src.data(), dst.data(), src.rows, src.columns, bits, is_signed, strength);
    s.out = dst.values();
    s.guards = dst.buf.guard_intact() && src.buf.guard_intact();
    s.untouched = s.out == before;
    return s;
}

sharpened run(typed_plane& src, int strength) { return run(src, src.type.bits, src.type.is_signed, strength); }

TEST(SharpenPlane, ThreeByThreeExamples) {
    struct example {
        int type;
        int64_t others, centre;
        int strength;
        int64_t want;
    };
    // A 3x3 plane has a single filtered sample. At strength 1 with 50 around 100 the window sum is
    // 12 * 50 + 4 * 100 = 1000, and (3200 - 1000) / 16 = 137.5 becomes 137. At strength 10 the
    // column values are 50, 84, 50, and (500 + 84 * 22) / 32 gives 73. The signed cases show
    // rounding down below zero, and the last two clamp at 255 and 0.
    const example cases[] = {
        {0, 50, 100, 1, 137}, {0, 50, 100, 2, 175}, {0, 50, 100, 3, 250}, {0, 50, 100, 10, 73},
        {0, 50, 100, 11, 69}, {0, 50, 100, 12, 62}, {1, 1, 0, 1, -1},     {1, -1, 0, 12, -1},
        {0, 0, 255, 1, 255},  {0, 255, 0, 1, 0},
    };
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        for (const auto& e : cases) {
            std::vector<int64_t> v(9, e.others);
            v[4] = e.centre;
            typed_plane src = plane_of(rq_pixel_types()[e.type], 3, 3, v);
            sharpened s = run(src, e.strength);
            v[4] = e.want;
            EXPECT_EQ(s.status, 0);
            EXPECT_EQ(s.out, v) << "strength " << e.strength << " mmx " << mmx;
            EXPECT_TRUE(s.guards);
        }
    }
}

TEST(SharpenPlane, FlatPlanesStayFlat) {
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        for (const auto& t : rq_pixel_types())
            for (int64_t v : {t.lo, t.hi, (t.lo + t.hi) / 2 + 1})
                for (int strength = 1; strength <= 12; ++strength) {
                    // Thirteen columns include one group of four vector columns in the 7x7 case,
                    // so flatness is checked there as well.
                    typed_plane src = plane_of(t, 9, 13, std::vector<int64_t>(9 * 13, v));
                    sharpened s = run(src, strength);
                    EXPECT_EQ(s.out, std::vector<int64_t>(9 * 13, v)) << strength << " mmx " << mmx;
                }
    }
}

// Sizes, depths and strengths that write nothing, and the sizes that copy.
TEST(SharpenPlane, DoNothingAndCopySizes) {
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        for (const auto& t : rq_pixel_types()) {
            typed_plane src = random_plane(t, 8, 8, 21);
            for (int strength : {0, 13, -1, 100}) {
                sharpened s = run(src, strength);
                EXPECT_EQ(s.status, 0);
                EXPECT_TRUE(s.untouched);
            }
            for (int bits : {12, 24, 32, 0}) {
                // The depth passed in isn't that of the plane, and a depth that isn't handled must
                // return 0 before any sample is touched.
                sharpened s = run(src, bits, t.is_signed, 1);
                EXPECT_EQ(s.status, 0);
                EXPECT_TRUE(s.untouched);
            }
            for (int strength = 1; strength <= 12; ++strength) {
                const int r = radius_of(strength);
                // Sharpening needs at least 2r rows to write anything, smoothing at least two.
                // Below that the call succeeds and leaves the destination as it was, which is not
                // the same as copying the source.
                const int too_few = strength >= 10 ? 1 : 2 * r - 1;
                for (int rows = 1; rows <= too_few; ++rows) {
                    typed_plane small = random_plane(t, rows, 9, 22);
                    sharpened s = run(small, strength);
                    EXPECT_EQ(s.status, 0);
                    EXPECT_TRUE(s.untouched) << strength << " rows " << rows;
                }
                // Exactly 2r rows (two for smoothing), and exactly 2r columns: copies.
                typed_plane exact_rows = random_plane(t, 2 * r, 9, 23);
                // With 2r rows no row has r neighbours on both sides, so the result is the source
                // itself.
                EXPECT_EQ(run(exact_rows, strength).out, exact_rows.values()) << strength;
                typed_plane exact_columns = random_plane(t, 2 * r + 3, 2 * r, 24);
                EXPECT_EQ(run(exact_columns, strength).out, exact_columns.values()) << strength;
                // Narrower still: the unfiltered rows are copied, not left unwritten.
                for (int columns = 1; columns < 2 * r; ++columns) {
                    typed_plane narrow = random_plane(t, 2 * r + 2, columns, 25);
                    sharpened s = run(narrow, strength);
                    EXPECT_EQ(s.status, 0);
                    EXPECT_EQ(s.out, narrow.values()) << strength << " columns " << columns;
                    EXPECT_TRUE(s.guards);
                }
            }
        }
    }
}

TEST(SharpenPlane, VectorSevenBySevenColumnsMayBeOneMore) {
    const rq_pixel_type t = rq_pixel_types()[0];
    auto plane = [&](int cx, int corner) {
        std::vector<int64_t> v(7 * 11, 0);
        // The corner sample lies three rows up and three columns left of the centre, where the
        // weight is 1. The window sum is 16 * 15 + 20 = 260. The plain result is (512 * 15 - 260)
        // / 256 = 28; the vector columns compute 64 * 15 - 260 / 8 = 928, and 928 >> 5 = 29.
        // Column 7 lies past the group of four and gives 28 on both paths.
        v[3 * 11 + cx] = 15;
        v[corner] = 20;
        return plane_of(t, 7, 11, v);
    };
    typed_plane a = plane(3, 0), b = plane(7, 4);
    {
        rq_forced_mmx forced(1);
        EXPECT_EQ(run(a, 9).out[3 * 11 + 3], 29);
        EXPECT_EQ(run(b, 9).out[3 * 11 + 7], 28);
    }
    rq_forced_mmx forced(0);
    EXPECT_EQ(run(a, 9).out[3 * 11 + 3], 28);
    EXPECT_EQ(run(b, 9).out[3 * 11 + 7], 28);
}

// Random planes of every type, strength and a range of sizes: each path equals
// its reference, and the paths differ only in the 8-bit 7x7 vector columns, by one.
TEST(SharpenPlane, RandomPlanesMatchTheReferenceOnBothPaths) {
    const int sizes[][2] = {{3, 3}, {5, 6}, {7, 7}, {7, 11}, {8, 13}, {9, 14}, {16, 21}, {33, 40}, {12, 67}};
    uint32_t seed = 100;
    int vector_differences = 0;
    for (const auto& t : rq_pixel_types())
        for (int strength = 1; strength <= 12; ++strength)
            for (const auto& sz : sizes) {
                typed_plane src = random_plane(t, sz[0], sz[1], seed++);
                const std::vector<int64_t> v = src.values();
                sharpened plain, vec;
                {
                    rq_forced_mmx forced(0);
                    plain = run(src, strength);
                }
                {
                    rq_forced_mmx forced(1);
                    vec = run(src, strength);
                }
                const std::string where = std::to_string(t.bits) + (t.is_signed ? "s" : "u") + " strength " +
                                          std::to_string(strength) + " " + std::to_string(sz[0]) + "x" +
                                          std::to_string(sz[1]);
                // Such planes are too short for the radius, so both paths must leave the
                // destination pattern alone; the reference would return a copy and can't be used.
                if (sz[0] < 2 * radius_of(strength)) {
                    EXPECT_TRUE(plain.untouched && vec.untouched) << where;
                    continue;
                }
                EXPECT_EQ(plain.out, ref_sharpen(v, sz[0], sz[1], t, strength, false)) << where;
                EXPECT_EQ(vec.out, ref_sharpen(v, sz[0], sz[1], t, strength, true)) << where;
                EXPECT_TRUE(plain.guards && vec.guards) << where;
                const int E = 3 + 4 * ((sz[1] - 6) / 4);
                for (size_t i = 0; i < v.size(); ++i) {
                    const int64_t d = vec.out[i] - plain.out[i];
                    if (d == 0) continue;
                    const int x = static_cast<int>(i % sz[1]);
                    // Only +1 is accepted, since dropping the low bits of the window sum can raise
                    // a result but not lower it.
                    EXPECT_TRUE(d == 1 && t.bits == 8 && strength >= 7 && strength <= 9 && x >= 3 && x < E)
                        << where << " at " << i;
                    ++vector_differences;
                }
            }
    // Shows that the vector columns were really exercised; if both paths ran the same code, all
    // the comparisons of differences would pass without testing anything.
    EXPECT_GT(vector_differences, 0);
}

TEST(SharpenPlane, VectorKernelsWriteTheSizeLine) {
    const rq_pixel_type t = rq_pixel_types()[2];
    typed_plane src = random_plane(t, 7, 11, 31);
    typed_plane one_row = random_plane(t, 1, 11, 32);
    {
        rq_forced_mmx forced(1);
        rq_log_capture cap;
        run(src, 5);
        EXPECT_TRUE(cap.contains(" rows = 7 columns = 11"));
        cap.clear();
        EXPECT_TRUE(run(one_row, 1).untouched);
        EXPECT_TRUE(cap.lines().empty());
        // At strength 10 the size line is written even though one row is too few to smooth,
        // whereas at strength 1 the same plane returns before logging.
        sharpened s = run(one_row, 10);
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(s.untouched);
        EXPECT_TRUE(cap.contains(" rows = 1 columns = 11"));
    }
    rq_forced_mmx forced(0);
    rq_log_capture cap;
    run(src, 5);
    run(one_row, 10);
    EXPECT_TRUE(cap.lines().empty());
}

// Scratch that cannot be had: -1, one line, nothing written. A plane of 2^30
// columns asks for more scratch than one block can hold; the kernels give up
// before they touch the (small) buffers passed.
TEST(SharpenPlane, ScratchFailureWritesNothing) {
    const int huge = 1 << 30;
    std::vector<uint8_t> src(64, 1), dst(64, 9);
    for (int mmx : {0, 1})
        for (const auto& t : rq_pixel_types()) {
            // The vector 8-bit row of sums (2 bytes a column) still fits; the others do not.
            if (mmx && t.bits == 8) continue;
            rq_forced_mmx forced(mmx);
            for (int strength = 1; strength <= 9; ++strength) {
                rq_log_capture cap;
                // 2r rows are just enough to pass the row check and reach the scratch request.
                EXPECT_EQ(sharpen_plane(src.data(), dst.data(), 2 * radius_of(strength), huge, t.bits, t.is_signed,
                                        strength),
                          -1);
                EXPECT_EQ(dst, std::vector<uint8_t>(64, 9));
                EXPECT_TRUE(rq_logged(cap, 'E', "couldn't malloc"));
                EXPECT_EQ(cap.lines().size(), mmx ? 2u : 1u);  // the vector kernels add their size line
            }
        }
}

TEST(SharpenPlane, NegativeColumnsAreRefused) {
    typed_plane src = random_plane(rq_pixel_types()[0], 4, 4, 33);
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        rq_log_capture cap;
        std::vector<uint8_t> out(16, 7);
        // The buffers really hold 4 by 4 samples, and the negative width must give -1 and exactly
        // one log line on either path.
        EXPECT_EQ(sharpen_plane(src.data(), out.data(), 4, -4, 8, 0, 1), -1);
        EXPECT_EQ(out, std::vector<uint8_t>(16, 7));
        EXPECT_EQ(cap.lines().size(), 1u);
    }
}

}  // namespace
