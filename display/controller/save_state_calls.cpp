/*
 * Passes feature-button and toolbar-button changes on to the controller hooks, with 0 as the
 * answer where a hook is not set, and sends a study's save state as a message of two words,
 * study_ref and kind.
 */
#include "display/controller/image_controller.h"
#include "shell/seam/message_router.h"

int image_controller_class::enable_feature_button(int32_t feature, int32_t enabled) {
    const controller_hooks& h = get_controller_hooks();
    return h.enable_feature_button ? h.enable_feature_button(feature, enabled) : 0;
}

int image_controller_class::set_main_toolbar_button_state(int32_t screen, int32_t feature, int32_t state) {
    const controller_hooks& h = get_controller_hooks();
    return h.set_main_toolbar_button_state ? h.set_main_toolbar_button_state(screen, feature, state) : 0;
}

int image_controller_class::update_study_save_state(int32_t study_ref, int32_t kind) {
    return send_message_words(update_save_state_message, {study_ref, kind});
}
