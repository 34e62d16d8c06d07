// The output renderers against outside readers: Pillow reads the bitmap
// files, ffprobe and ffmpeg the films; the packed bitmaps and windows of
// bitmaps against their arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "port/com/picture.h"
#include "port/components/components.h"
#include "port/controls/controls.h"
#include "port/core/paths.h"
#include "port/gdi/gdi.h"
#include "port/testkit/display.h"
#include "port/testkit/image.h"
#include "reports/output/avi_file_writer.h"
#include "reports/output/bitmap_utilities.h"
#include "reports/output/jpeg_tools.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

using namespace port::win;

namespace {

// Reads past the end give 0, so a truncated file fails a comparison instead of reading foreign
// memory. The memcpy copes with unaligned offsets but keeps the host's byte order, so it needs a
// little-endian machine.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= s.size()) std::memcpy(&v, s.data() + at, 4);
    return v;
}
uint16_t le16(const std::string& s, size_t at) {
    uint16_t v = 0;
    if (at + 2 <= s.size()) std::memcpy(&v, s.data() + at, 2);
    return v;
}

// A 32-bit bottom-up DIB section whose pixel (x, y) is colour(x, y).
template <class F>
HBITMAP dib32(int width, int height, F colour) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // The pixel memory belongs to the section, so bits is valid until the caller deletes the
    // bitmap.
    HBITMAP b = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    if (!b) return b;
    auto* p = static_cast<uint32_t*>(bits);
    // A positive height stores the bottom row first, so with height 5 the top row y = 0 goes to
    // stored row 4. Rows of 32-bit pixels need no padding, so width is the whole stride.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[(height - 1 - y) * width + x] = colour(x, y);
    return b;
}

// The 0xRRGGBB pixels of a bitmap, row by row from the top.
std::vector<uint32_t> pixels_of(HBITMAP b) {
    BITMAP bm{};
    GetObject(b, sizeof bm, &bm);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for rows from the top, so pixel (x, y) is out[y * width + x]
    // whichever way the bitmap stores them.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> out(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    HDC dc = CreateCompatibleDC(HDC());
    GetDIBits(dc, b, 0, static_cast<UINT>(bm.bmHeight), out.data(), &info, DIB_RGB_COLORS);
    DeleteDC(dc);
    // The top byte of a 32-bit pixel is no part of the colour and would upset exact comparisons.
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
}

// The guard is built before the test body and asked in TearDown, so a test has to delete its
// bitmaps before it ends. Leaving early on a fatal assertion can therefore add a leak report to
// the first failure.
class output_renderers : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(guard_.leaks(), ""); }
    rq_temp_dir dir_;
    port::test::gdi_object_guard guard_;
};

}  // namespace

TEST_F(output_renderers, a_canvas_bitmap_file_reads_in_pillow_with_its_own_pixels) {
    RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0, "python3-pil");
    // The largest parts are 5 * 37 = 185 red, 4 * 51 = 204 green and 9 * 13 = 117 blue. None
    // spills into its neighbour, and no two pixels share a colour, so a swapped or flipped image
    // shows.
    auto colour = [](int x, int y) { return static_cast<uint32_t>(x * 37 << 16 | y * 51 << 8 | (x + y) * 13); };
    HBITMAP b = dib32(6, 5, colour);
    ASSERT_TRUE(b);
    // Bit fields are written as plain RGB, the bits right after the header.
    const std::string path = dir_.file("canvas.bmp");
    ASSERT_EQ(write_bitmap_to_bmp_file(b, HPALETTE(), path.c_str(), BI_BITFIELDS), 0);
    const std::string file = rq_read_file(path);
    // The value is 0x4D42, the letters "BM" in file order. The fields after it are the file size,
    // the start of the pixels at 14 + 40 = 54, the bit depth and the compression, where 0 is plain
    // RGB.
    EXPECT_EQ(le16(file, 0), 19778);
    EXPECT_EQ(le32(file, 2), file.size());
    EXPECT_EQ(le32(file, 10), 54u);
    EXPECT_EQ(le16(file, 28), 32);
    EXPECT_EQ(le32(file, 30), 0u);
    std::string out;
    // Pillow prints the size on one line and all pixels, from the top row, on the next; the string
    // built below has the same form.
    ASSERT_EQ(rq_run("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
                         "'); print(im.size[0], im.size[1]); print(' '.join('%06x' % (r << 16 | g << 8 | b) for r, g, b "
                         "in im.convert('RGB').getdata()))\"",
                     &out),
              0);
    std::string expected = "6 5\n";
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06x", colour(x, y));
            // A space goes before each pixel but the first, matching Python's join.
            expected += std::string(x || y ? " " : "") + hex;
        }
    EXPECT_EQ(out, expected + "\n");
    // Refusals: no bitmap, a folder that does not exist, a compression not offered.
    rq_log_capture log;
    EXPECT_EQ(write_bitmap_to_bmp_file(HBITMAP(), HPALETTE(), path.c_str(), 0), -1);
    EXPECT_EQ(write_bitmap_to_bmp_file(b, HPALETTE(), dir_.file("none/x.bmp").c_str(), 0), -1);
    // 1 is BI_RLE8 in the Windows headers.
    EXPECT_EQ(write_bitmap_to_bmp_file(b, HPALETTE(), path.c_str(), 1), -1);
    EXPECT_EQ(write_image_canvas_to_bmp_file(nullptr, path.c_str(), 0), -1);
    EXPECT_TRUE(log.contains("could not get bitmap handle"));
    EXPECT_TRUE(log.contains("Error opening output file"));
    DeleteObject(b);
}

