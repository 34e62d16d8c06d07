/*
 * Carries the mouse events, display changes and mode changes of the markup tools to the one markup
 * engine. A left release is resolved to a cell, checked for an image that can be marked and passed
 * to perform_markup_select; the global scope then decides whether the caption is copied to the
 * series or study before the save notice goes out. The editable layer adds an edit flag: while it
 * is 1, a left release completes an edit instead of a select, and a move with the button held
 * shifts the caption. The unfinished work itself lives in the engine, so cancelling and resetting
 * go through it.
 */
#include "tools/markup_modes/markup_base_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/widgets/widget_study.h"
#include "port/afx/app.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/mode_table.h"
#include "shell/seam/write_rights.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/zoom_dialog.h"

// --- shared steps -----------------------------------------------------------------------------

display_markup_class* markup_base_dialog_class::markup() { return the_display_markup().get(); }

// Drops the cell index that find_verified_cell also yields, as the handlers need only the screen
// and the cell.
int markup_base_dialog_class::locate(const char* name, int32_t uid, int32_t& screen, widget_image_ref& cell) {
    int32_t index = 0;
    return find_verified_cell(name, uid, screen, index, cell);
}

norva_string_class markup_base_dialog_class::user_id() {
    image_controller_class* controller = the_image_controller();
    return controller ? controller->get_user_id() : norva_string_class();
}

// Called at the mode's start and again from several button handlers, so that the engine works
// under the id the controller holds at that moment.
void markup_base_dialog_class::give_user_id() {
    if (display_markup_class* e = markup()) e->set_user_id(user_id());
}

// The magnification is looked up by the base screen, not by the screen that was clicked. The base
// is handed back too, because image_left_up needs it for the save notice. On -1 the outputs are
// not to be used.
int markup_base_dialog_class::slot_magnification(const char* name, int32_t screen, const widget_image_ref& cell,
                                                 int32_t& base, float& magnification) {
    image_controller_class* controller = the_image_controller();
    int32_t offset = 0;
    if (!controller || controller->get_base_screen_for_screen(screen, base, offset) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    magnify_controller_class* magnify = the_magnify_controller();
    if (!magnify || magnify->get_magnification_level_value(base, cell, magnification) != 0) {
        norva_log_error() << name << ": could not get widget's mag level " << norva_log_eol;
        return -1;
    }
    return 0;
}

int markup_base_dialog_class::screen_format(const char* name, int32_t screen, int32_t& format) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_screen_format(screen, format) != 0) {
        norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
        return -1;
    }
    return 0;
}

// 1 only when the cell shows an image that has a displayable for the cell's own format. The tests
// run from left to right, so a null cell ends the chain before it is used. Nothing is logged, as
// an empty cell is an ordinary case.
int markup_base_dialog_class::has_displayable(const widget_image_ref& cell) {
    image_tree_ref image;
    int32_t format = 0;
    if (!cell || cell->has_no_image() || cell->get_image_shown() == 0 || cell->get_associated_image(image) != 0 ||
        !image ||
        cell->get_image_widget_screen_format(format) != 0)
        return 0;
    norva_ref_ptr<displayable_image_class> shown;
    return image->get_displayable_by_screen_format(shown, format) == 0 && shown ? 1 : 0;
}

// Three answers: 1 allowed, 0 not allowed, -1 when the study cannot be found. A caller that tests
// only for non-zero would take -1 for a permission.
int markup_base_dialog_class::may_touch_others(const char* name, const widget_image_ref& cell) {
    widget_study_ref study_cell;
    if (!cell || cell->get_widget_study_grandparent(study_cell) != 0 || !study_cell) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (study_cell->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name << ": could not get study widget's associated study" << norva_log_eol;
        return -1;
    }
    // The right is the write right over others' markup (granted, never open
    // to all as a mode without a button would be), read without the write's
    // refusal line: most users lack it and every click asks.
    study_access_view_class view(*study);
    const char* feature = write_right_feature(WRITE_RIGHT_OTHERS_MARKUP);
    int32_t word = 0;
    // A feature that is missing or cannot be read counts as not granted.
    if (!feature || access_control_base_class::read_feature_word(feature, &word) != 0) return 0;
    // The word holds a bit for each study status, and only the bit of this study's status counts.
    // With a status bit of 4, a word of 6 grants the right (6 & 4 is 4) and a word of 3 does not
    // (3 & 4 is 0).
    return (word & access_control_base_class::status_bit(view.study_status())) != 0 ? 1 : 0;
}

