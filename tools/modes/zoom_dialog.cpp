/*
 * Runs the zoom modes and the panning done inside them. A left release becomes a format change
 * through perform_zoom, which for one-to-one and true size first has setup_for_panning store the
 * level and view centre. Presses and moves go to the panning helper, which drives the magnify
 * controller and ends the roam on the first move that finds the button up. Mode and view changes
 * put auto-zoomed screens back, while study changes just mark them. A recorded pan is replayed
 * through the same setup and roam code.
 */
#include "tools/modes/zoom_dialog.h"

#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/image_controller.h"
#include "markup/captions/length_units.h"
#include "port/ui/ui.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/user_profile.h"
#include "study/calibrate_image_scale.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/modes/window_level_dialog.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// The high bit means the key is down; the low bit is a toggle state and is masked off. GetKeyState
// answers as of the messages this thread has taken, so it agrees with the move being handled.
bool left_button_down() { return (port::win::GetKeyState(port::win::VK_LBUTTON) & 0x8000) != 0; }

}  // namespace

// Looks a cell up by identifier and then has the controller verify it. The outputs count only when
// 0 is returned. A 0 also means there is a controller, which image_left_up and image_right_up rely
// on when they use it untested.
int find_verified_cell(const char* name, int32_t uid, int32_t& screen, int32_t& index, widget_image_ref& cell) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Puts the controller's scope back to the one the user keeps for the selected study's modality and
// body part, after start_mode has narrowed it to the image.
int apply_window_level_scope(const char* name, int32_t screen) {
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        return -1;
    }
    norva_string_class modality(study->get_modality()), body_part(study->get_study_body_part());
    // The lookup uses at most 16 characters of the modality and 32 of the body part, so longer
    // names are found by their beginning.
    modality.truncate(16);
    body_part.truncate(32);
    int32_t scope = 0;
    // When no scope can be read, the controller's scope stays as it is and the result is still 0;
    // a refused set_global_scope is what gives -1.
    if (get_window_level_scope(current_user_name().text(), modality, body_part, scope) == 0 &&
        controller->set_global_scope(scope) != 0) {
        norva_log_error() << name << ":  could not set scope to series" << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- panning --------------------------------------------------------------------------------

int panning_dialog_class::image_left_down(int32_t, int32_t, int32_t uid) {
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (find_verified_cell("panning_dialog_class::image_left_down", uid, screen, index, cell) != 0) return 1;
    // The cell is remembered so that moves over other cells are ignored. A press that fails the
    // check above leaves an earlier state untouched.
    pressed = 1;
    pressed_cell = uid;
    return 1;
}

// Takes the place of a release handler for panning: while the button is down a move pans, and the
// first move with the button up ends the drag. The result is 1 on every path, failures included.
int panning_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "panning_dialog_class::image_mouse_move";
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return 1;
    if (pressed != 1 || uid != pressed_cell) return 1;
    // Set before the button is tested, so end_roam has a motion to end even when this is the first
    // move since the press.
    roaming = 1;
    magnify_controller_class* magnify = the_magnify_controller();
    if (left_button_down()) {
        if (!magnify || magnify->perform_magnify_motion(screen, 1, static_cast<float>(x), static_cast<float>(y), cell,
                                                        0) == -1)
            norva_log_error() << name << ": could not process magnify mouse move event" << norva_log_eol;
        return 1;
    }
    wizard_master_base_class* master = the_wizard_master();
    // A drag is recorded as one step, with the position of the move that found the button up. Once
    // end_roam succeeds pressed is 0, so later moves stop at the test above and record nothing.
    if (master && master->recording_flag == 1) master->record_action(new pan_wizard_class(x, y), 0);
    if (end_roam(screen, cell) == -1) norva_log_error() << name << ": could not end roam successfully." << norva_log_eol;
    return 1;
}

// Without a roam under way it just clears the flags. If ending the motion fails, pressed stays set
// and the next move over the same cell goes through the roam again.
int panning_dialog_class::end_roam(int32_t screen, const widget_image_ref&) {
    static const char name[] = "panning_dialog_class::end_roam";
    if (roaming == 1) {
        roaming = 0;
        if (end_magnify_motion(name, screen) != 0) return -1;
    }
    roaming = 0;
    pressed = 0;
    return 0;
}

