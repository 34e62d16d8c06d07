/*
 * Carries out undo, redo and the study resets, and keeps the two history buttons matching what the
 * history can still do. A button press enters through start_mode, which acts at once or, for undo
 * by click, makes the mode current so that later clicks call OnUndo and OnRedo in turn. A reset
 * gathers the images of the selected study, changes them inside one begin_action and end_action
 * pair, then redisplays. Drawing goes through a replaceable set of hooks, and messages are sent
 * around each step so that other tools can follow.
 */
#include "tools/modes/undo_redo_dialog.h"

#include <chrono>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "display/engine/screen_format_engine.h"
#include "shell/seam/message_router.h"
#include "study/image_undo.h"
#include "tools/markup/display_markup.h"
#include "tools/markup/geometry_base.h"
#include "tools/modes/magnify_controller.h"
#include "tools/modes/window_level_base.h"

namespace {

// Gives the hooks a failure code when there is no engine, so their callers handle that case like a
// redisplay that failed.
int engine_missing(const char* what) {
    norva_log_error() << what << ": no screen format engine" << norva_log_eol;
    return -1;
}

// Each lambda looks the engine up when it is called, so the hooks may be built before the engine
// exists and hold no pointer to it.
undo_redo_display_hooks engine_hooks() {
    undo_redo_display_hooks h;
    h.display_all_studies = [] {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->display_all_studies() : engine_missing("SFEC::display_all_studies");
    };
    h.redisplay_widget_study = [](const widget_study_ref& study) {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->redisplay_widget_study(study, 0) : engine_missing("SFEC::redisplay_widget_study");
    };
    h.automate_redisplay_of_all_studies = [] {
        screen_format_engine_controller_class* e = the_screen_format_engine();
        return e ? e->automate_redisplay_of_all_studies() : engine_missing("SFEC::automate_redisplay_of_all_studies");
    };
    return h;
}

int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Without a router this does nothing and returns 0, so undo and redo still run when nobody can be
// told.
int send_bare(uint32_t message) {
    message_router_class* router = get_message_router();
    return router ? router->send_message(message, nullptr, 0) : 0;
}

// A reset is asked for with the mode of its button; "reset all" (52) takes
// every step.
bool takes(int32_t asked, int32_t step) { return asked == RESET_ALL_MODE || asked == step; }

}  // namespace

undo_redo_display_hooks& get_undo_redo_display_hooks() {
    static undo_redo_display_hooks hooks = engine_hooks();
    return hooks;
}

// Assigns into the same static object, so references taken earlier see the restored hooks.
void reset_undo_redo_display_hooks() { get_undo_redo_display_hooks() = engine_hooks(); }

undo_redo_dialog_class::undo_redo_dialog_class() {
    // These messages leave the history alone and only bring the buttons up to date; the second
    // group below drops the history first.
    for (uint32_t m : {patient_change_end_message, refresh_buttons_message, update_save_state_message,
                       wizard_run_ended_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return on_study_changed(); });
    for (uint32_t m : {new_patient_message, study_position_change_start_message, new_study_message,
                       cleanup_for_exit_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return on_history_cleared(); });
}

int undo_redo_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "undo_redo_dialog_class::start_mode";
    switch (mode) {
        case UNDO_MODE:
            // OnUndo and OnRedo do not touch the buttons themselves, so the refresh has to follow
            // here, also when no step was taken.
            OnUndo();
            update_undo_redo_buttons();
            return 0;
        case REDO_MODE:
            OnRedo();
            update_undo_redo_buttons();
            return 0;
        case UNDO_BY_CLICK_MODE: {
            image_controller_class* controller = the_image_controller();
            // The controller must accept the mode first: if it refuses, operating_mode and
            // click_toggle keep their values.
            if (!controller || controller->set_current_operating_mode(UNDO_BY_CLICK_MODE) != 0) {
                norva_log_error() << name << ": Unable to switch to controller mode" << norva_log_eol;
                return -1;
            }
            operating_mode = UNDO_BY_CLICK_MODE;
            // Each entry into the mode starts with an undo, wherever the last use of it stopped.
            click_toggle = 0;
            return 0;
        }
        case RESET_WINDOW_LEVEL_MODE:
        case RESET_ALL_MODE:
        case RESET_GEOMETRY_MODE:
        case RESET_MARKUP_MODE:
        case RESET_MAGNIFY_MODE:
        case RESET_PALETTE_MODE:
            return reset_study(mode);
        default:
            return 0;
    }
}

