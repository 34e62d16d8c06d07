// The whole road from a file name to the screen (the server's fetch, the
// presentation table, the canvas lookup into a 32-bit DIB section) against
// dcm2pnm's rendering of the same frame at the same window: a 12-bit CT,
// native, 64 frames RLE and lossless JPEG; ramps of 8, 12 and 16 bits under
// rescales that spread one stored value over many levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/display/support/pixel_road.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/require_tool.h"

namespace {

// dcm2pnm's 8-bit rendering of frame (from 0) at the window; empty on
// failure. dcm2pnm reads no JPEG: a JPEG file is given to it as dcmdjpeg
// decodes it.
std::vector<uint8_t> rendered(const rq_temp_dir& dir, const std::string& path, int32_t frame, int32_t width,
                              int32_t centre, bool jpeg = false) {
    const std::string pgm = dir.file("oracle.pgm"), decoded = dir.file("decoded.dcm");
    std::string out;
    if (jpeg && rq_run("dcmdjpeg '" + path + "' '" + decoded + "' 2>&1", &out) != 0) return {};
    if (rq_run("dcm2pnm +F " + std::to_string(frame + 1) + " +Ww " + std::to_string(centre) + " " +
                   std::to_string(width) + " +op '" + (jpeg ? decoded : path) + "' '" + pgm + "' 2>&1",
               &out) != 0)
        return {};
    int w = 0, h = 0;
    std::vector<uint8_t> grey = lutfx::read_pgm(pgm, w, h);
    return w == rq_pixel_road::k_side && h == rq_pixel_road::k_side ? grey : std::vector<uint8_t>{};
}

// Every screen pixel grey (B = G = R, the fourth byte clear) and within one
// of the oracle; the greys shown, for the caller to judge the spread.
void expect_like_oracle(const rq_pixel_road::road& r, const std::vector<uint8_t>& oracle, const std::string& what,
                        std::set<int>* greys) {
    ASSERT_EQ(oracle.size(), static_cast<size_t>(rq_pixel_road::k_side) * rq_pixel_road::k_side) << what;
    int worst = 0, off = 0, worst_x = 0, worst_y = 0;
    for (int32_t y = 0; y < rq_pixel_road::k_side; ++y)
        for (int32_t x = 0; x < rq_pixel_road::k_side; ++x) {
            const uint32_t p = r.pixel(x, y);
            const int grey = static_cast<int>(p & 0xFF);
            if (p != static_cast<uint32_t>(grey) * 0x010101u) {
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " is not grey: " << std::hex << p;
                return;
            }
            const int d = std::abs(grey - oracle[static_cast<size_t>(y) * rq_pixel_road::k_side + x]);
            if (d > worst) worst = d, worst_x = x, worst_y = y;
            off += d != 0;
            if (greys) greys->insert(grey);
        }
    EXPECT_LE(worst, 1) << what << ": " << off << " pixels differ, the worst by " << worst << " at " << worst_x
                        << "," << worst_y;
}

// The files, made once for the program (64 frames take a while to
// encode), a road to the screen and a folder for the oracle's pictures.
class PixelRoad : public ::testing::Test {
protected:
    void SetUp() override {
        LUTFX_REQUIRE_DCMTK();
        RQ_REQUIRE_COMMANDS("dcmcrle", "dcmcjpeg", "dcmdjpeg", "dcm2pnm");
        static const rq_pixel_road::files made;
        files_ = &made;
        ASSERT_TRUE(made.ok);
        ASSERT_TRUE(road.ready());
    }
    const rq_pixel_road::files& files() const { return *files_; }

