// An image cell's set-up on files of synthetic pixels over the seeded
// archive: the frame, window text, value range and statistics of a plain
// set-up; the request's size and scaling by modality, monitor, layout and
// calibration; the magnification that follows the cell again; the texts,
// ruler and markers; the turned and collimated paths; and the failures that
// end a set-up or blank the cell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "tests/display/widgets/cell_setup_fixture.h"
#include "markup/templates/ortho_overlay.h"
#include "tests/imaging/presentation/lut_fixture.h"

namespace cell_test {
namespace {

TEST_P(cell_setup_test, a_plain_ct_cell_shows_its_frame_window_text_block_and_counts_in_the_statistics) {
    recording_hooks hooks;
    hooks.on = 1;
    set_display_image_widget_hooks(&hooks);
    image_values s;
    const std::string path = write_image(dir_.path(), "ct", s);
    model m(path, s, 8801);
    // The patient's name in the upper left corner.
    m.study->caption_layout->add_item(new demographic_layout_item_class(
        0, 0x0010, 0x0010, 1, 1, norva_string_class(""), norva_string_class(""), norva_string_class("PN"),
        norva_string_class(""), norva_string_class(""), 0));
    make_cell(m);
    auto p = params(m);
    rq_log_capture cap;
    ASSERT_EQ(widget().setup_widget(*p), 0);
    set_display_image_widget_hooks(nullptr);

    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = -1;
    ASSERT_EQ(cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, frame), 0);
    ASSERT_TRUE(buffer && layout && presentation);
    EXPECT_EQ(slot_text(5), "W 400 : L 40");
    ASSERT_TRUE(m.displayable->text_block);
    ASSERT_EQ(m.displayable->text_block->get_number_of_captions(), 1);
    EXPECT_NE(slot_text(0).find("Test"), std::string::npos) << slot_text(0);
    EXPECT_EQ(cell_->canvas_of()->canvas_is_marker_shown(DISPLAY_MARKER_LOSSY), 0);
    ASSERT_EQ(hooks.statistics.size(), 1u);
    EXPECT_EQ(hooks.statistics[0][0], study_widget_->get_val());
    // A dictionary loaded earlier in the program without bits_allocated
    // leaves the size unknown.
    if (wk::object_detail.bits_allocated >= 0) EXPECT_EQ(hooks.statistics[0][3], 16 / 8 * 64 * 48 / 1024);
    EXPECT_TRUE(cap.contains("display_image_widget_class::setup_widget:(setup_presentation): TIME "));
    // A single-frame image is never subtracted.
    EXPECT_FALSE(widget().get_subtract_frame());
    int32_t flags = -1;
    norva_string_class label;
    EXPECT_EQ(widget().get_status(flags, label), 0);
    EXPECT_EQ(flags, 0);

    // Set-up mode 2 writes no text block and counts nothing.
    model again(path, s, 8802);
    make_cell(again);
    hooks.statistics.clear();
    set_display_image_widget_hooks(&hooks);
    ASSERT_EQ(widget().setup_widget(*params(again, 1, 2)), 0);
    set_display_image_widget_hooks(nullptr);
    EXPECT_FALSE(again.displayable->text_block);
    EXPECT_TRUE(hooks.statistics.empty());
}

// The value range costs a second, full-size fetch: measured only for an
// image whose window must come from it or for a user who levels over the
// series' dynamic range.
TEST_P(cell_setup_test, the_value_range_is_measured_only_where_a_window_or_the_dynamic_range_needs_it) {
    struct range_hooks : recording_hooks {
        int wanted = 0;
        int value_range_wanted(const char*, const char*) override { return wanted; }
    };
    const struct {
        bool header_window;
        int wanted;
    } cases[] = {{true, 0}, {true, 1}, {false, 0}};
    int32_t number = 8805;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "header window " << c.header_window << ", dynamic range " << c.wanted);
        range_hooks hooks;
        hooks.wanted = c.wanted;
        set_display_image_widget_hooks(&hooks);
        image_values s;
        if (!c.header_window) s.window_centre = s.window_width = "";
        const std::string path = write_image(dir_.path(), "range" + std::to_string(number), s);
        model m(path, s, number++);
        make_cell(m);
        const int status = widget().setup_widget(*params(m));
        set_display_image_widget_hooks(nullptr);
        ASSERT_EQ(status, 0);
        const int32_t highest = s.value(s.columns - 1, s.rows - 1, 0);
        const bool measured = !c.header_window || c.wanted == 1;
        EXPECT_EQ(m.image->get_min_max_set(), measured ? 1 : 0);
        if (measured) {
            int minimum = -1, maximum = -1;
            m.image->get_min_max_pixel_value(minimum, maximum);
            EXPECT_EQ(minimum, 0);
            EXPECT_EQ(maximum, highest);
            EXPECT_EQ(m.series->get_max_pixel_value(), highest);
        }
        // Without a window of its own the CT spans its pixels' values.
        const std::string window = c.header_window ? "W 400 : L 40"
                                                   : "W " + std::to_string(highest) + " : L " +
                                                         std::to_string(-1024 + (highest + 1) / 2);
        EXPECT_EQ(slot_text(5), window);
    }
}

