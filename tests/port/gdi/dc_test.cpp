// Device contexts, screen formats, palettes and single pixels.
#include "tests/port/gdi/gdi_fixture.h"

namespace gdi_test {
namespace {

using dc_test = gdi_fixture;
using port::screen_format;

// The handle SelectObject returns is the only route back to the DC's initial state, so the test
// keeps both first objects and selects them again before it deletes its own. Each selection back
// must also answer the object it replaces, which shows that the bitmap and the brush really were
// current.
TEST_F(dc_test, select_object_returns_the_previous_object_and_restores_it) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ first_bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    BITMAP bm{};
    // GetObject answers the number of bytes it wrote, so a full BITMAP confirms that the fields
    // read below were filled in. A new memory DC starts with a one-pixel-wide, 1-bit bitmap.
    ASSERT_EQ(GetObject(first_bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HBITMAP b = make_dib32(2, 2);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(SelectObject(dc, b), first_bitmap);
    HGDIOBJ first_brush = SelectObject(dc, brush);
    EXPECT_EQ(first_brush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), HGDIOBJ(brush));
    EXPECT_EQ(SelectObject(dc, first_bitmap), HGDIOBJ(b));
    EXPECT_EQ(SelectObject(dc, first_brush), HGDIOBJ(brush));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(brush));
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    // Painting with the black brush after its deletion reported success is the proof that the
    // handle still works.
    RECT r{0, 0, 1, 1};
    EXPECT_NE(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_TRUE(DeleteDC(dc));
}

// DeleteObject, GetObject and SelectObject by kind of handle, then on the
// same handles once they are stale.
TEST_F(dc_test, each_kind_of_handle_answers_delete_get_and_select_as_its_kind_does) {
    HDC dc = CreateCompatibleDC(nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    // LOGPALETTE has room for one entry in itself, so a palette of one colour needs no larger
    // block.
    LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
    LOGFONT lf{};
    lf.lfHeight = -12;
    std::strcpy(lf.lfFaceName, "Arial");
    const int no = 0;  // GetObject refuses the kind
    // One row for each kind of handle. The objects are made in the initialiser and shared by the
    // three loops below, which use them live, delete them and then use them stale. The bitmap must
    // stay in row 0, because the code between the loops picks it by index.
    struct row {
        const char* what;
        HGDIOBJ object;
        int object_size;   // GetObject's answer without a buffer
        bool gdi_object;   // selected and deleted (a DC is neither)
    } rows[] = {
        {"bitmap", CreateCompatibleBitmap(dc, 3, 2), static_cast<int>(sizeof(BITMAP)), true},
        {"palette", CreatePalette(&lp), static_cast<int>(sizeof(WORD)), true},
        {"brush", CreateSolidBrush(RGB(1, 2, 3)), no, true},
        {"region", CreateRectRgn(0, 0, 1, 1), no, true},
        {"pen", CreatePen(PS_SOLID, 1, RGB(4, 5, 6)), static_cast<int>(sizeof(LOGPEN)), true},
        {"font", CreateFontIndirect(&lf), static_cast<int>(sizeof(LOGFONT)), true},
        {"DC", HGDIOBJ(other.id()), no, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(r.object);
        // Clearing the error first ensures that the code read afterwards was set by the calls of
        // this row and not left from an earlier one.
        SetLastError(0);
        EXPECT_EQ(GetObject(r.object, 0, nullptr), r.object_size);
        if (r.object_size == no) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
        // Every object selected here has to leave the DC again in the same pass, or the deletes
        // further down would meet objects still in use.
        HGDIOBJ before = SelectObject(dc, r.object);
        EXPECT_EQ(static_cast<bool>(before), r.gdi_object);
        // Selecting a region sets the clip and answers the region's type instead of a previous
        // object. The value is therefore compared as a number, and the clip is undone with a null
        // region, as there is no handle to select back. The std::string makes this a comparison of
        // text, not of pointers.
        if (r.what == std::string("region")) {
            EXPECT_EQ(before.id(), static_cast<uint32_t>(SIMPLEREGION));
            SelectClipRgn(dc, HRGN());
        } else if (before) {
            // Selected back, the old object answers the one just selected.
            EXPECT_EQ(SelectObject(dc, before), r.object);
        }
    }
    // A selected bitmap stays; the DC is no object to delete.
    HGDIOBJ stock_bitmap = SelectObject(dc, rows[0].object);
    // The refusal must leave the bitmap intact: once the stock bitmap is back in the DC, the loop
    // below deletes the same handle with success.
    EXPECT_FALSE(DeleteObject(rows[0].object));
    SelectObject(dc, stock_bitmap);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetLastError(0);
        EXPECT_EQ(static_cast<bool>(DeleteObject(r.object)), r.gdi_object);
        if (!r.gdi_object) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
    // DeleteObject refused this DC above, so it is still alive here. Deleting it the proper way
    // makes the last row stale too, and the next loop can expect the same answers from all rows.
    EXPECT_TRUE(DeleteDC(other));
    // The test creates no object between the deletes and this loop, so the old handles are not
    // expected to name anything new.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("stale ") + r.what);
        SetLastError(0);
        EXPECT_FALSE(DeleteObject(r.object));
        EXPECT_EQ(GetObject(r.object, 0, nullptr), 0);
        EXPECT_FALSE(SelectObject(dc, r.object));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_TRUE(DeleteDC(dc));
}

// A bitmap belongs to one DC at a time: while it is selected in the first, both selecting it into
// the second and deleting it fail. A brush differs, as its deletion succeeds at once and takes
// effect when it leaves the DC.
TEST_F(dc_test, selected_bitmaps_are_not_freed_or_shared_and_brushes_live_until_deselected) {
    HBITMAP b = make_dib32(4, 4);
    HDC one = CreateCompatibleDC(nullptr), two = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(one, b);
    EXPECT_FALSE(SelectObject(two, b));
    EXPECT_FALSE(DeleteObject(b));
    // A brush deleted while selected still paints until it is deselected.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old_brush = SelectObject(one, red);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(PatBlt(one, 0, 0, 4, 4, PATCOPY));
    // The fill covers 4 x 4 pixels, so (3, 3) is its far corner.
    EXPECT_EQ(GetPixel(one, 3, 3), RGB(255, 0, 0));
    SelectObject(one, old_brush);
    SelectObject(one, old);
    // Success here shows that selecting the old bitmap into the first DC released this one.
    EXPECT_TRUE(SelectObject(two, b));
    EXPECT_TRUE(DeleteDC(two));  // deleting the DC lets the bitmap go
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(one));
}

TEST_F(dc_test, save_and_restore_bring_back_objects_modes_and_clip) {
    canvas c(10, 10);
    // Saved states form a stack counted from 1. The background, the clip and the bitmap are all
    // changed after this save, so restoring this level has to undo the three together.
    int level = SaveDC(c.dc());
    EXPECT_EQ(level, 1);
    SetBkColor(c.dc(), RGB(1, 1, 1));
    HRGN clip = CreateRectRgn(0, 0, 2, 2);
    SelectClipRgn(c.dc(), clip);
    DeleteObject(clip);
    HBITMAP other = make_dib32(3, 3);
    HGDIOBJ was = SelectObject(c.dc(), other);
    EXPECT_EQ(was, HGDIOBJ(c.bitmap()));
    EXPECT_EQ(SaveDC(c.dc()), 2);
    // -1 means the most recent save. That one was made with the other bitmap already selected, so
    // the bitmap stays current.
    EXPECT_TRUE(RestoreDC(c.dc(), -1));
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BITMAP), HGDIOBJ(other));
    EXPECT_TRUE(RestoreDC(c.dc(), level));
    // Restoring a level also removes it from the stack, so a second restore to level 1 finds
    // nothing.
    EXPECT_FALSE(RestoreDC(c.dc(), 1));
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BITMAP), HGDIOBJ(c.bitmap()));
    // SetBkColor answers the colour it replaces, which makes it a way to read the restored white.
    EXPECT_EQ(SetBkColor(c.dc(), 0), RGB(255, 255, 255));
    RECT box{};
    EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
    // A right edge of 10, the canvas width, shows that the clip of 2 x 2 is gone.
    EXPECT_EQ(box.right, 10);
    // The other bitmap was deselected by the restore.
    EXPECT_TRUE(DeleteObject(other));
}

