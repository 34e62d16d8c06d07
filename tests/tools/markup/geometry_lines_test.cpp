// The geometry operations over the controller's screens of real widgets
// and the program's undo controller (collimation, smooth rotation, turns,
// the reset), and the cross-reference lines drawn into caption overlay 2
// of real cells from the image planes of axial and sagittal stacks.
#include <string>
#include <vector>

#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/intersection_line.h"
#include "display/controller/undo_redo_controller.h"
#include "markup/captions/caption_polyline.h"
#include "study/displayable_image.h"
#include "study/study_seams.h"
#include "tests/display/controller/screens_fixture.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/support/log_capture.h"
#include "tools/markup/geometry_base.h"

namespace controller_test {
namespace {

class GeometryLinesTest : public screens_test {
protected:
    void SetUp() override {
        install_geometry_base();
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        study_get_services().undo = &undo_;
        the_undo_controller() = &undo_;
        the_image_controller() = c_.get();
        build_scene(STUDY_MODE_ONE_SCREEN);
        events_.reset(new seam_test::recorder("events", &events_log_, {update_save_state_message}));
        ASSERT_TRUE(events_->make());
        ASSERT_EQ(events_->register_with_router(), 0);
        events_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string text = std::to_string(m);
            for (int i = 0; i < count; ++i) text += " " + std::to_string(words[i]);
            saves_.push_back(text);
        };
        geometry_ = the_geometry_base();
        ASSERT_NE(geometry_, nullptr);
    }
    void TearDown() override {
        events_.reset();
        the_image_controller() = nullptr;
        the_undo_controller() = nullptr;
        study_get_services().undo = nullptr;
        screens_test::TearDown();
    }
    series_image_list images_of(const study_tree_ref& study, int32_t series_position) {
        series_tree_ref series;
        study->get_series_by_position(series, series_position);
        series_image_list out;
        for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
            image_tree_ref image;
            series->get_image_by_position(image, i);
            out.push_back(image);
        }
        return out;
    }
    static norva_ref_ptr<image_plane_class> plane_of(const image_tree_ref& image) {
        norva_ref_ptr<image_plane_class> plane;
        image->get_image_plane_class(plane);
        return plane;
    }
    static image_tree_ref image_of(const widget_image_ref& cell) {
        image_tree_ref image;
        cell->get_associated_image(image);
        return image;
    }
    // Overlay 2's polylines as "x0,y0 x1,y1 alt".
    static std::vector<std::string> overlay_2(const widget_image_ref& cell) {
        norva_ref_ptr<NTnorvaImageCanvas> canvas;
        cell->get_image_display_widget(canvas);
        caption_class copy;
        get_widget_caption_copy(canvas.get(), copy, 2);
        std::vector<std::string> out;
        for (int32_t i = 0; i < copy.get_number_of_captions(); ++i) {
            norva_ref_ptr<base_caption_item_class> item;
            copy.get_caption(i, item);
            auto* line = dynamic_cast<caption_polyline_class*>(item.get());
            if (!line) {
                out.push_back("other");
                continue;
            }
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            line->get_point(0, x0, y0);
            line->get_point(1, x1, y1);
            out.push_back(text(x0, y0, x1, y1) + " " + std::to_string(line->get_num_points()) + " alt " +
                          std::to_string(line->get_alt_colour()));
        }
        return out;
    }
    static std::string text(double x0, double y0, double x1, double y1) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%.1f,%.1f %.1f,%.1f", x0, y0, x1, y1);
        return buffer;
    }
    static std::string text(const clipped_line_class& l, int32_t alt) {
        return text(static_cast<float>(l.x0), static_cast<float>(l.y0), static_cast<float>(l.x1),
                    static_cast<float>(l.y1)) +
               " 2 alt " + std::to_string(alt);
    }
    int count(const std::string& what) const { return static_cast<int>(std::count(saves_.begin(), saves_.end(), what)); }

    rq_all_rights rights_;
    undo_redo_controller_class undo_;
    geometry_base_class* geometry_ = nullptr;
    std::unique_ptr<seam_test::recorder> events_;
    std::vector<std::string> events_log_, saves_;
};

