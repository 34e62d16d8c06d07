// Thumbnails of images of the study model against dcmtk's own rendering:
// grey frames through the window of the header (dcm2pnm +Ww) and the
// palette indices 10..245, colour frames and the frames of a colour film
// (dcm2pnm's PPM, +F k), the strides and the one shared header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "imaging/kernels/frame_lookups.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_list.h"
#include "port/testkit/display.h"
#include "reports/output/bitmap_utilities.h"
#include "reports/output/image_thumbnail.h"
#include "tests/display/widgets/cell_setup_fixture.h"

using namespace port::win;

namespace cell_test {
namespace {

// A raw PGM or PPM of dcm2pnm: samples top-down, empty when unreadable.
std::vector<uint8_t> read_pnm(const std::string& path, int& width, int& height, int& samples) {
    const std::string s = rq_read_file(path);
    std::string magic;
    int maximum = 0;
    size_t at = 0;
    // Skips leading whitespace and takes the run up to the next whitespace, leaving at on the byte
    // that ended the token. At the end of the text it gives an empty string, so an unreadable file
    // yields an empty magic and, through atoi, a size of 0 x 0.
    auto token = [&]() {
        while (at < s.size() && isspace(static_cast<unsigned char>(s[at]))) ++at;
        size_t start = at;
        while (at < s.size() && !isspace(static_cast<unsigned char>(s[at]))) ++at;
        return s.substr(start, at - start);
    };
    magic = token();
    width = std::atoi(token().c_str());
    height = std::atoi(token().c_str());
    maximum = std::atoi(token().c_str());
    // Just one whitespace byte parts the maximum from the samples. Skipping more here, as token()
    // does, would swallow leading samples whose values happen to be whitespace codes, such as 10
    // or 32.
    ++at;
    samples = magic == "P6" ? 3 : 1;
    const size_t bytes = static_cast<size_t>(width) * height * samples;
    // The length check must come before the copy below, which reads bytes samples from at without
    // looking at the end. A 7 x 5 P6 picture needs 7 * 5 * 3 = 105 bytes after its header. Width,
    // height and samples stay set even when the result is empty.
    if ((magic != "P5" && magic != "P6") || maximum != 255 || at + bytes > s.size()) return {};
    return std::vector<uint8_t>(s.begin() + at, s.begin() + at + bytes);
}

// An RGB file of 8-bit samples, interleaved, of the frames; (x, y, f, c)
// gives sample c of pixel (x, y) of frame f.
std::string write_rgb(const std::string& folder, const std::string& name, int32_t columns, int32_t rows,
                      int32_t frames) {
    std::string bytes;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x) {
                // Each sample depends on the position and the frame in its own way, so swapped
                // channels, flipped rows or a wrong frame show up as differences. Pixel (3, 4) of
                // frame 2 gets 111 + 120 = 231, 92 + 22 = 114 and 12 + 10 = 22.
                bytes.push_back(static_cast<char>((x * 37 + f * 60) & 0xFF));
                bytes.push_back(static_cast<char>((y * 23 + f * 11) & 0xFF));
                bytes.push_back(static_cast<char>((x * y + 5 * f) & 0xFF));
            }
    // DICOM values have an even length. One 7 x 5 frame makes 105 bytes and is padded to 106;
    // three frames make 315 and become 316.
    if (bytes.size() % 2) bytes.push_back('\0');
    const std::string raw = folder + "/" + name + ".raw", dump = folder + "/" + name + ".dump",
                      path = folder + "/" + name + ".dcm";
    // The dump describes the bytes pushed above: three samples per pixel, planar configuration 0
    // for interleaved samples, 8 bits unsigned. The frame count ends the instance UID, so files
    // with different counts are different instances.
    std::string text = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n"
                       "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.113." +
                       std::to_string(frames) + "\n(0008,0060) CS [OT]\n(0028,0002) US 3\n(0028,0004) CS [RGB]\n"
                       "(0028,0006) US 0\n(0028,0010) US " +
                       std::to_string(rows) + "\n(0028,0011) US " + std::to_string(columns) +
                       "\n(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n";
    if (frames > 1) text += "(0028,0008) IS [" + std::to_string(frames) + "]\n";
    text += "(7fe0,0010) OB =" + raw + "\n";
    std::string out;
    // The chain stops at the first failure, so dump2dcm runs only once both of its inputs are on
    // disk. ADD_FAILURE marks the test as failed without ending it, and the caller goes on with an
    // empty path.
    if (!rq_write_file(raw, bytes) || !rq_write_file(dump, text) ||
        rq_run("dump2dcm '" + dump + "' '" + path + "' 2>&1", &out) != 0) {
        ADD_FAILURE() << out;
        return std::string();
    }
    return path;
}

// Receives the outputs of one bitmap_from_image_tree call. It owns the bitmap and the palette and
// deletes them; header and bits are only pointers and are not freed here, and the header is
// overwritten by the next call.
struct thumbnail {
    // Starts at the failure value, so a struct that no call has filled does not read as a success.
    int status = -1;
    HBITMAP bitmap;
    HPALETTE palette;
    norva_ref_ptr<pixel_info_class> layout;
    int32_t size[2] = {0, 0};
    BITMAPINFOHEADER* header = nullptr;
    void* bits = nullptr;
    int32_t image_size = 0;
    ~thumbnail() {
        if (bitmap) DeleteObject(bitmap);
        if (palette) DeleteObject(palette);
    }
    // Row 0 is the lowest row of the picture, as the bitmaps are stored bottom-up; a caller with a
    // top-down y passes h - 1 - y. The bit count comes from the shared header, so read the rows
    // before another make() replaces it.
    const uint8_t* row(int32_t stored) const {
        // Rows are padded to a multiple of four bytes. Seven grey pixels take (7 + 3) & ~3 = 8
        // bytes, and seven colour pixels take 21, rounded up to 24.
        const int32_t stride = header->biBitCount == 8 ? (size[0] + 3) & ~3 : (3 * size[0] + 3) & ~3;
        return static_cast<const uint8_t*>(bits) + static_cast<size_t>(stride) * stored;
    }
};

class thumbnail_test : public cell_setup_test {
protected:
    // Publishes the fixture's parameters and image server through the global services, then builds
    // the thumbnail from the model's image. With the default of -1 for both sides the tests get
    // the image's own size, 64 x 48 for the ramp.
    void make(const model& m, thumbnail& t, int32_t width = -1, int32_t height = -1) {
        host_server_.parameters = parameters_.get();
        host_server_.server = server_.get();
        study_get_services().presentation = &host_server_;
        t.status = bitmap_from_image_tree(m.image, width, height, t.bitmap, t.palette, t.layout, t.size, t.header,
                                          t.bits, t.image_size, 0);
    }
    // dcm2pnm's picture of the file with the options, top-down.
    std::vector<uint8_t> oracle(const std::string& path, const std::string& options, int& w, int& h, int& samples) {
        // Every call writes to this one path, so a picture has to be read back before the next
        // call, which the return statement does.
        const std::string out = dir_.path() + "/oracle.pnm";
        std::string log;
        EXPECT_EQ(rq_run("dcm2pnm " + options + " '" + path + "' '" + out + "' 2>&1", &log), 0) << log;
        return read_pnm(out, w, h, samples);
    }
    // Presentation host that hands out the fixture's objects through plain pointers it does not
    // own. It reports the single screen format 0, and its apply_presets changes nothing and
    // answers success.
    struct with_server : study_presentation_host {
        query_image_parameters_class* parameters = nullptr;
        ip_image_server_class* server = nullptr;
        query_image_parameters_class* get_query_image_parameters() override { return parameters; }
        ip_image_server_class* get_image_server() override { return server; }
        void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
        int apply_presets(const char*, const char*) override { return 0; }
    } host_server_;
};

TEST_P(thumbnail_test, a_grey_ramp_shows_through_its_window_on_indices_10_to_245_bottom_up_with_the_palette) {
    RQ_REQUIRE_COMMANDS("dcm2pnm");
    image_values s;
    s.columns = 64;
    s.rows = 48;
    const std::string path = write_image(dir_.path(), "ramp", s);
    model m(path, s, 9101);
    thumbnail t;
    make(m, t);
    ASSERT_EQ(t.status, 0);
    ASSERT_TRUE(t.bitmap && t.palette && t.header);
    EXPECT_EQ(t.size[0], 64);
    EXPECT_EQ(t.size[1], 48);
    EXPECT_EQ(t.header->biBitCount, 8);
    EXPECT_EQ(t.header->biHeight, 48);
    EXPECT_EQ(t.header->biClrUsed, 256u);
    EXPECT_EQ(t.image_size, 64 * 48);
    // The colour table follows directly after the header, whose size is 40 bytes.
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(t.header) + 40);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(t.palette, 0, 256, entries), 256u);
    for (int i = 0; i < 256; ++i) {
        // The grey ramp is stretched over indices 10 to 245 with integer division, and the ends
        // outside are clamped. Index 10 gives 0, index 128 gives 30090 / 235 = 128, and index 245
        // gives 57525 / 235 = 255.
        const int v = i <= 9 ? 0 : i >= 246 ? 255 : (255 * i - 2550) / 235;
        ASSERT_EQ(table[i].rgbRed, v) << i;
        ASSERT_EQ(table[i].rgbGreen, v);
        ASSERT_EQ(table[i].rgbBlue, v);
        ASSERT_EQ(entries[i].peRed, v);
        // This flag asks GDI for a palette slot of its own instead of a match with an existing
        // colour, which matters here because indices 0 to 10 are all black and 245 to 255 all
        // white.
        ASSERT_EQ(entries[i].peFlags, PC_NOCOLLAPSE);
    }
    int w = 0, h = 0, samples = 0;
    // The options are window centre 40 and width 400. They have to agree with the window that
    // write_image puts into the header, or the two renderings cannot match.
    const std::vector<uint8_t> want = oracle(path, "+Ww 40 400", w, h, samples);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    uint8_t mapping[256];
    // The table turns an 8-bit grey into a palette index, so the oracle's greys can be compared
    // with the indices stored in the bitmap.
    thumbnail_grey_mapping(mapping);
    EXPECT_EQ(mapping[0], 10);
    EXPECT_EQ(mapping[255], 245);
    int lowest = 255, highest = 0, worst = 0;
    bool saw_black = false, saw_white = false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The oracle's rows run top-down and the bitmap's bottom-up: oracle row 0 is stored
            // row 47.
            const int got = t.row(h - 1 - y)[x];
            lowest = std::min(lowest, got);
            highest = std::max(highest, got);
            // Keeps the largest distance between the stored index and the mapped oracle grey, so
            // that one check after the loop covers the whole picture.
            worst = std::max(worst, std::abs(got - mapping[want[static_cast<size_t>(y) * w + x]]));
            saw_black |= want[static_cast<size_t>(y) * w + x] == 0;
            saw_white |= want[static_cast<size_t>(y) * w + x] == 255;
        }
    // One index of difference is allowed, which leaves room for the two renderers to round the
    // window differently.
    EXPECT_LE(worst, 1);
    // Both ends must occur in the oracle's picture, otherwise the two checks below would say
    // nothing about the limits 10 and 245.
    ASSERT_TRUE(saw_black && saw_white) << "the ramp crosses both ends of the window";
    EXPECT_EQ(lowest, 10);
    EXPECT_EQ(highest, 245);
}

