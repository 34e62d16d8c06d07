// The scout on the headless window system: one screen of a study cell of one
// series cell (2 x 2 image cells), an axial series of 400 slices in the
// frame of a coronal localizer on its scout list, the scout controller's
// cell of 256 x 256 beside it with the slices' navigation handles:
//   wheel_step: one wheel notch on the scout (the next handle's slice found,
//     its line and handles drawn and the scout cell painted, the series
//     paged to it and its cell selected), against
//   page_series_alone: the navigation controller's page_series to the same
//     positions (aim: within 1.5x; the scout's painting, which paging
//     alone does not do, dominates the step);
//   scout_rebuild_600: the scout (a 512 x 512 file of dump2dcm's) rebuilt
//     for a window of 600 x 600 after a resize, as the scout window does
//     (a fresh displayable, the cell made anew and fetched through the
//     controller's image server), against
//   fetch_and_scale_alone: the image server's fetch of the same file
//     scaled to 600 x 600 (aim: within 1.5x).
// BENCH_SCOUT_LOG names a file for the trace log's debug lines.
// At the last slice the walk starts again from the first, untimed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/norva_log.h"
#include "bench/support/bench_pixel_files.h"
#include "bench/support/bench_screens.h"
#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/controller/navigate_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "study/shared_info.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/scout/scout_controller.h"

namespace {

namespace w = port::win;

const int32_t k_side = 512, k_images = 400;

class bench_navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

// The window half's answers: lines by the controller's own setting.
class bench_scout_controller : public scout_controller_class {
public:
    using scout_controller_class::draw_scout_intersection_line;
    int draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice, const image_tree_ref& scout,
                                     NTnorvaImageCanvas* canvas, int32_t cell_index) override {
        return scout_controller_class::draw_scout_intersection_line(screen, slice, scout, canvas, cell_index,
                                                                    multiple_lines_setting);
    }
    int set_scroll(int32_t, int32_t, int32_t) override { return 0; }
    int find_scout_zoom_widget_image(int32_t, int32_t&, widget_image_ref&) override { return -1; }
};

void give_plane(image_tree_class& image, int32_t number, const char* position, const char* orientation, int32_t side,
                const char* spacing) {
    norva_ref_ptr<shared_info_class> info(new shared_info_class(20000 + number));
    image_plane_texts t;
    char rows[16];
    std::snprintf(rows, sizeof rows, "%d", side);
    t.slice_thickness = "1";
    t.slice_spacing = "1";
    t.sop_instance_uid = "1";
    t.image_position = position;
    t.image_orientation = orientation;
    t.frame_of_reference_uid = "1.2.3";
    t.rows = rows;
    t.columns = rows;
    t.pixel_spacing = spacing;
    info->initialize_image_plane(t);
    image.set_shared_info(info);
}

struct scene {
    w::HWND parent;
    std::unique_ptr<interface_controller_class> controller;
    widget_topnode_ref top;
    widget_study_ref study_cell;
    widget_series_ref cell;
    series_tree_ref series;
    norva_ref_ptr<bench_navigator> nav;
    norva_ref_ptr<bench_scout_controller> scout;
    image_tree_ref localizer;
    rq_bench_pixel_files files{"rq_bench_scout", 1};
    std::string localizer_file;

    scene() {
        norva_log_set_level(getenv("BENCH_SCOUT_LOG") ? NORVA_LOG_DEBUG : NORVA_LOG_AUDIT);
        norva_log_set_file_name(getenv("BENCH_SCOUT_LOG") ? getenv("BENCH_SCOUT_LOG") : "/dev/null");
        parent = bench_screens_parent("scout bench", 1, k_side, nullptr);
        set_shared_canvas_resources(new canvas_resources_class);
        create_message_router();
        controller.reset(new interface_controller_class);
        the_image_controller() = controller.get();
        controller->store_study_mode(STUDY_MODE_ONE_SCREEN);
        controller->set_current_screen_format(0, 1);
        get_view_services().hanging_table = nullptr;
        get_navigate_display_hooks().redisplay_entire_series_for_screen = [](const widget_series_ref&) { return 0; };

        qdz_object_class row;
        study_tree_ref study(new study_tree_class(row));
        series = new series_tree_class(row);
        for (int32_t i = 0; i < k_images; ++i) {
            image_tree_ref image(new image_tree_class(row));
            char position[64];
            std::snprintf(position, sizeof position, "-100\\-90\\%g", 200.0 - 1.0 * i);
            give_plane(*image, i, position, "1\\0\\0\\0\\1\\0", 256, "0.7\\0.7");
            image->set_attribute(qdz_well_known::object_detail.frame_of_reference_uid, "1.2.3");
            series->add_child_to_tail(image);
        }
        series->set_frame_of_reference_uid("1.2.3");
        namespace wk = qdz_well_known;
        qdz_object_class scout_row;
        scout_row.set_attribute(wk::object.object_ref, static_cast<long>(90000));
        scout_row.set_attribute(wk::object_detail.bits_allocated, 16L);
        scout_row.set_attribute(wk::object_detail.bits_stored, 12L);
        scout_row.set_attribute(wk::object_detail.rows, 512L);
        scout_row.set_attribute(wk::object_detail.columns, 512L);
        localizer = new image_tree_class(scout_row);
        give_plane(*localizer, k_images, "-192\\0\\220", "1\\0\\0\\0\\0\\-1", 512, "0.9\\0.9");
        // The file carries the localizer's geometry: its header is read
        // again at each fetch.
        localizer_file = files.folder + "/localizer.dcm";
        rq_bench_pixel_files::write(files.folder + "/localizer.dump",
                                    "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                                    "(0008,0018) UI 1.2.3.9\n(0020,0032) DS [-192\\0\\220]\n"
                                    "(0020,0037) DS [1\\0\\0\\0\\0\\-1]\n(0020,0052) UI 1.2.3\n"
                                    "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n"
                                    "(0028,0011) US 512\n(0028,0030) DS [0.9\\0.9]\n(0028,0100) US 16\n"
                                    "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n(7fe0,0010) OW =" +
                                        files.folder + "/one.raw\n");
        files.ok = files.ok && rq_bench_pixel_files::run("dump2dcm '" + files.folder + "/localizer.dump' '" +
                                                         localizer_file + "'");
        localizer->get_shared_info()->set_paths(localizer_file.c_str(), localizer_file.c_str(), 0);
        series->add_scout_image(localizer);
        // The list holds a copy, parented to the series.
        series->get_first_scout_image(localizer);
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        screen_layout_ref layout(new screen_format_record_class);
        layout->format_index = 1;
        layout->study_rows = layout->study_columns = 1;
        layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 2;
        layout->compute_slots();
        top = new widget_topnode_class(4);
        controller->set_widget_hierarchy(top);
        top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(parent));
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        top->get_widget_study(0, 1, 0, study_cell);
        widget_list shown;
        study_cell->setup_new_study(0, 0, view, 0, shown, 0);
        study_cell->get_series_widget_by_val(cell, 0);
        nav = new bench_navigator;

