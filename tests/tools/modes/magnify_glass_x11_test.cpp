// A magnifying glass on a real display (an Xvfb of the test's own): one
// cell shows a 256 x 256 CT ramp at scale 2, a 200 x 200 glass opened over
// it starts at 1.0905077^9 and its picture, grabbed with the screenshot
// tool, is dcm2pnm's rendering scaled by Pillow (bilinear or nearest, as
// state 2194 asks) about the stored pixel under the glass centre (two palette entries, at most 1 % of pixels beyond). The
// pictures go to RQ_TEST_PICTURES when set.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/canvas/canvas_widget_functions.h"
#include "port/testkit/image.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/magnify_glass_dialog.h"

namespace modes_test {
namespace {

using controller_test::k_format;
namespace w = port::win;
// Centre 512 and width 3072 span -1024 to 2048. The ramp's stored values 0 to 3060 become -1024 to
// 2036 after the rescale intercept, so nothing clips at either end.
enum { k_width = 800, k_height = 700, k_side = 256, k_centre = 512, k_window = 3072, k_glass = 200 };

// The same interpreter runs the comparison script later, so a Pillow installed for another python
// does not count.
bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

class GlassX11Test : public modes_test {
protected:
    // The X session has to stand before the base SetUp builds widgets on it. A failed assertion or
    // a skip inside a helper returns from that helper only, hence the checks after the calls.
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcm2pnm", "Xvfb");
        RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        show_ramp();
    }
    // This runs after a failed or skipped SetUp too, when the pointers may still be empty. The
    // order is the reverse of the start: the glass, the base's windows, the backend scope, then
    // the server they were drawn on.
    void TearDown() override {
        if (glass_ && w::IsWindow(glass_)) w::DestroyWindow(glass_);
        modes_test::TearDown();
        scope_.reset();
        server_.reset();
    }

    void build() override { build_one_cell_screen(k_width, k_height); }

    // The ramp's file, the cell's request for it and its frame on the
    // cell's canvas at scale 2 about the image's middle.
    void show_ramp() {
        cell_ = cell(0, 0, 0, 0);
        ASSERT_TRUE(cell_);
        image_ = image_of(cell_);
        std::string raw;
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x) {
                // A step right adds 8 and a step down adds 4, so a picture shifted by a pixel or
                // with its axes swapped has other values. The largest, 255 * 8 + 255 * 4 = 3060,
                // fits the 12 stored bits.
                const uint16_t v = static_cast<uint16_t>(x * 8 + y * 4);
                // Low byte first, as the dump's transfer syntax asks: x 200, y 100 gives 2000,
                // 0x07D0, stored as D0 07.
                raw.push_back(static_cast<char>(v & 0xFF));
                raw.push_back(static_cast<char>(v >> 8));
            }
        // The "=" before the path makes dump2dcm take the pixel data from that file, so ramp.raw
        // must be written before the tool runs.
        const std::string dump =
            "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
            "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.65.1\n(0008,0060) CS [CT]\n(0028,0002) US 1\n"
            "(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 256\n(0028,0011) US 256\n(0028,0100) US 16\n"
            "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n"
            "(7fe0,0010) OW =" + dir_.file("ramp.raw") + "\n";
        ASSERT_TRUE(rq_write_file(dir_.file("ramp.raw"), raw));
        ASSERT_TRUE(rq_write_file(dir_.file("ramp.dump"), dump));
        ramp_ = dir_.file("ramp.dcm");
        ASSERT_EQ(rq_run("dump2dcm '" + dir_.file("ramp.dump") + "' '" + ramp_ + "' 2>&1"), 0);
        // The same UID as in the dump, so that the cell's image and the file name one object.
        image_->set_attribute(controller_test::wk::object.sop_instance_uid, "1.2.826.0.1.3680043.2.1143.65.1");

        norva_ref_ptr<presentation_lut_class> record = image_->get_presentation_lut();
        // The window must equal the one given to dcm2pnm below, or the two renderings would differ
        // in grey before any scaling.
        study_set_table_window(*record, k_window, k_centre);
        record->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        record->set_display_response(
            0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(raw.size()));
        // The canvas gets a block of its own, since raw ends with this function.
        std::memcpy(memory->data(), raw.data(), raw.size());
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(k_side, k_side, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                    k_side * k_side * 2, 0, 1.0, 1.0, 0, 0, 0, k_side,
                                                                    k_side, 1.0f, 1.0f));
        NTnorvaImageCanvas* canvas = cell_->canvas_of();
        ASSERT_EQ(canvas->canvas_set_pixel_data(buffer, layout, record, 0, 1), 0);
        norva_ref_ptr<displayable_image_class> d;
        // A non-zero result means the image has no view for this format yet; one is added so that
        // the request and the minimum below have a place.
        if (image_->get_displayable_by_screen_format(d, k_format) != 0) {
            d = new displayable_image_class(k_format);
            image_->add_displayable(d);
        }
        d->request = new ip_image_server_request_class(ramp_.c_str(), ramp_.c_str(), 0, 6501, XDISPLAY_GRAYSCALE,
                                                       XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1,
                                                       -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
        d->set_minimum_magnification_level(2.0f);
        // Centre 128, 128 at scale 2 makes the ramp a 512 x 512 picture, which fits the 800 x 700
        // screen.
        canvas_zoom_info_class shown(2, 2, CANVAS_ZOOM_MAGNIFY, 2.0, k_side / 2, k_side / 2, 1, 0, -1.0, -1.0);
        set_widget_position_centered(canvas, 1, 1);
        ASSERT_EQ(canvas->canvas_set_zoom_info(shown), 0);
        ASSERT_EQ(canvas->canvas_redraw_now(), 0);
        settle_x11(display_);
    }