// An image with ECG curves shows their graph in slot 3 in set-up mode 0
// only.
TEST_P(cell_setup_test, the_ecg_graph_is_shown_in_set_up_mode_0_only) {
    recording_hooks hooks;
    set_display_image_widget_hooks(&hooks);
    std::vector<uint16_t> values;
    for (int32_t i = 0; i < 5000; ++i)
        values.insert(values.end(), {static_cast<uint16_t>(i), static_cast<uint16_t>(i % 97),
                                     static_cast<uint16_t>(i % 13)});
    image_values s;
    s.modality = "XA";
    s.sop = "1.2.840.10008.5.1.4.1.1.12.1";
    s.extra = curve_lines(dir_.path(), "ecg", "ECG", 3, 5000, values);
    const std::string path = write_image(dir_.path(), "ecg", s);
    for (int32_t mode : {0, 1}) {
        model m(path, s, 8840 + mode);
        make_cell(m);
        auto p = params(m, 1, mode);
        p->read_ecg = 1;
        ASSERT_EQ(widget().setup_widget(*p), 0) << mode;
        norva_ref_ptr<base_caption_item_class> item;
        get_widget_caption_item(cell_->canvas_of(), 3, 0, item);
        EXPECT_EQ(item && item->get_caption_type() == CAPTION_TYPE_GRAPH, mode == 0) << mode;
        // Mode 1 writes the text block but counts nothing.
        EXPECT_TRUE(m.displayable->text_block) << mode;
        EXPECT_EQ(hooks.statistics.size(), 1u) << mode;
    }
    set_display_image_widget_hooks(nullptr);
}

// The scaling code by modality, and the small limit of NM images raised on
// the large monitors only.
TEST_P(cell_setup_test, the_request_takes_its_scaling_code_and_limit_from_modality_and_monitor) {
    const struct {
        const char* modality;
        int32_t monitor, limit, scaling, limit_asked;
    } cases[] = {{"CR", 2, 32, 7, 32}, {"DX", 2, 32, 7, 32}, {"MR", 2, 32, 2, 32}, {"NM", 5, 8, 2, 16},
                 {"NM", 1, 8, 2, 16},  {"NM", 2, 8, 2, 8},   {"NM", 5, 32, 2, 32}, {"OT", 5, 4, 2, 16}};
    image_values s;
    const std::string path = write_image(dir_.path(), "plain", s);
    int32_t ref = 8810;
    for (const auto& c : cases) {
        s.modality = c.modality;
        model m(path, s, ++ref);
        make_cell(m);
        auto p = params(m);
        p->monitor_type = c.monitor;
        p->max_zoom = c.limit;
        int32_t status = 0;
        ASSERT_EQ(widget().setup_image_server_request(*p, norva_ref_ptr<base_memory_class>(), cell_->canvas_of(),
                                                      &status),
                  0)
            << c.modality;
        ASSERT_TRUE(m.displayable->request);
        EXPECT_EQ(m.displayable->request->scaling_algorithm, c.scaling) << c.modality;
        EXPECT_EQ(m.displayable->request->max_zoom, static_cast<float>(c.limit_asked)) << c.modality << c.monitor;
        // An ordinary cell asks for its own size.
        int32_t w = 0, h = 0;
        cell_->canvas_of()->widget_canvas_get_client_size(w, h);
        EXPECT_EQ(m.displayable->request->requested_width, w);
        EXPECT_EQ(m.displayable->request->requested_height, h);
        EXPECT_EQ(m.displayable->request->no_scale_ever, 0);
    }
}

