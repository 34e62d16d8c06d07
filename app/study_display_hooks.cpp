/*
 * Connects the engine's study events to the image controller and the study view audit. The hooks
 * are global and hold a bare pointer to the controller, so the controller must outlive their use.
 */
#include "app/study_display_hooks.h"

#include "display/controller/image_controller.h"
#include "display/controller/study_view_audit.h"
#include "display/engine/screen_format_engine.h"
#include "shell/seam/display_station.h"

void use_study_display_hooks(image_controller_class& controller, const std::string& program_folder) {
    image_controller_class* c = &controller;
    get_controller_companions().media_folder = program_folder.c_str();
    engine_study_hooks& hooks = get_engine_study_hooks();
    hooks.check_patient_for_completeness = [c] { return c->check_patient_for_completeness(); };
    hooks.determine_tabstop_activity_setting = [c](int32_t screen) {
        return c->determine_tabstop_activity_setting(screen);
    };
    hooks.slot_display_started = [](int32_t screen, int32_t slot) {
        get_study_view_audit().slot_display_started(screen, slot);
    };
    hooks.study_shown = [](const study_tree_ref& study) {
        if (study) get_study_view_audit().study_shown(*study);
    };
    // The database and the user are asked for when the study ends, not when the hook is installed,
    // so a change of user in between is followed.
    hooks.end_study = [c](const study_tree_ref& study) {
        if (study) get_study_view_audit().end_study(get_display_station().database(), c->get_user_id().text(), *study);
    };
}
