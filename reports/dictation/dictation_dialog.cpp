/*
 * Connects dictation with the screens: toolbar modes, router messages and actions from the context
 * server come in, and the dictation rules are asked to move the study's letter. The first half
 * decides by letter, privilege and access right whether a study may start or finish. The window
 * half announces the event to the context, keeps the dictation button's face in step with the
 * letter, and handles context actions. A changed letter comes back as study_status_change_message,
 * which leads to the redraw, so the start and finish code does not touch the button itself.
 */
#include "reports/dictation/dictation_dialog.h"

#include <chrono>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "base/norva_wide_string.h"
#include "port/gdi/gdi.h"
#include "reports/dictation/dictation_wizard.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/widget_study.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "study/topnode_tree.h"
#include "tools/main_window/main_window_base.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/multibutton.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Gives -1 for a message that arrived without words, so handlers need no test of their own.
int32_t first_word(shell_word* words, int count) { return words && count > 0 ? static_cast<int32_t>(words[0]) : -1; }

// The word is the address of a pointer to the text, not the text's own address. That pointer is a
// local, so receivers must read it before send_message returns.
int send_text(uint32_t message, const char* text) {
    const char* address = text;
    shell_word words[1] = {reinterpret_cast<shell_word>(&address)};
    message_router_class* router = get_message_router();
    return router ? router->send_message(message, words, 1) : 0;
}

// An empty level stands for one that could not be read, and dictation_is_trainee counts it as a
// radiologist. start_mode reads the level itself, because there a failed read has to end the mode.
norva_string_class user_privilege() {
    norva_string_class level;
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile || profile->get_string_setting(level) != 0) level.clear();
    return level;
}

// An empty status gives 0, which none of the start and finish tests accept.
char letter_of(study_tree_class& study) {
    const norva_string_class letter = study.get_status_letter();
    return letter.length() ? letter.text()[0] : 0;
}

// How the dictation button looks for one status letter. Letter and trainee are the key face_of
// searches by.
struct face_row {
    char letter;
    int32_t trainee;  // -1 either
    int32_t bitmap;
    uint32_t text;
    // Shown when the library does not have the text, so the button is not left without a label.
    const char* built_in;
};

// Only 'N' tells trainee from radiologist, because there the button offers an action; the other
// letters look the same to both. Case matters: 't' is a trainee's dictation in progress and 'T' a
// completed one. A letter without a row here makes the redraw fail with -1.
const face_row k_faces[] = {
    {'X', -1, 229, 4394, "*Study conflicts - inconsistent demographics"},
    {'F', -1, 229, 4395, "*Unverified study"},
    {'N', 1, 243, 1609, "*Trainee dictate"},
    {'N', 0, 237, 1608, "*Dictate"},
    {'t', -1, 245, 1595, "*Trainee dictation in progress"},
    {'T', -1, 241, 1596, "*Trainee dictation completed"},
    {'d', -1, 239, 1597, "*Dictation in progress"},
    {'D', -1, 235, 1598, "*Dictation completed"},
    {'r', -1, 233, 1599, "*Interpretation transcribed"},
    {'R', -1, 230, 1600, "*Interpretation approved"},
};

// A text of the library, else the built-in one after a line.
norva_string_class face_text(const char* name, uint32_t id, const char* built_in) {
    // Yields a usable label in either case: a missing text is logged and replaced by the built-in
    // one, where the rules' text_of would return an empty text.
    norva_string_class text;
    if (display_load_string(id, text) != 0) {
        norva_log_error() << name << " : unable to load language resource :" << static_cast<int32_t>(id)
                          << norva_log_eol;
        text = built_in;
    }
    return text;
}

}  // namespace

// ---- the logic half ------------------------------------------------------------------------------

