/*
 * Turns clicks and wheel notches on an image into single magnification steps, passing button code
 * 1 to enlarge and 2 to reduce. Clicks and permitted wheel notches both end in
 * perform_magnification, while scale_coordinates_proportionately works out where the clicked point
 * must move for the step to come. The object deletes itself once its window is gone, so it has to
 * be made with new.
 */
#include "tools/dialogs/magnify_dialog_nt.h"

#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/image_canvas.h"
#include "display/widgets/widget_image.h"
#include "shell/seam/access_control.h"
#include "shell/seam/message_router.h"
#include "study/study_tree.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace {

// Below it a level is taken as not set: the ratio would blow up.
constexpr float LEVEL_FLOOR = 0.0001f;

}  // namespace

magnify_dialog_class_nt::magnify_dialog_class_nt() {
    add_message_handler(image_mouse_wheel_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        // Word 4 holds the delta, so a record of fewer than five words is refused; word 3, the
        // keys, is passed over.
        if (!w || n < 5) return 0;
        return OnImageMouseWheel(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]),
                                 static_cast<int32_t>(w[4]));
    });
}

int magnify_dialog_class_nt::OnImageMouseWheel(int32_t x, int32_t y, int32_t cell, int32_t delta) {
    static const char name[] = "magnify_dialog_class_nt::OnImageMouseWheel";
    access_control_class access;
    if (access.check_image_specific_access(MAGNIFY_MODE, cell, nullptr) != 1) {
        norva_log_debug() << name << ": could not magnify this image " << cell << norva_log_eol;
        return 0;
    }
    // Only a negative delta reduces; zero counts as a notch up.
    perform_magnification(x, y, cell, delta < 0 ? 2 : 1);
    return 1;
}

// Divides the point's offset from the canvas centre by next/current level and takes the result off
// the point. On a canvas 400 wide, going from level 1 to 2 with x at 300, the offset 100 gives 50
// and x becomes 250. On failure x, y and at_limit stay untouched.
int magnify_dialog_class_nt::scale_coordinates_proportionately(int32_t, int32_t button, const widget_image_ref& cell,
                                                               int32_t& x, int32_t& y, int32_t& at_limit) {
    static const char name[] = "magnify_dialog_class_nt::scale_coordinates_proportionately";
    int32_t format = 0;
    if (!cell || cell->get_image_widget_screen_format(format) != 0) {
        norva_log_error() << name << ": could not get widget screen format" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<displayable_image_class> view;
    if (image->get_displayable_by_screen_format(view, format) != 0 || !view) {
        norva_log_error() << name << ": could not get displayable by screen format" << norva_log_eol;
        return -1;
    }
    float current = 0.0f;
    if (view->get_current_magnification_level(current) != 0) {
        norva_log_error() << name << ": could not get magnification level" << norva_log_eol;
        return -1;
    }
    float next = 0.0f;
    int32_t limit = 0;
    magnify_controller_class* magnify = the_magnify_controller();
    if (!magnify || magnify->calculate_current_magnification_level(button, cell, next, limit) != 0) {
        norva_log_error() << name << ": could not determine current mag level" << norva_log_eol;
        return -1;
    }
    // Handed out before the early return, so the caller learns of the limit while the point stays
    // as it was.
    at_limit = limit;
    if (limit) return 0;
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    int32_t w = 0, h = 0;
    if (cell->get_image_display_widget(canvas) != 0 || !canvas || canvas->widget_canvas_get_client_size(w, h) != 0) {
        norva_log_error() << name << ": could not get the canvas size" << norva_log_eol;
        return -1;
    }
    // Both levels end up in a divisor; an unusable one leaves the point alone and still counts as
    // success.
    if (current < LEVEL_FLOOR || next <= 0.0f) return 0;
    const double ratio = static_cast<double>(next) / current;
    // Truncation rounds towards the centre alike on both sides: at ratio 2, offsets 5 and -5 shift
    // by 2 and -2.
    x -= static_cast<int32_t>(std::trunc((x - w / 2) / ratio));
    y -= static_cast<int32_t>(std::trunc((y - h / 2) / ratio));
    return 0;
}

int magnify_dialog_class_nt::image_left_up(int32_t x, int32_t y, int32_t cell) {
    perform_magnification(x, y, cell, 1);
    return 1;
}

int magnify_dialog_class_nt::image_middle_up(int32_t x, int32_t y, int32_t cell) {
    perform_magnification(x, y, cell, 2);
    return 1;
}

void magnify_dialog_class_nt::PostNcDestroy() { delete this; }

int make_magnify_dialog(port::afx::CWnd* parent) {
    // Made at once so that it goes with the main window; it takes the mouse
    // only while its mode is current.
    return make_tool_dialog("make_magnify_dialog", "could not create the magnify dialog", new magnify_dialog_class_nt,
                            "magnify_dialog_class_nt", magnify_dialog_class_nt::IDD, parent);
}
