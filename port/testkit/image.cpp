/*
 * Turns bitmaps, icons and PNG files into one form, a row-by-row array of COLORREF starting at the
 * top-left pixel, so that pictures from different sources can be compared pixel by pixel. Readers
 * that fail return an empty image, which callers can test for. The two comparisons answer with
 * text, where an empty string means a match, and check sizes before they touch pixels because the
 * pixel accessors check no bounds. The leak guard is separate: it only subtracts global counts
 * taken at two moments.
 */
#include "port/testkit/image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "port/core/port_log.h"
#include "port/gdi/icon.h"
#include "port/gdi/screen.h"
#include "port/ole/global.h"

namespace port {
namespace test {

using namespace port::win;

// The width is widened first, so the product is computed in size_t and not in int.
image::image(int width, int height, COLORREF fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

image image::from_bitmap(HBITMAP bitmap) {
    static const char name[] = "port::test::image::from_bitmap";
    BITMAP bm{};
    if (GetObject(bitmap, sizeof(bm), &bm) == 0) {
        log_line(log_level::error, name, "no such bitmap %#x", bitmap.id());
        return image();
    }
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for rows from the top down, so bits[0] is the top-left pixel and the
    // copy below needs no flipping.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> bits(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), bits.data(), &info, DIB_RGB_COLORS);
    DeleteDC(screen);
    // A partial read counts as a failure, since the missing rows would otherwise pass for black
    // pixels.
    if (lines != bm.bmHeight) {
        log_line(log_level::error, name, "%d of %d rows read", lines, bm.bmHeight);
        return image();
    }
    image out(bm.bmWidth, bm.bmHeight);
    // The two layouts order the channels oppositely: a DIB pixel 0x00112233 has red 0x11 in its
    // high part, while the COLORREF made from it is 0x00332211.
    for (size_t i = 0; i < bits.size(); ++i)
        out.pixels_[i] = RGB(static_cast<BYTE>(bits[i] >> 16), static_cast<BYTE>(bits[i] >> 8), static_cast<BYTE>(bits[i]));
    return out;
}

image image::from_dc(HDC dc) { return from_bitmap(static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP))); }

image image::read_png(const std::string& path) {
    static const char name[] = "port::test::image::read_png";
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        log_line(log_level::error, name, "cannot read \"%s\": %s", path.c_str(), png.message);
        return image();
    }
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer from it. libpng
    // then converts whatever the file holds to three bytes a pixel; with no background given,
    // transparent parts are blended over the buffer's zeros, that is, black.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        log_line(log_level::error, name, "cannot decode \"%s\": %s", path.c_str(), png.message);
        png_image_free(&png);
        return image();
    }
    image out(static_cast<int>(png.width), static_cast<int>(png.height));
    for (size_t i = 0; i < out.pixels_.size(); ++i) out.pixels_[i] = RGB(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    return out;
}

bool image::write_png(const std::string& path) const {
    static const char name[] = "port::test::image::write_png";
    if (empty()) {
        log_line(log_level::error, name, "no picture to write to \"%s\"", path.c_str());
        return false;
    }
    // Rows are packed without padding, which is what the row stride of 0 passed to libpng below
    // means for this format.
    std::vector<uint8_t> rgb(pixels_.size() * 3);
    for (size_t i = 0; i < pixels_.size(); ++i) {
        rgb[i * 3] = GetRValue(pixels_[i]);
        rgb[i * 3 + 1] = GetGValue(pixels_[i]);
        rgb[i * 3 + 2] = GetBValue(pixels_[i]);
    }
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width_);
    png.height = static_cast<png_uint_32>(height_);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        log_line(log_level::error, name, "cannot write \"%s\": %s", path.c_str(), png.message);
        return false;
    }
    return true;
}

image icon_image(win::HICON icon, win::COLORREF background) {
    icon_picture p;
    if (!icon_picture_of(icon, &p)) return image();
    image out(p.width, p.height, background);
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const size_t i = static_cast<size_t>(y) * p.width + x;
            // A set mask entry means transparent, so the background from the fill stays. Colours
            // here are 0xRRGGBB and have to be reordered into a COLORREF.
            if (!p.mask[i]) out.set(x, y, RGB((p.colour[i] >> 16) & 0xFF, (p.colour[i] >> 8) & 0xFF, p.colour[i] & 0xFF));
        }
    return out;
}

std::string compare(const image& expected, const image& actual) {
    char text[200];
    // Equal sizes are a precondition of the loops below, which use the expected picture's bounds
    // to index both.
    if (expected.width() != actual.width() || expected.height() != actual.height()) {
        std::snprintf(text, sizeof(text), "size differs: expected %d x %d, got %d x %d", expected.width(),
                      expected.height(), actual.width(), actual.height());
        return text;
    }
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            COLORREF e = expected.at(x, y), a = actual.at(x, y);
            if (e == a) continue;
            std::snprintf(text, sizeof(text), "first difference at (%d, %d): expected RGB(%d, %d, %d), got RGB(%d, %d, %d)", x,
                          y, GetRValue(e), GetGValue(e), GetBValue(e), GetRValue(a), GetGValue(a), GetBValue(a));
            return text;
        }
    }
    return "";
}

std::string compare_within(const image& expected, const image& actual, double max_share, int max_step) {
    // compare returns at its size check here, so both functions word a size difference alike.
    if (expected.width() != actual.width() || expected.height() != actual.height()) return compare(expected, actual);
    // The limit itself is still accepted: with a step of 32, 100 against 132 passes and 100
    // against 133 is off. Both directions are tested, so the order of the arguments doesn't
    // matter.
    auto far = [max_step](int a, int b) { return a - b > max_step || b - a > max_step; };
    long off = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const COLORREF e = expected.at(x, y), a = actual.at(x, y);
            // One channel over the limit is enough to count the pixel, and a pixel counts once
            // however many channels are off.
            if (!far(GetRValue(e), GetRValue(a)) && !far(GetGValue(e), GetGValue(a)) && !far(GetBValue(e), GetBValue(a)))
                continue;
            if (off++ == 0) {
                first_x = x;
                first_y = y;
            }
        }
    }
    const long all = static_cast<long>(expected.width()) * expected.height();
    // At a share of 0.01, a 100 x 100 picture passes with 100 pixels off and fails with 101. Two
    // empty pictures pass, as 0 is within 0.
    if (static_cast<double>(off) <= max_share * static_cast<double>(all)) return "";
    const COLORREF e = expected.at(first_x, first_y), a = actual.at(first_x, first_y);
    char text[240];
    std::snprintf(text, sizeof(text),
                  "%ld of %ld pixels off by over %d, the first at (%d, %d): expected RGB(%d, %d, %d), got RGB(%d, %d, %d)",
                  off, all, max_step, first_x, first_y, GetRValue(e), GetGValue(e), GetBValue(e), GetRValue(a),
                  GetGValue(a), GetBValue(a));
    return text;
}

gdi_object_guard::gdi_object_guard() : start_(gdi_object_count()), blocks_(global_block_count()) {}

std::string gdi_object_guard::leaks() const {
    uint32_t now = gdi_object_count(), blocks = global_block_count();
    std::string out;
    // The counts are unsigned, so the comparison must come before the subtraction: going from 5 to
    // 7 reports 2, while going from 5 to 3 reports nothing instead of a huge number.
    if (now > start_) out = std::to_string(now - start_) + " GDI object(s) left alive";
    if (blocks > blocks_) out += (out.empty() ? "" : ", ") + std::to_string(blocks - blocks_) + " global block(s) left alive";
    return out;
}

}  // namespace test
}  // namespace port