int panning_dialog_class::setup_for_panning(int32_t x, int32_t y, int32_t screen, int32_t type,
                                            const widget_image_ref& cell) {
    static const char name[] = "panning_dialog_class::setup_for_panning";
    image_controller_class* controller = the_image_controller();
    if (!controller || !cell) return -1;
    // Starts as the given screen, and is then replaced by the first screen of the group the study
    // is spread over.
    int32_t base = screen, offset = 0;
    if (controller->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    const int32_t count = controller->get_number_of_overflow_screens();
    image_tree_ref clicked;
    if (cell->get_associated_image(clicked) != 0 || !clicked) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    series_tree_ref clicked_series;
    if (get_series_parent(clicked, clicked_series) != 0 || !clicked_series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // The stored pixel under the click, where the clicked canvas can say;
    // else the click over the level (a picture placed at the canvas's
    // corner).
    float mapped_x = 0.0f, mapped_y = 0.0f;
    // The mapping is all or nothing: a missing canvas, a failed lookup or a non-finite coordinate
    // sends both x and y to the fallback.
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    const bool mapped = cell->get_image_display_widget(canvas) == 0 && canvas &&
                        get_widget_original_pixel(canvas.get(), x, y, mapped_x, mapped_y) == 0 &&
                        std::isfinite(mapped_x) && std::isfinite(mapped_y);
    image_tree_ref image;
    // With base 2 and three overflow screens this visits 2, 3 and 4; a count of 0 or less still
    // visits the base. The first pass takes the clicked image, later ones look for what follows
    // it.
    for (int32_t s = base; s < base + (count > 0 ? count : 1); ++s) {
        if (s == base) {
            image = clicked;
        } else if (controller->get_series_mode_of_screen(base) == 1) {
            base_tree_ref next;
            // Steps on from the image of the pass before. At the end of the series image keeps its
            // value, so the remaining passes find no successor either and are skipped.
            if (!image || clicked_series->get_next_child(base_tree_ref(image.get()), next) != 0 || !next) continue;
            image = image_tree_ref(dynamic_cast<image_tree_class*>(next.get()));
            if (!image) continue;
        } else {
            norva_log_debug() << name << ": could not get next associated image" << norva_log_eol;
            study_tree_ref study;
            if (get_study_parent(clicked_series, study) != 0 || !study) {
                norva_log_error() << name << ": could not get parent of series tree" << norva_log_eol;
                return -1;
            }
            base_tree_ref next;
            if (study->get_next_child(base_tree_ref(clicked_series.get()), next) != 0 || !next) continue;
            series_tree_ref next_series(dynamic_cast<series_tree_class*>(next.get()));
            if (!next_series) continue;
            // A following series without images ends the setup with -1, whereas having no
            // following series at all merely skips the pass.
            image = next_series->get_number_of_children() > 0
                        ? image_tree_ref(dynamic_cast<image_tree_class*>(next_series->child_at(0)))
                        : image_tree_ref();
            if (!image) {
                norva_log_error() << name << ": could not get first child of series tree" << norva_log_eol;
                return -1;
            }
        }
        int32_t format = 0;
        if (controller->get_current_screen_format(screen, format) != 0) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            return 0;
        }
        norva_ref_ptr<displayable_image_class> current;
        // The image must already have a displayable in the format now on screen, because its level
        // is needed to turn the click into a stored pixel when the canvas could not.
        if (image->get_displayable_by_screen_format(current, format) != 0 || !current) {
            norva_log_error() << name << ": could not get displayable" << norva_log_eol;
            return -1;
        }
        float m = 0.0f;
        // Written as a negated comparison so that NaN fails along with zero and negative levels; m
        // is a divisor further down.
        if (current->get_current_magnification_level(m) != 0 || !(m > 0.0f)) {
            norva_log_error() << name << ": perhaps image not displayed. This should not happen" << norva_log_eol;
            return -1;
        }
        // One stored pixel per screen pixel; this stays for any type other than true size.
        float target = 1.0f;
        if (type == AUTO_FORMAT_TRUE_SIZE) {
            norva_ref_ptr<calibrate_image_scale_class> calibration;
            calibrate_image_scale_class::get_instance(calibration);
            double px = 0.0, py = 0.0;
            int32_t units = 0, precision = 0, source = 0;
            if (!calibration ||
                calibration->get_calibration(px, py, units, precision, source, *image,
                                             controller->get_user_id().text()) != 0) {
                norva_log_error() << name << ": could not get image calibration" << norva_log_eol;
                return -1;
            }
            // Brings the pixel size to millimetres; other units are taken as they come. A pixel of
            // 0.02 cm becomes 0.2, and on a screen with 0.25 mm pixels the target level is 0.8.
            if (units == LENGTH_UNITS_CM)
                px *= 10.0;
            else if (units == LENGTH_UNITS_INCH)
                px *= 25.4;
            const float screen_pixel = get_display_station().config().screen_pixel_size_x;
            // Guards the division and rules out a level of zero. An image pixel size that is not
            // positive ends here too, under the same message.
            if (!(screen_pixel > 0.0f) || !(px > 0.0)) {
                norva_log_error() << name << ": the station's screen pixel size is not configured" << norva_log_eol;
                return -1;
            }
            target = static_cast<float>(px / screen_pixel);
        }
        norva_ref_ptr<displayable_image_class> zoomed;
        // The displayable for the zoom format is made on first use and kept with the image; later
        // calls find it again and overwrite its level and centre.
        if (image->get_displayable_by_screen_format(zoomed, type) != 0 || !zoomed) {
            norva_log_debug() << name << ": creating displayable for auto zoom with screen format " << type
                              << norva_log_eol;
            zoomed = new displayable_image_class(type);
            image->add_displayable(zoomed);
        }
        if (zoomed->set_magnification_level(target) != 0) {
            norva_log_error() << name << ": could not set magnification level" << norva_log_eol;
            return -1;
        }
        // In the fallback a click at x 300 on a picture shown at level 2 centres the view on
        // stored pixel 150.
        if (zoomed->set_view_center_x(mapped ? mapped_x : static_cast<float>(x) / m) != 0) {
            norva_log_error() << name << ": could not set last center x" << norva_log_eol;
            return -1;
        }
        if (zoomed->set_view_center_y(mapped ? mapped_y : static_cast<float>(y) / m) != 0) {
            norva_log_error() << name << ": could not set last center y" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// Replays a recorded pan without a mouse: sets up level and centre, makes one magnify motion to
// the point and ends the roam. Any step that fails gives -1, and the steps after it are not run.
int panning_dialog_class::automate_panning_to_point(int32_t uid, int32_t x, int32_t y) {
    static const char name[] = "panning_dialog_class::automate_panning_to_point";
    image_controller_class* controller = the_image_controller();
    int32_t screen = 0, position = 0;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &position, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return -1;
    }
    // The automatic format the screen shows, else one to one.
    int32_t format = 0;
    controller->get_current_screen_format(screen, format);
    const int32_t type = format == AUTO_FORMAT_TRUE_SIZE || format == AUTO_FORMAT_ONE_TO_ONE ? format
                                                                                              : AUTO_FORMAT_ONE_TO_ONE;
    // Has to come before the motion, since it stores the level and centre under the format chosen
    // above.
    if (setup_for_panning(x, y, screen, type, cell) != 0) {
        norva_log_error() << name << ": could not setup widget for panning" << norva_log_eol;
        return -1;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    if (!magnify ||
        magnify->perform_magnify_motion(screen, position, static_cast<float>(x), static_cast<float>(y), cell, 0) != 0) {
        norva_log_error() << name << ": could not process magnify mouse move event" << norva_log_eol;
        return -1;
    }
    // The replayed move is a drag of its own: its end spreads the view.
    roaming = 1;
    // end_roam finishes the motion only while roaming is 1, which is why the flag is set by hand
    // here.
    if (end_roam(screen, cell) != 0) {
        norva_log_error() << name << ": could not end roam successfully." << norva_log_eol;
        return -1;
    }
    return 0;
}

// --- the zoom tool --------------------------------------------------------------------------

zoom_dialog_class::zoom_dialog_class() {
    // Both messages lead to the same handler. The lambdas hold this, so they must not be called
    // once the dialog is gone.
    for (uint32_t m : {series_mode_change_start_message, study_mode_change_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return OnViewModeChange(); });
    // The first word is the screen whose study changed. A message without words is handed on as
    // screen -1.
    add_message_handler(new_study_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return OnStudyChange(w && n > 0 ? static_cast<int32_t>(w[0]) : -1);
    });
    // Carries no screen that is read here, so every screen of the station is looked at.
    add_message_handler(study_position_change_start_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnAllStudyChange(); });
}

int zoom_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    // Without a wizard master there is nothing to register with, and that does not count as a
    // failure.
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("pan", 1266, 2, 1, ZOOM_FULL_SCREEN_MODE, 1, 0, 1, 1));
    // The order has to match pan_wizard_class, which keeps x in its first parameter and y in its
    // second; the other places are unused.
    const int32_t names[WIZARD_PARAMETERS] = {3559, 3560, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_INTEGER, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS] = {};
    // Allows the first six contexts; the rest stay 0 from the initialiser.
    for (int i = 0; i < 6; ++i) contexts[i] = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    // The zeros are just starting values of a blank step; a recorded pan is built in
    // image_mouse_move with its real position.
    return master->register_wizard_action([] { return wizard_change_ref(new pan_wizard_class(0, 0)); }, details);
}

