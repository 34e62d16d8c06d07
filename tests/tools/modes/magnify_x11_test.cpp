// The magnify mode and the zoom tool on a real display (an Xvfb of the
// test's own) with a user's pointer through the X server (XTest): one cell
// of 800 x 700 shows a 256 x 256 CT ramp (spacing 0.5) fitted; the modes are
// started as a toolbar click starts them, from the controller-mode map the
// main window's table fills. Two clicks at the cell's centre and a drag of
// 20 pixels leave the cell as dcm2pnm's rendering scaled (Pillow, bilinear)
// by the minimum x 1.0905077^2 about the centre moved 20 x the ratio; a
// right click gives the base mode back. The zoom tool's click prepares the
// one-to-one view about the clicked stored pixel and its right clicks undo
// the zoom, then leave. The pictures go to RQ_TEST_PICTURES when set.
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
#include "tools/dialogs/magnify_dialog_nt.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/zoom_dialog.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Bool
#undef Status

namespace modes_test {
namespace {

using controller_test::k_format;
enum { k_width = 800, k_height = 700, k_side = 256, k_centre = 512, k_window = 3072 };

// The canvases' notifications on to the router as the main window sends
// them; the count of those sent.
port::win::WNDPROC g_old_proc;
int g_forwarded = 0;
port::win::LRESULT forward(port::win::HWND h, port::win::UINT m, port::win::WPARAM w, port::win::LPARAM l) {
    if (m >= canvas_first_message && m <= canvas_last_message) {
        const shell_word* words = reinterpret_cast<const shell_word*>(w);
        uint32_t image = 0;
        switch (m) {
            case CANVAS_LBUTTON_DOWN: image = image_left_down_message; break;
            case CANVAS_LBUTTON_UP: image = image_left_up_message; break;
            case CANVAS_RBUTTON_UP: image = image_right_up_message; break;
            case CANVAS_MBUTTON_UP: image = image_middle_up_message; break;
            case CANVAS_MOUSE_MOVE: image = image_mouse_move_message; break;
            default: break;
        }
        if (image && words && l >= 3) {
            shell_word copy[3] = {words[0], words[1], words[2]};
            get_message_router()->send_message(image, copy, 3);
            ++g_forwarded;
        }
        return 0;
    }
    return port::win::CallWindowProc(g_old_proc, h, m, w, l);
}

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

class MagnifyX11Test : public modes_test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcm2pnm", "Xvfb");
        RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
        start_x11_session(server_, scope_);
        if (HasFatalFailure()) return;
        install_magnify_controller();
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_old_proc = reinterpret_cast<port::win::WNDPROC>(
            port::win::SetWindowLongPtr(parent_, port::win::GWLP_WNDPROC, reinterpret_cast<port::win::LONG_PTR>(&forward)));
        port::afx::CWnd* parent = port::afx::CWnd::FromHandle(parent_);
        ASSERT_EQ(make_magnify_dialog(parent), 0);
        ASSERT_EQ(make_zoom_dialog(parent), 0);
        peer_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(peer_);
        show_ramp();
    }
    void TearDown() override {
        if (peer_) XCloseDisplay(peer_);
        get_display_station().config().screen_pixel_size_x = 0.0f;
        if (the_display_motion()) the_display_motion()->clear();
        modes_test::TearDown();
        scope_.reset();
        server_.reset();
    }

    void build() override { build_one_cell_screen(k_width, k_height); }

