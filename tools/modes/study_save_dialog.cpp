/*
 * Writes a study's changed markup, window level, geometry, calibration, tab stops, summary series,
 * hidden images, image order and implants to the database, with or without asking the user. An
 * entry point first marks in prompt_ which kinds are offered and ticked and sets current_study_;
 * OnSave then turns those marks into a list and save_items writes the kinds one by one through
 * save_kind. Afterwards the linked databases are told, a recording wizard gets the step, and the
 * save state and buttons are refreshed. The marks and current_study_ are shared by every route, so
 * they must be set before the prompt opens or OnSave runs.
 */
#include "tools/modes/study_save_dialog.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "archive/dare_study.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_display_format.h"
#include "display/controller/image_controller.h"
#include "display/widgets/display_image_widget.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/displayable_image.h"
#include "study/shown_markup_filter.h"
#include "tools/modes/cell_image_source.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/modes/save_wizard.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;

namespace {

// The order in which kinds are written, whatever order a caller lists them in. The loops over
// kinds walk this table, so a kind missing here is neither offered nor saved. A new kind needs an
// entry here, a case in save_kind, whose default fails with -1, and a title in kind_title for the
// failure log.
const int32_t k_save_order[SAVE_KIND_COUNT] = {65, 63, 64, 150, 66, 67, 46, 50, 118};

const char* kind_title(int32_t kind) {
    switch (kind) {
        case SAVE_KIND_MARKUP: return "Markup";
        case SAVE_KIND_WINDOW_LEVEL: return "Window level";
        case SAVE_KIND_GEOMETRY: return "Geometry";
        case SAVE_KIND_USER_CALIBRATION: return "User calibration";
        case SAVE_KIND_TABSTOPS: return "Tab stops";
        case SAVE_KIND_SUMMARY_SERIES: return "Summary series";
        case SAVE_KIND_HIDDEN_IMAGES: return "Hidden images";
        case SAVE_KIND_IMAGE_ORDER: return "Image order";
        case SAVE_KIND_IMPLANTS: return "Implants";
        default: return "";
    }
}

// A resource that fails to load and one that loads empty are treated alike: both are logged under
// the caller's name and replaced by the fallback. The fallbacks passed here start with an
// asterisk, so a missing resource 402 shows as "*OK" and can be told from a loaded text.
norva_string_class language(uint32_t id, const char* fallback, const char* name) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) != 0 || !text.length()) {
        norva_log_error() << name << ": could not get language resource " << id << norva_log_eol;
        text = fallback;
    }
    return text;
}

// Taken from the steady clock, which setting the system time does not move. The value has no
// meaning as a date; only the difference of two readings is used, for the timing lines in the log.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each image's document, changed in memory by fill, written.
template <class Fill>
int write_documents(norva_database_class* db, const series_image_list& images, Fill fill) {
    // One bad image does not stop the others: the loop goes on and rc stays at -1 once it has been
    // set. With three images of which the second fails, the first and third are still written and
    // the result is -1.
    int rc = 0;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        // A document whose fill failed is not written, so a half-changed one does not reach the
        // database.
        if (fill(*image) != 0) {
            rc = -1;
            continue;
        }
        // An image without shared info has no document to write and is passed over without
        // counting as a failure.
        const norva_ref_ptr<shared_info_class>& info = image->get_shared_info();
        if (info && info->save_object_document(db) != 0) rc = -1;
    }
    return rc;
}

