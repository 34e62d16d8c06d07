// Test kit: pictures grabbed from a bitmap or a DC, written and read as PNG,
// and compared naming the first pixel that differs; a guard that no GDI
// object is left alive at the end of a test. For tests only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/gdi/gdi.h"

namespace port {
namespace test {

class image {
public:
    image() = default;
    image(int width, int height, win::COLORREF fill = 0);

    // The bitmap's pixels as colours; an empty image (logged) when the
    // handle is not a live bitmap.
    static image from_bitmap(win::HBITMAP bitmap);
    // The pixels of the bitmap selected into a memory DC.
    static image from_dc(win::HDC dc);
    // An 8-bit RGB or RGBA PNG file; an empty image (logged) when it cannot be read.
    static image read_png(const std::string& path);

    bool write_png(const std::string& path) const;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    win::COLORREF at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void set(int x, int y, win::COLORREF c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<win::COLORREF> pixels_;
};

// An icon's own pixels over a background colour: what a correct drawing of
// it shows. Empty when the handle is not a live icon.
image icon_image(win::HICON icon, win::COLORREF background);

// "" when both are alike; else what differs: the sizes, or the first pixel
// (row by row) with both colours.
std::string compare(const image& expected, const image& actual);
// The reviewed pictures' rule: "" when at most max_share of the pixels
// differ by more than max_step in some channel (1 % by over 32: fonts and
// smoothing may move a little between machines, a wrong drawing does not);
// else the sizes, or how many pixels are off and the first of them.
std::string compare_within(const image& expected, const image& actual, double max_share = 0.01, int max_step = 32);

// Remembers how many GDI objects and global memory blocks live when made;
// leaks() then names how many more live now ("" when none).
class gdi_object_guard {
public:
    gdi_object_guard();
    std::string leaks() const;

private:
    uint32_t start_;
    uint32_t blocks_;
};

}  // namespace test
}  // namespace port