// Within 2.5 % of the fitting level the cell follows its size again; a
// level kept asks for the stored size, which the canvas magnifies.
TEST_P(cell_setup_test, a_level_near_the_fitting_one_is_reset_and_a_kept_level_asks_the_stored_size) {
    const struct {
        float level, minimum, after;
        int32_t stored;
    } cases[] = {{0.98f, 1.0f, 0.0f, 0}, {0.97f, 1.0f, 0.97f, 1}, {1.02f, 1.0f, 0.0f, 0}, {2.0f, 1.0f, 2.0f, 1}};
    image_values s;
    const std::string path = write_image(dir_.path(), "levels", s);
    int32_t ref = 8830;
    for (const auto& c : cases) {
        model m(path, s, ++ref);
        make_cell(m);
        m.displayable->set_magnification_level(c.level);
        m.displayable->set_minimum_magnification_level(c.minimum);
        auto p = params(m);
        ASSERT_EQ(widget().setup_image_server_request(*p, norva_ref_ptr<base_memory_class>(), cell_->canvas_of(),
                                                      nullptr),
                  0);
        float level = -1.0f;
        m.displayable->get_magnification_level(level);
        EXPECT_FLOAT_EQ(level, c.after) << c.level;
        EXPECT_EQ(m.displayable->request->no_scale_ever, c.stored) << c.level;
        EXPECT_EQ(m.displayable->request->requested_width == -1, c.stored == 1) << c.level;
    }
}

// True size: the calibration's pixel over the screen's, or a 32 x 32
// stand-in with the bit that says why.
TEST_P(cell_setup_test, true_size_magnifies_by_the_calibration_or_asks_a_stand_in_with_its_status) {
    image_values s;
    const std::string path = write_image(dir_.path(), "true", s);
    const struct {
        bool calibrated;
        float screen_x, screen_y;
        float magnification;
        int32_t side, flags;
        const char* line;
    } cases[] = {
        {true, 0.25f, 0.25f, 10.16f, -1, 0, nullptr},
        {true, 0.2f, 0.3f, 10.16f, -1, 0, ":are you sure that your screen pixel x/y sizes are different?"},
        {true, 0.0f, 0.25f, 0.0f, 32, DISPLAY_STATUS_NO_SCREEN_PIXEL_SIZE,
         ":TRUE SIZE display failure-->>station screen pixel size not configured properly! x: 0 y: 0.25"},
        {false, 0.25f, 0.25f, 0.0f, 32, DISPLAY_STATUS_NO_CALIBRATION,
         ":image calibration not retrievable...do not use true size format image ref:8854"},
    };
    // Without pixel spacing the image's pixels have no length.
    image_values bare = s;
    bare.spacing.clear();
    const std::string unmeasured = write_image(dir_.path(), "unmeasured", bare);
    int32_t ref = 8850;
    for (const auto& c : cases) {
        model m(c.calibrated ? path : unmeasured, c.calibrated ? s : bare, ++ref);
        if (c.calibrated) {
            // 10 pixels measure 1 inch.
            norva_ref_ptr<image_user_calibration_class> calibration(new image_user_calibration_class);
            calibration->calib_x_pixels = 1.0f;
            calibration->calib_y_pixels = 1.0f;
            calibration->calib_pixels = 10.0f;
            calibration->user_measurement = 1.0f;
            calibration->calib_units = LENGTH_UNITS_INCH;
            m.image->set_user_calibration(calibration);
        } else {
            // No stored calibration either: the document is not read.
            m.image->set_user_calibration_loaded(1);
        }
        make_cell(m);
        auto p = params(m);
        p->true_size = 1;
        p->pixel_size_x = c.screen_x;
        p->pixel_size_y = c.screen_y;
        int32_t status = 0;
        rq_log_capture cap;
        ASSERT_EQ(widget().setup_image_server_request(*p, norva_ref_ptr<base_memory_class>(), cell_->canvas_of(),
                                                      &status),
                  0);
        EXPECT_EQ(status, c.flags);
        EXPECT_EQ(p->width, c.side);
        EXPECT_EQ(p->height, c.side);
        if (c.line) EXPECT_TRUE(cap.contains(c.line)) << c.line;
        float level = 0.0f;
        m.displayable->get_magnification_level(level);
        if (c.magnification > 0.0f) {
            EXPECT_NEAR(level, c.magnification, 1e-3);
            EXPECT_EQ(m.displayable->request->no_scale_ever, 1);
        }
    }
}

