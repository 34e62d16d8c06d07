// Image lists: what Add keeps, what Draw paints (pixel by pixel), overlays,
// bad handles and indexes, and the drag image's place.
#include <gmock/gmock.h>

#include <vector>

#include "port/controls/image_list.h"
#include "tests/port/controls/controls_fixture.h"

namespace controls_test {
namespace {

// Checks image lists by drawing them into memory bitmaps and comparing pixels. A surface gives
// direct access to its pixels, and paint_strip fills one with three images whose top-left quarters
// are cyan. Most tests add that strip with cyan as the mask colour and draw on a magenta target,
// so magenta left behind means a pixel was not painted. DIB pixels hold red in the high byte and
// RGB() holds it in the low one, so the same colour is written differently in the two places. The
// last test looks at the drag window on the screen instead.
constexpr uint32_t cyan = 0x0000FFFF;     // as a DIB holds it: 0x00RRGGBB
constexpr uint32_t magenta = 0x00FF00FF;  // the drawing surface before

// A 32-bit top-down DIB section with a memory DC holding it.
struct surface {
    // The surface owns the bitmap and the DC and frees both in its destructor, so pass it by
    // reference and do not copy it.
    HBITMAP bitmap;
    HDC dc;
    // Points into the bitmap's own memory, so it is valid only as long as the bitmap.
    uint32_t* bits = nullptr;
    int w, h;
    surface(int width, int height, uint32_t fill) : w(width), h(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        // A negative height puts row 0 at the top, which at() relies on.
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        // With 32 bits a pixel the rows have no padding, so a row is exactly w elements long.
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &p, HANDLE(), 0);
        bits = static_cast<uint32_t*>(p);
        for (int i = 0; i < w * h; ++i) bits[i] = fill;
        dc = CreateCompatibleDC(HDC());
        SelectObject(dc, bitmap);
    }
    ~surface() {
        // The DC goes first: a bitmap cannot be deleted while it is selected into a DC.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // No range check: x must be below w and y below h. In a strip 12 wide, (5, 3) is element 3 *
    // 12 + 5 = 41.
    uint32_t& at(int x, int y) { return bits[y * w + x]; }
};

// Three 4 x 4 images side by side: image k is grey level 40 * (k + 1), with
// cyan in its top-left quarter and a colour one step off cyan beside it.
void paint_strip(surface& s) {
    // The surface must be at least 12 by 4.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) {
            // Column 5 is in image 1, so its grey is 40 * 2 = 80, 0x50; image 2 gets 120, 0x78.
            const uint32_t g = 40u * static_cast<uint32_t>(x / 4 + 1);
            s.at(x, y) = (g << 16) | (g << 8) | g;
        }
    for (int k = 0; k < 3; ++k) {
        s.at(k * 4, 0) = s.at(k * 4 + 1, 0) = s.at(k * 4, 1) = s.at(k * 4 + 1, 1) = cyan;
        // Its blue is 0xFE instead of 0xFF, so a mask that took near matches would leave this
        // pixel out and fail the test.
        s.at(k * 4 + 2, 0) = 0x0000FFFE;
    }
}

class image_list : public controls_fixture {};

TEST_F(image_list, a_mask_colour_leaves_exactly_its_pixels_unpainted) {
    surface strip(12, 4, 0);
    paint_strip(strip);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 4, 4);
    ASSERT_TRUE(list);
    EXPECT_EQ(ImageList_AddMasked(list, strip.bitmap, RGB(0, 255, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3) << "a strip three images wide adds three";
    // This is pixel (1, 3) of image 1, which the loop below expects to be 0x50 grey still.
    strip.at(5, 3) = 0;  // copied: a later change to the bitmap is not seen
    // Both styles give the same picture here because the list has no background colour yet.
    for (UINT style : {ILD_TRANSPARENT, ILD_NORMAL}) {
        surface target(4, 4, magenta);
        ASSERT_TRUE(ImageList_Draw(list, 1, target.dc, 0, 0, style));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool masked = x < 2 && y < 2;
                const uint32_t want = masked ? magenta : (x == 2 && y == 0 ? 0x0000FFFEu : 0x00505050u);
                EXPECT_EQ(target.at(x, y), want) << style << " at " << x << "," << y;
            }
    }
    // A background colour paints the masked pixels in ILD_NORMAL only.
    EXPECT_EQ(ImageList_SetBkColor(list, RGB(0, 0, 255)), CLR_NONE);
    surface normal(4, 4, magenta), transparent(4, 4, magenta);
    ImageList_Draw(list, 0, normal.dc, 0, 0, ILD_NORMAL);
    ImageList_Draw(list, 0, transparent.dc, 0, 0, ILD_TRANSPARENT);
    // RGB(0, 0, 255) is blue, which a DIB pixel holds as 0x000000FF.
    EXPECT_EQ(normal.at(0, 0), 0x000000FFu);
    EXPECT_EQ(transparent.at(0, 0), magenta);
    ImageList_Destroy(list);
}

TEST_F(image_list, sixteen_bit_lists_keep_five_bits_and_lists_without_a_mask_draw_every_pixel) {
    surface picture(2, 1, 0);
    picture.at(0, 0) = 0x00123456;
    picture.at(1, 0) = cyan;
    HIMAGELIST deep = ImageList_Create(2, 1, ILC_COLOR16 | ILC_MASK, 1, 1);
    // Without ILC_MASK there is nowhere to keep a mask, so the mask colour given to AddMasked has
    // no effect and cyan is drawn like any other colour.
    HIMAGELIST plain = ImageList_Create(2, 1, ILC_COLOR24, 1, 1);
    ImageList_AddMasked(deep, picture.bitmap, RGB(0, 255, 255));
    ImageList_AddMasked(plain, picture.bitmap, RGB(0, 255, 255));
    surface a(2, 1, magenta), b(2, 1, magenta);
    // The top five bits of 0x34 are 6; widened again, 6 * 8 + 6 / 4 is 49, the 0x31 expected
    // below.
    ImageList_Draw(deep, 0, a.dc, 0, 0, ILD_TRANSPARENT);
    ImageList_Draw(plain, 0, b.dc, 0, 0, ILD_TRANSPARENT);
    // 0x12 0x34 0x56 to 5 bits and back: 0x10 0x31 0x52.
    EXPECT_EQ(a.at(0, 0), 0x00103152u);
    EXPECT_EQ(a.at(1, 0), magenta);
    EXPECT_EQ(b.at(0, 0), 0x00123456u);
    EXPECT_EQ(b.at(1, 0), cyan);
    ImageList_Destroy(deep);
    ImageList_Destroy(plain);
}

TEST_F(image_list, replace_keeps_the_index_and_overlays_draw_over_the_image) {
    surface strip(12, 4, 0);
    paint_strip(strip);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 3, 1);
    ImageList_AddMasked(list, strip.bitmap, RGB(0, 255, 255));
    surface plain(4, 4, 0x00FFFFFF);
    ASSERT_TRUE(ImageList_Replace(list, 1, plain.bitmap, HBITMAP()));
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    surface target(4, 4, magenta);
    ImageList_Draw(list, 1, target.dc, 0, 0, ILD_TRANSPARENT);
    // This pixel was masked in the old image 1. White here shows that Replace, given no mask
    // bitmap, made it opaque as well as changing its colour.
    EXPECT_EQ(target.at(0, 0), 0x00FFFFFFu);
    // Overlay 2 is image 2: drawn over image 0 where it is not masked.
    ASSERT_TRUE(ImageList_SetOverlayImage(list, 2, 2));
    surface over(4, 4, magenta);
    // The macro takes the overlay's number, not an image index; the two are both 2 only because of
    // the call above.
    ImageList_Draw(list, 0, over.dc, 0, 0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(2));
    EXPECT_EQ(over.at(0, 0), magenta) << "masked in both";
    // Image 0 alone would give 40, 0x28; 0x78 is image 2's grey.
    EXPECT_EQ(over.at(3, 3), 0x00787878u) << "the overlay's grey";
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    // Index -1 removes all the images at once.
    EXPECT_TRUE(ImageList_Remove(list, -1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    ImageList_Destroy(list);
}

TEST_F(image_list, bad_handles_indexes_and_overlays_fail_with_a_line_and_change_nothing) {
    port_log_capture logs;
    surface strip(12, 4, 0);
    paint_strip(strip);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 3, 1);
    ImageList_AddMasked(list, strip.bitmap, RGB(0, 255, 255));
    HIMAGELIST stale = ImageList_Create(4, 4, ILC_COLOR24, 1, 1);
    ImageList_Destroy(stale);
    surface target(4, 4, magenta);
    // The calls run while this array is being filled, in the order written; the loop afterwards
    // only looks at their results. Add returns an index and Create a handle, so those two are
    // turned into "did it succeed".
    struct {
        const char* what;
        BOOL got;
    } cases[] = {
        {"draw with a stale list", ImageList_Draw(stale, 0, target.dc, 0, 0, ILD_NORMAL)},
        {"draw past the end", ImageList_Draw(list, 3, target.dc, 0, 0, ILD_NORMAL)},
        {"replace before the start", ImageList_Replace(list, -1, strip.bitmap, HBITMAP())},
        {"remove past the end", ImageList_Remove(list, 7)},
        {"overlay 0", ImageList_SetOverlayImage(list, 0, 0)},
        {"overlay 4", ImageList_SetOverlayImage(list, 0, 4)},
        {"destroy twice", ImageList_Destroy(stale)},
        {"add a stale bitmap", ImageList_AddMasked(list, HBITMAP(), 0) >= 0},
        {"a zero size", ImageList_Create(0, 4, ILC_COLOR24, 1, 1) != HIMAGELIST()},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.got) << c.what;
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(target.at(3, 3), magenta);
    // Nine cases, with at least one log line for each.
    EXPECT_GE(logs.lines().size(), 9u);
    ImageList_Destroy(list);
}

TEST_F(image_list, the_drag_image_sits_at_the_pointer_minus_its_hot_spot_and_lets_the_pointer_through) {
    surface strip(12, 4, 0);
    paint_strip(strip);
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 3, 1);
    ImageList_AddMasked(list, strip.bitmap, RGB(0, 255, 255));
    ASSERT_TRUE(ImageList_BeginDrag(list, 1, 1, 2));
    {
        port_log_capture logs;
        EXPECT_FALSE(ImageList_BeginDrag(list, 0, 0, 0)) << "one drag at a time";
    }
    HWND drag = ImageList_DragWindow();
    ASSERT_TRUE(drag);
    // The grey read from the drag window further down comes from that copy.
    ImageList_Destroy(list);  // the drag keeps its own copy
    EXPECT_FALSE(IsWindowVisible(drag));
    // With no window given, the point is in screen coordinates: 100 - 1 = 99 and 100 - 2 = 98.
    ASSERT_TRUE(ImageList_DragEnter(HWND(), 100, 100));
    RECT r;
    GetWindowRect(drag, &r);
    EXPECT_EQ(r.left, 99);
    EXPECT_EQ(r.top, 98);
    EXPECT_TRUE(IsWindowVisible(drag));
    EXPECT_NE(GetFocus(), drag);
    // The image covers 99 to 102 across and 98 to 101 down, so the point is inside it and the
    // window must be letting hit tests through.
    EXPECT_NE(WindowFromPoint(POINT{100, 100}), drag);
    ImageList_DragMove(200, 150);
    GetWindowRect(drag, &r);
    EXPECT_EQ(r.left, 199);
    EXPECT_EQ(r.top, 148);
    ImageList_DragShowNolock(FALSE);
    EXPECT_FALSE(IsWindowVisible(drag));
    ImageList_DragShowNolock(TRUE);
    EXPECT_TRUE(IsWindowVisible(drag));
    // A target under the image shows through its masked pixels.
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.hbrBackground = CreateSolidBrush(RGB(200, 0, 0));
    wc.lpszClassName = "rqredtarget";
    RegisterClass(&wc);
    HWND target = CreateWindowEx(0, "rqredtarget", "", WS_POPUP | WS_VISIBLE, 150, 100, 200, 200, HWND(), HMENU(),
                                 HINSTANCE(), nullptr);
    UpdateWindow(target);
    // Puts the image at (200, 148), wholly inside the red window, which spans 150 to 350 across
    // and 100 to 300 down.
    ImageList_DragMove(201, 150);
    // Lets the painting finish before the pixels are read.
    display_.settle();
    auto grab = display_.grab_client(drag);
    ASSERT_EQ(grab.width(), 4);
    EXPECT_EQ(grab.at(3, 3), RGB(0x50, 0x50, 0x50));
    EXPECT_EQ(grab.at(0, 0), RGB(200, 0, 0)) << "a masked pixel";
    EXPECT_EQ(grab.at(1, 1), RGB(200, 0, 0)) << "a masked pixel";
    DestroyWindow(target);
    // Leaving only hides the drag window; EndDrag is what destroys it.
    ImageList_DragLeave(HWND());
    EXPECT_FALSE(IsWindowVisible(drag));
    ImageList_EndDrag();
    EXPECT_FALSE(IsWindow(drag));
    EXPECT_FALSE(ImageList_DragWindow());
}

}  // namespace
}  // namespace controls_test
