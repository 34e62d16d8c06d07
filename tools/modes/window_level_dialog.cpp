/*
 * Turns mouse buttons and moves over image cells into a click-move-click window level adjustment,
 * and keeps the controller's mode, the toolbars, the mouse capture and the undo action in step
 * with it. A left release in WINDOW_LEVEL_MODE starts a drag on a regular, glass or scout cell;
 * moves then go to the window level object, a second left release accepts and a right release
 * cancels. Starts and ends pass through the controller's operating mode: mode_change takes the new
 * mode and runs reset_mode, which drops what is still pending. operating_mode, study_ref and
 * fine_step_level carry the state between events, so anything that needs them must run before the
 * mode changes.
 */
#include "tools/modes/window_level_dialog.h"
#include "shell/seam/message_router.h"
#include "port/ui/cursor.h"
#include "shell/seam/display_station.h"
#include "shell/seam/user_profile.h"

#include "base/norva_log.h"
#include "display/controller/interface_controller.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "resources/zeltog32/zeltog32.h"
#include "tools/modes/window_level_interface.h"
#include "tools/wizards/wizard_master_base.h"

namespace {
// The three modes in which an adjustment is running. WINDOW_LEVEL_MODE itself is not among them:
// there the tool waits for a click.
bool in_drag(int32_t mode) {
    return mode == WINDOW_LEVEL_DRAG_MODE || mode == WINDOW_LEVEL_GLASS_MODE || mode == WINDOW_LEVEL_SCOUT_MODE;
}

// Null when the controller holds no window level object or when it is of another class, so callers
// test the result before use.
window_level_interface_class* interface_object() {
    return dynamic_cast<window_level_interface_class*>(the_window_level());
}

void enable_toolbars(int32_t enable) {
    if (image_controller_class* controller = the_image_controller()) controller->enable_toolbars(enable);
}

// Counterpart of the wheel-off and tracking-suspend messages that both start methods send first. A
// path that leaves a started drag without this pair would keep wheel navigation and image tracking
// switched off.
void send_end_of_drag() {
    send_message_words(wheel_navigation_on_message, {0});
    send_message_words(image_tracking_resume_message, {0});
}
}  // namespace

// Looks up the scope kept for a modality and body part. Returns 0 with the stored scope, or -1
// when there are no settings, the user is null or not the one logged in, or the lookup itself
// fails.
int get_window_level_scope(const char* user, const norva_string_class& modality, const norva_string_class& body_part,
                           int32_t& scope) {
    static const char name[] = "get_window_level_scope";
    // Set before the first check, so a caller that gets -1 from the checks below still holds the
    // series scope and not an unset value.
    scope = SETTINGS_SCOPE_SERIES;
    user_modality_class* settings = get_controller_companions().user_modality.get();
    if (!settings) {
        norva_log_debug() << name << ": no user settings" << norva_log_eol;
        return -1;
    }
    // The settings held are those of the user logged in, and only theirs.
    if (!user || current_user_name() != user) {
        norva_log_error() << name << ": the settings held are not those of user " << (user ? user : "")
                          << norva_log_eol;
        return -1;
    }
    return settings->window_level_scope(modality, body_part, scope) == 0 ? 0 : -1;
}

// The first group of messages ends an adjustment only while this tool is active;
// reset_tool_modes_message goes to on_study_removed, which does not look at active.
window_level_dialog_class::window_level_dialog_class() {
    for (uint32_t m : {new_patient_message, study_position_change_start_message, new_study_message,
                       series_mode_change_start_message, study_mode_change_message, format_change_start_message,
                       cleanup_for_exit_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return abandon_adjustment(); });
    add_message_handler(reset_tool_modes_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return on_study_removed(); });
}

window_level_dialog_class::~window_level_dialog_class() { destroy_cursors(); }

// Each handle is cleared after it is destroyed, so a second call finds nothing to do. Both
// start_mode, before it builds new cursors, and the destructor rely on that.
void window_level_dialog_class::destroy_cursors() {
    for (port::win::HCURSOR& c : cursors) {
        if (c) port::win::DestroyCursor(c);
        c = port::win::HCURSOR();
    }
}

