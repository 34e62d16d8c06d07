// The projection markers, headless, over four screens of 16 cells each
// showing images of one 64-image series: update_projection_markers (every
// selected study's cells gathered, each cell's image compared with the
// window's and marker 9 put right) against gathering those cells and their
// images alone (aim: within 1.5x).
// The compare window over the same screens, its series 64 images, paged one
// image by the navigation tool from its left slot (the clone's slot paged to
// the same image, the window's image read again and marker 9 moved on the
// main cells) against the same tool paging that one series cell alone, the
// window deaf to the paging (aim: within 2.2x). The paged cells' display is
// left out on both sides; marker 9's repaints are the window's own work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/screen_row.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "study/patient_tree.h"
#include "tests/shell/seam/all_rights.h"
#include "tools/dialogs/projection_dialog.h"
#include "tools/navigation/navigate_dialog.h"

namespace {
namespace w = port::win;
namespace wk = qdz_well_known;

const int32_t k_screen = 512, k_screens = 4, k_images = 64, k_format = 7;

// The logic half alone, its window calls doing nothing.
class bench_projection : public projection_mode_base_dialog_class {
public:
    int setup_projection(const series_tree_ref&, int32_t) override { return 0; }
    int place_window_on_screen(int32_t) override { return 0; }
    int show_window(int32_t) override { return 0; }
    int get_screen_format(screen_layout_ref&) override { return -1; }
    void project(const image_tree_ref& image) { projection_image_ = image; }
};

struct marker_scene {
    marker_scene() {
        static bool ready = [] {
            rq_fuzz_load_image_dictionary();
            setenv("PORT_DISPLAY", "headless", 1);
            set_shared_canvas_resources(new canvas_resources_class);
            create_message_router();
            return true;
        }();
        (void)ready;
        parent = rq_fuzz_headless_window("projection bench", k_screens * k_screen, k_screen);
        controller.reset(new rq_fuzz_controller);
        the_image_controller() = controller.get();
        qdz_object_class series_row, study_row;
        series_row.set_attribute(wk::series.series_ref, 1L);
        study_row.set_attribute(wk::study.study_ref, 1L);
        study_tree_ref study(new study_tree_class(study_row));
        series_tree_ref series(new series_tree_class(series_row));
        for (long i = 0; i < k_images; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.object_ref, 10L + i);
            series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
        }
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->m_current_patient_position = 0;
        const widget_topnode_ref top = rq_fuzz_screen_row(*controller, k_screens, k_screen, k_format, 4, parent);
        for (int32_t s = 0; s < k_screens; ++s) {
            study_view_ref view(new study_view_controller_class(study));
            view->force_rebuild();
            widget_study_ref study_widget;
            top->get_widget_study(s, k_format, 0, study_widget);
            widget_list shown;
            if (!study_widget || study_widget->setup_new_study(0, 0, view, 0, shown, 0) != 0) std::abort();
        }
        // Every cell shows an image, or the walks would time empty cells.
        for (int32_t screen = 0; screen < k_screens; ++screen) {
            widget_study_ref study_widget;
            widget_list cells;
            controller->get_currently_selected_study(screen, study_widget);
            if (!study_widget || study_widget->gather_widget_images(cells, 0) != 0 || cells.size() != 16) std::abort();
            for (const widget_base_ref& node : cells) {
                image_tree_ref image;
                static_cast<widget_image_class*>(node.get())->get_associated_image(image);
                if (!image) std::abort();
            }
        }
        image_tree_ref first;
        series->get_image_by_position(first, 5);
        projection.project(first);
    }
    ~marker_scene() {
        controller->set_widget_hierarchy(widget_topnode_ref());
        controller->get_image_hierarchy()->remove_all_children();
        the_image_controller() = nullptr;
        controller.reset();
        w::DestroyWindow(parent);
    }

    w::HWND parent;
    std::unique_ptr<rq_fuzz_controller> controller;
    bench_projection projection;
};

void BM_UpdateProjectionMarkers(benchmark::State& state) {
    marker_scene s;
    for (auto _ : state)
        if (s.projection.update_projection_markers() != 0) std::abort();
}
BENCHMARK(BM_UpdateProjectionMarkers)->Unit(benchmark::kMicrosecond);

