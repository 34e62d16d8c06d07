/*
 * Keeps a map from study ref to nine flags that tell which kinds of change still wait to be saved,
 * and sets the toolbar's save and reset buttons from them. Messages reach the handlers registered
 * in the constructor, which recompute flags from the study's own change lists and then set the
 * buttons of the first screen in a range. A study has to enter the map through the inventory
 * before its flags can be updated or its changes offered. Offers go by the flags as they stand,
 * without a new gather, and the saving itself is left to pure virtual methods.
 */
#include "tools/modes/save_dialog.h"

#include <chrono>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/mouse_tracker_base.h"
#include "display/controller/undo_redo_controller.h"
#include "shell/seam/access_control.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/user_profile.h"
#include "study/topnode_tree.h"

namespace {

// The button and prompt loops walk this order and stop at the first kind that settles the matter.
// A kind left out would light no save button and cause no offer, so all nine have to stand here.
const int32_t k_button_order[SAVE_KIND_COUNT] = {66, 63, 65, 64, 67, 50, 46, 118, 150};
// A single-kind update also goes through this table: update_save_state skips the entries that do
// not match, so a kind missing here would keep its old flag without any error.
const int32_t k_update_order[SAVE_KIND_COUNT] = {50, 63, 64, 65, 46, 66, 67, 118, 150};

// The gather's failure line of each kind (the summary series has none).
const char* gather_failure(int32_t kind) {
    // Each text starts with a colon because it is logged directly behind the method name. The
    // summary series needs none, as kind_changed answers 0 or 1 for it and never -1.
    switch (kind) {
        case SAVE_KIND_IMAGE_ORDER: return ": could not gather all changed reorder series lists";
        case SAVE_KIND_WINDOW_LEVEL: return ": could not gather changed window level image list";
        case SAVE_KIND_GEOMETRY: return ": could not gather changed geometry image list";
        case SAVE_KIND_MARKUP: return ": could not gather changed markup image list";
        case SAVE_KIND_HIDDEN_IMAGES: return ": could not gather changed hide image list";
        case SAVE_KIND_TABSTOPS: return ": could not gather changed tabstop lists";
        case SAVE_KIND_IMPLANTS: return ": could not gather changed implants image list";
        case SAVE_KIND_USER_CALIBRATION: return ": could not gather changed user image calibration image list";
        default: return ": could not gather changes";
    }
}

// The position may be -1, which save_prompt_position gives for an unknown kind. That, a position
// past the end and a missing profile all yield 0, so none of them leads to an offer.
int32_t user_prompt_flag(int32_t position) {
    user_display_config_class* profile = current_user_profile().get();
    if (!profile || position < 0 || position >= SAVE_PROMPT_LENGTH) return 0;
    return profile->save_auto_prompt[position] ? 1 : 0;
}

// Buttons are kept on the first screen of a range, so callers use this to pass over the others: in
// a range of 2 to 3, screen 2 gives true and screen 3 false. A failed lookup gives false as well,
// so rc has to be checked before the result is used.
bool is_first_screen_of_range(image_controller_class& controller, int32_t screen, int& rc) {
    int32_t first = 0, last = 0;
    rc = controller.get_screen_range_for_screen(screen, first, last);
    return rc == 0 && first == screen;
}

// The count is capped at CONTROLLER_SCREENS, so the loops over screens never ask the controller
// for an index beyond that limit, however many screens the station reports.
int32_t screens_of_station() {
    const int32_t n = get_display_station().screen_count();
    return n < CONTROLLER_SCREENS ? n : CONTROLLER_SCREENS;
}

}  // namespace

// --- the study's state -----------------------------------------------------------------------

study_save_state::study_save_state()
    : tabstops(1),
      window_level(1),
      geometry(1),
      markup(1),
      summary_series(1),
      image_reorder(1),
      hidden_images(1),
      implants(1),
      user_calibration(1) {}

