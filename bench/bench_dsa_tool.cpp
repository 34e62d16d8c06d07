// The subtraction tool's shift step on a 30-frame series (the new record
// handed out to every frame, then the one cell's subtracted frame made
// again) against making that frame alone (aim: within 1.3x); and the
// presentation-state menu of 50 states built against filling a vector
// with their labels (aim: within 5x). The frames are 512 x 512 x 16 bits,
// as the pixel benchmarks' files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/bench_pixel_files.h"
#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/display_image_widget.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "imaging/server/is_subtract_frame.h"
#include "imaging/server/returned_pixel_helpers.h"
#include "port/controls/menu.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "tools/dialogs/dsa_dialog.h"
#include "tools/dialogs/gspss_selection_dialog.h"

namespace {

// Two pairs of benchmarks, each pair sharing a fixture. BM_dsa_frame_alone and BM_dsa_shift_step
// both end in shown_frame::subtract on a frame fetched through a real image server object, so the
// gap between them is what the dialog and its redisplay hook add. The step benchmark builds a
// headless window, a one-cell screen and a 30-image series around the dialog, and the hook leads
// the dialog's redisplay back to subtract. The menu pair shares states(): one side builds a menu
// from the list, the other only copies its labels. Fixtures are made before the timing loops.
const int32_t k_frames = 30, k_side = 512, k_states = 50;

// Made on the first call and kept for the rest of the process, so both subtraction benchmarks read
// the same files. Callers test ok before they fetch.
rq_bench_pixel_files& files() {
    static rq_bench_pixel_files f("rq_bench_dsa_tool", 2);
    return f;
}

// Frame 1 of the two-frame file fetched as a cell holds it.
struct shown_frame {
    norva_ref_ptr<ip_image_server_class> server{new ip_image_server_class(200000000, 50, 1, 1, 1, 2, 2)};
    norva_ref_ptr<ip_image_server_request_class> request;
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    // Comes back together with buffer and is handed on with it to create_dsa_frame; the two belong
    // together.
    int32_t index = 0;
    bool ok = false;
    // ok stays false when the fetch returns nonzero, when the returned frame carries an error, or
    // when no pixel layout can be made from the returned data. Callers must test it before
    // subtract, which dereferences layout.
    shown_frame() {
        const std::string& path = files().multi;
        request = new ip_image_server_request_class(path.c_str(), path.c_str(), 0, 1, XDISPLAY_GRAYSCALE,
                                                    XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1, -1,
                                                    -1, 8.0f, 0, 0, 0, 0, 3, 1, nullptr, "", 0, 1);
        if (server->fetch_now(request.get()) != 0) return;
        norva_ref_ptr<ip_returned_data_class> data;
        int32_t error = 0;
        request->get_returned_buffer_frame(&data, &buffer, &index, &error);
        ok = !error && returned_data_to_pixel_info(request.get(), data.get(), layout) == 0 && layout;
    }
    // The cell's work: the frame less the shifted mask.
    bool subtract(is_subtract_frame_class& dsa) {
        // The call gets copies of the reference and the index. Whatever it puts into them, buffer
        // and index still name the fetched frame, so the following step starts from the same
        // source and not from the last result.
        norva_ref_ptr<base_memory_class> frame = buffer;
        int32_t at = index;
        if (dsa.create_dsa_frame(0, server.get(), request.get(), *layout, frame, at) != 0) return false;
        benchmark::DoNotOptimize(frame->data());
        return true;
    }
};

// Reports failure for each string id and leaves the output string alone, so the display code runs
// without a string resource.
int no_strings(uint32_t, norva_string_class&) { return -1; }

// Answers screen 0 wherever the pointer is, so the tool's choice of screen does not depend on a
// mouse that the headless run does not have.
class bench_tool : public dsa_dialog_class {
protected:
    int screen_from_cursor(int32_t& out) override {
        out = 0;
        return 0;
    }
};

void BM_dsa_frame_alone(benchmark::State& state) {
    if (!files().ok) return state.SkipWithError("dump2dcm missing");
    shown_frame shown;
    if (!shown.ok) return state.SkipWithError("fetch failed");
    is_subtract_frame_class dsa;
    double h = 0.0;
    for (auto _ : state) {
        // A new shift each pass (0.1, 0.2, 0.3 and so on), so a frame made for the pass before
        // cannot serve for this one.
        h += 0.1;
        dsa.set_pixel_shifts(0.0, h);
        if (!shown.subtract(dsa)) return state.SkipWithError("subtraction failed");
    }
}
BENCHMARK(BM_dsa_frame_alone)->Unit(benchmark::kMillisecond);

// The tool on the series' one cell: each step copies the record, hands it
// to the 30 frames and has the cell's frame made again with the new shift.
void BM_dsa_shift_step(benchmark::State& state) {
    if (!files().ok) return state.SkipWithError("dump2dcm missing");
    shown_frame shown;
    if (!shown.ok) return state.SkipWithError("fetch failed");
    norva_log_set_level(NORVA_LOG_ERROR);
    rq_fuzz_load_image_dictionary();
    const port::win::HWND parent = rq_fuzz_headless_window("dsa tool bench", k_side, k_side);
    set_shared_canvas_resources(new canvas_resources_class);
    set_display_string_loader(no_strings);
    get_display_station().set_screens({{0, 0, k_side, k_side}});
    create_message_router();
    {
        // Lives in an inner block so that the controller and the local references to trees and
        // cells end before the router is released and the parent window is destroyed.
        rq_fuzz_controller controller;
        the_image_controller() = &controller;
        get_view_services().hanging_table = nullptr;
        qdz_object_class row;
        study_tree_ref study(new study_tree_class(row));
        series_tree_ref series(new series_tree_class(row));
        series->set_multiframe(1);
        norva_ref_ptr<dsa_info_class> record(new dsa_info_class);
        for (int32_t i = 0; i < k_frames; ++i) {
            image_tree_ref image(new image_tree_class(row));
            image->set_frame_number(i);
            image->set_is_frame(1);
            image->add_displayable(new displayable_image_class(1));
            // The 30 images hold one and the same record, and its mask is the first image, so
            // frame 0 serves as mask for the whole series.
            image->set_dsa_info(record);
            if (i == 0) record->set_mask_image(image);
            series->add_child_to_tail(image);
        }
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller.get_image_hierarchy()->add_child_to_tail(patient);
        controller.m_current_patient_position = 0;
        // Matches the format_index given to the layout record below.
        controller.m_current_screen_format[0] = 1;
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = 1;
        // One study, one series and one image make a single cell, so a step has one frame to
        // subtract however many images carry the record. The counts are set before compute_slots,
        // which works from them.
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 1;
        layout->compute_slots();
        widget_topnode_ref top(new widget_topnode_class(4));
        controller.set_widget_hierarchy(top);
        widget_study_ref study_cell;
        widget_list cells;
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        // The order matters: the tree is built first, then asked for its study cell, and that cell
        // is then filled from the view. The first nonzero result ends the chain, so study_cell is
        // not dereferenced unless it was found.
        if (top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(parent)) != 0 ||
            top->get_widget_study(0, 1, 0, study_cell) != 0 || study_cell->setup_new_study(0, 0, view, 0, cells, 0))
            return state.SkipWithError("no cells");
        // The cell's redisplay: its frame made again under the record now
        // handed to it.
        is_subtract_frame_class dsa;
        bool failed = false;
        // Stands in for the real redisplay. It takes the shift from the image's current record
        // rather than from the tool, so a step that failed to hand out the new record would
        // subtract with the old shift. It captures locals by reference and must not outlive them.
        get_dsa_display_hooks().redisplay_series = [&](const widget_series_ref& s) {
            widget_image_ref cell;
            image_tree_ref image;
            if (s->get_image_widget_by_val(cell, 0) != 0 || cell->get_associated_image(image) != 0 || !image)
                return -1;
            double h = 0, v = 0;
            image->get_dsa_info()->get_pixel_shift(h, v);
            // The two calls take the pair in opposite order: get_pixel_shift fills h first,
            // set_pixel_shifts wants v first.
            dsa.set_pixel_shifts(v, h);
            // Once set, the flag stays set and subtract is not called again. The hook returns 0
            // either way, so the timing loop has to look at failed itself.
            failed = failed || !shown.subtract(dsa);
            return 0;
        };
        // Does nothing and reports success, which keeps a redisplay of all studies out of the
        // measured step.
        get_dsa_display_hooks().display_all_studies = [] { return 0; };
        {
            // The inner block destroys the dialog while the hooks, the widget tree and the parent
            // window are still there.
            bench_tool tool;
            if (tool.create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent), 1) != 0)
                return state.SkipWithError("no tool");
            dsa_enabled = 1;
            tool.start_mode(DSA_MODE);
            // PixelShiftChange reports success with 1, unlike the calls above that use 0. The
            // failed flag is read after the call, when the redisplay hook has run.
            for (auto _ : state)
                if (tool.PixelShiftChange(DSA_SHIFT_RIGHT) != 1 || failed)
                    return state.SkipWithError("the step failed");
            tool.stop_dsa();
        }
        // The hooks refer to dsa, failed and shown, so they are dropped before those locals go out
        // of scope.
        reset_dsa_display_hooks();
        top->destroy_tree();
        controller.set_widget_hierarchy(widget_topnode_ref());
        // The global held the address of a local controller; it is cleared before the block ends
        // so that it does not point at a dead object.
        the_image_controller() = nullptr;
    }
    release_message_router();
    port::win::DestroyWindow(parent);
}
BENCHMARK(BM_dsa_shift_step)->Unit(benchmark::kMillisecond);