dictation_dialog_class::dictation_dialog_class() {
    // The first word is a study ref here. The handlers hold this object by pointer, so they must
    // not outlive it.
    add_message_handler(study_status_change_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        study_status_change(first_word(w, n));
        return 1;
    });
    // Here the first word is a screen number, not a study ref, so it goes through the lookup of
    // the screen's selected study.
    add_message_handler(selected_study_changed_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        selected_study_status_change(first_word(w, n));
        return 1;
    });
    // These three are handled without reading their words, so each screen's selected study is
    // redrawn.
    for (uint32_t m : {patient_change_end_message, study_change_end_message, refresh_buttons_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT {
            every_screen_status_change();
            return 1;
        });
    // Another station changed a study's status outside dictation: read it
    // again and redraw its button.
    add_message_handler(worklist_status_changed_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        wl_status_changed_signal(first_word(w, n));
        return 1;
    });
    for (uint32_t m : {dictation_started_message, dictation_completed_message, trainee_dictation_started_message,
                       trainee_dictation_completed_message})
        add_message_handler(m, [this](shell_word* w, int n) -> port::win::LRESULT {
            // The second word is the signal's name as a C string. A message with fewer than two
            // words passes null, which the rules treat as an unknown name.
            const char* signal = w && n > 1 ? reinterpret_cast<const char*>(w[1]) : nullptr;
            return handle_dictation_signal(first_word(w, n), signal);
        });
}

// Logs under the caller's name. The object belongs to the controller's companions, so it is
// fetched for each use and not kept.
dictation_base_class* dictation_dialog_class::rules(const char* name) {
    dictation_base_class* r = the_dictation_rules();
    if (!r) norva_log_error() << name << ": no dictation rules" << norva_log_eol;
    return r;
}

int dictation_dialog_class::wl_status_changed_signal(int32_t study_ref) {
    image_controller_class* c = the_image_controller();
    topnode_tree_class* top = c ? dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get()) : nullptr;
    study_tree_ref study;
    // The letter is read into the node before the redraw, which takes it from there. A study
    // outside this worklist comes back null and needs no redraw.
    if (top && top->update_study_status(get_controller_companions().database, study_ref, study) == 0 && study)
        study_status_change(study_ref);
    return 1;
}

int dictation_dialog_class::register_wizard_actions() { return register_dictation_wizard_actions(); }

// Only an answer of exactly 1 from the access control grants the right, and no study means no
// right. The answer is not cached, so a change of rights takes effect at the next call.
int dictation_dialog_class::may_dictate(study_tree_class* study) {
    if (!study) return 0;
    study_access_view_class view(*study);
    access_control_base_class rights;
    return rights.check_mode_access_for_study(DICTATE_MODE, &view) == 1 ? 1 : 0;
}

