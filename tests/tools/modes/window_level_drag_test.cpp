// The window-level drag end to end on one cell showing the 512 x 512 CT
// at its stored size (header window 400/40): a click enters the drag, a
// move sets the window the pointer's place gives, a second click keeps
// it; the cell's picture, outside the window caption, is dcm2pnm's at that
// window within one grey level, drawn headless and through Xvfb (grabbed
// with the screenshot tool). The replayed "window_level" step gives the
// same. The pictures go to RQ_TEST_PICTURES when it is set.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/navigate_controller.h"
#include "markup/captions/caption_text.h"
#include "port/afx/app.h"
#include "port/testkit/image.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/display/support/pixel_road.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/wizards/wizard_command.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master.h"

namespace modes_test {
namespace {

using controller_test::k_format;

enum { k_width = 800, k_height = 700 };

class DragTest : public modes_test {
protected:
    virtual bool on_x11() const { return false; }
    const char* screen_name() const { return on_x11() ? "x11" : "headless"; }
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("dump2dcm", "dcm2pnm");
        if (on_x11()) {
            RQ_REQUIRE_COMMANDS("Xvfb");
            start_x11_session(server_, scope_);
            if (HasFatalFailure()) return;
        }
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        made_ = std::make_unique<rq_pixel_road::files>(dir_.path(), true);
        ASSERT_TRUE(made_->ok);
        show_ct();
    }
    void TearDown() override {
        modes_test::TearDown();
        scope_.reset();
        server_.reset();
    }

    void build() override { build_one_cell_screen(k_width, k_height); }

    // The CT's frame on the cell's canvas with the image node's record.
    void show_ct() {
        cell_ = cell(0, 0, 0, 0);
        ASSERT_TRUE(cell_);
        image_ = image_of(cell_);
        ASSERT_TRUE(image_);
        norva_ref_ptr<presentation_lut_class> record = image_->get_presentation_lut();
        record->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        record->set_display_response(
            0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
        const int32_t side = rq_pixel_road::k_side;
        std::vector<uint16_t> values(static_cast<size_t>(side) * side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
                values[static_cast<size_t>(y) * side + x] = rq_pixel_road::ct_value(x, y, 0);
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(values.size() * 2));
        std::memcpy(memory->data(), values.data(), values.size() * 2);
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(side, side, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                    side * side * 2, 0, 1.0, 1.0, 0, 0, 0, side,
                                                                    side, 1.0f, 1.0f));
        ASSERT_EQ(cell_->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1), 0);
        ASSERT_EQ(cell_->canvas_of()->canvas_redraw_now(), 0);
    }

    // The cell's point whose main-window place gives the window: the
    // inverse of the pointer's rule over the screen's image area.
    void point_for(int32_t width, int32_t centre, int32_t& x, int32_t& y) {
        int32_t left = 0, top = 0, w = 0, h = 0, cx = 0, cy = 0;
        c_->get_image_area(0, left, top, w, h);
        cell_->get_position(cx, cy);
        x = left + static_cast<int32_t>(w * (width / 4095.0)) - cx;
        y = top + static_cast<int32_t>(h * (1.0 - (centre + 1024) / 4095.0)) - cy;
    }

