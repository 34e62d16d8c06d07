// Drops and clicks of texts on the series tray of a random study, headless:
// the input's first bytes choose the series cells and the study's series
// (some empty); the rest is a sequence of texts, each dropped on a cell
// (or an unknown one) or clicked. After each, the study view still holds
// each of the study's series once, and 1193 and 1222 come in pairs.
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/shell_messages.h"

#include "fuzz/fuzz_quiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/controller/interface_controller.h"
#include "display/layout/layout_shell.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "tools/modes/thumbnail_cache.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/navigation/series_tray.h"

namespace w = port::win;
namespace wk = qdz_well_known;

namespace {

const int32_t k_side = 512;

int no_strings(uint32_t, norva_string_class&) { return -1; }

class fuzz_controller : public interface_controller_class {
public:
    using image_controller_class::m_current_patient_position;
    using image_controller_class::m_current_screen_format;
    int display_image_widgets(int32_t*, float, widget_list&, int32_t, int32_t, int32_t, int32_t) override { return 0; }
};

class pair_receiver : public messaging_dialog_class {
public:
    pair_receiver() {
        add_message_handler(series_rearrange_start_message, [this](shell_word*, int) -> w::LRESULT {
            if (open) std::abort();
            open = true;
            return 1;
        });
        add_message_handler(series_rearrange_end_message, [this](shell_word*, int) -> w::LRESULT {
            if (!open) std::abort();
            open = false;
            return 1;
        });
    }
    bool open = false;
};

struct scene {
    w::HWND parent;
    fuzz_controller* controller;
    scene() {
        if (!rq_fuzz_load_image_dictionary()) std::abort();
        parent = rq_fuzz_headless_window("tray drops fuzz", k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        set_display_string_loader(no_strings);
        get_display_station().set_screens({{0, 0, k_side, k_side}});
        create_message_router();
        controller = new fuzz_controller;
        the_image_controller() = controller;
        get_view_services().hanging_table = nullptr;
        get_navigate_display_hooks().redisplay_widget_study = [](const widget_study_ref&) { return 0; };
        // Thumbnails without pixel work: small blank bitmaps.
        thumbnail_hooks& h = get_thumbnail_hooks();
        h.make = [](const image_tree_ref&, int32_t, int32_t, w::HBITMAP& out, w::HPALETTE& palette) {
            w::HDC screen = w::GetDC(w::HWND());
            out = w::CreateCompatibleBitmap(screen, 4, 4);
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
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

std::vector<const void*> series_of(const widget_study_ref& cell) {
    std::vector<const void*> out;
    for (const view_controller_ref& v : cell->get_study_view()->get_children()) out.push_back(v->get_model().get());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 11) return 0;
    scene& sc = the_scene();
    fuzz_controller& c = *sc.controller;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };
    pair_receiver receiver;
    if (!receiver.Create(141, nullptr) || receiver.register_with_router() != 0) std::abort();

    screen_layout_ref layout(new screen_format_record_class);
    layout->screen = 0;
    layout->format_index = 1;
    layout->study_rows = layout->study_columns = 1;
    layout->series_rows = 1 + byte() % 2;
    layout->series_columns = 1 + byte() % 2;
    layout->image_rows = layout->image_columns = 1;
    layout->compute_slots();
    c.m_current_screen_format[0] = 1;
    qdz_object_class study_row, row;
    study_row.set_attribute(wk::study.study_ref, 71L);
    study_tree_ref study(new study_tree_class(study_row));
    const int series_count = 1 + byte() % 8;
    for (int s = 0; s < series_count; ++s) {
        series_tree_ref node(new series_tree_class(row));
        for (int i = byte() % 4; i > 0; --i) node->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
        study->add_series_to_tail(node);
    }
    patient_tree_ref patient(new patient_tree_class);
    patient->add_study_to_tail(study);
    c.get_image_hierarchy()->remove_all_children();
    c.get_image_hierarchy()->add_child_to_tail(patient);
    c.m_current_patient_position = 0;
    widget_topnode_ref top(new widget_topnode_class(4));
    c.set_widget_hierarchy(top);
    if (top->build_tree_for_screen(layout, 0, 0, k_side, k_side, port::afx::CWnd::FromHandle(sc.parent)) != 0)
        std::abort();
    study_view_ref view(new study_view_controller_class(study));
    view->force_rebuild();
    widget_study_ref study_cell;
    if (top->get_widget_study(0, 1, 0, study_cell) != 0) std::abort();
    widget_list shown;
    study_cell->setup_new_study(0, 0, view, 0, shown, 0);
    study_screen_position where;
    where.screen = 0;
    where.one_cell = byte() & 1;
    study_cell->set_screen_position(where);
    const std::vector<const void*> before = series_of(study_cell);

    auto* tray = new series_tray_dialog_class(study_cell, 50, 240);
    if (!tray->Create(SERIES_TRAY_TEMPLATE, port::afx::CWnd::FromHandle(sc.parent))) std::abort();
    int32_t n = 0;
    tray->intialize_series_tray(n);
    for (int op = 0; op < 16 && left > 0; ++op) {
        const uint8_t kind = byte();
        std::string text;
        for (int k = byte() % 40; k > 0 && left > 0; --k) text += static_cast<char>(byte());
        if (kind & 0x80) text = "71," + text;
        if (kind & 0x40) text += std::string(300, '7');
        if (kind & 1) {
            tray->OnImageTrayItemClick(text.c_str());
        } else {
            widget_series_ref box;
            widget_image_ref cell;
            int32_t uid = kind * 1000;
            if (study_cell->get_series_widget_by_val(box, (kind >> 1) % layout->series_slots) == 0 && box &&
                box->get_image_widget_by_val(cell, 0) == 0 && cell)
                uid = cell->get_uid();
            tray->drop_on_cell(uid, text.c_str());
        }
        if (receiver.open || series_of(study_cell) != before) std::abort();
    }
    tray->DestroyWindow();
    top->destroy_tree();
    receiver.DestroyWindow();
    return 0;
}
