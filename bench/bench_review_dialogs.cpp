// The quality-control tool's series-scope click over a series of 200
// images (each slot set, the control told, every cell redrawn) against
// setting the 200 slots and telling the control alone (aim: within 1.5x),
// headless over the recording control; and the summary series window's
// stop with 50 images in its tray (the list committed, the study
// redisplayed, the others told) against committing the list alone (aim:
// within 1.5x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/display_image_widget.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "port/com/site.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "display/controller/summary_images.h"
#include "fuzz/fuzz_controller.h"
#include "tools/dialogs/hv2250_dialog.h"
#include "tools/dialogs/summary_series_dialog_nt.h"
#include "tools/modes/thumbnail_cache.h"

namespace w = port::win;
namespace pc = port::components;

namespace {

// Four benchmarks run on one scene that is built on first use and never deleted: a 200-image
// series shown in four cells, with blank thumbnails and a control that records its calls. Two of
// them flip a mark on all the images, one through the tool's click and one in a hand-written loop.
// The other two commit the first 50 images to the summary series, one through the dialog's stop
// and one by a direct call. Marks and summary series stay in the study from one benchmark to the
// next.
const int32_t k_images = 200, k_side = 512, k_code = QC_MARK_BASE + 3;

// Every lookup fails and leaves the string untouched, so the scene needs no string resources.
int no_strings(uint32_t, norva_string_class&) { return -1; }

// One series of 200 images in a 2 x 2 cell grid, the tool's window made.
struct scene {
    w::HWND parent;
    rq_fuzz_controller* controller;
    study_tree_ref study;
    widget_topnode_ref top;
    widget_image_ref cell;
    // Set only at the very end of the constructor. An early return leaves it false with later
    // members not set up, so test it before using anything else in the scene.
    bool ok = false;

