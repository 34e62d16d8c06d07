// JPEG through the two libjpeg builds, on streams made by cjpeg and dcmcjpeg.
#include <gtest/gtest.h>

#include "tests/imaging/support/codec_fixtures.h"
#include "imaging/codecs/jpeg_decompress.h"

namespace {

// A JPEG made by cjpeg from a grey (1) or colour (3) picture.
std::string cjpeg(const rq_temp_dir& dir, int32_t width, int32_t height, int32_t components,
                  const std::string& options) {
    // The counter outlives the call, so each picture gets its own base name (c0, c1 and so on) and
    // several calls in one directory do not overwrite each other's files.
    static int counter = 0;
    const std::string base = dir.file("c" + std::to_string(counter++));
    // The PNM header states width before height, while make_pixels takes rows first, hence the
    // swapped order of the two arguments.
    std::string picture = std::string(components == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " +
                          std::to_string(height) + "\n255\n" + make_pixels(height, width, 1, components, 8, 8, 3);
    rq_write_file(base + ".pnm", picture);
    run_tool("cjpeg " + options + " -outfile '" + base + ".jpg' '" + base + ".pnm'");
    return rq_read_file(base + ".jpg");
}

// Takes the pixels from the end of the file, so the PNM header need not be parsed. The byte count
// must be exactly width times height times components: a larger one would pull header bytes in,
// and one beyond the file size makes the subtraction wrap and substr throw.
std::string djpeg_pixels(const rq_temp_dir& dir, const std::string& jpeg, int32_t bytes) {
    rq_write_file(dir.file("d.jpg"), jpeg);
    run_tool("djpeg -pnm -outfile '" + dir.file("d.pnm") + "' '" + dir.file("d.jpg") + "'");
    const std::string pnm = rq_read_file(dir.file("d.pnm"));
    return pnm.substr(pnm.size() - static_cast<size_t>(bytes));
}

// A 12-bit extended JPEG frame made by dcmcjpeg.
std::string extended12(const rq_temp_dir& dir, int32_t rows, int32_t columns) {
    dicom_image image;
    image.rows = rows;
    image.columns = columns;
    image.bits_allocated = 16;
    image.bits_stored = 12;
    image.pixels = make_pixels(rows, columns, 1, 1, 16, 12, 8);
    const std::string native = write_native_dicom(dir, "x12", image);
    run_tool("dcmcjpeg +ee '" + native + "' '" + dir.file("x12j.dcm") + "'");
    std::vector<std::string> items = dicom_pixel_items(dir, dir.file("x12j.dcm"));
    // The first item of encapsulated pixel data is the offset table, so two items mean the frame
    // lies whole in the second. Any other count gives an empty string, which the caller must check
    // before using the stream.
    return items.size() == 2 ? items[1] : std::string();
}

// The defaults describe 8-bit grey. The column count starts at 0 and has to be set for each call,
// and there is no row count at all, because decode passes none on.
struct jpeg_call {
    std::string stream;
    const char* algorithm = "JPEG";
    int32_t samples = 1;
    const char* photometric = "MONOCHROME2";
    int32_t columns = 0;
    int32_t bits_allocated = 8, bits_stored = 8, high_bit = 7;
    int32_t capacity = 1 << 16;
};

// Runs one jpeg_call against a fresh source and buffer. The argument before the columns is 0, so
// the height of the output can only come from the stream.
int32_t decode(const jpeg_call& c, std::string* out) {
    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(c.stream.data(), static_cast<int32_t>(c.stream.size()), 0));
    codec_buffer buffer(c.capacity);
    int32_t result = jpeg_decompress(source, buffer.destination, c.algorithm, static_cast<uint16_t>(c.samples),
                                     c.photometric, 0, static_cast<uint16_t>(c.columns), "1\\1", 2,
                                     static_cast<uint16_t>(c.bits_allocated), static_cast<uint16_t>(c.bits_stored),
                                     static_cast<uint16_t>(c.high_bit), 0, 0);
    // The output is copied whatever the result was, which lets tests check that a failed decode
    // left nothing behind.
    if (out) *out = buffer.written();
    return result;
}

// The bits stored choose the libjpeg build, and the bits allocated must then agree with that
// build's sample size. The results told apart are 0 for a decoded frame, 1 for a failure while
// decoding and 2 for an algorithm name that is refused.
TEST(CodecJpeg, RoutesByBitsStoredAndChecksBitsAllocated) {
    rq_temp_dir dir;
    const std::string grey = cjpeg(dir, 45, 20, 1, "-quality 90");
    const std::string rgb = cjpeg(dir, 45, 20, 3, "-quality 90");
    const std::string twelve = extended12(dir, 16, 24);
    ASSERT_FALSE(twelve.empty());
    struct route_case {
        const char* name;
        jpeg_call call;
        int32_t result;
        size_t bytes;
        std::vector<std::string> lines;
    };
    // Samples, photometric interpretation and capacity keep their defaults here, so the cases that
    // vary those are built separately below.
    auto call = [](const std::string& stream, int32_t columns, int32_t allocated, int32_t stored, int32_t high) {
        jpeg_call c;
        c.stream = stream;
        c.columns = columns;
        c.bits_allocated = allocated;
        c.bits_stored = stored;
        c.high_bit = high;
        return c;
    };
    jpeg_call wrong_name = call(grey, 45, 8, 8, 7);
    wrong_name.algorithm = "JPEG2000";
    // Only the sample count is raised to 3. The photometric interpretation stays MONOCHROME2,
    // which implies one sample, and that contradiction is what the decoder must report.
    jpeg_call grey_of_colour = call(rgb, 45, 8, 8, 7);
    grey_of_colour.samples = 3;
    jpeg_call small = call(grey, 45, 8, 8, 7);
    // One row short: the picture needs 45 * 20 = 900 bytes and gets 855. Nothing may count as
    // written, although 19 rows would fit.
    small.capacity = 45 * 19;
    // The 16-bit case is tolerated: bits stored 16 and high bit 15 are taken as 12 and 11 with two
    // log lines, and the full 16 * 24 * 2 = 768 bytes come out. The grey stream labelled as 12
    // bits stored goes to the 12-bit build, which stops with a libjpeg error because the data has
    // 8-bit precision.
    const std::vector<route_case> cases = {
        {"12 bits in the 12-bit build", call(twelve, 24, 16, 12, 11), 0, 16 * 24 * 2, {}},
        {"16 bits stored treated as 12", call(twelve, 24, 16, 16, 15), 0, 16 * 24 * 2,
         {"jpeg_decompress: cannot support 16 bits stored, will assume that the data is actually 12 bits stored, "
          "will attempt to decompress the data",
          "jpeg_decompress: cannot support high bit 15, will assume that the data is actually high bit 11, will "
          "attempt to decompress the data"}},
        {"8 bits stored in 16 allocated", call(grey, 45, 16, 8, 7), 1, 0,
         {"JPEG jpeg_decompress_xx: for this algorithm, the bytes_per_pixel per sample must be 1 instead of 2"}},
        {"12 bits stored in 8 allocated", call(twelve, 24, 8, 12, 11), 1, 0,
         {"JPEG jpeg_decompress_xx: for this algorithm, the bytes_per_pixel per sample must be 2 instead of 1"}},
        {"12 bits allocated", call(grey, 45, 12, 8, 7), 1, 0, {"JPEG jpeg_decompress_xx bits_allocated must be 8 or 16"}},
        {"8-bit data in the 12-bit build", call(grey, 45, 16, 12, 11), 1, 0, {"JPEGJPG my_error_exit_xx: "}},
        {"algorithm", wrong_name, 2, 0, {"jpeg_decompress: cannot support JPEG2000 algorithm"}},
        {"grey asked of three samples", grey_of_colour, 1, 0,
         {"JPEG jpeg_decompress_xx: samples per pixel stated '3' don't match the photometric interpretation '1'"}},
        {"empty", call("", 45, 8, 8, 7), 1, 0, {"JPEGJPG my_error_exit_xx: "}},
        {"columns fewer than the stream's", call(grey, 30, 8, 8, 7), 1, 0,
         {"JPEG jpeg_decompress_xx: output byte width of JPEG '45' is larger than the bytes_per_row that we "
          "allocated - 30"}},
        {"destination too small", small, 1, 0, {"JPEG jpeg_decompress_xx: error writing output data"}},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        rq_log_capture log(7);
        std::string out;
        EXPECT_EQ(decode(c.call, &out), c.result);
        EXPECT_EQ(out.size(), c.bytes);
        // Only the listed lines are looked for, so further log output does not fail a case.
        for (const std::string& line : c.lines) EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    }
}

TEST(CodecJpeg, PacksYbr422RowsAndKeepsUnmarkedRgbAsIs) {
    rq_temp_dir dir;
    // The 2x1 sampling stores one Cb and one Cr for two neighbouring pixels, which is the layout
    // that YBR_FULL_422 packs.
    const std::string sub = cjpeg(dir, 6, 4, 3, "-sample 2x1 -quality 95");
    jpeg_call packed;
    packed.stream = sub;
    packed.samples = 3;
    packed.photometric = "YBR_FULL_422";
    packed.columns = 6;
    std::string out422, full;
    ASSERT_EQ(decode(packed, &out422), 0);
    // Each pair of pixels takes 4 bytes, so a row of 6 pixels is 3 * 4 = 12 bytes, against 6 * 3 =
    // 18 in the full form below.
    ASSERT_EQ(out422.size(), 12u * 4);
    jpeg_call plain = packed;
    plain.photometric = "YBR_FULL";
    ASSERT_EQ(decode(plain, &full), 0);
    ASSERT_EQ(full.size(), 18u * 4);
    // For pair 1 of row 0, bytes 4 and 5 of the packed row are compared with bytes 6 and 9 of the
    // full row, the luma of pixels 2 and 3. The chroma bytes are not compared.
    for (size_t row = 0; row < 4; ++row)
        for (size_t pair = 0; pair < 3; ++pair) {
            // Y0 Y1 Cb Cr per pair: the luma equals the full decode's.
            EXPECT_EQ(out422[row * 12 + pair * 4], full[row * 18 + pair * 6]);
            EXPECT_EQ(out422[row * 12 + pair * 4 + 1], full[row * 18 + pair * 6 + 3]);
        }

    // An RGB stream without its Adobe marker is taken as the RGB it was.
    std::string rgb = cjpeg(dir, 16, 8, 3, "-rgb -quality 95");
    const size_t adobe = rgb.find("\xFF\xEE");
    ASSERT_NE(adobe, std::string::npos);
    // The reference has to be made before the marker is cut out, so that djpeg reads the intact
    // stream.
    const std::string reference = djpeg_pixels(dir, rgb, 16 * 8 * 3);
    // The segment length is big-endian and counts its own two bytes but not the two of the marker,
    // hence the 2 added in the erase. The casts keep bytes above 0x7F from being extended as
    // negative numbers.
    const size_t length = (static_cast<uint8_t>(rgb[adobe + 2]) << 8) | static_cast<uint8_t>(rgb[adobe + 3]);
    rgb.erase(adobe, length + 2);
    jpeg_call unmarked;
    unmarked.stream = rgb;
    unmarked.samples = 3;
    unmarked.photometric = "RGB";
    unmarked.columns = 16;
    std::string out;
    ASSERT_EQ(decode(unmarked, &out), 0);
    EXPECT_TRUE(same_bytes(out, reference));
}

TEST(CodecJpeg, TruncatedStreamDecodesWithAWarningExceptForImport) {
    rq_temp_dir dir;
    const std::string grey = cjpeg(dir, 64, 48, 1, "-quality 90");
    // Three fifths of the file keep the headers whole and end inside the compressed data.
    const std::string cut = grey.substr(0, grey.size() * 3 / 5);
    rq_log_capture log(7);
    jpeg_call call;
    call.stream = cut;
    call.columns = 64;
    std::string out;
    EXPECT_EQ(decode(call, &out), 0);
    // The picture has its full 3072 bytes even though the data ran out, since libjpeg fills in
    // what is missing.
    EXPECT_EQ(out.size(), 64u * 48);
    // The line carries the name of the error exit, yet here it is only a warning: the call above
    // still returned 0.
    EXPECT_TRUE(log.contains("JPEGJPG my_error_exit_xx:Premature end of JPEG file")) << log.text();

    // For an import, size, depth, samples and photometric interpretation are results read from the
    // stream, not inputs to be checked against it. Only the last two are handed back to the test.
    auto import = [&](const std::string& stream, uint16_t* samples, norva_string_class* photometric) {
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
        codec_buffer buffer(64 * 48);
        uint16_t columns, rows, planar, allocated, stored, high;
        return jpeg_decompress_for_import(source, buffer.destination, "JPEG", &columns, &rows, photometric, &planar, 2,
                                          &allocated, &stored, &high, samples);
    };
    uint16_t samples = 0;
    norva_string_class photometric;
    // The cut stream that decode accepted is refused here, because the import treats corrupt data
    // as a failure.
    EXPECT_EQ(import(cut, &samples, &photometric), 1);
    EXPECT_TRUE(log.contains("JPEG jpeg_decompress_xx: There JPEG contained corrupt data. Exiting."));
    EXPECT_EQ(import(grey, &samples, &photometric), 0);
    EXPECT_EQ(photometric, "MONOCHROME2");
    EXPECT_EQ(samples, 1);
}

// The import judges the frame header's size before decoding: a small
// stream stating a huge picture is refused with nothing written; one at the
// budget passes the check (and fails later on its short data).
TEST(CodecJpeg, ImportRefusesAStatedSizeBeforeDecoding) {
    rq_temp_dir dir;
    const std::string grey = cjpeg(dir, 64, 48, 1, "-quality 90");
    const std::string rgb = cjpeg(dir, 64, 48, 3, "-quality 90");
    // A side of 32768 is refused however small the area, as 32768 by 16 shows. The total counts
    // samples, not pixels: 16000 by 16000 grey is 256 million and passes, while 10000 by 10000 in
    // colour has fewer pixels but 300 million samples and is refused. Result 0 means only that the
    // size check lets the picture through.
    struct {
        const std::string* stream;
        uint32_t width, height;
        int32_t result;
    } const cases[] = {
        {&grey, 64, 48, 0},         {&grey, 65000, 65000, 1}, {&rgb, 32768, 16, 1}, {&grey, 16, 32768, 1},
        {&grey, 20000, 20000, 1},   {&rgb, 10000, 10000, 1},  {&grey, 16000, 16000, 0},
    };
    rq_log_capture log(7);
    for (const auto& c : cases) {
        std::string stream = *c.stream;
        // FF C0 opens the baseline frame header. After the marker come two length bytes and one
        // precision byte, so the height lies at offsets 5 and 6 and the width at 7 and 8, high
        // byte first. 16000 is 0x3E80 and is stored as 3E 80.
        const size_t sof = stream.find("\xff\xc0");
        ASSERT_NE(sof, std::string::npos);
        stream[sof + 5] = static_cast<char>(c.height >> 8);
        stream[sof + 6] = static_cast<char>(c.height);
        stream[sof + 7] = static_cast<char>(c.width >> 8);
        stream[sof + 8] = static_cast<char>(c.width);
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(stream.data(), static_cast<int32_t>(stream.size()), 0));
        // The buffer fits the real 64 by 48 picture in colour, not the size that the patched
        // header states.
        codec_buffer buffer(64 * 48 * 3);
        uint16_t columns = 0, rows = 0, planar, allocated, stored, high, samples;
        norva_string_class photometric;
        const int32_t got = jpeg_decompress_for_import(source, buffer.destination, "JPEG", &columns, &rows,
                                                       &photometric, &planar, 2, &allocated, &stored, &high, &samples);
        // A result of 1 can have other causes, such as the short data, so the message is what
        // identifies a refusal by size.
        const bool refused_by_size = log.contains("more than an imported picture may have");
        if (c.result == 1) {
            EXPECT_EQ(got, 1) << c.width << " x " << c.height;
            EXPECT_TRUE(refused_by_size) << c.width << " x " << c.height;
            EXPECT_EQ(buffer.destination->bytes_written(), 0) << c.width << " x " << c.height;
        } else {
            EXPECT_FALSE(refused_by_size) << c.width << " x " << c.height;
            // Width 64 picks out the one case whose header keeps its true size. The result of the
            // 16000 by 16000 case is left unchecked.
            if (c.width == 64) EXPECT_EQ(got, 0);
        }
        // One capture serves all cases. Without clearing it, the refusal logged for 10000 by 10000
        // would still be found in the next case, which expects none.
        log.clear();
    }
}

}  // namespace