TEST_F(dc_test, clip_box_and_visibility_follow_the_clip_region) {
    canvas c(20, 10);
    struct {
        RECT a, b;
        int type;
        RECT box;
    } cases[] = {
        {{2, 2, 5, 5}, {0, 0, 0, 0}, SIMPLEREGION, {2, 2, 5, 5}},
        {{2, 2, 5, 5}, {8, 1, 9, 9}, COMPLEXREGION, {2, 1, 9, 9}},
        {{30, 30, 40, 40}, {0, 0, 0, 0}, NULLREGION, {0, 0, 0, 0}},
        {{15, 5, 40, 40}, {0, 0, 0, 0}, SIMPLEREGION, {15, 5, 20, 10}},
    };
    // The clip is the union of a and b, cut to the 20 x 10 canvas. In the last case (15, 5)-(40,
    // 40) becomes (15, 5)-(20, 10); in the third nothing is left, so type and box are those of an
    // empty region although the region itself is not empty. In the second the box spans both
    // parts: left 2 from a, top 1, right 9 and bottom 9 from b.
    for (const auto& k : cases) {
        HRGN a = CreateRectRgn(k.a.left, k.a.top, k.a.right, k.a.bottom);
        // Where the table gives b as zeros the region is empty, and the union leaves a as it was.
        HRGN b = CreateRectRgn(k.b.left, k.b.top, k.b.right, k.b.bottom);
        CombineRgn(a, a, b, RGN_OR);
        EXPECT_EQ(SelectClipRgn(c.dc(), a), k.type);
        RECT box{};
        EXPECT_EQ(GetClipBox(c.dc(), &box), k.type);
        EXPECT_TRUE(EqualRect(&box, &k.box)) << box.left << "," << box.top << "," << box.right << "," << box.bottom;
        // The top left corner of a belongs to the clip unless the clip is empty, while (0, 9) lies
        // outside the regions of all cases.
        EXPECT_EQ(PtVisible(c.dc(), k.a.left, k.a.top), k.type != NULLREGION);
        EXPECT_FALSE(PtVisible(c.dc(), 0, 9));
        DeleteObject(a);
        DeleteObject(b);
    }
    RECT box{};
    EXPECT_EQ(GetClipBox(HDC(7), &box), ERROR);
}