    scene() {
        if (!rq_fuzz_load_image_dictionary()) return;
        parent = rq_fuzz_headless_window("quality control bench", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        set_display_string_loader(no_strings);
        get_display_station().set_screens({{0, 0, k_side, k_side}});
        create_message_router();
        pc::register_components();
        controller = new rq_fuzz_controller;
        the_image_controller() = controller;
        get_view_services().hanging_table = nullptr;
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = 1;
        layout->study_rows = layout->study_columns = 1;
        layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 2;
        // Called after the row and column counts are filled in, since the slots are computed from
        // them. The format_index of 1 must also match m_current_screen_format[0] and the 1 passed
        // to get_widget_study below.
        layout->compute_slots();
        controller->m_study_mode = 0;
        controller->m_current_screen_format[0] = 1;
        qdz_object_class row, study_row;
        // The summary stop commits the trays of studies it finds by ref.
        study_row.set_attribute(qdz_well_known::study.study_ref, 7410L);
        study = new study_tree_class(study_row);
        series_tree_ref series(new series_tree_class(row));
        for (int32_t i = 0; i < k_images; ++i) {
            image_tree_ref image(new image_tree_class(row));
            // All images are built from the same empty row, so each gets its own number here, 1 to
            // 200. The marking calls name an image to the control by this number.
            image->set_image_object_ref(i + 1);
            image->add_displayable(new displayable_image_class(1));
            series->add_child_to_tail(image);
        }
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->m_current_patient_position = 0;
        top = new widget_topnode_class(4);
        controller->set_widget_hierarchy(top);
        if (top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(parent)) != 0) return;
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        widget_study_ref study_cell;
        if (top->get_widget_study(0, 1, 0, study_cell) != 0) return;
        widget_list shown;
        study_cell->setup_new_study(0, 0, view, 0, shown, 0);
        widget_series_ref series_cell;
        // The clicks are sent to the first image cell of the first series cell. Only four images
        // have a cell; the other 196 are reached through the series.
        if (study_cell->get_series_widget_by_val(series_cell, 0) != 0 || !series_cell ||
            series_cell->get_image_widget_by_val(cell, 0) != 0 || !cell)
            return;
        // The scope is global and stays set for all the benchmarks; it is what makes one click
        // cover the whole series.
        controller->set_global_scope(GLOBAL_SCOPE_SERIES);
        // Thumbnails as blank pictures: the trays' pixel work is not measured here.
        thumbnail_hooks& h = get_thumbnail_hooks();
        // Neither hook looks at its source picture, so a thumbnail costs no decoding or scaling.
        // The bitmap takes its colour format from the screen's DC, which is released at once
        // because the bitmap does not need it afterwards.
        h.make = [](const image_tree_ref&, int32_t width, int32_t height, w::HBITMAP& out, w::HPALETTE& palette) {
            w::HDC screen = w::GetDC(w::HWND());
            out = w::CreateCompatibleBitmap(screen, width, height);
            w::ReleaseDC(w::HWND(), screen);
            palette = w::HPALETTE();
            return 0;
        };
        h.frame = [](w::HBITMAP, w::HBITMAP& out, int32_t, int32_t, int32_t width, int32_t height) {
            w::HDC screen = w::GetDC(w::HWND());
            out = w::CreateCompatibleBitmap(screen, width, height);
            w::ReleaseDC(w::HWND(), screen);
            return 0;
        };
        ok = true;
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// The tool's window for one benchmark, gone with it; null when it cannot be made.
std::unique_ptr<hv2250_dialog_class> make_tool(scene& sc) {
    std::unique_ptr<hv2250_dialog_class> tool(new hv2250_dialog_class);
    if (tool->create_and_register_dialog_on_demand(QC_DIALOG_TEMPLATE, port::afx::CWnd::FromHandle(sc.parent), 1) != 0)
        return nullptr;
    // Off the router, the tool reacts only to the benchmark's direct calls. shift_held is fixed as
    // well, so that the keyboard cannot change what a click does.
    tool->unregister_from_router();
    tool->shift_held = [] { return false; };
    pc::recording_component* control = pc::recording_of(port::com::control_dispatch(tool->m_qc.m_hWnd).get());
    if (!control) return nullptr;
    // The recorder will answer this member id with k_code, the same code that the bare loop passes
    // by hand.
    control->answer(0x6803000e, port::com::variant::i4(k_code));
    return tool;
}

// The recorder keeps the calls it receives, 200 a pass in the bare loop, so without this its list
// would grow with the iteration count. Callers pause the timer around it.
void clear_calls(hv2250_dialog_class& tool) {
    if (pc::recording_component* control = pc::recording_of(port::com::control_dispatch(tool.m_qc.m_hWnd).get()))
        control->clear_calls();
}

void BM_qc_series_click(benchmark::State& state) {
    scene& sc = the_scene();
    // sc.ok is tested first because make_tool needs the scene's window.
    std::unique_ptr<hv2250_dialog_class> tool = sc.ok ? make_tool(sc) : nullptr;
    if (!tool) return state.SkipWithError("no scene");
    for (auto _ : state) {
        // Each click flips the whole series: marked, then unmarked.
        if (tool->image_left_up(1, 1, sc.cell->get_uid()) != 0) return state.SkipWithError("the click failed");
        state.PauseTiming();
        clear_calls(*tool);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_qc_series_click)->Unit(benchmark::kMillisecond);

void BM_qc_slots_and_calls_alone(benchmark::State& state) {
    scene& sc = the_scene();
    std::unique_ptr<hv2250_dialog_class> tool = sc.ok ? make_tool(sc) : nullptr;
    if (!tool) return state.SkipWithError("no scene");
    series_tree_ref series(static_cast<series_tree_class*>(sc.study->child_at(0)));
    // Alternates between 1 and 0 to match the click's flips. The slots are written without reading
    // them, so marks left by the click benchmark do not matter.
    int32_t value = 1;
    for (auto _ : state) {
        for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
            auto* image = static_cast<image_tree_class*>(series->child_at(i));
            if (image->get_table_size() != QC_MARK_SLOTS) image->set_table_size(QC_MARK_SLOTS);
            // The table must have its full size before this write. The size test above limits
            // resizing to the first pass, and the index works out as slot 3.
            image->set_table_value(k_code - QC_MARK_BASE, value);
            // The control's methods take their arguments by address, so the code and the image
            // number need variables of their own.
            w::LONG code = k_code, ref = static_cast<w::LONG>(image->get_image_object_ref());
            if (value == 1)
                tool->m_qc.MarkImage(&code, &ref, "");
            else
                tool->m_qc.UnmarkImage(&code, &ref);
        }
        value = 1 - value;
        state.PauseTiming();
        clear_calls(*tool);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_qc_slots_and_calls_alone)->Unit(benchmark::kMillisecond);

const int32_t k_summary = 50;

// The first 50 images of the series.
series_image_list summary_images(scene& sc) {
    series_image_list out;
    series_tree_ref series(static_cast<series_tree_class*>(sc.study->child_at(0)));
    // There is no bounds check, so k_summary must not exceed k_images.
    for (int32_t i = 0; i < k_summary; ++i) out.push_back(static_cast<image_tree_class*>(series->child_at(i)));
    return out;
}

// The images of the study's summary series (0 without one).
int32_t summary_count(scene& sc) {
    series_tree_ref summary;
    return sc.study->get_summary_series(summary) == 0 && summary ? summary->get_number_of_children() : 0;
}

void BM_summary_stop(benchmark::State& state) {
    scene& sc = the_scene();
    if (!sc.ok) return state.SkipWithError("no scene");
    std::unique_ptr<summary_series_dialog_class_nt> dialog(new summary_series_dialog_class_nt);
    if (dialog->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(sc.parent), 1) != 0)
        return state.SkipWithError("no window");
    dialog->unregister_from_router();
    const series_image_list images = summary_images(sc);
    for (auto _ : state) {
        // Finding and filling the tray is setup, so the clock stays off until just before
        // stop_mode, the one call that is timed.
        state.PauseTiming();
        if (dialog->UpdateSummarySeriesImageTray() != 1 || !dialog->tray(0)) return state.SkipWithError("no tray");
        image_tray_class& list = dialog->tray(0)->get_image_tray();
        list.initialize_image_tray(dialog->tray(0)->get_base_size());
        for (int32_t i = 0; i < k_summary; ++i)
            list.add_image_from_tray(images[static_cast<size_t>(i)], "1 : 1", "", nullptr, i, nullptr, 0);
        state.ResumeTiming();
        dialog->stop_mode();
        state.PauseTiming();
        // A stop that committed less than the tray measures nothing.
        const int32_t committed = summary_count(sc);
        // The count must be exactly 50 after every pass. A commit that added to the series of the
        // pass before would give 100 in the second pass and end the run.
        if (committed != k_summary)
            return state.SkipWithError(("the stop committed " + std::to_string(committed) + " images").c_str());
        state.ResumeTiming();
    }
}
// A fixed count avoids the library's trial runs, which would each make a window and fill trays
// outside the timing. The bare commit uses the same count.
BENCHMARK(BM_summary_stop)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_summary_commit_alone(benchmark::State& state) {
    scene& sc = the_scene();
    if (!sc.ok) return state.SkipWithError("no scene");
    const series_image_list images = summary_images(sc);
    for (auto _ : state)
        if (add_images_to_summary_series(sc.study, images) != 0) return state.SkipWithError("the commit failed");
    // Ten commits of the same 50 images must still leave 50, not 500. If BM_summary_stop ran
    // before, its summary series is already in the study when this loop starts.
    if (summary_count(sc) != k_summary) state.SkipWithError("the commit left another count");
}
BENCHMARK(BM_summary_commit_alone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
