// Header reading over files that dump2dcm writes: opening, transfer syntax,
// the parsed image description and the standalone objects.
#include <gtest/gtest.h>

#include <string>

#include "dicom/data/dicom_tags.h"
#include "imaging/server/is_file_read.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

// Each test begins with this because make() shells out to dump2dcm, so nothing here can run
// without the tool.
#define REQUIRE_DCMTK() RQ_REQUIRE_COMMANDS("dump2dcm", "dcmdump")

// Builds dump text for an image header without pixel data; callers append the (7fe0,0010) line.
// The extra lines land between (0028,0004) and (0028,0010), so only tags in that gap, such as
// Planar Configuration or Number of Frames, stay in ascending order. Samples per Pixel is 1 even
// for RGB, so the three planes expected of colour images don't come from that element.
std::string image(const std::string& photometric, int rows, int columns, int bits, const std::string& extra = "",
                  const std::string& sop = "1.2.840.10008.5.1.4.1.1.7") {
    // The one bits argument sets Bits Allocated and Bits Stored, with High Bit one less; a bits
    // value of 0 writes High Bit 0 instead of -1, which US cannot hold.
    return "(0008,0016) UI " + sop + "\n(0008,0018) UI 1.2.3.4\n(0028,0002) US 1\n(0028,0004) CS [" + photometric +
           "]\n" + extra + "(0028,0010) US " + std::to_string(rows) + "\n(0028,0011) US " + std::to_string(columns) +
           "\n(0028,0100) US " + std::to_string(bits) + "\n(0028,0101) US " + std::to_string(bits) +
           "\n(0028,0102) US " + std::to_string(bits > 0 ? bits - 1 : 0) + "\n(0028,0103) US 0\n";
}

// The helpers form a chain: make() turns dump text into a DICOM file, read() runs the header read
// on a path, and parse() does both and then hands the data to parse_all_header_types. Tests that
// need a special file or opener enter the chain further down.
class HeaderRead : public ::testing::Test {
protected:
    // A file from dump lines, written with the given dump2dcm options.
    std::string make(const std::string& body, const std::string& options = "+te") {
        // The number is taken once for both names, so a dump and its output stay paired and a test
        // can make several files without overwriting one.
        const std::string n = std::to_string(counter_++);
        const std::string dump = dir_.file(n + ".dump"), path = dir_.file(n + ".dcm");
        rq_write_file(dump, body);
        std::string out;
        // EXPECT rather than ASSERT, because ASSERT macros return void and this method returns a
        // string. On failure the path is still returned, and the tool's output (stderr included)
        // and the dump text are printed.
        EXPECT_EQ(rq_run("dump2dcm " + options + " '" + dump + "' '" + path + "' 2>&1", &out), 0) << out << body;
        return path;
    }
    // Returns read_header's own result, which these tests expect to be 1 on success and -1 on
    // failure. AE 0 with a null opener makes it open the path directly. Callers that don't care
    // about the transfer syntax or swap flag may leave them null, and locals stand in.
    int read(const std::string& path, norva_ref_ptr<dicom_data_class>* data, norva_string_class* ts = nullptr,
             int32_t* swap = nullptr) {
        norva_string_class t;
        int32_t s = 0, local = 0;
        int r = read_header(path.c_str(), 0, nullptr, nullptr, data, 0, ts ? ts : &t, swap ? swap : &s, &local);
        return r;
    }
    // Returns -2 when the header read fails, so a test that expects -1 proves that the parse
    // refused the image and not that the file was unreadable.
    int parse(const std::string& body, ip_returned_data_class* info, int32_t* invert = nullptr, int32_t frames = 8) {
        norva_ref_ptr<dicom_data_class> data;
        if (read(make(body), &data) != 1)
            return -2;
        int32_t inv = 0;
        return parse_all_header_types(data.get(), info, invert ? invert : &inv, frames);
    }