// The whole set-up reports the true-size failure through its status.
TEST_P(cell_setup_test, a_true_size_failure_shows_the_stand_in_and_reports_its_bit) {
    image_values s;
    model m(write_image(dir_.path(), "stand_in", s), s, 8860);
    make_cell(m);
    auto p = params(m);
    p->true_size = 1;
    p->pixel_size_x = p->pixel_size_y = 0.0f;
    ASSERT_EQ(widget().setup_widget(*p), 0);
    int32_t flags = 0;
    norva_string_class label;
    EXPECT_EQ(widget().get_status(flags, label), 1);
    EXPECT_EQ(flags, DISPLAY_STATUS_NO_SCREEN_PIXEL_SIZE);
    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class);
    ASSERT_EQ(get_widget_pixel_info_object(cell_->canvas_of(), *layout), 0);
    EXPECT_EQ(layout->width, 32u);
}

// Stored-size cells ask for -1 x -1; so does an "F" layout's cell, which
// fits its frame into itself and remembers the fitting level.
TEST_P(cell_setup_test, stored_size_and_fitting_cells_ask_the_stored_size) {
    image_values s;
    const std::string path = write_image(dir_.path(), "stored", s);
    model stored(path, s, 8870);
    make_cell(stored, 200, 160, SCREEN_FORMAT_KIND_PIXEL);
    auto p = params(stored);
    p->natural_size = 1;
    ASSERT_EQ(widget().setup_widget(*p), 0);
    EXPECT_EQ(stored.displayable->request->requested_width, -1);
    EXPECT_EQ(stored.displayable->request->no_scale_ever, 1);

    model fitted(path, s, 8871);
    make_cell(fitted, 200, 160, SCREEN_FORMAT_KIND_F);
    auto f = params(fitted);
    ASSERT_EQ(widget().setup_widget(*f), 0);
    EXPECT_EQ(f->natural_size_chosen, 1);
    EXPECT_EQ(fitted.displayable->request->requested_width, -1);
    float level = 0.0f, minimum = 0.0f;
    fitted.displayable->get_magnification_level(level);
    fitted.displayable->get_minimum_magnification_level(minimum);
    int32_t w = 0, h = 0;
    cell_->canvas_of()->widget_canvas_get_client_size(w, h);
    EXPECT_NEAR(minimum, std::min(w / 64.0, h / 48.0), 1e-3);
    EXPECT_FLOAT_EQ(level, minimum);
    canvas_zoom_info_class zoom;
    cell_->canvas_of()->canvas_get_zoom_info(zoom);
    EXPECT_EQ(zoom.mode, CANVAS_ZOOM_MAGNIFY);
    EXPECT_NEAR(zoom.magnification, minimum, 1e-3);
}

// The image number, the ruler of a CT plane, the window text and the
// lossy marker, by annotation level, switch and header.
TEST_P(cell_setup_test, texts_ruler_and_markers_follow_level_switch_and_header) {
    image_values s;
    s.extra = k_axial_plane;
    s.lossy = "01";
    model m(write_image(dir_.path(), "annotated", s), s, 8880);
    make_cell(m);
    ASSERT_EQ(widget().setup_widget(*params(m, 1)), 0);
    NTnorvaImageCanvas* canvas = cell_->canvas_of();
    EXPECT_EQ(canvas->canvas_is_marker_shown(DISPLAY_MARKER_LOSSY), 1);
    caption_class ruler;
    ASSERT_EQ(get_widget_caption_copy(canvas, ruler, 1), 0);
    EXPECT_GE(ruler.get_number_of_captions(), 5);

    // Level 0: the number of the series' first image and no ruler; the
    // window-level switch 0 (ultrasound) clears the window text.
    auto p = params(m, 0);
    p->annotation_flag = 0;
    ASSERT_EQ(widget().setup_widget(*p), 0);
    EXPECT_EQ(slot_text(0), "1");
    caption_class none;
    get_widget_caption_copy(canvas, none, 1);
    EXPECT_EQ(none.get_number_of_captions(), 0);
    EXPECT_EQ(slot_text(5), "");

    // A smoothly turned CT image shows no ruler either.
    m.image->set_smooth_rotation_angle(30.0f, 1);
    ASSERT_EQ(widget().setup_widget(*params(m, 1)), 0);
    caption_class turned;
    get_widget_caption_copy(canvas, turned, 1);
    EXPECT_EQ(turned.get_number_of_captions(), 0);
    EXPECT_GT(m.displayable->rotation_scale, 0.0f);

    // "00" in the header and a plain syntax: no marker.
    s.lossy = "00";
    model plain(write_image(dir_.path(), "not_lossy", s), s, 8881);
    make_cell(plain);
    ASSERT_EQ(widget().setup_widget(*params(plain)), 0);
    EXPECT_EQ(cell_->canvas_of()->canvas_is_marker_shown(DISPLAY_MARKER_LOSSY), 0);
}

