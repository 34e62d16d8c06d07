// The canvas's device-independent bitmaps: headers by depth, when a bitmap
// is made again, and the two copies between and into their pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "display/canvas/canvas_bitmap.h"
#include "display/canvas/display_depth.h"
#include "port/testkit/image.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// RGBQUAD lists blue, green, red and a reserved byte. Blue rises with the index, red falls, and
// shift moves green alone, wrapping at 256: with shift 7, entry 250 has green 257 & 0xFF = 1. Two
// palettes with different shifts below 256 therefore differ in every entry.
struct palette_256 {
    RGBQUAD entries[256];
    explicit palette_256(int shift = 0) {
        for (int i = 0; i < 256; ++i)
            entries[i] = RGBQUAD{uint8_t(i), uint8_t((i + shift) & 0xFF), uint8_t(255 - i), 0};
    }
};

// Builds a bitmap through verify_bitmap, whose first call on a new object must report it as
// recreated. The checks are EXPECT and not ASSERT because gtest's ASSERT macros can only be used
// in functions that return void.
norva_ref_ptr<image_canvas_bitmap_class> made(int32_t depth, int32_t w, int32_t h, int32_t bottom_up,
                                              const RGBQUAD* palette = nullptr, int32_t key = 0) {
    norva_ref_ptr<image_canvas_bitmap_class> b(new image_canvas_bitmap_class());
    int32_t recreated = 0, changed = 0;
    EXPECT_EQ(b->verify_bitmap(HDC(), RECT{0, 0, w, h}, depth, bottom_up, key, palette, recreated, changed), 0);
    EXPECT_EQ(recreated, 1);
    return b;
}

TEST(CanvasBitmap, HeadersByDepthType) {
    const palette_256 palette;
    // Each row of pixels is padded to a multiple of 4 bytes. Five 24-bit pixels take 15 bytes and
    // so a stride of 16, three 15-bit pixels take 6 and so 8, and six 8-bit pixels take 6 and so
    // 8.
    struct row {
        int32_t depth, width;
        int32_t stride, bits, compression, header_bytes;
        uint32_t masks[3];
    } rows[] = {
        {DISPLAY_DEPTH_32_BIT, 1, 4, 32, BI_RGB, 40, {}},
        {DISPLAY_DEPTH_24_BIT, 1, 4, 24, BI_RGB, 40, {}},
        {DISPLAY_DEPTH_24_BIT, 5, 16, 24, BI_RGB, 40, {}},
        {DISPLAY_DEPTH_16_BIT, 1, 4, 16, BI_BITFIELDS, 52, {0x001F, 0x07E0, 0xF800}},
        {DISPLAY_DEPTH_15_BIT, 3, 8, 16, BI_BITFIELDS, 52, {0x001F, 0x03E0, 0x7C00}},
        {DISPLAY_DEPTH_8_BIT_FIXED_PALETTE, 1, 4, 8, BI_RGB, 1064, {}},
        {DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 6, 8, 8, BI_RGB, 1064, {}},
    };
    for (const row& r : rows) {
        for (int32_t bottom_up : {0, 1}) {
            const std::string what = "depth " + std::to_string(r.depth) + " width " + std::to_string(r.width) +
                                     (bottom_up ? " bottom-up" : " top-down");
            // The palette is passed for each depth, but the checks expect colours in the header
            // for the 8-bit types only.
            auto b = made(r.depth, r.width, 3, bottom_up, palette.entries, 1);
            BITMAPINFOHEADER* h = nullptr;
            ASSERT_EQ(b->get_header(h), 0) << what;
            EXPECT_EQ(h->biSize, 40u) << what;
            // In a DIB header a negative height means that the top row comes first in memory.
            EXPECT_EQ(h->biHeight, bottom_up ? 3 : -3) << what;
            EXPECT_EQ(h->biBitCount, r.bits) << what;
            EXPECT_EQ(static_cast<int32_t>(h->biCompression), r.compression) << what;
            EXPECT_EQ(h->biSizeImage, static_cast<DWORD>(3 * r.stride)) << what;
            EXPECT_EQ(h->biClrUsed, r.bits == 8 ? 256u : 0u) << what;
            uint8_t* bits = nullptr;
            int32_t height = 0, width = 0, stride = 0, bytes = 0;
            ASSERT_EQ(b->get_bitmap_info(bits, height, width, stride, bytes), 0) << what;
            EXPECT_EQ(stride, r.stride) << what;
            EXPECT_EQ(bytes, r.bits / 8) << what;
            BITMAPINFO* block = nullptr;
            ASSERT_EQ(b->get_bitmap_block(block), 0);
            // The header proper is 40 bytes long. What follows it depends on the depth: three
            // 4-byte masks for 15 and 16 bits, or 256 entries of 4 bytes for 8 bits.
            const auto* colour_part = reinterpret_cast<const uint8_t*>(block) + 40;
            if (r.compression == BI_BITFIELDS) EXPECT_EQ(std::memcmp(colour_part, r.masks, 12), 0) << what;
            if (r.bits == 8) {
                EXPECT_EQ(std::memcmp(colour_part, palette.entries, 1024), 0) << what;
                HPALETTE logical;
                EXPECT_EQ(b->get_palette_handle(logical), 0) << what;
                WORD entries = 0;
                // For a palette handle GetObject gives only the number of entries, as a WORD, so
                // the expected return is 2 bytes.
                ASSERT_EQ(GetObject(logical, 2, &entries), 2) << what;
                EXPECT_EQ(entries, 256) << what;
            }
            // Both conditions are needed: a bottom-up bitmap or one with a variable palette must
            // answer no.
            EXPECT_EQ(b->is_top_down_fixed_palette(), !bottom_up && r.depth == DISPLAY_DEPTH_8_BIT_FIXED_PALETTE);
        }
    }
    // The first mask is read as red: a 16-bit 0x001F shows red.
    auto b = made(DISPLAY_DEPTH_16_BIT, 2, 1, 0);
    uint8_t* bits = nullptr;
    int32_t height = 0, width = 0, stride = 0, bytes = 0;
    ASSERT_EQ(b->get_bitmap_info(bits, height, width, stride, bytes), 0);
    // Pixels are little-endian, so byte 0 is the low byte of the first pixel. Setting it alone
    // gives 0x001F, all five bits of the first mask, which reads back as a full 255.
    bits[0] = 0x1F;
    HBITMAP handle;
    ASSERT_EQ(b->get_bitmap_handle(handle), 0);
    EXPECT_EQ(port::test::image::from_bitmap(handle).at(0, 0), RGB(255, 0, 0));
}

