/*
 * Checks the colour conversion kernels at three levels: the fixed-point tables against their
 * formulas, small rows with known answers, and longer rows against a scalar reference. The
 * reference reads the same tables the kernels are meant to use, so the row tests show that the
 * terms are combined properly and the formula test has to vouch for the tables. Guard bytes behind
 * the outputs reveal writes past the pixels a kernel owns. A last test compares the full-range
 * tables with libjpeg's conversion through the command line tools.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/kernels/colour_rows.h"
#include "tests/imaging/support/plane_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// Plain ints, so the differences taken against djpeg's bytes can go negative.
struct rgb {
    int r, g, b;
};

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Straight from the tables, one pixel at a time.
rgb reference(const ybr_to_rgb_tables& t, int y, int cb, int cr) {
    // The tables hold values scaled by 4096, so 2048 is half a unit: the terms are summed first,
    // rounded once and shifted, then limited. Rounding the terms one by one could differ by one.
    // For Y 128, Cr 255 the full-range red sum is 4096 x 128 + 5743 x 127 = 1253649, which gives
    // 306 and is limited to 255.
    return {clamp255((t.y[y] + t.cr_r[cr] + 2048) >> 12), clamp255((t.y[y] + t.cb_g[cb] + t.cr_g[cr] + 2048) >> 12),
            clamp255((t.y[y] + t.cb_b[cb] + 2048) >> 12)};
}

rgb full(int y, int cb, int cr) { return reference(init_ybr_full_to_rgb_tables(), y, cb, cr); }

TEST(ColourRows, TablesHoldTheirFormulas) {
    const auto& f = init_ybr_full_to_rgb_tables();
    const auto& p = init_ybr_partial_to_rgb_tables();
    const auto& r = init_rgb_to_ybr_full_tables();
    // Dividing by 4096 gives the familiar factors: 5743 is 1.402, 1410 is 0.344, 7258 is 1.772. In
    // the partial table 4769 is 255 / 219, so Y 235 becomes 1044411, which rounds to 255.
    EXPECT_EQ(f.y[255], 4096 * 255);
    EXPECT_EQ(f.cr_r[0], 5743 * -128);
    EXPECT_EQ(f.cb_g[255], -1410 * 127);
    EXPECT_EQ(f.cr_g[128], 0);
    EXPECT_EQ(f.cb_b[1], 7258 * -127);
    EXPECT_EQ(p.y[16], 0);
    EXPECT_EQ(p.y[235], 4769 * 219);
    EXPECT_EQ(p.cb_b[255], 8263 * 127);
    EXPECT_EQ(r.cb_b[255], 2048 * 255);
    EXPECT_EQ(r.cr_g[10], -1715 * 10);
    // Callers keep references to the tables, so a second call has to hand out the same object.
    EXPECT_EQ(&init_ybr_full_to_rgb_tables(), &f);  // filled once
}

TEST(ColourRows, PixelValuesOfTheWorkedExamples) {
    struct {
        int y, cb, cr;
        rgb want;
    } cases[] = {{0, 128, 128, {0, 0, 0}}, {255, 128, 128, {255, 255, 255}}};
    for (auto& c : cases) {
        uint8_t y = c.y, cb = c.cb, cr = c.cr, r, g, b;
        ybr_full_separate_to_rgb_separate_row(&y, &cb, &cr, &r, &g, &b, 1);
        EXPECT_EQ(r, c.want.r);
        EXPECT_EQ(g, c.want.g);
        EXPECT_EQ(b, c.want.b);
    }
    EXPECT_EQ(full(128, 128, 255).r, 255);  // clamped from above
    // Blue here is 7258 x -128, which comes to -227 after rounding and the shift.
    EXPECT_EQ(full(0, 0, 128).b, 0);        // clamped from below

    // Video range through a 4:2:2 pair: Y 16 is black and Y 235 white.
    uint8_t y[2] = {16, 235}, cb = 128, cr = 128, r[2], g[2], b[2];
    ybr_partial_422_separate_to_rgb_separate_row(y, &cb, &cr, r, g, b, 2);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(r[1], 255);
    EXPECT_EQ(g[1], 255);

    // Pixel 0 is (0, 0, 255) and pixel 1 is (255, 255, 255). The output has the same planar shape,
    // with Y at 0 and 1, Cb at 2 and 3, Cr at 4 and 5.
    uint8_t in[6] = {0, 255, 0, 255, 255, 255}, out[6];  // R plane, G plane, B plane of 2 pixels
    rgb_separate_to_ybr_full_separate_row(in, out, 2);
    EXPECT_EQ(out[0], 29);   // Y of blue
    // With red and green at 0 the sum 2048 x 255 + 2048 is exactly 128 x 4096, so Cb comes to 256
    // before the limit takes it to 255.
    EXPECT_EQ(out[2], 255);  // Cb of blue
    EXPECT_EQ(out[4], 108);  // Cr of blue
    EXPECT_EQ(out[1], 255);  // white: Y 255, Cb and Cr 128
    EXPECT_EQ(out[3], 128);
    EXPECT_EQ(out[5], 128);
    uint8_t red[3] = {255, 0, 0}, ybr[3];
    rgb_separate_to_ybr_full_separate_row(red, ybr, 1);
    EXPECT_EQ(ybr[2], 255);  // Cr of pure red is limited to 255
}

// Every row kernel against the per-pixel table reference, on random rows whose
// lengths are and are not multiples of the vector width, with guard bytes
// after each output.
TEST(ColourRows, RowKernelsMatchThePerPixelReference) {
    const auto& F = init_ybr_full_to_rgb_tables();
    const auto& P = init_ybr_partial_to_rgb_tables();
    // Random entries follow no order, so a luminance that skips the table, or passes through it
    // twice, stands out.
    const std::vector<uint8_t> table = rq_random_bytes(256, 99);
    for (int32_t n : {1, 2, 3, 15, 16, 17, 31, 32, 33, 100}) {
        auto y = rq_random_bytes(n + 1, n), cb = rq_random_bytes(n + 1, n + 1), cr = rq_random_bytes(n + 1, n + 2);
        // Leaves room in yy for the whole 4:2:2 group of an odd last pixel: n = 3 gives 8 bytes,
        // two groups.
        auto yc = rq_random_bytes(3 * n, n + 3), yy = rq_random_bytes(2 * n + 2, n + 4);
        SCOPED_TRACE("count " + std::to_string(n));
        // The 4:2:2 kernels write whole pairs: 17 gives 16, and 1 gives 0, where nothing may be
        // written.
        const int pairs_px = (n / 2) * 2;

        // Separate planes out.
        {
            rq_guarded_buffer r(n), g(n), b(n);
            ybr_full_separate_to_rgb_separate_row(y.data(), cb.data(), cr.data(), r.data(), g.data(), b.data(), n);
            for (int i = 0; i < n; ++i) {
                rgb e = reference(F, y[i], cb[i], cr[i]);
                ASSERT_EQ(r.bytes[i], e.r);
                ASSERT_EQ(g.bytes[i], e.g);
                ASSERT_EQ(b.bytes[i], e.b);
            }
            EXPECT_TRUE(r.guard_intact() && g.guard_intact() && b.guard_intact());
        }
        {
            rq_guarded_buffer r(n), g(n), b(n);
            ybr_full_interleaved_to_rgb_separate_row(yc.data(), r.data(), g.data(), b.data(), n);
            for (int i = 0; i < n; ++i) {
                rgb e = reference(F, yc[3 * i], yc[3 * i + 1], yc[3 * i + 2]);
                ASSERT_EQ(r.bytes[i], e.r);
                ASSERT_EQ(g.bytes[i], e.g);
                ASSERT_EQ(b.bytes[i], e.b);
            }
            EXPECT_TRUE(r.guard_intact() && g.guard_intact() && b.guard_intact());
        }
        for (int partial = 0; partial < 2; ++partial) {
            const auto& T = partial ? P : F;
            // The kernels are told n but the buffers hold pairs_px, so writing the odd last pixel
            // would damage a guard.
            rq_guarded_buffer r(pairs_px), g(pairs_px), b(pairs_px), r2(pairs_px), g2(pairs_px), b2(pairs_px);
            (partial ? ybr_partial_422_interleaved_to_rgb_separate_row : ybr_full_422_interleaved_to_rgb_separate_row)(
                yy.data(), r.data(), g.data(), b.data(), n);
            (partial ? ybr_partial_422_separate_to_rgb_separate_row : ybr_full_422_separate_to_rgb_separate_row)(
                y.data(), cb.data(), cr.data(), r2.data(), g2.data(), b2.data(), n);
            for (int i = 0; i < pairs_px; ++i) {
                // Two pixels share four bytes: i = 5 starts its group at byte 8 and takes Y from
                // 9, Cb from 10 and Cr from 11.
                const uint8_t* grp = &yy[2 * (i & ~1)];
                rgb e = reference(T, grp[i & 1], grp[2], grp[3]);
                ASSERT_EQ(r.bytes[i], e.r);
                ASSERT_EQ(g.bytes[i], e.g);
                ASSERT_EQ(b.bytes[i], e.b);
                rgb e2 = reference(T, y[i], cb[i / 2], cr[i / 2]);
                ASSERT_EQ(r2.bytes[i], e2.r);
                ASSERT_EQ(g2.bytes[i], e2.g);
                ASSERT_EQ(b2.bytes[i], e2.b);
            }
            // An odd last pixel is left unwritten.
            EXPECT_TRUE(r.guard_intact() && g.guard_intact() && b.guard_intact() && r2.guard_intact());
        }

        // Interleaved BGR and BGRX out, with and without the luminance table.
        typedef int (*plain_fn)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t);
        typedef int (*lookup_fn)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, const uint8_t*);
        // Pairs a plain kernel with its lookup twin so that the checks below serve both. The table
        // pointer must match the range in the kernel's name, or the reference is computed for the
        // wrong one.
        struct {
            plain_fn plain;
            lookup_fn lookup;
            int bytes;
            bool is_422;
            const ybr_to_rgb_tables* t;
        } forms[] = {
            {ybr_full_separate_to_bgr_row, ybr_full_separate_to_bgr_row_lookup, 3, false, &F},
            {ybr_full_separate_to_bgrx_row, ybr_full_separate_to_bgrx_row_lookup, 4, false, &F},
            {ybr_full_422_separate_to_bgr_row, ybr_full_422_separate_to_bgr_row_lookup, 3, true, &F},
            {ybr_full_422_separate_to_bgrx_row, ybr_full_422_separate_to_bgrx_row_lookup, 4, true, &F},
            {ybr_partial_422_separate_to_bgr_row, ybr_partial_422_separate_to_bgr_row_lookup, 3, true, &P},
            {ybr_partial_422_separate_to_bgrx_row, ybr_partial_422_separate_to_bgrx_row_lookup, 4, true, &P},
        };
        for (auto& f : forms) {
            for (int with_table = 0; with_table < 2; ++with_table) {
                const int written = f.is_422 ? pairs_px : n;
                // The body starts as 0x5A like the guard, which is what lets the fourth byte of a
                // four-byte pixel be shown untouched.
                rq_guarded_buffer out(static_cast<size_t>(written) * f.bytes, 64, 0x5A);
                if (with_table)
                    f.lookup(y.data(), cb.data(), cr.data(), out.data(), n, table.data());
                else
                    f.plain(y.data(), cb.data(), cr.data(), out.data(), n);
                for (int i = 0; i < written; ++i) {
                    // The table replaces the luminance ahead of the colour conversion; chroma goes
                    // in as stored.
                    int yv = with_table ? table[y[i]] : y[i];
                    int c = f.is_422 ? i / 2 : i;
                    rgb e = reference(*f.t, yv, cb[c], cr[c]);
                    const uint8_t* o = &out.bytes[static_cast<size_t>(i) * f.bytes];
                    ASSERT_EQ(o[0], e.b) << "pixel " << i;
                    ASSERT_EQ(o[1], e.g);
                    ASSERT_EQ(o[2], e.r);
                    if (f.bytes == 4) {
                        ASSERT_EQ(o[3], 0x5A) << "fourth byte kept";
                    }
                }
                EXPECT_TRUE(out.guard_intact(0x5A));
            }
        }
    }
}

TEST(ColourRows, RgbToYbrMatchesTheTableFormula) {
    const auto& t = init_rgb_to_ybr_full_tables();
    const int n = 4096;
    auto in = rq_random_bytes(3 * n, 7);
    std::vector<uint8_t> out(3 * n);
    rgb_separate_to_ybr_full_separate_row(in.data(), out.data(), n);
    for (int i = 0; i < n; ++i) {
        int r = in[i], g = in[n + i], b = in[2 * n + i];
        // A division, not the shift used in the other direction: it truncates toward zero, so a
        // rounded sum of -1000 gives 0 where a shift would give -1. The chroma offset of 128 is
        // added afterwards, so the order matters for negative sums.
        int cb = (t.cb_r[r] + t.cb_g[g] + t.cb_b[b] + 2048) / 4096 + 128;
        int cr = (t.cr_r[r] + t.cr_g[g] + t.cr_b[b] + 2048) / 4096 + 128;
        ASSERT_EQ(out[i], (t.y_r[r] + t.y_g[g] + t.y_b[b] + 2048) / 4096);
        ASSERT_EQ(out[n + i], cb > 255 ? 255 : cb);
        ASSERT_EQ(out[2 * n + i], cr > 255 ? 255 : cr);
    }
}

// libjpeg's own YCbCr to RGB conversion as a second opinion: an RGB-coded JPEG
// of flat 8 x 8 blocks carries chosen samples exactly; marking it as YCbCr makes
// djpeg convert those samples, which must agree with the full-range tables
// within 1.
TEST(ColourRows, FullRangeAgreesWithDjpegWithinOne) {
    RQ_REQUIRE_COMMANDS("cjpeg", "djpeg");
    rq_temp_dir dir;
    const int blocks_x = 64, blocks_y = 32, w = blocks_x * 8, h = blocks_y * 8;
    auto samples = rq_random_bytes(3 * blocks_x * blocks_y, 2024);
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            // The 64 pixels of a block repeat one triple, so the block carries just its mean and
            // the transform has no detail to lose.
            const uint8_t* s = &samples[3 * ((yy / 8) * blocks_x + xx / 8)];
            ppm.append(reinterpret_cast<const char*>(s), 3);
        }
    ASSERT_TRUE(rq_write_file(dir.file("in.ppm"), ppm));
    ASSERT_EQ(rq_run("cjpeg -rgb -quality 100 -outfile '" + dir.file("rgb.jpg") + "' '" + dir.file("in.ppm") + "'"), 0);
    std::string jpg = rq_read_file(dir.file("rgb.jpg"));
    // The Adobe marker's transform byte: 0 says RGB, 1 says YCbCr.
    size_t at = jpg.find("Adobe");
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at + 11, jpg.size());
    // Checked before it is changed: a 1 here would mean that cjpeg had already converted the
    // colours and the coded samples were no longer the chosen ones.
    ASSERT_EQ(jpg[at + 11], 0);
    jpg[at + 11] = 1;
    ASSERT_TRUE(rq_write_file(dir.file("ycc.jpg"), jpg));
    ASSERT_EQ(rq_run("djpeg -pnm -outfile '" + dir.file("out.ppm") + "' '" + dir.file("ycc.jpg") + "'"), 0);
    std::string out = rq_read_file(dir.file("out.ppm"));
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ASSERT_EQ(out.compare(0, header.size(), header), 0);
    ASSERT_EQ(out.size(), header.size() + static_cast<size_t>(3) * w * h);
    int worst = 0;
    for (int by = 0; by < blocks_y; ++by)
        for (int bx = 0; bx < blocks_x; ++bx) {
            const uint8_t* s = &samples[3 * (by * blocks_x + bx)];
            rgb e = full(s[0], s[1], s[2]);
            // Pixel (3, 3) inside the flat block speaks for the whole of it: block row 1, block
            // column 2 is read at image row 11, column 19.
            const uint8_t* d =
                reinterpret_cast<const uint8_t*>(out.data()) + header.size() + 3 * ((by * 8 + 3) * w + bx * 8 + 3);
            int diffs[3] = {d[0] - e.r, d[1] - e.g, d[2] - e.b};
            for (int k : diffs) worst = std::max(worst, std::abs(k));
        }
    EXPECT_LE(worst, 1);
}

}  // namespace
