// Magnification over the four screens of real widgets: the next level of a
// click, the scope a click spreads over, the canvases' zoom records, the
// roam that moves one canvas's centre and spreads it at its end, the
// replays; the zoom tool's clicks, restores and pan preparation; the
// magnify mode's press, roam and click, its scope and its cine pause.
#include <cmath>
#include <cstring>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/length_units.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/magnify_dialog.h"
#include "tools/dialogs/magnify_dialog_nt.h"
#include "tools/modes/zoom_dialog.h"
#include "tools/wizards/wizard_master_base.h"

namespace modes_test {
namespace {

using controller_test::k_format;
namespace wk = controller_test::wk;
constexpr float k_step = 1.0905077f;
constexpr float k_minimum = 0.5f;
// The format the zoom tests' screens show, none of the automatic ones.
constexpr int32_t k_other_format = 7;

class MagnifyTest : public modes_test {
protected:
    void SetUp() override {
        install_magnify_controller();
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        magnify_ = the_magnify_controller();
        motion_ = the_display_motion();
        ASSERT_TRUE(magnify_);
        ASSERT_TRUE(motion_);
        // Every image has its view for the screens' format, at rest at the
        // minimum; each cell's canvas holds a frame of the cell's size, so a
        // canvas point is the stored pixel under it.
        for (const study_tree_ref& study : {a_, b_})
            for (int32_t s = 0; s < study->get_number_of_children(); ++s)
                for (int32_t i = 0; i < study->child_at(s)->get_number_of_children(); ++i) {
                    auto* image = static_cast<image_tree_class*>(study->child_at(s)->child_at(i));
                    for (int32_t format : {int32_t(k_format), k_other_format}) {
                        norva_ref_ptr<displayable_image_class> d;
                        if (image->get_displayable_by_screen_format(d, format) != 0) {
                            d = new displayable_image_class(format);
                            image->add_displayable(d);
                        }
                        d->set_minimum_magnification_level(k_minimum);
                    }
                }
        widget_list cells;
        for (int32_t s = 0; s < 4; ++s) c_->gather_all_widget_images(s, cells, 0);
        for (const widget_base_ref& w : cells) give_frame(static_cast<widget_image_class*>(w.get()));
    }
    void TearDown() override {
        if (motion_) motion_->clear();
        modes_test::TearDown();
    }