// The one place that ties a kind number to its field. A new kind needs a case here, because
// update_save_state writes through the returned pointer without testing it for null.
int32_t* study_save_state::flag(int32_t kind) {
    switch (kind) {
        case SAVE_KIND_TABSTOPS: return &tabstops;
        case SAVE_KIND_WINDOW_LEVEL: return &window_level;
        case SAVE_KIND_GEOMETRY: return &geometry;
        case SAVE_KIND_MARKUP: return &markup;
        case SAVE_KIND_SUMMARY_SERIES: return &summary_series;
        case SAVE_KIND_IMAGE_ORDER: return &image_reorder;
        case SAVE_KIND_HIDDEN_IMAGES: return &hidden_images;
        case SAVE_KIND_IMPLANTS: return &implants;
        case SAVE_KIND_USER_CALIBRATION: return &user_calibration;
        default: return nullptr;
    }
}

// The const_cast only lets the switch in flag be reused; nothing is written through the pointer.
// An unknown kind reads as 0, the same as a kind without changes.
int32_t study_save_state::flag_of(int32_t kind) const {
    const int32_t* f = const_cast<study_save_state*>(this)->flag(kind);
    return f ? *f : 0;
}

// Both tables hold SAVE_KIND_COUNT entries and have no end marker, so a caller has to bound its
// loop by that count.
const int32_t* save_kinds_in_button_order() { return k_button_order; }
const int32_t* save_kinds_in_update_order() { return k_update_order; }

// Kind numbers are sparse (46 to 150), so they cannot index the user's prompt settings directly.
// The -1 for an unknown kind is turned into prompt flag 0 by user_prompt_flag.
int32_t save_prompt_position(int32_t kind) {
    switch (kind) {
        case SAVE_KIND_MARKUP: return SAVE_PROMPT_MARKUP;
        case SAVE_KIND_GEOMETRY: return SAVE_PROMPT_GEOMETRY;
        case SAVE_KIND_WINDOW_LEVEL: return SAVE_PROMPT_WINDOW_LEVEL;
        case SAVE_KIND_TABSTOPS: return SAVE_PROMPT_TAB_STOPS;
        case SAVE_KIND_IMAGE_ORDER: return SAVE_PROMPT_IMAGE_ORDER;
        case SAVE_KIND_SUMMARY_SERIES: return SAVE_PROMPT_SUMMARY_SERIES;
        case SAVE_KIND_HIDDEN_IMAGES: return SAVE_PROMPT_HIDDEN_IMAGES;
        case SAVE_KIND_IMPLANTS: return SAVE_PROMPT_IMPLANTS;
        case SAVE_KIND_USER_CALIBRATION: return SAVE_PROMPT_USER_CALIBRATION;
        default: return -1;
    }
}

// --- the tracking ----------------------------------------------------------------------------

save_dialog_class::save_dialog_class() {
    // Two words are needed here, the study ref and then the kind; both are narrowed to 32 bits,
    // the width of the map's key.
    add_message_handler(update_save_state_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 2) return 1;
        return OnUpdateSaveState(static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]));
    });
    add_message_handler(study_reset_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        if (!w || n < 1) return 1;
        return OnUpdateSaveStateSpecific(static_cast<int32_t>(w[0]));
    });
    // No study ref is taken from an undo or redo message, so the handler rechecks the studies on
    // all screens instead of one.
    for (uint32_t m : {undo_done_message, redo_done_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return OnUpdateSaveStateGlobal(); });
    add_message_handler(refresh_buttons_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnRefreshSaveButtons(); });
    for (uint32_t m : {display_study_for_screen_message, selected_study_changed_message})
        add_message_handler(m, [this](shell_word* w, int n) -> port::win::LRESULT {
            if (!w || n < 1) return 1;
            return OnDisplayStudy(static_cast<int32_t>(w[0]));
        });
    // Unlike the other handlers, this one runs even without a word, with position -1. The offer
    // for the current patient in patient_change_start does not depend on the position, so it still
    // takes place.
    add_message_handler(new_patient_message, [this](shell_word* w, int n) -> port::win::LRESULT {
        return OnPatientChangeStart(w && n >= 1 ? static_cast<int32_t>(w[0]) : -1);
    });
    for (uint32_t m : {new_study_message, study_position_change_start_message})
        add_message_handler(m, [this](shell_word*, int) -> port::win::LRESULT { return OnStudyChangeStart(); });
    add_message_handler(studies_changed_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnStudyInformationChanged(); });
    add_message_handler(cleanup_for_exit_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnCleanupForExit(); });
    add_message_handler(prompt_to_save_message,
                        [this](shell_word*, int) -> port::win::LRESULT { return OnDictationFinished(); });
}