TEST(CanvasBitmap, OnlySizeTypeOrOrientationMakeItAgainAndANewKeyOnlyItsPalette) {
    const palette_256 first, second(7);
    // The starting point for the steps is a 10 by 10 bottom-up bitmap whose palette came with key
    // 3.
    auto b = made(DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 10, 10, 1, first.entries, 3);
    HBITMAP dib;
    HPALETTE logical;
    ASSERT_EQ(b->get_bitmap_handle(dib), 0);
    ASSERT_EQ(b->get_palette_handle(logical), 0);
    // The steps share one bitmap, and each starts from what the one before left, so their order
    // matters. The orientation step passes key 4 again, for example, and its palette change comes
    // from the rebuilding, not from a new key.
    struct step {
        const char* what;
        RECT rect;
        int32_t depth, bottom_up, key;
        const RGBQUAD* palette;
        int32_t recreated, palette_changed;
    } steps[] = {
        {"the same again", {0, 0, 10, 10}, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 1, 3, first.entries, 0, 0},
        {"moved, same size", {5, 5, 15, 15}, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 1, 3, first.entries, 0, 0},
        {"a new palette key", {0, 0, 10, 10}, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 1, 4, second.entries, 0, 1},
        {"another orientation", {0, 0, 10, 10}, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0, 4, second.entries, 1, 1},
        {"another width", {0, 0, 11, 10}, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0, 4, second.entries, 1, 1},
        {"another type", {0, 0, 11, 10}, DISPLAY_DEPTH_32_BIT, 0, 4, nullptr, 1, 1},
        {"32 bits again", {0, 0, 11, 10}, DISPLAY_DEPTH_32_BIT, 0, 9, nullptr, 0, 0},
    };
    for (const step& s : steps) {
        HBITMAP before;
        b->get_bitmap_handle(before);
        // The outputs start at -1, a value no step expects, so the call has to write both of them
        // even when nothing changes.
        int32_t recreated = -1, changed = -1;
        ASSERT_EQ(b->verify_bitmap(HDC(), s.rect, s.depth, s.bottom_up, s.key, s.palette, recreated, changed), 0)
            << s.what;
        EXPECT_EQ(recreated, s.recreated) << s.what;
        EXPECT_EQ(changed, s.palette_changed) << s.what;
        HBITMAP after;
        b->get_bitmap_handle(after);
        // The handle must stay the same exactly when the bitmap was not made again, so device
        // contexts that hold it are not left with an old one.
        EXPECT_EQ(after == before, s.recreated == 0) << s.what;
        if (std::string(s.what) == "a new palette key") {
            // The entries are compared by content, which shows that the new key brought in the
            // second palette's colours.
            const RGBQUAD* kept = nullptr;
            ASSERT_EQ(b->get_palette_data(kept), 0);
            EXPECT_EQ(std::memcmp(kept, second.entries, 1024), 0);
            HPALETTE now;
            b->get_palette_handle(now);
            // The variable logical still holds the handle read before the steps, so a changed
            // palette has to come with a different handle.
            EXPECT_NE(now, logical) << "a new logical palette";
        }
    }
    EXPECT_EQ(b->get_palette_handle(logical), -1) << "a 32-bit bitmap has no palette";
}

