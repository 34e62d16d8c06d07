// Pictures: shared and unshared loading, sizes, icons drawn through their
// masks, the masked cursor built through memory DCs, mapped bitmaps, corrupt
// pictures, stale handles, and port/'s own cursors and arrows.
#include <cstring>

#include "port/gdi/icon.h"
#include "tests/port/res/res_fixture.h"

namespace res_test {
namespace {

using gdi_test::canvas;
using gdi_test::memory_dc;

class images_test : public res_fixture {};

HICON icon_of(image_handle h) { return HICON(h); }

TEST_F(images_test, shared_images_are_one_handle_per_size_unshared_are_new) {
    HICON a = icon_of(LoadImage(module_, 400, IMAGE_ICON, 0, 0, LR_SHARED));
    ASSERT_TRUE(a);
    EXPECT_EQ(icon_of(LoadImage(module_, 400, IMAGE_ICON, 0, 0, LR_SHARED)), a);
    // LoadIcon has to give the very handle of a shared load at size 0 by 0, so the two calls can
    // be mixed for one icon.
    EXPECT_EQ(LoadIcon(module_, 400), a);

    // Without LR_SHARED each load makes a new icon that belongs to the caller, who must destroy
    // it.
    HICON u1 = icon_of(LoadImage(module_, 400, IMAGE_ICON, 0, 0, 0));
    HICON u2 = icon_of(LoadImage(module_, 400, IMAGE_ICON, 0, 0, 0));
    ASSERT_TRUE(u1 && u2);
    EXPECT_NE(u1, u2);
    EXPECT_NE(u1, a);
    EXPECT_TRUE(DestroyIcon(u1));
    EXPECT_TRUE(DestroyIcon(u2));

    // The requested size is part of what identifies a shared image: 32 and 96 give two handles,
    // and asking for 96 again gives the second one back.
    HICON s32 = icon_of(LoadImage(module_, 400, IMAGE_ICON, 32, 32, LR_SHARED));
    HICON s96 = icon_of(LoadImage(module_, 400, IMAGE_ICON, 96, 96, LR_SHARED));
    ASSERT_TRUE(s32 && s96);
    EXPECT_NE(s32, s96);
    EXPECT_EQ(icon_of(LoadImage(module_, 400, IMAGE_ICON, 96, 96, LR_SHARED)), s96);
    port::icon_picture p;
    ASSERT_TRUE(port::icon_picture_of(s96, &p));
    EXPECT_EQ(p.width, 96);
    EXPECT_EQ(p.height, 96);
    // A shared icon outlives DestroyIcon: the call is a no-op.
    EXPECT_TRUE(DestroyIcon(s96));
    EXPECT_TRUE(port::icon_picture_of(s96, &p));
}

TEST_F(images_test, sizes_scale_the_nearest_stored_picture) {
    // The stored pictures differ in red: 200 in the 16 x 16 one, 40 in the 48 x 48 one.
    struct row {
        int w, h, width, red;
    } rows[] = {{0, 0, 48, 40}, {16, 16, 16, 200}, {20, 20, 20, 200}, {40, 40, 40, 40}, {96, 96, 96, 40}};
    // A size of 0 gives the 48 x 48 picture unscaled. Otherwise the closer stored size wins: 20 is
    // 4 away from 16 and 28 from 48, so it scales the small one, while 40 is 8 from 48 and 24 from
    // 16. A request for 32 would be equally far from both and is not tested here.
    for (const row& r : rows) {
        HICON h = icon_of(LoadImage(module_, 400, IMAGE_ICON, r.w, r.h, 0));
        port::icon_picture p;
        ASSERT_TRUE(port::icon_picture_of(h, &p)) << r.w;
        EXPECT_EQ(p.width, r.width);
        EXPECT_EQ(p.height, r.width);
        // The red value tells which stored picture was used, and so how wide the source columns
        // are.
        int stored = r.red == 200 ? 16 : 48;
        // Only the top row is looked at. Column x shows stored column x * stored / width: at width
        // 20, column 3 comes from stored column 2, which is opaque, and column 5 from stored
        // column 4, which is transparent.
        for (int x = 0; x < p.width; ++x) {
            // Opaque where the stored column's alpha is 128 or 255.
            bool opaque = (x * stored / p.width) % 4 >= 2;
            // The mask holds one value for each pixel, with 1 for transparent and 0 for opaque, as
            // in a Windows AND mask.
            EXPECT_EQ(p.mask[static_cast<size_t>(x)], opaque ? 0 : 1) << r.w << " x " << x;
            if (opaque) {
                // The shift leaves red alone only because the top byte of a colour is 0: the alpha
                // went into the mask and is not kept here.
                EXPECT_EQ(int(p.colour[static_cast<size_t>(x)] >> 16), r.red) << r.w << " x " << x;
            }
        }
        DestroyIcon(h);
    }
}

TEST_F(images_test, icon_info_gives_the_exact_mask_of_the_alpha_pattern) {
    HICON h = icon_of(LoadImage(module_, 400, IMAGE_ICON, 16, 16, LR_SHARED));
    ICONINFO info{};
    // Each successful GetIconInfo hands the caller two new bitmaps, even for a shared icon.
    ASSERT_TRUE(GetIconInfo(h, &info));
    EXPECT_TRUE(info.fIcon);
    {
        // With one argument memory_dc takes the bitmap over and deletes it at the end of the
        // block. Passing false as the second argument, as further down, leaves it to the caller.
        memory_dc mask(info.hbmMask);
        memory_dc colour(info.hbmColor);
        port::test::image m = grab(mask.dc());
        port::test::image c = grab(colour.dc());
        ASSERT_EQ(m.width(), 16);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                bool transparent = x % 4 < 2;  // alpha 0 and 127; 128 and 255 are opaque
                EXPECT_EQ(m.at(x, y), transparent ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
                // The colour under a transparent pixel must be black. Drawing XORs it onto the
                // background, so anything else would show through. The green of the opaque pixels
                // grows by 16 a row, which would reveal a picture stored upside down.
                EXPECT_EQ(c.at(x, y), transparent ? RGB(0, 0, 0) : RGB(200, 16 * y, 40)) << x << "," << y;
            }
        }
    }
    // The copies were the caller's: memory_dc deleted both.
}

TEST_F(images_test, draw_icon_ands_the_mask_and_xors_the_colour) {
    // One pixel each: mask 0/1 against colour black/not black, over a known background.
    const uint32_t argb[4] = {0xFF000000u, 0xFF3060F0u, 0x00000000u, 0x7F3060F0u};
    // The last pixel has alpha 0x7F, just under the opaque half, so its colour is dropped and it
    // must end up as plain background.
    HICON icon = port::icon_from_argb(4, 1, argb, 0, 0, false, false);
    ASSERT_TRUE(icon);
    // Build the same through CreateIconIndirect, with the case the alpha rule cannot give: mask 1 and a colour.
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, nullptr);
    canvas colour(4, 1, RGB(0, 0, 0));
    {
        // The mask is kept for CreateIconIndirect. The block ends first so that the bitmap is no
        // longer selected into a DC when the icon is made from it.
        memory_dc m(mask, false);
        SetPixel(m.dc(), 2, 0, RGB(255, 255, 255));
        SetPixel(m.dc(), 3, 0, RGB(255, 255, 255));
    }
    SetPixel(colour.dc(), 1, 0, RGB(0x30, 0x60, 0xF0));
    SetPixel(colour.dc(), 3, 0, RGB(0x30, 0x60, 0xF0));
    ICONINFO info{TRUE, 0, 0, mask, colour.bitmap()};
    HICON xor_icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so the mask can go before the icon is used.
    DeleteObject(mask);
    ASSERT_TRUE(xor_icon);