TEST_P(thumbnail_test, colour_frames_and_a_colour_films_frames_are_bgr_bottom_up_like_dcm2pnm) {
    RQ_REQUIRE_COMMANDS("dcm2pnm");
    image_values s;
    s.sop = "1.2.840.10008.5.1.4.1.1.7";
    s.modality = "OT";
    // Both strings become empty, matching the file from write_rgb, which has neither a window nor
    // a rescale intercept.
    s.window_centre = s.intercept = "";
    struct row {
        int32_t frames, frame;
    };
    // A single frame, then the last and the middle frame of three. The middle one catches code
    // that would settle for the first or the last frame.
    for (const row& r : {row{1, 0}, row{3, 2}, row{3, 1}}) {
        SCOPED_TRACE("frame " + std::to_string(r.frame) + " of " + std::to_string(r.frames));
        const std::string path = write_rgb(dir_.path(), "rgb" + std::to_string(r.frames), 7, 5, r.frames);
        model m(path, s, 9200 + r.frames);
        // A film needs the series marked as multiframe and the frame chosen on the image, both
        // before make() reads them. The single frame is left as the model made it.
        if (r.frames > 1) {
            m.series->set_multiframe(1);
            m.image->set_frame_number(r.frame);
        }
        thumbnail t;
        make(m, t);
        ASSERT_EQ(t.status, 0);
        ASSERT_TRUE(t.bitmap);
        EXPECT_FALSE(t.palette);
        EXPECT_EQ(t.header->biBitCount, 24);
        EXPECT_EQ(t.header->biClrUsed, 0u);
        // Seven pixels take 21 bytes, padded to 24, times 5 rows: 120 bytes.
        EXPECT_EQ(t.image_size, 24 * 5);
        int w = 0, h = 0, samples = 0;
        // The frame number of the image counts from 0 and dcm2pnm's +F from 1, hence the added 1.
        const std::vector<uint8_t> want = oracle(path, "+F " + std::to_string(r.frame + 1), w, h, samples);
        ASSERT_EQ(samples, 3);
        ASSERT_EQ(w, 7);
        // Sample c of the oracle is red, green, blue, and the bitmap holds blue first, so c lands
        // at byte 3 * x + 2 - c. Red of pixel (1, 0) is byte 5 of stored row 4. No tolerance is
        // given, as no window is applied to colour.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(t.row(h - 1 - y)[3 * x + 2 - c], want[(static_cast<size_t>(y) * w + x) * 3 + c])
                        << x << "," << y << " sample " << c;
    }
}