// Acts at once and leaves no mode behind. A mode other than the two save modes does nothing and
// still returns 0, and the results of the save methods are not passed on, so 0 only means that a
// study was selected.
int save_dialog_class::start_mode(int32_t mode) {
    static const char name[] = "save_dialog_class::start_mode";
    image_controller_class* controller = the_image_controller();
    study_tree_ref study;
    if (!controller || controller->get_selected_study_tree_for_screen(screen_number, study) != 0 || !study) {
        norva_log_error() << name << ":no active study on screen " << screen_number << " could not update save buttons "
                          << norva_log_eol;
        return -1;
    }
    // The base mode is restored before the save starts. A failure here is only logged and does not
    // stop the save.
    if (controller->get_current_operating_mode() == 17 && controller->restore_base_operating_mode() != 0)
        norva_log_error() << name << ": Unable to reset to base operating mode" << norva_log_eol;
    if (mode == SAVE_WITH_PROMPT_MODE)
        prompt_to_save_study(study.get());
    else if (mode == SAVE_WITHOUT_PROMPT_MODE)
        save_study_without_prompt(study.get());
    return 0;
}

// Remembers the last position, so repeated questions about one study skip the search. Inserting
// into a std::map leaves its iterators valid, but erasing or clearing does not, so code that
// removes entries must reset last_. The map keeps ownership of the state returned.
study_save_state* save_dialog_class::find_state(int32_t study_ref) {
    if (last_ == states_.end() || last_->first != study_ref) last_ = states_.find(study_ref);
    return last_ == states_.end() ? nullptr : last_->second.get();
}

// Tab stops and image order are gathered as series, the summary series is a plain modified mark,
// and the rest are gathered as image lists. Only whether the list is empty matters: 3 changed
// images and 1 both give 1. An unknown kind gives -1, like a failed gather.
int save_dialog_class::kind_changed(study_tree_class& study, int32_t kind) {
    int rc = 0;
    size_t count = 0;
    if (kind == SAVE_KIND_TABSTOPS || kind == SAVE_KIND_IMAGE_ORDER) {
        std::vector<series_tree_ref> series;
        rc = kind == SAVE_KIND_TABSTOPS ? study.gather_all_changed_tabstop_lists(series)
                                        : study.gather_all_changed_reorder_lists(series);
        count = series.size();
    } else if (kind == SAVE_KIND_SUMMARY_SERIES) {
        // Returned directly, since this mark involves no gather that could fail.
        return study.get_summary_series_modified() ? 1 : 0;
    } else {
        series_image_list images;
        switch (kind) {
            case SAVE_KIND_WINDOW_LEVEL: rc = study.gather_all_changed_window_level_lists(images); break;
            case SAVE_KIND_GEOMETRY: rc = study.gather_all_changed_geometry_lists(images); break;
            case SAVE_KIND_MARKUP: rc = study.gather_all_changed_markup_lists(images); break;
            case SAVE_KIND_HIDDEN_IMAGES: rc = study.gather_all_changed_hidden_images(images); break;
            case SAVE_KIND_IMPLANTS: rc = study.gather_all_changed_implant_lists(images); break;
            case SAVE_KIND_USER_CALIBRATION: rc = study.gather_all_changed_image_user_calibration_lists(images); break;
            default: return -1;
        }
        count = images.size();
    }
    if (rc != 0) return -1;
    return count > 0 ? 1 : 0;
}