// Returns 1 once the tool runs and -1 otherwise. The scope is set to the image before the base
// class starts the mode, and mode_change puts the user's own scope back when another tool takes
// over.
int zoom_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "zoom_dialog_class::start_mode";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_global_scope(GLOBAL_SCOPE_IMAGE) != 0) {
        norva_log_error() << name << ":  could not set scope to image" << norva_log_eol;
        return -1;
    }
    // A failed start leaves the tool unregistered: telling the status bar
    // and the navigation that a tool holds the pointer would keep paging
    // off for good.
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": could not start mode" << norva_log_eol;
        return -1;
    }
    // Paired with the resume message in stop_mode; a start that returned earlier has sent no
    // suspend.
    send_message_words(image_tracking_suspend_message, {0});
    return 1;
}

int zoom_dialog_class::stop_mode() {
    // Sent before the base class stops the mode, so tracking resumes whatever the base class
    // returns.
    send_message_words(image_tracking_resume_message, {0});
    return controller_mode_dialog_class::stop_mode();
}

int zoom_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) {
    static const char name[] = "controller_mode_dialog_class::mode_change";
    image_controller_class* controller = the_image_controller();
    int result = 1;
    // Without a controller there are no screens to put back, but the base class must still hear of
    // the change.
    if (!controller) return controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
    // Takes every auto-zoomed screen out of its zoom format. The first failure sets result to -1
    // and ends the loop, leaving later screens as they are.
    for (int32_t s = 0; s < get_display_station().screen_count() && result == 1; ++s) {
        int32_t format = 0;
        if (controller->get_current_screen_format(s, format) != 0) {
            norva_log_error() << name << "Unable to get current screen format" << norva_log_eol;
            result = -1;
        } else if (image_controller_class::is_auto_zoom_format(format) &&
                   controller->restore_auto_change_to_specified_screen_format(s, 1) != 0) {
            norva_log_error() << name << ": could not restore_auto_change_to_specified_screen_format" << norva_log_eol;
            result = -1;
        }
    }
    // The user's scope comes back only when all screens were restored, the new mode is not one
    // that keeps the scope, and it is not this tool's own mode, which needs the image scope from
    // start_mode.
    if (result == 1 && !is_scope_keeping_mode(new_current) && new_current != operating_mode &&
        apply_window_level_scope(name, screen_number) != 0)
        result = -1;
    // Whatever failed, the tool lets go of the mouse when another mode is
    // current: two tools taking the clicks would be worse.
    controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
    return result;
}