// A lossy JPEG syntax shows the marker without the header saying so.
TEST_P(cell_setup_test, a_lossy_jpeg_copy_shows_the_marker) {
    RQ_REQUIRE_COMMANDS("dcmcjpeg");
    image_values s;
    s.bits_stored = 8;
    s.intercept.clear();
    s.window_centre = "128";
    s.window_width = "256";
    s.modality = "OT";
    s.sop = "1.2.840.10008.5.1.4.1.1.7";
    const std::string native = write_image(dir_.path(), "eight", s), lossy = dir_.path() + "/eight_jpeg.dcm";
    std::string out;
    ASSERT_EQ(rq_run("dcmcjpeg +eb '" + native + "' '" + lossy + "' 2>&1", &out), 0) << out;
    ASSERT_EQ(rq_run("dcmodify -nb -e '(0028,2110)' '" + lossy + "' 2>&1", &out), 0) << out;
    model m(lossy, s, 8890);
    make_cell(m);
    ASSERT_EQ(widget().setup_widget(*params(m)), 0);
    EXPECT_EQ(cell_->canvas_of()->canvas_is_marker_shown(DISPLAY_MARKER_LOSSY), 1);
}

// Collimation mode 0 leaves a stored rectangle alone; another mode cuts the
// frame to it.
TEST_P(cell_setup_test, only_a_collimation_mode_collimates) {
    image_values s;
    const std::string path = write_image(dir_.path(), "collimated", s);
    model m(path, s, 8895);
    make_cell(m);
    m.image->set_collimation(10, 10, 30, 20, 0.0f, 0, 0);
    m.image->set_collimation_mode(0);
    auto p = params(m);
    p->natural_size = 1;
    ASSERT_EQ(widget().setup_widget(*p), 0);
    norva_ref_ptr<base_memory_class> plain;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = 0;
    ASSERT_EQ(cell_->canvas_of()->canvas_get_pixel_data(plain, layout, presentation, frame), 0);
    m.image->set_collimation_mode(1);
    rq_log_capture cap;
    ASSERT_EQ(widget().setup_widget(*params(m)), 0);
    EXPECT_TRUE(cap.contains(":  x1 10 y1 10 x2 30 y2 20 angle 0"));
    norva_ref_ptr<base_memory_class> cut;
    ASSERT_EQ(cell_->canvas_of()->canvas_get_pixel_data(cut, layout, presentation, frame), 0);
    EXPECT_NE(cut.get(), plain.get());
    EXPECT_EQ(frame, 0);
}

// Implants shown: each template drawn in slot 7 and one text of the labels
// there are; a stored implant without a label is drawn without one, quietly.
TEST_P(cell_setup_test, implants_are_drawn_with_the_labels_they_have) {
    image_values s;
    const std::string path = write_image(dir_.path(), "implants", s);
    model m(path, s, 8896);
    make_cell(m);
    static const char square[] = "IN;SP4;PU0,0;PD400,0,400,400,0,400,0,0;";
    norva_ref_ptr<norva_hpgl_class> hpgl(new norva_hpgl_class());
    hpgl->process_string(square, static_cast<int32_t>(sizeof square - 1));
    for (const char* label : {"", "stem : 12"}) {
        norva_ref_ptr<orthopedic_vector_overlay_class> o(new orthopedic_vector_overlay_class());
        o->set_hpgl(hpgl.get());
        o->set_layer(4, 1);
        o->set_position(20, 20);
        o->set_file_status(ORTHO_FILE_MATCHES);
        if (*label) o->set_label(norva_string_class(label), 1.0f, 2.0f);
        m.image->get_implant_overlays().push_back(o);
    }
    auto p = params(m);
    p->ortho_overlay = 1;
    rq_log_capture cap;
    ASSERT_EQ(widget().setup_widget(*p), 0);
    EXPECT_FALSE(cap.contains("could not get ortho overlay label")) << cap.text();
    caption_class shown;
    ASSERT_EQ(get_widget_caption_copy(cell_->canvas_of(), shown, 7), 0);
    ASSERT_EQ(shown.get_number_of_captions(), 3);
    norva_ref_ptr<base_caption_item_class> last;
    shown.get_caption(2, last);
    auto* text = dynamic_cast<caption_text_class*>(last.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->text.c_str()), "stem : 12\n");
}

