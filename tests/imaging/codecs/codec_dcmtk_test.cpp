// Frames compressed by dcmtk decode to what dcmtk's own decoders give.
#include <gtest/gtest.h>

#include "tests/imaging/support/codec_fixtures.h"
#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/jpeg_decompress.h"
#include "imaging/codecs/rle_decoder.h"

namespace {

struct frame_params {
    std::string transfer_syntax;
    dicom_image image;
};

// Decodes every fragment of a compressed file through decompress_frame, one
// fragment per frame, into one buffer as the native pixel data would hold it.
std::string decode_file(const rq_temp_dir& dir, const std::string& path, const dicom_image& image,
                        const std::string& photometric, int32_t planar) {
    // The syntax is taken from the file's own meta header, so the decoder that decompress_frame
    // picks follows what dcmtk really wrote.
    const std::string syntax = dicom_value(path, "(0002,0010)");
    std::vector<std::string> items = dicom_pixel_items(dir, path);
    // Item 0 is the offset table, so a file with one fragment per frame holds frames + 1 items,
    // and the loop below starts at 1.
    EXPECT_EQ(static_cast<int32_t>(items.size()), image.frames + 1) << path;
    // In bytes: 37 x 53 with one 16-bit sample gives 37 * 53 * 1 * 16 / 8 = 3922.
    const int32_t frame_size = image.rows * image.columns * image.samples * image.bits_allocated / 8;
    std::string all;
    for (size_t i = 1; i < items.size(); ++i) {
        norva_ref_ptr<compress_io_source_class> source(
            new compress_io_source_class(items[i].data(), static_cast<int32_t>(items[i].size()), 0));
        // The buffer is larger than the frame because a decoder may pad an odd frame to even
        // length, such as 1961 bytes to 1962.
        codec_buffer out(frame_size + 12);
        int32_t result = decompress_frame(syntax.c_str(), source, out.destination, image.samples,
                                          photometric.c_str(), image.rows, image.columns, "1\\1",
                                          image.bits_allocated, image.bits_stored, image.bits_stored - 1, 0, planar, 2);
        // This is EXPECT and not ASSERT because gtest's fatal assertions need a function returning
        // void. After a failure the loop goes on, and whatever was written is still appended.
        EXPECT_EQ(result, 0) << path << " frame " << i;
        all += out.written();
    }
    return all;
}

// A native file must yield exactly one item. Otherwise a failure is recorded, and with no items an
// empty string is returned instead of indexing an empty vector.
std::string reference_pixels(const rq_temp_dir& dir, const std::string& path) {
    std::vector<std::string> items = dicom_pixel_items(dir, path);
    EXPECT_EQ(items.size(), 1u) << path;
    return items.empty() ? std::string() : items[0];
}

TEST(CodecDcmtk, LosslessJpegMatchesDcmdjpegForEveryPredictorAndDepth) {
    rq_temp_dir dir;
    // The modes "+e1" and "+el +sv 1" use the same predictor but produce different transfer
    // syntaxes, so both are run. The other modes cover selection values 2 to 7.
    const std::vector<std::string> modes = {"+e1",        "+el +sv 1", "+el +sv 2", "+el +sv 3",
                                            "+el +sv 4",  "+el +sv 5", "+el +sv 6", "+el +sv 7"};
    for (int32_t bits : {8, 12, 16}) {
        dicom_image image = grey(37, 53, bits);
        const std::string native = write_native_dicom(dir, "grey" + std::to_string(bits), image);
        for (size_t m = 0; m < modes.size(); ++m) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " " + modes[m]);
            // The depth and the mode index are both part of the name, so no combination overwrites
            // the files of another.
            const std::string name = dir.file("l" + std::to_string(bits) + "_" + std::to_string(m));
            ASSERT_TRUE(run_tool("dcmcjpeg " + modes[m] + " '" + native + "' '" + name + ".dcm'"));
            ASSERT_TRUE(run_tool("dcmdjpeg '" + name + ".dcm' '" + name + "_d.dcm'"));
            const std::string expected = reference_pixels(dir, name + "_d.dcm");
            // First dcmtk's own round trip is shown to be lossless, so that a mismatch on the next
            // line points at our decoder. The substr drops the pad byte of the 8-bit picture,
            // whose 1961 bytes are stored as 1962.
            EXPECT_TRUE(same_bytes(expected.substr(0, image.pixels.size()), image.pixels));
            // The compare is over the full length without trimming: the lossless decoder pads an
            // odd frame itself, which matches the padded native value of this single-frame file.
            EXPECT_TRUE(same_bytes(decode_file(dir, name + ".dcm", image, "MONOCHROME2", 0), expected));
        }
    }
}