TEST_F(output_renderers, packed_dibs_windows_and_stretches) {
    // Each pixel carries its own position, x in the green byte and y in the blue, so the windows
    // and stretches below can tell where a pixel came from.
    HBITMAP b = dib32(40, 30, [](int x, int y) { return static_cast<uint32_t>(x << 8 | y); });
    ASSERT_TRUE(b);
    // A width of 5 at 8 bits: rows of 8 bytes, 256 colours.
    HBITMAP five = dib32(5, 3, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
    HGLOBAL dib = bitmap_to_dib(five, 8);
    ASSERT_TRUE(dib);
    auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    // Rows are padded to a multiple of 4 bytes, so 5 pixels take 8 bytes and 3 rows take 24.
    EXPECT_EQ(h->biSizeImage, 8u * 3);
    EXPECT_EQ(h->biClrUsed, 256u);
    // One block holds the header, the colour table and the bits: 40 + 1024 + 24 = 1088 bytes.
    EXPECT_EQ(GlobalSize(dib), 40u + 256 * 4 + 24);
    const auto* table = reinterpret_cast<const uint32_t*>(h + 1);
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(table + 256);
    // Colours are looked up through the table, since the index given to black or white does not
    // matter. All three rows are alike, so neither does the row order.
    EXPECT_EQ(table[bits[0]] & 0xFFFFFF, 0u);
    EXPECT_EQ(table[bits[1]] & 0xFFFFFF, 0xFFFFFFu);
    // The block belongs to the caller, who unlocks it and then frees it.
    GlobalUnlock(dib);
    GlobalFree(dib);
    EXPECT_FALSE(bitmap_to_dib(HBITMAP(), 8));
    EXPECT_FALSE(bitmap_to_dib(five, 7));
    DeleteObject(five);

    // Offsets (-10, -20): the window from column 10, row 20.
    HBITMAP window;
    // The offsets say where the source's corner lies relative to the window. Window pixel (0, 0)
    // is source (10, 20), colour 10 << 8 | 20, and the far corner is source (17, 25), still inside
    // 40 by 30.
    ASSERT_EQ(frame_bitmap(b, 0, window, -10, -20, 8, 6), 0);
    const std::vector<uint32_t> got = pixels_of(window);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(got[static_cast<size_t>(y * 8 + x)], static_cast<uint32_t>((x + 10) << 8 | (y + 20)))
                << x << "," << y;
    DeleteObject(window);
    rq_log_capture log;
    EXPECT_EQ(frame_bitmap(b, 0, window, 0, 0, 0, 6), -1);

    // Twice the size: each pixel twice; a failing stretch gives the source back.
    HBITMAP big = resize_bitmap(b, 80.9, 60.2);
    // Fatal because a failed stretch returns b itself, and deleting big would then delete the
    // source too early.
    ASSERT_NE(big, b);
    BITMAP bm{};
    GetObject(big, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 80);
    EXPECT_EQ(bm.bmHeight, 60);
    // Pixel (9, 7) of the doubled bitmap comes from (9 / 2, 7 / 2) = (4, 3) of the source.
    EXPECT_EQ(pixels_of(big)[static_cast<size_t>(7 * 80 + 9)], static_cast<uint32_t>(4 << 8 | 3));
    DeleteObject(big);
    // The caller has to compare handles before deleting, as source and result can be the same one.
    // On success the source also stays the caller's, so b is deleted once, at the end.
    EXPECT_EQ(resize_bitmap(b, 0, 10), b);
    EXPECT_EQ(resize_bitmap(HBITMAP(), 10, 10), HBITMAP());
    EXPECT_TRUE(log.contains("resize_bitmap (bitmap_utilities): could not resize bitmap"));
    DeleteObject(b);
}

namespace {

// A parsed film: its headers, its chunks and its index.
struct film {
    uint32_t riff_size = 0, frames = 0, width = 0, height = 0, rate = 0, scale = 0, length = 0, bit_count = 0,
             colours = 0, movi_chunks = 0, index_entries = 0;
    bool index_matches = true;
};

film parse_film(const std::string& s) {
    film f;
    if (s.compare(0, 4, "RIFF") || s.compare(8, 4, "AVI ")) return f;
    f.riff_size = le32(s, 4);
    size_t movi = 0;
    std::vector<std::pair<size_t, uint32_t>> chunks;
    // Lists and chunks inside RIFF, in file order.
    std::function<void(size_t, size_t)> walk = [&](size_t at, size_t end) {
        while (at + 8 <= end && at + 8 <= s.size()) {
            const std::string id = s.substr(at, 4);
            const uint32_t size = le32(s, at + 4);
            if (id == "LIST") {
                // Remembers where the letters "movi" stand, because offsets in the index are
                // counted from there; the first chunk after them has offset 4.
                if (s.compare(at + 8, 4, "movi") == 0) movi = at + 8;
                // The size of a list includes its four-letter type, so the contents begin at at +
                // 12 but still end at at + 8 + size.
                walk(at + 12, at + 8 + size);
            } else if (id == "avih") {
                f.frames = le32(s, at + 8 + 16);
                f.width = le32(s, at + 8 + 32);
                f.height = le32(s, at + 8 + 36);
            } else if (id == "strh") {
                f.scale = le32(s, at + 8 + 20);
                f.rate = le32(s, at + 8 + 24);
                f.length = le32(s, at + 8 + 32);
            } else if (id == "strf") {
                // The stream format is a BITMAPINFOHEADER, with the bit count at byte 14 and the
                // number of colours used at byte 32.
                f.bit_count = le16(s, at + 8 + 14);
                f.colours = le32(s, at + 8 + 32);
            } else if (id == "00db") {
                ++f.movi_chunks;
                chunks.push_back({at - movi, size});
            } else if (id == "idx1") {
                f.index_entries = size / 16;
                // An entry is 16 bytes: id, flags, offset and size. It is held against the chunk
                // of the same number, so the frames must come before the index in the file. The
                // bounds test stands first to protect chunks[i].
                for (uint32_t i = 0; i < f.index_entries; ++i) {
                    const size_t e = at + 8 + 16 * i;
                    if (i >= chunks.size() || s.compare(e, 4, "00db") || le32(s, e + 8) != chunks[i].first ||
                        le32(s, e + 12) != chunks[i].second || le32(s, e + 4) != AVIIF_KEYFRAME)
                        f.index_matches = false;
                }
            }
            // Chunks start on even offsets, so one with 5 bytes of data moves on by 8 + 5 + 1 =
            // 14.
            at += 8 + size + (size & 1);
        }
    };
    // Starts after "RIFF", the size and "AVI ". The RIFF size leaves out the first 8 bytes, hence
    // the 8 added to the end.
    walk(12, 8 + static_cast<size_t>(f.riff_size));
    return f;
}

// Gives the writer a display whose message boxes are answered by the test. The handler notes the
// text and reads answer_ when a box comes up, so a test can change the answer between writers.
class films : public output_renderers {
protected:
    films() {
        port::test::display_options o;
        o.virtual_clock = true;
        display_ = std::make_unique<port::test::display>(o);
        display_->on_message_box([this](const std::string& text, const std::string&, UINT) {
            boxes_.push_back(text);
            return answer_;
        });
    }
    std::unique_ptr<port::test::display> display_;
    std::vector<std::string> boxes_;
    int answer_ = IDOK;
};

}  // namespace

TEST_F(films, three_frames_read_by_our_parser_ffprobe_and_ffmpeg) {
    RQ_REQUIRE_TOOL(rq_missing_commands({"ffprobe", "ffmpeg"}).empty(), "ffmpeg");
    // Five colours over a width of 5 put each colour once in every row, shifted by one per row and
    // per frame. Swapped frames or flipped rows would show, and so few colours fit an 8-bit table
    // exactly.
    const uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<HBITMAP> frames;
    for (int k = 0; k < 3; ++k)
        frames.push_back(dib32(5, 3, [&](int x, int y) { return colours[(x + y + k) % 5]; }));
    const std::string path = dir_.file("three.avi");
    {
        // With -1 for both sizes the first frame sets them, here 5 by 3. The block ends the
        // writer's life before the file is read back.
        avi_file_writer_class writer(path.c_str(), -1, -1);
        const float rate = 12.9f;
        for (HBITMAP f : frames) ASSERT_TRUE(writer.add_frame(f, &rate));
        // Another size is refused; the writer goes on.
        HBITMAP other = dib32(4, 3, [](int, int) { return 0u; });
        EXPECT_FALSE(writer.add_frame(other, &rate));
        EXPECT_TRUE(writer.is_ok());
        DeleteObject(other);
        // The refused frame is not counted.
        EXPECT_EQ(writer.frames_written(), 3);
    }
    // One box for the whole film, not one per frame.
    EXPECT_EQ(boxes_, std::vector<std::string>{"Full Frames (Uncompressed)"});
    const std::string file = rq_read_file(path);
    const film f = parse_film(file);
    // The RIFF size leaves out its own 8-byte header.
    EXPECT_EQ(f.riff_size + 8, file.size());
    EXPECT_EQ(f.frames, 3u);
    EXPECT_EQ(f.length, 3u);
    EXPECT_EQ(f.width, 5u);
    EXPECT_EQ(f.height, 3u);
    EXPECT_EQ(f.rate, 12u);
    EXPECT_EQ(f.scale, 1u);
    // The frames went in with 32 bits a pixel and are stored with 8 and a full colour table.
    EXPECT_EQ(f.bit_count, 8u);
    EXPECT_EQ(f.colours, 256u);
    EXPECT_EQ(f.movi_chunks, 3u);
    EXPECT_EQ(f.index_entries, 3u);
    EXPECT_TRUE(f.index_matches);

    std::string probe;
    // With -count_frames ffprobe decodes the stream, so nb_read_frames counts frames it could
    // really read and not a number from the header.
    ASSERT_EQ(rq_run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                     "stream=nb_read_frames,pix_fmt,r_frame_rate,width,height -of default=nw=1 '" +
                         path + "'",
                     &probe),
              0);
    EXPECT_EQ(probe, "width=5\nheight=3\npix_fmt=pal8\nr_frame_rate=12/1\nnb_read_frames=3\n");
    std::string raw;
    ASSERT_EQ(rq_run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -", &raw), 0);
    // 3 frames of 5 by 3 pixels at 3 bytes make 135 bytes; fatal, because the loops below index
    // raw without further checks.
    ASSERT_EQ(raw.size(), 3u * 5 * 3 * 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // Frames follow each other without gaps: frame 1, row 2, column 3 starts at ((3 +
                // 2) * 5 + 3) * 3 = 84.
                const size_t at = static_cast<size_t>(((k * 3 + y) * 5 + x) * 3);
                // The casts keep a byte such as 0xFF from turning negative and filling the higher
                // bits.
                const uint32_t got = static_cast<uint8_t>(raw[at]) << 16 | static_cast<uint8_t>(raw[at + 1]) << 8 |
                                     static_cast<uint8_t>(raw[at + 2]);
                ASSERT_EQ(got, colours[(x + y + k) % 5]) << "frame " << k << " at " << x << "," << y;
            }
    for (HBITMAP b : frames) DeleteObject(b);
}

TEST_F(films, rates_sizes_and_a_cancelled_dialog) {
    // From 1 upwards the rate is cut to a whole number over 1. Below 1 it is counted in
    // thousandths, so 0.5 becomes 500/1000, and 0.0004, which would give 0, is raised to 1. Zero,
    // negative, infinite and not-a-number rates fall back to 7.
    struct {
        float fps;
        DWORD rate, scale;
    } const rates[] = {{12.9f, 12, 1}, {1.0f, 1, 1}, {0.5f, 500, 1000}, {0.0004f, 1, 1000}, {0.0f, 7, 1},
                       {-3.0f, 7, 1},  {std::numeric_limits<float>::quiet_NaN(), 7, 1},
                       {std::numeric_limits<float>::infinity(), 7, 1}};
    for (const auto& r : rates) {
        DWORD rate = 0, scale = 0;
        avi_file_writer_class::rate_and_scale(r.fps, rate, scale);
        EXPECT_EQ(rate, r.rate) << r.fps;
        EXPECT_EQ(scale, r.scale) << r.fps;
    }
    HBITMAP frame = dib32(5, 3, [](int x, int) { return x ? 0xFFFFFFu : 0u; });
    // Half a frame a second reads 1/2.
    if (rq_missing_commands({"ffprobe"}).empty()) {
        const std::string slow = dir_.file("slow.avi");
        {
            avi_file_writer_class writer(slow.c_str(), 5, 3);
            const float rate = 0.5f;
            ASSERT_TRUE(writer.add_frame(frame, &rate));
        }
        std::string probe;
        rq_run("ffprobe -v error -show_entries stream=r_frame_rate -of default=nw=1 '" + slow + "'", &probe);
        EXPECT_EQ(probe, "r_frame_rate=1/2\n");
    }
    // A fixed size refuses a frame of another, still usable.
    {
        // The writer expects a width of 6 and the frame has 5. The null rate is not what is
        // refused here, as the sizes already differ.
        avi_file_writer_class writer(dir_.file("fixed.avi").c_str(), 6, 3);
        EXPECT_FALSE(writer.add_frame(frame, nullptr));
        EXPECT_TRUE(writer.is_ok());
        EXPECT_FALSE(writer.add_frame(HBITMAP(), nullptr));
    }
    // Cancelled: not usable, cancelled, no frame and no file.
    answer_ = IDCANCEL;
    const std::string cancelled = dir_.file("cancelled.avi");
    {
        avi_file_writer_class writer(cancelled.c_str(), -1, -1);
        EXPECT_FALSE(writer.add_frame(frame, nullptr));
        EXPECT_FALSE(writer.is_ok());
        EXPECT_TRUE(writer.is_cancelled());
        // Cancelling is final for this writer: a second frame is refused as well.
        EXPECT_FALSE(writer.add_frame(frame, nullptr));
        EXPECT_EQ(writer.frames_written(), 0);
    }
    // test -e exits with 1 when the path does not exist.
    EXPECT_EQ(rq_run("test -e '" + cancelled + "'"), 1);
    // A folder that does not exist: unusable.
    answer_ = IDOK;
    {
        avi_file_writer_class writer(dir_.file("none/x.avi").c_str(), -1, -1);
        rq_log_capture log;
        EXPECT_FALSE(writer.add_frame(frame, nullptr));
        EXPECT_FALSE(writer.is_ok());
        // Keeps a failed opening apart from a user who cancelled, since is_ok() is false in both
        // cases.
        EXPECT_FALSE(writer.is_cancelled());
    }
    DeleteObject(frame);
}

TEST_F(output_renderers, a_picture_written_as_jpeg_through_the_component) {
    RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0, "python3-pil");
    port::components::register_components();
    // Maps drive paths into the test's folder: C:\export\a.jpg lands in c/export/a.jpg below it,
    // which is why that folder is made next.
    port::set_root_folder(dir_.path());
    ASSERT_EQ(rq_run("mkdir -p '" + dir_.path() + "/c/export'"), 0);
    // The colours meet at column 12. The samples at columns 3 and 20 lie well clear of that edge,
    // where the coder's loss is greatest.
    HBITMAP b = dib32(24, 16, [](int x, int) { return x < 12 ? 0xFF0000u : 0x0000FFu; });
    {
        // The picture is released at the end of the block, while b lives on until the test deletes
        // it.
        port::com::ref<port::com::dispatch> picture = port::com::make_picture(b, HPALETTE(), false);
        jpeg_tools_class tools;
        rq_log_capture log;
        // Not made yet: refused.
        EXPECT_FALSE(tools.write_jpeg("C:\\export\\a.jpg", picture.get(), 90));
        // write_jpeg refuses until create() has succeeded. The last argument is the quality, and 0
        // is refused too.
        ASSERT_EQ(tools.create(), 0);
        EXPECT_TRUE(tools.write_jpeg("C:\\export\\a.jpg", picture.get(), 90));
        EXPECT_FALSE(tools.write_jpeg("C:\\export\\b.jpg", picture.get(), 0));
    }
    std::string out;
    ASSERT_EQ(rq_run("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + dir_.path() +
                         "/c/export/a.jpg').convert('RGB'); print(im.format if hasattr(im, 'format') else '', "
                         "im.size, im.getpixel((3, 8)), im.getpixel((20, 8)))\"",
                     &out),
              0);
    // Red on the left, blue on the right, within the coder's loss.
    int w = 0, h = 0, r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
    // Pillow's convert() result has no format and prints None, which %*s skips without counting.
    // Eight numbers remain: the size and two RGB triples.
    ASSERT_EQ(std::sscanf(out.c_str(), "%*s (%d, %d) (%d, %d, %d) (%d, %d, %d)", &w, &h, &r1, &g1, &b1, &r2, &g2, &b2),
              8)
        << out;
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    EXPECT_GT(r1, 230);
    EXPECT_LT(b1, 30);
    EXPECT_GT(b2, 230);
    EXPECT_LT(r2, 30);
    // The root folder setting would otherwise outlast the temporary folder it points to.
    port::set_root_folder("");
    DeleteObject(b);
}
