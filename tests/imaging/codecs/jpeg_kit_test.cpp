// The 8-bit lossy decoder of the image server over streams that cjpeg makes,
// with djpeg's decoding of the same stream as the reference.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/codecs/decompress_entry.h"
#include "imaging/codecs/jpeg_kit.h"
#include "tests/imaging/support/codec_fixtures.h"
#include "tests/support/log_capture.h"

namespace {

// A picture of w x h pixels of c samples (1 grey, 3 RGB) with some texture.
std::string picture(int32_t w, int32_t h, int32_t c) {
    std::string s;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t k = 0; k < c; ++k) s.push_back(static_cast<char>((x * 23 + y * 11 + k * 70 + (x ^ y) * 5) & 0xFF));
    return s;
}


class JpegKit : public ::testing::Test {
protected:
    // A JPEG stream of the picture made with cjpeg's options.
    std::string encode(int32_t w, int32_t h, int32_t c, const std::string& options) {
        const std::string n = std::to_string(counter_++);
        const std::string in = dir_.file(n + (c == 1 ? ".pgm" : ".ppm")), out = dir_.file(n + ".jpg");
        rq_write_file(in, std::string(c == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) +
                              "\n255\n" + picture(w, h, c));
        EXPECT_TRUE(run_tool("cjpeg -quality 90 " + options + " -outfile '" + out + "' '" + in + "'"));
        return rq_read_file(out);
    }
    // djpeg's samples of a stream.
    std::string reference(const std::string& jpeg, const std::string& options = "") {
        const std::string n = std::to_string(counter_++);
        const std::string in = dir_.file(n + ".jpg"), out = dir_.file(n + ".pnm");
        rq_write_file(in, jpeg);
        EXPECT_TRUE(run_tool("djpeg " + options + " -outfile '" + out + "' '" + in + "'"));
        return pnm_samples(rq_read_file(out));
    }
    int32_t decode(const std::string& jpeg, std::string* out, int32_t size, int32_t samples, const char* photometric,
                   int32_t w, int32_t h, int32_t planar) {
        out->assign(static_cast<size_t>(size), '\x5A');
        return jpeg_decompress_8_with_planar_conversion(reinterpret_cast<const uint8_t*>(jpeg.data()),
                                                        static_cast<int32_t>(jpeg.size()),
                                                        reinterpret_cast<uint8_t*>(&(*out)[0]), size,
                                                        static_cast<uint16_t>(samples), photometric,
                                                        static_cast<uint16_t>(h), static_cast<uint16_t>(w),
                                                        static_cast<uint16_t>(planar));
    }

    rq_temp_dir dir_;
    int counter_ = 0;
};


TEST_F(JpegKit, RgbStreamComesOutByPixelOrInPlanesDecodedInBands) {
    // 5 x 20: two bands of 16 and 4 lines, three planes of 100 bytes.
    const std::string jpeg = encode(5, 20, 3, "-rgb");
    const std::string want = reference(jpeg);
    ASSERT_EQ(want.size(), 300u);
    std::string out;
    ASSERT_EQ(decode(jpeg, &out, 300, 3, "RGB", 5, 20, 1), 0);
    EXPECT_LE(largest_difference(out, planes_of(want, 3), 1), 2);
    ASSERT_EQ(decode(jpeg, &out, 300, 3, "RGB", 5, 20, 0), 0);
    EXPECT_LE(largest_difference(out, want, 1), 2);

    // A YCbCr stream with a JFIF marker is turned into RGB, with a notice.
    rq_log_capture log;
    const std::string jfif = encode(16, 20, 3, "-sample 1x1");
    ASSERT_EQ(decode(jfif, &out, 16 * 20 * 3, 3, "RGB", 16, 20, 1), 0);
    EXPECT_LE(largest_difference(out, planes_of(reference(jfif), 3), 1), 2);
    EXPECT_TRUE(rq_logged(log, 'I', "jpeg_decompress_8_with_planar_conversion: JFIF header detected -- will do "
                                    "automatic YBR to RGB conversion."));
}