TEST_P(thumbnail_test, one_pixel_rows_take_four_bytes_and_the_next_call_overwrites_the_shared_header) {
    image_values one;
    one.columns = one.rows = 1;
    image_values wide;
    const std::string a = write_image(dir_.path(), "one", one), b = write_image(dir_.path(), "wide", wide);
    model ma(a, one, 9301), mb(b, wide, 9302);
    thumbnail first, second;
    make(ma, first);
    ASSERT_EQ(first.status, 0);
    // One grey pixel takes (1 + 3) & ~3 = 4 bytes. The colour pixel below takes 3 bytes and is
    // padded to 4 as well.
    EXPECT_EQ(first.image_size, 4);
    EXPECT_EQ(first.header->biWidth, 1);
    BITMAP bm{};
    // GetObject answers the number of bytes it filled in, so the full size of the structure proves
    // that bm is valid.
    ASSERT_EQ(GetObject(first.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidthBytes, 4);
    const std::string c = write_rgb(dir_.path(), "rgb_one", 1, 1, 1);
    image_values ot;
    ot.sop = "1.2.840.10008.5.1.4.1.1.7";
    ot.modality = "OT";
    model mc(c, ot, 9303);
    thumbnail colour;
    make(mc, colour);
    ASSERT_EQ(colour.status, 0);
    EXPECT_EQ(colour.image_size, 4);
    make(mb, second);
    ASSERT_EQ(second.status, 0);
    // Both results point at the same header, so first.header now describes the wide image although
    // first.bitmap is still the 1 x 1 picture. Code that needs an earlier header has to copy it
    // before the next call.
    EXPECT_EQ(first.header, second.header);
    EXPECT_EQ(first.header->biWidth, wide.columns);
}

TEST_P(thumbnail_test, a_file_the_server_cannot_read_fails_without_a_bitmap) {
    image_values s;
    model m(dir_.path() + "/missing.dcm", s, 9401);
    thumbnail t;
    // The capture must exist before make() to see the line that the failing call logs.
    rq_log_capture cap;
    make(m, t);
    // This value alone cannot tell a failed call from none, since a thumbnail starts with -1. The
    // log line below proves that the call ran and where it gave up.
    EXPECT_EQ(t.status, -1);
    EXPECT_FALSE(t.bitmap);
    EXPECT_NE(cap.text().find("bitmap_from_image_tree: Couldn't fetch data"), std::string::npos) << cap.text();
}

// The faces of screen formats read from the table, pixel by pixel against
// the layout's arithmetic: a width w x h face of n screens puts screen i's
// box at left 2n + i (w / n), right left + w / n - 2n, top g + 4, bottom
// g + h / n with g = (h - h / n) / 2.
class faces_test : public thumbnail_test {
protected:
    // Inserts one format row for the type of the current display station. The dock text belongs to
    // the first screen; without a second screen its two columns are null rather than empty
    // strings. An ASSERT failing here ends only this helper, not the calling test.
    void add(int index, const std::string& first, const std::string& dock = "", const std::string& second = "") {
        const std::string station = get_display_station().station_type().c_str();
        const std::string two = second.empty() ? "null, null" : "'" + second + "', ''";
        ASSERT_EQ(run_sql("insert into norva_display_special_format values ('" + station + "', " +
                          std::to_string(index) + ", '" + first + "', '" + dock + "', " + two +
                          ", null, null, null, null)"),
                  0);
    }
    // Reads the table once and publishes the result in the controller companions, so the add()
    // calls must come first.
    void load() {
        formats_ = new screen_format_class;
        ASSERT_EQ(formats_->read_all_screen_formats_from_database(&db_), 0);
        get_controller_companions().screen_formats = formats_;
    }
    // The formats leave the global companions before the base class tears its own state down, so
    // no later test finds this test's formats there.
    void TearDown() override {
        get_controller_companions().screen_formats.release();
        formats_.release();
        thumbnail_test::TearDown();
    }
    // The face's pixel colour.
    static COLORREF at(HBITMAP face, int x, int y) {
        HDC dc = CreateCompatibleDC(HDC());
        HGDIOBJ old = SelectObject(dc, face);
        const COLORREF c = GetPixel(dc, x, y);
        // The bitmap must be out of the device context before its owner deletes it, as GDI does
        // not delete a bitmap that is still selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        // Drops the top byte so that the value compares with RGB(). GetPixel's CLR_INVALID for a
        // point outside the bitmap becomes 0xFFFFFF by this and reads as white.
        return c & 0xFFFFFF;
    }
    norva_ref_ptr<screen_format_class> formats_;
};

TEST_P(faces_test, grids_pens_pictures_and_dockable_areas_follow_the_layout) {
    add(901, "1:1:1:1:2:2:N");                        // 2 x 2 images: dotted
    add(902, "1:1:2:2:1:1:N");                        // 2 x 2 series: medium, white
    add(903, "2:1:1:1:1:1:N");                        // two study rows: thick, black
    add(904, "1:1:1:1:1:1:P");                        // one image of kind 6
    add(905, "1:2:1:1:1:1:N", "ST0-0");               // a dockable study slot
    add(906, "1:1:1:1:1:1:N", "", "1:1:1:1:1:1:N");   // two screens
    load();
    const COLORREF face = GetSysColor(COLOR_BTNFACE) & 0xFFFFFF, white = RGB(255, 255, 255), black = 0;
    // Owns a face for the length of its block and deletes it there, also when an ASSERT leaves the
    // test early.
    struct made {
        HBITMAP b;
        explicit made(HBITMAP h) : b(h) {}
        ~made() {
            if (b) DeleteObject(b);
        }
    };
    // One screen of 60 x 60: box 2..60 x 4..60, thick pen 4.
    {
        made f(create_screen_format_bitmap(1, 901, 60, 60));
        ASSERT_TRUE(f.b);
        EXPECT_EQ(at(f.b, 2, 20), black);  // the outline
        EXPECT_EQ(at(f.b, 20, 4), black);
        EXPECT_EQ(at(f.b, 15, 15), face);
        int dots = 0;  // the row line at 4 + 56 / 2 = 32, dotted
        // Counts the white pixels among 40 samples. A solid line would give 40 and a missing one
        // 0, so the bounds 10 and 35 accept only a broken line.
        for (int x = 10; x < 50; ++x) dots += at(f.b, x, 32) == white;
        EXPECT_GT(dots, 10);
        EXPECT_LT(dots, 35);
        int column = 0;  // the column at 2 + 58 / 2
        for (int y = 10; y < 50; ++y) column += at(f.b, 31, y) == white;
        EXPECT_GT(column, 10);
        EXPECT_LT(column, 35);
    }
    {
        made f(create_screen_format_bitmap(1, 902, 60, 60));
        for (int x = 10; x < 50; ++x) ASSERT_EQ(at(f.b, x, 32), white) << x;  // medium: solid
        // Row 30 lies just above the pen's three rows, so a thicker pen would colour it.
        EXPECT_EQ(at(f.b, 20, 30), face);  // 3 wide: 31..33
    }
    {
        made f(create_screen_format_bitmap(1, 903, 60, 60));
        for (int x = 10; x < 50; ++x) ASSERT_EQ(at(f.b, x, 32), black) << x;
        EXPECT_EQ(at(f.b, 20, 36), face);
    }
    // Kind 6: the 40 x 40 picture only where it fits inside the box.
    {
        // The 80 x 80 face has a box of 78 x 76, which holds the picture with its corner at 2 +
        // (78 - 40) / 2 = 21 and 4 + (76 - 40) / 2 = 22. The 40 x 40 face has a box of only 38 x
        // 36, so nothing is drawn.
        made fits(create_screen_format_bitmap(1, 904, 80, 80)), not_fit(create_screen_format_bitmap(1, 904, 40, 40));
        int changed = 0;
        for (int y = 30; y < 50; ++y)
            for (int x = 30; x < 50; ++x) changed += at(fits.b, x, y) != face;
        EXPECT_GT(changed, 0);
        // The picture's first dark square, at the centred corner (21, 22) + 4.
        EXPECT_EQ(at(fits.b, 25, 26), RGB(64, 64, 64));
        EXPECT_EQ(at(fits.b, 21, 22), face);  // its cyan made transparent
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 30; ++x) ASSERT_EQ(at(not_fit.b, x, y), face) << x << "," << y;
    }
    // The free dockable study slot shaded, the other one not.
    {
        // Two study columns split the box 2..60 at 31, so x = 15 probes the first slot, named by
        // ST0-0, and x = 45 the second.
        made f(create_screen_format_bitmap(1, 905, 60, 60));
        EXPECT_EQ(at(f.b, 15, 30), GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
        EXPECT_EQ(at(f.b, 45, 30), face);
    }
    // Two screens of 80 x 40: slots of 40, boxes 4..40 and 44..80, rows
    // 10 + 4 .. 10 + 20; pens 3. Five screens draw with pens of width 1.
    {
        made f(create_screen_format_bitmap(2, 906, 80, 40));
        EXPECT_EQ(at(f.b, 4, 20), black);
        EXPECT_EQ(at(f.b, 44, 20), black);
        EXPECT_EQ(at(f.b, 20, 14), black);
        // Four rows above the top edge at 14, out of reach of a pen 3 wide.
        EXPECT_EQ(at(f.b, 20, 10), face);
        made five(create_screen_format_bitmap(5, 906, 100, 50));
        // Box 0: left 10, right 20, top 20 + 4, bottom 20 + 10: a 1-pixel outline.
        EXPECT_EQ(at(five.b, 10, 27), black);
        EXPECT_EQ(at(five.b, 11, 27), face);
    }
}

TEST(display_caption, default_fonts_by_target_size) {
    // The first three fields are the target's size and the flag passed in, the last two the
    // expected font. In these rows the font's width is two fifths of its height, rounded down: 12
    // gives 4 and 25 gives 10.
    struct row {
        int w, h;
        bool high;
        int height, width;
    } rows[] = {{100, 100, false, 12, 4}, {1200, 1200, false, 25, 10}, {1200, 1200, true, 40, 16},
                {600, 1200, true, 25, 10}, {3000, 300, false, 15, 6}};
    for (const row& r : rows) {
        int h = 0, w = 0;
        // The outputs come back height first, the reverse of the width and height order of the
        // inputs.
        display_caption_font_size(r.w, r.h, r.high, h, w);
        EXPECT_EQ(h, r.height) << r.w << "x" << r.h;
        EXPECT_EQ(w, r.width) << r.w << "x" << r.h;
    }
}

// Line arrows drawn on a black bitmap with the solid pens, weight 3 with the
// width-3 ones; no list draws nothing and answers 0.
TEST(display_caption, arrows_of_weight_3_draw_three_pixels_wide) {
    port::test::display display;
    for (int weight : {1, 3}) {
        BITMAPINFO info{};
        // A positive height makes the bitmap bottom-up, which is why the count below turns its
        // rows round.
        info.bmiHeader = BITMAPINFOHEADER{40, 100, 100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HBITMAP b = CreateDIBSection(HDC(), &info, DIB_RGB_COLORS, &bits, HANDLE(), 0);
        ASSERT_TRUE(b);
        norva_ref_ptr<caption_class> list(new caption_class);
        caption_line_arrow_class* arrow = new caption_line_arrow_class();
        arrow->set_points(10, 50, 90, 50);
        arrow->set_weight(weight);
        list->add_a_caption(arrow, -1);
        pixel_info_class layout(100, 100, 32, 2, 0, 0, 20000, 0, 1.0, 1.0, 0, 0, 0, 100, 100, 1.0f, 1.0f);
        EXPECT_EQ(display_caption(&layout, list.get(), 100, 100, 0, 0, 100, 100, 0, b), 0);
        // Draws on the same bitmap again without a list. The count below comes after both calls,
        // so it also shows that this one left the arrow as it was.
        EXPECT_EQ(display_caption(&layout, nullptr, 100, 100, 0, 0, 100, 100, 0, b), 0);
        const uint32_t* p = static_cast<const uint32_t*>(bits);
        int lit = 0;  // column 30, top-down row y at stored row 99 - y
        // The arrow runs along y = 50 from x = 10 to 90, so column 30 crosses it once and the
        // count is its thickness. Row 50 is read at p[49 * 100 + 30]. The mask drops the unused
        // top byte of a 32-bit pixel.
        for (int y = 40; y < 60; ++y) lit += (p[(99 - y) * 100 + 30] & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_EQ(lit, weight) << "weight " << weight;
        DeleteObject(b);
    }
}

// The frame lookups' refusals: no table, another kind, a block past its strides.
TEST(frame_lookups, refuse_what_does_not_fit) {
    uint8_t table[256] = {};
    uint8_t source[16] = {}, destination[16] = {};
    rq_log_capture cap;
    EXPECT_EQ(lookup_8_to_8_grey(source, destination, nullptr, FRAME_LOOKUP_GREY_8, 0, 0, 2, 2, 4, 4), -1);
    EXPECT_EQ(lookup_8_to_8_grey(source, destination, table, FRAME_LOOKUP_COLOUR, 0, 0, 2, 2, 4, 4), -1);
    // Starting at 3 with a width of 2 would need 5 bytes of a row that has 4.
    EXPECT_EQ(lookup_8_to_8_grey(source, destination, table, FRAME_LOOKUP_GREY_8, 3, 0, 2, 2, 4, 4), -1);
    // Colour takes three bytes a pixel, so two pixels need 6 bytes and a stride of 5 is too short.
    EXPECT_EQ(lookup_8_to_8_colour(source, destination, table, FRAME_LOOKUP_COLOUR, 2, 2, 2, 5, 6), -1);
    EXPECT_EQ(lookup_8_to_8_colour(source, destination, table, FRAME_LOOKUP_COLOUR, 1, 1, 1, 3, 3), -1);
    EXPECT_EQ(lookup_16_to_8_grey(source, destination, nullptr, FRAME_LOOKUP_GREY_16, 0, 0, 3, 2, 4, 4), -1);
    // Another kind of table: the low bytes, bottom row first.
    const uint8_t words[8] = {1, 9, 2, 9, 3, 9, 4, 9};
    // Unlike the 8-bit grey lookup, this one does not refuse a table of the wrong kind: it logs
    // the mismatch and answers 0. The table holds only zeros, so the values found below cannot
    // have come through it.
    EXPECT_EQ(lookup_16_to_8_grey(words, destination, table, FRAME_LOOKUP_GREY_8, 0, 0, 2, 2, 4, 4), 0);
    // The source rows have the low bytes 1, 2 and 3, 4. The lower row lands at destination[0] and
    // the upper one a stride of 4 further on.
    EXPECT_EQ(destination[0], 3);
    EXPECT_EQ(destination[1], 4);
    EXPECT_EQ(destination[4], 1);
    EXPECT_NE(cap.text().find("wrong lookup type for 16-8"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Databases, thumbnail_test, ::testing::Values("sqlite", "pg"));
// A suite of its own needs its own instantiation. The cases of thumbnail_test are not repeated for
// it, since TEST_P ties a case to the suite it names.
INSTANTIATE_TEST_SUITE_P(Databases, faces_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace cell_test
