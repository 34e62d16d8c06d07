// What the targets that show a synthetic image in one cell share: the
// headless layout window, the canvases' resources, an image server and the
// image dictionary with the depth attributes, set up once for the run; and
// per input the model (patient, study, series, image over a file) and the
// cell tree that shows it, held together so every level lives as long as
// the input's run.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/widgets/display_image_widget.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "study/patient_tree.h"
#include "study/query_image_parameters.h"
#include "study/study_tree.h"

struct rq_fuzz_presentation_host : study_presentation_host {
    norva_ref_ptr<query_image_parameters_class> parameters{
        new query_image_parameters_class(nullptr, PERCEPTION_NO_STATION)};
    query_image_parameters_class* get_query_image_parameters() override { return parameters.get(); }
    ip_image_server_class* get_image_server() override { return nullptr; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = {0}; }
    int apply_presets(const char*, const char*) override { return 0; }
};

struct rq_fuzz_cell_scene {
    port::win::HWND parent;
    norva_ref_ptr<ip_image_server_class> server{new ip_image_server_class(8000000, 50, 0, 1, 1, 2, 2)};
    rq_fuzz_presentation_host host;

    rq_fuzz_cell_scene(const char* window_class, int32_t side) {
        parent = rq_fuzz_headless_window(window_class, side, side);
        set_shared_canvas_resources(new canvas_resources_class);
        get_display_station().set_screens({{0, 0, side, side}});
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("object_detail", "bits_allocated", "LONG", 1, 0x00280100, "us", ""),
            rq_fuzz_dictionary_row("object_detail", "bits_stored", "LONG", 1, 0x00280101, "us", ""),
        };
        if (!rq_fuzz_load_image_dictionary(extra, 2)) std::abort();
        study_get_services().presentation = &host;
    }
};

struct rq_fuzz_shown_image {
    norva_ref_ptr<patient_tree_class> patient;
    norva_ref_ptr<study_tree_class> study;
    norva_ref_ptr<series_tree_class> series;
    image_tree_ref image;
    norva_ref_ptr<displayable_image_class> displayable{new displayable_image_class(0)};
    screen_layout_ref layout{new screen_format_record_class};
    widget_study_ref study_cell;
    widget_series_ref series_cell;
    widget_image_ref cell;

    // The model of one image whose pixels are in the file at path.
    rq_fuzz_shown_image(const char* path, int32_t image_ref, const char* sop_class, const char* uid,
                        const char* modality, uint32_t allocated, uint32_t stored, uint32_t rows, uint32_t columns) {
        qdz_object_class patient_row, study_row, series_row, image_row;
        series_row.set_attribute_by_name("series", "modality", modality);
        image_row.set_attribute_by_name("object", "object_ref", static_cast<long>(image_ref));
        image_row.set_attribute_by_name("object", "sop_class_uid", sop_class);
        image_row.set_attribute_by_name("object", "sop_instance_uid", uid);
        image_row.set_attribute_by_name("object_detail", "bits_allocated", static_cast<long>(allocated));
        image_row.set_attribute_by_name("object_detail", "bits_stored", static_cast<long>(stored));
        image_row.set_attribute_by_name("object_detail", "rows", static_cast<long>(rows));
        image_row.set_attribute_by_name("object_detail", "columns", static_cast<long>(columns));
        patient = new patient_tree_class(patient_row);
        study = new study_tree_class(study_row);
        series = new series_tree_class(series_row);
        image = new image_tree_class(image_row);
        patient->add_study_to_tail(study);
        study->add_series_to_tail(series);
        series->add_image_to_tail(image);
        image->get_shared_info()->set_paths(path, path, 0);
        image->add_displayable(displayable);
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 1;
    }

    // The cell tree of one study, series and image cell of the given size,
    // its image cell's window made under parent; nonzero when that fails.
    int make_cells(port::win::HWND parent, int32_t width, int32_t height) {
        study_cell = new widget_study_class(layout, 0, 0, width, height);
        series_cell = new widget_series_class(layout, 0, 0, width, height);
        cell = new widget_image_class(layout, 0, 0, width, height);
        study_cell->add_series_widget(series_cell);
        series_cell->add_image_widget(cell);
        study_cell->set_associated_study(study);
        if (cell->create_image_widget(port::afx::CWnd::FromHandle(parent), 1) != 0) return -1;
        cell->set_associated_image(image);
        return 0;
    }

    // The image set up in its cell with the plain options of a shown image.
    void set_up(ip_image_server_class* server) {
        image_fetch_parameters params(server, image, -1, -1, displayable, nullptr, 0, 0,
                                      norva_ref_ptr<norva_file_opener_class>(), 1,
                                      norva_ref_ptr<shown_markup_filter_base_class>(), norva_string_class("fuzz"), 0,
                                      0, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0);
        params.cell = cell;
        norva_ref_ptr<display_image_widget_class> widget;
        cell->get_display_image_widget(widget);
        widget->setup_widget(params);
    }
};
