// The texts of the patient and study menus' entries: one value per item
// name of the user's list, each after a blank, "N/A" for an empty value.
// Dates and times show in the user's local format, person names converted
// for display; a value that does not convert shows as it is (a line).
#pragma once
#include <vector>

#include "base/norva_string.h"

class patient_tree_class;
class study_tree_class;

enum menu_entry_kind {
    STUDY_MENU_ENTRY = 0,    // "PATIENT_NAME": the raw name converted
    PATIENT_MENU_ENTRY = 1,  // "PATIENT_NAME": the display name; "SUMMARY_SERIES_REF" known
};

// The patient's name as the labels and menus show it: 0, or -1 for no
// patient (out empty).
int process_patient_name_for_display(patient_tree_class* patient, norva_string_class& out);

struct menu_item_rule;

// A menu's item names looked up once, for the entries of one build.
class menu_entry_builder {
public:
    // 0, or -1 after the line "<caller>: invalid study menu item : NAME"
    // (or "patient") for an item name the menu does not know. Lines begin
    // with caller.
    int resolve(const char* caller, menu_entry_kind kind, const std::vector<norva_string_class>& items);
    // The entry for the patient and study (either may be null: its values
    // are empty) into out.
    void build(patient_tree_class* patient, study_tree_class* study, norva_string_class& out) const;

private:
    const char* caller_ = "";
    menu_entry_kind kind_ = STUDY_MENU_ENTRY;
    std::vector<const menu_item_rule*> rules_;
};

// Both steps for one entry: 0, or -1 as resolve.
int build_menu_entry_text(const char* caller, menu_entry_kind kind, const std::vector<norva_string_class>& items,
                          patient_tree_class* patient, study_tree_class* study, norva_string_class& out);
