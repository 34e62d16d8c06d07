// The navigation's paging on the headless window system, one screen of a
// study cell of 2 x 2 series cells (one image cell each), four CT series of
// 1,000 images whose images carry axial planes:
//   linked_wheel_step: one image forward of the first series, the other
//     three linked by position following it (markers kept), against
//   four_moves: the four series cells moved one image by
//     set_first_image_position (aim: within 2x);
//   by_attribute: the nearest image of a series linked by attribute found
//     over its 1,000 images, against
//   plain_distances: the same far corners and distances in a plain loop
//     over the planes (aim: within 1.5x).
// At the last image the series start again from the first, untimed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "display/controller/interface_controller.h"
#include "shell/seam/display_station.h"

#include "base/norva_log.h"
#include "bench/support/bench_screens.h"
#include "display/canvas/canvas_resources.h"
#include "markup/geometry/image_plane.h"
#include "shell/seam/message_router.h"
#include "study/shared_info.h"
#include "tools/navigation/navigate_dialog.h"

namespace {

namespace w = port::win;

// Times paging and nearest-image search against one display scene that is built on first use and
// shared by the four benchmarks. The scene's constructor wires a controller, a widget tree, the
// image tree and a navigator together, and the benchmarks then drive the navigator or the series
// cells directly. Positions and links survive from one benchmark to the next, so those that page
// or search links call link() first to return to image 0 with fresh tracking items.
// plain_distances only reads the planes and needs no such reset.
const int32_t k_side = 512, k_series = 4, k_images = 1000;

// Answers 1 to both paging questions, so that whether paging is enabled does not depend on what
// the base class would answer.
class bench_navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

// Gives image i of the series an axial plane at z = step * i, with its first corner at (-100,
// -90). With the scene's largest step, 1.75, the last image lies at 1748.25, which still fits the
// six significant digits that %g prints. The frame of reference is the same text for each image
// and for the series itself, so all four series share one coordinate space.
void give_planes(series_tree_class& series, double step) {
    for (int32_t i = 0; i < series.get_number_of_children(); ++i) {
        auto* image = static_cast<image_tree_class*>(series.child_at(i));
        norva_ref_ptr<shared_info_class> info(new shared_info_class(10000 + i));
        image_plane_texts t;
        char position[64];
        std::snprintf(position, sizeof position, "-100\\-90\\%g", step * i);
        t.slice_thickness = "1";
        t.slice_spacing = "1";
        t.sop_instance_uid = "1";
        t.image_position = position;
        t.image_orientation = "1\\0\\0\\0\\1\\0";
        t.frame_of_reference_uid = "1.2.3";
        t.rows = "256";
        t.columns = "256";
        t.pixel_spacing = "0.7\\0.7";
        info->initialize_image_plane(t);
        image->set_shared_info(info);
    }
    series.set_frame_of_reference_uid("1.2.3");
}

// Holds the references that keep the widget tree, the cells and the navigator alive between
// benchmarks. The controller is owned here, while the_image_controller() only gets its raw
// pointer, so the scene must outlive every use of that global.
struct scene {
    w::HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    widget_topnode_ref top;
    widget_study_ref study_cell;
    widget_series_ref cells[k_series];
    norva_ref_ptr<bench_navigator> nav;

    scene() {
        norva_log_set_level(NORVA_LOG_AUDIT);
        parent = bench_screens_parent("navigation bench", 1, k_side, nullptr);
        rq_fuzz_load_image_dictionary();
        set_shared_canvas_resources(new canvas_resources_class);
        // The router and the controller are in place, with screen mode, format and link state set,
        // before any tree or widget is built on them.
        create_message_router();
        controller.reset(new interface_controller_class);
        the_image_controller() = controller.get();
        controller->store_study_mode(STUDY_MODE_ONE_SCREEN);
        controller->set_current_screen_format(0, 1);
        controller->set_state(STATE_LINK_SERIES_MASK, LINK_SERIES_PAGING_BIT);
        get_view_services().hanging_table = nullptr;
        navigate_display_hooks& h = get_navigate_display_hooks();
        // The redisplay hook returns at once, so a wheel step does not pay for redrawing the
        // series through it.
        h.redisplay_entire_series_for_screen = [](const widget_series_ref&) { return 0; };

        qdz_object_class row;
        study_tree_ref study(new study_tree_class(row));
        for (int s = 0; s < k_series; ++s) {
            series_tree_ref series(new series_tree_class(row));
            for (int i = 0; i < k_images; ++i) series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
            // The slice steps are 1.0, 1.25, 1.5 and 1.75, so the same image number lies at a
            // different depth in each series. Image 100, for example, is at z = 100, 125, 150 and
            // 175.
            give_planes(*series, 1.0 + 0.25 * s);
            study->add_series_to_tail(series);
        }
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        screen_layout_ref layout(new screen_format_record_class);
        layout->format_index = 1;
        layout->study_rows = layout->study_columns = 1;
        layout->series_rows = layout->series_columns = 2;
        layout->image_rows = layout->image_columns = 1;
        // The slots are computed once all row and column counts are set, and before the tree is
        // built from the layout.
        layout->compute_slots();
        top = new widget_topnode_class(4);
        controller->set_widget_hierarchy(top);
        top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(parent));
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        top->get_widget_study(0, 1, 0, study_cell);
        widget_list shown;
        // The study's view must be attached to the cell before the series cells are fetched and
        // used, as first() reads its position through the series view.
        study_cell->setup_new_study(0, 0, view, 0, shown, 0);
        nav = new bench_navigator;
        for (int s = 0; s < k_series; ++s) study_cell->get_series_widget_by_val(cells[s], s);
    }
    // Works in two passes: every cell is deselected, unlinked and rewound to image 0 before the
    // first one is linked again. The new tracking items are therefore all added while the four
    // series stand at the same image. The benchmarks pass kind 0 for linking by position and 1 for
    // linking by attribute.
    void link(int32_t kind) {
        for (const widget_series_ref& s : cells) {
            s->set_selected(0);
            nav->remove_linked_series_tracking_item(s);
            widget_list moved;
            s->set_first_image_position(0, moved, 0);
        }
        for (const widget_series_ref& s : cells) {
            s->set_selected(1);
            nav->add_linked_series_tracking_item(s, kind);
        }
    }
};

