/*
 * Checks the conversions that turn luma and chroma samples into UYVY groups or BGR bitmaps, and
 * the reordering of packed 4:2:2 rows. Random frames supply the source samples; the expected bytes
 * are recomputed here in integer arithmetic or, for the bitmaps, by calling the row kernels
 * directly. A forced switch chooses the scalar or the vector path before a call, because the two
 * can round chroma differently and need separate expectations. The block tests fill their
 * destination with a marker byte first, so a write outside the block shows. Refused calls are
 * judged by return code, log text and an unchanged destination.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/kernels/colour_rows.h"
#include "imaging/kernels/uyvy_lookup.h"
#include "tests/imaging/support/plane_test_support.h"
#include "tests/support/log_capture.h"

namespace {

// Builds the two-samples-at-once form of a 256-entry table: the index is h * 256 + l and the entry
// holds t[h] in its high byte and t[l] in its low byte. Each byte is mapped in its own position,
// so a pair loaded and stored as one 16-bit word keeps its order in memory.
std::vector<uint16_t> pair_table(const std::vector<uint8_t>& t) {
    std::vector<uint16_t> p(65536);
    for (int h = 0; h < 256; ++h)
        for (int l = 0; l < 256; ++l) p[h * 256 + l] = static_cast<uint16_t>(t[h] * 256 + t[l]);
    return p;
}

// With this table luma passes unchanged, so a test can name the expected Y bytes directly.
std::vector<uint8_t> identity() {
    std::vector<uint8_t> t(256);
    for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(v);
    return t;
}

// Compresses full-range chroma by 112 / 128 and lifts it by 16: 0 gives 16, 128 gives 128 and 255
// gives 16 + 223 = 239.
int plain_chroma(int c) { return 16 + ((112 * c) >> 7); }
// Only the upper end is held, because the callers here pass sums that start at 16 and cannot be
// negative.
int sat(int v) { return v > 255 ? 255 : v; }

// A frame of W x H samples in every source layout, and a block of it.
struct frame {
    static const int W = 40, H = 6;
    std::vector<uint8_t> separate;    // Y, Cb, Cr planes of W x H
    std::vector<uint8_t> separate422;  // Y plane, then Cb and Cr planes of W/2 x H
    std::vector<uint8_t> interleaved;  // Y, Cb, Cr triplets
    std::vector<uint8_t> inter422;     // Y0, Y1, Cb, Cr groups
    // Each layout gets its own seed, so a conversion that read the wrong layout would not find the
    // same samples there.
    explicit frame(uint32_t seed)
        : separate(rq_random_bytes(3 * W * H, seed)),
          separate422(rq_random_bytes(2 * W * H, seed + 1)),
          interleaved(rq_random_bytes(3 * W * H, seed + 2)),
          inter422(rq_random_bytes(2 * W * H, seed + 3)) {}
    int y(int x, int r) const { return separate[r * W + x]; }
    int cb(int x, int r) const { return separate[W * H + r * W + x]; }
    int cr(int x, int r) const { return separate[2 * W * H + r * W + x]; }
    int y422(int x, int r) const { return separate422[r * W + x]; }
    // Two neighbouring columns share one chroma sample, hence x / 2 and lines of W / 2. The Cb
    // plane follows W * H luma bytes, and the Cr plane begins another W * H / 2 bytes later.
    int cb422(int x, int r) const { return separate422[W * H + r * (W / 2) + x / 2]; }
    int cr422(int x, int r) const { return separate422[W * H + W * H / 2 + r * (W / 2) + x / 2]; }
};

enum layout { FULL_SEPARATE, FULL_INTERLEAVED, INTER_422, SEPARATE_422 };

// The expected UYVY groups of one block, by the plain arithmetic or the vector one.
std::vector<uint8_t> expected_uyvy(const frame& f, layout l, bool vector, bool partial, const std::vector<uint8_t>& t,
                                   int sx, int sy, int w, int h) {
    std::vector<uint8_t> out;
    for (int r = sy; r < sy + h; ++r) {
        // One pass makes one four-byte group from two pixels, so an odd width still yields a whole
        // last group.
        for (int x = sx; x < sx + w; x += 2) {
            // True only for the last pixel of an odd block: with sx 2 and w 5 the groups start at
            // 2, 4 and 6, and 6 + 1 reaches the end at 7.
            bool single = x + 1 >= sx + w;
            int y0, y1, u, v;
            switch (l) {
            case FULL_SEPARATE:
                y0 = f.y(x, r);
                y1 = single ? y0 : f.y(x + 1, r);
                if (single) {
                    // A lone pixel has no neighbour to average with. The factor 7 / 8 equals 112 /
                    // 128, so both paths expect the same value here.
                    u = vector ? 16 + ((7 * f.cb(x, r)) >> 3) : plain_chroma(f.cb(x, r));
                    v = vector ? 16 + ((7 * f.cr(x, r)) >> 3) : plain_chroma(f.cr(x, r));
                } else if (vector) {
                    // The vector form scales the undivided sum and shifts once, while the plain
                    // form below halves first and loses the low bit. Cb 1 and 2 show the
                    // difference: 3 * 112 >> 8 is 1 and gives 17, but 3 >> 1 is 1, 112 >> 7 is 0
                    // and the result is 16.
                    u = sat(16 + (((f.cb(x, r) + f.cb(x + 1, r)) * 112) >> 8));
                    v = sat(16 + (((f.cr(x, r) + f.cr(x + 1, r)) * 112) >> 8));
                } else {
                    u = plain_chroma((f.cb(x, r) + f.cb(x + 1, r)) >> 1);
                    v = plain_chroma((f.cr(x, r) + f.cr(x + 1, r)) >> 1);
                }
                break;
            case FULL_INTERLEAVED: {
                // Three bytes a pixel, so p[3] to p[5] belong to the next pixel and are used only
                // when the block includes it.
                const uint8_t* p = &f.interleaved[3 * (r * frame::W + x)];
                y0 = p[0];
                y1 = single ? y0 : p[3];
                u = plain_chroma(single ? p[1] : (p[1] + p[4]) >> 1);
                v = plain_chroma(single ? p[2] : (p[2] + p[5]) >> 1);
                break;
            }
            case INTER_422: {
                // Two bytes a pixel on average, four to a group. The address falls on the start of
                // a group only for an even x, which the even sx and the step of 2 provide.
                const uint8_t* p = &f.inter422[2 * (r * frame::W + x)];
                // Both luma bytes come from the group even when the block ends on its first pixel;
                // here the first is not repeated.
                y0 = p[0], y1 = p[1], u = plain_chroma(p[2]), v = plain_chroma(p[3]);
                break;
            }
            default:
                // The second luma is read at x + 1 even past an odd block, so the last group
                // carries the real neighbour and not a copy. The caller's blocks must leave that
                // column inside the frame line.
                y0 = f.y422(x, r), y1 = f.y422(x + 1, r), u = f.cb422(x, r), v = f.cr422(x, r);
                // Partial-range chroma is already scaled and goes out as it is. Otherwise the
                // vector factor is 225 / 256 against the plain 224 / 256, so 255 gives 240 on one
                // path and 239 on the other.
                if (!partial) {
                    u = vector ? sat(16 + ((225 * u) >> 8)) : plain_chroma(u);
                    v = vector ? sat(16 + ((225 * v) >> 8)) : plain_chroma(v);
                }
            }
            // The byte order is Cb, Y0, Cr, Y1. Only the luma goes through the table.
            out.insert(out.end(), {static_cast<uint8_t>(u), t[y0], static_cast<uint8_t>(v), t[y1]});
        }
    }
    return out;
}

TEST(UyvyLookup, WorkedExamplesOnBothPaths) {
    auto id = identity();
    auto pairs = pair_table(id);
    // Full separate, planes of 2 samples: Y 10 20, Cb 100 101, Cr 200 200.
    uint8_t src[6] = {10, 20, 100, 101, 200, 200}, out[4];
    for (int mmx : {0, 1}) {
        // Must be in place before the call, as it selects the path; it lives until the end of the
        // pass.
        rq_forced_mmx forced(mmx);
        ASSERT_EQ(ybr_full_separate_to_UYVY_double_byte_lookup(src, out, pairs.data(), 0, 0, 0, 0, 2, 1, 2, 2, 4), 0);
        // Cb 100 and 101 reach 103 on both paths: halved to 100, 11200 >> 7 is 87, and as a sum
        // 201 * 112 >> 8 is also 87. Cr 200 gives 16 + 175 = 191.
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{103, 10, 191, 20})) << "mmx " << mmx;
    }
    // Full 4:2:2 with Cb 255: 239 from the table, 240 from the vector arithmetic.
    uint8_t s422[4] = {50, 60, 255, 128};  // Y plane of 2, Cb plane of 1, Cr plane of 1
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        ASSERT_EQ(ybr_full_422_separate_to_UYVY_double_byte_lookup(s422, out, pairs.data(), 0, 0, 0, 0, 2, 1, 2, 2, 4, 0), 0);
        // The vector path computes 225 * 255 >> 8 = 224 and the plain one 112 * 255 >> 7 = 223,
        // each plus 16.
        EXPECT_EQ(out[0], mmx ? 240 : 239);
        EXPECT_EQ(out[1], 50);
        EXPECT_EQ(out[3], 60);
        // Partial: the chroma passes unchanged on both paths.
        ASSERT_EQ(ybr_full_422_separate_to_UYVY_double_byte_lookup(s422, out, pairs.data(), 0, 0, 0, 0, 2, 1, 2, 2, 4, 1), 0);
        // This is the check that tells partial from scaled chroma; a Cr of 128 would come out as
        // 128 either way.
        EXPECT_EQ(out[0], 255);
        EXPECT_EQ(out[2], 128);
    }
}

// Random frames through every UYVY form, on both paths, for widths that are and
// are not multiples of the vector widths; each output line is longer than the
// block so that a write past the row shows.
TEST(UyvyLookup, BlocksMatchTheirArithmeticAndStayInsideTheRow) {
    frame f(11);
    auto table = rq_random_bytes(256, 3);
    auto pairs = pair_table(table);
    // The even sx starts on a whole chroma pair. The block stays inside the 40 x 6 frame even at
    // width 35, where the last group reads columns 36 and 37.
    const int sx = 2, sy = 1, dx = 2, dy = 1, h = 4;
    for (int w = 1; w <= 35; ++w) {
        // The group count rounds up: width 5 makes 3 groups, 12 bytes, in a line of 24.
        const int groups = (w + 1) / 2, out_line = 4 * groups + 4 + 8;  // dx of 2 pixels, 8 spare bytes
        // The interleaved layouts are listed with vector false only, since expected_uyvy has a
        // single arithmetic for them.
        struct form {
            layout l;
            bool vector, partial;
        } forms[] = {{FULL_SEPARATE, false, false}, {FULL_SEPARATE, true, false}, {FULL_INTERLEAVED, false, false},
                     {INTER_422, false, false},     {SEPARATE_422, false, false}, {SEPARATE_422, true, false},
                     {SEPARATE_422, false, true},   {SEPARATE_422, true, true}};
        for (const form& fm : forms) {
            SCOPED_TRACE("width " + std::to_string(w) + " layout " + std::to_string(fm.l) + " vector " +
                         std::to_string(fm.vector) + " partial " + std::to_string(fm.partial));
            std::vector<uint8_t> dst(out_line * (dy + h) + 16, 0xA5);
            const int plane = frame::W * frame::H;
            // Neither success nor the -1 of a refusal, so a layout that reached no call would fail
            // the check on rc.
            int rc = -2;
            rq_forced_mmx forced(fm.vector ? 1 : 0);
            switch (fm.l) {
            case FULL_SEPARATE:
                // The plane argument is the distance in samples from one full-size plane to the
                // next.
                rc = ybr_full_separate_to_UYVY_double_byte_lookup(f.separate.data(), dst.data(), pairs.data(), sx, sy,
                                                                  dx, dy, w, h, plane, frame::W, out_line);
                break;
            case FULL_INTERLEAVED:
                // Interleaved sources have no separate planes, so that argument is 0 and the line
                // length counts 3 bytes a pixel.
                rc = ybr_full_interleaved_to_UYVY_single_byte_lookup(f.interleaved.data(), dst.data(), table.data(),
                                                                     sx, sy, dx, dy, w, h, 0, 3 * frame::W, out_line);
                break;
            case INTER_422:
                rc = ybr_full_422_interleaved_to_UYVY_single_byte_lookup(f.inter422.data(), dst.data(), table.data(),
                                                                         sx, sy, dx, dy, w, h, 0, 2 * frame::W,
                                                                         out_line);
                break;
            case SEPARATE_422:
                // The plane argument is the size of the Y plane here; the chroma planes behind it
                // are half as large, with lines half as long.
                rc = ybr_full_422_separate_to_UYVY_double_byte_lookup(f.separate422.data(), dst.data(), pairs.data(),
                                                                      sx, sy, dx, dy, w, h, plane, frame::W, out_line,
                                                                      fm.partial);
                break;
            }
            ASSERT_EQ(rc, 0);
            auto want = expected_uyvy(f, fm.l, fm.vector, fm.partial, table, sx, sy, w, h);
            for (int r = 0; r < dy + h; ++r)
                for (int b = 0; b < out_line; ++b) {
                    // Byte position within the block's row; negative to its left. Two bytes a
                    // pixel put a dx of 2 at byte 4, so byte 3 gives -1.
                    int g = b - 2 * dx;
                    // The bytes outside are the rows above dy, the 4 bytes left of the block and
                    // the 8 spare ones at its right, and they must still hold the fill.
                    bool inside = r >= dy && g >= 0 && g < 4 * groups;
                    uint8_t got = dst[r * out_line + b];
                    // The expected groups are packed without gaps, 4 * groups bytes a row, unlike
                    // the destination lines.
                    if (inside)
                        ASSERT_EQ(got, want[(r - dy) * 4 * groups + g]) << "row " << r << " byte " << b;
                    else
                        ASSERT_EQ(got, 0xA5) << "row " << r << " byte " << b;
                }
        }
    }
}

TEST(UyvyLookup, OddWidthEndsWithAWholeGroup) {
    auto id = identity();
    // Full separate, one row of 5: the third group holds the fifth Y twice.
    uint8_t src[15] = {1, 2, 3, 4, 5, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    // Five pixels make three groups, 12 of the 16 bytes in the line.
    ASSERT_EQ(ybr_full_separate_to_UYVY_single_byte_lookup(src, out, id.data(), 0, 0, 0, 0, 5, 1, 5, 5, 16), 0);
    // The third group covers bytes 8 to 11, with its two luma bytes at 9 and 11.
    EXPECT_EQ(out[9], 5);
    EXPECT_EQ(out[11], 5);
    EXPECT_EQ(out[12], 0xEE);
}

TEST(UyvyLookup, RefusalsAndTheirLines) {
    auto id = identity();
    auto pairs = pair_table(id);
    std::vector<uint8_t> src(4096, 1), dst(4096, 0);
    rq_log_capture cap(7);
    // An odd destination offset would begin in the middle of a two-pixel group.
    EXPECT_EQ(ybr_full_separate_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 0, 0, 3, 0, 4, 1, 100, 10, 1024), -1);
    EXPECT_TRUE(cap.contains("ybr_full_separate_to_UYVY_single_byte_lookup: destination x_offset or bytes_per_line "
                             "invalid.  Offset = 3, output_bytes_per_line = 1024"));
    // 1022 is not a multiple of 4, so the lines would not hold whole groups.
    EXPECT_EQ(ybr_full_interleaved_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 0, 0, 0, 0, 4, 1, 0, 30, 1022), -1);
    EXPECT_TRUE(cap.contains("output_bytes_per_line = 1022"));
    // The block would fit its lines; the odd source offset alone is refused, because it splits a
    // pair that shares its chroma.
    EXPECT_EQ(ybr_full_422_interleaved_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 1, 0, 0, 0, 4, 1, 0, 40, 16), -1);
    EXPECT_TRUE(cap.contains("ybr_full_422_interleaved_to_UYVY_single_byte_lookup: source x_offset or bytes_per_line "
                             "invalid.  Offset = 1, input_bytes_per_line = 40"));
    // Here both the source offset and the input line of 9 are odd, and the message reports both
    // sides.
    EXPECT_EQ(ybr_422_separate_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 1, 0, 2, 0, 4, 1, 100, 9, 16, 0), -1);
    EXPECT_TRUE(cap.contains("ybr_422_separate_to_UYVY_single_byte_lookup: x_offset or bytes_per_line invalid.  "
                             "destination Offset = 2, source offset = 1, output_bytes_per_line = 16, "
                             "input_bytes_per_line = 9"));
    // A null table is refused with the same message as a null image.
    EXPECT_EQ(ybr_full_interleaved_to_UYVY_single_byte_lookup(src.data(), dst.data(), nullptr, 0, 0, 0, 0, 4, 1, 0, 30, 16), -1);
    EXPECT_TRUE(cap.contains("ybr_full_interleaved_to_UYVY_single_byte_lookup: one input buffer is NULL"));
    for (int mmx : {0, 1}) {
        rq_forced_mmx forced(mmx);
        // Emptied for each path so that a line logged earlier cannot satisfy the checks below.
        cap.clear();
        EXPECT_EQ(ybr_full_separate_to_UYVY_double_byte_lookup(src.data(), dst.data(), nullptr, 0, 0, 0, 0, 4, 1, 100, 10, 16), -1);
        EXPECT_TRUE(cap.contains("one input buffer is NULL"));
        EXPECT_TRUE(cap.contains("ybr_full_separate_to_UYVY_double_byte_lookup: error doing lookup to UYVY"));
    }
    // Blocks past their lines and negative offsets would touch bytes outside the buffers.
    cap.clear();
    // Compared after the five refusals to show that none of them wrote a byte before returning.
    std::vector<uint8_t> before = dst;
    // Source columns 8 to 11 pass the end of a 10-sample line.
    EXPECT_EQ(ybr_full_separate_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 8, 0, 0, 0, 4, 1, 100, 10, 64), -1);
    // Five pixels round up to three groups, 12 bytes against a line of 8.
    EXPECT_EQ(ybr_full_separate_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 0, 0, 0, 0, 5, 1, 100, 10, 8), -1);
    EXPECT_EQ(ybr_full_separate_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 0, 0, -2, 0, 2, 1, 100, 10, 8), -1);
    // Now the source is too short: 5 samples from a line of 4, while the 12 output bytes would fit
    // in 16.
    EXPECT_EQ(ybr_422_separate_to_UYVY_single_byte_lookup(src.data(), dst.data(), id.data(), 0, 0, 0, 0, 5, 1, 100, 4, 16, 0), -1);
    // Five pixels of 4 bytes need 20 bytes, more than the line of 16.
    EXPECT_EQ(ybr_full_separate_to_bgrx_lookup(src.data(), dst.data(), nullptr, 0, 0, 0, 0, 5, 1, 100, 10, 16), -1);
    EXPECT_EQ(dst, before);
    EXPECT_TRUE(cap.contains("does not fit lines of"));
    // The bitmap forms fail silently on null buffers.
    cap.clear();
    EXPECT_EQ(ybr_full_separate_to_bgr_lookup(nullptr, dst.data(), nullptr, 0, 0, 0, 0, 4, 1, 100, 10, 16, 0), -1);
    EXPECT_EQ(cap.text(), "");
}

// The bitmap blocks are the row kernels applied row by row at the right addresses.
TEST(UyvyLookup, BitmapBlocksFollowTheRowKernels) {
    frame f(21);
    auto table = rq_random_bytes(256, 9);
    // The width is odd, so in the 4:2:2 forms the last pixel uses a chroma sample that no second
    // pixel shares.
    const int plane = frame::W * frame::H, sx = 4, sy = 1, dx = 1, dy = 2, w = 21, h = 4;
    struct form {
        const char* name;
        bool is_422, bottom_up, partial, with_table;
        int bytes;
    } forms[] = {{"bgrx 422", true, false, false, true, 4},  {"bgrx 422 partial", true, false, true, false, 4},
                 {"bgr 422 up", true, true, true, true, 3},   {"bgrx full", false, false, false, true, 4},
                 {"bgr full up", false, true, false, false, 3}, {"bgr full", false, false, false, true, 3}};
    for (const form& fm : forms) {
        SCOPED_TRACE(fm.name);
        const int out_line = (dx + w) * fm.bytes + 5;
        // Both buffers start with the same fill, so the final comparison also covers the bytes
        // outside the block.
        std::vector<uint8_t> got(out_line * (dy + h) + 8, 0x77), want = got;
        const uint8_t* src = fm.is_422 ? f.separate422.data() : f.separate.data();
        // A null table selects the forms without a lookup, here and in the row kernels below.
        const uint8_t* t = fm.with_table ? table.data() : nullptr;
        int rc;
        if (fm.is_422)
            rc = fm.bytes == 4 ? ybr_422_separate_to_bgrx_lookup(src, got.data(), t, sx, sy, dx, dy, w, h, plane, frame::W,
                                                                 out_line, fm.partial)
                               : ybr_422_separate_to_bgr_lookup(src, got.data(), t, sx, sy, dx, dy, w, h, plane, frame::W,
                                                                out_line, fm.bottom_up, fm.partial);
        else
            rc = fm.bytes == 4 ? ybr_full_separate_to_bgrx_lookup(src, got.data(), t, sx, sy, dx, dy, w, h, plane,
                                                                  frame::W, out_line)
                               : ybr_full_separate_to_bgr_lookup(src, got.data(), t, sx, sy, dx, dy, w, h, plane,
                                                                 frame::W, out_line, fm.bottom_up);
        ASSERT_EQ(rc, 0);
        for (int k = 0; k < h; ++k) {
            // Bottom up, the first source row lands on the last row of the block: k = 0 goes to
            // row 5 and k = 3 to row 2.
            int out_row = fm.bottom_up ? dy + h - 1 - k : dy + k;
            uint8_t* o = &want[out_row * out_line + dx * fm.bytes];
            const uint8_t* y = src + (sy + k) * frame::W + sx;
            if (fm.is_422) {
                // Chroma lines are W / 2 long and start after the full Y plane; the even sx makes
                // sx / 2 exact.
                const uint8_t* cb = src + plane + (sy + k) * (frame::W / 2) + sx / 2;
                const uint8_t* cr = cb + plane / 2;
                if (fm.bytes == 4)
                    fm.partial ? (t ? ybr_partial_422_separate_to_bgrx_row_lookup(y, cb, cr, o, w, t)
                                    : ybr_partial_422_separate_to_bgrx_row(y, cb, cr, o, w))
                               : (t ? ybr_full_422_separate_to_bgrx_row_lookup(y, cb, cr, o, w, t)
                                    : ybr_full_422_separate_to_bgrx_row(y, cb, cr, o, w));
                else
                    fm.partial ? (t ? ybr_partial_422_separate_to_bgr_row_lookup(y, cb, cr, o, w, t)
                                    : ybr_partial_422_separate_to_bgr_row(y, cb, cr, o, w))
                               : (t ? ybr_full_422_separate_to_bgr_row_lookup(y, cb, cr, o, w, t)
                                    : ybr_full_422_separate_to_bgr_row(y, cb, cr, o, w));
            } else {
                // The three planes have the same size, so one offset reaches the matching sample
                // in each.
                const uint8_t* cb = y + plane;
                const uint8_t* cr = y + 2 * plane;
                if (fm.bytes == 4)
                    t ? ybr_full_separate_to_bgrx_row_lookup(y, cb, cr, o, w, t) : ybr_full_separate_to_bgrx_row(y, cb, cr, o, w);
                else
                    t ? ybr_full_separate_to_bgr_row_lookup(y, cb, cr, o, w, t) : ybr_full_separate_to_bgr_row(y, cb, cr, o, w);
            }
        }
        EXPECT_EQ(got, want);
        // Spot-check one pixel by hand so the comparison is not with itself only.
        if (!fm.is_422 && fm.bytes == 3 && !fm.bottom_up) {
            const auto& tb = init_ybr_full_to_rgb_tables();
            int yv = t ? t[f.y(sx, sy)] : f.y(sx, sy);
            // The table entries carry 12 fractional bits: adding 2048, half of 4096, rounds to
            // nearest before the shift. The sum can leave 0 to 255, so it is clamped next.
            int r = (tb.y[yv] + tb.cr_r[f.cr(sx, sy)] + 2048) >> 12;
            r = r < 0 ? 0 : (r > 255 ? 255 : r);
            // Red is the last of the three bytes of a BGR pixel, hence the + 2.
            EXPECT_EQ(got[dy * out_line + dx * 3 + 2], r);
        }
    }
}

TEST(UyvyLookup, ReorderingsOnBothPathsGiveTheSameBytes) {
    // Zero and one give no group at all; the others lie on and beside multiples of likely vector
    // sizes, with some odd widths.
    for (int width : {0, 1, 2, 5, 16, 17, 31, 64, 67}) {
        // Two extra bytes keep the source from being empty at width 0.
        auto src = rq_random_bytes(2 * width + 2, width);
        std::vector<uint8_t> y[2], cb[2], cr[2], yy[2];
        for (int mmx : {0, 1}) {
            rq_forced_mmx forced(mmx);
            // Eight marker bytes beyond the row make the index just after the last group valid at
            // each width.
            y[mmx].assign(width + 8, 0xEE);
            cb[mmx].assign(width / 2 + 8, 0xEE);
            cr[mmx].assign(width / 2 + 8, 0xEE);
            yy[mmx].assign(2 * width + 8, 0xEE);
            ASSERT_EQ(ycbycr_to_separate(src.data(), y[mmx].data(), cb[mmx].data(), cr[mmx].data(), width), 0);
            ASSERT_EQ(ycbycr_to_yycbcr(src.data(), yy[mmx].data(), width), 0);
        }
        // Whole buffers are compared, markers included, so the two paths must also leave the same
        // bytes alone. The checks below can then look at the scalar result only.
        EXPECT_EQ(y[0], y[1]);
        EXPECT_EQ(cb[0], cb[1]);
        EXPECT_EQ(cr[0], cr[1]);
        EXPECT_EQ(yy[0], yy[1]);
        const int groups = width > 1 ? width / 2 : 0;
        for (int g = 0; g < groups; ++g) {
            // The source order is Y0, Cb, Y1, Cr. The second form only swaps the middle two bytes,
            // to Y0, Y1, Cb, Cr.
            ASSERT_EQ(y[0][2 * g], src[4 * g]);
            ASSERT_EQ(y[0][2 * g + 1], src[4 * g + 2]);
            ASSERT_EQ(cb[0][g], src[4 * g + 1]);
            ASSERT_EQ(cr[0][g], src[4 * g + 3]);
            ASSERT_EQ(yy[0][4 * g + 1], src[4 * g + 2]);
            ASSERT_EQ(yy[0][4 * g + 2], src[4 * g + 1]);
        }
        EXPECT_EQ(y[0][2 * groups], 0xEE);  // an odd last pixel is not written
        EXPECT_EQ(cb[0][groups], 0xEE);
        EXPECT_EQ(yy[0][4 * groups], 0xEE);
    }
    uint8_t b[8];
    // One call lacks its source and the other its destination; either is refused.
    EXPECT_EQ(ycbycr_to_separate(nullptr, b, b, b, 4), -1);
    EXPECT_EQ(ycbycr_to_yycbcr(b, nullptr, 4), -1);
}

}  // namespace
