// The projection and compare windows of the program's template, headless,
// made once as the main window makes them, over a synthetic patient for
// each input: one study of 1 to 4 series of 1 to 6 images on two screens of
// 4 cells, and a second study the drops may name. The input is a sequence
// of the windows' events in any order: mode starts and changes, clicks on
// any cell or none (routed to the windows whose mode listens), series
// paging absolute and relative, image paging by the navigation tool, drops
// of any text, the compare buttons, canvas messages, accelerator commands,
// wizard projections and the station's clean-up messages (what only a shown
// window's input reaches, sent to shown windows alone). After each: the
// study holds its own series and at most the compare window's one clone, a
// clone lives only while the compare window shows its series, a projected
// series is one of the study's own, and the main cells carry marker 9 only
// while a window shows.
#include "fuzz/fuzz_quiet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/canvas/canvas_resources.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/interface_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/views/view_controllers.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "fuzz/screen_row.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "tests/shell/seam/all_rights.h"
#include "tools/dialogs/projection_dialog.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/navigation/navigate_dialog.h"

namespace w = port::win;
namespace wk = qdz_well_known;

namespace {
bool quiet = rq_fuzz_quiet_log();

const int32_t k_side = 256, k_screens = 2, k_format = 7, k_most_operations = 40;

class fuzz_controller : public interface_controller_class {
public:
    using image_controller_class::m_current_patient_position;
    using image_controller_class::m_current_screen_format;
    int display_image_widgets(int32_t*, float, widget_list&, int32_t, int32_t, int32_t, int32_t) override { return 0; }
};

class fuzz_navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

study_tree_ref make_study(long ref, int32_t series_count, const uint8_t*& p, size_t& left) {
    qdz_object_class study_row;
    study_row.set_attribute(wk::study.study_ref, ref);
    study_tree_ref study(new study_tree_class(study_row));
    for (int32_t s = 0; s < series_count; ++s) {
        qdz_object_class series_row;
        series_row.set_attribute(wk::series.series_ref, ref * 10 + s);
        series_row.set_attribute(wk::series.modality, "CT");
        series_tree_ref series(new series_tree_class(series_row));
        const int32_t images = 1 + rq_fuzz_take<uint8_t>(p, left) % 6;
        for (int32_t i = 0; i < images; ++i) {
            qdz_object_class row;
            row.set_attribute(wk::object.object_ref, ref * 100 + s * 10 + i);
            series->add_child_to_tail(image_tree_ref(new image_tree_class(row)));
        }
        study->add_series_to_tail(series);
    }
    return study;
}

// The screens, their cells and both windows, made once: each input shows a
// patient of its own in them.
struct station {
    w::HWND parent;
    rq_all_rights rights;
    fuzz_controller* controller;
    widget_topnode_ref top;
    norva_ref_ptr<fuzz_navigator> navigator;
    projection_mode_dialog_class_nt* projection = nullptr;
    projection_compare_dialog_class_nt* compare = nullptr;

    station() {
        rq_fuzz_load_image_dictionary();
        parent = rq_fuzz_headless_window("projection window fuzz", k_screens * k_side, k_side);
        set_shared_canvas_resources(new canvas_resources_class);
        create_message_router();
        // The cells' display is none of the windows' logic.
        get_navigate_display_hooks().redisplay_entire_series_for_screen = [](const widget_series_ref&) { return 0; };
        controller = new fuzz_controller;
        the_image_controller() = controller;
        top = rq_fuzz_screen_row(*controller, k_screens, k_side, k_format, 2, parent);
        navigator = new fuzz_navigator;
        // Made once, as the main window makes them: each takes an extended
        // screen format for good, and formats past the screen stride would
        // name the main screens' widgets.
        the_controller_mode_map() = new controller_mode_map_class;
        port::afx::CWnd* main = port::afx::CWnd::FromHandle(parent);
        if (make_projection_mode(main) != 0 || make_projection_compare_mode(main) != 0) std::abort();
        controller_mode_skeleton_class* made = nullptr;
        if (the_controller_mode_map()->get_controller_mode_dialog(PROJECTION_FEATURE, 1, made) != 1) std::abort();
        projection = dynamic_cast<projection_mode_dialog_class_nt*>(made);
        if (the_controller_mode_map()->get_controller_mode_dialog(PROJECTION_COMPARE_FEATURE, 1, made) != 1)
            std::abort();
        compare = dynamic_cast<projection_compare_dialog_class_nt*>(made);
        if (!projection || !compare) std::abort();
    }
};

station& the_station() {
    static station* s = new station();
    return *s;
}

struct scene {
    station& st = the_station();
    fuzz_controller* controller = st.controller;
    projection_mode_dialog_class_nt* projection = st.projection;
    projection_compare_dialog_class_nt* compare = st.compare;
    study_tree_ref study, other;
    int32_t own_series = 0;

