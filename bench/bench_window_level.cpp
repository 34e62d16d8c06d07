// One step of a window-level drag, headless: the pointer's place to ratios,
// the ratios into the image's record, and the cell's repaint as the tool
// asks for it (the record to the canvas, its window caption, the paint into
// the window's 32-bit store); against the store's table build and lookup
// alone at the same windows into a 32-bit buffer; and beside both, dcmtk's
// DicomImage changing the window of the same frame (setWindow and its 8-bit
// output or 32-bit DIB). A 512 x 512 12-bit CT and a 2048 x 2048 12-bit CR,
// each in a canvas of its size, stepping between two pointer places. Ours
// runs in each lookup form (form 0 plain, 1 AVX2, 2 AVX-512 VBMI; a form the
// processor lacks is skipped with a line).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>

// Before the study model: the window headers come first.
#include "shell/seam/nt_dialog.h"

#include "archive/qdz_object.h"
#include "bench/support/bench_dcmtk_output.h"
#include "bench/support/bench_lookup_forms.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/canvas_painter.h"
#include "display/canvas/canvas_pixel_data_store.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/display_depth.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_text.h"
#include "study/presentation_window.h"
#include "tests/display/support/canvas_fixture.h"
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

port::win::LRESULT plain_proc(port::win::HWND hwnd, port::win::UINT message, port::win::WPARAM w,
                              port::win::LPARAM l) {
    return port::win::DefWindowProc(hwnd, message, w, l);
}

// The frame shown in a headless canvas of its size.
struct shown_cell {
    explicit shown_cell(cell_frame& f) : frame(f) {
        static const bool registered = [] {
            norva_log_set_level(NORVA_LOG_ERROR);
            setenv("PORT_DISPLAY", "headless", 1);
            port::win::WNDCLASS wc{};
            wc.lpfnWndProc = plain_proc;
            wc.lpszClassName = "window level bench";
            return port::win::RegisterClass(&wc) != 0;
        }();
        (void)registered;
        window = std::make_unique<canvas_fx::canvas_window>("window level bench",
                                                            port::win::RECT{0, 0, f.side, f.side}, icons.list, 0,
                                                            f.side, f.side);
        // Each cell apart from the others: a cell under another paints nothing.
        static int32_t next_left = 0;
        port::win::MoveWindow(window->parent, next_left, 0, f.side, f.side, port::win::TRUE);
        next_left += f.side + 8;
        norva_ref_ptr<base_memory_class> buffer(f.memory.get());
        norva_ref_ptr<pixel_info_class> layout(f.layout.get());
        norva_ref_ptr<presentation_lut_class> record(f.record.get());
        window->canvas->canvas_set_pixel_data(buffer, layout, record, 0, 0);
        window->canvas->canvas_redraw_now();
    }
    canvas_fx::test_icons icons;
    std::unique_ptr<canvas_fx::canvas_window> window;
    cell_frame& frame;
};

// The display's side on one cell, as the tool's refresh of a cell does it:
// the ratios into the record, the record and the window caption to the
// canvas, the canvas painted.
class one_cell : public window_level_interface_class {
public:
    explicit one_cell(shown_cell& c) : cell(c) {}
    int set_window_level_for_screen_image_list(int32_t, float centre, float width) override {
        presentation_lut_class& record = *cell.frame.record;
        record.set_frac_wl(centre, width);
        record.get_frac_wl(center_ratio, width_ratio);
        NTnorvaImageCanvas& canvas = *cell.window->canvas;
        canvas.canvas_set_presentation(&record);
        norva_string_class centre_text, width_text;
        record.get_data_window_strings(centre_text, width_text);
        norva_string_class text("W ");
        text += width_text;
        text += " : L ";
        text += centre_text;
        norva_ref_ptr<caption_text_class> item(new caption_text_class);
        item->set_text_and_position(text, 0.5f, -0.5f, 2, 0);
        norva_ref_ptr<caption_class> list(new caption_class);
        list->add_a_caption(item, -1);
        set_widget_caption_typed(&canvas, list, WINDOW_LEVEL_CAPTION, 0, 1, 1, 1);
        return canvas.canvas_redraw_now();
    }
    int redraw_list() override { return 0; }
    int refresh_screen_image(widget_image_ref) override { return 0; }
    int set_cursor_position(int32_t, int32_t) override { return 1; }

    shown_cell& cell;
};

cell_frame& frame_of(int64_t kind) {
    static cell_frame ct(512, -1024.0f), cr(2048, 0.0f);
    return kind == 0 ? ct : cr;
}

// The two pointer places of the steps, in a 1024 x 1024 image area.
const int32_t k_places[2][2] = {{380, 700}, {420, 660}};

// Kept to the end of the process: the window system goes first.
shown_cell& cell_of(int64_t kind) {
    static shown_cell* cells[2] = {};
    if (!cells[kind]) cells[kind] = new shown_cell(frame_of(kind));
    return *cells[kind];
}

