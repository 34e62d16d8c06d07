// The scout window of the program's template, headless, over a series of
// 1 to 8 scouts and a random window size: the input is a sequence of the
// window's button notifications (known ids and others, any state), the
// controller's mode changed under it, canvas messages with any words and
// control ids, scroll events at any position and size changes. After each,
// the scout controller's three settings equal the three buttons, the
// scroll control's value lies in 1..scouts and names the scout shown.
#include "shell/seam/message_router.h"
#include "shell/seam/nt_dialog.h"
#include "shell/seam/shell_messages.h"

#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "display/canvas/canvas_resources.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/interface_controller.h"
#include "display/layout/layout_shell.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/fuzz_window.h"
#include "port/components/components.h"
#include "shell/seam/display_station.h"
#include "tools/scout/scout_window_nt.h"
#include "tools/toolbars/multibutton.h"

namespace w = port::win;

namespace {

const int k_most_operations = 40;

int no_strings(uint32_t, norva_string_class&) { return -1; }

struct scene {
    w::HWND parent;
    rq_fuzz_controller* controller;

    scene() {
        parent = rq_fuzz_headless_window("scout window fuzz", 800, 800);
        set_shared_canvas_resources(new canvas_resources_class);
        set_display_string_loader(no_strings);
        get_display_station().set_screens({{0, 0, 800, 800}});
        create_message_router();
        port::components::register_components();
        controller = new rq_fuzz_controller;
        the_image_controller() = controller;
    }
};

scene& the_scene() {
    static scene* s = new scene();
    return *s;
}

// Holds between any two operations, so it runs once before the loop and again after each step. The
// range test on the scroll value comes first, and the walk below relies on it.
void check(scout_zoom_dialog_class_nt& window, const series_tree_ref& series, int32_t scouts) {
    const scout_controller_ref& sc = window.get_scout_controller();
    if (window.button_state(SCOUT_MULTILINE_BUTTON) != sc->multiple_lines_setting) std::abort();
    if (window.button_state(SCOUT_NAVIGATION_BUTTON) != sc->navigation_setting) std::abort();
    if (window.button_state(SCOUT_CROP_BUTTON) != sc->crop_setting) std::abort();
    const int32_t value = static_cast<int32_t>(window.m_scroll.GetValue());
    if (value < 1 || value > scouts) std::abort();
    // The value names the scout shown.
    image_tree_ref walk;
    int32_t place = 1;
    // Counts places from 1 until the walk meets the current scout, so the third scout gives 3. If
    // the current scout is not in the series, a walk over 3 scouts ends with place 4, which no
    // value in 1..3 can equal, and the check aborts. The walk passes a copy of its reference
    // because the same variable receives the result.
    for (int rc = series->get_first_scout_image(walk); rc == 0 && walk &&
                                                       walk.get() != sc->get_current_scout_image().get();
         ++place)
        rc = series->get_next_scout_image(image_tree_ref(walk), walk);
    if (place != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    scene& sc = the_scene();
    rq_fuzz_controller& c = *sc.controller;
    const uint8_t* p = data;
    size_t left = size;
    auto byte = [&] { return rq_fuzz_take<uint8_t>(p, left); };

    qdz_object_class row;
    series_tree_ref series(new series_tree_class(row));
    const int32_t scouts = 1 + byte() % 8;
    // The scouts are built from one row without attributes, so nothing in their data tells them
    // apart; check compares them by address.
    for (int32_t k = 0; k < scouts; ++k) series->add_scout_image(image_tree_ref(new image_tree_class(row)));
    image_tree_ref first;
    if (series->get_first_scout_image(first) != 0 || !first) std::abort();
    c.m_base_mode = c.m_current_mode = SCOUT_OPERATING_MODE;

    scout_zoom_dialog_class_nt* window = new scout_zoom_dialog_class_nt(0, 0);
    if (!window->Create(SCOUT_WINDOW_TEMPLATE, port::afx::CWnd::FromHandle(sc.parent))) std::abort();
    window->MoveWindow(0, 0, 100 + byte() * 2, 100 + byte() * 2, w::TRUE);
    // The current scout is set before the scroll control is filled, because the first check
    // already expects the value to name it, here place 1.
    window->get_scout_controller()->set_current_scout_image(first);
    if (window->set_scout_scrollbar() != 0) std::abort();
    const int32_t modes[] = {SCOUT_OPERATING_MODE, SCOUT_WINDOW_LEVEL_MODE, GLASS_WINDOW_LEVEL_MODE,
                             SCOUT_FROZEN_MODE, SPINE_LABEL_MODE, 1};
    // The last id, 4711, stands for a button the window does not know. The moduli in the loop, 8
    // for ids and 6 for modes, must follow the lengths of these arrays.
    const int32_t ids[] = {SCOUT_DOCK_BUTTON,       SCOUT_WINDOW_LEVEL_BUTTON, SCOUT_MULTILINE_BUTTON,
                           SCOUT_CROP_BUTTON,       SCOUT_SUMMARY_BUTTON,      SCOUT_NAVIGATION_BUTTON,
                           SCOUT_SPINE_BUTTON,      4711};
    check(*window, series, scouts);
    for (int n = 0; n < k_most_operations && left > 0; ++n) {
        const uint8_t op = byte() % 7, b = byte(), d = byte();
        // Positions run from -20 to 235, so negative ones are tried, as are ones beyond the
        // smallest window, 100 wide and high.
        const int32_t x = static_cast<int32_t>(b) - 20, y = static_cast<int32_t>(d) - 20;
        switch (op) {
            case 0: window->SendMessage(WM_MULTIBUTTON_CLICK, ids[b % 8], d % 3); break;
            case 1: c.m_current_mode = modes[b % 6]; break;
            case 2: {
                const uint32_t messages[] = {CANVAS_LBUTTON_DOWN, CANVAS_LBUTTON_UP, CANVAS_RBUTTON_UP,
                                             CANVAS_MBUTTON_UP, CANVAS_MOUSE_MOVE};
                // An odd byte picks 258, which a single byte could not reach; an even one takes
                // the next byte as the id. The words live on the stack, which is enough because
                // SendMessage returns after the message is handled.
                shell_word words[3] = {static_cast<shell_word>(x), static_cast<shell_word>(y),
                                       static_cast<shell_word>(byte() % 2 ? 258 : byte())};
                window->SendMessage(messages[b % 5], reinterpret_cast<w::WPARAM>(words), 3);
                break;
            }
            case 3: {
                // The last word is 120 or -120 times 1 to 3: b = 3 and d = 5 give 120 * 3 = 360.
                shell_word words[5] = {static_cast<shell_word>(x), static_cast<shell_word>(y), 258, 0,
                                       static_cast<shell_word>((b % 2 ? 120 : -120) * (1 + d % 3))};
                window->SendMessage(CANVAS_MOUSE_WHEEL, reinterpret_cast<w::WPARAM>(words), 5);
                send_message_words(image_mouse_wheel_message, {x, y, d, 0, 120});
                break;
            }
            case 4: {
                using operation = int (scout_zoom_dialog_class_nt::*)(int32_t, int32_t);
                // The handlers are called directly with a position of -2 to 9, so even with 8
                // scouts there are positions below 1 and above the last for the window to keep in
                // range.
                const operation ops[] = {&scout_zoom_dialog_class_nt::handle_hscroll_left_click_event,
                                         &scout_zoom_dialog_class_nt::handle_hscroll_right_click_event,
                                         &scout_zoom_dialog_class_nt::handle_hscroll_page_up_event,
                                         &scout_zoom_dialog_class_nt::handle_hscroll_page_down_event,
                                         &scout_zoom_dialog_class_nt::handle_hscroll_thumb_drag_event};
                (window->*ops[b % 5])(0, static_cast<int32_t>(d % 12) - 2);
                break;
            }
            case 5: window->lay_out_buttons(x * 4); break;
            default: window->show_scout(b & 1, 0); break;
        }
        check(*window, series, scouts);
    }
    // The controller is shared with the next input, so both modes are put back once the window is
    // closed; the loop may have left m_current_mode at another value.
    window->close_scout_window();
    c.m_base_mode = c.m_current_mode = 1;
    return 0;
}