TEST_F(dc_test, device_caps_describe_each_screen_format) {
    struct {
        screen_format f;
        int bits, raster_palette, size_palette;
    } cases[] = {{screen_format::bgrx32, 32, 0, 0},
                 {screen_format::rgb565, 16, 0, 0},
                 {screen_format::rgb555, 16, 0, 0},
                 {screen_format::pal8, 8, RC_PALETTE, 256},
                 {screen_format::pal8_static_grey, 8, RC_PALETTE, 256}};
    for (const auto& k : cases) {
        // The screen is switched before the DC is made, so each DC is asked about its own format.
        // The 555 format also counts as 16 bits, and only the two 8-bit formats report a palette.
        use_screen(k.f);
        HDC d = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        EXPECT_EQ(GetDeviceCaps(d, BITSPIXEL), k.bits);
        EXPECT_EQ(GetDeviceCaps(d, PLANES), 1);
        EXPECT_EQ(GetDeviceCaps(d, RASTERCAPS) & RC_PALETTE, k.raster_palette);
        EXPECT_EQ(GetDeviceCaps(d, SIZEPALETTE), k.size_palette);
        EXPECT_EQ(GetDeviceCaps(d, LOGPIXELSY), 96);
        EXPECT_EQ(GetDeviceCaps(d, HORZRES), 1280);
        EXPECT_EQ(ExtEscape(d, 20, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(ExtEscape(d, 317, 0, nullptr, 0, nullptr), 0);
        DeleteDC(d);
    }
}

TEST_F(dc_test, screen_settings_come_from_port_conf_with_environment_overrides) {
    setenv("PORT_SCREEN_FORMAT", "rgb565", 1);
    setenv("PORT_SCREEN_WIDTH", "1600", 1);
    // New values in the environment are picked up by a reload, so each change is followed by one
    // before the settings are read.
    port::screen_reload();
    port::screen_settings s = port::screen_current();
    EXPECT_EQ(s.format, screen_format::rgb565);
    EXPECT_EQ(s.width, 1600);
    EXPECT_EQ(s.dpi, 96);
    setenv("PORT_SCREEN_FORMAT", "cmyk", 1);
    port::screen_reload();
    // An unknown format name falls back to bgrx32 and does not keep the rgb565 set before.
    EXPECT_EQ(port::screen_current().format, screen_format::bgrx32);
    // The environment is shared by the whole process, so the variables are removed before another
    // test reloads the settings.
    unsetenv("PORT_SCREEN_FORMAT");
    unsetenv("PORT_SCREEN_WIDTH");
}

// On every format the colour GetPixel reads after SetPixel(c) is
// GetNearestColor(c), and SetPixel answers it too.
TEST_F(dc_test, nearest_colour_is_what_a_pixel_shows_on_every_format) {
    // There are eight probes to match the 8-pixel rows further down, one column for each.
    const COLORREF probes[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(1, 2, 3), RGB(128, 128, 128), RGB(200, 17, 99),
                               RGB(127, 255, 64), RGB(7, 7, 7), RGB(250, 251, 252)};
    for (screen_format f : {screen_format::bgrx32, screen_format::rgb565, screen_format::rgb555, screen_format::pal8,
                            screen_format::pal8_static_grey}) {
        use_screen(f);
        HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
        // A bitmap compatible with the display takes the display's format, so the same probes are
        // rounded differently in each pass.
        memory_dc m(CreateCompatibleBitmap(display, 8, 2));
        for (COLORREF c : probes) {
            COLORREF set = SetPixel(m.dc(), 1, 1, c);
            EXPECT_EQ(set, GetPixel(m.dc(), 1, 1)) << static_cast<int>(f);
            EXPECT_EQ(set, GetNearestColor(m.dc(), c)) << static_cast<int>(f);
            EXPECT_EQ(set, GetNearestColor(display, c)) << static_cast<int>(f);
        }
        // A blit from true colour lands on the same nearest colours.
        canvas row(8, 1);
        for (int i = 0; i < 8; ++i) SetPixel(row.dc(), i, 0, probes[i]);
        ASSERT_TRUE(BitBlt(m.dc(), 0, 0, 8, 1, row.dc(), 0, 0, SRCCOPY));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(GetPixel(m.dc(), i, 0), GetNearestColor(display, probes[i])) << i;
        DeleteDC(display);
    }
    // Off the bitmap nothing is set.
    canvas c(2, 2);
    // Column 2 is the first past the right edge of a 2-pixel-wide canvas, and -1 the last before
    // the left edge.
    EXPECT_EQ(SetPixel(c.dc(), 2, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc(), -1, 0), CLR_INVALID);
}

std::vector<PALETTEENTRY> system_entries(HDC dc) {
    std::vector<PALETTEENTRY> e(256);
    GetSystemPaletteEntries(dc, 0, 256, e.data());
    return e;
}

// Realising a 256-grey palette with PC_NOCOLLAPSE on 10-245 (the canvas's
// palette) and probing every grey with SetPixel and GetPixel.
int exact_greys_after_realising(HDC display) {
    // LOGPALETTE already contains one entry, so 255 more make room for 256.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        BYTE v = static_cast<BYTE>(i);
        // PC_NOCOLLAPSE asks for a slot of its own for the colour instead of a match with an equal
        // system colour. Without it a grey such as 128 could be mapped to a static entry, and
        // entry i would no longer hold grey i.
        lp->palPalEntry[i] = PALETTEENTRY{v, v, v, static_cast<BYTE>(i >= 10 && i <= 245 ? PC_NOCOLLAPSE : 0)};
    }
    HPALETTE pal = CreatePalette(lp);
    HPALETTE old = SelectPalette(display, pal, FALSE);
    RealizePalette(display);
    memory_dc m(CreateCompatibleBitmap(display, 1, 1));
    int exact = 0;
    for (int g = 0; g < 256; ++g) {
        BYTE v = static_cast<BYTE>(g);
        SetPixel(m.dc(), 0, 0, RGB(v, v, v));
        exact += GetPixel(m.dc(), 0, 0) == RGB(v, v, v);
    }
    // The old palette is selected but not realised, so the system palette keeps the greys. The
    // pal8 test relies on this when it reads the entries after the call.
    SelectPalette(display, old, FALSE);
    DeleteObject(pal);
    return exact;
}

TEST_F(dc_test, realising_a_grey_palette_on_pal8_writes_entries_10_to_245) {
    use_screen(screen_format::pal8);
    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    std::vector<PALETTEENTRY> before = system_entries(display);
    EXPECT_EQ(before[1].peRed, 128);
    EXPECT_EQ(before[1].peBlue, 0);
    int exact = exact_greys_after_realising(display);
    std::vector<PALETTEENTRY> after = system_entries(display);
    for (int i = 10; i <= 245; ++i) EXPECT_EQ(after[i].peGreen, i) << i;
    // The static entries stay.
    EXPECT_EQ(after[1].peRed, 128);
    EXPECT_EQ(after[1].peGreen, 0);
    EXPECT_EQ(after[248].peRed, 128);
    EXPECT_EQ(after[255].peBlue, 255);
    // Greys 0, 10-245, 128 twice over, 255 are exact; 1-9 and 246-254 are not.
    EXPECT_LT(exact, 256);
    // Entries 10 to 245 are 245 - 10 + 1 = 236 different greys, hence the lower bound.
    EXPECT_GE(exact, 236);
    // A pixel shows the nearest system colour.
    memory_dc m(CreateCompatibleBitmap(display, 1, 1));
    // Grey 3 lies between black and the first realised grey, 10; black is nearer, 3 steps against
    // 7.
    EXPECT_EQ(SetPixel(m.dc(), 0, 0, RGB(3, 3, 3)), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(m.dc(), 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(SetPixel(m.dc(), 0, 0, RGB(100, 101, 99)), RGB(100, 100, 100));
    DeleteDC(display);
}

TEST_F(dc_test, the_fixed_grey_screen_shows_every_grey_exactly) {
    use_screen(screen_format::pal8_static_grey);
    HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    std::vector<PALETTEENTRY> e = system_entries(display);
    for (int i : {1, 128, 254}) {
        EXPECT_EQ(e[i].peRed, i);
        EXPECT_EQ(e[i].peGreen, i);
        EXPECT_EQ(e[i].peBlue, i);
    }
    // The table of this screen is fixed, so realising changes no entry and answers 0.
    EXPECT_EQ(RealizePalette(display), 0u);
    EXPECT_EQ(exact_greys_after_realising(display), 256);
    DeleteDC(display);
    // Colour screens have no system palette to read.
    use_screen(screen_format::rgb565);
    display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    // The nines are markers: they must still be there after the call, which shows that a refused
    // read leaves the caller's buffer alone.
    PALETTEENTRY one{9, 9, 9, 9};
    EXPECT_EQ(GetSystemPaletteEntries(display, 1, 1, &one), 0u);
    EXPECT_EQ(one.peBlue, 9);
    DeleteDC(display);
}

TEST_F(dc_test, palettes_check_their_header) {
    LOGPALETTE lp{0x300, 1, {{1, 2, 3, 0}}};
    HPALETTE p = CreatePalette(&lp);
    ASSERT_TRUE(p);
    WORD n = 0;
    // For a palette GetObject gives the number of entries as a 2-byte WORD, not the entries
    // themselves.
    EXPECT_EQ(GetObject(p, sizeof(n), &n), 2);
    EXPECT_EQ(n, 1);
    DeleteObject(p);
    lp.palVersion = 0x200;
    SetLastError(0);
    EXPECT_FALSE(CreatePalette(&lp));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The valid version is put back so that the empty palette is the only reason left for the next
    // refusal.
    lp.palVersion = 0x300;
    lp.palNumEntries = 0;
    EXPECT_FALSE(CreatePalette(&lp));
}

}  // namespace
}  // namespace gdi_test
