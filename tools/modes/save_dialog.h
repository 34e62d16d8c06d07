// The save-state tracking: for every study of the patients the station
// has shown, which kinds of change the user made that could be saved
// (tab stops, window level, geometry, markup, summary series, image order,
// hidden images, implants, user calibration). Tools report a change with
// 1198 (study ref, kind); the tracking recomputes the study's flags from
// its change lists, keeps each screen's save buttons (2012, 2010) and the
// reset buttons 2206, 2207 and 2032 in step, and offers the save before
// the station leaves a patient, at exit and when dictation ends. The save
// itself (what is saved, the prompt shown, the writing) belongs to a
// derived class. Made once at start-up and registered for the run; GUI
// thread only.
#pragma once
#include <cstdint>
#include <map>

#include "base/norva_refable.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "tools/modes/controller_mode.h"

// The kinds of change, as 1198 carries them; 54 stands for all nine.
enum save_state_kind {
    SAVE_KIND_HIDDEN_IMAGES = 46,
    SAVE_KIND_IMAGE_ORDER = 50,
    SAVE_KIND_ALL = 54,
    SAVE_KIND_WINDOW_LEVEL = 63,
    SAVE_KIND_GEOMETRY = 64,
    SAVE_KIND_MARKUP = 65,
    SAVE_KIND_TABSTOPS = 66,
    SAVE_KIND_SUMMARY_SERIES = 67,
    SAVE_KIND_IMPLANTS = 118,
    SAVE_KIND_USER_CALIBRATION = 150,
};
enum { SAVE_KIND_COUNT = 9 };
enum { SAVE_WITH_PROMPT_MODE = 54, SAVE_WITHOUT_PROMPT_MODE = 78 };
enum { SAVE_FEATURE = 2012, QUICK_SAVE_FEATURE = 2010 };

// One study's nine flags, 1 meaning unsaved changes of that kind; every
// flag 1 when made.
class study_save_state : public norva_refable_class {
public:
    study_save_state();
    // The flag's address for a kind; null for a kind not among the nine.
    int32_t* flag(int32_t kind);
    int32_t flag_of(int32_t kind) const;

    int32_t tabstops, window_level, geometry, markup, summary_series, image_reorder, hidden_images, implants,
        user_calibration;
};
typedef norva_ref_ptr<study_save_state> study_save_state_ref;

// The kinds in the order buttons and prompts consult them, and in the
// order a recheck of all of them runs.
const int32_t* save_kinds_in_button_order();
const int32_t* save_kinds_in_update_order();
// The position of a kind in the user's save_auto_prompt; -1 for none.
int32_t save_prompt_position(int32_t kind);

class save_dialog_class : public controller_mode_skeleton_class {
public:
    save_dialog_class();
    ~save_dialog_class() override = default;

    // 54 offers the save of the dialog's screen's selected study, 78 saves
    // it without asking (the text tool, mode 17, first back to the base
    // mode); the dialog never becomes the current mode. 0, or -1 without a
    // selected study.
    int start_mode(int32_t mode) override;
    int reset_mode() override { return 0; }
    int register_wizard_actions() override { return 0; }

    // The study's flag of the kind (each of them for 54) from its change
    // lists: 0, or -1 for a study the map does not hold.
    virtual int update_save_state(study_tree_class* study, int32_t kind);
    // The current patient's study of that ref: 0 without a current
    // patient, -1 when the patient has no such study.
    virtual int update_save_state(int32_t study_ref, int32_t kind);
    // The save buttons of the first screen of the screen's range: 0, 1
    // when nothing is selected there, -1 on failure.
    virtual int update_study_save_buttons(int32_t screen);
    // The reset buttons of markup, window level and geometry by the state.
    virtual int set_change_buttons(int32_t screen, const study_save_state* state);
    // Every study of the patient not yet in the map enters it, all its
    // flags computed. 0.
    virtual int take_study_inventory(const patient_tree_ref& patient);
    // 1 when the kind's flag is set and the user may use the kind on the
    // study, with the user's prompt flag of the kind; else 0 (prompt 0).
    virtual int is_kind_savable(const study_save_state* state, study_tree_class* study, int32_t kind,
                                int32_t& prompt);
    int is_item_savable(const study_save_state* state, study_tree_class* study, int32_t kind, int32_t& prompt) {
        return is_kind_savable(state, study, kind, prompt);
    }
    // The patient at the position enters the map, then the current one's
    // changes are offered. The offer's result.
    virtual int patient_change_start(int32_t position);
    // Each study of the current patient with a change whose prompt flag is
    // on is offered once; nothing when prompting is off or a bookmark was
    // just made with nothing to undo. 0, or -1 on failure.
    virtual int prompt_to_save_current_patient();
    // The save itself, by the derived class.
    virtual int save_study_without_prompt(study_tree_class* study) = 0;
    virtual int configurable_prompt_to_save_study(study_tree_class* study) = 0;
    virtual int prompt_to_save_study(study_tree_class* study) = 0;

    // The message handlers.
    int OnUpdateSaveState(int32_t study_ref, int32_t kind);
    int OnUpdateSaveStateSpecific(int32_t study_ref);
    int OnUpdateSaveStateGlobal();
    int OnRefreshSaveButtons();
    int OnDisplayStudy(int32_t screen);
    int OnPatientChangeStart(int32_t position);
    int OnStudyChangeStart();
    int OnStudyInformationChanged();
    int OnCleanupForExit();
    int OnDictationFinished();

    // The state held for a study ref; null when the map has none.
    study_save_state* find_state(int32_t study_ref);
    size_t state_count() const { return states_.size(); }

private:
    // One kind's change list gathered: 1 with changes, 0 without, -1 when
    // the gather failed.
    static int kind_changed(study_tree_class& study, int32_t kind);

    std::map<int32_t, study_save_state_ref> states_;
    // The last position looked up.
    std::map<int32_t, study_save_state_ref>::iterator last_ = states_.end();
};