    // The picture as shown, in the output folder, and checked against
    // dcm2pnm's rendering at the record's window outside the caption: each
    // pixel's palette entry within one of the grey's.
    void expect_like_dcm2pnm(const std::string& name) {
        const presentation_lut_class& record = *image_->get_presentation_lut();
        ASSERT_EQ(cell_->canvas_of()->canvas_redraw_now(), 0);
        settle_x11(display_);
        const port::test::image grab = display_.grab_client(cell_->canvas_of()->m_hWnd);
        const std::string out = folder();
        ASSERT_TRUE(grab.write_png(out + "/" + name + "_" + screen_name() + ".png"));
        if (server_) {
            const std::string shot = out + "/" + name + "_xshot.png";
            port::x11::sync();
            shoot_x11_window(parent_, shot);
            if (HasFatalFailure()) return;
            const port::test::image whole = port::test::image::read_png(shot);
            port::win::POINT at{0, 0};
            port::win::MapWindowPoints(cell_->canvas_of()->m_hWnd, parent_, &at, 1);
            int differ = 0;
            for (int y = 0; y < grab.height(); ++y)
                for (int x = 0; x < grab.width(); ++x) differ += grab.at(x, y) != whole.at(at.x + x, at.y + y);
            EXPECT_EQ(differ, 0) << "the X server's picture of the cell";
        }

        const std::string pgm = dir_.file(name + ".pgm");
        ASSERT_EQ(rq_run("dcm2pnm +Ww " + std::to_string(record.window_center) + " " +
                         std::to_string(record.window_width) + " +op '" + made_->native + "' '" + pgm + "' 2>&1"),
                  0);
        int w = 0, h = 0;
        const std::vector<uint8_t> oracle = lutfx::read_pgm(pgm, w, h);
        ASSERT_EQ(w, rq_pixel_road::k_side);
        port::test::image expected(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t g = oracle[static_cast<size_t>(y) * w + x];
                expected.set(x, y, port::win::RGB(g, g, g));
            }
        ASSERT_TRUE(expected.write_png(out + "/" + name + "_dcm2pnm.png"));

        const port::win::RECT drawn = cell_->canvas_of()->painter().drawn_rect;
        ASSERT_EQ(drawn.right - drawn.left, w);
        ASSERT_EQ(drawn.bottom - drawn.top, h);
        caption_class captions;
        region_rect box;
        if (get_widget_caption_copy(cell_->canvas_of(), captions, WINDOW_LEVEL_CAPTION) == 0)
            captions.get_bounding_box_of_all(box);
        int worst = 0, compared = 0, worst_x = 0, worst_y = 0, off = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int gx = drawn.left + x, gy = drawn.top + y;
                if (gx >= box.x && gx < box.right() && gy >= box.y && gy < box.y + box.height) continue;
                const int d = std::abs(palette_entry(static_cast<int>(grab.at(gx, gy) & 0xFF)) -
                                       palette_entry(oracle[static_cast<size_t>(y) * w + x]));
                if (d > worst) worst = d, worst_x = x, worst_y = y;
                off += d > 1;
                ++compared;
            }
        EXPECT_LE(worst, 1) << name << ": " << off << " pixels differ by more than one entry, the worst at " << worst_x
                             << "," << worst_y << " (dcm2pnm " << int(oracle[static_cast<size_t>(worst_y) * w + worst_x])
                             << ")";
        EXPECT_GT(compared, w * h * 9 / 10) << "the caption box " << box.x << "," << box.y << " " << box.width << "x"
                                            << box.height;
    }
    // A grey cell draws through its back bitmap's palette of 235 greys:
    // grey g is entry 0.9176 g + 11 (as the canvas's picture test has it),
    // so two greys that share a neighbouring entry may lie two apart.
    static int palette_entry(int grey) { return static_cast<int>(0.9176470588235294 * grey + 11.01); }
    std::string folder() const {
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        return kept ? kept : dir_.path();
    }
    // The window caption's text.
    std::string caption() {
        caption_class captions;
        norva_ref_ptr<base_caption_item_class> item;
        if (get_widget_caption_copy(cell_->canvas_of(), captions, WINDOW_LEVEL_CAPTION) != 0 ||
            captions.get_caption(0, item) != 0)
            return "";
        auto* text = dynamic_cast<caption_text_class*>(item.get());
        norva_string_class value;
        float x = 0, y = 0;
        int32_t pos = 0, justify = 0;
        if (text) text->get_text_and_position(value, x, y, pos, justify);
        return value.str();
    }

    rq_temp_dir dir_;
    std::unique_ptr<rq_pixel_road::files> made_;
    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    widget_image_ref cell_;
    image_tree_ref image_;

    void drag_and_accept();
    void drag_and_cancel();
    void replay();
};

