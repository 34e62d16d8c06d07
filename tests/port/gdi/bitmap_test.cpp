// DIB sections, device bitmaps and GetDIBits.
#include "tests/port/gdi/gdi_fixture.h"

#include <string>

#include "port/core/port_log.h"

namespace gdi_test {
namespace {

using bitmap_test = gdi_fixture;

// Checks how bitmaps are created, laid out in memory, described and converted: DIB sections,
// bitmaps compatible with a DC, monochrome bitmaps, GetDIBits and colour tables. Most tests build
// a header with dib_info, write pixels through the returned memory or a memory DC, and read them
// back by the other route, so that the layout and the drawing code have to agree. Failing calls
// are judged by their result together with GetLastError, which is cleared first. Log output is
// collected in the static list here, because the hook that fills it receives no context argument;
// a test must empty the list before it counts lines.
std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
}
// Copies the text into a string, so the list does not depend on how long the logger keeps its
// buffer.
void keep_line(port::log_level, const char* line) { log_lines().push_back(line); }

// The canvas's headers: a 16-bit pixel read through the masks in the order
// red, green, blue.
TEST_F(bitmap_test, sixteen_bit_masks_read_red_green_blue_in_order) {
    // With BI_BITFIELDS the first mask is red wherever its bits lie, so 0x001F shows red here.
    // Plain BI_RGB has no masks and uses the fixed 5-5-5 layout with red on top, where the same
    // 0x001F shows blue.
    struct {
        DWORD compression;
        uint32_t r, g, b;
        uint16_t pixel;
        COLORREF shows;
    } cases[] = {
        {BI_BITFIELDS, 0x001F, 0x07E0, 0xF800, 0x001F, RGB(255, 0, 0)},
        {BI_BITFIELDS, 0x001F, 0x07E0, 0xF800, 0x07E0, RGB(0, 255, 0)},
        {BI_BITFIELDS, 0x001F, 0x07E0, 0xF800, 0xF800, RGB(0, 0, 255)},
        {BI_BITFIELDS, 0x001F, 0x03E0, 0x7C00, 0x001F, RGB(255, 0, 0)},
        {BI_BITFIELDS, 0x001F, 0x03E0, 0x7C00, 0x03E0, RGB(0, 255, 0)},
        {BI_BITFIELDS, 0x001F, 0x03E0, 0x7C00, 0x7C00, RGB(0, 0, 255)},
        {BI_RGB, 0, 0, 0, 0x7C00, RGB(255, 0, 0)},
        {BI_RGB, 0, 0, 0, 0x001F, RGB(0, 0, 255)},
    };
    for (const auto& c : cases) {
        dib_info info(2, 1, 16, c.compression);
        info.masks(c.r, c.g, c.b);
        void* bits = nullptr;
        memory_dc m(make_dib(info, &bits));
        ASSERT_TRUE(bits);
        // Written straight into the DIB's memory after it was given to the DC; GetPixel must see
        // it without any further call.
        static_cast<uint16_t*>(bits)[0] = c.pixel;
        // A full 5-bit or 6-bit channel has to widen to 255, not to 248 or 252.
        EXPECT_EQ(GetPixel(m.dc(), 0, 0), c.shows) << std::hex << c.pixel << " masks " << c.r;
    }
}

// A row takes width * bpp bits, rounded up to whole 32-bit units. 5 pixels at 24 bits are 120 bits
// and need 16 bytes; 33 pixels at 1 bit need 8.
TEST_F(bitmap_test, strides_follow_the_depth_and_rows_are_four_byte_aligned) {
    struct {
        int width, bpp;
        LONG stride;
    } cases[] = {{1, 24, 4}, {1, 16, 4}, {1, 8, 4}, {5, 8, 8}, {1, 1, 4}, {33, 1, 8}, {3, 32, 12}, {5, 24, 16}};
    for (const auto& c : cases) {
        // The negative height asks for a top-down DIB. The sign survives in the header part of
        // DIBSECTION, while the BITMAP part reports the plain 3 rows.
        dib_info info(c.width, -3, c.bpp);
        if (c.bpp == 8) info.header.biClrUsed = 256;
        HBITMAP b = make_dib(info);
        ASSERT_TRUE(b) << c.width << " at " << c.bpp;
        DIBSECTION ds{};
        ASSERT_EQ(GetObject(b, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
        EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride) << c.width << " at " << c.bpp;
        EXPECT_EQ(ds.dsBm.bmHeight, 3);
        EXPECT_EQ(ds.dsBmih.biHeight, -3);
        // The image size counts the padding: 5 pixels at 24 bits over 3 rows give 48 bytes, not
        // 45.
        EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(3 * c.stride));
        BITMAP bm{};
        // The size passed in selects the answer: the same handle also fills the shorter BITMAP and
        // returns that length.
        EXPECT_EQ(GetObject(b, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmBitsPixel, c.bpp);
        EXPECT_TRUE(DeleteObject(b));
    }
}

TEST_F(bitmap_test, a_row_copied_between_top_down_and_bottom_up_lands_on_the_same_row) {
    for (bool src_top_down : {true, false}) {
        // Source and target always have opposite row order, and the loop swaps which one is
        // top-down.
        dib_info si(4, src_top_down ? -4 : 4, 32), di(4, src_top_down ? 4 : -4, 32);
        void* sbits = nullptr;
        void* dbits = nullptr;
        memory_dc src(make_dib(si, &sbits)), dst(make_dib(di, &dbits));
        // Image row 1 of the source is red.
        for (int x = 0; x < 4; ++x) SetPixel(src.dc(), x, 1, RGB(255, 0, 0));
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, SRCCOPY));
        // Checks the other rows too: they must stay black, so a copy that is flipped or shifted by
        // a row fails.
        for (int y = 0; y < 4; ++y) EXPECT_EQ(GetPixel(dst.dc(), 2, y), y == 1 ? RGB(255, 0, 0) : RGB(0, 0, 0)) << y;
        // In memory the row sits at line 1 of a top-down DIB and line 2 of a bottom-up one.
        const uint32_t* top_down_bits = static_cast<const uint32_t*>(src_top_down ? sbits : dbits);
        const uint32_t* bottom_up_bits = static_cast<const uint32_t*>(src_top_down ? dbits : sbits);
        EXPECT_EQ(top_down_bits[1 * 4], 0xFF0000u);
        EXPECT_EQ(bottom_up_bits[2 * 4], 0xFF0000u);
    }
}

