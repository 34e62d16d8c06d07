// Magnification and roaming under random input, headless: a synthetic image
// (rows, columns, pixel spacing and the pixel aspect from the input) in the
// cells of one screen of 1 to 4 cells, then a sequence of clicks (any
// button, any point), levels given and clamped, roam moves and their ends,
// replays with any relative level and centre fractions (infinities and NaN
// among them), scope changes, resets and the zoom tool's pan preparation at
// random screen pixel sizes. After each, every level and view centre of the
// image is finite, levels are never negative, and the canvases' zoom
// records hold finite centres and magnifications.
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"

#include "fuzz/fuzz_quiet.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/interface_controller.h"
#include "display/layout/user_modality.h"
#include "display/views/view_controllers.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/zoom_dialog.h"

namespace w = port::win;

namespace {
namespace wk = qdz_well_known;

const int32_t k_side = 320;
const int k_most_operations = 32;

// Station state that is built once and serves every input. Nothing here is taken down between
// inputs, so each run has to replace the trees of the one before and detach its own at the end.
struct scene {
    w::HWND parent;
    rq_fuzz_controller* controller;

    scene() {
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("study", "body_part", "STRING", 16, 0, "", ""),
        };
        if (!rq_fuzz_load_image_dictionary(extra, sizeof extra / sizeof extra[0])) std::abort();
        parent = rq_fuzz_headless_window("magnify fuzz", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        create_message_router();
        install_magnify_controller();
        controller = new rq_fuzz_controller;
        // The same controller is reachable through the global accessor and through the scene, so
        // changes made by the entry function are seen by code that looks it up globally.
        the_image_controller() = controller;
        get_view_services().hanging_table = nullptr;
        get_controller_companions().user_modality = new user_modality_class;
        // One square screen, the same size as the parent window and as the area later given to
        // build_tree_for_screen.
        get_display_station().set_screens({{0, 0, k_side, k_side}});
    }
};

scene& the_scene() {
    // Allocated and never deleted, so no destructor of the scene runs at process exit.
    static scene* s = new scene();
    return *s;
}

// A level that cannot be read counts as a failure too, just like a negative or non-finite one.
bool finite_view(const displayable_image_class& d) {
    float level = 0.0f;
    return d.get_magnification_level(level) == 0 && std::isfinite(level) && level >= 0.0f &&
           std::isfinite(d.get_view_center_x()) && std::isfinite(d.get_view_center_y());
}

float any_float(const uint8_t*& p, size_t& left) {
    static const float special[] = {NAN, INFINITY, -INFINITY, 0.0f, -1.0f, 1e-30f, 1e30f, 0.001f};
    const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
    // One byte value in eight gives a special number: 9 picks entry 1, positive infinity.
    // Otherwise a signed 16-bit value is divided by 64, so 96 gives 1.5 and the range is -512 to
    // just under 512.
    if (kind < 32) return special[kind % 8];
    return static_cast<float>(rq_fuzz_take<int16_t>(p, left)) / 64.0f;
}

}  // namespace

