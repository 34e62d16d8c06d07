// The magnifying glass, headless, over one screen of two cells each showing
// a 512 x 512 CT read through the image server: a glass move within one
// image (the roam: the source pixel found and the 256 x 256 glass canvas
// repainted) against the canvas's repaint at that zoom record alone (aim:
// within 1.3x); a move onto the other image (the glass rebuilt: the
// full-size frame fetched, the canvas made and painted) against fetch_now
// of that frame plus one paint (aim: within 1.5x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/interface_controller.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/placement_scene.h"
#include "fuzz/small_ct_file.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "port/res/res.h"
#include "port/ui/ui.h"
#include "shell/seam/message_router.h"
#include "tools/modes/magnify_glass_dialog.h"
#include "tools/modes/window_level_interface.h"

namespace {
namespace w = port::win;
namespace wk = qdz_well_known;

// Builds a two-cell viewer over one CT file and opens a magnifying glass on the first cell. The
// glass is driven by giving its controller a pointer position and then calling its move handler; a
// position in the same cell makes it roam, one in the other cell makes it rebuild. The baseline
// benchmarks skip that handler and work straight on the glass's own canvas. Scenes are built
// before the timed loops, and each loop flips between two states so that every pass has something
// to change.
const int32_t k_width = 1024, k_height = 512, k_side = 512, k_glass = 256;

// Owns the window, controller, cell references and file, while the glass is a plain pointer that
// is closed by message rather than deleted. The glass is opened last, once both cells have a frame
// and a request.
struct glass_scene {
    glass_scene() {
        // Runs once per process, since the library may call a benchmark function several times and
        // each call builds another scene on the same router and shared resources.
        static bool ready = [] {
            rq_fuzz_load_image_dictionary();
            setenv("PORT_DISPLAY", "headless", 1);
            set_shared_canvas_resources(new canvas_resources_class);
            create_message_router();
            install_window_level();
            return true;
        }();
        (void)ready;
        // The file is written before the requests that name it are made, and a failed write aborts
        // because there would be nothing to fetch.
        const std::string bytes = rq_small_ct_file(k_side, k_side);
        if (!file.write(bytes.data(), bytes.size())) std::abort();
        w::WNDCLASS wc{};
        wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM p, w::LPARAM l) { return w::DefWindowProc(h, m, p, l); };
        wc.lpszClassName = "magnify glass bench";
        static const bool registered = w::RegisterClass(&wc) != 0;
        (void)registered;
        parent = w::CreateWindowEx(0, wc.lpszClassName, "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, k_width, k_height,
                                   w::HWND(), 0, w::HINSTANCE(), nullptr);
        controller.reset(new rq_fuzz_controller);
        the_image_controller() = controller.get();
        get_display_station().set_screens({{0, 0, k_width, k_height}});
        qdz_object_class series_row, study_row;
        series_row.set_attribute(wk::series.series_ref, 1L);
        study_row.set_attribute(wk::study.study_ref, 1L);
        study_tree_ref study(new study_tree_class(study_row));
        series_tree_ref series(new series_tree_class(series_row));
        // The images get object_ref 10 and 11 and different instance UIDs, so they stand as two
        // images although both are read from the same file.
        for (long i = 0; i < 2; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.object_ref, 10L + i);
            row.set_attribute(wk::object.sop_instance_uid, i ? "1.2.3.11" : "1.2.3.10");
            series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
        }
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->m_current_patient_position = 0;
        controller->m_current_screen_format[0] = 7;
        widget_topnode_ref top(new widget_topnode_class(1));
        controller->set_widget_hierarchy(top);
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = 7;
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = 1;
        layout->image_columns = 2;
        layout->compute_slots();
        top->build_tree_for_screen(layout, 0, 0, k_width, k_height, port::afx::CWnd::FromHandle(parent));
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        widget_study_ref study_widget;
        top->get_widget_study(0, 7, 0, study_widget);
        widget_list shown;
        study_widget->setup_new_study(0, 0, view, 0, shown, 0);
        // The list is emptied before it is filled again with the screen's cells, so that nothing
        // setup_new_study put there is counted twice.
        shown.clear();
        controller->gather_all_widget_images(0, shown, 0);
        for (const widget_base_ref& b : shown) cells.push_back(widget_image_ref(static_cast<widget_image_class*>(b.get())));
        int n = 0;
        for (const widget_image_ref& cell : cells) {
            image_tree_ref image;
            cell->get_associated_image(image);
            int32_t cw = 0, ch = 0;
            // The cell's own frame is made the size of its canvas and filled with one flat value;
            // at 512 x 512 it takes 524,288 bytes.
            cell->canvas_of()->widget_canvas_get_client_size(cw, ch);
            norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
            const uint32_t size = static_cast<uint32_t>(cw * ch * 2);
            std::memset(memory->malloc(size), 0x20, size);
            norva_ref_ptr<base_memory_class> buffer(memory.get());
            norva_ref_ptr<pixel_info_class> frame(new pixel_info_class(cw, ch, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                       static_cast<int32_t>(size), 0, 1.0, 1.0, 0, 0,
                                                                       0, cw, ch, 1.0f, 1.0f));
            norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
            record->window_width = 400;
            record->window_center = 1064;
            image->set_presentation_lut(record);
            cell->canvas_of()->canvas_set_pixel_data(buffer, frame, record, 0, 1);
            norva_ref_ptr<displayable_image_class> d;
            // A displayable is added when the lookup fails or leaves the pointer null, since d is
            // dereferenced straight after.
            if (image->get_displayable_by_screen_format(d, 7) != 0 || !d) {
                d = new displayable_image_class(7);
                image->add_displayable(d);
            }
            // n counts the cells, so the requests carry 10 and 11, the same numbers as the images'
            // object_ref. BM_FetchNowAndPaint derives its full-size requests from these.
            d->request = new ip_image_server_request_class(file.path(), file.path(), 0, 10 + n++, XDISPLAY_GRAYSCALE,
                                                           XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1,
                                                           -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
            d->set_minimum_magnification_level(1.0f);
        }
        glass = open_magnify_glass(port::afx::CWnd::FromHandle(parent), 256, 256, cells.front());
        if (!glass) std::abort();
        w::RECT outer{}, inner{};
        w::GetWindowRect(glass->m_hWnd, &outer);
        w::GetClientRect(glass->m_hWnd, &inner);
        // Outer size minus client size is what the window's borders take, and adding 256 gives the
        // outer size that leaves a 256 pixel client area. An outer width of 310 with a client
        // width of 300 becomes 10 + 256 = 266. With SWP_NOMOVE the two zeros for the position are
        // ignored.
        w::SetWindowPos(glass->m_hWnd, w::HWND(), 0, 0, outer.right - outer.left - inner.right + k_glass,
                        outer.bottom - outer.top - inner.bottom + k_glass, w::SWP_NOMOVE | w::SWP_NOZORDER);
        glass->resize_magnify_glass();
    }
    // The glass is closed first, while the cells and controller still exist, and just if its
    // window is still there. The cell references go before the trees are emptied, and the global
    // is cleared before the controller it points to is deleted.
    ~glass_scene() {
        if (glass && w::IsWindow(glass->m_hWnd)) glass->SendMessage(w::WM_CLOSE, 0, 0);
        cells.clear();
        controller->set_widget_hierarchy(widget_topnode_ref());
        controller->get_image_hierarchy()->remove_all_children();
        the_image_controller() = nullptr;
        controller.reset();
        w::DestroyWindow(parent);
    }
    // The centre of a cell, plus dx, in main-window coordinates.
    void centre_of(int index, int32_t dx, int32_t& x, int32_t& y) const {
        int32_t cx = 0, cy = 0, cw = 0, ch = 0;
        cells[static_cast<size_t>(index)]->get_position(cx, cy);
        cells[static_cast<size_t>(index)]->get_dimensions(cw, ch);
        // A cell at (512, 0) measuring 512 x 512 with a dx of 20 gives (788, 256).
        x = cx + cw / 2 + dx;
        y = cy + ch / 2;
    }

