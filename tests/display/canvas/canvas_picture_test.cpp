// The picture of one canvas on a real X server of the test's own: the CT
// of the pixel road at 400/40 centred in a 760 x 600 canvas, its selection
// frame and two link markers, grabbed with the screenshot tool and checked
// against dcm2pnm's rendering and a picture Pillow draws of the rest; the
// headless grab must equal the screen's. RQ_TEST_PICTURES names a folder
// for the grab, the expected picture and their difference.
#include <gtest/gtest.h>

#include <vector>

#include "display/canvas/canvas_resources.h"
#include "port/gdi/icon.h"
#include "study/presentation_window.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/display/support/pixel_road.h"
#include "tests/display/support/x11_picture_fixture.h"

namespace {

using namespace port::win;
using port::test::image;

// The frame as the file holds it, with the window and the screen the road
// to dcm2pnm's rendering uses.
canvas_fx::frame ct_frame() {
    const int32_t side = rq_pixel_road::k_side;
    std::vector<uint16_t> values(static_cast<size_t>(side) * side);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) values[static_cast<size_t>(y) * side + x] = rq_pixel_road::ct_value(x, y, 0);
    norva_ref_ptr<presentation_lut_class> table(new presentation_lut_class(12));
    table->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
    table->set_display_response(0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
    table->rescale_slope = 1.0f;
    table->rescale_intercept = -1024.0f;
    study_set_table_window(*table, 400, 40);
    return canvas_fx::frame{canvas_fx::memory(values.size() * 2, values.data()),
                            canvas_fx::grey_layout(static_cast<uint32_t>(side), static_cast<uint32_t>(side), 2), table};
}

// The icon's colour and mask pictures as PNG files.
bool write_icon(HICON icon, const std::string& colour, const std::string& mask) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    const bool ok = image::from_bitmap(info.hbmColor).write_png(colour) && image::from_bitmap(info.hbmMask).write_png(mask);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return ok;
}

class CanvasPictureX11 : public x11_picture_test {
protected:
    void SetUp() override {
        x11_picture_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcm2pnm");
    }
};

TEST_F(CanvasPictureX11, TheCtWithItsFrameAndMarkersIsWhatDcm2pnmAndPillowDraw) {
    const int32_t w = 760, h = 600;
    rq_temp_dir dir;
    const rq_pixel_road::files made(dir.path(), true);
    ASSERT_TRUE(made.ok);
    const std::string oracle = dir.file("oracle.pgm");
    ASSERT_EQ(rq_run("dcm2pnm +Ww 40 400 +op '" + made.native + "' '" + oracle + "' 2>&1"), 0);

    norva_ref_ptr<canvas_resources_class> resources(new canvas_resources_class);
    canvas_fx::canvas_window window(ui_test::test_class, RECT{0, 0, w, h}, resources->icons(), 0, w, h);
    NTnorvaImageCanvas& canvas = *window.canvas;
    canvas_fx::frame frame = ct_frame();
    ASSERT_EQ(frame.show(canvas), 0);
    canvas.canvas_set_frame_left(1, 1, 2);
    canvas.canvas_set_frame_right(1, 1, 2);
    canvas.canvas_set_frame_top(1, 1, 2);
    canvas.canvas_set_frame_bottom(1, 1, 2);
    canvas.canvas_show_marker(2);
    canvas.canvas_show_marker(3);
    canvas.canvas_redraw_now();
    settle();
    const RECT drawn = canvas.painter().drawn_rect;
    ASSERT_EQ(drawn.left, 124);
    ASSERT_EQ(drawn.top, 44);
    ASSERT_EQ(drawn.right, 636);
    ASSERT_EQ(drawn.bottom, 556);

    // What the first paint put on the screen.
    const std::string out = picture_folder(dir.path());
    const std::string grab = out + "/canvas_grab.png";
    ASSERT_NO_FATAL_FAILURE(shoot(window.parent, window.hwnd(), grab));

    // The whole picture's indexes, rows top first: the first paint may have
    // gone straight to the window and left the back bitmap's image behind.
    norva_ref_ptr<image_canvas_bitmap_class> picture;
    ASSERT_EQ(canvas.canvas_get_image_canvas_bitmap(picture), 0);
    ASSERT_TRUE(picture);
    uint8_t* bits = nullptr;
    int32_t bh = 0, bw = 0, stride = 0, bytes = 0;
    ASSERT_EQ(picture->get_bitmap_info(bits, bh, bw, stride, bytes), 0);
    ASSERT_EQ(bytes, 1);
    std::string indexes;
    for (int32_t y = 0; y < h; ++y)
        indexes.append(reinterpret_cast<const char*>(bits + static_cast<size_t>(h - 1 - y) * stride), static_cast<size_t>(w));
    ASSERT_TRUE(rq_write_file(dir.file("indexes.u8"), indexes));

    std::string markers;
    for (int32_t i : {2, 3}) {
        const std::string colour = dir.file("marker" + std::to_string(i) + ".png");
        const std::string mask = dir.file("marker" + std::to_string(i) + "_mask.png");
        ASSERT_TRUE(write_icon(resources->icons()->get_icon_by_index(i), colour, mask)) << i;
        int32_t x = 0, y = 0;
        display_2d_image_class::marker_position(i, w, h, 32, 32, x, y);
        markers += std::string(markers.empty() ? "" : ", ") + "{\"colour\": \"" + colour + "\", \"mask\": \"" + mask +
                   "\", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + "}";
    }
    const std::string case_file = dir.file("case.json");
    ASSERT_TRUE(rq_write_file(case_file, "{\"width\": 760, \"height\": 600, \"image\": [124, 44, 512, 512], "
                                         "\"oracle\": \"" + oracle + "\", \"indexes\": \"" + dir.file("indexes.u8") +
                                             "\", \"grab\": \"" + grab + "\", \"inset\": 2, \"markers\": [" +
                                             markers + "], \"out\": \"" + out + "\"}"));
    run_oracle("canvas/data/canvas_picture_oracle.py", case_file);
}

}  // namespace