// Recomputes flags rather than just raising them, so a change that was undone or saved clears its
// flag again once the list comes back empty. The study must already be in the map; this method
// never adds one.
int save_dialog_class::update_save_state(study_tree_class* study, int32_t kind) {
    static const char name[] = "save_dialog_class::update_save_state";
    study_save_state* state = study ? find_state(static_cast<int32_t>(study->get_study_ref())) : nullptr;
    if (!state) {
        norva_log_error() << name << ": studies are being updated that didnt get in our map " << norva_log_eol;
        return -1;
    }
    for (int32_t k : k_update_order) {
        // With kind 54 every entry is gathered; with 65 only the markup list is, and the other
        // eight flags keep their values. A kind that matches no entry changes nothing and still
        // gives 0.
        if (kind != SAVE_KIND_ALL && kind != k) continue;
        const int changed = kind_changed(*study, k);
        if (changed < 0) norva_log_error() << name << gather_failure(k) << norva_log_eol;
        // A failed gather cannot tell there is nothing to save: the flag
        // stays set, so the changes are still offered.
        *state->flag(k) = changed == 0 ? 0 : 1;
    }
    return 0;
}

// Looks only among the current patient's studies. No current patient is a normal state and gives
// 0, while a ref that the patient does not know is logged and gives -1.
int save_dialog_class::update_save_state(int32_t study_ref, int32_t kind) {
    static const char name[] = "save_dialog_class::update_save_state";
    image_controller_class* controller = the_image_controller();
    patient_tree_ref patient;
    if (!controller || controller->get_current_patient_position() == -1) return 0;
    if (controller->get_current_patient(patient) != 0 || !patient) return 0;
    study_tree_ref study;
    if (patient->get_study_by_ref(study, study_ref) != 0 || !study) {
        norva_log_error() << name << ": couldn't grab the study for study_ref=" << study_ref << norva_log_eol;
        return -1;
    }
    return update_save_state(study.get(), kind);
}

// Studies already in the map are left as they are, so repeated calls cost only the walk and the
// lookups. An empty patient reference gives 0 with nothing done.
int save_dialog_class::take_study_inventory(const patient_tree_ref& patient) {
    if (!patient) return 0;
    study_tree_ref study;
    for (int rc = patient->get_first_study(study); rc == 0 && study;) {
        const int32_t ref = static_cast<int32_t>(study->get_study_ref());
        if (!find_state(ref)) {
            // The entry has to be in the map before update_save_state runs, because that method
            // looks the state up itself. Setting last_ to the new entry makes that lookup hit at
            // once. The flags start at 1 and are replaced by the gathered values.
            last_ = states_.emplace(ref, study_save_state_ref(new study_save_state)).first;
            update_save_state(study.get(), SAVE_KIND_ALL);
        }
        // The next study goes into its own variable because the current one is still needed as the
        // starting point of the call.
        study_tree_ref next;
        rc = patient->get_next_study(study, next);
        study = next;
    }
    return 0;
}

// Three steps in order: the flag has to be 1, then the access check has to allow the kind, and
// only then is the user's prompt flag read. A result of 1 with prompt 0 means the change can be
// saved but is not offered unasked.
int save_dialog_class::is_kind_savable(const study_save_state* state, study_tree_class* study, int32_t kind,
                                       int32_t& prompt) {
    prompt = 0;
    if (!state || !study || state->flag_of(kind) != 1) return 0;
    // Function-local static, so one access object is made at the first check that gets this far
    // and serves all later ones. The kind number is passed to it as the mode.
    static access_control_class station_access;
    study_access_view_class view(*study);
    if (station_access.check_mode_access_for_study(kind, &view) != 1) return 0;
    prompt = user_prompt_flag(save_prompt_position(kind));
    return 1;
}

// These buttons follow the flags alone, without the access check that the save buttons go through,
// so a reset button can be on while the save button is off.
int save_dialog_class::set_change_buttons(int32_t screen, const study_save_state* state) {
    image_controller_class* controller = the_image_controller();
    if (!controller || !state) return 0;
    const int32_t rows[3][2] = {{2206, state->markup}, {2207, state->window_level}, {2032, state->geometry}};
    for (const auto& row : rows) controller->set_main_toolbar_button_state(screen, row[0], row[1] == 1 ? 1 : 0);
    return 0;
}

