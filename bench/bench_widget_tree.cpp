// The widget tree on the headless window system:
//   display_series_page: one page of a 4 x 4 series cell (128 x 128 cells)
//     laid out, paging through a series of 1,000 images, against
//   cell_paint: one GDI paint of a 512 x 512 canvas showing a 512 x 512
//     12-bit frame after a window change (a page should cost less than a
//     tenth of it);
//   uid_lookup_tree: the cell of an identifier found through the top node
//     (the last cell of 4 screens of 64 cells), against
//   uid_lookup_vector: the same cells walked in a vector (within 10 times).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/canvas_resources.h"
#include "display/widgets/widget_screen.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "tests/display/support/canvas_fixture.h"

namespace {

using namespace port::win;

const int32_t k_images = 1000, k_screens = 4, k_side = 512;

LRESULT plain_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, message, w, l); }

screen_layout_ref layout(int32_t screen, int32_t study, int32_t series, int32_t image) {
    screen_layout_ref r(new screen_format_record_class);
    r->screen = screen;
    r->study_rows = r->study_columns = study;
    r->series_rows = r->series_columns = series;
    r->image_rows = r->image_columns = image;
    r->compute_slots();
    return r;
}

struct scene {
    scene() {
        norva_log_set_level(NORVA_LOG_ERROR);
        setenv("PORT_DISPLAY", "headless", 1);
        WNDCLASS wc{};
        wc.lpfnWndProc = plain_proc;
        wc.lpszClassName = "widget tree bench";
        RegisterClass(&wc);
        parent = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, k_screens * k_side, 2 * k_side,
                                HWND(), 0, HINSTANCE(), nullptr);
        port::afx::CWnd* window = port::afx::CWnd::FromHandle(parent);
        set_shared_canvas_resources(new canvas_resources_class);
        std::vector<screen_rectangle> screens;
        for (int32_t s = 0; s < k_screens; ++s) screens.push_back({s * k_side, 0, k_side, k_side});
        get_display_station().set_screens(screens);
        rq_fuzz_load_image_dictionary();

        // A 4 x 4 series cell below the screens and a series of 1,000 images.
        series = new widget_series_class(layout(0, 1, 1, 4), 0, k_side, k_side, k_side);
        series->create_widget_tree(window);
        qdz_object_class row;
        series_tree_ref node(new series_tree_class(row));
        for (int32_t i = 0; i < k_images; ++i) {
            qdz_object_class image_row;
            node->add_child_to_tail(image_tree_ref(new image_tree_class(image_row)));
        }
        view = new series_view_controller_class(node);
        view->force_rebuild();

        // 4 screens of 2 x 2 studies of 2 x 2 series of 2 x 2 cells.
        top = new widget_topnode_class(k_screens);
        for (int32_t s = 0; s < k_screens; ++s)
            top->build_tree_for_screen(layout(s, 2, 2, 2), s * k_side, 0, k_side, k_side, window);
        for (const widget_base_ref& screen : top->get_children()) {
            widget_list found;
            static_cast<widget_screen_class*>(screen.get())->gather_widget_images(found, 1);
            for (const widget_base_ref& w : found) cells.push_back(static_cast<widget_image_class*>(w.get()));
        }

        paint = std::make_unique<canvas_fx::paint_scene>("widget tree bench", k_side);
    }

    HWND parent;
    widget_series_ref series;
    series_view_ref view;
    widget_topnode_ref top;
    std::vector<widget_image_ref> cells;
    std::unique_ptr<canvas_fx::paint_scene> paint;
};

// Kept to the end of the process: the window system goes first.
scene& shared() {
    static scene* s = new scene();
    return *s;
}

void BM_display_series_page(benchmark::State& state) {
    scene& s = shared();
    int32_t first = 0;
    widget_list cells;
    for (auto _ : state) {
        s.view->first_image_position[0] = first;
        cells.clear();
        s.series->display_series(0, 0, 0, 0, s.view, 0, 0, cells);
        first = (first + 16) % k_images;
    }
    if (cells.size() != 16) state.SkipWithError("not a page of 16 cells");
}
BENCHMARK(BM_display_series_page)->Unit(benchmark::kMicrosecond);

void BM_cell_paint(benchmark::State& state) {
    scene& s = shared();
    for (auto _ : state) s.paint->change_window();
}
BENCHMARK(BM_cell_paint)->Unit(benchmark::kMicrosecond);

void BM_uid_lookup_tree(benchmark::State& state) {
    scene& s = shared();
    const int32_t uid = s.cells.back()->get_uid();
    widget_image_ref found;
    for (auto _ : state) {
        int32_t screen = -1, study = -1;
        s.top->get_widget_image_by_uid(uid, &screen, &study, found);
        benchmark::DoNotOptimize(found.get());
    }
    if (found.get() != s.cells.back().get() || s.cells.size() != 256) state.SkipWithError("not the last of 256 cells");
}
BENCHMARK(BM_uid_lookup_tree)->Unit(benchmark::kNanosecond);

void BM_uid_lookup_vector(benchmark::State& state) {
    scene& s = shared();
    const int32_t uid = s.cells.back()->get_uid();
    widget_image_class* found = nullptr;
    for (auto _ : state) {
        found = nullptr;
        for (const widget_image_ref& cell : s.cells)
            if (cell->get_uid() == uid) {
                found = cell.get();
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    if (found != s.cells.back().get()) state.SkipWithError("not the last cell");
}
BENCHMARK(BM_uid_lookup_vector)->Unit(benchmark::kNanosecond);

}  // namespace