// A press only arms the panning; the zoom waits for the release in image_left_up.
int zoom_dialog_class::image_left_down(int32_t x, int32_t y, int32_t cell) {
    return panning_.image_left_down(x, y, cell);
}

int zoom_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t cell) {
    return panning_.image_mouse_move(x, y, cell);
}

int zoom_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "zoom_dialog_class::image_left_up";
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return 1;
    // Sent for every release on a verified cell, before mode and format are looked at, so
    // listeners also hear of clicks that do not zoom.
    send_message_words(zoom_click_message, {x, y, uid});
    image_controller_class* controller = the_image_controller();
    const int32_t mode = controller->get_current_operating_mode();
    if (mode != ZOOM_ONE_TO_ONE_MODE && mode != ZOOM_FULL_SCREEN_MODE && mode != ZOOM_TRUE_SIZE_MODE) return 1;
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << "Unable to get current screen format" << norva_log_eol;
        return 1;
    }
    // On a screen that is already zoomed the release belongs to a pan, so it must not start
    // another zoom.
    if (image_controller_class::is_auto_zoom_format(format)) return 1;
    if (perform_zoom(x, y, screen, cell) == -1)
        norva_log_error() << name << ": zoom_to_one_to_one_format" << norva_log_eol;
    else
        zoomed_ = 1;
    return 1;
}