    std::string folder() const {
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        return kept ? kept : dir_.path();
    }

    rq_temp_dir dir_;
    // Declared before scope_, so that even plain member destruction ends the scope before its
    // server.
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    widget_image_ref cell_;
    image_tree_ref image_;
    std::string ramp_;
    // Kept here so that TearDown can close the glass when an assertion leaves the test early.
    w::HWND glass_;
};

TEST_P(GlassX11Test, AGlassAtTheNinthStepIsDcm2pnmsRenderingScaledAboutTheSourcePixel) {
    int32_t cw = 0, ch = 0;
    cell_->get_dimensions(cw, ch);
    // The point lies 20 to the right of and 10 above the cell's middle, which at scale 2 is 10
    // columns and 5 rows from the image's middle. Unequal offsets let a swapped axis or an ignored
    // point show.
    magnify_glass_dialog_class_nt* g =
        open_magnify_glass(port::afx::CWnd::FromHandle(parent_), cw / 2 + 20, ch / 2 - 10, cell_);
    ASSERT_TRUE(g);
    glass_ = g->m_hWnd;
    // The picture area 200 x 200: the frame around it kept.
    w::RECT outer{}, inner{};
    w::GetWindowRect(glass_, &outer);
    w::GetClientRect(glass_, &inner);
    // The new size is the frame plus 200: an outer width of 212 over a client width of 206 becomes
    // 212 - 206 + 200 = 206.
    w::SetWindowPos(glass_, w::HWND(), 0, 0, outer.right - outer.left - inner.right + k_glass,
                    outer.bottom - outer.top - inner.bottom + k_glass, w::SWP_NOMOVE | w::SWP_NOZORDER);
    magnify_glass_controller_class& m = g->controller();
    // The controller learns its new size while events are handled, so the loop runs until it
    // reports 200 x 200; a picture taken earlier could have the old size.
    ASSERT_TRUE(display_.run_until(
        [&] {
            int32_t gw = 0, gh = 0;
            m.get_glass_size(gw, gh);
            return gw == k_glass && gh == k_glass;
        },
        std::chrono::seconds(5)));
    // Nine steps multiply to about 2.181.
    EXPECT_NEAR(m.get_level(), std::pow(1.0905077f, 9.0f), 1e-4);
    // Bilinear (the state's default 2) and replication (0).
    const struct {
        int32_t algorithm;
        const char* name;
        // Appended as the script's last argument; the leading blank parts it from the centre's
        // row, and bilinear adds nothing.
        const char* resample;
    } rows[] = {{2, "bilinear", ""}, {0, "nearest", " nearest"}};
    for (const auto& row : rows) {
        ASSERT_EQ(c_->set_state(STATE_SCALE_ALGORITHM, row.algorithm), 0);
        ASSERT_EQ(m.perform_magnification(), 0);
        settle_x11(display_);
        // The grab is made from outside the widgets, so drawing requests must have reached the
        // server first.
        port::x11::sync();
        const std::string out = folder();
        const std::string shot = out + "/glass_xshot_" + row.name + ".png";
        shoot_x11_window(glass_, shot);
        if (HasFatalFailure()) return;
        const port::test::image whole = port::test::image::read_png(shot);
        // The canvas's place in the window's picture.
        w::POINT at{0, 0};
        // The canvas origin in screen coordinates less the window's corner gives the crop's start:
        // 303, 224 in a window at 300, 200 starts at 3, 24.
        w::ClientToScreen(m.get_glass_cell()->canvas_of()->m_hWnd, &at);
        w::GetWindowRect(glass_, &outer);
        port::test::image picture(k_glass, k_glass);
        for (int y = 0; y < k_glass; ++y)
            for (int x = 0; x < k_glass; ++x)
                picture.set(x, y, whole.at(at.x - outer.left + x, at.y - outer.top + y));
        const std::string grabbed = out + "/glass_picture_" + row.name + ".png";
        ASSERT_TRUE(picture.write_png(grabbed));
        const std::string pgm = dir_.file("ramp.pgm");
        ASSERT_EQ(rq_run("dcm2pnm +Ww " + std::to_string(int(k_centre)) + " " + std::to_string(int(k_window)) +
                         " +op '" + ramp_ + "' '" + pgm + "' 2>&1"),
                  0);
        int32_t sx = 0, sy = 0;
        m.get_source_pixel(sx, sy);
        canvas_zoom_info_class z;
        m.get_glass_cell()->canvas_of()->canvas_get_zoom_info(z);
        // The script is given the canvas's own zoom record, so these checks tie that record to the
        // controller's source pixel and to the state just set; without them a wrong centre could
        // still match its own picture.
        EXPECT_EQ(z.centre_x, sx);
        EXPECT_EQ(z.centre_y, sy);
        EXPECT_EQ(z.magnify_algorithm, row.algorithm);
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        const std::string check = std::string("/usr/bin/python3 '") + source +
                                  "/tests/tools/modes/magnify_picture.py' '" + grabbed + "' '" + pgm + "' " +
                                  std::to_string(z.magnification) + " " + std::to_string(z.centre_x) + " " +
                                  std::to_string(z.centre_y) + row.resample;
        // The script's exit code is the verdict. An expectation rather than an assertion lets the
        // second algorithm run after the first fails, and the printed command can be repeated by
        // hand.
        EXPECT_EQ(rq_run(check + " 2>&1"), 0) << check;
    }
}

// A TEST_P body runs only through an instantiation; the one value gives one run.
INSTANTIATE_TEST_SUITE_P(Sqlite, GlassX11Test, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
