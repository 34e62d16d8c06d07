// Magnification, headless, on one cell of 800 x 800: a roam move on a
// magnified 1024 x 1024 CT (the view centre moved and the canvas repainted
// at once) against the canvas's repaint at that zoom record alone; and a
// magnify click on a 2048 x 2048 CR (the level stepped, the canvases zoomed
// and repainted) against pixman's bilinear scale of the frame into the
// cell.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/placement_scene.h"
#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "fuzz/fuzz_controller.h"
#include "port/ui/ui.h"
#include "shell/seam/message_router.h"
#include "tools/modes/magnify_controller.h"

namespace {
namespace w = port::win;
namespace wk = qdz_well_known;

// Each benchmark that drives the viewer builds a magnify_scene before its timed loop: the
// constructor makes the window, image tree, widget tree and frame, then paints the cell once, so
// that the loop sees just moves, clicks or repaints. Process-wide parts, such as the message
// router and the magnify controller, are set up once and shared by successive scenes, whereas the
// image controller, window and trees belong to one scene. The pixman benchmark uses no scene and
// scales a plain memory buffer.
const int32_t k_cell = 800;

// One screen of one cell showing a side x side 12-bit frame fitted, the
// image at rest at its minimum.
struct magnify_scene {
    explicit magnify_scene(int32_t side) : side(side) {
        // The benchmark library may call a benchmark function several times while it settles on an
        // iteration count, and each call builds a new scene. The static's initialiser runs once
        // per process, so the shared resources and the router aren't installed again. It comes
        // before the window is created, so that PORT_DISPLAY is already set by then.
        static bool ready = [] {
            rq_fuzz_load_image_dictionary();
            setenv("PORT_DISPLAY", "headless", 1);
            set_shared_canvas_resources(new canvas_resources_class);
            create_message_router();
            install_magnify_controller();
            return true;
        }();
        (void)ready;
        w::WNDCLASS wc{};
        wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM p, w::LPARAM l) { return w::DefWindowProc(h, m, p, l); };
        wc.lpszClassName = "magnify bench";
        static const bool registered = w::RegisterClass(&wc) != 0;
        (void)registered;
        parent = w::CreateWindowEx(0, wc.lpszClassName, "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, k_cell, k_cell,
                                   w::HWND(), 0, w::HINSTANCE(), nullptr);
        controller.reset(new rq_fuzz_controller);
        the_image_controller() = controller.get();
        get_display_station().set_screens({{0, 0, k_cell, k_cell}});
        qdz_object_class series_row, study_row, image_row;
        series_row.set_attribute(wk::series.series_ref, 1L);
        study_row.set_attribute(wk::study.study_ref, 1L);
        image_row.set_attribute(wk::object.object_ref, 10L);
        study_tree_ref study(new study_tree_class(study_row));
        series_tree_ref series(new series_tree_class(series_row));
        image = new image_tree_class(image_row);
        series->add_child_to_tail(image);
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->m_current_patient_position = 0;
        // The same 7 is used for the layout's format index, the study widget lookup and the
        // displayable below; they have to agree for the lookups to find what is built here.
        controller->m_current_screen_format[0] = 7;
        widget_topnode_ref top(new widget_topnode_class(1));
        controller->set_widget_hierarchy(top);
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = 7;
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 1;
        layout->compute_slots();
        top->build_tree_for_screen(layout, 0, 0, k_cell, k_cell, port::afx::CWnd::FromHandle(parent));
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        widget_study_ref study_widget;
        top->get_widget_study(0, 7, 0, study_widget);
        widget_list cells;
        study_widget->setup_new_study(0, 0, view, 0, cells, 0);
        controller->get_top_left_widget_image(0, cell);

        // Two bytes a pixel: 8,388,608 bytes for a side of 2048. The product is taken in signed
        // 32-bit arithmetic, so a side of 32768 or more would overflow.
        const uint32_t bytes = static_cast<uint32_t>(side * side * 2);
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        auto* p = static_cast<uint16_t*>(memory->malloc(bytes));
        // A ramp that wraps at 12 bits: (100, 200) gives 700 + 600 = 1300, and (600, 0) gives 4200
        // - 4096 = 104.
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) p[y * side + x] = static_cast<uint16_t>((x * 7 + y * 3) % 4096);
        // The scene keeps its own reference to the block, so that the pixels outlive this
        // constructor whatever the canvas holds on to.
        frame_memory = memory;
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        frame = new pixel_info_class(side, side, 8, 2, XDISPLAY_GRAYSCALE, 0, static_cast<int32_t>(bytes), 0, 1.0, 1.0,
                                     0, 0, 0, side, side, 1.0f, 1.0f);
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
        record->window_width = 400;
        record->window_center = 1064;
        image->set_presentation_lut(record);
        cell->canvas_of()->canvas_set_pixel_data(buffer, frame, record, 0, 1);
        canvas_zoom_info_class fit(2, 2, CANVAS_ZOOM_FIT_IMAGE, 1.0, -1.0, -1.0, 1, 0, -1.0, -1.0);
        double fx = 0, fy = 0;
        fit.find_pixel_scaling_factor(frame.get(), 1.0, k_cell, k_cell, minimum, fx, fy);
        norva_ref_ptr<displayable_image_class> d;
        // A non-zero result is taken to mean that the image has no displayable for this format
        // yet, so one is made and attached.
        if (image->get_displayable_by_screen_format(d, 7) != 0) {
            d = new displayable_image_class(7);
            image->add_displayable(d);
        }
        d->set_minimum_magnification_level(minimum);
        canvas_zoom_info_class shown(2, 7, CANVAS_ZOOM_MAGNIFY, minimum, side / 2, side / 2, 1, 0, -1.0, -1.0);
        cell->canvas_of()->canvas_set_zoom_info(shown);
        cell->canvas_of()->canvas_redraw_now();
    }
    // The cell and image references are dropped by hand, because members are otherwise destroyed
    // after this body, when the controller and window are already gone. The trees are emptied
    // while the controller still exists, and the global, a plain pointer, is cleared before the
    // controller it points to is deleted.
    ~magnify_scene() {
        if (the_display_motion()) the_display_motion()->clear();
        controller->set_widget_hierarchy(widget_topnode_ref());
        controller->get_image_hierarchy()->remove_all_children();
        cell.release();
        image.release();
        the_image_controller() = nullptr;
        controller.reset();
        w::DestroyWindow(parent);
    }

    int32_t side;
    w::HWND parent;
    std::unique_ptr<rq_fuzz_controller> controller;
    image_tree_ref image;
    widget_image_ref cell;
    norva_ref_ptr<malloc_memory_class> frame_memory;
    norva_ref_ptr<pixel_info_class> frame;
    float minimum = 1.0f;
};