// A failed read looks the same as hidden markup, 0. start_mode reads the state itself because it
// has to tell the two apart.
int32_t markup_base_dialog_class::markup_shown(int32_t screen) {
    image_controller_class* controller = the_image_controller();
    int32_t value = 0;
    if (!controller || controller->get_state(STATE_MARKUP_SHOWN, screen, &value) != 0) return 0;
    return value;
}

// The study is the one selected on the given screen, not one taken from a cell. The notice carries
// its reference and the change kind; on -1 none was sent.
int markup_base_dialog_class::send_save_notice(const char* name, int32_t screen) {
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen, study) != 0 || !study) {
        norva_log_error() << name << ": could not get_currently_selected_study" << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study->get_study_ref()),
                                                   MARKUP_SAVE_CHANGE_KIND});
    return 0;
}

// --- the base mode ----------------------------------------------------------------------------

markup_base_dialog_class::markup_base_dialog_class() {
    // The handlers capture this, so they may run only while the dialog exists. Patient, study and
    // position changes share one reaction: the unfinished markup is dropped before the display
    // changes under it.
    for (uint32_t message : {new_patient_message, new_study_message, study_position_change_start_message})
        add_message_handler(message, [this](shell_word*, int) -> port::win::LRESULT { return OnDisplayChangeStart(); });
    add_message_handler(format_change_start_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnFormatChangeStart(); });
}

// The result of reset_mode is not passed on: a failed cancel is logged there, and the reply is 1
// either way.
int markup_base_dialog_class::OnDisplayChangeStart() {
    reset_mode();
    return 1;
}

int markup_base_dialog_class::OnFormatChangeStart() {
    reset_mode();
    return 1;
}

// The started notice goes out last, so a step that fails returns -1 without having suspended the
// image tracking. The steps done before it are not taken back.
int markup_base_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "markup_base_dialog_class::start_mode";
    if (controller_mode_dialog_class::start_mode(mode) != 0) {
        norva_log_debug() << name << ":  controller_mode_dialog_class::start_mode() failed." << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    // A series or study scope left from an earlier tool would make image_left_up copy the very
    // first caption to all those images.
    if (controller->set_global_scope(GLOBAL_SCOPE_IMAGE) != 0) {
        norva_log_error() << name << ":  could not set scope to image" << norva_log_eol;
        return -1;
    }
    give_user_id();
    // Only the screens that hid markup are shown again: a refresh of every
    // screen would fetch and redraw them all at each tool start.
    for (int32_t screen = 0; screen < get_display_station().screen_count(); ++screen) {
        int32_t shown = 0;
        // A failed read ends the start here, since it must not pass for hidden markup.
        if (controller->get_state(STATE_MARKUP_SHOWN, screen, &shown) != 0) {
            norva_log_error() << name << ": could not get markup toggle state" << norva_log_eol;
            return -1;
        }
        if (shown != 0) continue;
        // Set before the refresh, so that the redraw already finds the markup switched on.
        if (controller->set_state(STATE_MARKUP_SHOWN, screen, 1) != 0) {
            norva_log_error() << name << ": could not set markup toggle state" << norva_log_eol;
            return -1;
        }
        if (controller->refresh_widget_images_for_entire_study(screen) != 0) {
            norva_log_error() << name << ": could not refresh screen" << norva_log_eol;
            return -1;
        }
    }
    notify_mode_started();
    return 0;
}

