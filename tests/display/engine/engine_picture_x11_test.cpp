// A new patient on two screens of 2 x 1 study slots, shown on an X server of
// the test's own and grabbed with the screenshot tool: a Pillow script draws
// the cells from the rectangles the screen layout gives, with the frame of
// each screen's selected study (its first), and the grab must equal it; the
// headless grab must equal the screen's. RQ_TEST_PICTURES names a folder for the grab, the expected
// picture and their difference.
#include <cstdlib>
#include <memory>
#include <string>

#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/display/engine/engine_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"

namespace controller_test {
namespace {

class EnginePictureX11 : public engine_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null") == 0,
                        "python3 with PIL and numpy (python3-pil, python3-numpy)");
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        engine_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        current_user_profile() = new user_profile_class;
    }
    void TearDown() override {
        engine_test::TearDown();
        scope_.reset();
        server_.reset();
    }
    void settle() { settle_x11(display_); }
    // The screens' window as the X server shows it, into png; the headless
    // grab must be the same.
    void shoot(const std::string& png) {
        shoot_x11_window(parent_, png);
        if (HasFatalFailure()) return;
        EXPECT_EQ(port::test::compare(display_.grab_client(parent_), port::test::image::read_png(png)), "")
            << "the headless grab";
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
};

TEST_P(EnginePictureX11, a_new_patient_is_drawn_where_the_layout_puts_its_cells) {
    make_patient(3);
    ASSERT_EQ(engine_->setup_and_display_new_patient(), 0);
    ASSERT_EQ(placement(), "0:0=0 0:1=1 1:0=2 1:1=-2");
    ASSERT_EQ(c_->selected_study[0], 0);
    ASSERT_EQ(c_->selected_study[1], 0);
    settle();

    rq_temp_dir dir;
    const char* kept = std::getenv("RQ_TEST_PICTURES");
    const std::string out = kept ? kept : dir.path();
    const std::string grab = out + "/engine_screens_grab.png";
    ASSERT_NO_FATAL_FAILURE(shoot(grab));
    const std::string case_file = dir.file("case.json");
    ASSERT_TRUE(rq_write_file(
        case_file, "{\"screens\": [[0, 0, " + std::to_string(k_screen_width) + ", " + std::to_string(k_screen_height) +
                       "], [" + std::to_string(k_screen_width) + ", 0, " + std::to_string(k_screen_width) + ", " +
                       std::to_string(k_screen_height) + "]], \"grid\": [2, 1, 1, 1, 1, 1], \"selected\": [0, 0], " +
                       "\"grab\": \"" + grab + "\", \"out\": \"" + out + "\"}"));
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    const std::string script = std::string(top ? top : ".") + "/tests/display/engine/data/engine_picture_oracle.py";
    std::string report;
    EXPECT_EQ(rq_run("/usr/bin/python3 '" + script + "' '" + case_file + "' 2>&1", &report), 0) << report;
    std::cout << report;
}

INSTANTIATE_TEST_SUITE_P(Databases, EnginePictureX11, ::testing::Values("sqlite"));

}  // namespace
}  // namespace controller_test
