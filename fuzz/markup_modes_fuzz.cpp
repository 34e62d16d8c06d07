// The annotation tools' modes under random mouse input, headless: from the
// input, a sequence of image messages (left up and down, right, middle,
// moves and the wheel) at any point over the two cells' uids or any other
// uid, tool changes to every markup tool and back to the base mode, resets
// and format changes, each routed to the current mode. After each step at
// most one shape is being drawn and the markup display toggle of the
// screen is 0 or 1; at the end the station returns to its base mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "display/controller/undo_redo_controller.h"
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_take.h"
#include "fuzz/markup_modes_scene.h"
#include "study/study_seams.h"

namespace {

const int32_t k_features[] = {2015, 2016, 2019, 2020, 2021, 2022, 2023, 2050, 2051, 2208, 2209, 2223, 2233};
const uint32_t k_messages[] = {image_left_up_message,   image_left_down_message,  image_right_up_message,
                               image_middle_up_message, image_mouse_move_message, image_mouse_wheel_message};

int32_t drawings(const display_markup_class& e) {
    return (e.caliper_in_progress ? 1 : 0) + (e.angle_drawing ? 1 : 0) + (e.ellipse_in_progress ? 1 : 0) +
           (e.rectangle_in_progress ? 1 : 0) + (e.freeform_in_progress ? 1 : 0) +
           (e.line_arrow_in_progress ? 1 : 0) + (e.profile_in_progress ? 1 : 0) +
           (e.ortho_angle_drawing ? 1 : 0) + (e.calibrate_in_progress ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static undo_redo_controller_class* undo = [] {
        auto* u = new undo_redo_controller_class;
        study_get_services().undo = u;
        the_undo_controller() = u;
        return u;
    }();
    // A station of its own for each input: its dialogs go with its window.
    std::unique_ptr<markup_modes_scene> scene(new markup_modes_scene);
    if (scene->made != 0) abort();
    // Each tool starts (the user holds every right).
    start_mode_for_button(0, 2015, 1);
    if (scene->controller->get_current_mode() != MARKUP_CALIPER_MODE) abort();
    const uint8_t* p = data;
    size_t left = size;
    const int32_t uids[] = {scene->cells[0]->get_uid(), scene->cells[1]->get_uid(), 4711};
    for (int step = 0; step < 64 && left > 0; ++step) {
        const uint8_t kind = rq_fuzz_take<uint8_t>(p, left);
        if (kind < 16) {
            start_mode_for_button(0, k_features[kind % (sizeof k_features / sizeof k_features[0])], 1);
        } else if (kind < 20) {
            scene->controller->restore_base_mode();
        } else if (kind < 22) {
            send_message_words(reset_tool_modes_message, {0});
        } else if (kind < 24) {
            send_message_words(format_change_start_message, {0, 0});
        } else if (kind < 26) {
            scene->controller->set_state(STATE_MARKUP_SHOWN, 0, kind & 1);
        } else {
            const uint32_t message = k_messages[kind % (sizeof k_messages / sizeof k_messages[0])];
            const int32_t x = rq_fuzz_take<int16_t>(p, left) % 300;
            const int32_t y = rq_fuzz_take<int16_t>(p, left) % 300;
            const int32_t uid = uids[rq_fuzz_take<uint8_t>(p, left) % 3];
            shell_word w[5] = {x, y, uid, 0, rq_fuzz_take<int8_t>(p, left) * 8};
            get_message_router()->send_message(message, w, message == image_mouse_wheel_message ? 5 : 3);
        }
        if (drawings(*the_display_markup()) > 1) abort();
        int32_t shown = -1;
        scene->controller->get_state(STATE_MARKUP_SHOWN, 0, &shown);
        if (shown != 0 && shown != 1) abort();
    }
    scene->controller->restore_base_mode();
    if (scene->controller->get_current_mode() != scene->controller->get_base_mode()) abort();
    undo->clear_history();
    return 0;
}
