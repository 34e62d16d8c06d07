// The scout controller over the program's controller, real widgets and the
// navigation tool: a coronal scout on the scout list of a 12-slice axial
// series beside a 4-slice series of another frame of reference, the zoom
// cell's canvas showing a frame of the scout's size, and the projection of
// the slices computed here from the same header values.
#pragma once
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
// The class bears its namespace's name, so the alias is spelled from the global scope; once the
// using directive below is in force, a bare navigation_test would be ambiguous.
typedef ::navigation_test::navigation_test nav_base;
using namespace ::navigation_test;

// Shared by the scout and the axial slices. A line is drawn just for slices in the scout's frame,
// so the second series gets another uid.
constexpr const char* k_frame = "1.2.840.99.1";

// The window half's answers, with the scroll hook recorded.
class test_scout : public scout_controller_class {
public:
    // This overload has no multi-line argument, so it hands on multiple_lines_setting: a test
    // picks one line or all of them by setting that field. The using declaration below keeps the
    // base's longer overload visible, which this override would otherwise hide.
    int draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice, const image_tree_ref& scout,
                                     NTnorvaImageCanvas* canvas, int32_t cell_index) override {
        return scout_controller_class::draw_scout_intersection_line(screen, slice, scout, canvas, cell_index,
                                                                    multiple_lines_setting);
    }
    using scout_controller_class::draw_scout_intersection_line;
    // Keeps "count position" for each call and reports success, so a test can also prove that no
    // scrolling took place.
    int set_scroll(int32_t, int32_t count, int32_t position) override {
        scrolls.push_back(std::to_string(count) + " " + std::to_string(position));
        return 0;
    }
    // Answers that no cell was found and leaves both out parameters as they were.
    int find_scout_zoom_widget_image(int32_t, int32_t&, widget_image_ref&) override { return -1; }
    std::vector<std::string> scrolls;
};

// The scout: 256 x 256 at 1.5 mm, coronal, its pixel (0, 0) at (-192, 0, 192).
const double k_scout_origin[3] = {-192, 0, 192};
// SetUp writes the same origin and spacing into the scout's header as strings; change both
// together, or the expected pixels no longer match the drawn ones.
const double k_scout_spacing = 1.5;
// The slices: 128 x 128 at 2.5 mm, axial, pixel (0, 0) at (-160, -160, z).
const double k_slice_spacing = 2.5;
// Slices 0 to 11 run from z = -50 to z = 60, which is scout row 161 up to row 88, so a higher
// index lies higher on the scout.
inline double slice_z(int i) { return -50.0 + 10.0 * i; }

// The scout pixel of a patient point, truncated as the station's integer
// pixels are.
inline void project(double x, double z, float& column, float& row) {
    // y plays no part, as the scout looks along it. x = -160 gives 32 / 1.5 = 21.33, so column 21.
    // The cast cuts toward zero, which equals rounding down only while the point is not left of or
    // above the scout's origin.
    column = static_cast<float>(static_cast<int>((x - k_scout_origin[0]) / k_scout_spacing));
    row = static_cast<float>(static_cast<int>((k_scout_origin[2] - z) / k_scout_spacing));
}

