// The test kit's pictures: PNG written and read back (also by netpbm's
// pngtopnm), comparison naming the first differing pixel, the leak guard.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "port/gdi/gdi.h"
#include "port/testkit/image.h"

namespace {

using namespace port::win;
using port::test::image;

// Runs a small GDI drawing through the picture helpers and checks the text they return, where an
// empty string means that nothing differs. The fixture gives a test a temporary directory and
// removes it afterwards. drawn() supplies a picture with known colours, and read_ppm() reads what
// pngtopnm makes of the written PNG, so the writer is checked by a decoder besides the kit's own.
class image_test : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rq_testkit_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

// A 5 x 3 picture drawn into a DIB.
image drawn() {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 5, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    // x * 50 ends at 200 and y * 100 at 200, so no value overflows a BYTE and the 15 pixels all
    // differ: a swapped axis or a flipped row would show.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) SetPixel(dc, x, y, RGB(static_cast<BYTE>(x * 50), static_cast<BYTE>(y * 100), 7));
    image out = image::from_dc(dc);
    // The bitmap has to leave the DC before the two are deleted, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(b);
    return out;
}

// Reads a binary PPM (P6, maxval 255) as pngtopnm writes it.
image read_ppm(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return image();
    int w = 0, h = 0, max = 0;
    // The last fgetc eats the single whitespace byte after the maximum; left in the stream it
    // would shift the colour bytes by one.
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &max) != 3 || max != 255 || std::fgetc(f) == EOF) {
        std::fclose(f);
        return image();
    }
    image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Separate declarators run left to right, which keeps the bytes in file order. At the
            // end of the file fgetc gives -1, which the cast below makes 255.
            int r = std::fgetc(f), g = std::fgetc(f), b = std::fgetc(f);
            out.set(x, y, RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
        }
    std::fclose(f);
    return out;
}

TEST_F(image_test, png_written_reads_back_the_same_here_and_in_pngtopnm) {
    image a = drawn();
    ASSERT_EQ(a.width(), 5);
    EXPECT_EQ(a.at(4, 2), RGB(200, 200, 7));
    std::string png = dir_ + "/grab.png", ppm = dir_ + "/grab.ppm";
    ASSERT_TRUE(a.write_png(png));
    EXPECT_EQ(port::test::compare(a, image::read_png(png)), "");
    ASSERT_EQ(std::system(("pngtopnm '" + png + "' > '" + ppm + "'").c_str()), 0);
    EXPECT_EQ(port::test::compare(a, read_ppm(ppm)), "");
}

TEST_F(image_test, comparison_names_the_first_differing_pixel_or_the_sizes) {
    image a = drawn(), b = drawn();
    EXPECT_EQ(port::test::compare(a, b), "");
    b.set(3, 1, RGB(1, 2, 3));
    b.set(4, 2, RGB(1, 2, 3));
    EXPECT_EQ(port::test::compare(a, b), "first difference at (3, 1): expected RGB(150, 100, 7), got RGB(1, 2, 3)");
    EXPECT_EQ(port::test::compare(a, image(5, 4)), "size differs: expected 5 x 3, got 5 x 4");
    EXPECT_TRUE(image::read_png(dir_ + "/none.png").empty());
    EXPECT_TRUE(image::from_bitmap(HBITMAP(99)).empty());
}

TEST_F(image_test, the_tolerant_comparison_allows_one_percent_of_pixels_off_by_over_32) {
    // 10 x 10: one pixel may be far off, any number a little.
    const image a(10, 10, RGB(100, 100, 100));
    struct row {
        const char* name;
        int far_pixels;
        // Added to the green channel only: 155 is the largest that fits, as 100 + 155 = 255.
        int step;
        bool alike;
    };
    const row rows[] = {
        {"every pixel 32 off", 100, 32, true},
        {"one pixel 33 off", 1, 33, true},
        {"two pixels 33 off", 2, 33, false},
        {"two pixels far off", 2, 155, false},
    };
    for (const row& r : rows) {
        image b = a;
        // Fills row by row: i = 11 is the pixel (1, 1), and a count of 100 covers the whole
        // picture.
        for (int i = 0; i < r.far_pixels; ++i) b.set(i % 10, i / 10, RGB(100, 100 + r.step, 100));
        EXPECT_EQ(port::test::compare_within(a, b).empty(), r.alike) << r.name << ": " << port::test::compare_within(a, b);
    }
    image two = a;
    two.set(3, 0, RGB(0, 0, 0));
    two.set(4, 0, RGB(0, 0, 0));
    EXPECT_EQ(port::test::compare_within(a, two),
              "2 of 100 pixels off by over 32, the first at (3, 0): expected RGB(100, 100, 100), got RGB(0, 0, 0)");
    EXPECT_EQ(port::test::compare_within(a, image(10, 9)), "size differs: expected 10 x 10, got 10 x 9");
}

TEST_F(image_test, the_guard_names_objects_left_alive) {
    port::test::gdi_object_guard guard;
    HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
    HDC dc = CreateCompatibleDC(nullptr);
    // leaks() counts afresh at each call: the brush and the DC now, nothing once both are deleted.
    EXPECT_EQ(guard.leaks(), "2 GDI object(s) left alive");
    DeleteDC(dc);
    DeleteObject(brush);
    EXPECT_EQ(guard.leaks(), "");
}

}  // namespace
