/*
 * Takes a study or a whole patient off the loaded worklist, keeping the image hierarchy, the
 * display and the current patient position in step. Removing a patient's last study is handed to
 * the patient removal, which may then bring another patient onto the screens.
 */
#include <cstdint>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "shell/seam/shell_messages.h"
#include "study/topnode_tree.h"

int image_controller_class::remove_study(long study_ref, int32_t) {
    static const char name[] = "image_controller_class::remove_study";
    topnode_tree_class* top = dynamic_cast<topnode_tree_class*>(m_image_hierarchy.get());
    if (!top) {
        norva_log_error() << name << ": no image hierarchy" << norva_log_eol;
        return -1;
    }
    int found = 0;
    patient_tree_ref patient;
    study_tree_ref study;
    // The call's return code and found are separate answers; either one can mean that the study is
    // not loaded.
    if (top->get_patient_and_study_by_study_ref(study_ref, found, patient, study) != 0 || !found) {
        norva_log_debug() << name << ": study " << study_ref << " is not loaded" << norva_log_eol;
        return -1;
    }
    // The last study takes its patient with it: a patient without studies
    // cannot be shown.
    if (patient->get_number_of_children() <= 1) return delete_patient_from_worklist(patient);
    // The hierarchy changes first and the display follows, so a failure from here on leaves the
    // study already out of its patient.
    if (patient->remove_study(study) != 0) {
        norva_log_error() << name << ": could not take study " << study_ref << " from its patient" << norva_log_eol;
        return -1;
    }
    screen_format_engine_base_class* e = engine(name);
    if (!e) return -1;
    if (e->remove_study(patient, study) != 0) {
        norva_log_error() << name << ": the display could not drop study " << study_ref << norva_log_eol;
        return -1;
    }
    // The screens may show other studies now: their buttons follow.
    send_words(refresh_buttons_message, {});
    return 0;
}

int image_controller_class::delete_patient_from_worklist(const patient_tree_ref& patient) {
    static const char name[] = "image_controller_class::delete_patient_from_worklist";
    topnode_tree_class* top = dynamic_cast<topnode_tree_class*>(m_image_hierarchy.get());
    // Read before the removal, because afterwards the patient has no position to compare with the
    // current one.
    int32_t position = -1;
    if (!top || !patient || top->get_patient_position(patient, position) != 0 || position < 0) {
        norva_log_error() << name << ": the patient is not loaded" << norva_log_eol;
        return -1;
    }
    // The view goes while the patient is still in the hierarchy. Without an engine this step is
    // skipped, whereas remove_study returns -1.
    if (screen_format_engine_base_class* e = get_controller_companions().screen_format_engine.get())
        e->remove_patient_view(patient);
    if (top->remove_patient(patient) != 0) {
        norva_log_error() << name << ": could not take the patient out of the hierarchy" << norva_log_eol;
        return -1;
    }
    const int32_t left = get_number_of_patients();
    norva_log_info() << name << ": patient " << position << " left the worklist" << norva_log_eol;
    // Patients behind the removed one move down by one: with position 3 current and 1 removed, the
    // same patient is now at 2 and needs no redisplay.
    if (position < m_current_patient_position) {
        --m_current_patient_position;
        return 0;
    }
    if (position > m_current_patient_position) return 0;
    // The shown patient went: the one after it takes its place, else the
    // one before; with none left nothing is current.
    m_current_patient_position = -1;
    if (left == 0) {
        norva_log_info() << name << ": no patient is left" << norva_log_eol;
        return 0;
    }
    // With four patients, removing position 1 shows the new position 1; removing position 3 leaves
    // three, so 2 is shown.
    const int32_t next = position < left ? position : left - 1;
    if (setup_and_display_new_patient(next, nullptr) != 0) {
        norva_log_error() << name << ": could not show patient " << next << norva_log_eol;
        return -1;
    }
    send_words(refresh_buttons_message, {});
    return 0;
}