    scene(const uint8_t*& p, size_t& left) {
        own_series = 1 + rq_fuzz_take<uint8_t>(p, left) % 4;
        study = make_study(1, own_series, p, left);
        other = make_study(2, 1, p, left);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        patient->add_study_to_tail(other);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->m_current_patient_position = 0;
        for (int32_t s = 0; s < k_screens; ++s) {
            study_view_ref view(new study_view_controller_class(study));
            view->force_rebuild();
            widget_study_ref cell_study;
            widget_list shown;
            if (st.top->get_widget_study(s, k_format, 0, cell_study) != 0 || !cell_study ||
                cell_study->setup_new_study(0, 0, view, 0, shown, 0) != 0)
                std::abort();
        }
    }
    // Both windows closed and the base mode back, as a new patient leaves
    // them, before the patient goes.
    ~scene() {
        for (projection_mode_base_dialog_class_nt* d : {window(0), window(1)}) {
            d->cleanup_projection();
            d->stop_mode();
        }
        controller->set_operating_mode(1);
        take_drag_paged();
        if (!compare->clones().empty()) std::abort();
        for (int32_t s = 0; s < k_screens; ++s) {
            widget_study_ref cell_study;
            widget_list shown;
            st.top->get_widget_study(s, k_format, 0, cell_study);
            cell_study->setup_new_study(0, 0, study_view_ref(), 1, shown, 0);
        }
        controller->get_image_hierarchy()->remove_all_children();
    }

    // The main screens' cells, then each window's.
    std::vector<widget_image_ref> cells(bool windows) {
        std::vector<widget_image_ref> out;
        widget_list all;
        for (int32_t s = 0; s < k_screens; ++s) controller->gather_all_widget_images(s, all, 1);
        for (projection_mode_base_dialog_class_nt* d : {window(0), window(1)})
            if (windows && d->projection_screen()) d->projection_screen()->gather_widget_images(all, 0);
        for (const widget_base_ref& b : all) out.push_back(widget_image_ref(static_cast<widget_image_class*>(b.get())));
        return out;
    }
    // A cell's uid, or one nobody has.
    int32_t uid(uint8_t pick) {
        const std::vector<widget_image_ref> all = cells(true);
        if (pick % 8 == 7 || all.empty()) return 100000 + pick;
        return all[pick % all.size()]->get_uid();
    }
    projection_mode_base_dialog_class_nt* window(uint8_t pick) {
        return pick & 1 ? static_cast<projection_mode_base_dialog_class_nt*>(compare)
                        : static_cast<projection_mode_base_dialog_class_nt*>(projection);
    }

    void check() {
        int32_t clones = 0, own = 0;
        for (int32_t i = 0; i < study->get_number_of_children(); ++i) {
            series_tree_class* s = static_cast<series_tree_class*>(study->child_at(i));
            if (s->is_clone()) {
                ++clones;
                bool known = false;
                for (const series_tree_ref& c : compare->clones()) known = known || c.get() == s;
                if (!known) std::abort();
            } else {
                ++own;
            }
        }
        if (own != own_series || study->get_number_of_own_series() != own_series) std::abort();
        if (clones != static_cast<int32_t>(compare->clones().size()) || clones > 1) std::abort();
        if (clones && !compare->projected_series()) std::abort();
        if (other->get_number_of_children() != 1) std::abort();
        bool shown = false;
        for (projection_mode_base_dialog_class_nt* d : {window(0), window(1)}) {
            const series_tree_ref& s = d->projected_series();
            if (s && s->is_clone()) std::abort();
            shown = shown || (d->m_hWnd && w::IsWindowVisible(d->m_hWnd));
        }
        if (!shown)
            for (const widget_image_ref& cell : cells(false))
                if (cell->canvas_of() && cell->canvas_of()->canvas_is_marker_shown(PROJECTION_MARKER)) std::abort();
    }
};

void send(uint32_t message, std::initializer_list<shell_word> words) {
    std::vector<shell_word> v(words);
    get_message_router()->send_message(message, v.data(), static_cast<int>(v.size()));
}

}  // namespace

