// The AVIFile calls' refusals: what a film cannot take leaves it as it was,
// and a frame that would take it past 1 GiB is refused before it is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/avi/avi.h"
#include "tests/support/log_capture.h"

using namespace port::win;

namespace {

// A header, followed for 8 bits or fewer by 256 zeroed palette entries of 4 bytes: format(4, 4, 8)
// has 40 + 1024 = 1064 bytes, format(4, 4, 32) has 40.
std::vector<uint8_t> format(int32_t width, int32_t height, WORD bits, DWORD compression = BI_RGB) {
    std::vector<uint8_t> f(40 + (bits <= 8 ? 256 * 4 : 0));
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(f.data());
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = bits;
    h->biCompression = compression;
    h->biClrUsed = bits <= 8 ? 256 : 0;
    return f;
}

// Rate divided by scale is frames per second, so the default is 12; a rate of 0 makes the
// description the test expects to be refused.
AVISTREAMINFO video(DWORD rate = 12) {
    AVISTREAMINFO info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 1;
    info.dwRate = rate;
    return info;
}

}  // namespace

TEST(avi_files, refusals_leave_the_film_as_it_was) {
    rq_temp_dir dir;
    rq_log_capture log;
    const std::string path = dir.file("film.avi");
    PAVIFILE file = nullptr;
    // Without OF_CREATE the call is refused, and the film does not exist yet either.
    EXPECT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpen(&file, dir.file("none/film.avi").c_str(), OF_WRITE | OF_CREATE, nullptr),
              AVIERR_FILEOPEN);
    ASSERT_EQ(AVIFileOpen(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr, second = nullptr, compressed = nullptr;
    AVISTREAMINFO no_rate = video(0);
    EXPECT_EQ(AVIFileCreateStream(file, &stream, &no_rate), AVIERR_UNSUPPORTED);
    AVISTREAMINFO info = video();
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    // A file takes one stream; the second is refused though its description is the one just
    // accepted.
    EXPECT_EQ(AVIFileCreateStream(file, &second, &info), AVIERR_UNSUPPORTED);
    AVICOMPRESSOPTIONS other{};
    other.fccHandler = mmio_fourcc('M', 'J', 'P', 'G');
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, stream, &other, nullptr), AVIERR_UNSUPPORTED);
    // Frames before a format, and formats the writer does not take.
    uint8_t pixels[16 * 4] = {};
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, pixels, sizeof pixels, AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADFORMAT);
    // One fault each: 16 bits, bit fields, no width, and a height of 40000.
    const struct {
        std::vector<uint8_t> f;
    } refused[] = {{format(4, 4, 16)}, {format(4, 4, 32, BI_BITFIELDS)}, {format(0, 4, 8)}, {format(4, 40000, 8)}};
    for (const auto& r : refused)
        EXPECT_EQ(AVIStreamSetFormat(stream, 0, r.f.data(), static_cast<LONG>(r.f.size())), AVIERR_BADFORMAT);
    const std::vector<uint8_t> good = format(4, 4, 32);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, good.data(), static_cast<LONG>(good.size())), AVIERR_OK);
    // The format can be set once; even an identical one is refused afterwards.
    EXPECT_EQ(AVIStreamSetFormat(stream, 0, good.data(), static_cast<LONG>(good.size())), AVIERR_BADPARAM);
    // Another size, another position.
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, pixels, 32, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADSIZE);
    EXPECT_EQ(AVIStreamWrite(stream, 3, 1, pixels, sizeof pixels, AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADPARAM);
    LONG written = 0;
    // Position 0 is still free, which shows that none of the refused writes counted as a frame.
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, pixels, sizeof pixels, AVIIF_KEYFRAME, &written, nullptr), AVIERR_OK);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
    // Read after both releases, when the writer is done with the file.
    const std::string made = rq_read_file(path);
    EXPECT_EQ(made.compare(0, 4, "RIFF"), 0);
    uint32_t riff = 0;
    std::memcpy(&riff, made.data() + 4, 4);
    // The RIFF size at offset 4 leaves out the tag and the size field itself, hence the 8.
    EXPECT_EQ(riff + 8, made.size());
}

TEST(avi_files, a_frame_past_one_gibibyte_is_refused_unread) {
    rq_temp_dir dir;
    rq_log_capture log;
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
    ASSERT_EQ(AVIFileOpen(&file, dir.file("big.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFO info = video();
    ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), AVIERR_OK);
    // 16384 x 16384 at 32 bits: one frame is 1 GiB, past the cap with its chunk header.
    const std::vector<uint8_t> huge = format(16384, 16384, 32);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, huge.data(), static_cast<LONG>(huge.size())), AVIERR_OK);
    // A single byte stands behind a stated length of 1 << 30. The length matches the format, so
    // the refusal is about the cap, and it has to come before the pixels are touched.
    uint8_t unread = 0;
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, &unread, 1 << 30, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_FILEWRITE);
    EXPECT_TRUE(log.contains("would pass 1 GiB of frames"));
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}
