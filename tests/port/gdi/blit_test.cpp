// Blits: the raster code evaluator, stretching, clipping, conversions.
#include "tests/port/gdi/gdi_fixture.h"

#include <climits>
#include <functional>

#include "tests/support/lookup_forms.h"

namespace gdi_test {
namespace {

using blit_test = gdi_fixture;
using port::test::image;

const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);

// Column i of an 8 x 1 row holds the operand bits of combination i: P is
// bit 2, S bit 1, D bit 0, each pixel black (0) or white (1).
COLORREF bit_colour(int i, int bit) { return (i >> bit) & 1 ? white : black; }

HBRUSH pattern_of_bit2() {
    memory_dc pat(make_dib32(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) SetPixel(pat.dc(), x, y, bit_colour(x, 2));
    return CreatePatternBrush(pat.bitmap());
}

void prepare(const memory_dc& src, const memory_dc& dst) {
    for (int i = 0; i < 8; ++i) {
        SetPixel(src.dc(), i, 0, bit_colour(i, 1));
        SetPixel(dst.dc(), i, 0, bit_colour(i, 0));
    }
}

TEST_F(blit_test, every_raster_code_follows_its_truth_table) {
    memory_dc src(make_dib32(8, 1)), dst(make_dib32(8, 1));
    HBRUSH brush = pattern_of_bit2();
    HGDIOBJ old_brush = SelectObject(dst.dc(), brush);
    // The named codes take their own paths; the rest the evaluator.
    for (int code = 0; code < 256; ++code) {
        prepare(src, dst);
        DWORD rop = static_cast<DWORD>(code) << 16;
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 1, src.dc(), 0, 0, rop));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(GetPixel(dst.dc(), i, 0), (code >> i) & 1 ? white : black) << "code " << code << " combination " << i;
    }
    struct {
        DWORD rop;
        uint8_t table;
    } named[] = {{SRCCOPY, 0xCC}, {SRCPAINT, 0xEE}, {SRCAND, 0x88}, {SRCINVERT, 0x66}, {DSTINVERT, 0x55},
                 {PATCOPY, 0xF0}, {BLACKNESS, 0x00}, {WHITENESS, 0xFF}, {0xA000C9, 0xA0}};
    for (const auto& n : named) {
        prepare(src, dst);
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 8, 1, src.dc(), 0, 0, n.rop));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(GetPixel(dst.dc(), i, 0), (n.table >> i) & 1 ? white : black) << std::hex << n.rop << " " << i;
    }
    SelectObject(dst.dc(), old_brush);
    DeleteObject(brush);
}

TEST_F(blit_test, patblt_with_the_checker_brush_over_white_gives_the_checkerboard) {
    const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(pattern);
    DeleteObject(pattern);  // the brush keeps its own copy
    canvas c(20, 12);
    HGDIOBJ old = SelectObject(c.dc(), brush);
    ASSERT_TRUE(PatBlt(c.dc(), 3, 2, 14, 9, 0xA000C9));
    SelectObject(c.dc(), old);
    DeleteObject(brush);
    // The pattern is fixed to the device origin: bit 7 - (x mod 8) of byte y mod 8.
    image expected(20, 12, white);
    for (int y = 2; y < 11; ++y)
        for (int x = 3; x < 17; ++x) expected.set(x, y, ((rows[y & 7] >> (7 - (x & 7))) & 1) ? white : black);
    EXPECT_EQ(port::test::compare(expected, c.grab()), "");
}

// The reference of the nearest rule: destination column x samples source
// column (2x + 1) * sw / (2 * dw), rows alike.
image stretch_reference(const image& src, int dw, int dh) {
    image out(dw, dh);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            out.set(x, y, src.at((2 * x + 1) * src.width() / (2 * dw), (2 * y + 1) * src.height() / (2 * dh)));
    return out;
}

TEST_F(blit_test, stretch_equals_the_sampling_rule_and_mirrors_with_negative_extents) {
    canvas src(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            SetPixel(src.dc(), x, y, RGB(static_cast<BYTE>(x * 6), static_cast<BYTE>(y * 6), static_cast<BYTE>((x ^ y) * 4)));
    image source = src.grab();
    struct {
        int w, h;
    } sizes[] = {{60, 50}, {17, 23}, {40, 40}, {81, 9}, {20, 13}};
    for (const auto& s : sizes) {
        canvas dst(s.w, s.h);
        ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, s.w, s.h, src.dc(), 0, 0, 40, 40, SRCCOPY));
        EXPECT_EQ(port::test::compare(stretch_reference(source, s.w, s.h), dst.grab()), "") << s.w << " x " << s.h;
    }
    // A negative destination width mirrors left to right.
    canvas mirrored(60, 50);
    ASSERT_TRUE(StretchBlt(mirrored.dc(), 60, 0, -60, 50, src.dc(), 0, 0, 40, 40, SRCCOPY));
    image ref = stretch_reference(source, 60, 50), flipped(60, 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) flipped.set(x, y, ref.at(59 - x, y));
    EXPECT_EQ(port::test::compare(flipped, mirrored.grab()), "");
    // Negative source height mirrors top to bottom; through the generic path.
    canvas upside(40, 40, black);
    ASSERT_TRUE(StretchBlt(upside.dc(), 0, 0, 40, 40, src.dc(), 0, 40, 40, -40, SRCPAINT));
    image turned(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) turned.set(x, y, source.at(x, 39 - y));
    EXPECT_EQ(port::test::compare(turned, upside.grab()), "");
}