// Collimation and smooth rotation: one undo action over all images, the
// study reported with its kind; the angles as single-precision sums.
TEST_P(GeometryLinesTest, CollimationAndSmoothRotationAreOneUndoActionEachAndReportTheStudy) {
    series_image_list three = images_of(a_, 1);
    ASSERT_EQ(three.size(), 3u);
    widget_list cells;
    ASSERT_EQ(geometry_->perform_collimate(0, cells, three, 1, 2, 30, 40, 0.0f), 0);
    ASSERT_EQ(geometry_->perform_collimate(0, cells, three, 5, 6, 50, 60, 10.0f), 0);
    int32_t x1, y1, x2, y2;
    float angle;
    for (const image_tree_ref& image : three) {
        image->get_collimation(x1, y1, x2, y2, angle);
        EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2, static_cast<int32_t>(angle)}),
                  std::vector<int32_t>({5, 6, 50, 60, 10}));
        EXPECT_EQ(image->get_collimation_mode(), 1);
    }
    ASSERT_EQ(undo_.undo(), 0);
    for (const image_tree_ref& image : three) {
        image->get_collimation(x1, y1, x2, y2, angle);
        EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({1, 2, 30, 40}));
    }
    EXPECT_EQ(count("1198 41 65"), 2);

    // A negative corner is logged and used as given.
    rq_log_capture cap;
    ASSERT_EQ(geometry_->perform_collimate(0, cells, three, -3, 2, 30, 40, 0.0f), 0);
    EXPECT_TRUE(cap.contains("perform_collimate:appears you have a negative collimation coordinate"));
    three[0]->get_collimation(x1, y1, x2, y2, angle);
    EXPECT_EQ(x1, -3);
    // An empty list reads no first image: the study cannot be had.
    EXPECT_EQ(geometry_->perform_collimate(0, cells, series_image_list(), 1, 1, 2, 2, 0.0f), -1);
    EXPECT_TRUE(cap.contains(": trying to do collimation, no images given though."));
    EXPECT_TRUE(cap.contains(": couldn't grab study ref from qdz image "));
    EXPECT_EQ(geometry_->perform_smooth_rotation(0, cells, series_image_list(), 5.0f), -1);

    const struct {
        float start, add, angle;
        int on;
    } turns[] = {{30, 20, 50, 1}, {0, 0.5f, 0, 0}, {350, 20, 370, 1}, {0, -40, -40, 1}, {10, -10.5f, 0, 0}};
    for (const auto& t : turns) {
        image_tree_ref image = three[0];
        image->set_smooth_rotation_angle(t.start, 1);
        const size_t saves = saves_.size();
        ASSERT_EQ(geometry_->perform_smooth_rotation(0, cells, {image}, t.add), 0);
        EXPECT_FLOAT_EQ(image->get_smooth_rotation_angle(), t.angle) << t.start << " + " << t.add;
        EXPECT_EQ(image->is_smooth_rotated(), t.on) << t.start << " + " << t.add;
        EXPECT_EQ(saves_.size(), saves + 1);
        // The wizard step's own call: the same sum, nothing shown or told.
        image->set_smooth_rotation_angle(t.start, 1);
        ASSERT_EQ(geometry_->add_smooth_rotation({image}, t.add), 0);
        EXPECT_FLOAT_EQ(image->get_smooth_rotation_angle(), t.angle) << t.start << " + " << t.add;
        EXPECT_EQ(image->is_smooth_rotated(), t.on) << t.start << " + " << t.add;
        EXPECT_EQ(saves_.size(), saves + 1);
    }
    EXPECT_EQ(count("1198 41 64"), 5);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_FLOAT_EQ(three[0]->get_smooth_rotation_angle(), 10.0f);
}