// One click on the button can start a dictation, finish it or do both, depending on the letter. A
// letter that allows neither, such as 'D', returns 0 without touching the archive.
int dictation_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "dictation_dialog_class::start_mode";
    // The common part runs first and for every mode; only DICTATE_MODE goes on to the study.
    if (controller_mode_skeleton_class::start_mode(mode) != 0) {
        norva_log_error() << name << ": controller_mode_skeleton_class::start_mode failed " << norva_log_eol;
        return -1;
    }
    if (mode != DICTATE_MODE) return 0;
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (!c || c->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ": Unable to get current study on screen " << screen_number << norva_log_eol;
        return -1;
    }
    // An unreadable privilege ends the mode here, because the level decides which letters may be
    // started and finished.
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    norva_string_class level;
    if (!profile || profile->get_string_setting(level) != 0) {
        norva_log_error() << name << ": Unable to get privilege level for current user" << norva_log_eol;
        return -1;
    }
    dictation_base_class* r = rules(name);
    if (!r) return -1;
    // Read once: the rules below test the letter as it was.
    const char letter = letter_of(*study);
    const int32_t trainee = dictation_is_trainee(level);
    const bool single_click = profile->single_click_to_dictate != 0;
    // A trainee can start an untouched study only. A radiologist can also take over one a trainee
    // has begun or completed, so 'T' starts for a radiologist but not for a trainee.
    const bool start = trainee ? letter == 'N' : (letter == 'N' || letter == 't' || letter == 'T');
    // Each kind of user finishes the letter of their own kind, or finishes right after starting
    // when single click is set. A radiologist on 'N' with single click gets both flags and goes
    // from start to finish in this call; without it the first click gives 'd' and a second one
    // finishes.
    const bool finish = (trainee ? letter == 't' : letter == 'd') || (start && single_click);
    const char* accession = study->get_study_accession_number();
    wizard_master_base_class* master = the_wizard_master();
    // True only with a master present, so the two uses of master below need no null test.
    const bool recording = master && master->recording_flag == 1;
    norva_log_info() << name << ": letter " << (letter ? letter : '-') << (trainee ? " trainee" : " radiologist")
                     << (start ? " starts" : "") << (finish ? " finishes" : "") << norva_log_eol;
    if (start) {
        // Recorded before the work is done, so the step is in the wizard even if the dictation
        // then fails.
        if (recording) master->record_action(wizard_change_ref(new start_dictate_wizard_class), 0);
        // Announced before the archive is asked, so the status sent to the context is the letter
        // from before the start. A failed announcement ends the mode with the archive unchanged.
        if (start_dictation_system(study) != 0) {
            norva_log_error() << name << ": Unable to start dictation system" << norva_log_eol;
            return -1;
        }
        // Only -1 is a failure. A refusal has already been shown to the user by the rules and
        // returns 0.
        if (r->dictate_study_on_worklist(screen_number, study) == -1) {
            norva_log_error() << name
                              << (trainee ? ": Unable to begin Trainee dictation for study on screen "
                                          : ": Unable to begin Ragiologist dictation for study on screen ")
                              << screen_number << ", accession_number" << accession << norva_log_eol;
            return -1;
        }
    }
    if (finish) {
        if (recording) master->record_action(wizard_change_ref(new finish_dictate_wizard_class), 0);
        if (r->finish_dictating_study_on_worklist(screen_number, study) == -1) {
            norva_log_error() << name << ": Error finishing dictation for study on screen " << screen_number
                              << ", accession_number" << accession << norva_log_eol;
            return -1;
        }
        // Milliseconds of the steady clock, which does not jump when the system time is set. The
        // value is good for measuring intervals and is not a time of day.
        last_finish_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    }
    return 0;
}

// Starts a study without a click, so it checks the access right itself. A missing right, which
// includes a null study, is logged and returns 0. The letter is not tested here; the archive
// decides whether the change is allowed.
int dictation_dialog_class::automate_start_dictate(study_tree_ref study) {
    static const char name[] = "dictation_dialog_class::automate_start_dictate";
    // may_dictate turns a null study down only later, and the log line there still needs a valid
    // text.
    const char* accession = study ? study->get_study_accession_number() : "";
    if (may_dictate(study.get()) != 1) {
        norva_log_info() << name << ": User does not have permission to dictate current study, accession_number "
                         << accession << norva_log_eol;
        return 0;
    }
    dictation_base_class* r = rules(name);
    if (!r || r->dictate_study_on_worklist(screen_number, study) == -1) {
        norva_log_error() << name << ": Unable to start dictation for study on screen " << screen_number
                          << ", accession_number" << accession << norva_log_eol;
        return -1;
    }
    // Announced after the archive has been asked. Its result is not looked at, since the status
    // change does not depend on it.
    start_dictation_system(study);
    return 0;
}

// The counterpart of automate_start_dictate, with the same check of the right and the same
// results.
int dictation_dialog_class::automate_finish_dictate(study_tree_ref study) {
    static const char name[] = "dictation_dialog_class::automate_finish_dictate";
    const char* accession = study ? study->get_study_accession_number() : "";
    if (may_dictate(study.get()) != 1) {
        norva_log_info() << name << ": User does not have permission to dictate study, accession_number " << accession
                         << norva_log_eol;
        return 0;
    }
    dictation_base_class* r = rules(name);
    if (!r || r->finish_dictating_study_on_worklist(screen_number, study) == -1) {
        norva_log_error() << name << ": Error finishing dictation for study on screen " << screen_number
                          << ", accession_number" << accession << norva_log_eol;
        return -1;
    }
    // Follows the finish, so the completion is not announced when the rules return -1.
    stop_dictation_system(study);
    return 0;
}

// Returns 1 to the router whatever the rules answer; a failure shows only in the log.
int dictation_dialog_class::handle_dictation_signal(int32_t study_ref, const char* signal_name) {
    static const char name[] = "dictation_dialog_class::handle_dictation_signal";
    if (dictation_base_class* r = rules(name))
        if (r->handle_dictation_signal(study_ref, signal_name) != 0)
            norva_log_error() << name << ": the signal for study " << study_ref << " was not handled"
                              << norva_log_eol;
    return 1;
}