// Enters the tool. The controller switches first, and when it refuses, operating_mode, active and
// the old cursors stay as they were.
int window_level_dialog_class::start_mode(int32_t mode) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->set_current_operating_mode(mode) != 0) {
        norva_log_error() << "window_level_dialog_class::start_mode" << ": Unable to switch to controller mode"
                          << norva_log_eol;
        return -1;
    }
    operating_mode = mode;
    active = 1;
    destroy_cursors();
    const int32_t size = get_display_station().config().high_resolution() ? 96 : 48;
    const int32_t shapes[4] = {10106, 10121, 10122, 10123};
    // Slots 0 to 3 are the four fine steps for scope 0, slots 4 to 7 the same four shapes with the
    // other mask for scope 1. image_middle_up picks scope * 4 + step: scope 1 at step 2 gives slot
    // 6, which is shapes[2] with 10081.
    for (int32_t i = 0; i < 8; ++i)
        cursors[i] = get_cursor_with_mask_and_overlay(shapes[i % 4], size, size, i < 4 ? 10044 : 10081, 10096);
    return 0;
}

// Tells the wizard master how to make and describe a "window_level" step. Without a master there
// is nothing to register with, and that counts as success.
int window_level_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(new wizard_script_details_class("window_level", 1287, 2, 1, 1, 0, 0, 1, 1));
    // The order must match the replayed step: entry 0 names the width and entry 1 the centre, both
    // integers.
    const int32_t names[WIZARD_PARAMETERS] = {700, 698, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_INTEGER, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    for (int32_t& c : contexts) c = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    // The factory makes a blank step of width 0 and centre 0.
    return master->register_wizard_action([] { return wizard_change_ref(new window_level_wizard_class(0, 0)); },
                                          details);
}

// Sends further mouse messages to the cell's canvas even when the pointer leaves it, so the drag
// keeps getting moves and the closing release. A cell without a canvas window is skipped silently,
// and the drag goes on without capture.
void window_level_dialog_class::capture_for(const widget_image_ref& cell) {
    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    if (cell && cell->get_image_display_widget(canvas) == 0 && canvas && canvas->m_hWnd)
        port::win::SetCapture(canvas->m_hWnd);
}

// Undoes the opening of a start that failed, whichever point it reached. The controller's mode
// decides: before the switch to a drag mode only the messages and toolbars need putting back,
// after it the mode change does that work as well as the cancel.
void window_level_dialog_class::end_failed_start() {
    image_controller_class* controller = the_image_controller();
    if (controller && in_drag(controller->get_current_operating_mode())) {
        // The mode change drops the drag and sends its end.
        controller->set_current_operating_mode(WINDOW_LEVEL_MODE);
        return;
    }
    send_end_of_drag();
    enable_toolbars(1);
}

// Finds a cell by uid among the regular cells, then the glasses, then the scouts. screen is
// written only on success, but out is handed to each lookup and should not be used after -1.
int window_level_dialog_class::get_any_widget_image_by_uid(int32_t uid, int32_t& screen, widget_image_ref& out) {
    image_controller_class* controller = the_image_controller();
    int32_t s = -1, i = -1;
    if (controller && (controller->get_widget_image_by_uid(uid, &s, &i, out) == 0 ||
                       controller->find_magnify_glass_widget_image_by_uid(uid, &s, &i, out) == 0 ||
                       controller->find_scout_widget_image_by_uid(uid, &s, &i, out) == 0)) {
        screen = s;
        return 0;
    }
    norva_log_error() << "window_level_dialog_class::get_any_widget_image_by_uid"
                      << ":exhausted possibilities, can't find widget_image by uid (not even mag/scout)"
                      << norva_log_eol;
    return -1;
}