// Feeds headers that must be refused and checks that a refusal leaves no trace: the bits pointer
// is cleared, the object count is unchanged, and exactly one line is logged.
TEST_F(bitmap_test, bad_headers_fail_before_anything_is_allocated) {
    // Some rows in numbers: 0x003F and 0x07E0 share bit 0x0020; 0x0015 is binary 10101 and so has
    // gaps; 65536 x 65536 x 4 is 2^34 bytes, which would wrap to 0 in 32-bit arithmetic and look
    // like a tiny bitmap.
    struct {
        const char* what;
        int width, height, bpp;
        DWORD compression;
        uint32_t r, g, b;
        DWORD used;
        DWORD error;
    } cases[] = {
        {"width 0", 0, 4, 32, BI_RGB, 0, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"negative width", -3, 4, 32, BI_RGB, 0, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"height 0", 4, 0, 32, BI_RGB, 0, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"4 bits", 4, 4, 4, BI_RGB, 0, 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"bit fields at 32", 4, 4, 32, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF, 0, ERROR_INVALID_PARAMETER},
        {"empty mask", 4, 4, 16, BI_BITFIELDS, 0x001F, 0, 0xF800, 0, ERROR_INVALID_PARAMETER},
        {"overlapping masks", 4, 4, 16, BI_BITFIELDS, 0x003F, 0x07E0, 0xF800, 0, ERROR_INVALID_PARAMETER},
        {"split mask", 4, 4, 16, BI_BITFIELDS, 0x0015, 0x07E0, 0xF800, 0, ERROR_INVALID_PARAMETER},
        {"too many colours", 4, 4, 8, BI_RGB, 0, 0, 0, 257, ERROR_INVALID_PARAMETER},
        {"above 2^31 bytes", 65536, 65536, 32, BI_RGB, 0, 0, 0, 0, ERROR_NOT_ENOUGH_MEMORY},
        {"above 2^31 bytes at 24", 0x7FFFFFFF, 2, 24, BI_RGB, 0, 0, 0, 0, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const auto& c : cases) {
        dib_info info(c.width, c.height, c.bpp, c.compression);
        info.masks(c.r, c.g, c.b);
        info.header.biClrUsed = c.used;
        // A non-null start value shows that the failing call itself clears the pointer.
        void* bits = reinterpret_cast<void*>(1);
        SetLastError(0);
        log_lines().clear();
        // The hook is in place only around the one call and is put back before the checks, so
        // their own output or an early return cannot leave it installed.
        port::log_hook before = port::set_log_hook(keep_line);
        uint32_t objects = port::gdi_object_count();
        EXPECT_FALSE(make_dib(info, &bits)) << c.what;
        port::set_log_hook(before);
        EXPECT_EQ(bits, nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(port::gdi_object_count(), objects) << c.what;
        // Must stop the test if the list is empty, since the next check reads its first line.
        ASSERT_EQ(log_lines().size(), 1u) << c.what;
        // rfind with position 0 tests for a prefix. The prefix also tells where the refusal came
        // from: bad parameters from the header reader, excessive sizes from the allocation step.
        EXPECT_EQ(log_lines()[0].rfind(c.error == ERROR_INVALID_PARAMETER ? "port::gdi::bitmap_info_read: bitmap "
                                                                           : "port::gdi::bitmap_make: bitmap of ",
                                       0),
                  0u)
            << log_lines()[0];
    }
    EXPECT_FALSE(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // CreateBitmap likewise refuses a zero width, and here also a depth of 8 bits.
    EXPECT_FALSE(CreateBitmap(0, 4, 1, 1, nullptr));
    EXPECT_FALSE(CreateBitmap(4, 4, 1, 8, nullptr));
}

// Handles can be wrong in two ways, deleted or of another kind, and both must give the same error
// and do nothing. Clearing the last error before a call keeps an earlier failure from satisfying
// the check.
TEST_F(bitmap_test, stale_and_wrong_kind_handles_fail_with_invalid_handle) {
    HBITMAP b = make_dib32(2, 2);
    HRGN r = CreateRectRgn(0, 0, 1, 1);
    ASSERT_TRUE(DeleteObject(b));
    BITMAP bm{};
    SetLastError(0);
    EXPECT_EQ(GetObject(b, sizeof(bm), &bm), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Deleting twice must fail, not free something a second time.
    EXPECT_FALSE(DeleteObject(b));
    HDC dc = CreateCompatibleDC(nullptr);
    SetLastError(0);
    EXPECT_FALSE(SelectObject(dc, b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A region's id where a bitmap is expected.
    SetLastError(0);
    // The types differ at compile time, so the region's id is wrapped by hand to get a live id of
    // the wrong kind past the compiler.
    EXPECT_FALSE(CreatePatternBrush(HBITMAP(r.id())));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    // CLR_INVALID is the failure value of GetPixel; no real colour equals it.
    EXPECT_EQ(GetPixel(HDC(r.id()), 0, 0), CLR_INVALID);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The region is still deletable, so the misuse above did not harm it.
    EXPECT_TRUE(DeleteObject(r));
    EXPECT_TRUE(DeleteDC(dc));
    SetLastError(0);
    // The DC was deleted just above, which makes it stale as both target and source.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(bitmap_test, compatible_bitmaps_follow_the_screen_or_the_selected_bitmap) {
    struct {
        port::screen_format screen;
        WORD bits;
    } screens[] = {{port::screen_format::bgrx32, 32},
                   {port::screen_format::rgb565, 16},
                   {port::screen_format::rgb555, 16},
                   {port::screen_format::pal8, 8}};
    for (const auto& s : screens) {
        // The format has to be switched before the DC is made, as the DC and its bitmap are
        // expected to report it.
        use_screen(s.screen);
        HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        HBITMAP b = CreateCompatibleBitmap(display, 3, 2);
        BITMAP bm{};
        ASSERT_EQ(GetObject(b, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmBitsPixel, s.bits);
        // A device bitmap offers no direct access to its pixels, unlike a DIB section.
        EXPECT_EQ(bm.bmBits, nullptr);
        EXPECT_EQ(GetDeviceCaps(display, BITSPIXEL), s.bits);
        DeleteObject(b);
        DeleteDC(display);
    }
    // The loop ends on the 8-bit screen; the rest of the test should not depend on that.
    use_screen(port::screen_format::bgrx32);
    // A new memory DC holds a 1 x 1 monochrome bitmap, so its compatible bitmaps are monochrome.
    HDC dc = CreateCompatibleDC(nullptr);
    // Also the usual trap for callers: asking a fresh memory DC instead of the screen DC gives a
    // bitmap of 1 bit per pixel.
    HBITMAP mono = CreateCompatibleBitmap(dc, 4, 4);
    BITMAP bm{};
    GetObject(mono, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DeleteObject(mono);
    // With an 8-bit DIB selected, another 8-bit DIB with the same colours.
    dib_info info(4, 4, 8);
    // One unusual entry, red 0x12 and blue 0x56, serves as a marker to recognise the copied colour
    // table.
    info.colour(7, 0x123456);
    HBITMAP dib = make_dib(info);
    HGDIOBJ old = SelectObject(dc, dib);
    HBITMAP like = CreateCompatibleBitmap(dc, 5, 5);
    DIBSECTION ds{};
    // Getting the full DIBSECTION length back shows that the new bitmap is a DIB section too, not
    // a device bitmap.
    ASSERT_EQ(GetObject(like, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    HDC other = CreateCompatibleDC(dc);
    // The colour table can be read only through a DC, so the new bitmap is selected into a second
    // one.
    HGDIOBJ other_old = SelectObject(other, like);
    RGBQUAD q{};
    EXPECT_EQ(GetDIBColorTable(other, 7, 1, &q), 1u);
    EXPECT_EQ(q.rgbRed, 0x12);
    EXPECT_EQ(q.rgbBlue, 0x56);
    // Each bitmap is taken out of its DC before it is deleted, and the old one put back.
    SelectObject(other, other_old);
    DeleteDC(other);
    DeleteObject(like);
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
}

TEST_F(bitmap_test, monochrome_bitmaps_read_word_aligned_rows) {
    // Width 20: three bytes of pixels, four with the word padding.
    const uint8_t rows[] = {0xF0, 0x00, 0x10, 0xEE, 0x0F, 0xFF, 0x00, 0xEE};
    // The padding bytes 0xEE are bait. If rows were read as 3 bytes, row 1 would begin with 0xEE,
    // whose top bit is set, and pixel (0, 1) would come out white instead of black.
    HBITMAP b = CreateBitmap(20, 2, 1, 1, rows);
    ASSERT_TRUE(b);
    BITMAP bm{};
    GetObject(b, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidthBytes, 4);
    memory_dc m(b);
    const COLORREF white = RGB(255, 255, 255), black = 0;
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), white);
    EXPECT_EQ(GetPixel(m.dc(), 4, 0), black);
    // Pixel 19 is in byte 2 at bit 7 - 3 = 4, and 0x10 has exactly that bit set; the leftmost
    // pixel is the highest bit of its byte.
    EXPECT_EQ(GetPixel(m.dc(), 19, 0), white);
    EXPECT_EQ(GetPixel(m.dc(), 0, 1), black);
    EXPECT_EQ(GetPixel(m.dc(), 4, 1), white);
    EXPECT_EQ(GetPixel(m.dc(), 19, 1), black);
}

// Converts a row of system palette colours to 8 bits and expects each at its fixed index, from
// both the low and the high end of the table.
TEST_F(bitmap_test, get_dibits_to_8_bits_maps_static_colours_to_their_own_index) {
    const struct {
        int index;
        uint32_t rgb;
    } statics[] = {{0, 0x000000}, {1, 0x800000}, {7, 0xC0C0C0}, {9, 0xA6CAF0}, {246, 0xFFFBF0},
                   {248, 0x808080}, {249, 0xFF0000}, {252, 0x0000FF}, {255, 0xFFFFFF}};
    const int n = sizeof(statics) / sizeof(statics[0]);
    dib_info si(n, 1, 24);
    void* sbits = nullptr;
    HBITMAP src = make_dib(si, &sbits);
    auto* p = static_cast<uint8_t*>(sbits);
    for (int i = 0; i < n; ++i) {
        // A 24-bit pixel is stored as blue, green, red. With a single row no stride is needed
        // here.
        p[i * 3] = static_cast<uint8_t>(statics[i].rgb);
        p[i * 3 + 1] = static_cast<uint8_t>(statics[i].rgb >> 8);
        p[i * 3 + 2] = static_cast<uint8_t>(statics[i].rgb >> 16);
    }
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    dib_info out(n, 1, 8);
    // Nine one-byte pixels round up to a row of 12 bytes.
    std::vector<uint8_t> bits(12, 0xCC);
    ASSERT_EQ(GetDIBits(screen, src, 0, 1, bits.data(), out.info(), DIB_RGB_COLORS), 1);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(bits[i], statics[i].index) << i;
        // GetDIBits also writes the colour table behind the header, and an index is useful only if
        // that table agrees with it.
        EXPECT_EQ(out.colours[statics[i].index], statics[i].rgb) << i;
    }
    // Other colours take their nearest entry.
    p[0] = 0x02, p[1] = 0x01, p[2] = 0xFE;  // (254, 1, 2) is nearest pure red
    // The source was changed through its memory, so the conversion has to read the current pixels.
    // The result is looked up in the table instead of by index, as it is the colour that matters.
    ASSERT_EQ(GetDIBits(screen, src, 0, 1, bits.data(), out.info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(out.colours[bits[0]], 0xFF0000u);
    DeleteDC(screen);
    DeleteObject(src);
}

TEST_F(bitmap_test, get_dibits_converts_to_every_depth_in_scan_line_order) {
    // A 3 x 2 top-down picture: row 0 red, green, blue; row 1 white, black, grey.
    canvas c(3, 2);
    const COLORREF px[2][3] = {{RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)},
                               {RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) SetPixel(c.dc(), x, y, px[y][x]);
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    // Bottom-up 24 bits: scan line 0 is image row 1.
    dib_info i24(3, 2, 24);
    // Three pixels take 9 bytes and are padded to 12, so two rows fill 24 bytes.
    uint8_t b24[24] = {};
    ASSERT_EQ(GetDIBits(screen, c.bitmap(), 0, 2, b24, i24.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(b24[0], 255);           // white
    EXPECT_EQ(b24[6], 128);           // grey
    // The second scan line starts at byte 12, and red is the third byte of its first pixel.
    EXPECT_EQ(b24[12 + 2], 255);      // red, second scan line
    // Just scan line 1 of a bottom-up result.
    uint8_t one[12] = {};
    ASSERT_EQ(GetDIBits(screen, c.bitmap(), 1, 1, one, i24.info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(one[2], 255);
    EXPECT_EQ(one[3 + 1], 255);
    // 16-bit 5-5-5 top-down.
    dib_info i16(3, -2, 16);
    // A row is 6 bytes padded to 8, that is 4 values, so index 3 is padding and index 4 begins the
    // second row.
    uint16_t b16[8] = {};
    ASSERT_EQ(GetDIBits(screen, c.bitmap(), 0, 2, b16, i16.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(b16[0], 0x7C00);
    EXPECT_EQ(b16[1], 0x03E0);
    EXPECT_EQ(b16[2], 0x001F);
    EXPECT_EQ(b16[4], 0x7FFF);
    // 1 bit: white is the table's white.
    dib_info i1(3, -2, 1);
    uint8_t b1[8] = {};
    ASSERT_EQ(GetDIBits(screen, c.bitmap(), 0, 2, b1, i1.info(), DIB_RGB_COLORS), 2);
    // Rows are 4 bytes, so byte 4 begins image row 1. White then black gives the bits 10; the mask
    // drops the grey pixel, whose side is not fixed here.
    EXPECT_EQ(b1[4] & 0xC0, 0x80);
    EXPECT_EQ(i1.colours[1], 0xFFFFFFu);
    // The format alone.
    BITMAPINFO query{};
    // With a bit count of 0 and no buffer the call only describes the bitmap in the header: 3 x 4
    // bytes x 2 rows = 24.
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_EQ(GetDIBits(screen, c.bitmap(), 0, 2, nullptr, &query, DIB_RGB_COLORS), 2);
    EXPECT_EQ(query.bmiHeader.biBitCount, 32);
    EXPECT_EQ(query.bmiHeader.biWidth, 3);
    EXPECT_EQ(query.bmiHeader.biSizeImage, 24u);
    DeleteDC(screen);
}

TEST_F(bitmap_test, colour_tables_are_set_and_read_through_the_dc) {
    dib_info info(2, 1, 8);
    void* bits = nullptr;
    memory_dc m(make_dib(info, &bits));
    // Pixel 1 points at entry 200, so changing the table later must change its colour without
    // touching the pixel.
    static_cast<uint8_t*>(bits)[1] = 200;
    RGBQUAD q[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    // Fills entries 199 and 200. An RGBQUAD starts with blue, so {40, 50, 60} reads back as
    // RGB(60, 50, 40).
    EXPECT_EQ(SetDIBColorTable(m.dc(), 199, 2, q), 2u);
    EXPECT_EQ(GetPixel(m.dc(), 1, 0), RGB(60, 50, 40));
    // Only entry 255 exists from this start on, so the count is cut to 1 instead of running past
    // the table.
    EXPECT_EQ(SetDIBColorTable(m.dc(), 255, 2, q), 1u);
    RGBQUAD back[3] = {};
    EXPECT_EQ(GetDIBColorTable(m.dc(), 199, 3, back), 3u);
    EXPECT_EQ(back[0].rgbRed, 30);
    // Entry 201 was not set by either call and is still black.
    EXPECT_EQ(back[2].rgbRed, 0);
    // A 32-bit DIB has no table.
    memory_dc t(make_dib32(1, 1));
    EXPECT_EQ(SetDIBColorTable(t.dc(), 0, 1, q), 0u);
}

}  // namespace
}  // namespace gdi_test
