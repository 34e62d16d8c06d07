// Magnifying glasses under random input, headless: one screen of 2 x 2
// cells over a fake scene of images (each read from a small CT file of
// this process, some with no file at all), a glass opened on a cell, then a
// sequence of centre moves (anywhere, off the screens too), wheel steps,
// Home, sizes, inverts, window levels, scope changes, the display's
// internal messages on any cell and a close. After each the level is
// finite, above 0 and at most the zoom record's 100; after the close every
// image has its window and grey scale back and the glass holds no format.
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
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/layout/user_modality.h"
#include "display/views/view_controllers.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_file.h"
#include "fuzz/small_ct_file.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "imaging/presentation/presentation_values.h"
#include "tools/modes/magnify_glass_dialog.h"
#include "tools/modes/window_level_interface.h"

namespace w = port::win;

namespace {
namespace wk = qdz_well_known;

const int32_t k_side = 320;
// An input that still has bytes left after this many steps stops here, which bounds the work of a
// single run.
const int k_most_operations = 24;

// Everything the inputs share. It is built once and kept for the life of the process, so whatever
// an input hangs on the controller has to be taken off again before the next one.
struct scene {
    w::HWND parent;
    rq_fuzz_controller* controller;
    // The member initializer settles the path before the constructor body runs. The body writes
    // the CT bytes to it as its last step, and requests later name it through path().
    rq_fuzz_file file{rq_fuzz_path("magnify_glass_fuzz_", ".dcm")};

    scene() {
        const qdz_dictionary_row extra[] = {
            rq_fuzz_dictionary_row("study", "body_part", "STRING", 16, 0, "", ""),
        };
        // A failure here or in the file write aborts instead of skipping the input, because set-up
        // does not depend on the fuzz bytes and no later input could do better.
        if (!rq_fuzz_load_image_dictionary(extra, sizeof extra / sizeof extra[0])) std::abort();
        parent = rq_fuzz_headless_window("magnify glass fuzz", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        create_message_router();
        install_window_level();
        controller = new rq_fuzz_controller;
        the_image_controller() = controller;
        get_view_services().hanging_table = nullptr;
        get_controller_companions().user_modality = new user_modality_class;
        get_display_station().set_screens({{0, 0, k_side, k_side}});
        const std::string bytes = rq_small_ct_file(32, 32);
        if (!file.write(bytes.data(), bytes.size())) std::abort();
    }
};

// Built on the first call and never deleted, so the resources, router and companions the
// constructor installs stay in place for all later inputs.
scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // The shift binds before the comparison, so 1024 bytes are accepted and 1025 are not.
    if (size > 1 << 10) return 0;
    scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    const uint8_t* p = data;
    size_t left = size;
    // Captures the cursor by reference, so the order of the calls is the input's layout: the file
    // mask, one minimum level per cell, two opening coordinates, then the operations. Moving a
    // call changes what a saved input means.
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    // Four images of one series; an image whose mask bit is clear has no
    // file behind its request.
    const uint8_t with_file = byte();
    qdz_object_class series_row, study_row;
    series_row.set_attribute(wk::series.series_ref, 1L);
    series_row.set_attribute(wk::series.modality, "CT");
    study_row.set_attribute(wk::study.study_ref, 1L);
    study_row.set_attribute(wk::study.study_uid, "1.1");
    study_tree_ref study(new study_tree_class(study_row));
    series_tree_ref series(new series_tree_class(series_row));
    // The images get refs 10 to 13, and the requests built further down use 10 + n for the nth
    // cell.
    for (int32_t i = 0; i < 4; ++i) {
        qdz_object_class row;
        row.set_attribute(wk::object.object_ref, static_cast<long>(10 + i));
        row.set_attribute(wk::object.sop_instance_uid, ("1.2.3." + std::to_string(i)).c_str());
        series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
    }
    study->add_series_to_tail(series);
    patient_tree_ref patient(new patient_tree_class);
    patient->add_study_to_tail(study);
    // The hierarchy belongs to the long-lived controller, so it is emptied before this input's
    // patient goes in and again at the end.
    c.get_image_hierarchy()->remove_all_children();
    c.get_image_hierarchy()->add_child_to_tail(patient);
    c.m_current_patient_position = 0;
    c.m_study_mode = STUDY_MODE_ONE_SCREEN;
    // Format 7 has to agree in four places: here, in the layout, in the get_widget_study call and
    // in the displayable looked up or created for each image.
    c.m_current_screen_format[0] = 7;
    widget_topnode_ref top(new widget_topnode_class(1));
    c.set_widget_hierarchy(top);
    screen_layout_ref layout(new screen_format_record_class);
    layout->screen = 0;
    layout->format_index = 7;
    layout->study_mode = STUDY_MODE_ONE_SCREEN;
    // One study of one series in 2 by 2 image cells gives four places, one for each image. The
    // counts are filled in before compute_slots, which has nothing else to take them from.
    layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
    layout->image_rows = layout->image_columns = 2;
    layout->compute_slots();
    if (top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(sc.parent)) != 0)
        std::abort();
    study_view_ref view(new study_view_controller_class(study));
    view->force_rebuild();
    widget_study_ref study_widget;
    if (top->get_widget_study(0, 7, 0, study_widget) != 0) std::abort();
    widget_list cells;
    study_widget->setup_new_study(0, 0, view, 0, cells, 0);
    // Cleared so that the list holds just what the gathering below finds. A leftover entry would
    // be set up twice and would shift n, which picks the mask bit and the ref.
    cells.clear();
    c.gather_all_widget_images(0, cells, 0);
    if (cells.empty()) std::abort();