// Builds a fresh patient tree and widget tree on the lasting scene, fits an image in each cell,
// then plays operations from the remaining bytes and checks all cells after each one. The setup
// takes the first bytes in a fixed order, so changing the number of bytes it takes changes the
// meaning of every stored input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    magnify_controller_class* magnify = the_magnify_controller();
    display_motion_class* motion = the_display_motion();
    if (!magnify || !motion) std::abort();
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    // The image: rows and columns 1 to 256, a spacing and an aspect.
    const int32_t rows = 1 + byte(), columns = 1 + byte();
    // The added constants keep both above zero whatever the bytes: the spacing runs from 0.05 to
    // about 8.02 and the aspect from 0.25 to about 4.23.
    const double spacing = 0.05 + byte() / 32.0, aspect = 0.25 + byte() / 64.0;
    // The grid is square, so the screen has either 1 or 4 cells.
    const int32_t grid = 1 + byte() % 2;
    qdz_object_class series_row, study_row;
    series_row.set_attribute(wk::series.series_ref, 1L);
    series_row.set_attribute(wk::series.modality, "CT");
    study_row.set_attribute(wk::study.study_ref, 1L);
    study_row.set_attribute(wk::study.study_uid, "1.1");
    study_tree_ref study(new study_tree_class(study_row));
    series_tree_ref series(new series_tree_class(series_row));
    // One image for each cell, with distinct references from 10 upwards.
    for (int32_t i = 0; i < grid * grid; ++i) {
        qdz_object_class row;
        row.set_attribute(wk::object.object_ref, static_cast<long>(10 + i));
        row.set_attribute(wk::object_detail.rows, static_cast<long>(rows));
        row.set_attribute(wk::object_detail.columns, static_cast<long>(columns));
        // The first number over the second gives the aspect, which the frame below is also given.
        // A spacing of 1.05 with an aspect of 1.25 gives 1.312500 and 1.050000, joined by the
        // backslash that separates DICOM values.
        const std::string text = std::to_string(spacing * aspect) + "\\" + std::to_string(spacing);
        row.set_attribute(wk::object_detail.pixel_spacing, text.c_str());
        series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
    }
    study->add_series_to_tail(series);
    patient_tree_ref patient(new patient_tree_class);
    patient->add_study_to_tail(study);
    // The controller outlives the input, so its hierarchy is emptied before the new patient goes
    // in.
    c.get_image_hierarchy()->remove_all_children();
    c.get_image_hierarchy()->add_child_to_tail(patient);
    c.m_current_patient_position = 0;
    c.m_study_mode = STUDY_MODE_ONE_SCREEN;
    // This 7 must match the layout's format index, the study widget lookup and the displayables'
    // format below; with a different number the lookups would ask for another format than the one
    // built.
    c.m_current_screen_format[0] = 7;
    widget_topnode_ref top(new widget_topnode_class(1));
    c.set_widget_hierarchy(top);
    screen_layout_ref layout(new screen_format_record_class);
    layout->screen = 0;
    layout->format_index = 7;
    layout->study_mode = STUDY_MODE_ONE_SCREEN;
    layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
    layout->image_rows = layout->image_columns = grid;
    // The slots are computed once the row and column counts above are filled in, and before the
    // tree is built from the layout.
    layout->compute_slots();
    if (top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(sc.parent)) != 0)
        std::abort();
    study_view_ref view(new study_view_controller_class(study));
    view->force_rebuild();
    widget_study_ref study_widget;
    if (top->get_widget_study(0, 7, 0, study_widget) != 0) std::abort();
    widget_list cells;
    study_widget->setup_new_study(0, 0, view, 0, cells, 0);
    // Whatever the setup put in the list is dropped, so that it holds just the image widgets
    // gathered from the whole controller.
    cells.clear();
    c.gather_all_widget_images(0, cells, 0);
    // The operations take a byte modulo the number of cells and use the front cell, so an empty
    // list must stop here.
    if (cells.empty()) std::abort();

    // Each cell shows its image's frame fitted, at rest at its minimum.
    const uint32_t bytes = static_cast<uint32_t>(rows * columns * 2);
    for (const widget_base_ref& base : cells) {
        widget_image_ref cell(static_cast<widget_image_class*>(base.get()));
        image_tree_ref image;
        cell->get_associated_image(image);
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        std::memset(memory->malloc(bytes), 0x40, bytes);
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> frame(new pixel_info_class(columns, rows, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                   static_cast<int32_t>(bytes), 0, aspect, 1.0, 0, 0,
                                                                   0, columns, rows, 1.0f, 1.0f));
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
        image->set_presentation_lut(record);
        cell->canvas_of()->canvas_set_pixel_data(buffer, frame, record, 0, 1);
        int32_t cw = 0, ch = 0;
        cell->canvas_of()->widget_canvas_get_client_size(cw, ch);
        // This fit is used only to work out the factor for the cell's client size, which then
        // becomes the image's minimum level.
        canvas_zoom_info_class fit(2, 2, CANVAS_ZOOM_FIT_IMAGE, 1.0, -1.0, -1.0, 1, 0, -1.0, -1.0);
        float factor = 1.0f;
        double fx = 0, fy = 0;
        fit.find_pixel_scaling_factor(frame.get(), 1.0, cw, ch, factor, fx, fy);
        norva_ref_ptr<displayable_image_class> d;
        // A displayable that the image already has for this format is reused; one is created and
        // attached only when the lookup fails.
        if (image->get_displayable_by_screen_format(d, 7) != 0) {
            d = new displayable_image_class(7);
            image->add_displayable(d);
        }
        d->set_minimum_magnification_level(factor);
    }

    const widget_image_ref first(static_cast<widget_image_class*>(cells.front().get()));
    // One panning dialog serves the whole sequence, so what one preparation leaves in it is still
    // there at the next.
    panning_dialog_class pan;
    for (int op = 0; op < k_most_operations && left > 0; ++op) {
        auto chosen = cells.begin();
        std::advance(chosen, byte() % cells.size());
        const widget_image_ref cell(static_cast<widget_image_class*>(chosen->get()));
        // The remainder keeps the sign, so points run from -399 to 399 and many lie outside the
        // 320-wide window, on either side.
        const int32_t x = rq_fuzz_take<int16_t>(p, left) % 400, y = rq_fuzz_take<int16_t>(p, left) % 400;
        switch (byte() % 9) {
            case 0: magnify->perform_magnify_select(0, byte() % 4, x, y, cell); break;
            case 1: magnify->perform_magnify_select(0, any_float(p, left), x, y, cell, byte() & 1, byte() & 1); break;
            case 2: magnify->perform_magnify_motion(0, 0, static_cast<float>(x), static_cast<float>(y), cell, 0); break;
            // May come with no roam before it, or twice in a row; the reset has to cope with both.
            case 3: magnify->reset_magnify_mode_from_motion(0, 0, 0); break;
            case 4: {
                float level = any_float(p, left);
                // The level is judged only when the call accepts it. After a refusal it may still
                // be the NaN or infinity that was passed in.
                if (magnify->verify_magnification_level(cell, level) == 0 && !(std::isfinite(level) && level >= 0.0f))
                    std::abort();
                break;
            }
            case 5: {
                image_tree_ref image;
                cell->get_associated_image(image);
                const float relative = any_float(p, left), fx = any_float(p, left), fy = any_float(p, left);
                // The widget is always the first cell's while the image is the chosen cell's, so
                // with four cells the two often do not belong together.
                magnify->automate_magnification(first, image, relative, fx, fy);
                break;
            }
            case 6: c.set_global_scope(byte() % 3); break;
            case 7: {
                widget_list all;
                series_image_list images;
                c.gather_all_screen_images_in_study(cell, all);
                c.gather_all_images_in_study(cell, images);
                magnify->perform_magnify_reset(0, all, images);
                break;
            }
            default:
                // The value may be zero, negative or NaN, and it stays in the shared configuration
                // for later operations until another one replaces it.
                get_display_station().config().screen_pixel_size_x = any_float(p, left);
                pan.setup_for_panning(x, y, 0, byte() & 1 ? AUTO_FORMAT_TRUE_SIZE : AUTO_FORMAT_ONE_TO_ONE, cell);
                break;
        }
        // All cells are checked, not just the chosen one, because an operation may reach other
        // cells through the scope, a study-wide reset or the first cell's widget.
        for (const widget_base_ref& base : cells) {
            widget_image_class* each = static_cast<widget_image_class*>(base.get());
            image_tree_ref image;
            each->get_associated_image(image);
            for (int32_t i = 0; i < image->get_number_of_children(); ++i) {
                // Children that are not displayable images give a null pointer and are passed
                // over.
                auto* d = dynamic_cast<displayable_image_class*>(image->child_at(i));
                if (d && !finite_view(*d)) std::abort();
            }
            canvas_zoom_info_class z;
            each->canvas_of()->canvas_get_zoom_info(z);
            if (!std::isfinite(z.magnification) || !std::isfinite(z.centre_x) || !std::isfinite(z.centre_y))
                std::abort();
        }
    }
    // The motion object, the configuration and the controller are shared with the next input, so
    // the motion is cleared, the pixel size set back to 0 and both trees detached. Without this a
    // NaN size or an old tree would carry over and a failure would depend on earlier inputs.
    motion->clear();
    get_display_station().config().screen_pixel_size_x = 0.0f;
    c.set_widget_hierarchy(widget_topnode_ref());
    c.get_image_hierarchy()->remove_all_children();
    return 0;
}
