// What the targets that drive a tool over the cells of one study share: the
// headless window, the canvases' resources, the message router and a
// controller that draws nothing, set up once for the run; and per input a
// study laid out on screen 0 in a grid of series and image cells that the
// input chooses, its model current in the controller.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "display/canvas/canvas_resources.h"
#include "display/layout/layout_shell.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"

struct rq_fuzz_study_scene {
    port::win::HWND parent;
    rq_fuzz_controller* controller;
    int32_t side;

    rq_fuzz_study_scene(const char* window_class, int32_t side_) : side(side_) {
        if (!rq_fuzz_load_image_dictionary()) std::abort();
        parent = rq_fuzz_headless_window(window_class, side, side);
        set_shared_canvas_resources(new canvas_resources_class);
        set_display_string_loader([](uint32_t, norva_string_class&) { return -1; });
        get_display_station().set_screens({{0, 0, side, side}});
        create_message_router();
        controller = new rq_fuzz_controller;
        the_image_controller() = controller;
        get_view_services().hanging_table = nullptr;
    }
};

// The run's one scene, made at the first call, then set_up() for the
// target's own hooks.
template <class F>
rq_fuzz_study_scene& rq_fuzz_the_study_scene(const char* window_class, int32_t side, F set_up) {
    static rq_fuzz_study_scene* made = [&] {
        auto* scene = new rq_fuzz_study_scene(window_class, side);
        set_up();
        return scene;
    }();
    return *made;
}

// A series of count images without attributes.
inline series_tree_ref rq_fuzz_plain_series(int32_t count) {
    qdz_object_class row;
    series_tree_ref series(new series_tree_class(row));
    for (int32_t i = count; i > 0; --i) series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
    return series;
}

// One study in one study cell of screen 0; the caller sets the layout's
// series and image grid (one cell each until then) and makes the study
// before show().
struct rq_fuzz_study_cells {
    screen_layout_ref layout{new screen_format_record_class};
    patient_tree_ref patient{new patient_tree_class};
    widget_topnode_ref top{new widget_topnode_class(4)};
    study_view_ref view;
    widget_study_ref study_cell;
    widget_list shown;

    rq_fuzz_study_cells() {
        layout->screen = 0;
        layout->format_index = 1;
        layout->study_rows = layout->study_columns = 1;
        layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 1;
    }

    // The study its patient's one, that patient the controller's current
    // one, and the study placed in the cells of the layout.
    void show(rq_fuzz_study_scene& scene, const study_tree_ref& study) {
        rq_fuzz_controller& c = *scene.controller;
        layout->compute_slots();
        c.m_study_mode = 0;
        c.m_current_screen_format[0] = 1;
        patient->add_study_to_tail(study);
        c.get_image_hierarchy()->remove_all_children();
        c.get_image_hierarchy()->add_child_to_tail(patient);
        c.m_current_patient_position = 0;
        c.set_widget_hierarchy(top);
        if (top->build_tree_for_screen(layout, 0, 0, scene.side, scene.side,
                                       port::afx::CWnd::FromHandle(scene.parent)) != 0)
            std::abort();
        view = new study_view_controller_class(study);
        view->force_rebuild();
        if (top->get_widget_study(0, 1, 0, study_cell) != 0) std::abort();
        study_cell->setup_new_study(0, 0, view, 0, shown, 0);
    }

    // Series cell pick % the series cells; null when there is none.
    widget_series_ref series_cell(uint32_t pick) const {
        widget_series_ref out;
        study_cell->get_series_widget_by_val(out, static_cast<int32_t>(pick % layout->series_slots));
        return out;
    }
    // The uid of image cell image of that series cell, or otherwise (a cell
    // no window has) where there is none.
    int32_t cell_uid(uint32_t pick, int32_t image, int32_t otherwise) const {
        const widget_series_ref s = series_cell(pick);
        widget_image_ref cell;
        if (s && s->get_image_widget_by_val(cell, image) == 0 && cell) return cell->get_uid();
        return otherwise;
    }
    int32_t cell_uid(uint8_t pick) const { return cell_uid(pick, 0, static_cast<int32_t>(pick) * 1000); }

    void take_down(rq_fuzz_study_scene& scene) {
        top->destroy_tree();
        scene.controller->set_widget_hierarchy(widget_topnode_ref());
    }
};