// A missing image passes 21003 up at once; a file that cannot be read as an
// image leaves no picture of the image shown before.
TEST_P(cell_setup_test, a_missing_image_passes_its_status_and_a_broken_one_blanks_the_cell) {
    image_values s;
    model shown(write_image(dir_.path(), "before", s), s, 8896);
    make_cell(shown);
    ASSERT_EQ(widget().setup_widget(*params(shown)), 0);

    model missing("", s, 999999);
    missing.image->get_shared_info()->set_paths("", "", 0);
    widget_image_ref cell = cell_;
    norva_ref_ptr<displayable_image_class> moved = missing.displayable;
    auto p = params(missing);
    rq_log_capture cap;
    const int status = widget().setup_widget(*p);
    EXPECT_EQ(status, DISPLAY_IMAGE_NOT_IN_CACHE);
    EXPECT_FALSE(missing.displayable->request);

    const std::string broken = dir_.path() + "/broken.dcm";
    ASSERT_TRUE(rq_write_file(broken, std::string(300, 'x')));
    model bad(broken, s, 8897);
    cell_->set_associated_image(bad.image);
    auto b = params(bad);
    EXPECT_EQ(widget().setup_widget(*b), -1);
    EXPECT_TRUE(cap.contains(": Couldn't fetch data"));
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = 0;
    cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, frame);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(slot_text(5), "");

    // A frame the server hands out as its error frame: the cell is blank
    // and the set-up goes on with the next cell.
    ASSERT_EQ(widget().setup_widget(*params(shown)), 0);
    shown.displayable->request->in_error = 1;
    cap.clear();
    EXPECT_EQ(widget().setup_widget(*params(shown)), 0);
    EXPECT_TRUE(cap.contains(": problem with image. Proceed."));
    cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, frame);
    EXPECT_FALSE(buffer);
}

// A file cut short, a FIFO, a folder or no file where an image's file
// should be: the set-up ends at once, the cell is blank and one line names
// the image and the file; the next cell shows its image.
TEST_P(cell_setup_test, an_unreadable_file_blanks_its_cell_at_once_with_a_line_naming_image_and_file) {
    image_values s;
    const std::string good = write_image(dir_.path(), "good", s);
    const std::string whole = rq_read_file(good);
    const std::string cut = dir_.file("cut.dcm"), fifo = dir_.file("fifo.dcm"), folder = dir_.file("folder.dcm"),
                      missing = dir_.file("missing.dcm");
    ASSERT_TRUE(rq_write_file(cut, whole.substr(0, whole.size() - 2000)));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Were the FIFO's open to wait for a writer, one comes after 10 s: the
    // time below fails the test instead of it hanging.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 1000 && !done; ++i) usleep(10000);
        const int fd = done ? -1 : ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    int32_t object_ref = 8900;
    for (const std::string& path : {cut, fifo, folder, missing}) {
        SCOPED_TRACE(path);
        model bad(path, s, object_ref);
        const std::string uid = "1.2.7410.99." + std::to_string(object_ref++);
        bad.image->set_attribute(wk::object.sop_instance_uid, uid.c_str());
        make_cell(bad);
        rq_log_capture cap;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(widget().setup_widget(*params(bad)), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(rq_logged(cap, 'E', "display_image_widget_class::setup_widget: image " + uid +
                                            " cannot be read from <" + path + ">: its cell is blank"));
        norva_ref_ptr<base_memory_class> buffer;
        norva_ref_ptr<pixel_info_class> layout;
        norva_ref_ptr<presentation_lut_class> presentation;
        int32_t frame = 0;
        cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, frame);
        EXPECT_FALSE(buffer);
    }
    done = true;
    writer.join();
    model shown(good, s, object_ref);
    make_cell(shown);
    ASSERT_EQ(widget().setup_widget(*params(shown)), 0);
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t frame = 0;
    cell_->canvas_of()->canvas_get_pixel_data(buffer, layout, presentation, frame);
    EXPECT_TRUE(buffer);
}