    // The ramp's file for dcm2pnm, and its frame on the cell's canvas fitted
    // to the cell as the cell's set-up shows an image at its natural size.
    void show_ramp() {
        cell_ = cell(0, 0, 0, 0);
        ASSERT_TRUE(cell_);
        ASSERT_EQ(port::win::GetParent(cell_->canvas_of()->m_hWnd), parent_);
        image_ = image_of(cell_);
        std::string raw;
        for (int32_t y = 0; y < k_side; ++y)
            for (int32_t x = 0; x < k_side; ++x) {
                const uint16_t v = static_cast<uint16_t>(x * 8 + y * 4);
                raw.push_back(static_cast<char>(v & 0xFF));
                raw.push_back(static_cast<char>(v >> 8));
            }
        const std::string dump =
            "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n(0008,0018) UI 1.2.826.0.1.3680043.2.1143.64.1\n"
            "(0008,0060) CS [CT]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 256\n"
            "(0028,0011) US 256\n(0028,0030) DS [0.5\\0.5]\n(0028,0100) US 16\n(0028,0101) US 12\n"
            "(0028,0102) US 11\n(0028,0103) US 0\n(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n(7fe0,0010) OW =" +
            dir_.file("ramp.raw") + "\n";
        ASSERT_TRUE(rq_write_file(dir_.file("ramp.raw"), raw));
        ASSERT_TRUE(rq_write_file(dir_.file("ramp.dump"), dump));
        ramp_ = dir_.file("ramp.dcm");
        ASSERT_EQ(rq_run("dump2dcm '" + dir_.file("ramp.dump") + "' '" + ramp_ + "' 2>&1"), 0);

        norva_ref_ptr<presentation_lut_class> record = image_->get_presentation_lut();
        study_set_table_window(*record, k_window, k_centre);
        record->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        record->set_display_response(
            0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(raw.size()));
        std::memcpy(memory->data(), raw.data(), raw.size());
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(k_side, k_side, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                    k_side * k_side * 2, 0, 1.0, 1.0, 0, 0, 0, k_side,
                                                                    k_side, 1.0f, 1.0f));
        NTnorvaImageCanvas* canvas = cell_->canvas_of();
        ASSERT_EQ(canvas->canvas_set_pixel_data(buffer, layout, record, 0, 1), 0);
        int32_t w = 0, h = 0;
        canvas->widget_canvas_get_client_size(w, h);
        canvas_zoom_info_class fit(2, 2, CANVAS_ZOOM_FIT_IMAGE, 1.0, -1.0, -1.0, 1, 0, -1.0, -1.0);
        double fx = 0, fy = 0;
        ASSERT_EQ(fit.find_pixel_scaling_factor(layout.get(), 1.0, w, h, minimum_, fx, fy), 0);
        for (int32_t format : {int32_t(k_format), 3}) {
            norva_ref_ptr<displayable_image_class> d;
            if (image_->get_displayable_by_screen_format(d, format) != 0) {
                d = new displayable_image_class(format);
                image_->add_displayable(d);
            }
            d->set_minimum_magnification_level(minimum_);
            d->set_magnification_level(0.0f);
        }
        canvas_zoom_info_class shown(2, 2, CANVAS_ZOOM_MAGNIFY, minimum_, k_side / 2, k_side / 2, 1, 0, -1.0, -1.0);
        set_widget_position_centered(canvas, 1, 1);
        ASSERT_EQ(canvas->canvas_set_zoom_info(shown), 0);
        ASSERT_EQ(canvas->canvas_redraw_now(), 0);
        // The screens are in format 1: the image's spacing and the screen's
        // pixel size let a drag roam there.
        get_display_station().config().screen_pixel_size_x = 0.25f;
        norva_ref_ptr<shared_info_class> info(new shared_info_class(1000));
        image_plane_texts t;
        t.slice_thickness = t.slice_spacing = t.sop_instance_uid = "1";
        t.image_position = "-64\\-64\\0";
        t.image_orientation = "1\\0\\0\\0\\1\\0";
        t.frame_of_reference_uid = "1.2";
        t.rows = t.columns = "256";
        t.pixel_spacing = "0.5\\0.5";
        ASSERT_EQ(info->initialize_image_plane(t), 0);
        image_->set_shared_info(info);
        settle_x11(display_);
    }

    // The cell's point (x, y) on the root window.
    port::win::POINT on_screen(int32_t x, int32_t y) {
        port::win::POINT p{x, y};
        port::win::MapWindowPoints(cell_->canvas_of()->m_hWnd, port::win::HWND(), &p, 1);
        return p;
    }
    // The user's pointer through the server, the loop run until the
    // canvas's messages reached the router.
    void move(int32_t x, int32_t y) {
        const port::win::POINT p = on_screen(x, y);
        const int before = g_forwarded;
        XTestFakeMotionEvent(peer_, -1, p.x, p.y, 0);
        XSync(peer_, 0);
        EXPECT_TRUE(display_.run_until([&] { return g_forwarded > before; }, std::chrono::seconds(60)));
    }
    void button(unsigned b, bool down) {
        // Presses a double-click time apart: each is a press of its own.
        if (down) display_.input().wait(std::chrono::milliseconds(1000));
        const int before = g_forwarded;
        XTestFakeButtonEvent(peer_, b, down ? 1 : 0, 0);
        XSync(peer_, 0);
        // A press of the middle or right button reaches no tool.
        if (b == 1 || !down)
            EXPECT_TRUE(display_.run_until([&] { return g_forwarded > before; }, std::chrono::seconds(60)));
        else
            display_.settle();
    }
    void click(unsigned b, int32_t x, int32_t y) {
        move(x, y);
        button(b, true);
        button(b, false);
    }
    float level() {
        norva_ref_ptr<displayable_image_class> d;
        image_->get_displayable_by_screen_format(d, k_format);
        float v = -1.0f;
        d->get_magnification_level(v);
        return v;
    }
    std::string folder() const {
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        return kept ? kept : dir_.path();
    }

    rq_temp_dir dir_;
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    Display* peer_ = nullptr;
    widget_image_ref cell_;
    image_tree_ref image_;
    std::string ramp_;
    float minimum_ = 0.0f;
};

