#include "tools/modes/study_save_dialog.h"

#include <algorithm>
#include <string>

#include "archive/dare_study.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/user_profile.h"

namespace {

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

// Each image's document, changed in memory by fill, written.
template <class Fill>
int write_documents(norva_database_class* db, const series_image_list& images, Fill fill) {
    int rc = 0;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        if (fill(*image) != 0) {
            rc = -1;
            continue;
        }
        const norva_ref_ptr<shared_info_class>& info = image->get_shared_info();
        if (info && info->save_object_document(db) != 0) rc = -1;
    }
    return rc;
}

}  // namespace

const int32_t* save_dialog_class_rq7410::kinds_in_save_order() { return k_save_order; }

norva_database_class* save_dialog_class_rq7410::database() const {
    return db_ ? db_ : get_controller_companions().database;
}

int save_dialog_class_rq7410::save_kind(norva_database_class* db, study_tree_class& study, int32_t kind) {
    static const char name[] = "save_dialog_class_rq7410::save_kind";
    series_image_list images;
    std::vector<series_tree_ref> series;
    int rc = 0;
    switch (kind) {
        case SAVE_KIND_MARKUP:
            rc = study.gather_all_changed_markup_lists(images);
            if (rc == 0)
                rc = write_documents(db, images, [](image_tree_class& i) { return i.save_markup_to_document(); });
            break;
        case SAVE_KIND_WINDOW_LEVEL:
            rc = study.gather_all_changed_window_level_lists(images);
            if (rc == 0 && !images.empty()) rc = study.save_window_level_list(db, images);
            // The written window is the stored one now: a reset comes back
            // to it and the change lists leave it out.
            for (const image_tree_ref& image : images) {
                if (rc != 0 || !image) break;
                if (displayable_image_attributes* a = image->get_displayable_image_attributes().get()) {
                    a->set_initial_window_center(a->get_window_center());
                    a->set_initial_window_width(a->get_window_width());
                }
                image->set_window_level_changed(0);
                if (shared_info_class* shared = image->get_shared_info().get()) shared->window_level_changed = 0;
            }
            break;
        case SAVE_KIND_GEOMETRY:
            rc = study.gather_all_changed_geometry_lists(images);
            for (const image_tree_ref& image : images)
                if (rc == 0 && image) rc = image->save_geometry(db);
            break;
        case SAVE_KIND_USER_CALIBRATION: {
            rc = study.gather_all_changed_image_user_calibration_lists(images);
            const norva_string_class user = current_user_name();
            if (rc == 0)
                rc = write_documents(db, images, [&user](image_tree_class& i) {
                    return i.save_user_calibration_to_document(user.c_str());
                });
            break;
        }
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
            for (const series_tree_ref& s : series)
                if (rc == 0 && s) rc = s->save_reordered_info(db);
            break;
        case SAVE_KIND_IMPLANTS:
            rc = study.gather_all_changed_implant_lists(images);
            if (rc == 0)
                rc = write_documents(db, images, [](image_tree_class& i) { return i.save_implants_to_document(); });
            break;
        default: return -1;
    }
    if (rc != 0)
        norva_log_error() << name << ": saving " << kind_title(kind) << " of study " << study.get_study_ref()
                          << " failed with " << rc << norva_log_eol;
    return rc;
}

int save_dialog_class_rq7410::OnSave(study_tree_class* study, const std::vector<int32_t>& kinds) {
    static const char name[] = "save_dialog_class_rq7410::OnSave";
    norva_database_class* db = database();
    if (!study || !db) {
        norva_log_error() << name << ": no study or no database to save to" << norva_log_eol;
        return -1;
    }
    int failure = 0;
    int saved = 0;
    for (int32_t kind : k_save_order) {
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        const int rc = save_kind(db, *study, kind);
        // What was written before the failure stays written and is still
        // announced; the kinds after it keep their flags for another try.
        if (rc != 0) {
            failure = rc;
            break;
        }
        ++saved;
    }
    const int32_t ref = static_cast<int32_t>(study->get_study_ref());
    if (saved > 0 || failure != 0) {
        if (update_linked_databases(db, ref) != 0)
            norva_log_error() << name << ": could not tell the linked databases of study " << ref << norva_log_eol;
    }
    update_save_state(study, SAVE_KIND_ALL);
    OnRefreshSaveButtons();
    if (failure != 0) tell_failure(failure);
    return failure;
}

void save_dialog_class_rq7410::tell_failure(int code) {
    error_message_box_class box;
    const std::string text = "The study's changes could not all be saved (" + std::to_string(code) + ").";
    box.show("Save", "OK", text.c_str(), screen_number);
}

int save_dialog_class_rq7410::update_linked_databases(norva_database_class* db, int32_t study_ref) {
    return dare_study_class(db).update_linked_objects(study_ref, current_user_name().c_str(), "STATION");
}

std::vector<int32_t> save_dialog_class_rq7410::check_off_savable_items(study_tree_class* study, bool presets_only) {
    std::vector<int32_t> out;
    if (!study) return out;
    study_save_state* state = find_state(static_cast<int32_t>(study->get_study_ref()));
    if (!state) return out;
    for (int32_t kind : k_save_order) {
        int32_t prompt = 0;
        if (is_kind_savable(state, study, kind, prompt) == 1 && (!presets_only || prompt == 1)) out.push_back(kind);
    }
    return out;
}

int save_dialog_class_rq7410::bring_up_modal_save_dialog(study_tree_class* study, const std::vector<int32_t>& kinds) {
    norva_string_class text = "Save the changes of this study?\n";
    for (int32_t kind : kinds) {
        text += "\n  ";
        text += kind_title(kind);
    }
    (void)study;
    messagebox_class box;
    return box.show(screen_number, MESSAGE_ICON_QUESTION, "Save", "Cancel", text.c_str(), "Save Study");
}

int save_dialog_class_rq7410::save_study_without_prompt(study_tree_class* study) {
    return OnSave(study, check_off_savable_items(study, true));
}

int save_dialog_class_rq7410::configurable_prompt_to_save_study(study_tree_class* study) {
    return prompt_to_save_study(study);
}

int save_dialog_class_rq7410::prompt_to_save_study(study_tree_class* study) {
    const std::vector<int32_t> kinds = check_off_savable_items(study, false);
    if (kinds.empty()) return 0;
    image_controller_class* controller = the_image_controller();
    // The toolbars stay off while the question is open, so that no tool
    // changes the study under it.
    if (controller) controller->enable_toolbars(0);
    const int answer = bring_up_modal_save_dialog(study, kinds);
    if (controller) controller->enable_toolbars(1);
    if (answer != 1) return 0;
    return OnSave(study, kinds);
}
