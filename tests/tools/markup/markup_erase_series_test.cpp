// Erasing, the spline stack's volume and copying a caption to the series,
// on real image cells.
#include <gtest/gtest.h>

#include <cmath>

#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_spline.h"
#include "study/calibrate_image_scale.h"
#include "tests/support/log_capture.h"
#include "tests/tools/markup/markup_fixture.h"

namespace markup_test {
namespace {

class markup_erase_test : public markup_engine_test {
protected:
    // A horizontal caliper from (x, y) drawn by the engine, then owned by owner.
    void caliper(const widget_image_ref& cell, int32_t x, int32_t y, const char* owner = "tester") {
        ASSERT_EQ(engine_->perform_caliper_select(0, x, y, cell, 0, 1.0f), 0);
        ASSERT_EQ(engine_->perform_caliper_motion(0, x + 10, y, cell), 0);
        ASSERT_EQ(engine_->perform_caliper_select(0, x + 10, y, cell, 0, 1.0f), 0);
        last_of(cell)->set_owner(owner);
    }
    // The last caption of the image the cell shows.
    static norva_ref_ptr<base_caption_item_class> last_of(const widget_image_ref& cell) {
        image_tree_ref im;
        norva_ref_ptr<base_caption_item_class> item;
        if (cell->get_associated_image(im) == 0 && im && im->get_markup_list())
            im->get_markup_list()->get_caption(im->get_markup_list()->get_number_of_captions() - 1, item);
        return item;
    }
    float first_y(int32_t i) {
        float x = 0, y = 0;
        static_cast<caption_caliper_class&>(*markup(i)).get_point(0, x, y);
        return y;
    }
    // A closed spline through the corners of w x h pixels at (x, y), its
    // contour exactly that rectangle.
    static norva_ref_ptr<caption_spline_class> box(float x, float y, float w, float h, int32_t group) {
        norva_ref_ptr<shifted_catmull_rom_spline_class> curve(new shifted_catmull_rom_spline_class(1.0));
        const norva_float_point controls[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        curve->set_control_points(4, controls);
        norva_ref_ptr<caption_spline_class> s(new caption_spline_class);
        s->initialize_end_points_list(curve, 1);
        s->end_points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
        s->set_group_num(group);
        return s;
    }
    // Three shown slices of one series at z 0, 5 and 15 mm.
    std::vector<widget_image_ref> stack(std::vector<image_tree_ref>& images, const char* middle_spacing = "0.5\\0.5") {
        std::vector<widget_image_ref> cells;
        norva_ref_ptr<calibrate_image_scale_class> store;
        if (calibrate_image_scale_class::get_instance(store) == 0) store->set_units(LENGTH_UNITS_CM);
        const char* z[] = {"0", "5", "15"};
        for (int i = 0; i < 3; ++i) {
            image_values s = ct_values(64);
            if (i == 1) s.spacing = middle_spacing;
            s.extra = std::string("(0020,0032) DS [-100\\-100\\") + z[i] + "]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n";
            cells.push_back(show(s, std::string("slice") + z[i]));
            images.push_back(image());
            if (i > 0) {
                current().series->remove_child(image());
                models_[0]->series->add_child_to_tail(image());
            }
        }
        return cells;
    }
};

TEST_P(markup_erase_test, one_caption_goes_at_once_two_by_the_nearest_handle_and_foreign_ones_stay) {
    widget_image_ref cell = show(ct_values(64), "erase");
    ASSERT_TRUE(cell);
    caliper(cell, 5, 5);
    undo_.clear_history();
    // A foreign owner: nothing, 0.
    EXPECT_EQ(engine_->perform_eraser_select(0, 5, 5, cell, 0, "other"), 0);
    EXPECT_EQ(markup_count(), 1);
    EXPECT_FALSE(undo_.can_undo());
    engine_->reset_markup_state();
    // The owner in another case: erased at once, no handles, undo restores.
    EXPECT_EQ(engine_->perform_eraser_select(0, 40, 40, cell, 0, "TESTER"), 0);
    EXPECT_EQ(markup_count(), 0);
    ASSERT_EQ(undo_.undo(), 0);
    EXPECT_EQ(markup_count(), 1);
    engine_->reset_markup_state();

    // Two: handles, then the nearest first control point, then the last.
    caliper(cell, 5, 40);
    ASSERT_EQ(markup_count(), 2);
    EXPECT_EQ(engine_->perform_eraser_select(0, 50, 50, cell, 0, ""), 0);
    EXPECT_EQ(markup_count(), 2);
    EXPECT_EQ(engine_->eraser_in_progress, 1);
    EXPECT_EQ(engine_->perform_eraser_select(0, 6, 38, cell, 0, ""), 0);
    ASSERT_EQ(markup_count(), 1);
    EXPECT_EQ(first_y(0), 5.0f);
    EXPECT_EQ(engine_->perform_eraser_select(0, 60, 60, cell, 0, ""), 0);
    EXPECT_EQ(markup_count(), 0);
    EXPECT_EQ(engine_->eraser_in_progress, 0);
    // Undo puts each back at its index.
    ASSERT_EQ(undo_.undo(), 0);
    ASSERT_EQ(undo_.undo(), 0);
    ASSERT_EQ(markup_count(), 2);
    EXPECT_EQ(first_y(0), 5.0f);
    EXPECT_EQ(first_y(1), 40.0f);
}

TEST_P(markup_erase_test, a_tie_takes_the_earlier_and_all_foreign_logs_and_records_nothing) {
    widget_image_ref cell = show(ct_values(64), "tie");
    ASSERT_TRUE(cell);
    caliper(cell, 20, 10, "ann");
    caliper(cell, 20, 30, "bob");
    caliper(cell, 20, 50, "ann");
    undo_.clear_history();
    ASSERT_EQ(engine_->perform_eraser_select(0, 0, 0, cell, 0, "carl"), 0);
    rq_log_capture log;
    EXPECT_EQ(engine_->erase_selected_caption(20, 30, "carl"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "display_markup_class::erase_selected_caption: could not find closest handle"));
    EXPECT_FALSE(undo_.can_undo());
    EXPECT_EQ(markup_count(), 3);
    // (20, 30) is 20 from both of ann's: the earlier goes; bob's stays.
    EXPECT_EQ(engine_->erase_selected_caption(20, 30, "ANN"), 0);
    ASSERT_EQ(markup_count(), 2);
    EXPECT_EQ(first_y(0), 30.0f);
    EXPECT_EQ(first_y(1), 50.0f);
    // The clean-up erase of another tool: the last caption, undoable.
    EXPECT_EQ(engine_->remove_last_caption_on_image(0, 0, 0, cell, 0), 0);
    ASSERT_EQ(markup_count(), 1);
    EXPECT_EQ(first_y(0), 30.0f);
}

TEST_P(markup_erase_test, a_stack_of_three_splines_sums_to_ten_and_an_erase_lowers_the_group) {
    std::vector<image_tree_ref> images;
    std::vector<widget_image_ref> cells = stack(images);
    ASSERT_EQ(cells.size(), 3u);
    for (auto& c : cells) ASSERT_TRUE(c);
    // 0.05 cm pixels: 20x40, 40x40, 40x60 are 2, 4 and 6 cm2.
    std::vector<norva_ref_ptr<caption_spline_class>> splines = {box(5, 5, 20, 40, 7), box(5, 5, 40, 40, 7),
                                                                 box(5, 5, 40, 60, 7)};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine_->apply_current_spline_caption_to_image(images[i], splines[i]), 0);
    ASSERT_EQ(engine_->calculate_spline_volume(0, images, splines), 0);
    const float t[] = {0.5f, 0.75f, 1.0f}, contribution[] = {1, 3, 6};
    for (int i = 0; i < 3; ++i) {
        float v = 0, th = 0, c = 0;
        ASSERT_EQ(splines[i]->get_volume(v), 0);
        ASSERT_EQ(splines[i]->get_thickness(th), 0);
        ASSERT_EQ(splines[i]->get_vol_contrib(c), 0);
        EXPECT_NEAR(v, 10.0f, 1e-4) << i;
        EXPECT_NEAR(th, t[i], 1e-6) << i;
        EXPECT_NEAR(c, contribution[i], 1e-4) << i;
    }
    // Unequal lists: refused before any change.
    EXPECT_EQ(engine_->calculate_spline_volume(0, images, {splines[0], splines[1]}), -1);
    // Erasing the middle one (its image's only caption) lowers every
    // spline of the group.
    ASSERT_EQ(engine_->perform_eraser_select(0, 5, 5, cells[1], 0, ""), 0);
    float v = 0;
    splines[0]->get_volume(v);
    EXPECT_NEAR(v, 7.0f, 1e-4);
    splines[2]->get_volume(v);
    EXPECT_NEAR(v, 7.0f, 1e-4);