// Works on the first screen of the range whatever screen is passed in: for screen 3 in a range of
// 2 to 3, the study selected on screen 2 is looked up and screen 2's buttons are set.
int save_dialog_class::update_study_save_buttons(int32_t screen) {
    static const char name[] = "save_dialog_class::update_study_save_buttons";
    image_controller_class* controller = the_image_controller();
    int32_t first = 0, last = 0;
    if (!controller || controller->get_screen_range_for_screen(screen, first, last) != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    study_tree_ref study;
    if (controller->get_selected_study_tree_for_screen(first, study) != 0) {
        norva_log_debug() << name << ":no active study on screen " << first << " could not update save buttons "
                          << norva_log_eol;
        return 1;
    }
    if (!study) {
        norva_log_error() << name << ":SERIOUS active study is null " << first << " could not update save buttons "
                          << norva_log_eol;
        return 1;
    }
    const int32_t ref = static_cast<int32_t>(study->get_study_ref());
    // Held by reference, so the state stays alive to the end of the method even if its map entry
    // is dropped meanwhile.
    study_save_state_ref state(find_state(ref));
    if (!state) {
        patient_tree_ref patient;
        if (controller->get_current_patient(patient) != 0 || !patient) {
            norva_log_debug() << name << ": trying to perform inventory but no current patient found "
                              << norva_log_eol;
            return -1;
        }
        // A study can be on screen before any inventory has seen it, so the whole current patient
        // is taken in and the lookup repeated. If it is still not found, it is not among that
        // patient's studies and the buttons stay untouched.
        if (take_study_inventory(patient) == -1)
            norva_log_error() << name << ": error prompting for savable changes" << norva_log_eol;
        state = find_state(ref);
        if (!state) return 1;
    }
    // Both buttons are switched off first because the loop below only ever switches them on;
    // without this a button would stay lit after its last change was saved.
    controller->set_main_toolbar_button_state(first, SAVE_FEATURE, 0);
    controller->set_main_toolbar_button_state(first, QUICK_SAVE_FEATURE, 0);
    // The states alone (the buttons are set here): a wizard being recorded
    // takes no step of them.
    controller->image_controller_class::set_state(SAVE_FEATURE, first, 0);
    set_change_buttons(first, state.get());
    // Any savable kind lights the save button, but the quick save button needs one whose prompt
    // flag is on. If markup is savable with prompt 0 and geometry with prompt 1, markup lights the
    // first, geometry the second, and the loop ends there since nothing is left to light.
    for (int32_t kind : k_button_order) {
        int32_t prompt = 0;
        if (is_kind_savable(state.get(), study.get(), kind, prompt) != 1) continue;
        controller->set_main_toolbar_button_state(first, SAVE_FEATURE, 1);
        controller->image_controller_class::set_state(SAVE_FEATURE, first, 1);
        if (prompt == 1) {
            controller->set_main_toolbar_button_state(first, QUICK_SAVE_FEATURE, 1);
            break;
        }
    }
    return 0;
}

// Taking in the patient at the position and offering the current patient's changes are separate
// steps. When the first fails it is only logged, so the user still gets the offer.
int save_dialog_class::patient_change_start(int32_t position) {
    static const char name[] = "save_dialog_class::patient_change_start";
    image_controller_class* controller = the_image_controller();
    topnode_tree_class* top =
        controller ? dynamic_cast<topnode_tree_class*>(controller->get_image_hierarchy().get()) : nullptr;
    patient_tree_ref patient;
    if (!top || top->get_patient_by_position(position, patient) != 0 || !patient) {
        norva_log_error() << name << ": unable to get patient at position " << position
                          << " to perform save inventory " << norva_log_eol;
    } else {
        // The inventory gathers nine kinds for each new study, so its time is logged. The steady
        // clock is used because changes to the system time do not affect it.
        const auto start = std::chrono::steady_clock::now();
        if (take_study_inventory(patient) == -1) norva_log_error() << name << ": study inventory failed " << norva_log_eol;
        norva_log_debug() << name << ": inventory took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                   start)
                                 .count()
                          << " ms" << norva_log_eol;
    }
    return prompt_to_save_current_patient();
}

// The gates run in order: a current patient, the user's overall prompt setting, then the bookmark
// test. Each study is then judged by its stored flags, so changes that no update has recorded are
// not offered.
int save_dialog_class::prompt_to_save_current_patient() {
    static const char name[] = "save_dialog_class::prompt_to_save_current_patient";
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->get_current_patient_position() == -1) return 0;
    patient_tree_ref patient;
    if (controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": SERIOUS couldn't get current patient!" << norva_log_eol;
        return -1;
    }
    if (user_prompt_flag(SAVE_PROMPT_STUDY) != 1) return 0;
    undo_redo_controller_class* undo = the_undo_controller();
    // A fresh bookmark suppresses the offer only while there is nothing to undo; a missing undo
    // controller counts as nothing to undo.
    if (controller->get_bookmark_saved() == 1 && (!undo || undo->can_undo() == 0)) {
        norva_log_debug() << name << ":not going to prompt the user  now he just made a bookmark" << norva_log_eol;
        return 0;
    }
    study_tree_ref study;
    for (int rc = patient->get_first_study(study); rc == 0 && study;) {
        const int32_t ref = static_cast<int32_t>(study->get_study_ref());
        // The counted reference keeps the state alive while the prompt runs, even if the map is
        // changed in the meantime.
        study_save_state_ref state(find_state(ref));
        if (!state) {
            norva_log_error() << name << ": SERIOUS LOGIC ERROR study save state not found for study " << ref
                              << norva_log_eol;
            return -1;
        }
        // The first kind that is savable and has its prompt flag on triggers the offer, and the
        // break keeps a study with several such kinds from being offered more than once. The
        // result of the prompt is not looked at, so the walk goes on to the next study.
        for (int32_t kind : k_button_order) {
            int32_t prompt = 0;
            if (is_kind_savable(state.get(), study.get(), kind, prompt) == 1 && prompt == 1) {
                configurable_prompt_to_save_study(study.get());
                break;
            }
        }
        study_tree_ref next;
        rc = patient->get_next_study(study, next);
        study = next;
    }
    return 0;
}