    // Each drawn pixel is (background AND mask) XOR colour. A mask of 0 gives the colour itself, a
    // mask of 1 with black keeps the background, and a mask of 1 with a colour gives bg ^ c, here
    // RGB(0x6A, 0xC5, 0xCC).
    const COLORREF bg = RGB(0x5A, 0xA5, 0x3C);
    const COLORREF c = RGB(0x30, 0x60, 0xF0);
    struct row {
        HICON icon;
        COLORREF expected[4];
    } rows[] = {
        {icon, {RGB(0, 0, 0), c, bg, bg}},
        {xor_icon, {RGB(0, 0, 0), c, bg, bg ^ c}},
    };
    for (const row& r : rows) {
        canvas target(6, 3, bg);
        // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size, 4 x 1. Drawn at 1,1
        // on a 6 x 3 target it leaves a border all round, in which the checks below look for stray
        // pixels.
        ASSERT_TRUE(DrawIconEx(target.dc(), 1, 1, r.icon, 0, 0, 0, nullptr, DI_NORMAL));
        port::test::image out = target.grab();
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.at(1 + x, 1), r.expected[x]) << "pixel " << x;
        EXPECT_EQ(out.at(0, 1), bg);
        EXPECT_EQ(out.at(5, 1), bg);
        EXPECT_EQ(out.at(1, 0), bg);
    }
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_TRUE(DestroyIcon(xor_icon));
}