// straight 0 keeps the repaint on the 8-bit back bitmap and its copy into
// the store, for the figure beside the lookup written straight into it.
void BM_drag_step(benchmark::State& state) {
    const rq_bench::lookup_form_for_run form(state, state.range(2));
    if (!form.ok()) return;
    shown_cell& cell = cell_of(state.range(0));
    display_2d_image_class& painter = cell.window->canvas->painter();
    painter.direct_lookup_allowed = static_cast<int32_t>(state.range(1));
    one_cell wl(cell);
    int i = 0;
    for (auto _ : state) {
        wl.set_ratios_from_position(k_places[i][0], k_places[i][1], 0);
        if (wl.set_window_level_for_screen_image_list(0, wl.center_ratio, wl.width_ratio) != 0)
            return state.SkipWithError("the canvas did not paint");
        i ^= 1;
    }
    const port::win::RECT drawn = cell.window->canvas->painter().drawn_rect;
    if (drawn.right - drawn.left != cell.frame.side || drawn.bottom - drawn.top != cell.frame.side)
        state.SkipWithError("the frame was not drawn whole");
    // The window's pixels: the window shows the frame.
    port::win::HDC dc = port::win::GetDC(cell.window->hwnd());
    const port::win::COLORREF middle = port::win::GetPixel(dc, cell.frame.side / 2, cell.frame.side / 3);
    port::win::ReleaseDC(cell.window->hwnd(), dc);
    if (middle == port::win::CLR_INVALID || (middle & 0xFFFFFF) == 0) state.SkipWithError("the window shows no frame");
    // One more step, seen at once: whether the repaint goes straight.
    wl.set_ratios_from_position(k_places[i][0], k_places[i][1], 0);
    wl.set_window_level_for_screen_image_list(0, wl.center_ratio, wl.width_ratio);
    if (state.range(1) && !painter.back_image_stale) state.SkipWithError("the repaint did not go straight");
    painter.direct_lookup_allowed = 1;
}
BENCHMARK(BM_drag_step)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"cr", "straight", "form"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The pointer's places to ratios, nothing shown.
class ratios_only : public window_level_interface_class {
public:
    int set_window_level_for_screen_image_list(int32_t, float, float) override { return 0; }
    int redraw_list() override { return 0; }
    int refresh_screen_image(widget_image_ref) override { return 0; }
    int set_cursor_position(int32_t, int32_t) override { return 1; }
};

// The windows the two steps give (width, centre).
struct step_windows {
    int32_t at[2][2];
};
step_windows windows_of(cell_frame& frame) {
    step_windows w{};
    ratios_only wl;
    for (int i = 0; i < 2; ++i) {
        wl.set_ratios_from_position(k_places[i][0], k_places[i][1], 0);
        frame.record->set_frac_wl(wl.center_ratio, wl.width_ratio);
        w.at[i][0] = frame.record->window_width;
        w.at[i][1] = frame.record->window_center;
    }
    return w;
}

// The store's table and lookup at the windows the two steps give.
void BM_table_and_lookup(benchmark::State& state) {
    const rq_bench::lookup_form_for_run form(state, state.range(1));
    if (!form.ok()) return;
    cell_frame& frame = frame_of(state.range(0));
    const step_windows steps = windows_of(frame);
    const auto& windows = steps.at;
    int i = 0;
    for (auto _ : state) {
        study_set_table_window(*frame.record, windows[i][0], windows[i][1]);
        frame.paint();
        i ^= 1;
        benchmark::DoNotOptimize(frame.out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_table_and_lookup)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"cr", "form"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// dcmtk's window change of the same frame at the same windows: bits 8, its
// 8-bit output; 32, its 32-bit DIB into a buffer kept.
void BM_window_change_dcmtk(benchmark::State& state) {
    cell_frame& frame = frame_of(state.range(0));
    const step_windows steps = windows_of(frame);
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    const auto side = static_cast<Uint16>(frame.side);
    DcmDataset data;
    data.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data.putAndInsertUint16(DCM_Rows, side);
    data.putAndInsertUint16(DCM_Columns, side);
    data.putAndInsertUint16(DCM_BitsAllocated, 16);
    data.putAndInsertUint16(DCM_BitsStored, 12);
    data.putAndInsertUint16(DCM_HighBit, 11);
    data.putAndInsertUint16(DCM_PixelRepresentation, 0);
    data.putAndInsertString(DCM_RescaleIntercept, std::to_string(frame.record->rescale_intercept).c_str());
    data.putAndInsertString(DCM_RescaleSlope, "1");
    data.putAndInsertUint16Array(DCM_PixelData, static_cast<const Uint16*>(frame.memory->data()),
                                 static_cast<unsigned long>(frame.side) * frame.side);
    DicomImage image(&data, EXS_LittleEndianExplicit);
    if (image.getStatus() != EIS_Normal || !image.setWindow(steps.at[0][1], steps.at[0][0]) ||
        !image.getOutputData(8, 0))
        return state.SkipWithError("dcmtk cannot render");
    const bool dib = state.range(1) == 32;
    std::vector<uint32_t> bitmap(frame.out.size());
    int i = 0;
    for (auto _ : state) {
        i ^= 1;
        image.setWindow(steps.at[i][1], steps.at[i][0]);
        if (!rq_bench::dcmtk_output(image, dib, bitmap)) return state.SkipWithError("dcmtk gave no picture");
    }
}
BENCHMARK(BM_window_change_dcmtk)
    ->ArgsProduct({{0, 1}, {8, 32}})
    ->ArgNames({"cr", "bits"})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