TEST(CodecDcmtk, LosslessJpegCategory16MatchesDcmdjpeg) {
    // Columns alternating 0 and 32768 make every left-predicted difference
    // -32768, the one value of difference category 16.
    rq_temp_dir dir;
    dicom_image image = grey(8, 16, 16);
    // Here i is a byte offset and i / 2 the sample index. Samples are little endian, so 0x80 in
    // the second byte makes 0x8000: at i = 2 the sample index is 1, odd, and pixels[3] becomes
    // 0x80, giving 32768.
    for (size_t i = 0; i < image.pixels.size(); i += 2) {
        image.pixels[i] = 0;
        image.pixels[i + 1] = (i / 2) % 2 ? '\x80' : '\0';
    }
    const std::string native = write_native_dicom(dir, "c16", image);
    // With selection value 2 the later rows are predicted from above and differ by zero. The first
    // row, which lossless JPEG predicts from the left, still carries the extreme differences.
    for (const std::string mode : {"+e1", "+el +sv 2"}) {
        SCOPED_TRACE(mode);
        const std::string name = dir.file("c16_" + mode.substr(mode.size() - 1));
        ASSERT_TRUE(run_tool("dcmcjpeg " + mode + " '" + native + "' '" + name + ".dcm'"));
        ASSERT_TRUE(run_tool("dcmdjpeg '" + name + ".dcm' '" + name + "_d.dcm'"));
        const std::string expected = reference_pixels(dir, name + "_d.dcm");
        // The picture is 8 * 16 * 2 = 256 bytes, an even length, so there is no pad byte to trim.
        EXPECT_TRUE(same_bytes(expected, image.pixels));
        EXPECT_TRUE(same_bytes(decode_file(dir, name + ".dcm", image, "MONOCHROME2", 0), expected));
    }
}

TEST(CodecDcmtk, LosslessJpegRgbMatchesDcmdjpegByPixelAndByPlane) {
    rq_temp_dir dir;
    dicom_image image = rgb(21, 34, 0);
    const std::string native = write_native_dicom(dir, "rgb", image);
    for (const std::string mode : {"+e1", "+el +sv 4", "+el +sv 7"}) {
        SCOPED_TRACE(mode);
        // Mode length plus last character keeps the names apart: rgb31, rgb94 and rgb97.
        const std::string name = dir.file("rgb" + std::to_string(mode.size()) + mode.substr(mode.size() - 1));
        ASSERT_TRUE(run_tool("dcmcjpeg " + mode + " '" + native + "' '" + name + ".dcm'"));
        // One compressed file is expanded twice, interleaved with +px and as planes with +pl, so
        // both layouts are checked against the same stream.
        ASSERT_TRUE(run_tool("dcmdjpeg +px '" + name + ".dcm' '" + name + "_px.dcm'"));
        ASSERT_TRUE(run_tool("dcmdjpeg +pl '" + name + ".dcm' '" + name + "_pl.dcm'"));
        // The frame entry takes the attribute's meaning: 0 colour-by-pixel,
        // 1 colour-by-plane.
        EXPECT_TRUE(same_bytes(decode_file(dir, name + ".dcm", image, "RGB", 0), reference_pixels(dir, name + "_px.dcm")));
        EXPECT_TRUE(same_bytes(decode_file(dir, name + ".dcm", image, "RGB", 1), reference_pixels(dir, name + "_pl.dcm")));
    }
}

TEST(CodecDcmtk, RleMatchesDcmdrleSingleAndMultiFrame) {
    rq_temp_dir dir;
    struct rle_case {
        std::string name;
        dicom_image image;
    };
    // Several sizes are odd on purpose of the padding checks below: 19 x 31 is 589 bytes, and
    // three 7 x 9 RGB frames are 567 bytes, with the single pad byte after the last frame.
    std::vector<rle_case> cases = {
        {"grey8", grey(19, 31, 8)},      {"grey16", grey(19, 31, 16)},    {"grey12x3", grey(9, 14, 12, 3)},
        {"rgb_pixel", rgb(17, 23, 0)},   {"rgb_plane", rgb(17, 23, 1)},   {"rgb_frames", rgb(7, 9, 0, 3)},
    };
    for (const rle_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string native = write_native_dicom(dir, c.name, c.image);
        const std::string rle = dir.file(c.name + "_rle.dcm");
        const std::string back = dir.file(c.name + "_back.dcm");
        ASSERT_TRUE(run_tool("dcmcrle '" + native + "' '" + rle + "'"));
        ASSERT_TRUE(run_tool("dcmdrle '" + rle + "' '" + back + "'"));
        const std::string expected = reference_pixels(dir, back);
        EXPECT_TRUE(same_bytes(expected.substr(0, c.image.pixels.size()), c.image.pixels));
        // The layout is read from dcmdrle's output, so our decoder is asked for the same
        // arrangement as the reference. Grey pictures take 0, since planes have a meaning only
        // with several samples per pixel.
        const int32_t planar = c.image.samples > 1 ? std::stoi(dicom_value(back, "(0028,0006)")) : 0;
        // The native value is padded to even length; frames are not.
        const std::string decoded = decode_file(dir, rle, c.image, c.image.photometric, planar);
        EXPECT_TRUE(same_bytes(decoded, expected.substr(0, decoded.size())));
        // The two lengths may differ by the pad byte alone: 590 - 589 = 1 for an odd total, and 0
        // for an even one.
        EXPECT_EQ(expected.size() - decoded.size(), decoded.size() & 1);

        // The image server's memory-to-memory entry gives the same frames.
        std::vector<std::string> items = dicom_pixel_items(dir, rle);
        const int32_t frame_size = c.image.rows * c.image.columns * c.image.samples * c.image.bits_allocated / 8;
        std::string all;
        for (size_t i = 1; i < items.size(); ++i) {
            // This output holds exactly one frame with no spare room, unlike the buffer in
            // decode_file.
            std::string out(static_cast<size_t>(frame_size), '\0');
            ASSERT_EQ(rle_decompress_with_planar_conversion(
                          reinterpret_cast<const uint8_t*>(items[i].data()), static_cast<int32_t>(items[i].size()),
                          reinterpret_cast<uint8_t*>(&out[0]), frame_size, c.image.bits_allocated, c.image.samples,
                          c.image.photometric.c_str(), c.image.rows, c.image.columns, planar, 2),
                      0);
            all += out;
        }
        EXPECT_TRUE(same_bytes(all, expected.substr(0, all.size())));
    }
}