// Translates a screen into its selected study. The redraw then covers every screen on which that
// study is selected, not just this one. A screen without a study has nothing to redraw and gives
// 0.
int dictation_dialog_class::selected_study_status_change(int32_t screen) {
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (!c || c->get_selected_study_tree_for_screen(screen, study) != 0 || !study) return 0;
    return study_status_change(static_cast<int32_t>(study->get_study_ref()));
}

// Takes the smaller of the station's count and CONTROLLER_SCREENS, so loops over the result do not
// ask the controller for a screen beyond its limit.
int32_t dictation_dialog_class::screen_count() {
    const int32_t station = get_display_station().screen_count();
    return station < CONTROLLER_SCREENS ? station : static_cast<int32_t>(CONTROLLER_SCREENS);
}

// A study selected on two screens is redrawn twice, which costs time but ends with the same face.
int dictation_dialog_class::every_screen_status_change() {
    const int32_t screens = screen_count();
    for (int32_t screen = 0; screen < screens; ++screen) selected_study_status_change(screen);
    return 0;
}

// ---- the window half -----------------------------------------------------------------------------

dictation_dialog_class_nt::dictation_dialog_class_nt() {
    // The first word points to an array of C strings. OnAction's result is dropped: the message
    // counts as handled even if the action failed.
    add_message_handler(context_action_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        const char* const* record = w && n > 0 ? reinterpret_cast<const char* const*>(w[0]) : nullptr;
        OnAction(record);
        return 1;
    });
}

// The last call MFC makes for a window. The object frees itself here, so it has to be made with
// new, and no one may use or delete it after its window is destroyed.
void dictation_dialog_class_nt::PostNcDestroy() { delete this; }

// The outputs are written only on a match; after -1 they hold what the caller put there. 'N' gives
// bitmap 243 with trainee 1 and 237 with trainee 0, while 't' gives 245 for both.
int dictation_dialog_class_nt::face_of(char letter, int32_t trainee, int32_t& bitmap, uint32_t& text_id,
                                       const char*& built_in) {
    for (const face_row& f : k_faces)
        if (f.letter == letter && (f.trainee < 0 || f.trainee == (trainee ? 1 : 0))) {
            bitmap = f.bitmap;
            text_id = f.text;
            built_in = f.built_in;
            return 0;
        }
    return -1;
}

// The toggle is sent to the context as an event in which only the name is set, and the mode then
// takes the common path like any other.
int dictation_dialog_class_nt::start_mode(int32_t mode) {
    if (mode == TOGGLE_DICTATION_WINDOW_MODE) {
        dictation_context_event event;
        event.texts[3] = "TOGGLE_DICTATION_WINDOW";
        // The word points to the local event, so a receiver has to copy what it wants to keep.
        shell_word words[1] = {reinterpret_cast<shell_word>(&event)};
        if (message_router_class* router = get_message_router()) router->send_message(context_event_message, words, 1);
    }
    return dictation_dialog_class::start_mode(mode);
}

// Sends the study's four texts one by one and then the event, so a receiver has the study's data
// before it learns what happened to it. Without a patient nothing is sent.
int dictation_dialog_class_nt::announce(study_tree_ref study, const char* event_name, const char* name) {
    // Holds the parent for the whole method, because patient is a bare pointer taken from it.
    base_tree_ref parent;
    patient_tree_class* patient = nullptr;
    if (study && study->get_parent(parent) == 0) patient = dynamic_cast<patient_tree_class*>(parent.get());
    if (!patient) {
        norva_log_error() << name << ": could not get patient" << norva_log_eol;
        return -1;
    }
    // A local copy, so that the text passed on below remains valid during the send.
    const norva_string_class letter = study->get_status_letter();
    send_text(context_study_uid_message, study->get_study_uid());
    send_text(context_patient_id_message, patient->get_patient_id());
    send_text(context_accession_number_message, study->get_study_accession_number());
    send_text(context_study_status_message, letter.c_str());
    // Slot 3 is the event's name and slot 1 the study's uid. OnAction finds the action and the uid
    // at the same two places in its record.
    dictation_context_event event;
    event.texts[0] = patient->get_patient_id();
    event.texts[1] = study->get_study_uid();
    event.texts[2] = study->get_study_accession_number();
    event.texts[3] = event_name;
    event.texts[4] = study->get_study_uid();
    shell_word words[1] = {reinterpret_cast<shell_word>(&event)};
    if (message_router_class* router = get_message_router()) router->send_message(context_event_message, words, 1);
    return 0;
}

