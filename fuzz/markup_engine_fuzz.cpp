// The markup engine over any bytes, headless and without a database: an
// image whose size, pixel spacing (and so its aspect), rescale, kind (CT,
// other, optical density) and pixel bytes come from the input, shown in a
// cell; then selects, motions, wheel notches, cancels, point removals,
// closings, handle draws and hit tests of every tool at points from the
// input, some on a cell without an image. Nothing may crash, and overlay 3 may hold no more than the image's
// list and one shape being drawn.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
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
#include "tools/markup/display_markup.h"

using namespace port::win;

namespace {

const int32_t k_side = 128;

struct fuzz_host : study_presentation_host {
    norva_ref_ptr<query_image_parameters_class> parameters{
        new query_image_parameters_class(nullptr, PERCEPTION_NO_STATION)};
    query_image_parameters_class* get_query_image_parameters() override { return parameters.get(); }
    ip_image_server_class* get_image_server() override { return nullptr; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return 0; }
};

struct scene {
    HWND parent;
    norva_ref_ptr<ip_image_server_class> server{new ip_image_server_class(8000000, 50, 0, 1, 1, 2, 2)};
    fuzz_host host;
    scene() {
        parent = rq_fuzz_headless_window("markup engine fuzz", k_side, k_side);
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

using dicom_file = rq_dicom_file_writer;

// The invariant: the image's list and at most one shape being drawn.
void check(const display_markup_class& engine, const widget_image_ref& cell, const image_tree_ref& image) {
    const int32_t shown = count_markup_overlay_items(cell->canvas_of());
    const int32_t kept = image->get_markup_list() ? image->get_markup_list()->get_number_of_captions() : 0;
    if (shown > kept + 1) std::abort();
    (void)engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    scene& s = the_scene();
    static int32_t image_ref = 0;
    if (size < 16 || size > 1 << 12) return 0;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&]() { return rq_fuzz_take<uint8_t>(p, left); };

    const uint32_t rows = byte() % 96 + 1, columns = byte() % 96 + 1;
    const uint8_t spacing_x = byte(), spacing_y = byte();
    const int16_t intercept = rq_fuzz_take<int16_t>(p, left);
    const uint8_t slope = byte();
    const uint8_t kind = byte() % 3;
    static const char* const classes[] = {"1.2.840.10008.5.1.4.1.1.2", "1.2.840.10008.5.1.4.1.1.7",
                                          "1.2.840.10008.5.1.4.1.1.7"};
    const std::string uid = "1.2.826.0.1.3680043.2.1143.89." + std::to_string(++image_ref);
    dicom_file meta, set;
    meta.element(0x0002, 0x0001, "OB", std::string("\0\1", 2));
    meta.element(0x0002, 0x0002, "UI", classes[kind]);
    meta.element(0x0002, 0x0003, "UI", uid);
    meta.element(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    set.element(0x0008, 0x0016, "UI", classes[kind]);
    set.element(0x0008, 0x0018, "UI", uid);
    set.element(0x0008, 0x0060, "CS", kind == 0 ? "CT" : "OT");
    set.us(0x0028, 0x0002, 1);
    set.element(0x0028, 0x0004, "CS", "MONOCHROME2");
    set.us(0x0028, 0x0010, rows);
    set.us(0x0028, 0x0011, columns);
    if (spacing_x && spacing_y)
        set.element(0x0028, 0x0030, "DS", std::to_string(spacing_y / 64.0) + "\\" + std::to_string(spacing_x / 64.0));
    set.us(0x0028, 0x0100, 16);
    set.us(0x0028, 0x0101, 12);
    set.us(0x0028, 0x0102, 11);
    set.us(0x0028, 0x0103, 0);
    set.element(0x0028, 0x1052, "DS", std::to_string(intercept));
    set.element(0x0028, 0x1053, "DS", std::to_string(slope / 16.0 + 0.0625));
    if (kind == 2) set.element(0x0028, 0x1054, "LO", "OD");
    std::string pixels(static_cast<size_t>(rows) * columns * 2, '\0');
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(p[i % left] & ((i & 1) ? 0x0F : 0xFF));
    set.element(0x7FE0, 0x0010, "OW", pixels);
    dicom_file file;
    file.bytes.assign(128, '\0');
    file.bytes += "DICM";
    file.element(0x0002, 0x0000, "UL", std::string(4, '\0'));
    const uint32_t meta_length = static_cast<uint32_t>(meta.bytes.size());
    file.bytes.replace(file.bytes.size() - 4, 4, std::string(reinterpret_cast<const char*>(&meta_length), 4));
    file.bytes += meta.bytes + set.bytes;
    static const rq_fuzz_file dicom(rq_fuzz_path("markup_engine_fuzz_", ".dcm"));
    if (!dicom.write(file.bytes.data(), file.bytes.size())) return 0;

    qdz_object_class patient_row, study_row, series_row, image_row;
    series_row.set_attribute_by_name("series", "modality", kind == 0 ? "CT" : "OT");
    image_row.set_attribute_by_name("object", "object_ref", static_cast<long>(image_ref));
    image_row.set_attribute_by_name("object", "sop_class_uid", classes[kind]);
    image_row.set_attribute_by_name("object", "sop_instance_uid", uid.c_str());
    image_row.set_attribute_by_name("object_detail", "bits_allocated", 16L);
    image_row.set_attribute_by_name("object_detail", "bits_stored", 12L);
    image_row.set_attribute_by_name("object_detail", "rows", static_cast<long>(rows));
    image_row.set_attribute_by_name("object_detail", "columns", static_cast<long>(columns));
    norva_ref_ptr<patient_tree_class> patient(new patient_tree_class(patient_row));
    norva_ref_ptr<study_tree_class> study(new study_tree_class(study_row));
    norva_ref_ptr<series_tree_class> series(new series_tree_class(series_row));
    image_tree_ref image(new image_tree_class(image_row));
    patient->add_study_to_tail(study);
    study->add_series_to_tail(series);
    series->add_image_to_tail(image);
    image->get_shared_info()->set_paths(dicom.path(), dicom.path(), 0);
    norva_ref_ptr<displayable_image_class> displayable(new displayable_image_class(0));
    image->add_displayable(displayable);

    screen_layout_ref layout(new screen_format_record_class);
    layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
    layout->image_rows = layout->image_columns = 1;
    widget_study_ref study_cell(new widget_study_class(layout, 0, 0, k_side, k_side));
    widget_series_ref series_cell(new widget_series_class(layout, 0, 0, k_side, k_side));
    widget_image_ref shown_cell(new widget_image_class(layout, 0, 0, k_side, k_side));
    widget_image_ref& cell = shown_cell;
    study_cell->add_series_widget(series_cell);
    series_cell->add_image_widget(cell);
    study_cell->set_associated_study(study);
    if (cell->create_image_widget(port::afx::CWnd::FromHandle(s.parent), 1) != 0) return 0;
    cell->set_associated_image(image);
    image_fetch_parameters params(s.server.get(), image, -1, -1, displayable, nullptr, 0, 0,
                                  norva_ref_ptr<norva_file_opener_class>(), 1,
                                  norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("fuzz"), 0, 0, 0,
                                  0, 1.0f, 1.0f, 0, 0, 0, 0);
    params.cell = cell;
    norva_ref_ptr<display_image_widget_class> widget;
    cell->get_display_image_widget(widget);
    widget->setup_widget(params);

    display_markup_ref engine(new display_markup_class);
    engine->set_owner_name("fuzz");
    engine->set_image_server(s.server.get());
    ip_image_server_class* server = s.server.get();
    // A cell without an image, for clicks and moves that land beside the image.
    widget_image_ref empty(new widget_image_class(layout, 0, 0, 8, 8));
    int steps = 0;
    while (left >= 6 && ++steps < 48) {
        const uint8_t what = byte();
        const int32_t x = rq_fuzz_take<int16_t>(p, left) % 200, y = rq_fuzz_take<int16_t>(p, left) % 200;
        const widget_image_ref& cell = (byte() & 7) == 7 ? empty : shown_cell;
        const int32_t flag = what >> 7;
        const float level = (what & 0x40) ? 2.5f : 1.0f;
        display_markup_class& e = *engine;
        switch (what % 32) {
        case 0: e.perform_caliper_select(0, x, y, cell, 0, level); break;
        case 1: e.perform_caliper_motion(0, x, y, cell); break;
        case 2: e.perform_profile_select(0, x, y, cell, 0, level); break;
        case 3: e.perform_profile_motion(0, x, y, cell, (what >> 5) % 3 - 1); break;
        case 4: e.perform_ortho_caliper_select(0, x, y, cell, 0, level); break;
        case 5: e.perform_ortho_caliper_motion(0, x, y, cell); break;
        case 6: e.perform_angle_select(0, x, y, cell, 0, level, flag); break;
        case 7: e.perform_angle_motion(0, x, y, cell, flag); break;
        case 8: e.perform_ortho_angle_select(0, x, y, cell, 0, level, flag); break;
        case 9: e.perform_ortho_angle_motion(0, x, y, cell, flag); break;
        case 10: e.perform_freeform_select(0, x, y, cell, 0, server, level, flag ^ 1); break;
        case 11: e.perform_freeform_motion(0, x, y, cell); break;
        case 12: e.remove_last_point(); break;
        case 13: e.accept_freeform(); break;
        case 14: e.perform_rectangle_select(0, x, y, cell, 0, server, level, flag ^ 1); break;
        case 15: e.perform_rectangle_motion(0, x, y, cell, flag ^ 1); break;
        case 16: e.perform_ellipse_select(0, x, y, cell, 0, server, level, flag ^ 1); break;
        case 17: e.perform_ellipse_motion(0, x, y, cell); break;
        case 18: e.perform_annotate_motion(0, x, y, cell, 0); break;
        case 19: e.perform_annotate_select(0, x, y, cell, level); break;
        case 20: e.perform_arrow_motion(0, x, y, cell, 0); break;
        case 21: e.perform_arrow_select(0, x, y, cell, level); break;
        case 22: e.perform_line_arrow_select(0, x, y, cell, 0, level, what & 3, flag ? "text" : nullptr); break;
        case 23: e.perform_line_arrow_motion(0, x, y, cell); break;
        case 24: e.cancel_drawing(); break;
        case 25: e.draw_all_squares(flag ^ 1, norva_string_class(flag ? "fuzz" : ""), what & 1); break;
        case 26: e.draw_last_caption_squares(1, norva_string_class(""), 1); break;
        case 27: {
            int32_t handle = 0, caption = 0;
            e.find_and_warp_to_closest_handle(x, y, handle, caption, flag, norva_string_class(""));
            break;
        }
        case 28: e.create_caption_squares(norva_string_class("")); break;
        case 29: {
            // An erase as the eraser makes it: on the bound cell, outside a drawing.
            e.cancel_drawing();
            e.create_image_objects(cell, 0);
            const int32_t n = image->get_markup_list() ? image->get_markup_list()->get_number_of_captions() : 0;
            if (n > 0 && e.undo_for_erase(image, x % n < 0 ? -(x % n) : x % n) == 0) {
                image->get_markup_list()->delete_caption(x % n < 0 ? -(x % n) : x % n);
                e.refresh_image_captions(0);
            }
            break;
        }
        case 30:
            e.cancel_drawing();
            e.create_image_objects(cell, 0);
            e.perform_markup_reset({image});
            e.refresh_image_captions(0);
            break;
        default: e.create_image_objects(cell, 0); break;
        }
        check(e, shown_cell, image);
    }
    cell->canvas_of()->canvas_redraw_now();
    engine.release();
    if (displayable->request) s.server->forget_request(displayable->request.get());
    s.server->clear_caches();
    cell->destroy_image_widget();
    return 0;
}
