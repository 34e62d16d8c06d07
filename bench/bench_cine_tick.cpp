// One cine tick over four series of cached 512 x 512 12-bit frames, headless,
// beside dcmtk's DicomImage stepping the same frames in one process.
//   cine_tick: the controller's timer_fired over four cine series, each in
//     a cell of its own 512 x 512 canvas, every series going on to its next
//     frame (16 in loop order): the frame already in memory is handed to the
//     canvas and the canvas repainted at once (window 1024/2048, a new
//     lookup pass and the blit into its window's store), as a tick does once
//     the image server holds the frames.
//   dicom_image_step: the same 16-frame file loaded once by DicomImage at the
//     same window; four frames rendered to its 8-bit output per iteration,
//     the next four each time.
// The tick's share of 25 frames a second is its time over 40 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "bench/support/bench_pixel_files.h"
#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "display/layout/screen_format.h"
#include "fuzz/fuzz_window.h"
#include "imaging/presentation/presentation_record.h"
#include "tools/cine/cine_controller.h"

namespace {

const int32_t side = 512, frames = 16, series_count = 4, centre = 1024, width = 2048;

// The frames of the benchmark file, as rq_bench_pixel_files writes them.
norva_ref_ptr<base_memory_class> frame_buffer(int32_t f) {
    norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
    memory->malloc(side * side * 2);
    uint16_t* v = static_cast<uint16_t*>(memory->data());
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            v[y * side + x] = static_cast<uint16_t>(((x * 3 + y * 5 + f * 17) & 0x3FF) + ((x ^ y) & 0x1F));
    return norva_ref_ptr<base_memory_class>(memory.get());
}

// A series whose frames are in memory: a step hands the next to its canvas.
class cached_series : public cine_series_class {
public:
    cached_series(const widget_image_ref& cell, const std::vector<norva_ref_ptr<base_memory_class>>& frames)
        : cine_series_class(widget_series_ref()), cell_(cell), frames_(frames) {
        bind_entries(std::vector<image_tree_ref>(frames.size()));
        window_->window_center = centre;
        window_->window_width = width;
    }
    int refresh_widget_on_screen(const image_tree_ref&, const widget_image_ref&, int32_t, int32_t, int32_t,
                                 int32_t) override {
        NTnorvaImageCanvas* canvas = cell_->canvas_of();
        norva_ref_ptr<base_memory_class> frame = frames_[static_cast<size_t>(get_position())];
        if (!canvas || canvas->canvas_set_pixel_data(frame, layout_, window_, 0, 1) != 0) return -1;
        return force_widget_redraw(canvas);
    }

private:
    widget_image_ref cell_;
    std::vector<norva_ref_ptr<base_memory_class>> frames_;
    norva_ref_ptr<presentation_lut_class> window_{new presentation_lut_class(12)};
    norva_ref_ptr<pixel_info_class> layout_{new pixel_info_class(side, side, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                 side * side * 2, 0, 1.0, 1.0, 0, 0, 0, side, side,
                                                                 1.0f, 1.0f)};
};

struct playing_controller : cine_controller_dialog_class {
    playing_controller() { playing = 1; }
};

void BM_cine_tick(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    norva_log_set_file_name("/dev/null");
    set_shared_canvas_resources(new canvas_resources_class);
    std::vector<norva_ref_ptr<base_memory_class>> cached;
    for (int32_t f = 0; f < frames; ++f) cached.push_back(frame_buffer(f));
    playing_controller controller;
    std::vector<widget_image_ref> cells;
    for (int32_t s = 0; s < series_count; ++s) {
        const std::string name = "bench cine " + std::to_string(s);
        port::win::HWND parent = rq_fuzz_headless_window(name.c_str(), side, side);
        widget_image_ref cell(new widget_image_class(screen_layout_ref(new screen_format_record_class), 0, 0, side,
                                                     side));
        cell->create_image_widget(port::afx::CWnd::FromHandle(parent), 1);
        cell->set_image_shown(1);
        cells.push_back(cell);
        controller.cine_series_list.push_back(cine_series_ref(new cached_series(cell, cached)));
    }
    controller.number_of_series = series_count;
    controller.timer_fired();  // the first tick shows the frame the series stands on
    for (auto _ : state) controller.timer_fired();
    state.SetItemsProcessed(state.iterations() * series_count);
    for (const widget_image_ref& cell : cells) cell->destroy_image_widget();
}
BENCHMARK(BM_cine_tick)->Unit(benchmark::kMillisecond);

void BM_dicom_image_step(benchmark::State& state) {
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    rq_bench_pixel_files files("rq_bench_cine_tick", frames);
    if (!files.ok) {
        state.SkipWithError("dump2dcm did not write the frames");
        return;
    }
    DicomImage image(files.multi.c_str(), 0, 0, frames);
    if (image.getStatus() != EIS_Normal) {
        state.SkipWithError("DicomImage did not load the frames");
        return;
    }
    image.setWindow(centre, width);
    unsigned long next = 0;
    unsigned sum = 0;
    for (auto _ : state) {
        for (int32_t s = 0; s < series_count; ++s) {
            const auto* bytes = static_cast<const unsigned char*>(image.getOutputData(8, next));
            sum += bytes ? bytes[side * side / 2] : 0;
            next = (next + 1) % frames;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * series_count);
}
BENCHMARK(BM_dicom_image_step)->Unit(benchmark::kMillisecond);

}  // namespace