class DragTestX11 : public DragTest {
protected:
    bool on_x11() const override { return true; }
};

void DragTest::drag_and_accept() {
    expect_like_dcm2pnm("ct_400_40");
    std::vector<int32_t> toolbars;
    get_controller_hooks().enable_toolbars = [&](int32_t on) {
        toolbars.push_back(on);
        return 0;
    };
    send(image_left_up_message, 256, 256, cell_);
    ASSERT_EQ(c_->get_current_mode(), 3);
    EXPECT_EQ(toolbars, std::vector<int32_t>{0});
    EXPECT_EQ(port::win::GetCapture(), cell_->canvas_of()->m_hWnd);
    EXPECT_EQ(events_log_, (std::vector<std::string>{"events:1192", "events:1172", "events:1221"}));

    int32_t x = 0, y = 0;
    point_for(1000, -200, x, y);
    send(image_mouse_move_message, x, y, cell_);
    point_for(1500, 300, x, y);
    send(image_mouse_move_message, x, y, cell_);
    const presentation_lut_class& record = *image_->get_presentation_lut();
    EXPECT_NEAR(record.window_width, 1500, 10);
    EXPECT_NEAR(record.window_center, 300, 10);
    norva_string_class centre_text, width_text;
    ASSERT_EQ(record.get_data_window_strings(centre_text, width_text), 0);
    EXPECT_EQ(caption(), "W " + width_text.str() + " : L " + centre_text.str());
    const int32_t width = record.window_width, centre = record.window_center;

    events_log_.clear();
    send(image_left_up_message, x, y, cell_);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(std::count(event_words_.begin(), event_words_.end(), "1198 41 63"), 1);
    for (const char* end : {"events:1171", "events:1220"})
        EXPECT_GE(std::count(events_log_.begin(), events_log_.end(), end), 1) << end;
    EXPECT_EQ(std::count(events_log_.begin(), events_log_.end(), "events:1243"), 1);
    EXPECT_EQ(toolbars.back(), 1);
    EXPECT_EQ(image_->get_displayable_image_attributes()->get_window_width(), width);
    EXPECT_EQ(image_->get_displayable_image_attributes()->get_window_center(), centre);
    expect_like_dcm2pnm("ct_dragged");

    // One undo: the header's window again.
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(undo_.can_undo(), 0);
    EXPECT_EQ(image_->get_displayable_image_attributes()->get_window_width(), 400);
    EXPECT_EQ(image_->get_displayable_image_attributes()->get_window_center(), 40);
}

void DragTest::drag_and_cancel() {
    // The pointer goes to the header window's place in the image area and
    // comes back where it was.
    port::afx::CWinApp app("drag test");
    app.m_pMainWnd = port::afx::CWnd::FromHandle(parent_);
    ASSERT_TRUE(port::win::SetCursorPos(300, 200));
    send(image_left_up_message, 256, 256, cell_);
    port::win::POINT at{};
    ASSERT_TRUE(port::win::GetCursorPos(&at));
    int32_t left = 0, top = 0, w = 0, h = 0;
    c_->get_image_area(0, left, top, w, h);
    EXPECT_EQ(at.x, left + static_cast<int32_t>(w * (400.0f / 4095.0f)));
    EXPECT_NE(at.y, 200);
    int32_t x = 0, y = 0;
    point_for(1500, 300, x, y);
    send(image_mouse_move_message, x, y, cell_);
    ASSERT_NE(image_->get_presentation_lut()->window_width, 400);
    send(image_right_up_message, x, y, cell_);
    ASSERT_TRUE(port::win::GetCursorPos(&at));
    EXPECT_EQ(at.x, 300);
    EXPECT_EQ(at.y, 200);
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_EQ(image_->get_presentation_lut()->window_width, 400);
    EXPECT_EQ(image_->get_presentation_lut()->window_center, 40);
    EXPECT_EQ(caption(), "W 400 : L 40");
    expect_like_dcm2pnm("ct_cancelled");
}