TEST_F(images_test, an_all_transparent_cursor_draws_nothing) {
    HCURSOR clear = LoadCursor(module_, 502);
    ASSERT_TRUE(clear);
    canvas target(40, 40, RGB(12, 34, 56));
    port::test::image before = target.grab();
    ASSERT_TRUE(DrawIconEx(target.dc(), 2, 3, clear, 0, 0, 0, nullptr, DI_NORMAL));
    // compare gives an empty text when the pictures are equal, and otherwise a text that the
    // failure message shows.
    EXPECT_EQ(port::test::compare(before, target.grab()), "");
}

// The masked cursor of the graphics library, step by step through memory DCs.
HCURSOR masked_cursor(HMODULE module, int id, int mask_id, int w, int h) {
    // Both cursors are loaded as shared, so they are not destroyed here; only the bitmaps taken
    // from them are.
    HCURSOR cursor = HCURSOR(LoadImage(module, id, IMAGE_CURSOR, w, h, LR_SHARED));
    HCURSOR mask_cursor = HCURSOR(LoadImage(module, mask_id, IMAGE_CURSOR, w, h, LR_SHARED));
    ICONINFO ci{}, mi{};
    if (!GetIconInfo(cursor, &ci)) return nullptr;
    if (!GetIconInfo(mask_cursor, &mi)) return nullptr;
    HBITMAP copy = CreateBitmap(w, h, 1, 1, nullptr);
    {
        memory_dc copy_dc(copy, false), mask_dc(mi.hbmMask, false), cursor_mask(ci.hbmMask, false),
            colour(ci.hbmColor, false);
        // The copy now holds the mask cursor's own mask: 1 where that cursor is transparent.
        BitBlt(copy_dc.dc(), 0, 0, w, h, mask_dc.dc(), 0, 0, SRCCOPY);
        // OR makes a pixel transparent if it is so in either cursor. This has to happen before the
        // copy is inverted.
        BitBlt(cursor_mask.dc(), 0, 0, w, h, copy_dc.dc(), 0, 0, SRCPAINT);
        // DSTINVERT reads only the destination, so no source DC is needed. After it the copy is 1
        // where the mask cursor is opaque.
        BitBlt(copy_dc.dc(), 0, 0, w, h, nullptr, 0, 0, DSTINVERT);
        // AND blackens the colour wherever the mask cursor is transparent. Without this step the
        // old colour would be XORed onto the background there, as mask 1 with a colour does.
        BitBlt(colour.dc(), 0, 0, w, h, copy_dc.dc(), 0, 0, SRCAND);
    }
    // Only the pixels of the two bitmaps in ci were changed. Its fIcon and hot spot still come
    // from the first cursor, so the result is a cursor with that hot spot. The block above has
    // ended, which frees the bitmaps from their DCs.
    HCURSOR made = CreateIconIndirect(&ci);
    DeleteObject(copy);
    DeleteObject(ci.hbmMask);
    DeleteObject(ci.hbmColor);
    DeleteObject(mi.hbmMask);
    DeleteObject(mi.hbmColor);
    return made;
}