// Resets the parts that the mode takes, in a fixed order with geometry first, because its success
// decides whether magnification still needs work. A part that fails is logged and the rest go on,
// so 0 means the reset ran, not that each part succeeded.
int undo_redo_dialog_class::reset_study(int32_t mode) {
    static const char name[] = "undo_redo_dialog_class::start_mode";
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    widget_study_ref study_cell;
    // Both forms of the selected study are needed: the tree gives the images to reset, the cell is
    // what gets redisplayed.
    if (!controller || controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study ||
        controller->get_currently_selected_study(screen_number, study_cell) != 0 || !study_cell)
        return -1;
    const int32_t study_ref = static_cast<int32_t>(study->get_study_ref());
    send_message_words(undo_start_message, {study_ref});
    series_image_list images;
    study->gather_all_images(images);
    if (images.empty()) return -1;

    undo_redo_controller_class* undo = the_undo_controller();
    // Opens the action that makes the whole reset one undo step. No return may be put between here
    // and end_action, or the action would stay open.
    if (undo) undo->begin_action();
    // The geometry reset drops the images' displayables and the
    // magnification reset changes them: undone, both come back.
    if (takes(mode, RESET_GEOMETRY_MODE) || takes(mode, RESET_MAGNIFY_MODE))
        for (const image_tree_ref& image : images)
            if (image) study_record_undo_entry(new displayables_undo_entry(*image), 0);
    bool views_dropped = false;
    if (takes(mode, RESET_GEOMETRY_MODE)) {
        geometry_base_class* geometry = the_geometry_base();
        if (!geometry || geometry->perform_geometry_reset(images) != 0)
            norva_log_error() << name << ": could not reset geometry" << norva_log_eol;
        else
            views_dropped = true;
    }
    if (takes(mode, RESET_WINDOW_LEVEL_MODE)) {
        // The images go into the reset list, not the lists of a window level drag, so those keep
        // their contents. It is emptied again at once so that it does not hold on to the study's
        // images.
        if (window_level_base_class* wl = the_window_level()) {
            wl->set_reset_image_list(images);
            wl->reset_window_level_of_list();
            wl->clear_reset_image_list();
        } else {
            norva_log_error() << name << ": no window level to reset" << norva_log_eol;
        }
    }
    if (takes(mode, RESET_MARKUP_MODE)) {
        display_markup_class* markup = the_display_markup().get();
        if (!markup || markup->perform_markup_reset(images) != 0)
            norva_log_error() << name << ": could not reset markup" << norva_log_eol;
    }
    // After the geometry reset no image keeps a view, magnified or not:
    // the new ones are made at rest.
    if (takes(mode, RESET_MAGNIFY_MODE) && !views_dropped) {
        widget_list cells;
        if (controller->gather_all_screen_images_in_study(study, cells) == 0)
            if (magnify_controller_class* magnify = the_magnify_controller())
                magnify->perform_magnify_reset(screen_number, cells, images);
    }
    if (takes(mode, RESET_PALETTE_MODE))
        for (const image_tree_ref& image : images)
            if (image) image->set_palette(0);
    // Tab stop, sharpening and histogram equalization have no mode of their own here; only mode 52
    // resets them. The tab stop goes back to its stored value, the other two to none.
    if (mode == RESET_ALL_MODE)
        for (const image_tree_ref& image : images) {
            if (!image) continue;
            image->set_tabstop(image->get_stored_tabstop());
            image->set_sharpen_level(0);
            image->set_histogram_equalization(norva_ref_ptr<histogram_class>());
        }
    // Closed before the redisplay, so that only the reset itself falls inside the undo step.
    if (undo) undo->end_action();

    const undo_redo_display_hooks& hooks = get_undo_redo_display_hooks();
    // An empty hook is tested first because calling an empty std::function throws. A failed
    // redisplay is only logged: the images are already reset.
    if (!hooks.redisplay_widget_study || hooks.redisplay_widget_study(study_cell) != 0)
        norva_log_error() << name << ": redisplay failed " << norva_log_eol;
    send_message_words(study_reset_message, {study_ref});
    if (!hooks.automate_redisplay_of_all_studies || hooks.automate_redisplay_of_all_studies() != 0)
        norva_log_error() << name << ": refresh extended screen failed " << norva_log_eol;
    update_undo_redo_buttons();
    return 0;
}