    std::vector<image_tree_ref> images;
    std::vector<std::pair<float, float>> windows;
    int n = 0;
    for (const widget_base_ref& base : cells) {
        widget_image_ref cell(static_cast<widget_image_class*>(base.get()));
        image_tree_ref image;
        cell->get_associated_image(image);
        int32_t cw = 0, ch = 0;
        cell->canvas_of()->widget_canvas_get_client_size(cw, ch);
        if (cw <= 0 || ch <= 0) std::abort();
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        // Two bytes per pixel, so a 160 by 160 cell needs 51200. The check above keeps a negative
        // size from becoming a huge unsigned count.
        const uint32_t bytes = static_cast<uint32_t>(cw * ch * 2);
        // Both bytes of a pixel are alike, so it reads 0x2020 in either byte order.
        std::memset(memory->malloc(bytes), 0x20, bytes);
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> frame(new pixel_info_class(cw, ch, 8, 2, XDISPLAY_GRAYSCALE, 0,
                                                                   static_cast<int32_t>(bytes), 0, 1.0, 1.0, 0, 0, 0,
                                                                   cw, ch, 1.0f, 1.0f));
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
        // Centre 1064 and width 400 cover about 864 to 1264. The attributes below repeat the pair,
        // and the end of the run expects it back.
        record->window_center = 1064;
        record->window_width = 400;
        image->set_presentation_lut(record);
        image->set_displayable_image_attributes(new displayable_image_attributes(400, 1064, 400, 1064, 0, 0, 0, 0));
        cell->canvas_of()->canvas_set_pixel_data(buffer, frame, record, 0, 1);
        norva_ref_ptr<displayable_image_class> d;
        // An existing displayable for the format is reused, and one is added only when the lookup
        // fails or yields null.
        if (image->get_displayable_by_screen_format(d, 7) != 0 || !d) {
            d = new displayable_image_class(7);
            image->add_displayable(d);
        }
        // Bit n of the mask decides for cell n: a mask of 5 gives cells 0 and 2 the CT file, and
        // cells 1 and 3 a path this code never writes.
        const char* path = with_file & (1 << n) ? sc.file.path() : "/tmp/magnify_glass_fuzz_none.dcm";
        d->request = new ip_image_server_request_class(path, path, 0, 10 + n, XDISPLAY_GRAYSCALE,
                                                       XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, -1, -1, -1,
                                                       -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0);
        // Runs from 0.25 for byte 0, through 1.0 for byte 24, to 8.21875 for byte 255, so the
        // minimum is never zero.
        d->set_minimum_magnification_level(0.25f + byte() / 32.0f);
        images.push_back(image);
        // Copied by value before the glass opens, so later changes to the record cannot alter what
        // it is compared with.
        windows.push_back({record->window_center, record->window_width});
        ++n;
    }