TEST_F(JpegKit, GreyStreamsAndOneChannelRgb) {
    const std::string jpeg = encode(33, 17, 1, "");
    const std::string want = reference(jpeg);
    std::string out;
    ASSERT_EQ(decode(jpeg, &out, 33 * 17, 1, "MONOCHROME2", 33, 17, 0), 0);
    EXPECT_LE(largest_difference(out, want, 1), 2);
    // "RGB" over a one-channel stream is grey, whatever samples were stated.
    ASSERT_EQ(decode(jpeg, &out, 33 * 17, 3, "RGB", 33, 17, 1), 0);
    EXPECT_LE(largest_difference(out, want, 1), 2);
    // The entry of the codecs gives the same.
    std::string again(static_cast<size_t>(33 * 17), '\0');
    EXPECT_EQ(jpeg_kit_decompress(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<int32_t>(jpeg.size()),
                                  reinterpret_cast<uint8_t*>(&again[0]), 33 * 17, 1, "MONOCHROME1", 17, 33, 0),
              0);
    EXPECT_EQ(again, out);
}

// Y, Cb and Cr of a pixel as djpeg turns them into RGB (JFIF), for checking
// the chroma the stream carries.
void expect_ybr_matches_rgb(const std::string& y, const std::string& cb, const std::string& cr,
                            const std::string& rgb, int32_t w, int32_t h) {
    int32_t worst = 0;
    for (int32_t i = 0; i < w * h; ++i) {
        const double Y = static_cast<uint8_t>(y[i]);
        const double B = static_cast<uint8_t>(cb[i / 2]) - 128.0, R = static_cast<uint8_t>(cr[i / 2]) - 128.0;
        const double want[3] = {Y + 1.402 * R, Y - 0.344136 * B - 0.714136 * R, Y + 1.772 * B};
        for (int32_t k = 0; k < 3; ++k) {
            const double v = want[k] < 0 ? 0 : want[k] > 255 ? 255 : want[k];
            worst = std::max(worst, std::abs(static_cast<int32_t>(v + 0.5) - static_cast<uint8_t>(rgb[3 * i + k])));
        }
    }
    EXPECT_LE(worst, 3);
}

TEST_F(JpegKit, YbrFull422KeepsTheStreamsChromaInDicomOrderOrInPlanes) {
    const int32_t w = 16, h = 20;
    const std::string jpeg = encode(w, h, 3, "-sample 2x1");
    const std::string luma = reference(jpeg, "-grayscale");
    const std::string rgb = reference(jpeg, "-nosmooth");
    std::string packed, planar;
    // Exactly 2 x w x h bytes, in groups Y Y Cb Cr.
    ASSERT_EQ(decode(jpeg, &packed, 2 * w * h, 3, "YBR_FULL_422", w, h, 0), 0);
    ASSERT_EQ(decode(jpeg, &planar, 2 * w * h + 8, 3, "YBR_FULL_422", w, h, 1), 0);
    EXPECT_EQ(planar.substr(2 * w * h), std::string(8, '\x5A'));
    std::string y, cb, cr;
    for (int32_t g = 0; g < w * h / 2; ++g) {
        y += packed.substr(4 * g, 2);
        cb += packed[4 * g + 2];
        cr += packed[4 * g + 3];
    }
    EXPECT_LE(largest_difference(y, luma, 1), 2);
    expect_ybr_matches_rgb(y, cb, cr, rgb, w, h);
    EXPECT_EQ(planar.substr(0, 2 * w * h), y + cb + cr);

    // A stream not subsampled 4:2:2 is read in full and packed, with a notice.
    rq_log_capture log;
    const std::string full = encode(w, h, 3, "-sample 1x1");
    std::string fallback;
    ASSERT_EQ(decode(full, &fallback, 2 * w * h, 3, "YBR_FULL_422", w, h, 1), 0);
    EXPECT_TRUE(rq_logged(log, 'I', ": ALERT: No subsampling type found.  Trying YBR_411 form.  Could cause errors"));
    EXPECT_LE(largest_difference(fallback.substr(0, w * h), reference(full, "-grayscale"), 1), 2);
    ASSERT_EQ(decode(full, &packed, 2 * w * h, 3, "YBR_PARTIAL_422", w, h, 0), 0);
    // Packing takes the chroma of a pair's first pixel in even pairs, as the
    // planes do (odd pairs take their second pixel's).
    for (int32_t g = 0; g < w * h / 2; ++g) {
        EXPECT_EQ(packed[4 * g], fallback[2 * g]);
        if (g % 2 == 0) {
            EXPECT_EQ(packed[4 * g + 2], fallback[w * h + g]) << g;
        }
    }
}