// Markup copied onto an image no cell has shown since has not measured its
// regions: they are measured now on the image's own frame, through a
// displayable of no screen format that goes again afterwards. 0, or -1
// (logged) when the frame cannot be had.
int complete_markup_statistics(const image_tree_ref& image) {
    static const char name[] = "save_dialog_class_rq7410::save_markup";
    // Images whose regions are already measured leave here, which spares them the fetch of a
    // frame.
    if (image->contains_uncalculated_markup() != 1) return 0;
    image_controller_class* controller = the_image_controller();
    if (!controller) return -1;
    // The -1 stands for no screen format. The displayable has to be on the image only while the
    // frame is fetched and measured.
    norva_ref_ptr<displayable_image_class> scratch(new displayable_image_class(-1));
    image->add_displayable(scratch);
    int rc = fetch_displayable_now(name, image, 0, scratch);
    if (rc == 0) {
        norva_string_class user;
        controller->get_user_id(user);
        // The filter limits the work to the markup still uncalculated, seen as the current user,
        // so captions measured earlier are not gone through again.
        norva_ref_ptr<shown_markup_filter_base_class> uncalculated(
            new shown_markup_filter_base_class(user.c_str(), MARKUP_SHOW_UNCALCULATED));
        norva_ref_ptr<display_image_widget_class> widget(new display_image_widget_class);
        rc = widget->recalculate_markup_caption_list(image, scratch->request.get(), &controller->get_image_server(),
                                                     uncalculated.get());
    }
    // Reached after a failed fetch as well as a good one. Keep it so: a return added between
    // add_displayable and this line would leave the scratch displayable on the image.
    image->remove_displayable(scratch);
    return rc;
}

}  // namespace

// Hands out the static table itself: SAVE_KIND_COUNT entries with no end mark, not to be freed by
// the caller.
const int32_t* save_dialog_class_rq7410::kinds_in_save_order() { return k_save_order; }

save_dialog_class_rq7410::save_dialog_class_rq7410() = default;
save_dialog_class_rq7410::~save_dialog_class_rq7410() {
    if (progress_.m_hWnd) progress_.DestroyWindow();
}

int save_dialog_class_rq7410::register_wizard_actions() { return register_save_wizard_action(); }

// A database set in db_ goes before the station's shared one. The result can still be null, which
// save_items checks before it writes anything.
norva_database_class* save_dialog_class_rq7410::database() const {
    return db_ ? db_ : get_controller_companions().database;
}

int save_dialog_class_rq7410::step_markup_progress(int32_t* cancelled) {
    int32_t before = 0;
    return progress_.step_progress(&before, cancelled);
}

// Works in two passes: the first measures the markup and fills the documents in memory, the second
// writes them. Returns 0, -1 when the gathering, a fill or a write failed, or SAVE_CANCELLED,
// which callers must keep apart from a failure.
int save_dialog_class_rq7410::save_markup(norva_database_class* db, study_tree_class& study) {
    static const char name[] = "save_dialog_class_rq7410::save_markup";
    const int64_t start = now_ms();
    series_image_list images;
    if (study.gather_all_changed_markup_lists(images) != 0) {
        norva_log_error() << name << ": could not gather changed markup image list" << norva_log_eol;
        return -1;
    }
    // The window appears only above the threshold; a list of exactly SAVE_PROGRESS_THRESHOLD
    // images runs without it and so cannot be cancelled.
    const bool progress = images.size() > SAVE_PROGRESS_THRESHOLD;
    if (progress) {
        const norva_string_class text = language(5478, "*Calculating off screen markup statistics.", name);
        // Failing to show the window is only logged, as the save can do its work without it.
        if (progress_.start_progress(1, static_cast<int32_t>(images.size()) + 1, 1, 0, text.text()) != 0)
            norva_log_error() << name << ": could not show the progress window" << norva_log_eol;
        if (m_hWnd) ShowWindow(SW_HIDE);
    }
    // Every document is filled before any is written, so that a cancel
    // leaves the database as it was.
    std::vector<image_tree_class*> filled;
    int rc = 0;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        if (progress) {
            int32_t cancelled = 0;
            // Stepped before the image's own work, so a cancel is noticed between two images and
            // never in the middle of one.
            step_markup_progress(&cancelled);
            if (cancelled) {
                // The images filled so far count as changed again: their
                // documents never reached the database.
                for (image_tree_class* i : filled) i->set_markup_changed(1);
                progress_.end_progress();
                if (m_hWnd) ShowWindow(SW_HIDE);
                norva_log_info() << name << ": cancelled after " << filled.size() << " images" << norva_log_eol;
                return SAVE_CANCELLED;
            }
        }
        // Without its frame the image's markup waits for another save: its
        // statistics would be written empty.
        if (complete_markup_statistics(image) != 0) {
            norva_log_error() << name << ": markup of image " << image->get_image_object_ref()
                              << " not saved: its statistics could not be measured" << norva_log_eol;
            continue;
        }
        // A failed fill makes the whole result -1, but the remaining images are still tried. The
        // failed image stays out of filled, so the second pass does not write its document.
        if (image->save_markup_to_document() != 0) {
            rc = -1;
            continue;
        }
        // A plain pointer is enough here, since the references in images keep each image alive
        // until the function returns.
        filled.push_back(image.get());
    }
    // The window ends before the first write: from here on no cancel is asked for, and the second
    // pass tries every filled image.
    if (progress) progress_.end_progress();
    for (image_tree_class* image : filled) {
        const norva_ref_ptr<shared_info_class>& info = image->get_shared_info();
        if (info && info->save_object_document(db) != 0) rc = -1;
    }
    if (rc != 0) norva_log_error() << name << ": could not save markup changes" << norva_log_eol;
    norva_log_info() << name << ": TIME TO SAVE MARKUP " << (now_ms() - start) << " images: " << images.size()
                     << norva_log_eol;
    return rc;
}