// Turns: one undo action over all images, no report; the reset brings the
// stored state back without an action of its own and drops displayables.
TEST_P(GeometryLinesTest, TurnsAreOneUndoActionAndTheResetRestoresTheStoredGeometry) {
    series_image_list six = images_of(a_, 0);
    widget_list cells;
    ASSERT_EQ(c_->gather_all_widget_images(0, cells, 0), 0);
    const size_t displays = c_->displays.size();
    ASSERT_EQ(geometry_->perform_geometry(0, cells, six, 1), 0);
    ASSERT_EQ(geometry_->perform_geometry(0, cells, six, 4), 0);
    for (const image_tree_ref& image : six) EXPECT_EQ(image->get_rotation(), 7);
    EXPECT_EQ(c_->displays.size(), displays + 2);
    ASSERT_EQ(undo_.undo(), 0);
    for (const image_tree_ref& image : six) EXPECT_EQ(image->get_rotation(), 1);
    EXPECT_TRUE(saves_.empty());
    rq_log_capture cap;
    widget_list none;
    EXPECT_EQ(geometry_->perform_geometry(0, none, series_image_list(), 2), 0);
    EXPECT_TRUE(cap.contains("perform_geometry: trying to do geometry, no images given though."));

    EXPECT_EQ(geometry_->perform_geometry_reset(series_image_list()), -1);
    image_tree_ref image = six[0];
    image->set_smooth_rotation_angle(25.0f, 1);
    ASSERT_EQ(image->add_child_to_tail(base_tree_ref(new displayable_image_class(0))), 0);
    undo_.begin_action();
    ASSERT_EQ(geometry_->perform_geometry_reset({image}), 0);
    undo_.end_action();
    EXPECT_EQ(image->get_rotation(), image->get_original_geometry());
    EXPECT_EQ(image->is_smooth_rotated(), 0);
    EXPECT_EQ(image->get_number_of_children(), 0);
    // Its entries joined the caller's action: one undo turns it back.
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(image->get_rotation(), 1);
    EXPECT_FLOAT_EQ(image->get_smooth_rotation_angle(), 25.0f);
}

