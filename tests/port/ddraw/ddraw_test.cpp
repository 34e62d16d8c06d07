// The primary surface's pixel format follows the screen format in force.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "port/ddraw/ddraw.h"
#include "port/gdi/screen.h"

namespace {

using namespace port::win;
using port::screen_format;

class ddraw_test : public ::testing::Test {
protected:
    void TearDown() override { port::screen_set(port::screen_settings{}); }
};

TEST_F(ddraw_test, primary_pixel_format_of_each_screen_format) {
    const struct {
        const char* conf;
        DWORD flags, bits, r, g, b;
    } cases[] = {
        {"bgrx32", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF},
        {"rgb565", DDPF_RGB, 16, 0xF800, 0x07E0, 0x1F},
        {"rgb555", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x1F},
        {"pal8", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
        {"pal8-static-grey", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Through the setting, as a station configures its screen.
        setenv("PORT_SCREEN_FORMAT", c.conf, 1);
        port::screen_reload();
        DDSURFACEDESC d;
        std::memset(&d, 0xAB, sizeof d);
        port::primary_surface_desc(&d);
        SCOPED_TRACE(c.conf);
        EXPECT_EQ(d.dwSize, sizeof d);
        EXPECT_EQ(d.dwFlags, static_cast<DWORD>(DDSD_PIXELFORMAT));
        EXPECT_EQ(d.ddpfPixelFormat.dwSize, sizeof(DDPIXELFORMAT));
        EXPECT_EQ(d.ddpfPixelFormat.dwFlags, c.flags);
        EXPECT_EQ(d.ddpfPixelFormat.dwFourCC, 0u);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.bits);
        EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.r);
        EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, c.g);
        EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, c.b);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0u);
    }
    unsetenv("PORT_SCREEN_FORMAT");
}

}  // namespace