// The controller's current mode picks the zoom; in any other mode nothing happens and the result
// is 0.
int zoom_dialog_class::perform_zoom(int32_t x, int32_t y, int32_t screen, const widget_image_ref& cell) {
    static const char name[] = "zoom_dialog_class::perform_zoom";
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    switch (controller->get_current_operating_mode()) {
        case ZOOM_ONE_TO_ONE_MODE:
            // Runs ahead of the format change so that the level and centre are stored by the time
            // the screen switches. Its result is not looked at, so the zoom goes ahead without
            // them if the setup fails.
            panning_.setup_for_panning(x, y, screen, AUTO_FORMAT_ONE_TO_ONE, cell);
            if (controller->zoom_to_one_to_one_format(screen, cell) != 0) {
                norva_log_error() << name << ": zoom_to_one_to_one_format" << norva_log_eol;
                return -1;
            }
            break;
        case ZOOM_FULL_SCREEN_MODE:
            // No setup here: full screen uses neither the clicked point nor a stored level from
            // this tool.
            if (controller->zoom_to_full_screen_format(screen, cell) != 0) {
                norva_log_error() << name << ": zoom_to_full_screen_format" << norva_log_eol;
                return -1;
            }
            break;
        case ZOOM_TRUE_SIZE_MODE: {
            // Made at the first true-size zoom and then shared by later ones.
            static access_control_class access;
            // A refusal gives 0 rather than -1, so the callers do not log it as a failed zoom.
            if (access.check_image_specific_access(ZOOM_TRUE_SIZE_MODE, cell->get_uid(), nullptr) != 1) return 0;
            panning_.setup_for_panning(x, y, screen, AUTO_FORMAT_TRUE_SIZE, cell);
            if (controller->zoom_to_true_size_format(screen, cell) != 0) {
                norva_log_error() << name << ": could not zoom_to_true_size_format" << norva_log_eol;
                return -1;
            }
            break;
        }
        default: break;
    }
    return 0;
}

int zoom_dialog_class::image_right_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "zoom_dialog_class::image_right_up";
    int32_t screen = 0, index = 0;
    widget_image_ref cell;
    if (find_verified_cell(name, uid, screen, index, cell) != 0) return 1;
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << "Unable to get current screen format" << norva_log_eol;
        return 1;
    }
    // The first right click after a zoom uses up the flag and calls perform_zoom again in the
    // current mode; the next one, with the flag at 0, leaves the tool.
    if (zoomed_ == 1) {
        zoomed_ = 0;
        if (perform_zoom(x, y, screen, cell) == -1)
            norva_log_error() << name << ": zoom_to_one_to_one_format" << norva_log_eol;
        return 1;
    }
    if (controller->restore_base_operating_mode() != 0)
        norva_log_error() << name << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    // Marks only the click that leaves the tool; the branch above returns before this point.
    if (message_router_class* router = get_message_router()) router->set_message_consumed(image_right_up_message);
    return 1;
}