    rq_temp_dir dir_;
    // Shared by make() and by tests that name their own files. Whoever uses the value for a name
    // must keep it unique, either by incrementing it or by calling make() afterwards.
    int counter_ = 0;
};

TEST_F(HeaderRead, TransferSyntaxFromThePrefixOrImplicitLittleEndian) {
    REQUIRE_DCMTK();
    const std::string body = image("MONOCHROME2", 2, 2, 8) + "(7fe0,0010) OB 1\\2\\3\\4\n";
    norva_ref_ptr<dicom_data_class> data;
    norva_string_class ts;
    // -F writes the bare data set with no meta header, so nothing in the file names its transfer
    // syntax and the reader has to fall back on implicit little endian.
    ASSERT_EQ(read(make(body, "-F +ti"), &data, &ts), 1);
    EXPECT_EQ(ts, "");
    EXPECT_EQ(data->get_byte_order(), 2);
    EXPECT_EQ(data->get_vr_type(), 1);
    uint16_t rows = 0;
    // get_short returns 0 on success and leaves the value in rows. Reading 2 also confirms the
    // byte order: the bytes 02 00 taken as big endian would give 512.
    EXPECT_EQ(data->get_short(DICOM_tag_rows, rows), 0);
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(read(make(body, "+te"), &data, &ts), 1);
    EXPECT_EQ(ts, "1.2.840.10008.1.2.1");

    norva_string_class syntax;
    int32_t local = 0;
    // Success is 0 here, unlike the 1 of read_header. For the file without a meta header this call
    // reports the implicit little endian UID itself.
    EXPECT_EQ(read_transfer_syntax(make(body, "-F +ti").c_str(), 0, nullptr, nullptr, &syntax, &local), 0);
    EXPECT_EQ(syntax, "1.2.840.10008.1.2");
    EXPECT_EQ(local, 1);
    EXPECT_EQ(read_transfer_syntax(make(body, "+tb").c_str(), 0, nullptr, nullptr, &syntax, &local), 0);
    EXPECT_EQ(syntax, "1.2.840.10008.1.2.2");
}

TEST_F(HeaderRead, OpensLocallyThroughTheOpenerOrFromTheReaders) {
    REQUIRE_DCMTK();
    rq_log_capture cap;
    const std::string path = make(image("MONOCHROME2", 2, 2, 8) + "(7fe0,0010) OB 1\\2\\3\\4\n");
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string file = path.substr(path.rfind('/') + 1);
    // The opener is built for AE 3 and told that AE 7 lives in the temporary folder. AE 9, used
    // below, is never added.
    norva_ref_ptr<local_opener_class> opener(new local_opener_class(3));
    opener->add_ae(7, folder);
    norva_ref_ptr<dicom_data_class> data;
    norva_ref_ptr<norva_file_class> open;
    norva_string_class ts;
    int32_t swap = 0, local = -1;
    // This overload also hands back the open file. Only the bare file name is passed, so the read
    // can succeed only if the opener resolves it against AE 7's folder; local is 0 and the opener
    // counts one open.
    EXPECT_EQ(read_header(file.c_str(), 7, opener.get(), nullptr, &data, &open, 0, &ts, &swap, &local), 1);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(opener->opens.load(), 1);
    // Left at the pixel data value.
    uint8_t pixels[4] = {};
    EXPECT_EQ(open->read(pixels, 4), 4);
    EXPECT_EQ(pixels[3], 4);
    // The station's own AE opens the path itself.
    EXPECT_EQ(read_header(path.c_str(), 3, opener.get(), nullptr, &data, 0, &ts, &swap, &local), 1);
    // local turns to 1 and the open count stays at 1, which together show that the opener was
    // bypassed.
    EXPECT_EQ(local, 1);
    EXPECT_EQ(opener->opens.load(), 1);
    // A foreign AE needs an opener, so a null one fails; the next call has an opener that does not
    // know AE 9. Both return -1, and only the log lines checked below tell the causes apart.
    EXPECT_EQ(read_header(file.c_str(), 9, nullptr, nullptr, &data, 0, &ts, &swap, &local), -1);
    EXPECT_EQ(read_header(file.c_str(), 9, opener.get(), nullptr, &data, 0, &ts, &swap, &local), -1);
    EXPECT_EQ(read_header("/nonexistent/x.dcm", 0, nullptr, nullptr, &data, 0, &ts, &swap, &local), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "read_header: kavro client was NULL"));
    EXPECT_TRUE(rq_logged(cap, 'E', "read_header: could not open remote header file"));
    EXPECT_TRUE(rq_logged(cap, 'E', "read_header: unable to open header file </nonexistent/x.dcm>"));
}