        scout = new bench_scout_controller;
        scout->set_parent_window(0, port::afx::CWnd::FromHandle(parent));
        scout->set_scout_window_size(256, 256);
        scout->set_current_scout_image(localizer);
        scout->set_scout_study_widget(study_cell);
        scout->create_widget_objects(1, 0, 0, 256, 256);
        widget_image_ref zoom;
        scout->get_scout_widget_image(1, zoom);
        if (zoom) {
            zoom->create_image_widget(port::afx::CWnd::FromHandle(parent), 1);
            zoom->set_associated_image(localizer);
        }
        scout->navigation_setting = 1;
        scout->setup_navigation(0, 0);
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

int32_t first(const widget_series_ref& s) { return s->get_series_view()->first_image_position[0]; }

void wheel_step(benchmark::State& state) {
    scene& sc = the_scene();
    if (sc.scout->get_handles().size() != static_cast<size_t>(k_images)) {
        state.SkipWithError("the scout has no handle for every slice");
        return;
    }
    sc.scout->set_navigation_image(sc.scout->get_handles().front().image);
    for (auto _ : state) {
        if (sc.scout->get_navigation_image().get() == sc.scout->get_handles().back().image.get()) {
            state.PauseTiming();
            sc.scout->set_navigation_image(sc.scout->get_handles().front().image);
            state.ResumeTiming();
        }
        if (sc.scout->perform_mouse_wheel_navigation(0, 120) != 0) {
            state.SkipWithError("the wheel step failed");
            return;
        }
    }
}
BENCHMARK(wheel_step);

void page_series_alone(benchmark::State& state) {
    scene& sc = the_scene();
    int32_t position = 0;
    for (auto _ : state) {
        position = position + 1 < k_images ? position + 1 : 0;
        if (sc.nav->page_series(sc.cell, position, navigate_flag::scout) != 0) {
            state.SkipWithError("page_series failed");
            return;
        }
    }
    benchmark::DoNotOptimize(first(sc.cell));
}
BENCHMARK(page_series_alone);

void scout_rebuild_600(benchmark::State& state) {
    scene& sc = the_scene();
    if (!sc.files.ok) return state.SkipWithError("dump2dcm missing");
    const image_tree_ref scout = sc.scout->get_current_scout_image();
    sc.scout->set_scout_window_size(600, 600);
    for (auto _ : state) {
        norva_ref_ptr<displayable_image_class> old;
        if (scout->get_displayable_by_screen_format(old, 1) == 0 && old) scout->remove_displayable(old);
        scout->add_displayable(norva_ref_ptr<displayable_image_class>(new displayable_image_class(1)));
        if (sc.scout->setup_scout_zoom_image(0, 0, 0) != 0) return state.SkipWithError("the rebuild failed");
    }
}
BENCHMARK(scout_rebuild_600);

void fetch_and_scale_alone(benchmark::State& state) {
    scene& sc = the_scene();
    if (!sc.files.ok) return state.SkipWithError("dump2dcm missing");
    ip_image_server_class& server = sc.controller->get_image_server();
    for (auto _ : state) {
        norva_ref_ptr<ip_image_server_request_class> r(new ip_image_server_request_class(
            sc.localizer_file.c_str(), sc.localizer_file.c_str(), 0, 90000, XDISPLAY_GRAYSCALE,
            XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, 600, 600, -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr,
            "", 0, 1));
        if (server.fetch_now(r.get()) != 0) return state.SkipWithError("fetch failed");
        server.forget_request(r.get());
    }
}
BENCHMARK(fetch_and_scale_alone);

}  // namespace