// Fills and writes image by image through write_documents, unlike the markup, so there is no
// cancel and the images before a failing one are already stored.
int save_dialog_class_rq7410::save_user_calibration(norva_database_class* db, study_tree_class& study) {
    static const char name[] = "save_dialog_class_rq7410::save_user_calibration";
    const int64_t start = now_ms();
    series_image_list images;
    if (study.gather_all_changed_image_user_calibration_lists(images) != 0) {
        norva_log_error() << name << ": could not gather changed user calibration image list" << norva_log_eol;
        return -1;
    }
    // Read once for the whole list, so every document of this save carries the same user name.
    const norva_string_class user = current_user_name();
    const int rc = write_documents(
        db, images, [&user](image_tree_class& i) { return i.save_user_calibration_to_document(user.c_str()); });
    norva_log_info() << name << ": TIME TO SAVE IMAGE USER CALIBRATION " << (now_ms() - start)
                     << " images: " << images.size() << norva_log_eol;
    return rc;
}

int save_dialog_class_rq7410::save_implants(norva_database_class* db, study_tree_class& study) {
    static const char name[] = "save_dialog_class_rq7410::save_implants";
    const int64_t start = now_ms();
    series_image_list images;
    if (study.gather_all_changed_implant_lists(images) != 0) {
        norva_log_error() << name << ": could not gather changed implant image list" << norva_log_eol;
        return -1;
    }
    const int rc = write_documents(db, images, [](image_tree_class& i) { return i.save_implants_to_document(); });
    if (rc != 0) norva_log_error() << name << ": could not save implant changes" << norva_log_eol;
    norva_log_info() << name << ": TIME TO SAVE IMPLANTS " << (now_ms() - start) << " images: " << images.size()
                     << norva_log_eol;
    return rc;
}