TEST_F(HeaderRead, ColourArrangementsAndTheirPlanarConfiguration) {
    REQUIRE_DCMTK();
    // An absent Planar Configuration is treated by photometric type. YBR_FULL without it gives the
    // same result as 1, and 0 is refused; YBR_FULL_422 accepts its absence but refuses 1; RGB
    // takes either and reports a different planar_type. Only MONOCHROME1 asks for inversion. In
    // refused rows the trailing zeros are fillers that are not compared.
    struct {
        const char* photometric;
        const char* planar;  // dump line or ""
        int result;
        int32_t data_type, planar_type, planes, invert;
    } cases[] = {
        {"MONOCHROME1", "", 0, XDISPLAY_GRAYSCALE, 9, 1, 1},
        {"MONOCHROME2", "", 0, XDISPLAY_GRAYSCALE, 9, 1, 0},
        {"PALETTE COLOR", "", 0, XDISPLAY_PSEUDOCOLOR, 9, 1, 0},
        {"RGB", "", 0, XDISPLAY_RGB, 2, 3, 0},
        {"RGB", "(0028,0006) US 1\n", 0, XDISPLAY_RGB, 0, 3, 0},
        {"YBR_FULL", "", 0, XDISPLAY_RGB, 6, 3, 0},
        {"YBR_FULL", "(0028,0006) US 1\n", 0, XDISPLAY_RGB, 6, 3, 0},
        {"YBR_FULL", "(0028,0006) US 0\n", -1, 0, 0, 0, 0},
        {"YBR_FULL_422", "", 0, XDISPLAY_RGB, 7, 3, 0},
        {"YBR_FULL_422", "(0028,0006) US 1\n", -1, 0, 0, 0, 0},
        {"YBR_PARTIAL_422", "(0028,0006) US 0\n", 0, XDISPLAY_RGB, 8, 3, 0},
        {"HSV", "", -1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ip_returned_data_class info;
        // Starts at -1 so that an expected 0 proves the parse wrote the value.
        int32_t invert = -1;
        ASSERT_EQ(parse(image(c.photometric, 4, 6, 8, c.planar), &info, &invert), c.result) << c.photometric << c.planar;
        if (c.result != 0)
            continue;
        EXPECT_EQ(info.data_type, c.data_type) << c.photometric;
        EXPECT_EQ(info.planar_type, c.planar_type) << c.photometric << c.planar;
        EXPECT_EQ(info.num_planes, c.planes) << c.photometric;
        EXPECT_EQ(invert, c.invert) << c.photometric;
        // Rows is 4 and Columns is 6, so exchanging the two would show up here.
        EXPECT_EQ(info.width, 6);
        EXPECT_EQ(info.height, 4);
        EXPECT_EQ(info.unscaled_unrotated_width, 6);
    }
}

TEST_F(HeaderRead, BitsAllocatedSpacingAndFrames) {
    REQUIRE_DCMTK();
    rq_log_capture cap;
    ip_returned_data_class info;
    // 12 bits are accepted with an informational log line and rounded up to two bytes per pixel,
    // while 0 and 24 below are refused.
    ASSERT_EQ(parse(image("MONOCHROME2", 4, 4, 12), &info), 0);
    EXPECT_EQ(info.bytes_per_plane_per_pixel, 2);
    EXPECT_TRUE(rq_logged(cap, 'I', "parse_header: bits_allocated = 12.  This is weird."));
    EXPECT_EQ(parse(image("MONOCHROME2", 4, 4, 0), &info), -1);
    EXPECT_EQ(parse(image("MONOCHROME2", 4, 4, 24), &info), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "parse_header: bits_allocated = 24 can't be interpreted."));
    EXPECT_EQ(parse(image("MONOCHROME2", 0, 4, 8), &info), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "parse_header: BAD IMAGE HEADER: height (rows) is equal to 0."));

    // The larger of the two values gets factor 1 and the other its share of it: spacing 0.5\0.25
    // gives vertical 1 and horizontal 0.25 / 0.5 = 0.5, and ratio 4\3 gives 1 and 0.75. A zero in
    // the pair, or no attribute, leaves both at 1.
    struct {
        const char* attribute;
        float vertical, horizontal;
    } aspects[] = {
        {"(0028,0030) DS [0\\0.5]\n", 1.0f, 1.0f},    {"(0028,0030) DS [0.5\\0.25]\n", 1.0f, 0.5f},
        {"(0028,0030) DS [0.25\\0.5]\n", 0.5f, 1.0f}, {"(0028,0034) IS [4\\3]\n", 1.0f, 0.75f},
        {"(0028,0034) IS [0\\3]\n", 1.0f, 1.0f},      {"", 1.0f, 1.0f},
    };
    for (const auto& a : aspects) {
        std::string extra = a.attribute;
        // Spacing and aspect ratio follow Rows and Columns in tag order.
        std::string body = image("MONOCHROME2", 4, 4, 8);
        // The extra argument of image() would put these lines ahead of Rows, so they are inserted
        // before Bits Allocated instead.
        body.insert(body.find("(0028,0100)"), extra);
        ip_returned_data_class d;
        ASSERT_EQ(parse(body, &d), 0) << a.attribute;
        EXPECT_FLOAT_EQ(d.y_aspect_factor, a.vertical) << a.attribute;
        EXPECT_FLOAT_EQ(d.x_aspect_factor, a.horizontal) << a.attribute;
    }

    struct {
        const char* frames;
        int rows, columns;
        bool multi;
        int32_t limit_frames;
    } frame_cases[] = {{"1", 4, 4, true, 1}, {"0", 4, 4, false, 0}, {"x", 4, 4, false, 0}, {"10", 1500, 1000, true, 1}};
    for (const auto& f : frame_cases) {
        std::string body = image("MONOCHROME2", f.rows, f.columns, 16, std::string("(0028,0008) IS [") + f.frames + "]\n");
        ip_returned_data_class d;
        ASSERT_EQ(parse(body, &d), 0) << f.frames;
        EXPECT_EQ(static_cast<bool>(d.multiframe), f.multi) << f.frames;
        if (f.multi) {
            // The frame size follows from the header alone, since these files carry no pixel data:
            // 1500 x 1000 x 2 bytes is 3,000,000 for the last row.
            EXPECT_EQ(d.multiframe->bytes_per_frame(), f.rows * f.columns * 2);
            EXPECT_EQ(d.multiframe->total_frames(), std::atoi(f.frames));
        }
    }
}

