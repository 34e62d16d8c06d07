// The scout controller over the program's controller, real widgets and the
// navigation tool: a coronal scout on the scout list of a 12-slice axial
// series, the lines in caption slot 2 against the projection computed here
// from the same header values, the handles and the paging they do.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/caption_text.h"
#include "markup/geometry/image_plane.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/tools/navigation/navigation_fixture.h"
#include "tools/scout/scout_controller.h"

namespace scout_test {
typedef ::navigation_test::navigation_test nav_base;
using namespace ::navigation_test;

const char* const k_frame = "1.2.840.99.1";

// The window half's answers, with the scroll hook recorded.
class test_scout : public scout_controller_class {
public:
    int draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice, const image_tree_ref& scout,
                                     NTnorvaImageCanvas* canvas, int32_t cell_index) override {
        return scout_controller_class::draw_scout_intersection_line(screen, slice, scout, canvas, cell_index,
                                                                    multiple_lines_setting);
    }
    using scout_controller_class::draw_scout_intersection_line;
    int set_scroll(int32_t, int32_t count, int32_t position) override {
        scrolls.push_back(std::to_string(count) + " " + std::to_string(position));
        return 0;
    }
    int find_scout_zoom_widget_image(int32_t, int32_t&, widget_image_ref&) override { return -1; }
    std::vector<std::string> scrolls;
};

// The scout: 256 x 256 at 1.5 mm, coronal, its pixel (0, 0) at (-192, 0, 192).
const double k_scout_origin[3] = {-192, 0, 192};
const double k_scout_spacing = 1.5;
// The slices: 128 x 128 at 2.5 mm, axial, pixel (0, 0) at (-160, -160, z).
const double k_slice_spacing = 2.5;
double slice_z(int i) { return -50.0 + 10.0 * i; }

// The scout pixel of a patient point, truncated as the station's integer
// pixels are.
void project(double x, double z, float& column, float& row) {
    column = static_cast<float>(static_cast<int>((x - k_scout_origin[0]) / k_scout_spacing));
    row = static_cast<float>(static_cast<int>((k_scout_origin[2] - z) / k_scout_spacing));
}