    // An open middle spline adds nothing; the others keep their thicknesses.
    splines[1]->closed = 0;
    ASSERT_EQ(engine_->calculate_spline_volume(0, images, splines), 0);
    splines[0]->get_volume(v);
    EXPECT_NEAR(v, 7.0f, 1e-4);
    splines[2]->get_thickness(v);
    EXPECT_NEAR(v, 1.0f, 1e-6);
    // One slice: -1 everywhere.
    ASSERT_EQ(engine_->calculate_spline_volume(0, {images[0]}, {splines[0]}), 0);
    splines[0]->get_volume(v);
    EXPECT_EQ(v, -1.0f);
    splines[0]->get_thickness(v);
    EXPECT_EQ(v, -1.0f);
}

TEST_P(markup_erase_test, a_caption_copied_to_the_series_is_scaled_per_image_and_smooth_rotated_images_are_skipped) {
    std::vector<image_tree_ref> images;
    std::vector<widget_image_ref> cells = stack(images, "0.25\\0.25");
    ASSERT_EQ(cells.size(), 3u);
    ASSERT_EQ(engine_->perform_caliper_select(0, 5, 5, cells[0], 0, 1.0f), 0);
    ASSERT_EQ(engine_->perform_caliper_motion(0, 15, 5, cells[0]), 0);
    ASSERT_EQ(engine_->perform_caliper_select(0, 15, 5, cells[0], 0, 1.0f), 0);
    norva_ref_ptr<base_caption_item_class> drawn;
    ASSERT_EQ(images[0]->get_markup_list()->get_caption(0, drawn), 0);
    auto scale_of = [](const norva_ref_ptr<base_caption_item_class>& item) {
        float x = 0, y = 0;
        int32_t units = 0;
        static_cast<caption_calibrated_item_class&>(*item).get_scale(x, y, units);
        return x;
    };
    const float source_scale = scale_of(drawn);
    images[2]->set_smooth_rotation_on(1);
    undo_.clear_history();
    ASSERT_EQ(engine_->apply_current_caption_to_series(models_[0]->series, cells[0], 0, 1), 0);
    ASSERT_TRUE(images[1]->get_markup_list());
    EXPECT_EQ(images[1]->get_markup_list()->get_number_of_captions(), 1);
    EXPECT_TRUE(!images[2]->get_markup_list() || images[2]->get_markup_list()->get_number_of_captions() == 0);
    EXPECT_EQ(images[0]->get_markup_list()->get_number_of_captions(), 1);
    EXPECT_EQ(scale_of(drawn), source_scale);
    norva_ref_ptr<base_caption_item_class> copy;
    ASSERT_EQ(images[1]->get_markup_list()->get_caption(0, copy), 0);
    EXPECT_NEAR(scale_of(copy), source_scale / 2, 1e-6);
    EXPECT_TRUE(undo_.can_undo());
    // In the smooth-rotation mode the turned image takes a copy too.
    ASSERT_EQ(engine_->apply_current_caption_to_series(models_[0]->series, cells[0], 0, 25), 0);
    EXPECT_EQ(images[2]->get_markup_list()->get_number_of_captions(), 1);

    // A collimation rectangle: copied without change mark or undo entry.
    undo_.clear_history();
    norva_ref_ptr<caption_rectangle_class> collimation(new caption_rectangle_class);
    collimation->set_region_flag(0);
    images[0]->get_markup_list()->add_a_caption(collimation, -1);
    images[1]->set_markup_changed(0);
    ASSERT_EQ(engine_->apply_current_caption_to_series(models_[0]->series, cells[0], 0, 1), 0);
    EXPECT_EQ(images[1]->get_markup_list()->get_number_of_captions(), 3);
    EXPECT_EQ(images[1]->get_markup_changed(), 0);
    EXPECT_FALSE(undo_.can_undo());

    // A freeform: unknown, -1, nothing copied.
    images[0]->get_markup_list()->add_a_caption(new caption_freeform_class, -1);
    rq_log_capture log;
    EXPECT_EQ(engine_->apply_current_caption_to_series(models_[0]->series, cells[0], 0, 1), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "display_markup_class::apply_current_caption_to_series: unknown caption class"));
    EXPECT_EQ(images[1]->get_markup_list()->get_number_of_captions(), 3);
}

INSTANTIATE_TEST_SUITE_P(Databases, markup_erase_test, ::testing::Values("sqlite"));

}  // namespace
}  // namespace markup_test