    const widget_image_ref first(static_cast<widget_image_class*>(cells.front().get()));
    magnify_glass_dialog_class_nt* glass =
        open_magnify_glass(port::afx::CWnd::FromHandle(sc.parent), byte() % 160, byte() % 160, first);
    if (!glass) std::abort();
    // Kept apart from the glass pointer because a close can come in mid-sequence. IsWindow on this
    // handle is asked before the glass is used again.
    w::HWND window = glass->m_hWnd;
    static const uint32_t messages[] = {
        window_level_click_message, invert_click_message, restore_magnify_window_level_message,
        navigation_start_message,   navigation_end_message, format_change_start_message,
        format_change_end_message,  study_positions_changed_message, new_patient_message,
        zoom_click_message};
    for (int op = 0; op < k_most_operations && left > 0 && w::IsWindow(window); ++op) {
        magnify_glass_controller_class& m = glass->controller();
        // The remainder keeps its sign, so both run from -499 to 499 and can fall beyond either
        // edge of the 320 wide screen.
        const int32_t x = rq_fuzz_take<int16_t>(p, left) % 500, y = rq_fuzz_take<int16_t>(p, left) % 500;
        switch (byte() % 9) {
            case 0:
                // The move handler takes no arguments, so the position has to be stored first.
                m.set_screen_position(x, y);
                m.OnMagnifyGlassMove();
                break;
            // The signed cast gives turns both ways: byte 200 becomes -56.
            case 1: glass->OnMouseWheelImage(static_cast<int8_t>(byte())); break;
            case 2: glass->SendMessage(w::WM_COMMAND, MAGNIFY_GLASS_HOME, 0); break;
            case 3:
                // Masking makes negative values usable: x of -1 gives 255, so each side is 40 to
                // 295.
                w::SetWindowPos(window, w::HWND(), 0, 0, 40 + (x & 0xFF), 40 + (y & 0xFF), w::SWP_NOMOVE | w::SWP_NOZORDER);
                glass->resize_magnify_glass();
                break;
            case 4: m.invert_magnify_glass(); break;
            case 5: {
                // The window level tool levelling the glass's image.
                const image_tree_ref image = m.glass_image();
                // The centre runs from -3992 to 3992. The added 1 keeps the width from being zero:
                // y of 0 gives 1 and y of -1 gives 2048.
                if (image) image->apply_window_level(x * 8, 1 + (y & 0x7FF));
                break;
            }
            case 6: c.set_global_scope(byte() % 2); break;
            case 7: {
                auto chosen = cells.begin();
                std::advance(chosen, byte() % cells.size());
                // The uid comes from any of the gathered cells, so a message may concern a cell
                // other than the one the glass was opened on.
                shell_word words[3] = {x, y, static_cast<widget_image_class*>(chosen->get())->get_uid()};
                get_message_router()->send_message(messages[byte() % (sizeof messages / sizeof messages[0])], words,
                                                   3);
                break;
            }
            default: glass->SendMessage(w::WM_CLOSE, 0, 0); break;
        }
        // A close leaves the loop here, before the level is read through the glass.
        if (!w::IsWindow(window)) break;
        const float level = glass->controller().get_level();
        // A level of exactly 0 passes this check; the next one rejects it when the glass has an
        // image.
        if (!std::isfinite(level) || level > MAGNIFY_GLASS_LEVEL_LIMIT || level < 0.0f) std::abort();
        if (glass->controller().glass_image() && !(level > 0.0f)) std::abort();
    }
    if (w::IsWindow(window)) glass->SendMessage(w::WM_CLOSE, 0, 0);
    if (w::IsWindow(window)) std::abort();
    for (size_t i = 0; i < images.size(); ++i) {
        const presentation_lut_class* record = images[i]->get_presentation_lut().get();
        // Exact comparison is sound because 1064 and 400 have exact float values and must come
        // back unchanged, not recomputed.
        if (record->window_center != windows[i].first || record->window_width != windows[i].second) std::abort();
        if (images[i]->get_displayable_image_attributes()->get_inverted() != 0) std::abort();
    }
    if (!c.get_magnify_glass_formats().empty()) std::abort();
    // The controller outlives this call, so it must let go of the widget tree and the patient
    // built for this input.
    c.set_widget_hierarchy(widget_topnode_ref());
    c.get_image_hierarchy()->remove_all_children();
    return 0;
}