TEST_F(JpegKit, RefusalsComeBeforeAnyDecoding) {
    rq_log_capture log;
    const std::string jpeg = encode(5, 20, 3, "-rgb");
    std::string out;
    EXPECT_EQ(decode(jpeg, &out, 300, 3, "PALETTE COLOR", 5, 20, 1), 1);
    EXPECT_TRUE(rq_logged(log, 'E', "jpeg_decompress_8_with_planar_conversion: unknown photometric: PALETTE COLOR"));
    // One byte short: nothing written.
    EXPECT_EQ(decode(jpeg, &out, 299, 3, "RGB", 5, 20, 1), 1);
    EXPECT_TRUE(rq_logged(log, 'E', ": need 300 bytes for JPEG image but we were only passed 299"));
    EXPECT_EQ(out, std::string(299, '\x5A'));
    EXPECT_EQ(decode(jpeg, &out, 300, 1, "MONOCHROME2", 5, 20, 0), 1);
    EXPECT_TRUE(rq_logged(log, 'E', ": samples per pixel stated '1' don't match the photometric interpretation '1' "
                                    "or the components found in JPEG stream : 3"));
    EXPECT_EQ(jpeg_decompress_8_with_planar_conversion(nullptr, 10, reinterpret_cast<uint8_t*>(&out[0]), 300, 3,
                                                       "RGB", 20, 5, 1),
              1);
    EXPECT_TRUE(rq_logged(log, 'E', ": jpeg source buffer is NULL"));
    EXPECT_EQ(jpeg_decompress_8_with_planar_conversion(reinterpret_cast<const uint8_t*>(jpeg.data()), 10, nullptr,
                                                       300, 3, "RGB", 20, 5, 1),
              1);
    EXPECT_TRUE(rq_logged(log, 'E', ": jpeg destination buffer is NULL"));
    // A cut stream fails in its band.
    log.clear();
    EXPECT_EQ(decode(jpeg.substr(0, 40), &out, 300, 3, "RGB", 5, 20, 1), 1);
}

TEST(JpegKitBands, SplitAndPackRearrangeOnePixelRun) {
    const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t a[4], b[4], c[4], d[4];
    split_three_planes(in, 4, a, b, c);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 4), (std::vector<uint8_t>{1, 4, 7, 10}));
    EXPECT_EQ(std::vector<uint8_t>(c, c + 4), (std::vector<uint8_t>{3, 6, 9, 12}));
    split_four_planes(in, 3, a, b, c, d);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 3), (std::vector<uint8_t>{4, 8, 12}));
    split_422_planes(in, 4, a, b, c);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 4), (std::vector<uint8_t>{1, 4, 7, 10}));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 2), (std::vector<uint8_t>{2, 8}));
    EXPECT_EQ(std::vector<uint8_t>(c, c + 2), (std::vector<uint8_t>{3, 9}));
    uint8_t packed[8];
    pack_422_band(in, 4, packed);
    EXPECT_EQ(std::vector<uint8_t>(packed, packed + 4), (std::vector<uint8_t>{1, 4, 2, 3}));
}

}  // namespace