// A trainee's dictation is announced under the same event name; only the status letter sent with
// it tells the two apart.
int dictation_dialog_class_nt::start_dictation_system(study_tree_ref study) {
    return announce(study, "DICTATION_STARTED", "dictation_dialog_class_nt::start_dictation_system");
}

int dictation_dialog_class_nt::stop_dictation_system(study_tree_ref study) {
    return announce(study, "DICTATION_COMPLETED", "dictation_dialog_class_nt::stop_dictation_system");
}

// Null is a normal answer: there may be no main window, the screen may be out of range, or neither
// toolbar may hold the button. The range is tested first because the toolbars are looked up by
// screen.
CMultibutton* dictation_dialog_class_nt::dictation_button(int32_t screen) {
    if (!main_window || screen < 0 || screen >= MAIN_WINDOW_MAX_SCREENS) return nullptr;
    // The context toolbar shows only while the user keeps it pinned; a
    // button the user placed on the screen's main toolbar serves as well.
    for (toolbar_dialog_class* bar :
         {main_window->current_context_toolbar(screen), main_window->current_main_toolbar(screen)})
        if (CMultibutton* button = bar ? bar->find_button(DICTATION_BUTTON) : nullptr) return button;
    return nullptr;
}

// The main window's own count goes first, as its toolbars are what the redraw searches. Without a
// main window the station's limited count serves.
int32_t dictation_dialog_class_nt::screen_count() {
    return main_window ? main_window->screen_count() : dictation_dialog_class::screen_count();
}

int dictation_dialog_class_nt::may_dictate(study_tree_class* study) { return dictation_dialog_class::may_dictate(study); }