// The resume notice goes out before the base stops, so the tracking suspended at the start comes
// back even when the base reports a failure.
int markup_base_dialog_class::stop_mode() {
    notify_mode_stopped();
    return controller_mode_dialog_class::stop_mode();
}

// Markup in progress is cancelled; otherwise only the engine's working state is cleared. Having no
// engine is no failure and gives 0, while a cancel that fails gives 1, not -1.
int markup_base_dialog_class::reset_mode() {
    display_markup_class* e = markup();
    if (!e) return 0;
    if (e->is_markup_in_progress()) {
        if (e->cancel_markup() != 0) {
            norva_log_error() << "markup_base_dialog_class::reset_mode" << ": could not cancel display markup"
                              << norva_log_eol;
            return 1;
        }
        return 0;
    }
    e->clear_working_state();
    return 0;
}

// Since start_mode narrowed the scope to the image, a change to a mode that does not work at image
// scope has the scope applied anew. A change that stays in operating_mode leaves it alone. The
// result is 1, or -1 when applying the scope failed.
int markup_base_dialog_class::mode_change(int32_t new_base, int32_t new_current, int32_t old_base,
                                          int32_t old_current) {
    static const char name[] = "markup_base_dialog_class::mode_change";
    int result = 1;
    if (!is_image_scope_mode(new_current) && new_current != operating_mode &&
        apply_window_level_scope(name, screen_number) != 0)
        result = -1;
    // Even when the scope could not be read the tool lets go of the mouse:
    // two modes taking the clicks would be worse than a kept scope.
    controller_mode_dialog_class::mode_change(new_base, new_current, old_base, old_current);
    return result;
}

// Returns 0 when the image cannot be marked and -1 when a needed value is missing or the select
// fails. It returns 1 when the click is dealt with, which includes a cell that was not found and a
// failure after the select, when the caption may already be drawn.
int markup_base_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_base_dialog_class::image_left_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 1;
    give_user_id();
    image_tree_ref image;
    if (cell->get_associated_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        return -1;
    }
    // Here 0 is the refusal. This check and the next are ordinary cases for a user clicking
    // around, hence the debug lines instead of errors.
    if (proceed_if_smooth_rotated(image) == 0) {
        norva_log_debug() << name << ": markup disallowed on smooth rotated images" << norva_log_eol;
        return 0;
    }
    if (!has_displayable(cell)) {
        norva_log_debug() << name << ": no displayable. Return." << norva_log_eol;
        return 0;
    }
    int32_t base = 0, format = 0;
    float magnification = 0;
    if (slot_magnification(name, screen, cell, base, magnification) != 0) return -1;
    if (screen_format(name, screen, format) != 0) return -1;
    // Only -1 counts as a failure; any other result goes on to the scope step.
    if (perform_markup_select(screen, x, y, cell, format, magnification) == -1) {
        norva_log_error() << name << ": could not perform markup select" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    int32_t scope = 0;
    if (controller->get_global_scope(&scope) != 0) {
        norva_log_error() << name << ": could not get global scope" << norva_log_eol;
        return 1;
    }
    // Reached after each select, also one that merely sets a point of an unfinished caption;
    // apply_caption sorts those out.
    if (scope == GLOBAL_SCOPE_SERIES && apply_current_caption_to_series(screen, format, cell) == -1) {
        norva_log_error() << name << ": could not apply current caption to series" << norva_log_eol;
        return 1;
    }
    if (scope == GLOBAL_SCOPE_STUDY && apply_current_caption_to_study(screen, format, cell) == -1) {
        norva_log_error() << name << ": could not apply current caption to study" << norva_log_eol;
        return 1;
    }
    // Takes the base screen that slot_magnification found, not the screen of the click.
    update_save(base);
    norva_log_info() << name << ": select of mode " << operating_mode << " done on cell " << uid << " in scope "
                     << scope << norva_log_eol;
    return 1;
}

