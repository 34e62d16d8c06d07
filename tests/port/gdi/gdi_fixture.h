// What the raster tests share: a screen format per test, DIBs made from a
// few words, a memory DC holding a bitmap, and a check that every GDI object
// made in a test is freed.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "port/core/last_error.h"
#include "port/gdi/gdi.h"
#include "port/gdi/screen.h"
#include "port/testkit/image.h"

namespace gdi_test {

using namespace port::win;

class gdi_fixture : public ::testing::Test {
protected:
    void use_screen(port::screen_format f) {
        port::screen_settings s;
        s.format = f;
        port::screen_set(s);
    }
    void TearDown() override {
        EXPECT_EQ(guard_.leaks(), "");
        port::screen_set(port::screen_settings{});
    }

private:
    port::test::gdi_object_guard guard_;
};

// A BITMAPINFO with room for 256 colours or three masks.
struct dib_info {
    BITMAPINFOHEADER header{};
    uint32_t colours[256] = {};

    dib_info(int width, int height, int bpp, DWORD compression = BI_RGB) {
        header.biSize = sizeof(BITMAPINFOHEADER);
        header.biWidth = width;
        header.biHeight = height;
        header.biPlanes = 1;
        header.biBitCount = static_cast<WORD>(bpp);
        header.biCompression = compression;
    }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
    // Colour i as 0x00RRGGBB (an RGBQUAD in memory).
    void colour(int i, uint32_t rgb) { colours[i] = rgb; }
    void masks(uint32_t r, uint32_t g, uint32_t b) {
        colours[0] = r;
        colours[1] = g;
        colours[2] = b;
    }
};

// A DIB section; bits receives its pixel memory.
inline HBITMAP make_dib(dib_info& info, void** bits = nullptr) {
    void* p = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, info.info(), DIB_RGB_COLORS, &p, nullptr, 0);
    if (bits) *bits = p;
    return b;
}

inline HBITMAP make_dib32(int width, int height, void** bits = nullptr) {
    dib_info info(width, height, 32);
    return make_dib(info, bits);
}

// A memory DC with a bitmap selected; both freed at the end of the scope.
class memory_dc {
public:
    explicit memory_dc(HBITMAP bitmap, bool own_bitmap = true) : bitmap_(bitmap), own_(own_bitmap) {
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bitmap);
    }
    ~memory_dc() {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
        if (own_) DeleteObject(bitmap_);
    }
    memory_dc(const memory_dc&) = delete;
    memory_dc& operator=(const memory_dc&) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }

private:
    HBITMAP bitmap_;
    bool own_;
    HDC dc_;
    HGDIOBJ old_;
};

// A 32-bit DIB of w x h in a memory DC, filled with one colour.
class canvas : public memory_dc {
public:
    canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) : memory_dc(make_dib32(w, h)) {
        HBRUSH b = CreateSolidBrush(fill);
        RECT r{0, 0, w, h};
        FillRect(dc(), &r, b);
        DeleteObject(b);
    }
    port::test::image grab() const { return port::test::image::from_dc(dc()); }
};

}  // namespace gdi_test