// Saves one kind and returns 0 on success, SAVE_CANCELLED from the markup, or the failing call's
// code. Gathering comes first in the kinds that work from a list, and an empty list counts as
// success.
int save_dialog_class_rq7410::save_kind(norva_database_class* db, study_tree_class& study, int32_t kind) {
    static const char name[] = "save_dialog_class_rq7410::save_kind";
    series_image_list images;
    std::vector<series_tree_ref> series;
    int rc = 0;
    switch (kind) {
        case SAVE_KIND_MARKUP:
            rc = save_markup(db, study);
            // Returned ahead of the log line at the end, because a cancel by the user is not an
            // error.
            if (rc == SAVE_CANCELLED) return rc;
            break;
        case SAVE_KIND_WINDOW_LEVEL:
            rc = study.gather_all_changed_window_level_lists(images);
            // With nothing changed the database is not called at all. The loop below then has no
            // images to go through either.
            if (rc == 0 && !images.empty()) rc = study.save_window_level_list(db, images);
            // The written window is the stored one now: a reset comes back
            // to it and the change lists leave it out.
            for (const image_tree_ref& image : images) {
                if (rc != 0 || !image) break;
                if (displayable_image_attributes* a = image->get_displayable_image_attributes().get()) {
                    a->set_initial_window_center(a->get_window_center());
                    a->set_initial_window_width(a->get_window_width());
                }
                // The change is flagged in two places, on the image and in its shared info, and
                // both are cleared, but only after the list was written: on a failure they stay
                // set and the next save gathers the image again.
                image->set_window_level_changed(0);
                if (shared_info_class* shared = image->get_shared_info().get()) shared->window_level_changed = 0;
            }
            break;
        case SAVE_KIND_GEOMETRY:
            // Unlike the document kinds, this one stops at the first failure: rc keeps that
            // image's code and the later images are not tried. Tab stops and image order do the
            // same series by series.
            rc = study.gather_all_changed_geometry_lists(images);
            for (const image_tree_ref& image : images)
                if (rc == 0 && image) rc = image->save_geometry(db);
            break;
        case SAVE_KIND_USER_CALIBRATION: rc = save_user_calibration(db, study); break;
        case SAVE_KIND_TABSTOPS:
            rc = study.gather_all_changed_tabstop_lists(series);
            for (const series_tree_ref& s : series)
                if (rc == 0 && s) rc = s->save_tabstop_info(db);
            break;
        case SAVE_KIND_SUMMARY_SERIES: {
            summary_save_context context;
            context.db = db;
            context.ae_ref = get_controller_companions().ae_ref;
            rc = study.save_summary_series(context);
            break;
        }
        case SAVE_KIND_HIDDEN_IMAGES: rc = study.save_all_changed_hidden_images(db); break;
        case SAVE_KIND_IMAGE_ORDER:
            rc = study.gather_all_changed_reorder_lists(series);
            if (rc == 0 && !series.empty()) norva_log_info() << name << ": saving reorder changes" << norva_log_eol;
            for (const series_tree_ref& s : series)
                if (rc == 0 && s) rc = s->save_reordered_info(db);
            break;
        case SAVE_KIND_IMPLANTS: rc = save_implants(db, study); break;
        // An unknown kind fails without a log line here; save_items cannot pass one, as it takes
        // its kinds from k_save_order.
        default: return -1;
    }
    if (rc != 0)
        norva_log_error() << name << ": saving " << kind_title(kind) << " of study " << study.get_study_ref()
                          << " failed with " << rc << norva_log_eol;
    return rc;
}