// A roam move: the centre moved by the pointer and the cell repainted.
void BM_RoamMove_CT1024(benchmark::State& state) {
    magnify_scene s(1024);
    magnify_controller_class* magnify = the_magnify_controller();
    // Two clicks with button 1 lift the cell two steps above its minimum level, which gives the
    // view centre room to move.
    magnify->perform_magnify_select(0, 1, k_cell / 2, k_cell / 2, s.cell);
    magnify->perform_magnify_select(0, 1, k_cell / 2, k_cell / 2, s.cell);
    int32_t x = k_cell / 2;
    for (auto _ : state) {
        // x alternates between 440 and 400, so no pass repeats the previous position and each is a
        // real 40 pixel move.
        x = x == k_cell / 2 ? k_cell / 2 + 40 : k_cell / 2;
        magnify->perform_magnify_motion(0, 0, static_cast<float>(x), static_cast<float>(k_cell / 2), s.cell, 0);
    }
    magnify->reset_magnify_mode_from_motion(0, 0, 0);
}
BENCHMARK(BM_RoamMove_CT1024)->Unit(benchmark::kMillisecond);

// The canvas's repaint at the same zoom record alone, its centre stepping
// between the same two places (the frame's side the argument).
void BM_RepaintAtZoom(benchmark::State& state) {
    magnify_scene s(static_cast<int32_t>(state.range(0)));
    magnify_controller_class* magnify = the_magnify_controller();
    magnify->perform_magnify_select(0, 1, k_cell / 2, k_cell / 2, s.cell);
    magnify->perform_magnify_select(0, 1, k_cell / 2, k_cell / 2, s.cell);
    canvas_zoom_info_class zoom;
    s.cell->canvas_of()->canvas_get_zoom_info(zoom);
    // The record's centre is in frame pixels, so the roam's 40 screen pixels are divided by the
    // magnification: at 2.0 they would be 20 frame pixels. A drag to the right shows pixels
    // further left, hence the minus in the loop.
    const double centre = zoom.centre_x, step = 40.0 / zoom.magnification;
    bool moved = false;
    for (auto _ : state) {
        moved = !moved;
        zoom.set_centre(moved ? centre - step : centre, zoom.centre_y, 1);
        s.cell->canvas_of()->canvas_set_zoom_info(zoom);
        force_widget_redraw(s.cell->canvas_of());
    }
}
// 1024: the roam's own; 2048: what the click's repaint costs alone.
BENCHMARK(BM_RepaintAtZoom)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// A magnify click: a step up then a step down, the canvas zoomed and
// repainted each time (per click).
void BM_MagnifyClick_CR2048(benchmark::State& state) {
    magnify_scene s(2048);
    magnify_controller_class* magnify = the_magnify_controller();
    // This extra click keeps the loop off the minimum: it moves between one and two steps above
    // it, so a step down has a level to go to.
    magnify->perform_magnify_select(0, 1, k_cell / 2, k_cell / 2, s.cell);
    int32_t button = 2;
    for (auto _ : state) {
        // Starting from 2, this gives 1, 2, 1, 2: up first, then down, so the level doesn't drift
        // however many passes run.
        button = 3 - button;
        magnify->perform_magnify_select(0, button, k_cell / 2, k_cell / 2, s.cell);
    }
}
BENCHMARK(BM_MagnifyClick_CR2048)->Unit(benchmark::kMillisecond);

// pixman's bilinear scale of the 2048 x 2048 frame (as 8-bit greys
// expanded to 32 bits) into the 800 x 800 cell at the fitted level x the
// increment.
void BM_PixmanBilinear_CR2048(benchmark::State& state) {
    const int32_t side = 2048;
    std::vector<uint32_t> source(static_cast<size_t>(side) * side), out(static_cast<size_t>(k_cell) * k_cell);
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const uint32_t g = static_cast<uint32_t>((x * 7 + y * 3) % 256);
            source[static_cast<size_t>(y) * side + x] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    // The images use the vectors' memory without owning it, so both vectors must outlive them. The
    // stride is in bytes, 2048 * 4 = 8192 here.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, side, side, source.data(), side * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, k_cell, k_cell, out.data(), k_cell * 4);
    const double scale = double(k_cell) / side * 1.0905077;
    pixman_transform_t t;
    // pixman's transform maps destination to source, so it takes the inverse of the scale. 800 /
    // 2048 * 1.0905077 is about 0.426, which makes about 2.348 frame pixels per cell pixel. The
    // cell's 800 pixels then span about 1878 of the 2048, so sampling stays inside the frame.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / scale), pixman_double_to_fixed(1.0 / scale));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, k_cell, k_cell);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanBilinear_CR2048)->Unit(benchmark::kMillisecond);

}  // namespace