    // Declared first, so it is destroyed last, after the cells and controller whose requests name
    // its path.
    rq_fuzz_file file{rq_fuzz_path("bench_magnify_glass_", ".dcm")};
    w::HWND parent;
    std::unique_ptr<rq_fuzz_controller> controller;
    std::vector<widget_image_ref> cells;
    magnify_glass_dialog_class_nt* glass = nullptr;
};

// A move within the image: the glass roams.
void BM_GlassRoam(benchmark::State& state) {
    glass_scene s;
    magnify_glass_controller_class& m = s.glass->controller();
    int32_t x = 0, y = 0;
    bool moved = false;
    for (auto _ : state) {
        moved = !moved;
        // The point swings between the centre and 20 pixels to its right, well inside the first
        // cell, so the glass doesn't change image.
        s.centre_of(0, moved ? 20 : 0, x, y);
        m.set_screen_position(x, y);
        m.OnMagnifyGlassMove();
    }
}
BENCHMARK(BM_GlassRoam)->Unit(benchmark::kMillisecond);

// The glass canvas's repaint at its zoom record, the centre stepping the same.
void BM_GlassZoomRepaint(benchmark::State& state) {
    glass_scene s;
    // The canvas pointer is taken once, which is enough because this loop does not move the glass
    // to another image.
    NTnorvaImageCanvas* canvas = s.glass->controller().get_glass_cell()->canvas_of();
    canvas_zoom_info_class zoom;
    canvas->canvas_get_zoom_info(zoom);
    const double centre = zoom.centre_x;
    bool moved = false;
    for (auto _ : state) {
        moved = !moved;
        // Moving the glass right shows frame pixels further right, hence the plus. The 20 is not
        // divided by a magnification, because the cell's frame is as large as its canvas, so 20
        // screen pixels are 20 frame pixels.
        zoom.set_centre(moved ? centre + 20 : centre, zoom.centre_y, 1);
        canvas->canvas_set_zoom_info(zoom);
        canvas->canvas_redraw_now();
    }
}
BENCHMARK(BM_GlassZoomRepaint)->Unit(benchmark::kMillisecond);