class ScoutTest : public nav_base {
protected:
    void SetUp() override {
        nav_base::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        scene(1, 3, {12, 4}, 1, 2);
        axial_ = a_->child_at(0) ? series_tree_ref(dynamic_cast<series_tree_class*>(a_->child_at(0))) : series_tree_ref();
        other_ = series_tree_ref(dynamic_cast<series_tree_class*>(a_->child_at(1)));
        ASSERT_TRUE(axial_ && other_);
        give_planes(axial_, k_frame, "3");
        give_planes(other_, "1.2.840.99.2", "4");
        image_tree_ref scout(image(9000));
        scout->set_attribute(wk::object.sop_instance_uid, "1.9.0");
        scout->set_attribute(wk::object.image_number, "1");
        scout->set_attribute(wk::object_detail.image_position_patient, "-192\\0\\192");
        scout->set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\0\\-1");
        scout->set_attribute(wk::object_detail.frame_of_reference_uid, k_frame);
        scout->set_attribute(wk::object_detail.rows, 256L);
        scout->set_attribute(wk::object_detail.columns, 256L);
        scout->set_attribute(wk::object_detail.pixel_spacing, "1.5\\1.5");
        ASSERT_EQ(axial_->add_scout_image(scout), 0);
        ASSERT_EQ(axial_->get_first_scout_image(scout_), 0);
        sc_ = new test_scout;
        sc_->set_parent_window(0, port::afx::CWnd::FromHandle(parent_));
        sc_->set_scout_window_size(256, 256 + scout_button_bar_height());
        sc_->set_current_scout_image(scout_);
        ASSERT_EQ(sc_->create_widget_objects(1, 0, 0, 256, 256), 0);
        widget_image_ref zoom;
        ASSERT_EQ(sc_->get_scout_widget_image(1, zoom), 0);
        ASSERT_EQ(zoom->create_image_widget(port::afx::CWnd::FromHandle(parent_), 1), 0);
        zoom->set_associated_image(scout_);
        // A frame of the cell's size: a canvas point is the scout pixel.
        frame_ = canvas_fx::grey_ramp(256, 256);
        ASSERT_EQ(frame_.show(*canvas()), 0);
    }
    void TearDown() override {
        sc_.release();
        nav_base::TearDown();
    }
    static void give_planes(const series_tree_ref& s, const char* frame, const char* number) {
        s->set_frame_of_reference_uid(frame);
        s->set_attribute(wk::series.series_number, number);
        image_tree_ref image;
        int i = 0;
        for (int rc = s->get_first_image(image); rc == 0 && image; rc = s->get_next_image(image_tree_ref(image), image), ++i) {
            const std::string z = std::to_string(slice_z(i));
            image->set_attribute(wk::object.sop_instance_uid, (std::string(number) + "." + std::to_string(i)).c_str());
            image->set_attribute(wk::object.image_number, std::to_string(i + 1).c_str());
            image->set_attribute(wk::object_detail.image_position_patient, ("-160\\-160\\" + z).c_str());
            image->set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\1\\0");
            image->set_attribute(wk::object_detail.frame_of_reference_uid, frame);
            image->set_attribute(wk::object_detail.rows, 128L);
            image->set_attribute(wk::object_detail.columns, 128L);
            image->set_attribute(wk::object_detail.pixel_spacing, "2.5\\2.5");
        }
    }
    image_tree_ref slice(int i) {
        image_tree_ref image;
        axial_->get_first_image(image);
        while (i-- > 0) axial_->get_next_image(image_tree_ref(image), image);
        return image;
    }
    NTnorvaImageCanvas* canvas() {
        widget_image_ref zoom;
        sc_->get_scout_widget_image(1, zoom);
        return zoom ? zoom->canvas_of() : nullptr;
    }
    struct slot_items {
        std::vector<std::vector<float>> lines;  // x0 y0 x1 y1 ... per polyline
        std::vector<int> owners;
        std::vector<std::string> texts;
    };
    slot_items slot2() {
        slot_items out;
        caption_class copy;
        // An emptied slot has no list to copy.
        if (get_widget_caption_copy(canvas(), copy, SCOUT_LINE_CAPTION) != 0) return out;
        for (int32_t i = 0; i < copy.get_number_of_captions(); ++i) {
            norva_ref_ptr<base_caption_item_class> item;
            copy.get_caption(i, item);
            if (auto* line = dynamic_cast<caption_polyline_class*>(item.get())) {
                std::vector<float> points;
                for (int32_t k = 0; k < line->get_num_points(); ++k) {
                    float x = 0, y = 0;
                    line->get_point(k, x, y);
                    points.push_back(x);
                    points.push_back(y);
                }
                out.lines.push_back(points);
                out.owners.push_back(line->get_alt_colour());
            } else if (auto* text = dynamic_cast<caption_text_class*>(item.get())) {
                norva_string_class value;
                float x = 0, y = 0;
                int32_t pos = 0, flags = 0;
                text->get_text_and_position(value, x, y, pos, flags);
                out.texts.push_back(value.str());
            }
        }
        return out;
    }
    // The five corners of slice i on the scout, pixel (0, 0) first.
    static std::vector<float> expected_outline(int i) {
        const double x0 = -160, x1 = -160 + 127 * k_slice_spacing;
        const double xs[5] = {x0, x1, x1, x0, x0};
        std::vector<float> out;
        for (double x : xs) {
            float c = 0, r = 0;
            project(x, slice_z(i), c, r);
            out.push_back(c);
            out.push_back(r);
        }
        return out;
    }
    static void expect_outline(const std::vector<float>& got, int i) {
        const std::vector<float> want = expected_outline(i);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 0.01) << "slice " << i << " value " << k;
    }

    series_tree_ref axial_, other_;
    image_tree_ref scout_;
    norva_ref_ptr<test_scout> sc_;
    canvas_fx::frame frame_;
};

TEST_P(ScoutTest, LinesOfEverySliceOfTheFrameWithEveryFifthLabelled) {
    // One slice of the series in another frame of reference: counted, not drawn.
    slice(7)->set_attribute(wk::object_detail.frame_of_reference_uid, "1.2.840.99.3");
    rq_log_capture log;
    ASSERT_EQ(sc_->draw_multiple_scout_lines(0, 1), 0);
    const slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 11u);
    for (int i = 0, n = 0; i < 12; ++i) {
        if (i == 7) continue;
        expect_outline(got.lines[n++], i);
    }
    EXPECT_EQ(got.texts, (std::vector<std::string>{"3-5", "3-10"}));
    EXPECT_EQ(sc_->get_intersected_scout_images().size(), 12u);
    EXPECT_TRUE(log.contains("frame of reference uid's don't match"));
}

TEST_P(ScoutTest, TheSelectedSliceIsMarkedAndAlwaysLabelled) {
    sc_->multiple_lines_setting = 1;
    ASSERT_EQ(sc_->draw_scout_intersection_line(0, slice(2), scout_, canvas(), 1), 0);
    slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 12u);
    // The selected slice's line comes last, owner 0; the others owner 1.
    expect_outline(got.lines.back(), 2);
    EXPECT_EQ(got.owners.back(), 0);
    for (size_t i = 0; i + 1 < got.owners.size(); ++i) EXPECT_EQ(got.owners[i], 1);
    EXPECT_EQ(got.texts, (std::vector<std::string>{"3-5", "3-10", "3-3"}));
    EXPECT_EQ(sc_->get_intersected_scout_images().size(), 12u);

    // One line: the navigation image's alone; without one, none and a line.
    sc_->set_navigation_image(slice(4));
    ASSERT_EQ(sc_->draw_multiple_scout_lines(0, 0), 0);
    got = slot2();
    ASSERT_EQ(got.lines.size(), 1u);
    expect_outline(got.lines[0], 4);
    EXPECT_EQ(got.texts, (std::vector<std::string>{"3-5"}));
    sc_->set_navigation_image(image_tree_ref());
    rq_log_capture log;
    ASSERT_EQ(sc_->draw_multiple_scout_lines(0, 0), 0);
    EXPECT_TRUE(slot2().lines.empty());
    EXPECT_TRUE(log.contains("current image is null, don't draw line"));
}

TEST_P(ScoutTest, UninitialisedAndMissingPlanes) {
    norva_ref_ptr<image_plane_class> plane;
    ASSERT_EQ(slice(0)->get_image_plane_class(plane), 0);
    plane->reset();
    EXPECT_EQ(sc_->inscribe_scout_intersection_line(slice(0), scout_, canvas(), 1, 1, 0, 0), SCOUT_LINE_INVALID_PLANE);
    EXPECT_EQ(sc_->merge_scout_intersection_line(slice(0), scout_, canvas(), 1, 1, 1, 0, 0), SCOUT_LINE_INVALID_PLANE);
    EXPECT_EQ(sc_->inscribe_scout_intersection_line(image_tree_ref(), scout_, canvas(), 1, 1, 0, 0), 0);
    // Another frame: nothing drawn, 0.
    image_tree_ref elsewhere;
    other_->get_first_image(elsewhere);
    EXPECT_EQ(sc_->merge_scout_intersection_line(elsewhere, scout_, canvas(), 1, 1, 1, 0, 0), 0);
    // The walk goes on past the uninitialised slice.
    ASSERT_EQ(sc_->intersect_scout(0, scout_, canvas(), 1), 0);
    EXPECT_EQ(slot2().lines.size(), 11u);
    EXPECT_EQ(sc_->intersect_scout(0, image_tree_ref(), canvas(), 1), -1);
}

TEST_P(ScoutTest, AClickedImageWithoutScoutsFails) {
    rq_log_capture log;
    EXPECT_EQ(sc_->perform_scout_select(0, cell(0, 0, 1, 0), 0, 1), -1);
    EXPECT_TRUE(log.contains("could not get_first_scout_image"));
    // The clicked slice of the scout's series draws its line on cell 1.
    sc_->multiple_lines_setting = 0;
    ASSERT_EQ(sc_->perform_scout_select(0, cell(0, 0, 0, 1), 0, 1), 0);
    const slot_items got = slot2();
    ASSERT_EQ(got.lines.size(), 1u);
    expect_outline(got.lines[0], 1);
    EXPECT_EQ(sc_->get_navigation_image().get(), slice(1).get());
}

TEST_P(ScoutTest, HandlesAtPixelZeroAndTheNearestWins) {
    ASSERT_EQ(sc_->setup_navigation(0, 0), 0);
    const std::vector<scout_handle_record>& handles = sc_->get_handles();
    ASSERT_EQ(handles.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        float c = 0, r = 0;
        project(-160, slice_z(i), c, r);
        EXPECT_EQ(handles[i].x, static_cast<int32_t>(c));
        EXPECT_EQ(handles[i].y, static_cast<int32_t>(r));
        EXPECT_EQ(handles[i].image.get(), slice(i).get());
    }
    // Far to the right of slice 4's handle, and far below every handle.
    struct click {
        int32_t x, y;
        int slice;
    } const clicks[] = {{250, handles[4].y, 4}, {handles[0].x, 255, 0}, {0, 0, 11}};
    for (const click& k : clicks) {
        image_tree_ref found;
        ASSERT_EQ(sc_->find_closest_handle(0, k.x, k.y, found), 0);
        EXPECT_EQ(found.get(), slice(k.slice).get()) << k.x << "," << k.y;
    }
    // Coincident handles: the first met wins.
    sc_->clear_handles();
    sc_->add_handle(10, 10, slice(3));
    sc_->add_handle(10, 10, slice(8));
    image_tree_ref found;
    ASSERT_EQ(sc_->find_closest_handle(0, 40, 40, found), 0);
    EXPECT_EQ(found.get(), slice(3).get());
    sc_->clear_handles();
    rq_log_capture log;
    EXPECT_EQ(sc_->find_closest_handle(0, 40, 40, found), -1);
    EXPECT_TRUE(log.contains("closest image not found"));
}