// An image in a syntax the station cannot decode (JPEG-LS by dcmcjpls,
// JPEG 2000 by gdcmconv) leaves no frame and says so where the cells'
// messages stand (half a line up from the bottom left corner), where the
// grab finds the text's pixels and nothing else lit; the next image the
// cell shows takes the text away.
TEST_P(cell_setup_test, an_image_the_station_cannot_decode_says_so_in_its_cell) {
    RQ_REQUIRE_COMMANDS("dcmcjpls", "gdcmconv");
    image_values s;
    const std::string native = write_image(dir_.path(), "native", s);
    const struct {
        const char* what;
        const char* command;
        const char* text;
    } cases[] = {
        {"jpeg_ls", "dcmcjpls", "Cannot display: JPEG-LS"},
        {"jpeg_2000", "gdcmconv --j2k", "Cannot display: JPEG 2000"},
    };
    int32_t object_ref = 8870;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.path() + "/" + c.what + ".dcm";
        std::string out;
        ASSERT_EQ(rq_run(std::string(c.command) + " '" + native + "' '" + path + "' 2>&1", &out), 0) << out;
        model m(path, s, object_ref++);
        make_cell(m);
        rq_log_capture cap;
        EXPECT_EQ(widget().setup_widget(*params(m)), -1);
        EXPECT_TRUE(cap.contains(std::string("which the station cannot decode"))) << cap.text();
        NTnorvaImageCanvas* canvas = cell_->canvas_of();
        norva_ref_ptr<base_memory_class> buffer;
        norva_ref_ptr<pixel_info_class> layout;
        norva_ref_ptr<presentation_lut_class> presentation;
        int32_t frame = 0;
        canvas->canvas_get_pixel_data(buffer, layout, presentation, frame);
        EXPECT_FALSE(buffer);
        EXPECT_EQ(slot_text(8), c.text);
        canvas->canvas_redraw_now();
        const port::test::image grab = display_->display.grab_client(canvas->GetSafeHwnd());
        // Text pixels in the bottom left quarter of the cell, none elsewhere.
        int32_t text = 0, outside = 0;
        for (int32_t y = 0; y < grab.height(); ++y)
            for (int32_t x = 0; x < grab.width(); ++x) {
                if ((grab.at(x, y) & 0xFFFFFF) == 0) continue;
                ++(y > grab.height() * 3 / 4 && x < grab.width() * 3 / 4 ? text : outside);
            }
        EXPECT_GT(text, 100);
        EXPECT_EQ(outside, 0);
        const char* folder = std::getenv("RQ_TEST_PICTURES");
        EXPECT_TRUE(grab.write_png((folder && *folder ? folder : dir_.path()) + "/cell_" + c.what + "_" +
                                   GetParam() + ".png"));

        // The same cell showing an image it can decode loses the text.
        model shown(native, s, object_ref++);
        cell_->set_associated_image(shown.image);
        ASSERT_EQ(widget().setup_widget(*params(shown)), 0);
        EXPECT_EQ(slot_text(8), "");
    }
}