namespace markup_test {
namespace {

class markup_calibrate_test : public markup_erase_test {
protected:
    // The calibrate tool's caliper from (x0, y0) to (x1, y1).
    void calibrate(const widget_image_ref& cell, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        ASSERT_EQ(engine_->perform_calibrate_select(0, x0, y0, cell, 0, LENGTH_UNITS_MM), 0);
        ASSERT_EQ(engine_->perform_calibrate_motion(0, x1, y1, cell), 0);
        ASSERT_EQ(engine_->perform_calibrate_select(0, x1, y1, cell, 0, LENGTH_UNITS_MM), 0);
        EXPECT_EQ(engine_->get_calibration_measured(), 1);
    }
    // A caliper of the caliper tool on the cell: its suffix.
    std::string caliper_suffix(const widget_image_ref& cell) {
        caliper(cell, 5, 50);
        norva_string_class suffix;
        norva_ref_ptr<base_caption_item_class> item = last_of(cell);
        if (!item) return "no caliper";
        static_cast<caption_caliper_class&>(*item).get_suffix(suffix);
        return suffix.c_str();
    }
};

TEST_P(markup_calibrate_test, pixel_aspect_ratio_scales_the_calibration_caliper) {
    // The ratio's parts: horizontal lengths times the second, vertical
    // times the first (the cell shows the image stretched, so the caliper's
    // stored points are read back).
    struct row {
        const char* ratio;  // empty: none
        double x_factor, y_factor;
    } rows[] = {{"5\\4", 4, 5}, {"", 1, 1}, {"0\\4", 1, 1}, {"-2\\3", 1, 1}, {"nan\\1", 1, 1}};
    int k = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.ratio);
        image_values s = ct_values(64);
        s.spacing.clear();
        if (*r.ratio) s.extra += std::string("(0028,0034) IS [") + r.ratio + "]\n";
        widget_image_ref cell = show(s, "ratio" + std::to_string(k++));
        ASSERT_TRUE(cell);
        for (int vertical = 0; vertical < 2; ++vertical) {
            calibrate(cell, 10, 10, vertical ? 10 : 30, vertical ? 30 : 10);
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            auto& c = static_cast<caption_caliper_class&>(*markup(markup_count() - 1));
            c.get_point(0, x0, y0);
            c.get_point(1, x1, y1);
            EXPECT_GT(std::fabs(vertical ? y1 - y0 : x1 - x0), 5.0f);
            const double dx = (x1 - x0) * r.x_factor, dy = (y1 - y0) * r.y_factor;
            EXPECT_NEAR(engine_->get_calibration_distance(), std::sqrt(dx * dx + dy * dy), 1e-3);
        }
        // Measured, in the image's list, unmarked and without undo.
        EXPECT_EQ(markup_count(), 2);
        EXPECT_EQ(image()->get_markup_changed(), 0);
        EXPECT_FALSE(undo_.can_undo());
        engine_->reset_markup_state();
    }
}

