// An image cell's set-up on a synthetic image whose header values come from
// the input, headless and without a database: size, depth, signedness,
// frames, window, rescale, spacing, modality, the lossy flag and the pixel
// bytes, then the cell's options (stored, true or fitted size, set-up mode,
// annotation level, window text, monitor type, magnification, smooth turn,
// collimation, screen pixel size, a presentation state). The file is a Part
// 10 file of explicit little-endian values written here.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "fuzz/dicom_file_writer.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "study/patient_tree.h"
#include "study/query_image_parameters.h"
#include "study/study_tree.h"

using namespace port::win;

namespace {

const int32_t k_side = 256;
const char* const k_modalities[] = {"CT", "MR", "CR", "NM", "XA", "OT", "US"};
const char* const k_classes[] = {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.4",
                                 "1.2.840.10008.5.1.4.1.1.1", "1.2.840.10008.5.1.4.1.1.20",
                                 "1.2.840.10008.5.1.4.1.1.12.1", "1.2.840.10008.5.1.4.1.1.7",
                                 "1.2.840.10008.5.1.4.1.1.6.1"};

struct fuzz_host : study_presentation_host {
    norva_ref_ptr<query_image_parameters_class> parameters{
        new query_image_parameters_class(nullptr, PERCEPTION_NO_STATION)};
    query_image_parameters_class* get_query_image_parameters() override { return parameters.get(); }
    ip_image_server_class* get_image_server() override { return nullptr; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return 0; }
};

// The layout window, the shared resources, the server and the dictionary
// with the depth attributes, once for the run.
struct scene {
    HWND parent;
    norva_ref_ptr<ip_image_server_class> server{new ip_image_server_class(8000000, 50, 0, 1, 1, 2, 2)};
    fuzz_host host;

    scene() {
        parent = rq_fuzz_headless_window("cell setup fuzz", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        get_display_station().set_screens({{0, 0, k_side, k_side}});
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("object_detail", "bits_allocated", "LONG", 1, 0x00280100, "us", ""),
            rq_fuzz_dictionary_row("object_detail", "bits_stored", "LONG", 1, 0x00280101, "us", ""),
        };
        if (!rq_fuzz_load_image_dictionary(extra, 2)) std::abort();
        study_get_services().presentation = &host;
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// DICOM file bytes of explicit little-endian values.
using dicom_file = rq_dicom_file_writer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    scene& s = the_scene();
    static int32_t image_ref = 0;
    if (size < 24 || size > 1 << 16) return 0;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&]() { return rq_fuzz_take<uint8_t>(p, left); };

    // The header.
    const uint32_t rows = byte() % 64 + 1, columns = byte() % 64 + 1;
    const uint8_t depth = byte();
    const uint32_t allocated = (depth & 1) ? 16 : 8;
    const uint32_t stored = (depth >> 1) % allocated + 1;
    const uint32_t representation = (depth >> 5) & 1;
    const uint32_t frames = (depth >> 6) + 1;
    const int16_t centre = rq_fuzz_take<int16_t>(p, left);
    const uint16_t width = rq_fuzz_take<uint16_t>(p, left);
    const int16_t intercept = rq_fuzz_take<int16_t>(p, left);
    const uint8_t slope = byte();
    const uint8_t spacing = byte();
    const uint8_t kind = byte();
    const size_t modality = kind % 7;
    const bool lossy = (kind >> 3) & 1;
    const bool with_window = (kind >> 4) & 1;
    const bool with_rescale = (kind >> 5) & 1;
    // The cell.
    const uint8_t sizing = byte();
    const uint8_t look = byte();
    const uint8_t magnification = byte();
    const int8_t angle = rq_fuzz_take<int8_t>(p, left);
    const uint8_t corners[4] = {byte(), byte(), byte(), byte()};
    const uint8_t screen_x = byte(), screen_y = byte();