// The scene is allocated once and not deleted, so its destructor does not run among the other
// statics at program exit.
scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// Zero-based number of the image now shown first in the cell, read from the view so that it
// reflects moves made by linking too.
int32_t first(const widget_series_ref& s) { return s->get_series_view()->first_image_position[0]; }

void linked_wheel_step(benchmark::State& state) {
    scene& sc = the_scene();
    sc.link(0);
    for (auto _ : state) {
        // Image 999 is the last, so there is no step forward left to time from there.
        if (first(sc.cells[0]) >= k_images - 1) {
            state.PauseTiming();
            sc.link(0);
            state.ResumeTiming();
        }
        sc.nav->page_series(sc.cells[0], 0, 0, 0);
    }
    // Guards the result: if the last linked cell is not at the same image as the paged one, the
    // timing did not cover a linked step.
    if (first(sc.cells[3]) != first(sc.cells[0])) state.SkipWithError("the linked series did not follow");
}
BENCHMARK(linked_wheel_step);

void four_moves(benchmark::State& state) {
    scene& sc = the_scene();
    sc.link(0);
    for (auto _ : state) {
        // The target is taken from the first cell and given to all four, which keeps them in step.
        // The highest valid target is 999.
        const int32_t next = first(sc.cells[0]) + 1;
        if (next >= k_images) {
            state.PauseTiming();
            sc.link(0);
            state.ResumeTiming();
            continue;
        }
        for (const widget_series_ref& s : sc.cells) {
            widget_list moved;
            s->set_first_image_position(next, moved, 0);
        }
    }
}
BENCHMARK(four_moves);

void by_attribute(benchmark::State& state) {
    scene& sc = the_scene();
    sc.link(1);
    // The item is fetched before the loop, so only the search itself is timed.
    const tracking_item_ref item = sc.nav->get_tracking_items()[1];
    for (auto _ : state) {
        int32_t change = 0;
        sc.nav->calculate_position_change_for_linking_by_attribute(item, change);
        benchmark::DoNotOptimize(change);
    }
}
BENCHMARK(by_attribute);

void plain_distances(benchmark::State& state) {
    scene& sc = the_scene();
    series_tree_ref series;
    sc.cells[1]->get_associated_series(series);
    // This is the far corner of one image of the second series: -100 + 256 * 0.7 = 79.2 and -90 +
    // 256 * 0.7 = 89.2. At that series' step of 1.25, z = 400 belongs to image 320, so the search
    // has an exact match well inside the series.
    const triplet_class target(79.2, 89.2, 400.0);
    for (auto _ : state) {
        double best = 9999999.0;
        int32_t at = 0;
        for (int32_t k = 0; k < series->get_number_of_children(); ++k) {
            norva_ref_ptr<image_plane_class> plane;
            static_cast<image_tree_class*>(series->child_at(k))->get_image_plane_class(plane);
            triplet_class p, r, c;
            int m1 = 0, m2 = 0;
            double s1 = 0, s2 = 0;
            plane->get_geometry(p);
            plane->get_row_vector(r);
            plane->get_column_vector(c);
            plane->get_width_height(m1, m2);
            plane->get_pixel_spacings(s1, s2);
            // Walks from the plane's position along the row and column directions by the image's
            // size in millimetres. Dividing by each vector's length keeps the distance right even
            // if the direction is not of unit length.
            const triplet_class corner = p + r * (m1 * s1 / r.length()) + c * (m2 * s2 / c.length());
            const double d = (corner - target).length();
            // The strict comparison keeps the earliest image when two are equally near.
            if (d < best) {
                best = d;
                at = k;
            }
        }
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(plain_distances);

}  // namespace