TEST_P(markup_calibrate_test, image_series_and_station_calibrations_are_refused_or_stored_and_read_later) {
    std::vector<image_tree_ref> images;
    std::vector<widget_image_ref> cells = stack(images);
    ASSERT_EQ(cells.size(), 3u);
    rq_log_capture log;
    // Unit 0 is refused before the caliper is looked for; distance 0
    // removes without one.
    ASSERT_EQ(engine_->create_image_objects(cells[0], 0), 0);
    images[0]->set_user_calibration(new image_user_calibration_class);
    EXPECT_EQ(engine_->accept_user_image_calibrate_text(images[0], LENGTH_UNITS_NONE, 10.0f), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "display_markup_class::accept_user_image_calibrate_text: cannot calibrate to "
                          "LENGTH_UNITS_NONE. -- ignoring new user image calibration"));
    EXPECT_TRUE(images[0]->get_user_calibration());
    EXPECT_EQ(engine_->accept_user_image_calibrate_text(images[0], LENGTH_UNITS_MM, 0.0f), 0);
    EXPECT_FALSE(images[0]->get_user_calibration());
    // A caliper of no length is refused.
    engine_->reset_markup_state();
    calibrate(cells[0], 10, 10, 10, 10);
    EXPECT_EQ(engine_->accept_user_image_calibrate_text(images[0], LENGTH_UNITS_MM, 10.0f), -1);
    EXPECT_TRUE(rq_logged(log, 'E',
                          "display_markup_class::accept_user_image_calibrate_text: zero measurement from caliper.  "
                          "Ignoring new user calibration"));
    // Nor is a length that is none.
    for (float bad : {-5.0f, std::nanf("")})
        EXPECT_EQ(engine_->accept_user_image_calibrate_text(images[0], LENGTH_UNITS_MM, bad), -1) << bad;
    EXPECT_FALSE(images[0]->get_user_calibration());

    // The series: one record each, the same values.
    engine_->reset_markup_state();
    calibrate(cells[0], 10, 10, 30, 10);
    ASSERT_EQ(engine_->accept_user_image_calibrate_text(models_[0]->series, LENGTH_UNITS_MM, 5.0f), 0);
    for (const image_tree_ref& im : images) {
        const norva_ref_ptr<image_user_calibration_class>& c = im->get_user_calibration();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->calib_x_pixels, 1.0f);
        EXPECT_EQ(c->calib_pixels, 20.0f);
        EXPECT_EQ(c->user_measurement, 5.0f);
        EXPECT_EQ(c->calib_units, LENGTH_UNITS_MM);
    }
    engine_->reset_markup_state();
    EXPECT_EQ(caliper_suffix(cells[1]), "(ui)");

    // The station's calibration: stored, read back by the database's own
    // client, and what a caliper of an image without its own reads.
    image_values s = ct_values(64);
    s.extra += "(0008,1010) SH [ROOM'1]\n";
    widget_image_ref other = show(s, "station");
    ASSERT_TRUE(other);
    calibrate(other, 10, 10, 10, 35);
    ASSERT_EQ(engine_->accept_calibrate_text(0, LENGTH_UNITS_CM, 2.0f), 0);
    EXPECT_EQ(outside_query("select modality, station_name, cast(calib_pixels as integer), "
                            "cast(user_measurement as integer), calib_units from "
                            "norva_user_calibration where user_id = 'tester'"),
              "CT|ROOM'1|25|2|CM\n");
    engine_->reset_markup_state();
    EXPECT_EQ(caliper_suffix(other), "(u)");
}

INSTANTIATE_TEST_SUITE_P(Databases, markup_calibrate_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace markup_test