// Walks the screens, and where this study is selected gives the button the face, label and
// highlight for its letter. It works from the cached letter alone, so whoever changes a status
// must refresh the node before sending the message.
int dictation_dialog_class_nt::study_status_change(int32_t study_ref) {
    static const char name[] = "dictation_dialog_class_nt::study_status_change";
    if (display_vantrel_edition()) {
        norva_log_debug() << name << ": no dictation button in this edition" << norva_log_eol;
        return 0;
    }
    image_controller_class* c = the_image_controller();
    if (!c) return 0;
    const int32_t trainee = dictation_is_trainee(user_privilege());
    const int32_t screens = screen_count();
    for (int32_t screen = 0; screen < screens; ++screen) {
        study_tree_ref study;
        // Starts at -1, which matches no screen.
        int32_t base = -1, offset = 0;
        if (c->get_selected_study_tree_for_screen(screen, study) != 0 || !study ||
            study->get_study_ref() != study_ref)
            continue;
        // A study spread over a slot's screens has its button on the first.
        if (c->get_base_screen_for_screen(screen, base, offset) != 0 || base != screen) continue;
        CMultibutton* button = dictation_button(screen);
        if (!button || !button->GetSafeHwnd()) {
            norva_log_debug() << name << ": no dictation button present" << norva_log_eol;
            return 0;
        }
        port::win::RECT rect{};
        button->GetWindowRect(&rect);
        // The border is taken off both sizes, so the bitmap is scaled to the inside of the button
        // and not to its full window.
        const int32_t width = rect.right - rect.left - MULTIBUTTON_BORDER;
        const int32_t height = rect.bottom - rect.top - MULTIBUTTON_BORDER;
        const norva_string_class status = study->get_status_letter();
        const char letter = status.length() ? status.text()[0] : 0;
        int32_t bitmap_id = 0;
        uint32_t text_id = 0;
        const char* built_in = "";
        // An unknown letter stops before anything on the button is changed, so it keeps its
        // previous face.
        if (face_of(letter, trainee, bitmap_id, text_id, built_in) != 0) {
            norva_log_error() << name << ": what is this status - *" << status << "* first "
                              << norva_string_class(letter) << norva_log_eol;
            return -1;
        }
        norva_string_class text = face_text(name, text_id, built_in);
        int became_closed = 0;
        // The letter is tested first, so the open status is asked for undictated studies only. For
        // a radiologist the built-in texts would then read "*Dictate - *Study is still in
        // progress...".
        if (letter == 'N' && study->get_open_status(get_controller_companions().database, became_closed) == 1) {
            text += " - ";
            text += face_text(name, 4398, "*Study is still in progress");
            text += "...";
        }
        // Made anew for each redraw, because it depends on the button's present size and on the
        // system's button colour, which replaces the key colour.
        port::win::HBITMAP face = get_scaled_mapped_bitmap(bitmap_id, width, height, MULTIBUTTON_KEY_COLOUR,
                                                           port::win::GetSysColor(port::win::COLOR_BTNFACE));
        // The right changes only the highlight. A user who may not dictate still sees the study's
        // status on the button.
        const int allowed = may_dictate(study.get());
        button->set_state_label(norva_wide_string_class(text.c_str()), 0);
        // The letter faces are the button's: each new one frees the one
        // before; the other states' faces stay the catalogue's.
        button->set_owns_bitmaps(1);
        button->set_state_bitmap(face, 0);
        // The other states' faces are the toolbar's shared ones: the button
        // lets go of them before it owns (and at its end frees) its faces.
        for (int32_t i = 1; i < MULTIBUTTON_MAX_STATES; ++i) button->set_state_bitmap(port::win::HBITMAP(), i);
        // State 0 is the only one left with a face, so the button must be in it to show anything.
        button->set_current_state(0);
        button->Invalidate(port::win::TRUE);
        button->set_highlight(allowed == 1 ? 1 : 0);
        const port::win::COLORREF face_colour = port::win::GetSysColor(port::win::COLOR_BTNFACE);
        norva_log_debug() << name << ": button of screen " << screen << " for study " << study_ref << ": bitmap "
                          << bitmap_id << " at " << rect.left << ", " << rect.top << " (" << width << " x " << height
                          << ") on face colour " << static_cast<int32_t>(face_colour) << ", \"" << text
                          << "\", highlight " << (allowed == 1 ? 1 : 0) << norva_log_eol;
    }
    return 0;
}

