// Editing captions by handle drags on a real cell whose canvas points are
// stored pixels: one undo entry a drag, the drag rules of every kind, the
// owner filter and the completion.
#include <gtest/gtest.h>

#include <cmath>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_polyline.h"
#include "markup/captions/roi_statistics.h"
#include "tests/support/log_capture.h"
#include "tests/tools/markup/markup_fixture.h"

namespace markup_test {
namespace {

const double k_pi = 4.0 * std::atan(1.0);

class markup_edit_test : public markup_engine_test {
protected:
    void SetUp() override {
        markup_engine_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        cell_ = show(ct_values(64), "edit");
        ASSERT_TRUE(cell_);
        image()->set_markup_list(new caption_class);
    }
    void add(const norva_ref_ptr<base_caption_item_class>& item, const char* owner = "tester") {
        item->set_owner(owner);
        image()->get_markup_list()->add_a_caption(item, -1);
    }
    // One drag: a first move near the handle (nothing changes), moves to
    // each point, the release. The mode's part (handle back to -1) too.
    void drag(int32_t gx, int32_t gy, std::vector<std::pair<int32_t, int32_t>> moves, const char* owner = "") {
        ASSERT_EQ(engine_->create_image_objects(cell_, 0), 0);
        ASSERT_EQ(engine_->perform_edit_motion(gx, gy, cell_, 0, owner), 0);
        for (auto& m : moves) ASSERT_EQ(engine_->perform_edit_motion(m.first, m.second, cell_, 0, owner), 0);
        ASSERT_EQ(engine_->perform_edit_completed(cell_), 0);
        engine_->set_markup_edit_handle(-1);
    }
    widget_image_ref cell_;
};

TEST_P(markup_edit_test, the_first_move_only_takes_hold_and_one_undo_entry_restores_the_drag) {
    norva_ref_ptr<caption_caliper_class> c(new caption_caliper_class);
    c->set_points(10, 10, 30, 10);
    add(c);
    undo_.clear_history();
    ASSERT_EQ(engine_->create_image_objects(cell_, 0), 0);
    ASSERT_EQ(engine_->perform_edit_motion(32, 12, cell_, 0, ""), 0);
    float x = 0, y = 0;
    c->get_point(1, x, y);
    EXPECT_EQ(x, 30.0f);
    EXPECT_EQ(engine_->get_markup_edit_handle(), 1);
    EXPECT_EQ(engine_->get_markup_edit_caption(), 0);
    EXPECT_EQ(image()->get_markup_changed(), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(engine_->perform_edit_motion(35 + i, 20, cell_, 0, ""), 0);
    const int32_t shown = count_markup_overlay_items(engine_->canvas.get());
    // Completing a caliper: 0, the overlay as it was.
    ASSERT_EQ(engine_->perform_edit_completed(cell_), 0);
    EXPECT_EQ(count_markup_overlay_items(engine_->canvas.get()), shown);
    c->get_point(1, x, y);
    EXPECT_EQ(x, 39.0f);
    EXPECT_EQ(y, 20.0f);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_FALSE(undo_.can_undo());
    norva_ref_ptr<base_caption_item_class> back;
    ASSERT_EQ(image()->get_markup_list()->get_caption(0, back), 0);
    static_cast<caption_caliper_class&>(*back).get_point(1, x, y);
    EXPECT_EQ(x, 30.0f);
    EXPECT_EQ(y, 10.0f);

    // A held caption of another owner: motions change nothing and answer 0.
    engine_->set_markup_edit_handle(-1);
    norva_ref_ptr<caption_caliper_class> foreign(new caption_caliper_class);
    foreign->set_points(10, 50, 30, 50);
    add(foreign, "other");
    ASSERT_EQ(engine_->create_image_objects(cell_, 0), 0);
    ASSERT_EQ(engine_->perform_edit_motion(30, 51, cell_, 0, ""), 0);
    EXPECT_EQ(engine_->perform_edit_motion(40, 60, cell_, 0, "TESTER"), 0);
    foreign->get_point(1, x, y);
    EXPECT_EQ(x, 30.0f);
    EXPECT_EQ(y, 50.0f);
}

TEST_P(markup_edit_test, arrow_ends_follow_the_quadrant_and_rectangles_turn_by_their_handle) {
    struct row {
        int32_t mx, my;
        float rotation;
    } rows[] = {{40, 20, -45}, {10, 10, 135}, {10, 30, -135}, {40, 10, 45}, {20, 40, -45}};
    for (const row& r : rows) {
        image()->set_markup_list(new caption_class);
        norva_ref_ptr<caption_arrow_class> a(new caption_arrow_class);
        a->set_point(0, 20, 20);
        a->set_point(1, 30, 30);
        add(a);
        drag(30, 30, {{r.mx, r.my}});
        float x = 0, y = 0;
        a->get_point(1, x, y);
        EXPECT_EQ(x, static_cast<float>(r.mx));
        EXPECT_EQ(a->get_rotation(), r.rotation) << r.mx << "," << r.my;
    }
    // Rotation by handle 2, and minus 180 when the far corner is left.
    struct turn {
        float x0, y0, x1, y1;
        int32_t gx, gy, mx, my;
        double want;
    } turns[] = {
        {10, 10, 40, 20, 40, 10, 10 + 26, 10 - 15, std::atan2(15.0, 26.0) * 180 / k_pi},
        {40, 10, 10, 20, 10, 9, 0, 0, std::atan2(10.0, -40.0) * 180 / k_pi - 180},
    };
    for (const turn& t : turns) {
        image()->set_markup_list(new caption_class);
        norva_ref_ptr<caption_rectangle_class> rect(new caption_rectangle_class);
        rect->set_points(t.x0, t.y0, t.x1, t.y1);
        rect->set_region_flag(1);
        add(rect);
        drag(t.gx, t.gy, {{t.mx, t.my}});
        float rotation = 0;
        rect->get_rotation(rotation);
        EXPECT_NEAR(rotation, t.want, 1e-3);
        float x1 = 0, y1 = 0;
        rect->get_point(1, x1, y1);
        EXPECT_EQ(x1, t.x1);
    }
}

TEST_P(markup_edit_test, freeform_points_and_centre_and_the_graph_anchor) {
    norva_ref_ptr<caption_freeform_class> f(new caption_freeform_class);
    f->set_all_points({{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}});
    add(f);
    drag(9, 9, {{5, 6}});
    std::vector<caption_point_f> p;
    f->get_all_points(p);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].x, 5.0f);
    EXPECT_EQ(p[4].y, 6.0f);
    // The centre handle (mean of all but the closing point) moves them all.
    const float cx = (5 + 30 + 30 + 10) / 4.0f, cy = (6 + 10 + 30 + 30) / 4.0f;
    const int32_t gx = static_cast<int32_t>(cx), gy = static_cast<int32_t>(cy);
    drag(gx, gy, {{gx + 3, gy + 2}});
    std::vector<caption_point_f> q;
    f->get_all_points(q);
    ASSERT_EQ(q.size(), 5u);
    for (size_t i = 0; i < q.size(); ++i) {
        EXPECT_NEAR(q[i].x - p[i].x, 3 + static_cast<int32_t>(cx) - cx, 1e-4) << i;
        EXPECT_NEAR(q[i].y - p[i].y, 2 + static_cast<int32_t>(cy) - cy, 1e-4) << i;
    }

