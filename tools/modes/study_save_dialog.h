// The study save: what the save-state tracking finds changed is written to
// the database (markup, window level, geometry, user calibration, tab
// stops, summary series, hidden images, image order, implants, in that
// order), the linked databases are told ("UPDATE_OBJECTS") and the study's
// flags and Save buttons follow. Save without prompt (78) writes the kinds
// the user's presets offer; the prompt (54, and on leaving a patient) asks
// with a row per kind and writes the rows the user ticked. A save while a
// wizard is recorded becomes a "save" step. GUI thread only.
#pragma once
#include <vector>

#include "shell/seam/message_box.h"
#include "tools/modes/save_dialog.h"
#include "tools/modes/save_modal_dialog.h"

class norva_database_class;

// More images with changed markup than this show the progress window.
enum { SAVE_PROGRESS_THRESHOLD = 5 };
// A save the user cancelled in the progress window.
enum { SAVE_CANCELLED = -2 };

class save_dialog_class_rq7410 : public save_dialog_class {
public:
    save_dialog_class_rq7410();
    ~save_dialog_class_rq7410() override;

    // The kinds in the order they are written.
    static const int32_t* kinds_in_save_order();

    int save_study_without_prompt(study_tree_class* study) override;
    // -1 when no kind is offered with its preset on.
    int configurable_prompt_to_save_study(study_tree_class* study) override;
    int prompt_to_save_study(study_tree_class* study) override;
    // The "save" action with the wizard master.
    int register_wizard_actions() override;

    // The inventory: each kind the study has unsaved and the user may save
    // is offered, preset by the user's presets (use_presets) or all. 1 when
    // something would be saved, 0 when not, -1 (logged) without a save
    // state. The study becomes the current study.
    int check_off_savable_items(study_tree_class* study, int use_presets);
    // The kinds offered with their preset on, in the save order.
    std::vector<int32_t> chosen_items() const;
    // The prompt for the current study, on its screen with the toolbars
    // off; Save writes the ticked rows. 0, or -1 (logged).
    int bring_up_modal_save_dialog();
    // Runs the filled prompt modally: its end code. Tests answer it.
    virtual int run_prompt(save_modal_dialog_class& prompt);
    // Writes the chosen kinds of the current study.
    int OnSave();
    // Writes the listed kinds whose flags are set, whatever the presets;
    // implants are never replayed. 0, or -1 (logged) without a save state.
    int automate_save(study_tree_class* study, const std::vector<int32_t>& kinds);

    // Writes the listed kinds of the study (in the save order whatever the
    // list's order), then tells the linked databases and refreshes the
    // flags and buttons, also after a failed kind (the kinds written stay
    // written; those not reached keep their flags), and records the step.
    // 0, the failing kind's code, or SAVE_CANCELLED (nothing written, no
    // box).
    virtual int save_items(study_tree_class* study, const std::vector<int32_t>& kinds);
    // The box telling the user a save stopped.
    virtual void tell_failure(int code);
    // The markup progress window: one step, 1 in cancelled when the user
    // pressed Cancel. 0, or -1 without a window.
    virtual int step_markup_progress(int32_t* cancelled);

    // One "UPDATE_OBJECTS" job for each linked database: 0 or the code.
    int update_linked_databases(norva_database_class* db, int32_t study_ref);

    // The database saves go to; the controller's when unset.
    void set_database(norva_database_class* db) { db_ = db; }
    save_modal_dialog_class& prompt() { return prompt_; }
    progress_dialog_class_nt& progress() { return progress_; }
    study_tree_class* current_study() const { return current_study_.get(); }

private:
    int save_kind(norva_database_class* db, study_tree_class& study, int32_t kind);
    int save_markup(norva_database_class* db, study_tree_class& study);
    int save_user_calibration(norva_database_class* db, study_tree_class& study);
    int save_implants(norva_database_class* db, study_tree_class& study);
    void fill_prompt_texts(study_tree_class& study);
    norva_database_class* database() const;

    norva_database_class* db_ = nullptr;
    study_tree_ref current_study_;
    save_modal_dialog_class prompt_;
    progress_dialog_class_nt progress_;
};

// The station's study save (new, from here on its window's): made at once
// under parent, heard by the router for the whole run, behind buttons 2012
// and 2010 of the program's controller-mode map. 0, or -1 (logged).
int make_study_save_dialog(port::afx::CWnd* parent);