    static void give_frame(widget_image_class* cell) {
        int32_t w = 0, h = 0;
        cell->canvas_of()->widget_canvas_get_client_size(w, h);
        if (w <= 0 || h <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(w * h * 2));
        std::memset(memory->data(), 0, static_cast<size_t>(w * h * 2));
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(w, h, 8, 2, XDISPLAY_GRAYSCALE, 0, w * h * 2, 0,
                                                                    1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        norva_ref_ptr<presentation_lut_class> record =
            image ? image->get_presentation_lut() : norva_ref_ptr<presentation_lut_class>();
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }
    static norva_ref_ptr<displayable_image_class> view(const image_tree_ref& image) {
        norva_ref_ptr<displayable_image_class> d;
        image->get_displayable_by_screen_format(d, k_format);
        return d;
    }
    static float level(const image_tree_ref& image) {
        float v = -1.0f;
        view(image)->get_magnification_level(v);
        return v;
    }
    static float level(const widget_image_ref& cell) { return level(image_of(cell)); }
    static canvas_zoom_info_class zoom(const widget_image_ref& cell) {
        canvas_zoom_info_class z;
        cell->canvas_of()->canvas_get_zoom_info(z);
        return z;
    }

    magnify_controller_class* magnify_ = nullptr;
    display_motion_class* motion_ = nullptr;
};

// The next level, from each current level and button.
TEST_P(MagnifyTest, EachClickStepsTheLevelByTheIncrementAndReducesToNotMagnifiedNearTheMinimum) {
    const widget_image_ref clicked = cell(0, 0, 0, 0);
    const struct {
        float current;
        int32_t button;
        float next;
        int32_t at_limit;
    } rows[] = {
        {0.0f, 1, k_minimum * k_step, 0},                 // not magnified: from the minimum
        {2.0f, 1, 2.0f * k_step, 0},                      //
        {2.0f, 2, 2.0f / k_step, 0},                      //
        {k_minimum * 1.05f, 2, 0.0f, 0},                  // just above the minimum: back to not magnified
        {0.0f, 2, 0.0f, 1},                               // at the minimum already
        {2.0f, 3, 2.0f, 1},                               // another button keeps the level
    };
    for (const auto& row : rows) {
        norva_ref_ptr<displayable_image_class> d = view(image_of(clicked));
        d->set_magnification_level(row.current);
        float next = -1.0f;
        int32_t limit = -1;
        ASSERT_EQ(magnify_->calculate_current_magnification_level(row.button, clicked, next, limit), 0);
        EXPECT_NEAR(next, row.next, 1e-5) << row.current << " button " << row.button;
        EXPECT_EQ(limit, row.at_limit) << row.current << " button " << row.button;
    }
    // Reducing to not magnified clears a smooth rotation's level.
    image_tree_ref image = image_of(clicked);
    view(image)->set_magnification_level(k_minimum * 1.01f);
    view(image)->set_fixed_magnification_level(0.7f);
    image->set_smooth_rotation_on(1);
    float next = 0.0f;
    int32_t limit = 0;
    ASSERT_EQ(magnify_->calculate_current_magnification_level(2, clicked, next, limit), 0);
    EXPECT_EQ(next, 0.0f);
    EXPECT_EQ(view(image)->get_fixed_magnification_level(), 0.0f);
    EXPECT_EQ(image->get_smooth_rotation_on(), 0);

    // A requested level is held to [minimum, ...) or 0.
    for (const auto& row : std::vector<std::pair<float, float>>{{-3.0f, 0.0f}, {0.1f, k_minimum}, {3.0f, 3.0f},
                                                                 {0.0f, 0.0f}}) {
        float v = row.first;
        ASSERT_EQ(magnify_->verify_magnification_level(clicked, v), 0);
        EXPECT_EQ(v, row.second) << row.first;
    }
    // No image, no view: failures, logged.
    rq_log_capture cap;
    float v = 0.0f;
    EXPECT_EQ(magnify_->calculate_current_magnification_level(1, widget_image_ref(), v, limit), -1);
    EXPECT_EQ(magnify_->calculate_current_magnification_level(1, cell(0, 1, 0, 0), v, limit), -1);
    EXPECT_TRUE(cap.contains("could not get associated image"));
}

// A click magnifies about the stored pixel under it, over the scope.
TEST_P(MagnifyTest, AClickSpreadsLevelAndCentreOverTheScopeAndZoomsTheCanvases) {
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    const widget_image_ref same_series = cell(0, 0, 0, 0), other_series = cell(0, 0, 1, 0);
    float ox = 0, oy = 0;
    ASSERT_EQ(get_widget_original_pixel(clicked->canvas_of(), 12, 30, ox, oy), 0);

    c_->set_global_scope(GLOBAL_SCOPE_IMAGE);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 12, 30, clicked), 0);
    EXPECT_NEAR(level(clicked), k_minimum * k_step, 1e-5);
    EXPECT_EQ(level(same_series), 0.0f);
    EXPECT_EQ(view(image_of(clicked))->get_view_center_x(), ox);
    EXPECT_EQ(view(image_of(clicked))->get_view_center_y(), oy);
    canvas_zoom_info_class z = zoom(clicked);
    EXPECT_EQ(z.mode, CANVAS_ZOOM_MAGNIFY);
    EXPECT_NEAR(z.magnification, k_minimum * k_step, 1e-5);
    EXPECT_EQ(z.centre_x, ox);
    EXPECT_EQ(z.magnify_algorithm, 2);
    EXPECT_EQ(z.minify_algorithm, 7);
    EXPECT_EQ(zoom(same_series).mode, CANVAS_ZOOM_NONE);
    int32_t magnified = -1;
    ASSERT_EQ(magnify_->check_magnified_status(clicked, magnified), 0);
    EXPECT_EQ(magnified, 1);
    ASSERT_EQ(magnify_->check_magnified_status(same_series, magnified), 0);
    EXPECT_EQ(magnified, 0);