// The same cells and their images gathered, nothing compared or marked.
void BM_GatherScreensCells(benchmark::State& state) {
    marker_scene s;
    for (auto _ : state) {
        size_t shown = 0;
        for (int32_t screen = 0; screen < k_screens; ++screen) {
            widget_study_ref study;
            widget_list cells;
            if (s.controller->get_currently_selected_study(screen, study) != 0 || !study ||
                study->gather_widget_images(cells, 0) != 0)
                std::abort();
            for (const widget_base_ref& node : cells) {
                image_tree_ref image;
                static_cast<widget_image_class*>(node.get())->get_associated_image(image);
                shown += image ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_GatherScreensCells)->Unit(benchmark::kMicrosecond);

class bench_navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

// The marker scene with the navigation tool and the compare window made
// from its template, showing the series of a cell of screen 0 in its two
// slots.
struct compare_scene : marker_scene {
    compare_scene() {
        get_navigate_display_hooks().redisplay_entire_series_for_screen = [](const widget_series_ref&) { return 0; };
        navigator = new bench_navigator;
        compare = new projection_compare_dialog_class_nt;
        if (compare->create_and_register_dialog_on_demand(PROJECTION_TEMPLATE, port::afx::CWnd::FromHandle(parent),
                                                          1) != 0)
            std::abort();
        widget_study_ref study;
        widget_list cells;
        if (controller->get_currently_selected_study(0, study) != 0 || !study ||
            study->gather_widget_images(cells, 0) != 0 || cells.empty())
            std::abort();
        const int32_t source = static_cast<widget_image_class*>(cells.front().get())->get_uid();
        if (compare->start_mode(PROJECTION_COMPARE_MODE) != 0 || compare->image_left_up(5, 5, source) != 1 ||
            compare->clones().size() != 1)
            std::abort();
        widget_list slots;
        if (compare->projection_screen()->gather_widget_images(slots, 0) != 0 || slots.size() != 2) std::abort();
        left = static_cast<widget_image_class*>(slots.front().get());
        right = static_cast<widget_image_class*>(slots.back().get());
    }
    ~compare_scene() {
        compare->stop_mode();
        compare->DestroyWindow();
        the_navigate_controller().release();
        navigator.release();
        reset_navigate_display_hooks();
    }
    static int32_t position(const widget_image_ref& cell) {
        widget_series_ref series;
        cell->get_widget_series_parent(series);
        return series->get_series_view()->current_image_position;
    }
    // One image forward; back to the first, untimed, at the series' end.
    void page(benchmark::State& state) {
        if (position(left) >= k_images - 1) {
            state.PauseTiming();
            widget_series_ref series;
            left->get_widget_series_parent(series);
            navigator->page_series(series, 0, 0);
            state.ResumeTiming();
        }
        navigator->page_forward(5, 5, left->get_uid(), NAVIGATE_MODE_IMAGE, navigate_flag::keys);
    }

    // The user may start the tool.
    rq_all_rights rights;
    norva_ref_ptr<bench_navigator> navigator;
    projection_compare_dialog_class_nt* compare = nullptr;
    widget_image_ref left, right;
};

void BM_ComparePagingOneImage(benchmark::State& state) {
    compare_scene s;
    for (auto _ : state) s.page(state);
    if (compare_scene::position(s.right) != compare_scene::position(s.left))
        state.SkipWithError("the clone's slot did not follow");
}
BENCHMARK(BM_ComparePagingOneImage)->Unit(benchmark::kMicrosecond);

// The left slot alone: the window hears no paging, the clone's slot stays.
void BM_SeriesCellPagingOneImage(benchmark::State& state) {
    compare_scene s;
    s.compare->unregister_from_router();
    for (auto _ : state) s.page(state);
    if (compare_scene::position(s.right) != 0) state.SkipWithError("the clone's slot followed");
}
BENCHMARK(BM_SeriesCellPagingOneImage)->Unit(benchmark::kMicrosecond);

}  // namespace