// Sorts out the moves that have nothing to follow before the engine is asked to draw. Those are
// frequent, so they end in debug lines and 0. A motion that fails is logged as an error but still
// gives 1.
int markup_base_dialog_class::image_mouse_move(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_base_dialog_class::image_mouse_move";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 1;
    display_markup_class* e = markup();
    if (!e) return 0;
    // While the handles are shown the markup belongs to one cell, and a move over another cell
    // must not drag it there.
    if (e->get_squares_drawn() == 1) {
        widget_image_ref selected;
        if (e->get_selected_widget_image(selected) != 0 || !selected) {
            norva_log_debug() << name << ": selected widget image not set, exiting routine gracefully"
                              << norva_log_eol;
            return 0;
        }
        // Compares the widget objects themselves; two references to the same cell hold the same
        // pointer.
        if (selected.get() != cell.get()) {
            norva_log_debug() << name
                              << ": current widget image different than selected widget image, exiting routine "
                                 "gracefully"
                              << norva_log_eol;
            return 0;
        }
    }
    // When the motion may not go on, the unfinished markup is cancelled instead of being left open
    // on a cell that can no longer follow it.
    if (may_continue_motion(cell) == 0) {
        norva_log_debug() << name << ": can't proceed since displayable not set" << norva_log_eol;
        e->cancel_markup();
        return 0;
    }
    int32_t format = 0;
    if (screen_format(name, screen, format) != 0) return -1;
    // Moves with no drawing begun and no handles shown end here.
    if (is_action_in_progress() != 1) {
        norva_log_debug() << name << ": No action in progress. Exit" << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": Action in progress. Continue." << norva_log_eol;
    if (perform_markup_motion(screen, x, y, cell) == -1)
        norva_log_error() << name << ": could not perform markup motion" << norva_log_eol;
    return 1;
}

// Cancels and then leaves the tool. The cancel comes first, so that the next mode does not inherit
// a half-drawn caption; if it fails, the tool stays active. The result is 1 in each case.
int markup_base_dialog_class::image_right_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_base_dialog_class::image_right_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 1;
    give_user_id();
    if (display_markup_class* e = markup())
        if (e->cancel_markup() == -1) {
            norva_log_error() << name << ": could not cancel while in progress" << norva_log_eol;
            return 1;
        }
    image_controller_class* controller = the_image_controller();
    if (controller->restore_previous_mode() == -1)
        norva_log_error() << name << ": could not reset to base operating mode" << norva_log_eol;
    return 1;
}

// Unlike the right button, this cancels a caption being drawn but stays in the tool.
int markup_base_dialog_class::image_middle_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "markup_base_dialog_class::image_middle_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return 1;
    display_markup_class* e = markup();
    if (e && e->is_drawing_in_progress()) {
        if (e->cancel_markup() == -1)
            norva_log_error() << name << ": could not cancel while in progress" << norva_log_eol;
    } else {
        int32_t format = 0;
        screen_format(name, screen, format);
    }
    return 1;
}

// 1 to go on, 0 to refuse. A null image gives 1, so the caller must test for it separately, as
// image_left_up does.
int markup_base_dialog_class::proceed_if_smooth_rotated(const image_tree_ref& image) {
    if (image && image->is_smooth_rotated()) {
        norva_log_debug() << "markup_base_dialog_class::proceed_if_smooth_rotated" << ": image is smooth rotated"
                          << norva_log_eol;
        return 0;
    }
    return 1;
}

// Shown handles count as an action too, so that moves reach perform_markup_motion during an edit.
// The conditional applies to the whole expression, and a missing engine gives 0.
int markup_base_dialog_class::is_action_in_progress() {
    display_markup_class* e = markup();
    return e && (e->is_drawing_in_progress() || e->get_squares_drawn() == 1) ? 1 : 0;
}