// The chooser's menu of an image's 50 states, built and destroyed.
class menu_builder : public gspss_selection_dialog_class {
public:
    // Gives the benchmark a public way to build_menu without creating the dialog's window. The
    // caller has to destroy the returned menu.
    port::win::HMENU build(const image_tree_ref& image) { return build_menu(image); }
};

std::vector<norva_ref_ptr<gspss_class>> states() {
    std::vector<norva_ref_ptr<gspss_class>> out;
    for (int32_t i = 0; i < k_states; ++i) {
        gspss_header_class header;
        header.sop_instance_uid = ("1.2.3." + std::to_string(i)).c_str();
        header.label = ("State " + std::to_string(i)).c_str();
        out.push_back(new gspss_class(header));
    }
    return out;
}

void BM_gspss_menu(benchmark::State& state) {
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    // get_gspss_list hands out the image's own list, so it is filled by assignment. The ready flag
    // and the current state follow once the entries exist; entry 7 is the one labelled "State 7".
    image->get_gspss_list() = states();
    image->set_gspss_list_ready(1);
    image->set_current_gspss(image->get_gspss_list()[7]);
    menu_builder chooser;
    for (auto _ : state) {
        port::win::HMENU menu = chooser.build(image);
        if (!menu) return state.SkipWithError("no menu");
        // Destroyed within the pass, so menu handles do not pile up over the iterations and the
        // time covers both building and destroying.
        port::win::DestroyMenu(menu);
    }
}
BENCHMARK(BM_gspss_menu)->Unit(benchmark::kMicrosecond);

void BM_gspss_labels(benchmark::State& state) {
    const std::vector<norva_ref_ptr<gspss_class>> list = states();
    for (auto _ : state) {
        // A new vector each pass with no reserve, so the baseline includes its growth and the
        // allocation of the strings, not just the reading of labels.
        std::vector<std::string> labels;
        for (const norva_ref_ptr<gspss_class>& s : list) {
            norva_string_class label;
            s->get_label(label);
            labels.emplace_back(label.c_str());
        }
        benchmark::DoNotOptimize(labels.data());
    }
}
BENCHMARK(BM_gspss_labels)->Unit(benchmark::kMicrosecond);

}  // namespace