TEST(CodecDcmtk, LossyJpegWithinOneOfDcmdjpeg) {
    rq_temp_dir dir;
    struct lossy_case {
        std::string name, mode, photometric;
        dicom_image image;
    };
    std::vector<lossy_case> cases = {
        {"baseline8", "+eb", "MONOCHROME2", grey(40, 56, 8)},
        {"extended12", "+ee", "MONOCHROME2", grey(40, 56, 12, 2)},
        {"baseline_rgb", "+eb", "RGB", rgb(32, 48, 0)},
    };
    for (const lossy_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string native = write_native_dicom(dir, c.name, c.image);
        const std::string jpeg = dir.file(c.name + "_j.dcm");
        const std::string back = dir.file(c.name + "_back.dcm");
        ASSERT_TRUE(run_tool("dcmcjpeg " + c.mode + " '" + native + "' '" + jpeg + "'"));
        // Output by pixel is requested to match the planar value 0 given to decode_file below.
        ASSERT_TRUE(run_tool("dcmdjpeg +px '" + jpeg + "' '" + back + "'"));
        const std::string expected = reference_pixels(dir, back);
        const std::string decoded = decode_file(dir, jpeg, c.image, c.photometric, 0);
        // JPEG decoders may round the inverse transform differently, hence the tolerance of one.
        // The last argument is the sample width in bytes, so 12-bit data is compared as two-byte
        // values and not byte by byte.
        EXPECT_LE(largest_difference(decoded, expected.substr(0, decoded.size()), c.image.bits_allocated / 8), 1);
        // The reference above is cut to the decoded length, so a short result has to be caught
        // here. The colour case needs the full 32 * 48 * 3 = 4608 bytes.
        EXPECT_EQ(decoded.size(), c.image.pixels.size());
    }
}

TEST(CodecDcmtk, CjpegFileDecodesForImport) {
    rq_temp_dir dir;
    const int32_t width = 45, height = 30;
    // A binary PPM is this short text header followed directly by interleaved RGB bytes, which is
    // the form make_pixels output is appended in.
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    ppm += make_pixels(height, width, 1, 3, 8, 8, 11);
    rq_write_file(dir.file("in.ppm"), ppm);
    ASSERT_TRUE(run_tool("cjpeg -quality 85 -outfile '" + dir.file("in.jpg") + "' '" + dir.file("in.ppm") + "'"));
    ASSERT_TRUE(run_tool("djpeg -pnm -outfile '" + dir.file("out.ppm") + "' '" + dir.file("in.jpg") + "'"));
    const std::string jpeg = rq_read_file(dir.file("in.jpg"));
    const std::string reference = rq_read_file(dir.file("out.ppm"));

    norva_ref_ptr<compress_io_source_class> source(
        new compress_io_source_class(jpeg.data(), static_cast<int32_t>(jpeg.size()), 0));
    codec_buffer out(width * height * 3);
    // Each output starts at a value the test does not expect. For planar, whose expected result is
    // 0, that takes a 9, so a call that never sets it fails.
    uint16_t columns = 0, rows = 0, planar = 9, allocated = 0, stored = 0, high = 0, samples = 0;
    norva_string_class photometric;
    // No picture description is passed in here: size, depth, samples and photometric
    // interpretation all come back through the pointers.
    ASSERT_EQ(jpeg_decompress_for_import(source, out.destination, "JPEG", &columns, &rows, &photometric, &planar, 2,
                                         &allocated, &stored, &high, &samples),
              0);
    EXPECT_EQ(columns, width);
    EXPECT_EQ(rows, height);
    EXPECT_EQ(photometric, "RGB");
    EXPECT_EQ(samples, 3);
    EXPECT_EQ(planar, 0);
    EXPECT_EQ(allocated, 8);
    EXPECT_EQ(stored, 8);
    EXPECT_EQ(high, 7);
    // The last 45 * 30 * 3 = 4050 bytes of the PPM are its pixels, so the length of the header
    // djpeg writes does not matter.
    EXPECT_TRUE(same_bytes(out.written(), reference.substr(reference.size() - width * height * 3)));
}

}  // namespace