// Works as a toggle: in WINDOW_LEVEL_MODE the release starts an adjustment, in a drag mode it
// accepts the running one. The result is 1 on each path, failures included; they are only logged.
int window_level_dialog_class::image_left_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "window_level_dialog_class::image_left_up";
    fine_step_level = 0;
    restore_pointer = 0;
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    if (operating_mode == WINDOW_LEVEL_MODE) {
        // The release ending a paging drag is no click: it starts nothing.
        if (take_drag_paged()) {
            norva_log_debug() << name << ": release after drag paging, no window level" << norva_log_eol;
            return 1;
        }
        int32_t screen = -1, index = -1;
        widget_image_ref found;
        // A glass's cell first: the lookup by uid finds it too.
        if (controller->find_magnify_glass_widget_image_by_uid(cell, &screen, &index, found) == 0) {
            // Just -1 is an error here. A start refused for want of the right returns 0 and so
            // adds no error line.
            if (start_magnify_glass_window_level(screen, found) == -1)
                norva_log_error() << name << ": starting mag glass window level failed " << norva_log_eol;
        } else if (controller->get_widget_image_by_uid(cell, &screen, &index, found) == 0) {
            send_message_words(window_level_click_message, {x, y, cell});
            if (start_window_level(screen, found) == -1)
                norva_log_error() << name << ": starting window level failed " << norva_log_eol;
        } else if (controller->find_scout_widget_image_by_uid(cell, &screen, &index, found) == 0) {
            if (start_scout_window_level(screen, found) == -1)
                norva_log_error() << name << ": starting mag glass window level failed " << norva_log_eol;
        } else {
            norva_log_debug() << name << ": could not get widget image (tried regular, mag glass, scout) " << cell
                              << norva_log_eol;
        }
    } else if (in_drag(operating_mode)) {
        // Accepting has to come before the switch back to WINDOW_LEVEL_MODE, because that change
        // runs reset_mode, which cancels the pending changes.
        if (window_level_interface_class* wl = interface_object()) wl->accept_window_level_changes();
        // Sent while study_ref is still set, since reset_mode zeroes it. The regular and scout
        // starts fill study_ref; a glass start does not, so a glass adjustment reports no change
        // to save.
        if (operating_mode != WINDOW_LEVEL_GLASS_MODE && study_ref != 0)
            send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), WINDOW_LEVEL_CHANGE_KIND});
        controller->set_current_operating_mode(WINDOW_LEVEL_MODE);
        send_end_of_drag();
        send_message_words(window_level_ended_message, {0});
        enable_toolbars(1);
        port::win::ReleaseCapture();
    }
    return 1;
}

// Starts a drag over all the cells and images the scope gathers from the clicked cell. Returns 0
// when started and also when the user lacks the right or nothing was gathered, -1 for the other
// failures.
int window_level_dialog_class::start_window_level(int32_t screen, widget_image_ref cell) {
    static const char name[] = "window_level_dialog_class::start_window_level";
    send_message_words(wheel_navigation_off_message, {0});
    send_message_words(image_tracking_suspend_message, {0});
    enable_toolbars(0);
    // The wheel, tracking and toolbars are already off at this point, so an early return must go
    // through here or call end_failed_start itself.
    const auto fail = [this](const char* text, bool error) {
        (error ? norva_log_error() : norva_log_debug()) << name << text << norva_log_eol;
        end_failed_start();
        return -1;
    };
    image_controller_class* controller = the_image_controller();
    window_level_interface_class* wl = interface_object();
    int32_t base = 0, offset = 0;
    if (!controller || !wl || controller->get_base_screen_for_screen(screen, base, offset) != 0)
        return fail(": could not get study screen position", true);
    // A user without the right: the click does nothing (the refusal is logged).
    if (controller->permit_mode(WINDOW_LEVEL_DRAG_MODE) != 1) {
        end_failed_start();
        return 0;
    }
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) return fail(": could not get associated image", true);
    series_tree_ref series;
    if (cell->get_series_parent(series) != 0 || !series)
        return fail(": associated series null, must be empty area of screen", false);
    // The same gather runs twice, once for the cells to redraw and once for the image nodes that
    // take the result; both lists must have entries before the mode is switched.
    widget_list cells;
    series_image_list images;
    if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0)
        return fail(":screen image gather invalid (must be image scope, clicked on image w/ no qdz image)", false);
    if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0)
        return fail(":qdz image gather invalid (probably clicked on valid navigate series w/ invalid images)", false);
    if (cells.empty() || images.empty()) {
        // Uses fail for its clean-up and debug line but drops its -1: a click on a blank area is
        // no error to image_left_up.
        fail(": no images to wl, must have clicked on blank area of screen.", false);
        return 0;
    }
    // From here on a failure is undone through the mode change in end_failed_start, which reaches
    // reset_mode and its cancel.
    if (controller->set_current_operating_mode(WINDOW_LEVEL_DRAG_MODE) != 0)
        return fail(": could not set minor operating mode ", true);
    // The first image stands for the whole list: its study is the one reported as changed when the
    // adjustment is accepted.
    if (controller->get_study_ref_from_image(images.front(), study_ref) != 0)
        return fail(": couldn't grab study ref from qdz image ", true);
    if (wl->perform_window_level(screen, base, cells, images, cell) != 0)
        return fail(": could not perform window level adjustments", true);
    capture_for(cell);
    return 0;
}