TEST(CanvasBitmap, RefusesWhatItCannotBuild) {
    rq_log_capture log;
    norva_ref_ptr<image_canvas_bitmap_class> b(new image_canvas_bitmap_class());
    int32_t recreated = 0, changed = 0;
    // A failed header is logged twice, first by the method that found the fault and then by
    // verify_bitmap, which passes the failure on as -1.
    EXPECT_EQ(b->verify_bitmap(HDC(), RECT{0, 0, 4, 4}, DISPLAY_DEPTH_UNSUPPORTED, 0, 0, nullptr, recreated, changed),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "image_canvas_bitmap_class::set_DIB_header: bitmap depth_type is invalid"));
    EXPECT_TRUE(rq_logged(log, 'E', "image_canvas_bitmap_class::verify_bitmap: unable to setup bitmap header"));
    // An 8-bit bitmap needs its palette from the start. The log is not cleared in this test, but
    // each expected line has its own text, so an earlier one cannot stand in for a later one.
    EXPECT_EQ(b->verify_bitmap(HDC(), RECT{0, 0, 4, 4}, DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 0, 0, nullptr, recreated,
                               changed),
              -1);
    EXPECT_TRUE(rq_logged(log, 'E', "image_canvas_bitmap_class::set_DIB_header: palette for 8-bit data is NULL"));
    EXPECT_TRUE(rq_logged(log, 'E', "image_canvas_bitmap_class::set_palette_mapping: 8-bit palette cannot be NULL"));
    uint8_t* bits = nullptr;
    int32_t h = 0, w = 0, stride = 0, bytes = 0;
    // An object that never went through verify_bitmap has neither pixels nor a header. Asking for
    // its pixel data fails, and so does create_DIB, which needs the header to be there first.
    norva_ref_ptr<image_canvas_bitmap_class> empty(new image_canvas_bitmap_class());
    EXPECT_EQ(empty->get_bitmap_info(bits, h, w, stride, bytes), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "image_canvas_bitmap_class::get_bitmap_info: No bitmap to get info for"));
    EXPECT_EQ(empty->create_DIB(HDC()), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "image_canvas_bitmap_class::create_DIB: bitmap header is NULL"));
}

// Image row r of a 32-bit bitmap holds (r << 16) | column everywhere.
void fill_rows(image_canvas_bitmap_class& b) {
    uint8_t* bits = nullptr;
    int32_t h = 0, w = 0, stride = 0, bytes = 0;
    ASSERT_EQ(b.get_bitmap_info(bits, h, w, stride, bytes), 0);
    for (int32_t r = 0; r < h; ++r) {
        // Image row 0 is the last row in memory of a bottom-up bitmap: with h = 6, row 0 is
        // written at memory row 5. The pixel value records the image position, so a copy that
        // flips or shifts rows shows up at once.
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(b.is_bottom_up() ? h - 1 - r : r) * stride);
        for (int32_t c = 0; c < w; ++c) row[c] = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(c);
    }
}

// Reads one pixel by image coordinates, turning the row round as fill_rows does. It treats the
// data as 32-bit pixels and checks no bounds, so callers must keep x and y inside a 32-bit bitmap.
uint32_t at(const image_canvas_bitmap_class& b, int32_t x, int32_t y) {
    uint8_t* bits = nullptr;
    int32_t h = 0, w = 0, stride = 0, bytes = 0;
    b.get_bitmap_info(bits, h, w, stride, bytes);
    return reinterpret_cast<const uint32_t*>(bits + static_cast<size_t>(b.is_bottom_up() ? h - 1 - y : y) * stride)[x];
}

