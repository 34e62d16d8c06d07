// The controller's cell set-up over a file of synthetic pixels: the cell's
// canvas, painted at stored size, shows the frame at the header's window,
// and a true size without a calibration switches the screen's format.
#include <tuple>
#include <utility>

#include "display/controller/image_cell_setup_request.h"
#include "display/controller/interface_controller.h"
#include "shell/seam/display_station.h"
#include "tests/display/widgets/cell_setup_fixture.h"

namespace cell_test {
namespace {

class ControllerCellTest : public cell_setup_test {
protected:
    void TearDown() override {
        controller_.reset();
        model_.reset();
        get_controller_factories() = controller_factories();
        get_controller_companions() = controller_companions();
        set_station_screen_formats(nullptr);
        cell_setup_test::TearDown();
    }
    // The image's cell in a 200 x 160 canvas at stored size, set up by the
    // controller and painted.
    void show_at_stored_size(const image_values& s, int32_t object_ref) {
        model_ = std::make_unique<model>(write_image(dir_.path(), "ct", s), s, object_ref);
        make_cell(*model_, 200, 160, SCREEN_FORMAT_KIND_PIXEL);
        controller_.reset(new interface_controller_class);
        set_up_again();
    }
    // The cell set up by the controller again and painted.
    void set_up_again() {
        widget_list cells;
        cells.push_back(cell_);
        ASSERT_EQ(controller_->display_image_widgets(nullptr, 4.0f, cells, 0, 0, 0, 0), 0);
        EXPECT_TRUE(display_->display.settle());
    }
    std::unique_ptr<model> model_;
    std::unique_ptr<interface_controller_class> controller_;
};

// The grey of a stored value under window 40 / 400 after rescale -1024.
int expected_grey(int32_t stored) {
    const double hu = stored - 1024.0, low = 40.0 - 200.0;
    const double g = (hu - low) / 400.0 * 255.0;
    return g < 0 ? 0 : g > 255 ? 255 : static_cast<int>(g + 0.5);
}

// The pixels of the frame at stored size in the middle of the 200 x 160
// canvas within one grey of the window's, and those lit.
std::pair<int, int> near_and_lit(const port::test::image& shot, const image_values& s) {
    const int left = (200 - s.columns) / 2, top = (160 - s.rows) / 2;
    int near = 0, lit = 0;
    for (int y = 0; y < s.rows; ++y)
        for (int x = 0; x < s.columns; ++x) {
            const int grey = static_cast<int>(shot.at(left + x, top + y) & 0xFF);
            if (std::abs(grey - expected_grey(s.value(x, y, 0))) <= 1) ++near;
            if (grey > 0) ++lit;
        }
    return {near, lit};
}

// Also after the canvas painted empty before the set-up came, as when a
// patient changes while the window shows: the set-up leaves the canvas to
// be painted again.
TEST_P(ControllerCellTest, a_cell_at_stored_size_paints_its_frame_at_the_header_window) {
    image_values s;
    show_at_stored_size(s, 8811);
    if (HasFatalFailure()) return;
    const port::test::image shot = display_->display.grab_window(cell_->canvas_of()->m_hWnd);
    ASSERT_EQ(shot.width(), 200);
    auto [near, lit] = near_and_lit(shot, s);
    EXPECT_GT(lit, 0) << "the canvas shows nothing";
    EXPECT_GE(near, s.columns * s.rows * 9 / 10);
    if (const char* folder = std::getenv("RQ_TEST_PICTURES"))
        shot.write_png(std::string(folder) + "/controller-cell-stored-size.png");

    cell_->canvas_of()->canvas_clear(1);
    set_up_again();
    std::tie(near, lit) = near_and_lit(display_->display.grab_window(cell_->canvas_of()->m_hWnd), s);
    EXPECT_GT(lit, 0) << "the canvas still shows its empty paint";
    EXPECT_GE(near, s.columns * s.rows * 9 / 10);
}

// The value under a point of a CT cell at stored size is the stored pixel
// there through the rescale, in Hounsfield units; off the image there is none.
TEST_P(ControllerCellTest, the_true_pixel_value_is_the_stored_pixel_under_the_point_in_hounsfield_units) {
    image_values s;
    s.intercept = "-1000";
    show_at_stored_size(s, 8812);
    if (HasFatalFailure()) return;
    const int left = (200 - s.columns) / 2, top = (160 - s.rows) / 2;
    const std::pair<int, int> pixels[] = {{0, 0}, {10, 5}, {63, 47}};
    for (const auto& p : pixels) {
        int32_t value = 0;
        norva_string_class unit;
        ASSERT_EQ(controller_->get_true_pixel_value(left + p.first, top + p.second, cell_, value, unit), 0);
        EXPECT_EQ(value, s.value(p.first, p.second, 0) - 1000) << p.first << ", " << p.second;
        EXPECT_STREQ(unit.text(), "HU");
    }
    int32_t value = 0;
    norva_string_class unit;
    EXPECT_EQ(controller_->get_true_pixel_value(left - 3, top, cell_, value, unit), -1);
    EXPECT_EQ(controller_->get_true_pixel_value(left, top + s.rows, cell_, value, unit), -1);
    EXPECT_EQ(controller_->get_true_pixel_value(left, top, widget_image_ref(), value, unit), -1);
}

// A request made ahead for a cell, as cine reads ahead, is the one the
// cell's set-up then uses: its frame, fetched before the cell asks, shows.
TEST_P(ControllerCellTest, a_request_made_ahead_for_the_cell_is_the_one_its_set_up_shows) {
    image_values s;
    model_ = std::make_unique<model>(write_image(dir_.path(), "ct", s), s, 8813);
    make_cell(*model_, 200, 160, SCREEN_FORMAT_KIND_PIXEL);
    controller_.reset(new interface_controller_class);
    struct installed {
        explicit installed(image_controller_class* c) { the_image_controller() = c; }
        ~installed() { the_image_controller() = nullptr; }
    } as_the_controller(controller_.get());
    image_cell_setup_request ahead(cell_, 200, 160, model_->displayable, IMAGE_CELL_SETUP_READ_AHEAD, 0, 0,
                                   norva_ref_ptr<shown_markup_filter_base_class>(), 0, 0, 1, 0);
    norva_ref_ptr<ip_image_server_request_class> request;
    ASSERT_EQ(ahead.build_image_server_request(request), 0);
    ASSERT_TRUE(request);
    EXPECT_EQ(request.get(), model_->displayable->request.get());
    ASSERT_EQ(controller_->get_image_server().fetch_now(request.get()), 0);
    EXPECT_TRUE(request->returned_data) << "no frame fetched ahead";
    set_up_again();
    EXPECT_EQ(model_->displayable->request.get(), request.get()) << "the set-up made a request of its own";
    auto [near, lit] = near_and_lit(display_->display.grab_window(cell_->canvas_of()->m_hWnd), s);
    EXPECT_GT(lit, 0);
    EXPECT_GE(near, s.columns * s.rows * 9 / 10);
    // Without a displayable there is nothing to ask for.
    image_cell_setup_request none(cell_, 200, 160, norva_ref_ptr<displayable_image_class>(),
                                  IMAGE_CELL_SETUP_READ_AHEAD, 0, 0, norva_ref_ptr<shown_markup_filter_base_class>(), 0,
                                  0, 1, 0);
    EXPECT_EQ(none.build_image_server_request(request), -1);
    EXPECT_FALSE(request);
}

INSTANTIATE_TEST_SUITE_P(Databases, ControllerCellTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace cell_test
