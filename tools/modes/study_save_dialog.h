// The study save: what the save-state tracking finds changed is written to
// the database (markup, window level, geometry, user calibration, tab
// stops, summary series, hidden images, image order, implants, in that
// order), the linked databases are told ("UPDATE_OBJECTS") and the study's
// flags and Save buttons follow. Save without prompt (78) writes the kinds
// the user's presets offer; the prompt (54, and on leaving a patient) asks
// first and writes every offered kind. GUI thread only.
#pragma once
#include <vector>

#include "tools/modes/save_dialog.h"

class norva_database_class;

class save_dialog_class_rq7410 : public save_dialog_class {
public:
    // The kinds in the order they are written.
    static const int32_t* kinds_in_save_order();

    int save_study_without_prompt(study_tree_class* study) override;
    int configurable_prompt_to_save_study(study_tree_class* study) override;
    int prompt_to_save_study(study_tree_class* study) override;

    // Writes the listed kinds of the study (in the save order whatever the
    // list's order), then tells the linked databases and refreshes the
    // flags and buttons, also after a failed kind (the kinds written stay
    // written; those not reached keep their flags). 0, or the failing
    // kind's code.
    virtual int OnSave(study_tree_class* study, const std::vector<int32_t>& kinds);
    // The kinds the study offers: with presets_only, those whose prompt
    // flag is on too.
    std::vector<int32_t> check_off_savable_items(study_tree_class* study, bool presets_only);
    // Asks on the study's screen; 1 when the user chose Save. Tests answer
    // it themselves.
    virtual int bring_up_modal_save_dialog(study_tree_class* study, const std::vector<int32_t>& kinds);
    // The box telling the user a save stopped with the code.
    virtual void tell_failure(int code);

    // One "UPDATE_OBJECTS" job for each linked database: 0 or the code.
    int update_linked_databases(norva_database_class* db, int32_t study_ref);

    // The database saves go to; the controller's when unset.
    void set_database(norva_database_class* db) { db_ = db; }

private:
    int save_kind(norva_database_class* db, study_tree_class& study, int32_t kind);
    norva_database_class* database() const;

    norva_database_class* db_ = nullptr;
};
