// The DirectDraw paint on a real X server of the test's own, grabbed with
// the screenshot tool: a cell painted through the software card equals the
// GDI path's (unzoomed, replicated, software zoom and the card's stretch of
// a smooth ramp), and a grey UYVY ramp stretched twice onto the primary is
// numpy's bilinear. RQ_TEST_PICTURES names a folder for the grabs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/canvas/canvas_painter.h"
#include "imaging/planes/scaling_algorithms.h"
#include "port/ddraw/ddraw.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/display/support/x11_picture_fixture.h"

namespace {

using namespace port::win;
using port::test::image;

// Works on the three low bytes of a pixel and leaves the top byte out. Pictures of different sizes
// give 256, one more than two bytes can differ by, so a limit such as 2 fails on them instead of
// comparing part of a picture.
int largest_difference(const image& a, const image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return 256;
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>((a.at(x, y) >> shift) & 0xFF) -
                                               static_cast<int>((b.at(x, y) >> shift) & 0xFF)));
    return most;
}

// Holds what both tests need: the card profile in the environment, the X server of the base
// fixture and one set of icons shared by the shots of a test.
class CanvasDirectXPictureX11 : public x11_picture_test {
protected:
    void SetUp() override {
        // The profile is set before the base set-up and removed after the base tear-down, so it
        // covers the fixture's whole life.
        setenv("PORT_DDRAW_PROFILE", "stretch+yuv", 1);
        x11_picture_test::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be looked for here. The icons then stay null, and TearDown, which still runs, resets
        // a null pointer without harm.
        if (IsSkipped() || HasFatalFailure()) return;
        icons_ = std::make_unique<canvas_fx::test_icons>();
    }
    void TearDown() override {
        icons_.reset();
        x11_picture_test::TearDown();
        unsetenv("PORT_DDRAW_PROFILE");
    }
    // The cell painted one way, shot into the picture folder.
    image shot(const std::string& folder, const std::string& name, bool directx, int32_t hardware_scale,
               canvas_fx::frame& f, const canvas_zoom_info_class* zoom) {
        // Each shot has a window and painter of its own, so no surface or flag from an earlier
        // shot can reach the next one.
        canvas_fx::canvas_window w(ui_test::test_class, RECT{0, 0, 240, 180}, icons_->list, 0, 240, 180);
        display_2d_image_class& p = w.canvas->painter();
        // The painter's switches are set before the frame is shown, so that no paint runs with the
        // default path or scale mode.
        p.use_directx = directx ? 1 : 0;
        p.hardware_scale_mode = hardware_scale;
        f.show(*w.canvas);
        if (zoom) w.canvas->canvas_set_zoom_info(*zoom);
        EXPECT_EQ(w.canvas->canvas_redraw_now(), 0);
        // Proves which path painted. If the DirectDraw path quietly gave way to GDI, the two grabs
        // would agree and the comparison would say nothing.
        EXPECT_EQ(p.first_content, directx ? 1 : 0);
        settle();
        // The scale mode is not part of the file name, so two shots on the same path need
        // different names or the second overwrites the first.
        const std::string png = folder + "/" + name + (directx ? "_directx.png" : "_gdi.png");
        shoot(w.parent, w.hwnd(), png);
        return image::read_png(png);
    }
    std::unique_ptr<canvas_fx::test_icons> icons_;
};

TEST_F(CanvasDirectXPictureX11, CellsThroughTheCardAreTheGdiCells) {
    rq_temp_dir dir;
    const std::string out = picture_folder(dir.path());
    const canvas_zoom_info_class replicated(GENERAL_REPLICATION, GENERAL_REPLICATION, CANVAS_ZOOM_MAGNIFY, 2.0, 40,
                                            30, 0, 0, -1.0, -1.0);
    const canvas_zoom_info_class software(GENERAL_BILINEAR, GENERAL_BILINEAR, CANVAS_ZOOM_MAGNIFY, 1.5, 60, 40, 0, 1,
                                          -1.0, -1.0);
    const struct {
        const char* name;
        const canvas_zoom_info_class* zoom;
    } cases[] = {{"cell_unzoomed", nullptr}, {"cell_replicated", &replicated}, {"cell_software_zoom", &software}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        canvas_fx::frame f = canvas_fx::grey_ramp(120, 80);
        // Both shots use the same frame, zoom and scale mode; the directx flag is the one thing
        // that differs.
        const image gdi = shot(out, c.name, false, 1, f, c.zoom);
        const image dd = shot(out, c.name, true, 1, f, c.zoom);
        // The GDI path's 8-bit greys and the UYVY round trip: one each.
        EXPECT_LE(largest_difference(gdi, dd), 2);
    }
    // The card's stretch of a smooth ramp beside the same path's software zoom.
    std::vector<uint16_t> v(120 * 80);
    // The steepest corner is 119 * 25 + 79 * 4 = 3291, which stays inside 12 bits. The ramp
    // therefore has no wrap, and so no hard edge at which two filters could differ by more than
    // rounding.
    for (uint32_t y = 0; y < 80; ++y)
        for (uint32_t x = 0; x < 120; ++x) v[y * 120 + x] = static_cast<uint16_t>(x * 25 + y * 4);
    canvas_fx::frame smooth{canvas_fx::memory(v.size() * 2, v.data()), canvas_fx::grey_layout(120, 80, 2),
                            canvas_fx::record(12, 4096, 2048)};
    const canvas_zoom_info_class stretched(GENERAL_BILINEAR, GENERAL_BILINEAR, CANVAS_ZOOM_MAGNIFY, 2.0, 60, 40, 0, 0,
                                           -1.0, -1.0);
    // Both shots go through DirectDraw here. Mode 2 turns the card's stretch off even though the
    // profile offers it, and mode 1 lets the card do it, as the flags table of the set-up test
    // shows.
    const image software_zoom = shot(out, "cell_stretch_software", true, 2, smooth, &stretched);
    const image card = shot(out, "cell_stretch_card", true, 1, smooth, &stretched);
    int most = 0;
    // A border of 4 pixels is left out of the 240 by 180 picture, so the way each filter treats
    // the edge of the cell does not count.
    for (int y = 4; y < 176; ++y)
        for (int x = 4; x < 236; ++x)
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>((card.at(x, y) >> shift) & 0xFF) -
                                               static_cast<int>((software_zoom.at(x, y) >> shift) & 0xFF)));
    EXPECT_LE(most, 2);
}