// Lines of the other plane's slab on a cell, in overlay 2: the centre
// alone or the two edges, from the planes' own geometry.
TEST_P(GeometryLinesTest, LinesGoToOverlay2AsThePlanesGiveThem) {
    series_tree_ref axial, sagittal;
    a_->get_series_by_position(axial, 0);
    b_->get_series_by_position(sagittal, 0);
    give_planes(axial, true, 0, 5, "1.9.1");
    give_planes(sagittal, false, -25, 10, "1.9.1", "4");
    give_planes(b1_, false, 0, 10, "1.9.1", "0");
    const widget_image_ref on = cell(0, 0, 0, 0);
    const norva_ref_ptr<image_plane_class> mine = plane_of(image_of(on));
    const image_tree_ref other = images_of(b_, 0)[2];
    norva_ref_ptr<clipped_line_class> edge, centre, far_edge;
    ASSERT_EQ(mine->intersection_lines(*plane_of(other), edge, centre, far_edge), 0);
    intersection_line_class lines;
    int32_t drawn = -1;

    ASSERT_EQ(lines.create_intersection_lines(plane_of(other), on, 0, 1, 1, drawn), 0);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(overlay_2(on), std::vector<std::string>({text(*centre, 1)}));
    // The edges are added to it, the centre not among them.
    ASSERT_EQ(lines.create_intersection_lines(plane_of(other), on, 0, 0, 0, drawn), 0);
    EXPECT_EQ(overlay_2(on), std::vector<std::string>({text(*centre, 1), text(*edge, 0), text(*far_edge, 0)}));
    EXPECT_NE(text(*edge, 0), text(*centre, 0));
    // A slab of thickness 0: its edges coincide.
    const image_tree_ref thin = images_of(b_, 1)[0];
    ASSERT_EQ(mine->intersection_lines(*plane_of(thin), edge, centre, far_edge), 0);
    ASSERT_EQ(cursor_mode_class::remove_line_intersection_captions({on}), 0);
    ASSERT_EQ(lines.create_intersection_lines(plane_of(thin), on, 0, 0, 1, drawn), 0);
    EXPECT_EQ(overlay_2(on), std::vector<std::string>({text(*edge, 1), text(*edge, 1)}));

    // Nothing crosses: parallel planes, another frame of reference, a cell
    // without an image; 0 and nothing drawn, no error.
    ASSERT_EQ(cursor_mode_class::remove_line_intersection_captions({on}), 0);
    give_planes(b1_, false, 0, 10, "1.9.2");
    rq_log_capture cap;
    for (const image_tree_ref& source : {images_of(a_, 0)[3], images_of(b_, 1)[0]}) {
        drawn = -1;
        EXPECT_EQ(lines.create_intersection_lines(plane_of(source), on, 0, 1, 1, drawn), 0);
        EXPECT_EQ(drawn, 0);
    }
    EXPECT_TRUE(overlay_2(on).empty());
    on->set_associated_image(image_tree_ref());
    EXPECT_EQ(lines.create_intersection_lines(plane_of(other), on, 0, 1, 1, drawn), 0);
    EXPECT_EQ(drawn, 0);
    EXPECT_FALSE(cap.contains("ERROR")) << cap.text();

    // select_initialized_planes appends and keeps what out held.
    norva_list_class planes, out;
    norva_ref_ptr<image_plane_class> blank(new image_plane_class);
    norva_ref_list_push_back(out, mine.get());
    norva_ref_list_push_back(planes, blank.get());
    norva_ref_list_push_back(planes, plane_of(other).get());
    EXPECT_EQ(lines.select_initialized_planes(planes, out), 0);
    EXPECT_EQ(out.count(), 2);
    EXPECT_EQ(norva_ref_list_element<image_plane_class>(out.last()), plane_of(other).get());
    norva_ref_list_clear<image_plane_class>(planes);
    norva_ref_list_clear<image_plane_class>(out);
}

// The removal stops at the first cell without a canvas.
TEST_P(GeometryLinesTest, RemovalStopsAtTheFirstCellWithoutACanvas) {
    series_tree_ref axial, sagittal;
    a_->get_series_by_position(axial, 0);
    b_->get_series_by_position(sagittal, 0);
    give_planes(axial, true, 0, 5, "1.9.1");
    give_planes(sagittal, false, -25, 10, "1.9.1");
    const widget_image_ref first = cell(0, 0, 0, 0), third = cell(0, 0, 0, 2);
    intersection_line_class lines;
    const norva_ref_ptr<image_plane_class> other = plane_of(images_of(b_, 0)[2]);
    int32_t drawn = 0;
    for (const widget_image_ref& c : {first, third}) {
        ASSERT_EQ(lines.create_intersection_lines(other, c, 0, 1, 1, drawn), 0);
        ASSERT_EQ(drawn, 1);
    }
    // The second entry is no image cell: it has no canvas.
    rq_log_capture cap;
    EXPECT_EQ(cursor_mode_class::remove_line_intersection_captions(
                  {first, widget_base_ref(series_widget(0, 0, 0).get()), third}),
              -1);
    EXPECT_TRUE(cap.contains("cursor_mode_class::remove_line_intersection_captions: could not get image display widget"));
    EXPECT_TRUE(overlay_2(first).empty());
    EXPECT_EQ(overlay_2(third).size(), 1u);
    EXPECT_EQ(lines.create_intersection_lines(other, widget_image_ref(), 0, 1, 1, drawn), -1);
    EXPECT_EQ(drawn, 0);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, GeometryLinesTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace controller_test