    // Series scope: the clicked series, not the other; a smooth-rotated
    // image keeps its level and its picture.
    image_of(same_series)->set_smooth_rotation_on(1);
    c_->set_global_scope(GLOBAL_SCOPE_SERIES);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 12, 30, clicked), 0);
    const float two = k_minimum * k_step * k_step;
    EXPECT_NEAR(level(clicked), two, 1e-5);
    EXPECT_EQ(level(same_series), 0.0f);
    EXPECT_EQ(zoom(same_series).mode, CANVAS_ZOOM_NONE);
    EXPECT_EQ(level(other_series), 0.0f);
    image_of(same_series)->set_smooth_rotation_on(0);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 12, 30, clicked), 0);
    EXPECT_NEAR(level(same_series), two * k_step, 1e-5);
    EXPECT_EQ(zoom(same_series).mode, CANVAS_ZOOM_MAGNIFY);

    // A selected series with the link state lacking bit 8: still only the
    // clicked series.
    series_widget(0, 0, 0)->set_selected(1);
    series_widget(0, 0, 1)->set_selected(1);
    c_->set_state(STATE_LINK_SERIES_MASK, 4);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 12, 30, clicked), 0);
    EXPECT_EQ(level(other_series), 0.0f);

    // Study scope: every series of the study.
    c_->set_global_scope(GLOBAL_SCOPE_STUDY);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 12, 30, clicked), 0);
    EXPECT_NEAR(level(other_series), level(clicked), 1e-5);
    EXPECT_EQ(level(cell(2, 0, 0, 0)), 0.0f) << "the other study";

    // Reduced to not magnified the canvases show the minimum.
    c_->set_global_scope(GLOBAL_SCOPE_IMAGE);
    view(image_of(clicked))->set_magnification_level(k_minimum * 1.02f);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 2, 12, 30, clicked), 0);
    EXPECT_EQ(level(clicked), 0.0f);
    EXPECT_NEAR(zoom(clicked).magnification, k_minimum, 1e-6);

    // The reset takes every magnified image of the list back.
    widget_list cells;
    series_image_list images;
    ASSERT_EQ(c_->gather_all_screen_images_in_study(clicked, cells), 0);
    ASSERT_EQ(c_->gather_all_images_in_study(clicked, images), 0);
    ASSERT_EQ(magnify_->perform_magnify_reset(0, cells, images), 0);
    for (const image_tree_ref& image : images) EXPECT_EQ(level(image), 0.0f);
    EXPECT_EQ(magnify_->perform_magnify_reset(0, widget_list(), images), -1);
}

// The roam: the clicked canvas's centre follows the pointer; the rest of
// the scope takes it at the end.
TEST_P(MagnifyTest, ARoamMovesOnlyTheClickedCanvasThenSpreadsItsCentreAtTheEnd) {
    const widget_image_ref clicked = cell(0, 0, 0, 1), same_series = cell(0, 0, 0, 0);
    c_->set_global_scope(GLOBAL_SCOPE_SERIES);
    // Not magnified: nothing, success.
    ASSERT_EQ(magnify_->perform_magnify_motion(0, 0, 10, 10, clicked, 0), 0);
    EXPECT_EQ(motion_->is_active(), 0);
    // Ending a drag that never started: success, nothing redisplayed.
    c_->displays.clear();
    ASSERT_EQ(magnify_->reset_magnify_mode_from_motion(0, 0, 0), 0);
    EXPECT_TRUE(c_->displays.empty());

    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 20, 64, clicked), 0);
    ASSERT_EQ(magnify_->perform_magnify_select(0, 1, 20, 64, clicked), 0);
    const float cx = view(image_of(clicked))->get_view_center_x();
    view(image_of(same_series))->set_view_center_x(-1.0f);
    ASSERT_EQ(magnify_->perform_magnify_motion(0, 0, 10, 10, clicked, 0), 0);
    ASSERT_EQ(motion_->is_active(), 1);
    const float start_x = view(image_of(clicked))->get_view_center_x();
    const double ratio = motion_->get_x_ratio();
    EXPECT_NEAR(ratio, 1.0 / (k_minimum * k_step * k_step), 1e-4);
    ASSERT_EQ(magnify_->perform_magnify_motion(0, 0, 20, 10, clicked, 0), 0);
    EXPECT_NEAR(view(image_of(clicked))->get_view_center_x(), start_x - 10 * ratio, 1e-3);
    EXPECT_NEAR(zoom(clicked).centre_x, start_x - 10 * ratio, 1e-3);
    EXPECT_NEAR(start_x, cx, 1.0);
    // Others wait for the end.
    EXPECT_EQ(view(image_of(same_series))->get_view_center_x(), -1.0f);
    ASSERT_EQ(magnify_->reset_magnify_mode_from_motion(0, 0, 0), 0);
    EXPECT_EQ(motion_->is_active(), 0);
    EXPECT_NEAR(view(image_of(same_series))->get_view_center_x(), start_x - 10 * ratio, 1e-3);
    EXPECT_NEAR(level(same_series), level(clicked), 1e-5);

    // A collimated image does not roam.
    image_of(clicked)->set_collimation_mode(1);
    ASSERT_EQ(magnify_->perform_magnify_motion(0, 0, 30, 10, clicked, 0), 0);
    EXPECT_EQ(motion_->is_active(), 0);
}

