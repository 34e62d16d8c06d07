// A painted canvas's picture as the clipboard copy takes it (upright,
// bottom-up, the canvas's own header untouched) and as the wizards' bitmap
// file writes it, which Pillow reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/canvas/canvas_bitmap.h"
#include "port/ole/clipboard.h"
#include "reports/export/copy_to_clipboard_dialog.h"
#include "reports/output/bitmap_utilities.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;
using port::test::image;
using ClipboardCopy = canvas_display_test;

// The picture a packed 32-bit DIB holds, row by row from the top.
image picture_of_dib(const uint8_t* block) {
    // The block is plain bytes, so the header is copied out rather than read through a cast
    // pointer that might be misaligned.
    BITMAPINFOHEADER h;
    std::memcpy(&h, block, sizeof h);
    // A negative biHeight marks rows stored top-down, so the row count is its magnitude.
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    image out(h.biWidth, rows);
    // BI_BITFIELDS puts three 32-bit colour masks, 12 bytes, between header and pixels; otherwise
    // biClrUsed palette entries of 4 bytes stand there, none when it is 0.
    const size_t table = h.biCompression == BI_BITFIELDS ? 12 : size_t{h.biClrUsed} * 4;
    const uint8_t* bits = block + 40 + table;
    // Rows are padded to whole 32-bit words: 60 pixels at 32 bits give (1920 + 31) / 32 = 60
    // words, a stride of 240 bytes.
    const size_t stride = (static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = bits + stride * static_cast<size_t>(h.biHeight < 0 ? y : rows - 1 - y);
        // The bytes lie as blue, green, red and one ignored byte. The masks are not consulted, so
        // a block in another channel order would compare as different.
        for (int x = 0; x < h.biWidth; ++x) out.set(x, y, RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]));
    }
    return out;
}

}  // namespace

TEST_F(ClipboardCopy, the_canvas_picture_goes_upright_and_its_header_stays) {
    for (int32_t bottom_up : {0, 1}) {
        SCOPED_TRACE(bottom_up ? "bottom-up canvas" : "top-down canvas");
        canvas_fx::canvas_window w(ui_test::test_class, RECT{0, 0, 90, 70}, icons_.list);
        canvas_fx::frame f = canvas_fx::colour_ramp(60, 50);
        ASSERT_EQ(f.show(*w.canvas), 0);
        ASSERT_EQ(w.canvas->canvas_redraw_now(), 0);
        norva_ref_ptr<image_canvas_bitmap_class> bitmap;
        ASSERT_EQ(w.canvas->canvas_get_image_canvas_bitmap(bitmap), 0);
        BITMAPINFOHEADER* header = nullptr;
        // The header pointer refers to the bitmap's own header, so writing biHeight below changes
        // what the copy sees. The pixels stay where they are, and flipping the sign alone reverses
        // the order in which they are read.
        ASSERT_EQ(bitmap->get_header(header), 0);
        // Either orientation the painter may use: the rows are read in the
        // header's order.
        if ((header->biHeight > 0) != (bottom_up != 0)) header->biHeight = -header->biHeight;
        // Taken after the sign was forced, so the later memcmp detects changes made by the copy
        // and not the test's own flip.
        const BITMAPINFOHEADER before = *header;
        // The test owns the returned block: it is locked for reading, then unlocked and freed at
        // the end of the pass.
        HGLOBAL block = copy_to_clipboard_dialog_class::copy_canvas_picture(w.canvas.get());
        ASSERT_TRUE(block);
        EXPECT_EQ(std::memcmp(header, &before, sizeof before), 0) << "the canvas's header changed";
        const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
        BITMAPINFOHEADER copied;
        std::memcpy(&copied, p, sizeof copied);
        // Whichever sign the canvas had, the copy must state a positive height, which means
        // bottom-up rows.
        EXPECT_EQ(copied.biHeight, before.biHeight < 0 ? -before.biHeight : before.biHeight);
        const char* why = nullptr;
        // picture_of_dib has no bounds checks of its own, so the header is first held against the
        // block's real size.
        EXPECT_TRUE(port::dib_block_fits(p, GlobalSize(block), &why)) << (why ? why : "");
        uint8_t* bits = nullptr;
        int32_t rows = 0, width = 0, stride = 0, bpp = 0;
        ASSERT_EQ(bitmap->get_bitmap_info(bits, rows, width, stride, bpp), 0);
        // What the canvas's rows show in its header's order.
        image expected(width, rows < 0 ? -rows : rows);
        const int n = expected.height();
        for (int y = 0; y < n; ++y) {
            // With n = 50, a bottom-up header makes the top row, y = 0, come from stored row 49; a
            // top-down one takes it from row 0.
            const uint8_t* row = bits + static_cast<size_t>(stride) * (before.biHeight < 0 ? y : n - 1 - y);
            for (int x = 0; x < width; ++x) expected.set(x, y, RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]));
        }
        EXPECT_EQ(port::test::compare(expected, picture_of_dib(p)), "");
        GlobalUnlock(block);
        GlobalFree(block);
        header->biHeight = before.biHeight;
    }
    // No canvas: nothing.
    rq_log_capture log;
    // A null canvas must give a null handle and a log line, so there is nothing to free here.
    EXPECT_FALSE(copy_to_clipboard_dialog_class::copy_canvas_picture(nullptr));
    EXPECT_TRUE(log.contains("could not get image_canvas"));
}

TEST_F(ClipboardCopy, the_wizards_bitmap_file_of_a_canvas_reads_in_pillow) {
    RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0, "python3-pil");
    canvas_fx::canvas_window w(ui_test::test_class, RECT{0, 0, 90, 70}, icons_.list);
    canvas_fx::frame f = canvas_fx::colour_ramp(60, 50);
    ASSERT_EQ(f.show(*w.canvas), 0);
    ASSERT_EQ(w.canvas->canvas_redraw_now(), 0);
    rq_temp_dir dir;
    const std::string path = dir.file("canvas.bmp");
    ASSERT_EQ(write_image_canvas_to_bmp_file(w.canvas.get(), path.c_str(), BI_BITFIELDS), 0);
    const std::string png = dir.file("canvas.png");
    ASSERT_EQ(rq_run("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + path + "').convert('RGB').save('" +
                     png + "')\""),
              0);
    // PNG is lossless, so a difference from the window's picture comes from the bitmap file or its
    // reading, not from the conversion.
    EXPECT_EQ(port::test::compare(grab(w), image::read_png(png)), "");
}