// Puts auto-zoomed screens back before the series or study mode changes. A screen that fails ends
// the loop, and the result is 1 all the same.
int zoom_dialog_class::OnViewModeChange() {
    static const char name[] = "zoom_dialog_class::OnViewModeChange";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) {
        int32_t format = 0;
        if (controller->get_current_screen_format(s, format) != 0) {
            norva_log_error() << name << "Unable to get current screen format" << norva_log_eol;
            break;
        }
        if (image_controller_class::is_auto_zoom_format(format) &&
            controller->restore_auto_change_to_specified_screen_format(s, 0) != 0) {
            norva_log_error() << name << ": could not restore_auto_change_to_specified_screen_format" << norva_log_eol;
            break;
        }
    }
    return 1;
}

// Does not leave the zoom; it marks the screen in the controller as having changed its study while
// zoomed. Screens in other formats are left alone.
int zoom_dialog_class::OnStudyChange(int32_t screen) {
    image_controller_class* controller = the_image_controller();
    int32_t format = 0;
    if (!controller || controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << "zoom_dialog_class::OnStudyChange" << "Unable to get current screen format"
                          << norva_log_eol;
        return 1;
    }
    if (image_controller_class::is_auto_zoom_format(format)) controller->set_study_changed_while_auto_zoomed(screen, 1);
    return 1;
}

// The same mark for all screens at once; the first format that cannot be read ends the loop, with
// earlier marks kept.
int zoom_dialog_class::OnAllStudyChange() {
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) {
        int32_t format = 0;
        if (controller->get_current_screen_format(s, format) != 0) {
            norva_log_error() << "zoom_dialog_class::OnAllStudyChange" << "Unable to get current screen format"
                              << norva_log_eol;
            break;
        }
        if (image_controller_class::is_auto_zoom_format(format)) controller->set_study_changed_while_auto_zoomed(s, 1);
    }
    return 1;
}

// --- the pan step ---------------------------------------------------------------------------

pan_wizard_class::pan_wizard_class(int32_t x, int32_t y) {
    // The order is relied on by specific_apply and by the names given in register_wizard_actions.
    parameters[0].set_integer(x);
    parameters[1].set_integer(y);
}

int pan_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "pan_wizard_class::specific_apply";
    const int32_t x = parameters[0].integer_value, y = parameters[1].integer_value;
    controller_mode_skeleton_class* found = nullptr;
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    zoom_dialog_class* zoom = nullptr;
    // The tool is looked up afresh for each step through the mode map, under one of its own modes.
    // The name and the cast must both fit, so another dialog registered for that mode is turned
    // down instead of being used as a zoom tool.
    if (map && map->get_controller_mode_dialog(ZOOM_FULL_SCREEN_MODE, found) == 1 && found &&
        std::strcmp(found->dialog_name().text(), "zoom_dialog_class") == 0)
        zoom = dynamic_cast<zoom_dialog_class*>(found);
    if (!zoom) {
        norva_log_error() << name << ": unable to get controller mode dialog." << norva_log_eol;
        return -1;
    }
    // No context means no cells to pan, which counts as done.
    if (!context) return 0;
    // Stops at the first cell that is null or fails; the cells before it keep their new view.
    for (const widget_image_ref& cell : context->widget_images) {
        if (!cell || zoom->panning().automate_panning_to_point(cell->get_uid(), x, y) != 0) {
            norva_log_error() << name << ": error doing automate." << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// --- the station's zoom tool ----------------------------------------------------------------

namespace {
// The zoom tool as the station uses it, owning itself: it must be created with new, since it
// deletes itself along with its window.
class station_zoom_dialog final : public zoom_dialog_class {
protected:
    // PostNcDestroy is the last call a window object gets, so nothing uses the object after the
    // delete. Deleting it in an earlier handler would leave the framework working on freed memory.
    void PostNcDestroy() override { delete this; }
};
}  // namespace

int make_zoom_dialog(port::afx::CWnd* parent) {
    // Made at once so that it goes with the main window; it takes the mouse
    // only while one of its modes is current.
    return make_tool_dialog("make_zoom_dialog", "could not create the zoom dialog", new station_zoom_dialog,
                            "zoom_dialog_class", MODE_DIALOG_TEMPLATE, parent);
}