// Carries out a start or completion asked for by the context server. The study is searched for
// among those selected on the screens, so one that is merely on the worklist is not found. An
// unknown action returns -1.
int dictation_dialog_class_nt::OnAction(const char* const* record) {
    static const char name[] = "dictation_dialog_class_nt::OnAction";
    // Only slots 1 and 3 are read, the uid and the action, so the others may be null.
    if (!record || !record[1] || !record[3]) {
        norva_log_error() << name << ": no action record" << norva_log_eol;
        return -1;
    }
    std::string uid = record[1];
    // Several uids arrive in one text separated by backslashes, as DICOM writes multiple values.
    // "1.2.3\1.2.4" is cut to "1.2.3".
    const size_t split = uid.find('\\');
    if (split != std::string::npos) {
        uid.resize(split);
        norva_log_debug() << name
                          << ": Got multi study uids from the context serevr and choose the first study uid "
                          << norva_log_eol;
    }
    const std::string action = record[3];
    norva_log_debug() << name << ": Received CS action '" << action.c_str() << "'" << norva_log_eol;
    image_controller_class* c = the_image_controller();
    dictation_base_class* r = rules(name);
    if (!c || !r) return -1;
    const int32_t screens = screen_count();
    if (action == "START_DICTATION") {
        norva_log_debug() << name << ": Starting Dictation..." << norva_log_eol;
        study_tree_ref study;
        // Ends at the first screen that shows the study and whose study the user may dictate.
        for (int32_t screen = 0; screen < screens && !study; ++screen) {
            study_tree_ref s;
            if (c->get_selected_study_tree_for_screen(screen, s) == 0 && s && uid == s->get_study_uid() &&
                may_dictate(s.get()) == 1)
                study = s;
        }
        // Either no screen has the study selected or the user lacks the right; the result does not
        // tell which.
        if (!study) return -1;
        const int32_t trainee = dictation_is_trainee(user_privilege());
        const char letter = letter_of(*study);
        // The same rule as in start_mode. A study in another state, such as 'd', is left alone and
        // gives 0, so a repeated request does no harm.
        if (!(letter == 'N' || (!trainee && (letter == 't' || letter == 'T')))) return 0;
        if (r->dictate_study_on_worklist(1, study) == -1) {
            norva_log_error() << name
                              << (trainee ? ": Unable to begin Trainee dictation for study on screen "
                                          : ": Unable to begin Ragiologist dictation for study on screen ")
                              << 1 << ", accession_number" << study->get_study_accession_number() << norva_log_eol;
            return -1;
        }
        // Here the announcement follows the archive change, unlike in start_mode, so the status
        // sent to the context is the letter after the update.
        if (start_dictation_system(study) != 0) {
            norva_log_error() << name << ": Unable to start dictation system" << norva_log_eol;
            return -1;
        }
        norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
        if (profile && profile->single_click_to_dictate) stop_dictation_system(study);
        return 0;
    }
    // Unlike the start, this keeps the screen number, because the rules open their boxes on that
    // screen.
    if (action == "COMPLETE_DICTATION") {
        norva_log_debug() << name << ": Completing Dictation..." << norva_log_eol;
        for (int32_t screen = 0; screen < screens; ++screen) {
            study_tree_ref study;
            // A screen that does not qualify is passed over, and the search goes on with the next.
            if (c->get_selected_study_tree_for_screen(screen, study) != 0 || !study || uid != study->get_study_uid() ||
                may_dictate(study.get()) != 1)
                continue;
            const char letter = letter_of(*study);
            // Either letter in progress will do, whoever is logged in. The rules pick the target
            // from the privilege, so a radiologist completing a 't' asks the archive for 'D'.
            if (letter != 't' && letter != 'd') continue;
            const char* accession = study->get_study_accession_number();
            norva_log_debug() << name << ": Finishing dictation for study on screen " << screen << ", accession_number"
                              << accession << norva_log_eol;
            if (r->finish_dictating_study_on_worklist(screen, study) == -1) {
                norva_log_error() << name << ": Error finishing dictation for study on screen " << screen
                                  << ", accession_number" << accession << norva_log_eol;
                return -1;
            }
            // Returns at the first screen that was finished, so a study selected on two screens is
            // completed once.
            if (stop_dictation_system(study) == 0) return 0;
            norva_log_error() << name << ": Unable to stop dictation for study accession# " << accession
                              << norva_log_eol;
            return -1;
        }
        // No screen showed the study in progress with the right to dictate it.
        return -1;
    }
    return -1;
}

// ---- making them -----------------------------------------------------------------------------------

int make_dictation_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_dictation_dialog";
    static const char dialog_name[] = "dictation_dialog_class_nt";
    // Tested before anything is made, so without a map there is no dialog to clean up.
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    dictation_dialog_class_nt* dialog = new dictation_dialog_class_nt;
    dialog->set_dialog_name(dialog_name);
    // Set before the window is created, so it is in place for the first message. It is null if the
    // parent is another kind of window; the dialog then finds no buttons and falls back to the
    // station's screen count.
    dialog->main_window = dynamic_cast<main_window_base_class_nt*>(parent);
    // Made at once and kept registered: its buttons and the signals need it
    // whatever mode is current.
    if (dialog->create_and_register_dialog_on_demand(dictation_dialog_class_nt::IDD, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the dictation dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // Entered last, so the map refers only to a dialog whose window was created.
    enter_tool_dialog_keys(*map, *dialog, dialog_name);
    return 0;
}

// Installs only the recipe; the controller makes the object when it calls the factory. This has to
// happen before that call, or the_dictation_rules returns null and each dictation action fails.
// The reference returned by the factory holds the new object.
void install_dictation_rules() {
    get_controller_factories().dictation = [] { return controller_companion_ref(new dictation_base_class); };
}