TEST_F(CanvasDirectXPictureX11, AUyvyRampStretchedTwiceOntoThePrimaryIsNumpysBilinear) {
    rq_temp_dir dir;
    const std::string out = picture_folder(dir.path());
    const int32_t w = 64, h = 48;
    // The window is 128 by 96, exactly twice the surface, and sits at the screen's origin, so
    // window and screen coordinates are the same for the blit below.
    HWND top = CreateWindowEx(0, ui_test::test_class, "uyvy", WS_POPUP | WS_VISIBLE, 0, 0, 2 * w, 2 * h, HWND(), 0,
                              HINSTANCE(), nullptr);
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    IDirectDraw2* dd = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&dd)), DD_OK);
    // QueryInterface gave dd a reference of its own, so the first interface can go at once.
    first->Release();
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface2* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    // The primary surface is the whole screen; the clipper limits blits to the visible part of
    // this window. The primary keeps its own reference, which is why the local one is released
    // straight after SetClipper.
    clipper->SetHWnd(0, top);
    primary->SetClipper(clipper);
    clipper->Release();
    // Cleared before reuse, so that nothing from the primary's description is carried into the
    // request for the off-screen surface.
    d = DDSURFACEDESC{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    d.dwWidth = w;
    d.dwHeight = h;
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = FOURCC_UYVY;
    d.ddpfPixelFormat.dwRGBBitCount = 16;
    IDirectDrawSurface2* uyvy = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &uyvy, nullptr), DD_OK);
    // Studio-range luma rising across and down, chroma neutral.
    std::string luma;
    ASSERT_EQ(uyvy->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The modulus keeps luma within 16 to 235. At the far corner 63 * 3 + 47 * 2 = 283,
            // 283 % 220 = 63, and the value is 79.
            const uint8_t value = static_cast<uint8_t>(16 + (x * 3 + y * 2) % 220);
            // Rows are found by the pitch, which may be larger than 2 * w. Each pixel owns two
            // bytes, chroma then luma: even pixels carry U and odd ones V, and 128 is neutral for
            // both.
            uint8_t* pair = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * 2;
            pair[0] = 128;
            pair[1] = value;
            luma.push_back(static_cast<char>(value));
        }
    // A locked surface cannot be the source of a blit, so the lock must end before Blt.
    uyvy->Unlock(nullptr);
    RECT to{0, 0, 2 * w, 2 * h};
    ASSERT_EQ(primary->Blt(&to, uyvy, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    settle();
    const std::string grab = out + "/uyvy_stretch_grab.png";
    shoot_x11_window(top, grab);
    // The file holds 64 * 48 = 3072 luma bytes row by row without the surface's padding, so the
    // script needs just the width and height to read it.
    ASSERT_TRUE(rq_write_file(dir.file("luma.u8"), luma));
    const std::string case_file = dir.file("case.json");
    ASSERT_TRUE(rq_write_file(case_file, "{\"luma\": \"" + dir.file("luma.u8") + "\", \"width\": " +
                                             std::to_string(w) + ", \"height\": " + std::to_string(h) +
                                             ", \"factor\": 2, \"grab\": \"" + grab + "\", \"out\": \"" + out + "\"}"));
    run_oracle("canvas/data/uyvy_stretch_oracle.py", case_file);
    uyvy->Release();
    primary->Release();
    dd->Release();
    DestroyWindow(top);
}

}  // namespace
