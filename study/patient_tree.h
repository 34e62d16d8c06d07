// One patient under the top node: the patient's loaded studies in the
// user's study order, who counts as the same patient, and which studies
// belong to the most recent hospital stay.
#pragma once
#include <cstdint>
#include <vector>

#include "study/study_tree.h"

// A DICOM date (YYYYMMDD, at least 8 characters) as day 1..31, month 0..11
// and years since 1900; 0 or -1 with the failing part's line.
int convert_dicom_date_to_dmy(const char* text, int32_t& day, int32_t& month, int32_t& year);
// Years, months and days from the older date to the more recent one.
int get_date_difference(const char* most_recent, const char* older, int32_t& years, int32_t& months,
                        int32_t& days);

class patient_tree_class : public base_tree_class {
public:
    // From a database row: its patient attributes.
    explicit patient_tree_class(qdz_object_class& row);
    // From a PATIENT record of a DICOMDIR with its STUDY records, each added
    // at the head (so in reverse record order); drive_root and ae_ref go to
    // each study. A bad record leaves the node without attributes or studies.
    patient_tree_class(dtk_directory_record_class& record, const char* drive_root, int32_t ae_ref);
    patient_tree_class();

    const char* get_patient_birth_date();
    const char* get_patient_sex();
    const char* get_patient_name();
    const char* get_patient_id();
    const char* get_patient_uid();
    const char* get_patient_other_patient_ids();
    const char* get_patient_location();
    int set_patient_birth_date(const char* date);
    // Of the first study; null without one.
    const char* get_specific_character_set();
    int32_t get_changed() const { return changed; }

    int add_study(const char* study_order, study_tree_ref& study);
    int add_study_to_head(const study_tree_ref& s) { return add_child_to_head(s); }
    int add_study_to_tail(const study_tree_ref& s) { return add_child_to_tail(s); }
    int insert_study(const study_tree_ref& s, const study_tree_ref& cur) { return insert_child(s, cur); }
    int append_study(const study_tree_ref& s, const study_tree_ref& cur) { return append_child(s, cur); }
    int get_first_study(study_tree_ref& out);
    int get_last_study(study_tree_ref& out);
    int get_next_study(const study_tree_ref& current, study_tree_ref& out);
    int get_previous_study(const study_tree_ref& current, study_tree_ref& out);
    int remove_study(const study_tree_ref& s) { return remove_child(s); }
    int get_study_by_ref(study_tree_ref& out, long study_ref);
    int get_study_by_uid(study_tree_ref& out, const char* uid);
    int get_study_by_position(study_tree_ref& out, int32_t position);
    int get_study_and_series_by_series_ref(study_tree_ref& study, series_tree_ref& series, long series_ref,
                                           int& found);
    int patient_equality(patient_tree_class* other);
    int check_for_nondictated_studies(int& any_not_dictated);
    int retrieve_empty_study(study_tree_ref& out);
    int get_number_of_studies_for_patient(norva_database_class* db, int32_t& count);
    int gather_all_studies(std::vector<study_tree_ref>& out);
    int determine_studies_in_most_recent_stay();

private:
    study_tree_class* study_at(int32_t index) const { return dynamic_cast<study_tree_class*>(child_at(index)); }

    int32_t changed = 0;
    int32_t number_of_studies = -1;
    norva_string_class study_order;
};

typedef norva_ref_ptr<patient_tree_class> patient_tree_ref;

int get_patient_parent(const study_tree_ref& node, patient_tree_ref& out);