// The recorded step's script run over the station's commands: the cell's
// image takes the window and the study is reported; the cell shown again
// (the redisplay after a run is the screen format engine's, a fake here)
// is dcm2pnm's rendering at that window.
void DragTest::replay() {
    wizard_script_commands().clear();
    register_station_script_commands();
    use_controller_display_hooks();
    // No screen format engine here: the run's closing redisplay is a fake.
    get_wizard_display_hooks().refresh_all_screens = [] { return 0; };
    norva_ref_ptr<wizard_master_class> master(new wizard_master_class);
    wl_dialog().register_wizard_actions();
    norva_string_class result;
    int32_t line = 0;
    const int rc = master->run_script("wizutil select_as_context WI,0,0,0,0; wizard window_level {1} 1500 300",
                                      result, RUN_DIRECT, &line, 0);
    EXPECT_EQ(rc, 0) << result.text() << " " << master->get_last_error().text();
    master.release();
    wizard_script_commands().clear();
    reset_wizard_display_hooks();
    EXPECT_EQ(image_->get_presentation_lut()->window_width, 1500);
    EXPECT_EQ(image_->get_presentation_lut()->window_center, 300);
    EXPECT_EQ(std::count(event_words_.begin(), event_words_.end(), "1198 41 63"), 1);
    ASSERT_EQ(the_window_level()->refresh_screen_image(cell_), 0);
    EXPECT_EQ(caption(), "W 1500 : L 300");
    expect_like_dcm2pnm("ct_replayed");
}

// The release that ends a paging drag leaves mode, pointer and window as
// they were; the next click starts the drag as ever.
TEST_P(DragTest, TheReleaseEndingAPagingDragStartsNothing) {
    port::afx::CWinApp app("drag test");
    app.m_pMainWnd = port::afx::CWnd::FromHandle(parent_);
    ASSERT_TRUE(port::win::SetCursorPos(300, 200));
    note_drag_paged();
    send(image_left_up_message, 256, 256, cell_);
    port::win::POINT at{};
    ASSERT_TRUE(port::win::GetCursorPos(&at));
    EXPECT_EQ(at.x, 300);
    EXPECT_EQ(at.y, 200);
    EXPECT_EQ(c_->get_current_mode(), 1);
    EXPECT_NE(port::win::GetCapture(), cell_->canvas_of()->m_hWnd);
    int32_t x = 0, y = 0;
    point_for(1500, 300, x, y);
    send(image_mouse_move_message, x, y, cell_);
    EXPECT_EQ(image_->get_presentation_lut()->window_width, 400);
    EXPECT_EQ(image_->get_presentation_lut()->window_center, 40);
    send(image_left_up_message, 256, 256, cell_);
    EXPECT_EQ(c_->get_current_mode(), 3);
    send(image_right_up_message, 256, 256, cell_);
    app.m_pMainWnd = nullptr;
}

TEST_P(DragTest, TheDraggedWindowIsDcm2pnmsRenderingAndOneUndoPutsItBack) { drag_and_accept(); }
TEST_P(DragTest, TheReplayedStepGivesItsWindow) { replay(); }
TEST_P(DragTest, ARightClickPutsThePictureBack) { drag_and_cancel(); }
TEST_P(DragTestX11, TheDraggedWindowIsDcm2pnmsRenderingAndOneUndoPutsItBack) { drag_and_accept(); }
TEST_P(DragTestX11, ARightClickPutsThePictureBack) { drag_and_cancel(); }

// The tools do not depend on the archive's dialect: one database is enough.
INSTANTIATE_TEST_SUITE_P(Sqlite, DragTest, ::testing::Values("sqlite"));
INSTANTIATE_TEST_SUITE_P(Sqlite, DragTestX11, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