// Replays: the level relative to the minimum, the centre as clamped
// fractions of the image.
TEST_P(MagnifyTest, AReplayedMagnificationIsRelativeToTheMinimumAndClampsItsCentre) {
    const widget_image_ref reference = cell(0, 0, 0, 0);
    const image_tree_ref image = image_of(cell(0, 0, 0, 1));
    const long columns = image->get_long_attribute(wk::object_detail.columns);
    const long rows = image->get_long_attribute(wk::object_detail.rows);
    const struct {
        float relative, fx, fy, level, cx, cy;
    } cases[] = {
        {2.0f, 0.5f, 0.25f, 2 * k_minimum, float(int(columns * 0.5)), float(int(rows * 0.25))},
        {3.0f, -1.0f, 7.0f, 3 * k_minimum, 0.0f, float(rows)},
        {-2.0f, 0.5f, 0.5f, 0.0f, float(int(columns * 0.5)), float(int(rows * 0.5))},
        {0.5f, 0.0f, 1.0f, k_minimum, 0.0f, float(rows)},
    };
    for (const auto& row : cases) {
        ASSERT_EQ(magnify_->automate_magnification(reference, image, row.relative, row.fx, row.fy), 0);
        EXPECT_NEAR(level(image), row.level, 1e-5) << row.relative;
        EXPECT_EQ(view(image)->get_view_center_x(), row.cx) << row.fx;
        EXPECT_EQ(view(image)->get_view_center_y(), row.cy) << row.fy;
    }
    // No minimum anywhere: 1.0 stands for it.
    view(image)->set_minimum_magnification_level(0.0f);
    view(image_of(reference))->set_minimum_magnification_level(0.0f);
    rq_log_capture cap;
    ASSERT_EQ(magnify_->automate_magnification(reference, image, 2.0f, 0.5f, 0.5f), 0);
    EXPECT_NEAR(level(image), 2.0f, 1e-6);
    EXPECT_TRUE(cap.contains("could not get a valid minimum magnification, using 1.0"));
    EXPECT_EQ(magnify_->automate_magnification(widget_image_ref(), image, 2.0f, 0.5f, 0.5f), -1);
}

// --- the zoom tool --------------------------------------------------------------------------

class ZoomTest : public MagnifyTest {
protected:
    void SetUp() override {
        MagnifyTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        zoom_.set_dialog_name("zoom_dialog_class");
        ASSERT_EQ(zoom_.create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 0), 0);
        enter_tool_dialog_keys(*the_controller_mode_map(), zoom_, "zoom_dialog_class");
        for (int32_t s = 0; s < 4; ++s) c_->m_current_screen_format[s] = k_other_format;
    }
    void TearDown() override {
        zoom_.unregister_from_router();
        get_display_station().config().screen_pixel_size_x = 0.0f;
        MagnifyTest::TearDown();
    }
    int32_t format(int32_t s) { return c_->m_current_screen_format[s]; }
    zoom_dialog_class zoom_;
};