    const std::string uid = "1.2.826.0.1.3680043.2.1143.88." + std::to_string(++image_ref);
    dicom_file meta, set;
    meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    meta.text(0x0002, 0x0002, "UI", k_classes[modality]);
    meta.text(0x0002, 0x0003, "UI", uid);
    meta.text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    set.text(0x0008, 0x0016, "UI", k_classes[modality]);
    set.text(0x0008, 0x0018, "UI", uid);
    set.text(0x0008, 0x0060, "CS", k_modalities[modality]);
    set.text(0x0010, 0x0010, "PN", "Fuzz^Patient");
    set.us(0x0028, 0x0002, 1);
    set.text(0x0028, 0x0004, "CS", "MONOCHROME2");
    if (frames > 1) set.text(0x0028, 0x0008, "IS", std::to_string(frames));
    set.us(0x0028, 0x0010, rows);
    set.us(0x0028, 0x0011, columns);
    if (spacing) set.text(0x0028, 0x0030, "DS", std::to_string(spacing / 50.0) + "\\" + std::to_string(spacing / 40.0));
    set.us(0x0028, 0x0100, allocated);
    set.us(0x0028, 0x0101, stored);
    set.us(0x0028, 0x0102, stored - 1);
    set.us(0x0028, 0x0103, representation);
    if (with_window) {
        set.text(0x0028, 0x1050, "DS", std::to_string(centre));
        set.text(0x0028, 0x1051, "DS", std::to_string(width));
    }
    if (with_rescale) {
        set.text(0x0028, 0x1052, "DS", std::to_string(intercept));
        set.text(0x0028, 0x1053, "DS", std::to_string(slope / 16.0));
    }
    if (lossy) set.text(0x0028, 0x2110, "CS", "01");
    std::string pixels(static_cast<size_t>(rows) * columns * (allocated / 8) * frames, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = left ? static_cast<char>(p[i % left]) : static_cast<char>(i);
    set.element(0x7FE0, 0x0010, allocated == 8 ? "OB" : "OW", pixels);
    dicom_file file;
    file.bytes.assign(128, '\0');
    file.bytes += "DICM";
    file.element(0x0002, 0x0000, "UL", std::string(4, '\0'));
    const uint32_t meta_length = static_cast<uint32_t>(meta.bytes.size());
    file.bytes.replace(file.bytes.size() - 4, 4, std::string(reinterpret_cast<const char*>(&meta_length), 4));
    file.bytes += meta.bytes + set.bytes;
    static const rq_fuzz_file dicom(rq_fuzz_path("cell_setup_fuzz_", ".dcm"));
    if (!dicom.write(file.bytes.data(), file.bytes.size())) return 0;

    // The model and the cell.
    qdz_object_class patient_row, study_row, series_row, image_row;
    series_row.set_attribute_by_name("series", "modality", k_modalities[modality]);
    image_row.set_attribute_by_name("object", "object_ref", static_cast<long>(image_ref));
    image_row.set_attribute_by_name("object", "sop_class_uid", k_classes[modality]);
    image_row.set_attribute_by_name("object", "sop_instance_uid", uid.c_str());
    image_row.set_attribute_by_name("object_detail", "bits_allocated", static_cast<long>(allocated));
    image_row.set_attribute_by_name("object_detail", "bits_stored", static_cast<long>(stored));
    image_row.set_attribute_by_name("object_detail", "rows", static_cast<long>(rows));
    image_row.set_attribute_by_name("object_detail", "columns", static_cast<long>(columns));
    norva_ref_ptr<patient_tree_class> patient(new patient_tree_class(patient_row));
    norva_ref_ptr<study_tree_class> study(new study_tree_class(study_row));
    norva_ref_ptr<series_tree_class> series(new series_tree_class(series_row));
    norva_ref_ptr<image_tree_class> image(new image_tree_class(image_row));
    patient->add_study_to_tail(study);
    study->add_series_to_tail(series);
    series->add_image_to_tail(image);
    image->get_shared_info()->set_paths(dicom.path(), dicom.path(), 0);
    norva_ref_ptr<displayable_image_class> displayable(new displayable_image_class(0));
    image->add_displayable(displayable);
    if (magnification & 1) displayable->set_magnification_level(magnification / 32.0f);
    if (angle != 0 && (look & 0x40)) image->set_smooth_rotation_angle(angle * 3.0f, 1);
    if (look & 0x80) image->set_collimation(corners[0] % 80, corners[1] % 80, corners[2] % 80, corners[3] % 80,
                                            angle / 2.0f, 1, 0);

    screen_layout_ref layout(new screen_format_record_class);
    layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
    layout->image_rows = layout->image_columns = 1;
    layout->special_kind = (sizing & 3) == 3 ? SCREEN_FORMAT_KIND_F : SCREEN_FORMAT_KIND_NORMAL;
    const int32_t cell_w = 40 + (sizing >> 2) % 200, cell_h = 40 + (sizing >> 3) % 200;
    widget_study_ref study_cell(new widget_study_class(layout, 0, 0, cell_w, cell_h));
    widget_series_ref series_cell(new widget_series_class(layout, 0, 0, cell_w, cell_h));
    widget_image_ref cell(new widget_image_class(layout, 0, 0, cell_w, cell_h));
    study_cell->add_series_widget(series_cell);
    series_cell->add_image_widget(cell);
    study_cell->set_associated_study(study);
    if (cell->create_image_widget(port::afx::CWnd::FromHandle(s.parent), 1) != 0) return 0;
    cell->set_associated_image(image);

    static const int32_t monitors[] = {1, 2, 5};
    image_fetch_parameters params(s.server.get(), image, -1, -1, displayable, nullptr, look % 3, (look >> 2) % 3,
                                  norva_ref_ptr<norva_file_opener_class>(), monitors[(look >> 4) % 3],
                                  norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("fuzz"), 0,
                                  (look >> 5) & 1, sizing & 1, (sizing >> 1) & 1 && (sizing & 3) != 3,
                                  screen_x / 100.0f, screen_y / 100.0f, 0, 0, 0, 0);
    params.cell = cell;
    norva_ref_ptr<display_image_widget_class> widget;
    cell->get_display_image_widget(widget);
    if ((sizing & 0xC0) == 0xC0) {
        gspss_header_class header;
        header.label = "FUZZ";
        norva_ref_ptr<gspss_class> state(new gspss_class(header));
        state->rotation = angle & 7;
        widget->setup_widget_with_gspss(params, state);
    } else {
        widget->setup_widget(params);
    }
    int32_t flags = 0;
    norva_string_class label;
    widget->get_status(flags, label);
    cell->canvas_of()->canvas_redraw_now();

    if (displayable->request) s.server->forget_request(displayable->request.get());
    s.server->clear_caches();
    cell->destroy_image_widget();
    return 0;
}