TEST_F(HeaderRead, NativePixelDataMustHoldEveryFrame) {
    REQUIRE_DCMTK();
    rq_log_capture cap;
    struct {
        const char* frames;  // dump line or ""
        int pixel_bytes;
        // One 4 x 4 frame of 8 bits needs 16 bytes, so 14 is too short. Three frames need 48, and
        // 32 would hold only two.
        int result;
    } cases[] = {{"", 16, 0}, {"", 14, -1}, {"(0028,0008) IS [3]\n", 48, 0}, {"(0028,0008) IS [3]\n", 32, -1}};
    for (const auto& c : cases) {
        // Reads counter_ without advancing it; the make() inside parse() does that, so the next
        // case gets a new raw name.
        const std::string raw = dir_.file("p" + std::to_string(counter_) + ".raw");
        rq_write_file(raw, std::string(static_cast<size_t>(c.pixel_bytes), '\x02'));
        ip_returned_data_class d;
        // The = form makes dump2dcm take the element's value from the raw file, which lets the
        // byte count differ from what the header promises.
        EXPECT_EQ(parse(image("MONOCHROME2", 4, 4, 8, c.frames) + "(7fe0,0010) OB =" + raw + "\n", &d), c.result)
            << c.frames << c.pixel_bytes;
    }
    EXPECT_TRUE(rq_logged(cap, 'E', "parse_header: 3 frames of 16 bytes need more than the 32 bytes of pixel data"));
}