// --- the handlers ----------------------------------------------------------------------------

int save_dialog_class::OnUpdateSaveState(int32_t study_ref, int32_t kind) {
    static const char name[] = "save_dialog_class::OnUpdateSaveState";
    update_save_state(study_ref, kind);
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy()) return 0;
    int32_t found = 0, screen = 0, slot = 0;
    if (controller->find_screen_of_selected_study(study_ref, found, screen, slot) != 0) {
        norva_log_error() << name << ": for some reason we coudlnt't check if study is selected" << norva_log_eol;
        return -1;
    }
    if (found) update_study_save_buttons(screen);
    return 1;
}

// Same path as OnUpdateSaveState, but with all nine kinds gathered again, since the message names
// only the study.
int save_dialog_class::OnUpdateSaveStateSpecific(int32_t study_ref) {
    static const char name[] = "save_dialog_class::OnUpdateSaveStateSpecific";
    update_save_state(study_ref, SAVE_KIND_ALL);
    image_controller_class* controller = the_image_controller();
    if (!controller || !controller->get_widget_hierarchy()) return 0;
    int32_t found = 0, screen = 0, slot = 0;
    if (controller->find_screen_of_selected_study(study_ref, found, screen, slot) != 0) {
        norva_log_error() << name << ": for some reason we coudlnt't check if study is selected" << norva_log_eol;
        return -1;
    }
    if (found) update_study_save_buttons(screen);
    return 1;
}