TEST_P(ScoutTest, NavigationPagesTheSeriesAndSelectsTheSliceCell) {
    ASSERT_EQ(sc_->setup_navigation(0, 0), 0);
    const std::vector<scout_handle_record> handles = sc_->get_handles();
    // A click at slice 7's handle: the series cell pages to it, its cell selected.
    ASSERT_EQ(sc_->perform_scout_navigation(0, handles[7].x, handles[7].y), 0);
    EXPECT_EQ(at(series_cell(0)), 7);
    widget_image_ref selected;
    sc_->get_navigated_cell(selected);
    ASSERT_TRUE(selected);
    image_tree_ref shown;
    selected->get_associated_image(shown);
    EXPECT_EQ(shown.get(), slice(7).get());
    // The wheel: on to 8; at the last handle it stays and pages again.
    ASSERT_EQ(sc_->perform_mouse_wheel_navigation(0, 120), 0);
    EXPECT_EQ(sc_->get_navigation_image().get(), slice(8).get());
    sc_->set_navigation_image(slice(11));
    ASSERT_EQ(sc_->perform_mouse_wheel_navigation(0, 120), 0);
    EXPECT_EQ(sc_->get_navigation_image().get(), slice(11).get());
    // A wheel step onto a scout image pages nothing.
    sc_->add_handle(0, 0, scout_);
    put(series_cell(0), 0);
    ASSERT_EQ(sc_->perform_mouse_wheel_navigation(0, 120), 0);
    EXPECT_EQ(sc_->get_navigation_image().get(), scout_.get());
    EXPECT_EQ(at(series_cell(0)), 0);
    // Dropping the highlight deselects the cell.
    ASSERT_EQ(sc_->clean_up_highlighting(), 0);
    sc_->get_navigated_cell(selected);
    EXPECT_FALSE(selected);
}

TEST_P(ScoutTest, NavigationFailures) {
    rq_log_capture log;
    // No handles: no first image.
    EXPECT_EQ(sc_->perform_scout_navigation(0), -1);
    EXPECT_TRUE(log.contains("could not set first image"));
    // A slice of a series no cell shows: its line first, then the failure.
    series_tree_ref hidden(series(799, "CT", 1));
    give_planes(hidden, k_frame, "9");
    image_tree_ref lone;
    hidden->get_first_image(lone);
    log.clear();
    EXPECT_EQ(sc_->perform_scout_navigation(0, lone), -1);
    EXPECT_TRUE(log.contains("could not find valid series"));
    EXPECT_EQ(slot2().lines.size(), 1u);
}

TEST_P(ScoutTest, SteppingThroughOneScout) {
    rq_log_capture log;
    EXPECT_EQ(sc_->next_scout(0), -1);
    EXPECT_EQ(sc_->prev_scout(0), -1);
    EXPECT_TRUE(log.contains("could not get next scout image"));
    EXPECT_TRUE(log.contains("could not get previous scout image"));
    EXPECT_EQ(sc_->get_current_scout_image().get(), scout_.get());
    // The scroll value of the current scout: nothing to do.
    EXPECT_EQ(sc_->drag_scout(0, 0), 0);
    EXPECT_EQ(sc_->drag_scout(0, 1), -1);
    EXPECT_EQ(sc_->get_current_scout_image().get(), scout_.get());
    EXPECT_TRUE(sc_->scrolls.empty());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ScoutTest, ::testing::Values("sqlite"));

TEST(ScoutLayout, FirstScreenOfTheSlot) {
    struct row {
        int32_t mode, screen, first;
    } const rows[] = {{0, 0, 0}, {0, 3, 3}, {1, 2, 2}, {1, 3, 2}, {2, 3, 0}, {2, 0, 0}};
    for (const row& r : rows) EXPECT_EQ(layout_count_for_mode(r.mode, r.screen), r.first) << r.mode << " " << r.screen;
}

}  // namespace scout_test