TEST_F(blit_test, blits_are_clipped_to_the_source_the_destination_and_the_clip_region) {
    canvas src(10, 10, RGB(255, 0, 0));
    canvas dst(20, 20);
    // As far as the source reaches: a 15 x 15 copy from (5, 5) gives 5 x 5.
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 15, 15, src.dc(), 5, 5, SRCCOPY));
    // Negative offsets cut the top and left.
    ASSERT_TRUE(BitBlt(dst.dc(), -8, 16, 10, 10, src.dc(), 0, 0, SRCCOPY));
    // Only inside the clip region.
    HRGN clip = CreateRectRgn(12, 0, 14, 20);
    SelectClipRgn(dst.dc(), clip);
    DeleteObject(clip);  // the DC keeps its own copy
    ASSERT_TRUE(BitBlt(dst.dc(), 10, 0, 10, 10, src.dc(), 0, 0, SRCCOPY));
    SelectClipRgn(dst.dc(), nullptr);
    // Extents at the ends of the int range sample nothing outside the bitmaps.
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, INT_MAX, INT_MAX, src.dc(), 0, 0, INT_MAX, -INT_MAX, SRCCOPY));
    ASSERT_TRUE(StretchBlt(dst.dc(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, src.dc(), INT_MIN, 0, INT_MAX, INT_MAX, SRCCOPY));
    ASSERT_TRUE(StretchBlt(dst.dc(), 19, 19, INT_MIN, INT_MIN, src.dc(), 0, 0, 1, 1, SRCPAINT));  // white stays white, red red
    image expected(20, 20, white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool red = (x < 5 && y < 5) || (x < 2 && y >= 16) || (x >= 12 && x < 14 && y < 10);
            if (red) expected.set(x, y, RGB(255, 0, 0));
        }
    EXPECT_EQ(port::test::compare(expected, dst.grab()), "");
}

TEST_F(blit_test, overlapping_copies_within_one_bitmap_move_the_picture) {
    canvas c(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) SetPixel(c.dc(), x, y, RGB(static_cast<BYTE>(x * 40), static_cast<BYTE>(y * 40), 0));
    image before = c.grab();
    ASSERT_TRUE(BitBlt(c.dc(), 1, 2, 5, 4, c.dc(), 0, 0, SRCCOPY));
    image after = c.grab();
    for (int y = 2; y < 6; ++y)
        for (int x = 1; x < 6; ++x) EXPECT_EQ(after.at(x, y), before.at(x - 1, y - 2)) << x << "," << y;
    ASSERT_TRUE(BitBlt(c.dc(), 0, 0, 5, 4, c.dc(), 1, 2, SRCCOPY));
    image back = c.grab();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back.at(x, y), before.at(x, y)) << x << "," << y;
}

TEST_F(blit_test, monochrome_blits_use_the_text_and_background_colours) {
    const WORD rows[2] = {0x0080, 0x0040};  // (0, 0) and (1, 1) set: the first byte of each row
    memory_dc mono(CreateBitmap(2, 2, 1, 1, rows));
    canvas colour(2, 2);
    SetTextColor(colour.dc(), RGB(10, 20, 30));
    SetBkColor(colour.dc(), RGB(200, 100, 50));
    ASSERT_TRUE(BitBlt(colour.dc(), 0, 0, 2, 2, mono.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(colour.dc(), 0, 0), RGB(200, 100, 50));
    EXPECT_EQ(GetPixel(colour.dc(), 1, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(colour.dc(), 1, 1), RGB(200, 100, 50));
    // Back to monochrome: 1 where the pixel equals the source DC's background.
    SetPixel(colour.dc(), 0, 1, RGB(1, 2, 3));
    SetBkColor(colour.dc(), RGB(1, 2, 3));
    memory_dc mask(CreateBitmap(2, 2, 1, 1, nullptr));
    ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 2, 2, colour.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mask.dc(), 0, 1), white);
    EXPECT_EQ(GetPixel(mask.dc(), 0, 0), black);
    EXPECT_EQ(GetPixel(mask.dc(), 1, 0), black);
}