// Rechecks each study shown on the first screen of each range, then sets that screen's buttons. A
// failed lookup ends the walk, so later screens keep their old flags and buttons, yet the message
// still gets 1.
int save_dialog_class::OnUpdateSaveStateGlobal() {
    static const char name[] = "save_dialog_class::OnUpdateSaveStateGlobal";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    const widget_topnode_ref& top = controller->get_widget_hierarchy();
    for (int32_t i = 0; i < screens_of_station(); ++i) {
        int32_t first = 0, last = 0, format = 0;
        if (controller->get_screen_range_for_screen(i, first, last) != 0) {
            norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
            break;
        }
        if (controller->get_current_screen_format(i, format) != 0) {
            norva_log_error() << name << ": failed to get screen format on screen" << i << norva_log_eol;
            break;
        }
        // With ranges 0 to 1 and 2 to 3, only screens 0 and 2 get past this line, so no range is
        // handled twice.
        if (i != first) continue;
        int32_t studies = 0;
        if (controller->get_number_of_studies_per_screen(i, studies) != 0) {
            norva_log_error() << name << ": failed to determine number of studies" << norva_log_eol;
            break;
        }
        bool failed = false;
        for (int32_t n = 0; n < studies; ++n) {
            widget_study_ref cell;
            if (!top || top->get_widget_study(i, format, n, cell) != 0 || !cell) {
                norva_log_error() << name << ": could not get widget study" << norva_log_eol;
                failed = true;
                break;
            }
            study_tree_ref study;
            // A cell without a study is normal, for example when fewer studies are loaded than the
            // layout has room for, so it is passed over. A cell that cannot be fetched at all
            // stops the walk.
            if (cell->get_associated_study(study) != 0 || !study) {
                norva_log_debug() << name << ": no qdz study on this screen " << i << norva_log_eol;
                continue;
            }
            update_save_state(study.get(), SAVE_KIND_ALL);
        }
        if (failed) break;
        // Comes after the loop over the cells, because the buttons are worked out from the flags
        // just recomputed.
        update_study_save_buttons(i);
    }
    return 1;
}

// Sets the buttons from the stored flags and gathers nothing anew, except for a selected study not
// yet in the map, which update_study_save_buttons takes in.
int save_dialog_class::OnRefreshSaveButtons() {
    static const char name[] = "save_dialog_class::OnRefreshSaveButtons";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    for (int32_t i = 0; i < screens_of_station(); ++i) {
        int rc = 0;
        const bool first = is_first_screen_of_range(*controller, i, rc);
        if (rc != 0) {
            norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
            return -1;
        }
        if (first) update_study_save_buttons(i);
    }
    return 1;
}

// A screen that is not the first of its range is ignored with 1, as its range's buttons are kept
// on the first screen.
int save_dialog_class::OnDisplayStudy(int32_t screen) {
    static const char name[] = "save_dialog_class::OnDisplayStudy";
    image_controller_class* controller = the_image_controller();
    if (!controller) return 1;
    int rc = 0;
    const bool first = is_first_screen_of_range(*controller, screen, rc);
    if (rc != 0) {
        norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
        return -1;
    }
    if (first) update_study_save_buttons(screen);
    return 1;
}

int save_dialog_class::OnPatientChangeStart(int32_t position) {
    static const char name[] = "save_dialog_class::OnPatientChangeStart";
    if (patient_change_start(position) == -1)
        norva_log_error() << name << ": error prompting for savable changes" << norva_log_eol;
    return 1;
}

// Only takes the current patient's new studies into the map; it makes no offer and sets no
// buttons. Without a current patient it returns -1.
int save_dialog_class::OnStudyChangeStart() {
    static const char name[] = "save_dialog_class::OnStudyChangeStart";
    image_controller_class* controller = the_image_controller();
    patient_tree_ref patient;
    if (!controller || controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_debug() << name << ": trying to perform inventory but no current patient found " << norva_log_eol;
        return -1;
    }
    if (take_study_inventory(patient) == -1)
        norva_log_error() << name << ": error prompting for savable changes" << norva_log_eol;
    return 1;
}

int save_dialog_class::OnStudyInformationChanged() {
    // The inventory has to come first: the global recheck can only update studies the map already
    // holds, and newly arrived ones would otherwise be logged as errors.
    OnStudyChangeStart();
    return OnUpdateSaveStateGlobal();
}

int save_dialog_class::OnCleanupForExit() {
    image_controller_class* controller = the_image_controller();
    // The offer needs the states, so it has to run before the map is cleared.
    if (controller && controller->get_number_of_patients() > 0) prompt_to_save_current_patient();
    states_.clear();
    // Clearing the map invalidates last_, and find_state reads through it on its next call, so it
    // has to be set back to the end.
    last_ = states_.end();
    return 1;
}

int save_dialog_class::OnDictationFinished() {
    image_controller_class* controller = the_image_controller();
    if (controller && controller->get_number_of_patients() > 0) prompt_to_save_current_patient();
    return 1;
}