// A stored-size CT cell without texts draws the frame as dcm2pnm renders
// it: at the header's window, and without one at the window of the pixels'
// range after the rescale (dcm2pnm's min-max window), not over the whole
// range of the depth, where these values would show near black. RQ_TEST_PICTURES
// names a folder for the grabs and the oracles.
TEST_P(cell_setup_test, a_stored_size_ct_cell_draws_what_dcm2pnm_renders) {
    RQ_REQUIRE_COMMANDS("dcm2pnm");
    image_values windowed;
    image_values unsigned16;
    unsigned16.bits_stored = 16;
    unsigned16.window_centre = "";
    unsigned16.intercept = "";
    image_values rescaled = unsigned16;
    rescaled.intercept = "-1024";
    rescaled.slope = "16.06";
    image_values signed12;
    signed12.is_signed = 1;
    signed12.window_centre = "";
    // The values run from 0 to 3668 (signed: -2048 to 1620).
    const struct {
        const char* what;
        const image_values& values;
        const char* window;  // dcm2pnm's
        int32_t width, centre;
    } cases[] = {
        {"header_window", windowed, "+Ww 40 400", 400, 40},
        {"unsigned16_no_window", unsigned16, "+Wm", 3668, 1834},
        {"rescaled16_slope_no_window", rescaled, "+Wm", 58909, 28431},
        {"signed12_no_window", signed12, "+Wm", 3668, -1238},
    };
    const char* folder = std::getenv("RQ_TEST_PICTURES");
    const std::string out = folder && *folder ? folder : dir_.path();
    int32_t object_ref = 8890;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const image_values& s = c.values;
        const std::string path = write_image(dir_.path(), c.what, s);
        const std::string oracle_path = dir_.path() + "/" + c.what + ".pgm";
        ASSERT_EQ(rq_run("dcm2pnm " + std::string(c.window) + " +op '" + path + "' '" + oracle_path + "' 2>&1"), 0);
        int ow = 0, oh = 0;
        const std::vector<uint8_t> oracle = lutfx::read_pgm(oracle_path, ow, oh);
        ASSERT_EQ(ow, s.columns);
        ASSERT_EQ(oh, s.rows);

        model m(path, s, object_ref++);
        make_cell(m, 200, 160, SCREEN_FORMAT_KIND_PIXEL);
        auto p = params(m, 2);
        p->natural_size = 1;
        p->annotation_flag = 0;
        ASSERT_EQ(widget().setup_widget(*p), 0);
        NTnorvaImageCanvas* canvas = cell_->canvas_of();
        norva_ref_ptr<base_memory_class> buffer;
        norva_ref_ptr<pixel_info_class> layout;
        norva_ref_ptr<presentation_lut_class> presentation;
        int32_t frame = -1;
        ASSERT_EQ(canvas->canvas_get_pixel_data(buffer, layout, presentation, frame), 0);
        ASSERT_TRUE(presentation);
        EXPECT_EQ(presentation->window_width, c.width);
        EXPECT_EQ(presentation->window_center, c.centre);
        canvas->canvas_redraw_now();
        const port::test::image grab = display_->display.grab_client(canvas->GetSafeHwnd());
        const port::win::RECT drawn = canvas->painter().drawn_rect;
        ASSERT_EQ(drawn.right - drawn.left, s.columns);
        ASSERT_EQ(drawn.bottom - drawn.top, s.rows);
        port::test::image expected(grab.width(), grab.height());
        int worst = 0, off = 0, darkest = 255, brightest = 0;
        for (int32_t y = 0; y < s.rows; ++y)
            for (int32_t x = 0; x < s.columns; ++x) {
                const port::win::COLORREF colour = grab.at(drawn.left + x, drawn.top + y);
                const int grey = static_cast<int>(colour & 0xFF), o = oracle[static_cast<size_t>(y) * s.columns + x];
                worst = std::max(worst, std::abs(grey - o));
                off += std::abs(grey - o) > 1;
                darkest = std::min(darkest, grey);
                brightest = std::max(brightest, grey);
                expected.set(drawn.left + x, drawn.top + y, static_cast<port::win::COLORREF>(o * 0x010101));
            }
        // The screen's response steps two levels at a few values.
        EXPECT_LE(worst, 2);
        EXPECT_LE(off, s.columns * s.rows / 100);
        // From black to white.
        EXPECT_LE(darkest, 2);
        EXPECT_GE(brightest, 253);
        EXPECT_TRUE(grab.write_png(out + "/cell_" + c.what + "_" + GetParam() + ".png"));
        EXPECT_TRUE(expected.write_png(out + "/cell_" + c.what + "_" + GetParam() + "_dcm2pnm.png"));
    }

    image_values s;
    const std::string path = write_image(dir_.path(), "picture", s);
    // Fitted into an "F" cell the frame fills its width: 64 x 48 at 3.125.
    model fitted(path, s, 8899);
    make_cell(fitted, 200, 160, SCREEN_FORMAT_KIND_F);
    auto f = params(fitted, 2);
    f->annotation_flag = 0;
    ASSERT_EQ(widget().setup_widget(*f), 0);
    cell_->canvas_of()->canvas_redraw_now();
    const port::test::image big = display_->display.grab_client(cell_->canvas_of()->GetSafeHwnd());
    const port::win::RECT area = cell_->canvas_of()->painter().drawn_rect;
    int32_t w = 0, h = 0;
    cell_->canvas_of()->widget_canvas_get_client_size(w, h);
    const double factor = std::min(w / 64.0, h / 48.0);
    EXPECT_NEAR(area.right - area.left, 64 * factor, 1.0);
    EXPECT_NEAR(area.bottom - area.top, 48 * factor, 1.0);
    EXPECT_TRUE(big.write_png(out + "/cell_fitted_ct_" + GetParam() + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Databases, cell_setup_test, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace cell_test