// Saves the listed kinds and does what follows a save. Returns 0, SAVE_CANCELLED, the code of the
// kind that failed, or -1 without a study or database. Its log lines carry the name OnSave, which
// is what to search the log for.
int save_dialog_class_rq7410::save_items(study_tree_class* study, const std::vector<int32_t>& kinds) {
    static const char name[] = "save_dialog_class_rq7410::OnSave";
    norva_database_class* db = database();
    if (!study || !db) {
        norva_log_error() << name << ": no study or no database to save to" << norva_log_eol;
        return -1;
    }
    int failure = 0;
    std::vector<int32_t> saved;
    for (int32_t kind : k_save_order) {
        // The list is only looked up, never walked. Given {118, 65, 65} the loop saves 65 first,
        // then 118, each once, and a number not in k_save_order is ignored.
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        const int rc = save_kind(db, *study, kind);
        // A cancel in the progress window writes nothing and says nothing.
        if (rc == SAVE_CANCELLED) return rc;
        // What was written before the failure stays written and is still
        // announced; the kinds after it keep their flags for another try.
        if (rc != 0) {
            failure = rc;
            break;
        }
        saved.push_back(kind);
    }
    const int32_t ref = static_cast<int32_t>(study->get_study_ref());
    // A failure alone is reason enough to tell the linked databases, since the kind that failed
    // may have written some of its images before it stopped.
    if (!saved.empty() || failure != 0) {
        // A failure here is logged but does not change the result: the study's own data is already
        // written.
        if (update_linked_databases(db, ref) != 0)
            norva_log_error() << name << ": could not tell the linked databases of study " << ref << norva_log_eol;
    }
    // Only kinds a script can name are recorded: a replay of the others
    // could never be written back as text.
    wizard_master_base_class* master = the_wizard_master();
    const std::vector<int32_t> recorded = save_wizard_recordable(saved);
    // Recorded only after a save without failure, so that a replay does not repeat a step that
    // broke off. A save in which no kind can be recorded adds no empty step.
    if (failure == 0 && master && master->recording_flag == 1 && !recorded.empty())
        master->record_action(wizard_change_ref(new save_wizard_class(recorded)), 0);
    update_save_state(study, SAVE_KIND_ALL);
    OnRefreshSaveButtons();
    if (m_hWnd) ShowWindow(SW_HIDE);
    if (failure != 0) tell_failure(failure);
    return failure;
}

// The code goes to the log only; the user gets a general text, shown on this dialog's own screen.
void save_dialog_class_rq7410::tell_failure(int code) {
    static const char name[] = "save_dialog_class_rq7410::tell_failure";
    norva_log_error() << name << ": the save stopped with " << code << norva_log_eol;
    const norva_string_class title = language(288, "*Info", name);
    const norva_string_class text =
        language(5349, "*There was an error saving some of your changes.  Please contact system administrator.", name);
    const norva_string_class ok = language(402, "*OK", name);
    messagebox_class box;
    box.show(screen_number, MESSAGE_ICON_WARNING, ok.text(), "", text.text(), title.text());
}

int save_dialog_class_rq7410::update_linked_databases(norva_database_class* db, int32_t study_ref) {
    static const char name[] = "save_dialog_class_rq7410::update_linked_databases";
    const int64_t start = now_ms();
    norva_string_class ae_title;
    get_display_station().site().get_ae_title(ae_title);
    const norva_string_class user = current_user_name();
    const int rc = dare_study_class(db).update_linked_objects(study_ref, user.c_str(), ae_title.text());
    if (rc != 0)
        norva_log_error() << name << ": Unable to update linked databases for study_ref=" << study_ref << " user_id=\""
                          << user << "\" ae_title=\"" << ae_title << "\", code is " << rc << norva_log_eol;
    norva_log_info() << name << ": Time to update linked databases " << (now_ms() - start) << norva_log_eol;
    return rc;
}

// Marks in prompt_ what the study can save: offered when savable, ticked by its preset or, without
// presets, in any case. Returns 1 when at least one kind is ticked, 0 when none is, -1 without a
// save state. Two savable kinds with presets 0 and 0 give 0 with use_presets, but 1 without it.
int save_dialog_class_rq7410::check_off_savable_items(study_tree_class* study, int use_presets) {
    static const char name[] = "save_dialog_class_rq7410::check_off_savable_items";
    // Cleared before the state is looked up, so marks left by an earlier study cannot be saved
    // with this one, even when the function returns -1.
    for (int32_t kind : k_save_order) prompt_.set_item(kind, 0, 0);
    study_save_state* state = study ? find_state(static_cast<int32_t>(study->get_study_ref())) : nullptr;
    if (!state) {
        norva_log_error() << name << ": SERIOUS LOGIC ERROR study save state not found but trying to save "
                          << (study ? study->get_study_ref() : 0) << norva_log_eol;
        return -1;
    }
    int result = 0;
    for (int32_t kind : k_save_order) {
        int32_t preset = 0;
        if (is_kind_savable(state, study, kind, preset) != 1) continue;
        prompt_.set_item(kind, 1, use_presets ? preset : 1);
        if (!use_presets || preset == 1) result = 1;
    }
    current_study_ = study;
    return result;
}