TEST_P(ZoomTest, ALeftClickZoomsOnceARightClickUndoesThenLeavesAndModeChangesRestore) {
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    ASSERT_EQ(zoom_.start_mode(47), 1);
    EXPECT_EQ(c_->get_current_mode(), 47);
    int32_t scope = -1;
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);
    EXPECT_EQ(std::count(events_log_.begin(), events_log_.end(), "events:1221"), 1);

    send(image_left_up_message, 12, 30, clicked);
    EXPECT_EQ(format(0), 3);
    EXPECT_EQ(zoom_.zoomed(), 1);
    // The one-to-one view is prepared around the clicked point.
    norva_ref_ptr<displayable_image_class> d;
    ASSERT_EQ(image_of(clicked)->get_displayable_by_screen_format(d, 3), 0);
    float m = 0;
    d->get_magnification_level(m);
    EXPECT_EQ(m, 1.0f);
    float ox = 0, oy = 0;
    ASSERT_EQ(get_widget_original_pixel(clicked->canvas_of(), 12, 30, ox, oy), 0);
    EXPECT_EQ(d->get_view_center_x(), ox);
    EXPECT_EQ(d->get_view_center_y(), oy);
    // A click on a zoomed screen changes nothing.
    send(image_left_up_message, 12, 30, clicked);
    EXPECT_EQ(format(0), 3);
    // Right: back, the tool stays; right again: the base mode.
    send(image_right_up_message, 12, 30, clicked);
    EXPECT_EQ(format(0), 7);
    EXPECT_EQ(zoom_.zoomed(), 0);
    EXPECT_EQ(c_->get_current_mode(), 47);
    send(image_right_up_message, 12, 30, clicked);
    EXPECT_EQ(c_->get_current_mode(), 1);

    // Full screen while 1:1: the mode change restores first.
    ASSERT_EQ(zoom_.start_mode(47), 1);
    send(image_left_up_message, 12, 30, clicked);
    ASSERT_EQ(format(0), 3);
    ASSERT_EQ(start_mode_for_button(0, 2057, 1), 1);
    EXPECT_EQ(c_->get_current_mode(), 48);
    EXPECT_EQ(format(0), 7);
    send(image_left_up_message, 12, 30, clicked);
    EXPECT_EQ(format(0), 2);
    // A series-mode change restores zoomed screens.
    get_message_router()->send_message(series_mode_change_start_message, nullptr, 0);
    EXPECT_EQ(format(0), 7);
    // Leaving for a markup tool keeps image scope.
    c_->set_global_scope(GLOBAL_SCOPE_IMAGE);
    c_->set_current_operating_mode(14);
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);
}

TEST_P(ZoomTest, TrueSizeTakesTheCalibrationOverTheScreenPixelAndAPanReplayNeedsTheZoomDialog) {
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    norva_ref_ptr<image_user_calibration_class> calibration(new image_user_calibration_class);
    calibration->calib_x_pixels = calibration->calib_y_pixels = 0.2f;
    calibration->calib_pixels = calibration->user_measurement = 1.0f;
    calibration->calib_units = LENGTH_UNITS_MM;
    image_of(clicked)->set_user_calibration(calibration);
    panning_dialog_class& pan = zoom_.panning();
    // No screen pixel size: refused.
    EXPECT_EQ(pan.setup_for_panning(10, 10, 0, 1, clicked), -1);
    get_display_station().config().screen_pixel_size_x = 0.25f;
    ASSERT_EQ(pan.setup_for_panning(10, 10, 0, 1, clicked), 0);
    norva_ref_ptr<displayable_image_class> d;
    ASSERT_EQ(image_of(clicked)->get_displayable_by_screen_format(d, 1), 0);
    float m = 0;
    d->get_magnification_level(m);
    EXPECT_NEAR(m, 0.8f, 1e-5);

    // Two screens of one study in series mode 1: the next image gets it too.
    c_->m_series_mode[0] = 1;
    ASSERT_EQ(pan.setup_for_panning(10, 10, 0, 3, clicked), 0);
    series_tree_ref series;
    ASSERT_EQ(get_series_parent(image_of(clicked), series), 0);
    base_tree_ref next;
    ASSERT_EQ(series->get_next_child(base_tree_ref(image_of(clicked).get()), next), 0);
    norva_ref_ptr<displayable_image_class> next_view;
    ASSERT_EQ(static_cast<image_tree_class*>(next.get())->get_displayable_by_screen_format(next_view, 3), 0);
    next_view->get_magnification_level(m);
    EXPECT_EQ(m, 1.0f);

    // The pan step replays through the map's zoom dialog; without it, it fails.
    wizard_object_lists_ref context(new wizard_object_lists);
    context->widget_images.push_back(clicked);
    pan_wizard_class step(5, 6);
    // The cell shows its zoomed image as the zoom would have it.
    canvas_zoom_info_class shown(2, 7, CANVAS_ZOOM_MAGNIFY, 0.8, 10, 10, 1, 0, -1.0, -1.0);
    clicked->canvas_of()->canvas_set_zoom_info(shown);
    EXPECT_EQ(step.specific_apply(context), 0);
    EXPECT_EQ(motion_->is_active(), 0) << "the replayed drag ended";
    the_controller_mode_map()->insert_controller_mode(2057, 1, 48, nullptr);
    rq_log_capture cap;
    EXPECT_EQ(step.specific_apply(context), -1);
    EXPECT_TRUE(cap.contains("pan_wizard_class::specific_apply: unable to get controller mode dialog."));
}