int window_level_dialog_class::start_magnify_glass_window_level(int32_t screen, widget_image_ref cell) {
    return start_single_cell("window_level_dialog_class::start_magnify_glass_window_level", WINDOW_LEVEL_GLASS_MODE,
                             screen, cell);
}

int window_level_dialog_class::start_scout_window_level(int32_t screen, widget_image_ref cell) {
    return start_single_cell("window_level_dialog_class::start_scout_window_level", WINDOW_LEVEL_SCOUT_MODE, screen,
                             cell);
}

// Shared start for a glass or a scout, where the adjustment covers just the clicked cell and its
// image whatever the scope. The screen serves as both pointer screen and study screen.
int window_level_dialog_class::start_single_cell(const char* name, int32_t mode, int32_t screen,
                                                 widget_image_ref cell) {
    send_message_words(wheel_navigation_off_message, {0});
    send_message_words(image_tracking_suspend_message, {0});
    enable_toolbars(0);
    const auto fail = [this, name](const char* text, bool error) {
        (error ? norva_log_error() : norva_log_debug()) << name << text << norva_log_eol;
        end_failed_start();
        return -1;
    };
    image_controller_class* controller = the_image_controller();
    window_level_interface_class* wl = interface_object();
    image_tree_ref image;
    if (!controller || !wl || !cell || cell->get_associated_image(image) != 0 || !image)
        return fail(": could not get associated image", false);
    if (controller->permit_mode(mode) != 1) {
        end_failed_start();
        return 0;
    }
    widget_list cells{cell};
    series_image_list images{image};
    undo_redo_controller_class* undo = the_undo_controller();
    // Opened before the mode switch and closed by reset_mode when the glass or scout mode is left,
    // so accepting and cancelling both end it. A begin without that end would leave the action
    // open for later changes.
    if (undo) undo->begin_action();
    if (controller->set_current_operating_mode(mode) != 0) {
        // The drag mode was never entered, so reset_mode will not close the action and it is
        // closed here. The failures further down must not do the same, or the action would be
        // ended twice.
        if (undo) undo->end_action();
        return fail(": could not set minor operating mode ", true);
    }
    if (wl->perform_window_level(screen, screen, cells, images, cell) != 0)
        return fail(": could not perform window level adjustments", true);
    capture_for(cell);
    // The capture is already taken here; on failure the mode change in end_failed_start runs
    // reset_mode, which releases it.
    if (mode == WINDOW_LEVEL_SCOUT_MODE && controller->get_study_ref_from_image(image, study_ref) != 0)
        return fail(": couldn't grab study ref from qdz image ", true);
    return 0;
}