// A kind counts only when it is both offered and ticked.
std::vector<int32_t> save_dialog_class_rq7410::chosen_items() const {
    std::vector<int32_t> out;
    for (int32_t kind : k_save_order)
        if (prompt_.offered(kind) && prompt_.preset(kind)) out.push_back(kind);
    return out;
}

int save_dialog_class_rq7410::run_prompt(save_modal_dialog_class& prompt) {
    return static_cast<int>(prompt.DoModal());
}

// Its log lines carry the name of bring_up_modal_save_dialog, its caller.
void save_dialog_class_rq7410::fill_prompt_texts(study_tree_class& study) {
    static const char name[] = "save_dialog_class_rq7410::bring_up_modal_save_dialog";
    // Emptied first because the function can return early, and the prompt would otherwise show the
    // previous patient's name beside this study. The accession number comes from the study, so it
    // is filled even when no patient is found.
    prompt_.patient_name = "";
    prompt_.study_date_time = "";
    prompt_.accession_number = study.get_study_accession_number() ? study.get_study_accession_number() : "";
    image_controller_class* controller = the_image_controller();
    patient_tree_ref patient;
    if (!controller || controller->get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return;
    }
    // The conversion takes a writable buffer, so it works on a copy and not on the patient's own
    // string. An empty name skips it, and a name that cannot be converted is shown as stored.
    std::string copy = patient->get_patient_name() ? patient->get_patient_name() : "";
    norva_string_class shown;
    if (copy.empty() || convert_dicom_name_to_format(&copy[0], shown, 2, 0) != 0) shown = patient->get_patient_name();
    prompt_.patient_name = save_prompt_cut(shown.text(), SAVE_PROMPT_NAME_LENGTH);
    char date[64] = "", time[64] = "";
    if (convert_to_current_local_date_format(study.get_study_date(), date, sizeof date) != 0)
        norva_log_error() << name << ": could not convert study date" << norva_log_eol;
    if (convert_to_current_local_time_format(study.get_study_time(), time, sizeof time) == 0) {
        norva_string_class both = date;
        both += "  ";
        both += time;
        prompt_.study_date_time = both;
    }
}