// --- the magnify mode -----------------------------------------------------------------------

class cine_dialog : public controller_mode_dialog_class, public cine_playback_control {
public:
    int is_cine_playing() override { return playing; }
    int stop_cine_loop() override {
        playing = 0;
        return 0;
    }
    int start_cine_loop() override {
        playing = 1;
        return 0;
    }
    int playing = 1;
};

class MagnifyModeTest : public MagnifyTest {
protected:
    void SetUp() override {
        MagnifyTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        mode_.set_dialog_name("magnify_dialog_class");
        ASSERT_EQ(mode_.create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 0), 0);
        enter_tool_dialog_keys(*the_controller_mode_map(), mode_, "magnify_dialog_class_nt");
        // The screens show format 1, true size: a roam needs the image's
        // pixel spacing and the screen's pixel size.
        get_display_station().config().screen_pixel_size_x = 0.25f;
        norva_ref_ptr<shared_info_class> info(new shared_info_class(1000));
        image_plane_texts t;
        t.slice_thickness = t.slice_spacing = t.sop_instance_uid = "1";
        t.image_position = "-128\\-128\\0";
        t.image_orientation = "1\\0\\0\\0\\1\\0";
        t.frame_of_reference_uid = "1.2";
        t.rows = t.columns = "256";
        t.pixel_spacing = "0.5\\0.5";
        ASSERT_EQ(info->initialize_image_plane(t), 0);
        image_of(cell(0, 0, 0, 1))->set_shared_info(info);
    }
    void TearDown() override {
        get_display_station().config().screen_pixel_size_x = 0.0f;
        mode_.unregister_from_router();
        MagnifyTest::TearDown();
    }
    // The left button's state as the next messages see it.
    void left(bool down) {
        if (down)
            display_.input().move(5, 5).press(port::test::button::left);
        else
            display_.input().release(port::test::button::left);
    }
    magnify_dialog_class mode_;
};

TEST_P(MagnifyModeTest, ASecondStartKeepsTheScopeAndAClickAfterADragEndsTheRoam) {
    ASSERT_EQ(start_mode_for_button(0, 2001, 1), 1);
    EXPECT_EQ(c_->get_current_mode(), 12);
    int32_t scope = -1;
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_SERIES) << "the user's magnify scope, series when unset";
    c_->set_global_scope(GLOBAL_SCOPE_IMAGE);
    mode_.start_mode(12);
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);

    const widget_image_ref clicked = cell(0, 0, 0, 1);
    ASSERT_EQ(mode_.perform_magnification(12, 30, clicked->get_uid(), 1), 1);
    const float once = level(clicked);
    EXPECT_NEAR(once, k_minimum * k_step, 1e-5);
    // Press, drag with the button down, release: the click ends the roam.
    send(image_left_down_message, 12, 30, clicked);
    EXPECT_EQ(mode_.pressed, 1);
    left(true);
    send(image_mouse_move_message, 22, 30, clicked);
    EXPECT_EQ(mode_.moved, 1);
    EXPECT_EQ(motion_->is_active(), 1);
    left(false);
    EXPECT_EQ(mode_.perform_magnification(22, 30, clicked->get_uid(), 1), 1);
    EXPECT_EQ(level(clicked), once) << "no step after a drag";
    EXPECT_EQ(mode_.moved, 0);
    EXPECT_EQ(motion_->is_active(), 0);
    // The reset message takes the study back.
    shell_word w[3] = {0, 0, clicked->get_uid()};
    get_message_router()->send_message(home_key_message, w, 3);
    EXPECT_EQ(level(clicked), 0.0f);
}