// The station before the first input: what it keeps is no input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    the_station();
    // The windows go before the thread's window records do (a thread's
    // objects go in the reverse order of their making), their controls'
    // records with them.
    struct closer {
        ~closer() {
            the_station().projection->DestroyWindow();
            the_station().compare->DestroyWindow();
        }
    };
    static thread_local closer closing;
    (void)&closing;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    size_t left = size;
    scene sc(p, left);
    sc.check();
    for (int op = 0; op < k_most_operations && left > 0; ++op) {
        const uint8_t kind = rq_fuzz_take<uint8_t>(p, left) % 14;
        const uint8_t a = rq_fuzz_take<uint8_t>(p, left);
        const uint8_t b = rq_fuzz_take<uint8_t>(p, left);
        projection_mode_base_dialog_class_nt* d = sc.window(a);
        // The pointer, the keys, drops and the window's buttons reach a
        // shown window alone.
        const bool shown = d->m_hWnd && w::IsWindowVisible(d->m_hWnd);
        if (!shown && ((kind >= 3 && kind <= 6) || kind == 8 || kind == 9)) continue;
        switch (kind) {
            case 0:
                d->start_mode(a & 1 ? PROJECTION_COMPARE_MODE : PROJECTION_MODE);
                break;
            case 1:
                // Another tool's mode, or the base one.
                sc.controller->set_operating_mode(b % 2 ? 1 : 5);
                break;
            case 2:
                // A click reaches the windows whose mode listens, as the
                // station routes it.
                send(image_left_up_message, {5, 5, sc.uid(b)});
                break;
            case 3:
                d->projection_series_navigation_absolute(static_cast<int8_t>(b));
                break;
            case 4:
                d->projection_series_navigation_relative(b & 1);
                break;
            case 5: {
                // A drop naming either study (or text of the input's) on any cell.
                std::string text;
                const uint8_t length = rq_fuzz_take<uint8_t>(p, left) % 16;
                if (b % 3 == 0) {
                    text = std::string(reinterpret_cast<const char*>(p), std::min<size_t>(length, left));
                    p += text.size();
                    left -= text.size();
                } else {
                    text = std::to_string(b % 3) + "," + std::to_string(static_cast<int8_t>(length) - 4);
                }
                d->drop_series(sc.uid(a >> 1), text.c_str());
                break;
            }
            case 6:
                if (d != sc.compare) break;
                sc.compare->OnMultibuttonClick(b % 3 == 0 ? PROJECTION_NEXT_BUTTON
                                                          : b % 3 == 1 ? PROJECTION_PREVIOUS_BUTTON : b);
                break;
            case 7: {
                const int32_t cell = sc.uid(b);
                if (a & 2)
                    sc.st.navigator->page_forward(5, 5, cell, NAVIGATE_MODE_IMAGE, navigate_flag::keys);
                else
                    sc.st.navigator->page_backward(5, 5, cell, NAVIGATE_MODE_IMAGE, navigate_flag::keys);
                break;
            }
            case 8: {
                static const uint32_t messages[] = {CANVAS_LBUTTON_DOWN, CANVAS_LBUTTON_UP, CANVAS_RBUTTON_UP,
                                                    CANVAS_MBUTTON_UP,   CANVAS_MOUSE_MOVE,  CANVAS_MOUSE_WHEEL};
                shell_word words[5] = {5, 5, sc.uid(b), 0, (a & 4) ? 120 : -120};
                d->SendMessage(messages[(a >> 1) % 6], reinterpret_cast<w::WPARAM>(words), 5);
                break;
            }
            case 9:
                // The accelerator table's commands, and one past them.
                d->SendMessage(w::WM_COMMAND, static_cast<w::WPARAM>(33804 + b % 9), 0);
                break;
            case 10: {
                const std::vector<widget_image_ref> main = sc.cells(false);
                if (main.empty()) break;
                d->do_wizard_triggered_projection(main[b % main.size()], 50 + (a >> 1) * 4, 50 + b * 2, (a >> 1) & 1);
                break;
            }
            case 11: {
                static const uint32_t messages[] = {format_change_start_message, format_change_end_message,
                                                    cleanup_for_exit_message,    new_study_message,
                                                    image_area_resized_message,  series_rearrange_end_message};
                send(messages[b % 6], {0, 0, sc.uid(a)});
                break;
            }
            case 12:
                d->show_projection_window(b & 1);
                break;
            case 13:
                d->stop_mode();
                break;
        }
        sc.check();
    }
    return 0;
}