TEST_F(blit_test, eight_bit_sources_convert_through_their_table_on_every_path) {
    dib_info info(16, 2, 8);
    for (int i = 0; i < 256; ++i) info.colour(i, static_cast<uint32_t>(i * 0x010101) ^ 0x00FF00);
    void* bits = nullptr;
    memory_dc src(make_dib(info, &bits));
    for (int i = 0; i < 32; ++i) static_cast<uint8_t*>(bits)[i] = static_cast<uint8_t>(i * 8);
    canvas fast(16, 2), generic(16, 2, black), stretched(32, 4);
    ASSERT_TRUE(BitBlt(fast.dc(), 0, 0, 16, 2, src.dc(), 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(generic.dc(), 0, 0, 16, 2, src.dc(), 0, 0, SRCPAINT));
    ASSERT_TRUE(StretchBlt(stretched.dc(), 0, 0, 32, 4, src.dc(), 0, 0, 16, 2, SRCCOPY));
    image a = fast.grab();
    EXPECT_EQ(port::test::compare(a, generic.grab()), "");
    EXPECT_EQ(port::test::compare(stretch_reference(a, 32, 4), stretched.grab()), "");
    // Bottom-up: memory line 0 is image row 1, so pixel (3, 1) holds index 24.
    uint32_t g = 24;
    EXPECT_EQ(a.at(3, 1), RGB(static_cast<BYTE>(g), static_cast<BYTE>(g ^ 0xFF), static_cast<BYTE>(g)));
}

// Copies wide and tall enough for the 64-pixel steps, at offsets on both
// sides and with a tail past the last step, against the general path, in
// every lookup form; narrow ones too, which the wide forms leave to the tail.
// Colour tables: one whose every byte differs from its neighbours' (the
// fourth too), grey ramps (made without a table read) with and without a
// constant part, and a ramp with one entry off, which must be read.
TEST_F(blit_test, large_eight_bit_copies_match_the_general_path_pixel_for_pixel) {
    struct {
        int w, h, from_x, to_x;
    } cases[] = {{64, 64, 0, 0}, {131, 40, 3, 5}, {300, 17, 37, 0}, {70, 70, 1, 63}, {15, 9, 2, 1}, {17, 3, 0, 4}};
    const std::function<uint32_t(int)> tables[] = {
        [](int i) { return static_cast<uint32_t>(i) * 0x00010305u ^ 0x00A05F0Fu ^ static_cast<uint32_t>(i & 7) << 24; },
        [](int i) { return static_cast<uint32_t>(i) * 0x010101u; },
        [](int i) { return static_cast<uint32_t>(i) * 0x010101u + 0x7F000000u; },
        [](int i) { return static_cast<uint32_t>(i) * 0x010101u + (i == 200 ? 1u : 0u); },
    };
    rq_test::for_each_lookup_form([&](port::lookup_form) {
        for (const auto& table : tables) {
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " from " << c.from_x << " to " << c.to_x
                                                << " colour 7 " << table(7));
                const int source_w = c.w + c.from_x;
                dib_info info(source_w, c.h, 8);
                for (int i = 0; i < 256; ++i) info.colour(i, table(i));
                void* bits = nullptr;
                memory_dc src(make_dib(info, &bits));
                const int stride = (source_w + 3) & ~3;
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < source_w; ++x)
                        static_cast<uint8_t*>(bits)[y * stride + x] =
                            static_cast<uint8_t>(x * 7 + y * 13 + (x * y) % 5);
                canvas fast(c.w + c.to_x, c.h, black), generic(c.w + c.to_x, c.h, black);
                ASSERT_TRUE(BitBlt(fast.dc(), c.to_x, 0, c.w, c.h, src.dc(), c.from_x, 0, SRCCOPY));
                ASSERT_TRUE(BitBlt(generic.dc(), c.to_x, 0, c.w, c.h, src.dc(), c.from_x, 0, SRCPAINT));
                EXPECT_EQ(port::test::compare(generic.grab(), fast.grab()), "");
            }
        }
    });
}