    // The graph's opposite corner dragged left and below the anchor: the
    // anchor becomes (smaller x, larger y), the size positive.
    image()->set_markup_list(new caption_class);
    norva_ref_ptr<caption_graph_class> g(new caption_graph_class);
    g->set_point(0, 20, 40);
    g->set_size(10, 10);
    add(g);
    drag(30, 30, {{12, 50}});
    float ax = 0, ay = 0, w = 0, h = 0;
    g->get_point(0, ax, ay);
    g->get_size(w, h);
    EXPECT_EQ(ax, 12.0f);
    EXPECT_EQ(ay, 50.0f);
    EXPECT_EQ(w, 8.0f);
    EXPECT_EQ(h, 10.0f);
}

TEST_P(markup_edit_test, an_optical_density_rectangle_shows_thousandths_after_its_drag) {
    image_values s = ct_values(64);
    s.sop = "1.2.840.10008.5.1.4.1.1.7";
    s.modality = "OT";
    s.extra += "(0028,1054) LO [OD]\n";
    cell_ = show(s, "density");
    ASSERT_TRUE(cell_);
    image()->set_markup_list(new caption_class);
    norva_ref_ptr<caption_rectangle_class> rect(new caption_rectangle_class);
    rect->set_points(5, 5, 30, 30);
    rect->set_region_flag(1);
    add(rect);
    drag(30, 30, {{40, 41}});
    float mean = 0, deviation = 0;
    int32_t valid = 0;
    rect->get_statistics(mean, deviation, valid);
    ASSERT_EQ(valid, 1);
    norva_string_class units;
    rect->get_average_units(units);
    EXPECT_STREQ(units.c_str(), "OD");
    // The same rectangle measured directly: the shown mean is its thousandth.
    float xs = 1, ys = 1;
    rect->get_pixel_size(xs, ys);
    norva_ref_ptr<rectangle_roi_info_class> record(
        new rectangle_roi_info_class(*rect, xs, ys, engine_->pixel_layout.get()));
    ASSERT_EQ(record->calculate_rectangle_roi(0, engine_->presentation_copy.get(), engine_->pixel_layout.get(),
                                              engine_->pixel_data.get(), engine_->data_mode),
              0);
    EXPECT_GT(record->average, 1.0f);
    EXPECT_NEAR(mean, record->average * 0.001f, 1e-6);
    EXPECT_NEAR(deviation, record->deviation * 0.001f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Databases, markup_edit_test, ::testing::Values("sqlite"));

}  // namespace
}  // namespace markup_test