    rq_pixel_road::road road;
    rq_temp_dir dir;

private:
    const rq_pixel_road::files* files_ = nullptr;
};

TEST_F(PixelRoad, EachFileAtWindow400Over40IsDcm2pnmsRenderingWithinOne) {
    const struct {
        const std::string& path;
        const char* what;
        std::vector<int32_t> frames;
        bool jpeg;
    } cases[] = {
        {files().native, "native", {0}, false},
        // First, inside a block of frames and last.
        {files().rle, "RLE", {0, 37, 63}, false},
        {files().lossless, "lossless JPEG", {0}, true},
    };
    int32_t image_ref = 1;
    for (const auto& c : cases) {
        for (int32_t frame : c.frames) {
            const std::string what = std::string(c.what) + " frame " + std::to_string(frame);
            ASSERT_EQ(road.show(c.path, image_ref, frame, 400, 40), 0) << what;
            std::set<int> greys;
            expect_like_oracle(road, rendered(dir, c.path, frame, 400, 40, c.jpeg), what, &greys);
            // Black, white and the ramp between them: the window's whole slope was compared.
            EXPECT_TRUE(greys.count(0) && greys.count(255)) << what;
            EXPECT_GT(greys.size(), 250u) << what;
        }
        ++image_ref;
    }
}

// Each depth with each slope, signed and unsigned, with and without an
// intercept, at a window 400 wide over the middle of the values the rescale
// gives: where one stored value spans many levels (slope 16.06), each must
// still show the level of its own value, not of the value half a step above.
// (dcm2pnm maps the top value of signed 8-bit data with slope 0.5 and a
// negative intercept to black: that pair is left out.)
TEST_F(PixelRoad, RescaledRampsOfEachDepthAreDcm2pnmsRenderingWithinOne) {
    const struct {
        int32_t bits, is_signed;
        const char *slope, *intercept;
    } cases[] = {
        {8, 0, "1", "-1024"},  {8, 1, "0.5", "0"},      {8, 0, "16.06", "-1024"},  {8, 1, "16.06", "0"},
        {12, 1, "1", "-1024"}, {12, 0, "0.5", "0"},     {12, 0, "16.06", "-1024"}, {12, 1, "16.06", "0"},
        {16, 1, "1", "0"},     {16, 0, "0.5", "-1024"}, {16, 1, "16.06", "-1024"}, {16, 0, "16.06", "0"},
    };
    const int32_t width = 400;
    int32_t image_ref = 100;
    for (const auto& c : cases) {
        rq_pixel_road::ramp form;
        form.bits = c.bits;
        form.is_signed = c.is_signed;
        form.slope = c.slope;
        form.intercept = c.intercept;
        const double slope = std::strtod(c.slope, nullptr), intercept = std::strtod(c.intercept, nullptr);
        const double range = (form.highest() - form.lowest()) * slope;
        const int32_t centre =
            static_cast<int32_t>(std::lround((form.lowest() + form.highest()) / 2.0 * slope + intercept));
        // The lower half's fine ramp: the window's stored values and a few beyond.
        form.low = static_cast<int64_t>(std::floor((centre - width / 2 - intercept) / slope)) - 4;
        form.high = static_cast<int64_t>(std::ceil((centre + width / 2 - intercept) / slope)) + 4;
        const std::string what = std::to_string(c.bits) + (c.is_signed ? " bits signed" : " bits") + " slope " +
                                 c.slope + " intercept " + c.intercept + " window " + std::to_string(width) + "/" +
                                 std::to_string(centre);
        const std::string path = form.write(dir.path(), "ramp" + std::to_string(image_ref));
        ASSERT_FALSE(path.empty()) << what;
        ASSERT_EQ(road.show(path, image_ref++, 0, width, centre), 0) << what;
        std::set<int> greys;
        expect_like_oracle(road, rendered(dir, path, 0, width, centre), what, &greys);
        // Black and white where the values reach beyond the window, and
        // each stored value inside it a level of its own.
        if (range > width) EXPECT_TRUE(greys.count(0) && greys.count(255)) << what;
        EXPECT_GE(greys.size(), std::min<size_t>(40, static_cast<size_t>(std::min(range, 400.0) / slope / 2)))
            << what;
    }
}

TEST_F(PixelRoad, AWindowChangeOnTheShownFrameIsDcm2pnmsRenderingAtTheNewWindow) {
    ASSERT_EQ(road.show(files().rle, 1, 63, 400, 40), 0);
    // Lung, bone, and back to the first. (Narrow windows part from dcm2pnm's
    // rendering by design: the window's slope is 1 / width, not 1 / (width -
    // 1).)
    const struct {
        int32_t width, centre;
    } windows[] = {{1500, -600}, {2000, 300}, {400, 40}};
    for (const auto& w : windows) {
        const std::string what = "window " + std::to_string(w.width) + "/" + std::to_string(w.centre);
        ASSERT_EQ(road.window(w.width, w.centre), 0) << what;
        expect_like_oracle(road, rendered(dir, files().rle, 63, w.width, w.centre), what, nullptr);
    }
}

}  // namespace