// Tests call the controller, read the drawn captions back through slot2 and compare them with
// expected_outline, which works from the constants above and never asks the controller.
class ScoutTest : public nav_base {
protected:
    void SetUp() override {
        nav_base::SetUp();
        // A fatal failure or skip in the base only returns from the base's SetUp, so it has to be
        // checked here before the scene is built on it.
        if (IsSkipped() || HasFatalFailure()) return;
        scene(1, 3, {12, 4}, 1, 2);
        axial_ = a_->child_at(0) ? series_tree_ref(dynamic_cast<series_tree_class*>(a_->child_at(0))) : series_tree_ref();
        other_ = series_tree_ref(dynamic_cast<series_tree_class*>(a_->child_at(1)));
        ASSERT_TRUE(axial_ && other_);
        // "3" becomes the series number, the first half of labels such as "3-5".
        give_planes(axial_, k_frame, "3");
        give_planes(other_, "1.2.840.99.2", "4");
        image_tree_ref scout(image(9000));
        scout->set_attribute(wk::object.sop_instance_uid, "1.9.0");
        scout->set_attribute(wk::object.image_number, "1");
        scout->set_attribute(wk::object_detail.image_position_patient, "-192\\0\\192");
        // Rows run along +x and columns along -z, which is why project subtracts z from the
        // origin.
        scout->set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\0\\-1");
        scout->set_attribute(wk::object_detail.frame_of_reference_uid, k_frame);
        scout->set_attribute(wk::object_detail.rows, 256L);
        scout->set_attribute(wk::object_detail.columns, 256L);
        scout->set_attribute(wk::object_detail.pixel_spacing, "1.5\\1.5");
        ASSERT_EQ(axial_->add_scout_image(scout), 0);
        // scout_ is the image the series hands back, and the tests compare pointers with that one.
        ASSERT_EQ(axial_->get_first_scout_image(scout_), 0);
        sc_ = new test_scout;
        sc_->set_parent_window(0, port::afx::CWnd::FromHandle(parent_));
        // The button bar comes on top of the 256 image rows, so the image area stays 256 x 256.
        sc_->set_scout_window_size(256, 256 + scout_button_bar_height());
        sc_->set_current_scout_image(scout_);
        ASSERT_EQ(sc_->create_widget_objects(1, 0, 0, 256, 256), 0);
        widget_image_ref zoom;
        // Cell 1 is the one canvas() looks up later, so the frame shown here and the captions read
        // by slot2 belong to the same canvas.
        ASSERT_EQ(sc_->get_scout_widget_image(1, zoom), 0);
        ASSERT_EQ(zoom->create_image_widget(port::afx::CWnd::FromHandle(parent_), 1), 0);
        zoom->set_associated_image(scout_);
        // A frame of the cell's size: a canvas point is the scout pixel.
        frame_ = canvas_fx::grey_ramp(256, 256);
        ASSERT_EQ(frame_.show(*canvas()), 0);
    }
    void TearDown() override {
        // The controller goes before the base takes the scene down. gtest runs TearDown after a
        // skipped or failed SetUp too, so sc_ may be empty here.
        sc_.release();
        nav_base::TearDown();
    }
    // Slice i gets the uid "number.i" but the image number i + 1: with number "3", slice 4 is uid
    // "3.4" and is labelled "3-5".
    static void give_planes(const series_tree_ref& s, const char* frame, const char* number) {
        s->set_frame_of_reference_uid(frame);
        s->set_attribute(wk::series.series_number, number);
        image_tree_ref image;
        int i = 0;
        // The temporary holds its own reference to the current image, because image itself is
        // overwritten by the call.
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
    // Counts from 0 in the series' order; i must be within 0 to 11, as the return codes are not
    // looked at.
    image_tree_ref slice(int i) {
        image_tree_ref image;
        axial_->get_first_image(image);
        while (i-- > 0) axial_->get_next_image(image_tree_ref(image), image);
        return image;
    }
    // Null when the zoom cell does not exist.
    NTnorvaImageCanvas* canvas() {
        widget_image_ref zoom;
        sc_->get_scout_widget_image(1, zoom);
        return zoom ? zoom->canvas_of() : nullptr;
    }
    // lines and owners run in parallel, in the caption list's order; texts has its own order and
    // is not tied to a line by index.
    struct slot_items {
        std::vector<std::vector<float>> lines;  // x0 y0 x1 y1 ... per polyline
        std::vector<int> owners;
        std::vector<std::string> texts;
    };
    // Works on a copy of the caption slot, so a result taken before a second draw keeps the
    // earlier lines.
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
                // The alternate colour serves as the owner mark: 0 for the selected slice's line,
                // 1 for the others.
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
        // Corners are pixel centres, so the far one is 127 steps away, not 128: -160 + 317.5 =
        // 157.5, column 233.
        const double x0 = -160, x1 = -160 + 127 * k_slice_spacing;
        // Along the row, down the column, back and closed. The step down changes only y, so the
        // outline folds flat onto one scout row: columns 21, 233, 233, 21, 21.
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
        // Guards the indexing below. A failure leaves only this helper; the calling test runs on.
        ASSERT_EQ(got.size(), want.size());
        // Both sides hold whole pixels, so a shift of a single pixel already fails.
        for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 0.01) << "slice " << i << " value " << k;
    }

    series_tree_ref axial_, other_;
    image_tree_ref scout_;
    norva_ref_ptr<test_scout> sc_;
    canvas_fx::frame frame_;
};

}  // namespace scout_test