// Needs current_study_ and the marks set by check_off_savable_items. Returns -1 only without a
// study; otherwise 0, whether the user saved, declined or the save failed.
int save_dialog_class_rq7410::bring_up_modal_save_dialog() {
    static const char name[] = "save_dialog_class_rq7410::bring_up_modal_save_dialog";
    prompt_.set_dialog_font(dialog_font().text());
    prompt_.set_dialog_scale(scale_x(), scale_y());
    study_tree_class* study = current_study_.get();
    if (!study) {
        norva_log_error() << name << ": m_current_study is NULL, really should not be" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    int32_t found = 0, screen = 0, slot = 0;
    if (controller &&
        controller->find_screen_of_selected_study(static_cast<int32_t>(study->get_study_ref()), found, screen, slot) != 0)
        norva_log_error() << name << ": check if it is selected " << norva_log_eol;
    // A study that is on no screen gets its prompt on screen 0.
    prompt_.screen_number = found ? screen : 0;
    fill_prompt_texts(*study);
    // The toolbars stay off while the prompt is open, so that no tool
    // changes the study under it.
    if (controller) controller->enable_toolbars(0);
    const int answer = run_prompt(prompt_);
    norva_log_info() << name << ": the prompt ended with " << answer << norva_log_eol;
    // Any other answer leaves the changes unsaved and their flags as they were.
    if (answer == SAVE_PROMPT_SAVE_BUTTON) {
        // The user's ticks are the choice, whatever the presets were.
        for (int32_t kind : k_save_order) prompt_.set_item(kind, prompt_.offered(kind), prompt_.offered(kind));
        OnSave();
    }
    // Comes after OnSave, so the toolbars are off during the writing too. Each path out of the
    // prompt must pass here, or they would stay off.
    if (controller) controller->enable_toolbars(1);
    return 0;
}

int save_dialog_class_rq7410::OnSave() { return save_items(current_study_.get(), chosen_items()); }

// The replay's way in: no prompt, and the kinds come from the recorded step. Returns -1 without a
// save state, else 0, even when nothing was savable or the save failed.
int save_dialog_class_rq7410::automate_save(study_tree_class* study, const std::vector<int32_t>& kinds) {
    static const char name[] = "save_dialog_class_rq7410::automate_save";
    for (int32_t kind : k_save_order) prompt_.set_item(kind, 0, 0);
    study_save_state* state = study ? find_state(static_cast<int32_t>(study->get_study_ref())) : nullptr;
    if (!state) {
        norva_log_error() << name << ": SERIOUS LOGIC ERROR study save state not found but trying to save "
                          << (study ? study->get_study_ref() : 0) << norva_log_eol;
        return -1;
    }
    bool any = false;
    for (int32_t kind : kinds) {
        // Implants are never saved by a replay.
        if (kind == SAVE_KIND_IMPLANTS) continue;
        int32_t preset = 0;
        // A recorded kind that this study has no changes to save for is passed over. The preset is
        // asked for only because the call needs it; a savable kind is ticked whatever its preset
        // says.
        if (is_kind_savable(state, study, kind, preset) != 1) continue;
        prompt_.set_item(kind, 1, 1);
        any = true;
    }
    current_study_ = study;
    if (any) OnSave();
    return 0;
}

// Saves only the kinds whose preset is on. Savable kinds with the preset off are left unsaved
// without a word, and the result is 0 in every case.
int save_dialog_class_rq7410::save_study_without_prompt(study_tree_class* study) {
    if (check_off_savable_items(study, 1) == 1) OnSave();
    return 0;
}

// Opens the prompt with ticks by preset. When all presets of the savable kinds are off it does not
// open and the result is -1.
int save_dialog_class_rq7410::configurable_prompt_to_save_study(study_tree_class* study) {
    static const char name[] = "save_dialog_class_rq7410::configurable_prompt_to_save_study";
    if (check_off_savable_items(study, 1) != 1) {
        norva_log_error() << name << ": shouldn't get here because save button disabled " << norva_log_eol;
        return -1;
    }
    bring_up_modal_save_dialog();
    return 0;
}

// Opens the prompt with every savable kind ticked, ignoring the presets, and returns 0 even when
// there was nothing to offer.
int save_dialog_class_rq7410::prompt_to_save_study(study_tree_class* study) {
    static const char name[] = "save_dialog_class_rq7410::prompt_to_save_study";
    if (check_off_savable_items(study, 0) != 1) {
        norva_log_error() << name << ": shouldn't get here because save button disabled " << norva_log_eol;
        return 0;
    }
    bring_up_modal_save_dialog();
    return 0;
}

namespace {
// Owns itself: it must be made with new and not deleted by its holder, since it deletes itself
// once its window is gone. The base class runs first, because no member may be touched after the
// delete.
class station_save_dialog final : public save_dialog_class_rq7410 {
protected:
    // Heard for the whole run: it leaves the router as its window goes.
    void PostNcDestroy() override {
        save_dialog_class_rq7410::PostNcDestroy();
        delete this;
    }
};
}  // namespace

// Creates the dialog under the given parent and passes on the result of make_tool_dialog. No
// pointer is kept here, as the dialog ends its own life.
int make_study_save_dialog(port::afx::CWnd* parent) {
    return make_tool_dialog("make_study_save_dialog", "could not create the study save", new station_save_dialog,
                            "save_dialog_class", MODE_DIALOG_TEMPLATE, parent, TOOL_DIALOG_ALWAYS);
}