// A move onto the other image: the glass rebuilt there.
void BM_GlassOntoAnotherImage(benchmark::State& state) {
    glass_scene s;
    magnify_glass_controller_class& m = s.glass->controller();
    int32_t x = 0, y = 0;
    int which = 0;
    for (auto _ : state) {
        // The glass was opened on cell 0, so the first pass goes to cell 1 and each later one
        // crosses back; none stays on the same image.
        which = 1 - which;
        s.centre_of(which, 0, x, y);
        m.set_screen_position(x, y);
        m.OnMagnifyGlassMove();
    }
}
BENCHMARK(BM_GlassOntoAnotherImage)->Unit(benchmark::kMillisecond);

// fetch_now of the other image's full-size frame and one paint of the glass.
void BM_FetchNowAndPaint(benchmark::State& state) {
    glass_scene s;
    NTnorvaImageCanvas* canvas = s.glass->controller().get_glass_cell()->canvas_of();
    // The full-size requests are prepared once, outside the loop, and this vector keeps them alive
    // for the raw pointer used inside it.
    std::vector<norva_ref_ptr<ip_image_server_request_class>> full;
    for (const widget_image_ref& cell : s.cells) {
        image_tree_ref image;
        cell->get_associated_image(image);
        norva_ref_ptr<displayable_image_class> d;
        image->get_displayable_by_screen_format(d, 7);
        norva_ref_ptr<ip_image_server_request_class> r;
        request_image_frame_clamped(d->request.get(), 7, r);
        full.push_back(r);
    }
    canvas_zoom_info_class zoom;
    canvas->canvas_get_zoom_info(zoom);
    int which = 0;
    for (auto _ : state) {
        which = 1 - which;
        ip_image_server_request_class* r = full[static_cast<size_t>(which)].get();
        s.controller->get_image_server().fetch_now(r);
        // The frame handed to the canvas, which paints it afresh.
        norva_ref_ptr<ip_returned_data_class> data;
        norva_ref_ptr<base_memory_class> buffer;
        int32_t frame = 0, problem = 0;
        // The buffer, its data and the frame number come out of the request, so this has to follow
        // fetch_now. The references are local to the pass and are dropped at its end.
        r->get_returned_buffer_frame(&data, &buffer, &frame, &problem);
        norva_ref_ptr<pixel_info_class> layout;
        returned_data_to_pixel_info(r, data.get(), layout);
        image_tree_ref image;
        s.cells[static_cast<size_t>(which)]->get_associated_image(image);
        set_widget_pixel_data(canvas, buffer, layout, image->get_presentation_lut(), 1, frame, 0);
        // The zoom record saved before the loop is put back after the new frame is set, so that
        // each paint uses the glass's own zoom.
        canvas->canvas_set_zoom_info(zoom);
        canvas->canvas_redraw_now();
    }
}
BENCHMARK(BM_FetchNowAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace
