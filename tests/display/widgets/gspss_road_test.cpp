// The road's CT under a presentation state (dcmpsmk's, edited by dcmodify):
// the record the state builds, the frame fetched at the state's rotation and
// the state's shutter applied by the canvas store, against dcmp2pgm's
// rendering of the same state. RQ_TEST_PICTURES names a folder that keeps
// both pictures of each case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "markup/captions/gspss_factory.h"
#include "port/testkit/image.h"
#include "tests/display/support/pixel_road.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/support/require_tool.h"

namespace {

const char k_uid[] = "1.2.826.0.1.3680043.2.1143.63.1";

bool write_grey_png(const std::string& path, const std::vector<uint8_t>& grey, int32_t side) {
    port::test::image picture(side, side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const uint8_t g = grey[static_cast<size_t>(y) * side + x];
            picture.set(x, y, port::win::RGB(g, g, g));
        }
    return picture.write_png(path);
}

}  // namespace

TEST(GspssRoad, TheStateOnTheRoadIsDcmp2pgmsRenderingWithinOne) {
    LUTFX_REQUIRE_DCMTK();
    RQ_REQUIRE_COMMANDS("dcmpsmk", "dcmp2pgm", "dcmpschk");
    rq_temp_dir dir;
    const rq_pixel_road::files made("", true);
    ASSERT_TRUE(made.ok);
    rq_pixel_road::road road;
    ASSERT_TRUE(road.ready());
    // dcmpsmk takes the state's study and series from the image.
    const std::string ct = dir.file("ct.dcm");
    std::string log;
    ASSERT_EQ(rq_run("cp '" + made.native + "' '" + ct + "' && dcmodify -nb -i '(0010,0010)=P^Q' "
                     "-i '(0020,000d)=1.2.826.0.1.3680043.2.1143.63' -i '(0020,000e)=1.2.826.0.1.3680043.2.1143.63.9' '" +
                         ct + "' 2>&1",
                     &log),
              0)
        << log;
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    const std::string out = kept ? kept : dir.path();
    const int32_t side = rq_pixel_road::k_side;

    const struct {
        const char* angle;
        const char* flip;
        const char* shape;
        int32_t code;
    } cases[] = {{"0", "N", "IDENTITY", 0},
                 {"90", "Y", "IDENTITY", 7},
                 {"0", "N", "INVERSE", 0},
                 {"90", "Y", "INVERSE", 7}};
    int32_t image_ref = 1;
    for (const auto& c : cases) {
        const std::string what = std::string(c.angle) + c.flip + c.shape;
        const std::string state_path = dir.file(what + ".ps"), oracle_path = dir.file(what + ".pgm");
        ASSERT_EQ(rq_run("dcmpsmk +Vw '" + ct + "' '" + state_path + "' 2>&1", &log), 0) << log;
        // A shutter off the middle, so that rotation and flip show in it.
        ASSERT_EQ(rq_run("dcmodify -nb -i '(0070,0042)=" + std::string(c.angle) + "' -i '(0070,0041)=" + c.flip +
                             "' -i '(2050,0020)=" + c.shape +
                             "' -i '(0018,1600)=RECTANGULAR' -i '(0018,1602)=60' -i '(0018,1604)=400' "
                             "-i '(0018,1606)=30' -i '(0018,1608)=300' -i '(0018,1622)=0' '" +
                             state_path + "' 2>&1",
                         &log),
                  0)
            << log;
        ASSERT_EQ(rq_run("dcmpschk '" + state_path + "' 2>&1", &log), 0) << log;
        ASSERT_EQ(rq_run("dcmp2pgm -p '" + state_path + "' '" + ct + "' '" + oracle_path + "' 2>&1", &log),
                  0)
            << log;
        int w = 0, h = 0;
        std::vector<uint8_t> oracle = lutfx::read_pgm(oracle_path, w, h);
        ASSERT_EQ(w, side) << what;
        ASSERT_EQ(h, side) << what;

        // dcmp2pgm leaves geometric shutters to the viewer: the oracle's
        // pixels outside the rectangle (columns 60 to 400, rows 30 to 300,
        // from 1) go to P-value 0, found through the flip and the turn (the
        // quarter turn of a flipped image is a transpose).
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t column = (c.code == 7 ? y : x) + 1, row = (c.code == 7 ? x : y) + 1;
                if (column < 60 || column > 400 || row < 30 || row > 300) oracle[static_cast<size_t>(y) * side + x] = 0;
            }

        dtk_ddo_class ddo;
        ASSERT_EQ(ddo.read(state_path.c_str()), 0);
        gspss_factory_class factory;
        ASSERT_EQ(factory.load_and_add(*ddo.get_data_object()), 0) << what;
        const gspss_class& state = *factory.get_states()[0];
        ASSERT_EQ(state.get_rotation(), c.code) << what;
        norva_ref_ptr<presentation_lut_class> record;
        int32_t no_voi = -1;
        ASSERT_EQ(state.get_presentation_lut(record, no_voi, 12, 0, k_uid, 1), 0) << what;
        EXPECT_EQ(no_voi, 0);
        norva_ref_ptr<image_shutter_class> shutter;
        state.get_shutter(shutter);
        ASSERT_TRUE(shutter);
        ASSERT_EQ(road.show(ct, image_ref++, 0, 0, 0, 0, record, state.get_rotation(), shutter.get()), 0)
            << what;

        std::vector<uint8_t> shown(static_cast<size_t>(side) * side);
        int worst = 0, off = 0, worst_x = 0, worst_y = 0;
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const uint32_t p = road.pixel(x, y);
                const uint8_t grey = static_cast<uint8_t>(p & 0xFF);
                ASSERT_EQ(p, grey * 0x010101u) << what << " " << x << "," << y;
                shown[static_cast<size_t>(y) * side + x] = grey;
                const uint8_t o = oracle[static_cast<size_t>(y) * side + x];
                const int d = std::abs(grey - o);
                if (d > worst) worst = d, worst_x = x, worst_y = y;
                off += d != 0;
            }
        EXPECT_LE(worst, 1) << what << ": " << off << " pixels differ, the worst at " << worst_x << "," << worst_y;
        EXPECT_TRUE(write_grey_png(out + "/state_" + what + ".png", shown, side));
        EXPECT_TRUE(write_grey_png(out + "/state_" + what + "_dcmp2pgm.png", oracle, side));
    }
}