namespace {
// The copy of the caption just finished, unless one is still being drawn
// (an angle's first arm counts as one).
int apply_caption(const char* name, int32_t screen, int32_t format, const widget_image_ref& cell, bool study) {
    display_markup_class* e = markup_base_dialog_class::markup();
    // Returning 0 here is no failure: the copy is made at the later release that finishes the
    // caption.
    if (!e || e->is_drawing_in_progress() || e->get_angle_stage() == 1) return 0;
    norva_log_debug() << name << (study ? ": apply caption to entire study" : ": apply caption to entire series")
                      << norva_log_eol;
    image_controller_class* controller = the_image_controller();
    // The engine is passed along as the source of the caption, with the cell it was drawn on.
    const int rc = study ? controller->apply_current_caption_to_study(e, screen, cell, format)
                         : controller->apply_current_caption_to_series(e, screen, cell, format);
    if (rc == -1) {
        norva_log_error() << name
                          << (study ? ": could not apply current caption to study"
                                    : ": could not apply current caption to series")
                          << norva_log_eol;
        return -1;
    }
    return 0;
}
}  // namespace

int markup_base_dialog_class::apply_current_caption_to_series(int32_t screen, int32_t screen_format,
                                                              widget_image_ref cell) {
    return apply_caption("markup_base_dialog_class::apply_current_caption_to_series", screen, screen_format, cell,
                         false);
}

int markup_base_dialog_class::apply_current_caption_to_study(int32_t screen, int32_t screen_format,
                                                             widget_image_ref cell) {
    return apply_caption("markup_base_dialog_class::apply_current_caption_to_study", screen, screen_format, cell,
                         true);
}

int markup_base_dialog_class::update_save(int32_t screen) {
    return send_save_notice("markup_base_dialog_class::update_save", screen);
}

// Undone by notify_mode_stopped, so a mode that started must also be stopped, or the tracking
// stays suspended.
int markup_base_dialog_class::notify_mode_started() {
    send_message_words(image_tracking_suspend_message, {0});
    return 0;
}

int markup_base_dialog_class::notify_mode_stopped() {
    send_message_words(image_tracking_resume_message, {0});
    return 0;
}

// --- the editable mode ------------------------------------------------------------------------

int markup_editable_dialog_class::image_left_down(int32_t, int32_t, int32_t uid) {
    give_user_id();
    display_markup_class* e = markup();
    // The engine's own member: its getter logs a missing image as an error.
    if (e && e->selected_image) {
        // The handles are taken off the screen for any press, before it is known which cell it
        // fell on; complete_edit draws them again at the release if the edit goes on.
        e->draw_all_squares(0, norva_string_class(), 0);
        widget_image_ref selected;
        // A press on another cell ends the edit. The captions are refreshed before the working
        // state is cleared, because the refresh works on the selected image.
        if (e->get_selected_widget_image(selected) == 0 && selected && selected->get_uid() != uid) {
            set_edit_flag(0);
            e->refresh_selected_image_captions(1);
            e->clear_working_state();
        }
    }
    // Read by perform_markup_motion to tell a drag from a plain move; image_left_up sets it back
    // to 0.
    left_button_down = 1;
    return 0;
}

// A drag during an edit moves the caption, and everything else goes to the drawing motion. Both
// paths return 0, so a failed edit motion is logged here and not a second time by
// image_mouse_move.
int markup_editable_dialog_class::perform_markup_motion(int32_t screen, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "markup_editable_dialog_class::perform_markup_motion";
    display_markup_class* e = markup();
    if (left_button_down == 1 && get_edit_flag() == 1 && e) {
        // Taken away before the caption moves, as handles left at the old place would no longer
        // fit it.
        e->draw_all_squares(0, norva_string_class(), 1);
        norva_log_debug() << name << ": edit motion at " << x << ", " << y << norva_log_eol;
        if (e->perform_edit_motion(x, y, cell, 1, norva_string_class()) != 0)
            norva_log_error() << name << ": could not perform edit motion" << norva_log_eol;
        return 0;
    }
    perform_drawing_motion(screen, x, y, cell);
    return 0;
}