TEST_P(MagnifyModeTest, APressInCinePausesThePlayingLoopAndTheEndOfTheRoamRestartsIt) {
    cine_dialog cine;
    cine.set_dialog_name("cine_controller_dialog_class_nt");
    ASSERT_EQ(cine.create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 0), 0);
    the_controller_mode_map()->insert_controller_mode(2092, 1, 36, &cine);
    c_->set_operating_mode(30);
    ASSERT_EQ(mode_.start_mode(12), 0);
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    series_widget(0, 0, 0)->set_individual_cine(1);
    c_->set_global_scope(GLOBAL_SCOPE_IMAGE);
    ASSERT_EQ(mode_.perform_magnification(12, 30, clicked->get_uid(), 1), 1);
    send(image_left_down_message, 12, 30, clicked);
    EXPECT_EQ(cine.playing, 0);
    int32_t scope = -1;
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_SERIES);
    left(true);
    send(image_mouse_move_message, 20, 30, clicked);
    left(false);
    send(image_mouse_move_message, 20, 30, clicked);
    EXPECT_EQ(cine.playing, 1);
    EXPECT_EQ(mode_.moved, 0);
}

TEST_P(MagnifyModeTest, AMagnifyCenterStepReplaysTheRelativeZoomOnAnotherImageSize) {
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    view(image_of(clicked))->set_magnification_level(k_minimum * 3);
    wizard_object_lists_ref context(new wizard_object_lists);
    const image_tree_ref other = image_of(cell(2, 0, 0, 0));
    view(other)->set_minimum_magnification_level(0.25f);
    context->images.push_back(other);
    magnify_center_wizard_class step(3.0f);
    ASSERT_EQ(step.specific_apply(context), 0);
    EXPECT_NEAR(level(other), 0.75f, 1e-5);
    EXPECT_EQ(view(other)->get_view_center_x(),
              float(int(other->get_long_attribute(wk::object_detail.columns) * 0.5)));
}

// The user's scopes: the magnify scope read at the first start, the
// window-level scope applied when the station leaves for window level, the
// scope kept when it leaves for a scope-keeping tool.
TEST_P(MagnifyModeTest, TheUsersScopesAreTakenOnStartAndOnLeavingForWindowLevel) {
    user_modality_class& settings = *get_controller_companions().user_modality;
    // The site's DEFAULT rows, from which a group for CT CHEST is made.
    ASSERT_EQ(settings.read_user_info_from_database(&db_, "DEFAULT"), 0);
    ASSERT_EQ(settings.set_window_level_scope("CT", "CHEST", GLOBAL_SCOPE_STUDY), 0);
    ASSERT_EQ(settings.set_magnify_scope("CT", "CHEST", GLOBAL_SCOPE_IMAGE), 0);
    ASSERT_EQ(start_mode_for_button(0, 2001, 1), 1);
    int32_t scope = -1;
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE);
    c_->set_current_operating_mode(14);
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_IMAGE) << "a markup tool keeps the scope";
    ASSERT_EQ(start_mode_for_button(0, 2001, 1), 1);
    ASSERT_EQ(c_->restore_base_operating_mode(), 0);
    c_->get_global_scope(&scope);
    EXPECT_EQ(scope, GLOBAL_SCOPE_STUDY) << "window level's scope";
}