// Announces the undo, takes one step and redraws only if the history reports that a step was done.
// With nothing to undo, undo_message has gone out but undo_done_message does not follow, so a
// listener must not count on the pair.
void undo_redo_dialog_class::OnUndo() {
    static const char name[] = "undo_redo_dialog_class::OnUndo";
    auto timer = std::chrono::steady_clock::now();
    send_bare(undo_message);
    undo_redo_controller_class* undo = the_undo_controller();
    if (undo) undo->undo();
    norva_log_debug() << name << ": TIME TO UNDO " << elapsed_ms(timer) << norva_log_eol;
    // Restarted so that the second log line times the redraw alone.
    timer = std::chrono::steady_clock::now();
    if (!undo || undo->last_step_done() != 1) return;
    const undo_redo_display_hooks& hooks = get_undo_redo_display_hooks();
    if (!hooks.display_all_studies || hooks.display_all_studies() != 0)
        norva_log_error() << name << ": could not display all studies " << norva_log_eol;
    norva_log_debug() << name << ": TIME TO REFRESH SCREEN (UNDO) " << elapsed_ms(timer) << norva_log_eol;
    send_bare(undo_done_message);
}

// Mirrors OnUndo with the redo step and its two messages; here too the redraw and
// redo_done_message depend on a step having been done.
void undo_redo_dialog_class::OnRedo() {
    static const char name[] = "undo_rdo_dialog_class::OnRedo";
    auto timer = std::chrono::steady_clock::now();
    send_bare(redo_message);
    undo_redo_controller_class* undo = the_undo_controller();
    if (undo) undo->redo();
    norva_log_debug() << name << ": TIME TO REDO " << elapsed_ms(timer) << norva_log_eol;
    if (!undo || undo->last_step_done() != 1) return;
    const undo_redo_display_hooks& hooks = get_undo_redo_display_hooks();
    if (!hooks.display_all_studies || hooks.display_all_studies() != 0)
        norva_log_error() << name << ": could not display all studies " << norva_log_eol;
    send_bare(redo_done_message);
}

int undo_redo_dialog_class::update_undo_redo_buttons() {
    undo_redo_controller_class* undo = the_undo_controller();
    image_controller_class* controller = the_image_controller();
    // Without a history both states are 0, so both buttons go disabled. After one action and no
    // undo the rows would be 2180 with 1 and 2181 with 0.
    const int32_t states[2][2] = {{UNDO_FEATURE, undo ? undo->can_undo() : 0},
                                  {REDO_FEATURE, undo ? undo->can_redo() : 0}};
    for (const auto& row : states) {
        if (!controller) continue;
        controller->enable_feature_button(row[0], row[1]);
        // The state alone, unmirrored: a wizard being recorded takes no step
        // of the history's bookkeeping.
        controller->image_controller_class::set_state(row[0], row[1]);
    }
    return 1;
}

int undo_redo_dialog_class::on_study_changed() { return update_undo_redo_buttons(); }

int undo_redo_dialog_class::on_history_cleared() {
    // The history goes first: the button refresh asks it what is possible and must find it empty.
    if (undo_redo_controller_class* undo = the_undo_controller()) undo->clear_history();
    return update_undo_redo_buttons();
}

int undo_redo_dialog_class::image_left_up(int32_t, int32_t, int32_t) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_operating_mode() != UNDO_BY_CLICK_MODE) return 1;
    undo_redo_controller_class* undo = the_undo_controller();
    // The toggle flips whether or not a step was possible. With nothing to undo, the first click
    // changes nothing and the second tries a redo.
    if (click_toggle == 0) {
        if (undo && undo->can_undo() == 1) OnUndo();
        click_toggle = 1;
    } else {
        if (undo && undo->can_redo() == 1) OnRedo();
        click_toggle = 0;
    }
    return 1;
}

int undo_redo_dialog_class::image_right_up(int32_t, int32_t, int32_t) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_operating_mode() != UNDO_BY_CLICK_MODE) return 1;
    if (controller->restore_base_operating_mode() != 0)
        norva_log_error() << "controller_mode_dialog_class::image_right_up"
                          << ": Unable to switch to reset to base operating mode" << norva_log_eol;
    // Marks the click as used, so that the click that leaves the mode is not also taken as an
    // ordinary right click.
    if (message_router_class* router = get_message_router()) router->set_message_consumed(image_right_up_message);
    return 1;
}