// Finishes an edit at the button's release: the cell's magnification and format are fetched and
// given to the engine, then the handles are drawn, and only then is the edit completed. A failure
// stops at its step with -1 and does not undo the earlier ones.
int markup_editable_dialog_class::complete_edit(const char* name, int32_t x, int32_t y, int32_t uid) {
    int32_t screen = 0, base = 0, format = 0;
    widget_image_ref cell;
    float magnification = 0;
    display_markup_class* e = markup();
    if (!e || locate(name, uid, screen, cell) != 0) return -1;
    if (slot_magnification(name, screen, cell, base, magnification) != 0) return -1;
    e->set_magnification(magnification);
    if (screen_format(name, screen, format) != 0) return -1;
    e->create_image_objects(cell, format);
    e->draw_last_caption_squares(1, user_id(), 0);
    (void)x;
    (void)y;
    if (e->perform_edit_completed(cell) != 0) {
        norva_log_error() << name << ": could not perform markup edit completed" << norva_log_eol;
        return -1;
    }
    // Reset only after the edit has been completed; when that fails, the return above leaves the
    // handle as it was.
    e->set_edit_handle(-1);
    if (e->get_image_data(&the_image_controller()->get_image_server()) == -1) {
        norva_log_error() << name << ": could not get image data" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": handles of mode " << operating_mode << " shown on cell " << uid << norva_log_eol;
    return 0;
}

int markup_editable_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_editable_dialog_class::image_left_up";
    // Shows the wait cursor until the function returns, whichever way it does.
    port::afx::CWaitCursor wait;
    // Cleared before anything can fail, so that a later move is not taken for a drag.
    left_button_down = 0;
    if (get_edit_flag() == 0) markup_base_dialog_class::image_left_up(x, y, uid);
    // The flag is read a second time because the select in the base call may have switched editing
    // on. A release that starts with 0 and finds 1 here therefore selects the caption and shows
    // its handles in one go; if it is still 0, there is nothing more to do.
    if (get_edit_flag() != 1) return 0;
    return complete_edit(name, x, y, uid) == 0 ? 0 : -1;
}

// Works in two stages: the first right click during an edit only ends the edit and stays in the
// tool, and the next one, with the flag at 0, goes to the base, which cancels and restores the
// previous mode.
int markup_editable_dialog_class::image_right_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "markup_editable_dialog_class::image_right_up";
    int32_t screen = 0;
    widget_image_ref cell;
    if (locate(name, uid, screen, cell) != 0) return -1;
    give_user_id();
    display_markup_class* e = markup();
    if (get_edit_flag() == 1 && e) {
        // A failed erase returns before the flag is cleared, so the edit stays open and the next
        // right click tries again.
        if (e->draw_all_squares(0, norva_string_class(), 0) == -1) {
            norva_log_error() << name << ": could not erase last caption" << norva_log_eol;
            return -1;
        }
        e->clear_working_state();
        set_edit_flag(0);
        return 0;
    }
    markup_base_dialog_class::image_right_up(x, y, uid);
    return 0;
}

// The handles are erased first, while the engine still has its working state; the base call after
// it cancels or clears that state. A failed erase returns -1 and skips the base. The base's own
// result is not passed on, so a failed cancel still gives 0 here.
int markup_editable_dialog_class::reset_mode() {
    display_markup_class* e = markup();
    if (get_edit_flag() == 1 && e) {
        if (e->draw_all_squares(0, norva_string_class(), 0) == -1) {
            norva_log_error() << "markup_editable_dialog_class::reset_mode" << ": could not draw_all_squares"
                              << norva_log_eol;
            return -1;
        }
        set_edit_flag(0);
    }
    markup_base_dialog_class::reset_mode();
    return 0;
}
