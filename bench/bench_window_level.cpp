// One step of a window-level drag, headless: the pointer's place to ratios,
// the ratios into the image's record, the record into the cell's canvas
// store and the frame looked up into 32-bit pixels; against the store's
// table build and lookup alone at the same windows. A 512 x 512 12-bit CT
// and a 2048 x 2048 12-bit CR, each stepping between two pointer places.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// Before the study model: the window headers come first.
#include "shell/seam/nt_dialog.h"

#include "archive/qdz_object.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/display_depth.h"
#include "study/presentation_window.h"
#include "tools/modes/window_level_interface.h"

namespace {

// A frame, its record (rescale as a CT's or a CR's) and a store with the
// frame, drawing into out.
struct cell_frame {
    explicit cell_frame(int32_t side, float intercept) : side(side), out(static_cast<size_t>(side) * side) {
        memory = new malloc_memory_class();
        auto* p = static_cast<uint16_t*>(memory->malloc(static_cast<uint32_t>(side * side * 2)));
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) p[y * side + x] = static_cast<uint16_t>((x * 7 + y * 3) % 4096);
        layout = new pixel_info_class(static_cast<uint32_t>(side), static_cast<uint32_t>(side), 8, 2,
                                      XDISPLAY_GRAYSCALE, 0, side * side * 2, 0, 1.0, 1.0, 0, 0, 0, side, side, 1.0f,
                                      1.0f);
        record = new presentation_lut_class(12);
        record->rescale_intercept = intercept;
        record->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        record->set_display_response(
            0, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0, 0.0, 2.3));
        study_set_table_window(*record, 400, 40);
        cache = new canvas_lookup_cache_class(0);
        store = new canvas_pixel_data_store_class(cache.get());
        store->set_display_format(DISPLAY_DEPTH_32_BIT, 0);
        store->set_pixel_data(memory.get(), layout.get(), record.get(), 0, 0);
    }
    void paint() {
        store->set_presentation(record.get());
        region_box drawn{};
        int32_t x = 0, y = 0;
        store->do_lookup(out.data(), side, side, 0, 0, 0, 0, side * 4, 0, drawn, x, y);
    }

    int32_t side;
    std::vector<uint32_t> out;
    norva_ref_ptr<malloc_memory_class> memory;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<presentation_lut_class> record;
    norva_ref_ptr<canvas_lookup_cache_class> cache;
    norva_ref_ptr<canvas_pixel_data_store_class> store;
};

// The display's side on one cell: the ratios into the record, the cell's
// store drawn again.
class one_cell : public window_level_interface_class {
public:
    explicit one_cell(cell_frame& f) : frame(f) {}
    int set_window_level_for_screen_image_list(int32_t, float centre, float width) override {
        frame.record->set_frac_wl(centre, width);
        frame.record->get_frac_wl(center_ratio, width_ratio);
        frame.paint();
        return 0;
    }
    int redraw_list() override { return 0; }
    int refresh_screen_image(widget_image_ref) override { return 0; }
    int set_cursor_position(int32_t, int32_t) override { return 1; }

    cell_frame& frame;
};

cell_frame& frame_of(int64_t kind) {
    static cell_frame ct(512, -1024.0f), cr(2048, 0.0f);
    return kind == 0 ? ct : cr;
}

// The two pointer places of the steps, in a 1024 x 1024 image area.
const int32_t k_places[2][2] = {{380, 700}, {420, 660}};

void BM_drag_step(benchmark::State& state) {
    cell_frame& frame = frame_of(state.range(0));
    one_cell wl(frame);
    int i = 0;
    for (auto _ : state) {
        wl.set_ratios_from_position(k_places[i][0], k_places[i][1], 0);
        wl.set_window_level_for_screen_image_list(0, wl.center_ratio, wl.width_ratio);
        i ^= 1;
        benchmark::DoNotOptimize(frame.out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_drag_step)->Arg(0)->Arg(1)->ArgNames({"cr"})->Unit(benchmark::kMicrosecond);

// The store's table and lookup at the windows the two steps give.
void BM_table_and_lookup(benchmark::State& state) {
    cell_frame& frame = frame_of(state.range(0));
    int32_t windows[2][2];
    {
        one_cell wl(frame);
        for (int i = 0; i < 2; ++i) {
            wl.set_ratios_from_position(k_places[i][0], k_places[i][1], 0);
            wl.set_window_level_for_screen_image_list(0, wl.center_ratio, wl.width_ratio);
            windows[i][0] = frame.record->window_width;
            windows[i][1] = frame.record->window_center;
        }
    }
    int i = 0;
    for (auto _ : state) {
        study_set_table_window(*frame.record, windows[i][0], windows[i][1]);
        frame.paint();
        i ^= 1;
        benchmark::DoNotOptimize(frame.out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_table_and_lookup)->Arg(0)->Arg(1)->ArgNames({"cr"})->Unit(benchmark::kMicrosecond);

}  // namespace
