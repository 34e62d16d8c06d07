// What the tests of an image cell's set-up share: DICOM files that dump2dcm
// makes from synthetic pixels (a ramp with the header values asked for),
// a patient, study, series and image over such a file with a displayable,
// a study cell, series cell and image cell on the canvas display, and the
// fetch record of the cell.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/canvas/canvas_widget_functions.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_study.h"
#include "markup/captions/caption_text.h"
#include "study/patient_tree.h"
#include "study/query_image_parameters.h"
#include "study/study_tree.h"
#include "tests/archive/archive_fixture.h"
#include "tests/display/widgets/widget_tree_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace cell_test {

namespace wk = qdz_well_known;

// What a synthetic image's header says.
struct image_values {
    int32_t columns = 64, rows = 48, bits_stored = 12, is_signed = 0, frames = 1;
    std::string sop = "1.2.840.10008.5.1.4.1.1.2";
    std::string modality = "CT";
    std::string window_centre = "40", window_width = "400";
    std::string intercept = "-1024", slope = "1";
    std::string spacing = "0.5\\0.5";
    std::string lossy;  // (0028,2110) when set
    std::string extra;  // further dump lines
    // When set, the stored value at (x, y) of frame f instead of the ramp.
    int32_t (*shape)(int32_t x, int32_t y, int32_t f) = nullptr;
    // Stored value at (x, y) of frame f.
    int32_t value(int32_t x, int32_t y, int32_t f) const {
        if (shape) return shape(x, y, f);
        const int32_t top = (1 << bits_stored) - 1;
        int32_t v = (x * 53 + y * 7 + f * 100) % (top + 1);
        if (is_signed) v -= (top + 1) / 2;
        return v;
    }
};

// A DICOM file of the values in the folder by dump2dcm; empty on failure.
inline std::string write_image(const std::string& folder, const std::string& name, const image_values& s) {
    std::string words;
    for (int32_t f = 0; f < s.frames; ++f)
        for (int32_t y = 0; y < s.rows; ++y)
            for (int32_t x = 0; x < s.columns; ++x) {
                const uint16_t v = static_cast<uint16_t>(s.value(x, y, f) & 0xFFFF);
                words.push_back(static_cast<char>(v & 0xFF));
                words.push_back(static_cast<char>(v >> 8));
            }
    const std::string raw = folder + "/" + name + ".raw", dump = folder + "/" + name + ".dump",
                      path = folder + "/" + name + ".dcm";
    std::string text = "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI " + s.sop +
                       "\n(0008,0018) UI 1.2.826.0.1.3680043.2.1143.88." + std::to_string(name.size()) + "." +
                       std::to_string(s.columns) + "\n(0008,0060) CS [" + s.modality +
                       "]\n(0010,0010) PN [Test^Patient]\n(0010,0020) LO [P88]\n(0028,0002) US 1\n"
                       "(0028,0004) CS [MONOCHROME2]\n(0028,0010) US " +
                       std::to_string(s.rows) + "\n(0028,0011) US " + std::to_string(s.columns) +
                       "\n(0028,0100) US 16\n(0028,0101) US " + std::to_string(s.bits_stored) +
                       "\n(0028,0102) US " + std::to_string(s.bits_stored - 1) + "\n(0028,0103) US " +
                       std::to_string(s.is_signed) + "\n";
    if (!s.spacing.empty()) text += "(0028,0030) DS [" + s.spacing + "]\n";
    if (s.frames > 1) text += "(0028,0008) IS [" + std::to_string(s.frames) + "]\n";
    if (!s.window_centre.empty())
        text += "(0028,1050) DS [" + s.window_centre + "]\n(0028,1051) DS [" + s.window_width + "]\n";
    if (!s.intercept.empty()) text += "(0028,1052) DS [" + s.intercept + "]\n(0028,1053) DS [" + s.slope + "]\n";
    if (!s.lossy.empty()) text += "(0028,2110) CS [" + s.lossy + "]\n";
    text += s.extra;
    text += "(7fe0,0010) OW =" + raw + "\n";
    std::string out;
    if (!rq_write_file(raw, words) || !rq_write_file(dump, text) ||
        rq_run("dump2dcm '" + dump + "' '" + path + "' 2>&1", &out) != 0) {
        ADD_FAILURE() << out;
        return std::string();
    }
    return path;
}