// False has two meanings: no adjustment is running, which is silent, or the cell is unknown, which
// is logged. Both callers treat the event as handled either way.
bool window_level_dialog_class::drag_cell(const char* name, int32_t cell, int32_t& screen, widget_image_ref& found) {
    if (!in_drag(operating_mode)) return false;
    if (get_any_widget_image_by_uid(cell, screen, found) == 0) return true;
    norva_log_error() << name << ": could not get widget image by uid " << cell << norva_log_eol;
    return false;
}

// Passes a move to the window level object during a drag. It returns 0 only when the point beneath
// a glass can't be worked out, otherwise 1.
int window_level_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "window_level_dialog_class::image_mouse_move";
    int32_t screen = -1;
    widget_image_ref found;
    if (!drag_cell(name, cell, screen, found)) return 1;
    if (found->is_at_least_50()) {
        // A move in a glass levels through the cell beneath it.
        auto* controller = dynamic_cast<interface_controller_class*>(the_image_controller());
        int32_t under = -1;
        // x and y are replaced by the point within the cell underneath, so they match the cell
        // that found refers to after the next lookup.
        if (!controller || controller->get_underneath_widget_coordinates(x, y, cell, x, y, under) != 0) {
            norva_log_error() << name << ": could not get_underneath_widget_coordinates" << norva_log_eol;
            return 0;
        }
        if (get_any_widget_image_by_uid(under, screen, found) != 0) {
            norva_log_error() << name << ": could not get widget image by uid " << under << norva_log_eol;
            return 1;
        }
    }
    window_level_interface_class* wl = interface_object();
    if (!wl || wl->process_window_level_mouse_move_event(screen, x, y, found) != 0)
        norva_log_error() << name << ": could not process window level mouse move event" << norva_log_eol;
    return 1;
}

// Steps the fine level during a drag and shows the cursor for it, leaving the mode and the pending
// changes in place.
int window_level_dialog_class::image_middle_up(int32_t x, int32_t y, int32_t cell) {
    static const char name[] = "window_level_dialog_class::image_middle_up";
    int32_t screen = -1;
    widget_image_ref found;
    if (!drag_cell(name, cell, screen, found)) return 1;
    // Runs 0, 1, 2, 3 and back to 0: at 3 the sum 4 is past the limit, so the level wraps.
    fine_step_level = fine_step_level + 1 > 3 ? 0 : fine_step_level + 1;
    image_controller_class* controller = the_image_controller();
    int32_t scope = 0;
    if (!controller || controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": Unable to get global scope" << norva_log_eol;
        return 1;
    }
    // The array holds eight cursors, enough for scopes 0 and 1. Scope 2 would index from 8, past
    // the end, so other scopes keep the cursor they have.
    if ((scope == 0 || scope == 1) && cursors[scope * 4 + fine_step_level])
        port::win::SetCursor(cursors[scope * 4 + fine_step_level]);
    window_level_interface_class* wl = interface_object();
    if (!wl || wl->toggle_window_level_fine_mode(screen, x, y, found, fine_step_level) != 0)
        norva_log_error() << name << ": could not toggle window level fine mode" << norva_log_eol;
    return 1;
}

// During a drag this cancels and returns to WINDOW_LEVEL_MODE, ready for another click; outside a
// drag it leaves the tool for the base mode.
int window_level_dialog_class::image_right_up(int32_t, int32_t, int32_t) {
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    if (in_drag(operating_mode)) {
        fine_step_level = 0;
        // Cleared before the mode change because reset_mode hands this value to the cancel of a
        // glass or scout adjustment.
        restore_pointer = 0;
        controller->set_current_operating_mode(WINDOW_LEVEL_MODE);
    } else {
        controller->restore_base_operating_mode();
    }
    send_end_of_drag();
    send_message_words(window_level_ended_message, {0});
    enable_toolbars(1);
    port::win::ReleaseCapture();
    return 1;
}

