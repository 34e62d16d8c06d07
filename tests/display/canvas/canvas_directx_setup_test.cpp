// The painter's DirectDraw set-up on the software stand-in: the capability
// flags each card profile gives, the surfaces' sizes and colour keys, the
// icons surface against the icons themselves, and loss and mode changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/canvas/canvas_painter.h"
#include "port/ddraw/ddraw.h"
#include "port/gdi/screen.h"
#include "port/ui/test_hooks.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;

// Keeps the count of live DirectDraw objects from before the test, and puts back the process-wide
// settings that the tests change.
class CanvasDirectX : public canvas_display_test {
protected:
    void SetUp() override { live_ = port::ddraw_live_objects(); }
    // The profile, the reported Windows version, the restore switch and the screen format outlive
    // a test. Left as they were, they would change the result of whichever test runs next.
    void TearDown() override {
        unsetenv("PORT_DDRAW_PROFILE");
        port::set_reported_windows_major(0);
        port::ddraw_set_restore_wrong_mode(false);
        port::screen_settings s;
        s.format = port::screen_format::bgrx32;
        port::screen_set(s);
    }
    // Sets up the painter of w under the profile; its result.
    static int setup(canvas_window& w, const char* profile, int32_t mode = 1) {
        // The profile, use_directx and the scale mode must all be in place before setup_directx,
        // which works out the capability flags from them. The result is kept in r so that the DC
        // is released on failure too.
        setenv("PORT_DDRAW_PROFILE", profile, 1);
        display_2d_image_class& p = w.canvas->painter();
        p.use_directx = 1;
        p.hardware_scale_mode = mode;
        HDC dc = GetDC(w.hwnd());
        const int r = p.setup_directx(w.hwnd(), dc);
        ReleaseDC(w.hwnd(), dc);
        return r;
    }
    int live_ = 0;
};

// Mode 2 clears both stretch flags but leaves YUV usable. In mode 1 the rows with a plain stretch
// also have usable YUV, while mode 0 takes the stretch from cards without it: "uyvy" and "stretch"
// give 0 in mode 1 and 1 in mode 0.
TEST_F(CanvasDirectX, EachCardProfileGivesItsFlags) {
    const struct {
        const char* profile;
        port::screen_format format;
        int32_t mode;
        uint32_t major;
        int32_t stretch, yuv, yuv_stretch, family;
    } cases[] = {
        {"stretch+yuv", port::screen_format::bgrx32, 1, 0, 1, 1, 1, 1},
        {"stretch+yuv", port::screen_format::bgrx32, 0, 0, 1, 1, 1, 1},
        {"stretch+yuv", port::screen_format::bgrx32, 2, 0, 0, 1, 0, 1},
        {"stretch+yuv", port::screen_format::rgb565, 1, 0, 0, 1, 0, 1},  // 16 bits: no stretch flags
        {"stretch+yuv", port::screen_format::bgrx32, 1, 4, 0, 1, 1, 1},  // list B on major 4
        {"list-a", port::screen_format::bgrx32, 1, 4, 1, 1, 1, 2},
        {"list-c", port::screen_format::bgrx32, 1, 4, 1, 1, 1, 1},
        {"uyvy", port::screen_format::bgrx32, 1, 0, 0, 0, 0, 0},         // one code: no YUV at all
        {"uyvy", port::screen_format::bgrx32, 0, 0, 1, 0, 0, 0},
        {"stretch", port::screen_format::bgrx32, 1, 0, 0, 0, 0, 0},
        {"stretch", port::screen_format::bgrx32, 0, 0, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " mode " + std::to_string(c.mode) + " major " +
                     std::to_string(c.major) + " format " + std::to_string(static_cast<int>(c.format)));
        // The screen format and Windows version are set before the window exists, so the window,
        // its DC and the surfaces all see the same values. A new window for each row also gives a
        // painter without flags from the row before.
        port::screen_settings s;
        s.format = c.format;
        port::screen_set(s);
        port::set_reported_windows_major(c.major);
        canvas_window w(ui_test::test_class, RECT{10, 10, 210, 170}, icons_.list);
        ASSERT_EQ(setup(w, c.profile, c.mode), 0);
        const display_2d_image_class& p = w.canvas->painter();
        EXPECT_EQ(p.hardware_stretch_usable, c.stretch);
        EXPECT_EQ(p.yuv_usable, c.yuv);
        EXPECT_EQ(p.yuv_stretch_usable, c.yuv_stretch);
        EXPECT_EQ(p.yuv_family, c.family);
        EXPECT_TRUE(p.primary_surface && p.first_surface);
        EXPECT_EQ(p.clipper, nullptr) << "the primary holds the clipper";
        EXPECT_EQ(p.full_repaint, 1);
    }
}

TEST_F(CanvasDirectX, NoCardLogsTheCreationAndLeavesNothing) {
    canvas_window w(ui_test::test_class, RECT{10, 10, 210, 170}, icons_.list);
    // The capture starts after the window is made, so the message looked for can only come from
    // the set-up.
    rq_log_capture log;
    EXPECT_EQ(setup(w, "none"), -1);
    EXPECT_TRUE(log.contains("display_2d_image_class::setup_directx(): failed to find primary DirectDraw device, "
                             "error is DDERR_NODIRECTDRAWHW"));
    const display_2d_image_class& p = w.canvas->painter();
    // One expression over three pointers: a single object left behind after the failure is enough
    // to fail it.
    EXPECT_FALSE(p.directdraw || p.primary_surface || p.first_surface);
}