// Unknown cells, cells without their view, replays without a reference:
// each refused with its line, nothing changed.
TEST_P(MagnifyModeTest, UnknownCellsAndMissingViewsAreRefusedAndChangeNothing) {
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    rq_log_capture cap;
    EXPECT_EQ(mode_.perform_magnification(1, 1, 9999, 1), -1);
    EXPECT_EQ(mode_.image_left_down(1, 1, 9999), 1);
    EXPECT_EQ(mode_.pressed, 0);
    EXPECT_TRUE(cap.contains("could not get widget image by uid 9999"));
    zoom_dialog_class zoom;
    EXPECT_EQ(zoom.image_left_up(1, 1, 9999), 1);
    EXPECT_EQ(zoom.zoomed(), 0);
    EXPECT_EQ(zoom.panning().automate_panning_to_point(9999, 1, 1), -1);
    // A cell whose image has no view for its format.
    const widget_image_ref empty = cell(0, 1, 0, 0);
    int32_t magnified = -1;
    EXPECT_EQ(magnify_->check_magnified_status(empty, magnified), -1);
    EXPECT_EQ(magnify_->perform_magnify_select(0, 1, 1, 1, empty), -1);
    EXPECT_EQ(magnify_->perform_magnify_motion(0, 0, 1, 1, empty, 0), -1);
    // An empty context replays nothing; a context without cells falls back
    // to the screen's first cell.
    magnify_wizard_class step(2.0f, 0.5f, 0.5f);
    EXPECT_EQ(step.specific_apply(wizard_object_lists_ref()), 0);
    EXPECT_EQ(level(clicked), 0.0f);
}

// The window half's wheel: a notch steps the level like a click, its sign
// the direction, and the point moves towards the canvas centre by the
// ratio of the levels so that the stored pixel under it stays put.
class wheel_window : public magnify_dialog_class_nt {
protected:
    void PostNcDestroy() override {}
};

TEST_P(MagnifyModeTest, AWheelNotchStepsTheLevelAndScalesThePointAboutTheCanvasCentre) {
    wheel_window window;
    const widget_image_ref clicked = cell(0, 0, 0, 1);
    norva_ref_ptr<displayable_image_class> d = view(image_of(clicked));
    int32_t w = 0, h = 0;
    ASSERT_EQ(clicked->canvas_of()->widget_canvas_get_client_size(w, h), 0);
    ASSERT_GT(w, 0);
    const struct {
        float current;
        int32_t button;
        int32_t dx, dy;      // the point against the canvas centre
        int32_t ex, ey;      // where it goes
        int32_t at_limit;
    } rows[] = {
        {1.0f, 1, 100, -156, 9, -13, 0},        // one step up: 100 / 1.0905 = 91.7, -143.05
        {k_step, 2, 100, -156, -9, 14, 0},      // one step down: 100 x 1.0905 = 109.05, -170.1
        {0.0f, 2, 100, -156, 100, -156, 1},    // at the minimum already: at the limit, the point stays
    };
    for (const auto& row : rows) {
        d->set_magnification_level(row.current);
        int32_t x = w / 2 + row.dx, y = h / 2 + row.dy, limit = -1;
        ASSERT_EQ(window.scale_coordinates_proportionately(0, row.button, clicked, x, y, limit), 0);
        EXPECT_EQ(x, w / 2 + row.ex) << row.current;
        EXPECT_EQ(y, h / 2 + row.ey) << row.current;
        EXPECT_EQ(limit, row.at_limit) << row.current;
    }
    // No view behind the cell: a failure, the point untouched.
    rq_log_capture cap;
    int32_t x = 7, y = 9, limit = 0;
    EXPECT_EQ(window.scale_coordinates_proportionately(0, 1, cell(0, 1, 0, 0), x, y, limit), -1);
    EXPECT_EQ(x * 100 + y, 709);

    // The wheel message: a zero delta magnifies, a negative one reduces; an
    // unknown cell is refused with its line and nothing changes.
    d->set_magnification_level(1.0f);
    ASSERT_EQ(window.OnImageMouseWheel(w / 2, h / 2, clicked->get_uid(), 0), 1);
    EXPECT_NEAR(level(clicked), k_step, 1e-4);
    ASSERT_EQ(window.OnImageMouseWheel(w / 2, h / 2, clicked->get_uid(), -120), 1);
    EXPECT_NEAR(level(clicked), 1.0f, 1e-4);
    window.OnImageMouseWheel(1, 1, 9999, 120);
    EXPECT_TRUE(cap.contains("could not get widget image by uid 9999"));
    EXPECT_NEAR(level(clicked), 1.0f, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, MagnifyTest, ::testing::Values("sqlite"));
INSTANTIATE_TEST_SUITE_P(Sqlite, ZoomTest, ::testing::Values("sqlite"));
INSTANTIATE_TEST_SUITE_P(Sqlite, MagnifyModeTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace modes_test
