// The dictation rules: a study's dictation status moved when this station's
// user starts or finishes dictating it, refusals that name who holds the
// study, the removal question when another station's signal says a study
// of the worklist is being dictated, and what follows a finished study (the
// fully dictated patient leaves the worklist, or the screens page on).
// The status lives in the archive; the study node caches its letter.
// One object, made by the image controller through its factories; GUI
// thread only.
#pragma once
#include <cstdint>

#include "base/norva_string.h"
#include "display/controller/image_controller.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"

// The refusal's text for an (old letter, target letter) pair: the text's
// id and the text with the holder's user and host filled in; 0 (text
// empty) for a pair without one. finishing picks the finish table.
int dictation_refusal_text(char old_letter, char target, int32_t finishing, const char* user, const char* host,
                           norva_string_class& text);
// The signal's announcement and question: the text id, or -1 (text empty)
// for a name that is no dictation signal.
int dictation_signal_text(const char* signal_name, const char* accession, const char* patient_name, const char* user,
                          const char* host, norva_string_class& text);
// 1 for the privilege level of a trainee ("TRAINEE").
int dictation_is_trainee(const norva_string_class& privilege);

class dictation_base_class : public controller_companion_class {
public:
    dictation_base_class() = default;
    ~dictation_base_class() override = default;

    // 0 also when the archive refused the change and the refusal was shown;
    // -1 on a failure.
    int dictate_study_on_worklist(int32_t screen, study_tree_ref study);
    int finish_dictating_study_on_worklist(int32_t screen, study_tree_ref study);
    // Another station's (or this one's) dictation signal for a study: 0, -1
    // on a failure or an unknown name.
    int handle_dictation_signal(int32_t study_ref, const char* signal_name);
    // The removal question: one box per study at a time. 0.
    int display_dictation_collision_message(int32_t screen, const char* text, int32_t study_ref);
    // The refusal as an information box. 0.
    int display_dictation_message(int32_t screen, const char* text);
    // The user and host of the study's latest dictation event: 0, or -1
    // (also when there is none).
    int get_host_and_user_info_from_most_recent_status_change(const char* study_identifier, norva_string_class& user,
                                                              norva_string_class& host);
    // 1 when the worklist is on and no study of the patient is left
    // undictated, else 0.
    int can_patient_be_removed_because_fully_dictated(const patient_tree_ref& patient);
    int delete_patient_if_fully_dictated(const patient_tree_ref& patient);
    // The decimal study ref: 0, or -1 without a study.
    int make_study_identifier(study_tree_class* study, norva_string_class& out);

    // The studies whose removal question is open, and the removal mark.
    static std::vector<int32_t>& pending_collision_popups();
    static int32_t study_removal_in_progress;

protected:
    // The box: 1 for the first button, 0 for the second (the test's seam).
    virtual int show_box(int32_t screen, int32_t icon, const char* first, const char* second, const char* text);
    // The current user's privilege level ("" when it cannot be read).
    virtual norva_string_class privilege();
};
typedef norva_ref_ptr<dictation_base_class> dictation_base_ref;

// The rules the controller made (null when none was made).
dictation_base_class* the_dictation_rules();