// Bits Allocated below 8 and Bits Stored 0 are refused by the parse with a
// line naming the field.
TEST_F(HeaderRead, BitsAllocatedBelowEightAndBitsStoredZeroAreRefused) {
    REQUIRE_DCMTK();
    struct {
        int allocated, stored;
        const char* line;
    } cases[] = {
        {1, 1, "parse_header: bits_allocated = 1 can't be interpreted."},
        {7, 7, "parse_header: bits_allocated = 7 can't be interpreted."},
        {8, 0, "parse_header: bits_stored = 0 can't be interpreted"},
        {16, 0, "parse_header: bits_stored = 0 can't be interpreted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string body = image("MONOCHROME2", 4, 4, c.allocated);
        const std::string stored = "(0028,0101) US " + std::to_string(c.allocated);
        // Only Bits Stored is rewritten. For the rows with 8 and 16 bits allocated that leaves a
        // valid allocation, so the refusal must come from the zero.
        body.replace(body.find(stored), stored.size(), "(0028,0101) US " + std::to_string(c.stored));
        // A fresh capture per case matters because the last two rows expect the same text; a
        // shared one would let the first satisfy the second.
        rq_log_capture cap;
        ip_returned_data_class d;
        EXPECT_EQ(parse(body, &d), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', c.line));
    }
}

// A file cut inside the Pixel Data element's header is refused by the header
// read (and so by the parse and the pixel-data opener), never opened with
// its pixels at the end of the file; cut before the tag starts, it reads as
// an image without pixel data.
TEST_F(HeaderRead, AFileCutInsideThePixelDataHeaderIsRefused) {
    REQUIRE_DCMTK();
    for (const char* options : {"+te", "+ti"}) {
        const std::string raw = dir_.file(std::string("cut") + options + ".raw");
        rq_write_file(raw, std::string(16, '\x02'));
        const std::string whole = make(image("MONOCHROME2", 4, 4, 8) + "(7fe0,0010) OB =" + raw + "\n", options);
        const std::string bytes = rq_read_file(whole);
        // Explicit VR spends 12 bytes on an OB header: tag 4, VR 2, reserved 2, length 4. Implicit
        // VR needs 8: tag 4 and length 4.
        const size_t header = std::string(options) == "+te" ? 12 : 8;
        // Counted back from the end, which works because Pixel Data is the last element and its
        // value is exactly 16 bytes.
        const size_t pixel_tag = bytes.size() - 16 - header;
        // The cuts fall right after the tag, two bytes later (after the VR in explicit, inside the
        // length in implicit), and one byte short of a complete header, at 11 or 7 bytes.
        for (size_t keep : {size_t{4}, size_t{6}, header - 1}) {
            SCOPED_TRACE(std::string(options) + " " + std::to_string(keep));
            const std::string cut = dir_.file("cut" + std::to_string(counter_++) + ".dcm");
            rq_write_file(cut, bytes.substr(0, pixel_tag + keep));
            rq_log_capture cap;
            norva_ref_ptr<dicom_data_class> data;
            EXPECT_EQ(read(cut, &data), -1);
            EXPECT_TRUE(rq_logged(cap, 'E', "File ends inside the header of Pixel Data (7fe0,0010)")) << cap.text();
            norva_ref_ptr<dicom_data_class> opened;
            norva_ref_ptr<norva_file_class> file;
            norva_string_class ts;
            int64_t position = 0;
            int32_t swap = 0, local = 0;
            // The pixel data opener is checked on the same cut file, since it must not return a
            // position when the header is incomplete.
            EXPECT_EQ(open_single_file_format_pixel_data(cut.c_str(), 0, nullptr, nullptr, &opened, &file, &position, &ts,
                                                         &swap, &local),
                      -1);
        }
        const std::string before = dir_.file("before" + std::to_string(counter_++) + ".dcm");
        rq_write_file(before, bytes.substr(0, pixel_tag));
        norva_ref_ptr<dicom_data_class> data;
        EXPECT_EQ(read(before, &data), 1) << options;
    }
}

TEST_F(HeaderRead, AThreeMegabyteFrameGetsTheTwoMebibyteLimit) {
    REQUIRE_DCMTK();
    ip_returned_data_class d;
    // 1000 x 1000 pixels of three bytes make 3,000,000 bytes per frame, more than the 2,097,152
    // bytes of two mebibytes.
    ASSERT_EQ(parse(image("RGB", 1000, 1000, 8, "(0028,0008) IS [3]\n"), &d), 0);
    ASSERT_TRUE(d.multiframe);
    EXPECT_EQ(d.multiframe->bytes_per_frame(), 3000000);
    // Each portion holds one frame: the limit stays below one frame.
    EXPECT_EQ(d.multiframe->portion_count(), 3);
}

TEST_F(HeaderRead, StandaloneOverlayAndCurve) {
    REQUIRE_DCMTK();
    rq_log_capture cap;
    // The dump has no (0028,xxxx) image elements, so the 512 x 512 size can come only from the
    // overlay's own rows and columns.
    const std::string overlay =
        "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.8\n(0008,0018) UI 1.2.3.5\n(6000,0010) US 512\n(6000,0011) US 512\n"
        "(6000,0040) CS G\n(6000,0050) SS 1\\1\n(6000,0100) US 1\n(6000,0102) US 0\n";
    ip_returned_data_class d;
    // A palette and an invert of 5 are set beforehand so that the checks below prove the overlay
    // path clears both.
    d.palette = new is_raw_dicom_palette_class();
    int32_t invert = 5;
    ASSERT_EQ(parse(overlay, &d, &invert), 0);
    EXPECT_EQ(d.width, 512);
    EXPECT_EQ(d.height, 512);
    EXPECT_EQ(d.data_type, XDISPLAY_GRAYSCALE);
    EXPECT_EQ(d.planar_type, XDISPLAY_NO_PLANAR_TYPE);
    EXPECT_EQ(d.has_graphics_overlays, 1);
    EXPECT_FALSE(d.palette);
    EXPECT_EQ(invert, 0);

    ip_returned_data_class c;
    // The result is -1 and not -2, so the curve file's header reads normally and it is the parse
    // that turns the object away.
    EXPECT_EQ(parse("(0008,0016) UI 1.2.840.10008.5.1.4.1.1.9\n(0008,0018) UI 1.2.3.6\n", &c), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "check_dicom_exception: scandalone curve is not supported"));
    EXPECT_TRUE(rq_logged(cap, 'E', "parse_all_header_types: standalone overlay or other non-standard"));
}

TEST_F(HeaderRead, BigEndianEightBitOwIsSwapped) {
    REQUIRE_DCMTK();
    struct {
        const char* options;
        const char* vr;
        int bits;
        int32_t swap;
    } cases[] = {{"+tb", "OW", 8, 1}, {"+tb", "OB", 8, 0}, {"+tb", "OW", 16, 0}, {"+te", "OW", 8, 0}};
    // Swapping is wanted only for 8-bit pixels stored as big endian words. The words 1 and 2 are
    // written as 00 01 00 02, but the first pixel belongs in the low byte, so each pair must be
    // exchanged to give 01 00 02 00. OB has no word order, and 16-bit pixels are whole words.
    for (const auto& c : cases) {
        const std::string body = image("MONOCHROME2", 2, 2, c.bits) + "(7fe0,0010) " + c.vr + " " +
                                 (std::string(c.vr) == "OW" ? "1\\2" : "1\\2\\3\\4") + "\n";
        norva_ref_ptr<dicom_data_class> data;
        norva_string_class ts;
        int32_t swap = -1;
        ASSERT_EQ(read(make(body, c.options), &data, &ts, &swap), 1) << c.options << c.vr;
        EXPECT_EQ(swap, c.swap) << c.options << " " << c.vr << " " << c.bits;
    }
}

TEST_F(HeaderRead, OverlaysAndPaletteOnDemand) {
    REQUIRE_DCMTK();
    // 4 x 4 plane with one bit set.
    const std::string words = dir_.file("ov.raw");
    // 16 one-bit pixels fill one 16-bit word. The explicit length of 2 keeps the zero byte, which
    // would otherwise end the string after one byte.
    rq_write_file(words, std::string("\x02\x00", 2));
    const std::string path = make(image("MONOCHROME2", 4, 4, 8) + "(6000,0010) US 4\n(6000,0011) US 4\n"
                                  "(6000,0040) CS R\n(6000,0050) SS 1\\1\n(6000,0100) US 1\n(6000,0102) US 0\n"
                                  "(6000,3000) OW =" + words + "\n");
    norva_ref_ptr<dicom_data_class> data;
    ASSERT_EQ(read(path, &data), 1);
    ip_returned_data_class d;
    int32_t invert = 0;
    ASSERT_EQ(parse_all_header_types(data.get(), &d, &invert, 8), 0);
    // Overlay type R sets the ROI flag and leaves the graphics flag at 0; the standalone overlay
    // test covers the opposite case with type G.
    EXPECT_EQ(d.has_roi_overlays, 1);
    EXPECT_EQ(d.has_graphics_overlays, 0);
    norva_ref_ptr<dicom_data_class> none;
    int32_t local = 0;
    // Takes the info already filled by the parse and must succeed before get_overlay(0) is used
    // below.
    ASSERT_EQ(ensure_overlays_in_returned_data(path.c_str(), &none, 0, nullptr, nullptr, &d, &local), 0);
    ASSERT_EQ(d.get_overlay_count(), 1);
    EXPECT_EQ(d.get_overlay(0)->overlay_type, 2);
    EXPECT_EQ(d.overlay_burn_state, 2);
    // Not a palette image: nothing to do.
    EXPECT_EQ(ensure_palette_in_returned_data(path.c_str(), &none, 0, nullptr, nullptr, &d, &local), 0);
    EXPECT_FALSE(d.palette);

    ip_returned_data_class plain;
    ASSERT_EQ(parse(image("MONOCHROME2", 4, 4, 8), &plain), 0);
    norva_ref_ptr<dicom_data_class> unused;
    // The path names no real file, so a result of 0 shows that an image without overlays is
    // settled without opening anything. It still gets a burn state, 1 here against 2 for the image
    // with an overlay.
    EXPECT_EQ(ensure_overlays_in_returned_data("unused", &unused, 0, nullptr, nullptr, &plain, &local), 0);
    EXPECT_EQ(plain.overlay_burn_state, 1);
    // A null info is reported as -1.
    EXPECT_EQ(ensure_overlays_in_returned_data("unused", &unused, 0, nullptr, nullptr, nullptr, &local), -1);
}

}  // namespace