TEST_F(images_test, masked_cursor_through_memory_dcs) {
    const COLORREF bg = RGB(30, 200, 90);
    canvas plain(32, 32, bg);
    // The unmasked cursor is the yardstick for the rows below: 3,3 lies in its opaque part and
    // 20,3 in its transparent part.
    ASSERT_TRUE(DrawIconEx(plain.dc(), 0, 0, LoadCursor(module_, 500), 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(plain.grab().at(3, 3), RGB(250, 128, 10));
    EXPECT_EQ(plain.grab().at(20, 3), bg);

    struct row {
        int mask_id;
        bool like_plain;
    } rows[] = {{501, true}, {502, false}};
    for (const row& r : rows) {
        HCURSOR made = masked_cursor(module_, 500, r.mask_id, 32, 32);
        ASSERT_TRUE(made) << r.mask_id;
        port::icon_picture p;
        ASSERT_TRUE(port::icon_picture_of(made, &p));
        EXPECT_TRUE(p.cursor);
        EXPECT_EQ(p.hot_x, 5);
        EXPECT_EQ(p.hot_y, 7);
        canvas target(32, 32, bg);
        ASSERT_TRUE(DrawIconEx(target.dc(), 0, 0, made, 0, 0, 0, nullptr, DI_NORMAL));
        if (r.like_plain) {
            EXPECT_EQ(port::test::compare(plain.grab(), target.grab()), "");
        } else {
            EXPECT_EQ(port::test::compare(canvas(32, 32, bg).grab(), target.grab()), "");
        }
        // A cursor from CreateIconIndirect is not shared, so it has to be destroyed.
        EXPECT_TRUE(DestroyCursor(made));
    }
}

TEST_F(images_test, mapped_bitmap_changes_exactly_the_cyan_pixels) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // A COLORREF holds blue in the high byte and red in the low one, so 0x00FFFF00 is RGB(0, 255,
    // 255), cyan. The map turns it into the button face colour.
    COLORMAP map{0x00FFFF00, face};
    HBITMAP plain = LoadBitmap(module_, 300);
    HBITMAP mapped = CreateMappedBitmap(module_, 300, 0, &map, 1);
    ASSERT_TRUE(plain && mapped);
    memory_dc a(plain), b(mapped);
    port::test::image before = grab(a.dc()), after = grab(b.dc());
    ASSERT_EQ(after.width(), 8);
    ASSERT_EQ(after.height(), 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The cyan pixels are column 1 and row 2, 4 + 8 - 1 = 11 of the 32.
            bool cyan = x == 1 || y == 2;
            EXPECT_EQ(before.at(x, y) == RGB(0, 255, 255), cyan) << x << "," << y;
            EXPECT_EQ(after.at(x, y), cyan ? face : before.at(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(after.at(5, 0), RGB(0, 255, 254));  // one step off cyan is kept
}

TEST_F(images_test, named_bitmaps_and_placeholders_resolve) {
    HBITMAP named = LoadBitmap(module_, "bmp_test_logo");
    ASSERT_TRUE(named);
    {
        memory_dc dc(named);
        EXPECT_EQ(grab(dc.dc()).at(2, 2), RGB(255, 0, 0));
    }
    struct row {
        UINT type;
        int id, w, h;
    } rows[] = {{IMAGE_ICON, 700, 24, 24}, {IMAGE_BITMAP, 701, 20, 10}, {IMAGE_CURSOR, 702, 16, 16}};
    // Asking for 0 by 0 returns each placeholder at its own size, which the w and h of the row
    // give.
    for (const row& r : rows) {
        image_handle h = LoadImage(module_, r.id, r.type, 0, 0, 0);
        ASSERT_TRUE(h) << r.id;
        if (r.type == IMAGE_BITMAP) {
            BITMAP bm{};
            ASSERT_TRUE(GetObject(HBITMAP(h), sizeof bm, &bm));
            EXPECT_EQ(bm.bmWidth, r.w);
            EXPECT_EQ(bm.bmHeight, r.h);
            memory_dc dc{HBITMAP(h)};
            port::test::image im = grab(dc.dc());
            EXPECT_EQ(im.at(0, 0), RGB(96, 96, 96));  // the frame
        } else {
            port::icon_picture p;
            ASSERT_TRUE(port::icon_picture_of(HICON(h), &p));
            EXPECT_EQ(p.width, r.w);
            EXPECT_EQ(p.height, r.h);
            // The placeholder's digits are black on grey.
            bool has_black = false;
            for (uint32_t c : p.colour) has_black = has_black || c == 0;
            EXPECT_TRUE(has_black);
            DestroyIcon(HICON(h));
        }
    }
}

TEST_F(images_test, a_corrupt_picture_gives_13_and_one_log_line_and_spares_other_ids) {
    {
        port_log_capture log;
        SetLastError(0);
        EXPECT_FALSE(LoadImage(module_, 600, IMAGE_ICON, 0, 0, LR_SHARED));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
        EXPECT_EQ(log.count("port_res_test_module icon 600"), 1);
        // A count of one for the text alone would still let other lines through; this makes sure
        // that nothing else was logged.
        EXPECT_EQ(port_log_capture::lines().size(), 1u);
    }
    // One corrupt entry must not spoil the rest of the bundle.
    EXPECT_TRUE(LoadImage(module_, 400, IMAGE_ICON, 0, 0, LR_SHARED));
    SetLastError(0);
    // An id that is not in the bundle gives a different error from one whose picture is corrupt,
    // so callers can tell the two apart.
    EXPECT_FALSE(LoadImage(module_, 401, IMAGE_ICON, 0, 0, LR_SHARED));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // A cursor id is not an icon.
    EXPECT_FALSE(LoadImage(module_, 500, IMAGE_ICON, 0, 0, LR_SHARED));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(images_test, bad_handles_and_mismatched_icon_parts_fail) {
    HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
    // The colour bitmap is one pixel wider than the 8 x 8 mask, which is enough for the pair to be
    // refused.
    canvas colour(9, 8);
    ICONINFO info{TRUE, 0, 0, mask, colour.bitmap()};
    SetLastError(0);
    EXPECT_FALSE(CreateIconIndirect(&info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A bitmap handle passed as an icon: wrong kind.
    HICON wrong(mask.id());
    HDC dc = colour.dc();
    // Lambdas without captures convert to plain function pointers, so one loop can check all four
    // calls. DestroyCursor is the one that reports the cursor error code.
    struct call {
        const char* what;
        BOOL (*run)(HICON, HDC);
        DWORD error;
    } calls[] = {
        {"GetIconInfo", [](HICON i, HDC) { ICONINFO out{}; return GetIconInfo(i, &out); }, ERROR_INVALID_ICON_HANDLE},
        {"DestroyIcon", [](HICON i, HDC) { return DestroyIcon(i); }, ERROR_INVALID_ICON_HANDLE},
        {"DestroyCursor", [](HICON i, HDC) { return DestroyCursor(i); }, ERROR_INVALID_CURSOR_HANDLE},
        {"DrawIconEx", [](HICON i, HDC d) { return DrawIconEx(d, 0, 0, i, 0, 0, 0, nullptr, DI_NORMAL); },
         ERROR_INVALID_ICON_HANDLE},
    };
    for (const call& c : calls) {
        SetLastError(0);
        EXPECT_FALSE(c.run(wrong, dc)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The bitmap has to live until here: the calls above must meet a live handle of the wrong
    // kind, not a stale one.
    DeleteObject(mask);
}

// No fixture is used, because the load it holds for the length of a test would keep the module
// alive past the last FreeLibrary here.
TEST(images_module_life, shared_icons_go_stale_after_the_last_free_library) {
    HMODULE module = LoadLibrary("port_res_test_module");
    ASSERT_TRUE(module);
    // Loading again gives the same handle and adds a reference, so it takes two FreeLibrary calls
    // to unload the module.
    ASSERT_EQ(LoadLibrary("port_res_test_module"), module);
    HICON icon = LoadIcon(module, 400);
    HCURSOR cursor = LoadCursor(module, 500);
    HBITMAP shared_bitmap = HBITMAP(LoadImage(module, 300, IMAGE_BITMAP, 0, 0, LR_SHARED));
    HACCEL table = LoadAccelerators(module, 172);
    ASSERT_TRUE(icon && cursor && shared_bitmap && table);
    ASSERT_TRUE(FreeLibrary(module));
    // One load is left: still live.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    ASSERT_TRUE(FreeLibrary(module));

    gdi_test::canvas target(8, 8);
    SetLastError(0);
    // The variables still hold the old handle values. Each call must notice that the object behind
    // them is gone and fail, for bitmaps and accelerator tables as well as for icons and cursors.
    EXPECT_FALSE(GetIconInfo(icon, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ICON_HANDLE);
    EXPECT_FALSE(DrawIconEx(target.dc(), 0, 0, cursor, 0, 0, 0, nullptr, DI_NORMAL));
    SetLastError(0);
    EXPECT_FALSE(DestroyCursor(cursor));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    BITMAP bm{};
    EXPECT_EQ(GetObject(shared_bitmap, sizeof bm, &bm), 0);
    EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 0);
    // Nothing of the module answers any more.
    char buffer[8];
    EXPECT_EQ(LoadString(module, 1, buffer, sizeof buffer), 0);
}

TEST(images_builtin, system_cursors_and_arrow_bitmaps) {
    const int ids[] = {IDC_ARROW, IDC_WAIT,    IDC_CROSS, IDC_SIZEALL, IDC_SIZENS,
                       IDC_SIZEWE, IDC_NO, IDC_HAND, IDC_HELP};
    // These numbers are part of the Windows interface, so they are pinned here apart from the
    // loading.
    EXPECT_EQ(IDC_ARROW, 32512);
    EXPECT_EQ(IDC_WAIT, 32514);
    EXPECT_EQ(IDC_CROSS, 32515);
    for (int id : ids) {
        HCURSOR c = LoadCursor(nullptr, id);
        ASSERT_TRUE(c) << id;
        EXPECT_EQ(LoadCursor(nullptr, id), c) << id;
        port::icon_picture p;
        ASSERT_TRUE(port::icon_picture_of(c, &p));
        EXPECT_EQ(p.width, 32);
        EXPECT_EQ(p.height, 32);
        EXPECT_TRUE(p.cursor);
        int opaque = 0;
        for (uint8_t m : p.mask) opaque += m == 0;
        // The bounds catch a cursor that is nearly empty or a solid block: of its 1024 pixels more
        // than 20 and fewer than 512 must be opaque.
        EXPECT_GT(opaque, 20) << id;
        EXPECT_LT(opaque, 32 * 32 / 2) << id;
        EXPECT_TRUE(DestroyCursor(c));  // shared: a no-op
        EXPECT_TRUE(port::icon_picture_of(c, &p));
    }
    SetLastError(0);
    // An id with no built-in cursor fails with the same code as an unknown id in a module.
    EXPECT_FALSE(LoadCursor(nullptr, 32513));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    for (int id : {OBM_UPARROWD, OBM_DNARROWD}) {
        HBITMAP b = LoadBitmap(nullptr, id);
        ASSERT_TRUE(b) << id;
        memory_dc dc(b);
        port::test::image im = grab(dc.dc());
        EXPECT_EQ(im.width(), 16);
        EXPECT_EQ(im.at(0, 0), RGB(128, 128, 128));
        EXPECT_EQ(im.at(2, 2), RGB(192, 192, 192));
        // The wide end of the arrow is at the bottom when it points up.
        bool up = id == OBM_UPARROWD;
        EXPECT_EQ(im.at(6, 9), up ? RGB(0, 0, 0) : RGB(192, 192, 192));
        // Column 6 lies off the middle of the 16 columns, so it meets the arrow only near its wide
        // end: in row 9 when it points up and in row 6 when it points down.
        EXPECT_EQ(im.at(6, 6), up ? RGB(192, 192, 192) : RGB(0, 0, 0));
    }
}

}  // namespace
}  // namespace res_test