// Two UYVY pixels share one pair of chroma bytes, so a row needs an even width: 801 becomes 802
// and 800 stays. The key is magenta in each depth, full red and blue without green: 31 << 11 | 31
// = 0xF81F in 565 and 31 << 10 | 31 = 0x7C1F in 555.
TEST_F(CanvasDirectX, SurfaceWidthsRoundUpToEvenAndKeysFollowTheDepth) {
    const struct {
        port::screen_format format;
        int client_width;
        DWORD surface_width;
        uint32_t key;
    } cases[] = {
        {port::screen_format::bgrx32, 801, 802, 0x00FF00FF},
        {port::screen_format::bgrx32, 800, 800, 0x00FF00FF},
        {port::screen_format::rgb565, 801, 802, 0xF81F},
        {port::screen_format::rgb555, 800, 800, 0x7C1F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client_width);
        port::screen_settings s;
        s.format = c.format;
        port::screen_set(s);
        canvas_window w(ui_test::test_class, RECT{0, 0, c.client_width, 100}, icons_.list, 0, 900, 300);
        ASSERT_EQ(setup(w, "stretch+yuv"), 0);
        display_2d_image_class& p = w.canvas->painter();
        RECT client{};
        GetClientRect(w.hwnd(), &client);
        EXPECT_EQ(p.first_desc.dwWidth, c.surface_width);
        // Needs the set-up above to have succeeded. The second surface must come out as wide as
        // the first, although it is UYVY and the first follows the screen.
        ASSERT_EQ(p.create_second_offscreen_surface(client, 1, 1), 0);
        EXPECT_EQ(p.second_format, DISPLAY_DEPTH_UYVY);
        EXPECT_EQ(p.second_desc.dwWidth, p.first_desc.dwWidth);
        HDC dc = GetDC(w.hwnd());
        ASSERT_EQ(p.create_icons_surface(dc), 0);
        ReleaseDC(w.hwnd(), dc);
        EXPECT_EQ(p.colour_key, c.key);
        // The key must also be on the surface itself, because a source-keyed blit takes it from
        // there and not from the painter's field.
        EXPECT_EQ(p.icons_desc.ddckCKSrcBlt.dwColorSpaceLowValue, c.key);
    }
}

// The surface is a grid of 3 columns and 5 rows filled row by row: marker 7 is in column 7 % 3 = 1
// and row 7 / 3 = 2. There are 15 cells for the 13 marker indices 0 to 12, so cells 13 and 14 keep
// the key colour.
TEST_F(CanvasDirectX, IconCellsHoldTheMarkersOverTheKey) {
    canvas_window w(ui_test::test_class, RECT{10, 10, 210, 170}, icons_.list);
    ASSERT_EQ(setup(w, "stretch"), 0);
    display_2d_image_class& p = w.canvas->painter();
    HDC dc = GetDC(w.hwnd());
    ASSERT_EQ(p.create_icons_surface(dc), 0);
    ReleaseDC(w.hwnd(), dc);
    int32_t iw = 0, ih = 0;
    icons_.list->get_marker_icon_size(&iw, &ih);
    ASSERT_EQ(p.icons_desc.dwWidth, static_cast<DWORD>(3 * iw));
    ASSERT_EQ(p.icons_desc.dwHeight, static_cast<DWORD>(5 * ih));
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(p.icons_surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Reads four bytes a pixel, which holds on a 32-bit screen only. The mask drops the unused top
    // byte, whose value says nothing about the colour.
    auto px = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    for (int i = 0; i < 15; ++i) {
        // The middle of the cell is sampled, well away from its neighbours: with 32 by 32 icons,
        // cell 4 would be read at 48, 48.
        const int cx = (i % 3) * iw + iw / 2, cy = (i / 3) * ih + ih / 2;
        if (i < 13)
            EXPECT_EQ(px(cx, cy), canvas_fx::test_icons::marker_colour(i)) << "cell " << i;
        else
            EXPECT_EQ(px(cx, cy), 0xFF00FFu) << "empty cell " << i;
    }
    p.icons_surface->Unlock(nullptr);
}

TEST_F(CanvasDirectX, LostSurfacesAreRecreatedAndAModeChangeRebuildsAll) {
    canvas_window w(ui_test::test_class, RECT{10, 10, 210, 170}, icons_.list);
    ASSERT_EQ(setup(w, "stretch+yuv"), 0);
    display_2d_image_class& p = w.canvas->painter();
    HDC dc = GetDC(w.hwnd());
    // Set by hand so that the restore has something to clear. A recreated surface no longer holds
    // the picture, and a flag left at 1 would claim that it does.
    p.first_content = 1;
    port::ddraw_mark_all_lost();
    ASSERT_EQ(p.restore_directx_surfaces(w.hwnd(), dc), 0);
    EXPECT_EQ(p.first_content, 0);
    EXPECT_EQ(p.first_surface->IsLost(), DD_OK);
    // The primary cannot come back in this mode: a fresh set-up is made.
    port::ddraw_mark_all_lost();
    // From here a restore fails because of the display mode, so the painter has to build
    // everything again and still return 0. The switch stays on until TearDown.
    port::ddraw_set_restore_wrong_mode(true);
    // Captures the second restore alone, so the message cannot come from the first one.
    rq_log_capture log;
    EXPECT_EQ(p.restore_directx_surfaces(w.hwnd(), dc), 0);
    EXPECT_TRUE(log.contains(": display mode changed.  Recreating direct draw surfaces"));
    ASSERT_TRUE(p.primary_surface && p.first_surface);
    EXPECT_EQ(p.primary_surface->IsLost(), DD_OK);
    EXPECT_EQ(p.first_surface->IsLost(), DD_OK);
    ReleaseDC(w.hwnd(), dc);
    // Released while the window and its painter are still alive, so the count must return to its
    // starting value through release_directx itself and not through a destructor. Objects left
    // over from the rebuild would show here.
    p.release_directx();
    EXPECT_EQ(port::ddraw_live_objects(), live_);
}

}  // namespace