// The dump lines of a Curve module (group 5000) of that type, dimensions and
// points, its data the values (written beside as name.curve); lines adds
// further ones (descriptor, start, step ...). A negative count leaves the
// element out.
inline std::string curve_lines(const std::string& folder, const std::string& name, const std::string& type,
                               int32_t dimensions, int32_t points, const std::vector<uint16_t>& values,
                               const std::string& lines = std::string()) {
    std::string bytes;
    for (uint16_t v : values) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    const std::string raw = folder + "/" + name + ".curve";
    if (!rq_write_file(raw, bytes)) ADD_FAILURE() << raw;
    std::string text;
    if (dimensions >= 0) text += "(5000,0005) US " + std::to_string(dimensions) + "\n";
    if (points >= 0) text += "(5000,0010) US " + std::to_string(points) + "\n";
    text += "(5000,0020) CS [" + type + "]\n(5000,0030) SH [DPPS]\n" + lines;
    if (!values.empty()) text += "(5000,3000) OW =" + raw + "\n";
    return text;
}

// The plane of an axial slice.
const char k_axial_plane[] = "(0020,0032) DS [-100\\-100\\20]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n";

// The image controller's side of the set-up, as calls.
struct recording_hooks : display_image_widget_hooks {
    std::vector<std::vector<int64_t>> statistics;
    int on = 0;
    void add_image_statistics(int32_t study_value, int64_t header_ms, int64_t fetch_ms, int32_t kilobytes) override {
        statistics.push_back({study_value, header_ms, fetch_ms, kilobytes});
    }
    int statistics_on() override { return on; }
};

// The study model over one file: patient, study, series of the modality,
// the image and its displayable of screen format 0.
struct model {
    patient_tree_ref patient;
    study_tree_ref study;
    series_tree_ref series;
    image_tree_ref image;
    norva_ref_ptr<displayable_image_class> displayable;

    model(const std::string& path, const image_values& s, int32_t object_ref) {
        qdz_object_class patient_row, study_row, series_row, image_row;
        series_row.set_attribute(wk::series.modality, s.modality.c_str());
        image_row.set_attribute(wk::object.sop_class_uid, s.sop.c_str());
        image_row.set_attribute(wk::object.object_ref, static_cast<long>(object_ref));
        image_row.set_attribute(wk::object_detail.bits_allocated, 16L);
        image_row.set_attribute(wk::object_detail.bits_stored, static_cast<long>(s.bits_stored));
        image_row.set_attribute(wk::object_detail.columns, static_cast<long>(s.columns));
        image_row.set_attribute(wk::object_detail.rows, static_cast<long>(s.rows));
        patient = new patient_tree_class(patient_row);
        study = new study_tree_class(study_row);
        series = new series_tree_class(series_row);
        image = new image_tree_class(image_row);
        patient->add_study_to_head(study);
        study->add_series_to_tail(series);
        series->add_child_to_tail(image);
        image->get_shared_info()->set_paths(path.c_str(), path.c_str(), 0);
        displayable = new displayable_image_class(0);
        image->add_displayable(displayable);
    }
};

// The canvas display of the widget tests with a 1280 x 1024 pop-up as the
// screen's layout window, one screen on the station and the shared canvas
// resources published; for fixtures that are not widget_tree_test.
struct cell_display {
    static port::test::display_options options() {
        port::test::display_options o;
        o.virtual_clock = true;
        o.format = port::screen_format::bgrx32;
        return o;
    }
    cell_display() : display(options()) {
        ui_test::register_test_class();
        for (int32_t i = 0; i < get_display_station().screen_count(); ++i) {
            screen_rectangle r;
            get_display_station().get_screen(i, r);
            saved_screens.push_back(r);
        }
        get_display_station().set_screens({{0, 0, 1280, 1024}});
        parent = port::win::CreateWindowEx(0, ui_test::test_class, "screen", port::win::WS_POPUP | port::win::WS_VISIBLE,
                                           0, 0, 1280, 1024, port::win::HWND(), 0, port::win::HINSTANCE(), nullptr);
        resources = new canvas_resources_class;
        set_shared_canvas_resources(resources);
    }
    ~cell_display() {
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        port::win::DestroyWindow(parent);
        if (!saved_screens.empty()) get_display_station().set_screens(saved_screens);
    }
    port::afx::CWnd* window() const { return port::afx::CWnd::FromHandle(parent); }

    port::test::display display;
    port::win::HWND parent;
    norva_ref_ptr<canvas_resources_class> resources;
    std::vector<screen_rectangle> saved_screens;
};

// The image controller as the presentation set-up sees it: the display
// parameters of the station of AE 1.
struct cell_presentation_host : study_presentation_host {
    query_image_parameters_class* parameters = nullptr;
    query_image_parameters_class* get_query_image_parameters() override { return parameters; }
    ip_image_server_class* get_image_server() override { return nullptr; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return 0; }
};

// Set-ups over the seeded archive of the database in use: the station on
// it as AE 1, the study model's services and presentation host, an image
// server and the canvas display.
class cell_setup_test : public rq_archive_db_test {
protected:
    void SetUp() override {
        rq_archive_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("dump2dcm");
        display_.reset(new cell_display);
        get_display_station().set_database(&db_);
        parameters_ = new query_image_parameters_class(&db_, 1);
        host_.parameters = parameters_.get();
        study_services& services = study_get_services();
        services.database = &db_;
        services.local_ae_ref = 1;
        services.presentation = &host_;
        server_.reset(new ip_image_server_class(45000000, 50, 0, 1, 1, 2, 2));
    }
    void TearDown() override {
        cell_.release();
        study_widget_.release();
        server_.reset();
        study_get_services() = study_services();
        get_display_station().set_database(nullptr);
        parameters_.release();
        display_.reset();
        rq_archive_db_test::TearDown();
    }

    // A study cell of the model's study holding one series cell with one
    // image cell of w x h, its canvas window shown; the layout of the kind.
    widget_image_ref make_cell(const model& m, int32_t w = 200, int32_t h = 160,
                               int32_t kind = SCREEN_FORMAT_KIND_NORMAL) {
        // One cell window at a time: the one before would cover it.
        if (cell_) cell_->destroy_image_widget();
        screen_layout_ref l = widget_test::layout({1, 1, 1, 1, 1, 1});
        l->special_kind = kind;
        study_widget_ = new widget_study_class(l, 0, 0, w, h);
        widget_series_ref series(new widget_series_class(l, 0, 0, w, h));
        cell_ = new widget_image_class(l, 0, 0, w, h);
        study_widget_->add_series_widget(series);
        series->add_image_widget(cell_);
        study_widget_->set_associated_study(m.study);
        EXPECT_EQ(cell_->create_image_widget(display_->window(), 1), 0);
        cell_->set_associated_image(m.image);
        return cell_;
    }

    // The record the image controller builds for the cell.
    std::unique_ptr<image_fetch_parameters> params(const model& m, int32_t annotation = 1, int32_t setup_mode = 0) {
        std::unique_ptr<image_fetch_parameters> p(new image_fetch_parameters(
            server_.get(), m.image, -1, -1, m.displayable, nullptr, annotation, setup_mode,
            norva_ref_ptr<norva_file_opener_class>(), 2, norva_ref_ptr<shown_markup_filter_base_class>(),
            norva_string_class("tester"), 0, 1, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0));
        p->cell = cell_;
        return p;
    }

    display_image_widget_class& widget() {
        norva_ref_ptr<display_image_widget_class> w;
        EXPECT_EQ(cell_->get_display_image_widget(w), 0);
        return *w;
    }

    // The text of the first caption of a slot; empty when it has none.
    std::string slot_text(int32_t slot) {
        norva_ref_ptr<base_caption_item_class> item;
        if (get_widget_caption_item(cell_->canvas_of(), slot, 0, item) != 0 || !item) return std::string();
        auto* text = dynamic_cast<caption_text_class*>(item.get());
        return text ? text->text.c_str() : std::string("(not text)");
    }

    rq_temp_dir dir_;
    std::unique_ptr<cell_display> display_;
    cell_presentation_host host_;
    norva_ref_ptr<query_image_parameters_class> parameters_;
    std::unique_ptr<ip_image_server_class> server_;
    widget_study_ref study_widget_;
    widget_image_ref cell_;
};

}  // namespace cell_test