TEST_P(MagnifyX11Test, TwoClicksAndADragShowTheRampScaledAboutTheMovedCentre) {
    ASSERT_EQ(start_mode_for_button(0, 2001, 1), 1);
    ASSERT_EQ(c_->get_current_mode(), 12);
    const int32_t cx = k_width / 2, cy = k_height / 2;
    click(1, cx, cy);
    EXPECT_NEAR(level(), minimum_ * 1.0905077f, 1e-4);
    click(1, cx, cy);
    const float twice = minimum_ * 1.0905077f * 1.0905077f;
    ASSERT_NEAR(level(), twice, 1e-4);
    norva_ref_ptr<displayable_image_class> d;
    image_->get_displayable_by_screen_format(d, k_format);
    const float before_x = d->get_view_center_x(), before_y = d->get_view_center_y();
    EXPECT_NEAR(before_x, k_side / 2, 1.0);

    // The drag: pressed at the centre; its first move starts the roam at the
    // stored pixel under the cell's centre, 20 pixels more right in steps;
    // released.
    int32_t w = 0, h = 0, start_x = 0, start_y = 0;
    cell_->canvas_of()->widget_canvas_get_client_size(w, h);
    ASSERT_EQ(get_widget_original_pixel_rounded(cell_->canvas_of(), w / 2, h / 2, start_x, start_y), 0);
    EXPECT_NEAR(start_x, before_x, 1.0);
    EXPECT_NEAR(start_y, before_y, 1.0);
    move(cx, cy);
    button(1, true);
    for (int32_t step = 1; step <= 21; step += 5) move(cx + step, cy);
    ASSERT_TRUE(the_display_motion()->is_active());
    const double ratio = the_display_motion()->get_x_ratio();
    EXPECT_NEAR(ratio, 1.0 / twice, 1e-4);
    button(1, false);
    EXPECT_FALSE(the_display_motion()->is_active()) << "the release ends the roam";
    EXPECT_NEAR(level(), twice, 1e-4) << "the release after a drag does not magnify";
    EXPECT_NEAR(d->get_view_center_x(), start_x - 20 * ratio, 1e-3);
    EXPECT_NEAR(d->get_view_center_y(), start_y, 1e-3);

    // The cell as the X server shows it, against dcm2pnm's rendering scaled.
    canvas_zoom_info_class z;
    cell_->canvas_of()->canvas_get_zoom_info(z);
    ASSERT_EQ(cell_->canvas_of()->canvas_redraw_now(), 0);
    settle_x11(display_);
    const std::string out = folder();
    const std::string shot = out + "/magnify_station_xshot.png";
    port::x11::sync();
    shoot_x11_window(parent_, shot);
    if (HasFatalFailure()) return;
    const port::test::image whole = port::test::image::read_png(shot);
    port::win::POINT at{0, 0};
    port::win::MapWindowPoints(cell_->canvas_of()->m_hWnd, parent_, &at, 1);
    port::test::image cell_picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) cell_picture.set(x, y, whole.at(at.x + x, at.y + y));
    const std::string grabbed = out + "/magnify_cell.png";
    ASSERT_TRUE(cell_picture.write_png(grabbed));
    const std::string pgm = dir_.file("ramp.pgm");
    ASSERT_EQ(rq_run("dcm2pnm +Ww " + std::to_string(int(k_centre)) + " " + std::to_string(int(k_window)) + " +op '" +
                     ramp_ + "' '" + pgm + "' 2>&1"),
              0);
    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    ASSERT_TRUE(source);
    const std::string check = std::string("/usr/bin/python3 '") + source + "/tests/tools/modes/magnify_picture.py' '" +
                              grabbed + "' '" + pgm + "' " + std::to_string(z.magnification) + " " +
                              std::to_string(z.centre_x) + " " + std::to_string(z.centre_y);
    EXPECT_EQ(rq_run(check + " 2>&1"), 0) << check;
    EXPECT_NEAR(z.magnification, twice, 1e-4);
    EXPECT_NEAR(z.centre_x, d->get_view_center_x(), 1e-3);

    // A right click: the base mode back.
    click(3, cx, cy);
    EXPECT_EQ(c_->get_current_mode(), 1);
}