// Drops a running adjustment and what it holds. It goes by operating_mode, so mode_change must
// call it before storing the new mode; with the new mode already stored, the cancel and the end of
// the undo action would be skipped.
int window_level_dialog_class::reset_mode() {
    static const char name[] = "window_level_dialog_class::reset_mode";
    study_ref = 0;
    window_level_interface_class* wl = interface_object();
    if (operating_mode == WINDOW_LEVEL_DRAG_MODE) {
        if (!wl || wl->cancel_window_level_changes(1) != 0)
            norva_log_error() << name << ": could not cancel window level changes continuing..." << norva_log_eol;
    } else if (operating_mode == WINDOW_LEVEL_GLASS_MODE || operating_mode == WINDOW_LEVEL_SCOUT_MODE) {
        if (!wl || wl->cancel_window_level_changes(restore_pointer) != 0)
            norva_log_error() << name << ": could not cancel window level changes continuing..." << norva_log_eol;
        // Pairs with the begin_action in start_single_cell. The regular drag opens no action
        // there, so its branch ends none.
        if (undo_redo_controller_class* undo = the_undo_controller()) undo->end_action();
    }
    if (in_drag(operating_mode)) {
        send_end_of_drag();
        enable_toolbars(1);
    }
    port::win::ReleaseCapture();
    return 0;
}

// Brings the tool's state in line with the controller's new base and current mode. The current
// mode is tested first, so a drag counts as active whatever the base is.
int window_level_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t, int32_t old_current) {
    const int32_t b = new_base, c = new_current, o = old_current;
    if (in_drag(c)) {
        // Only a move from one drag mode to a different one drops the old adjustment; being told
        // of the same mode again leaves it running.
        if (in_drag(o) && o != c) reset_mode();
        operating_mode = c;
        active = 1;
    } else if (c == WINDOW_LEVEL_MODE) {
        reset_mode();
        operating_mode = WINDOW_LEVEL_MODE;
        active = 1;
        // The stored scope is applied only when window level is the base mode too, not when it
        // runs on top of another tool.
        if (b != WINDOW_LEVEL_MODE) return 1;
        // Back to window level: the scope the user keeps for the selected
        // study's modality and body part.
        image_controller_class* controller = the_image_controller();
        study_tree_ref study;
        if (!controller || controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study)
            return 1;
        norva_string_class modality(study->get_modality()), body_part(study->get_study_body_part());
        // The settings are looked up with at most 16 characters of modality and 32 of body part.
        modality.truncate(16);
        body_part.truncate(32);
        int32_t scope = 0;
        // When the lookup fails the global scope is left alone, even though scope then may hold
        // the series default.
        if (get_window_level_scope(current_user_name().text(), modality, body_part, scope) == 0 &&
            controller->set_global_scope(scope) != 0)
            norva_log_error() << "window_level_dialog_class::mode_change" << ":  could not set scope to series"
                              << norva_log_eol;
    } else if (b == WINDOW_LEVEL_MODE) {
        // Another mode now runs on top of window level: the adjustment is dropped and the tool
        // turns inactive, but operating_mode stays ready for the return.
        reset_mode();
        operating_mode = WINDOW_LEVEL_MODE;
        active = 0;
    } else {
        if (in_drag(o)) reset_mode();
        active = 0;
    }
    return 1;
}

// Ends a running adjustment without accepting it when the patient, study or layout is about to
// change. Outside a drag, or while the tool is inactive, the current mode is left as it is.
int window_level_dialog_class::abandon_adjustment() {
    image_controller_class* controller = the_image_controller();
    if (active == 1 && controller && in_drag(controller->get_current_operating_mode()))
        controller->restore_base_operating_mode();
    return 1;
}

// Like abandon_adjustment but without the test of active: the controller being in a drag mode is
// enough to go back to the base mode.
int window_level_dialog_class::on_study_removed() {
    image_controller_class* controller = the_image_controller();
    if (controller && in_drag(controller->get_current_operating_mode())) controller->restore_base_operating_mode();
    return 1;
}