TEST(CanvasBitmap, CopiesKeepImageRowsAcrossOrientations) {
    for (int32_t from_bottom_up : {0, 1})
        for (int32_t to_bottom_up : {0, 1}) {
            auto src = made(DISPLAY_DEPTH_32_BIT, 8, 6, from_bottom_up);
            // The target has another width and height than the source, so its stride and its
            // turned rows must be worked out from its own size.
            auto dst = made(DISPLAY_DEPTH_32_BIT, 9, 7, to_bottom_up);
            fill_rows(*src);
            // Both rectangles are 4 wide and 3 high, with right and bottom left out. Target pixel
            // (4,3) comes from source pixel (1,2), so it must hold 2 << 16 | 1, which is what y -
            // 1 and x - 3 give below. Target pixels outside the rectangle must still be 0.
            ASSERT_EQ(blit_between_dibs(src, dst, RECT{1, 2, 5, 5}, RECT{4, 3, 8, 6}), 0);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 9; ++x) {
                    const bool inside = x >= 4 && x < 8 && y >= 3 && y < 6;
                    const uint32_t want = inside ? static_cast<uint32_t>(y - 1) << 16 | static_cast<uint32_t>(x - 3) : 0;
                    ASSERT_EQ(at(*dst, x, y), want) << from_bottom_up << to_bottom_up << " at " << x << "," << y;
                }
            // Zeroing runs on the source after the copy. The pixels outside the rectangle still
            // hold their own positions, which also shows that the copy left the source unchanged.
            ASSERT_EQ(zero_region_of_dib(src, RECT{2, 1, 4, 3}), 0);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
                    ASSERT_EQ(at(*src, x, y), inside ? 0u : static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x))
                        << from_bottom_up << " zeroed at " << x << "," << y;
                }
        }
}

TEST(CanvasBitmap, CopiesRefuseRectanglesOutsideEitherBitmap) {
    rq_log_capture log;
    auto a = made(DISPLAY_DEPTH_32_BIT, 8, 6, 1);
    auto b = made(DISPLAY_DEPTH_32_BIT, 4, 4, 0);
    // The temporary palette lives until the end of this statement, so it is still there for the
    // whole of the call to made.
    auto grey = made(DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE, 4, 4, 0, palette_256().entries);
    fill_rows(*a);
    fill_rows(*b);
    // Each row breaks one rule and keeps the others, so the logged line tells which check refused
    // it. In the last row the corners lie inside both bitmaps, but left is 3 and right is 1.
    struct row {
        const char* what;
        norva_ref_ptr<image_canvas_bitmap_class> src, dst;
        RECT s, d;
        const char* logged;
    } rows[] = {
        {"no source", nullptr, b, {0, 0, 1, 1}, {0, 0, 1, 1}, "blit_between_dibs: bitmap object NULL"},
        {"sizes differ", a, b, {0, 0, 2, 2}, {0, 0, 3, 2}, "blit_between_dibs: Source and destination rectangles not the same size"},
        {"depths differ", a, grey, {0, 0, 2, 2}, {0, 0, 2, 2}, "blit_between_dibs: source and destination bitmaps not the same depth"},
        {"past the destination", a, b, {0, 0, 4, 4}, {1, 1, 5, 5}, "not inside its bitmap"},
        {"above the source", a, b, {0, -1, 2, 1}, {0, 0, 2, 2}, "not inside its bitmap"},
        {"below the source", a, b, {0, 5, 2, 7}, {0, 0, 2, 2}, "not inside its bitmap"},
        {"turned round", a, b, {3, 0, 1, 2}, {3, 0, 1, 2}, "not inside its bitmap"},
    };
    for (const row& r : rows) {
        // Four rows expect the same text, so the log is emptied first. Otherwise a line from an
        // earlier row would satisfy a later one.
        log.clear();
        EXPECT_EQ(blit_between_dibs(r.src, r.dst, r.s, r.d), -1) << r.what;
        EXPECT_TRUE(rq_logged(log, 'E', r.logged)) << r.what << ": " << log.text();
    }
    // A refused copy must fail before it writes any pixel, so b still holds the positions that
    // fill_rows gave it.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(at(*b, x, y), static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x)) << "untouched";
    // The right edge, 5, is one past the width of 4. The rectangle is refused whole and not cut to
    // fit, so pixel (3,2), which lies in both, keeps its value below.
    EXPECT_EQ(zero_region_of_dib(b, RECT{2, 2, 5, 3}), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "zero_region_of_dib: rectangle (2,2)-(5,3) not inside the bitmap"));
    EXPECT_EQ(zero_region_of_dib(nullptr, RECT{0, 0, 1, 1}), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "zero_region_of_dib: bitmap object NULL"));
    EXPECT_EQ(at(*b, 3, 2), 2u << 16 | 3u);
    // Left equals right here, so the width is 0. That counts as success, unlike a rectangle that
    // reaches outside.
    EXPECT_EQ(zero_region_of_dib(b, RECT{1, 1, 1, 4}), 0) << "an empty rectangle is nothing to do";
}

}  // namespace