TEST_P(MagnifyX11Test, TheZoomToolsClickPreparesOneToOneAboutTheClickAndRightClicksUndoThenLeave) {
    ASSERT_EQ(start_mode_for_button(0, 2187, 1), 1);
    ASSERT_EQ(c_->get_current_mode(), 47);
    // The screen shows format 7 (no automatic format) for the zoom.
    c_->m_current_screen_format[0] = 7;
    norva_ref_ptr<displayable_image_class> seven(new displayable_image_class(7));
    seven->set_minimum_magnification_level(minimum_);
    image_->add_displayable(seven);
    float ox = 0, oy = 0;
    ASSERT_EQ(get_widget_original_pixel(cell_->canvas_of(), 300, 200, ox, oy), 0);
    click(1, 300, 200);
    EXPECT_EQ(c_->m_current_screen_format[0], 3);
    norva_ref_ptr<displayable_image_class> one;
    ASSERT_EQ(image_->get_displayable_by_screen_format(one, 3), 0);
    float m = 0;
    one->get_magnification_level(m);
    EXPECT_EQ(m, 1.0f);
    // The one-to-one view's centre is the stored pixel under the click.
    EXPECT_EQ(one->get_view_center_x(), ox);
    EXPECT_EQ(one->get_view_center_y(), oy);
    int32_t w = 0, h = 0;
    cell_->canvas_of()->widget_canvas_get_client_size(w, h);
    EXPECT_NEAR(ox, 128 + (300 - w / 2) / minimum_, 1.0);
    EXPECT_NEAR(oy, 128 + (200 - h / 2) / minimum_, 1.0);
    click(3, 300, 200);
    EXPECT_EQ(c_->m_current_screen_format[0], 7);
    EXPECT_EQ(c_->get_current_mode(), 47);
    click(3, 300, 200);
    EXPECT_EQ(c_->get_current_mode(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, MagnifyX11Test, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