TEST_F(blit_test, fills_and_inversion_use_the_brush_and_the_clip) {
    canvas c(10, 10);
    RECT r{2, 2, 6, 5};
    HBRUSH black_brush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    EXPECT_NE(FillRect(c.dc(), &r, black_brush), 0);
    RECT inv{4, 0, 8, 10};
    EXPECT_TRUE(InvertRect(c.dc(), &inv));
    image expected(10, 10, white);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool filled = x >= 2 && x < 6 && y >= 2 && y < 5;
            bool inverted = x >= 4 && x < 8;
            expected.set(x, y, filled != inverted ? black : white);
        }
    EXPECT_EQ(port::test::compare(expected, c.grab()), "");
    // The null brush paints nothing.
    RECT all{0, 0, 10, 10};
    EXPECT_NE(FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
    EXPECT_EQ(port::test::compare(expected, c.grab()), "");
    SetLastError(0);
    EXPECT_EQ(FillRect(c.dc(), &all, HBRUSH(12345)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(blit_test, the_display_dc_is_for_queries_not_drawing) {
    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    canvas c(2, 2);
    EXPECT_FALSE(BitBlt(display, 0, 0, 2, 2, c.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(SetPixel(display, 0, 0, black), CLR_INVALID);
    EXPECT_FALSE(CreateDC("PRINTER", nullptr, nullptr, nullptr));
    DeleteDC(display);
}

}  // namespace
}  // namespace gdi_test

namespace gdi_test {
namespace {

// An 8-bit DIB of w x h whose index at (x, y) is (x * 7 + y * 13) & 255,
// colour i a distinct mix, in a memory DC.
HBITMAP indexed_picture(int w, int h) {
    dib_info info(w, h, 8);
    for (int i = 0; i < 256; ++i) info.colour(i, static_cast<uint32_t>(i * 0x010203 + 0x400000) & 0xFFFFFF);
    void* bits = nullptr;
    HBITMAP b = make_dib(info, &bits);
    const int stride = (w + 3) & ~3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            static_cast<uint8_t*>(bits)[(h - 1 - y) * stride + x] = static_cast<uint8_t>((x * 7 + y * 13) & 255);
    return b;
}

TEST_F(blit_test, rows_written_straight_equal_the_copy_and_are_refused_where_it_would_be_cut) {
    memory_dc source(indexed_picture(48, 32));
    canvas copied(64, 48), straight(64, 48);
    const RECT r{10, 6, 46, 30};
    ASSERT_TRUE(BitBlt(copied.dc(), r.left, r.top, 36, 24, source.dc(), r.left, r.top, SRCCOPY));
    port::direct_rows rows;
    ASSERT_TRUE(port::direct_rows_for_copy(straight.dc(), r, source.dc(), &rows));
    // The source's bytes of r, bottom-up as the DIB keeps them.
    BITMAP b{};
    GetObject(source.bitmap(), sizeof b, &b);
    DIBSECTION section{};
    GetObject(source.bitmap(), sizeof section, &section);
    const auto* in = static_cast<const uint8_t*>(section.dsBm.bmBits);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            reinterpret_cast<uint32_t*>(rows.bits + (y - r.top) * rows.stride)[x - r.left] =
                rows.colours[in[(b.bmHeight - 1 - y) * b.bmWidthBytes + x]];
    EXPECT_EQ(port::test::compare(copied.grab(), straight.grab()), "");

    // Cut by a clip region, past the source, or onto 8 bits: no rows.
    HRGN clip = CreateRectRgn(0, 0, 30, 48);
    SelectClipRgn(straight.dc(), clip);
    EXPECT_FALSE(port::direct_rows_for_copy(straight.dc(), r, source.dc(), &rows));
    SelectClipRgn(straight.dc(), HRGN());
    DeleteObject(clip);
    EXPECT_FALSE(port::direct_rows_for_copy(straight.dc(), RECT{30, 20, 50, 40}, source.dc(), &rows));
    memory_dc eight(indexed_picture(64, 48));
    EXPECT_FALSE(port::direct_rows_for_copy(eight.dc(), r, source.dc(), &rows));
}

TEST_F(blit_test, the_collected_rectangles_hold_every_pixel_the_drawing_calls_change) {
    canvas c(80, 60, RGB(0, 0, 0));
    const port::test::image before = c.grab();
    std::vector<RECT> drawn;
    ASSERT_TRUE(port::collect_drawn_rects(c.dc(), &drawn));
    SetBkMode(c.dc(), TRANSPARENT);
    SetTextColor(c.dc(), RGB(255, 255, 0));
    TextOut(c.dc(), 3, 2, "W 400 : L 40", 12);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
    HGDIOBJ old = SelectObject(c.dc(), pen);
    const POINT line[3] = {{5, 50}, {70, 20}, {75, 58}};
    Polyline(c.dc(), line, 3);
    SelectObject(c.dc(), old);
    DeleteObject(pen);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    RECT box{50, 40, 60, 52};
    FillRect(c.dc(), &box, brush);
    DeleteObject(brush);
    SetPixel(c.dc(), 79, 0, RGB(255, 0, 0));
    ASSERT_TRUE(port::collect_drawn_rects(c.dc(), nullptr));
    SetPixel(c.dc(), 0, 59, RGB(255, 0, 0));
    const port::test::image after = c.grab();
    int changed = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            if (before.at(x, y) == after.at(x, y) || (x == 0 && y == 59)) continue;
            ++changed;
            bool held = false;
            for (const RECT& r : drawn) held = held || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            ASSERT_TRUE(held) << x << "," << y;
        }
    EXPECT_GT(changed, 100);
}

}  // namespace
}  // namespace gdi_test
